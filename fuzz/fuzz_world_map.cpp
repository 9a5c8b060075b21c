// Map files: the bytes as an opened map file read by cBspTree::LoadFile with
// every load flag, as a host loads a level. A refused map leaves the world empty;
// an accepted one saves (as a map compiler), reads back as a level (prepared)
// and links an entity, casts rays through its patches and draws a pass.
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "entity/obj_entity.h"
#include "fuzz_support.h"
#include "io/mem_file.h"
#include "render/render_camera.h"
#include "render/render_null.h"
#include "world/bsp_chunks.h"
#include "world/bsp_tree.h"
#include "world/ray_hit_info.h"
#include "world/terrain.h"
#include "worldgen.h"

namespace
{
const int kAll = BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS | BSP_LOAD_ENTITIES | BSP_LOAD_PATH;
}

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    const std::string path = FuzzTempDir() + "/seed.bsp";
    const int three[1] = {3};
    tWorldGenOptions plain, old, packed, terrain;
    packed.vis = 3;
    terrain.terrain = 17;
    // Rain over the leaves and grass on the terrain.
    tWorldGenOptions weather;
    weather.terrain = 17;
    weather.rainDrops = 2;
    weather.grass = 1;
    old.oldSurfaces = old.oldModels = 1;
    old.vis = 2;
    old.minorVersion = 31;
    struct
    {
        const char* preset;
        const int* args;
        const tWorldGenOptions* options;
    } rows[] = {{"onebox", nullptr, &plain}, {"tworooms", nullptr, &plain}, {"corridor", three, &old}, {"tworooms", nullptr, &packed},
                  {"onebox", nullptr, &terrain}, {"tworooms", nullptr, &weather}};
    for (const auto& row : rows)
    {
        if (!WorldGenWrite(row.preset, row.args, path.c_str(), *row.options))
            FuzzFail("the generator could not write a seed");
        seeds.push_back(FuzzReadDiskFile(path));
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string saved = FuzzTempDir() + "/saved.bsp";
    try
    {
        cMemFile file;
        file.Open(data, int64_t(size));
        cBspTree world;
        if (!world.LoadFile(&file, "fuzz.bsp", kAll))
        {
            if (world.m_nNodes || world.m_nLeafs || world.m_nSurfs || world.m_pSkyData || world.m_pLightBlock)
                FuzzFail("a refused map left records in the world");
        }
        else if (world.GetVersion() >> 8 == 7)
        {
            // Every leaf's visibility: decoded rows or all visible.
            world.CreatePvs();
            for (int leaf = 0; leaf < world.m_nLeafs; ++leaf)
                world.GetLeafPvs(leaf);
            // (A map without build information saves one that no reader takes.)
            cBspTree::inCompiler = 1;
            world.Save(saved.c_str(), BSP_SAVE_WORLD | BSP_SAVE_ENTITIES);
            cBspTree::inCompiler = 0;
            cBspTree again;
            if (!again.Load(saved.c_str(), kAll, 0))
                FuzzFail("an accepted map did not read back after saving");
            // The terrain: point queries across it and a level-of-detail update from above its middle.
            if (cTerrain* t = again.GetTerrain())
            {
                const float w = t->scale.x * float(t->size), d = t->scale.z * float(t->size);
                for (int i = -1; i <= 9; ++i)
                {
                    const float x = t->origin.x + w * float(i) / 8.0f, z = t->origin.z + d * float(8 - i) / 8.0f;
                    tVect3 n;
                    float h;
                    t->GetHeight(x, z);
                    t->GetHeightAndNormal(x, z, h, n);
                    t->GetDirMap(x, z);
                }
                const tVect3 eye(t->origin.x + 0.5f * w, t->GetMaxHeight(), t->origin.z + 0.5f * d);
                t->UpdateBlocks(eye, tVect3(0.6f, -0.8f, 0.0f), 90.0f, 1000.0f);
            }
            // The prepared level: an entity linked across the middle of the
            // world and unlinked, a ray through every patch.
            cObjEntity entity;
            const tAABB& bound = again.m_nNodes ? again.GetBound() : tAABB(0, 0, 0, 1, 1, 1);
            const tVect3 mid = (bound.min + bound.max) * 0.5f;
            entity.SetAABB(tAABB(mid, 40.0f));
            again.UpdateEntity(&entity);
            entity.SetAABB(tAABB(mid + tVect3(3, 3, 3), 40.0f));
            again.UpdateEntity(&entity);
            // The box queries and point tests around the linked entity.
            {
                const tAABB box(mid, 60.0f);
                int list[1024];
                int count = 1024;
                again.LeafsInBound(box, list, count);
                cObjEntity* ents[8];
                count = 8;
                again.EntsInBound(box, ents, count);
                count = 1024;
                again.BreakableInBound(box, list, count);
                count = 1024;
                again.ModelsInBound(box, list, count);
                again.SurfsInBound(box, list, count, 1024);
                again.LightSurfsInBound(box, mid, list, count, 1024);
                again.PointInSolid(mid, 0x10387e | 0x8);
                again.GetContent(mid);
                float level = 0.0f;
                again.EntInWater(&entity, box, level);
                again.EntSeeEnt(&entity, &entity);
            }
            // Every brush model made, moved, turned and cast at.
            for (int m = 0; m < again.m_nBrushModels; ++m)
            {
                char name[BSP_BRUSH_MODEL_NAME_SIZE + 1] = {};
                memcpy(name, again.m_pBrushModels[m].name, BSP_BRUSH_MODEL_NAME_SIZE);
                cBspModel* model = again.GetModel(name);
                if (!model)
                    FuzzFail("a brush model record was not found by its name");
                tAABB box;
                model->GetAABB(box);
                model->SetPos(model->GetPos() + tVect3(1, 2, 3));
                model->SetRot(m3x3(0, 1, 0, -1, 0, 0, 0, 0, 1));
                tRayHitInfo in = {}, out = {};
                model->RayHit(box.min - tVect3(1, 1, 1), box.max + tVect3(1, 1, 1), in, out, 0);
                model->Point2Point(box.max + tVect3(1, 1, 1), box.min - tVect3(1, 1, 1), 0);
                model->PointInSolid(mid);
                sdelete(model);
            }
            // A drawing pass from the middle of the world into the null
            // renderer, the first zone portal clipped and drawn as a mirror.
            {
                static cRenderNULL* renderer = nullptr;
                if (!renderer)
                {
                    renderer = snew<cRenderNULL>();
                    tRenderParam params = {};
                    params.bWindowed = 1;
                    renderer->Init(nullptr, params);
                }
                render = renderer;
                cRenderCamera camera;
                camera.SetPosition(mid);
                render->SetCamera(camera);
                again.Draw();
                if (again.m_nZonePortals > 0)
                {
                    tFrustrum volume, out;
                    volume.numPlanes = 6;
                    memcpy(volume.planes, render->GetCameraPlanes(), sizeof(_tPlane) * 6);
                    again.ClipZoner(mid, volume, again.m_pZonePortals[0], 0, out);
                    again.DrawMirror(volume, again.m_pZonePortals[0], -1, -1, 0.0f);
                }
                render = nullptr;
            }
            again.ClearEntity(&entity);
            if (again.GetLeafEntPool(0).count || again.GetEntLeafPool(0).count || again.GetEntCachePool(0).count)
                FuzzFail("a cleared entity left links");
            for (int p = 0; p < again.m_nBeziers; ++p)
            {
                const tBezierPath& patch = again.m_pBeziers[p];
                tRayHitInfo info = {};
                again.RayHitBezier(patch.bound.max + tVect3(1, 1, 1), patch.bound.min - tVect3(1, 1, 1), patch, &info, 0);
                again.RayHitBezier(patch.bound.min, patch.bound.max, patch, nullptr, 2);
            }
        }
    }
    catch (const cBackTraceException&)
    {
        FuzzFail("an engine error instead of a refusal");
    }
    cBspTree::inCompiler = 0;
    FuzzEndInput();
    return 0;
}
