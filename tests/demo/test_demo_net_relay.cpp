// The demo server's forwards: a burst of positions from one client becomes
// one unreliable forward of the latest a frame and at most one reliable
// forward a second; a reliable position that has to wait goes out, the
// latest of its kind, once its second has passed.
#include <gtest/gtest.h>

#include "demo_net_relay.h"
#include "net/net_game_state.h"

namespace
{

struct tSeen
{
    int player, mode;
    float x;
    bool operator==(const tSeen& o) const { return player == o.player && mode == o.mode && x == o.x; }
};

void PrintTo(const tSeen& s, std::ostream* out)
{
    *out << "{player " << s.player << ", mode " << s.mode << ", x " << s.x << "}";
}

std::vector<tSeen> Seen(cDemoNetRelay& relay, uint32_t now)
{
    std::vector<tSeen> out;
    for (const cDemoNetRelay::tForward& f : relay.Take(now))
        out.push_back(tSeen{f.player, f.mode, f.pos.x});
    return out;
}

TEST(DemoNetRelay, ABurstBecomesTheLatestPositionOnceAFrameAndReliablyOnceASecond)
{
    const int R = NET_SEND_RELIABLE, U = NET_SEND_UNRELIABLE;
    cDemoNetRelay relay;
    // 150 reliable positions of player 3 and one unreliable of player 1.
    for (int i = 0; i < 150; ++i)
        relay.Note(3, tVect3(static_cast<float>(i), 0, 0), R);
    relay.Note(1, tVect3(7, 0, 0), U);
    EXPECT_EQ((std::vector<tSeen>{{1, U, 7}, {3, U, 149}, {3, R, 149}}), Seen(relay, 1000));
    // Nothing new: nothing goes.
    EXPECT_TRUE(Seen(relay, 1016).empty());
    // Another burst within the second: its latest goes unreliably at once,
    // reliably once the second has passed, even with no news then.
    relay.Note(3, tVect3(200, 0, 0), R);
    relay.Note(3, tVect3(201, 0, 0), R);
    relay.Note(3, tVect3(202, 0, 0), U);
    EXPECT_EQ((std::vector<tSeen>{{3, U, 202}}), Seen(relay, 1500));
    EXPECT_TRUE(Seen(relay, 1999).empty());
    EXPECT_EQ((std::vector<tSeen>{{3, R, 201}}), Seen(relay, 2000));
    EXPECT_TRUE(Seen(relay, 3500).empty());
    // A player that left is forgotten, waiting reliable position included.
    relay.Note(3, tVect3(300, 0, 0), R);
    Seen(relay, 3600);
    relay.Note(3, tVect3(301, 0, 0), R);
    relay.Forget(3);
    EXPECT_TRUE(Seen(relay, 9000).empty());
}

}   // namespace
