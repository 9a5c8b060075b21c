// D3DX: matrix product and inverse, surface conversion and DXT.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "d3dx8.h"
#include "test_d3d8_support.h"

namespace {

// Takes the values row by row. The copy goes by the length of the list, so it has to hold exactly
// sixteen.
D3DXMATRIX Matrix(std::initializer_list<float> values)
{
    D3DXMATRIX m;
    std::copy(values.begin(), values.end(), &m.m[0][0]);
    return m;
}

TEST(D3DXMatrix, MultiplyIsRowVectorOrderAndAllowsAliasing)
{
    // a scales by 2, b translates by (1, 2, 3): a * b scales first.
    D3DXMATRIX a = Matrix({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
    // With row vectors the translation stands in the bottom row, _41 to _43.
    D3DXMATRIX b = Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    D3DXMATRIX out;
    EXPECT_EQ(D3DXMatrixMultiply(&out, &a, &b), &out);
    // Scaling first leaves the translation at 1; the opposite order would scale it to 2.
    EXPECT_EQ(out._41, 1.0f);
    EXPECT_EQ(out._11, 2.0f);
    D3DXMATRIX general = Matrix({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    D3DXMATRIX expected;
    D3DXMatrixMultiply(&expected, &general, &general);
    // The expected product was computed into a separate matrix, so an implementation that
    // overwrites its inputs while still reading them shows up as a difference.
    D3DXMATRIX aliased = general;
    D3DXMatrixMultiply(&aliased, &aliased, &aliased);   // out is both inputs
    EXPECT_EQ(memcmp(&aliased, &expected, sizeof(expected)), 0);
    // Row 1 times column 1: 1*1 + 2*5 + 3*9 + 4*13 = 90.
    EXPECT_EQ(expected._11, 90.0f);
    // Row 4 times column 4: 13*4 + 14*8 + 15*12 + 16*16 = 600.
    EXPECT_EQ(expected._44, 600.0f);
    D3DXMATRIX left = general;
    D3DXMatrixMultiply(&left, &left, &b);   // out is a
    // The bottom row (13, 14, 15, 16) times b's first column (1, 0, 0, 1) gives 29.
    EXPECT_EQ(left._41, 13.0f + 16.0f * 1.0f);
}

// This test does not use the device fixture, so it installs and removes the message callback
// itself.
TEST(D3DXMatrix, InverseOfARegularAndOfASingularMatrix)
{
    std::vector<std::string> messages;
    // A lambda converts to a plain function pointer only if it captures nothing, so it reaches the
    // local list through this static pointer.
    static std::vector<std::string>* sink;
    sink = &messages;
    sim::SetMessageCallback([](const char* line) { sink->push_back(line); });
    D3DXMATRIX m = Matrix({0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 0.5f, 0, 4, 5, 6, 1});
    D3DXMATRIX inverse, product;
    float det = 0;
    ASSERT_EQ(D3DXMatrixInverse(&inverse, &det, &m), &inverse);
    // The upper two rows contribute 0*0 - 2*(-3) = 6, the third scales that by 0.5, and the
    // translation row adds nothing: 3.
    EXPECT_NEAR(det, 3.0f, 1e-5);
    D3DXMatrixMultiply(&product, &m, &inverse);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-5) << r << c;
    EXPECT_TRUE(messages.empty());

    // The second row is twice the first, so the determinant is exactly 0.
    D3DXMATRIX singular = Matrix({1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // Starts as a matrix other than the identity, so the identity found below must have been
    // written by the failing call.
    D3DXMATRIX out = m;
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &singular), nullptr);
    // The determinant is stored on failure too; det still held about 3 from the first inversion.
    EXPECT_EQ(det, 0.0f);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(out.m[r][c], r == c ? 1.0f : 0.0f);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("singular"), std::string::npos);
    // The callback writes to a list that ends with this test, so it is removed here.
    sim::SetMessageCallback(nullptr);
}

// Adds a device and a list of surfaces to the base fixture. Tests take surfaces from Surface(),
// fill them with Write() and leave the releasing to TearDown().
class cLoadSurfaceTest : public cD3D8Test
{
protected:
    void SetUp() override
    {
        cD3D8Test::SetUp();
        MakeDevice();
    }
    IDirect3DSurface8* Surface(D3DFORMAT format, UINT w = 16, UINT h = 16)
    {
        IDirect3DSurface8* s = nullptr;
        EXPECT_EQ(m_device->CreateImageSurface(w, h, format, &s), D3D_OK);
        // The list owns the reference, so a test must not release the surface itself.
        m_surfaces.push_back(s);
        return s;
    }
    void TearDown() override
    {
        // Surfaces keep their device referenced, so they go before the base class expects the
        // device's last Release to return 0.
        for (IDirect3DSurface8* s : m_surfaces)
            s->Release();
        cD3D8Test::TearDown();
    }
    // Fills a surface of 32-bit pixels from a gapless array. The height follows from the array
    // size, so w must be the surface's width.
    void Write(IDirect3DSurface8* s, const std::vector<uint32_t>& pixels, UINT w)
    {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(s->LockRect(&locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < pixels.size() / w; y++)
            memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &pixels[y * w], w * 4);
        s->UnlockRect();
    }
    // Gives the largest difference in any one channel. 0x102030 against 0x122025 differs by 2, 0
    // and 11, so the result is 11. Alpha is the top byte and is left out by stopping at bit 24.
    static int MaxChannelError(uint32_t a, uint32_t b, bool alpha)
    {
        int worst = 0;
        for (int shift = 0; shift < (alpha ? 32 : 24); shift += 8)
            worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
        return worst;
    }
    std::vector<IDirect3DSurface8*> m_surfaces;
};

// A smooth image with varied alpha; colours on one line in colour space,
// which DXT blocks represent well.
std::vector<uint32_t> Gradient(UINT w, UINT h)
{
    // The width must be at least 2, because alpha divides by w - 1. At 16 x 16 the last pixel has
    // c = 225, giving alpha 255, red 225, green 112 and blue 30. A larger image could push c past
    // 255 and into the neighbouring channel.
    std::vector<uint32_t> pixels(w * h);
    for (UINT y = 0; y < h; y++)
        for (UINT x = 0; x < w; x++)
        {
            uint32_t c = x * 12 + y * 3;   // 0 .. 225
            pixels[y * w + x] = (x * 255 / (w - 1)) << 24 | c << 16 | (c / 2) << 8 | (255 - c);
        }
    return pixels;
}

TEST_F(cLoadSurfaceTest, PackedFormatsRoundTripWithinTheirPrecision)
{
    struct
    {
        D3DFORMAT format;
        // About half a step of the narrowest channel: five bits step by some 8.2, giving 4, and
        // four bits step by 17, giving 8.
        int tolerance;     // per channel, colour
        // A1R5G5B5 is false as well: its single bit cannot follow the gradient, so its alpha is
        // neither compared nor expected to be opaque.
        bool alpha;        // alpha kept
    } cases[] = {
        {D3DFMT_X8R8G8B8, 0, false}, {D3DFMT_R8G8B8, 0, false},  {D3DFMT_R5G6B5, 4, false},
        {D3DFMT_A1R5G5B5, 4, false}, {D3DFMT_A4R4G4B4, 8, true},
    };
    std::vector<uint32_t> pixels = Gradient(16, 16);
    IDirect3DSurface8* source = Surface(D3DFMT_A8R8G8B8);
    Write(source, pixels, 16);
    for (const auto& c : cases)
    {
        // Each format is converted there and back, so the error measured at the end is that of
        // both conversions together.
        IDirect3DSurface8* packed = Surface(c.format);
        IDirect3DSurface8* back = Surface(D3DFMT_A8R8G8B8);
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(packed, nullptr, nullptr, source, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0),
                  D3D_OK);
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(back, nullptr, nullptr, packed, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0),
                  D3D_OK);
        std::vector<uint32_t> result = ReadArgb(back);
        int worst = 0;
        for (size_t i = 0; i < pixels.size(); i++)
        {
            worst = std::max(worst, MaxChannelError(pixels[i], result[i], c.alpha));
            if (!c.alpha && c.format != D3DFMT_A1R5G5B5)
            {
                EXPECT_EQ(result[i] >> 24, 0xFFu);   // no alpha reads opaque
            }
        }
        EXPECT_LE(worst, c.tolerance) << c.format;
    }
    // Full-range expansion: 31 in five bits reads 255, 0 reads 0.
    IDirect3DSurface8* r565 = Surface(D3DFMT_R5G6B5, 4, 4);
    IDirect3DSurface8* wide = Surface(D3DFMT_A8R8G8B8, 4, 4);
    D3DLOCKED_RECT locked;
    r565->LockRect(&locked, nullptr, 0);
    // Red fills the top five bits of a 565 pixel, hence 0xF800.
    const uint16_t white = 0xFFFF, red = 0xF800;
    memcpy(locked.pBits, &white, 2);
    memcpy(static_cast<uint8_t*>(locked.pBits) + 2, &red, 2);
    r565->UnlockRect();
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(wide, nullptr, nullptr, r565, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0), D3D_OK);
    std::vector<uint32_t> expanded = ReadArgb(wide);
    EXPECT_EQ(expanded[0], 0xFFFFFFFFu);
    EXPECT_EQ(expanded[1], 0xFFFF0000u);
}

