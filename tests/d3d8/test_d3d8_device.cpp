// The device: Direct3D rules (targets and viewports, clears, copies,
// presents, UP draws, index checks, scenes), loss and injected failures,
// shaders, the call log.
#include <cstring>

#include "test_d3d8_support.h"

namespace {

// Drives the device interface and checks each call's HRESULT together with the state that the
// sim:: queries expose. Every test gets a device from SetUp with a 64 x 64 target. The usual
// pattern is to put the device in a known state, make calls that must succeed or be refused, then
// read back pixels, counters, bindings or log lines. Bindings carry over from call to call within
// a test, so the order of the statements matters. Surfaces fetched from the device are counted
// references and have to be released before the final reference counts are checked.
class cDeviceTest : public cD3D8Test
{
protected:
    // Runs before each test, so m_device is ready in the test body. The loss test releases this
    // device and makes its own.
    void SetUp() override
    {
        cD3D8Test::SetUp();
        MakeDevice();
    }
    // Returns whatever target is bound at the time, so it yields the device's back buffer only
    // while no other target is set. GetRenderTarget adds a reference that the caller must release.
    // A failed call is reported but does not stop the test, and the result is then null.
    IDirect3DSurface8* BackBuffer()
    {
        IDirect3DSurface8* surface = nullptr;
        EXPECT_EQ(m_device->GetRenderTarget(&surface), D3D_OK);
        return surface;
    }
    // Used by the swap chain test as a plain pointer without a counted reference; it stays valid
    // because the device owns the surface.
    IDirect3DSurface8* m_deviceBack = nullptr;
};

// Matches the 24-byte vertex that the 0x142 format needs: 12 bytes of position, 4 of colour, 8 of
// texture coordinates. The draws pass 24 as the stride, so changing a field here means changing
// those calls too.
struct tVertex
{
    float x, y, z;
    DWORD colour;
    float u, v;
};

TEST_F(cDeviceTest, StartsWithDirect3DDefaults)
{
    EXPECT_EQ(sim::RenderState(m_device, D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_TRUE));   // auto depth
    EXPECT_EQ(sim::RenderState(m_device, D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(sim::RenderState(m_device, D3DRS_LIGHTING), 1u);
    EXPECT_EQ(sim::RenderState(m_device, D3DRS_COLORWRITEENABLE), 0xFu);
    // Stage 0 modulates and stage 1 is disabled, so texture blending starts with a single active
    // stage.
    EXPECT_EQ(sim::StageState(m_device, 0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE));
    EXPECT_EQ(sim::StageState(m_device, 1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
    // A stage defaults to the coordinate set of its own number, hence 3 for stage 3.
    EXPECT_EQ(sim::StageState(m_device, 3, D3DTSS_TEXCOORDINDEX), 3u);
    D3DVIEWPORT8 vp = sim::Viewport(m_device);
    // The initial viewport spans the whole 64-pixel back buffer.
    EXPECT_EQ(vp.Width, 64u);
    EXPECT_EQ(vp.MaxZ, 1.0f);
    // An untouched world matrix is the identity; _44 would be 0 if the matrices were merely
    // zeroed.
    EXPECT_EQ(sim::Transform(m_device, D3DTS_WORLD1)._44, 1.0f);
    EXPECT_STREQ(sim::DeviceBackendName(m_device), "record");
}

TEST_F(cDeviceTest, ClearCoversTheViewportIgnoresMasksAndPresentsToTheFrontBuffer)
{
    // Fills the whole target first, so that the pixels outside the later, smaller clear have a
    // known colour.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0), D3D_OK);
    // Covers x 8 to 27 and y 16 to 25: 8 + 20 = 28 and 16 + 10 = 26 are the first column and row
    // outside.
    D3DVIEWPORT8 vp = {8, 16, 20, 10, 0, 1};
    ASSERT_EQ(m_device->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0), D3D_OK);   // not for Clear
    // The half alpha tells the two buffers apart later: the back buffer keeps 0x80, while the
    // front buffer reads 0xFF.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF0000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(sim::PresentCount(m_device), 1u);

    IDirect3DSurface8* back = BackBuffer();
    // Pixels are indexed as y * 64 + x. The read comes after Present, so it also shows that
    // presenting leaves the back buffer's contents in place.
    std::vector<uint32_t> pixels = ReadArgb(back);
    back->Release();
    ASSERT_EQ(pixels.size(), 64u * 64u);
    EXPECT_EQ(pixels[16 * 64 + 8], 0x80FF0000u);         // viewport corner
    EXPECT_EQ(pixels[25 * 64 + 27], 0x80FF0000u);        // last pixel inside
    EXPECT_EQ(pixels[26 * 64 + 27], 0xFF102030u);        // below
    EXPECT_EQ(pixels[16 * 64 + 28], 0xFF102030u);        // right
    EXPECT_EQ(pixels[15 * 64 + 8], 0xFF102030u);         // above

    // The front buffer is the display's size: the image at (0, 0), black around.
    IDirect3DSurface8* front = nullptr;
    // GetFrontBuffer needs a destination as large as the display, here 1024 x 768, so the row
    // length below is 1024 and not 64.
    ASSERT_EQ(m_device->CreateImageSurface(1024, 768, D3DFMT_A8R8G8B8, &front), D3D_OK);
    ASSERT_EQ(m_device->GetFrontBuffer(front), D3D_OK);
    std::vector<uint32_t> screen = ReadArgb(front);
    EXPECT_EQ(screen[16 * 1024 + 8], 0xFFFF0000u);   // alpha 0xFF
    EXPECT_EQ(screen[0], 0xFF102030u);
    // Column 64 is the first one right of the 64-pixel image, so it must already be black.
    EXPECT_EQ(screen[64], 0xFF000000u);
    EXPECT_EQ(screen[767 * 1024 + 1023], 0xFF000000u);
    front->Release();
    IDirect3DSurface8* small = nullptr;
    ASSERT_EQ(m_device->CreateImageSurface(64, 64, D3DFMT_A8R8G8B8, &small), D3D_OK);
    // The size of the back buffer is not enough; the surface must match the display.
    EXPECT_EQ(m_device->GetFrontBuffer(small), D3DERR_INVALIDCALL);
    small->Release();
}

TEST_F(cDeviceTest, SetRenderTargetResetsTheViewportAndNullDepthMeansNone)
{
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(32, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture),
              D3D_OK);
    IDirect3DSurface8* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface8* back = BackBuffer();
    IDirect3DSurface8* depth = nullptr;
    // Keeps a reference to the original depth surface, so it can be bound again after the target
    // is set without one.
    ASSERT_EQ(m_device->GetDepthStencilSurface(&depth), D3D_OK);
    ASSERT_NE(depth, nullptr);

    // Every value differs from the defaults, so the checks after SetRenderTarget can only pass if
    // the viewport was really reset.
    D3DVIEWPORT8 vp = {4, 4, 8, 8, 0.2f, 0.8f};
    ASSERT_EQ(m_device->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(m_device->SetRenderTarget(level, nullptr), D3D_OK);
    vp = sim::Viewport(m_device);
    EXPECT_EQ(vp.X, 0u);
    EXPECT_EQ(vp.Width, 32u);
    EXPECT_EQ(vp.Height, 16u);
    EXPECT_EQ(vp.MinZ, 0.0f);
    EXPECT_EQ(sim::DepthStencil(m_device), nullptr);
    // Starts as a non-null pointer to prove that the call writes null. It borrows level's pointer
    // without a reference, so it must not be released.
    IDirect3DSurface8* none = level;
    EXPECT_EQ(m_device->GetDepthStencilSurface(&none), D3D_OK);
    EXPECT_EQ(none, nullptr);

    // Without a depth surface, z and stencil are dropped: no stencil error,
    // the target is cleared.
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF00FF00, 1, 0),
              D3D_OK);
    // Index 16 * 32 - 1 = 511 is the last pixel of the 32 x 16 target, so the clear reached the
    // far corner.
    EXPECT_EQ(ReadArgb(level)[16 * 32 - 1], 0xFF00FF00u);
    // A depth surface smaller than the target is refused.
    IDirect3DSurface8* smallDepth = nullptr;
    // The height of 16 would do; the width of 16 against the target's 32 is what makes it too
    // small.
    ASSERT_EQ(m_device->CreateDepthStencilSurface(16, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, &smallDepth), D3D_OK);
    EXPECT_EQ(m_device->SetRenderTarget(level, smallDepth), D3DERR_INVALIDCALL);
    // A surface that is not a render target is refused.
    IDirect3DSurface8* image = nullptr;
    // Same size and format as the texture level, which leaves the missing render target usage as
    // the reason for the refusal.
    ASSERT_EQ(m_device->CreateImageSurface(32, 16, D3DFMT_X8R8G8B8, &image), D3D_OK);
    EXPECT_EQ(m_device->SetRenderTarget(image, nullptr), D3DERR_INVALIDCALL);

    // Goes back to the 64 x 64 pair. The viewport follows the new target again, from 32 wide to
    // 64.
    ASSERT_EQ(m_device->SetRenderTarget(back, depth), D3D_OK);
    EXPECT_EQ(sim::Viewport(m_device).Width, 64u);
    // A depth format without stencil bits cannot clear stencil.
    IDirect3DSurface8* d16 = nullptr;
    ASSERT_EQ(m_device->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_NONE, &d16), D3D_OK);
    ASSERT_EQ(m_device->SetRenderTarget(nullptr, d16), D3D_OK);   // colour null keeps the target
    EXPECT_EQ(sim::RenderTarget(m_device), back);
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_device->SetRenderTarget(back, depth), D3D_OK);
    // Gives back one reference for each surface the test fetched or created. The device still has
    // its own hold on back and depth.
    for (IDirect3DSurface8* s : {level, back, depth, smallDepth, image, d16})
        s->Release();
    // Reaches 0 only because the level surface was released above and the device no longer targets
    // it.
    EXPECT_EQ(texture->Release(), 0u);
}

