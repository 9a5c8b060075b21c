// The demo's skinned bar and pre-lit cube (demo_skinned_bar.h).
#include "demo_skinned_bar.h"

#include "demo_data_file.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "math/scalar.h"
#include "model/bone_static.h"
#include "model/mesh_blended.h"
#include "model/mesh_blended_decals.h"
#include "model/mesh_renderer.h"
#include "model/model.h"
#include "model/model_lod.h"
#include "model/model_manager.h"
#include "model/model_mesh.h"
#include "model/model_skin.h"
#include "platform/d3d8/sim_config.h"
#include "render/render.h"
#include "render/shader_manager.h"
#include "sample_bar.h"
#include "world/bsp_tree.h"
#include "world/decal.h"
#include "world/material.h"

namespace {

const char* const kBarModel = "/models/bar/bar.skin";

// The renderer a mesh was given; the mesh keeps it to itself, so it is
// reached through a member pointer taken in a derived class.
struct tRendererOf : cMesh
{
    static cMeshRenderer* cMesh::*Field() { return &tRendererOf::m_pMeshRenderer; }
};

const char* RendererName(cMesh* mesh)
{
    cMeshRenderer* renderer = mesh ? mesh->*tRendererOf::Field() : nullptr;
    return renderer ? renderer->GetClassType() : "no renderer";
}

cModelMesh* g_pModel = nullptr;
cBoneStatic* g_pLower = nullptr;
cBoneStatic* g_pCubeBone = nullptr;
cMesh* g_pBar = nullptr;    // the skin's meshes, owned by the model manager
cMesh* g_pCube = nullptr;
int g_nDecalStyle = -1;
cDecalManager* g_pOwnDecalManager = nullptr;   // made here when the world has none
// The renderer and its transform-and-lighting flag the renderers were made
// for (a renderer made anew may sit at the old one's address).
cRender* g_pRenderSeen = nullptr;
int g_nTnlSeen = -1;
int g_nDecalShader = -1;
int g_nFramesDrawn = 0;

// One decal on the rigid left half of the bar, facing the camera, placed
// while the model is in its bind pose at the origin: BarUpper sits at
// (-1, 0, 0), the decal at (-0.6, 0.05, -1).
int PlaceDecal()
{
    if (!decalManager)
    {
        InitDecalManager(g_bsp, materialManager);
        g_pOwnDecalManager = decalManager;
    }
    // The bar's style comes from a style script of its own, appended to
    // whatever styles the manager holds.
    if (!DemoDataWriteText(DemoDataPath("demo_bar_decals.lua"),
                           "DefineDecal(\"DemoBarDecal\", \"DemoBarDecal\", 0, 0, 1, 1, 0.4, 0.4, 0, 0)\n"))
        return 0;
    g_nDecalStyle = decalManager->GetStyles().GetCount();
    if (!decalManager->LoadDecalStyles("demo_bar_decals.lua") || !decalManager->GetStyle(g_nDecalStyle))
        return 0;
    return g_pModel->AddDecal(tVect3(-0.6f, 0.05f, -1.0f), tVect3(-1.0f, 0.0f, -1.0f), 0, g_nDecalStyle);
}

int DecalTriangles()
{
    cModelLOD* decals = g_pModel->GetDecalLOD();
    cMesh* mesh = decals && decals->GetMeshCount() ? decals->GetMesh(0) : nullptr;
    if (!mesh || !mesh->IsKindOf(cMeshBlendedDecals::m_replModel))
        return 0;
    const uint16_t* source = static_cast<cMeshBlendedDecals*>(mesh)->GetDecalSource();
    int count = 0;
    for (int s = 0; source && s < MESH_DECAL_TRIANGLES; ++s)
        count += source[s] != 0xFFFF;
    return count;
}

void MakeRenderers()
{
    g_pBar->CreateMeshRenderer();
    g_pCube->CreateMeshRenderer();
    g_pRenderSeen = render;
    g_nTnlSeen = render ? render->GetCapability().bTnl : -1;
}

}   // namespace

void DemoSkinnedBarPrepare()
{
    GUARD_BEGIN("cDemo::DemoSkinnedBarPrepare");
    if (!getenv("TARVIK_D3D8"))
        sim::SetBackend("gl");
    GUARD_END;
}

