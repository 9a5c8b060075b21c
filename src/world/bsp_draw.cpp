// One drawing pass of the world: the pass itself (Draw), the draw switches,
// the draw frame, the water fog and the stored visibility rows. The marking
// walk is in bsp_mark.cpp, the flush in bsp_flush.cpp.
#include <climits>
#include <cmath>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "entity/obj_entity.h"
#include "render/render.h"
#include "world/bsp_read_support.h"
#include "world/bsp_tree.h"
#include "world/bsp_users.h"
#include "world/light_engine.h"

// Runs one drawing pass of the world and manages the memory that pass works in. AllocFlush sizes
// the draw record and the node leaf ranges for a level, and FreeFlush releases them. Draw fills
// that record from the camera (visibility rows, frame stamp, clip volume, marking) and hands it to
// Flush; with useMark off it flushes the record as the last marked pass left it. The frame number
// ties the record to stamps held elsewhere, so a restart of the count has to clear old stamps.
// Other functions pack the draw switches into one word and copy or thin the stored visibility
// rows.
int BspRoundDown(float v)
{
    // In the default rounding mode 2.7 becomes about 2.2 and rounds to 2, while 1.0 becomes
    // 0.50000012 and rounds to 1; subtracting a full 0.5 would leave a tie there, which goes to
    // the even 0.
    const float r = std::nearbyint(v - 0.49999988f);
    // The test is negated so that NaN enters the branch too: a comparison with NaN is false.
    if (!(r > float(INT_MIN)))
        return r != r ? 0 : INT_MIN;
    if (r >= 2147483648.0f)
        return INT_MAX;
    return int(r);
}

namespace
{

// x truncated toward zero, saturated to the int range (NaN gives 0).
int TruncSat(float x)
{
    if (x != x)
        return 0;
    // INT_MAX has no exact float; 2147483648.0f is the first float above the range, and converting
    // it to int would be undefined.
    if (x >= 2147483648.0f)
        return INT_MAX;
    if (x <= -2147483648.0f)
        return INT_MIN;
    return int(x);
}

// The switches of the flag word, bit i for entry i.
int* const kDrawSwitches[30] = {
    &cBspTree::useLightmap,     &cBspTree::useTextures,   &cBspTree::showSky,        &cBspTree::drawSky,
    &cBspTree::drawBound,       &cBspTree::drawCache,     &cBspTree::drawRain,       &cBspTree::drawAfterEtity,
    &cBspTree::drawGrass,       &cBspTree::drawTerrain,   &cBspTree::drawDetail,     &cBspTree::drawPortals,
    &cBspTree::drawZonePortals, &cBspTree::drawBrushGroups, &cBspTree::drawInvisible, &cBspTree::drawInvisibleSides,
    &cBspTree::drawOccluders,   &cBspTree::drawNonCollide, &cBspTree::drawMirrors,   &cBspTree::drawModels,
    &cBspTree::drawEnts,        &cBspTree::drawNormals,   &cBspTree::useMark,        &cBspTree::useVis,
    &cBspTree::usePortals,      &cBspTree::useFlush,      &cBspTree::useOccluders,   &cBspTree::drawBezier,
    &cBspTree::lockSurfs,       &cBspTree::lockSky,
};

// The renderer's fog, kept while another is in force.
struct tSavedFog
{
    int enabled;
    unsigned colour;
    float start, end;

    void Save()
    {
        enabled = render->FogEnabled();
        colour = render->GetFogColor();
        start = render->GetFogStart();
        end = render->GetFogEnd();
    }
    void Restore() const
    {
        // A saved state without fog has to be restored by switching fog off; its colour and
        // distances alone would not do that.
        if (enabled)
            render->EnableFog(colour, start, end);
        else
            render->DisableFog();
    }
};

}  // namespace

void tCFrustrum::Build(const tFrustrum& volume)
{
    // Planes past the sixth are ignored. A volume with four planes fills slots 4 and 5 with plane
    // 3 again, so box tests can run over six slots without a count.
    const int n = volume.numPlanes < 1 ? 1 : volume.numPlanes;
    for (int i = 0; i < 6; ++i)
    {
        const _tPlane& p = volume.planes[i < n ? i : n - 1];
        tCFrustrumPlane& c = planes[i];
        c.normal = p.normal;
        c.d = p.d;
        // A box reaches its smallest normal . p at min on an axis where the normal is positive or
        // zero, and at max where it is negative. A normal of (-1, 0, 0) gives the near corner 3,
        // 1, 2.
        c.nearCorner[0] = p.normal.x < 0.0f ? 3 : 0;
        c.nearCorner[1] = p.normal.y < 0.0f ? 4 : 1;
        c.nearCorner[2] = p.normal.z < 0.0f ? 5 : 2;
        // The min and max indices of an axis add up to 3, 5 and 7 for x, y and z, so subtracting
        // the near index yields the opposite one: near 3, 1, 2 gives far 0, 4, 5.
        c.farCorner[0] = 3 - c.nearCorner[0];
        c.farCorner[1] = 5 - c.nearCorner[1];
        c.farCorner[2] = 7 - c.nearCorner[2];
    }
}

