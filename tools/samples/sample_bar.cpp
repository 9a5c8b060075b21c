// The demo's bar and cube samples (sample_bar.h).
#include "sample_bar.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/mesh_blended.h"
#include "model/mesh_rigid.h"
#include "model/model_def.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "model/model_skin.h"
#include "sample_mesh.h"

namespace {

// The bar carries per-vertex bone links, while the cube is filled without links and hangs on a
// single bone.
typedef cSampleMesh<cMeshBlended> cDemoBar;
typedef cSampleMesh<cMeshRigidPrelit> cDemoCube;

// The bar: kSegments quads from x = -1 to 1, y from -0.25 to 0.25, in the
// plane z = -1 facing the camera (-z). Left of -0.25 it follows BarUpper,
// right of 0.25 BarLower, blended in between.
const int kSegments = 8;
// Neighbouring quads share a column of two vertices, so 8 quads need 9 columns, 18 vertices in
// all.
const int kBarVerts = 2 * (kSegments + 1);
const int kBarIndices = 6 * kSegments;
// The cube: half size 0.5 around its bone, four vertices per face.
const int kCubeVerts = 24;
// Two triangles for each of 6 faces. Faces share no corners because normal and colour differ from
// face to face.
const int kCubeIndices = 36;

// Parents have to be created before their children, since the parent is passed as the pointer an
// earlier call returned; null makes a root. pos is in the parent's frame, and as no bone is
// rotated or scaled, positions simply add up along the chain.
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

void BuildBar(cModelLOD* level)
{
    tVXTMesh verts[kBarVerts];
    tVertLink links[kBarVerts];
    uint16_t indices[kBarIndices];
    for (int i = 0; i <= kSegments; ++i)
    {
        // The x of column i: i = 3 gives -0.25, i = 4 gives 0 and i = 5 gives 0.25. So column 4
        // alone is blended, with w = 0.5.
        const float x = -1.0f + 2.0f * float(i) / float(kSegments);
        const float u = float(i) / float(kSegments);
        // The weight of BarUpper: 1 left of -0.25, falling to 0 at 0.25.
        const float w = x <= -0.25f ? 1.0f : x >= 0.25f ? 0.0f : (0.25f - x) / 0.5f;
        // The bone numbers in a link index the bones array passed to Fill below: 0 is BarUpper, 1
        // is BarLower. Reordering that array would swap the two halves.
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
        // a and b are the bottom and top of the left column, c and d those of the right. The first
        // quad becomes 0, 1, 2 and 1, 3, 2.
        const uint16_t a = uint16_t(2 * i), b = uint16_t(2 * i + 1), c = uint16_t(2 * i + 2), d = uint16_t(2 * i + 3);
        const uint16_t quad[6] = {a, b, c, b, d, c};
        memcpy(indices + 6 * i, quad, sizeof(quad));
    }
    static const char* const bones[2] = {"BarUpper", "BarLower"};
    cDemoBar* bar = snew<cDemoBar>();
    bar->Fill(0, bones, 2, verts, kBarVerts, indices, kBarIndices, links);
    bar->SetParent(level);
    // Done after the mesh has its vertices, links and parent.
    bar->GenerateMeshChunks();
    level->AddMesh(bar);
}

// Unlike the bar, whose vertices are laid out in model space, the cube is centred on the origin of
// its bone's frame; the bone's own position moves it into place.
void BuildCube(cModelLOD* level)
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
            // For the first face, k = 3 gives a = b = 0.5, so the corner is (0.5, 0.5, -0.5) with
            // u = v = 1.
            verts[4 * f + k] = Vertex(0.5f * n + a * s + b * t, n, colours[f], a + 0.5f, b + 0.5f);
        }
        const uint16_t base = uint16_t(4 * f);
        // This order faces outwards only while the second edge crossed with the first gives the
        // normal, as it does for all six rows of the table. A changed row must keep that.
        const uint16_t tri[6] = {base, uint16_t(base + 2), uint16_t(base + 1),
                                 uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 3)};
        memcpy(indices + 6 * f, tri, sizeof(tri));
    }
    static const char* const bones[1] = {"Cube"};
    cDemoCube* cube = snew<cDemoCube>();
    cube->Fill(1, bones, 1, verts, kCubeVerts, indices, kCubeIndices, nullptr);
    cube->SetParent(level);
    level->AddMesh(cube);
}

// Any failure of stat counts as missing; a directory counts as present.
bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The caller owns the result and releases it with sdelete.
cModelDef* BuildDef()
{
    cModelDef* def = snew<cModelDef>();
    cBoneSkeleton* skeleton = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    def->SetBoneSkel(skeleton);
    cBone* root = AddBone(skeleton, "Root", nullptr, tVect3(0, 0, 0));
    cBone* upper = AddBone(skeleton, "BarUpper", root, tVect3(-1, 0, 0));
    // Relative to BarUpper at -1, this puts BarLower at the model's origin, the middle of the
    // blended stretch.
    AddBone(skeleton, "BarLower", upper, tVect3(1, 0, 0));
    AddBone(skeleton, "Cube", root, tVect3(2.5f, 0, -1));
    // Needs the whole hierarchy linked, so it follows the last AddBone.
    root->BuildMasks();
    skeleton->Rebuild();   // the pose just built is the bind pose
    return def;
}

}   // namespace

int BuildSampleBar(const char* folder)
{
    GUARD_BEGIN("BuildSampleBar");
    const std::string dir = std::string(folder) + "/Models/Bar";
    // mkdir makes one level at a time, so the outer directory comes first. Results are ignored
    // because the directories may already exist; folder itself is not created.
    mkdir((std::string(folder) + "/Models").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    const std::string model = dir + "/bar.model", skin = dir + "/bar.skin";
    // If either file is missing, both are written again.
    if (Exists(model) && Exists(skin))
        return 1;
    cModelDef* def = BuildDef();
    def->Save(model.c_str());
    {
        // The skin is built on def, so this block ends its life before def is deleted.
        cModelSkin barSkin(def);
        cModelMakeup* makeup = barSkin.CreateMakeup();
        makeup->SetName("Default");
        makeup->AddShader("DemoBarMesh");
        makeup->AddShader("DemoBarPrelit");
        cModelLOD* level = CreateInstance<cModelLOD>(cModelLOD::m_replModel);
        level->SetDistance(-1);
        level->SetSkin(&barSkin);
        BuildBar(level);
        BuildCube(level);
        barSkin.AddLOD(level);
        barSkin.Save(skin.c_str(), "bar.model");
    }
    sdelete(def);
    // Success is judged by what is on disk, not by the results of the Save calls.
    return Exists(model) && Exists(skin) ? 1 : 0;
    GUARD_END;
}
