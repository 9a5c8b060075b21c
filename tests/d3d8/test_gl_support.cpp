/*
 * Runs test scenes on a 64 x 64 OpenGL-backed device and judges the pictures. SetUp configures the
 * simulator, then makes the Direct3D object and the device; a test draws, reads the render target
 * with Capture and hands that tImage to ExpectPixel or ExpectGolden. The latter loads its
 * reference with ReadTga, or stores a new one with WriteTga when updating. Textures from
 * MakeTexture belong to the fixture until TearDown, which also turns the messages collected during
 * the test into failures.
 */
#include "test_gl_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d3dx8.h"
#include "platform/d3d8/gl/gl_backend.h"

#ifndef TARVIK_GOLDEN_DIR
#error "TARVIK_GOLDEN_DIR names the folder of the reference images"
#endif

// Static because the callback in SetUp is a lambda without captures and can not reach the fixture
// object. It outlives each test, so SetUp empties it.
std::vector<std::string> cGlTest::s_messages;

bool WriteTga(const std::string& path, const tImage& image)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    uint8_t header[18] = {};
    header[2] = 2;
    header[12] = static_cast<uint8_t>(image.width);
    header[13] = static_cast<uint8_t>(image.width >> 8);
    header[14] = static_cast<uint8_t>(image.height);
    header[15] = static_cast<uint8_t>(image.height >> 8);
    header[16] = 32;
    header[17] = 8;
    bool ok = fwrite(header, 1, 18, f) == 18;
    for (uint32_t row = 0; ok && row < image.height; row++)
    {
        const uint32_t* line = &image.pixels[(image.height - 1 - row) * image.width];
        for (uint32_t x = 0; ok && x < image.width; x++)
        {
            // The low byte goes first whatever the host's byte order: 0xFF204080 is stored as 80
            // 40 20 FF, that is blue, green, red, alpha.
            const uint8_t bytes[4] = {static_cast<uint8_t>(line[x]), static_cast<uint8_t>(line[x] >> 8),
                                      static_cast<uint8_t>(line[x] >> 16), static_cast<uint8_t>(line[x] >> 24)};
            ok = fwrite(bytes, 1, 4, f) == 4;
        }
    }
    // fclose stands first so that the file is closed after a failed write too; an error while
    // flushing also gives false.
    return fclose(f) == 0 && ok;
}

bool ReadTga(const std::string& path, tImage* image)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t header[18];
    // Byte 0 is the length of an ID field between header and pixels. It must be 0, as the pixels
    // are read straight after the 18 bytes.
    bool ok = fread(header, 1, 18, f) == 18 && header[2] == 2 && header[16] == 32 && header[0] == 0;
    if (ok)
    {
        image->width = header[12] | header[13] << 8;
        image->height = header[14] | header[15] << 8;
        bool topDown = (header[17] & 0x20) != 0;
        image->pixels.assign(static_cast<size_t>(image->width) * image->height, 0);
        std::vector<uint8_t> line(image->width * 4);
        for (uint32_t row = 0; ok && row < image->height; row++)
        {
            ok = fread(line.data(), 1, line.size(), f) == line.size();
            uint32_t y = topDown ? row : image->height - 1 - row;
            for (uint32_t x = 0; ok && x < image->width; x++)
                image->pixels[y * image->width + x] = static_cast<uint32_t>(line[x * 4]) |
                                                      static_cast<uint32_t>(line[x * 4 + 1]) << 8 |
                                                      static_cast<uint32_t>(line[x * 4 + 2]) << 16 |
                                                      static_cast<uint32_t>(line[x * 4 + 3]) << 24;
        }
    }
    fclose(f);
    return ok;
}

// Float states travel as DWORDs. The copy keeps the bit pattern where a cast would convert the
// value: 1.0f gives 0x3F800000, not 1.
DWORD Bits(float f)
{
    DWORD bits;
    memcpy(&bits, &f, 4);
    return bits;
}

D3DMATRIX Identity()
{
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1;
    return m;
}

D3DMATRIX Translation(float x, float y, float z)
{
    D3DMATRIX m = Identity();
    m._41 = x, m._42 = y, m._43 = z;
    return m;
}

