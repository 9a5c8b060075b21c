// netrelay: a randomized check of the UDP driver through a relay.
//
// A client and a server of this build exchange numbered reliable messages
// both ways through a relay on 127.0.0.1 that drops, duplicates, delays
// with jitter, holds datagrams back (reordering), changes its delay and
// goes dark for a while, each way on its own, and passes late copies of the
// client's connection request, with settings drawn from the seed; the
// traffic is sparse, steady or a bulk transfer. Time is injected and moved
// forward a step at a time, so a run of minutes of traffic takes a fraction
// of a second and a seed always draws the same settings. Every message must
// arrive once and in order, and the server's game is handed one connection.
//
//   netrelay FIRST LAST          one line a seed, then a summary
//   netrelay --figures SEEDS [CASE]
//                                the watched fixed mixes (or one of them),
//                                over SEEDS seeds (each seed's figures too
//                                with NETRELAY_SEEDS set)
//   netrelay --ideal SEEDS [CASE [WAIT...]]
//                                each fixed mix beside an ideal sender over
//                                the same paths (Ideal): how far from the
//                                wire's bound, in latency and in when the
//                                last message arrives; with waits in ms,
//                                also beside senders that cannot tell a
//                                held copy from a lost one and send again
//                                after each wait
//   netrelay --ideal-seeds FIRST LAST
//                                each drawn seed beside the ideal sender
//                                told a round trip later (four draws of the
//                                path): whether the wire itself lets it
//                                deliver everything in time
//   netrelay --compare OLD NEW   the lines of two builds side by side:
//                                resends and latency of each seed, and the
//                                seeds where either failed
//
// With NETRELAY_DRAW=k set, each seed's plan meets the relay's k-th other
// draw of losses, delays and holds: more runs of the same plans.
//
// With NETRELAY_TRACE set, each failing seed also tells why: the dark
// periods of a path that never connected; for each way, the answers that
// named a segment the receiver had never had (an older segment's answer,
// held on the path, whose number's low byte names a newer one in flight:
// the sender takes it as delivered), and whether the sender has let go of
// a segment the receiver still waits for.
//
// Build it against another tree (the same source) to compare the two.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "net/net_game_state.h"
#include "net/rdp_channel.h"
#include "net/rdp_driver.h"
#include "platform/mm_timer.h"
#include "platform/winsock.h"

