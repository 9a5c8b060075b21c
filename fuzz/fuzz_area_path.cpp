// Area path data: the bytes as the payload of a map's path chunk, read by
// cAreaPathFinder::Load as a level load does. A block that loads can be
// searched and walked, and what it saves loads again and saves the same.
#include <cstdio>
#include <string>
#include <vector>

#include "area_path_gen.h"
#include "core/guard.h"
#include "fuzz_support.h"
#include "io/mem_file.h"
#include "path/area_path_finder.h"

namespace
{
// Save writes to a FILE, so the bytes go through a temporary file. It is closed before being read
// back, which flushes the buffered output, and each call overwrites the previous contents.
std::string Saved(cAreaPathFinder& finder)
{
    const std::string path = FuzzTempDir() + "/saved.bin";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        FuzzFail("cannot write the temporary file");
    finder.Save(f);
    fclose(f);
    return FuzzReadDiskFile(path);
}

int LoadBytes(cAreaPathFinder& finder, const void* data, size_t size)
{
    cMemFile file;
    file.Open(data, int64_t(size));
    return finder.Load(&file);
}
}   // namespace

// The generated level is added only if the generator succeeds; the small one built in code is
// always there, so the list is never empty.
std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    tAreaPathLevel level;
    if (WorldGenAreaPath("tworooms", nullptr, 4, level))
    {
        const std::vector<uint8_t> b = AreaPathWrite(level);
        seeds.emplace_back(b.begin(), b.end());
    }
    tAreaPathLevel small = AreaPathFromAscii({{"..#.", "...."}, {"  22"}}, 2, 1.0f);
    AreaPathAddEdge(small, 1, 1, 0, 1 << 4, 1);
    AreaPathAddLink(small, 0, 0, 0, 3, 1, 0, 4);
    const std::vector<uint8_t> b = AreaPathWrite(small);
    seeds.emplace_back(b.begin(), b.end());
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The finder and its solution are created once and reused for every input, so each load has to
    // replace whatever the previous input left behind.
    static cAreaPathFinder* finder = new cAreaPathFinder;
    static cPathSolInterface* sol = finder->CreateSolution(-1);
    if (size == 0)
        return 0;
    try
    {
        // A zero result is a refusal and a normal end for the input.
        if (LoadBytes(*finder, data, size))
        {
            const tVect3 lo = finder->m_vMin;
            const float span = finder->m_fCell * float(finder->m_nX);
            // The goal is offset by the same span in x and z, taken from m_nX alone, so on a block
            // that is not square it need not be the opposite corner.
            finder->FindSolution(lo, tVect3(lo.x + span, lo.y, lo.z + span), sol);
            // Ten updates at most bound the time spent per input; the search may still be
            // unfinished when the walk runs.
            for (int i = 0; i < 10 && !sol->Completed(); ++i)
                finder->Update();
            finder->WalkDist(lo, tVect3(span, 0.0f, span / 2), -1);
            const std::string first = Saved(*finder);
            if (!LoadBytes(*finder, first.data(), first.size()))
                FuzzFail("a saved block does not load again");
            // The first save is compared with the second, not with the input, whose bytes may
            // legitimately differ from what Save writes.
            if (Saved(*finder) != first)
                FuzzFail("a reloaded block saves differently");
        }
    }
    catch (const cBackTraceException&)
    {
        FuzzFail("an engine error instead of a refusal");
    }
    FuzzEndInput();
    return 0;
}
