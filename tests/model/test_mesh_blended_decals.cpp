// Decals on skinned meshes: the decal mesh's ring, the probe into the
// skinned source, the flood fill over the covered triangles, the copies
// with their links, and the ring skinned in a new pose.
#include <algorithm>
#include <set>

#include "mesh_render_test_support.h"

namespace {

class MeshBlendedDecalsTest : public cMeshRenderTest
{
protected:
    // A bar of eight columns (x 0 to 7, y 0 and 1, z 5, facing +z) in one
    // triangle list: columns 0-2 on Upper, 3 half and half, 4-7 on Lower.
    // The last column folds back flat over the bar (x 5, z 5.01), so the
    // last quad's triangles (12 and 13) lie within 0.2 of the bar's plane
    // but face away.
    tMeshSpec FoldedBar() const
    {
        tMeshSpec s;
        s.bones = {"Upper", "Lower"};
        tMeshGroupSpec list{RENDER_PRIMITIVE_TRIANGLELIST, {}};
        for (int c = 0; c < 8; ++c)
        {
            const float x = c == 7 ? 5.0f : float(c), z = c == 7 ? 5.01f : 5.0f;
            const tVertLink link = c < 3 ? Link(1, 0) : c == 3 ? Link(0.5f, 0, 1) : Link(1, 1);
            for (int y = 0; y < 2; ++y)
            {
                s.verts.push_back(MeshVertex(x, float(y), z, float(c) / 8, float(y)));
                s.links.push_back(link);
            }
            if (c)
            {
                const uint16_t a = uint16_t(2 * c - 2), b = uint16_t(2 * c);
                list.indices.insert(list.indices.end(), {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)});
            }
        }
        s.groups = {list};
        return s;
    }

    // pos and normal in Upper's space for a point given in bind pose on a
    // triangle of the mesh whose corners all follow one skeleton bone.
    void ProbeFor(const tVect3& bindPoint, const tVect3& bindNormal, cBoneStatic* follows, tVect3& pos,
                  tVect3& normal)
    {
        tVect3 skinned, turned;
        const m4x4 skin = SkinOf(follows);
        VectMul4x4(bindPoint, skin, skinned);
        VectRot4x4(bindNormal, skin, turned);
        const m4x4 toUpper = InvMat(m_pScene->m_pUpper->GetTM());
        VectMul4x4(skinned, toUpper, pos);
        VectRot4x4(turned, toUpper, normal);
    }
};

tVXMesh RingVertex(const cMesh* mesh, unsigned v)
{
    tVXMesh out;
    memcpy(&out, static_cast<const unsigned char*>(mesh->GetVertBuffer()) + v * sizeof(tVXMesh), sizeof(out));
    return out;
}

}   // namespace