namespace
{
DWORD g_now = 1000;
DWORD Now() { return g_now; }

// One way of the relay.
struct tWay
{
    int loss = 0, duplicate = 0, hold = 0;   // percent
    uint32_t delay = 0, jitter = 0;          // ms: delay + [0, jitter]
    uint32_t holdMs = 0;                     // a held datagram waits up to this much more
    uint32_t changeAt = 0, newDelay = 0;     // the delay changes once
    std::vector<std::pair<uint32_t, uint32_t>> outages;   // [from, to) ms: everything is dropped
};

struct tPlan
{
    tWay way[2];   // 0: client to server, 1: server to client
    // Messages a second each way for sendMs; 0: all of bulk at once.
    int perSecond = 62, maxSize = 64, bulk = 0;
    uint32_t step = 16, sendMs = 10000, limitMs = 180000;
    // Late copies of the client's connection request, each held up to
    // this long.
    int synCopies = 0;
    uint32_t synHoldMs = 0;
    // The engine's own send hook as well (holds counted in later sends).
    bool hooked = false;
    tNetImpairment hook{};
};

// Draws settings from the seed: mostly moderate mixes, some hostile; holds
// and late copies of the request up to 30 s; sparse, steady or bulk traffic.
tPlan Draw(unsigned seed)
{
    std::mt19937 r(seed);
    auto pick = [&r](std::initializer_list<int> v) { return *(v.begin() + r() % v.size()); };
    tPlan p;
    bool hostile = r() % 5 == 0;
    for (tWay& w : p.way)
    {
        w.loss = hostile ? pick({10, 20, 30, 40}) : pick({0, 0, 0, 1, 3, 5, 10, 20});
        w.duplicate = pick({0, 0, 2, 10, hostile ? 30 : 5});
        w.delay = static_cast<uint32_t>(pick({0, 2, 10, 20, 50, 100}));
        w.jitter = static_cast<uint32_t>(pick({0, 0, 4, 20, 40, 90, 190}));
        w.hold = pick({0, 0, 5, 20, hostile ? 50 : 10});
        w.holdMs = static_cast<uint32_t>(pick({20, 50, 200, hostile ? 800 : 100}));
        // Rarely, a few datagrams held for seconds.
        if (r() % 4 == 0)
        {
            w.hold = pick({1, 2, 5});
            w.holdMs = static_cast<uint32_t>(pick({1100, 3000, 10000, 30000}));
        }
        if (r() % 3 == 0)
        {
            w.changeAt = 1000 + r() % 9000;
            w.newDelay = static_cast<uint32_t>(pick({0, 10, 50, 200, 400}));
        }
        for (int n = static_cast<int>(r() % (hostile ? 4 : 6)) / (hostile ? 1 : 3); n > 0; --n)
        {
            uint32_t from = 500 + r() % 9500;
            w.outages.push_back({from, from + static_cast<uint32_t>(pick({200, 1000, 3000, hostile ? 12000 : 5000}))});
        }
    }
    p.perSecond = pick({10, 30, 62, 62, 120});
    p.maxSize = pick({16, 64, 300, 1400});
    p.step = static_cast<uint32_t>(pick({1, 5, 16, 16, 33}));
    switch (r() % 5)
    {
    case 0:   // sparse: a message a second or two, past the holds
        p.perSecond = pick({1, 2});
        p.sendMs = 40000;
        break;
    case 1:   // bulk: all at once
        p.perSecond = 0;
        p.bulk = pick({500, 2000, 5000});
        p.maxSize = pick({64, 300, 1024});
        p.limitMs = 300000;
        break;
    default: break;
    }
    if (r() % 3 == 0)
    {
        p.synCopies = pick({1, 2, 5});
        p.synHoldMs = static_cast<uint32_t>(pick({1100, 1500, 3000, 10000, 30000}));
    }
    return p;
}

// The fixed mixes whose figures are watched: paths that only reorder or
// hold, loss (steady, with stalls, with the delay changing), the bound of
// one acknowledgement a segment, and bulk transfers.
struct tFixed
{
    const char* name;
    void (*set)(tPlan& p);
};

void Both(tPlan& p, void (*set)(tWay& w))
{
    set(p.way[0]);
    set(p.way[1]);
}

void Hook(tPlan& p, int loss, int duplicate, int hold, int depth)
{
    p.hooked = true;
    p.hook.lossPercent = loss;
    p.hook.duplicatePercent = duplicate;
    p.hook.reorderPercent = hold;
    p.hook.reorderDepth = depth;
}

const tFixed kFixed[] = {
    {"jitter 20+-20", [](tPlan& p) { Both(p, [](tWay& w) { w.jitter = 40; }); }},
    {"jitter 50+-45", [](tPlan& p) { Both(p, [](tWay& w) { w.delay = 5; w.jitter = 90; }); }},
    {"jitter 100+-95", [](tPlan& p) { Both(p, [](tWay& w) { w.delay = 5; w.jitter = 190; }); }},
    {"half held 0-200 ms", [](tPlan& p) { Both(p, [](tWay& w) { w.hold = 50; w.holdMs = 200; }); }},
    {"half held 0-400 ms", [](tPlan& p) { Both(p, [](tWay& w) { w.hold = 50; w.holdMs = 400; }); }},
    {"slow 500+-100", [](tPlan& p) { Both(p, [](tWay& w) { w.delay = 500; w.jitter = 100; }); }},
    {"hook: 20% held 20 deep", [](tPlan& p) { Hook(p, 0, 0, 20, 20); }},
    {"hook: half held 50 deep", [](tPlan& p) { Hook(p, 0, 0, 50, 50); }},
    {"hook: half held 100 deep", [](tPlan& p) { Hook(p, 0, 0, 50, 100); }},
    {"hook: 10% copies, 10% held 400 deep", [](tPlan& p) { Hook(p, 0, 10, 10, 400); }},
    {"hook: 3% held 600 deep, 30 s", [](tPlan& p) {
         Hook(p, 0, 0, 3, 600);
         p.sendMs = 30000;
     }},
    {"40% loss at 20 ms", [](tPlan& p) { Both(p, [](tWay& w) { w.loss = 40; w.delay = 20; }); }},
    {"30% loss, 2.5 s stall", [](tPlan& p) {
         Both(p, [](tWay& w) { w.loss = 30; w.delay = 20; w.outages.push_back({5000, 7500}); });
     }},
    {"40% loss, 2.5 s stall", [](tPlan& p) {
         Both(p, [](tWay& w) { w.loss = 40; w.delay = 20; w.outages.push_back({5000, 7500}); });
     }},
    {"30% loss, delay 400 -> 20 ms", [](tPlan& p) {
         Both(p, [](tWay& w) { w.loss = 30; w.delay = 400; w.changeAt = 5000; w.newDelay = 20; });
     }},
    {"20% loss, delay 100 -> 20 ms", [](tPlan& p) {
         Both(p, [](tWay& w) { w.loss = 20; w.delay = 100; w.changeAt = 5000; w.newDelay = 20; });
     }},
    {"20% loss, 20% held 20 deep, 20% copies", [](tPlan& p) {
         Both(p, [](tWay& w) { w.loss = 20; w.delay = 10; });
         Hook(p, 0, 20, 20, 20);
     }},
    {"50% loss at 20 ms", [](tPlan& p) { Both(p, [](tWay& w) { w.loss = 50; w.delay = 20; }); }},
    {"5% loss, jitter 0-4, 120 s", [](tPlan& p) {
         Both(p, [](tWay& w) { w.loss = 5; w.jitter = 4; });
         p.sendMs = 120000;
     }},
    {"20% loss server to client", [](tPlan& p) { p.way[1].loss = 20; }},
    {"bulk 15000 x 64 B, 20% loss, copies", [](tPlan& p) {
         Both(p, [](tWay& w) { w.loss = 20; w.duplicate = 10; w.delay = 10; });
         p.perSecond = 0, p.bulk = 15000, p.maxSize = 64, p.limitMs = 300000;
     }},
    {"bulk 10000 x 1 KB, 20% loss", [](tPlan& p) {
         Both(p, [](tWay& w) { w.loss = 20; w.delay = 10; });
         p.perSecond = 0, p.bulk = 10000, p.maxSize = 1024, p.limitMs = 300000;
     }},
    {"bulk 5000, 5% loss", [](tPlan& p) {
         Both(p, [](tWay& w) { w.loss = 5; w.delay = 10; });
         p.perSecond = 0, p.bulk = 5000, p.maxSize = 300, p.limitMs = 300000;
     }},
    {"30000 at 500/s, 10% loss", [](tPlan& p) {
         Both(p, [](tWay& w) { w.loss = 10; w.delay = 10; });
         p.perSecond = 500, p.sendMs = 60000, p.limitMs = 300000;
     }},
    {"20000 at 250/s, 30% loss", [](tPlan& p) {
         Both(p, [](tWay& w) { w.loss = 30; w.delay = 10; });
         p.perSecond = 250, p.sendMs = 80000, p.limitMs = 300000;
     }},
};
const int kFixedCases = static_cast<int>(sizeof(kFixed) / sizeof(kFixed[0]));

tPlan Fixed(int which, unsigned seed)
{
    tPlan p;
    p.step = seed % 2 ? 16 : 1;
    p.sendMs = 20000;
    kFixed[which].set(p);
    p.hook.seed = seed;
    return p;
}

// A UDP socket bound to a port of 127.0.0.1 the system picks, with room
// for a burst; the port through port.
int BoundLoopback(int* port)
{
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in self;
    memset(&self, 0, sizeof(self));
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&self), sizeof(self));
    socklen_t size = sizeof(self);
    getsockname(s, reinterpret_cast<sockaddr*>(&self), &size);
    *port = ntohs(self.sin_port);
    int big = 1 << 20;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
    return s;
}

bool InOutage(const tWay& w, uint32_t elapsed)
{
    for (const auto& o : w.outages)
        if (elapsed >= o.first && elapsed < o.second)
            return true;
    return false;
}

// The delay of one copy the path carries at elapsed.
uint32_t PathDelay(const tWay& w, uint32_t elapsed, std::mt19937& random)
{
    uint32_t delay = w.changeAt && elapsed >= w.changeAt ? w.newDelay : w.delay;
    if (w.jitter)
        delay += random() % (w.jitter + 1);
    if (static_cast<int>(random() % 100) < w.hold)
        delay += 1 + random() % w.holdMs;
    return delay;
}

