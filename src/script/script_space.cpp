/*
 * Maps the arena and does the work on it that is too long for the header: raising faults, storing
 * constants and copying strings. The constants region is a stack with m_nConstTop as its top;
 * AddConstant raises it, TrimConstants and ResetConstants lower it and make the dropped bytes read
 * 0. The string copies first find the text and its length, then NewString takes a heap block and
 * moves the bytes in. Failed checks and full regions end in an engine error.
 */
#include "script/script_space.h"

#include <sys/mman.h>

#include "core/guard.h"

ScriptSpace* ScriptSpace::s_pSpace = nullptr;

namespace {
// base + any 32-bit word + 16 stays inside the reservation.
const size_t kReservation = (size_t(1) << 32) + 0x10000;
const int kPrivate = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
}   // namespace

// s_pSpace is set only after the constructor returns, so nothing the constructor calls may use
// Get(): it would enter Create again.
ScriptSpace& ScriptSpace::Create()
{
    GUARD_BEGIN("ScriptSpace::Create");
    // Never deleted: cells of static variables point into it until the
    // process ends. Its bookkeeping is therefore outside the tracked
    // statistics, which the host starts and ends around its own work.
    s_pSpace = new ScriptSpace(MODE_RESERVED);
    return *s_pSpace;
    GUARD_END;
}

ScriptSpace::ScriptSpace(tMode mode) : m_pBase(nullptr), m_pMapping(nullptr), m_nMappingSize(0), m_eMode(mode)
{
    GUARD_BEGIN("ScriptSpace::ScriptSpace");
    m_nConstTop = SCRIPT_CONST_LOW;
    Map(mode);
    GUARD_END;
}

// Sets the base, the mapping size and the mode really obtained, which may differ from the one
// asked for. It does not release an earlier mapping, so Unmap must come first.
void ScriptSpace::Map(tMode mode)
{
    GUARD_BEGIN("ScriptSpace::Map");
    if (mode == MODE_RESERVED)
    {
        void* reserved = mmap(nullptr, kReservation, PROT_NONE, kPrivate, -1, 0);
        if (reserved != MAP_FAILED)
        {
            uint8_t* base = static_cast<uint8_t*>(reserved);
            // MAP_FIXED replaces pages inside the reservation just made. The null guard below and
            // everything from SCRIPT_ARENA_TOP up keep PROT_NONE.
            void* usable = mmap(base + SCRIPT_READ_LOW, SCRIPT_ARENA_TOP - SCRIPT_READ_LOW, PROT_READ | PROT_WRITE,
                                kPrivate | MAP_FIXED, -1, 0);
            if (usable == base + SCRIPT_READ_LOW)
            {
                m_pMapping = m_pBase = base;
                m_nMappingSize = kReservation;
                m_eMode = MODE_RESERVED;
                return;
            }
            munmap(reserved, kReservation);
        }
        cDebugSystem::SendToLog(CH_SCRIPT, "Script memory: no 4 GB reservation, using one 512 MB block\n");
    }
    void* block = mmap(nullptr, SCRIPT_ARENA_TOP, PROT_READ | PROT_WRITE, kPrivate, -1, 0);
    if (block == MAP_FAILED)
        ENGINE_ERROR(CH_SCRIPT, "Could not map %u bytes of script memory\n", SCRIPT_ARENA_TOP);
    m_pMapping = m_pBase = static_cast<uint8_t*>(block);
    m_nMappingSize = SCRIPT_ARENA_TOP;
    m_eMode = MODE_FALLBACK;
    // The null guard stays unreadable here too.
    mprotect(m_pBase, SCRIPT_READ_LOW, PROT_NONE);
    GUARD_END;
}

// Host pointers into the arena are dead after this. The size must be the one Map recorded, as the
// two modes map different lengths.
void ScriptSpace::Unmap()
{
    GUARD_BEGIN("ScriptSpace::Unmap");
    if (m_pMapping)
        munmap(m_pMapping, m_nMappingSize);
    m_pMapping = m_pBase = nullptr;
    m_nMappingSize = 0;
    GUARD_END;
}

// The new mapping may lie at another base, so host pointers taken earlier must not be used
// afterwards. The allocators are emptied as well, or they would still count blocks of the old
// arena as live.
void ScriptSpace::ResetForTests(tMode mode)
{
    GUARD_BEGIN("ScriptSpace::ResetForTests");
    ScriptSpace& space = Get();
    space.Unmap();
    space.Map(mode);
    space.m_nConstTop = SCRIPT_CONST_LOW;
    space.m_heap.Reset();
    space.m_views.ResetViews();
    space.m_slots.Reset();
    space.m_handles.Reset();
    GUARD_END;
}

// The cases follow one another without else because ENGINE_ERROR does not return; an access that
// is neither string nor write is reported as a read.
void ScriptSpace::Fault(uint32_t address, uint32_t bytes, int access)
{
    GUARD_BEGIN("ScriptSpace::Fault");
    if (access == ACCESS_STRING)
        ENGINE_ERROR(CH_SCRIPT, "Script string at 0x%08X has no terminator\n", address);
    if (access == ACCESS_WRITE)
        ENGINE_ERROR(CH_SCRIPT, "Script write of %u bytes at 0x%08X outside writable script memory\n", bytes,
                     address);
    ENGINE_ERROR(CH_SCRIPT, "Script read of %u bytes at 0x%08X outside script memory\n", bytes, address);
    GUARD_END;
}

