// Resources: level chains, locks in every holdable format, argument errors,
// reference counting and the leak report.
#include <cstring>

#include "test_d3d8_support.h"

namespace {

// Checks the objects a device creates: textures, cube maps, surfaces and buffers. The tests
// compare sizes, pitches and stored bytes with values worked out by hand, and check that wrong
// arguments, double locks and overruns are refused. Lifetimes are followed through the counts that
// Release returns, the report made when a device ends and the video memory that is left. Each test
// starts with a device made in SetUp; the leak test ends that device itself and makes a second
// one.
class cResourceTest : public cD3D8Test
{
protected:
    void SetUp() override
    {
        cD3D8Test::SetUp();
        MakeDevice();
    }
};

TEST_F(cResourceTest, LevelChainsAndDxtBlockPitches)
{
    struct
    {
        // A levels value of 0 asks for the full chain down to 1 x 1.
        UINT width, height, levels;
        D3DFORMAT format;
        // The longer side decides a full chain: 256 x 64 halves from 256 to 1 in 9 levels, the
        // shorter side staying at 1 once it gets there.
        UINT expectLevels;
        // A chain with a given count can stop early: 16 x 8 with 3 levels goes 16 x 8, 8 x 4, 4 x
        // 2 and ends with 4 * 2 * 2 = 16 bytes.
        UINT lastWidth, lastHeight;
        INT pitch0;        // lock pitch of level 0
        // Sizes are in bytes, as pitch times rows. For DXT a row is a row of 4 x 4 blocks: 32 x 32
        // in DXT5 is 8 blocks of 16 bytes, pitch 128, times 8 block rows, 1024.
        UINT size0, sizeLast;
    } cases[] = {
        {256, 64, 0, D3DFMT_A8R8G8B8, 9, 1, 1, 1024, 65536, 4},
        {64, 64, 1, D3DFMT_R5G6B5, 1, 64, 64, 128, 8192, 8192},
        {16, 8, 3, D3DFMT_A4R4G4B4, 3, 4, 2, 32, 256, 16},
        {64, 32, 0, D3DFMT_DXT1, 7, 1, 1, 128, 1024, 8},      // 16 x 8 blocks of 8 bytes; 1 x 1 is one block
        {32, 32, 0, D3DFMT_DXT5, 6, 1, 1, 128, 1024, 16},
        {8, 8, 0, D3DFMT_DXT3, 4, 1, 1, 32, 64, 16},
        {16, 16, 0, D3DFMT_R8G8B8, 5, 1, 1, 48, 768, 3},
    };
    for (const auto& c : cases)
    {
        IDirect3DTexture8* texture = nullptr;
        ASSERT_EQ(m_device->CreateTexture(c.width, c.height, c.levels, 0, c.format, D3DPOOL_MANAGED, &texture), D3D_OK)
            << c.width << "x" << c.height << " " << c.format << Messages();
        EXPECT_EQ(texture->GetLevelCount(), c.expectLevels);
        D3DSURFACE_DESC desc;
        ASSERT_EQ(texture->GetLevelDesc(c.expectLevels - 1, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, c.lastWidth);
        EXPECT_EQ(desc.Height, c.lastHeight);
        EXPECT_EQ(desc.Size, c.sizeLast);
        EXPECT_EQ(desc.Type, D3DRTYPE_SURFACE);
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
        // Levels count from 0, so the level count itself is the first invalid number.
        EXPECT_EQ(texture->GetLevelDesc(c.expectLevels, &desc), D3DERR_INVALIDCALL);
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Size, c.size0);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        EXPECT_EQ(locked.Pitch, c.pitch0);
        EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        // A count of 0 shows that the descriptions and the lock left no reference behind.
        EXPECT_EQ(texture->Release(), 0u);
    }
    // Cube maps: six faces of the chain.
    IDirect3DCubeTexture8* cube = nullptr;
    ASSERT_EQ(m_device->CreateCubeTexture(32, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    // This is the number of levels, 32 down to 1, and only happens to equal the number of faces.
    EXPECT_EQ(cube->GetLevelCount(), 6u);
    IDirect3DSurface8* face = nullptr;
    // Level 5 is the last of the chain, 32 >> 5 = 1 pixel wide.
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Z, 5, &face), D3D_OK);
    D3DSURFACE_DESC desc;
    face->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 1u);
    // The face holds a reference to the cube map, so it has to go first for the cube's own Release
    // to return 0.
    face->Release();
    // Faces are numbered 0 to 5, so 6 is the first value past them.
    EXPECT_EQ(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(6), 0, &face), D3DERR_INVALIDCALL);
    EXPECT_EQ(cube->Release(), 0u);
}