// What one way of the path does to a datagram taken at elapsed: the delays
// of the copies that get through (none: lost).
int PathFate(const tWay& w, uint32_t elapsed, std::mt19937& random, uint32_t delays[2])
{
    if (InOutage(w, elapsed))
        return 0;
    auto percent = [&random] { return static_cast<int>(random() % 100); };
    if (percent() < w.loss)
        return 0;
    int copies = percent() < w.duplicate ? 2 : 1;
    for (int c = 0; c < copies; ++c)
        delays[c] = PathDelay(w, elapsed, random);
    return copies;
}

struct tDatagram
{
    uint32_t due;
    int way;
    std::vector<char> bytes;
    // For a datagram of acknowledgements only: the whole number each one
    // answers (the data of that low byte the answering end was last handed),
    // UINT32_MAX where none was.
    std::vector<uint32_t> answered;
};

// Forwards between the client (which talks to the relay's front socket)
// and the server (which the back socket talks to).
class cRelay
{
public:
    cRelay(const tPlan& plan, int serverPort, unsigned seed) : m_plan(plan), m_random(seed * 7919u + 1)
    {
        int backPort = 0;
        m_front = BoundLoopback(&m_frontPort);
        m_back = BoundLoopback(&backPort);
        memset(&m_server, 0, sizeof(m_server));
        m_server.sin_family = AF_INET;
        m_server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_server.sin_port = htons(static_cast<uint16_t>(serverPort));
        memset(&m_client, 0, sizeof(m_client));
        ForgetData();
    }
    ~cRelay()
    {
        ::close(m_front);
        ::close(m_back);
    }
    int FrontPort() const { return m_frontPort; }
    // The two ends' channels, once both are connected (0: client), with
    // the lists they send from: answers passed on are checked against them.
    void Watch(cRdpDataChannel* client, cRdpDataChannel* server, cSegmentList* clientList, cSegmentList* serverList)
    {
        m_ends[0] = client;
        m_ends[1] = server;
        m_lists[0] = clientList;
        m_lists[1] = serverList;
    }
    // Answers passed on way (0: the client's) that named a segment of the
    // other end which this end had never had.
    int m_staleAnswers[2] = {0, 0};
    // Answers passed on way that came a whole RDP_ACK_WINDOW late (the one
    // they answer lies that far behind the sender's oldest in flight), and
    // of those, the ones whose low byte named another segment in flight,
    // 256 or more numbers after theirs: aliases, which the sender takes as
    // that segment's answer.
    int m_lateAnswers[2] = {0, 0}, m_aliases[2] = {0, 0};

    // Reads what both ends sent, then passes on what is due.
    void Pump(uint32_t elapsed)
    {
        char buf[70000];
        for (int way = 0; way < 2; ++way)
        {
            for (;;)
            {
                sockaddr_in from;
                socklen_t size = sizeof(from);
                ssize_t got = ::recvfrom(way ? m_back : m_front, buf, sizeof(buf), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &size);
                if (got < 0)
                    break;
                if (!way)
                    m_client = from;
                Take(way, std::vector<char>(buf, buf + got), elapsed);
            }
        }
        std::stable_sort(m_queue.begin(), m_queue.end(),
                         [](const tDatagram& a, const tDatagram& b) { return a.due < b.due; });
        while (!m_queue.empty() && m_queue.front().due <= elapsed)
        {
            const tDatagram& d = m_queue.front();
            const sockaddr_in& to = d.way ? m_client : m_server;
            CheckAnswers(d);
            NoteData(d);
            ::sendto(d.way ? m_front : m_back, d.bytes.data(), d.bytes.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof(to));
            m_queue.pop_front();
        }
    }

private:
    // A datagram of acknowledgements only: each low byte names, as the
    // sender reads it, a segment among RDP_ACK_WINDOW numbers from its
    // oldest not acknowledged; one its peer (the answering end) never had
    // is an older segment's answer.
    void CheckAnswers(const tDatagram& d)
    {
        cRdpDataChannel* answerer = m_ends[d.way];
        cSegmentList* list = m_lists[1 - d.way];
        if (!answerer || !list || d.bytes.size() % 2)
            return;
        for (size_t i = 0; i < d.bytes.size(); i += 2)
            if (d.bytes[i] != SEG_ACK)
                return;
        for (size_t i = 0; i < d.bytes.size(); i += 2)
        {
            if (list->Begin() == list->End() || !list->Get() || list->Get()->m_nTxCount <= 0)
                return;
            uint32_t oldest = list->Get()->m_nSeq;
            const uint32_t answers = i / 2 < d.answered.size() ? d.answered[i / 2] : UINT32_MAX;
            const bool late = answers != UINT32_MAX && static_cast<int32_t>(oldest - answers) >= RDP_ACK_WINDOW;
            m_lateAnswers[d.way] += late;
            uint32_t ahead = static_cast<uint8_t>(static_cast<uint8_t>(d.bytes[i + 1]) - static_cast<uint8_t>(oldest));
            if (ahead >= static_cast<uint32_t>(RDP_ACK_WINDOW))
                continue;
            uint32_t named = oldest + ahead;
            bool inFlight = false;
            for (cSegmentList::iterator it = list->Begin(); it != list->End(); it = list->Next())
            {
                const cDataSegment* seg = list->Get();
                if (!seg || seg->m_nTxCount <= 0 || static_cast<int32_t>(seg->m_nSeq - named) > 0)
                    break;
                if (seg->m_nSeq == named)
                {
                    inFlight = true;
                    break;
                }
            }
            bool had = named <= answerer->m_nInOrder;
            for (const tNetRx& rx : answerer->m_rxQueue)
                had = had || rx.seq == named;
            if (inFlight && !had)
                ++m_staleAnswers[d.way];
            m_aliases[d.way] += late && inFlight && named != answers;
        }
    }

    // The data segments of a datagram handed to an end (way 0 goes to the
    // server, 1), by their low byte: what that end's next answers answer.
    void NoteData(const tDatagram& d)
    {
        const size_t size = d.bytes.size();
        for (size_t at = 0; at + 7 <= size && d.bytes[at] == SEG_DATA;)
        {
            const auto* b = reinterpret_cast<const unsigned char*>(d.bytes.data()) + at;
            const uint32_t s = b[1] | (b[2] << 8) | (b[3] << 16) | (static_cast<uint32_t>(b[4]) << 24);
            const size_t n = static_cast<size_t>(b[5] | (b[6] << 8));
            m_lastData[1 - d.way][s & 0xFF] = s;
            at += 7 + n;
        }
    }

