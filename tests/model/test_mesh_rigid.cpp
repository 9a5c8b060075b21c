// Rigid meshes: types and records, posed queries, shadow drawing, and
// decals cut to the mesh's triangles into a decal mesh's ring or a decal
// manager's buffer.
#include <algorithm>

#include "mesh_render_test_support.h"
#include "model/mesh_decal_cut.h"

namespace {

// Checks rigid meshes end to end: a spec is built into a mesh, posed through the scene's bone or
// given decals, and the outcome is read back from its vertex buffer and from the recording
// renderer and decal manager of the fixture. Decals take two routes out of AddDecal: with buffer
// -1 a decal mesh writes them into its own ring of triangle slots, and with a buffer number they
// are handed to the decal manager. A decal mesh refers back to the mesh it was made from and uses
// the same bone, so the tests destroy it before its source.
class MeshRigidTest : public cMeshRenderTest
{
};

// One triangle facing +z in the plane z = 1 (away from the origin).
tMeshSpec TriangleSpec(const tVect3& a, const tVect3& b, const tVect3& c)
{
    // The order a, b, c must run counter-clockwise seen from +z, as both callers' triangles do;
    // the reverse order would turn the face towards the origin.
    tMeshSpec s;
    s.type = "MeshRigid";
    s.bones = {"Upper"};
    s.verts = {MeshVertex(a.x, a.y, a.z, 0, 0), MeshVertex(b.x, b.y, b.z, 1, 0), MeshVertex(c.x, c.y, c.z, 0, 1)};
    s.groups = {{RENDER_PRIMITIVE_TRIANGLELIST, {0, 1, 2}}};
    // The box is fixed rather than computed from the corners, so callers must keep them within ±10
    // in x and y and on z = 1.
    s.boxes = {tAABB(-10, -10, 1, 10, 10, 1)};
    return s;
}

// Roomy enough that a decal of size 2 near the middle is not clipped and gives exactly two
// triangles. At y = 1 the right edge is still at x = 4.5, which leaves room for a square reaching
// x = 4.
tMeshSpec BigTriangle()
{
    return TriangleSpec(tVect3(-10, -10, 1), tVect3(10, -10, 1), tVect3(0, 10, 1));
}

// Here v counts vertices through the whole buffer, so slot s starts at v = 3 * s. The stride is
// that of the plain vertex, which makes this wrong for a prelit mesh, and v is not checked against
// the vertex count.
tVXMesh SlotVertex(const cMesh* mesh, unsigned v)
{
    tVXMesh out;
    memcpy(&out, static_cast<const unsigned char*>(mesh->GetVertBuffer()) + v * sizeof(tVXMesh), sizeof(out));
    return out;
}

}   // namespace

