// Dynamic lights end to end on a recording null renderer over a generated
// two-room map: slots taken and released by the frame, the point light's
// front-side pass with its per-vertex colours and disc coordinates, the
// spot light's ray and both-sided pass, frustum culling, a surface larger
// than the pass buffer, and the terrain triangles of a stand-in ground.
#include <cmath>
#include <vector>

#include "world_test_support.h"

#include "render/render_camera.h"
#include "tests/render/null_render_support.h"
#include "world/light_engine.h"

namespace
{

// Each test takes a slot from the light engine, places a light with SetDynamicLight, draws it with
// DrawDynamicLight and compares the recorded vertices with values worked out by hand. The fixture
// loads the map, hands it to the engine and aims the camera first, since the surface list and the
// culling depend on them. Sent drains the shared recording, so each call returns only what was
// drawn since the previous one. Tests also write into the live light or the map's surfaces to
// isolate one stage of the draw.
const int kDynLightShader = 77;

// A world whose terrain is one flat quad (y up) at height 10 over x, z 0..4.
class cDynLightWorld : public cBspTree
{
public:
    void TerrainTrisInBound(const tAABB& box, tTerBuffer& buf, int) override
    {
        // The counts are zeroed before the early return, so a switched-off ground or a buffer that
        // is too small reads as no triangles. The box is only recorded, never used to clip: the
        // whole quad is returned wherever the light is.
        buf.vertexCount = buf.indexCount = 0;
        if (!m_bGround || buf.vertexCapacity < 4 || buf.indexCapacity < 6)
            return;
        m_lastBox = box;
        const tVect3 v[4] = {{0, 10, 0}, {4, 10, 0}, {4, 10, 4}, {0, 10, 4}};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 4; ++i)
            buf.verts[i] = v[i];
        for (int i = 0; i < 6; ++i)
            buf.indices[i] = idx[i];
        buf.vertexCount = 4;
        buf.indexCount = 6;
    }
    // Off by default, so the room tests get no terrain vertices mixed into what they count.
    int m_bGround = 0;
    tAABB m_lastBox = tAABB(tVect3(0, 0, 0), 0.0f);
};

class cDynLightTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        g_bsp = nullptr;
        cBspTree::useServer = 0;
        lightEngine = snew<cLightEngine>();
        m_world = snew<cDynLightWorld>();
        // The file must exist before Load. It is written under m_dir but loaded by its bare name.
        ASSERT_EQ(WorldGenWrite("tworooms", nullptr, (m_dir + "/two.bsp").c_str(), tWorldGenOptions()), 1);
        ASSERT_EQ(m_world->Load("two.bsp", BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS, 1), 1) << LogText();
        lightEngine->SetMap(m_world);
        lightEngine->SetDynamicLightDecalShader(kDynLightShader);
        // Looking down at the floor of room A from above its middle.
        Look(tVect3(160, 160, 150), tVect3(0.01f, 0.0f, -1.0f));
        m_floor = FloorAt(160, 160);
        ASSERT_GE(m_floor, 0);
        // Discards anything recorded during set-up, so that the first Sent of a test holds only
        // that test's flushes.
        m_pRender->Take();
    }
    void TearDown() override
    {
        quietsdelete(m_world);
        quietsdelete(lightEngine);
        // Cleared so that no pointer to the deleted world can outlast the test.
        g_bsp = nullptr;
        cNullRenderTest::TearDown();
    }
    void Look(const tVect3& eye, tVect3 dir)
    {
        dir = Unit(dir);
        // The direction must not be parallel to the y axis, or this cross product is zero and has
        // no direction. For a view along -z the side comes out along -x and the up vector along
        // +y.
        const tVect3 side = Unit(Cross(tVect3(0, 1, 0), dir));
        cRenderCamera camera;
        camera.SetProjection(90.0f, 1.0f, 1.0f, 0.5f, 4000.0f);
        camera.SetRotation(dir, Cross(dir, side));
        camera.SetPosition(eye);
        render->SetCamera(camera);
    }
    // The upward floor surface over (x, y).
    int FloorAt(float x, float y)
    {
        for (int s = 0; s < m_world->m_nSurfs; ++s)
        {
            const tSurfaceBsp& surf = m_world->m_pSurfs[s];
            // Only planes facing +z pass. The bounds are compared inclusively, so a point on an
            // edge shared by two cells gives the surface with the lower index. With no match the
            // result is -1, which callers must check before indexing.
            if (surf.numVerts > 0 && m_world->m_pPlanes[surf.plane].normal.z > 0.99f && surf.bound.min.x <= x &&
                surf.bound.max.x >= x && surf.bound.min.y <= y && surf.bound.max.y >= y)
                return s;
        }
        return -1;
    }
    float FloorZ() const { return m_world->m_pSurfs[m_floor].bound.max.z; }
    int Listed(int slot, int surface) const
    {
        for (int i = 0; i < lightEngine->GetDynamicLightSurfCount(slot); ++i)
            if (lightEngine->GetDynamicLightSurfs(slot)[i] == surface)
                return 1;
        return 0;
    }
    // The vertices sent with the light shader since the last call.
    std::vector<tVXColor> Sent(int* triangles = nullptr)
    {
        std::vector<tVXColor> out;
        int tris = 0;
        for (const tNullFlush& f : m_pRender->Take())
        {
            // Every recorded flush is checked, so anything drawn with another shader since the
            // last Take fails the test that calls Sent.
            EXPECT_EQ(f.shader, kDynLightShader);
            EXPECT_EQ(f.primitive, RENDER_PRIMITIVE_TRIANGLELIST);
            tris += f.primitives;
            out.insert(out.end(), f.vertices.begin(), f.vertices.end());
        }
        if (triangles)
            *triangles = tris;
        return out;
    }
    int PointLight(const tVect3& at, float radius, tColor colour = tColor(1, 1, 1, 1))
    {
        // Type 0 is the point light; the spot tests pass 1 and add a direction and two angles. The
        // slot is used unchecked, so one must be free.
        const int slot = lightEngine->AddDynamicLight(0);
        tVect3 p = at;
        lightEngine->SetDynamicLight(slot, p, radius, colour);
        return slot;
    }

    cDynLightWorld* m_world = nullptr;
    // Index into the world's surfaces. FloorZ uses it without a check, which is why SetUp asserts
    // that a floor was found.
    int m_floor = -1;
};