    void Take(int way, const std::vector<char>& bytes, uint32_t elapsed)
    {
        if (InOutage(m_plan.way[way], elapsed))
            return;
        // The client's connection request: late copies of it, each held.
        if (!way && bytes.size() == 9 && bytes[0] == 1)
            for (int c = 0; c < m_plan.synCopies; ++c)
                m_queue.push_back(tDatagram{elapsed + 1 + static_cast<uint32_t>(m_random() % m_plan.synHoldMs), way, bytes, {}});
        // Answers are sent in the pass that took their data, so each names
        // the latest data of its byte handed to this end.
        std::vector<uint32_t> answered;
        bool answersOnly = bytes.size() % 2 == 0 && !bytes.empty();
        for (size_t i = 0; answersOnly && i < bytes.size(); i += 2)
            answersOnly = bytes[i] == SEG_ACK;
        for (size_t i = 0; answersOnly && i < bytes.size(); i += 2)
            answered.push_back(m_lastData[way][static_cast<uint8_t>(bytes[i + 1])]);
        uint32_t delays[2];
        for (int c = 0, copies = PathFate(m_plan.way[way], elapsed, m_random, delays); c < copies; ++c)
            m_queue.push_back(tDatagram{elapsed + delays[c], way, bytes, answered});
    }

    tPlan m_plan;
    std::mt19937 m_random;
    int m_front, m_back, m_frontPort = 0;
    sockaddr_in m_server, m_client;
    std::deque<tDatagram> m_queue;
    cRdpDataChannel* m_ends[2] = {nullptr, nullptr};
    cSegmentList* m_lists[2] = {nullptr, nullptr};
    // For each end (0: client), the number of the latest data segment of
    // each low byte handed to it; UINT32_MAX: none yet.
    uint32_t m_lastData[2][256];

public:
    void ForgetData() { std::fill(&m_lastData[0][0], &m_lastData[0][0] + 2 * 256, UINT32_MAX); }
};

int FreePort()
{
    int port = 0;
    ::close(BoundLoopback(&port));
    return port;
}

// Message i of one way: its number, its length and bytes that depend on both.
std::vector<unsigned char> Message(int i, int way, int maxSize)
{
    size_t n = 4 + static_cast<size_t>((i * 2654435761u + way) % static_cast<unsigned>(maxSize));
    std::vector<unsigned char> m(n);
    memcpy(m.data(), &i, 4);
    for (size_t j = 4; j < n; ++j)
        m[j] = static_cast<unsigned char>(i * 31 + way * 7 + j);
    return m;
}

struct tEnd
{
    cNetGameState state;
    cLanDataChannel* channel = nullptr;
    int received = 0;   // messages read from the other end, in order
    bool bad = false;   // one came out of order, twice or corrupted
    std::vector<uint32_t> queuedAt;
};

struct tResult
{
    bool connected = false, ok = false, reset = false, bad = false, ghost = false;
    int total = 0, delivered = 0, resends = 0;
    double meanLatency = 0;
    uint32_t maxLatency = 0, doneMs = 0;
    // Answers that came a whole RDP_ACK_WINDOW late, those of them taken
    // as another segment's (aliases), and answers naming one never had.
    int lateAnswers = 0, aliases = 0, staleAnswers = 0;
    // When each end (0: client, 1: server) was handed its connection, in ms
    // from the start; UINT32_MAX: never.
    uint32_t openedAt[2] = {UINT32_MAX, UINT32_MAX};
};

// Why a seed failed (NETRELAY_TRACE): the paths' dark periods when it never
// connected; else, each way, the answers that named a segment never had,
// and whether the sender's oldest segment not acknowledged lies past the
// receiver's first gap (it let go of one the receiver waits for).
void Trace(unsigned seed, const tPlan& plan, const tResult& res, const cRelay& relay, tEnd ends[2])
{
    if (!res.connected)
    {
        for (int w = 0; w < 2; ++w)
            for (const auto& o : plan.way[w].outages)
                printf("  seed %u %s dark %u-%u ms\n", seed, w ? "server to client" : "client to server", o.first, o.second);
        return;
    }
    for (int e = 0; e < 2; ++e)
    {
        auto* sender = static_cast<cRdpDataChannel*>(ends[e].channel);
        auto* receiver = static_cast<cRdpDataChannel*>(ends[1 - e].channel);
        cSegmentList& list = ends[e].state;
        uint32_t oldest = list.Begin() != list.End() && list.Get() ? list.Get()->m_nSeq : sender->m_nNextSeq;
        printf("  seed %u %s: %d answers named a segment never had; sender's oldest %u, receiver's in order %u%s\n", seed,
               e ? "server to client" : "client to server", relay.m_staleAnswers[1 - e], oldest, receiver->m_nInOrder,
               oldest > receiver->m_nInOrder + 1 ? ": LET GO OF ONE NEVER HAD" : "");
    }
}