TEST_F(cResourceTest, LockRoundTripsInEveryHoldableFormat)
{
    // Image surfaces can hold more than textures may use: V8U8 is accepted here but refused for a
    // texture in the argument test below.
    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5,
                                 D3DFMT_A4R4G4B4, D3DFMT_R8G8B8,   D3DFMT_DXT1,   D3DFMT_DXT3,
                                 D3DFMT_DXT5,     D3DFMT_V8U8,     D3DFMT_L6V5U5, D3DFMT_X8L8V8U8};
    for (D3DFORMAT format : formats)
    {
        IDirect3DSurface8* surface = nullptr;
        ASSERT_EQ(m_device->CreateImageSurface(16, 8, format, &surface), D3D_OK) << format;
        D3DLOCKED_RECT locked;
        ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        std::vector<uint8_t> pattern(desc.Size);
        // Since 37 is odd, the bytes repeat only after 256 steps, and adding the format shifts the
        // pattern from one format to the next. Misplaced rows or leftover data therefore show up
        // in the comparison.
        for (size_t i = 0; i < pattern.size(); i++)
            pattern[i] = static_cast<uint8_t>(i * 37 + format);
        // Copies the whole level in one go, which works because the rows follow each other without
        // padding.
        memcpy(locked.pBits, pattern.data(), pattern.size());
        EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);   // already locked
        ASSERT_EQ(surface->UnlockRect(), D3D_OK);
        EXPECT_EQ(surface->UnlockRect(), D3DERR_INVALIDCALL);
        ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Reads through a new lock, so the bytes must have survived the unlock.
        EXPECT_EQ(memcmp(locked.pBits, pattern.data(), pattern.size()), 0) << format;
        surface->UnlockRect();
        // A sub-rectangle starts at its own first pixel (block for DXT).
        RECT rect = {4, 4, 8, 8};
        ASSERT_EQ(surface->LockRect(&locked, &rect, D3DLOCK_READONLY), D3D_OK);
        // Finds pixel (4, 4) of the 16 x 8 surface. For DXT that is block (1, 1): 32 + 8 = 40 with
        // 8-byte blocks, 64 + 16 = 80 with 16-byte blocks. Otherwise Size / 8 is a row and Size /
        // 128 a pixel: with 4-byte pixels the size is 512, so 4 * 64 + 4 * 4 = 272.
        size_t offset = format == D3DFMT_DXT1 ? 1 * 32 + 8
                        : (format == D3DFMT_DXT3 || format == D3DFMT_DXT5) ? 1 * 64 + 16
                                                                            : 4 * desc.Size / 8 + 4 * desc.Size / 128;
        EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[0], pattern[offset]) << format;
        surface->UnlockRect();
        EXPECT_EQ(surface->Release(), 0u);
    }
}

