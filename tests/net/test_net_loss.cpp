// Reliable messages through loss and delay, at the rates a game sends
// positions, with the tick source moved forward: bursts of total loss and
// steady loss in both directions, and slow paths whose delay is constant or
// grows. Every message arrives, in order, over a connection that is never
// reset; delivery resumes soon after a burst; a slow path costs few resends.
#include <algorithm>
#include <string>
#include <vector>

#include "net_udp_fixture.h"
#include "net/wire_bytes.h"

namespace {

// Message i: its number and bytes that depend on it.
std::vector<unsigned char> Numbered(int i)
{
    std::vector<unsigned char> m(64);
    PutWireU32(m.data(), static_cast<uint32_t>(i));
    for (size_t j = 4; j < m.size(); ++j)
        m[j] = static_cast<unsigned char>(i * 13 + j);
    return m;
}

class cUdpLossTest : public cUdpTest
{
protected:
    // A client that sends numbered messages to a server over 127.0.0.1.
    struct tPair
    {
        cRdpDriver server{33554432}, client{33554432};
        cLanDataChannel *serverSide = nullptr, *clientSide = nullptr;
        cNetGameState clientState, serverState;
        int queued = 0, delivered = 0;
        bool inOrder = true;
        ~tPair()
        {
            SetNetImpairment(nullptr);
            if (serverSide)
                sdelete(serverSide);
            if (clientSide)
                sdelete(clientSide);
        }
        bool Reset() const { return serverSide->IsDisconnected() || clientSide->IsDisconnected(); }
    };

    // Connects pair: false (and a failure) when it can not.
    bool Connect(tPair& pair)
    {
        if (!Handshake(pair.server, pair.client, 1, &pair.serverSide, &pair.clientSide) || !pair.serverSide)
        {
            ADD_FAILURE() << "no connection";
            return false;
        }
        pair.clientSide->SetSegList(&pair.clientState);
        pair.serverSide->SetSegList(&pair.serverState);
        return true;
    }

    // The client queues the messages due by elapsed ms at perSecond a second
    // (no more than total), both ends run a service pass and the server
    // reads what arrived, in order: the number of messages read.
    static int Pass(tPair& pair, int perSecond, uint32_t elapsed, int total)
    {
        for (; pair.queued < total &&
               static_cast<uint32_t>(pair.queued) * 1000u / static_cast<uint32_t>(perSecond) <= elapsed;
             ++pair.queued)
        {
            std::vector<unsigned char> m = Numbered(pair.queued);
            pair.clientState.SendCustomSegment(m.data(), static_cast<int>(m.size()), NET_SEND_RELIABLE);
        }
        pair.client.RxTx();
        pair.server.RxTx();
        pair.serverState.TakeFrom(pair.serverSide, nullptr);
        int size = 0, read = 0;
        while (unsigned char* m = pair.serverState.ReadCustomMessage(&size))
        {
            std::vector<unsigned char> expected = Numbered(pair.delivered);
            pair.inOrder = pair.inOrder && size == static_cast<int>(expected.size()) &&
                           memcmp(m, expected.data(), expected.size()) == 0;
            cNetGameState::ReleaseBuffer(m);
            ++pair.delivered;
            ++read;
        }
        return read;
    }

    struct tRun
    {
        int total = 0, delivered = 0;
        bool inOrder = true, reset = false;
        // Milliseconds from the end of the loss to the first message read
        // after it, or -1.
        int resumed = -1;
        // ... and to the last message queued before its end, or -1.
        int caughtUp = -1;
    };

