// Two UDP drivers end to end over 127.0.0.1: messages under loss,
// duplication and reordering, keep-alive, the client limit, server
// information and the statistics.
#include <memory>
#include <string>
#include <vector>

#include "net_udp_fixture.h"

// Runs pairs of cRdpDriver objects in one process over the loopback address, with s_now as the
// millisecond clock that the tests advance by hand. Data goes from a cNetGameState into its
// channel, across when both drivers run RxTx, and out of the peer's channel into the peer's game
// state, where it is compared with a message rebuilt from its number. Each loop therefore services
// the drivers, reads what arrived and moves the clock, and has a limit on passes or time so that a
// stuck connection fails instead of hanging. Channels belong to the test, which deletes them
// before their game states and drivers go out of scope.
DWORD cUdpTest::s_now = 0;

namespace {

using cUdpExchangeTest = cUdpTest;

// Spreads the sizes over 0 to NET_MAX_CUSTOM_MESSAGE inclusive. Message 0 is empty, and 999, the
// last of the exchange test, is given the largest size outright, so both ends of the range are
// covered.
int SizeOf(int i)
{
    return i == 999 ? NET_MAX_CUSTOM_MESSAGE : (i * 7919) % (NET_MAX_CUSTOM_MESSAGE + 1);
}

// The contents follow from the number and the salt, so the receiver can rebuild them without a
// stored copy. Message 2 with salt 1 starts 63, 64, 65 and wraps at 256. The salt differs by
// direction: 1 from the client, 2 from the server.
std::vector<unsigned char> Message(int i, int salt)
{
    std::vector<unsigned char> m(static_cast<size_t>(SizeOf(i)));
    for (size_t j = 0; j < m.size(); ++j)
        m[j] = static_cast<unsigned char>(i * 31 + salt + j);
    return m;
}

// Moves everything a channel received into its game state.
void Drain(cLanDataChannel* channel, cNetGameState& state, std::vector<uint32_t>* unreliable)
{
    int length = 0;
    // Reliable payloads go into the game state, to be read by Check. Receive hands over the
    // buffer, which is freed here after parsing.
    while (unsigned char* payload = channel->Receive(&length))
    {
        EXPECT_EQ(1, state.ParseNetSegment(nullptr, payload, length));
        cDebugSystem::SafeFree(payload);
    }
    while (unsigned char* payload = channel->ReceiveUnreliable(&length))
    {
        // The test's unreliable messages are a 4-byte number, which arrives behind 3 bytes of
        // framing. These payloads are not given to the game state; their numbers are collected for
        // the order check at the end.
        if (length == 7)
        {
            uint32_t n;
            // Copied because payload + 3 need not be aligned for a 32-bit read.
            memcpy(&n, payload + 3, 4);
            unreliable->push_back(n);
        }
        cDebugSystem::SafeFree(payload);
    }
}

// Checks the messages waiting in state against the expected run.
void Check(cNetGameState& state, int& next, int salt)
{
    int size = 0;
    while (unsigned char* m = state.ReadCustomMessage(&size))
    {
        // next is the number of messages accepted so far, so a lost, repeated or swapped message
        // shows up as a mismatch here.
        std::vector<unsigned char> expected = Message(next, salt);
        // The sizes must agree before the bytes are compared, or memcmp could read past the
        // shorter buffer. A failure returns from Check alone; the calling loop has to look for it.
        ASSERT_EQ(static_cast<int>(expected.size()), size) << "message " << next;
        // An empty message is not compared, as its vector's data() may be null.
        EXPECT_EQ(0, size ? memcmp(m, expected.data(), expected.size()) : 0) << "message " << next;
        cNetGameState::ReleaseBuffer(m);
        ++next;
    }
}

// Fails the test if the channel doesn't know the figure. Figures are read as 32-bit values, hence
// the 4.
int Stat(cLanDataChannel* c, int id)
{
    int32_t v = 0;
    EXPECT_EQ(1, c->QueryInfo(id, &v, 4));
    return v;
}
// The same for the figures a driver keeps over its connections.
int Stat(cLanDriver& d, int id)
{
    int32_t v = 0;
    EXPECT_EQ(1, d.QueryInfo(id, &v, 4));
    return v;
}

TEST_F(cUdpExchangeTest, MessagesArriveCompleteAndInOrderUnderLossDuplicationAndReordering)
{
    tNetImpairment bad = {12345, 20, 10, 30, 5, 0};
    // Set before the handshake, which therefore suffers the same losses. That is why serverSide
    // may still be null after Handshake succeeds.
    SetNetImpairment(&bad);
    cRdpDriver server(33554432), client(33554432);
    cLanDataChannel *serverSide = nullptr, *clientSide = nullptr;
    ASSERT_EQ(1, Handshake(server, client, 4, &serverSide, &clientSide));
    cNetGameState clientState, serverState;
    clientSide->SetSegList(&clientState);
    if (serverSide)
        serverSide->SetSegList(&serverState);
    const int kCount = 1000;
    // The whole run is queued before the first pass, so the channel has to work through a long
    // backlog in order.
    for (int i = 0; i < kCount; ++i)
    {
        std::vector<unsigned char> m = Message(i, 1);
        ASSERT_EQ(1, clientState.SendCustomSegment(m.data(), static_cast<int>(m.size()), NET_SEND_RELIABLE));
    }
    int serverNext = 0, clientNext = 0, serverQueued = 0;
    std::vector<uint32_t> unrelAtServer, unrelAtClient;
    uint32_t unrelSent = 0;
    // At 2 ms a pass the limit is 800 s on the test's clock, far more than a working run should
    // need.
    for (int pass = 0; pass < 400000 && (serverNext < kCount || clientNext < kCount); ++pass)
    {
        client.RxTx();
        server.RxTx();
        // When the handshake didn't yield the server's end, Listen is asked on each pass until it
        // hands the connection over.
        if (!serverSide)
        {
            serverSide = server.Listen(m_port, 4);
            if (serverSide)
                serverSide->SetSegList(&serverState);
        }
        // Runs once, on the first pass with a server channel; afterwards serverQueued equals
        // kCount.
        if (serverSide && serverQueued < kCount)
        {
            ASSERT_EQ(RDP_CONNECTED, static_cast<cRdpDataChannel*>(serverSide)->m_nState);
            for (; serverQueued < kCount; ++serverQueued)
            {
                std::vector<unsigned char> m = Message(serverQueued, 2);
                ASSERT_EQ(1, serverState.SendCustomSegment(m.data(), static_cast<int>(m.size()), NET_SEND_RELIABLE));
            }
        }
        // Up to three unreliable numbers a pass, 1 to 300, the same in both directions, so they
        // share the path with the reliable backlog. They wait for serverSide, since both ends
        // send.
        for (int burst = 0; serverSide && unrelSent < 300 && burst < 3; ++burst)
        {
            ++unrelSent;
            ASSERT_EQ(1, clientState.SendCustomSegment(reinterpret_cast<unsigned char*>(&unrelSent), 4, NET_SEND_UNRELIABLE));
            ASSERT_EQ(1, serverState.SendCustomSegment(reinterpret_cast<unsigned char*>(&unrelSent), 4, NET_SEND_UNRELIABLE));
        }
        if (serverSide)
        {
            // Drain has to come first: it fills the game state that Check then empties.
            Drain(serverSide, serverState, &unrelAtServer);
            Check(serverState, serverNext, 1);
        }
        Drain(clientSide, clientState, &unrelAtClient);
        Check(clientState, clientNext, 2);
        // A failed assertion inside Check ends only Check, so without this the loop would carry on
        // with a run already out of step.
        if (HasFatalFailure())
            break;
        // Timeouts are measured on this clock; if it stood still, lost segments would not be sent
        // again.
        s_now += 2;
    }
    ASSERT_NE(nullptr, serverSide);
    EXPECT_EQ(kCount, serverNext);
    EXPECT_EQ(kCount, clientNext);
    // Unreliable messages: in order (a duplicate repeats its number) or lost.
    for (const std::vector<uint32_t>* seen : {&unrelAtServer, &unrelAtClient})
    {
        EXPECT_FALSE(seen->empty());
        // Equal neighbours are allowed because of duplicates, while a smaller number after a
        // larger one is an error.
        for (size_t i = 1; i < seen->size(); ++i)
            EXPECT_LE((*seen)[i - 1], (*seen)[i]);
        // 300 were sent; the other 100 leave room for duplicated datagrams.
        EXPECT_LT(seen->size(), 300u + 100u);
    }
    EXPECT_GT(Stat(serverSide, NETSTAT_STALE) + Stat(clientSide, NETSTAT_STALE), 0);
    // The figures add up.
    EXPECT_EQ(kCount + 2 * 300, Stat(clientSide, NETSTAT_SEGS_QUEUED));
    EXPECT_EQ(Stat(clientSide, NETSTAT_REL_BYTES_OUT) + Stat(clientSide, NETSTAT_UNREL_BYTES_OUT),
              Stat(clientSide, NETSTAT_BYTES_OUT));
    EXPECT_EQ(Stat(serverSide, NETSTAT_REL_BYTES_IN) + Stat(serverSide, NETSTAT_UNREL_BYTES_IN),
              Stat(serverSide, NETSTAT_BYTES_IN));
    EXPECT_GT(Stat(serverSide, NETSTAT_DUPLICATES), 0);
    EXPECT_GT(Stat(clientSide, NETSTAT_RESENDS), 0);
    // Data segments counted as received must equal the reliable and unreliable ones the channel
    // counted separately.
    EXPECT_EQ(Stat(serverSide, NETSTAT_DATA_IN), static_cast<cRdpDataChannel*>(serverSide)->m_nRelReceived +
                                                     static_cast<cRdpDataChannel*>(serverSide)->m_nUnrelReceived);
    EXPECT_EQ(1, Stat(server, NETSTAT_CONNECTED));
    EXPECT_EQ(Stat(server, NETSTAT_CONN_ACCEPTED) + Stat(server, NETSTAT_CONN_REFUSED),
              Stat(server, NETSTAT_CONN_REQUESTS));
    // This id is answered too, with the value -1, so Stat's own check of the return value still
    // holds.
    EXPECT_EQ(-1, Stat(clientSide, NETSTAT_NONE));
    SetNetImpairment(nullptr);
    // Deleted while the game states and drivers they work with still exist.
    sdelete(serverSide);
    sdelete(clientSide);
}

TEST_F(cUdpExchangeTest, SilentConnectionSendsKeepAliveEveryTenSecondsAndDiesAfterTwoHundred)
{
    cRdpDriver server(33554432), client(33554432);
    cLanDataChannel *serverSide = nullptr, *clientSide = nullptr;
    ASSERT_EQ(1, Handshake(server, client, 1, &serverSide, &clientSide));
    ASSERT_NE(nullptr, serverSide);
    cNetGameState clientState, serverState;
    clientSide->SetSegList(&clientState);
    serverSide->SetSegList(&serverState);
    // Switched on at the client's end alone; the server sends nothing of its own accord in this
    // test.
    clientSide->m_nKeepAlive = 1;
    auto* channel = static_cast<cRdpDataChannel*>(clientSide);
    // Answered keep-alives keep the connection up.
    for (int i = 0; i < 3000; ++i, s_now += 100)
    {
        client.RxTx();
        server.RxTx();
    }
    EXPECT_FALSE(clientSide->IsDisconnected());
    // The loop covers 3000 x 100 ms = 300 s. A keep-alive goes out on the first pass more than 10
    // s after the last, so every 10.1 s: 300 / 10.1 is 29 whole intervals.
    EXPECT_GE(channel->m_nKeepAliveCount, 29u);
    // The peer falls silent: dead once the last send is 200 s past the last receive.
    tNetImpairment silent = {1, 100, 0, 0, 0, 0};
    // Drops every datagram from here on, so nothing the client sends gets an answer.
    SetNetImpairment(&silent);
    uint32_t start = s_now, counted = channel->m_nKeepAliveCount, lastHeard = channel->m_nLastRecv;
    // The limit of 300 s is there for a client that never gives up.
    while (!clientSide->IsDisconnected() && s_now - start < 300000)
    {
        client.RxTx();
        s_now += 100;
    }
    EXPECT_TRUE(clientSide->IsDisconnected());
    EXPECT_GT(s_now - lastHeard, 200000u);
    // Sends are 10.1 s apart, so the one that passes the 200 s mark may come that much later: 200
    // + 10.1 s and a pass of 0.1 s stay under 211.
    EXPECT_LT(s_now - lastHeard, 211000u);
    // One keep-alive per 10.1 s of silence, give or take the interval already begun when the
    // silence started.
    EXPECT_NEAR(static_cast<int>((s_now - start) / 10100), static_cast<int>(channel->m_nKeepAliveCount - counted), 1);
    EXPECT_EQ(0, Stat(client, NETSTAT_CONNECTED));
    sdelete(serverSide);
    sdelete(clientSide);
}

TEST_F(cUdpExchangeTest, FullServerRefusesTheNextClient)
{
    cRdpDriver server(33554432), first(33554432), second(33554432);
    cLanDataChannel *serverSide = nullptr, *clientSide = nullptr;
    // The limit of 1 is used up by this first client, so the server has no place left for the
    // second.
    ASSERT_EQ(1, Handshake(server, first, 1, &serverSide, &clientSide));
    ASSERT_NE(nullptr, serverSide);
    ASSERT_EQ(1, second.StartConnect("127.0.0.1", m_port));
    cLanDataChannel* refused = nullptr;
    int status = 1;
    // Status 1 means the attempt is still going on, 0 that it has failed. The loop allows 100
    // passes of 5 ms, half a second, for the refusal to arrive.
    for (int i = 0; i < 100 && status == 1; ++i, s_now += 5)
    {
        status = second.UpdateConnectStatus(&refused);
        server.RxTx();
    }
    EXPECT_EQ(0, status);
    EXPECT_EQ(nullptr, refused);
    EXPECT_EQ(1, Stat(server, NETSTAT_CONN_REFUSED));
    EXPECT_EQ(1, Stat(server, NETSTAT_CONN_ACCEPTED));
    EXPECT_EQ(1, Stat(server, NETSTAT_CLIENT_LIMIT));
    // A refused attempt also closes the driver's socket.
    EXPECT_EQ(second.m_socket, INVALID_SOCKET);
    sdelete(serverSide);
    sdelete(clientSide);
}

TEST_F(cUdpExchangeTest, ServerInformationIsAnsweredOnRequestOnly)
{
    cRdpDriver server(33554432), searcher(10240);
    // Opens the server's port; null because no client has connected yet.
    ASSERT_EQ(nullptr, server.Listen(m_port, 4));
    ASSERT_EQ(1, server.SetServerInfo("abc", 3));
    // The port written in the address wins over the first argument: the request reaches m_port
    // although 1 is passed.
    ASSERT_EQ(1, searcher.RequestServerList(1, ("127.0.0.1:" + std::to_string(m_port)).c_str()));
    for (int i = 0; i < 20; ++i)
    {
        server.RxTx();
        searcher.RxTx();
    }
    tServerInfo info;
    ASSERT_EQ(1, searcher.GetServerInfo(&info));
    // The port is in host order, the address below in network order.
    EXPECT_EQ(m_port, info.nPort);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), info.nAddr);
    ASSERT_EQ(3, info.nSize);
    EXPECT_EQ(0, memcmp(info.pData, "abc", 3));
    ClearServerInfo(info);
    // The first call took the entry off the list. With nothing left the search is over, and its
    // socket is closed.
    EXPECT_EQ(0, searcher.GetServerInfo(&info));
    EXPECT_EQ(INVALID_SOCKET, searcher.m_socket);
    // Once the search has ended, answers are not collected.
    sockaddr_in from;
    memset(&from, 0, sizeof(from));
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const unsigned char answer[5] = {SEG_SERVERINFO, 2, 0, 'x', 'y'};
    // Passed straight to the parser. All 5 bytes are consumed as a valid segment, yet no entry is
    // added to the list.
    EXPECT_EQ(5, searcher.ParseSegment(from, answer, 5));
    EXPECT_EQ(0, searcher.GetServerInfo(&info));
    // A request from the server's own address gets no answer.
    winsock::SetFirstHostAddress(htonl(INADDR_LOOPBACK));
    // The loopback address now counts as the server's own, so the same kind of request that was
    // answered above goes unanswered.
    ASSERT_EQ(1, searcher.RequestServerList(m_port, "127.0.0.1"));
    for (int i = 0; i < 20; ++i)
    {
        server.RxTx();
        searcher.RxTx();
    }
    EXPECT_EQ(0, searcher.GetServerInfo(&info));
}

