// The Direct3D texture's loading paths:
//  - a 1024 x 1024 JPEG (Huffman-coded, arithmetic-coded, arithmetic and
//    progressive) decoded as JPGLoadTexture decodes it (libjpeg, float
//    DCT, no fancy upsampling, 32-bit pixels with alpha 0) beside
//    TurboJPEG's tjDecompress2 on the same file (fast upsampling, BGRX,
//    its default integer DCT, into a new block each time);
//  - files of a few hundred bytes whose frame header claims 8192 x 8192
//    (the data of a 32 x 64 picture, baseline and progressive, Huffman- and
//    arithmetic-coded): ours decodes the rows the file can describe into a
//    cleared picture of the claimed size, TurboJPEG beside it decodes the
//    whole claimed picture;
//  - a 1024 x 1024 TGA loaded as a mip-mapped R5G6B5 texture on the
//    stand-in's recording device (read, resize chain, pack) beside the read
//    alone, the resize chain alone and the packing of every level alone.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_temp_folder.h"
#include "core/debug_system.h"
#include "io/file_manager.h"
#include "jpeg_writer.h"
#include "platform/d3d8/sim_config.h"
#include "recording_device.h"
#include "platform/window.h"
#include "render/render_dx.h"
#include "render/render_null.h"
#include "render/texture_dx.h"
#include "tga_corpus.h"

namespace {

constexpr int kSize = 1024;

// range(0): 1 arithmetic-coded, 2 arithmetic-coded and progressive.
const std::string& Jpeg(int kind)
{
    static std::string bytes[3];
    if (bytes[kind].empty())
    {
        tJpegOptions o;
        o.quality = 90;
        o.arithmetic = kind != 0;
        o.progressive = kind == 2;
        bytes[kind] = JpegBytes(kSize, kSize, o);
    }
    return bytes[kind];
}

void JpegOurs(benchmark::State& state)
{
    const std::string& jpeg = Jpeg(int(state.range(0)));
    for (auto _ : state)
    {
        int w = 0, h = 0;
        unsigned int* pixels = DecodeJpeg(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), w, h);
        benchmark::DoNotOptimize(pixels);
        cDebugSystem::SafeFree(pixels);
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

void JpegTurbo(benchmark::State& state)
{
    const std::string& jpeg = Jpeg(int(state.range(0)));
    tjhandle handle = tjInitDecompress();
    for (auto _ : state)
    {
        // A new block per picture, as a texture loader needs.
        unsigned char* out = tjAlloc(kSize * kSize * 4);
        tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()),
                      out, kSize, 0, kSize, TJPF_BGRX, TJFLAG_FASTUPSAMPLE);
        benchmark::DoNotOptimize(out);
        tjFree(out);
    }
    tjDestroy(handle);
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

// range(0): bit 0 progressive, bit 1 arithmetic-coded. The file stays
// short: its size is reported.
const std::string& ShortJpeg(int kind)
{
    static std::string bytes[4];
    if (bytes[kind].empty())
    {
        tJpegOptions o;
        o.progressive = (kind & 1) != 0;
        o.arithmetic = (kind & 2) != 0;
        bytes[kind] = JpegClaiming(JpegBytes(32, 64, o), 8192, 8192);
    }
    return bytes[kind];
}

void JpegShortClaiming8192Ours(benchmark::State& state)
{
    const std::string& jpeg = ShortJpeg(int(state.range(0)));
    for (auto _ : state)
    {
        int w = 0, h = 0;
        unsigned int* pixels = DecodeJpeg(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), w, h);
        benchmark::DoNotOptimize(pixels);
        if (!pixels || w != 8192 || h != 8192)
            state.SkipWithError("not decoded at the claimed size");
        cDebugSystem::SafeFree(pixels);
    }
    state.counters["file_bytes"] = double(jpeg.size());
}

