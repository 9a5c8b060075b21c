// A server and its clients as the host drives them: over UDP on 127.0.0.1
// through the impairment hook, and in process over the loopback.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "net/net_client.h"
#include "net/net_server.h"
#include "net/local_driver.h"
#include "net/wire_bytes.h"
#include "net_udp_fixture.h"

namespace {

// A server that notes which clients went away.
class cNetCsServer : public cNetServer
{
public:
    std::vector<int> m_gone;

protected:
    void ClientDisconnected(int id) override
    {
        cNetServer::ClientDisconnected(id);
        m_gone.push_back(id);
    }
};

class cNetClientServerTest : public cUdpTest
{
protected:
    void SetUp() override
    {
        cUdpTest::SetUp();
        cObjManager::SetDriverType(1);
    }
    void TearDown() override
    {
        cObjManager::SetDriverType(0);
        cUdpTest::TearDown();
    }

    void Pass(cNetServer& server, std::vector<cNetClient*> clients)
    {
        server.DispatchMessages();
        for (cNetClient* c : clients)
            c->SendMessages();
        server.RxTx();
        server.ReceiveClientMessages();
        for (cNetClient* c : clients)
            c->ReceiveServerMessages(-1);
        s_now += 5;
    }

    // Connects the client; the server's CheckNewClients then hands out its
    // record (a "hello" completes a handshake whose last ACK was lost).
    // The client's id, or -1 when the attempt ended without a connection.
    int Join(cNetServer& server, cNetClient& client, std::vector<cNetClient*> others)
    {
        if (!client.Init(0, "127.0.0.1", m_port))
            return -1;
        int going = 1, id = -1;
        // Over the loopback the server's side exists first; over UDP the
        // client's does.
        for (int pass = 0; pass < 4000 && going; ++pass)
        {
            going = client.TryConnect();
            int got = server.CheckNewClients();
            if (got != -1)
            {
                EXPECT_EQ(-1, id) << "one record per handshake";
                id = got;
            }
            Pass(server, others);
        }
        if (!client.IsConnected())
            return -1;
        const unsigned char hello[] = "hello";
        client.SendCustomSegment(hello, 5, NET_SEND_RELIABLE);
        others.push_back(&client);
        for (int pass = 0; pass < 4000 && id == -1; ++pass)
        {
            id = server.CheckNewClients();
            Pass(server, others);
        }
        if (id != -1)
        {
            EXPECT_EQ(-1, server.CheckNewClients()) << "one record per handshake";
        }
        return id;
    }

    // A server for 4 clients on m_port with the client joined: its id.
    int Serve(cNetServer& server, cNetClient& client)
    {
        if (!server.Create(0, m_port, 4))
            return -1;
        int id = Join(server, client, {});
        Read(client);   // nothing yet, or a leftover of the handshake
        return id;
    }

    // A raw peer that completes its handshake with the server and is taken
    // by it: its client id, or -1.
    int JoinRaw(cNetServer& server, cRawPeer& peer)
    {
        server.CheckNewClients();   // the first call starts listening
        peer.Send({SEG_SYN, 0, 0, 0, 0, 0, 2, 0, 0}, m_port);
        bool answered = false;
        for (int pass = 0; pass < 200 && !answered; ++pass)
        {
            server.RxTx();
            answered = !peer.Next().empty();
        }
        peer.Send({SEG_ACK, 1}, m_port);
        int id = -1;
        for (int pass = 0; pass < 200 && id == -1; ++pass)
        {
            server.RxTx();
            id = server.CheckNewClients();
        }
        return id;
    }

    // Messages the client has waiting, as text.
    static std::vector<std::string> Read(cNetClient& client)
    {
        std::vector<std::string> got;
        int size = 0;
        while (unsigned char* m = client.ReadCustomMessage(&size))
        {
            got.emplace_back(reinterpret_cast<char*>(m), static_cast<size_t>(size));
            cNetGameState::ReleaseBuffer(m);
        }
        return got;
    }

