// The decal manager: decals shot at a generated map through the host's
// scripts, the ring's retirement rules, ageing and alpha, colours, the
// flush's decal step, the static models' decal buffers and bad style
// scripts.
#include <algorithm>
#include <cstring>

#include "decal_test_support.h"
#include "world/decal_pieces.h"
#include "render/render_camera.h"
#include "render/render_resources.h"
#include "shader_manager_support.h"
#include "world/light_engine.h"

namespace
{
// A small piece the ring can hold: a triangle made with the tracked allocator.
void MakeDecalPiece(tVXColor*& verts, uint16_t*& indices)
{
    verts = static_cast<tVXColor*>(cDebugSystem::SafeMalloc(3 * sizeof(tVXColor)));
    indices = static_cast<uint16_t*>(cDebugSystem::SafeMalloc(3 * sizeof(uint16_t)));
    for (int i = 0; i < 3; ++i)
    {
        SetVertex(verts[i], tVect3(float(i), 0, 0), 0xFFFFFFFFu, 0, 0);
        indices[i] = uint16_t(i);
    }
}

class cDecalManagerTest : public cDecalWorldTest
{
protected:
    // Stores a triangle on surface with the style; the result of AddDecalData.
    int AddPiece(int surface, int style)
    {
        tVXColor* v;
        uint16_t* ind;
        MakeDecalPiece(v, ind);
        const int ok = decalManager->AddDecalData(0, surface, style, 0, v, 3, ind, 3, tVect3(0, 0, 0));
        if (!ok)
        {
            cDebugSystem::SafeFree(v);
            cDebugSystem::SafeFree(ind);
        }
        return ok;
    }
    // The slots of a surface's chain, first to last, checking the back links.
    std::vector<int> Chain(int surface)
    {
        std::vector<int> slots;
        int prev = -1;
        for (int i = m_world->m_pSurfs[surface].decalHead; i != -1 && slots.size() <= DECAL_RING_SLOTS;
             i = decalManager->GetDecal(i).next)
        {
            EXPECT_EQ(decalManager->GetDecal(i).prev, prev);
            EXPECT_EQ(decalManager->GetDecal(i).surface, surface);
            slots.push_back(i);
            prev = i;
        }
        return slots;
    }
    int Floor() { return SurfaceAt(kDecalFloorPoint, kDecalUp); }
};

TEST_F(cDecalManagerTest, ADecalAtAWallFootStaysOnTheWallsWithinReachAndOfItsMaterial)
{
    LoadWorld();
    LoadManagers();
    // Where two wall cells of room two meet, just above the floor, aimed
    // half way between wall and floor: wall and floor are both 45 degrees
    // away, the side wall 90.
    const tVect3 wallNormal(1, 0, 0);
    const tVect3 p(64.0f, 66.0f, 384.0f);
    const tVect3 n = tVect3(1, 1, 0) * (1.0f / std::sqrt(2.0f));
    const int wall = SurfaceAt(p - tVect3(0, 0, 1), wallNormal);
    ASSERT_GE(wall, 0);
    ASSERT_EQ(MaterialOfSurface(wall), 1);
    const int leaf = LeafAt(p, n);

    // What the projection alone gives: both wall cells and the floors below.
    int count = 0;
    tSplitRectPoly pieces[DECAL_SPLIT_PIECES];
    tVXColor verts[DECAL_SPLIT_PIECES * DECAL_SPLIT_PIECE_VERTS];
    SplitRectEx(m_world, leaf, wall, p, n, 0, tRect<float>(0, 0, 1, 1), 4.0f, 0.0f, 0xFFFFFFFFu, count, pieces, verts);
    int floors = 0;
    for (int i = 0; i < count; ++i)
        floors += MaterialOfSurface(pieces[i].surface) == 2;
    ASSERT_EQ(count - floors, 2);
    ASSERT_GE(floors, 1);

    ASSERT_EQ(decalManager->AddDecal(leaf, wall, p, n, 0, 1.0f, 0.0f), 2) << "the floor pieces are of another material";
    ASSERT_EQ(decalManager->GetCount(), 2);
    std::vector<const tDecal*> stored;
    for (int slot = 0; slot < 2; ++slot)
    {
        const tDecal& d = decalManager->GetDecal(slot);
        stored.push_back(&d);
        EXPECT_EQ(MaterialOfSurface(d.surface), 1);
        EXPECT_EQ(m_world->m_pPlanes[m_world->m_pSurfs[d.surface].plane].normal, wallNormal);
        EXPECT_EQ(d.style, 0);
        EXPECT_EQ(d.shader, decalManager->GetStyle(0)->nShader);
        EXPECT_EQ(d.life, -1.0f);
        EXPECT_EQ(d.point, p);
        ASSERT_EQ(d.numIndices, 3 * (d.numVerts - 2)) << "a fan";
        for (int k = 0; k + 2 < d.numVerts; ++k)
        {
            EXPECT_EQ(d.indices[3 * k], 0);
            EXPECT_EQ(d.indices[3 * k + 1], k + 2);
            EXPECT_EQ(d.indices[3 * k + 2], k + 1);
        }
        for (int k = 0; k < d.numVerts; ++k)
        {
            EXPECT_EQ(d.verts[k].color >> 24, 0xFFu);
            // Lifted off the wall; at the foot welded half way to the
            // floor pieces before those were dropped.
            const float lift = d.verts[k].pos.x - 64.0f;
            if (d.verts[k].pos.y < 64.01f)
            {
                EXPECT_GT(lift, 0.0f) << k;
                EXPECT_LT(lift, kDecalSplitLift - 1e-3f) << k;
                EXPECT_GT(d.verts[k].pos.y, 64.0f) << k;
            }
            else
                EXPECT_NEAR(lift, kDecalSplitLift, 1e-4f) << k;
        }
        EXPECT_EQ(Chain(d.surface), std::vector<int>{slot});
    }
    EXPECT_NE(stored[0]->surface, stored[1]->surface);
    // Welded: the top of the seam is one point in both pieces.
    int shared = 0;
    for (int a = 0; a < stored[0]->numVerts; ++a)
        for (int b = 0; b < stored[1]->numVerts; ++b)
            shared += stored[0]->verts[a].pos == stored[1]->verts[b].pos && stored[0]->verts[a].pos.y > 65.0f;
    EXPECT_EQ(shared, 1);

    // Refused: no style (-1) on a base material, a bad surface or leaf.
    EXPECT_EQ(decalManager->AddDecal(leaf, wall, p, n, -1, 1.0f, 0.0f), 0);
    EXPECT_EQ(decalManager->AddDecal(leaf, wall, p, n, 99, 1.0f, 0.0f), 0) << "out of range becomes -1";
    EXPECT_EQ(decalManager->AddDecal(leaf, m_world->m_nSurfs, p, n, 0, 1.0f, 0.0f), 0);
    EXPECT_EQ(decalManager->AddDecal(-1, wall, p, n, 0, 1.0f, 0.0f), 0);
    EXPECT_EQ(decalManager->AddDecal(leaf, wall, p, n, 0, 0.0f, 0.0f), 0) << "half size 0";
    EXPECT_EQ(decalManager->GetCount(), 2);
}

TEST_F(cDecalManagerTest, StayingDecalsFadeFromThe900thAndAFullRingDropsTheTail)
{
    LoadWorld();
    LoadManagers();
    const int floor = Floor();
    for (int i = 0; i < 899; ++i)
        ASSERT_EQ(AddPiece(floor, 0), 1);
    EXPECT_EQ(decalManager->GetDecal(0).life, -1.0f);
    // From the 900th on each new decal starts the oldest staying one's fade.
    for (int i = 899; i < 1000; ++i)
    {
        ASSERT_EQ(AddPiece(floor, 0), 1);
        EXPECT_EQ(decalManager->GetDecal(i - 899).life, 2.0f) << i;
        EXPECT_EQ(decalManager->GetDecal(i - 898).life, -1.0f) << i;
    }
    EXPECT_EQ(decalManager->GetCount(), 1000);
    EXPECT_EQ(decalManager->GetHead(), decalManager->GetTail()) << "full";
    // One more deletes the tail slot and takes it over as the head.
    ASSERT_EQ(AddPiece(floor, 0), 1);
    EXPECT_EQ(decalManager->GetCount(), 1000);
    EXPECT_EQ(decalManager->GetTail(), 1);
    EXPECT_EQ(decalManager->GetHead(), 1);
    EXPECT_EQ(decalManager->GetDecal(0).life, -1.0f) << "the new decal stays";
    EXPECT_EQ(decalManager->GetDecal(101).life, 2.0f) << "and the next oldest starts to fade";
    const std::vector<int> chain = Chain(floor);
    ASSERT_EQ(chain.size(), 1000u);
    EXPECT_EQ(chain.front(), 1) << "the oldest first";
    EXPECT_EQ(chain.back(), 0) << "the newest last";

    // Deleting a slot twice, or a free one, counts once.
    decalManager->DelDecal(500);
    decalManager->DelDecal(500);
    EXPECT_EQ(decalManager->GetCount(), 999);
    EXPECT_EQ(Chain(floor).size(), 999u);
    decalManager->Reset();
    EXPECT_EQ(decalManager->GetCount(), 0);
    EXPECT_TRUE(decalManager->IsEmpty());
    EXPECT_EQ(m_world->m_pSurfs[floor].decalHead, -1);
    decalManager->DelDecal(3);
    EXPECT_EQ(decalManager->GetCount(), 0);
}

TEST_F(cDecalManagerTest, FiniteDecalsFadeByTheirLifeAndGoAtTheTail)
{
    LoadWorld();
    LoadManagers();
    const int floor = Floor();
    const int leaf = LeafAt(kDecalFloorPoint, kDecalUp);
    ASSERT_EQ(decalManager->AddDecal(leaf, floor, kDecalFloorPoint, kDecalUp, 1, 1.0f, 0.0f), 1);
    ASSERT_EQ(AddPiece(floor, 0), 1) << "a staying decal behind it";
    const int slot = decalManager->GetTail();
    EXPECT_EQ(slot, DECAL_RING_SLOTS - 1) << "finite decals sit at the tail end";
    const tDecal& d = decalManager->GetDecal(slot);
    EXPECT_EQ(d.life, 5.0f);
    EXPECT_EQ(d.verts[0].color >> 24, 255u);
    EXPECT_EQ(d.verts[0].u, 0.5f) << "the style's texture rectangle";
    decalManager->Update(2.5f);
    EXPECT_EQ(decalManager->GetTime(), 2.5f);
    for (int k = 0; k < d.numVerts; ++k)
        EXPECT_EQ(d.verts[k].color >> 24, 127u);
    EXPECT_EQ(decalManager->GetDecal(0).verts[0].color, 0xFFFFFFFFu) << "the staying one is not aged";
    decalManager->Update(2.5f);
    EXPECT_EQ(decalManager->GetCount(), 1);
    EXPECT_EQ(decalManager->GetTail(), 0);
    EXPECT_EQ(Chain(floor), std::vector<int>{0});

    // A spent decal that is not at the tail waits with life 0.
    decalManager->Reset();
    ASSERT_EQ(AddPiece(floor, 1), 1);
    decalManager->Update(1.0f);
    ASSERT_EQ(AddPiece(floor, 1), 1);   // newer: now the tail, 5 seconds left
    decalManager->Update(4.5f);
    EXPECT_EQ(decalManager->GetCount(), 2);
    EXPECT_EQ(decalManager->GetDecal(DECAL_RING_SLOTS - 1).life, 0.0f);
    decalManager->Update(0.5f);
    EXPECT_EQ(decalManager->GetCount(), 0);
    EXPECT_TRUE(decalManager->IsEmpty());
    decalManager->Update(1.0f);
    EXPECT_EQ(decalManager->GetTime(), 12.0f) << "the clock runs on an empty ring";

    // Full of finite decals: a new one replaces the one nearest to expiry.
    decalManager->Reset();
    for (int i = 0; i < DECAL_RING_SLOTS; ++i)
    {
        ASSERT_EQ(AddPiece(floor, 1), 1);
        decalManager->Update(0.001f);
    }
    const int oldest = decalManager->GetHead() == 0 ? DECAL_RING_SLOTS - 1 : decalManager->GetHead() - 1;
    const float least = decalManager->GetDecal(oldest).life;
    ASSERT_EQ(AddPiece(floor, 1), 1);
    EXPECT_EQ(decalManager->GetCount(), DECAL_RING_SLOTS);
    EXPECT_EQ(decalManager->GetDecal(oldest).life, 5.0f);
    EXPECT_LT(least, 5.0f);
}

TEST_F(cDecalManagerTest, ColoursComeFromTheLightMapOrAreWhite)
{
    LoadWorld();
    LoadManagers();
    const int floor = Floor();
    const int leaf = LeafAt(kDecalFloorPoint, kDecalUp);
    unsigned int lit = 0;
    m_world->GetSurfaceColor(floor, kDecalFloorPoint, lit);
    ASSERT_EQ(decalManager->AddDecal(leaf, floor, kDecalFloorPoint, kDecalUp, 0, 1.0f, 0.0f), 1);
    EXPECT_EQ(decalManager->GetDecal(0).verts[0].color, lit | 0xFF000000u);
    decalManager->UseSurfaceColor(0);
    ASSERT_EQ(decalManager->AddDecal(leaf, floor, kDecalFloorPoint, kDecalUp, 0, 1.0f, 0.0f), 1);
    EXPECT_EQ(decalManager->GetDecal(1).verts[0].color, 0xFFFFFFFFu) << "white and opaque";
    // A recolour request waits for the next update; both decals turn white.
    decalManager->UpdateDecalsColor();
    EXPECT_NE(decalManager->GetDecal(0).verts[0].color, 0xFFFFFFFFu);
    decalManager->Update(0.0f);
    EXPECT_EQ(decalManager->GetDecal(0).verts[0].color, 0xFFFFFFFFu);

    // The flush's decal step: the light-map mark recolours the chain, then it draws.
    decalManager->UseSurfaceColor(1);
    m_world->m_pSurfs[floor].flags |= SURF_LIGHTMAP_MARK;
    m_pRender->Take();
    m_world->SurfDecalsFlush(floor);
    EXPECT_EQ(m_world->m_pSurfs[floor].flags & SURF_LIGHTMAP_MARK, 0u);
    EXPECT_EQ(decalManager->GetDecal(1).verts[0].color, lit | 0xFF000000u);
    const std::vector<tNullFlush> flushes = m_pRender->Take();
    ASSERT_EQ(flushes.size(), 1u) << "one shader, one batch";
    EXPECT_EQ(flushes[0].shader, decalManager->GetStyle(0)->nShader);
    EXPECT_EQ(flushes[0].primitive, RENDER_PRIMITIVE_TRIANGLELIST);
    EXPECT_EQ(flushes[0].vertices.size(), size_t(2 * decalManager->GetDecal(0).numVerts));
    decalManager->Draw();
    EXPECT_EQ(m_pRender->Take().size(), 1u);

    // Moving the chain: turned, then shifted.
    const tVect3 before = decalManager->GetDecal(0).verts[0].pos;
    const m3x3 quarter(0, 1, 0, -1, 0, 0, 0, 0, 1);
    decalManager->UpdatePosRotOnSrf(m_world->m_pSurfs[floor].decalHead, tVect3(1, 2, 3), quarter, 3);
    EXPECT_EQ(decalManager->GetDecal(0).verts[0].pos, tVect3(-before.y + 1, before.x + 2, before.z + 3));
    decalManager->UpdatePosRotOnSrf(-1, tVect3(1, 2, 3), quarter, 3);   // none: nothing
}

TEST_F(cDecalManagerTest, BuffersGoToTheLeastRecentlyUsedAndDropTheirOldestTriangle)
{
    LoadWorld();
    LoadManagers();
    int owners[11];
    tVXMesh tri[3] = {};
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(decalManager->FindFreeBuffer(&owners[i], 4), i) << "the first empty one";
        EXPECT_EQ(decalManager->GetBufferOwner(i), &owners[i]);
        decalManager->Update(1.0f);
        ASSERT_EQ(decalManager->AddDecalInBuffer(i, 4, 3, tri), i);
    }
    // Buffer 0 is added to again: buffer 1 has now waited longest.
    decalManager->Update(1.0f);
    ASSERT_EQ(decalManager->AddDecalInBuffer(0, 4, 3, tri), 0);
    EXPECT_EQ(decalManager->FindFreeBuffer(&owners[10], 5), 1);
    EXPECT_EQ(decalManager->GetBufferOwner(1), &owners[10]);
    EXPECT_EQ(decalManager->GetBuffer(1).numVerts, 0);
    EXPECT_EQ(decalManager->GetBuffer(1).shader, 5);
    EXPECT_EQ(decalManager->GetBufferOwner(10), nullptr);
    EXPECT_EQ(decalManager->AddDecalInBuffer(10, 4, 3, tri), -1);
    EXPECT_EQ(decalManager->AddDecalInBuffer(-1, 4, 3, tri), -1);
    EXPECT_EQ(decalManager->AddDecalInBuffer(1, 4, 4, tri), -1);

