// A server and a real client exchange positions over real UDP sockets on
// 127.0.0.1 while other sockets send hostile traffic of every kind: each
// server frame does bounded receive work, the client keeps hearing the
// server, a forged request is answered at most once, completed connections
// nobody took are handed out in order or closed, and memory stays bounded.
// The game's clock is the test's own, moved on a frame at a time, so a slow
// or loaded machine changes nothing the test checks.
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "entity/obj_entity.h"
#include "net/net_client.h"
#include "net/net_server.h"
#include "net_udp_fixture.h"

namespace {

// The game's clock moves this much a frame.
const DWORD kFrameMs = 16;
// Tracked memory the server and both clients may hold at their peak.
const int kMaxTrackedBytes = 16 << 20;

int LocalPort(cLanDriver* driver)
{
    sockaddr_in local;
    socklen_t size = sizeof(local);
    getsockname(static_cast<cRdpDriver*>(driver)->m_socket, reinterpret_cast<sockaddr*>(&local), &size);
    return ntohs(local.sin_port);
}

// A game on one server: it takes every client that completed its handshake
// (while accepting), sends its position to all every frame (every tenth one
// reliably) and counts what the real clients hear.
struct tGame
{
    cNetServer server;
    cNetClient client, late;
    int port = 0;
    bool accepting = true;
    std::vector<int> joined;   // remote ports, in the order the game took them
    long long heard = 0;       // positions the real client got
    long long lateHeard = 0;
    long long serverHeard = 0; // messages from the real client
    int clientPort = 0;
    int frames = 0;
    // The most one server pass read and parsed, and whether a pass stopped
    // at its bound with more waiting (an unbounded pass once took seconds
    // under a flood).
    int mostDatagrams = 0, mostSegments = 0;
    bool bounded = false;

