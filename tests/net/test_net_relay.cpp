// Reliable messages through a relay that drops, delays, reorders and
// duplicates, at the rate a game sends positions (62 a second), with the
// tick source moved forward: every message arrives in order, the timeout
// stays under its ceiling and follows the path, and the latency stays
// bounded, whatever the mix.
#include "net_relay.h"

namespace {

// Each mix is one that made the timeout run away (samples of resent
// segments taken for their first copy) or kept a back-off that nothing
// ended, until the connection stopped delivering.
TEST_F(cRelayTest, EveryMessageArrivesThroughReorderingDuplicationAFallingDelayAndStalls)
{
    struct tCase
    {
        const char* name;
        std::vector<tRelayPhase> phases;
        uint32_t step;
        // Every message read within this many ms of the start, with a mean
        // latency of at most this many, and the timeout at the end at most
        // this many (it follows the path again).
        uint32_t doneBy, meanLatency, timeout;
    } cases[] = {
        {"20% loss, 20% reordered 20 deep, 20% duplicated", {{0, Impair(3, 20, 20, 20, 20)}}, 16, 30000, 100, 200},
        {"20% loss, 20% reordered 20 deep", {{0, Impair(5, 20, 0, 20, 20)}}, 1, 30000, 50, 200},
        // A path this slow carries fewer than 62 a second: the queue grows
        // until the delay falls.
        {"delay 400 ms falling to 20 ms at 5 s, 30% loss",
         {{0, Impair(7, 30, 0, 0, 0, 400)}, {5000, Impair(7, 30, 0, 0, 0, 20)}}, 16, 30000, 5000, 150},
        {"40% loss, a 5 s stall at 5 s", {{0, Impair(9, 40)}, {5000, Impair(9, 100)}, {10000, Impair(9, 40)}}, 16,
         30000, 2500, 100},
        // Half of each way lost leaves a segment and its acknowledgement a
        // quarter of a chance a try: 12 in flight carry fewer than 62 a
        // second over 40 ms, so this one loses 30%.
        {"30% loss, 20 ms delay", {{0, Impair(11, 30, 0, 0, 0, 20)}}, 16, 30000, 1500, 150},
        {"50% loss", {{0, Impair(13, 50)}}, 1, 30000, 100, 100},
        // Held copies, late by up to 50 sends, lose nothing: the timeout
        // follows the round trips of segments sent once, not the late
        // copies (taking those for round trips drove it to its ceiling and
        // the mean latency to seconds). A held segment whose answer is read
        // before its resend is sent once, so the timeout follows the held
        // round trips too (50 sends are some 200 ms each way at this pass).
        {"half held 50 deep", {{0, Impair(15, 0, 0, 50, 50)}}, 16, 30000, 250, 200},
    };
    for (const tCase& c : cases)
    {
        TearDown();
        SetUp();
        tRelayPlan plan;
        plan.phases = c.phases;
        plan.step = c.step;
        plan.limitMs = c.doneBy;
        tRelayResult r = Relay(plan);
        printf("%s: %s\n", c.name, r.Line().c_str());
        EXPECT_FALSE(r.reset) << c.name;
        EXPECT_TRUE(r.inOrder) << c.name;
        EXPECT_EQ(r.total, r.delivered) << c.name;
        EXPECT_LE(r.meanLatency, c.meanLatency) << c.name;
        EXPECT_LE(r.maxTimeout, static_cast<uint32_t>(RDP_MAX_BACKOFF_MS)) << c.name;
        EXPECT_LE(r.timeout, c.timeout) << c.name;
    }
}

// Reordering alone, either way: a resend is needless, and the reorder
// window widens until few are made. Datagrams held hundreds deep bring
// acknowledgements long after their segments left; one taken for a newer
// segment's would leave that segment unsent for good.
TEST_F(cRelayTest, ReorderingCostsFewResendsAndLateAcknowledgementsNameNothingNewer)
{
    struct tCase
    {
        const char* name;
        int reorder, depth;
        uint32_t sendMs;
        double resends;   // a message, at most, over the seeds
    } cases[] = {
        // Held 20 deep is held some 160 ms on a path whose round trip is a
        // pass: far past the retransmission timeout, which follows only
        // segments sent once, and past the reorder window, which stays
        // within the smoothed round trip. A held acknowledgement, alone,
        // costs its segment a resend as well.
        {"20% reordered 20 deep", 20, 20, 10000, 0.5},
        {"20% reordered 5 deep", 20, 5, 10000, 0.35},
        {"3% held 600 deep", 3, 600, 30000, 0.2},
        {"50% held 200 deep", 50, 200, 10000, 3.0},
        // Half of all held: the segments timed are the quick half, and a
        // window bounded by their round trip alone resent most held copies
        // (1.3 and 0.7 a message); the first copies shown delivered raise
        // its bound toward the path's.
        {"50% held 50 deep", 50, 50, 10000, 1.0},
        {"50% held 20 deep", 50, 20, 10000, 0.6},
    };
    for (const tCase& c : cases)
    {
        int delivered = 0, resends = 0;
        for (unsigned seed = 1; seed <= 6; ++seed)
        {
            TearDown();
            SetUp();
            tRelayPlan plan;
            plan.phases = {{0, Impair(seed * 101, 0, 0, c.reorder, c.depth)}};
            plan.sendMs = c.sendMs;
            plan.step = seed % 2 ? 16 : 1;
            tRelayResult r = Relay(plan);
            EXPECT_FALSE(r.reset) << c.name << " seed " << seed;
            EXPECT_TRUE(r.inOrder) << c.name << " seed " << seed;
            EXPECT_EQ(r.total, r.delivered) << c.name << " seed " << seed;
            delivered += r.delivered;
            resends += r.resends;
        }
        printf("%s: %.3f resends a message\n", c.name, delivered ? double(resends) / delivered : 0.0);
        EXPECT_LE(double(resends), c.resends * delivered) << c.name;
    }
}

// The measurement behind the bounds above, over the grid of mixes (minutes
// of processor time: run by hand with --gtest_also_run_disabled_tests, in
// this tree and beside a build of the tree before).
TEST_F(cRelayTest, DISABLED_Grid)
{
    auto run = [this](const std::string& name, const std::vector<tRelayPhase>& phases, uint32_t sendMs,
                      uint32_t limitMs, uint32_t step) {
        TearDown();
        SetUp();
        tRelayPlan plan;
        plan.phases = phases;
        plan.sendMs = sendMs;
        plan.limitMs = limitMs;
        plan.step = step;
        tRelayResult r = Relay(plan);
        printf("%-58s %s\n", (name + ", pass " + std::to_string(step) + " ms").c_str(), r.Line().c_str());
        fflush(stdout);
        return r;
    };
    for (uint32_t step : {16u, 1u})
        for (int dup : {0, 20})
            for (unsigned seed = 1; seed <= 12; ++seed)
                run("reorder 20x20 loss 20 dup " + std::to_string(dup) + " seed " + std::to_string(seed),
                    {{0, Impair(seed, 20, dup, 20, 20)}}, 20000, 140000, step);
    // One seed of these swings the mean by several ms either way: eight.
    for (int depth : {200, 600})
        for (unsigned seed = 1; seed <= 8; ++seed)
            for (uint32_t step : {1u, 16u})
                run("reorder 50x" + std::to_string(depth) + " loss 10 dup 20 seed " + std::to_string(seed),
                    {{0, Impair(seed, 10, 20, 50, depth)}}, 20000, 140000, step);
    for (unsigned from : {100u, 200u, 400u})
        for (int loss : {10, 15, 20, 30})
            run("delay " + std::to_string(from) + "->20 at 10 s loss " + std::to_string(loss),
                {{0, Impair(1, loss, 0, 0, 0, from)}, {10000, Impair(2, loss, 0, 0, 0, 20)}}, 60000, 120000, 16);
    for (uint32_t step : {16u, 1u})
        for (int loss : {20, 30, 40})
            for (uint32_t stall : {2500u, 5000u})
                run("loss " + std::to_string(loss) + " stall " + std::to_string(stall) + " at 5 s",
                    {{0, Impair(1, loss)}, {5000, Impair(2, 100)}, {5000 + stall, Impair(3, loss)}}, 20000, 120000,
                    step);
    for (uint32_t step : {16u, 1u})
        for (unsigned delay : {0u, 20u})
            for (int loss : {30, 40, 50})
                run("steady loss " + std::to_string(loss) + " delay " + std::to_string(delay),
                    {{0, Impair(1, loss, 0, 0, 0, delay)}}, 20000, 300000, step);
    for (unsigned delay : {50u, 150u, 400u})
    {
        std::vector<tRelayPhase> growing;
        for (uint32_t t = 0; t < 30000; t += 100)
            growing.push_back({t, Impair(1, 0, 0, 0, 0, delay * t / 30000)});
        run("slow path " + std::to_string(delay) + " ms", {{0, Impair(1, 0, 0, 0, 0, delay)}}, 30000, 30000, 16);
        run("slow path growing to " + std::to_string(delay) + " ms", growing, 30000, 30000, 16);
        run("slow path " + std::to_string(delay / 8) + " ms stepped to " + std::to_string(delay) + " at 10 s",
            {{0, Impair(1, 0, 0, 0, 0, delay / 8)}, {10000, Impair(1, 0, 0, 0, 0, delay)}}, 30000, 30000, 16);
    }
    for (uint32_t burst : {3000u, 10000u, 45000u})
        run("burst " + std::to_string(burst) + " at 2 s", {{0, Impair(1, 0)}, {2000, Impair(1, 100)}, {2000 + burst, Impair(1, 0)}},
            burst + 12000, burst + 72000, 1);
}

}   // namespace
