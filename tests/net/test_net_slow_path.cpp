// Reliable messages over a slow path: every datagram waits a one-way delay
// that is constant, or that grows from nothing over the run, with the tick
// source moved forward. Resends stay few (a segment goes out again only
// when it was lost, not because its acknowledgement is slow), the timeout
// follows the real round trip, and every message arrives in order.
#include <algorithm>
#include <string>
#include <vector>

#include "net_udp_fixture.h"
#include "net/wire_bytes.h"

namespace {

class cUdpSlowPathTest : public cUdpTest
{
protected:
    struct tRun
    {
        int delivered = 0, resends = 0;
        bool inOrder = true, reset = false;
        uint32_t timeout = 0;   // the client's retransmission timeout at the end
    };

    // A client sends perSecond numbered messages a second for runMs while
    // every datagram waits delayMs, or (growing) a delay that rises evenly
    // from 0 to delayMs over the run; both ends run a service pass every
    // step ms and the server reads what arrived.
    tRun Run(int perSecond, uint32_t delayMs, bool growing, uint32_t step, uint32_t runMs)
    {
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
        tNetImpairment slow = {1, 0, 0, 0, 0, delayMs};
        const uint32_t start = s_now;
        int queued = 0;
        for (; s_now - start < runMs && run.inOrder && !run.reset; s_now += step)
        {
            uint32_t elapsed = s_now - start;
            if (growing || elapsed == 0)
            {
                slow.delayMs = growing ? static_cast<unsigned>(uint64_t(delayMs) * elapsed / runMs) : delayMs;
                SetNetImpairment(&slow);
            }
            for (; static_cast<uint32_t>(queued) * 1000u / static_cast<uint32_t>(perSecond) <= elapsed; ++queued)
            {
                unsigned char m[16] = {};
                PutWireU32(m, static_cast<uint32_t>(queued));
                clientState.SendCustomSegment(m, sizeof(m), NET_SEND_RELIABLE);
            }
            client.RxTx();
            server.RxTx();
            serverState.TakeFrom(serverSide, nullptr);
            int size = 0;
            while (unsigned char* m = serverState.ReadCustomMessage(&size))
            {
                run.inOrder = run.inOrder && size == 16 && WireU32(m) == static_cast<uint32_t>(run.delivered);
                cNetGameState::ReleaseBuffer(m);
                ++run.delivered;
            }
            run.reset = serverSide->IsDisconnected() || clientSide->IsDisconnected();
        }
        SetNetImpairment(nullptr);
        int32_t resends = 0;
        clientSide->QueryInfo(NETSTAT_RESENDS, &resends, 4);
        run.resends = resends;
        run.timeout = static_cast<cRdpDataChannel*>(clientSide)->m_nTimeout;
        sdelete(serverSide);
        sdelete(clientSide);
        return run;
    }
};

// 62 messages a second for 30 s, more than 12 segments in flight carry on a
// path this slow, so the queue grows and every segment waits its turn. A
// pass every frame (16 ms), and every millisecond where the timing is finer.
TEST_F(cUdpSlowPathTest, ResendsStayFewAndTheTimeoutFollowsTheRoundTrip)
{
    struct tCase
    {
        uint32_t delayMs;
        bool growing;
        uint32_t step;
    } cases[] = {{50, false, 16}, {150, false, 16}, {400, false, 16}, {50, true, 16},
                 {150, true, 16}, {400, true, 16},  {150, false, 1},  {400, true, 1}};
    for (const tCase& c : cases)
    {
        TearDown();
        SetUp();
        tRun run = Run(62, c.delayMs, c.growing, c.step, 30000);
        std::string name = std::to_string(c.delayMs) + " ms" + (c.growing ? " at the end" : "") + ", a pass every " +
                           std::to_string(c.step) + " ms";
        double perMessage = run.delivered ? double(run.resends) / run.delivered : 99;
        printf("%s: %d delivered, %.2f resends a message, timeout %u ms\n", name.c_str(), run.delivered, perMessage,
               run.timeout);
        EXPECT_FALSE(run.reset) << name;
        EXPECT_TRUE(run.inOrder) << name << ": message " << run.delivered - 1;
        // What was sent, or 12 in flight a round trip (the last round trip
        // of a growing delay), less what the start costs.
        int carried = std::min<int>(62 * 30, static_cast<int>(12 * 30000 / (2 * c.delayMs + 2 * c.step)));
        EXPECT_GT(run.delivered, carried * 8 / 10) << name;
        // A resend only for the few segments that went out before the
        // timeout knew the path.
        EXPECT_LE(perMessage, 0.2) << name;
        EXPECT_GE(run.timeout, 2 * c.delayMs) << name;
        EXPECT_LE(run.timeout, 2 * c.delayMs + 100) << name;
    }
}

}   // namespace
