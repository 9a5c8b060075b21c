#pragma once
// What the path tests share: a fixture with a log that resets the finder's
// class-wide snapping radius, a probe that opens the finder's protected
// steps, and loading of blocks made by the generator's writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "area_path_gen.h"
#include "core/memory.h"
#include "io/mem_file.h"
#include "log_fixture.h"
#include "path/area_path_finder.h"
#include "path/area_path_sol.h"

class cAreaPathProbe : public cAreaPathFinder
{
public:
    using cAreaPathFinder::CheckSegment;
    using cAreaPathFinder::GetAreaInfo;
    using cAreaPathFinder::m_blockers;
    using cAreaPathFinder::m_deflectors;
    using cAreaPathFinder::m_nMarked;
    using cAreaPathFinder::m_nPoolUsed;
    using cAreaPathFinder::m_pClosed;
    using cAreaPathFinder::m_pOpen;
    using cAreaPathFinder::m_pPool;
    using cAreaPathFinder::m_pQueue;
    using cAreaPathFinder::m_open;
    using cAreaPathFinder::MainLoop;
    using cAreaPathFinder::StartNew;
    using cAreaPathFinder::m_nMaxFrameNodes;

    // Loads the block: the result of Load.
    int LoadBlock(const std::vector<uint8_t>& block)
    {
        cMemFile file;
        file.Open(block.data(), int64_t(block.size()));
        return Load(block.empty() ? nullptr : &file);
    }
    // The world point of a cell centre at height y.
    tVect3 At(int x, int z, float y = 0.0f) const
    {
        return tVect3(m_vMin.x + float(x) * m_fCell, y, m_vMin.z + float(z) * m_fCell);
    }
    // The floor height (cells) of a walkable cell, or -1000 when CheckMask refuses it.
    float Floor(int x, int z, int layer)
    {
        int maskPos, cell;
        return CheckMask(x, z, layer, maskPos, cell) < 0 ? -1000.0f : FloorOf(maskPos);
    }
    // 1 when an enabled blocker covers the walkable cell.
    int Blocked(int x, int z, int layer)
    {
        int maskPos, cell;
        const int area = CheckMask(x, z, layer, maskPos, cell);
        return area >= 0 && BlockedNow(x, z, area);
    }
    // Runs Update until the solution completes: the number of calls (limit + 1 when it never does).
    int RunUntilDone(cPathSolInterface* sol, int limit = 1000)
    {
        int calls = 0;
        while (!sol->Completed() && calls <= limit)
        {
            Update();
            ++calls;
        }
        return calls;
    }
};

class cPathTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        cAreaPathFinder::m_nodeSearchRadius = 20;
        m_nAllocatedAtStart = cDebugSystem::m_nAllocated;
    }
    void TearDown() override
    {
        for (cAreaPathProbe* f : m_finders)
            sdelete(f);
        m_finders.clear();
        // Every finder and solution gave back what it took.
        EXPECT_EQ(cDebugSystem::m_nAllocated, m_nAllocatedAtStart);
        cAreaPathFinder::m_nodeSearchRadius = 20;
        cLogTest::TearDown();
    }

    // A finder owned by the fixture, loaded from the level (asserts success).
    cAreaPathProbe* Finder(const tAreaPathLevel& level)
    {
        cAreaPathProbe* f = snew<cAreaPathProbe>();
        m_finders.push_back(f);
        EXPECT_EQ(f->LoadBlock(AreaPathWrite(level)), 1);
        return f;
    }
    cAreaPathProbe* Finder(const std::vector<std::string>& rows, int A = 4)
    {
        return Finder(AreaPathFromAscii({rows}, A, 1.0f));
    }

    std::vector<cAreaPathProbe*> m_finders;
    int m_nAllocatedAtStart = 0;
};