D3DMATRIX Ortho(float l, float r, float b, float t, float zn, float zf)
{
    D3DMATRIX m = {};
    // With l = 0 and r = 64, _11 is 2 / 64 and _41 is -1, so x = 0 lands on -1 and x = 64 on 1.
    // Opposite bounds must differ, or these divide by zero.
    m._11 = 2 / (r - l);
    m._22 = 2 / (t - b);
    m._33 = 1 / (zf - zn);
    m._41 = -(r + l) / (r - l);
    m._42 = -(t + b) / (t - b);
    m._43 = -zn / (zf - zn);
    m._44 = 1;
    return m;
}

D3DMATRIX PerspectiveFov(float fovY, float aspect, float zn, float zf)
{
    D3DMATRIX m = {};
    float y = 1.0f / std::tan(fovY / 2);
    m._11 = y / aspect;
    m._22 = y;
    m._33 = zf / (zf - zn);
    // Copies the view depth into w for the divide. At z = zn the depth comes to 0; at z = zf it is
    // zf over w = zf, which is 1.
    m._34 = 1;
    m._43 = -zn * zf / (zf - zn);
    return m;
}

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, static_cast<const D3DXMATRIX*>(&a), static_cast<const D3DXMATRIX*>(&b));
    return out;
}

void cGlTest::SetUp()
{
    // Pictures are fixed to Mesa's software rasteriser.
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    // The last argument 0 keeps a value already in the environment, so a run can still choose its
    // own.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("LP_NUM_THREADS", "2", 0);
    sim::ResetConfig();
    sim::SetBackend("gl");
    s_messages.clear();
    sim::SetMessageCallback([](const char* line) { s_messages.push_back(line); });
    Configure();
    m_d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = pp.BackBufferHeight = kSize;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = reinterpret_cast<HWND>(0x1000);   // no SDL window: headless
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, 0x84, &pp, &m_device), D3D_OK)
        << (s_messages.empty() ? "" : s_messages.back());
    // A device of another backend would draw as well, and the pictures would no longer test GL.
    ASSERT_STREQ(sim::DeviceBackendName(m_device), "gl");
    PlainStates();
}

// googletest calls this even when an ASSERT in SetUp failed, hence the null checks on device and
// object.
void cGlTest::TearDown()
{
    // Every GL call the test made through the stand-in was valid.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (IDirect3DBaseTexture8* t : m_textures)
        t->Release();
    if (m_device)
    {
        // The device holds a reference to a bound texture, so the stages are emptied before the
        // last Release, whose result 0 shows that the test left no reference to the device.
        for (DWORD i = 0; i < 8; i++)
            m_device->SetTexture(i, nullptr);
        EXPECT_EQ(m_device->Release(), 0u);
    }
    if (m_d3d)
        m_d3d->Release();
    // Cleared only now, so that messages sent while the device goes away are still collected.
    sim::SetMessageCallback(nullptr);
    for (const std::string& m : s_messages)
        ADD_FAILURE() << "unexpected message: " << m;
}