    // 33 triangles into a 32-triangle buffer: the first is pushed out.
    for (int t = 0; t < 33; ++t)
    {
        tri[0].u = float(100 + t);
        ASSERT_EQ(decalManager->AddDecalInBuffer(1, 5, 3, tri), 1);
    }
    const tDecalBuffer& b = decalManager->GetBuffer(1);
    EXPECT_EQ(b.numVerts, 96);
    EXPECT_EQ(b.verts[0].u, 101.0f);
    EXPECT_EQ(b.verts[93].u, 132.0f);
    // The device buffer holds what was uploaded last.
    cRenderBuffer* device = render->GetBuffer(b.vertexBuffer);
    ASSERT_NE(device, nullptr);
    void* bytes = nullptr;
    ASSERT_EQ(device->Lock(bytes, 0, 0), 1);
    EXPECT_EQ(static_cast<tVXMesh*>(bytes)[93].u, 132.0f);
    device->Unlock();
    EXPECT_EQ(render->GetBuffer(b.indexBuffer)->GetSize(), 96);
    const int created = render->GetBuffersCount();
    CloseDecalManager();
    EXPECT_EQ(render->GetBuffersCount(), created - 20) << "the device buffers go with the manager";
}

TEST_F(cDecalManagerTest, TheCountsAManagerWasBuiltWithStayItsOwn)
{
    LoadWorld();
    cDecalManager::SetNumberOfBuffers(2);
    cDecalManager::SetNumberOfBufferTris(4);
    LoadManagers();
    cDecalManager::SetNumberOfBuffers(50);
    cDecalManager::SetNumberOfBufferTris(1);
    EXPECT_EQ(decalManager->GetBufferCount(), 2);
    tVXMesh tri[3] = {};
    EXPECT_EQ(decalManager->FindFreeBuffer(this, 1), 0);
    for (int t = 0; t < 4; ++t)
        decalManager->AddDecalInBuffer(0, 1, 3, tri);
    EXPECT_EQ(decalManager->GetBuffer(0).numVerts, 12) << "four triangles fit as built";
    EXPECT_EQ(decalManager->AddDecalInBuffer(2, 1, 3, tri), -1);
    CloseDecalManager();   // frees two buffers, not fifty
}