tResult Run(unsigned seed, int fixed = -1)
{
    tPlan plan = fixed < 0 ? Draw(seed) : Fixed(fixed, seed);
    tResult res;
    g_now = 1000 + seed;
    SetTimeSource(&Now);
    cRdpDriver::ResetSendRate();
    int port = FreePort();
    cRdpDriver server(33554432), client(33554432);
    server.Listen(port, 4);
    // NETRELAY_DRAW=k: the same plan over the relay's k-th other draw of
    // what each datagram meets (0: the seed's own), so that a range of
    // seeds tells more runs apart.
    const char* draw = getenv("NETRELAY_DRAW");
    cRelay relay(plan, port, seed + (draw ? static_cast<unsigned>(atoi(draw)) * 104729u : 0u));
    tEnd ends[2];   // 0: client, 1: server
    const uint32_t start = g_now;
    client.StartConnect("127.0.0.1", relay.FrontPort());
    if (plan.hooked)
        SetNetImpairment(&plan.hook);
    int total = plan.perSecond ? static_cast<int>(uint64_t(plan.perSecond) * plan.sendMs / 1000) : plan.bulk;
    res.total = 2 * total;
    int queued[2] = {0, 0};
    double latency = 0;
    for (; g_now - start < plan.limitMs; g_now += plan.step)
    {
        uint32_t elapsed = g_now - start;
        relay.Pump(elapsed);
        if (!ends[0].channel && !client.UpdateConnectStatus(&ends[0].channel))
            break;
        if (ends[0].channel)
            client.RxTx();
        server.RxTx();
        if (!ends[1].channel)
            ends[1].channel = server.Listen(port, 4);
        else if (cLanDataChannel* second = server.Listen(port, 4))
        {
            res.ghost = true;   // the game was handed a second connection
            second->SetSegList(nullptr);
            sdelete(second);
        }
        for (int e = 0; e < 2; ++e)
        {
            tEnd& end = ends[e];
            if (!end.channel)
                continue;
            if (!end.state.MessageCount() && !end.queuedAt.size())
            {
                res.openedAt[e] = elapsed;
                end.channel->SetSegList(&end.state);
                end.channel->m_nKeepAlive = 1;
                end.queuedAt.resize(static_cast<size_t>(total));
            }
            for (; queued[e] < total && (!plan.perSecond || uint64_t(queued[e]) * 1000 / plan.perSecond <= elapsed);
                 ++queued[e])
            {
                std::vector<unsigned char> m = Message(queued[e], e, plan.maxSize);
                end.state.SendCustomSegment(m.data(), static_cast<int>(m.size()), NET_SEND_RELIABLE);
                end.queuedAt[static_cast<size_t>(queued[e])] = g_now;
            }
        }
        for (int e = 0; e < 2; ++e)
        {
            tEnd& end = ends[e];
            tEnd& other = ends[1 - e];
            if (!end.channel)
                continue;
            end.state.TakeFrom(end.channel, nullptr);
            int size = 0;
            while (unsigned char* m = end.state.ReadCustomMessage(&size))
            {
                std::vector<unsigned char> expected = Message(end.received, 1 - e, plan.maxSize);
                bool good = end.received < total && size == static_cast<int>(expected.size()) &&
                            memcmp(m, expected.data(), expected.size()) == 0;
                cNetGameState::ReleaseBuffer(m);
                if (!good)
                {
                    end.bad = true;
                    break;
                }
                uint32_t late = g_now - other.queuedAt[static_cast<size_t>(end.received)];
                latency += late;
                res.maxLatency = std::max(res.maxLatency, late);
                ++end.received;
                res.doneMs = elapsed;
            }
            if (end.channel->IsDisconnected())
                res.reset = true;
        }
        // The path takes what the ends sent in this pass at once: only the
        // ends, not the network, run a step at a time.
        relay.Pump(elapsed);
        bool connected = ends[0].channel && ends[1].channel;
        if (connected && !res.connected)
            relay.Watch(static_cast<cRdpDataChannel*>(ends[0].channel), static_cast<cRdpDataChannel*>(ends[1].channel),
                        &ends[0].state, &ends[1].state);
        res.connected = connected;
        if (ends[0].bad || ends[1].bad || res.reset || res.ghost ||
            (res.connected && ends[0].received == total && ends[1].received == total))
            break;
    }
    res.bad = ends[0].bad || ends[1].bad;
    res.delivered = ends[0].received + ends[1].received;
    res.meanLatency = res.delivered ? latency / res.delivered : 0;
    res.ok = res.connected && !res.bad && !res.reset && !res.ghost && res.delivered == res.total;
    if (!res.ok && getenv("NETRELAY_TRACE"))
        Trace(seed, plan, res, relay, ends);
    for (int w = 0; w < 2; ++w)
    {
        res.lateAnswers += relay.m_lateAnswers[w];
        res.aliases += relay.m_aliases[w];
        res.staleAnswers += relay.m_staleAnswers[w];
    }
    for (tEnd& end : ends)
        if (end.channel)
        {
            int32_t resends = 0;
            end.channel->QueryInfo(NETSTAT_RESENDS, &resends, 4);
            res.resends += resends;
            end.channel->SetSegList(nullptr);
            sdelete(end.channel);
        }
    SetNetImpairment(nullptr);
    SetTimeSource(nullptr);
    return res;
}

// An ideal sender over the same paths, to tell how far a case is from what
// this wire allows at all. It keeps the wire's constraints: at most
// RDP_MAX_IN_FLIGHT segments sent and not acknowledged, none further than
// RDP_ACK_WINDOW past the oldest of them, one acknowledgement for each data
// copy that arrives, through the same losses, copies and delays; the same
// frames, each end's service sending, then reading, then sending again what
// an acknowledgement freed; the same traffic from the moment each end of
// the real run had its connection; in-order delivery read at the end of the
// frame. But it knows which copy the path lost, and sends the segment
// again in its next pass after it knows, never needlessly: told at once
// (the moment the copy is lost), or told a round trip later (when the
// acknowledgement would have come back had nothing been lost: the soonest
// any sender that learns from acknowledgements can know). Its draws follow
// the same distributions, not the same datagrams.
//
// The engine's hook, where the mix has it, is played as the platform's send
// hook plays it: one draw sequence for every datagram either end sends (its
// own generator and draws), a held copy going out at the send that ends
// its count, before that send's own datagram, and then through the relay.
// Sends are counted as the ideal makes them (no needless resend), so a copy
// held while both ends wait for it waits until some answer goes out: the
// hook holds in sends, not in time, and a sender that never sends again
// starves it. Only once both ends have sent every message, in a pass where
// neither sends anything, a datagram that carries nothing goes out (the
// real ends' timers and keep-alives do that), so that a held tail is not
// held for ever.
//
// With blindWait, it is told nothing: like any sender that learns only from
// acknowledgements, it cannot tell a copy held from one lost, and sends a
// segment again once blindWait has passed since its last copy with no
// acknowledgement. What it resends of data the other end already has is
// the cost of held acknowledgements at that wait: one answer a segment, and
// the answer held.
struct tIdeal
{
    double meanLatency = 0, resends = 0, resentDelivered = 0;
    bool whole = false;
    uint32_t doneMs = 0;   // when the last message was read
};