TEST_F(cDeviceTest, CopyRectsNeedsEqualSizeAndFormat)
{
    // Gives the source a known colour that the copy can be checked against.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1, 0), D3D_OK);
    IDirect3DSurface8* back = BackBuffer();
    IDirect3DTexture8* same = nullptr;
    IDirect3DTexture8* smaller = nullptr;
    IDirect3DTexture8* other = nullptr;
    ASSERT_EQ(m_device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &same), D3D_OK);
    ASSERT_EQ(m_device->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &smaller), D3D_OK);
    ASSERT_EQ(m_device->CreateTexture(64, 64, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &other), D3D_OK);
    IDirect3DSurface8* s[3];
    same->GetSurfaceLevel(0, &s[0]);
    smaller->GetSurfaceLevel(0, &s[1]);
    other->GetSurfaceLevel(0, &s[2]);
    // A null rectangle list with count 0 copies the whole surface.
    ASSERT_EQ(m_device->CopyRects(back, nullptr, 0, s[0], nullptr), D3D_OK);
    EXPECT_EQ(ReadArgb(s[0])[63 * 64 + 63], 0xFF336699u);
    // Drops earlier messages, so the two checks below see the text of the refused copy alone.
    s_messages.clear();
    EXPECT_EQ(m_device->CopyRects(back, nullptr, 0, s[1], nullptr), D3DERR_INVALIDCALL);
    EXPECT_TRUE(Logged("(64 x 64 A8R8G8B8)")) << Messages();
    EXPECT_TRUE(Logged("(32 x 32 A8R8G8B8) differ")) << Messages();
    // The sizes agree here, so the R5G6B5 format alone causes the refusal: nothing is converted.
    EXPECT_EQ(m_device->CopyRects(back, nullptr, 0, s[2], nullptr), D3DERR_INVALIDCALL);
    RECT r = {0, 0, 8, 8};
    POINT p = {0, 0};
    // A rectangle list is refused even though the 8 x 8 area lies inside both surfaces and their
    // formats agree.
    EXPECT_EQ(m_device->CopyRects(back, &r, 1, s[0], &p), D3DERR_INVALIDCALL);
    // Source and destination must be different surfaces.
    EXPECT_EQ(m_device->CopyRects(s[0], nullptr, 0, s[0], nullptr), D3DERR_INVALIDCALL);
    for (IDirect3DSurface8* x : s)
        x->Release();
    same->Release();
    smaller->Release();
    other->Release();
    back->Release();
}