// A search's one-byte request finds a server whatever the size of its
// information, up to the largest a datagram carries.
TEST_F(cUdpExchangeTest, SearchFindsAServerWhateverTheSizeOfItsInformation)
{
    cRdpDriver server(33554432);
    ASSERT_EQ(nullptr, server.Listen(m_port, 4));
    for (int size : {3, 29, 30, 64, 1400, static_cast<int>(RDP_MAX_SERVER_INFO)})
    {
        std::vector<unsigned char> block(static_cast<size_t>(size));
        // The pattern depends on the size, so information left from the round before would not
        // match: 29 bytes start 29, 36, 43.
        for (int i = 0; i < size; ++i)
            block[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 7 + size);
        // Replaces the information of the round before on the same listening server.
        ASSERT_EQ(1, server.SetServerInfo(block.data(), size));
        s_now += RDP_ANSWER_WINDOW_MS;   // one search port: a few answers a window
        // A new searcher for every size, so that its list starts empty and the loop below can stop
        // at the first entry.
        cRdpDriver searcher(10240);
        ASSERT_EQ(1, searcher.RequestServerList(m_port, "127.0.0.1"));
        for (int i = 0; i < 20 && searcher.m_serverList.empty(); ++i)
        {
            server.RxTx();
            searcher.RxTx();
        }
        tServerInfo info;
        ASSERT_EQ(1, searcher.GetServerInfo(&info)) << size << " bytes";
        EXPECT_EQ(size, info.nSize);
        EXPECT_EQ(0, memcmp(info.pData, block.data(), block.size())) << size << " bytes";
        ClearServerInfo(info);
    }
}