tIdeal Ideal(const tPlan& plan, uint32_t realization, const uint32_t openedAt[2], bool toldLater,
             uint32_t blindWait = 0)
{
    struct tSeg
    {
        uint32_t queuedAt;
        int live;   // copies of it or of its acknowledgement on the way
        bool sent, acked, lost;
        uint32_t lastTx;
    };
    struct tEndState
    {
        std::vector<tSeg> segs;
        size_t oldest = 0, inOrder = 0;
        int inFlight = 0;
        std::vector<char> got;   // the other end's messages arrived
    };
    struct tGram
    {
        uint32_t due;
        int from;
        bool data;
        size_t seq;
        bool lost;   // told later: what would have come, had it not been lost
    };
    std::mt19937 random(realization);
    const int total = plan.perSecond ? static_cast<int>(uint64_t(plan.perSecond) * plan.sendMs / 1000) : plan.bulk;
    tEndState ends[2];
    for (tEndState& e : ends)
        e.got.assign(static_cast<size_t>(total), 0);
    std::vector<tGram> transit, outbox;
    int resends = 0, resentDelivered = 0, delivered = 0;
    double latency = 0;
    uint32_t elapsed = 0, doneMs = 0;
    auto sendPass = [&](int e) {
        tEndState& end = ends[e];
        while (end.oldest < end.segs.size() && end.segs[end.oldest].acked)
            ++end.oldest;
        for (size_t i = end.oldest; i < end.segs.size(); ++i)
        {
            tSeg& seg = end.segs[i];
            if (seg.acked)
                continue;
            if (seg.sent && (blindWait ? elapsed - seg.lastTx < blindWait : !seg.lost))
                continue;
            if (!seg.sent)
            {
                if (end.inFlight >= RDP_MAX_IN_FLIGHT || i - end.oldest >= static_cast<size_t>(RDP_ACK_WINDOW))
                    break;
                seg.sent = true;
                ++end.inFlight;
            }
            else
            {
                ++resends;
                resentDelivered += ends[1 - e].got[i];
            }
            seg.lost = false;
            seg.lastTx = elapsed;
            ++seg.live;
            outbox.push_back(tGram{0, e, true, i, false});
        }
    };
    // The hook: its generator, and the copies it holds with the sends left
    // before each goes out.
    unsigned hookState = plan.hook.seed * 2654435761u + realization;
    auto hookDraw = [&hookState](unsigned range) {
        hookState = hookState * 1103515245u + 12345u;
        return ((hookState >> 16) & 0x7FFF) % range;
    };
    std::vector<std::pair<tGram, int>> held;
    std::vector<tGram> now;
    // One send through the hook: what it releases, then the copies of gram
    // that go out at once, into now; 0 when it drops gram. A null gram
    // carries nothing: its draws are made and its copies go nowhere.
    auto hookSend = [&](const tGram* gram) {
        for (size_t h = 0; h < held.size();)
            if (--held[h].second <= 0)
            {
                now.push_back(held[h].first);
                held.erase(held.begin() + static_cast<long>(h));
            }
            else
                ++h;
        if (static_cast<int>(hookDraw(100)) < plan.hook.lossPercent)
            return 0;
        int copies = static_cast<int>(hookDraw(100)) < plan.hook.duplicatePercent ? 2 : 1;
        for (int c = 0; c < copies; ++c)
        {
            bool hold = plan.hook.reorderDepth > 0 && static_cast<int>(hookDraw(100)) < plan.hook.reorderPercent;
            int sends = hold ? 1 + static_cast<int>(hookDraw(static_cast<unsigned>(plan.hook.reorderDepth))) : 0;
            if (gram && hold)
                held.push_back({*gram, sends});
            else if (gram)
                now.push_back(*gram);
        }
        return copies;
    };
    auto segOf = [&ends](const tGram& gram) -> tSeg& {
        return ends[gram.data ? gram.from : 1 - gram.from].segs[gram.seq];
    };
    // One copy into the relay (dropped: lost before it).
    auto relay = [&](const tGram& gram, bool dropped) {
        // Data from the client and the server's acknowledgements go the
        // client-to-server way when from is 0.
        const tWay& way = plan.way[gram.from];
        uint32_t delays[2];
        int copies = gram.lost || dropped ? 0 : PathFate(way, elapsed, random, delays);
        tSeg& seg = segOf(gram);
        if (!copies && toldLater)
            transit.push_back(tGram{elapsed + PathDelay(way, elapsed, random), gram.from, gram.data, gram.seq, true});
        else
        {
            seg.live += copies - 1;
            if (!seg.live && !seg.acked)
                seg.lost = true;
        }
        for (int c = 0; c < copies; ++c)
            transit.push_back(tGram{elapsed + delays[c], gram.from, gram.data, gram.seq, false});
    };
    for (; elapsed < plan.limitMs && delivered < 2 * total; elapsed += plan.step)
    {
        for (int e = 0; e < 2; ++e)
        {
            sendPass(e);
            bool acked = false;
            size_t kept = 0;
            for (size_t g = 0; g < transit.size(); ++g)
            {
                tGram gram = transit[g];
                if (gram.due > elapsed || gram.from == e)
                {
                    transit[kept++] = gram;
                    continue;
                }
                if (gram.data)
                {
                    // Its acknowledgement takes its place on the way.
                    if (!gram.lost)
                        ends[e].got[gram.seq] = 1;
                    outbox.push_back(tGram{0, e, false, gram.seq, gram.lost});
                }
                else
                {
                    tSeg& seg = ends[e].segs[gram.seq];
                    --seg.live;
                    if (gram.lost)
                    {
                        // The sender learns it now, as from an acknowledgement.
                        if (!seg.live && !seg.acked)
                            seg.lost = acked = true;
                    }
                    else if (!seg.acked)
                    {
                        seg.acked = true;
                        --ends[e].inFlight;
                        acked = true;
                    }
                }
            }
            transit.resize(kept);
            if (acked)
                sendPass(e);
        }
        for (int e = 0; e < 2; ++e)
            if (elapsed >= openedAt[e])
                while (ends[e].segs.size() < static_cast<size_t>(total) &&
                       (!plan.perSecond || uint64_t(ends[e].segs.size()) * 1000 / plan.perSecond <= elapsed))
                    ends[e].segs.push_back(tSeg{elapsed, 0, false, false, false, 0});
        for (int e = 0; e < 2; ++e)
        {
            tEndState& end = ends[e];
            const tEndState& other = ends[1 - e];
            while (end.inOrder < static_cast<size_t>(total) && end.got[end.inOrder])
            {
                latency += elapsed - other.segs[end.inOrder].queuedAt;
                ++end.inOrder;
                ++delivered;
                doneMs = elapsed;
            }
        }
        bool sent = false;
        for (const tGram& gram : outbox)
        {
            if (!plan.hooked || gram.lost)   // told later: no datagram
            {
                relay(gram, false);
                continue;
            }
            sent = true;
            now.clear();
            int copies = hookSend(&gram);
            if (!copies)
                relay(gram, true);
            else
                segOf(gram).live += copies - 1;
            for (const tGram& copy : now)
                relay(copy, false);
        }
        auto allSent = [&](const tEndState& end) {
            return end.segs.size() == static_cast<size_t>(total) && (end.segs.empty() || end.segs.back().sent);
        };
        if (plan.hooked && !sent && !held.empty() && allSent(ends[0]) && allSent(ends[1]))
        {
            now.clear();
            hookSend(nullptr);
            for (const tGram& copy : now)
                relay(copy, false);
        }
        outbox.clear();
        std::stable_sort(transit.begin(), transit.end(), [](const tGram& a, const tGram& b) { return a.due < b.due; });
    }
    tIdeal ideal;
    ideal.whole = delivered == 2 * total;
    ideal.meanLatency = delivered ? latency / delivered : 0;
    ideal.resends = delivered ? double(resends) / delivered : 0;
    ideal.resentDelivered = delivered ? double(resentDelivered) / delivered : 0;
    ideal.doneMs = doneMs;
    return ideal;
}

