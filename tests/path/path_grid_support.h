#pragma once
// What the waypoint grid tests share: a small world (a floor at height 0
// with holes, wall boxes, one leaf per room along x) and loading of data
// made by the generator's writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/memory.h"
#include "io/mem_file.h"
#include "log_fixture.h"
#include "fake_path_world.h"
#include "path/path_grid.h"
#include "path_grid_gen.h"
#include "platform/crt.h"

// Loads a payload (and the island bytes when given): the result of Load.
inline int LoadGrid(cPathGrid& grid, const std::vector<uint8_t>& payload, const std::vector<uint8_t>* islands = nullptr)
{
    cMemFile file;
    file.Open(payload.data(), int64_t(payload.size()));
    const int ok = grid.Load(&file);
    if (ok && islands)
    {
        cMemFile extra;
        extra.Open(islands->data(), int64_t(islands->size()));
        grid.LoadExtra(&extra);
    }
    return ok;
}

// A fixture with a log and the grid's class-wide counters reset.
// Every grid and handle gives back what it took.
class cPathGridTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        cPathGrid::m_called = 0;
        cPathGrid::m_stDeb = 4406;
        cPathGrid::m_edDeb = 4385;
        cPathGrid::m_doTrace = 0;
        crt_srand(1);
        m_allocatedAtStart = cDebugSystem::m_nAllocated;
    }
    void TearDown() override
    {
        EXPECT_EQ(cDebugSystem::m_nAllocated, m_allocatedAtStart);
        cPathGrid::m_called = 0;
        cLogTest::TearDown();
    }
    int m_allocatedAtStart = 0;
};

