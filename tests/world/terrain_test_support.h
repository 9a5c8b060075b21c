#pragma once
// What the terrain tests share: a fixture with a recording renderer as
// `render` and the terrain's statics reset, hilly and flat terrains made
// in memory, a camera, the triangles a flush drew in grid units, and the
// brute-force height of the plane through the triangle under a point.
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "core/memory.h"
#include "recording_render.h"
#include "render/render_camera.h"
#include "world/terrain.h"
#include "world_test_support.h"

// Height of the plane through the triangle under grid position (u, v),
// with the triangle chosen by the side of the cell's diagonal.
inline float BruteHeight(const cTerrain& t, float u, float v, tVect3* normal)
{
    const int c = int(u), r = int(v);
    const float fx = u - float(c), fz = v - float(r);
    int k[3][2];
    if ((c + r) % 2 == 0)
    {
        // Diagonal (0,0)-(1,1): above it (fz > fx) the (0,1) corner.
        const int other[2] = {fz >= fx ? 0 : 1, fz >= fx ? 1 : 0};
        const int kk[3][2] = {{0, 0}, {other[0], other[1]}, {1, 1}};
        memcpy(k, kk, sizeof(k));
    }
    else
    {
        // Diagonal (1,0)-(0,1): below it (fx + fz <= 1) the (0,0) corner.
        const int o = fx + fz <= 1.0f ? 0 : 1;
        const int kk[3][2] = {{1, 0}, {o, o}, {0, 1}};
        memcpy(k, kk, sizeof(k));
    }
    tVect3 p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = tVect3(float(c + k[i][0]) * t.scale.x, float(t.Sample(c + k[i][0], r + k[i][1])) * t.scale.y,
                      float(r + k[i][1]) * t.scale.z);
    tVect3 n = (p[1] - p[0]) ^ (p[2] - p[0]);
    if (n.y < 0.0f)
        n = -n;
    if (normal)
        *normal = n * (1.0f / VectLen(n));
    const float wx = u * t.scale.x, wz = v * t.scale.z;
    return p[0].y - (n.x * (wx - p[0].x) + n.z * (wz - p[0].z)) / n.y + t.origin.y;
}

class cTerrainTest : public cWorldTest
{
protected:
    void SetUp() override
    {
        cWorldTest::SetUp();
        ResetTerrainStatics();
        m_pRender = snew<cRecordingRender>();
        m_pRender->Init(nullptr, tRenderParam());
        render = m_pRender;
        cRender::SetLineShader(7);
    }
    void TearDown() override
    {
        cRender::SetLineShader(-1);
        render = nullptr;
        sdelete(m_pRender);
        ResetTerrainStatics();
        cWorldTest::TearDown();
    }
    static void ResetTerrainStatics()
    {
        cTerrain::lodError = 1.0f / 240.0f;
        cTerrain::updateLodError = 1;
        cTerrain::useFlush = 1;
        cTerrain::tileShift = 1;
    }

    // A terrain of 2^levels + 1 samples per side with cells of cell units and
    // a sample unit of unit; hills (seeded) or flat samples of value flat.
    static cTerrain* MakeTerrain(int levels, unsigned seed, float cell = 2.0f, int flat = -1, float unit = 0.01f)
    {
        cTerrain* t = snew<cTerrain>(levels);
        t->scale = tVect3(cell, unit, cell);
        t->origin = tVect3(-100.0f, 5.0f, 40.0f);
        for (int i = 0; i < 3; ++i)
            t->invScale[i] = 1.0f / t->scale[i];
        if (flat >= 0)
            for (int i = 0; i < t->size * t->size; ++i)
                t->heights[i] = uint16_t(flat);
        else
            WorldGenFillHills(*t, seed);
        t->OnChangeHeights();
        return t;
    }
    // Splits of count with shaders 100 + split (named "S<split>"), then AfterLoad without shader loading.
    static void Prepare(cTerrain& t, int splits = 16)
    {
        t.SetSplits(splits);
        t.AfterLoad(0);
        for (int i = 0; i < t.numSplits; ++i)
        {
            char name[16];
            snprintf(name, sizeof(name), "S%d", i);
            t.SetSplitShader(i, name);
            t.splits[i].shader = 100 + i;
        }
    }
    // The render camera at eye looking at target.
    void Look(const tVect3& eye, const tVect3& target, float fov = 90.0f, float zfar = 2000.0f)
    {
        cRenderCamera camera;
        camera.SetProjection(fov, 1.0f, 1.0f, 0.5f, zfar);
        camera.SetPosRot(eye, target, 0.0f);
        m_pRender->SetCamera(camera);
    }
    // World position of a grid point.
    static tVect3 World(const cTerrain& t, float c, float sample, float r)
    {
        return tVect3(t.origin.x + c * t.scale.x, t.origin.y + sample * t.scale.y, t.origin.z + r * t.scale.z);
    }

    struct tTri
    {
        int c[3], r[3];
        float y[3];
        int shader;
    };
    // Every triangle of the recorded DrawMesh calls, in grid units.
    std::vector<tTri> DrawnTriangles() const
    {
        std::vector<tTri> tris;
        for (const tDrawMeshRecord& m : m_pRender->m_drawMeshes)
            for (size_t i = 0; i + 2 < m.indices.size(); i += 3)
            {
                tTri t;
                t.shader = m.shader;
                for (int k = 0; k < 3; ++k)
                {
                    const tVXColor v = m.Vertex<tVXColor>(m.indices[i + size_t(k)]);
                    t.c[k] = int(v.pos.x);
                    t.y[k] = v.pos.y;
                    t.r[k] = int(v.pos.z);
                }
                tris.push_back(t);
            }
        return tris;
    }

    cRecordingRender* m_pRender = nullptr;
};
