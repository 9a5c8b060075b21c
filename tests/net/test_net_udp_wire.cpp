// The UDP wire seen from a raw socket: golden bytes of every segment type,
// broken datagrams and mutants against listening drivers, and the channel's
// and driver's edge cases.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "byte_mutator.h"
#include "net/wire_bytes.h"
#include "net_udp_fixture.h"

namespace {

using cUdpWireTest = cUdpTest;

TEST_F(cUdpWireTest, EverySegmentTypeHasItsGoldenBytes)
{
    cRdpDriver server(33554432);
    cRawPeer peer;
    ASSERT_EQ(nullptr, server.Listen(m_port, 4));
    ASSERT_EQ(1, server.SetServerInfo("ab", 2));
    struct tStep
    {
        tBytes send;
        tBytes expect;
    } handshake[] = {
        {{1, 0, 0, 0, 0, 0, 2, 0, 0}, {2, 1, 1, 0, 0, 0, 0, 2, 0, 0}},   // SEG_SYN -> SEG_SYN_ACK
        {{3, 1}, {}},                                                     // handshake SEG_ACK
        {{4, 2, 0, 0, 0, 3, 0, 4, 0, 0}, {3, 2}},                         // SEG_DATA -> SEG_ACK
        {{6, 7, 0, 0, 0}, {7, 7}},                                        // SEG_NUL -> SEG_NUL_ACK
        {{10}, {11, 2, 0, 'a', 'b'}},                                     // request -> SEG_SERVERINFO
    };
    cLanDataChannel* channel = nullptr;
    for (const tStep& step : handshake)
    {
        peer.Send(step.send, m_port);
        server.RxTx();
        if (!channel)
            channel = server.Listen(m_port, 4);
        EXPECT_EQ(step.expect, peer.Next()) << int(step.send[0]);
    }
    ASSERT_NE(nullptr, channel);
    cNetGameState state;
    channel->SetSegList(&state);
    ASSERT_EQ(1, state.SendCustomSegment(reinterpret_cast<const unsigned char*>("hi"), 2, NET_SEND_RELIABLE));
    server.RxTx();
    EXPECT_EQ((tBytes{4, 2, 0, 0, 0, 5, 0, 4, 2, 0, 'h', 'i'}), peer.Next());
    ASSERT_EQ(1, state.SendCustomSegment(reinterpret_cast<const unsigned char*>("hi"), 2, NET_SEND_UNRELIABLE));
    EXPECT_EQ((tBytes{9, 0, 0, 0, 0, 5, 0, 4, 2, 0, 'h', 'i'}), peer.Next());
    peer.Send({3, 2}, m_port);
    server.RxTx();
    EXPECT_EQ(0, state.Size());
    channel->m_nKeepAlive = 1;
    s_now += 10001;
    server.RxTx();
    EXPECT_EQ((tBytes{6, 0, 0, 0, 0}), peer.Next());
    channel->Close();
    EXPECT_EQ((tBytes{5}), peer.Next());
    // A closing channel answers its peer with SEG_RST.
    peer.Send({6, 1, 0, 0, 0}, m_port);
    server.RxTx();
    EXPECT_EQ((tBytes{5}), peer.Next());
    // A connection request from its port is a new connection's (the port
    // went to a new socket): answered and taken, and the peer's segments
    // reach it.
    peer.Send(handshake[0].send, m_port);
    server.RxTx();
    EXPECT_EQ(handshake[0].expect, peer.Next());
    peer.Send(handshake[1].send, m_port);
    server.RxTx();
    cLanDataChannel* again = server.Listen(m_port, 4);
    EXPECT_NE(nullptr, again);
    EXPECT_NE(channel, again);
    peer.Send({6, 1, 0, 0, 0}, m_port);
    server.RxTx();
    EXPECT_EQ((tBytes{7, 1}), peer.Next());
    // The connecting side's SEG_SYN and the search request.
    cRdpDriver client(33554432);
    ASSERT_EQ(1, client.StartConnect("127.0.0.1", peer.Port()));
    cLanDataChannel* none = nullptr;
    EXPECT_EQ(1, client.UpdateConnectStatus(&none));
    EXPECT_EQ((tBytes{1, 0, 0, 0, 0, 0, 2, 0, 0}), peer.Next());
    cRdpDriver searcher(10240);
    ASSERT_EQ(1, searcher.RequestServerList(peer.Port(), "127.0.0.1"));
    EXPECT_EQ((tBytes{10}), peer.Next());
    sdelete(channel);
    if (again)
        sdelete(again);
}

// The game closed a connection while its peer still sends, and the peer
// heard none of the SEG_RSTs. A late copy of the peer's first request is
// answered as any request from that port, but nothing the old peer sends
// opens a connection for it: its data meets the closed connection. A peer
// that began again, numbering its data from the start, opens one.
TEST_F(cUdpWireTest, ACopyOfARequestReachingAClosedConnectionHandsTheGameNothing)
{
    cRdpDriver server(33554432);
    cRawPeer peer;
    ASSERT_EQ(nullptr, server.Listen(m_port, 4));
    const tBytes syn{1, 0, 0, 0, 0, 0, 2, 0, 0};
    auto data = [](uint32_t s) {
        tBytes d{4, 0, 0, 0, 0, 1, 0, 'x'};
        PutWireU32(d.data() + 1, s);
        return d;
    };
    auto exchange = [&](const tBytes& bytes) {
        peer.Send(bytes, m_port);
        server.RxTx();
        return peer.Next();
    };
    exchange(syn);
    exchange({3, 1});
    cLanDataChannel* channel = server.Listen(m_port, 4);
    ASSERT_NE(nullptr, channel);
    for (uint32_t s = 2; s < 40; ++s)
        EXPECT_EQ((tBytes{3, static_cast<unsigned char>(s)}), exchange(data(s)));
    channel->Close();
    AllOf(peer);
    EXPECT_EQ((tBytes{5}), exchange(data(40)));
    EXPECT_EQ((tBytes{2, 1, 1, 0, 0, 0, 0, 2, 0, 0}), exchange(syn));
    for (const tBytes& late : {data(41), data(33), tBytes{6, 3, 0, 0, 0}, data(42), syn})
    {
        const tBytes repeat{2, 1, 0, 0, 0, 0, 0, 2, 0, 0};
        EXPECT_EQ(late[0] == 1 ? repeat : tBytes{5}, exchange(late)) << int(late[0]);
        EXPECT_EQ(nullptr, server.Listen(m_port, 4)) << int(late[0]);
    }
    EXPECT_EQ((tBytes{3, 2}), exchange(data(2)));
    cLanDataChannel* again = server.Listen(m_port, 4);
    EXPECT_NE(nullptr, again);
    EXPECT_NE(channel, again);
    sdelete(channel);
    if (again)
        sdelete(again);
}

// The channel a listening server hands its game once peer has connected by
// hand (null if none); what the server answered has been read.
cLanDataChannel* RawPeerJoins(cRdpDriver& server, cRawPeer& peer, int port)
{
    EXPECT_EQ(nullptr, server.Listen(port, 4));
    peer.Send({1, 0, 0, 0, 0, 0, 2, 0, 0}, port);
    server.RxTx();
    peer.Send({3, 1}, port);
    server.RxTx();
    cLanDataChannel* channel = server.Listen(port, 4);
    AllOf(peer);
    return channel;
}

// A server with one channel to a raw peer that joined by hand, and what the
// server answers each SEG_DATA the peer sends.
class cUdpAnswerTest : public cUdpWireTest
{
protected:
    void SetUp() override
    {
        cUdpWireTest::SetUp();
        m_server = std::make_unique<cRdpDriver>(33554432);
        m_channel = RawPeerJoins(*m_server, m_peer, m_port);
        ASSERT_NE(nullptr, m_channel);
    }
    void TearDown() override
    {
        if (m_channel)
            sdelete(m_channel);
        m_server.reset();
        cUdpWireTest::TearDown();
    }
    std::vector<tBytes> Data(uint32_t seq)
    {
        tBytes d{4, 0, 0, 0, 0, 1, 0, 'x'};
        PutWireU32(d.data() + 1, seq);
        m_peer.Send(d, m_port);
        m_server->RxTx();
        return AllOf(m_peer);
    }
    static std::vector<tBytes> Ack(uint32_t seq) { return {{3, static_cast<unsigned char>(seq & 0xFF)}}; }
    std::unique_ptr<cRdpDriver> m_server;
    cRawPeer m_peer;
    cLanDataChannel* m_channel = nullptr;
};

// Each SEG_DATA is answered by one datagram holding one two-byte SEG_ACK of
// its own number, whatever arrived before it, duplicates within a window of
// the in-order number and numbers behind a gap included: a peer frees one
// place in flight for each.
TEST_F(cUdpAnswerTest, EachDataSegmentIsAnsweredByOneTwoByteAcknowledgement)
{
    for (uint32_t seq : {2u, 4u, 3u, 3u, 5u, 2u, 7u, 300u, 6u, 300u})
        EXPECT_EQ(Ack(seq), Data(seq)) << seq;
}

// A copy a whole acknowledgement window behind the in-order number gets no
// answer: the peer has sent that number, so its window (128 numbers from its
// oldest segment not acknowledged) lies past the copy, and the copy's byte
// could only name a newer segment still in flight there (2 names 258 once
// 200 has arrived). A copy within the window is still answered.
TEST_F(cUdpAnswerTest, ACopyAWholeWindowBehindIsNotAnswered)
{
    for (uint32_t seq = 2; seq <= 200; ++seq)
        ASSERT_EQ(Ack(seq), Data(seq)) << seq;
    const struct
    {
        uint32_t seq;
        bool answered;
    } copies[] = {{2, false}, {72, false}, {73, true}, {200, true}, {201, true}, {73, false}};
    for (const auto& copy : copies)
        EXPECT_EQ(copy.answered ? Ack(copy.seq) : std::vector<tBytes>{}, Data(copy.seq)) << copy.seq;
}

// A segment overtaken on a path that has never reordered is lost: it goes
// out again in the service pass that reads the acknowledgement showing it,
// one round trip after it left, a resent one too. Once an acknowledgement
// comes back out of order, an overtaken segment waits a little more for a
// late copy.
TEST_F(cUdpWireTest, AnOvertakenSegmentGoesOutInThePassThatShowsItUntilThePathReorders)
{
    cRdpDriver server(33554432);
    cRawPeer peer;
    cLanDataChannel* channel = RawPeerJoins(server, peer, m_port);
    ASSERT_NE(nullptr, channel);
    cNetGameState state;
    channel->SetSegList(&state);
    auto flight = [&](int n) {
        for (int i = 0; i < n; ++i)
            state.SendCustomSegment(reinterpret_cast<const unsigned char*>("x"), 1, NET_SEND_RELIABLE);
        server.RxTx();
        return AllOf(peer).size();
    };
    auto seqOf = [](const std::vector<tBytes>& got) {
        std::vector<uint32_t> seqs;
        for (const tBytes& b : got)
            if (b.size() >= 5 && b[0] == 4)
                seqs.push_back(WireU32(b.data() + 1));
        return seqs;
    };
    auto ack = [&](std::initializer_list<unsigned char> lows) {
        for (unsigned char low : lows)
            peer.Send({3, low}, m_port);
        server.RxTx();
        return seqOf(AllOf(peer));
    };
    // 2, 3 and 4 leave together; 40 ms on, 2 and 4 are answered: 3 was lost
    // and goes out in that pass.
    ASSERT_EQ(3u, flight(3));
    s_now += 40;
    EXPECT_EQ(std::vector<uint32_t>{3}, ack({2, 4}));
    s_now += 40;
    EXPECT_EQ(std::vector<uint32_t>{}, ack({3}));
    // 5 to 8 leave; 5 and 8 are answered, so 6 and 7 go out again. A round
    // trip on, the answer to the resent 7 shows the resent 6 lost: it goes
    // out again then, not a timeout later.
    ASSERT_EQ(4u, flight(4));
    s_now += 40;
    EXPECT_EQ((std::vector<uint32_t>{6, 7}), ack({5, 8}));
    s_now += 40;
    EXPECT_EQ(std::vector<uint32_t>{6}, ack({7}));
    s_now += 40;
    EXPECT_EQ(std::vector<uint32_t>{}, ack({6}));
    // 9 and 10 leave; 10 is answered before 9: the path reorders. Then 11
    // and 12: 12's answer alone no longer sends 11 again at once ...
    ASSERT_EQ(2u, flight(2));
    s_now += 40;
    EXPECT_EQ(std::vector<uint32_t>{}, ack({10, 9}));
    ASSERT_EQ(2u, flight(2));
    s_now += 40;
    EXPECT_EQ(std::vector<uint32_t>{}, ack({12}));
    // ... but a quarter of the shortest round trip later.
    s_now += 10;
    server.RxTx();
    EXPECT_EQ(std::vector<uint32_t>{11}, seqOf(AllOf(peer)));
    channel->SetSegList(nullptr);
    sdelete(channel);
}

TEST_F(cUdpWireTest, ConnectWaitsForALateAnswerAndHonoursARefusal)
{
    struct tCase
    {
        unsigned char flags;
        bool connected;
    } cases[] = {{1, true}, {0, false}};
    for (const tCase& c : cases)
    {
        cRawPeer peer;
        tBytes ack;
        // The peer answers the first SEG_SYN 100 ms late, well inside one try
        // (a thread held up past the try meets the client's next request
        // first, which changes nothing the test checks).
        std::thread answer([&] {
            timeval wait = {30, 0};
            setsockopt(peer.m_socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
            unsigned char buf[64];
            sockaddr_in from;
            socklen_t size = sizeof(from);
            if (::recvfrom(peer.m_socket, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &size) != 9)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const unsigned char synAck[10] = {2, c.flags, 1, 0, 0, 0, 0, 2, 0, 0};
            ::sendto(peer.m_socket, synAck, 10, 0, reinterpret_cast<sockaddr*>(&from), size);
            ssize_t got = 0;
            while (c.flags && (got = ::recv(peer.m_socket, buf, sizeof(buf), 0)) == 9 && buf[0] == SEG_SYN)
                ;
            if (got > 0)
                ack.assign(buf, buf + got);
        });
        cRdpDriver client(33554432);
        cLanDataChannel* channel = client.Connect("127.0.0.1", peer.Port());
        answer.join();
        EXPECT_EQ(c.connected, channel != nullptr);
        if (channel)
        {
            EXPECT_EQ((tBytes{3, 1}), ack);
            EXPECT_FALSE(channel->IsDisconnected());
            tRemoteInfo info;
            EXPECT_EQ(0, channel->GetRemoteInfo(&info));
            EXPECT_EQ(peer.Port(), info.nPort);
            EXPECT_STREQ("127.0.0.1", client.m_szRemoteName);
            sdelete(channel);
        }
        else
            EXPECT_EQ(INVALID_SOCKET, client.m_socket);
    }
}

// A listening driver with one connected raw peer, for the broken input.
class cUdpBrokenTest : public cUdpTest
{
protected:
    void SetUp() override
    {
        cUdpTest::SetUp();
        m_server = snew<cRdpDriver>(33554432);
        m_server->Listen(m_port, 4);
        m_peer.Send({1, 0, 0, 0, 0, 0, 2, 0, 0}, m_port);
        m_peer.Send({3, 1}, m_port);
        m_server->RxTx();
        m_channel = static_cast<cRdpDataChannel*>(m_server->Listen(m_port, 4));
        ASSERT_NE(nullptr, m_channel);
        m_from = m_peer.m_self;
        while (!m_peer.Next().empty())
            ;
    }
    void TearDown() override
    {
        sdelete(m_channel);
        sdelete(m_server);
        cUdpTest::TearDown();
    }
    int Parse(const tBytes& b, const sockaddr_in& from)
    {
        return m_server->ParseSegment(from, b.data(), static_cast<int>(b.size()));
    }
    cRawPeer m_peer;
    cRdpDriver* m_server = nullptr;
    cRdpDataChannel* m_channel = nullptr;
    sockaddr_in m_from;
};

TEST_F(cUdpBrokenTest, BrokenSegmentsStopTheParseAndChangeNothing)
{
    struct tCase
    {
        tBytes bytes;
        int consumed;
    } cases[] = {
        {{1, 0, 0, 0, 0, 0, 2, 0}, 0},                   // each type one byte short
        {{2, 1, 1, 0, 0, 0, 0, 2, 0}, 0},
        {{3}, 0},
        {{4, 2, 0, 0, 0, 0}, 0},
        {{6, 0, 0, 0}, 0},
        {{7}, 0},
        {{8, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{9, 0, 0, 0, 0, 0}, 0},
        {{11, 0}, 0},
        {{4, 2, 0, 0, 0, 10, 0, 4, 0, 0}, 0},            // lengths past the end
        {{9, 0, 0, 0, 0, 10, 0, 4, 0, 0}, 0},
        {{11, 5, 0, 'a'}, 0},
        {{12}, 0},                                       // unknown types
        {{0}, 0},
        {{}, 0},
        {{3, 200}, 2},                                   // SEG_ACK for nothing
        {{8, 1, 0, 0, 0, 0, 0, 0, 0}, 9},                // SEG_RESEND: consumed, ignored
        {{11, 1, 0, 'x'}, 4},                            // unrequested SEG_SERVERINFO
        {{4, 0x10, 0x20, 0, 0, 0, 0}, 7},                // sequence number far ahead
    };
    for (const tCase& c : cases)
        EXPECT_EQ(c.consumed, Parse(c.bytes, m_from)) << int(c.bytes.empty() ? -1 : c.bytes[0]);
    EXPECT_TRUE(m_channel->m_rxQueue.empty());
    EXPECT_EQ(1u, m_channel->m_nInOrder);
    EXPECT_EQ(0, m_channel->m_nUnacked);
    tServerInfo info;
    EXPECT_EQ(0, m_server->GetServerInfo(&info));
    // SEG_RST from another port of the same host resets nothing.
    sockaddr_in other = m_from;
    other.sin_port = htons(static_cast<uint16_t>(FreePort()));
    EXPECT_EQ(1, Parse({5}, other));
    EXPECT_FALSE(m_channel->IsDisconnected());
    EXPECT_EQ(1, Parse({5}, m_from));
    EXPECT_EQ(RDP_RESET, m_channel->m_nState);
}

TEST_F(cUdpBrokenTest, DatagramsThroughTheSocketIncludingEmptyAndLargestOnes)
{
    m_peer.Send({}, m_port);   // empty: read and dropped, later ones still parsed
    tBytes largest(65507, 0);
    largest[0] = 4;
    largest[1] = 2;
    largest[5] = static_cast<unsigned char>(65500 & 0xFF);
    largest[6] = static_cast<unsigned char>(65500 >> 8);
    m_peer.Send(largest, m_port);
    // Several segments, the last one broken.
    m_peer.Send({6, 0, 0, 0, 0, 4, 3, 0, 0, 0, 9, 0}, m_port);
    m_server->RxTx();
    int length = 0;
    unsigned char* payload = m_channel->Receive(&length);
    ASSERT_NE(nullptr, payload);
    EXPECT_EQ(65500, length);
    cDebugSystem::SafeFree(payload);
    EXPECT_EQ((tBytes{3, 2}), m_peer.Next());
    EXPECT_EQ((tBytes{7, 0}), m_peer.Next());
    EXPECT_TRUE(m_peer.Next().empty());
}

TEST_F(cUdpBrokenTest, MutatedDatagramsLeaveAFollowingCleanExchangeWorking)
{
    const tBytes seeds[] = {
        {1, 0, 0, 0, 0, 0, 2, 0, 0}, {2, 1, 1, 0, 0, 0, 0, 2, 0, 0}, {3, 2}, {4, 2, 0, 0, 0, 5, 0, 4, 2, 0, 1, 2},
        {5}, {6, 0, 0, 0, 0}, {7, 0}, {8, 2, 0, 0, 0, 0, 0, 0, 0}, {9, 0, 0, 0, 0, 3, 0, 4, 0, 0}, {10},
        {11, 2, 0, 1, 2}, {4, 2, 0, 0, 0, 3, 0, 4, 0, 0, 6, 0, 0, 0, 0, 3, 7}};
    cByteMutator mutator(105u);
    cRawPeer stranger;
    for (int i = 0; i < 30000; ++i)
    {
        const tBytes& seed = seeds[mutator.Random(sizeof(seeds) / sizeof(seeds[0]))];
        std::string m = mutator.Mutate(std::string(seed.begin(), seed.end()), {0, 1, 0xFFFF, 0x7FFF}, {0, 0xFFFFFFFF});
        tBytes mutant(m.begin(), m.end());
        if (i % 2)
        {
            // Against the connected channel directly; a reset ends it, so it
            // is brought back for the next mutant.
            m_server->ParseDatagram(m_from, mutant.data(), static_cast<int>(mutant.size()));
            m_channel->m_nState = RDP_CONNECTED;
        }
        else
            stranger.Send(mutant, m_port);
        if (i % 64 == 0)
            m_server->RxTx();
        s_now += 3;
    }
    m_server->RxTx();
    while (m_peer.Next().size())
        ;
    EXPECT_LE(m_server->m_pending.size(), static_cast<size_t>(RDP_MAX_PENDING));
    EXPECT_LE(m_channel->m_unrelQueue.size(), static_cast<size_t>(RDP_MAX_UNRELIABLE_QUEUE));
    // A real client still gets through and is heard in order; channels the
    // stranger's mutants completed are handed out too and set aside.
    cRdpDriver client(33554432);
    ASSERT_EQ(1, client.StartConnect("127.0.0.1", m_port));
    sockaddr_in local;
    cLanDataChannel *serverSide = nullptr, *clientSide = nullptr;
    std::vector<cLanDataChannel*> others;
    cNetGameState clientState, serverState;
    int next = 0, queued = 0;
    for (int pass = 0; pass < 4000 && next < 20; ++pass, s_now += 5)
    {
        if (!clientSide)
            ASSERT_EQ(1, client.UpdateConnectStatus(&clientSide));
        else
        {
            if (!queued)
                clientSide->SetSegList(&clientState);
            for (; queued < 20; ++queued)
            {
                unsigned char b = static_cast<unsigned char>(queued);
                ASSERT_EQ(1, clientState.SendCustomSegment(&b, 1, NET_SEND_RELIABLE));
            }
            client.RxTx();
        }
        m_server->RxTx();
        if (cLanDataChannel* c = m_server->Listen(m_port, 8))
        {
            socklen_t size = sizeof(local);
            getsockname(client.m_socket, reinterpret_cast<sockaddr*>(&local), &size);
            if (static_cast<cRdpDataChannel*>(c)->m_remote.sin_port == local.sin_port)
            {
                serverSide = c;
                serverSide->SetSegList(&serverState);
            }
            else
                others.push_back(c);
        }
        if (!serverSide)
            continue;
        int length = 0;
        while (unsigned char* p = serverSide->Receive(&length))
        {
            serverState.ParseNetSegment(nullptr, p, length);
            cDebugSystem::SafeFree(p);
        }
        int n = 0;
        while (unsigned char* msg = serverState.ReadCustomMessage(&n))
        {
            EXPECT_EQ(next, msg[0]);
            ++next;
            cNetGameState::ReleaseBuffer(msg);
        }
    }
    EXPECT_EQ(20, next) << (clientSide != nullptr) << (serverSide != nullptr) << " pending " << m_server->m_pending.size()
                        << " connected " << m_server->m_connected.size() << " listening " << m_server->m_nListening;
    for (cLanDataChannel* c : others)
        sdelete(c);
    if (clientSide)
        sdelete(clientSide);
    if (serverSide)
        sdelete(serverSide);
}

TEST_F(cUdpBrokenTest, StrangersGetOneAnswerADatagramWithinTheirLimits)
{
    const tBytes answer{11, 4, 0, 'a', 'b', 'c', 0};
    ASSERT_EQ(1, m_server->SetServerInfo("abc", 4));
    cRawPeer stranger;
    struct tStep
    {
        tBytes datagram;
        int times;
        unsigned advance;   // ms before the step
        size_t answers;
    } steps[] = {
        {{10}, 1, 0, 1},                                 // the one-byte request of a search
        {Repeated({10}, 2000), 1, 1000, 1},              // 2000 requests: one answer
        {Repeated({10}, 2000), 6, 1000, 4},              // a few a second for one sender
        {Repeated({1, 0, 0, 0, 0, 0, 2, 0, 0}, 222), 1, 1000, 1},   // packed handshakes: one SYN_ACK
        {Repeated({10}, 1, {1, 0, 0, 0, 0, 0, 2, 0, 0}), 1, 1000, 1},
    };
    for (const tStep& step : steps)
    {
        s_now += step.advance;
        for (int i = 0; i < step.times; ++i)
        {
            stranger.Send(step.datagram, m_port);
            m_server->RxTx();
        }
        std::vector<tBytes> got = AllOf(stranger);
        EXPECT_EQ(step.answers, got.size()) << step.datagram.size() << " x " << step.times;
        if (step.datagram[0] == 10 && !got.empty())
        {
            EXPECT_EQ(answer, got[0]);
        }
    }
    EXPECT_EQ(1u, m_server->m_pending.size());   // the packed SYNs made one channel
    // Server information is limited by rate and by the server's total
    // bytes, not by the request's: a one-byte request has an answer of 60
    // bytes, a few times a second.
    std::vector<char> info(60, 'i');
    ASSERT_EQ(1, m_server->SetServerInfo(info.data(), 60));
    cRawPeer searcher;
    for (int i = 0; i < 10; ++i)
    {
        searcher.Send({10}, m_port);
        m_server->RxTx();
    }
    EXPECT_EQ(static_cast<size_t>(RDP_SOURCE_ANSWERS_PER_WINDOW), AllOf(searcher).size());
    // Many senders of many addresses in one pass: a bounded number of
    // answers.
    std::vector<std::unique_ptr<cRawPeerAt>> many;
    for (int i = 0; i < RDP_ANSWERS_PER_PASS + 8; ++i)
        many.push_back(std::make_unique<cRawPeerAt>("127.0.3." + std::to_string(1 + i)));
    for (auto& p : many)
        p->Send(Repeated({10}, 100), m_port);
    m_server->RxTx();
    size_t answered = 0;
    for (auto& p : many)
        answered += AllOf(*p).size();
    EXPECT_EQ(static_cast<size_t>(RDP_ANSWERS_PER_PASS), answered);
}

// Senders without a connection the game has taken, pending handshakes
// included, get the per-address answers of a window whatever they repeat;
// segments that need a connection are answered with SEG_RST, a reset never.
TEST_F(cUdpBrokenTest, PendingAndUnknownSendersGetThePerAddressAnswers)
{
    const tBytes syn{SEG_SYN, 0, 0, 0, 0, 0, 2, 0, 0};
    const tBytes synAck{SEG_SYN_ACK, 1, 0, 0, 0, 0, 0, 2, 0, 0};
    const tBytes rst{SEG_RST};
    struct tCase
    {
        const char* name;
        tBytes first, repeated;
        std::vector<tBytes> answers;
    } cases[] = {
        {"repeated handshakes", syn, syn, {{2, 1, 1, 0, 0, 0, 0, 2, 0, 0}, synAck, synAck, synAck}},
        {"keep-alives while pending", syn, {SEG_NUL, 4, 0, 0, 0}, {{2, 1, 1, 0, 0, 0, 0, 2, 0, 0}, {7, 4}, {7, 4}, {7, 4}}},
        {"data", {SEG_DATA, 2, 0, 0, 0, 0, 0}, {SEG_DATA, 2, 0, 0, 0, 0, 0}, {rst, rst, rst, rst}},
        {"acknowledgements", {SEG_ACK, 2}, {SEG_ACK, 2}, {rst, rst, rst, rst}},
        {"unreliable data", {SEG_DATA_UNRELIABLE, 0, 0, 0, 0, 0, 0}, {SEG_NUL_ACK, 0}, {rst, rst, rst, rst}},
        {"resets", rst, rst, {}},
    };
    for (const tCase& c : cases)
    {
        s_now += RDP_ANSWER_WINDOW_MS;
        cRawPeer sender;
        sender.Send(c.first, m_port);
        m_server->RxTx();
        for (int i = 0; i < 30; ++i)
        {
            sender.Send(c.repeated, m_port);
            m_server->RxTx();
        }
        EXPECT_EQ(c.answers, AllOf(sender)) << c.name;
        // The next window has answers again.
        s_now += RDP_ANSWER_WINDOW_MS;
        sender.Send(c.repeated, m_port);
        m_server->RxTx();
        EXPECT_EQ(c.answers.size() ? 1u : 0u, AllOf(sender).size()) << c.name;
    }
}

// A victim address asks once a round and 80 other addresses send junk
// after it: the victim keeps its record (and its limit) inside its window,
// and a new address is answered.
TEST_F(cUdpBrokenTest, AnAddressInsideItsWindowKeepsItsPlaceInTheTable)
{
    ASSERT_EQ(1, m_server->SetServerInfo("abc", 4));
    cRawPeer victim;
    std::vector<cRawPeer> junk(80);
    for (int round = 0; round < 20; ++round)
    {
        s_now += 10;
        victim.Send({SEG_SERVERINFO_REQUEST}, m_port);
        m_server->RxTx();
        s_now += 1;   // the victim's record is the oldest
        for (cRawPeer& j : junk)
            j.Send({0xEE, 1, 2, 3}, m_port);
        m_server->RxTx();
    }
    EXPECT_EQ(static_cast<size_t>(RDP_SOURCE_ANSWERS_PER_WINDOW), AllOf(victim).size());
    cRawPeer late;
    late.Send({SEG_SERVERINFO_REQUEST}, m_port);
    m_server->RxTx();
    EXPECT_EQ(1u, AllOf(late).size());
}

TEST_F(cUdpBrokenTest, PackedSegmentsFromAPeerAndLongFloodsAreBounded)
{
    // Keep-alives and handshakes answer once a datagram, data is
    // acknowledged segment by segment up to the datagram's limit.
    struct tCase
    {
        tBytes datagram;
        size_t answers;
    } cases[] = {
        {Repeated({6, 1, 0, 0, 0}, 400), 1},
        {Repeated({1, 0, 0, 0, 0, 0, 2, 0, 0}, 222), 1},
        {Repeated({3, 9}, 1000), 0},
        {Repeated({4, 0, 0, 0, 0, 0, 0}, 100), RDP_MAX_SEGMENTS_PER_DATAGRAM},
    };
    for (const tCase& c : cases)
    {
        m_peer.Send(c.datagram, m_port);
        m_server->RxTx();
        EXPECT_EQ(c.answers, AllOf(m_peer).size()) << int(c.datagram[0]);
        EXPECT_FALSE(m_channel->IsDisconnected());
    }
    // More datagrams than one pass reads: the rest wait for the next pass.
    const int sent = RDP_MAX_DATAGRAMS_PER_PASS + 40;
    for (int i = 0; i < sent; ++i)
    {
        uint32_t seq = static_cast<uint32_t>(2 + i);
        m_peer.Send({4, static_cast<unsigned char>(seq), static_cast<unsigned char>(seq >> 8), 0, 0, 0, 0}, m_port);
    }
    m_server->RxTx();
    EXPECT_EQ(static_cast<size_t>(RDP_MAX_DATAGRAMS_PER_PASS), AllOf(m_peer).size());
    m_server->RxTx();
    EXPECT_EQ(40u, AllOf(m_peer).size());
    EXPECT_EQ(static_cast<uint32_t>(1 + sent), m_channel->m_nInOrder);
}

}   // namespace