// Reads what channel has received into state and checks it against the
// numbered run from *next on; 0 once a message is out of place.
int ReadNumbered(cLanDataChannel* channel, cNetGameState& state, int base, int* next)
{
    state.TakeFrom(channel, nullptr);
    int length = 0;
    while (unsigned char* m = state.ReadCustomMessage(&length))
    {
        // base is the number of the run's first message and *next the count read so far.
        std::vector<unsigned char> expected = Numbered(base + *next);
        bool same = length == static_cast<int>(expected.size()) && memcmp(m, expected.data(), expected.size()) == 0;
        // Released before the result is acted on, so a mismatch doesn't leak the buffer.
        cNetGameState::ReleaseBuffer(m);
        if (!same)
            return 0;
        ++*next;
    }
    return 1;
}

// A request to connect from the port of a live connection: a late copy of
// the client's first one, after data has flowed, changes nothing (no
// message lost, no second connection for the game); a client that crashed
// and comes back on its port is a new connection, handed to the game
// within a second of its first data, however long after the crash, and
// however few messages its old connection carried past its first flight.
TEST_F(cUdpExchangeTest, ARequestFromTheClientsPortIsANewConnectionOnlyWhenItsDataBeginsAgain)
{
    struct tCase
    {
        uint32_t at;   // ms after the connection (a copy) or the crash
        bool crash;
        int before;    // messages each way before the crash
    };
    // Copies of the request arrive 1.5 s and 10 s into a running exchange. Crashed clients return
    // after 0.1, 2 and 20 s, and once after an old connection of only 20 messages.
    for (tCase c : {tCase{1500, false, 0}, tCase{10000, false, 0}, tCase{100, true, 200}, tCase{2000, true, 200},
                    tCase{20000, true, 200}, tCase{2000, true, 20}})
    {
        SCOPED_TRACE((c.crash ? "back after a crash, ms: " : "a copy of the request, ms: ") + std::to_string(c.at) +
                     ", messages before: " + std::to_string(c.before));
        // Gives every case a new fixture, as the loop runs them all inside one test.
        TearDown();
        SetUp();
        cRdpDriver server(33554432);
        cLanDataChannel *oldServerSide = nullptr, *oldClientSide = nullptr;
        // Held by pointer so that the crash can destroy this driver in the middle of the test.
        auto first = std::make_unique<cRdpDriver>(33554432);
        ASSERT_EQ(1, Handshake(server, *first, 4, &oldServerSide, &oldClientSide));
        ASSERT_NE(nullptr, oldServerSide);
        cNetGameState oldState, oldServerState;
        oldClientSide->SetSegList(&oldState);
        oldServerSide->SetSegList(&oldServerState);
        sockaddr_in self, to;
        socklen_t size = sizeof(self);
        // Learns the port the system gave the client. The returning client binds to it later, and
        // the copied request is addressed from it with only the port changed to the server's.
        ASSERT_EQ(0, getsockname(first->m_socket, reinterpret_cast<sockaddr*>(&self), &size));
        to = self;
        to.sin_port = htons(static_cast<uint16_t>(m_port));
        // 62 messages a second each way; a crash after the first c.before
        // the client sends, a copy of the request at c.at with the run going
        // on.
        const int total = c.crash ? c.before : 62 * 12;
        int sent = 0, readByServer = 0, readByClient = 0;
        const uint32_t start = s_now;
        bool copied = false;
        // One message each way per 16 ms pass. Without a crash the run is 62 * 12 = 744 messages,
        // about 11.9 s, so it is still going when the later copy is sent at 10 s.
        for (int pass = 0; pass < 2000 && (readByServer < total || readByClient < total); ++pass, s_now += 16)
        {
            if (sent < total)
            {
                std::vector<unsigned char> m = Numbered(sent++);
                oldState.SendCustomSegment(m.data(), static_cast<int>(m.size()), NET_SEND_RELIABLE);
                oldServerState.SendCustomSegment(m.data(), static_cast<int>(m.size()), NET_SEND_RELIABLE);
            }
            if (!c.crash && !copied && s_now - start >= c.at)
            {
                unsigned char syn[9] = {SEG_SYN, 0, 0, 0, 0, 0, 2, 0, 0};
                // Sent on the client's own socket but past its driver, so the server sees the
                // right source port while the client's state is untouched.
                ASSERT_EQ(9, ::sendto(first->m_socket, syn, 9, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)));
                copied = true;
            }
            first->RxTx();
            server.RxTx();
            // Any channel returned here would be a second connection made out of the copied
            // request.
            ASSERT_EQ(nullptr, server.Listen(m_port, 4)) << "a second connection at pass " << pass;
            // Both directions must go on in sequence on the old channels, before and after the
            // copy.
            ASSERT_EQ(1, ReadNumbered(oldServerSide, oldServerState, 0, &readByServer));
            ASSERT_EQ(1, ReadNumbered(oldClientSide, oldState, 0, &readByClient));
        }
        ASSERT_EQ(total, readByServer);
        ASSERT_EQ(total, readByClient);
        EXPECT_EQ(0, oldServerSide->IsDisconnected());
        if (!c.crash)
        {
            EXPECT_TRUE(copied);
            EXPECT_EQ(0, oldClientSide->IsDisconnected());
            // The channels are parted from their game states before either is deleted.
            oldClientSide->SetSegList(nullptr);
            oldServerSide->SetSegList(nullptr);
            sdelete(oldClientSide);
            sdelete(oldServerSide);
            continue;
        }
        // The crash: the process is gone, its socket with it.
        oldClientSide->SetSegList(nullptr);
        // The channel goes before the driver whose socket it uses.
        sdelete(oldClientSide);
        // Closes the socket without the server noticing, and frees the port for the returning
        // client.
        first.reset();
        // The server runs alone for c.at milliseconds, with its old connection still in place.
        for (uint32_t quiet = 0; quiet < c.at; quiet += 16, s_now += 16)
            server.RxTx();
        cRdpDriver second(33554432);
        ASSERT_EQ(1, second.StartConnect("127.0.0.1", m_port));
        // Must happen before anything is sent: a UDP socket gets a port of its own at its first
        // send and can't be bound after that.
        ASSERT_EQ(0, ::bind(second.m_socket, reinterpret_cast<sockaddr*>(&self), sizeof(self)));
        cLanDataChannel *clientSide = nullptr, *serverSide = nullptr;
        for (int pass = 0; pass < 100 && !clientSide; ++pass, s_now += 16)
        {
            // 1 covers both an attempt under way and one that has succeeded; clientSide is set on
            // success and ends the loop.
            ASSERT_EQ(1, second.UpdateConnectStatus(&clientSide));
            server.RxTx();
        }
        ASSERT_NE(nullptr, clientSide);
        cNetGameState state, serverState;
        clientSide->SetSegList(&state);
        for (int i = 0; i < 8; ++i)
        {
            std::vector<unsigned char> m = Numbered(100 + i);
            state.SendCustomSegment(m.data(), static_cast<int>(m.size()), NET_SEND_RELIABLE);
        }
        // The second within which the game must receive the new connection is counted from here,
        // when its first data is queued.
        const uint32_t firstData = s_now;
        int read = 0;
        for (int pass = 0; pass < 200 && read < 8; ++pass, s_now += 16)
        {
            second.RxTx();
            server.RxTx();
            // Asked until it returns a channel, then not again, so serverSide keeps the new
            // connection.
            if (!serverSide && (serverSide = server.Listen(m_port, 4)) != nullptr)
            {
                serverSide->SetSegList(&serverState);
                EXPECT_LE(s_now - firstData, 1000u) << "the new connection came late";
            }
            if (serverSide)
            {
                // Numbers start at 100, matching what the returning client queued.
                ASSERT_EQ(1, ReadNumbered(serverSide, serverState, 100, &read));
            }
        }
        ASSERT_NE(nullptr, serverSide);
        EXPECT_NE(oldServerSide, serverSide);
        // The old channel has to end once the new one takes over the same address and port, so
        // that the game can drop it.
        EXPECT_EQ(1, oldServerSide->IsDisconnected());
        EXPECT_EQ(8, read);
        oldServerSide->SetSegList(nullptr);
        serverSide->SetSegList(nullptr);
        clientSide->SetSegList(nullptr);
        sdelete(oldServerSide);
        sdelete(serverSide);
        sdelete(clientSide);
    }
}

}   // namespace