TEST_F(cDynLightTest, SixtyFourSlotsAFrameAndTheWorldsDrawReleasesThem)
{
    for (int i = 0; i < LIGHT_DYNAMIC_SLOTS; ++i)
        ASSERT_EQ(lightEngine->AddDynamicLight(i & 1), i);
    EXPECT_EQ(lightEngine->AddDynamicLight(0), -1);
    // Slots are handed out in rising order and odd ones were asked for with type 1, so slot 5 must
    // hold type 1.
    EXPECT_EQ(lightEngine->GetDynamicLight(5)->m_nType, 1);
    lightEngine->ReleaseAllDynamicLights();
    EXPECT_EQ(lightEngine->AddDynamicLight(0), 0);
    // A frame of the world starts with every slot free again.
    for (int i = 1; i < LIGHT_DYNAMIC_SLOTS; ++i)
        lightEngine->AddDynamicLight(0);
    // Proves the pool is full again; without it, getting slot 0 after the draw would not show that
    // anything was released.
    ASSERT_EQ(lightEngine->AddDynamicLight(0), -1);
    m_world->Draw();
    EXPECT_EQ(lightEngine->AddDynamicLight(1), 0);
}

TEST_F(cDynLightTest, APointLightLightsTheFrontOfTheFloorWithNDotL)
{
    const float z = FloorZ();
    // Height 6 and radius 10 give round numbers: the floor cuts the sphere in a disc of radius
    // sqrt(100 - 36) = 8, so u and v divide by its diameter, 16.
    const tVect3 pos(160, 160, z + 6.0f);
    const int slot = PointLight(pos, 10.0f, tColor(1.0f, 0.5f, 0.25f, 1.0f));
    ASSERT_TRUE(Listed(slot, m_floor));
    const cDynamicLight& l = *lightEngine->GetDynamicLight(slot);
    EXPECT_EQ(l.m_queryBox.min, pos - tVect3(10, 10, 10));
    EXPECT_EQ(l.m_fQueryRadius, 10.0f);
    lightEngine->DrawDynamicLight(slot);
    const std::vector<tVXColor> sent = Sent();
    ASSERT_FALSE(sent.empty());
    // The floor's corners: k = 1 - 6/10, s = N.L, disc of radius 8 on the unit square.
    const tSurfaceBsp& floor = m_world->m_pSurfs[m_floor];
    int matched = 0;
    for (const tVXColor& v : sent)
        for (int i = 0; i < floor.numVerts; ++i)
            if (v.pos == floor.verts[i].pos)
            {
                ++matched;
                const tVect3 d = Unit(pos - v.pos);
                // The floor's normal is +z, so N.L is just the z of the unit vector towards the
                // light. It differs from corner to corner, unlike the 0.4 taken from the height.
                const float s = std::max(d.z, 0.0f) * 0.4f;
                // Alpha is the top byte and carries s alone; red and blue carry s times the
                // light's own colour.
                EXPECT_EQ(v.color >> 24, LightColourByte(s));
                EXPECT_EQ((v.color >> 16) & 0xFF, LightColourByte(s * 1.0f));
                EXPECT_EQ(v.color & 0xFF, LightColourByte(s * 0.25f));
                EXPECT_NEAR(v.u, (v.pos.x - pos.x) / 16.0f + 0.5f, 1e-4f);
                EXPECT_NEAR(v.v, (v.pos.y - pos.y) / 16.0f + 0.5f, 1e-4f);
            }
    // Equality means the corners were sent once each, shared between triangles rather than
    // repeated.
    EXPECT_EQ(matched, floor.numVerts);

    // The same light behind the floor's plane sends nothing for it.
    lightEngine->GetDynamicLight(slot)->m_vQueryCentre.z = z - 6.0f;
    // The centre was changed in place with no second SetDynamicLight, so it is the draw that has
    // to drop the floor.
    lightEngine->DrawDynamicLight(slot);
    for (const tVXColor& v : Sent())
        EXPECT_NE(v.pos.z, z);
}

