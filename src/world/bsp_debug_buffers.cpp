// The world's debug buffers: the frame buffers any subsystem fills and the
// host draws once a frame with FlushDebugBuf, the static lists the map
// stores, the debug palette and the fan index table of the overlays.
#include <cstring>

#include "core/guard.h"
#include "io/stream_endian.h"
#include "render/render.h"
#include "world/bsp_read_support.h"
#include "world/bsp_tree.h"

// Collects coloured lines, triangles and boxes in two kinds of storage. Each frame buffer has a
// fixed room of BSP_DEBUG_LINES records, is allocated on the first add and silently drops records
// once full. FlushDebugBuf draws the frame buffers and resets only their counts, so the memory
// serves the next frame until FreeDebugBuffers. The static lists share one append helper that
// packs floats and a colour into growing byte arrays, and the flush leaves them alone. The palette
// entries carry no alpha, so whoever draws with them adds it, as DebugShade does.
const uint32_t cBspTree::debugPalette[22] = {
    0x7F7F7F, 0x00007F, 0x007F00, 0x0000FF, 0x007F7F, 0x007FFF, 0x00FF7F, 0x7F0000, 0x00FFFF, 0x7F007F, 0x7F7F00,
    0x7F00FF, 0x7FFF00, 0x7F7FFF, 0x7FFF7F, 0x7FFFFF, 0xFF007F, 0xFF7F00, 0xFF7F7F, 0xFFFF00, 0xFF7FFF, 0xFFFF7F,
};

namespace
{

// Appends one record (Floats floats and the colour) to a static list.
template <int Floats>
void DebugListAppend(tBspDebugList& list, const float (&f)[Floats], uint32_t colour)
{
    // Bytes per record: 28 for a line or a box (6 floats and the colour), 40 for a triangle (9
    // floats).
    const int size = Floats * 4 + 4;
    if (list.count >= list.capacity)
    {
        // Room grows by 256 records at a time, so only every 256th append copies the list.
        const int capacity = list.capacity + 256;
        uint8_t* grown = BspAllocRaw<uint8_t>(int64_t(capacity) * size);
        // The old records are copied before they are released below; the other order would read
        // freed memory.
        if (list.records && list.count > 0)
            memcpy(grown, list.records, size_t(list.count) * size_t(size));
        BspRelease(list.records);
        list.records = grown;
        list.capacity = capacity;
    }
    // Stored as the map holds them: little-endian words.
    uint8_t* at = list.records + size_t(list.count) * size_t(size);
    for (int i = 0; i < Floats; ++i)
    {
        uint32_t bits;
        // memcpy takes the float's bits unchanged; a cast would convert the value instead.
        memcpy(&bits, &f[i], 4);
        StoreLE32(at + i * 4, bits);
    }
    StoreLE32(at + Floats * 4, colour);
    ++list.count;
}

}  // namespace

// Thirty triangles around point 0, enough for a convex polygon of 32 points. A polygon of n points
// uses the first 3n - 6 entries: a quad takes 0, 1, 2, 0, 2, 3.
const uint16_t cBspTree::triFanIndexes[90] = {
#define DEBUG_FAN3(i) 0, (i) + 1, (i) + 2
    DEBUG_FAN3(0),  DEBUG_FAN3(1),  DEBUG_FAN3(2),  DEBUG_FAN3(3),  DEBUG_FAN3(4),  DEBUG_FAN3(5),
    DEBUG_FAN3(6),  DEBUG_FAN3(7),  DEBUG_FAN3(8),  DEBUG_FAN3(9),  DEBUG_FAN3(10), DEBUG_FAN3(11),
    DEBUG_FAN3(12), DEBUG_FAN3(13), DEBUG_FAN3(14), DEBUG_FAN3(15), DEBUG_FAN3(16), DEBUG_FAN3(17),
    DEBUG_FAN3(18), DEBUG_FAN3(19), DEBUG_FAN3(20), DEBUG_FAN3(21), DEBUG_FAN3(22), DEBUG_FAN3(23),
    DEBUG_FAN3(24), DEBUG_FAN3(25), DEBUG_FAN3(26), DEBUG_FAN3(27), DEBUG_FAN3(28), DEBUG_FAN3(29),
#undef DEBUG_FAN3
};

uint32_t cBspTree::DebugShade(uint32_t rgb, int surface) const
{
    // A surface outside the array, or a map without shade bytes, gets full shade. Each channel is
    // multiplied by the shade and shifted down by 8, so even 255 darkens slightly: 0xFF becomes
    // 255 * 255 >> 8 = 254.
    const uint32_t s = m_pShadeBytes && surface >= 0 && surface < m_nSurfs ? m_pShadeBytes[surface] : 255u;
    return 0xFF000000u | ((((rgb >> 16) & 0xFF) * s >> 8) << 16) | ((((rgb >> 8) & 0xFF) * s >> 8) << 8) |
           ((rgb & 0xFF) * s >> 8);
}

