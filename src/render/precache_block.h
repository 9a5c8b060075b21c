#pragma once
// Cursors over a precache block: the snapshot a render service writes
// before the device is destroyed and reads back once it is made again. The
// block never leaves the running program, but it is still written value by
// value, little-endian: integers and floats as 32 bits, addresses at their
// native width (they point at callers' data that must outlive the pair).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io/stream_endian.h"

class cPrecacheWriter
{
public:
    explicit cPrecacheWriter(unsigned char* block) : m_pAt(block) {}

    void Int(int32_t value) { Put32(static_cast<uint32_t>(value)); }
    void Uint(uint32_t value) { Put32(value); }
    void Float(float value)
    {
        uint32_t bits;
        memcpy(&bits, &value, 4);
        Put32(bits);
    }
    void Pointer(const void* pointer)
    {
        StoreLE64(m_pAt, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)));
        m_pAt += 8;
    }
    // A 32-bit value copied from a caller's stream element (a float or an ARGB colour).
    void Raw32(const void* from)
    {
        memcpy(m_pAt, from, 4);
        m_pAt += 4;
    }
    // Where the next value goes; for records written by their own owner (Skip past them).
    unsigned char* Here() const { return m_pAt; }
    void Skip(size_t bytes) { m_pAt += bytes; }

    // Bytes of the values above.
    static constexpr int kPointer = 8;

private:
    void Put32(uint32_t value)
    {
        StoreLE32(m_pAt, value);
        m_pAt += 4;
    }
    unsigned char* m_pAt;
};

class cPrecacheReader
{
public:
    explicit cPrecacheReader(const unsigned char* block) : m_pAt(block) {}

    int32_t Int() { return static_cast<int32_t>(Get32()); }
    uint32_t Uint() { return Get32(); }
    float Float()
    {
        const uint32_t bits = Get32();
        float value;
        memcpy(&value, &bits, 4);
        return value;
    }
    void* Pointer()
    {
        const uint64_t value = LoadLE64(m_pAt);
        m_pAt += 8;
        return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
    }
    void Raw32(void* to)
    {
        memcpy(to, m_pAt, 4);
        m_pAt += 4;
    }
    const unsigned char* Here() const { return m_pAt; }
    void Skip(size_t bytes) { m_pAt += bytes; }

private:
    uint32_t Get32()
    {
        const uint32_t value = LoadLE32(m_pAt);
        m_pAt += 4;
        return value;
    }
    const unsigned char* m_pAt;
};
