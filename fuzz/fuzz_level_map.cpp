// Level map files: the bytes loaded from memory with and without the link
// flags (the input's length parity chooses: the two seeds differ by the five
// link-flag bytes), then every level drawn in both
// views and its markers read. A loaded map keeps every range inside its
// counts; a refused one keeps nothing.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "io/mem_file.h"
#include "level_map_fixture.h"
#include "render/render_null.h"
#include "world/level_map.h"

namespace
{
cRenderNULL* g_render = nullptr;

void SetUp()
{
    if (g_render)
        return;
    g_render = new cRenderNULL;
    g_render->Init(nullptr, tRenderParam());
    render = g_render;
    cRender::SetLineShader(3);
}
}   // namespace

std::vector<std::string> FuzzSeeds()
{
    const tLevelMapFixture f = MakeLevelMapFixture();
    std::string noFlags = f.bytes;
    noFlags.erase(f.linkFlags, 5);
    return {f.bytes, noFlags};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUp();
    cMemFile file;
    file.Open(data, int64_t(size));
    cLevelMap map;
    static const size_t withFlagsParity = MakeLevelMapFixture().bytes.size() & 1;
    const unsigned char flags = (size & 1) == withFlagsParity ? LMAP_LOAD_LINK_FLAGS : 0;
    if (!map.Load(&file, flags))
    {
        if (map.numPoints || map.numLinks || map.numLevels || map.points || map.links)
            FuzzFail("a refused map kept data");
        FuzzEndInput();
        return 0;
    }
    for (int level = 0; level < map.numLevels; ++level)
    {
        map.Draw(0, 0, 320.0f, 240.0f, 0.5f, 0.5f, 0.5f, 0.5f, level, 1, 0, level & 1);
        tVect3 heading(0.6f, 0.0f, 0.8f);
        map.Draw(heading, 10, 10, 200.0f, 200.0f, 0.5f, 0.5f, 0.7f, level, 1, 0, 0);
        int n = 0;
        map.GetAgentPoints(level, nullptr, n, 1);
        map.GetInfoPoints(level, nullptr, n, 1);
        map.GetExitAreas(level, nullptr, n, 1);
        tVect3 p;
        _tInfoArea info;
        _tExitArea exit;
        for (int i = 0; i < 3; ++i)
        {
            map.GetNextAgentPoint(level, p, i & 1);
            map.GetNextInfoPoint(level, info, i & 1);
            map.GetNextExitArea(level, exit, i & 1);
        }
    }
    map.GetLevel(5.0f);
    map.Scale(2.0f);
    render->Flush();
    FuzzEndInput();
    return 0;
}