void cBspTree::AddDebugLine(const tVect3& from, const tVect3& to, uint32_t colour)
{
    GUARD_BEGIN("cBspTree::AddDebugLine");
    // Testing for a full buffer first keeps the write below inside the allocation; the record is
    // lost without a message.
    if (m_nFrameDebugLines >= BSP_DEBUG_LINES)
        return;
    if (!m_frameDebugLines)
        m_frameDebugLines = BspAllocRaw<tFrameDebugLine>(BSP_DEBUG_LINES);
    m_frameDebugLines[m_nFrameDebugLines++] = tFrameDebugLine{from, to, colour};
    GUARD_END;
}

void cBspTree::AddDebugTri(const tVect3& a, const tVect3& b, const tVect3& c, uint32_t colour)
{
    GUARD_BEGIN("cBspTree::AddDebugTri");
    if (m_nFrameDebugTris >= BSP_DEBUG_LINES)
        return;
    if (!m_frameDebugTris)
        m_frameDebugTris = BspAllocRaw<tFrameDebugTri>(BSP_DEBUG_LINES);
    m_frameDebugTris[m_nFrameDebugTris++] = tFrameDebugTri{a, b, c, colour};
    GUARD_END;
}

void cBspTree::AddDebugAABB(const tAABB& box, uint32_t colour)
{
    GUARD_BEGIN("cBspTree::AddDebugAABB");
    if (m_nFrameDebugBoxes >= BSP_DEBUG_LINES)
        return;
    if (!m_frameDebugBoxes)
        m_frameDebugBoxes = BspAllocRaw<tFrameDebugBox>(BSP_DEBUG_LINES);
    m_frameDebugBoxes[m_nFrameDebugBoxes++] = tFrameDebugBox{box, colour};
    GUARD_END;
}

void cBspTree::FlushDebugBuf()
{
    GUARD_BEGIN("cBspTree::FlushDebugBuf");
    // Without a renderer nothing is drawn, but the counts are still reset below, so the records do
    // not pile up until one exists.
    if (render)
    {
        for (int i = 0; i < m_nFrameDebugLines; ++i)
            render->DrawLine3D(m_frameDebugLines[i].from, m_frameDebugLines[i].to, m_frameDebugLines[i].colour);
        for (int i = 0; i < m_nFrameDebugBoxes; ++i)
            render->DrawAABB(m_frameDebugBoxes[i].box, m_frameDebugBoxes[i].colour);
        for (int i = 0; i < m_nFrameDebugTris; ++i)
            render->DrawTriangle3D(m_frameDebugTris[i].a, m_frameDebugTris[i].b, m_frameDebugTris[i].c,
                                   m_frameDebugTris[i].colour);
    }
    m_nFrameDebugLines = m_nFrameDebugTris = m_nFrameDebugBoxes = 0;
    GUARD_END;
}

void cBspTree::AddStaticDebugLine(const tVect3& from, const tVect3& to, uint32_t colour)
{
    GUARD_BEGIN("cBspTree::AddStaticDebugLine");
    const float f[6] = {from.x, from.y, from.z, to.x, to.y, to.z};
    DebugListAppend(m_debugLines, f, colour);
    GUARD_END;
}

void cBspTree::AddStaticDebugTri(const tVect3& a, const tVect3& b, const tVect3& c, uint32_t colour)
{
    GUARD_BEGIN("cBspTree::AddStaticDebugTri");
    const float f[9] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
    DebugListAppend(m_debugTriangles, f, colour);
    GUARD_END;
}

void cBspTree::AddStaticDebugAABB(const tAABB& box, uint32_t colour)
{
    GUARD_BEGIN("cBspTree::AddStaticDebugAABB");
    // The minimum corner comes first, then the maximum; readers of the packed record depend on
    // this order.
    const float f[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    DebugListAppend(m_debugBoxes, f, colour);
    GUARD_END;
}

void cBspTree::FreeDebugBuffers()
{
    BspRelease(m_frameDebugLines);
    BspRelease(m_frameDebugTris);
    BspRelease(m_frameDebugBoxes);
    // Zeroed together with the memory, so a flush after this finds no records to walk.
    m_nFrameDebugLines = m_nFrameDebugTris = m_nFrameDebugBoxes = 0;
}

void cBspTree::FreeDebugStats()
{
    GUARD_BEGIN("cBspTree::FreeDebugStats");
    // FlushVisCount asks for the counts again when it finds none, so dropping them here costs only
    // a rebuild.
    BspRelease(m_pVisCount);
    m_nVisCountMin = m_nVisCountMax = 0;
    m_fVisCountAvg = 0.0f;
    GUARD_END;
}