TEST_F(cLoadSurfaceTest, DxtEncodeThenDecodeStaysCloseAndKeepsBlocks)
{
    std::vector<uint32_t> pixels = Gradient(16, 16);
    // DXT1 keeps one bit of alpha: give it opaque pixels plus one transparent.
    std::vector<uint32_t> opaque = pixels;
    for (uint32_t& p : opaque)
        p |= 0xFF000000u;
    // Transparent DXT1 texels decode to black, so the colour has to be black too. The gradient's
    // own first pixel has blue 255 and would fail the colour comparison.
    opaque[0] = 0x00000000;
    struct
    {
        D3DFORMAT format;
        const std::vector<uint32_t>* image;
        // DXT1 alpha is either 0 or 255 and must match exactly; four bits of alpha step by 17.
        int colourTolerance, alphaTolerance;
    } cases[] = {
        {D3DFMT_DXT1, &opaque, 12, 0},
        {D3DFMT_DXT3, &pixels, 12, 17},   // 4-bit alpha
        {D3DFMT_DXT5, &pixels, 12, 8},
    };
    for (const auto& c : cases)
    {
        // Both settings of the fit are held to the same tolerances.
        for (bool cluster : {false, true})
        {
            sim::SetDxtClusterFit(cluster);
            IDirect3DSurface8* source = Surface(D3DFMT_A8R8G8B8);
            Write(source, *c.image, 16);
            IDirect3DSurface8* dxt = Surface(c.format);
            IDirect3DSurface8* back = Surface(D3DFMT_A8R8G8B8);
            ASSERT_EQ(D3DXLoadSurfaceFromSurface(dxt, nullptr, nullptr, source, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0),
                      D3D_OK);
            ASSERT_EQ(D3DXLoadSurfaceFromSurface(back, nullptr, nullptr, dxt, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0),
                      D3D_OK);
            std::vector<uint32_t> result = ReadArgb(back);
            for (size_t i = 0; i < result.size(); i++)
            {
                // An assertion, so the test stops at the first bad pixel instead of reporting
                // hundreds.
                ASSERT_LE(MaxChannelError(result[i], (*c.image)[i], false), c.colourTolerance)
                    << c.format << " cluster " << cluster << " pixel " << i;
                ASSERT_LE(std::abs(static_cast<int>(result[i] >> 24) - static_cast<int>((*c.image)[i] >> 24)),
                          c.alphaTolerance)
                    << c.format << " pixel " << i;
            }
        }
    }
    // DXT to DXT of the same format copies the blocks unchanged.
    IDirect3DSurface8* a = Surface(D3DFMT_DXT5);
    IDirect3DSurface8* b = Surface(D3DFMT_DXT5);
    D3DLOCKED_RECT locked;
    a->LockRect(&locked, nullptr, 0);
    // A 16 x 16 DXT5 surface is 4 x 4 blocks of 16 bytes, 256 in all. The bytes are an arbitrary
    // pattern, not an encoded image, so decoding and encoding again would be unlikely to return
    // them.
    for (int i = 0; i < 256; i++)
        static_cast<uint8_t*>(locked.pBits)[i] = static_cast<uint8_t>(i * 7);
    a->UnlockRect();
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(b, nullptr, nullptr, a, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0), D3D_OK);
    b->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    // The last byte, 1785 modulo 256 = 249, shows that the copy reached the end of the last block.
    EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[255], static_cast<uint8_t>(255 * 7));
    b->UnlockRect();
}