    // 500 reliable messages each way and an unreliable one every frame;
    // the server's reach every client through id -1.
    void Exchange(cNetServer& server, std::vector<cNetClient*> clients, std::vector<int> ids)
    {
        const int kCount = 500;
        size_t n = clients.size();
        std::vector<int> sentUp(n, 0), gotUp(n, 0), gotDown(n, 0), unrelGot(n, 0);
        std::vector<int> lastUnrel(n, -1);
        int sentDown = 0;
        // The "hello" of each client comes first.
        for (size_t k = 0; k < n; ++k)
        {
            int size = 0;
            for (int pass = 0; pass < 200 && !server.GetClientById(ids[k])->m_gameState.MessageCount(); ++pass)
                Pass(server, clients);
            unsigned char* m = server.GetClientById(ids[k])->m_gameState.ReadCustomMessage(&size);
            ASSERT_NE(nullptr, m);
            EXPECT_EQ("hello", std::string(reinterpret_cast<char*>(m), static_cast<size_t>(size)));
            cNetGameState::ReleaseBuffer(m);
        }
        for (int frame = 0; frame < 20000; ++frame)
        {
            bool done = sentDown == kCount;
            for (size_t k = 0; k < n; ++k)
                done = done && gotUp[k] == kCount && gotDown[k] == kCount;
            if (done)
                break;
            for (int q = 0; q < 4 && sentDown < kCount; ++q, ++sentDown)
            {
                std::string m = "down " + std::to_string(sentDown) + std::string(static_cast<size_t>(sentDown % 300), 'd');
                EXPECT_EQ(1, server.SendMessageToClient(&m[0], static_cast<int>(m.size()), NET_SEND_RELIABLE, -1));
            }
            for (size_t k = 0; k < n; ++k)
            {
                for (int q = 0; q < 4 && sentUp[k] < kCount; ++q, ++sentUp[k])
                {
                    std::string m = "up" + std::to_string(k) + " " + std::to_string(sentUp[k]);
                    EXPECT_EQ(1, clients[k]->SendCustomSegment(reinterpret_cast<const unsigned char*>(m.data()),
                                                               static_cast<int>(m.size()), NET_SEND_RELIABLE));
                }
                std::string u = "U" + std::to_string(frame);
                clients[k]->SendCustomSegment(reinterpret_cast<const unsigned char*>(u.data()), static_cast<int>(u.size()),
                                              NET_SEND_UNRELIABLE);
            }
            Pass(server, clients);
            for (size_t k = 0; k < n; ++k)
            {
                int size = 0;
                while (unsigned char* m = clients[k]->ReadCustomMessage(&size))
                {
                    std::string s(reinterpret_cast<char*>(m), static_cast<size_t>(size));
                    std::string want = "down " + std::to_string(gotDown[k]) + std::string(static_cast<size_t>(gotDown[k] % 300), 'd');
                    EXPECT_EQ(want, s);
                    ++gotDown[k];
                    cNetGameState::ReleaseBuffer(m);
                }
                cNetClientInfo* info = server.GetClientById(ids[k]);
                ASSERT_NE(nullptr, info);
                while (unsigned char* m = info->m_gameState.ReadCustomMessage(&size))
                {
                    std::string s(reinterpret_cast<char*>(m), static_cast<size_t>(size));
                    if (s[0] == 'U')
                    {
                        int f = std::stoi(s.substr(1));
                        EXPECT_GE(f, lastUnrel[k]) << "no stale unreliable message";
                        lastUnrel[k] = f;
                        ++unrelGot[k];
                    }
                    else
                    {
                        EXPECT_EQ("up" + std::to_string(k) + " " + std::to_string(gotUp[k]), s);
                        ++gotUp[k];
                    }
                    cNetGameState::ReleaseBuffer(m);
                }
            }
        }
        for (size_t k = 0; k < n; ++k)
        {
            EXPECT_EQ(kCount, gotUp[k]) << "client " << k;
            EXPECT_EQ(kCount, gotDown[k]) << "client " << k;
            EXPECT_GT(unrelGot[k], 0) << "client " << k;
        }
    }
};

TEST_F(cNetClientServerTest, BeforeAnyConnection)
{
    cNetServer server;
    cNetClient client;
    int v = 5;
    EXPECT_EQ(1, server.IsServer());
    EXPECT_EQ(0, client.IsServer());
    EXPECT_EQ(1, client.IsClient());
    EXPECT_EQ(-1, server.CheckNewClients()) << "limit 0";
    EXPECT_EQ(0, server.QueryInfo(1, 1, &v, 4));
    EXPECT_EQ(0, server.ShutdownServer());
    EXPECT_EQ(0, server.IgnoreRemotes(1));
    EXPECT_EQ(-1, server.GetClientId(server.GetClientCount()));
    EXPECT_STREQ("Not available", client.GetRemoteName());
    EXPECT_EQ(0, client.QueryInfo(2, NETSTAT_REL_BYTES_OUT, &v, 4));
    EXPECT_EQ(0, client.SendCustomSegment(reinterpret_cast<const unsigned char*>("x"), 1, NET_SEND_RELIABLE));
    EXPECT_EQ(0, client.IsConnected());
    int size = 0;
    EXPECT_EQ(nullptr, client.ReadCustomMessage(&size));
}

TEST_F(cNetClientServerTest, TwoUdpClientsExchangeWithTheServer)
{
    tNetImpairment mild = {106, 5, 5, 10, 3, 0};
    SetNetImpairment(&mild);
    cNetCsServer server;
    ASSERT_EQ(1, server.Create(0, m_port, 2));
    cNetClient a, b, c;
    int idA = Join(server, a, {});
    int idB = Join(server, b, {&a});
    EXPECT_EQ(1, idA);
    EXPECT_EQ(2, idB);
    EXPECT_EQ(1, server.GetClientId(0));
    EXPECT_EQ(2, server.GetClientId(1));
    EXPECT_EQ(-1, Join(server, c, {&a, &b})) << "the third client is refused";
    EXPECT_EQ(0, c.IsConnected());
    EXPECT_EQ(2, server.GetClientCount());
    int v = 0;
    EXPECT_EQ(1, server.QueryInfo(1, NETSTAT_CONN_REFUSED, &v, 4));
    EXPECT_GE(v, 1);

    Exchange(server, {&a, &b}, {idA, idB});

    // Statistics: ids 8 to 20 are summed over the clients' channels.
    int sum = 0;
    for (int id : {idA, idB})
    {
        int32_t one = 0;
        ASSERT_EQ(1, server.GetClientById(id)->m_pChannel->QueryInfo(NETSTAT_REL_BYTES_OUT, &one, 4));
        sum += one;
    }
    EXPECT_EQ(1, server.QueryInfo(1, NETSTAT_REL_BYTES_OUT, &v, 4));
    EXPECT_EQ(sum, v);
    EXPECT_GT(v, 500 * 10 * 2);
    EXPECT_EQ(1, server.QueryInfo(1, NETSTAT_CONNECTED, &v, 4));
    EXPECT_EQ(2, v);
    v = 1;   // the client at index 1
    EXPECT_EQ(1, server.QueryInfo(2, NETSTAT_REL_BYTES_OUT, &v, 4));
    v = 2;
    EXPECT_EQ(0, server.QueryInfo(2, NETSTAT_REL_BYTES_OUT, &v, 4));
    EXPECT_EQ(1, a.QueryInfo(1, NETSTAT_BANDWIDTH, &v, 4));
    EXPECT_EQ(33554432, v);
    char text[128];
    EXPECT_EQ(1, server.GetClientById(idA)->GetRemoteIp(text));
    EXPECT_STREQ("127.0.0.1", text);
    EXPECT_EQ(1, server.GetClientById(idA)->GetRemoteName(text));
    EXPECT_EQ(m_port, a.GetRemotePort());
    EXPECT_EQ(inet_addr("127.0.0.1"), a.GetRemoteInetAddr());
    EXPECT_EQ(1, a.IsLocalConnection());
    SetNetImpairment(nullptr);

    // Server information, asked as a bare UDP peer would.
    int peer = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    to.sin_port = htons(static_cast<uint16_t>(m_port));
    unsigned char request = SEG_SERVERINFO_REQUEST;
    ::sendto(peer, &request, 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    std::vector<unsigned char> answer;
    for (int pass = 0; pass < 200 && answer.empty(); ++pass)
    {
        Pass(server, {&a, &b});
        unsigned char buf[64];
        ssize_t got = ::recv(peer, buf, sizeof(buf), MSG_DONTWAIT);
        if (got > 0)
            answer.assign(buf, buf + got);
    }
    ::close(peer);
    EXPECT_EQ((std::vector<unsigned char>{11, 4, 0, 'a', 'b', 'c', 0}), answer);

    // A silent client with keep-alive on is found dead and removed (once
    // nothing of it waits for an acknowledgement).
    for (int pass = 0; pass < 200 && server.GetClientById(idB)->m_gameState.Size(); ++pass)
        Pass(server, {&a, &b});
    ASSERT_EQ(0, server.GetClientById(idB)->m_gameState.Size());
    server.EnableRemotePing(idB, 1);
    int passes = 0;
    for (; passes < 400 && server.GetClientById(idB); ++passes)
    {
        server.RxTx();
        server.ReceiveClientMessages();
        a.RxTx();
        a.ReceiveServerMessages(-1);
        s_now += 1000;
    }
    EXPECT_GT(passes, 200) << "not before 200 s of silence";
    EXPECT_EQ(nullptr, server.GetClientById(idB));
    EXPECT_EQ(std::vector<int>{idB}, server.m_gone);
    EXPECT_EQ(1, server.GetClientCount());

    // Disconnecting resets the client's connection.
    ASSERT_EQ(1, a.IsConnected());
    EXPECT_EQ(1, server.DisconnectClient(idA));
    EXPECT_EQ((std::vector<int>{idB, idA}), server.m_gone);
    for (int pass = 0; pass < 200 && a.IsConnected(); ++pass)
    {
        a.RxTx();
        a.ReceiveServerMessages(-1);
        s_now += 5;
    }
    EXPECT_EQ(0, a.IsConnected()) << "SEG_RST reached the client";
    EXPECT_EQ(1, server.DisconnectClient(77)) << "an unknown id changes nothing";
}

TEST_F(cNetClientServerTest, ShutdownWithClientsLeavesNoChannelBehind)
{
    for (int type : {1, 0})
    {
        cObjManager::SetDriverType(type);
        cNetServer server;
        ASSERT_EQ(1, server.Create(0, m_port, 4));
        cNetClient a;
        ASSERT_EQ(1, Join(server, a, {})) << "driver type " << type;
        EXPECT_EQ(1, server.IgnoreRemotes(1));
        EXPECT_EQ(1, server.AreRemotesIgnored());
        EXPECT_EQ(1, server.ShutdownServer());
        EXPECT_EQ(-1, server.GetPort());
        cNetClientInfo* record = server.GetClientById(1);
        ASSERT_NE(nullptr, record);
        char name[128];
        EXPECT_EQ(0, record->GetRemoteName(name));
        EXPECT_STREQ("Not Connected", name);
        EXPECT_EQ(-1, record->GetRemotePort());
        EXPECT_EQ(0, record->GetRemoteIp(name));
        EXPECT_STREQ("0.0.0.0", name);
        // Nothing below may touch the channel that went with the driver.
        const char m[] = "late";
        EXPECT_EQ(1, server.SendMessageToClient(const_cast<char*>(m), 4, NET_SEND_RELIABLE, -1));
        server.EnableRemotePing(1, 1);
        int v = 0;
        server.ReceiveClientMessages();
        EXPECT_EQ(1, server.Create(0, m_port, 4));
        server.ReceiveClientMessages();
        EXPECT_EQ(1, server.QueryInfo(1, NETSTAT_REL_BYTES_OUT, &v, 4));
        EXPECT_EQ(0, v);
        v = 0;
        EXPECT_EQ(0, server.QueryInfo(2, NETSTAT_REL_BYTES_OUT, &v, 4));
        EXPECT_EQ(1, server.ShutdownServer());
        a.RxTx();
        a.ReceiveServerMessages(-1);
        EXPECT_EQ(1, server.DisconnectClient(1));
        EXPECT_EQ(0, server.GetClientCount());
    }
}

// A channel whose statistics fail the way a broken channel would.
class cNetCsFailingChannel : public cLanDataChannel
{
public:
    int QueryInfo(int, void*, unsigned) override { throw cBackTraceException(); }
};

TEST_F(cNetClientServerTest, AFailingClientQueryIsReportedFromItsOwnGuard)
{
    cObjManager::SetDriverType(0);
    cNetServer server;
    ASSERT_EQ(1, server.Create(0, m_port, 4));
    cNetClientInfo* record = snew<cNetClientInfo>();
    record->m_pChannel = snew<cNetCsFailingChannel>();
    record->m_nId = 9;
    server.m_listClients.push_back(record);
    int v = 0;
    EXPECT_THROW(server.QueryInfo(1, NETSTAT_DUPLICATES, &v, 4), cBackTraceException);
    cDebugSystem::EnableMsgStorage(0);
    std::string log = LogText();
    EXPECT_NE(std::string::npos, log.find("m_listClients = ")) << log;
    EXPECT_NE(std::string::npos, log.find(", i = ")) << log;
    EXPECT_NE(std::string::npos, log.find("SafetyZone")) << log;
    EXPECT_EQ(1, server.DisconnectClient(9));
}

TEST_F(cNetClientServerTest, TheSameExchangeOverTheLoopback)
{
    cObjManager::SetDriverType(0);
    cNetClient refused;
    EXPECT_EQ(0, refused.Init(0, "127.0.0.2", m_port));
    EXPECT_EQ(0, refused.Init(0, "localhost", m_port));
    cNetServer server;
    ASSERT_EQ(1, server.Create(0, m_port, 2));
    cNetClient a;
    int idA = Join(server, a, {});
    ASSERT_EQ(1, idA);
    EXPECT_STREQ("127.0.0.1", a.GetRemoteName());
    EXPECT_EQ(1, a.IsLocalConnection());
    int v = 3;
    EXPECT_EQ(0, server.QueryInfo(1, NETSTAT_CONNECTED, &v, 4)) << "the loopback keeps no statistics";
    Exchange(server, {&a}, {idA});
    char name[128];
    EXPECT_EQ(1, server.GetClientById(idA)->GetRemoteName(name));
    EXPECT_STREQ("127.0.0.1", name);
    // The loopback's client ends by its own ResetLanDrv; the server's side
    // stays until the server drops it.
    a.ResetLanDrv();
    EXPECT_EQ(nullptr, GetLoopbackState().client);
    EXPECT_EQ(0, a.SendCustomSegment(reinterpret_cast<const unsigned char*>("x"), 1, NET_SEND_RELIABLE));
    EXPECT_EQ(1, server.DisconnectClient(idA));
    EXPECT_EQ(nullptr, GetLoopbackState().server);
}

// A client killed without a goodbye while reliable data waits for it: the
// resends to it back off, it is found dead once 200 s passed without a word
// from it, and its slot goes to the next client.
TEST_F(cNetClientServerTest, ASilentClientIsDroppedWhileSegmentsWaitAndItsSlotIsGiven)
{
    cNetCsServer server;
    ASSERT_EQ(1, server.Create(0, m_port, 1));
    cRawPeer dead;
    int id = JoinRaw(server, dead);
    ASSERT_EQ(1, id);
    server.EnableRemotePing(id, 1);
    uint32_t joined = s_now;
    // A position a second, reliably; the peer never acknowledges.
    std::map<uint32_t, std::vector<uint32_t>> sent;   // sequence number -> ticks it arrived
    uint32_t dropped = 0;
    for (uint32_t t = 0; t < 260000 && !dropped; t += 10, s_now += 10)
    {
        if (t % 1000 == 0)
            server.SendMessageToClient(const_cast<char*>("position"), 8, NET_SEND_RELIABLE, id);
        server.RxTx();
        server.ReceiveClientMessages();
        for (const tBytes& d : AllOf(dead))
            if (d.size() > 7 && d[0] == SEG_DATA)
                sent[WireU32(d.data() + 1)].push_back(s_now);
        if (!server.GetClientById(id))
            dropped = s_now;
    }
    ASSERT_NE(0u, dropped) << "still listed after 260 s of silence";
    EXPECT_GT(dropped - joined, static_cast<uint32_t>(RDP_KEEPALIVE_LIMIT_MS));
    EXPECT_LT(dropped - joined, static_cast<uint32_t>(RDP_KEEPALIVE_LIMIT_MS + RDP_MAX_BACKOFF_MS + 1000));
    EXPECT_EQ(std::vector<int>{id}, server.m_gone);
    // The first segment went out at the round-trip timeout first, then at
    // growing intervals up to the cap.
    const std::vector<uint32_t>& first = sent[2];
    ASSERT_GT(first.size(), 8u);
    std::vector<uint32_t> gaps;
    for (size_t i = 1; i < first.size(); ++i)
        gaps.push_back(first[i] - first[i - 1]);
    EXPECT_LE(gaps.front(), 220u);
    for (size_t i = 1; i < gaps.size(); ++i)
        EXPECT_GE(gaps[i] + 10, gaps[i - 1]) << "gap " << i;
    EXPECT_GE(gaps.back(), static_cast<uint32_t>(RDP_MAX_BACKOFF_MS - 10));
    EXPECT_LE(*std::max_element(gaps.begin(), gaps.end()), static_cast<uint32_t>(RDP_MAX_BACKOFF_MS + 10));
    // Nothing more goes to it, and a new client takes the slot.
    for (int pass = 0; pass < 10; ++pass, s_now += 1000)
        server.RxTx();
    AllOf(dead);
    server.SendMessageToClient(const_cast<char*>("late"), 4, NET_SEND_RELIABLE, -1);
    server.RxTx();
    EXPECT_TRUE(AllOf(dead).empty());
    cNetClient next;
    EXPECT_EQ(2, Join(server, next, {}));
}

// A client that drops its connection (to connect again, as the demo does
// after a reset, or for good) tells the server, so its slot on a full
// server is free at once, long before the keep-alive limit.
TEST_F(cNetClientServerTest, AClientThatDropsItsConnectionFreesItsSlotAtOnce)
{
    cNetCsServer server;
    ASSERT_EQ(1, server.Create(0, m_port, 1));
    cNetClient client;
    ASSERT_EQ(1, Join(server, client, {}));
    server.EnableRemotePing(1, 1);
    client.EnableRemotePing(1);
    const uint32_t start = s_now;
    EXPECT_EQ(2, Join(server, client, {})) << "the same client again";
    EXPECT_EQ(std::vector<int>{1}, server.m_gone);
    client.ResetLanDrv();
    cNetClient other;
    EXPECT_EQ(3, Join(server, other, {})) << "another client";
    EXPECT_EQ((std::vector<int>{1, 2}), server.m_gone);
    EXPECT_EQ(1, server.GetClientCount());
    EXPECT_LT(s_now - start, 1000u);
}

// The server forgot a handshake it had answered (it expired while the
// client's acknowledgement was on its way): the client's segments are
// answered with SEG_RST, the client sees the connection lost and connects
// again.
TEST_F(cNetClientServerTest, AClientWhoseHandshakeTheServerForgotIsResetAndConnectsAgain)
{
    cNetCsServer server;
    ASSERT_EQ(1, server.Create(0, m_port, 4));
    EXPECT_EQ(-1, server.CheckNewClients());
    cNetClient client;
    ASSERT_EQ(1, client.Init(0, "127.0.0.1", m_port));
    ASSERT_EQ(1, client.TryConnect());   // SEG_SYN
    server.RxTx();                       // a pending channel answers it
    ASSERT_EQ(1u, static_cast<cRdpDriver*>(server.m_pDriver)->m_pending.size());
    s_now += RDP_PENDING_TIMEOUT_MS + 1;
    server.RxTx();                       // and expires
    ASSERT_TRUE(static_cast<cRdpDriver*>(server.m_pDriver)->m_pending.empty());
    for (int pass = 0; pass < 100 && client.TryConnect() == 1 && !client.IsConnected(); ++pass)
        s_now += 5;
    ASSERT_EQ(1, client.IsConnected()) << "the client's side completed";
    client.SendCustomSegment(reinterpret_cast<const unsigned char*>("hello"), 5, NET_SEND_RELIABLE);
    for (int pass = 0; pass < 200 && client.IsConnected(); ++pass)
    {
        Pass(server, {&client});
        EXPECT_EQ(-1, server.CheckNewClients());
    }
    EXPECT_EQ(0, client.IsConnected()) << "SEG_RST reached the client";
    EXPECT_EQ(1, Join(server, client, {}));
    EXPECT_EQ(1, server.GetClientCount());
}

// A client busy for 30 s (loading a level) while the server streams
// positions unreliably every frame and reliably every second: it stays
// connected, then reads every reliable one and the newest unreliable ones.
TEST_F(cNetClientServerTest, AClientThatReadsNothingFor30sStaysConnectedAndReadsTheNewest)
{
    cNetCsServer server;
    cNetClient client;
    int id = Serve(server, client);
    ASSERT_EQ(1, id);
    const int frames = 30 * 60;
    for (int frame = 0; frame < frames; ++frame, s_now += 16)
    {
        std::string u = "u" + std::to_string(frame);
        server.SendMessageToClient(&u[0], static_cast<int>(u.size()), NET_SEND_UNRELIABLE, id);
        if (frame % 60 == 0)
        {
            std::string r = "r" + std::to_string(frame / 60);
            server.SendMessageToClient(&r[0], static_cast<int>(r.size()), NET_SEND_RELIABLE, id);
        }
        server.DispatchMessages();
        server.ReceiveClientMessages();
        client.RxTx();   // traffic moves, nothing is read
    }
    ASSERT_NE(nullptr, server.GetClientById(id));
    client.ReceiveServerMessages(-1);
    ASSERT_EQ(1, client.IsConnected());
    std::vector<std::string> got = Read(client);
    std::vector<std::string> reliable, unreliable;
    for (const std::string& m : got)
        (m[0] == 'r' ? reliable : unreliable).push_back(m);
    ASSERT_EQ(static_cast<size_t>(frames / 60), reliable.size());
    for (size_t i = 0; i < reliable.size(); ++i)
        EXPECT_EQ("r" + std::to_string(i), reliable[i]);
    ASSERT_FALSE(unreliable.empty());
    EXPECT_LE(unreliable.size(), static_cast<size_t>(RDP_MAX_UNRELIABLE_QUEUE));
    EXPECT_EQ("u" + std::to_string(frames - 1), unreliable.back());
    EXPECT_EQ("u" + std::to_string(frames - static_cast<int>(unreliable.size())), unreliable.front());
}

// A taken peer that never acknowledges has 16,000 reliable segments queued
// and storms the server with acknowledgements: the storm neither resets it
// nor stops the server from serving another client in order; the segments
// in flight still lead its queue.
TEST_F(cNetClientServerTest, AnAcknowledgementStormAgainstALongQueueLeavesTheOthersServed)
{
    cNetCsServer server;
    cNetClient client;
    int idA = Serve(server, client);
    ASSERT_EQ(1, idA);
    cRawPeer attacker;
    int idX = JoinRaw(server, attacker);
    ASSERT_EQ(2, idX);
    for (int i = 0; i < 16000; ++i)
        server.SendMessageToClient(const_cast<char*>("queued"), 6, NET_SEND_RELIABLE, idX);
    int next = 0;
    unsigned char low = 0;
    for (int frame = 0; frame < 300; ++frame)
    {
        for (int d = 0; d < 20; ++d)
        {
            tBytes storm;
            for (int k = 0; k < RDP_MAX_SEGMENTS_PER_DATAGRAM; ++k)
                storm.insert(storm.end(), {SEG_ACK, low++});
            attacker.Send(storm, m_port);
        }
        if (frame < 200)
        {
            std::string m = "f" + std::to_string(frame);
            server.SendMessageToClient(&m[0], static_cast<int>(m.size()), NET_SEND_RELIABLE, idA);
        }
        Pass(server, {&client});
        for (const std::string& m : Read(client))
            EXPECT_EQ("f" + std::to_string(next++), m);
    }
    EXPECT_EQ(200, next);
    cNetClientInfo* x = server.GetClientById(idX);
    ASSERT_NE(nullptr, x);
    EXPECT_FALSE(x->m_pChannel->IsDisconnected());
    EXPECT_GT(x->m_gameState.Size(), 0);
    EXPECT_LE(static_cast<cRdpDataChannel*>(x->m_pChannel)->m_nUnacked, static_cast<int>(RDP_MAX_IN_FLIGHT));
    bool unsent = false;
    for (cSegmentList::iterator it = x->m_gameState.Begin(); it != x->m_gameState.End(); it = x->m_gameState.Next())
    {
        bool transmitted = x->m_gameState.Get()->m_nTxCount > 0;
        EXPECT_FALSE(unsent && transmitted) << "a transmitted segment behind one never sent";
        unsent = unsent || !transmitted;
    }
}

}   // namespace