TEST_F(cDeviceTest, DrawsCheckScenesIndicesAndUnbindAfterUserPointerDraws)
{
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    // Room for exactly four 24-byte vertices, numbers 0 to 3; the range checks below depend on
    // this count.
    ASSERT_EQ(m_device->CreateVertexBuffer(4 * 24, D3DUSAGE_WRITEONLY, 0x142, D3DPOOL_DEFAULT, &vb), D3D_OK);
    ASSERT_EQ(m_device->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), D3D_OK);
    BYTE* data;
    ib->Lock(0, 0, &data, 0);
    // Two triangles that share the edge 1-2. The highest index is 3, the last vertex of the buffer
    // while the base vertex is 0.
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    memcpy(data, quad, sizeof(quad));
    ib->Unlock();
    ASSERT_EQ(m_device->SetVertexShader(0x142), D3D_OK);
    ASSERT_EQ(m_device->SetStreamSource(0, vb, 24), D3D_OK);
    ASSERT_EQ(m_device->SetIndices(ib, 0), D3D_OK);

    // The stream, indices and shader are all bound by now, so the closed scene is the only reason
    // left to refuse.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);   // no scene
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    EXPECT_EQ(m_device->BeginScene(), D3DERR_INVALIDCALL);
    // MinIndex and NumVertices are hints: a smaller range with valid indices draws.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 1, 0, 2), D3D_OK);
    // Two triangles need 6 indices; starting at 3 they would take 3 to 8, but the buffer ends at
    // 5.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 3, 2), D3DERR_INVALIDCALL);   // past the indices
    EXPECT_EQ(m_device->SetIndices(ib, 1), D3D_OK);   // base vertex 1: index 3 reaches vertex 4
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    EXPECT_TRUE(Logged("past the 4 vertices")) << Messages();
    // A strip of two triangles takes four vertices, 0 to 3, and just fits. Starting at 1 it would
    // reach vertex 4 and is refused.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0), D3DERR_INVALIDCALL);
    // Counts the one indexed draw and the one strip that succeeded; refused draws add nothing.
    EXPECT_EQ(sim::DrawCount(m_device), 2u);

    tVertex vertices[4] = {};
    // Here MinIndex is enforced, unlike in the buffer draw above: the range 1 to 3 leaves out
    // index 0.
    EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 3, 2, quad, D3DFMT_INDEX16, vertices, 24),
              D3DERR_INVALIDCALL);   // index 0 below MinIndex
    EXPECT_NE(sim::StreamSource(m_device, nullptr), nullptr);   // a failed draw unbinds nothing
    EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, quad, D3DFMT_INDEX16, vertices, 20),
              D3DERR_INVALIDCALL);   // stride below the vertex size
    ASSERT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, quad, D3DFMT_INDEX16, vertices, 24), D3D_OK);
    // Starts at a value no stream here uses, so the 0 below must have been written by the query.
    UINT stride = 99;
    EXPECT_EQ(sim::StreamSource(m_device, &stride), nullptr);
    EXPECT_EQ(stride, 0u);
    EXPECT_EQ(sim::Indices(m_device, nullptr), nullptr);
    // Binds the stream again because the indexed draw from user memory cleared it; otherwise the
    // next check could not show that DrawPrimitiveUP clears it as well.
    m_device->SetStreamSource(0, vb, 24);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, vertices, 24), D3D_OK);
    EXPECT_EQ(sim::StreamSource(m_device, nullptr), nullptr);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);   // stream unset
    // The two earlier draws plus the two successful draws from user memory.
    EXPECT_EQ(sim::DrawCount(m_device), 4u);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    EXPECT_EQ(m_device->EndScene(), D3DERR_INVALIDCALL);
    // The buffers are free again once the device no longer binds them.
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(ib->Release(), 0u);
}