TEST_F(MeshRigidTest, TypesAndRecordsWithPlainAndColouredVertices)
{
    EXPECT_TRUE(cMeshRigid::m_replModel.IsKindOf("Mesh"));
    EXPECT_TRUE(cMeshRigidPrelit::m_replModel.IsKindOf("MeshRigid"));
    // A mesh made by class name has to be usable before any record is loaded: one bone and the
    // plain vertex type are already set.
    cMeshRigid* fresh = CreateInstance<cMeshRigid>("MeshRigid");
    EXPECT_EQ(fresh->GetBoneCount(), 1);
    EXPECT_EQ(fresh->GetVertType(), uint32_t(RENDER_VERTEX_MESH));
    fresh->Destroy();

    for (const char* type : {"MeshRigid", "MeshRigidPrelit"})
    {
        tMeshSpec spec = CubeSpec();
        spec.type = type;
        spec.verts[3].color = 0x12345678u;
        spec.boxes = {tAABB(0, 0, 0, 1, 1, 1)};
        cByteBuilder b;
        const std::string bytes = MeshRecordPrefix(b, spec).Bytes();
        // Only the vertex block depends on the class, through SpecVertexSize; the rest of the
        // record has the same length for both types.
        EXPECT_EQ(bytes.size(), 8 + 2 + 6 + 6 + 8 * SpecVertexSize(spec) + 4 + 72 + 24) << type;
        cMesh* mesh = LoadMeshRecord(bytes, Level());
        ASSERT_NE(mesh, nullptr);
        EXPECT_STREQ(mesh->GetClassType(), type);
        EXPECT_EQ(mesh->GetVertSize(), SpecVertexSize(spec));
        mesh->CreateMeshRenderer();
        // Saving is tried after the renderer's buffers exist, so creating them must leave the mesh
        // data intact for the record to come out byte for byte the same.
        EXPECT_EQ(SaveMeshBytes(mesh), bytes) << type;
        // The plain vertex has no room for the colour set above, so it reads back as opaque white;
        // only the prelit type returns the stored value.
        EXPECT_EQ(mesh->GetVertCol(3), std::string(type) == "MeshRigidPrelit" ? 0x12345678u : 0xFFFFFFFFu);

        // The decal mesh has plain 32-byte vertices whatever its source.
        cMesh* decals = mesh->CreateDecalMesh(100, 5);
        ASSERT_NE(decals, nullptr);
        EXPECT_STREQ(decals->GetClassType(), "MeshRigid");
        EXPECT_EQ(decals->GetVertSize(), 32u);
        EXPECT_EQ(decals->GetOriginal(), mesh);
        EXPECT_EQ(decals->GetShaderIndex(), 5);
        // Room for 100 decals is two triangles each with three unshared vertices: 100 * 2 * 3 =
        // 600. Because nothing is shared, the index list simply counts 0, 1, 2 and so on, and a
        // new decal has to rewrite vertices only.
        EXPECT_EQ(decals->GetVertCount(), 600u);
        EXPECT_EQ(decals->GetIndCount(), 600);
        EXPECT_EQ(decals->GetPrimGroupTriCount(0), 200);
        EXPECT_EQ(decals->GetUsedIndCount(), 0);
        EXPECT_EQ(decals->GetBone(0), mesh->GetBone(0));
        for (uint16_t i = 0; i < 600; i += 97)
            EXPECT_EQ(decals->GetIndBuffer()[i], i);
        // The vertex buffer is the last but one created, so this lookup depends on exactly one
        // more buffer being created after it.
        const tCreateBufferRecord& vb = m_pRender->m_bufferCreates[m_pRender->m_bufferCreates.size() - 2];
        EXPECT_EQ(vb.type, RENDER_BUFFER_MESH);
        EXPECT_EQ(vb.count, 600);
        EXPECT_TRUE(std::all_of(vb.data.begin(), vb.data.end(), [](unsigned char c) { return c == 0; }));
        decals->Destroy();
        mesh->Destroy();
    }
    // Both passes of the loop have destroyed their meshes by now, so a count above zero would mean
    // a buffer was left behind.
    EXPECT_EQ(m_pRender->GetBuffersCount(), 0);

    cTestMeshRigid* mesh = BuildMeshOf<cTestMeshRigid>(QuadSpec(), Level());
    // Zero decals and one more than the maximum are both refused with null and one log line
    // apiece.
    EXPECT_EQ(mesh->CreateDecalMesh(0, 5), nullptr);
    EXPECT_EQ(mesh->CreateDecalMesh(MESH_RIGID_DECALS_MAX + 1, 5), nullptr);
    EXPECT_EQ(CountOf(LogText(), "cMeshRigid::CreateDecalMesh: "), 2);
    cMesh* largest = mesh->CreateDecalMesh(MESH_RIGID_DECALS_MAX, 5);
    ASSERT_NE(largest, nullptr);
    // At six indices per decal this is 10922 decals. One more would need 65538 vertices, beyond
    // what a 16-bit index can address.
    EXPECT_EQ(largest->GetIndCount(), 65532);
    largest->Destroy();
    mesh->Destroy();
}