TEST_F(MeshBlendedDecalsTest, TheDecalMeshIsARingOfZeroedSlots)
{
    cTestMeshBlended* source = BuildMesh(FoldedBar(), Level());
    source->CreateMeshRenderer();
    cMesh* made = source->CreateDecalMesh(12345, 0xFFFF);
    ASSERT_NE(made, nullptr);
    ASSERT_STREQ(made->GetClassType(), "MeshBlendedDecals");
    auto* decals = static_cast<cMeshBlendedDecals*>(made);
    EXPECT_EQ(decals->GetOriginal(), source);
    EXPECT_EQ(decals->GetShaderIndex(), 0xFFFF);
    EXPECT_EQ(decals->GetVertCount(), 6144u);
    EXPECT_EQ(decals->GetVertSize(), 32u);
    EXPECT_EQ(decals->GetPrimGroupCount(), 1);
    EXPECT_EQ(decals->GetPrimGroupTriCount(0), 2048);
    EXPECT_EQ(decals->GetUsedIndCount(), 0);
    EXPECT_EQ(decals->GetDecalCursor(), 0);
    ASSERT_EQ(decals->GetBoneCount(), 2);
    EXPECT_EQ(decals->GetBone(0), 1);
    EXPECT_EQ(decals->GetBone(1), 2);
    const unsigned char* bytes = static_cast<const unsigned char*>(decals->GetVertBuffer());
    EXPECT_TRUE(std::all_of(bytes, bytes + 6144 * 32, [](unsigned char c) { return c == 0; }));
    const tVertLink* links = decals->GetVertLinkBuffer();
    for (unsigned v = 0; v < 6144; v += 1000)
    {
        EXPECT_EQ(decals->GetIndBuffer()[v], v);
        EXPECT_TRUE(links[v].weight == 0.0f && links[v].bone0 == 0 && links[v].bone1 == 0);
    }
    for (unsigned s = 0; s < 2048; s += 500)
        EXPECT_EQ(decals->GetDecalSource()[s], 0xFFFF);

    // Its own processor renderer draws all 2048 slots; the zeroed ones come
    // out at the translation of bone 0's matrix, degenerate.
    m_pRender->SetTnl(1);
    m_pScene->Bend();
    decals->Draw(5, Bones());
    ASSERT_EQ(m_pRender->m_drawMeshes.size(), 1u);
    const tDrawMeshRecord& d = m_pRender->m_drawMeshes[0];
    EXPECT_EQ(d.vertexCount, 6144);
    EXPECT_EQ(d.primitives, 2048);
    EXPECT_EQ(d.shader, 5);
    ExpectVectNear(d.Vertex<tVXMesh>(6143).pos, SkinOf(m_pScene->m_pUpper).Row(3), 1e-6f, "bone 0's translation");
    decals->Destroy();
    source->Destroy();
}