TEST_F(cResourceTest, BuffersLockRangesAndRefuseOverruns)
{
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(240, D3DUSAGE_WRITEONLY, 0x142, D3DPOOL_DEFAULT, &vb), D3D_OK);
    BYTE* data = nullptr;
    // Offset and size are in bytes: 24 to 71, the second and third of the 24-byte vertices.
    ASSERT_EQ(vb->Lock(24, 48, &data, 0), D3D_OK);
    memset(data, 0xAB, 48);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);   // size 0: everything
    // Bytes 23 and 72 sit just outside the locked range and bytes 24 and 71 are its ends, so an
    // error of one byte either way is caught. The outer bytes read 0 because nothing has written
    // to them since the buffer was created.
    EXPECT_EQ(data[23], 0);
    EXPECT_EQ(data[24], 0xAB);
    EXPECT_EQ(data[71], 0xAB);
    EXPECT_EQ(data[72], 0);
    vb->Unlock();
    // 200 + 48 = 248 runs past the 240 bytes.
    EXPECT_EQ(vb->Lock(200, 48, &data, 0), D3DERR_INVALIDCALL);
    // Size 0 means the rest of the buffer, but the offset must still lie inside it.
    EXPECT_EQ(vb->Lock(241, 0, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb->Release(), 0u);

    IDirect3DIndexBuffer8* ib = nullptr;
    // Everything but the format matches a valid request, so the format value 102 is what gets
    // refused.
    EXPECT_EQ(m_device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, static_cast<D3DFORMAT>(102), D3DPOOL_DEFAULT, &ib),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(m_device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
    EXPECT_EQ(ib->Release(), 0u);
}

TEST_F(cResourceTest, ArgumentErrorsReturnInvalidCallWithALogLine)
{
    IDirect3DTexture8* t = nullptr;
    IDirect3DCubeTexture8* c = nullptr;
    IDirect3DSurface8* s = nullptr;
    IDirect3DVertexBuffer8* vb = nullptr;
    // The x range 32 + 64 = 96 goes beyond the 64-pixel target, although the viewport's size alone
    // would fit.
    const D3DVIEWPORT8 outside = {32, 0, 64, 64, 0, 1};
    // A valid matrix, so that the transform type is the only wrong argument in its row.
    const D3DMATRIX identity = sim::Transform(m_device, D3DTS_VIEW);
    // The calls run while the table is being filled, in row order, so all of them are done before
    // the loop checks the first result. A new row needs one wrong argument and a piece of its log
    // message.
    struct
    {
        const char* what;
        HRESULT result;
        // Only a part of the message, so the wording around it may change. The numbers behind some
        // rows: 8 x 8 has 4 levels, so 5 are too many, and 8 constants from register 90 would end
        // at 97, past 95.
        const char* logged;
    } cases[] = {
        {"100 x 64 under POW2", m_device->CreateTexture(100, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
         "not a power of two"},
        {"cube of 24", m_device->CreateCubeTexture(24, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &c), "power of two"},
        {"refused format", m_device->CreateTexture(64, 64, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &t), "not offered"},
        {"bump format not configured", m_device->CreateTexture(64, 64, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &t),
         "not offered"},
        {"render target managed",
         m_device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), "pool"},
        {"R5G6B5 x 8192", m_device->CreateTexture(8192, 8, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &t), "at most"},
        {"too many levels", m_device->CreateTexture(8, 8, 5, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &t), "levels"},
        {"depth of a refused format",
         m_device->CreateDepthStencilSurface(64, 64, D3DFMT_D15S1, D3DMULTISAMPLE_NONE, &s), "not offered"},
        {"image surface in a depth format", m_device->CreateImageSurface(64, 64, D3DFMT_D16, &s), "cannot be held"},
        {"vertex buffer of an unknown format",
         m_device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0x20002, D3DPOOL_DEFAULT, &vb), "vertex format"},
        {"stage 8", m_device->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_DISABLE), "stage 8"},
        {"texture on stage 9", m_device->SetTexture(9, nullptr), "stage 9"},
        {"light 8", m_device->LightEnable(8, TRUE), "light 8"},
        {"render state 300", m_device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(300), 0), "render state 300"},
        {"transform 4", m_device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(4), &identity),
         "transform 4"},
        {"viewport outside", m_device->SetViewport(&outside), "outside"},
        {"FVF with specular", m_device->SetVertexShader(0x82), "cannot be drawn"},
        {"pixel shader 5", m_device->SetPixelShader(5), "no pixel shader"},
        {"constants past c95", m_device->SetVertexShaderConstant(90, sim::VertexShaderConstant(m_device, 0), 8),
         "registers"},
        {"Reset", m_device->Reset(nullptr), "not offered"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.result, D3DERR_INVALIDCALL) << c.what;
        EXPECT_TRUE(Logged(c.logged)) << c.what << ": " << Messages();
    }
    // The refused creations must leave the caller's pointers alone. Outside the loop, c is the
    // cube map again and not a table row.
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(vb, nullptr);
    // The engine invalidates its cache with 0xFFFFFFFF: any value of a state is kept.
    EXPECT_EQ(m_device->SetRenderState(D3DRS_ZENABLE, 0xFFFFFFFF), D3D_OK);
    EXPECT_EQ(sim::RenderState(m_device, D3DRS_ZENABLE), 0xFFFFFFFFu);
    EXPECT_EQ(m_device->SetTextureStageState(5, D3DTSS_RESULTARG, 0xFFFFFFFF), D3D_OK);
}