TEST_F(cDecalManagerTest, StyleScriptsDefineStylesAndBadOnesAreRefusedWithoutShiftingIndices)
{
    LoadWorld();
    LoadManagers("SetDecalLife(3)\n"   // no style yet: nothing
                 "DefineDecal(\"Blood\", \"BloodModel\", 0.25, 0.5, 0.75, 1, 1.5, 2.5, 1.9, -3.7)\n"
                 "DefineDecal()\n"     // no shader name: shader -1, numbers 0
                 "DefineDecal(\"Blood\")\n"
                 "DefineDecal(12, \"nope\", \"x\", {}, 1)\n"
                 "DefineDecal(\"Scorch\", nil, 0, 0, 1, 1, 2, 2) SetDecalLife(-5)\n"
                 "DefineDecal(\"Scorch\", nil, 0, 0, 1, 1, 2, 2) SetDecalLife(\"7\")\n");
    ASSERT_EQ(decalManager->GetStyles().GetCount(), 6);
    const tDecalStyle& a = *decalManager->GetStyle(0);
    EXPECT_EQ(a.nShader, shaderManager->GetShaderIndex("Blood"));
    EXPECT_EQ(a.nBrushShader, shaderManager->GetShaderIndex("BloodModel"));
    EXPECT_EQ(a.ua, 0.25f);
    EXPECT_EQ(a.va, 0.5f);
    EXPECT_EQ(a.ub, 0.75f);
    EXPECT_EQ(a.vb, 1.0f);
    EXPECT_EQ(a.fMinSize, 1.5f);
    EXPECT_EQ(a.fMaxSize, 2.5f);
    EXPECT_EQ(a.bRandomRotation, 1) << "truncated";
    EXPECT_EQ(a.nReserved, -3);
    EXPECT_EQ(a.fLife, -1.0f);
    EXPECT_TRUE(ShaderCompiled(a.nShader)) << "compiled at the end of the load batch";
    const tDecalStyle& bare = *decalManager->GetStyle(1);
    EXPECT_EQ(bare.nShader, -1);
    EXPECT_EQ(bare.nBrushShader, -1);
    EXPECT_EQ(bare.fMaxSize, 0.0f);
    EXPECT_EQ(decalManager->GetStyle(2)->nBrushShader, -1) << "missing second name";
    EXPECT_EQ(decalManager->GetStyle(3)->nShader, -1) << "shader '12' does not exist";
    EXPECT_EQ(decalManager->GetStyle(3)->ua, 0.0f) << "text that is no number reads 0";
    EXPECT_EQ(decalManager->GetStyle(4)->fLife, -1.0f) << "a negative life stays";
    EXPECT_EQ(decalManager->GetStyle(5)->fLife, 7.0f);
    EXPECT_EQ(CountOf(LogText(), "DefineDecal needs a shader name"), 1);
    // A style with no shader adds nothing.
    const int floor = Floor();
    EXPECT_EQ(decalManager->AddDecal(LeafAt(kDecalFloorPoint, kDecalUp), floor, kDecalFloorPoint, kDecalUp, 1, 1, 0), 0);

    // Failing scripts keep the styles made before and log once.
    const char* const bad[] = {"DefineDecal(\"Blood\"", "DefineDecal(\"Blood\") error(1)", "x = nil + 1"};
    int styles = decalManager->GetStyles().GetCount();
    for (const char* script : bad)
    {
        WriteFile("bad.lua", script);
        EXPECT_EQ(decalManager->LoadDecalStyles("bad.lua"), 0) << script;
    }
    EXPECT_EQ(decalManager->GetStyles().GetCount(), styles + 1);
    EXPECT_EQ(decalManager->LoadDecalStyles("missing.lua"), 0);
    EXPECT_EQ(decalManager->LoadDecalStyles(""), 0);
    EXPECT_EQ(CountOf(LogText(), "DecalManager can't read decal styles\n"), 4);
    EXPECT_EQ(shaderManager->GetBatchDepth(), 0);
}