TEST_F(MeshRigidTest, PosedVerticesFollowTheBone)
{
    tMeshSpec spec = QuadSpec();
    // A normal of length 2 is used on purpose: it shows whether posing rescales normals, which
    // unit normals would hide.
    spec.verts[2].normal = tVect3(0, 2, 0);
    cTestMeshRigid* mesh = BuildMeshOf<cTestMeshRigid>(spec, Level());
    mesh->CreateMeshRenderer();
    m_pScene->m_pUpper->SetRotRel(tVect3(0, 0, 90));
    const m4x4& tm = m_pScene->m_pUpper->GetTM();
    for (uint16_t v = 0; v < 4; ++v)
    {
        tVect3 p, n;
        ExpectVectNear(mesh->GetVertPos(Bones(), v), VectMul4x4(spec.verts[v].pos, tm, p), 1e-6f, "position");
        ExpectVectNear(mesh->GetVertNor(Bones(), v), VectRot4x4(spec.verts[v].normal, tm, n), 1e-6f, "normal");
    }
    // The quarter turn about z takes (1, 0, 0) to (0, 1, 0), and the bone's position (0, 0, 5) is
    // then added. The normal below is turned without that offset, so (0, 2, 0) becomes (-2, 0, 0).
    ExpectVectNear(mesh->GetVertPos(Bones(), 1), tVect3(0, 1, 5), 1e-5f, "(1, 0, 0) turned onto y at the bone");
    ExpectVectNear(mesh->GetVertNor(Bones(), 2), tVect3(-2, 0, 0), 1e-5f, "not renormalised");
    // The quad has vertices 0 to 3, so 4 is the first index out of range; such queries give the
    // null vector instead of reading past the buffer.
    EXPECT_TRUE(mesh->GetVertPos(Bones(), 4) == nullVect);
    EXPECT_TRUE(mesh->GetVertNor(Bones(), 9) == nullVect);
    EXPECT_TRUE(mesh->GetVertPos(1) == spec.verts[1].pos) << "the stored form is unchanged";
    mesh->SetBoneTable({MESH_NO_BONE});
    ExpectVectNear(mesh->GetVertPos(Bones(), 1), spec.verts[1].pos, 0, "a missing bone: as stored");
    mesh->Destroy();
}

TEST_F(MeshRigidTest, ShadowsAreDrawnWhenTheProjectedBoxReachesTheUnitSquare)
{
    tMeshSpec spec = QuadSpec();
    spec.flags = MESHFLAG_SHADOW;
    spec.boxes = {tAABB(0, 0, 0, 1, 1, 1)};
    cTestMeshRigid* mesh = BuildMeshOf<cTestMeshRigid>(spec, Level());
    mesh->CreateMeshRenderer();
    // The bone sits at (0, 0, 5) unturned; the shadow matrix moves x and y.
    struct
    {
        float x, y;
        int drawn;
    } cases[] = {
        {0, 0, 1},       {1, 0, 1},  {1.001f, 0, 0}, {-1, 0, 1}, {-1.001f, 0, 0},
        {0, 1, 1},       {0, -1, 1}, {0, 1.5f, 0},   {0, -1.5f, 0},
    };
    for (const auto& c : cases)
    {
        m4x4 shadow = i4x4;
        shadow.SetRow(3, tVect3(c.x, c.y, 0));
        const size_t before = m_pRender->m_drawBuffers.size();
        mesh->DrawShadowed(3, Bones(), shadow, 0.5f);
        EXPECT_EQ(int(m_pRender->m_drawBuffers.size() - before), c.drawn) << c.x << ", " << c.y;
    }
    mesh->ClearFlags(MESHFLAG_SHADOW);
    m4x4 shadow = i4x4;
    mesh->DrawShadowed(3, Bones(), shadow, 0);
    // Five of the nine cases above drew once, so a total still at five shows that this call added
    // nothing.
    EXPECT_EQ(m_pRender->m_drawBuffers.size(), 5u) << "no flag: nothing";
    mesh->Destroy();
}