// ---- switches ------------------------------------------------------------------------------------

unsigned cBspTree::GetDrawFlags()
{
    unsigned flags = 0;
    for (int i = 0; i < 30; ++i)
        if (*kDrawSwitches[i])
            flags |= 1u << i;
    return flags;
}

void cBspTree::SetDrawFlags(unsigned flags)
{
    // A switch that is on receives the bit's own value, not 1: entry 23, useVis, becomes 0x800000.
    // Test the switches for non-zero and do not compare them with 1.
    for (int i = 0; i < 30; ++i)
        *kDrawSwitches[i] = int(flags & (1u << i));
}

// By the table order this turns on bits 0-3, 6, 8-10, 17-20 and 22-27. The bound, cache, portal,
// invisible, occluder and normal displays stay off, as do both lock switches.
void cBspTree::SetDefaultDrawFlags() { SetDrawFlags(0x0FDE074Fu); }

void cBspTree::SetWaterFog(int r, int g, int b, float start, float end, int enabled)
{
    // Each channel keeps its low 8 bits, so 300 is stored as 44 and not clamped to 255. Channels
    // 16, 32, 48 pack to 0x102030, the form GetWaterFog unpacks.
    waterFog.colour = ((unsigned(r) & 0xFFu) << 16 | (unsigned(g) & 0xFFu) << 8 | (unsigned(b) & 0xFFu)) & 0xFFFFFFu;
    waterFog.start = start;
    waterFog.end = end;
    waterFog.enabled = enabled;
}

void cBspTree::GetWaterFog(int& r, int& g, int& b, float& start, float& end, int& enabled)
{
    r = int((waterFog.colour >> 16) & 0xFF);
    g = int((waterFog.colour >> 8) & 0xFF);
    b = int(waterFog.colour & 0xFF);
    start = waterFog.start;
    end = waterFog.end;
    enabled = waterFog.enabled;
}

// ---- the per-level record ------------------------------------------------------------------------

void cBspTree::AllocFlush()
{
    GUARD_BEGIN("cBspTree::AllocFlush");
    // Releasing first lets a second call replace the arrays of the previous level.
    FreeFlush();
    tBspFlush& r = m_flush;
    r.drawZoneBits = BspAlloc<uint32_t>((m_nDrawZones + 31) / 32);
    r.leafPvsBuf = BspAlloc<uint8_t>(GetPvsLeafRowBytes());
    r.modelPvsBuf = BspAlloc<uint8_t>(GetPvsModelRowBytes());
    r.leafs = BspAlloc<int>(m_nLeafs);
    r.modelCapacity = m_nStaticModels < BSP_FLUSH_MODELS ? m_nStaticModels : BSP_FLUSH_MODELS;
    r.models = BspAlloc<tBspFlushModel>(r.modelCapacity);
    // Adding 32 rather than 31 leaves room for at least one bit past the last surface: 64 surfaces
    // take 3 words. Draw clears the same number of words, so the two expressions must stay equal.
    r.surfBits = BspAlloc<uint32_t>((m_nSurfs + 32) / 32);
    // Until a pass selects other rows, the record borrows the default ones.
    r.leafPvs = m_defaultPvs.leafRow;
    r.modelPvs = m_defaultPvs.modelRow;
    r.zone = r.zoneGroup = -1;
    m_pBezierFrames = BspAlloc<int>(m_nBeziers);
    m_pBezierDone = BspAlloc<uint64_t>(m_nBeziers);
    m_pCtbCentres = BspAlloc<int32_t[4]>(m_nStaticModels);
    m_pDrawnLeafs = r.leafs;
    m_nDrawnLeafs = 0;
    m_bMirrorLeafsWarned = 0;
    BuildNodeLeafRanges();
    // Zero differs from a real field of view, so the first marked pass counts as a view change and
    // refreshes what depends on it.
    m_fLastFov = 0.0f;
    GUARD_END;
}

