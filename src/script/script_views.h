#pragma once
// cScriptViews: the allocator of the cells-and-views region (SCRIPT_CELL_LOW
// .. SCRIPT_CELL_TOP). Part of ScriptSpace; reached through
// ScriptSpace::AllocCell / AllocView / FreeView.
//
// Cells are taken from the bottom, in registration order, and never given
// back: each is the storage of one exported static variable (ScriptCell).
// Views are the script-visible blocks of native objects: 8-byte aligned,
// zero-filled when handed out, carved from 64 KB slabs that each serve one
// view size and are taken from the top of the region. Bookkeeping lives in
// host memory only.
#include <cstdint>
#include <map>
#include <vector>

#include "script/script_words.h"

class cScriptViews
{
public:
    enum : uint32_t
    {
        PAGE_BYTES = 0x10000u,
        PAGE_COUNT = 512,   // (SCRIPT_CELL_TOP - SCRIPT_CELL_LOW) / PAGE_BYTES
    };

    cScriptViews();
    cScriptViews(const cScriptViews&) = delete;
    cScriptViews& operator=(const cScriptViews&) = delete;

    // Forgets every view; cells stay allocated (statics keep their cells).
    void ResetViews();

    // A new cell of size bytes, 4-byte aligned (8 for 8 bytes or more); the
    // region running full is an engine error on SCRIPT.
    uint32_t AllocCell(uint32_t size);
    // A new view of size bytes (0 counts as 1); base is the arena base, used
    // to zero the block. The region running full is an engine error.
    uint32_t AllocView(uint32_t size, uint8_t* base);
    // Gives back the live view starting at address: 1. Anything else logs
    // "Invalid script view free" with the address on SCRIPT and gives 0.
    int FreeView(uint32_t address);
    // Bytes of the live view starting at address (its rounded size); 0 when none.
    uint32_t ViewSize(uint32_t address) const;

    uint32_t CellTop() const { return m_nCellTop; }

private:
    struct tSlabPage
    {
        uint32_t size;    // view size served; 0: not a view page
        uint32_t first;   // first page of the slab
    };
    uint32_t LiveIndex(uint32_t address) const { return (address - SCRIPT_CELL_LOW) >> 3; }
    int IsViewStart(uint32_t address) const;

    uint32_t m_nCellTop;                                  // first address above the cells
    uint32_t m_nViewLow;                                  // lowest address given to slabs
    tSlabPage m_pages[PAGE_COUNT];
    std::vector<uint64_t> m_live;                         // one bit per 8 bytes: a live view starts here
    std::map<uint32_t, std::vector<uint32_t>> m_free;     // per view size: free views, lowest last
};