TEST_F(MeshRigidTest, TheDecalRingFillsTwoSlotsPerSquareAndWraps)
{
    const int style = m_pDecals->AddStyle(12, 2.0f);
    cTestMeshRigid* mesh = BuildMeshOf<cTestMeshRigid>(BigTriangle(), Level());
    mesh->CreateMeshRenderer();
    // 0xFFFF leaves the shader open, so that the first decal's style can supply it.
    cMeshRigid* decals = static_cast<cMeshRigid*>(mesh->CreateDecalMesh(100, 0xFFFF));

    // One square of size 2 inside the triangle: its two halves.
    ASSERT_EQ(decals->AddDecal(tVect3(0, 0, 1), tVect3(0, 0, 1), style, Bones(), -1), 1);
    // The cursor counts triangle slots, not decals or vertices, so one uncut square moves it by
    // two.
    EXPECT_EQ(decals->GetDecalCursor(), 2);
    EXPECT_EQ(decals->GetUsedIndCount(), 2);
    EXPECT_EQ(decals->GetShaderIndex(), 12) << "taken from the first style";
    const tVect3 corners[6] = {tVect3(-1, -1, 1.001f), tVect3(1, -1, 1.001f), tVect3(1, 1, 1.001f),
                               tVect3(-1, -1, 1.001f), tVect3(1, 1, 1.001f), tVect3(-1, 1, 1.001f)};
    for (unsigned v = 0; v < 6; ++v)
    {
        const tVXMesh out = SlotVertex(decals, v);
        ExpectVectNear(out.pos, corners[v], 1e-6f, "the square, lifted by 0.001");
        EXPECT_TRUE(out.normal == zAxis);
    }
    EXPECT_TRUE(SlotVertex(decals, 0).u == 1.0f && SlotVertex(decals, 0).v == 1.0f) << "(ub, vb) at (-, -)";
    EXPECT_TRUE(SlotVertex(decals, 2).u == 0.0f && SlotVertex(decals, 2).v == 0.0f) << "(ua, va) at (+, +)";
    // The whole ring went to the renderer's vertex buffer.
    ASSERT_FALSE(m_pRender->m_locks.empty());
    EXPECT_EQ(m_pRender->m_locks.back().offset, 0);
    // The upload covers 600 vertices of 32 bytes although only six of them changed.
    EXPECT_EQ(m_pRender->m_locks.back().length, 600 * 32);
    EXPECT_EQ(0, memcmp(BufferBytes(m_pRender->m_locks.back().handle).data(), decals->GetVertBuffer(), 600 * 32));

    // 200 triangles fill the ring; the cursor wraps, the used count stays.
    for (int d = 1; d < 100; ++d)
        decals->AddDecal(tVect3(0, 0, 1), tVect3(0, 0, 1), style, Bones(), -1);
    EXPECT_EQ(decals->GetDecalCursor(), 0);
    EXPECT_EQ(decals->GetUsedIndCount(), 199);
    // Moved to x = 3, the square starts at x = 2, which tells its vertices apart from the older
    // ones at the same height. It is still uncut, so it replaces slots 0 and 1 only.
    decals->AddDecal(tVect3(3, 0, 1), tVect3(0, 0, 1), style, Bones(), -1);
    EXPECT_EQ(decals->GetDecalCursor(), 2);
    EXPECT_EQ(decals->GetUsedIndCount(), 199);
    ExpectVectNear(SlotVertex(decals, 0).pos, tVect3(2, -1, 1.001f), 1e-6f, "slot 0 overwritten");
    ExpectVectNear(SlotVertex(decals, 6).pos, corners[0], 1e-6f, "slot 2 not yet");

    decals->Destroy();
    mesh->Destroy();
}

