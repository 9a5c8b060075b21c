// The null renderer: its capabilities and their Lua globals, factories,
// buffers, particle tanks, the batch, frames, targets and z-buffers.
#include <vector>

#include "null_render_support.h"
#include "render/render_screenshot.h"

namespace {

using cRenderNullTest = cNullRenderTest;

TEST_F(cRenderNullTest, CapabilitiesAndTheirGlobals)
{
    const tRenderCapability& caps = render->GetCapability();
    EXPECT_EQ(caps.bTnl, 0);
    EXPECT_EQ(caps.nTextureMaxWidth, 256);
    EXPECT_EQ(caps.nTextureMaxHeight, 256);
    EXPECT_EQ(caps.nTextureMaxAspectRatio, 1);
    EXPECT_EQ(caps.bTexturePowOfTwo, 1);
    EXPECT_EQ(caps.bSquareTexture, 1);
    EXPECT_EQ(caps.bPostProcessing, 1);
    EXPECT_EQ(caps.nMaxStages, 2);
    EXPECT_EQ(caps.nTextureMemory, 0x2000000);
    // Of the eight stage operations just two may be reported, and the loop checks the other six
    // for 0 as well.
    for (int op = 0; op < 8; ++op)
        EXPECT_EQ(caps.bStageOperation[op], op == SHADER_ADD || op == SHADER_MODULATE ? 1 : 0) << op;
    EXPECT_EQ(caps.bCubeMap, 0);
    EXPECT_EQ(caps.bCompressedTextures, 0);

    // The shader manager made after the renderer sees them as globals; a
    // renderer initialised while the manager exists exports them again.
    struct
    {
        const char* name;
        double value;
    } globals[] = {{"bCapsTnl", 0},           {"nCapsTextureMaxWidth", 256}, {"nCapsTextureMaxHeight", 256},
                   {"bCapsPostProcessing", 1}, {"nCapsMaxStages", 2},         {"nCapsTextureMemory", 0x2000000},
                   {"bCapsCubeMap", 0},        {"bCapsTexturePowOfTwo", 1}};
    for (const auto& g : globals)
        EXPECT_EQ(Global(g.name), g.value) << g.name;
    // Spoils one global with 7, so that reading 2 after Init can only come from a new export and
    // not from the value left by the fixture.
    lua_pushnumber(shaderManager->GetLuaState(), 7);
    lua_setglobal(shaderManager->GetLuaState(), "nCapsMaxStages");
    m_pRender->Init(nullptr, render->GetParams());
    EXPECT_EQ(Global("nCapsMaxStages"), 2);

    // The factories make null objects.
    cShader* shader = cShader::m_pInstanceFunction();
    // The factory returns the base type; the dynamic_cast is null unless the object really is of
    // the null renderer's class.
    EXPECT_NE(dynamic_cast<cShaderNULL*>(shader), nullptr);
    sdelete(shader);
    cShaderPass* pass = cShaderPass::m_pInstanceFunction();
    EXPECT_NE(dynamic_cast<cShaderPassNULL*>(pass), nullptr);
    sdelete(pass);
    cTexture* texture = cTexture::m_pInstanceFunction();
    cTextureNULL* nullTexture = dynamic_cast<cTextureNULL*>(texture);
    ASSERT_NE(nullTexture, nullptr);
    tRect<int> rect(0, 0, 4, 4);
    // Both outputs start with recognisable values, the address of rect and 77, because a refused
    // Lock must leave them as they were. This differs from the buffers, whose failed Lock sets the
    // pointer to null.
    unsigned char* bits = reinterpret_cast<unsigned char*>(&rect);
    int pitch = 77;
    EXPECT_EQ(nullTexture->Lock(rect, bits, pitch), 0);
    EXPECT_EQ(bits, reinterpret_cast<unsigned char*>(&rect)) << "outputs untouched";
    EXPECT_EQ(pitch, 77);
    EXPECT_EQ(nullTexture->Unlock(), 0);
    sdelete(texture);
}

TEST_F(cRenderNullTest, BuffersKeepTheirSourceAndLockIntoScratch)
{
    // Each vertex differs in x and in the low bits of its colour, so the later memcmp also notices
    // vertices that were copied to the wrong place.
    std::vector<tVXColor> data(100);
    for (int i = 0; i < 100; ++i)
        data[i] = tVXColor{tVect3(float(i), 0, 0), 0xFF000000u + unsigned(i), 0, 0};
    const int handle = render->CreateBuffer(RENDER_BUFFER_COLOR, data.data(), 100);
    EXPECT_EQ(handle, 0);
    cRenderBuffer* buffer = render->GetBuffer(handle);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetType(), RENDER_BUFFER_COLOR);
    EXPECT_EQ(buffer->GetSize(), 100);
    EXPECT_EQ(buffer->GetSource(), data.data());
    // The reported memory size is 0 although the buffer holds a scratch block as large as its
    // source.
    EXPECT_EQ(buffer->GetMemSize(), 0);

