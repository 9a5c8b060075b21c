// Reliable messages through loss: bursts of total loss and steady loss in
// both directions, at the rates a game sends positions, with the tick
// source moved forward. Every message arrives, in order, over a connection
// that is never reset, and delivery resumes soon after a burst.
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
        cRdpDriver server(33554432), client(33554432);
        cLanDataChannel *serverSide = nullptr, *clientSide = nullptr;
        if (!Handshake(server, client, 1, &serverSide, &clientSide) || !serverSide)
        {
            ADD_FAILURE() << "no connection";
            return run;
        }
        cNetGameState clientState, serverState;
        clientSide->SetSegList(&clientState);
        serverSide->SetSegList(&serverState);
        clientSide->m_nKeepAlive = serverSide->m_nKeepAlive = 1;
        const tNetImpairment loss = {777, lossPercent, 0, 0, 0, 0};
        const uint32_t start = s_now, lossFrom = start + kLead, lossTo = lossFrom + lossMs;
        run.total = perSecond * static_cast<int>((kLead + lossMs + kTail) / 1000);
        auto due = [&](int i) { return start + static_cast<uint32_t>(i) * 1000u / static_cast<uint32_t>(perSecond); };
        int queued = 0, before = 0;
        while (before < run.total && due(before) < lossTo)
            ++before;
        bool lossy = false;
        for (; s_now - start < kLead + lossMs + kTail + 60000 && run.delivered < run.total && run.inOrder && !run.reset;
             s_now += step)
        {
            bool now = s_now - lossFrom < lossMs;
            if (now != lossy)
                SetNetImpairment(now ? &loss : nullptr);
            lossy = now;
            for (; queued < run.total && due(queued) <= s_now; ++queued)
            {
                std::vector<unsigned char> m = Numbered(queued);
                clientState.SendCustomSegment(m.data(), static_cast<int>(m.size()), NET_SEND_RELIABLE);
            }
            client.RxTx();
            server.RxTx();
            serverState.TakeFrom(serverSide, nullptr);
            int size = 0;
            while (unsigned char* m = serverState.ReadCustomMessage(&size))
            {
                std::vector<unsigned char> expected = Numbered(run.delivered);
                run.inOrder = run.inOrder && size == static_cast<int>(expected.size()) &&
                              memcmp(m, expected.data(), expected.size()) == 0;
                cNetGameState::ReleaseBuffer(m);
                ++run.delivered;
                bool after = !lossy && s_now - lossTo < 0x80000000u;
                if (after && run.resumed < 0)
                    run.resumed = static_cast<int>(s_now - lossTo);
                if (after && run.caughtUp < 0 && run.delivered >= before)
                    run.caughtUp = static_cast<int>(s_now - lossTo);
            }
            run.reset = serverSide->IsDisconnected() || clientSide->IsDisconnected();
        }
        SetNetImpairment(nullptr);
        sdelete(serverSide);
        sdelete(clientSide);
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

}   // namespace
