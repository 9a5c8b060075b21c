// Drawing-time profile of a level: from a standing point in every leaf the
// world is drawn in 16 directions and timed; the times go to the log and,
// with a path, to a result file (u32 0xEEEEEEE1, u32 map id, u32 16, then
// 16 i32 per leaf, little-endian).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/guard.h"
#include "io/pak_stdio.h"
#include "io/stream_endian.h"
#include "platform/mm_timer.h"
#include "render/render.h"
#include "render/render_camera.h"
#include "world/bsp_read_support.h"
#include "world/bsp_tree.h"
#include "world/terrain.h"

namespace
{

// Times how long the world takes to draw from one free spot per leaf. ProfilePosition finds the
// spot, and DrawProfile turns a copy of the camera through the direction table there, averaging
// Draw over a number of frames for each direction. Leaves with flag bit 1 and leaves without a
// free spot keep -1 as their times. The camera, draw mode and draw flags are saved before the run
// and put back after it.
const int kProfileDirs = 16;

// Eight level directions in steps of 45 degrees, then the same eight tilted down. They are not of
// unit length, so the look step normalises them.
const tVect3 kProfileDirections[kProfileDirs] = {
    {1, 0, 0},  {1, 0, 1},   {0, 0, 1},   {-1, 0, 1},   {-1, 0, 0},  {-1, 0, -1},  {0, 0, -1},  {1, 0, -1},
    {1, -1, 0}, {1, -1, 1}, {0, -1, 1}, {-1, -1, 1}, {-1, -1, 0}, {-1, -1, -1}, {0, -1, -1}, {1, -1, -1},
};

struct tProfileSample
{
    float u, v;
};

// The 15 x 15 grid of the unit square, nearest its centre first.
void ProfileSamples(tProfileSample (&out)[225])
{
    // Coordinates run from 1/16 to 15/16, so no sample lies on the border; i = j = 7 gives the
    // centre, 0.5 and 0.5.
    for (int i = 0; i < 15; ++i)
        for (int j = 0; j < 15; ++j)
            out[i * 15 + j] = tProfileSample{float(j + 1) / 16.0f, float(i + 1) / 16.0f};
    // A stable sort keeps equally distant samples in grid order, so the same leaf gives the same
    // spot on each run.
    std::stable_sort(out, out + 225, [](const tProfileSample& a, const tProfileSample& b) {
        const float da = (a.u - 0.5f) * (a.u - 0.5f) + (a.v - 0.5f) * (a.v - 0.5f);
        const float db = (b.u - 0.5f) * (b.u - 0.5f) + (b.v - 0.5f) * (b.v - 0.5f);
        return da < db;
    });
}

int ProfileWrite32(FILE* f, uint32_t v)
{
    uint8_t b[4];
    StoreLE32(b, v);
    return PakFwrite(b, 1, 4, f) == 4;
}

}  // namespace

// Returns 1 with the eye in out, or 0 with out untouched when no tried spot is free.
int cBspTree::ProfilePosition(int leaf, float height, tVect3& out)
{
    const tAABB& box = m_pLeafs[leaf].bound;
    // With a terrain the eye stands height above it and must not be under
    // it; without one it stands height above the leaf's floor.
    auto tryAt = [&](float x, float z) {
        float ground = box.min.y;
        if (m_pTerrain)
            ground = m_pTerrain->GetHeight(x, z);
        float y = ground + height;
        // Keeps the eye half a unit off floor and ceiling: floor 0, ceiling 3 and height 5 give
        // 2.5. In a box less than one unit high the upper limit wins.
        y = std::min(std::max(y, box.min.y + 0.5f), box.max.y - 0.5f);
        const tVect3 p(x, y, z);
        // The flags contain bit 0x8, so PointInSolid counts invisible brushes as well.
        if (PointInSolid(p, 0x107ABD))
            return 0;
        // The clamp can push the eye below the terrain: ground 10 under a box top of 8 gives y =
        // 7.5, which is refused.
        if (m_pTerrain && ground + 0.1f > y)
            return 0;
        out = p;
        return 1;
    };
    // The centre is tried before the grid is built, which spares most of the work when it is free.
    if (tryAt((box.min.x + box.max.x) * 0.5f, (box.min.z + box.max.z) * 0.5f))
        return 1;
    tProfileSample samples[225];
    ProfileSamples(samples);
    for (const tProfileSample& s : samples)
        if (tryAt(box.min.x + (box.max.x - box.min.x) * s.u, box.min.z + (box.max.z - box.min.z) * s.v))
            return 1;
    return 0;
}