TEST_F(cDeviceTest, InjectedLossKeepsManagedAndLosesDefaultResources)
{
    m_device->Release();
    m_d3d->Release();
    // Armed between the release of the fixture's device and MakeDevice, so the new device runs
    // with the loss from its first frame. Setting it after MakeDevice would change the order this
    // test relies on.
    sim::LoseDeviceAtFrame(2);
    MakeDevice();
    IDirect3DTexture8* managed = nullptr;
    IDirect3DTexture8* target = nullptr;
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(m_device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed), D3D_OK);
    ASSERT_EQ(m_device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
              D3D_OK);
    ASSERT_EQ(m_device->CreateVertexBuffer(96, 0, 0x142, D3DPOOL_DEFAULT, &vb), D3D_OK);
    // Two presents still succeed. The loss shows right after the second one, first in
    // TestCooperativeLevel and then in Present.
    for (int frame = 0; frame < 2; frame++)
    {
        EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
        EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // Draws succeed and do nothing.
    tVertex vertices[3] = {};
    m_device->SetVertexShader(0x142);
    // Returns D3D_OK although no scene was begun: a lost device accepts the draw, and the count
    // below stays 0.
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 24), D3D_OK);
    EXPECT_EQ(sim::DrawCount(m_device), 0u);
    // Managed survives; default-pool objects are lost and say so when used.
    D3DLOCKED_RECT locked;
    EXPECT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3D_OK);
    managed->UnlockRect(0);
    BYTE* data;
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL);
    // Binding is already a use: the lost target is refused at SetTexture, before any draw.
    EXPECT_EQ(m_device->SetTexture(0, target), D3DERR_INVALIDCALL);
    EXPECT_TRUE(Logged(std::string(sim::ObjectId(target)) + " used after the device was lost")) << Messages();
    EXPECT_EQ(m_device->SetTexture(0, managed), D3D_OK);
    m_device->SetTexture(0, nullptr);
    // Lost objects are still released in the normal way.
    managed->Release();
    target->Release();
    vb->Release();
}

