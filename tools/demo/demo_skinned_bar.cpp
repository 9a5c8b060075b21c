// The demo's skinned bar and pre-lit cube (demo_skinned_bar.h).
#include "demo_skinned_bar.h"

#include <cstdlib>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "math/scalar.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/mesh_blended.h"
#include "model/mesh_blended_decals.h"
#include "model/mesh_renderer.h"
#include "model/mesh_rigid.h"
#include "model/model_def.h"
#include "model/model_lod.h"
#include "model/model_skin.h"
#include "platform/d3d8/sim_config.h"
#include "render/render.h"
#include "render/shader_manager.h"
#include "world/decal.h"

namespace {

// A mesh of class Base filled from arrays, as a model tool fills one before
// it builds chunks and saves; the bone names are resolved against the
// skeleton of the level's skin when the renderer is made.
template <class Base>
class cDemoMesh : public Base
{
public:
    void Fill(const char* const* boneNames, int boneCount, const tVXTMesh* verts, int vertCount,
              const uint16_t* indices, int indexCount, const tVertLink* links)
    {
        this->m_nShaderIndex = 0;
        this->m_ppBoneNames = static_cast<char**>(cDebugSystem::SafeMalloc(size_t(boneCount) * sizeof(char*)));
        for (int k = 0; k < boneCount; ++k)
            this->m_ppBoneNames[k] = sstrdup(boneNames[k]);
        this->m_nBoneCount = uint16_t(boneCount);
        this->m_pVertBuffer = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(size_t(vertCount) * this->GetVertSize()));
        this->m_nVertCount = uint16_t(vertCount);
        for (int i = 0; i < vertCount; ++i)
        {
            const uint16_t v = uint16_t(i);
            this->GetVertPos(v) = verts[i].pos;
            this->GetVertNor(v) = verts[i].normal;
            this->GetVertTex(v) = tVect2(verts[i].u, verts[i].v);
            this->GetVertCol(v) = verts[i].color;
        }
        this->m_pPrimGroups = static_cast<tMeshPrimGroup*>(cDebugSystem::SafeMalloc(sizeof(tMeshPrimGroup)));
        this->m_nPrimGroupCount = 1;
        this->m_pPrimGroups[0].renderType = RENDER_PRIMITIVE_TRIANGLELIST;
        this->m_pPrimGroups[0].indexCount = uint16_t(indexCount);
        this->m_pIndBuffer = static_cast<uint16_t*>(cDebugSystem::SafeMalloc(size_t(indexCount) * sizeof(uint16_t)));
        memcpy(this->m_pIndBuffer, indices, size_t(indexCount) * sizeof(uint16_t));
        this->m_nUsedIndCount = this->GetIndCount();
        if constexpr (std::is_base_of<cMeshBlended, Base>::value)
        {
            this->m_pVertLinks =
                static_cast<tVertLink*>(cDebugSystem::SafeMalloc(size_t(vertCount) * sizeof(tVertLink)));
            memcpy(static_cast<void*>(this->m_pVertLinks), links, size_t(vertCount) * sizeof(tVertLink));
        }
    }
    const char* RendererName() const
    {
        return this->m_pMeshRenderer ? this->m_pMeshRenderer->GetClassType() : "no renderer";
    }
};

typedef cDemoMesh<cMeshBlended> cDemoBar;
typedef cDemoMesh<cMeshRigidPrelit> cDemoCube;

// The model the meshes belong to: definition with the skeleton, skin, level.
struct tDemoScene
{
    tDemoScene() : skin(&def) { level.SetSkin(&skin); }
    cModelDef def;
    cModelSkin skin;
    cModelLOD level;
};

// The bar: kSegments quads from x = -1 to 1, y from -0.25 to 0.25, in the
// plane z = -1 facing the camera (-z). Left of -0.25 it follows BarUpper,
// right of 0.25 BarLower, blended in between.
const int kSegments = 8;
const int kBarVerts = 2 * (kSegments + 1);
const int kBarIndices = 6 * kSegments;
// The cube: half size 0.5 around its bone, four vertices per face.
const int kCubeVerts = 24;
const int kCubeIndices = 36;

tDemoScene* g_pScene = nullptr;
cBone* g_pLower = nullptr;
cBone* g_pCubeBone = nullptr;
cDemoBar* g_pBar = nullptr;
cDemoCube* g_pCube = nullptr;
cMesh* g_pDecals = nullptr;
cDecalManager* g_pOwnDecalManager = nullptr;   // made here when the world has none
// The renderer and its transform-and-lighting flag the renderers were made
// for (a renderer made anew may sit at the old one's address).
cRender* g_pRenderSeen = nullptr;
int g_nTnlSeen = -1;
int g_nMeshShader = -1;
int g_nPrelitShader = -1;
int g_nDecalShader = -1;
int g_nFramesDrawn = 0;