void JpegShortClaiming8192Turbo(benchmark::State& state)
{
    const std::string& jpeg = ShortJpeg(int(state.range(0)));
    tjhandle handle = tjInitDecompress();
    for (auto _ : state)
    {
        unsigned char* out = tjAlloc(8192 * 8192 * 4);
        tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()),
                      out, 8192, 0, 8192, TJPF_BGRX, TJFLAG_FASTUPSAMPLE);
        benchmark::DoNotOptimize(out);
        tjFree(out);
    }
    tjDestroy(handle);
    state.counters["file_bytes"] = double(jpeg.size());
}

// A renderer that answers the texture's questions (formats, capabilities)
// over a recording device made once.
class cBenchRender : public cRenderNULL
{
public:
    cBenchRender()
    {
        m_params.pfTexture = PF_R5G6B5;
        m_caps.nTextureMaxWidth = m_caps.nTextureMaxHeight = 4096;
        m_caps.bTexturePowOfTwo = 1;
    }
};

bool SetUpDevice()
{
    static bool ready = false;
    if (ready)
        return true;
    if (!MakeRecordingDevice("BenchTexture"))
        return false;
    const std::string& dir = BenchTempFolder();
    cDebugSystem::SetLogFile((dir + "/debug.log").c_str());
    const std::string tga = TgaBytes(TgaImage(kSize, kSize, 32, true));
    FILE* f = fopen((dir + "/tarvik_bench_texture_dx.tga").c_str(), "wb");
    if (!f)
        return false;
    fwrite(tga.data(), 1, tga.size(), f);
    fclose(f);
    InitPakFileManager(".zip", 1);
    fileManager->AddHomeDirectory(dir.c_str(), 0);
    render = new cBenchRender;
    ready = true;
    return true;
}

const char* kTgaName = "tarvik_bench_texture_dx.tga";

void TgaMipMappedR5G6B5(benchmark::State& state)
{
    if (!SetUpDevice())
    {
        state.SkipWithError("no recording device");
        return;
    }
    for (auto _ : state)
    {
        cTextureDX texture;
        texture.SetName(kTgaName);
        texture.SetLoadingSourceType(RENDER_TEXTURE_FILE);
        texture.SetFlags(TEXTURE_MIPMAP);
        texture.Load();
        benchmark::DoNotOptimize(texture.GetDeviceTexture());
    }
}

void TgaReadAlone(benchmark::State& state)
{
    if (!SetUpDevice())
    {
        state.SkipWithError("no recording device");
        return;
    }
    for (auto _ : state)
    {
        int w = 0, h = 0;
        unsigned int* pixels = cTexture::LoadTga(kTgaName, w, h);
        benchmark::DoNotOptimize(pixels);
        cDebugSystem::SafeFree(pixels);
    }
}

std::vector<unsigned int> TgaImagePixels()
{
    std::vector<unsigned int> out(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            out[size_t(y) * kSize + x] = TgaTestPixel(x, y);
    return out;
}

// The chain's Resize calls (1024 -> 512 -> ... -> 1).
void ResizeChain(benchmark::State& state)
{
    const std::vector<unsigned int> image = TgaImagePixels();
    std::vector<unsigned int> a(image), b(image.size());
    for (auto _ : state)
    {
        int size = kSize;
        const unsigned int* src = image.data();
        while (size > 1)
        {
            cTexture::Resize(src, b.data(), size, size, size / 2, size / 2);
            a.swap(b);
            src = a.data();
            size /= 2;
        }
        benchmark::DoNotOptimize(a.data());
    }
}

// The chain's Convert calls into R5G6B5.
void ConvertChain(benchmark::State& state)
{
    const std::vector<unsigned int> image = TgaImagePixels();
    std::vector<unsigned char> out(size_t(kSize) * kSize * 2);
    for (auto _ : state)
    {
        for (int size = kSize; size >= 1; size /= 2)
            cTexture::Convert(image.data(), out.data(), 0, size, size, 0, 0, 5, 6, 5);
        benchmark::DoNotOptimize(out.data());
    }
}

}   // namespace

BENCHMARK(JpegOurs)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(JpegTurbo)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(JpegShortClaiming8192Ours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(JpegShortClaiming8192Turbo)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(TgaMipMappedR5G6B5)->Unit(benchmark::kMillisecond);
BENCHMARK(TgaReadAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(ResizeChain)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertChain)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
