#pragma once
// Script views and object links: how native objects look to scripts.
//
// A native object's exported member variables live in its script view: a
// block of the script arena (ScriptSpace::AllocView) laid out as the 32-bit
// object the export file describes, as large as the class's exported object
// size. Scripts address the fields by the byte offsets of the export table;
// native code reaches them through the object's view struct
// (cBaseClass::View, or a derived class's own view struct). Fields that are
// not exported stay ordinary members of the native object.
//
// Every view starts with tBaseClassView: {u32 own handle at 0, f32
// m_lifeTime at 4, 32 reserved bytes} = 40 bytes, the size and offset the
// export file gives cBaseClass whatever the host's own object layout. A
// derived class with exported fields defines a view struct whose first
// member is its base class's view struct and appends its fields:
//
//   struct tMonsterView
//   {
//       tBaseClassView base;
//       tScrField<int> m_nHealth;     // offset 40
//       tScrField<float> m_fSpeed;    // offset 44
//   };
//
// View fields are script-writable: native code never uses one as an index
// or a size unchecked. A tScrField holds the value's bytes and reads and
// writes them whole (memcpy), so a view struct has no alignment of its own
// and scripts and native code may write the same bytes freely.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "script/script_space.h"

class cBaseClass;

// One 32-bit field of a view (int, unsigned, float).
template <class T>
struct tScrField
{
    static_assert(std::is_trivially_copyable<T>::value && sizeof(T) == 4, "a view field is one script word");

    T Get() const
    {
        T value;
        memcpy(&value, m_bytes, sizeof(T));
        return value;
    }
    void Set(const T& value) { memcpy(m_bytes, &value, sizeof(T)); }
    operator T() const { return Get(); }
    tScrField& operator=(const T& value)
    {
        Set(value);
        return *this;
    }

    unsigned char m_bytes[sizeof(T)];
};

// The view every native object starts with.
struct tBaseClassView
{
    tScrField<uint32_t> m_nHandle;   // the object's own handle, written at construction (scripts may change it)
    tScrField<float> m_lifeTime;     // seconds the object has been updated for
    unsigned char m_reserved[32];    // the 32-bit object's fields that are not exported
};
static_assert(std::is_standard_layout<tBaseClassView>::value, "a view is a plain layout");
static_assert(offsetof(tBaseClassView, m_lifeTime) == 4, "m_lifeTime lies at byte 4 of every object");
static_assert(sizeof(tBaseClassView) == 40, "cBaseClass's exported object size is 40 bytes");

// A link from one native object to another: the target's handle. Get
// resolves it every time, so a link to an object that is gone gives null
// (the handle's generation has moved on); copying a link copies the handle.
struct tScrLink
{
    uint32_t m_nHandle;

    cBaseClass* Get() const { return m_nHandle ? ScriptSpace::Get().Handles().Lookup(m_nHandle) : nullptr; }
    // Links to object (its handle; 0 for null).
    void Set(const cBaseClass* object);
};
static_assert(sizeof(tScrLink) == 4 && std::is_trivially_copyable<tScrLink>::value, "a link is one handle word");