// Each fixed mix beside the ideal sender over the same paths, from the same
// moments of connection: how far each seed is from what the wire allows;
// then beside the senders told nothing that wait each of waits (ms).
int IdealFigures(unsigned seeds, int only, int realizations, const std::vector<uint32_t>& waits)
{
    for (int c = 0; c < kFixedCases; ++c)
    {
        if (only >= 0 && c != only)
            continue;
        // Ours, then the ideal told at once and told a round trip later,
        // then the senders told nothing.
        const size_t kinds = 3 + waits.size();
        std::vector<double> mean(kinds, 0), resends(kinds, 0), delivered(kinds, 0), done(kinds, 0);
        std::vector<int> whole(kinds, 0);
        int runs = 0;
        for (unsigned seed = 1; seed <= seeds; ++seed)
        {
            tPlan plan = Fixed(c, seed);
            tResult r = Run(seed, c);
            if (r.openedAt[0] == UINT32_MAX || r.openedAt[1] == UINT32_MAX)
                continue;
            std::vector<double> m(kinds, 0), n(kinds, 0), d(kinds, 0), t(kinds, 0);
            m[0] = r.meanLatency;
            t[0] = r.doneMs / 1000.0;
            n[0] = r.delivered ? double(r.resends) / r.delivered : 0;
            whole[0] += r.ok;
            for (size_t kind = 1; kind < kinds; ++kind)
                for (int k = 0; k < realizations; ++k)
                {
                    tIdeal i = Ideal(plan, seed * 7919u + 1 + static_cast<uint32_t>(k) * 104729u, r.openedAt, kind == 2,
                                     kind >= 3 ? waits[kind - 3] : 0);
                    m[kind] += i.meanLatency / realizations;
                    n[kind] += i.resends / realizations;
                    d[kind] += i.resentDelivered / realizations;
                    t[kind] += i.doneMs / 1000.0 / realizations;
                    whole[kind] += i.whole;
                }
            if (getenv("NETRELAY_SEEDS"))
            {
                printf("   seed %u step %u: ours %.0f ms (%.3f resends a message, done %.1f s), ideal told at once %.0f "
                       "(%.3f, %.1f s), a round trip later %.0f (%.3f, %.1f s)",
                       seed, plan.step, m[0], n[0], t[0], m[1], n[1], t[1], m[2], n[2], t[2]);
                for (size_t w = 0; w < waits.size(); ++w)
                    printf(", wait %u: %.0f (%.3f, %.3f)", waits[w], m[3 + w], n[3 + w], d[3 + w]);
                printf("\n");
            }
            for (size_t k = 0; k < kinds; ++k)
            {
                mean[k] += m[k];
                resends[k] += n[k];
                delivered[k] += d[k];
                done[k] += t[k];
            }
            ++runs;
        }
        if (!runs)
            continue;
        printf("%2d %-40s %d seeds: ours %.0f ms (%.3f resends a message, %d whole, done %.1f s); ideal told at once "
               "%.0f (%.3f, %d of %d whole, %.1f s), a round trip later %.0f (%.3f, %d whole, %.1f s): ours / that "
               "%.2f\n",
               c, kFixed[c].name, runs, mean[0] / runs, resends[0] / runs, whole[0], done[0] / runs, mean[1] / runs,
               resends[1] / runs, whole[1], runs * realizations, done[1] / runs, mean[2] / runs, resends[2] / runs,
               whole[2], done[2] / runs, mean[2] > 0 ? mean[0] / mean[2] : 0);
        for (size_t w = 0; w < waits.size(); ++w)
            printf("   told nothing, sending again %u ms after the last copy: %.0f ms (%.3f resends a message, %.3f of "
                   "data the other end had: its answer held or lost; %d of %d whole)\n",
                   waits[w], mean[3 + w] / runs, resends[3 + w] / runs, delivered[3 + w] / runs, whole[3 + w],
                   runs * realizations);
        fflush(stdout);
    }
    return 0;
}

void Describe(unsigned seed, char* out, size_t size)
{
    tPlan p = Draw(seed);
    int n = snprintf(out, size, "rate %d bulk %d size %d step %u request copies %d/%u |", p.perSecond, p.bulk, p.maxSize,
                     p.step, p.synCopies, p.synHoldMs);
    for (const tWay& w : p.way)
        n += snprintf(out + n, size - static_cast<size_t>(n), " loss %d dup %d delay %u+%u hold %d%%/%u change %u->%u out %zu |",
                      w.loss, w.duplicate, w.delay, w.jitter, w.hold, w.holdMs, w.changeAt, w.newDelay,
                      w.outages.size());
}

struct tLine
{
    bool ok;
    double resends, mean;
    unsigned maxLatency;
};

std::map<unsigned, tLine> ReadLines(const char* path)
{
    std::map<unsigned, tLine> lines;
    FILE* f = fopen(path, "r");
    if (!f)
        return lines;
    char line[1024];
    while (fgets(line, sizeof(line), f))
    {
        unsigned seed, maxLatency;
        char status[16];
        double resends, mean;
        if (sscanf(line, "seed %u %15s %*d/%*d resends/msg %lf latency mean %lf max %u", &seed, status, &resends,
                   &mean, &maxLatency) == 5)
            lines[seed] = tLine{strcmp(status, "ok") == 0, resends, mean, maxLatency};
    }
    fclose(f);
    return lines;
}