    // A lock hands out the buffer's bytes (a copy of the source) to write through.
    const size_t bytes = 100 * sizeof(tVXColor);
    EXPECT_EQ(static_cast<cRenderBufferNULL*>(buffer)->GetScratchBytes(), bytes);
    void* out = nullptr;
    // A length of 0 is accepted at offset 0 and the whole block may then be used; the same length
    // at the very end of the buffer is refused further down.
    ASSERT_EQ(buffer->Lock(out, 0, 0), 1);
    EXPECT_EQ(buffer->IsLocked(), 1);
    EXPECT_EQ(memcmp(out, data.data(), bytes), 0);
    memset(out, 0xAB, bytes);
    buffer->Unlock();
    EXPECT_EQ(buffer->IsLocked(), 0);
    // Locks just the last four bytes, so out[3] is the final byte of the buffer. Finding 0xAB
    // there shows that the earlier write survived Unlock and that the offset is added to the
    // block's start.
    ASSERT_EQ(buffer->Lock(out, int(bytes) - 4, 4), 1);
    EXPECT_EQ(static_cast<unsigned char*>(out)[3], 0xAB) << "the same block";
    buffer->Unlock();

    // Ranges outside the buffer give nothing.
    size_t mark = 0;
    for (auto range : {std::pair<int, int>{-1, 4}, {0, int(bytes) + 1}, {int(bytes), 0}, {8, -1}})
    {
        // Gives out a non-null value before each try, so the null found afterwards must have been
        // stored by Lock. Only the address of mark is used here; its value stays 0 for the log
        // search below.
        out = &mark;
        EXPECT_EQ(buffer->Lock(out, range.first, range.second), 0) << range.first << " " << range.second;
        EXPECT_EQ(out, nullptr);
    }
    // Counting from position 0 covers the log so far, and the four refused ranges give one line
    // each.
    EXPECT_EQ(LogLinesSince(mark, "cRenderBufferNULL::Lock: bytes"), 4);

    // An index buffer without source locks zeros; an empty one nothing.
    const int indices = render->CreateIndexBuffer(nullptr, 6);
    // Six 16-bit indices take 12 bytes, so this locks the whole buffer and out[5] is its last
    // index.
    ASSERT_EQ(render->GetBuffer(indices)->Lock(out, 0, 12), 1);
    EXPECT_EQ(static_cast<unsigned short*>(out)[5], 0);
    const int empty = render->CreateBuffer(RENDER_BUFFER_INDEX16, nullptr, 0);
    EXPECT_EQ(render->GetBuffer(empty)->Lock(out, 0, 0), 0);
    render->DeleteBuffer(handle);
    // Three buffers were made and one deleted. Unlike a render target, a deleted buffer no longer
    // counts.
    EXPECT_EQ(render->GetBuffersCount(), 2);
}

TEST_F(cRenderNullTest, ParticleTanksOwnTheirStreams)
{
    const int handle = render->CreateParticleTank(10);
    EXPECT_EQ(render->GetParticleTanksCount(), 1);
    cRenderParticleTank* tank = render->GetParticleTank(handle);
    ASSERT_NE(tank, nullptr);
    EXPECT_EQ(tank->GetNumParticles(), 10);
    EXPECT_EQ(tank->GetDrawingParticleCount(), 10);
    // Two triangles for each particle: 10 particles give 20.
    EXPECT_EQ(tank->GetNumTriangles(), 20);
    EXPECT_EQ(tank->GetIndexBuffer(), -1);
    EXPECT_EQ(tank->GetVertexBuffer(), -1);
    // Bytes per particle in each stream, in the order of the stream flags. With 10 particles the
    // first stream needs 120 bytes and the last 160.
    const unsigned strides[RENDER_PTANK_STREAMS] = {12, 8, 4, 4, 16};
    for (int s = 0; s < RENDER_PTANK_STREAMS; ++s)
    {
        tRenderParticleTankLockData data = {};
        ASSERT_EQ(render->LockParticleTank(handle, _tRenderParticleTankFlag(s), data), 1);
        EXPECT_EQ(data.stride, strides[s]);
        ASSERT_NE(data.data, nullptr);
        // Writes every byte the stride promises, so a stream allocated too short would be overrun
        // here, where a memory checker can see it.
        memset(data.data, s + 1, strides[s] * 10);   // the whole stream is the tank's
    }
    unsigned char marker = 0;
    tRenderParticleTankLockData kept = {&marker, 99};
    // A flag that names no stream still returns 1, so the return value alone does not tell a
    // caller that data was filled in.
    EXPECT_EQ(tank->Lock(_tRenderParticleTankFlag(7), kept), 1);
    EXPECT_EQ(kept.stride, 99u) << "another stream leaves the data alone";
    tVect2 centre(3, 4);
    tank->SetCenter(centre);
    EXPECT_EQ(tank->GetCenter().y, 4.0f);
    // Lowers the number to draw without touching the tank's capacity of 10.
    tank->SetDrawingParticleCount(4);
    EXPECT_EQ(tank->GetDrawingParticleCount(), 4);
    render->DrawParticleTank(handle, 2);
    render->DeleteParticleTank(handle);
}

