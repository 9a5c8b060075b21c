// DXT1 and DXT5 compression of a 1024 x 1024 image: the stand-in's
// D3DXLoadSurfaceFromSurface (libsquish, range fit) beside stb_dxt's
// block compressor over the same blocks.
#include <benchmark/benchmark.h>
#include <stb_dxt.h>

#include <cstring>
#include <vector>

#include "d3dx8.h"
#include "platform/d3d8/sim_config.h"

namespace {

// Times two block compressors on identical pixels. MakeImage builds the picture from a fixed seed;
// tFixture copies it once into a source surface, and D3DXCompress converts that surface into the
// compressed one on each iteration. StbCompress works on the bare pixel array and cuts out the
// blocks itself, so its time includes the gathering. Both count pixels as items, which makes the
// two rates directly comparable.
constexpr UINT kSize = 1024;

// A photograph-like image: smooth gradients with some noise.
std::vector<uint32_t> MakeImage()
{
    std::vector<uint32_t> pixels(kSize * kSize);
    uint32_t seed = 12345;
    for (UINT y = 0; y < kSize; y++)
        for (UINT x = 0; x < kSize; x++)
        {
            // A linear congruential step; the unsigned wraparound is part of the arithmetic, and
            // the noise comes from the higher bits as a value from 0 to 15.
            seed = seed * 214013 + 2531011;
            uint32_t noise = (seed >> 16) & 15;
            // The mask wraps bright ends round to dark: at x = 1023 with noise 15, red is 255 + 15
            // = 270, stored as 14. Blue has no noise and peaks at 2046 / 8 = 255.
            uint32_t r = (x / 4 + noise) & 0xFF, g = (y / 4 + noise) & 0xFF, b = ((x + y) / 8) & 0xFF;
            uint32_t a = (x ^ y) & 0xFF;
            pixels[y * kSize + x] = a << 24 | r << 16 | g << 8 | b;
        }
    return pixels;
}

struct tFixture
{
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    IDirect3DSurface8* source = nullptr;
    IDirect3DSurface8* dxt = nullptr;

    explicit tFixture(D3DFORMAT format)
    {
        sim::SetBackend("record");
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = pp.BackBufferHeight = 64;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.hDeviceWindow = reinterpret_cast<HWND>(0x1000);
        pp.Windowed = TRUE;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, 0x84, &pp, &device);
        device->CreateImageSurface(kSize, kSize, D3DFMT_A8R8G8B8, &source);
        device->CreateImageSurface(kSize, kSize, format, &dxt);
        std::vector<uint32_t> image = MakeImage();
        D3DLOCKED_RECT locked;
        source->LockRect(&locked, nullptr, 0);
        // Copied row by row because Pitch, the distance in bytes between surface rows, may be
        // larger than kSize * 4.
        for (UINT y = 0; y < kSize; y++)
            memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &image[y * kSize], kSize * 4);
        source->UnlockRect();
    }
    ~tFixture()
    {
        // Surfaces go before the device that made them, and the device before its interface.
        dxt->Release();
        source->Release();
        device->Release();
        d3d->Release();
    }
};

void D3DXCompress(benchmark::State& state, D3DFORMAT format)
{
    tFixture f(format);
    for (auto _ : state)
    {
        // Null rectangles select the whole of both surfaces, which are equal in size, so no
        // rescaling is asked for.
        HRESULT hr = D3DXLoadSurfaceFromSurface(f.dxt, nullptr, nullptr, f.source, nullptr, nullptr,
                                                D3DX_FILTER_TRIANGLE, 0);
        benchmark::DoNotOptimize(hr);
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

// stb_dxt over the same blocks: gather each 4 x 4 block from the 0xAARRGGBB
// image into RGBA bytes, compress it.
void StbCompress(benchmark::State& state, int alpha)
{
    std::vector<uint32_t> image = MakeImage();
    // A 4 x 4 block takes 8 bytes in DXT1 and 16 in DXT5, so 256 x 256 blocks need 524,288 or
    // 1,048,576 bytes. kSize must stay a multiple of 4, or edge pixels would be left out.
    std::vector<uint8_t> blocks((kSize / 4) * (kSize / 4) * (alpha ? 16 : 8));
    for (auto _ : state)
    {
        uint8_t* out = blocks.data();
        unsigned char rgba[64];
        for (UINT by = 0; by < kSize / 4; by++)
            for (UINT bx = 0; bx < kSize / 4; bx++)
            {
                for (int y = 0; y < 4; y++)
                    for (int x = 0; x < 4; x++)
                    {
                        // For block by = 1, bx = 2 and pixel y = 0, x = 3 this reads image[4 *
                        // 1024 + 11].
                        uint32_t c = image[(by * 4 + y) * kSize + bx * 4 + x];
                        unsigned char* p = rgba + (y * 4 + x) * 4;
                        p[0] = static_cast<unsigned char>(c >> 16);
                        p[1] = static_cast<unsigned char>(c >> 8);
                        p[2] = static_cast<unsigned char>(c);
                        p[3] = static_cast<unsigned char>(c >> 24);
                    }
                stb_compress_dxt_block(out, rgba, alpha, STB_DXT_NORMAL);
                out += alpha ? 16 : 8;
            }
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

BENCHMARK_CAPTURE(D3DXCompress, DXT1, D3DFMT_DXT1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StbCompress, DXT1, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(D3DXCompress, DXT5, D3DFMT_DXT5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StbCompress, DXT5, 1)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
