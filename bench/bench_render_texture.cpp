// The texture routines beside the libraries a port could have used:
// Resize 1024 -> 512 (box) and 512 -> 1024 (bilinear) beside
// stbir_resize_uint8; Convert of 1024 x 1024 to R5G6B5 and A4R4G4B4
// beside pixman's composite (PIXMAN_OP_SRC); LoadTga of a 1024 x 1024
// 32-bit image from a memory file beside stbi_load_from_memory.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <stb_image.h>
#include <stb_image_resize.h>

#include <cstring>
#include <vector>

#include "core/debug_system.h"
#include "io/mem_file.h"
#include "render/texture.h"

namespace {

// A photograph-like image: smooth gradients with some noise and varied alpha.
std::vector<unsigned int> MakeImage(int size)
{
    std::vector<unsigned int> pixels(static_cast<size_t>(size) * size);
    // The fixed seed gives the same pixels on every run, so timings stay comparable.
    uint32_t seed = 12345;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
        {
            // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. The noise is
            // taken from bits 16 to 19, giving 0 to 15.
            seed = seed * 214013 + 2531011;
            const uint32_t noise = (seed >> 16) & 15;
            // The masks keep each channel within its byte, so red and green can wrap near the far
            // edge: at x = 1023, 255 plus noise 15 is 270, which becomes 14. Blue carries no noise
            // and peaks at 255.
            const uint32_t r = (x / 4 + noise) & 0xFF, g = (y / 4 + noise) & 0xFF, b = ((x + y) / 8) & 0xFF;
            const uint32_t a = (x ^ y) & 0xFF;
            pixels[static_cast<size_t>(y) * size + x] = a << 24 | r << 16 | g << 8 | b;
        }
    return pixels;
}

// Both images are built on the first call and live until the program ends, so the returned
// reference stays valid. Any size other than 512 yields the 1024 image. Callers fetch it before
// their timed loop, which keeps the construction out of the measurement.
const std::vector<unsigned int>& Image(int size)
{
    static const std::vector<unsigned int> i512 = MakeImage(512), i1024 = MakeImage(1024);
    return size == 512 ? i512 : i1024;
}

// The source must be one of the two sizes Image offers. Items are destination pixels, as in
// StbResize, so the rates of a pair compare directly.
void Resize(benchmark::State& state, int from, int to)
{
    const std::vector<unsigned int>& src = Image(from);
    std::vector<unsigned int> dst(static_cast<size_t>(to) * to);
    for (auto _ : state)
    {
        cTexture::Resize(src.data(), dst.data(), from, from, to, to);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * to * to);
}

void StbResize(benchmark::State& state, int from, int to)
{
    const std::vector<unsigned int>& src = Image(from);
    std::vector<unsigned int> dst(static_cast<size_t>(to) * to);
    for (auto _ : state)
    {
        // A stride of 0 means tightly packed rows, and 4 is the channel count. All four bytes of a
        // pixel are filtered alike, so their order does not matter here.
        stbir_resize_uint8(reinterpret_cast<const unsigned char*>(src.data()), from, from, 0,
                           reinterpret_cast<unsigned char*>(dst.data()), to, to, 0, 4);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * to * to);
}

void BM_ResizeBox1024To512(benchmark::State& state) { Resize(state, 1024, 512); }
void BM_StbirResize1024To512(benchmark::State& state) { StbResize(state, 1024, 512); }
void BM_ResizeBilinear512To1024(benchmark::State& state) { Resize(state, 512, 1024); }
void BM_StbirResize512To1024(benchmark::State& state) { StbResize(state, 512, 1024); }
BENCHMARK(BM_ResizeBox1024To512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbirResize1024To512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeBilinear512To1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbirResize512To1024)->Unit(benchmark::kMillisecond);

// Convert with the bit counts of the device format (x, a, r, g, b).
void Convert(benchmark::State& state, int a, int r, int g, int b)
{
    const std::vector<unsigned int>& src = Image(1024);
    // Two bytes per pixel, since the bit counts passed in add up to 16 for both formats (0+5+6+5
    // and 4+4+4+4).
    std::vector<unsigned char> dst(1024 * 1024 * 2);
    for (auto _ : state)
    {
        cTexture::Convert(src.data(), dst.data(), 0, 1024, 1024, 0, a, r, g, b);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}

void PixmanConvert(benchmark::State& state, pixman_format_code_t format)
{
    // A copy rather than a reference, because pixman takes a pointer to non-const pixels even for
    // a source image.
    std::vector<unsigned int> src = Image(1024);
    // Half a million 32-bit words hold the million 16-bit pixels, the same 2 MB as in Convert.
    // Pixman takes its bits as uint32_t and its strides in bytes, and the stride must be a
    // multiple of four, which 2048 is.
    std::vector<uint32_t> dst(1024 * 1024 / 2);
    pixman_image_t* from = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1024, 1024, src.data(), 1024 * 4);
    pixman_image_t* to = pixman_image_create_bits(format, 1024, 1024, dst.data(), 1024 * 2);
    for (auto _ : state)
    {
        // The SRC operator with no mask overwrites the destination, so the varied alpha is
        // converted or dropped but never blended.
        pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, 1024, 1024);
        benchmark::DoNotOptimize(dst.data());
    }
    // Drops the only references to the image objects. The pixels belong to the vectors, which must
    // outlive both images.
    pixman_image_unref(from);
    pixman_image_unref(to);
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}