TEST_F(cDecalManagerTest, AddDecalDataChecksItsIndicesAndKeepsTheCallersArraysOnRefusal)
{
    LoadWorld();
    LoadManagers();
    EXPECT_EQ(AddPiece(-1, 0), 0);
    EXPECT_EQ(AddPiece(m_world->m_nSurfs, 0), 0);
    EXPECT_EQ(AddPiece(Floor(), -1), 0);
    EXPECT_EQ(AddPiece(Floor(), 3), 0);
    EXPECT_EQ(decalManager->GetCount(), 0);
    EXPECT_TRUE(decalManager->IsEmpty());
    decalManager->SetBsp(nullptr);
    EXPECT_EQ(AddPiece(Floor(), 0), 0) << "no world";
}
TEST_F(cDecalManagerTest, TheWorldsPassDrawsTheDecalsOfTheSurfacesItDraws)
{
    LoadWorld();
    LoadManagers();
    lightEngine = snew<cLightEngine>();
    const int floor = Floor();
    ASSERT_EQ(decalManager->AddDecal(LeafAt(kDecalFloorPoint, kDecalUp), floor, kDecalFloorPoint, kDecalUp, 0, 1, 0), 1);
    const tDecal& d = decalManager->GetDecal(0);
    const int shader = decalManager->GetStyle(0)->nShader;
    // Looking down at the floor of room two, then away from it.
    auto drawFrom = [&](const tVect3& eye, tVect3 dir) {
        dir = dir * (1.0f / VectLen(dir));
        tVect3 side = Cross(tVect3(0, 1, 0), dir);
        side = side * (1.0f / VectLen(side));
        cRenderCamera camera;
        camera.SetProjection(90.0f, 1.0f, 1.0f, 0.5f, 4000.0f);
        camera.SetRotation(dir, Cross(dir, side));
        camera.SetPosition(eye);
        render->SetCamera(camera);
        m_pRender->Take();
        m_world->Draw();
        int drawn = 0;
        for (const tNullFlush& f : m_pRender->Take())
            if (f.shader == shader)
                for (const tVXColor& v : f.vertices)
                    drawn += !memcmp(&v, &d.verts[0], sizeof(tVXColor));
        return drawn;
    };
    EXPECT_EQ(drawFrom(kDecalFloorPoint + tVect3(0, 60, -40), tVect3(0, -1, 0.5f)), 1);
    EXPECT_EQ(drawFrom(tVect3(160, 100, 100), tVect3(0, -0.2f, -1)), 0) << "the floor is not drawn from room one";
    quietsdelete(lightEngine);
}