void cBspTree::FreeFlush()
{
    GUARD_BEGIN("cBspTree::FreeFlush");
    tBspFlush& r = m_flush;
    BspRelease(r.drawZoneBits);
    BspRelease(r.leafPvsBuf);
    BspRelease(r.modelPvsBuf);
    BspRelease(r.leafs);
    BspRelease(r.models);
    BspRelease(r.surfBits);
    r.modelCapacity = r.numModels = r.numEnts = r.numLeafs = 0;
    // These are borrowed pointers, so they are dropped and not released.
    r.leafPvs = r.modelPvs = nullptr;
    for (auto& s : r.sorts)
        s.Clear();
    BspRelease(m_pBezierFrames);
    BspRelease(m_pBezierDone);
    BspRelease(m_pCtbCentres);
    BspRelease(m_pNodeLeafRange);
    m_pDrawnLeafs = nullptr;
    m_nDrawnLeafs = 0;
    m_nFrameDebugLines = 0;
    GUARD_END;
}

// Gives each node the lowest and highest leaf index below it. A node whose children are leaves 4
// and 9, stored as -5 and -10, gets the range 4 to 9. The range may span leaves that are not in
// the subtree, so it is a bound and not a list.
void cBspTree::BuildNodeLeafRanges()
{
    GUARD_BEGIN("cBspTree::BuildNodeLeafRanges");
    if (m_nNodes <= 0)
        return;
    m_pNodeLeafRange = BspAlloc<int32_t[2]>(m_nNodes);
    // Each node once, children first, with an explicit stack. A node met
    // again while its subtree is open (a malformed tree) gets every leaf.
    enum : uint8_t { UNSEEN, OPEN, DONE };
    uint8_t* state = BspAlloc<uint8_t>(m_nNodes);
    int* stack = BspAlloc<int>(m_nNodes);
    int top = 0;
    stack[top++] = 0;
    // Nodes are marked OPEN when pushed, so none enters the stack twice and m_nNodes slots are
    // enough.
    state[0] = OPEN;
    auto rangeOf = [&](int child, int& lo, int& hi) {
        if (child < 0)
        {
            // A leaf index past the leaves is never marked.
            lo = -child - 1 < m_nLeafs ? -child - 1 : INT_MAX;
            hi = -child - 1 < m_nLeafs ? -child - 1 : -1;
            return 1;
        }
        // Child 0 means solid space, as the root is no node's child. INT_MAX and -1 form an empty
        // range that leaves the minimum and maximum of the parent unchanged.
        if (child == 0)
        {
            lo = INT_MAX, hi = -1;
            return 1;
        }
        if (child >= m_nNodes || state[child] == OPEN)
        {
            lo = 0, hi = m_nLeafs - 1;
            return 1;
        }
        if (state[child] == DONE)
        {
            lo = m_pNodeLeafRange[child][0], hi = m_pNodeLeafRange[child][1];
            return 1;
        }
        return 0;
    };
    while (top > 0)
    {
        const int n = stack[top - 1];
        int lo = INT_MAX, hi = -1, ready = 1;
        for (int k = 0; k < 2; ++k)
        {
            const int child = m_pNodes[n].child[k];
            int clo, chi;
            if (!rangeOf(child, clo, chi))
            {
                ready = 0;
                state[child] = OPEN;
                stack[top++] = child;
                continue;
            }
            lo = clo < lo ? clo : lo;
            hi = chi > hi ? chi : hi;
        }
        // The node stays on the stack below its children and is evaluated again once they are
        // DONE.
        if (!ready)
            continue;
        m_pNodeLeafRange[n][0] = lo;
        m_pNodeLeafRange[n][1] = hi;
        state[n] = DONE;
        --top;
    }
    // Nodes the root does not reach are never walked; they keep every leaf.
    for (int n = 0; n < m_nNodes; ++n)
        if (state[n] != DONE)
        {
            m_pNodeLeafRange[n][0] = 0;
            m_pNodeLeafRange[n][1] = m_nLeafs - 1;
        }
    BspRelease(state);
    BspRelease(stack);
    GUARD_END;
}

void cBspTree::ResetFlushStamps()
{
    m_flush.drawFrame = 0;
    if (m_pBezierFrames)
        memset(m_pBezierFrames, 0, sizeof(int) * size_t(m_nBeziers > 0 ? m_nBeziers : 1));
    // Linked entities carry draw stamps too: one stamped long ago would
    // otherwise match a frame after the restart and be skipped.
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < m_leafEnts[side].count; ++i)
            if (cObjEntity* e = m_leafEnts[side].links[i].entity)
                e->m_nDrawFrame = 0;
}

