/*
 * Shares one address region between cells, which grow up from m_nCellTop, and view slabs, which
 * grow down from m_nViewLow; an allocation that would make them overlap is an error. AllocView
 * refills an empty per-size free list from a new slab, then pops an address and sets its live bit.
 * FreeView clears the bit and pushes the address back, once IsViewStart has checked it against the
 * page records and live bits.
 */
#include "script/script_views.h"

#include <algorithm>
#include <cstring>

#include "core/guard.h"
#include "script/script_words.h"

static_assert(cScriptViews::PAGE_COUNT * cScriptViews::PAGE_BYTES == SCRIPT_CELL_TOP - SCRIPT_CELL_LOW,
              "the view pages cover the region");

// Module-lifetime bookkeeping (see ScriptSpace) on the process heap.
cScriptViews::cScriptViews() : m_live((SCRIPT_CELL_TOP - SCRIPT_CELL_LOW) / 8 / 64, 0)
{
    GUARD_BEGIN("cScriptViews::cScriptViews");
    m_nCellTop = SCRIPT_CELL_LOW;
    ResetViews();
    GUARD_END;
}

void cScriptViews::ResetViews()
{
    GUARD_BEGIN("cScriptViews::ResetViews");
    m_nViewLow = SCRIPT_CELL_TOP;
    for (tSlabPage& page : m_pages)
        page = tSlabPage{0, 0};
    std::fill(m_live.begin(), m_live.end(), 0);
    m_free.clear();
    GUARD_END;
}

uint32_t cScriptViews::AllocCell(uint32_t size)
{
    GUARD_BEGIN("cScriptViews::AllocCell");
    const uint32_t align = size >= 8 ? 8 : 4;
    // Rounds up to the alignment: with the top at 0x02000004, 8 bytes go to 0x02000008. The 64-bit
    // sum keeps a huge size from wrapping past the check below.
    const uint64_t at = (uint64_t(m_nCellTop) + align - 1) & ~uint64_t(align - 1);
    if (at + size > m_nViewLow)
        ENGINE_ERROR(CH_SCRIPT, "Script cell memory exhausted: %u bytes requested\n", size);
    m_nCellTop = static_cast<uint32_t>(at + size);
    return static_cast<uint32_t>(at);
    GUARD_END;
}

uint32_t cScriptViews::AllocView(uint32_t size, uint8_t* base)
{
    GUARD_BEGIN("cScriptViews::AllocView");
    // Tested before rounding, because size + 7 wraps near the 32-bit limit: 0xFFFFFFFF would
    // become 0.
    if (size > SCRIPT_CELL_TOP - SCRIPT_CELL_LOW)
        ENGINE_ERROR(CH_SCRIPT, "Script view memory exhausted: %u bytes requested\n", size);
    size = size ? (size + 7) & ~7u : 8;
    std::vector<uint32_t>& free = m_free[size];
    if (free.empty())
    {
        // A new slab: one page, or as many as one view needs.
        const uint32_t slab = (size + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES;
        // A slab for 24-byte views is one page holding 2730 of them, with 16 bytes unused; a
        // 70000-byte view takes two pages alone.
        const uint64_t cellTop = (uint64_t(m_nCellTop) + PAGE_BYTES - 1) & ~uint64_t(PAGE_BYTES - 1);
        if (uint64_t(m_nViewLow) < cellTop + slab)
            ENGINE_ERROR(CH_SCRIPT, "Script view memory exhausted: %u bytes requested\n", size);
        m_nViewLow -= slab;
        const uint32_t first = (m_nViewLow - SCRIPT_CELL_LOW) / PAGE_BYTES;
        // Each page records the slab's first page, so an address in a later page is still measured
        // from the slab's start.
        for (uint32_t p = first; p < first + slab / PAGE_BYTES; ++p)
            m_pages[p] = tSlabPage{size, first};
        // Lowest address last, so views are handed out from the slab's start.
        for (uint32_t n = slab / size; n > 0; --n)
            free.push_back(m_nViewLow + (n - 1) * size);
    }
    const uint32_t address = free.back();
    free.pop_back();
    m_live[LiveIndex(address) >> 6] |= uint64_t(1) << (LiveIndex(address) & 63);
    memset(base + address, 0, size);
    return address;
    GUARD_END;
}

int cScriptViews::IsViewStart(uint32_t address) const
{
    // An address below the region wraps to a large value in the subtraction, so one comparison
    // covers both ends.
    if (address - SCRIPT_CELL_LOW >= SCRIPT_CELL_TOP - SCRIPT_CELL_LOW || (address & 7) || address < m_nViewLow)
        return 0;
    const tSlabPage& page = m_pages[(address - SCRIPT_CELL_LOW) / PAGE_BYTES];
    // Size 0 must be ruled out before the modulo. For 24-byte views, offset 48 passes and 40 does
    // not.
    if (!page.size || (address - (SCRIPT_CELL_LOW + page.first * PAGE_BYTES)) % page.size)
        return 0;
    return (m_live[LiveIndex(address) >> 6] >> (LiveIndex(address) & 63)) & 1 ? 1 : 0;
}

int cScriptViews::FreeView(uint32_t address)
{
    GUARD_BEGIN("cScriptViews::FreeView");
    if (!IsViewStart(address))
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Invalid script view free: 0x%08X\n", address);
        return 0;
    }
    const uint32_t size = m_pages[(address - SCRIPT_CELL_LOW) / PAGE_BYTES].size;
    m_live[LiveIndex(address) >> 6] &= ~(uint64_t(1) << (LiveIndex(address) & 63));
    // The next AllocView of this size takes this address first; the page stays bound to its size
    // until ResetViews.
    m_free[size].push_back(address);
    return 1;
    GUARD_END;
}

uint32_t cScriptViews::ViewSize(uint32_t address) const
{
    GUARD_BEGIN("cScriptViews::ViewSize");
    return IsViewStart(address) ? m_pages[(address - SCRIPT_CELL_LOW) / PAGE_BYTES].size : 0;
    GUARD_END;
}