int DemoSkinnedBarInit()
{
    GUARD_BEGIN("cDemo::DemoSkinnedBarInit");
    if (!render || !shaderManager || !shaderManager->ExecuteScript("Shaders\\demo_bar.shd"))
    {
        cDebugSystem::SendToLog(CH_APP, "demo: no skinned bar (no renderer or no Shaders\\demo_bar.shd)\n");
        return 0;
    }
    shaderManager->BeginShadersLoad();
    g_nDecalShader = shaderManager->LoadShader("DemoBarDecal");
    shaderManager->EndShadersLoad();

    const int built = DemoDataWriteFiles(TARVIK_DEMO_DATA, {"Models/Bar/bar.model", "Models/Bar/bar.skin"},
                                         [](const char* temp) { return BuildSampleBar(temp); });
    cModel* model = modelManager && built ? modelManager->GetModel(kBarModel, 0) : nullptr;
    if (model && model->GetModelType() == MODEL_TYPE_MESH)
        g_pModel = static_cast<cModelMesh*>(model);
    else if (model)
        modelManager->RemoveModel(model, 1);
    g_pLower = g_pModel ? g_pModel->GetTag("BarLower") : nullptr;
    g_pCubeBone = g_pModel ? g_pModel->GetTag("Cube") : nullptr;
    g_pBar = g_pModel ? g_pModel->GetMesh("BarUpper", 0) : nullptr;
    g_pCube = g_pModel ? g_pModel->GetMesh("Cube", 0) : nullptr;
    if (!g_pLower || !g_pCubeBone || !g_pBar || !g_pCube || !g_pBar->IsKindOf(cMeshBlended::m_replModel))
    {
        cDebugSystem::SendToLog(CH_APP, "demo: no skinned bar (%s did not load as expected)\n", kBarModel);
        if (g_pModel)
        {
            cModel* own = g_pModel;
            modelManager->RemoveModel(own, 1);
            g_pModel = nullptr;
        }
        g_pLower = g_pCubeBone = nullptr;
        g_pBar = g_pCube = nullptr;
        return 0;
    }
    cDebugSystem::SendToLog(CH_APP, "demo: %s loaded through the model manager (%d tags, %d meshes)\n", kBarModel,
                            g_pModel->GetTagCount(), int(g_pModel->GetSkin()->GetLOD(0)->GetMeshCount()));
    MakeRenderers();
    const int placed = PlaceDecal();
    cDebugSystem::SendToLog(CH_APP,
                            "demo: skinned bar of %u vertices in %d chunks drawn by %s, cube drawn by %s; decal %s "
                            "on the bar (%d triangles)\n",
                            g_pBar->GetVertCount(), int(static_cast<cMeshBlended*>(g_pBar)->GetChunkCount()),
                            RendererName(g_pBar), RendererName(g_pCube), placed ? "placed" : "missed",
                            DecalTriangles());
    return placed;
    GUARD_END;
}

void DemoSkinnedBarFrame(int frame)
{
    GUARD_BEGIN("cDemo::DemoSkinnedBarFrame");
    if (!g_pModel || !render)
        return;
    if (render != g_pRenderSeen || render->GetCapability().bTnl != g_nTnlSeen)
    {
        MakeRenderers();
        cDebugSystem::SendToLog(CH_APP, "demo: a new renderer; the bar is drawn by %s, the cube by %s\n",
                                RendererName(g_pBar), RendererName(g_pCube));
    }
    const float t = float(frame) / 60.0f;
    g_pLower->SetRotRel(tVect3(0, 0, 60.0f * FastSin(2.0f * t)));
    g_pCubeBone->SetRotRel(tVect3(25.0f * t, 40.0f * t, 0));
    g_pModel->Update(0.0f);
    g_pModel->Draw();
    ++g_nFramesDrawn;
    GUARD_END;
}

void DemoSkinnedBarDone()
{
    GUARD_BEGIN("cDemo::DemoSkinnedBarDone");
    if (!g_pModel)
        return;
    cDebugSystem::SendToLog(CH_APP, "demo: the skinned bar, its decals and the cube were drawn in %d frames\n",
                            g_nFramesDrawn);
    // The instance and its decal meshes go now; the skin's meshes stay with
    // the model manager, which gives their buffers back before render goes.
    g_pModel->ClearDecals();
    cModel* model = g_pModel;
    modelManager->RemoveModel(model, 1);
    g_pModel = nullptr;
    g_pLower = g_pCubeBone = nullptr;
    g_pBar = g_pCube = nullptr;
    if (g_pOwnDecalManager && decalManager == g_pOwnDecalManager)
        CloseDecalManager();
    g_pOwnDecalManager = nullptr;
    if (shaderManager)
        shaderManager->DeleteShader(g_nDecalShader);
    g_nDecalShader = -1;
    g_nDecalStyle = -1;
    g_pRenderSeen = nullptr;
    g_nTnlSeen = -1;
    GUARD_END;
}
