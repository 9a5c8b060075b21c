#pragma once
// cSafePtr<T>: one entity pointer that holds a counted reference on the
// entity (T::InternalAddRef / InternalRelease): setting it adds a reference,
// replacing or destroying it releases the old one, copying adds one.
//
// After a game load a cell holds the entity's reference number instead of
// the entity: the number lives in a field of its own, never in the pointer.
// Such a pending cell takes no reference and is turned into the entity by
// the relink pass after all entities are loaded
// (AddEntityPtr4Relink / RelinkEntityReferences, entity/entity_references.h),
// which then adds the reference:
//
//   cell.SetReference(number);           // pending: IsPending() == 1
//   AddEntityPtr4Relink(&cell);
//   ... every entity loaded ...
//   RelinkEntityReferences();            // cell.Get() == the entity
//
// A cell recorded for relinking and destroyed before the pass removes itself
// from the relink list. Reading a pending cell (Get, ->, the conversion) is
// a caller error: it raises the assertion. Copying, setting, releasing and
// the reference-number calls do not read it.
#include <cstdint>
#include <new>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/strings.h"

class cObjEntity;
template <class T>
class cSafePtr;

// Drops a destroyed cell from the relink list (entity_references.h).
void ForgetEntityPtr4Relink(cSafePtr<cObjEntity>* cell);

template <class T>
class cSafePtr
{
public:
    // The reference number of no entity.
    static constexpr uint32_t kNoReference = 0xFFFFFFFFu;

    cSafePtr() : m_pObject(nullptr), m_nReference(kNoReference), m_bListed(0) {}
    explicit cSafePtr(T* object) : m_pObject(nullptr), m_nReference(kNoReference), m_bListed(0) { Set(object); }
    // The same entity (one more reference) or the same pending number; the
    // copy is not recorded for relinking.
    cSafePtr(const cSafePtr& other) : m_pObject(nullptr), m_nReference(other.m_nReference), m_bListed(0)
    {
        Set(other.m_pObject);
        m_nReference = other.m_nReference;
    }
    ~cSafePtr()
    {
        if (m_bListed)
            ForgetEntityPtr4Relink(this);
        Release();
    }

    cSafePtr& operator=(const cSafePtr& other)
    {
        if (this != &other)
        {
            Set(other.m_pObject);
            m_nReference = other.m_nReference;
        }
        return *this;
    }
    cSafePtr& operator=(T* object)
    {
        Set(object);
        return *this;
    }

    // The entity; null when empty. A pending cell raises the assertion
    // (its entity exists only after the relink pass) and then gives null.
    T* Get() const
    {
        ENG_ASSERT_MSG(m_nReference == kNoReference, "entity pointer read before the relink pass");
        return m_pObject;
    }
    T* operator->() const { return Get(); }
    operator T*() const { return Get(); }

    // Holds object (a reference added) and no pending number; the old
    // entity is released after the new one is taken.
    void Set(T* object)
    {
        if (object)
            object->InternalAddRef();
        T* old = m_pObject;
        m_pObject = object;
        m_nReference = kNoReference;
        if (old)
            old->InternalRelease();
    }
    // Empty: the entity (if any) released, no pending number.
    void Release() { Set(nullptr); }

    // ---- pending reference numbers (game loads) ----------------------------------------------
    // Empty, holding the number (kNoReference: simply empty).
    void SetReference(uint32_t number)
    {
        Release();
        m_nReference = number;
    }
    uint32_t GetReference() const { return m_nReference; }
    int IsPending() const { return m_nReference != kNoReference ? 1 : 0; }
    // The relink pass: the entity of the pending number (null: empty).
    void Resolve(T* object) { Set(object); }
    // Whether the relink list holds this cell (kept by that list).
    int IsListed() const { return m_bListed; }
    void SetListed(int listed) { m_bListed = listed ? 1 : 0; }

private:
    T* m_pObject;
    uint32_t m_nReference;   // pending reference number, kNoReference when none
    int m_bListed;
};

// A counted array of entity cells (saved as a count and reference numbers).
template <class T>
class cSafePtrList
{
public:
    cSafePtrList() : m_nCount(0), m_nCapacity(0), m_pCells(nullptr) {}
    ~cSafePtrList() { Free(); }
    cSafePtrList(const cSafePtrList&) = delete;
    cSafePtrList& operator=(const cSafePtrList&) = delete;

    int GetCount() const { return m_nCount; }
    cSafePtr<T>& operator[](int i) { return m_pCells[i]; }
    const cSafePtr<T>& operator[](int i) const { return m_pCells[i]; }
    // Empties the list, frees the array and makes n empty cells.
    void SetSize(int n)
    {
        Free();
        if (n <= 0)
            return;
        m_pCells = static_cast<cSafePtr<T>*>(cDebugSystem::SafeMalloc(sizeof(cSafePtr<T>) * size_t(n)));
        for (int i = 0; i < n; ++i)
            new (&m_pCells[i]) cSafePtr<T>();
        m_nCount = m_nCapacity = n;
    }
    // Releases every cell's entity; the count becomes 0 (the array stays).
    void Empty()
    {
        for (int i = 0; i < m_nCount; ++i)
            m_pCells[i].Release();
        m_nCount = 0;
    }

private:
    void Free()
    {
        for (int i = 0; i < m_nCapacity; ++i)
            m_pCells[i].~cSafePtr<T>();
        if (m_pCells)
            cDebugSystem::SafeFree(m_pCells);
        m_pCells = nullptr;
        m_nCount = m_nCapacity = 0;
    }

    int m_nCount;
    int m_nCapacity;
    cSafePtr<T>* m_pCells;
};