// The count restarts at 1 because 0 is the value ResetFlushStamps writes into cleared stamps; a
// frame numbered 0 would match them.
void cBspTree::IncDrawFrame()
{
    if (m_nDrawFrame >= INT_MAX)
    {
        ResetDrawFrame();
        m_nDrawFrame = 1;
        return;
    }
    ++m_nDrawFrame;
}

// ---- the pass ------------------------------------------------------------------------------------

void cBspTree::Draw() { Draw(0, 0.0f, nullptr, -1, 0, nullptr); }

void cBspTree::Draw(int depth, float value, tFrustrum* frustum, int zone, int numLeafs, int* leafs)
{
    GUARD_BEGIN("cBspTree::Draw()");
    CountQuery(BSP_QUERY_DRAW);
    if (depth != 0)
    {
        // One draw record exists, for depth 0.
        cDebugSystem::SendToLog(CH_BSP, "cBspTree::Draw(): no draw record for depth %d\n", depth);
        return;
    }
    tBspFlush& record = m_flush;
    // Without surfBits no level is prepared: AllocFlush has not run or FreeFlush has released the
    // arrays.
    if (!render || !record.surfBits || m_nNodes <= 0)
        return;
    TerrainDrawBegin();
    m_nVisModels = m_nVisEnts = 0;
    record.value = value;
    // With useMark off nothing below is recomputed, so the leaves, models and entities of the last
    // marked pass are drawn from wherever the camera is now.
    if (useMark)
    {
        const tVect3 eye = render->GetCameraPos();
        const int leaf = GetLeaf(eye);
        // A zone passed by the caller wins over the zone of the camera's leaf. With neither, zone
        // is -1, and so is the group.
        record.zone = zone != -1 ? zone : leaf == -1 ? -1 : int(m_pLeafs[leaf].zone);
        record.zoneGroup = record.zone >= 0 && record.zone < m_nZones ? int(m_pZones[record.zone].group) : -1;
        record.numModels = record.numEnts = record.numLeafs = 0;
        if (lightEngine)
        {
            lightEngine->ReleaseAllDynamicLights();
            lightEngine->ReleaseAllShadowShaders();
        }
        for (auto& s : record.sorts)
            s.Clear();
        // A leaf list replaces the camera leaf as the source of visibility; the terrain's clip and
        // row are then left as they were.
        if (leafs)
            UpdateVis(record, leafs, numLeafs);
        else
        {
            UpdateVis(record, leaf);
            if (m_pTerrain && leaf != lastCameraLeaf)
            {
                lastCameraLeaf = leaf;
                TerrainUpdateVis(leaf);
            }
        }
        IncDrawFrame();
        record.drawFrame = m_nDrawFrame;
        record.eye = eye;
        // An eye coordinate of 12.37 is stored as 123, and -0.05 as 0.
        for (int k = 0; k < 3; ++k)
            record.eyeTenths[k] = TruncSat(eye[k] * 10.0f);
        memset(record.surfBits, 0, sizeof(uint32_t) * size_t((m_nSurfs + 32) / 32));
        memset(record.drawZoneBits, 0, sizeof(uint32_t) * size_t((m_nDrawZones + 31) / 32 > 0 ? (m_nDrawZones + 31) / 32 : 1));

        tFrustrum volume;
        if (frustum)
            volume = *frustum;
        else
        {
            volume.numPlanes = 6;
            memcpy(volume.planes, render->GetCameraPlanes(), sizeof(_tPlane) * 6);
        }
        // A change within float resolution of 0.01 degrees is no change.
        const float fov = render->GetCamera().GetFov();
        // m_fLastFov moves only when a change counts, so a slow zoom in tiny steps adds up until
        // it passes the threshold.
        const int viewChanged = std::fabs(fov - m_fLastFov) > 0.01f + std::fabs(fov) * 2.4e-7f;
        if (viewChanged)
            m_fLastFov = fov;
        if (m_nBeziers > 0)
        {
            if (updateBezierLodError || viewChanged)
            {
                // The new angle and the request flag are set before the call so that the update
                // runs with both in place.
                bezierFov = fov;
                updateBezierLodError = 1;
                UpdateBezierLodError();
            }
        }
        else if (updateBezierLodError)
            UpdateBezierLodError();
        if (m_nStaticModels > 0)
        {
            if (updateCtbInfo)
                UpdateCtbInfo();
            if (updateCtb || viewChanged)
            {
                updateCtb = 1;
                UpdateCtb();
            }
        }
        // Box culling works on six planes at most, while the terrain receives the planes of the
        // unreduced volume.
        tCFrustrum cfrustum;
        cfrustum.Build(volume);
        MarkSimple(record, cfrustum);
        if (m_pTerrain && drawTerrain)
            TerrainMark(record.eye, volume);
        // This publishes the record's own array, not a copy: the next marked pass overwrites it
        // and FreeFlush releases it.
        m_nDrawnLeafs = record.numLeafs;
        m_pDrawnLeafs = record.leafs;
    }
    m_nDrawDepth = depth;

    tSavedFog saved = {};
    int waterFogOn = 0;
    // Fog is replaced only around Flush, and the earlier state is saved first because EnableFog
    // overwrites it. The camera position is read afresh here, as record.eye can be older when
    // useMark is off.
    if (forceWaterFog && waterFog.enabled && GetContent(render->GetCameraPos()) == 1)
    {
        saved.Save();
        render->EnableFog(waterFog.colour, waterFog.start, waterFog.end);
        waterFogOn = 1;
    }
    Flush(record);
    // The counters were zeroed at the start of the pass; adding keeps what may have been counted
    // since then.
    m_nVisModels += record.numModels;
    m_nVisEnts += record.sorts[0].GetCount() + record.sorts[1].GetCount() + record.sorts[2].GetCount();
    if (waterFogOn)
        saved.Restore();
    GUARD_END;
}