cBone* AddBone(cBoneSkeleton* skeleton, const char* name, cBone* parent, const tVect3& pos)
{
    cBone* bone = snew<cBone>();
    skeleton->AddBone(bone);
    bone->SetBoneSkel(skeleton);
    bone->SetName(name);
    if (parent)
        parent->AddChild(bone);
    bone->SetPosRel(pos);
    bone->SetRotRel(tVect3(0, 0, 0));
    bone->SetScaleRel(tVect3(1, 1, 1));
    return bone;
}

tVXTMesh Vertex(const tVect3& pos, const tVect3& normal, uint32_t colour, float u, float v)
{
    tVXTMesh m;
    m.pos = pos;
    m.normal = normal;
    m.color = colour;
    m.u = u;
    m.v = v;
    return m;
}

void BuildBar()
{
    tVXTMesh verts[kBarVerts];
    tVertLink links[kBarVerts];
    uint16_t indices[kBarIndices];
    for (int i = 0; i <= kSegments; ++i)
    {
        const float x = -1.0f + 2.0f * float(i) / float(kSegments);
        const float u = float(i) / float(kSegments);
        // The weight of BarUpper: 1 left of -0.25, falling to 0 at 0.25.
        const float w = x <= -0.25f ? 1.0f : x >= 0.25f ? 0.0f : (0.25f - x) / 0.5f;
        tVertLink link;
        if (w >= 1.0f)
            link = {1.0f, 0, MESH_NO_BONE};
        else if (w <= 0.0f)
            link = {1.0f, 1, MESH_NO_BONE};
        else
            link = {w, 0, 1};
        for (int row = 0; row < 2; ++row)
        {
            verts[2 * i + row] = Vertex(tVect3(x, row ? 0.25f : -0.25f, -1.0f), tVect3(0, 0, -1), 0xFFFFFFFFu, u,
                                        float(row));
            links[2 * i + row] = link;
        }
    }
    // Wound so that each triangle's front faces -z.
    for (int i = 0; i < kSegments; ++i)
    {
        const uint16_t a = uint16_t(2 * i), b = uint16_t(2 * i + 1), c = uint16_t(2 * i + 2), d = uint16_t(2 * i + 3);
        const uint16_t quad[6] = {a, b, c, b, d, c};
        memcpy(indices + 6 * i, quad, sizeof(quad));
    }
    static const char* const bones[2] = {"BarUpper", "BarLower"};
    g_pBar = snew<cDemoBar>();
    g_pBar->Fill(bones, 2, verts, kBarVerts, indices, kBarIndices, links);
    g_pBar->SetParent(&g_pScene->level);
    g_pBar->GenerateMeshChunks();
}

void BuildCube()
{
    // Per face: the normal and two edge directions, and a colour.
    static const float faces[6][3][3] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    static const uint32_t colours[6] = {0xFFFF4040u, 0xFF40FF40u, 0xFF4040FFu,
                                        0xFFFFFF40u, 0xFF40FFFFu, 0xFFFF40FFu};
    tVXTMesh verts[kCubeVerts];
    uint16_t indices[kCubeIndices];
    for (int f = 0; f < 6; ++f)
    {
        const tVect3 n(faces[f][0][0], faces[f][0][1], faces[f][0][2]);
        const tVect3 s(faces[f][1][0], faces[f][1][1], faces[f][1][2]);
        const tVect3 t(faces[f][2][0], faces[f][2][1], faces[f][2][2]);
        for (int k = 0; k < 4; ++k)
        {
            const float a = (k & 1) ? 0.5f : -0.5f, b = (k & 2) ? 0.5f : -0.5f;
            verts[4 * f + k] = Vertex(0.5f * n + a * s + b * t, n, colours[f], a + 0.5f, b + 0.5f);
        }
        const uint16_t base = uint16_t(4 * f);
        const uint16_t tri[6] = {base, uint16_t(base + 2), uint16_t(base + 1),
                                 uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 3)};
        memcpy(indices + 6 * f, tri, sizeof(tri));
    }
    static const char* const bones[1] = {"Cube"};
    g_pCube = snew<cDemoCube>();
    g_pCube->Fill(bones, 1, verts, kCubeVerts, indices, kCubeIndices, nullptr);
    g_pCube->SetParent(&g_pScene->level);
}

