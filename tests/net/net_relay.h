#pragma once
// A client that sends numbered reliable messages to a server over 127.0.0.1
// through the impairment hook, whose settings change on a schedule, with the
// tick source moved forward: what arrives, whether in order, how late, and
// at what cost in resends.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net_udp_fixture.h"
#include "net/wire_bytes.h"

// From this many ms after the start, every datagram either way meets these
// settings (a loss of 100 is a stall).
struct tRelayPhase
{
    uint32_t from;
    tNetImpairment impairment;
};

struct tRelayPlan
{
    std::vector<tRelayPhase> phases;
    int perSecond = 62;
    uint32_t sendMs = 20000;    // messages are queued for this long
    uint32_t limitMs = 60000;   // the run ends this long after the start
    uint32_t step = 16;         // a service pass of both ends every step ms
};

struct tRelayResult
{
    int total = 0, delivered = 0, resends = 0;
    bool inOrder = true, reset = false;
    uint32_t lastRead = 0;   // ms from the start to the last message read
    double meanLatency = 0;  // ms from queueing to reading, of the messages read
    uint32_t maxLatency = 0;
    uint32_t maxTimeout = 0, timeout = 0;   // the client's timeout: largest seen, last
    std::string Line() const
    {
        char line[200];
        snprintf(line, sizeof(line),
                 "%4d/%4d%s%s by %6.1f s, latency mean %7.0f max %6u ms, %.2f resends a message, timeout max %u "
                 "end %u ms",
                 delivered, total, inOrder ? "" : " OUT OF ORDER", reset ? " RESET" : "", lastRead / 1000.0,
                 meanLatency, maxLatency, delivered ? double(resends) / delivered : 0.0, maxTimeout, timeout);
        return line;
    }
};

class cRelayTest : public cUdpTest
{
protected:
    static std::vector<unsigned char> Numbered(int i)
    {
        std::vector<unsigned char> m(64);
        PutWireU32(m.data(), static_cast<uint32_t>(i));
        for (size_t j = 4; j < m.size(); ++j)
            m[j] = static_cast<unsigned char>(i * 13 + j);
        return m;
    }

    tRelayResult Relay(const tRelayPlan& plan)
    {
        tRelayResult r;
        cRdpDriver server(33554432), client(33554432);
        cLanDataChannel *serverSide = nullptr, *clientSide = nullptr;
        if (!Handshake(server, client, 1, &serverSide, &clientSide) || !serverSide)
        {
            ADD_FAILURE() << "no connection";
            return r;
        }
        cNetGameState clientState, serverState;
        clientSide->SetSegList(&clientState);
        serverSide->SetSegList(&serverState);
        clientSide->m_nKeepAlive = serverSide->m_nKeepAlive = 1;
        cRdpDataChannel* channel = static_cast<cRdpDataChannel*>(clientSide);
        r.total = static_cast<int>(uint64_t(plan.perSecond) * plan.sendMs / 1000);
        std::vector<uint32_t> queuedAt(static_cast<size_t>(r.total));
        const uint32_t start = s_now;
        size_t phase = 0;
        double latencies = 0;
        int queued = 0;
        for (; s_now - start < plan.limitMs && r.delivered < r.total && r.inOrder && !r.reset; s_now += plan.step)
        {
            uint32_t elapsed = s_now - start;
            while (phase < plan.phases.size() && plan.phases[phase].from <= elapsed)
                SetNetImpairment(&plan.phases[phase++].impairment);
            for (; queued < r.total && uint64_t(queued) * 1000 / plan.perSecond <= elapsed; ++queued)
            {
                std::vector<unsigned char> m = Numbered(queued);
                clientState.SendCustomSegment(m.data(), static_cast<int>(m.size()), NET_SEND_RELIABLE);
                queuedAt[static_cast<size_t>(queued)] = s_now;
            }
            client.RxTx();
            server.RxTx();
            serverState.TakeFrom(serverSide, nullptr);
            int size = 0;
            while (unsigned char* m = serverState.ReadCustomMessage(&size))
            {
                std::vector<unsigned char> expected = Numbered(r.delivered);
                r.inOrder = r.inOrder && r.delivered < r.total && size == static_cast<int>(expected.size()) &&
                            memcmp(m, expected.data(), expected.size()) == 0;
                cNetGameState::ReleaseBuffer(m);
                if (r.inOrder)
                {
                    uint32_t late = s_now - queuedAt[static_cast<size_t>(r.delivered)];
                    latencies += late;
                    r.maxLatency = std::max(r.maxLatency, late);
                }
                ++r.delivered;
                r.lastRead = elapsed;
            }
            r.maxTimeout = std::max(r.maxTimeout, channel->m_nTimeout);
            r.reset = serverSide->IsDisconnected() || clientSide->IsDisconnected();
        }
        SetNetImpairment(nullptr);
        r.meanLatency = r.delivered ? latencies / r.delivered : 0;
        r.timeout = channel->m_nTimeout;
        int32_t resends = 0;
        clientSide->QueryInfo(NETSTAT_RESENDS, &resends, 4);
        r.resends = resends;
        sdelete(serverSide);
        sdelete(clientSide);
        return r;
    }

    // Settings: loss, duplication and reordering in percent, the depth, the
    // one-way delay.
    static tNetImpairment Impair(unsigned seed, int loss, int duplicate = 0, int reorder = 0, int depth = 0,
                                 unsigned delay = 0)
    {
        return tNetImpairment{seed, loss, duplicate, reorder, depth, delay};
    }
};