int Compare(const char* oldPath, const char* newPath)
{
    std::map<unsigned, tLine> before = ReadLines(oldPath), after = ReadLines(newPath);
    int both = 0, oldFail = 0, newFail = 0, worseResends = 0, worseLatency = 0;
    double sumR[2] = {0, 0}, sumM[2] = {0, 0};
    for (const auto& a : after)
    {
        auto b = before.find(a.first);
        if (b == before.end())
            continue;
        ++both;
        oldFail += !b->second.ok;
        newFail += !a.second.ok;
        if (b->second.ok != a.second.ok)
            printf("seed %u: before %s, now %s\n", a.first, b->second.ok ? "ok" : "FAILED", a.second.ok ? "ok" : "FAILED");
        if (!b->second.ok || !a.second.ok)
            continue;
        sumR[0] += b->second.resends;
        sumR[1] += a.second.resends;
        sumM[0] += b->second.mean;
        sumM[1] += a.second.mean;
        if (a.second.resends > b->second.resends * 1.5 + 0.05)
        {
            ++worseResends;
            printf("seed %u: resends %.2f -> %.2f a message\n", a.first, b->second.resends, a.second.resends);
        }
        if (a.second.mean > b->second.mean * 1.5 + 20)
        {
            ++worseLatency;
            printf("seed %u: mean latency %.0f -> %.0f ms\n", a.first, b->second.mean, a.second.mean);
        }
    }
    int okBoth = both - std::max(oldFail, newFail);
    printf("%d seeds in both: failed before %d, now %d; where both delivered, mean of resends a message %.3f -> %.3f, "
           "of mean latency %.1f -> %.1f ms; resends 1.5x worse on %d seeds, latency on %d\n",
           both, oldFail, newFail, okBoth > 0 ? sumR[0] / okBoth : 0, okBoth > 0 ? sumR[1] / okBoth : 0,
           okBoth > 0 ? sumM[0] / okBoth : 0, okBoth > 0 ? sumM[1] / okBoth : 0, worseResends, worseLatency);
    return 0;
}
}   // namespace

int Figures(unsigned seeds, int only)
{
    const bool perSeed = getenv("NETRELAY_SEEDS") != nullptr;
    for (int c = 0; c < kFixedCases; ++c)
    {
        if (only >= 0 && c != only)
            continue;
        double resends = 0, mean = 0, done = 0;
        int ok = 0;
        uint32_t worst = 0;
        for (unsigned seed = 1; seed <= seeds; ++seed)
        {
            tResult r = Run(seed, c);
            if (perSeed)
                printf("   seed %u step %u: %s %d/%d, resends a message %.3f, latency mean %.0f ms, done %.1f s\n", seed,
                       seed % 2 ? 16u : 1u, r.ok ? "whole" : r.reset ? "RESET" : "SHORT", r.delivered, r.total,
                       r.delivered ? double(r.resends) / r.delivered : 0, r.meanLatency, r.doneMs / 1000.0);
            ok += r.ok;
            resends += r.delivered ? double(r.resends) / r.delivered : 0;
            mean += r.meanLatency;
            done += r.doneMs;
            worst = std::max(worst, r.maxLatency);
        }
        printf("%2d %-40s %u seeds, %d whole in order: resends a message %.3f, latency mean %.0f max %u ms, done %.1f s\n",
               c, kFixed[c].name, seeds, ok, resends / seeds, mean / seeds, worst, done / seeds / 1000);
        fflush(stdout);
    }
    return 0;
}

// Each drawn seed beside the ideal sender told a round trip later, over
// four draws of its paths: a seed that fails here but that the ideal
// delivers whole in time is short of what the wire allows.
int IdealSeeds(unsigned first, unsigned last)
{
    for (unsigned seed = first; seed <= last; ++seed)
    {
        tResult r = Run(seed);
        tPlan plan = Draw(seed);
        int whole = 0;
        double mean = 0;
        for (uint32_t k = 0; k < 4; ++k)
        {
            tIdeal i = Ideal(plan, seed * 7919u + 1 + k * 104729u, r.openedAt, true);
            whole += i.whole;
            mean += i.meanLatency / 4;
        }
        printf("seed %u %s latency mean %.0f ms | ideal: %d of 4 whole, latency mean %.0f ms\n", seed, r.ok ? "ok" : "FAILED",
               r.meanLatency, whole, mean);
    }
    return 0;
}

int main(int argc, char** argv)
{
    if ((argc == 3 || argc == 4) && strcmp(argv[1], "--figures") == 0)
        return Figures(static_cast<unsigned>(atoi(argv[2])), argc == 4 ? atoi(argv[3]) : -1);
    if (argc >= 3 && strcmp(argv[1], "--ideal") == 0)
    {
        std::vector<uint32_t> waits;
        for (int a = 4; a < argc; ++a)
            waits.push_back(static_cast<uint32_t>(atoi(argv[a])));
        return IdealFigures(static_cast<unsigned>(atoi(argv[2])), argc >= 4 ? atoi(argv[3]) : -1, 8, waits);
    }
    if (argc == 4 && strcmp(argv[1], "--ideal-seeds") == 0)
        return IdealSeeds(static_cast<unsigned>(atoi(argv[2])), static_cast<unsigned>(atoi(argv[3])));
    if (argc == 4 && strcmp(argv[1], "--compare") == 0)
        return Compare(argv[2], argv[3]);
    if (argc != 3)
    {
        fprintf(stderr, "usage: netrelay FIRST LAST | netrelay --figures SEEDS [CASE] | netrelay --ideal SEEDS [CASE [WAIT...]] | netrelay --ideal-seeds FIRST LAST | netrelay --compare OLD NEW\n");
        return 2;
    }
    unsigned first = static_cast<unsigned>(atoi(argv[1])), last = static_cast<unsigned>(atoi(argv[2]));
    int failed = 0, runs = 0;
    long late = 0, aliases = 0, stale = 0;
    for (unsigned seed = first; seed <= last; ++seed)
    {
        tResult r = Run(seed);
        char plan[600];
        Describe(seed, plan, sizeof(plan));
        const char* status = r.ok           ? "ok"
                             : !r.connected ? "NOCONNECT"
                             : r.bad        ? "DISORDER"
                             : r.ghost      ? "GHOST"
                             : r.reset      ? "RESET"
                                            : "SHORT";
        printf("seed %u %s %d/%d resends/msg %.3f latency mean %.0f max %u done %.1f s aliases %d of %d late, %d never had | %s\n",
               seed, status, r.delivered, r.total, r.delivered ? double(r.resends) / r.delivered : 0.0, r.meanLatency,
               r.maxLatency, r.doneMs / 1000.0, r.aliases, r.lateAnswers, r.staleAnswers, plan);
        late += r.lateAnswers;
        aliases += r.aliases;
        stale += r.staleAnswers;
        fflush(stdout);
        failed += !r.ok;
        ++runs;
    }
    printf("%d seeds, %d failed; answers a window or more late %ld, taken as another segment's %ld, naming one never had %ld\n",
           runs, failed, late, aliases, stale);
    return failed ? 1 : 0;
}
