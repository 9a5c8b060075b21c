// libFuzzer harness of the tunneling stripifier: the input's first byte
// picks the settings (bit 0 single strip, bit 1 ignore winding), the rest
// is an index list (16-bit little-endian, at most 3,000 triangles, any
// trailing byte or index dropped as the stripifier drops them). A call
// either raises the engine error for a mesh it refuses or hands out groups
// whose indices all come from the input; both ways nothing leaks.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "fuzz_support.h"
#include "core/guard.h"
#include "model/tunnel_strips.h"

namespace {

// A grid of w x h quads as two triangles each, after the settings byte.
std::string GridSeed(int settings, int w, int h)
{
    std::string bytes(1, char(settings));
    auto put = [&](int index) {
        bytes.push_back(char(index & 0xFF));
        bytes.push_back(char(index >> 8));
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const int a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
            put(a), put(c), put(b);
            put(b), put(c), put(d);
        }
    return bytes;
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    return {GridSeed(0, 4, 4), GridSeed(1, 8, 3), GridSeed(2, 3, 7), GridSeed(3, 1, 1)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int settings = data[0];
    std::vector<uint16_t> indices;
    for (size_t at = 1; at + 1 < size && indices.size() < 3 * 3000 + 2; at += 2)
        indices.push_back(uint16_t(data[at] | (data[at + 1] << 8)));

    SetTunnelSingleStrip(settings & 1);
    SetTunnelIgnoreWinding((settings >> 1) & 1);
    tTunnelPrimitiveGroup* groups = nullptr;
    unsigned short count = 0;
    try
    {
        GenerateTunnelStrips(indices.data(), unsigned(indices.size()), groups, count);
    }
    catch (const cBackTraceException&)
    {
        if (groups || count)
            FuzzFail("a refused mesh handed out groups");
        FuzzEndInput();
        return 0;
    }
    const std::set<uint16_t> values(indices.begin(), indices.begin() + indices.size() / 3 * 3);
    for (unsigned g = 0; g < count; ++g)
    {
        for (uint32_t i = 0; i < groups[g].indexCount; ++i)
            if (!values.count(groups[g].indices[i]))
                FuzzFail("a strip holds an index that the input does not hold");
        cDebugSystem::SafeFree(groups[g].indices);
    }
    cDebugSystem::SafeFree(groups);
    FuzzEndInput();
    return 0;
}
