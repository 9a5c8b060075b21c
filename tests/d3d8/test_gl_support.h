#pragma once
// Golden-image tests of the OpenGL backend: a 64 x 64 A8R8G8B8 device on
// Mesa (headless EGL), vertex helpers, reference images as TGA files in
// tests/d3d8/golden (rewritten only with TARVIK_UPDATE_GOLDEN=1), and the
// comparison: no channel of any pixel off by more than 16, at most 0.5 %
// of the pixels off by more than 2.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "d3d8.h"
#include "platform/d3d8/sim_config.h"

constexpr UINT kSize = 64;

struct tImage
{
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;   // 0xAARRGGBB, top row first
    uint32_t At(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
};

// 32-bit uncompressed TGA in the engine's layout (18-byte header, image
// type 2, 32 bits, descriptor 8: rows stored from the bottom up).
bool WriteTga(const std::string& path, const tImage& image);
bool ReadTga(const std::string& path, tImage* image);

// Vertex layouts of the tests.
struct tScreenVertex   // 0x144: XYZRHW | DIFFUSE | TEX1
{
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
struct tColourVertex   // 0x142
{
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
struct tMeshVertex   // 0x112
{
    float x, y, z, nx, ny, nz, u, v;
};
struct tTMeshVertex   // 0x152
{
    float x, y, z, nx, ny, nz;
    D3DCOLOR colour;
    float u, v;
};
struct tBspVertex   // 0x212
{
    float x, y, z, nx, ny, nz, u0, v0, u1, v1;
};
struct tBMeshVertex   // 0x116
{
    float x, y, z, weight, nx, ny, nz, u, v;
};

// The bits of a float state value.
DWORD Bits(float f);

D3DMATRIX Identity();
D3DMATRIX Translation(float x, float y, float z);
// Left-handed orthographic projection of [l, r] x [b, t], depth zn..zf to 0..1.
D3DMATRIX Ortho(float l, float r, float b, float t, float zn, float zf);
D3DMATRIX PerspectiveFov(float fovY, float aspect, float zn, float zf);
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b);

class cGlTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Called before the Direct3D object is made (adapters to configure).
    virtual void Configure() {}

    // The current render target's pixels.
    tImage Capture();
    // Compares with golden/<name>.tga (or writes it when updating).
    void ExpectGolden(const char* name, const tImage& image);
    // A probe pixel known analytically: each channel within tolerance.
    static void ExpectPixel(const tImage& image, uint32_t x, uint32_t y, uint32_t argb, int tolerance = 0,
                            bool alpha = false);

    // A screen-space quad (pixel edges x0..x1, y0..y1) of one colour.
    void ScreenQuad(float x0, float y0, float x1, float y1, D3DCOLOR colour, float z = 0.5f, float u0 = 0,
                    float v0 = 0, float u1 = 1, float v1 = 1);
    // Makes a MANAGED texture of the format from 0xAARRGGBB texels (each
    // level given, converted through D3DX).
    IDirect3DTexture8* MakeTexture(D3DFORMAT format, UINT width, UINT height,
                                   const std::vector<std::vector<uint32_t>>& levels);
    void Begin() { ASSERT_EQ(m_device->BeginScene(), D3D_OK); }
    void End() { ASSERT_EQ(m_device->EndScene(), D3D_OK); }
    // Fixed-function defaults the tests start from: no lighting, no culling.
    void PlainStates();

    static std::vector<std::string> s_messages;
    IDirect3D8* m_d3d = nullptr;
    IDirect3DDevice8* m_device = nullptr;
    std::vector<IDirect3DBaseTexture8*> m_textures;
};

// Samples of an image per channel difference for the failure text.
std::string DescribeDifferences(const tImage& a, const tImage& b);
