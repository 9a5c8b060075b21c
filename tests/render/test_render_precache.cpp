// The renderer's precache: everything written by one renderer comes back in
// a new one under the same handles.
#include "render_test_support.h"

namespace {
// A tank that draws from a vertex and an index buffer of its own, as the
// device backends' tanks do.
class cBufferedTank : public cRecordingParticleTank
{
public:
    explicit cBufferedTank(cRender* owner) : cRecordingParticleTank(owner) {}
    // A tank whose Init never ran still has both handles at -1 and gives nothing back. Asking
    // GetBuffer as well skips a slot that has already been emptied.
    ~cBufferedTank() override
    {
        // The renderer destroys the buffer table after the tanks; give ours back first.
        if (m_nVertexBuffer >= 0 && m_pOwner->GetBuffer(m_nVertexBuffer))
            m_pOwner->DeleteBuffer(m_nVertexBuffer);
        if (m_nIndexBuffer >= 0 && m_pOwner->GetBuffer(m_nIndexBuffer))
            m_pOwner->DeleteBuffer(m_nIndexBuffer);
    }
    void Init(int particles) override
    {
        cRecordingParticleTank::Init(particles);
        m_indices.assign(static_cast<size_t>(6 * particles), 0);
        // Four vertices and six indices per particle make two triangles each, so 3 particles need
        // 12 vertices and 18 indices. The vertex buffer is made first and takes the lower free
        // slot, which the handle numbers in the test below depend on.
        m_nVertexBuffer = m_pOwner->CreateVertexBuffer(RENDER_VERTEX_COLOR, nullptr, 4 * particles);
        m_nIndexBuffer = m_pOwner->CreateIndexBuffer(m_indices.data(), 6 * particles);
    }
    int GetVertexBuffer() override { return m_nVertexBuffer; }
    int GetIndexBuffer() override { return m_nIndexBuffer; }

    int m_nVertexBuffer = -1, m_nIndexBuffer = -1;
    // The index buffer is created on this memory, so the vector is sized once in Init and not
    // resized while the buffer exists. The destructor body deletes the buffer before this member
    // is destroyed.
    std::vector<unsigned short> m_indices;
};

// Makes buffered tanks, so that creating and restoring a tank also takes slots in the buffer
// table. It opens the capabilities to the test and counts the gamma calls.
class cTankRender : public cRecordingRender
{
public:
    using cRecordingRender::CreateParticleTank;
    tRenderCapability& Caps() { return m_caps; }
    int m_nGammaApplied = 0;
    void ApplyGamma() override
    {
        ++m_nGammaApplied;
        cRecordingRender::ApplyGamma();
    }

protected:
    // Declaring this overload hides the one-argument CreateParticleTank of the base, hence the
    // using declaration above. Init runs before the tank is stored, so its buffers already exist
    // when the slot is filled.
    void CreateParticleTank(int slot, int particles) override
    {
        cBufferedTank* tank = snew<cBufferedTank>(this);
        tank->Init(particles);
        StoreParticleTank(slot, tank);
    }
};

// Fills every stream of a tank with values that name the particle.
void FillTank(cRender& r, int handle, float seed)
{
    cRenderParticleTank* tank = r.GetParticleTank(handle);
    for (int s = 0; s < RENDER_PTANK_STREAMS; ++s)
    {
        tRenderParticleTankLockData data;
        ASSERT_EQ(r.LockParticleTank(handle, static_cast<_tRenderParticleTankFlag>(s), data), 1);
        for (int p = 0; p < tank->GetNumParticles(); ++p)
            for (uint32_t k = 0; k < data.stride / 4; ++k)
            {
                // With seed 0.5, stream 1, particle 2 and the fourth float, the value is 0.5 + 100
                // + 20 + 3 = 123.5. Seeds 0.5 and 7 keep two tanks apart: one holds only halves,
                // the other only whole numbers.
                const float value = seed + 100.0f * s + 10.0f * p + static_cast<float>(k);
                memcpy(static_cast<unsigned char*>(data.data) + p * data.stride + 4 * k, &value, 4);
            }
    }
    // The streams are locked one after another and given back with this single unlock.
    r.UnlockParticleTank(handle);
}

// Joins the tank's streams in table order into one byte string, so a single comparison covers them
// all. The cast needs a renderer whose tanks derive from cRecordingParticleTank.
std::vector<unsigned char> Streams(cRender& r, int handle)
{
    auto* tank = static_cast<cRecordingParticleTank*>(r.GetParticleTank(handle));
    std::vector<unsigned char> all;
    for (const auto& stream : tank->m_streams)
        all.insert(all.end(), stream.begin(), stream.end());
    return all;
}
}   // namespace

class cRenderPrecacheTest : public cLogTest
{
protected:
    void TearDown() override
    {
        quietsdelete(m_pOld);
        quietsdelete(m_pNew);
        // These switches are static and outlive both renderers; left on, they would leak into the
        // next test.
        cRender::m_bShowTris = cRender::m_bShowNormals = 0;
        cLogTest::TearDown();
    }
    // Held by the fixture rather than by the test body, so TearDown still deletes them when an
    // ASSERT leaves the test early.
    cTankRender* m_pOld = nullptr;
    cTankRender* m_pNew = nullptr;
};

