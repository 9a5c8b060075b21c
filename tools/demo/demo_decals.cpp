// The demo's decals (demo_decals.h).
#include "demo_decals.h"

#include "demo_data_file.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "model/model.h"
#include "render/render.h"
#include "render/shader_manager.h"
#include "render/texture.h"
#include "world/bsp_model.h"
#include "world/bsp_model_decals.h"
#include "world/bsp_tree.h"
#include "world/decal.h"
#include "world/material.h"
#include "world/ray_flags.h"
#include "world/ray_hit_info.h"

#include "demo_door.h"

namespace {

// Every world material of the demo shows one style, whatever was asked: the
// "decal" key names it (brush-model decals need such a material).
class cDemoDecalMaterial : public cMaterialBase
{
public:
    void Set(const char* key, const char* value) override
    {
        if (key && value && !strcmp(key, "decal"))
            m_nDecal = atoi(value);
        else
            cMaterialBase::Set(key, value);
    }
    int GetDecal(int style) override { return m_nDecal >= 0 ? m_nDecal : style; }
    int m_nDecal = -1;
};

cMaterialBase* DemoDecalMaterial() { return snew<cDemoDecalMaterial>(); }

const char* const kDemoMaterials = "-- The demo's materials: every shader names material 0.\n"
                                   "DefineMaterial(\"stone\")\nSet(\"decal\", 0)\n";
// A shot's mark: a dark round scorch that lives 6 seconds.
const char* const kDemoDecalStyles = "-- The demo's decal styles.\n"
                                     "DefineDecal(\"DemoShotMark\", \"DemoShotMark\", 0, 0, 1, 1, 2, 4, 1, 0)\n"
                                     "SetDecalLife(6)\n";

// The mark's texture (a dark disc whose alpha fades to nothing at its rim,
// so the decal's square never shows) and its blended shader.
void DemoShotMarkShader()
{
    if (!shaderManager)
        return;
    std::vector<unsigned> mark(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const float dx = (float(x) + 0.5f) / 16.0f - 1.0f, dy = (float(y) + 0.5f) / 16.0f - 1.0f;
            const float f = std::min(1.0f, std::max(0.0f, 1.4f * (1.0f - std::sqrt(dx * dx + dy * dy))));
            mark[size_t(y) * 32 + size_t(x)] = unsigned(f * 230.0f) << 24 | 0x302820u;
        }
    cTexture::SaveTga("Textures/World/demo_shot_mark.tga", 32, 32, mark.data());
    shaderManager->ExecuteBuffer("function DemoShotMark() BeginShader() ZWriteDisable() BeginStage() "
                                 "Texture('Textures/World/demo_shot_mark.tga') AddressMode(SHADER_CLAMP) "
                                 "AlphaSource() EndStage() BeginBlend(SHADER_BLEND) SrcBlend(SHADER_SRCALPHA) "
                                 "DestBlend(SHADER_INVSRCALPHA) EndBlend() EndShader() end\n");
}

int g_nDemoDecalShots = 0, g_nDemoDecalPieces = 0, g_nDemoDoorDecals = 0;
int g_bDemoDecals = 0;
tVect3 g_demoShotEye(1e18f, 1e18f, 1e18f);   // where the last shot was fired from

}   // namespace

void DemoDecalsInit()
{
    GUARD_BEGIN("cDemo::DemoDecalsInit");
    if (!g_bsp)
        return;
    // Other demo processes may be reading these at the same moment.
    if (!DemoDataWriteText(DemoDataPath("demo_materials.lua"), kDemoMaterials) ||
        !DemoDataWriteText(DemoDataPath("demo_decals.lua"), kDemoDecalStyles))
    {
        cDebugSystem::SendToLog(CH_APP, "demo: no decals (the scripts could not be written)\n");
        return;
    }
    DemoShotMarkShader();
    InitMaterials("demo_materials.lua", DemoDecalMaterial);
    InitDecalManager(g_bsp, materialManager);
    decalManager->LoadDecalStyles("demo_decals.lua");
    g_bDemoDecals = 1;
    cDebugSystem::SendToLog(CH_APP, "demo: %d materials and %d decal styles loaded\n", materialManager->GetCount(),
                            decalManager->GetStyles().GetCount());
    GUARD_END;
}

void DemoDecalsFrame(int frame)
{
    GUARD_BEGIN("cDemo::DemoDecalsFrame");
    if (!g_bDemoDecals || !decalManager || !g_bsp || !render)
        return;
    decalManager->Update(1.0f / 60.0f);
    if (frame % 12)
        return;
    const cRenderCamera& camera = render->GetCamera();
    const tVect3 eye = camera.GetPosition();
    // A held view would pile every shot on one spot: the camera must have
    // moved a unit since the last one.
    if (VectLen(eye - g_demoShotEye) < 1.0f)
        return;
    g_demoShotEye = eye;
    // Every fourth shot aims at the door; it takes the decal in its own
    // space when the world does not hide it.
    cModel* model = DemoDoorModel();
    if ((frame / 12) % 4 == 0 && model && model->GetModelType() == MODEL_TYPE_BRUSH)
    {
        cBspModel* door = static_cast<cBspModel*>(model);
        tAABB box;
        door->GetAABB(box);
        const tVect3 centre = (box.min + box.max) * 0.5f;
        tRayHitInfo hit{};
        if (door->RayHit(eye, centre + (centre - eye) * 0.5f, hit, 0) == 1 && g_bsp->Point2Point(eye, hit.point, 0) &&
            door->m_pDecals)
        {
            ++g_nDemoDecalShots;
            tVect3 normal = hit.localNormal;
            g_nDemoDoorDecals += door->m_pDecals->AddDecal(hit.localPoint, normal, 0, 1.0f) > 0;
            return;
        }
    }
    // Along the view, wobbling a little from shot to shot.
    const float wobble = 0.15f * float((frame / 12) % 7 - 3);
    tVect3 dir = camera.GetZAxis() + tVect3(wobble, 0.0f, 0.5f * wobble);
    VectNor(dir);
    tRayHitInfo hit{};
    hit.type = RAYHIT_NONE;
    if (g_bsp->RayHit(eye, dir, 2000.0f, hit, RAY_BRUSHES | RAY_SURFACE) != 1 || hit.surface < 0)
        return;
    ++g_nDemoDecalShots;
    g_nDemoDecalPieces += decalManager->AddDecal(hit.leaf, hit.surface, hit.point, hit.normal, 0, 1.0f, 0.0f);
    GUARD_END;
}

void DemoDecalsDone()
{
    GUARD_BEGIN("cDemo::DemoDecalsDone");
    if (!g_bDemoDecals)
        return;
    cDebugSystem::SendToLog(CH_APP, "demo: %d decal shots hit, %d world pieces stored (%d held at the end), %d door decals\n",
                            g_nDemoDecalShots, g_nDemoDecalPieces, decalManager ? decalManager->GetCount() : 0,
                            g_nDemoDoorDecals);
    CloseDecalManager();
    CloseMaterials();
    g_bDemoDecals = 0;
    GUARD_END;
}