void BM_ConvertR5G6B5(benchmark::State& state) { Convert(state, 0, 5, 6, 5); }
void BM_PixmanR5G6B5(benchmark::State& state) { PixmanConvert(state, PIXMAN_r5g6b5); }
void BM_ConvertA4R4G4B4(benchmark::State& state) { Convert(state, 4, 4, 4, 4); }
void BM_PixmanA4R4G4B4(benchmark::State& state) { PixmanConvert(state, PIXMAN_a4r4g4b4); }
BENCHMARK(BM_ConvertR5G6B5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanR5G6B5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertA4R4G4B4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanA4R4G4B4)->Unit(benchmark::kMillisecond);

// The image as the engine's writer stores it: a 32-bit top-down TGA file.
const std::string& TgaFile()
{
    // The lambda runs once, on the first call, and later calls return the same string. Both load
    // benchmarks therefore read identical bytes.
    static const std::string bytes = [] {
        const std::vector<unsigned int>& image = Image(1024);
        tTargaHeader header = {};
        header.imageType = TGA_TYPE_TRUECOLOR;
        header.colorMapEntrySize = 32;
        header.width = header.height = 1024;
        header.depth = 32;
        header.descriptor = TGA_DESC_TOP_DOWN;
        std::string file(TGA_HEADER_SIZE + image.size() * 4, '\0');
        WriteTgaHeader(header, reinterpret_cast<uint8_t*>(&file[0]));
        // The pixels can be copied whole because a little-endian machine stores 0xAARRGGBB as
        // blue, green, red, alpha, the order of a TGA file, and row 0 comes first as the top-down
        // flag says.
        memcpy(&file[TGA_HEADER_SIZE], image.data(), image.size() * 4);
        return file;
    }();
    return bytes;
}

void BM_LoadTga1024(benchmark::State& state)
{
    const std::string& bytes = TgaFile();
    for (auto _ : state)
    {
        // A new file object per iteration makes each load start at the first byte. Opening it and
        // freeing the pixels are timed too.
        cMemFile file;
        file.Open(bytes.data(), static_cast<int64_t>(bytes.size()));
        int w, h;
        unsigned int* pixels = cTexture::LoadTga(&file, "bench.tga", w, h);
        benchmark::DoNotOptimize(pixels);
        cDebugSystem::SafeFree(pixels);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadTga1024)->Unit(benchmark::kMillisecond);

void BM_StbiLoadTga1024(benchmark::State& state)
{
    const std::string& bytes = TgaFile();
    for (auto _ : state)
    {
        int w, h, channels;
        // The final 4 asks for four channels per pixel whatever the file holds, while channels
        // receives the file's own count. The result is in red, green, blue, alpha byte order,
        // unlike the engine's packed pixels.
        unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                      static_cast<int>(bytes.size()), &w, &h, &channels, 4);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    // Counts the bytes of the file, header included, as BM_LoadTga1024 does, so the two
    // throughputs share one base.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_StbiLoadTga1024)->Unit(benchmark::kMillisecond);

}   // namespace
BENCHMARK_MAIN();
