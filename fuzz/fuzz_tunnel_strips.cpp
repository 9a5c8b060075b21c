// libFuzzer harness of the tunneling stripifier: the input's first byte
// picks the settings (bit 0 single strip, bit 1 ignore winding), the rest
// is an index list (16-bit little-endian, at most 3,000 triangles, any
// trailing byte or index dropped as the stripifier drops them). A call
// either raises the engine error for a mesh it refuses or hands out groups
// whose indices all come from the input; both ways nothing leaks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "core/debug_system.h"
#include "core/guard.h"
#include "model/tunnel_strips.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The refusals are logged: keep them out of the fuzzer's way.
    cDebugSystem::SetLogFile("/dev/null");
    if (!freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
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
            abort();   // a refused mesh hands out nothing
        return 0;
    }
    const std::set<uint16_t> values(indices.begin(), indices.begin() + indices.size() / 3 * 3);
    for (unsigned g = 0; g < count; ++g)
    {
        for (uint32_t i = 0; i < groups[g].indexCount; ++i)
            if (!values.count(groups[g].indices[i]))
                abort();   // an index that the input does not hold
        cDebugSystem::SafeFree(groups[g].indices);
    }
    cDebugSystem::SafeFree(groups);
    return 0;
}