    void Frame()
    {
        cUdpTest::s_now += kFrameMs;
        server.RxTx();
        auto* driver = static_cast<cRdpDriver*>(server.m_pDriver);
        mostDatagrams = std::max(mostDatagrams, driver->m_nPassDatagrams);
        mostSegments = std::max(mostSegments, driver->m_nPassSegments);
        bounded = bounded || driver->m_nPassDatagrams == RDP_MAX_DATAGRAMS_PER_PASS ||
                  driver->m_nPassSegments >= RDP_MAX_SEGMENTS_PER_PASS;
        for (int id = accepting ? server.CheckNewClients() : -1; id != -1; id = server.CheckNewClients())
            joined.push_back(server.GetClientById(id)->GetRemotePort());
        server.ReceiveClientMessages();
        for (int i = 0; i < server.GetClientCount(); ++i)
        {
            cNetClientInfo* info = server.GetClientById(server.GetClientId(i));
            int size = 0;
            while (unsigned char* m = info->m_gameState.ReadCustomMessage(&size))
            {
                serverHeard += info->GetRemotePort() == clientPort;
                cNetGameState::ReleaseBuffer(m);
            }
        }
        unsigned char position[18] = {'F', 1};
        position[2] = static_cast<unsigned char>(frames);
        server.SendMessageToClient(position, 18, NET_SEND_UNRELIABLE, -1);
        if (frames % 10 == 0)
            server.SendMessageToClient(position, 18, NET_SEND_RELIABLE, -1);
        server.DispatchMessages();
        for (auto* c : {&client, &late})
        {
            if (!c->m_pChannel)
                continue;
            c->RxTx();
            c->ReceiveServerMessages(-1);
            int size = 0;
            while (unsigned char* m = c->ReadCustomMessage(&size))
            {
                (c == &client ? heard : lateHeard) += size == 18 && m[0] == 'F';
                cNetGameState::ReleaseBuffer(m);
            }
            unsigned char own[18] = {'P', 1};
            c->SendCustomSegment(own, 18, frames % 10 ? NET_SEND_UNRELIABLE : NET_SEND_RELIABLE);
            c->RxTx();
        }
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Frames for the given time of the game's clock.
    void Run(int ms)
    {
        for (int n = 0; n < ms; n += static_cast<int>(kFrameMs))
            Frame();
    }
    // Frames until done answers true, for at most 10 s of the game's clock.
    bool RunUntil(const std::function<bool()>& done)
    {
        for (int n = 0; !done() && n < 10000; n += static_cast<int>(kFrameMs))
            Frame();
        return done();
    }
    bool Connect(cNetClient& c)
    {
        c.Init(0, "127.0.0.1", port);
        bool trying = true;
        return RunUntil([&] {
            if (trying)
                trying = c.TryConnect() == 1;
            return !trying;
        }) && c.IsConnected();
    }
};

class cHostileTest : public cUdpTest
{
protected:
    void SetUp() override
    {
        cUdpTest::SetUp();
        cObjManager::SetDriverType(1);
        cDebugSystem::m_bInited = 1;
        cDebugSystem::m_nMaxAllocated = cDebugSystem::m_nAllocated;
        m_baseline = cDebugSystem::m_nAllocated;
    }
    void TearDown() override
    {
        cDebugSystem::m_bInited = 0;
        cObjManager::SetDriverType(0);
        cUdpTest::TearDown();
    }
    int m_baseline = 0;
};

// count raw peers that complete a handshake with the game's server, in
// order, one pass after another so that their completions are ordered.
void CompleteHandshakes(tGame& game, std::vector<cRawPeer>& peers)
{
    for (cRawPeer& p : peers)
        p.Send({1, 0, 0, 0, 0, 0, 2, 0, 0}, game.port);
    size_t answered = 0;
    ASSERT_TRUE(game.RunUntil([&] {
        for (cRawPeer& p : peers)
            answered += !AllOf(p).empty();
        return answered >= peers.size();
    }));
    for (cRawPeer& p : peers)
    {
        p.Send({3, 1}, game.port);
        game.Frame();
    }
}

TEST_F(cHostileTest, ARealClientKeepsPlayingThroughEveryKindOfHostileTraffic)
{
    tGame game;
    game.port = m_port;
    ASSERT_EQ(1, game.server.Create(0, m_port, 32));
    game.Frame();
    ASSERT_TRUE(game.Connect(game.client));
    game.clientPort = LocalPort(game.client.m_pDriver);
    ASSERT_TRUE(game.RunUntil([&] { return game.heard > 0 && game.serverHeard > 0; }));

    // A forged request of 2000 one-byte requests, from a fresh sender.
    cRawPeer forged;
    forged.Send(Repeated({10}, 2000), m_port);
    game.Run(50);
    EXPECT_EQ(1u, AllOf(forged).size());

    // A peer that completes its handshake and is taken by the game, to
    // attack as a connected client.
    std::vector<cRawPeer> attacker(1);
    CompleteHandshakes(game, attacker);
    cRawPeer& peer = attacker[0];
    ASSERT_TRUE(game.RunUntil([&] { return !game.joined.empty() && game.joined.back() == peer.Port(); }));

    cRawPeer flood;
    std::vector<cRawPeer> ports(64);
    std::mt19937 random(115);
    auto bytes = [&](int n) {
        tBytes b(static_cast<size_t>(n));
        for (unsigned char& c : b)
            c = static_cast<unsigned char>(random());
        return b;
    };
    struct tKind
    {
        const char* name;
        std::function<void()> send;
    };
    int next = 0;
    const tBytes syn{1, 0, 0, 0, 0, 0, 2, 0, 0};
    std::vector<tKind> kinds = {
        {"tiny requests", [&] { flood.Send(Repeated({10}, 2000), m_port); }},
        {"largest datagram", [&] { flood.Send(Repeated({10}, 65507), m_port); }},
        {"empty datagrams", [&] { flood.Send({}, m_port); }},
        {"packed handshakes", [&] { ports[static_cast<size_t>(next++ % 64)].Send(Repeated(syn, 222), m_port); }},
        {"packed keep-alives", [&] { peer.Send(Repeated({6, 1, 0, 0, 0}, 400), m_port); }},
        {"acknowledgement storm", [&] {
             tBytes b;
             for (int i = 0; i < 1000; ++i)
                 b.insert(b.end(), {3, static_cast<unsigned char>(random())});
             peer.Send(b, m_port);
         }},
        {"segments of every type", [&] {
             tBytes b;
             for (int type = 1; type <= 11; ++type)
             {
                 tBytes s = bytes(1 + type);
                 s[0] = static_cast<unsigned char>(type);
                 b.insert(b.end(), s.begin(), s.end());
             }
             peer.Send(b, m_port);
             flood.Send(b, m_port);
         }},
        {"wrong lengths", [&] { peer.Send({4, 2, 0, 0, 0, 0xFF, 0xFF, 4, 0}, m_port); }},
        {"data out of window", [&] {
             tBytes b;
             for (int i = 0; i < 100; ++i)
             {
                 uint32_t s = static_cast<uint32_t>(random());
                 b.insert(b.end(), {4, static_cast<unsigned char>(s), static_cast<unsigned char>(s >> 8),
                                    static_cast<unsigned char>(s >> 16), static_cast<unsigned char>(s >> 24), 3, 0, 4, 0, 0});
             }
             peer.Send(b, m_port);
         }},
        {"random bytes", [&] {
             flood.Send(bytes(1 + static_cast<int>(random() % 1400)), m_port);
             peer.Send(bytes(1 + static_cast<int>(random() % 1400)), m_port);
         }},
    };
    // The attack runs in its own thread at up to about 10,000 datagrams a
    // second, one kind after another, while the game plays. Each kind
    // begins with a burst sent while the server runs no frame, more than
    // one pass may read.
    const int kBurst = 200;
    std::atomic<int> phase{-1};
    std::atomic<int> sentInPhase{0};
    std::atomic<bool> stop{false};
    std::thread attack([&] {
        int sent = 0;
        while (!stop)
        {
            int p = phase;
            if (p < 0)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            kinds[static_cast<size_t>(p)].send();
            ++sentInPhase;
            if (++sent % 10 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (size_t k = 0; k < kinds.size(); ++k)
    {
        long long heard = game.heard;
        sentInPhase = 0;
        phase = static_cast<int>(k);
        for (int waited = 0; sentInPhase < kBurst && waited < 60000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        game.Run(300);
        EXPECT_GT(game.heard, heard) << kinds[k].name;
        // While the flood's sender has no channel, it hears a few answers a
        // second at most (a phase spans at most two seconds' windows).
        size_t answers = AllOf(flood).size();
        if (k < 3)
        {
            EXPECT_LE(answers, static_cast<size_t>(2 * RDP_SOURCE_ANSWERS_PER_WINDOW)) << kinds[k].name;
        }
    }
    phase = -1;
    stop = true;
    attack.join();

    // After the attack the real client still plays both ways.
    long long heard = game.heard, serverHeard = game.serverHeard;
    EXPECT_TRUE(game.RunUntil([&] { return game.heard > heard && game.serverHeard > serverHeard; }));

    // Six handshakes complete while the game takes nobody: once it does,
    // it takes them in the order they completed, then a real client that
    // joined after them.
    game.accepting = false;
    std::vector<cRawPeer> six(6);
    CompleteHandshakes(game, six);
    ASSERT_TRUE(game.Connect(game.late));
    size_t before = game.joined.size();
    game.accepting = true;
    game.Frame();
    ASSERT_EQ(before + 7, game.joined.size());
    for (size_t i = 0; i < six.size(); ++i)
        EXPECT_EQ(six[i].Port(), game.joined[before + i]);
    EXPECT_EQ(LocalPort(game.late.m_pDriver), game.joined.back());
    ASSERT_TRUE(game.RunUntil([&] { return game.lateHeard > 0; }));

    // Six more that the game does not take within the closing wait are
    // reset and gone.
    game.accepting = false;
    std::vector<cRawPeer> stranded(6);
    CompleteHandshakes(game, stranded);
    cUdpTest::s_now += RDP_PENDING_TIMEOUT_MS + 1;
    game.Run(30);
    for (cRawPeer& p : stranded)
    {
        std::vector<tBytes> got = AllOf(p);
        EXPECT_TRUE(!got.empty() && got.back() == tBytes{5}) << p.Port();
    }
    before = game.joined.size();
    game.accepting = true;
    game.Run(30);
    EXPECT_EQ(before, game.joined.size());
    EXPECT_TRUE(static_cast<cRdpDriver*>(game.server.m_pDriver)->m_pending.empty());
    heard = game.heard;
    game.Run(100);
    EXPECT_GT(game.heard, heard);
    EXPECT_LT(cDebugSystem::m_nMaxAllocated - m_baseline, kMaxTrackedBytes);
    // No pass read or parsed past its bound, and the floods reached it.
    EXPECT_LE(game.mostDatagrams, RDP_MAX_DATAGRAMS_PER_PASS);
    EXPECT_LT(game.mostSegments, RDP_MAX_SEGMENTS_PER_PASS + RDP_MAX_SEGMENTS_PER_DATAGRAM);
    EXPECT_TRUE(game.bounded);
    printf("frames %d, most read in a pass %d datagrams, %d segments, positions heard %lld, peak tracked memory %d KB\n",
           game.frames, game.mostDatagrams, game.mostSegments, game.heard,
           (cDebugSystem::m_nMaxAllocated - m_baseline) >> 10);
}

}   // namespace