void cBspTree::DrawProfile(char* path, float height, int frames)
{
    GUARD_BEGIN("cBspTree::DrawProfile()");
    if (!render)
        return;
    // Also keeps the division by frames below from dividing by zero.
    if (frames < 1)
        frames = 1;
    FILE* file = nullptr;
    if (path)
    {
        file = PakFopen(path, "wb");
        if (!file)
            return;
        ProfileWrite32(file, 0xEEEEEEE1u);
        ProfileWrite32(file, LoadLE32(m_info + BSP_INFO_MAP_ID));
        ProfileWrite32(file, uint32_t(kProfileDirs));
    }
    const cRenderCamera kept = render->GetCamera();
    cRenderCamera camera = kept;
    camera.SetFov(90.0f);
    int* results = m_nLeafs > 0 ? BspAllocRaw<int>(int64_t(m_nLeafs) * kProfileDirs) : nullptr;
    // Skipped leaves stay at -1, so each leaf still fills its 16 slots in the file and can be
    // found by its index.
    for (int i = 0; i < m_nLeafs * kProfileDirs; ++i)
        results[i] = -1;
    const int keptMode = drawmode;
    const unsigned keptFlags = GetDrawFlags();
    drawmode = 1;
    SetDrawFlags(0x0FDE074Fu);
    drawEnts = 0;
    const uint32_t background = m_fog.enabled ? m_fog.colour : 0xFF000000u;
    auto look = [&](const tVect3& eye, int k) {
        camera.SetRotation(Unit(kProfileDirections[k % kProfileDirs]), 0.0f);
        camera.SetPosition(eye);
        render->SetCamera(camera);
    };
    auto frame = [&]() {
        if (useFlush)
        {
            render->Clear(3, 1.0f, background, 0);
            render->BeginFrame();
        }
        Draw();
        if (useFlush)
        {
            render->EndFrame();
            render->Flip();
        }
    };
    for (int leaf = 0; leaf < m_nLeafs; ++leaf)
    {
        if (m_pLeafs[leaf].flags & 1)
            continue;
        tVect3 eye;
        if (!ProfilePosition(leaf, height, eye))
        {
            cDebugSystem::SendToLog(CH_BSP, "leaf %d/%d in solid\n", leaf, m_nLeafs);
            continue;
        }
        // One untimed frame at the new eye, so that the cost of first drawing from this spot stays
        // out of the timings.
        if (useFlush)
        {
            look(eye, 0);
            frame();
        }
        int times[kProfileDirs];
        for (int k = 0; k < kProfileDirs; ++k)
            times[k] = -1;
        // With flushing, passes 16 to 18 wrap round to directions 0 to 2 and replace their first
        // times.
        const int passes = useFlush ? 19 : 16;
        for (int k = 0; k < passes; ++k)
        {
            look(eye, k);
            const DWORD t0 = timeGetTime();
            for (int f = 0; f < frames; ++f)
                frame();
            // Whole milliseconds per frame, rounded down: 50 ms over 4 frames gives 12. The
            // unsigned difference stays right when the timer wraps.
            times[k % kProfileDirs] = int((timeGetTime() - t0) / DWORD(frames));
        }
        cDebugSystem::SendToLog(CH_BSP,
                                "leaf %d/%d; times %d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d\n", leaf,
                                m_nLeafs, times[0], times[1], times[2], times[3], times[4], times[5], times[6],
                                times[7], times[8], times[9], times[10], times[11], times[12], times[13], times[14],
                                times[15]);
        memcpy(results + leaf * kProfileDirs, times, sizeof(times));
    }
    if (file)
    {
        for (int i = 0; i < m_nLeafs * kProfileDirs; ++i)
            ProfileWrite32(file, uint32_t(results[i]));
        PakFclose(file);
    }
    BspRelease(results);
    drawmode = keptMode;
    SetDrawFlags(keptFlags);
    render->SetCamera(kept);
    GUARD_END;
}
