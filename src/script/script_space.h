#pragma once
// ScriptSpace: the one arena every script-visible address points into.
//
// Script words are 32 bits (script_words.h), so a script never holds a host
// address: each address it can see is an offset from this arena's base.
// The arena is module-wide, made on first use (static registrations of
// exported variables may be the first) and kept for the life of the
// process, so it outlives the machine, and its base never moves: a host
// pointer taken from it for a native call stays valid for that call even
// when the call re-enters scripts.
//
// Layout (offsets; see script_words.h for the constants):
//   0      - 64 KB   null guard: nothing, never readable
//   64 KB  - 32 MB   constants: string constants of loaded modules, in load
//                    order (AddConstant); read-only to scripts; emptied
//                    when the machine unloads everything (ResetConstants)
//   32     - 64 MB   cells (ScriptCell, exported statics) and native-object
//                    views (AllocView)
//   64     - 256 MB  string heap: script strings and blocks (Alloc, Free)
//   256    - 512 MB  state slots: object and machine state memory (AllocSlots)
//
// Mapping: 4 GB + 64 KB are reserved inaccessible and [64 KB, 512 MB) is
// mapped read-write on demand (untouched pages cost nothing), so base + any
// 32-bit word + 16 lies inside the reservation: an access that missed its
// check lands in inaccessible memory and the fault translator turns it into
// the access-violation exception; host memory is never reached. When the
// reservation is refused (address-space limits, some sanitizer set-ups) the
// arena is one 512 MB block with the same offsets and the checks alone
// protect it.
//
// Checked access: every script access goes through Read32/Write32, the
// Read/Write templates, ReadPtr/WritePtr or CStr. A read of n bytes at a is
// allowed when [a, a + n) lies in [SCRIPT_READ_LOW, SCRIPT_ARENA_TOP); a
// write when it lies in [SCRIPT_WRITE_LOW, SCRIPT_ARENA_TOP). The test is
// one unsigned compare: a - low > (top - low) - n faults. A failed check
// raises an engine error on SCRIPT (31) with a line naming the address; the
// machine turns it into a failed script call. Every value of the word map
// that is not an arena address (null, small ints, table ids, handles, the
// unwritten mark) fails both. Words move as single unaligned 32-bit moves,
// other values through memcpy; host code reaches arena bytes only through
// these accessors or memcpy on the pointers ReadPtr/WritePtr return, never
// through casts to other pointer types.
//
// Frees: Free, FreeView and FreeSlots accept only the start of a live block
// of their own kind; anything else is logged and ignored (scripts can hand
// any word to a free). Free(0) does nothing.
//
// Single thread: scripts run on the host thread only; nothing is locked.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "script/script_handles.h"
#include "script/script_heap.h"
#include "script/script_slots.h"
#include "script/script_views.h"
#include "script/script_words.h"

class ScriptSpace
{
public:
    // A word at any byte address: one plain move, and unlike memcpy it does
    // not make the compiler reload the base after every store.
    typedef uint32_t tUnalignedWord __attribute__((aligned(1)));
    enum tMode
    {
        MODE_RESERVED = 1,   // 4 GB reservation, faults land in inaccessible memory
        MODE_FALLBACK = 2,   // one 512 MB block, checks only
    };

    // The arena, made on first use.
    static ScriptSpace& Get() { return s_pSpace ? *s_pSpace : Create(); }

    // ---- checked access ---------------------------------------------------
    static bool Readable(uint32_t address, uint32_t bytes)
    {
#ifdef TARVIK_SCRIPT_UNCHECKED   // benchmark builds only (see the root CMakeLists.txt)
        return true;
#endif
        return bytes <= SCRIPT_ARENA_TOP - SCRIPT_READ_LOW &&
               address - SCRIPT_READ_LOW <= SCRIPT_ARENA_TOP - SCRIPT_READ_LOW - bytes;
    }
    static bool Writable(uint32_t address, uint32_t bytes)
    {
#ifdef TARVIK_SCRIPT_UNCHECKED
        return true;
#endif
        return bytes <= SCRIPT_ARENA_TOP - SCRIPT_WRITE_LOW &&
               address - SCRIPT_WRITE_LOW <= SCRIPT_ARENA_TOP - SCRIPT_WRITE_LOW - bytes;
    }