// The bar's decal mesh and one decal on the rigid left half, facing the
// camera, placed while the bar is in its bind pose.
int PlaceDecal()
{
    if (!decalManager)
        decalManager = g_pOwnDecalManager = snew<cDecalManager>();
    tDecalStyle* style = snew<tDecalStyle>();
    *style = tDecalStyle{g_nDecalShader, -1, 0.0f, 0.0f, 1.0f, 1.0f, 0.4f, 0.4f, 0, 0, -1.0f};
    const int styleIndex = decalManager->GetStyles().Add(&style);
    g_pDecals = g_pBar->CreateDecalMesh(0, g_nDecalShader);
    if (!g_pDecals)
        return 0;
    // BarUpper sits at (-1, 0, 0): the point (-0.6, 0.05, -1) of the bar.
    return g_pDecals->AddDecal(tVect3(0.4f, 0.05f, -1.0f), tVect3(0, 0, -1), styleIndex,
                               g_pScene->def.GetBoneSkel()->GetBoneArray(), -1);
}

int DecalTriangles()
{
    if (!g_pDecals || !g_pDecals->IsKindOf(cMeshBlendedDecals::m_replModel))
        return 0;
    const uint16_t* source = static_cast<cMeshBlendedDecals*>(g_pDecals)->GetDecalSource();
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
    g_nMeshShader = shaderManager->LoadShader("DemoBarMesh");
    g_nPrelitShader = shaderManager->LoadShader("DemoBarPrelit");
    g_nDecalShader = shaderManager->LoadShader("DemoBarDecal");
    shaderManager->EndShadersLoad();

    g_pScene = snew<tDemoScene>();
    cBoneSkeleton* skeleton = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    g_pScene->def.SetBoneSkel(skeleton);
    cBone* root = AddBone(skeleton, "Root", nullptr, tVect3(0, 0, 0));
    cBone* upper = AddBone(skeleton, "BarUpper", root, tVect3(-1, 0, 0));
    g_pLower = AddBone(skeleton, "BarLower", upper, tVect3(1, 0, 0));
    g_pCubeBone = AddBone(skeleton, "Cube", root, tVect3(2.5f, 0, -1));
    root->BuildMasks();
    skeleton->Rebuild();   // the pose just built is the bind pose

    BuildBar();
    BuildCube();
    MakeRenderers();
    const int placed = PlaceDecal();
    cDebugSystem::SendToLog(CH_APP,
                            "demo: skinned bar of %u vertices in %d chunks drawn by %s, cube drawn by %s; decal %s "
                            "on the bar (%d triangles)\n",
                            g_pBar->GetVertCount(), int(g_pBar->GetChunkCount()), g_pBar->RendererName(),
                            g_pCube->RendererName(), placed ? "placed" : "missed", DecalTriangles());
    return placed;
    GUARD_END;
}

void DemoSkinnedBarFrame(int frame)
{
    GUARD_BEGIN("cDemo::DemoSkinnedBarFrame");
    if (!g_pScene || !render)
        return;
    if (render != g_pRenderSeen || render->GetCapability().bTnl != g_nTnlSeen)
    {
        MakeRenderers();
        cDebugSystem::SendToLog(CH_APP, "demo: a new renderer; the bar is drawn by %s, the cube by %s\n",
                                g_pBar->RendererName(), g_pCube->RendererName());
    }
    const float t = float(frame) / 60.0f;
    g_pLower->SetRotRel(tVect3(0, 0, 60.0f * FastSin(2.0f * t)));
    g_pCubeBone->SetRotRel(tVect3(25.0f * t, 40.0f * t, 0));
    tMeshBones bones = g_pScene->def.GetBoneSkel()->GetBoneArray();
    g_pBar->Draw(g_nMeshShader, bones);
    if (g_pDecals)
        g_pDecals->Draw(g_nDecalShader, bones);
    g_pCube->Draw(g_nPrelitShader, bones);
    ++g_nFramesDrawn;
    GUARD_END;
}

void DemoSkinnedBarDone()
{
    GUARD_BEGIN("cDemo::DemoSkinnedBarDone");
    if (!g_pScene)
        return;
    cDebugSystem::SendToLog(CH_APP, "demo: the skinned bar, its decals and the cube were drawn in %d frames\n",
                            g_nFramesDrawn);
    // The meshes first: their renderers give their buffers back to render.
    if (g_pDecals)
        g_pDecals->Destroy();
    g_pCube->Destroy();
    g_pBar->Destroy();
    g_pDecals = nullptr;
    g_pCube = nullptr;
    g_pBar = nullptr;
    sdelete(g_pScene);
    g_pLower = g_pCubeBone = nullptr;
    if (g_pOwnDecalManager)
    {
        decalManager = nullptr;
        sdelete(g_pOwnDecalManager);
    }
    if (shaderManager)
    {
        shaderManager->DeleteShader(g_nMeshShader);
        shaderManager->DeleteShader(g_nPrelitShader);
        shaderManager->DeleteShader(g_nDecalShader);
    }
    g_nMeshShader = g_nPrelitShader = g_nDecalShader = -1;
    g_pRenderSeen = nullptr;
    g_nTnlSeen = -1;
    GUARD_END;
}
