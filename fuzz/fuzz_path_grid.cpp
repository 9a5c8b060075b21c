// Waypoint data: the bytes as the payload of a map's path chunk, read by
// cPathGrid::Load as a level load does, the rest as its island table. A
// payload that loads can be searched, and what it saves loads again and
// saves the same.
#include <cstdio>
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "core/guard.h"
#include "fuzz_support.h"
#include "io/mem_file.h"
#include "path/path_grid.h"
#include "path_grid_gen.h"

namespace
{
std::string Saved(cPathGrid& grid)
{
    const std::string path = FuzzTempDir() + "/saved.bin";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        FuzzFail("cannot write the temporary file");
    grid.Save(f);
    fclose(f);
    return FuzzReadDiskFile(path);
}

int LoadBytes(cPathGrid& grid, const void* data, size_t size)
{
    cMemFile file;
    file.Open(data, int64_t(size));
    const int ok = grid.Load(&file);
    if (ok)
        grid.LoadExtra(&file);   // whatever follows: the island table
    return ok;
}

void Release(int32_t*& path)
{
    if (path)
        cDebugSystem::SafeFree(path);
    path = nullptr;
}
}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    for (int rooms : {2, 4})
    {
        tWaypointLevel level = WaypointRooms(rooms, 3, 1.0f);
        std::vector<uint8_t> b = WaypointWrite(level);
        b.insert(b.end(), level.islands.begin(), level.islands.end());
        seeds.emplace_back(b.begin(), b.end());
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static cPathGrid* grid = new cPathGrid;
    if (size == 0)
        return 0;
    try
    {
        if (LoadBytes(*grid, data, size) && grid->m_nodeCount > 0)
        {
            const int n = grid->m_nodeCount;
            int32_t* path = nullptr;
            int count = 0, reached = 0, beacon = 0;
            for (int k = 0; k < 4; ++k)
            {
                const int a = (k * 7) % n, b = (n - 1 - k * 3 % n + n) % n;
                if (grid->GetFullPath(a, b, path, count, reached, char(k & 1), 0, 0))
                    Release(path);
                if (grid->GetPrimaryPath(a, b, path, count))
                    Release(path);
                grid->GetBotNod(a, -3.0f, beacon);
            }
            const std::string first = Saved(*grid);
            if (!LoadBytes(*grid, first.data(), first.size()))
                FuzzFail("a saved payload does not load again");
            if (Saved(*grid) != first)
                FuzzFail("a reloaded payload saves differently");
        }
    }
    catch (const cBackTraceException&)
    {
        FuzzFail("an engine error instead of a refusal");
    }
    FuzzEndInput();
    return 0;
}