    uint32_t Read32(uint32_t address) const
    {
        const uint8_t* base = m_pBase;
        if (!Readable(address, 4))
            Fault(address, 4, ACCESS_READ);
        return *reinterpret_cast<const tUnalignedWord*>(base + address);
    }
    void Write32(uint32_t address, uint32_t value)
    {
        uint8_t* base = m_pBase;
        if (!Writable(address, 4))
            Fault(address, 4, ACCESS_WRITE);
        *reinterpret_cast<tUnalignedWord*>(base + address) = value;
    }

    // Read-modify-write of the word at address (an increment, a compound
    // assignment, a table entry updated in place): one write check covers
    // the read, since every writable word is readable. update takes the
    // old word and gives the new one, which is returned.
    template <class F>
    uint32_t Update32(uint32_t address, F update)
    {
        uint8_t* base = m_pBase;
        if (!Writable(address, 4))
            Fault(address, 4, ACCESS_WRITE);
        tUnalignedWord* word = reinterpret_cast<tUnalignedWord*>(base + address);
        const uint32_t value = update(static_cast<uint32_t>(*word));
        *word = value;
        return value;
    }

    // A value of sizeof(T) bytes (a word, a float, a vector of words).
    template <class T>
    T Read(uint32_t address) const
    {
        static_assert(std::is_trivially_copyable<T>::value, "script memory holds plain values");
        if (!Readable(address, sizeof(T)))
            Fault(address, sizeof(T), ACCESS_READ);
        T value;
        memcpy(&value, m_pBase + address, sizeof(T));
        return value;
    }
    template <class T>
    void Write(uint32_t address, const T& value)
    {
        static_assert(std::is_trivially_copyable<T>::value, "script memory holds plain values");
        if (!Writable(address, sizeof(T)))
            Fault(address, sizeof(T), ACCESS_WRITE);
        memcpy(m_pBase + address, &value, sizeof(T));
    }

    // Host pointers to bytes [address, address + bytes) after a read or write
    // check; valid for as long as the block they lie in.
    const void* ReadPtr(uint32_t address, uint32_t bytes) const
    {
        if (!Readable(address, bytes))
            Fault(address, bytes, ACCESS_READ);
        return m_pBase + address;
    }
    void* WritePtr(uint32_t address, uint32_t bytes)
    {
        if (!Writable(address, bytes))
            Fault(address, bytes, ACCESS_WRITE);
        return m_pBase + address;
    }

    // The NUL-terminated string at address: a read check of its first byte,
    // then a search for the terminator bounded by the arena's top; no
    // terminator is a fault. *length (when given) takes the length.
    const char* CStr(uint32_t address, uint32_t* length = nullptr) const;

    // The arena address of a host pointer into the arena (one handed out by
    // ReadPtr/WritePtr/CStr, or a pointer into such a range). Any other
    // pointer is an engine error.
    uint32_t Addr(const void* pointer) const
    {
        const uintptr_t offset = reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(m_pBase);
        if (offset - SCRIPT_READ_LOW >= SCRIPT_ARENA_TOP - SCRIPT_READ_LOW)
            FaultHost(pointer);
        return static_cast<uint32_t>(offset);
    }

    // ---- constants --------------------------------------------------------
    // Copies size bytes and a terminating 0 into the constants region (4-byte
    // aligned, load order) and returns their address. A full region is an
    // engine error.
    uint32_t AddConstant(const void* data, uint32_t size);
    // Empties the constants region (its pages read 0 again).
    void ResetConstants();
    // Forgets the constants from top on (those of a load that failed; they
    // read 0 again); a top outside the used part does nothing.
    void TrimConstants(uint32_t top);
    uint32_t ConstantsTop() const { return m_nConstTop; }