TEST_F(cRenderNullTest, BatchesFlushEmptyAndFramesCountOnlyByFlip)
{
    // The division rounds down, so the vertices can fill the byte limit but not pass it; the
    // indices match their limit exactly.
    std::vector<tVXColor> v(RENDER_BATCH_VERTEX_BYTES / sizeof(tVXColor));
    std::vector<unsigned short> idx(RENDER_BATCH_INDICES);
    render->SetShader(1);
    // A change of vertex kind could cause a flush of its own. Sending a small batch of the same
    // kind and shader first leaves the size limits as the only thing the big push can trip.
    render->PushDynamicElements(v.data(), 3, idx.data(), 3, RENDER_VERTEX_COLOR, 1);   // the batch's kind
    render->Flush();
    // Drops the record of the warm-up flush; the counter cannot be cleared, so its value is
    // remembered in before instead.
    m_pRender->m_flushes.clear();
    const int before = render->GetFlushesCount();
    render->PushDynamicElements(v.data(), int(v.size()), idx.data(), int(idx.size()), RENDER_VERTEX_COLOR, 1);
    EXPECT_EQ(render->GetFlushesCount(), before) << "reaching the limits exactly does not flush";
    render->Flush();
    EXPECT_EQ(render->GetFlushesCount(), before + 1);
    EXPECT_EQ(m_pRender->m_flushes.size(), 1u);
    // Flushing an empty batch still raises the counter, from before + 1 to before + 2, but hands
    // no batch to the backend, so m_flushes stays at one entry.
    render->Flush();
    EXPECT_EQ(render->GetFlushesCount(), before + 2);
    EXPECT_EQ(m_pRender->m_flushes.size(), 1u) << "the batch was left empty";

    // Frames: BeginFrame opens nothing, so a screenshot is not refused for it.
    EXPECT_EQ(render->BeginFrame(0xFF00FF00u), 1);
    EXPECT_EQ(render->GetFrameBegin(), 0);
    // The callback belongs to the class and not to this renderer, so it has to be removed again
    // below or it would stay registered for later tests.
    cRender::RegisterScreenShotCallBack([](void*) {});
    render->TakeScreenShot();
    EXPECT_EQ(LogText().find("ScreenShot can not be take inside"), std::string::npos);
    cRender::RegisterScreenShotCallBack(nullptr);
    // Ending a frame with 0 does not flip and leaves the frame number at 0; the three calls with 1
    // then bring it to 3.
    render->EndFrame(0);
    EXPECT_EQ(render->GetCurrentFrame(), 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(render->EndFrame(1), 1);
    EXPECT_EQ(render->GetCurrentFrame(), 3u);

    // Lights are stored, never applied.
    tRenderLight light = {};
    render->SetLight(0, light);
    render->ApplyLights(1);
    EXPECT_EQ(render->GetLightsCount(), 0);
    EXPECT_EQ(render->GetLightsOfType(0), 0);
}

TEST_F(cRenderNullTest, TargetsOnlyInAWindowAndZBuffersWithoutRecords)
{
    // A made-up handle is enough because the null renderer opens no window; here it serves as the
    // key by which SetActiveChain finds the target.
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
    cRenderTarget target;
    // Width 0 and height -3 are both raised to 1, which is why the rectangle ends at 1.0 in both
    // directions.
    EXPECT_EQ(m_pRender->CreateTarget(0, -3, window, target, 1), 1);
    EXPECT_EQ(target.m_rect.right, 1.0f);
    EXPECT_EQ(target.m_rect.bottom, 1.0f);
    EXPECT_EQ(target.m_hWnd, window);
    EXPECT_NE(target.m_pDepth, nullptr);
    EXPECT_EQ(render->GetTargetsCount(), 1);
    EXPECT_EQ(render->SetActiveChain(window), 1);
    // The entry outlives the target, so the count checked after the full-screen attempt is still 1
    // and not 0.
    m_pRender->DeleteTarget(target);
    EXPECT_EQ(render->GetTargetsCount(), 1) << "a deleted target stays in the table";

    // Works on a copy of the parameters; the renderer sees the full-screen setting only through
    // SetParams.
    tRenderParam fullScreen = render->GetParams();
    fullScreen.bWindowed = 0;
    render->SetParams(fullScreen);
    cRenderTarget other;
    // The size is valid this time, so the refusal comes from the full-screen setting, and a
    // refused target adds no entry to the table.
    EXPECT_EQ(m_pRender->CreateTarget(64, 64, window, other, 0), 0);
    EXPECT_EQ(render->GetTargetsCount(), 1);

    // The null backend makes no z-buffer record: the index it is given
    // reads nothing and deleting it only logs.
    const int z = render->CreateZBuffer(64, 64, PF_D16);
    EXPECT_EQ(render->GetZBuffer(z), nullptr);
    render->DeleteZBuffer(z);
    size_t mark = 0;
    // One line comes from GetZBuffer and one from DeleteZBuffer.
    EXPECT_EQ(LogLinesSince(mark, "no z-buffer"), 2);
}

}   // namespace