TEST_F(cLoadSurfaceTest, SmallDxtLevelsAndRefusedArguments)
{
    // Levels below one block (2 x 2, 1 x 1) still round-trip.
    for (UINT size : {1u, 2u})
    {
        IDirect3DSurface8* source = Surface(D3DFMT_A8R8G8B8, size, size);
        // Pure green uses only channel values 0 and 255, which 565 end points hold exactly, so the
        // result is compared without a tolerance.
        Write(source, std::vector<uint32_t>(size * size, 0xFF00FF00u), size);
        IDirect3DSurface8* dxt = Surface(D3DFMT_DXT1, size, size);
        IDirect3DSurface8* back = Surface(D3DFMT_A8R8G8B8, size, size);
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(dxt, nullptr, nullptr, source, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0), D3D_OK);
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(back, nullptr, nullptr, dxt, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0), D3D_OK);
        for (uint32_t p : ReadArgb(back))
            EXPECT_EQ(p, 0xFF00FF00u);
    }
    IDirect3DSurface8* a = Surface(D3DFMT_A8R8G8B8, 16, 16);
    IDirect3DSurface8* small = Surface(D3DFMT_A8R8G8B8, 8, 8);
    IDirect3DSurface8* bump = Surface(D3DFMT_V8U8, 16, 16);
    // Passed as the destination rectangle below: a whole 16 x 16 source into 4 x 4 pixels would
    // need scaling.
    RECT r = {0, 0, 4, 4};
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(small, nullptr, nullptr, a, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0),
              D3DERR_INVALIDCALL);
    // The sizes agree here, so it is the V8U8 destination that is refused.
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(bump, nullptr, nullptr, a, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(a, nullptr, &r, a, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0),
              D3DERR_INVALIDCALL);
    // Searches the messages of all the calls so far, so it shows that a size mismatch was
    // explained but not which call logged it.
    EXPECT_TRUE(Logged("does not resample")) << Messages();
    // A colour key turns matching pixels into transparent black.
    Write(a, std::vector<uint32_t>(256, 0xFFFF00FFu), 16);
    IDirect3DSurface8* keyed = Surface(D3DFMT_A8R8G8B8, 16, 16);
    // The last argument is the colour key in ARGB, alpha included; the 0 passed in the other calls
    // means no key.
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(keyed, nullptr, nullptr, a, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0xFFFF00FF),
              D3D_OK);
    // Every source pixel matches the key, so any index would serve.
    EXPECT_EQ(ReadArgb(keyed)[5], 0u);
}

}   // namespace