TEST_F(cResourceTest, LeakReportNamesWhatWasNeverReleased)
{
    IDirect3DTexture8* kept = nullptr;
    IDirect3DTexture8* released = nullptr;
    ASSERT_EQ(m_device->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &kept), D3D_OK);
    ASSERT_EQ(m_device->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &released), D3D_OK);
    // The id is kept as text for comparing with the report after the device has ended.
    std::string keptId = sim::ObjectId(kept);
    // A surface taken from a texture holds the texture.
    IDirect3DSurface8* level = nullptr;
    ASSERT_EQ(released->GetSurfaceLevel(0, &level), D3D_OK);
    // The remaining reference belongs to the level surface. Releasing that surface next frees the
    // texture as well, so it must not appear in the report.
    EXPECT_EQ(released->Release(), 1u);
    EXPECT_EQ(level->Release(), 0u);
    // A texture bound to a stage is held by the device until the device ends.
    ASSERT_EQ(m_device->SetTexture(0, kept), D3D_OK);
    // The device's count reaches 0 although a texture is still alive: resources do not keep the
    // device alive.
    EXPECT_EQ(m_device->Release(), 0u);
    // The pointer is dead after the release above and must not be used again.
    m_device = nullptr;
    // Exactly one entry, for kept; the other texture was fully released before the device ended.
    ASSERT_EQ(sim::LastLeakReport().size(), 1u);
    // Position 0 means that the entry starts with this text; more may follow it.
    EXPECT_EQ(sim::LastLeakReport()[0].find(keptId + " (texture 32 x 32, 1 level, A8R8G8B8, MANAGED)"), 0u)
        << sim::LastLeakReport()[0];
    EXPECT_TRUE(Logged(keptId + " (texture")) << Messages();
    // The orphan refuses work and can still be released.
    D3DLOCKED_RECT locked;
    EXPECT_EQ(kept->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    // The device gave up its stage binding when it ended, so the test's own reference is the last
    // one.
    EXPECT_EQ(kept->Release(), 0u);

    // Everything released: an empty report.
    m_d3d->Release();
    // A second device shows that the report is made anew for each device and does not carry over
    // the earlier leak.
    MakeDevice();
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &vb), D3D_OK);
    vb->Release();
    EXPECT_EQ(m_device->Release(), 0u);
    m_device = nullptr;
    EXPECT_TRUE(sim::LastLeakReport().empty());
}

TEST_F(cResourceTest, DefaultPoolMemoryIsCountedAndLimited)
{
    // The starting value is measured and not assumed, since the device may already have used part
    // of its memory.
    UINT before = m_device->GetAvailableTextureMem();
    IDirect3DTexture8* target = nullptr;
    ASSERT_EQ(m_device->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
              D3D_OK);
    // 256 x 256 pixels of 4 bytes, 262144 in all, with nothing added for alignment or bookkeeping.
    EXPECT_EQ(m_device->GetAvailableTextureMem(), before - 256 * 256 * 4);
    target->Release();
    EXPECT_EQ(m_device->GetAvailableTextureMem(), before);
    IDirect3DTexture8* huge[4] = {};
    // One 4096 x 4096 target of 4-byte pixels is 64 MiB, so three take 192.
    for (int i = 0; i < 3; i++)   // 3 x 64 MiB of the 256
        ASSERT_EQ(m_device->CreateTexture(4096, 4096, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                          &huge[i]),
                  D3D_OK);
    // A fourth would fit only if the whole 256 MiB had been free at the start; less than 64 MiB is
    // left, as the next check shows.
    EXPECT_EQ(m_device->CreateTexture(4096, 4096, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &huge[3]),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_LT(m_device->GetAvailableTextureMem(), 64u << 20);
    // Returns all three, so that the check after the managed texture can compare with the starting
    // value again.
    for (int i = 0; i < 3; i++)
        huge[i]->Release();
    // Managed textures are not counted against the device's memory.
    ASSERT_EQ(m_device->CreateTexture(4096, 4096, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &huge[0]), D3D_OK);
    // The managed DXT1 texture holds 8 MiB, so counting it would show up here. The check also
    // confirms that the three large targets gave all their memory back.
    EXPECT_EQ(m_device->GetAvailableTextureMem(), before);
    huge[0]->Release();
}

}   // namespace
