// A server and its clients as the host drives them: over UDP on 127.0.0.1
// through the impairment hook, and in process over the loopback.
#include <string>
#include <vector>

#include "net/net_client.h"
#include "net/net_server.h"
#include "net/local_driver.h"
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

}   // namespace
