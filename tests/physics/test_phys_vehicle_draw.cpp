// The vehicle's debug drawing by mask, as the null renderer's batches
// receive it: the colours that appear say what was drawn.
#include <set>

#include "core/memory.h"
#include "null_render_support.h"
#include "phys_vehicle_test_support.h"
#include "physics/phys_vehicle.h"

namespace {

// Builds one test car, draws it under a series of debug masks and checks which vertex colours
// reach the null renderer. Each row sets the mask and winch state, draws, flushes, then reduces
// the captured batches to a set of colours. That set is compared with the colours the row requires
// and forbids.
class cVehicleDrawTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        cRender::SetLineShader(5);
    }
    // Duplicates collapse in the set, so a test learns that a colour was drawn, not how often or
    // where.
    std::set<uint32_t> Colours()
    {
        std::set<uint32_t> c;
        for (const tNullFlush& f : m_pRender->Take())
            for (const tVXColor& v : f.vertices)
                c.insert(v.color);
        return c;
    }
};

TEST_F(cVehicleDrawTest, WhatEachMaskDraws)
{
    cPhysVehicle car;
    phys_vehicle_test::BuildTestCar(&car, tVect3(0, 1, 0));
    car.UpdateCollModel();
    const uint32_t kWinch = 0xFF000000u, kGrid = 0xFF777777u, kWhite = 0xFFFFFFFFu, kContact = 0xFF00FFFFu;
    // Mask 0x20 alone must draw nothing; the grid colour is expected only with 0x04 added, as in
    // 0x24.
    const struct
    {
        const char* name;
        uint32_t mask;
        bool hooked;
        std::set<uint32_t> present, absent;
    } cases[] = {
        {"nothing", 0, false, {}, {kWinch, kWhite, kGrid}},
        {"the winch whatever the mask", 0, true, {kWinch}, {kWhite, kGrid}},
        {"gravity", 0x01, false, {kWhite}, {kGrid, kContact}},
        {"contacts", 0x02, false, {kContact}, {kGrid}},
        {"chart outside its group", 0x20, false, {}, {kGrid, kWhite}},
        {"springs without the chart", 0x04, false, {kWhite, 0xFF00FF00u}, {kGrid}},
        {"springs with the chart", 0x24, false, {kGrid, 0xFF0000FFu}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        car.drawMask = c.mask;
        // The car is shared by all rows, so a hook left from the second would put winch lines into
        // the 0x20 row.
        if (c.hooked)
            car.WhinchHook(tVect3(0, 0, 10), nullptr);
        else
            car.WhinchUnhook();
        car.Draw();
        m_pRender->Flush();
        const std::set<uint32_t> got = Colours();
        // Rows like mask 0 must yield no vertices at all, which also catches colours missing from
        // their absent list.
        if (c.present.empty() && c.absent.count(kWhite))
        {
            EXPECT_TRUE(got.empty() || (c.hooked && got.size() == 1));
        }
        for (uint32_t p : c.present)
            EXPECT_EQ(got.count(p), 1u) << std::hex << p;
        for (uint32_t a : c.absent)
            EXPECT_EQ(got.count(a), 0u) << std::hex << a;
    }
}

} // namespace