void ScriptSpace::FaultHost(const void* pointer)
{
    GUARD_BEGIN("ScriptSpace::Addr");
    ENGINE_ERROR(CH_SCRIPT, "Host pointer 0x%016llx is not in script memory\n",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    GUARD_END;
}

const char* ScriptSpace::CStr(uint32_t address, uint32_t* length) const
{
    GUARD_BEGIN("ScriptSpace::CStr");
    if (!Readable(address, 1))
        Fault(address, 1, ACCESS_READ);
    const char* text = reinterpret_cast<const char*>(m_pBase + address);
    // The first byte passed the check, so the bound is at least 1. The search may cross block and
    // region borders; only the arena's top stops it.
    const void* end = memchr(text, 0, SCRIPT_ARENA_TOP - address);
    if (!end)
        Fault(address, 0, ACCESS_STRING);
    if (length)
        *length = static_cast<uint32_t>(static_cast<const char*>(end) - text);
    return text;
    GUARD_END;
}

uint32_t ScriptSpace::AddConstant(const void* data, uint32_t size)
{
    GUARD_BEGIN("ScriptSpace::AddConstant");
    // Example: a top of 0x10005 rounds up to 0x10008; 5 bytes of data put the 0 at 0x1000D and the
    // new top at 0x1000E.
    const uint64_t at = (uint64_t(m_nConstTop) + 3) & ~uint64_t(3);
    // The sum is 64-bit, so a size near 4 GB cannot wrap past the test; the 1 is for the
    // terminator.
    if (at + size + 1 > SCRIPT_CONST_TOP)
        ENGINE_ERROR(CH_SCRIPT, "Script constants exhausted: %u bytes requested\n", size);
    if (size)
        memcpy(m_pBase + at, data, size);
    m_pBase[at + size] = 0;
    m_nConstTop = static_cast<uint32_t>(at + size + 1);
    return static_cast<uint32_t>(at);
    GUARD_END;
}

void ScriptSpace::ResetConstants()
{
    GUARD_BEGIN("ScriptSpace::ResetConstants");
    // Private anonymous pages read 0 again once given back.
    madvise(m_pBase + SCRIPT_CONST_LOW, m_nConstTop - SCRIPT_CONST_LOW, MADV_DONTNEED);
    // Lowered only after madvise, whose length depends on the old top.
    m_nConstTop = SCRIPT_CONST_LOW;
    GUARD_END;
}

// Clears with memset, since top may fall inside a page that also holds constants to be kept. The
// memory must read 0 for whatever relies on unused constants being blank.
void ScriptSpace::TrimConstants(uint32_t top)
{
    GUARD_BEGIN("ScriptSpace::TrimConstants");
    if (top < SCRIPT_CONST_LOW || top >= m_nConstTop)
        return;
    memset(m_pBase + top, 0, m_nConstTop - top);
    m_nConstTop = top;
    GUARD_END;
}

uint32_t ScriptSpace::CopyString(uint32_t address)
{
    GUARD_BEGIN("ScriptSpace::CopyString");
    uint32_t length;
    const char* text = CStr(address, &length);
    // text points into the arena and stays valid across the allocation, because the heap hands out
    // offsets and the base does not move.
    return NewString(text, length);
    GUARD_END;
}

uint32_t ScriptSpace::CopyBlockText(uint32_t address)
{
    GUARD_BEGIN("ScriptSpace::CopyBlockText");
    const uint32_t start = m_heap.BlockStart(address);
    if (!start)
        return 0;
    // Bytes from address to the block's end: 20 bytes into a 32-byte block leaves 12. strnlen
    // stops there, so a missing NUL gives a 12-byte copy instead of a fault.
    const uint32_t room = start + m_heap.BlockSize(start) - address;
    const char* text = static_cast<const char*>(ReadPtr(address, room));
    return NewString(text, static_cast<uint32_t>(strnlen(text, room)));
    GUARD_END;
}

uint32_t ScriptSpace::NewString(const char* text, uint32_t length)
{
    GUARD_BEGIN("ScriptSpace::NewString");
    // Must precede the allocation: a length of 0xFFFFFFFF plus 1 would wrap to 0 and get the
    // smallest block.
    if (length >= SCRIPT_HEAP_TOP - SCRIPT_HEAP_LOW)
        ENGINE_ERROR(CH_SCRIPT, "Script heap exhausted: %u bytes requested\n", length);
    const uint32_t address = m_heap.Alloc(length + 1);
    // A text of the arena that runs past its own block may reach the new
    // one: a move.
    if (length)
        memmove(m_pBase + address, text, length);
    // Written explicitly because a heap block comes with whatever bytes it held before.
    m_pBase[address + length] = 0;
    return address;
    GUARD_END;
}