TEST_F(cDynLightTest, ASurfaceOutsideTheDiscsSquareIsNotSentForAPointLight)
{
    // 1 unit from the next floor cell; the disc's radius is 0.9, the cube's 1.5.
    const float z = FloorZ();
    const tSurfaceBsp& floor = m_world->m_pSurfs[m_floor];
    // The disc's radius is sqrt(1.5 * 1.5 - 1.2 * 1.2) = 0.9, so the shared edge, 1 unit away,
    // lies at u = 1 / 1.8 + 0.5, just past the unit square.
    const tVect3 pos(floor.bound.max.x - 1.0f, 160, z + 1.2f);
    const int next = FloorAt(floor.bound.max.x + 0.5f, 160);
    ASSERT_GE(next, 0);
    const int slot = PointLight(pos, 1.5f);
    // The cube reaches 0.5 past the edge, so the neighbour is listed. This shows that its absence
    // below comes from the draw and not from the query.
    ASSERT_TRUE(Listed(slot, next));
    ASSERT_TRUE(Listed(slot, m_floor));
    lightEngine->DrawDynamicLight(slot);
    const std::vector<tVXColor> sent = Sent();
    ASSERT_FALSE(sent.empty());
    for (const tVXColor& v : sent)
        EXPECT_LE(v.pos.x, floor.bound.max.x) << "the next cell's u starts at 1.055";
}

TEST_F(cDynLightTest, ASpotLightsBothSidesWithOneColour)
{
    const float z = FloorZ();
    const int slot = lightEngine->AddDynamicLight(1);
    tVect3 pos(160, 160, z + 20.0f), dir(0, 0, -1);
    tColor colour(0.5f, 1.0f, 1.0f, 1.0f);
    lightEngine->SetDynamicLight(slot, pos, 50.0f, colour, dir, 10.0f, 5.0f);
    cDynamicLight& l = *lightEngine->GetDynamicLight(slot);
    // The ray hits the floor 20 below: the disc is centred there.
    EXPECT_NEAR(l.m_vQueryCentre.z, z, 1e-3f);
    // The two angles add up to 15 degrees, and the radius follows the 20 units to the hit, not the
    // range of 50: about 5.36.
    EXPECT_NEAR(l.m_fQueryRadius, 20.0f * std::tan(15.0f * LIGHT_DEG2RAD), 1e-3f);
    EXPECT_EQ(l.m_bound.max.z, pos.z);
    // Both sides: the centre moved behind the floor still lights it, with one colour.
    for (float dz : {1.0f, -1.0f})
    {
        l.m_vQueryCentre.z = z + dz;
        lightEngine->DrawDynamicLight(slot);
        // The centre is 1 unit from the plane on either side, so both passes expect the same k,
        // about 1 - 1 / 5.36 = 0.81.
        const float k = 1.0f - 1.0f / l.m_fQueryRadius;
        int onFloor = 0;
        for (const tVXColor& v : Sent())
            if (v.pos.z == z)
            {
                ++onFloor;
                EXPECT_EQ(v.color, LightColourByte(k) << 24 | LightColourByte(k * 0.5f) << 16 |
                                       LightColourByte(k) << 8 | LightColourByte(k))
                    << dz;
            }
        EXPECT_GT(onFloor, 0) << dz;
    }
}