TEST_F(cDeviceTest, InjectedCreationFailureAndCallLog)
{
    sim::EnableCallLog(true);
    // Picks the second CreateTexture call. The first and third must succeed, which shows that the
    // failure happens once and does not persist.
    sim::FailCall("CreateTexture", 2, D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DTexture8* t[3] = {};
    EXPECT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t[0]), D3D_OK);
    EXPECT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t[1]), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(t[1], nullptr);
    EXPECT_EQ(m_device->CreateTexture(8, 8, 0, 0, D3DFMT_DXT1, D3DPOOL_SCRATCH, &t[2]), D3D_OK);
    m_device->SetRenderState(D3DRS_ZENABLE, 1);
    m_device->SetTexture(1, t[2]);
    m_device->SetVertexShader(0x142);
    m_device->BeginScene();
    // 100 triangles need 300 indices. They are all 0, so they stay inside the 200 vertices.
    tVertex vertices[200] = {};
    uint16_t indices[300] = {};
    m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 200, 100, indices, D3DFMT_INDEX16, vertices, 24);
    m_device->EndScene();
    // A reference to the log itself and not a copy, so these lines have to be checked before the
    // log is cleared further down.
    const std::vector<std::string>& lines = sim::CallLogLines();
    // Compares whole lines, so a change to the spacing, the names or the number format of the log
    // breaks these checks.
    auto has = [&](const std::string& line) {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    };
    std::string tex1 = sim::ObjectId(t[0]), tex2 = sim::ObjectId(t[2]);
    // A successful creation is logged with = and the new object's id, a failed call with -> and
    // the error name.
    EXPECT_TRUE(has("CreateTexture(8, 8, 1, 0x0, A8R8G8B8, MANAGED) = " + tex1));
    EXPECT_TRUE(has("CreateTexture(8, 8, 1, 0x0, A8R8G8B8, MANAGED) -> OUTOFVIDEOMEMORY"));
    EXPECT_TRUE(has("CreateTexture(8, 8, 0, 0x0, DXT1, SCRATCH) = " + tex2));
    EXPECT_TRUE(has("SetRenderState(ZENABLE, 1)"));
    EXPECT_TRUE(has("SetTexture(1, " + tex2 + ") -> INVALIDCALL"));   // a scratch texture is never drawn with
    EXPECT_TRUE(has("DrawIndexedPrimitiveUP(TRIANGLELIST, 0, 200, 100, ...)"));
    // The injected failure counts as a call too: two successes and one failure make 3.
    EXPECT_EQ(sim::CallCount("CreateTexture"), 3u);
    EXPECT_EQ(sim::CallCount("DrawIndexedPrimitiveUP"), 1u);
    // A filter keeps only the named methods.
    sim::ClearCallLog();
    sim::FilterCallLog({"SetRenderState"});
    m_device->SetRenderState(D3DRS_LIGHTING, 0);
    // Would add a line without the filter, so the size of 1 below proves that it was left out.
    m_device->SetTexture(1, nullptr);
    // Stops the test on a wrong size, because the next line reads element 0.
    ASSERT_EQ(sim::CallLogLines().size(), 1u);
    EXPECT_EQ(sim::CallLogLines()[0], "SetRenderState(LIGHTING, 0)");
    // Only t[0] and t[2] hold textures; the failed creation left t[1] null.
    t[0]->Release();
    t[2]->Release();
}

