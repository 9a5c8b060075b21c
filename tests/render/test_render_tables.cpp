/*
 * Checks the tables the renderer keeps for buffers, particle tanks, depth buffers and window
 * targets, and the state it holds for fog, lights, camera, frames and capabilities. Buffers, tanks
 * and depth buffers are known by slot number: deleting empties the slot, and the next create takes
 * the first free one. Targets are a list that closes up, so they are looked up by window instead.
 * Stale handles must leave the tables as they were. The recording backend notes the calls that
 * reach it, which lets the tests check what was passed on and in which order.
 */
#include <cstdlib>
#include <string>

#include "io/lua_layer.h"
#include "math/constants.h"
#include "platform/window.h"
#include "render_test_support.h"

namespace {

TEST_F(cRenderTest, BufferHandlesReuseTheFirstFreeSlot)
{
    float data[30] = {};
    EXPECT_EQ(render->CreateVertexBuffer(RENDER_VERTEX_MESH, data, 3), 0);
    EXPECT_EQ(render->CreateBuffer(RENDER_BUFFER_COLOR, data, 5), 1);
    EXPECT_EQ(render->CreateIndexBuffer(reinterpret_cast<unsigned short*>(data), 6), 2);
    EXPECT_EQ(render->GetBuffersCount(), 3);
    render->DeleteBuffer(1);
    EXPECT_EQ(render->GetBuffersCount(), 2);
    EXPECT_EQ(render->GetBuffer(1), nullptr);
    // Deleting twice must not lower the count again, or it would no longer match the live buffers.
    render->DeleteBuffer(1);   // already empty: the count stays
    render->DeleteBuffer(7);
    render->DeleteBuffer(-1);
    EXPECT_EQ(render->GetBuffersCount(), 2);
    // The new buffer goes into the hole at 1, so the handles 0 and 2 stay valid and the list does
    // not grow.
    EXPECT_EQ(render->CreateBuffer(RENDER_BUFFER_BSP, data, 2), 1);
    EXPECT_EQ(render->GetBuffersCount(), 3);
    EXPECT_EQ(render->GetNumBufferList(), 3);
    cRenderBuffer* mesh = render->GetBuffer(0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetType(), RENDER_BUFFER_MESH);
    EXPECT_EQ(mesh->GetSize(), 3);
    // Three mesh vertices of 32 bytes each.
    EXPECT_EQ(mesh->GetMemSize(), 96);
    EXPECT_EQ(mesh->GetSource(), data);
    EXPECT_EQ(render->GetBuffer(2)->GetType(), RENDER_BUFFER_INDEX16);
    EXPECT_EQ(render->LoadBuffer(nullptr), -1);   // no backend loads buffers
    EXPECT_EQ(render->GetBuffersCount(), 3);
    const std::string log = LogText();
    // One message each for the second delete of 1, for 7 and for -1.
    EXPECT_EQ(CountOf(log, "cRender::DeleteBuffer: no buffer"), 3) << log;
    EXPECT_NE(log.find("[RENDER  ] cRender::GetBuffer: no buffer 1\n"), std::string::npos);
}

TEST_F(cRenderTest, ParticleTanks)
{
    EXPECT_EQ(render->CreateParticleTank(10), 0);
    EXPECT_EQ(render->CreateParticleTank(4), 1);
    EXPECT_EQ(render->GetParticleTanksCount(), 2);
    cRenderParticleTank* tank = render->GetParticleTank(0);
    ASSERT_NE(tank, nullptr);
    EXPECT_EQ(tank->GetNumParticles(), 10);
    // Two triangles per particle.
    EXPECT_EQ(tank->GetNumTriangles(), 20);
    tRenderParticleTankLockData lock = {nullptr, 0};
    EXPECT_EQ(render->LockParticleTank(0, RENDER_PTANK_UVRECT, lock), 1);
    // Sixteen bytes per particle, the room of four floats.
    EXPECT_EQ(lock.stride, 16u);
    render->UnlockParticleTank(0);
    render->DrawParticleTank(1, 6);
    render->DeleteParticleTank(0);
    EXPECT_EQ(render->GetParticleTanksCount(), 1);
    EXPECT_EQ(render->CreateParticleTank(2), 0);
    // Stale handles: nothing happens, Lock gives 0.
    render->DeleteParticleTank(5);
    render->DrawParticleTank(-1, 6);
    EXPECT_EQ(render->LockParticleTank(9, RENDER_PTANK_POSITION, lock), 0);
    EXPECT_EQ(render->GetParticleTanksCount(), 2);
    // Only the draw with a live handle reached the backend; the one with -1 stopped in the
    // renderer.
    EXPECT_EQ(m_pRender->m_calls, (std::vector<std::string>{"DrawParticleTank 6"}));
    // The delete of 5, the draw of -1 and the lock of 9.
    EXPECT_EQ(CountOf(LogText(), ": no particle tank"), 3);
}

TEST_F(cRenderTest, ZBuffersAreSharedBySizeAndFormat)
{
    const int a = render->CreateZBuffer(256, 256, PF_D24S8);
    // The same size and format give the same record with one more reference, so each create needs
    // its own delete. Another format gets a record of its own.
    EXPECT_EQ(render->CreateZBuffer(256, 256, PF_D24S8), a);
    EXPECT_EQ(render->GetZBufferRecord(a)->m_nRefCount, 2);
    const int b = render->CreateZBuffer(256, 256, PF_D16);
    EXPECT_NE(b, a);
    EXPECT_EQ(render->GetZBufferCount(), 2);
    void* surface = render->GetZBuffer(a);
    ASSERT_NE(surface, nullptr);
    render->DeleteZBuffer(a);   // one reference left: the surface stays
    EXPECT_EQ(render->GetZBuffer(a), surface);
    EXPECT_TRUE(m_pRender->m_calls.empty());
    // The overload taking a surface finds the record by its pointer. The backend is asked to
    // release the surface only now, with the last reference.
    render->DeleteZBuffer(surface);   // by surface: the last reference
    EXPECT_EQ(m_pRender->m_calls.size(), 1u);
    EXPECT_EQ(render->GetZBufferCount(), 1);
    const cRenderZBuffer* freed = render->GetZBufferRecord(a);
    EXPECT_EQ(freed->m_pSurface, nullptr);
    // A freed record goes back to a count of 1, so the count does not show that it is free; the
    // null surface and zero width do.
    EXPECT_EQ(freed->m_nRefCount, 1);
    EXPECT_EQ(freed->m_nWidth, 0);
    // The freed record is taken first; bad indices and surfaces change nothing.
    EXPECT_EQ(render->CreateZBuffer(64, 32, PF_D16), a);
    render->DeleteZBuffer(9);
    render->DeleteZBuffer(static_cast<void*>(nullptr));
    render->DeleteZBuffer(reinterpret_cast<void*>(0x5));
    EXPECT_EQ(render->GetZBuffer(-1), nullptr);
    EXPECT_EQ(render->GetZBufferCount(), 2);
    // Still the one release from above: neither the reuse of the record nor the three bad deletes
    // reached the backend.
    EXPECT_EQ(m_pRender->m_calls.size(), 1u);
}

TEST_F(cRenderTest, ReallocBuffersDropsAllButZBufferZero)
{
    float data[12] = {};
    render->CreateVertexBuffer(RENDER_VERTEX_COLOR, data, 2);
    render->CreateVertexBuffer(RENDER_VERTEX_COLOR, data, 2);
    render->CreateParticleTank(8);
    // The first depth buffer takes index 0, the only one that survives ReallocBuffers.
    const int first = render->CreateZBuffer(640, 480, PF_D24S8);
    render->CreateZBuffer(128, 128, PF_D24S8);
    void* kept = render->GetZBuffer(first);
    cRenderTarget target;
    render->CreateTarget(320, 200, nullptr, target, 0);
    // Buffers, tanks and the other depth buffers are dropped together with their slots, so handles
    // from before this call are void. Targets stay.
    render->ReallocBuffers();
    // The dropped objects are gone (the sanitizer build checks for leaks).
    EXPECT_EQ(render->GetBuffersCount(), 0);
    EXPECT_EQ(render->GetParticleTanksCount(), 0);
    EXPECT_EQ(render->GetNumBufferList(), 0);
    EXPECT_EQ(render->GetNumParticleTankList(), 0);
    EXPECT_EQ(render->GetZBufferCount(), 1);
    EXPECT_EQ(render->GetNumZBufferList(), 1);
    EXPECT_EQ(render->GetZBuffer(0), kept);
    EXPECT_EQ(m_pRender->m_calls.size(), 1u);   // the second surface was given back
    EXPECT_EQ(render->GetTargetsCount(), 1);
    // Numbering starts again at 0, because the list itself was emptied and not just its slots.
    EXPECT_EQ(render->CreateVertexBuffer(RENDER_VERTEX_COLOR, data, 2), 0);
}

// Two windows of the offscreen video driver.
class cRenderChainTest : public cRenderTest
{
protected:
    void SetUp() override
    {
        // The last argument 0 keeps a driver already chosen in the environment. It is set before
        // the base SetUp and before any window is created, so that both find it in place.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        cRenderTest::SetUp();
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "RenderChainTest";
        // The class has to be registered before a window can be created from it.
        RegisterClassA(&windowClass);
        m_a = CreateWindowExA(0, "RenderChainTest", "a", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
        m_b = CreateWindowExA(0, "RenderChainTest", "b", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        // The windows go first, since a window class cannot be unregistered while windows of it
        // exist.
        DestroyWindow(m_a);
        DestroyWindow(m_b);
        UnregisterClassA("RenderChainTest", nullptr);
        cRenderTest::TearDown();
    }
    HWND m_a = nullptr, m_b = nullptr;
};

TEST_F(cRenderChainTest, ChainsAreFoundByWindow)
{
    ASSERT_NE(m_a, nullptr);
    ASSERT_NE(m_b, nullptr);
    EXPECT_EQ(render->CreateChain(m_a, 1), 1);
    EXPECT_EQ(render->CreateChain(m_b, 0), 1);
    EXPECT_EQ(render->GetTargetsCount(), 2);
    // The target takes its size from the window's client area, 200 by 100 for this window.
    EXPECT_EQ(render->GetTarget(1).m_nWidth, 200);
    // The second argument of CreateChain decides about the depth surface: 0 gave this target none,
    // 1 gave the first target one.
    EXPECT_EQ(render->GetTarget(1).m_pDepth, nullptr);
    EXPECT_NE(render->GetTarget(0).m_pDepth, nullptr);
    EXPECT_EQ(render->SetActiveChain(m_b), 1);
    EXPECT_EQ(render->GetTarget().m_hWnd, m_b);
    EXPECT_FLOAT_EQ(render->GetHeight(), 100.0f);
    const HWND unknown = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(render->SetActiveChain(unknown), 0);
    EXPECT_EQ(render->DeleteChain(unknown), 0);
    // Only the switch to a known window reached the backend; the unknown handle changed nothing.
    EXPECT_EQ(m_pRender->m_calls, (std::vector<std::string>{"SetTarget"}));
    EXPECT_EQ(render->DeleteChain(m_a), 1);
    EXPECT_EQ(render->GetTargetsCount(), 1);
    // Deleting closes the gap: the second window moves from index 1 to 0. A target index is
    // therefore not kept across DeleteChain, but the window still finds its target.
    EXPECT_EQ(render->GetTarget(0).m_hWnd, m_b);
    EXPECT_EQ(render->DeleteChain(m_a), 0);
    // A window without a client area makes no target; a bad index gives the default one.
    EXPECT_EQ(render->CreateChain(unknown, 0), 0);
    EXPECT_EQ(render->GetTarget(3).m_nWidth, 640);
    EXPECT_NE(LogText().find("cRender::GetTarget: no target 3\n"), std::string::npos);
}

TEST_F(cRenderTest, FogFlushesOnlyWhenItsLookChanges)
{
    struct
    {
        int enable;
        unsigned colour;
        float start, end;
        // The flushes expected from this step alone. The steps build on one another, so their
        // order is part of the test: turning fog on or off flushes, and so does a new colour, but
        // new distances do not.
        int flushes;
    } steps[] = {
        {0, 0, 0, 0, 0},                 // off while off
        {1, 0x808080, 10, 100, 1},       // on
        {1, 0x808080, 20, 200, 0},       // new distances only
        {1, 0x404040, 20, 200, 1},       // new colour
        {0, 0, 0, 0, 1},                 // off
        {0, 0, 0, 0, 0},                 // off again
        {1, 0x404040, 5, 50, 1},         // on with the old colour
    };
    for (const auto& s : steps)
    {
        // The counter runs on through all the steps, so each step compares the difference.
        const int calls = m_pRender->m_nFlushCalls;
        if (s.enable)
            render->EnableFog(s.colour, s.start, s.end);
        else
            render->DisableFog();
        EXPECT_EQ(m_pRender->m_nFlushCalls - calls, s.flushes);
        EXPECT_EQ(render->FogEnabled(), s.enable);
        // The rows that turn fog off carry zeros, which are not meant as the stored colour and
        // distances.
        if (s.enable)
        {
            EXPECT_EQ(render->GetFogColor(), s.colour);
            EXPECT_EQ(render->GetFogEnd(), s.end);
        }
    }
}

TEST_F(cRenderTest, LightsSortedByTypeAndAmbientClamped)
{
    struct
    {
        // The type of each of the four light slots, then the count passed to ApplyLights, and the
        // expected number and slots per type. In the first row a count of 3 looks at slots 0 to 2:
        // type 0 gets slots 0 and 2, type 2 gets slot 1, and the light in slot 3 is not listed.
        int types[4];
        int count;
        int perType[3];
        std::vector<uint16_t> lists[3];
    } cases[] = {
        {{0, 2, 0, 1}, 3, {2, 0, 1}, {{0, 2}, {}, {1}}},
        {{1, 1, 1, 1}, 4, {0, 4, 0}, {{}, {0, 1, 2, 3}, {}}},
        {{2, 0, 7, 2}, 9, {1, 0, 2}, {{1}, {}, {0, 3}}},   // at most four lights; type 7 left out
        {{0, 0, 0, 0}, 0, {0, 0, 0}, {{}, {}, {}}},
    };
    for (const auto& c : cases)
    {
        for (int i = 0; i < 4; ++i)
        {
            tRenderLight light = {};
            light.type = c.types[i];
            render->SetLight(i, light);
        }
        render->ApplyLights(c.count);
        for (int t = 0; t < 3; ++t)
        {
            // An ASSERT, because the loop below indexes both lists up to this number.
            ASSERT_EQ(render->GetLightsOfType(t), c.perType[t]) << t;
            for (int k = 0; k < c.perType[t]; ++k)
                EXPECT_EQ(render->GetLightIndices(t)[k], c.lists[t][k]);
        }
    }
    EXPECT_EQ(render->GetLight(2).type, 0);
    tRenderLight light = {};
    // Slots run from 0 to 3. The write is dropped, and reading slot -1 below still gives a light
    // of type 0.
    render->SetLight(4, light);   // no such slot
    EXPECT_EQ(render->GetLight(-1).type, 0);
    EXPECT_NE(LogText().find("light 2 has unknown type 7"), std::string::npos);

    render->SetAmbient(tColor(1.0f, 0.5f, 0.0f, 1.0f));   // r, g, b, a
    // Packed with alpha on top, then red, green and blue. 0.5 * 255 = 127.5 is cut to 0x7F.
    EXPECT_EQ(render->GetAmbient(), 0xFFFF7F00u);
    render->SetAmbient(tColor(2.0f, -1.0f, 0.5f, 1.5f));   // clamped: no spill into the neighbours
    // Red 2 becomes FF, green -1 becomes 00 and alpha 1.5 becomes FF.
    EXPECT_EQ(render->GetAmbient(), 0xFFFF007Fu);
    render->SetAmbient(0x12345678u);
    // A packed colour is stored as given, without clamping.
    EXPECT_EQ(render->GetAmbient(), 0x12345678u);
}

TEST_F(cRenderTest, CameraFramesAndStatistics)
{
    cRenderCamera camera;
    camera.SetPosRot(tVect3(1, 2, 3), tVect3(4, 2, 9), 0.0f);
    render->SetCamera(camera);
    EXPECT_EQ(m_pRender->m_calls, (std::vector<std::string>{"SetView", "SetProj"}));
    EXPECT_TRUE(VectNear(render->GetCameraPos(), tVect3(1, 2, 3)));
    EXPECT_EQ(render->GetCameraPlanes()[3].d, camera.GetPlanes()[3].d);
    EXPECT_EQ(render->GetCameraZAxis(), camera.GetZAxis());

    // Drops the two camera calls, so the list below holds only those of the frame.
    m_pRender->m_calls.clear();
    EXPECT_EQ(render->BeginFrame(0xFF102030u), 1);
    EXPECT_EQ(render->GetFrameBegin(), 1);
    EXPECT_EQ(render->EndFrame(0), 1);
    // Only the call with 1 flips the screen. After both calls the frame counter stands at 1, not
    // 2.
    EXPECT_EQ(render->EndFrame(1), 1);
    EXPECT_EQ(render->GetCurrentFrame(), 1u);
    EXPECT_EQ(m_pRender->m_calls,
              (std::vector<std::string>{"Clear 3 1 FF102030 0", "BeginFrame", "EndFrame", "EndFrame", "Flip"}));

    // These counters are static, shared by all renderers; the getters add the two paths: 5 + 7 and
    // 2 + 3.
    cRender::m_nTnlTrianglesCount = 5;
    cRender::m_nSystemTrianglesCount = 7;
    cRender::m_nTnlRenderedVertexesCount = 2;
    cRender::m_nSystemRenderedVertexesCount = 3;
    EXPECT_EQ(render->GetTriangleCount(), 12);
    EXPECT_EQ(render->GetRenderedVertexCount(), 5);
    m_pRender->SetScreenSize(1600, 900);
    // The height to width ratio measured against a 4:3 screen: 3600 / 4800 = 0.75 here, and 1 for
    // 640 by 480.
    EXPECT_FLOAT_EQ(render->GetRatio(), 900.0f * 4 / (1600.0f * 3));
    EXPECT_EQ(render->RenderSuspend(), 1);
    EXPECT_EQ(render->GetMotionBlurMappingRect().right, 0.0f);
}

TEST_F(cRenderTest, CapabilitiesBecomeLuaGlobals)
{
    lua_State* state = lua_open(64, "RenderCaps");
    ASSERT_NE(state, nullptr);
    render->ExportRenderCapability(state);
    struct
    {
        const char* name;
        double value;
    } globals[] = {
        {"bCapsCubeMap", 0},         {"bCapsMipCubeMap", 0},        {"bCapsTexturePowOfTwo", 1},
        {"bCapsSquareTexture", 1},   {"bCapsTnl", 0},               {"bCapsWBuffer", 0},
        {"bCapsEnvBumpMap", 0},      {"bCapsLumEnvBumpMap", 0},     {"nCapsTextureMaxWidth", 256},
        {"nCapsTextureMaxHeight", 256}, {"nCapsTextureMaxAspectRatio", 1}, {"nCapsMaxStages", 2},
        {"nCapsTextureMemory", 33554432}, {"bCapsProjectiveTextures", 0}, {"bCapsCompressedTextures", 0},
        {"bCapsPostProcessing", 1},
    };
    for (const auto& g : globals)
    {
        lua_getglobal(state, g.name);
        // Checked separately, because lua_tonumber gives 0 for a missing global, and the rows that
        // expect 0 would then pass.
        EXPECT_TRUE(lua_isnumber(state, -1)) << g.name;
        EXPECT_EQ(lua_tonumber(state, -1), g.value) << g.name;
        // Takes the value off again, so the stack does not grow with each global.
        lua_pop(state, 1);
    }
    lua_close(state);
    render->ExportRenderCapability(nullptr);   // logged, nothing else
}

}   // namespace