TEST(DecalWeld, ClosePairsMeetAtTheirMidpointInPairOrder)
{
    struct tV
    {
        tVect3 pos;
    };
    // One vertex per piece, at 0, 0.01 and 0.02: 0 and 2 start too far apart.
    tV v[3] = {{tVect3(0, 0, 0)}, {tVect3(0.01f, 0, 0)}, {tVect3(0.02f, 0, 0)}};
    const int first[3] = {0, 1, 2}, count[3] = {1, 1, 1};
    DecalWeld(v, first, count, 3);
    // 0 and 1 meet at 0.005, which brings 0 near enough to 2 (0.0125), and
    // then 1 and 2 meet at 0.00875.
    EXPECT_NEAR(v[0].pos.x, 0.0125f, 1e-6f);
    EXPECT_NEAR(v[1].pos.x, 0.00875f, 1e-6f);
    EXPECT_NEAR(v[2].pos.x, 0.00875f, 1e-6f);
    // Vertices of one piece are never welded to each other.
    tV same[2] = {{tVect3(0, 0, 0)}, {tVect3(0.001f, 0, 0)}};
    const int f1[1] = {0}, c1[1] = {2};
    DecalWeld(same, f1, c1, 1);
    EXPECT_EQ(same[1].pos.x, 0.001f);
}
}   // namespace