TEST_F(MeshRigidTest, ASquareLargerThanTheTriangleIsCutToIt)
{
    const int style = m_pDecals->AddStyle(4, 2.0f);
    cTestMeshRigid* mesh =
        BuildMeshOf<cTestMeshRigid>(TriangleSpec(tVect3(0, 0, 1), tVect3(4, 0, 1), tVect3(0, 4, 1)), Level());
    mesh->CreateMeshRenderer();
    cMeshRigid* decals = static_cast<cMeshRigid*>(mesh->CreateDecalMesh(10, 7));

    // The square [0.5, 2.5]^2 loses its corner beyond x + y = 4: a pentagon,
    // fanned into three triangles from its first vertex.
    ASSERT_EQ(decals->AddDecal(tVect3(1.5f, 1.5f, 1), tVect3(0, 0, 1), style, Bones(), -1), 1);
    EXPECT_EQ(decals->GetDecalCursor(), 3);
    EXPECT_EQ(decals->GetShaderIndex(), 7) << "a shader given at creation stays";
    std::vector<tVect3> points;
    for (unsigned v = 0; v < 9; ++v)
    {
        const tVect3 p = SlotVertex(decals, v).pos;
        EXPECT_NEAR(p.z, 1.001f, 1e-6f);
        EXPECT_LE(p.x + p.y, 4.0f + 1e-5f);
        // The nine slot vertices repeat the fan's shared corners, so near-equal points are merged
        // before the five distinct ones are counted.
        if (std::none_of(points.begin(), points.end(), [&](const tVect3& q) { return VectLen(q - p) < 1e-5f; }))
            points.push_back(p);
    }
    ASSERT_EQ(points.size(), 5u);
    const tVect3 pentagon[5] = {tVect3(0.5f, 0.5f, 1.001f), tVect3(2.5f, 0.5f, 1.001f), tVect3(2.5f, 1.5f, 1.001f),
                                tVect3(1.5f, 2.5f, 1.001f), tVect3(0.5f, 2.5f, 1.001f)};
    for (const tVect3& want : pentagon)
        EXPECT_TRUE(std::any_of(points.begin(), points.end(), [&](const tVect3& p) { return VectLen(p - want) < 1e-5f; }))
            << want.x << ", " << want.y;
    const tVXMesh first = SlotVertex(decals, 0);
    for (unsigned s = 1; s < 3; ++s)
        EXPECT_TRUE(SlotVertex(decals, 3 * s).pos == first.pos) << "a fan from the first vertex";

    // On the mesh itself with a decal-manager buffer: the same three
    // triangles go to the buffer with the style's shader.
    ASSERT_EQ(mesh->AddDecal(tVect3(1.5f, 1.5f, 1), tVect3(0, 0, 1), style, Bones(), 4), 1);
    ASSERT_EQ(m_pDecals->m_added.size(), 3u);
    for (unsigned t = 0; t < 3; ++t)
    {
        EXPECT_EQ(m_pDecals->m_added[t].buffer, 4);
        EXPECT_EQ(m_pDecals->m_added[t].shader, 4);
        ASSERT_EQ(m_pDecals->m_added[t].count, 3);
        for (unsigned k = 0; k < 3; ++k)
            ExpectVectNear(m_pDecals->m_added[t].vertices[k].pos, SlotVertex(decals, 3 * t + k).pos, 1e-6f, "piece");
    }
    EXPECT_EQ(mesh->GetShaderIndex(), 2) << "the mesh keeps its own shader";

    // Squares that miss: facing away, too far from the plane, beside it.
    const size_t locks = m_pRender->m_locks.size();
    // A return of 1 means the request was accepted, not that a triangle was hit. The second point
    // lies 0.25 off the plane, and the third square spans 7 to 9 while the triangle ends at 4.
    EXPECT_EQ(decals->AddDecal(tVect3(1.5f, 1.5f, 1), tVect3(0, 0, -1), style, Bones(), -1), 1);
    EXPECT_EQ(decals->AddDecal(tVect3(1.5f, 1.5f, 1.25f), tVect3(0, 0, 1), style, Bones(), -1), 1);
    EXPECT_EQ(decals->AddDecal(tVect3(8, 8, 1), tVect3(0, 0, 1), style, Bones(), -1), 1);
    EXPECT_EQ(decals->GetDecalCursor(), 3) << "nothing added";
    EXPECT_EQ(m_pRender->m_locks.size(), locks + 3) << "the ring is uploaded all the same";
    decals->Destroy();
    mesh->Destroy();
}

