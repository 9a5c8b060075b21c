// TGA files: the bytes as an open texture file read by the texture reader,
// as a backend reads a TGA texture. Every input gives pixels that the file
// really holds, a refusal, or the depth error for a depth below 24.
#include <string>
#include <vector>

#include "core/guard.h"
#include "fuzz_support.h"
#include "io/mem_file.h"
#include "render/texture.h"
#include "tga_corpus.h"

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    for (const tTgaCase& c : TgaCorpus())
        seeds.push_back(c.bytes);
    // What the engine's own writer makes.
    std::vector<unsigned int> pixels;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            pixels.push_back(TgaTestPixel(x, y));
    const std::string path = FuzzTempDir() + "/saved.tga";
    if (!cTexture::SaveTga(path.c_str(), 7, 5, pixels.data()))
        FuzzFail("SaveTga could not write the seed");
    seeds.push_back(FuzzReadDiskFile(path));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cMemFile file;
    file.Open(data, static_cast<int64_t>(size));
    int width = 0, height = 0;
    try
    {
        if (unsigned int* pixels = cTexture::LoadTga(&file, "fuzz.tga", width, height))
        {
            const uint64_t bytesPerPixel = data[16] == 32 ? 4 : 3;
            if (width != (data[12] | data[13] << 8) || height != (data[14] | data[15] << 8) ||
                size < 18 + uint64_t(width) * uint64_t(height) * bytesPerPixel)
                FuzzFail("pixels that the file does not hold");
            cDebugSystem::SafeFree(pixels);
        }
    }
    catch (const cBackTraceException&)
    {
        if (size < 18 || static_cast<int8_t>(data[16]) >= 24)
            FuzzFail("an engine error for a depth of 24 or more");
    }
    FuzzEndInput();
    return 0;
}