TEST_F(MeshBlendedDecalsTest, ADecalCopiesTheCoveredTrianglesThatFaceItAndFollowsTheSkin)
{
    const int style = m_pDecals->AddStyle(12, 1.5f);
    const tMeshSpec spec = FoldedBar();
    cTestMeshBlended* source = BuildMesh(spec, Level());
    source->CreateMeshRenderer();
    auto* decals = static_cast<cMeshBlendedDecals*>(source->CreateDecalMesh(0, 0xFFFF));

    // Bent: the probe aims at (5.3, 0.4) of triangle 10, which follows Lower.
    m_pScene->Bend();
    tVect3 pos, normal;
    ProbeFor(tVect3(5.3f, 0.4f, 5), zAxis, m_pScene->m_pLower, pos, normal);
    ASSERT_EQ(decals->AddDecal(pos, normal, style, Bones(), -1), 1);
    EXPECT_EQ(decals->GetShaderIndex(), 12);

    // The square [4.55, 6.05] x [-0.35, 1.15] covers triangles 8 to 13; 12
    // and 13 are folded back, and 13 is reached only through 12.
    const unsigned copied = decals->GetDecalCursor();
    EXPECT_EQ(decals->GetUsedIndCount(), copied);
    std::set<int> triangles;
    for (unsigned slot = 0; slot < copied; ++slot)
        triangles.insert(decals->GetDecalSource()[slot] / 3);
    EXPECT_EQ(triangles, (std::set<int>{8, 9, 10, 11}));
    EXPECT_EQ(copied, 4u);
    EXPECT_EQ(decals->GetDecalSource()[0], 30) << "the hit triangle first";
    for (unsigned slot = 0; slot < copied; ++slot)
    {
        const int t = decals->GetDecalSource()[slot] / 3;
        for (unsigned k = 0; k < 3; ++k)
        {
            const uint16_t corner = spec.groups[0].indices[3 * t + k];
            const tVXMesh v = RingVertex(decals, 3 * slot + k);
            ExpectVectNear(v.pos, spec.verts[corner].pos + tVect3(0, 0, 0.001f), 1e-6f, "the corner, lifted");
            EXPECT_TRUE(v.normal == zAxis);
            EXPECT_TRUE(v.u >= 0 && v.u <= 1 && v.v >= 0 && v.v <= 1);
            const tVertLink& link = decals->GetVertLinkBuffer()[3 * slot + k];
            EXPECT_TRUE(link.weight == spec.links[corner].weight && link.bone0 == spec.links[corner].bone0 &&
                        link.bone1 == spec.links[corner].bone1);
        }
    }
    // Texture coordinates run across the square: u from its -x side (ub = 1)
    // to its +x side (ua = 0), v from -y (vb = 1) to +y (va = 0).
    const tVXMesh corner10 = RingVertex(decals, 0);   // vertex 10 at (5, 0)
    EXPECT_NEAR(corner10.u, 1.0f - (5.0f - 4.55f) / 1.5f, 1e-5f);
    EXPECT_NEAR(corner10.v, 1.0f - (0.0f + 0.35f) / 1.5f, 1e-5f);

    // Skinned in another pose, each copy lies 0.001 off its source corner.
    m_pScene->m_pUpper->SetRotRel(tVect3(0, 0, 30));
    m_pScene->m_pLower->SetRotRel(tVect3(40, -45, 10));
    m_pScene->m_pRoot->SetPosRel(tVect3(2, 3, 4));
    decals->Draw(0, Bones());
    ASSERT_EQ(m_pRender->m_drawMeshes.size(), 1u);
    const tDrawMeshRecord& d = m_pRender->m_drawMeshes[0];
    for (unsigned slot = 0; slot < copied; ++slot)
    {
        const int t = decals->GetDecalSource()[slot] / 3;
        for (unsigned k = 0; k < 3; ++k)
        {
            const tVect3 skinnedSource = source->GetVertPos(Bones(), spec.groups[0].indices[3 * t + k]);
            EXPECT_NEAR(VectLen(d.Vertex<tVXMesh>(int(3 * slot + k)).pos - skinnedSource), 0.001f, 1e-5f);
        }
    }
    const tVect3 unwritten = d.Vertex<tVXMesh>(3 * 100).pos;
    EXPECT_TRUE(d.Vertex<tVXMesh>(3 * 100 + 1).pos == unwritten && d.Vertex<tVXMesh>(3 * 100 + 2).pos == unwritten);

    // A probe from behind (away from the fold) hits nothing and changes nothing.
    ProbeFor(tVect3(4.5f, 0.4f, 5), zAxis, m_pScene->m_pLower, pos, normal);
    EXPECT_EQ(decals->AddDecal(pos, -normal, style, Bones(), -1), 0);
    EXPECT_EQ(decals->GetDecalCursor(), copied);
    decals->Destroy();
    source->Destroy();
}