    // A client sends perSecond numbered messages a second for lead + loss +
    // tail ms, the loss (lossPercent of every datagram either way) from lead
    // on; client and server each run a service pass every step ms and the
    // server reads what arrived. Runs until every message is read, a reset
    // or a minute past the last message.
    tRun Run(int perSecond, uint32_t lossMs, int lossPercent, uint32_t step)
    {
        const uint32_t kLead = 2000, kTail = 10000;
        tRun run;
        tPair pair;
        if (!Connect(pair))
            return run;
        pair.clientSide->m_nKeepAlive = pair.serverSide->m_nKeepAlive = 1;
        const tNetImpairment loss = {777, lossPercent, 0, 0, 0, 0};
        const uint32_t start = s_now, lossFrom = start + kLead, lossTo = lossFrom + lossMs;
        run.total = perSecond * static_cast<int>((kLead + lossMs + kTail) / 1000);
        int before = 0;
        while (before < run.total && start + static_cast<uint32_t>(before) * 1000u / perSecond < lossTo)
            ++before;
        bool lossy = false;
        for (; s_now - start < kLead + lossMs + kTail + 60000 && pair.delivered < run.total && pair.inOrder &&
               !run.reset;
             s_now += step)
        {
            bool now = s_now - lossFrom < lossMs;
            if (now != lossy)
                SetNetImpairment(now ? &loss : nullptr);
            lossy = now;
            bool after = !lossy && s_now - lossTo < 0x80000000u;
            if (Pass(pair, perSecond, s_now - start, run.total) && after)
            {
                if (run.resumed < 0)
                    run.resumed = static_cast<int>(s_now - lossTo);
                if (run.caughtUp < 0 && pair.delivered >= before)
                    run.caughtUp = static_cast<int>(s_now - lossTo);
            }
            run.reset = pair.Reset();
        }
        run.delivered = pair.delivered;
        run.inOrder = pair.inOrder;
        return run;
    }
};

// Bursts from 0.2 to 45 s and steady loss up to 50%, at 8 and 62 messages a
// second, each with a service pass every millisecond (a host that spins)
// and every 16 ms (one a frame at 60 frames a second).
TEST_F(cUdpLossTest, EveryMessageArrivesInOrderThroughBurstsAndSteadyLoss)
{
    struct tCase
    {
        uint32_t lossMs;
        int lossPercent;   // 100: a burst
    } cases[] = {{200, 100}, {3000, 100}, {10000, 100}, {45000, 100}, {20000, 40}, {20000, 50}};
    for (int perSecond : {62, 8})
        for (uint32_t step : {1u, 16u})
            for (const tCase& c : cases)
            {
                TearDown();
                SetUp();
                tRun run = Run(perSecond, c.lossMs, c.lossPercent, step);
                std::string name = std::to_string(perSecond) + "/s, a pass every " + std::to_string(step) + " ms, " +
                                   std::to_string(c.lossMs) + " ms at " + std::to_string(c.lossPercent) + "%";
                printf("%s: %d of %d read, resumed %d ms and caught up %d ms after the loss\n", name.c_str(),
                       run.delivered, run.total, run.resumed, run.caughtUp);
                EXPECT_FALSE(run.reset) << name;
                EXPECT_TRUE(run.inOrder) << name << ": message " << run.delivered - 1;
                EXPECT_EQ(run.total, run.delivered) << name;
                if (c.lossPercent < 100)
                {
                    // Acknowledgements kept coming: once the loss ends, what
                    // it held back goes out at the round-trip timeout, not
                    // after a back-off of seconds.
                    EXPECT_GE(run.caughtUp, 0) << name;
                    EXPECT_LE(run.caughtUp, 500) << name;
                    continue;
                }
                // The resends back off to a cap while nothing comes back;
                // once something does, delivery resumes within it.
                EXPECT_GE(run.resumed, 0) << name;
                EXPECT_LE(run.resumed, RDP_MAX_BACKOFF_MS + 2 * static_cast<int>(step)) << name;
            }
}

// 62 messages a second for 30 s while every datagram waits a one-way delay:
// constant, rising evenly from nothing to it over the run, or stepping up
// to it from an eighth of it after 10 s. More than the 12 segments in
// flight carry on a path this slow, so the queue grows and every segment
// waits its turn. A pass every frame (16 ms), and every millisecond where
// the timing is finer. The client's resends are counted for each message
// read.
TEST_F(cUdpLossTest, ResendsStayFewOnASlowPathAndTheTimeoutFollowsTheRoundTrip)
{
    enum tDelay
    {
        kConstant,
        kGrowing,
        kStepping,
    };
    struct tCase
    {
        uint32_t delayMs;
        tDelay delay;
        uint32_t step;
    } cases[] = {{50, kConstant, 16}, {150, kConstant, 16}, {400, kConstant, 16}, {50, kGrowing, 16},
                 {150, kGrowing, 16}, {400, kGrowing, 16},  {400, kStepping, 16}, {150, kConstant, 1},
                 {400, kStepping, 1}};
    const char* kinds[] = {"", " at the end", " after 10 s"};
    const uint32_t kRunMs = 30000;
    for (const tCase& c : cases)
    {
        TearDown();
        SetUp();
        std::string name = std::to_string(c.delayMs) + " ms" + kinds[c.delay] + ", a pass every " +
                           std::to_string(c.step) + " ms";
        tPair pair;
        if (!Connect(pair))
            return;
        tNetImpairment slow = {1, 0, 0, 0, 0, 0};
        const uint32_t start = s_now;
        bool reset = false;
        for (; s_now - start < kRunMs && pair.inOrder && !reset; s_now += c.step)
        {
            uint32_t elapsed = s_now - start;
            unsigned delay = c.delay == kConstant ? c.delayMs
                             : c.delay == kGrowing ? static_cast<unsigned>(uint64_t(c.delayMs) * elapsed / kRunMs)
                             : elapsed < 10000     ? c.delayMs / 8
                                                   : c.delayMs;
            if (delay != slow.delayMs || elapsed == 0)
            {
                slow.delayMs = delay;
                SetNetImpairment(&slow);
            }
            Pass(pair, 62, elapsed, 1 << 30);
            reset = pair.Reset();
        }
        int32_t resends = 0;
        pair.clientSide->QueryInfo(NETSTAT_RESENDS, &resends, 4);
        uint32_t timeout = static_cast<cRdpDataChannel*>(pair.clientSide)->m_nTimeout;
        double perMessage = pair.delivered ? double(resends) / pair.delivered : 99;
        printf("%s: %d read, %.2f resends a message, timeout %u ms\n", name.c_str(), pair.delivered, perMessage,
               timeout);
        EXPECT_FALSE(reset) << name;
        EXPECT_TRUE(pair.inOrder) << name << ": message " << pair.delivered - 1;
        // What was sent, or 12 in flight a round trip (the last round trip
        // of a changing delay), less what the start costs.
        int carried = std::min<int>(62 * 30, static_cast<int>(12 * kRunMs / (2 * c.delayMs + 2 * c.step)));
        EXPECT_GT(pair.delivered, carried * 8 / 10) << name;
        // A resend only for the few segments that went out before the
        // timeout knew the path.
        EXPECT_LE(perMessage, 0.2) << name;
        EXPECT_GE(timeout, 2 * c.delayMs) << name;
        EXPECT_LE(timeout, 2 * c.delayMs + 100) << name;
    }
}

}   // namespace