TEST_F(cDeviceTest, ShaderHandlesAreOddForVertexAndCountFromOneForPixel)
{
    // Stream 0 holds two float3 and one float2: 12 + 12 + 8 = 32 bytes per vertex, the stride the
    // draws below need.
    const DWORD declaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT3),
                                 D3DVSD_REG(2, D3DVSDT_FLOAT2), D3DVSD_END()};
    const DWORD function[] = {0xFFFE0101, 0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};   // vs.1.1, mov oPos, v0
    // ps.1.1, a comment, mov r0, v0
    const DWORD pixel[] = {0xFFFF0101, 0x0002FFFE, 0x12345678, 0x0000FFFF, 0x00000001, 0x800F0000, 0x90E40000, 0x0000FFFF};
    DWORD vs[2], ps = 0;
    ASSERT_EQ(m_device->CreateVertexShader(declaration, function, &vs[0], 0), D3D_OK);
    // A declaration without a function is accepted too and gets a handle of its own.
    ASSERT_EQ(m_device->CreateVertexShader(declaration, nullptr, &vs[1], 0), D3D_OK);
    // SetVertexShader takes both vertex format codes and shader handles. The low bit tells them
    // apart: format codes such as 0x142 are even.
    EXPECT_EQ(vs[0] & 1, 1u);
    EXPECT_NE(vs[0], vs[1]);
    ASSERT_EQ(m_device->CreatePixelShader(pixel, &ps), D3D_OK);   // a comment holding the end token is skipped
    EXPECT_GE(ps, 1u);
    // All 8 tokens are kept, including the comment and its two payload words. Stopping at the
    // 0x0000FFFF inside the comment would give 4.
    EXPECT_EQ(sim::PixelShaderTokens(m_device, ps).size(), 8u);
    EXPECT_EQ(sim::VertexShaderTokens(m_device, vs[0]).size(), 5u);
    const DWORD ps2[] = {0xFFFF0200, 0x0000FFFF};
    DWORD refused = 0;
    EXPECT_EQ(m_device->CreatePixelShader(ps2, &refused), D3DERR_INVALIDCALL);   // ps 2.0 above the caps

    ASSERT_EQ(m_device->SetVertexShader(vs[0]), D3D_OK);
    ASSERT_EQ(m_device->SetPixelShader(ps), D3D_OK);
    const float c[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    ASSERT_EQ(m_device->SetVertexShaderConstant(12, c, 2), D3D_OK);
    // Two registers are written from 12 on, so the second row of c lands in 13 and its last value
    // is 8.
    EXPECT_EQ(sim::VertexShaderConstant(m_device, 13)[3], 8.0f);
    ASSERT_EQ(m_device->SetPixelShaderConstant(0, c, 1), D3D_OK);
    // Still an odd number, so it is looked up as a handle, but no shader was created under it.
    EXPECT_EQ(m_device->SetVertexShader(vs[1] + 2), D3DERR_INVALIDCALL);
    // The program's declaration sets the stride a draw needs (32 bytes).
    m_device->BeginScene();
    uint8_t vertices[3 * 32] = {};
    // A stride of 24 is enough for the 0x142 format but not for the 32 bytes of this declaration.
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 24), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 32), D3D_OK);
    m_device->EndScene();
    EXPECT_EQ(m_device->DeleteVertexShader(vs[0]), D3D_OK);
    // Deleting the bound shader also unbinds it, so the device does not keep a dead handle.
    EXPECT_EQ(sim::VertexShader(m_device), 0u);
    EXPECT_EQ(m_device->DeleteVertexShader(vs[0]), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->DeletePixelShader(ps), D3D_OK);
    EXPECT_EQ(sim::PixelShader(m_device), 0u);
}