TEST_F(MeshBlendedDecalsTest, TheRingWrapsAfter2048TrianglesAndTheShaderComesFromTheFirstStyle)
{
    const int first = m_pDecals->AddStyle(12, 3.0f), second = m_pDecals->AddStyle(13, 3.0f);
    tMeshSpec one;
    one.bones = {"Upper"};
    one.verts = {MeshVertex(0, 0, 5), MeshVertex(4, 0, 5), MeshVertex(0, 4, 5)};
    one.groups = {{RENDER_PRIMITIVE_TRIANGLELIST, {0, 1, 2}}};
    cTestMeshBlended* source = BuildMesh(one, Level());
    source->CreateMeshRenderer();
    auto* decals = static_cast<cMeshBlendedDecals*>(source->CreateDecalMesh(0, 0xFFFF));
    tVect3 pos, normal;
    ProbeFor(tVect3(1, 1, 5), zAxis, m_pScene->m_pUpper, pos, normal);

    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(decals->AddDecal(pos, normal, i ? second : first, Bones(), -1), 1);
    EXPECT_EQ(decals->GetShaderIndex(), 12);
    EXPECT_EQ(decals->GetDecalCursor(), 0);
    EXPECT_EQ(decals->GetUsedIndCount(), 2047);
    const float before = RingVertex(decals, 0).u;
    ProbeFor(tVect3(2, 1, 5), zAxis, m_pScene->m_pUpper, pos, normal);
    decals->AddDecal(pos, normal, first, Bones(), -1);
    EXPECT_EQ(decals->GetDecalCursor(), 1);
    EXPECT_EQ(decals->GetUsedIndCount(), 2047);
    EXPECT_NE(RingVertex(decals, 0).u, before) << "the 2049th triangle went into slot 0";
    EXPECT_EQ(RingVertex(decals, 3).u, before) << "slot 1 is as it was";

    // A style outside the list changes nothing; a shader given at creation stays.
    for (int bad : {-1, 2, 99})
        EXPECT_EQ(decals->AddDecal(pos, normal, bad, Bones(), -1), 0);
    EXPECT_EQ(decals->GetDecalCursor(), 1);
    auto* fixed = static_cast<cMeshBlendedDecals*>(source->CreateDecalMesh(0, 7));
    EXPECT_EQ(fixed->AddDecal(pos, normal, first, Bones(), -1), 1);
    EXPECT_EQ(fixed->GetShaderIndex(), 7);
    fixed->Destroy();
    decals->Destroy();
    source->Destroy();
}

TEST_F(MeshBlendedDecalsTest, AStripSourceHandsEveryTriangleOverInItsFacingOrder)
{
    const int style = m_pDecals->AddStyle(3, 3.0f);
    tMeshSpec strip = StripSpec();   // four triangles, x 0-1, y 0-2
    for (tVXTMesh& v : strip.verts)
        v.pos.z = 5;
    strip.links = {Link(1, 0), Link(1, 0), Link(1, 0), Link(1, 0), Link(1, 0), Link(1, 0)};
    cTestMeshBlended* source = BuildMesh(strip, Level());
    source->CreateMeshRenderer();
    auto* decals = static_cast<cMeshBlendedDecals*>(source->CreateDecalMesh(0, 0xFFFF));
    tVect3 pos, normal;
    ProbeFor(tVect3(0.5f, 1, 5), zAxis, m_pScene->m_pUpper, pos, normal);
    ASSERT_EQ(decals->AddDecal(pos, normal, style, Bones(), -1), 1);
    ASSERT_EQ(decals->GetDecalCursor(), 4);
    const uint16_t order[4][3] = {{0, 1, 2}, {3, 2, 1}, {2, 3, 4}, {5, 4, 3}};
    for (unsigned t = 0; t < 4; ++t)
    {
        EXPECT_EQ(decals->GetDecalSource()[t], 3 * t);
        for (unsigned k = 0; k < 3; ++k)
            ExpectVectNear(RingVertex(decals, 3 * t + k).pos, strip.verts[order[t][k]].pos + tVect3(0, 0, 0.001f),
                           1e-6f, "odd triangles turned");
    }
    decals->Destroy();
    source->Destroy();

    // The same strip in the plane z = 0, through the origin: the probe hits,
    // but triangles whose corners' determinant vanishes are not copied.
    strip.links.clear();
    for (tVXTMesh& v : strip.verts)
        v.pos.z = 0;
    cTestMeshBlended* flat = BuildMesh(strip, Level());
    flat->CreateMeshRenderer();
    decals = static_cast<cMeshBlendedDecals*>(flat->CreateDecalMesh(0, 0xFFFF));
    ProbeFor(tVect3(0.5f, 1, 0), zAxis, m_pScene->m_pUpper, pos, normal);
    EXPECT_EQ(decals->AddDecal(pos, normal, style, Bones(), -1), 1);
    EXPECT_EQ(decals->GetDecalCursor(), 0);
    EXPECT_EQ(decals->GetShaderIndex(), 3);
    decals->Destroy();
    flat->Destroy();
}