// Direct3D turns depth testing on for a device with an automatic depth buffer, so tests of depth
// must enable it again after this. Point sampling without mip levels returns one unblended texel,
// which permits exact colours in ExpectPixel.
void cGlTest::PlainStates()
{
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    for (DWORD i = 0; i < 2; i++)
    {
        m_device->SetTextureStageState(i, D3DTSS_MINFILTER, D3DTEXF_POINT);
        m_device->SetTextureStageState(i, D3DTSS_MAGFILTER, D3DTEXF_POINT);
        m_device->SetTextureStageState(i, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    }
}

// Uses EXPECT because ASSERT returns without a value. The target must have 32-bit pixels; rows are
// copied one by one since Pitch may exceed Width * 4.
tImage cGlTest::Capture()
{
    tImage image;
    IDirect3DSurface8* target = nullptr;
    EXPECT_EQ(m_device->GetRenderTarget(&target), D3D_OK);
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    image.width = desc.Width;
    image.height = desc.Height;
    image.pixels.resize(desc.Width * desc.Height);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < desc.Height; y++)
        memcpy(&image.pixels[y * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, desc.Width * 4);
    target->UnlockRect();
    target->Release();
    return image;
}

// Lists the first eight differing pixels from the top row down, including those within
// ExpectGolden's tolerance. b must be at least as large as a; ExpectGolden checks the sizes first.
std::string DescribeDifferences(const tImage& a, const tImage& b)
{
    std::string text;
    int shown = 0;
    for (uint32_t y = 0; y < a.height && shown < 8; y++)
        for (uint32_t x = 0; x < a.width && shown < 8; x++)
            if (a.At(x, y) != b.At(x, y))
            {
                char line[96];
                snprintf(line, sizeof(line), " (%u,%u) %08X vs %08X", x, y, a.At(x, y), b.At(x, y));
                text += line;
                shown++;
            }
    return text;
}

void cGlTest::ExpectGolden(const char* name, const tImage& image)
{
    std::string path = std::string(TARVIK_GOLDEN_DIR) + "/" + name + ".tga";
    const char* update = getenv("TARVIK_UPDATE_GOLDEN");
    if (update && strcmp(update, "1") == 0)
    {
        ASSERT_TRUE(WriteTga(path, image)) << path;
        return;
    }
    tImage golden;
    ASSERT_TRUE(ReadTga(path, &golden)) << "no reference image " << path << " (TARVIK_UPDATE_GOLDEN=1 writes it)";
    ASSERT_EQ(golden.width, image.width);
    ASSERT_EQ(golden.height, image.height);
    int worst = 0;
    size_t off = 0;
    for (size_t i = 0; i < image.pixels.size(); i++)
    {
        int d = 0;
        for (int shift = 0; shift < 32; shift += 8)
            d = std::max(d, std::abs(static_cast<int>((image.pixels[i] >> shift) & 0xFF) -
                                     static_cast<int>((golden.pixels[i] >> shift) & 0xFF)));
        worst = std::max(worst, d);
        off += d > 2;
    }
    EXPECT_LE(worst, 16) << name << ":" << DescribeDifferences(image, golden);
    // This is the 0.5 % limit in whole numbers: of 4096 pixels 20 may be off (4000), while 21 fail
    // (4200).
    EXPECT_LE(off * 200, image.pixels.size()) << name << ": " << off << " pixels differ by more than 2;"
                                              << DescribeDifferences(image, golden);
}

void cGlTest::ExpectPixel(const tImage& image, uint32_t x, uint32_t y, uint32_t argb, int tolerance, bool alpha)
{
    uint32_t got = image.At(x, y);
    for (int shift = 0; shift < (alpha ? 32 : 24); shift += 8)
        EXPECT_LE(std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((argb >> shift) & 0xFF)),
                  tolerance)
            << "pixel (" << x << ", " << y << ") is " << std::hex << got << ", expected " << argb;
}

void cGlTest::ScreenQuad(float x0, float y0, float x1, float y1, D3DCOLOR colour, float z, float u0, float v0,
                         float u1, float v1)
{
    const tScreenVertex quad[4] = {{x0, y0, z, 1, colour, u0, v0},
                                   {x1, y0, z, 1, colour, u1, v0},
                                   {x0, y1, z, 1, colour, u0, v1},
                                   {x1, y1, z, 1, colour, u1, v1}};
    ASSERT_EQ(m_device->SetVertexShader(0x144), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(tScreenVertex)), D3D_OK);
}

// levels[i] must hold the texels of mip level i, row by row without padding; the number of entries
// is the level count.
IDirect3DTexture8* cGlTest::MakeTexture(D3DFORMAT format, UINT width, UINT height,
                                        const std::vector<std::vector<uint32_t>>& levels)
{
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(m_device->CreateTexture(width, height, static_cast<UINT>(levels.size()), 0, format, D3DPOOL_MANAGED,
                                      &texture),
              D3D_OK);
    for (UINT level = 0; level < levels.size(); level++)
    {
        // A side stops at 1: a 64 x 16 texture has 2 x 1 texels at level 5, where 16 >> 5 is 0.
        UINT w = std::max(1u, width >> level), h = std::max(1u, height >> level);
        IDirect3DSurface8* source = nullptr;
        EXPECT_EQ(m_device->CreateImageSurface(w, h, D3DFMT_A8R8G8B8, &source), D3D_OK);
        D3DLOCKED_RECT locked;
        source->LockRect(&locked, nullptr, 0);
        for (UINT y = 0; y < h; y++)
            memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &levels[level][y * w], w * 4);
        source->UnlockRect();
        IDirect3DSurface8* dest = nullptr;
        texture->GetSurfaceLevel(level, &dest);
        EXPECT_EQ(D3DXLoadSurfaceFromSurface(dest, nullptr, nullptr, source, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0),
                  D3D_OK);
        dest->Release();
        source->Release();
    }
    // The fixture now owns the reference and releases it in TearDown; the caller must not.
    m_textures.push_back(texture);
    return texture;
}