// ---- visibility rows -----------------------------------------------------------------------------

void cBspTree::GetVisBits(unsigned char* out)
{
    GUARD_BEGIN("cBspTree::GetVisBits");
    const size_t bytes = size_t(m_nLeafs) * size_t(GetPvsLeafRowBytes());
    if (!out || !bytes)
        return;
    if (m_pVisRows && m_nVisLeafs == m_nLeafs)
        memcpy(out, m_pVisRows, bytes);
    else
        memset(out, 0xFF, bytes);
    GUARD_END;
}

void cBspTree::SetVisBits(const unsigned char* in)
{
    GUARD_BEGIN("cBspTree::SetVisBits");
    const size_t bytes = size_t(m_nLeafs) * size_t(GetPvsLeafRowBytes());
    // Input is ignored unless rows for the current leaf count exist; nothing is allocated here.
    // The buffer has the same layout and size as the one GetVisBits fills.
    if (in && bytes && m_pVisRows && m_nVisLeafs == m_nLeafs)
        memcpy(m_pVisRows, in, bytes);
    GUARD_END;
}

// Hides pairs of leaves that lie farther apart than the end of the fog. It only clears bits, so
// after the fog distance grows the rows have to be loaded again before this is rerun.
void cBspTree::VisUpdateFog()
{
    GUARD_BEGIN("cBspTree::VisUpdateFog");
    if (!m_pVisRows || m_nVisLeafs != m_nLeafs || !m_fog.enabled)
        return;
    const float f = m_fog.end;
    const int row = GetPvsLeafRowBytes();
    for (int i = 0; i < m_nLeafs; ++i)
    {
        const tAABB& a = m_pLeafs[i].bound;
        uint8_t* ri = m_pVisRows + size_t(i) * size_t(row);
        for (int j = 0; j < m_nLeafs; ++j)
        {
            // Leaf j is bit j & 7 of byte j >> 3, so leaf 10 is bit 2 of byte 1. A leaf stays
            // visible to itself, and pairs already hidden are skipped.
            if (j == i || !(ri[j >> 3] & (1 << (j & 7))))
                continue;
            const tAABB& b = m_pLeafs[j].bound;
            int near = 1;
            // Box a, grown by f on each side, must overlap box b on all three axes. With a.max at
            // 100 and f at 500, a leaf starting at 600 is hidden and one starting at 599 may stay.
            // Testing by axis keeps some diagonal pairs whose true distance exceeds f.
            for (int k = 0; k < 3 && near; ++k)
                near = a.min[k] - f < b.max[k] && a.max[k] + f > b.min[k];
            if (near)
                continue;
            ri[j >> 3] = uint8_t(ri[j >> 3] & ~(1 << (j & 7)));
            // Distance is the same both ways, so the opposite bit is cleared too and the rows
            // agree about the pair.
            uint8_t* rj = m_pVisRows + size_t(j) * size_t(row);
            rj[i >> 3] = uint8_t(rj[i >> 3] & ~(1 << (i & 7)));
        }
    }
    // Cached rows were unpacked from the old ones.
    if (m_pPvsCache)
        m_pPvsCache->Init();
    GUARD_END;
}