TEST_F(MeshRigidTest, TheDecalFrameFacesTheNormalAndUndoesTheBoneScale)
{
    const tVect3 at(1, 2, 3);
    // Straight up: a = 0, so sy = 0, cy = 1, sp = -1, cp = 0.
    const m4x4 up = MeshDecalFrame(tVect3(0, 1, 0), i4x4, at);
    ExpectMatrixNear(up, m4x4(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 1, 2, 3, 1), 1e-7f, "normal straight up");
    // A zero normal has no direction to face, so the frame falls back to unturned axes at the
    // given point.
    ExpectMatrixNear(MeshDecalFrame(nullVect, i4x4, at), m4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1), 0,
                     "zero normal");
    // Several of these are not unit length, so the frame has to normalise them itself. The list
    // also includes straight down, the opposite pole to the case above.
    for (const tVect3& n : {tVect3(0, 0, 1), tVect3(1, 0, 0), tVect3(0, -3, 0), tVect3(1, 2, -2), tVect3(-4, 1, 3)})
    {
        const m4x4 f = MeshDecalFrame(n, i4x4, at);
        ExpectVectNear(f.Row(2), Unit(n), 1e-6f, "third row: the unit normal");
        EXPECT_NEAR(Dot(f.Row(0), f.Row(1)), 0, 1e-6f);
        EXPECT_NEAR(VectLen(f.Row(0)), 1, 1e-6f);
        ExpectVectNear(Cross(f.Row(0), f.Row(1)), f.Row(2), 1e-6f, "right-handed");
    }
    // A bone scaled by 2 halves each row.
    m4x4 scaled = i4x4;
    scaled.m[0][0] = scaled.m[1][1] = scaled.m[2][2] = 2;
    // The bone's offset is set to show that it has no influence: the frame's last row stays at the
    // given point.
    scaled.SetRow(3, tVect3(5, 5, 5));
    ExpectMatrixNear(MeshDecalFrame(tVect3(0, 1, 0), scaled, at),
                     m4x4(0.5f, 0, 0, 0, 0, 0, -0.5f, 0, 0, 0.5f, 0, 0, 1, 2, 3, 1), 1e-7f, "scaled bone");

    // Through the mesh: a square of the style's size in world units.
    const int style = m_pDecals->AddStyle(1, 2.0f);
    cTestMeshRigid* mesh = BuildMeshOf<cTestMeshRigid>(BigTriangle(), Level());
    mesh->CreateMeshRenderer();
    // The bone doubles lengths, so the square must be 1 wide in bone space to measure 2 in the
    // world. Posing the decal mesh's vertices through the same bone gives that world width.
    m_pScene->m_pUpper->SetScaleRel(tVect3(2, 2, 2));
    cMeshRigid* decals = static_cast<cMeshRigid*>(mesh->CreateDecalMesh(4, 0));
    decals->AddDecal(tVect3(0, 0, 1), tVect3(0, 0, 1), style, Bones(), -1);
    ASSERT_EQ(decals->GetDecalCursor(), 2);
    float low = 1e9f, high = -1e9f;
    for (uint16_t v = 0; v < 6; ++v)
    {
        const tVect3 world = decals->GetVertPos(Bones(), v);
        low = std::min(low, world.x);
        high = std::max(high, world.x);
    }
    EXPECT_NEAR(high - low, 2.0f, 1e-5f) << "half as large in bone space, the style's size in the world";
    decals->Destroy();
    mesh->Destroy();
}

TEST_F(MeshRigidTest, AStyleOutsideTheListOrANonDecalMeshChangesNothing)
{
    const int style = m_pDecals->AddStyle(1, 2.0f);
    cTestMeshRigid* mesh = BuildMeshOf<cTestMeshRigid>(BigTriangle(), Level());
    mesh->CreateMeshRenderer();
    cMeshRigid* decals = static_cast<cMeshRigid*>(mesh->CreateDecalMesh(4, 0xFFFF));
    const size_t locks = m_pRender->m_locks.size();
    // The values are one below the list, the first index past its end and one far beyond it. Each
    // must be turned away with 0 before anything is written or uploaded.
    for (int bad : {-1, style + 1, 1000})
        EXPECT_EQ(decals->AddDecal(tVect3(0, 0, 1), tVect3(0, 0, 1), bad, Bones(), -1), 0) << bad;
    EXPECT_EQ(mesh->AddDecal(tVect3(0, 0, 1), tVect3(0, 0, 1), style, Bones(), -1), 0) << "not a decal mesh";
    decalManager = nullptr;
    EXPECT_EQ(decals->AddDecal(tVect3(0, 0, 1), tVect3(0, 0, 1), 0, Bones(), -1), 0) << "no decal manager";
    // The global has to point at the fixture's manager again before the final call, which needs it
    // to look up the style.
    decalManager = m_pDecals;
    EXPECT_EQ(decals->GetDecalCursor(), 0);
    // The refused calls have not claimed a shader either, so the next accepted decal can still set
    // it.
    EXPECT_EQ(decals->GetShaderIndex(), 0xFFFF);
    EXPECT_EQ(m_pRender->m_locks.size(), locks);
    EXPECT_TRUE(m_pDecals->m_added.empty());
    // The same decal mesh accepts a valid style straight afterwards, so the refusals left it in
    // working order.
    EXPECT_EQ(decals->AddDecal(tVect3(0, 0, 1), tVect3(0, 0, 1), style, Bones(), -1), 1);
    decals->Destroy();
    mesh->Destroy();
}