TEST_F(cDeviceTest, SwapChainPresentsItsOwnWindowAndGetsCounted)
{
    m_deviceBack = BackBuffer();
    m_deviceBack->Release();   // the device's own surface: the device keeps it
    D3DPRESENT_PARAMETERS pp = Windowed(32, 24, false);
    // The chain needs a window of its own to present to, separate from the device's.
    pp.hDeviceWindow = Window(2);
    IDirect3DSwapChain8* chain = nullptr;
    ASSERT_EQ(m_device->CreateAdditionalSwapChain(&pp, &chain), D3D_OK) << Messages();
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // The chain has one back buffer, number 0. The refused call leaves back as it was, and the
    // test goes on using it.
    EXPECT_EQ(chain->GetBackBuffer(1, D3DBACKBUFFER_TYPE_MONO, &back), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_device->SetRenderTarget(back, nullptr), D3D_OK);
    // Binding the chain's buffer resets the viewport to that buffer's 24 rows, as with any other
    // target.
    EXPECT_EQ(sim::Viewport(m_device).Height, 24u);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFABCDEF, 1, 0), D3D_OK);
    EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(sim::PresentCount(m_device), 0u);   // only device presents are frames
    EXPECT_EQ(ReadArgb(back)[0], 0xFFABCDEFu);
    // The device holds the chain through its bound back buffer.
    EXPECT_EQ(back->Release(), 2u);
    EXPECT_EQ(chain->Release(), 1u);
    // back may still be named here because the device's binding keeps it alive; the value only
    // serves as a non-null start.
    IDirect3DSurface8* none = back;
    ASSERT_EQ(m_device->GetDepthStencilSurface(&none), D3D_OK);
    EXPECT_EQ(none, nullptr);
    // Taken while the chain still exists, since the next call drops the last reference to it.
    std::string id = sim::ObjectId(chain);
    ASSERT_EQ(m_device->SetRenderTarget(m_deviceBack, nullptr), D3D_OK);   // lets the chain go
    // The chain's id must no longer be among the live objects, which proves that unbinding its
    // buffer destroyed it.
    for (const std::string& live : sim::LiveObjects())
        EXPECT_NE(live, id);
}

}   // namespace