TEST_F(cRenderPrecacheTest, BuffersTanksAndSettingsComeBackUnderTheirHandles)
{
    m_pOld = snew<cTankRender>();
    m_pOld->Init(nullptr, tRenderParam());
    EXPECT_EQ(m_pOld->GetTargetsCount(), 0);

    std::vector<unsigned short> indices = {0, 1, 2, 2, 1, 3};
    std::vector<tVXColor> vertices(4);
    EXPECT_EQ(m_pOld->CreateIndexBuffer(indices.data(), 6), 0);
    EXPECT_EQ(m_pOld->CreateVertexBuffer(RENDER_VERTEX_COLOR, vertices.data(), 4), 1);
    EXPECT_EQ(m_pOld->CreateIndexBuffer(indices.data(), 3), 2);
    // The hole at 1 is filled by the next buffer created, so tank A gets 1 and 3 instead of two
    // neighbouring slots.
    m_pOld->DeleteBuffer(1);
    const int tankA = m_pOld->CreateParticleTank(3);   // buffers 1 and 3
    const int tankB = m_pOld->CreateParticleTank(2);   // buffers 4 and 5
    const int tankC = m_pOld->CreateParticleTank(1);   // buffers 6 and 7
    m_pOld->DeleteParticleTank(tankB);                 // its buffers go with it: slots 4 and 5 empty
    FillTank(*m_pOld, tankA, 0.5f);
    FillTank(*m_pOld, tankC, 7.0f);
    tVect2 centre(3.0f, -4.0f);
    m_pOld->GetParticleTank(tankA)->SetCenter(centre);
    m_pOld->GetParticleTank(tankA)->SetDrawingParticleCount(2);
    // Eight slots were used and two emptied: 0 and 2 belong to the caller, 1, 3, 6 and 7 to tanks
    // A and C.
    ASSERT_EQ(m_pOld->GetBuffersCount(), 6);

    m_pOld->SetGamma(0.8f, 0.9f, 1.1f);
    m_pOld->SetBrightness(0.1f, 0.2f, 0.3f);
    m_pOld->SetContrast(1.5f, 1.25f, 1.0f);
    m_pOld->EnableFog(0x00336699, 5.0f, 250.0f);
    cRenderTarget back, chain, offscreen;
    m_pOld->CreateTarget(640, 480, nullptr, back, 1);   // the back buffer: not recorded
    // The window handle is a made-up value that is only compared later. The last argument asks for
    // a depth surface: 0 here, 1 for the offscreen target.
    m_pOld->CreateTarget(320, 200, reinterpret_cast<HWND>(0x1234), chain, 0);
    m_pOld->CreateTarget(64, 32, nullptr, offscreen, 1);
    cRenderCamera camera;
    camera.SetPosition(tVect3(1.0f, 2.0f, 3.0f));
    camera.SetFov(70.0f);
    m_pOld->SetCamera(camera);
    tRenderLight light = {};
    light.type = RENDER_LIGHT_SPOT;
    light.diffuse = tColor(0.5f, 0.25f, 1.0f, 1.0f);
    light.position = tVect3(9.0f, 8.0f, 7.0f);
    light.phi = 0.75f;
    m_pOld->SetLight(2, light);
    m_pOld->SetAmbient(0xFF204060u);
    // Gives the old renderer a light count, which must not turn up in the new one.
    m_pOld->ApplyLights(3);
    cRender::m_bShowTris = 1;
    cRender::m_bShowNormals = 1;

    const int size = m_pOld->GetPrecacheSize();
    // The 64 extra bytes are a guard: Precache may write no further than GetPrecacheSize
    // announced, so they must still read 0xEE afterwards.
    std::vector<unsigned char> block(static_cast<size_t>(size) + 64, 0xEE);
    m_pOld->Precache(block.data());
    for (size_t i = static_cast<size_t>(size); i < block.size(); ++i)
        ASSERT_EQ(block[i], 0xEE) << "written past the size at " << i;
    // Reads the low 16 bits of the count at the start of the block, low byte first. Of the six
    // live buffers, four belong to tanks, which leaves 2.
    const int32_t buffersRecorded = block[0] | block[1] << 8;
    EXPECT_EQ(buffersRecorded, 2);   // the tanks' buffers are not recorded

    // Cleared so that the checks at the end see what Restore wrote, not what the old renderer's
    // settings left in the statics.
    cRender::m_bShowTris = cRender::m_bShowNormals = 0;
    m_pNew = snew<cTankRender>();
    m_pNew->Init(nullptr, tRenderParam());
    m_pNew->Caps().bFullScreenGamma = 1;
    // The old renderer stays alive beside the new one, because the checks below compare the two
    // object by object.
    m_pNew->Restore(block.data());

    // Buffers 0 and 2 from the callers' data; the tanks made theirs again.
    for (int handle : {0, 2})
    {
        cRenderBuffer* before = m_pOld->GetBuffer(handle);
        cRenderBuffer* after = m_pNew->GetBuffer(handle);
        ASSERT_NE(after, nullptr) << handle;
        // The same address is expected, so the callers' arrays have to outlive both renderers.
        EXPECT_EQ(after->GetSource(), before->GetSource());
        EXPECT_EQ(after->GetSize(), before->GetSize());
        EXPECT_EQ(after->GetType(), before->GetType());
    }
    EXPECT_EQ(m_pNew->GetParticleTanksCount(), 2);
    for (int handle : {tankA, tankC})
    {
        ASSERT_NE(m_pNew->GetParticleTank(handle), nullptr) << handle;
        EXPECT_EQ(Streams(*m_pNew, handle), Streams(*m_pOld, handle)) << handle;
        auto* tank = static_cast<cBufferedTank*>(m_pNew->GetParticleTank(handle));
        EXPECT_NE(m_pNew->GetBuffer(tank->GetVertexBuffer()), nullptr);
    }
    // The deleted tank's slot must stay empty; closing the gap would move tank C to another
    // handle.
    EXPECT_EQ(m_pNew->GetParticleTank(tankB), nullptr);
    EXPECT_EQ(m_pNew->GetParticleTank(tankA)->GetDrawingParticleCount(), 2);
    EXPECT_EQ(m_pNew->GetParticleTank(tankA)->GetCenter().x, 3.0f);
    EXPECT_EQ(m_pNew->GetParticleTank(tankA)->GetCenter().y, -4.0f);

    EXPECT_EQ(m_pNew->m_nGammaApplied, 1);
    tRenderGammaRamp oldRamp, newRamp;
    m_pOld->BuildGammaRamp(oldRamp);
    m_pNew->BuildGammaRamp(newRamp);
    // Comparing the finished ramps covers gamma, brightness and contrast of all three channels at
    // once.
    EXPECT_EQ(0, memcmp(&oldRamp, &newRamp, sizeof(oldRamp)));
    EXPECT_EQ(m_pNew->GetFog(), 1);
    EXPECT_EQ(m_pNew->GetFogColor(), 0x00336699u);
    EXPECT_EQ(m_pNew->GetFogStart(), 5.0f);
    EXPECT_EQ(m_pNew->GetFogEnd(), 250.0f);
    ASSERT_EQ(m_pNew->GetTargetsCount(), 2);
    // The back buffer was created first but is left out, so the window's target is number 0 and
    // the offscreen one number 1.
    EXPECT_EQ(m_pNew->GetTarget(0).m_nWidth, 320);
    EXPECT_EQ(m_pNew->GetTarget(0).m_hWnd, reinterpret_cast<HWND>(0x1234));
    EXPECT_EQ(m_pNew->GetTarget(0).m_pDepth, nullptr);
    EXPECT_EQ(m_pNew->GetTarget(1).m_nHeight, 32);
    EXPECT_NE(m_pNew->GetTarget(1).m_pDepth, nullptr);
    EXPECT_TRUE(VectNear(m_pNew->GetCameraPos(), tVect3(1.0f, 2.0f, 3.0f)));
    EXPECT_FLOAT_EQ(m_pNew->GetCamera().GetFov(), 70.0f);
    EXPECT_EQ(m_pNew->GetLightsCount(), 0);   // the count is the backend's, kept as it was
    EXPECT_EQ(m_pNew->GetAmbient(), 0xFF204060u);
    EXPECT_EQ(m_pNew->GetLight(2).type, RENDER_LIGHT_SPOT);
    EXPECT_EQ(m_pNew->GetLight(2).diffuse.b, 1.0f);
    EXPECT_EQ(m_pNew->GetLight(2).position.y, 8.0f);
    EXPECT_EQ(m_pNew->GetLight(2).phi, 0.75f);
    EXPECT_EQ(cRender::m_bShowTris, 1);
    EXPECT_EQ(cRender::m_bShowNormals, 1);
}

TEST_F(cRenderPrecacheTest, AnEmptyRendererWritesNoRecords)
{
    m_pOld = snew<cTankRender>();
    m_pOld->Init(nullptr, tRenderParam());
    cRenderTarget back;
    m_pOld->CreateTarget(640, 480, nullptr, back, 1);
    const int size = m_pOld->GetPrecacheSize();
    // Filled with 0xEE so that a count reading 0 must have been written by Precache.
    std::vector<unsigned char> block(static_cast<size_t>(size), 0xEE);
    m_pOld->Precache(block.data());
    EXPECT_EQ(block[0], 0);   // buffers
    EXPECT_EQ(block[4], 0);   // tanks
    // The offset 60 holds only here, where no buffer or tank records add to the block.
    EXPECT_EQ(block[8 + 36 + 16], 0);   // targets after the back buffer
    m_pNew = snew<cTankRender>();
    m_pNew->Init(nullptr, tRenderParam());
    m_pNew->Restore(block.data());
    EXPECT_EQ(m_pNew->GetBuffersCount(), 0);
    EXPECT_EQ(m_pNew->GetParticleTanksCount(), 0);
    EXPECT_EQ(m_pNew->GetTargetsCount(), 0);
}