TEST_F(cDynLightTest, ASpotRayThatHitsNothingCentresTheDiscAtItsRange)
{
    const int slot = lightEngine->AddDynamicLight(1);
    tVect3 pos(100, 160, FloorZ() + 40.0f), dir(1, 0, 0);
    tColor colour(1, 1, 1, 1);
    lightEngine->SetDynamicLight(slot, pos, 20.0f, colour, dir, 20.0f, 10.0f);
    const cDynamicLight& l = *lightEngine->GetDynamicLight(slot);
    EXPECT_EQ(l.m_vQueryCentre, tVect3(120, 160, pos.z));
    const float radius = 20.0f * std::tan(30.0f * LIGHT_DEG2RAD);
    EXPECT_NEAR(l.m_fQueryRadius, radius, 1e-4f);
    // The query box uses the disc's radius, about 11.55, while the bound checked next extends the
    // ray's full 20 units from its end.
    EXPECT_NEAR(l.m_queryBox.max.x, 120.0f + radius, 1e-4f);
    // Bound: the cube about the end, grown to the light.
    EXPECT_EQ(l.m_bound.min, tVect3(100, 140, pos.z - 20.0f));
}

TEST_F(cDynLightTest, ALightOutsideTheFrustumSendsNothing)
{
    const int slot = PointLight(tVect3(160, 160, FloorZ() + 6.0f), 10.0f);
    // The light does have surfaces to draw, so the empty result below comes from the camera and
    // not from an empty list.
    ASSERT_GT(lightEngine->GetDynamicLightSurfCount(slot), 0);
    Look(tVect3(160, 160, 150), tVect3(0.01f, 0.0f, 1.0f));
    lightEngine->DrawDynamicLight(slot);
    EXPECT_TRUE(Sent().empty());
    Look(tVect3(160, 160, 150), tVect3(0.01f, 0.0f, -1.0f));
    lightEngine->DrawDynamicLight(slot);
    EXPECT_FALSE(Sent().empty());
}

TEST_F(cDynLightTest, ASurfaceLargerThanThePassBufferGoesInPieces)
{
    tSurfaceBsp& floor = m_world->m_pSurfs[m_floor];
    // Copies the original vertex and index pointers along with the counts, so one assignment can
    // undo the swap.
    const tSurfaceBsp saved = floor;
    // 300 vertices around the floor's corners as a fan of 298 triangles.
    std::vector<tVXBsp> verts(300);
    std::vector<uint16_t> indices;
    for (size_t i = 0; i < verts.size(); ++i)
        verts[i] = saved.verts[i % size_t(saved.numVerts)];
    for (uint16_t i = 1; i + 1 < 300; ++i)
        indices.insert(indices.end(), {0, i, uint16_t(i + 1)});
    floor.verts = verts.data();
    floor.numVerts = 300;
    floor.indices = indices.data();
    floor.numIndices = uint16_t(indices.size());
    const int slot = PointLight(tVect3(160, 160, FloorZ() + 6.0f), 10.0f);
    lightEngine->DrawDynamicLight(slot);
    int triangles = 0;
    const std::vector<tVXColor> sent = Sent(&triangles);
    // Restored before any check and before the local vectors go away; otherwise the world would
    // keep pointers into freed memory through tear-down.
    floor = saved;
    EXPECT_EQ(triangles, 298);
    // 298 triangles give 894 vertices: the pieces are sent with three vertices per triangle, not
    // shared ones. Repeated corners make some triangles degenerate, and these are still counted.
    EXPECT_EQ(sent.size(), size_t(298 * 3));
}

TEST_F(cDynLightTest, TerrainTrianglesAreRaisedAndFadeWithHeight)
{
    m_world->m_bGround = 1;
    Look(tVect3(2, 12, 60), tVect3(0.01f, 0.0f, -1.0f));
    // Height is y here: the light stands 2 above the ground at 10, half its radius of 4.
    const int slot = PointLight(tVect3(2, 12, 2), 4.0f, tColor(1.0f, 0.5f, 1.0f, 1.0f));
    lightEngine->DrawDynamicLight(slot);
    const std::vector<tVXColor> sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(m_world->m_lastBox.min, tVect3(-2, 8, -2));
    // f = 1 - 2/4; alpha always full.
    for (const tVXColor& v : sent)
    {
        // The quad lies at 10 and is sent 0.01 higher.
        EXPECT_FLOAT_EQ(v.pos.y, 10.01f);
        EXPECT_EQ(v.color, 0xFFu << 24 | LightColourByte(0.5f) << 16 | LightColourByte(0.25f) << 8 |
                               LightColourByte(0.5f));
        // The divisor is twice the light's full radius, not the narrower disc used for surfaces,
        // so x = 0 gives u = 0.25 and x = 4 gives 0.75.
        EXPECT_FLOAT_EQ(v.u, (v.pos.x - 2.0f) / 8.0f + 0.5f);
        EXPECT_FLOAT_EQ(v.v, (v.pos.z - 2.0f) / 8.0f + 0.5f);
    }
}

}   // namespace