    // ---- cells and views --------------------------------------------------
    // Storage of one exported static; never given back (see ScriptCell).
    uint32_t AllocCell(uint32_t size) { return m_views.AllocCell(size); }
    // A zero-filled view block for a native object (script_views.h).
    uint32_t AllocView(uint32_t size) { return m_views.AllocView(size, m_pBase); }
    int FreeView(uint32_t address) { return m_views.FreeView(address); }
    uint32_t ViewSize(uint32_t address) const { return m_views.ViewSize(address); }

    // ---- string heap ------------------------------------------------------
    // A block of at least size bytes (script_heap.h); exhaustion is an engine error.
    uint32_t Alloc(uint32_t size) { return m_heap.Alloc(size); }
    // Frees a live block start; 0 does nothing (result 1); anything else logs
    // "Invalid script free" on SCRIPT, is ignored and gives 0.
    int Free(uint32_t address) { return address ? m_heap.Free(address) : 1; }
    // A heap copy of length bytes of text followed by a 0.
    uint32_t NewString(const char* text, uint32_t length);
    // A heap copy of the NUL-terminated string at address, read as CStr
    // reads it (a fault when unreadable or unterminated): one scan, one
    // block of the text's own size, one move.
    uint32_t CopyString(uint32_t address);
    // A heap copy of the text at address, which lies in a live block of the
    // heap (at its start or within it, as right() leaves it): up to its NUL
    // or the block's end, never past. 0 when address lies in no live block.
    uint32_t CopyBlockText(uint32_t address);
    uint32_t BlockSize(uint32_t address) const { return m_heap.BlockSize(address); }
    int CheckHeap() const { return m_heap.Check(); }
    const cScriptHeap& Heap() const { return m_heap; }

    // ---- state slots ------------------------------------------------------
    // A run of slots for words words; machine non-zero takes it from the
    // machine's own range (script_slots.h).
    uint32_t AllocSlots(uint32_t words, int machine) { return m_slots.Alloc(words, machine); }
    int FreeSlots(uint32_t address) { return m_slots.Free(address); }
    uint32_t SlotWords(uint32_t address) const { return m_slots.RunWords(address); }
    // 1 when the object slots for words words from slot are free; the next
    // object state then takes them after PinNextSlot(slot) (-1 cancels).
    int SlotsFree(uint32_t slot, uint32_t words) const { return m_slots.IsFree(slot, words); }
    void PinNextSlot(int64_t slot) { m_slots.PinNext(slot); }

    // ---- native object handles --------------------------------------------
    cScriptHandleTable& Handles() { return m_handles; }
    const cScriptHandleTable& Handles() const { return m_handles; }

    // ---- the mapping -------------------------------------------------------
    // The arena base. Unchecked: only for addresses this space's own
    // allocators handed out (ScriptCell) and for tests of the backstop.
    uint8_t* Base() const { return m_pBase; }
    tMode Mode() const { return m_eMode; }

    // Tests only: maps a fresh arena in the given mode and empties every
    // region, the handle table included. Cells stay allocated (their
    // contents read 0), so static ScriptCells keep distinct storage.
    static void ResetForTests(tMode mode = MODE_RESERVED);

    enum
    {
        ACCESS_READ = 0,
        ACCESS_WRITE = 1,
        ACCESS_STRING = 2,   // no terminator before the arena's top
    };
    // Raises the engine error of a failed check.
    [[noreturn]] __attribute__((cold, noinline)) static void Fault(uint32_t address, uint32_t bytes, int access);

private:
    explicit ScriptSpace(tMode mode);
    ~ScriptSpace() = delete;   // lives as long as the process
    ScriptSpace(const ScriptSpace&) = delete;
    ScriptSpace& operator=(const ScriptSpace&) = delete;

    static ScriptSpace& Create();
    [[noreturn]] __attribute__((cold, noinline)) static void FaultHost(const void* pointer);
    void Map(tMode mode);
    void Unmap();

    static ScriptSpace* s_pSpace;

    uint8_t* m_pBase;        // address 0 of the arena
    uint8_t* m_pMapping;     // what mmap returned
    size_t m_nMappingSize;
    tMode m_eMode;
    uint32_t m_nConstTop;    // first free constant byte
    cScriptHeap m_heap;
    cScriptViews m_views;
    cScriptSlots m_slots;
    cScriptHandleTable m_handles;
};
