// Brush-model decals: the generated map's door takes decals on its faces,
// keeps them in its ring of 80 and carries them when it moves.
#include <cstring>

#include "decal_test_support.h"
#include "world/bsp_model_decals.h"

namespace
{
// Wood maps every requested style to the one it is set to (a material with
// a decal of its own, as a game's material class does).
class cWoodMaterial : public cMaterialBase
{
public:
    void Set(const char* key, const char* value) override
    {
        if (key && value && !strcmp(key, "decal"))
            m_nDecal = atoi(value);
        else
            cMaterialBase::Set(key, value);
    }
    int GetDecal(int style) override { return m_nDecal >= -1 ? m_nDecal : style; }
    int m_nDecal = -2;   // -2: the base mapping
};

cMaterialBase* MakeWoodMaterial() { return snew<cWoodMaterial>(); }

const char* const kDoorMaterials =
    "DefineMaterial(\"default\") DefineMaterial(\"stone\") DefineMaterial(\"tile\")\n"
    "DefineMaterial(\"wood\") Set(\"decal\", 0)\n";

class cBspModelDecalTest : public cDecalWorldTest
{
protected:
    void SetUp() override
    {
        cDecalWorldTest::SetUp();
        LoadWorld();
        char name[] = "~door";
        m_door = m_world->GetModel(name);
        ASSERT_NE(m_door, nullptr);
        ASSERT_NE(m_door->m_pDecals, nullptr) << "made by Init";
        ASSERT_EQ(m_door->m_nParts, 1);
        ASSERT_EQ(m_door->m_pParts[0].numSides, 6);
    }
    void TearDown() override
    {
        if (m_door)
            sdelete(m_door);
        cDecalWorldTest::TearDown();
    }
    tModelSide& Side(int k) { return m_door->m_pParts[0].sides[k]; }
    // The middle of polygon k (model space).
    tVect3 Centre(int k)
    {
        tVect3 c(0, 0, 0);
        for (int i = 0; i < Side(k).numPoints; ++i)
            c += Side(k).points[i];
        return c * (1.0f / float(Side(k).numPoints));
    }
    // The polygon whose normal is n; -1 for none.
    int SideFacing(const tVect3& n)
    {
        for (int k = 0; k < 6; ++k)
            if (VectLen(Side(k).plane.normal - n) < 1e-4f)
                return k;
        return -1;
    }
    // Stores a triangle on polygon k.
    int AddPiece(int k)
    {
        tVXMesh* v = static_cast<tVXMesh*>(cDebugSystem::SafeMalloc(3 * sizeof(tVXMesh)));
        uint16_t* ind = static_cast<uint16_t*>(cDebugSystem::SafeMalloc(3 * sizeof(uint16_t)));
        memset(static_cast<void*>(v), 0, 3 * sizeof(tVXMesh));
        for (int i = 0; i < 3; ++i)
            ind[i] = uint16_t(i);
        return m_door->m_pDecals->AddDecalData(&Side(k), 0, 7, v, 3, ind, 3, tVect3(0, 0, 0));
    }
    cBspModel* m_door = nullptr;
};

TEST_F(cBspModelDecalTest, ACornerDecalCoversTheFacesWithinReachTrimmedByTheBox)
{
    LoadManagers(kDecalTestStyles, kDoorMaterials, MakeWoodMaterial);
    const int a = SideFacing(tVect3(1, 0, 0)), b = SideFacing(tVect3(0, 1, 0));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // The edge where the two faces meet, half way along it.
    tVect3 corner = Centre(a);
    corner.y = Centre(b).y;
    tVect3 n(1, 1, 0);   // normalised in place
    ASSERT_EQ(m_door->m_pDecals->AddDecal(corner, n, 2, 1.0f), 2);
    EXPECT_NEAR(VectLen(n), 1.0f, 1e-6f);
    const tDecalStyle& style = *decalManager->GetStyle(0);
    for (int slot = 0; slot < 2; ++slot)
    {
        const tModelDecal& d = m_door->m_pDecals->GetDecal(slot);
        EXPECT_EQ(d.style, 0) << "wood's own style, whatever was asked";
        EXPECT_EQ(d.shader, style.nBrushShader);
        EXPECT_EQ(d.side, &Side(slot == 0 ? std::min(a, b) : std::max(a, b))) << "polygons in order";
        EXPECT_EQ(d.side->decalHead, slot);
        ASSERT_EQ(d.numIndices, 3 * (d.numVerts - 2));
        for (int v = 0; v < d.numVerts; ++v)
        {
            EXPECT_EQ(d.verts[v].normal, d.side->plane.normal);
            // On its face, lifted (half as much along the shared edge, where
            // the two pieces were welded), and within every other face of
            // the box but for the other piece's lift.
            const float lift = Dot(d.verts[v].pos, d.side->plane.normal) - d.side->plane.d;
            EXPECT_GT(lift, kDecalSplitLift / 2 - 1e-4f);
            EXPECT_LT(lift, kDecalSplitLift + 1e-4f);
            for (int k = 0; k < 6; ++k)
            {
                if (&Side(k) == d.side)
                    continue;
                EXPECT_LE(Dot(d.verts[v].pos, Side(k).plane.normal) - Side(k).plane.d, kDecalSplitLift / 2 + 1e-4f) << k;
            }
        }
    }

    const tModelDecal& d0 = m_door->m_pDecals->GetDecal(0);
    const tModelDecal& d1 = m_door->m_pDecals->GetDecal(1);
    int shared = 0;
    for (int i = 0; i < d0.numVerts; ++i)
        for (int j = 0; j < d1.numVerts; ++j)
            shared += d0.verts[i].pos == d1.verts[j].pos;
    EXPECT_EQ(shared, 2) << "both ends of the shared edge welded";

    // Too far in front of every face: nothing.
    tVect3 straight(1, 0, 0);
    const tVect3 away = Centre(a) + tVect3(style.fMinSize + 0.5f, 0, 0);
    EXPECT_EQ(m_door->m_pDecals->AddDecal(away, straight, 0, 1.0f), 0);
    EXPECT_EQ(m_door->m_pDecals->AddDecal(Centre(a) + tVect3(style.fMinSize - 0.5f, 0, 0), straight, 0, 1.0f), 1);
    EXPECT_EQ(m_door->m_pDecals->GetCount(), 3);
}

TEST_F(cBspModelDecalTest, MaterialsThatMapStylesToThemselvesKeepNoPiece)
{
    LoadManagers();   // base materials: GetDecal(-1) is -1, never the style in use
    tVect3 n(1, 0, 0);
    const int a = SideFacing(n);
    EXPECT_EQ(m_door->m_pDecals->AddDecal(Centre(a), n, 0, 1.0f), 0);
    EXPECT_EQ(m_door->m_pDecals->GetCount(), 0);
    CloseDecalManager();
    EXPECT_EQ(m_door->m_pDecals->AddDecal(Centre(a), n, 0, 1.0f), 0) << "no decal manager";
}

TEST_F(cBspModelDecalTest, TheRingHolds80AndRetiresItsOldestFromThe72nd)
{
    for (int i = 0; i < 71; ++i)
        ASSERT_EQ(AddPiece(i % 2), 1);
    cBspModelDecals& decals = *m_door->m_pDecals;
    EXPECT_EQ(decals.GetDecal(0).life, -1.0f);
    ASSERT_EQ(AddPiece(0), 1);
    EXPECT_EQ(decals.GetDecal(0).life, 2.0f) << "the 72nd starts the oldest's fade";
    EXPECT_EQ(decals.GetDecal(1).life, -1.0f);
    for (int i = 72; i < 80; ++i)
        ASSERT_EQ(AddPiece(0), 1);
    EXPECT_EQ(decals.GetDecal(8).life, 2.0f) << "each later one the next";
    EXPECT_EQ(decals.GetDecal(9).life, -1.0f);
    EXPECT_EQ(decals.GetCount(), 80);
    ASSERT_EQ(AddPiece(1), 1);
    EXPECT_EQ(decals.GetCount(), 80) << "the 81st removes the oldest";
    EXPECT_EQ(decals.GetTail(), 1);
    EXPECT_EQ(Side(0).decalHead, 2) << "slot 0 left polygon 0's chain";
    EXPECT_EQ(decals.GetDecal(1).life, 2.0f);
    // The fading ones expire in ring order at the tail.
    decals.Update(1.0f);
    EXPECT_EQ(decals.GetCount(), 80);
    decals.Update(1.0f);
    EXPECT_EQ(decals.GetCount(), 71);
    EXPECT_EQ(decals.GetTail(), 10);
    EXPECT_EQ(decals.AddDecalData(nullptr, 0, 0, nullptr, 0, nullptr, 0, tVect3(0, 0, 0)), 0);
    while (!decals.IsEmpty())
        decals.DelDecal();
    EXPECT_EQ(Side(0).decalHead, -1);
    EXPECT_EQ(Side(1).decalHead, -1);
    decals.DelDecal();
    EXPECT_EQ(decals.GetCount(), 0);
}

TEST_F(cBspModelDecalTest, DecalsMoveWithTheDoorWhileTheirVerticesStay)
{
    LoadManagers(kDecalTestStyles, kDoorMaterials, MakeWoodMaterial);
    tVect3 n(1, 0, 0);
    const int a = SideFacing(n);
    ASSERT_EQ(m_door->m_pDecals->AddDecal(Centre(a), n, 0, 1.0f), 1);
    const tModelDecal& d = m_door->m_pDecals->GetDecal(0);
    const std::vector<tVXMesh> stored(d.verts, d.verts + d.numVerts);

    m_door->SetPos(m_door->GetPos() + tVect3(10, -4, 2));
    m_door->SetRot(m3x3(0, 1, 0, -1, 0, 0, 0, 0, 1));
    m_pRender->Take();
    m_door->Draw();
    const std::vector<tNullFlush> flushes = m_pRender->Take();
    const m4x4& tm = m_door->GetTM();
    int found = 0;
    for (const tNullFlush& f : flushes)
        if (f.shader == d.shader && f.flags == 3)
        {
            ++found;
            EXPECT_EQ(f.primitives, d.numIndices / 3);
            EXPECT_EQ(memcmp(&f.world, &tm, sizeof(m4x4)), 0) << "drawn with the door's transform";
        }
    EXPECT_EQ(found, 1);
    ASSERT_EQ(d.numVerts, int(stored.size()));
    for (int v = 0; v < d.numVerts; ++v)
        EXPECT_EQ(memcmp(&d.verts[v], &stored[size_t(v)], sizeof(tVXMesh)), 0) << "model space, untouched";
}
}   // namespace
