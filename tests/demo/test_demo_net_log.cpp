// What the demo logs of its network peers' positions: a line a second for
// each peer and mode, however much a peer sends, each telling how many were
// left out before it.
#include <gtest/gtest.h>

#include "demo_net_log.h"
#include "net/net_game_state.h"

namespace
{

TEST(DemoNetLog, APeerFloodingPositionsCostsALineASecondForEachMode)
{
    const int R = NET_SEND_RELIABLE, U = NET_SEND_UNRELIABLE;
    cDemoNetLogLimit limit;
    // A hostile peer's 14,000 reliable positions within a second: one line.
    int lines = 0;
    for (int i = 0; i < 14000; ++i)
        lines += limit.Take(1, R, 1000 + static_cast<uint32_t>(i) / 20) >= 0;
    EXPECT_EQ(1, lines);
    // Its next line tells how many were left out.
    EXPECT_EQ(13999, limit.Take(1, R, 2000));
    EXPECT_EQ(-1, limit.Take(1, R, 2999));
    EXPECT_EQ(1, limit.Take(1, R, 3000));
    // Other modes and other peers have lines of their own.
    EXPECT_EQ(0, limit.Take(1, U, 3000));
    EXPECT_EQ(0, limit.Take(2, R, 3000));
    // A peer that leaves and one that comes under its id start afresh.
    limit.Take(2, R, 3001);
    limit.Forget(2);
    EXPECT_EQ(0, limit.Take(2, R, 3002));
    EXPECT_EQ(-1, limit.Take(1, U, 3002));
}

}   // namespace
