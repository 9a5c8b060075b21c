// What a UDP server sends to senders it has no taken connection with, and
// who may share its port: answers stay few for every address and port and
// few in bytes for the whole server whatever the size of its information
// and whatever other senders do; no other socket binds the game's port or
// the search's while they are open.
#include <algorithm>
#include <string>
#include <vector>

#include "net_udp_fixture.h"

namespace {

using cUdpStrangerTest = cUdpTest;

TEST(cAnswerLimitTest, EveryLimitHoldsInAnySpanOfAWindow)
{
    const uint32_t address = inet_addr("127.0.0.1");
    cRdpAnswerLimit limit(7);
    // One address and port: four answers, then none until the first of
    // them is a window old, then one for each that leaves the window.
    for (uint32_t t : {0u, 10u, 20u, 30u})
        EXPECT_EQ(1, limit.Allow(address, 1000, 10, t)) << t;
    for (uint32_t t : {40u, 500u, 999u})
        EXPECT_EQ(0, limit.Allow(address, 1000, 10, t)) << t;
    limit.NewPass();
    EXPECT_EQ(1, limit.Allow(address, 1000, 10, 1000));
    EXPECT_EQ(0, limit.Allow(address, 1000, 10, 1005));
    EXPECT_EQ(1, limit.Allow(address, 1000, 10, 1010));
    // Another port of the same address has its own answers, and many other
    // senders push no record out: the first port is still held to its four
    // (its oldest answer in the window is the one at 20).
    for (uint16_t port = 2000; port < 2000 + 200; ++port)
    {
        limit.NewPass();
        EXPECT_EQ(1, limit.Allow(address, port, 10, 1011)) << port;
    }
    limit.NewPass();
    EXPECT_EQ(0, limit.Allow(address, 1000, 10, 1015));
    // A newcomer beside 200 live senders still has exactly four.
    int answered = 0;
    for (int i = 0; i < 20; ++i)
        answered += limit.Allow(inet_addr("127.0.0.9"), 5, 10, 1016);
    EXPECT_EQ(RDP_SOURCE_ANSWERS_PER_WINDOW, answered);
    EXPECT_EQ(4 + 200 + 4, limit.WindowAnswers(1016));
    // A service pass answers at most RDP_ANSWERS_PER_PASS, a window at most
    // RDP_ANSWERS_PER_WINDOW.
    cRdpAnswerLimit pass(8);
    for (int i = 0; i < RDP_ANSWERS_PER_PASS + 5; ++i)
        answered = pass.Allow(address, static_cast<uint16_t>(i), 1, 0);
    EXPECT_EQ(0, answered);
    EXPECT_EQ(RDP_ANSWERS_PER_PASS, pass.WindowAnswers(0));
    for (int i = 0; i < 2 * RDP_ANSWERS_PER_WINDOW; ++i)
    {
        pass.NewPass();
        pass.Allow(address, static_cast<uint16_t>(100 + i), 1, 1);
    }
    EXPECT_EQ(RDP_ANSWERS_PER_WINDOW, pass.WindowAnswers(1));
    EXPECT_EQ(RDP_ANSWERS_PER_WINDOW - RDP_ANSWERS_PER_PASS, pass.WindowAnswers(1000));
    // Bytes: the largest datagram fits once, and once more a window after.
    cRdpAnswerLimit bytes(9);
    EXPECT_EQ(1, bytes.Allow(address, 1, 65507, 0));
    EXPECT_EQ(0, bytes.Allow(address, 2, 60003, 1));
    EXPECT_EQ(1, bytes.Allow(address, 3, RDP_ANSWER_BYTES_PER_WINDOW - 65507, 2));
    EXPECT_EQ(0, bytes.Allow(address, 4, 1, 3));
    EXPECT_EQ(0, bytes.Allow(address, 5, 60003, 999));
    EXPECT_EQ(1, bytes.Allow(address, 6, 60003, 1000));
    EXPECT_EQ(static_cast<uint32_t>(RDP_ANSWER_BYTES_PER_WINDOW - 65507 + 60003), bytes.WindowBytes(1000));
}

// One address asks from 64 ports, 20 times a second each, for 3 s, with
// and without 80 other senders answered all the while; each second is
// counted at the senders' sockets.
TEST_F(cUdpStrangerTest, AnswersStayFewPerSenderAndSmallInTotalWhateverTheInformationAndTheTable)
{
    const tBytes syn{SEG_SYN, 0, 0, 0, 0, 0, 2, 0, 0};
    struct tCase
    {
        const char* name;
        tBytes request;
        int infoSize;
    } cases[] = {
        {"small information", {SEG_SERVERINFO_REQUEST}, 4},
        {"large information", {SEG_SERVERINFO_REQUEST}, 60000},
        {"keep-alives meeting no channel", {SEG_NUL, 1, 0, 0, 0}, 60000},
        {"handshakes", syn, 60000},
    };
    for (const tCase& c : cases)
        for (bool full : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (full ? ", table full" : ", table empty"));
            cRdpDriver server(33554432);
            ASSERT_EQ(nullptr, server.Listen(m_port, 4));
            std::vector<unsigned char> info(static_cast<size_t>(c.infoSize), 'i');
            ASSERT_EQ(1, server.SetServerInfo(info.data(), c.infoSize));
            std::vector<cRawPeer> ports(64), others(full ? 80 : 0);
            int mostOfAPort = 0, mostAnswers = 0;
            long long mostBytes = 0;
            for (int second = 0; second < 3; ++second)
            {
                std::vector<int> answers(ports.size(), 0);
                long long bytes = 0;
                int otherAnswers = 0;
                for (int round = 0; round < 20; ++round, s_now += 50)
                {
                    // The others keep their records live: one answer each a second.
                    if (round == 0)
                        for (cRawPeer& o : others)
                        {
                            o.Send({SEG_ACK, 2}, m_port);
                            server.RxTx();
                        }
                    for (cRawPeer& p : ports)
                        p.Send(c.request, m_port);
                    server.RxTx();
                    for (size_t i = 0; i < ports.size(); ++i)
                        for (const tBytes& b : AllOf(ports[i]))
                        {
                            ++answers[i];
                            bytes += static_cast<long long>(b.size());
                        }
                    for (cRawPeer& o : others)
                        for (const tBytes& b : AllOf(o))
                        {
                            ++otherAnswers;
                            bytes += static_cast<long long>(b.size());
                        }
                }
                SCOPED_TRACE("second " + std::to_string(second));
                EXPECT_LE(*std::max_element(answers.begin(), answers.end()), RDP_SOURCE_ANSWERS_PER_WINDOW);
                EXPECT_LE(bytes, RDP_ANSWER_BYTES_PER_WINDOW);
                int total = otherAnswers;
                for (int a : answers)
                    total += a;
                EXPECT_LE(total, RDP_ANSWERS_PER_WINDOW);
                // The attacked server still answers: a search of the largest
                // information finds it once a second.
                EXPECT_GE(total - otherAnswers, 1);
                EXPECT_EQ(static_cast<int>(others.size()), otherAnswers);
                mostOfAPort = std::max(mostOfAPort, *std::max_element(answers.begin(), answers.end()));
                mostAnswers = std::max(mostAnswers, total);
                mostBytes = std::max(mostBytes, bytes);
            }
            printf("%s, table %s: at most %d answers a second to a port, %d in all, %lld bytes\n", c.name,
                   full ? "full" : "empty", mostOfAPort, mostAnswers, mostBytes);
        }
}

// Listens as the demo's server does; the socket's port.
int BoundPort(SOCKET s)
{
    sockaddr_in local;
    socklen_t size = sizeof(local);
    getsockname(s, reinterpret_cast<sockaddr*>(&local), &size);
    return ntohs(local.sin_port);
}

// Whether a socket with every sharing option set binds address:port.
bool SharingBindWorks(const char* address, int port)
{
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    int yes = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof(yes));
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr(address);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    ::close(s);
    return bound;
}

TEST_F(cUdpStrangerTest, NoOtherSocketBindsTheGamePortWhileTheServerHoldsIt)
{
    cRdpDriver server(33554432);
    ASSERT_EQ(nullptr, server.Listen(m_port, 4));
    ASSERT_NE(INVALID_SOCKET, server.m_socket);
    for (const char* address : {"127.0.0.1", "0.0.0.0", "127.0.0.2"})
        EXPECT_FALSE(SharingBindWorks(address, m_port)) << address;
    // A second server on the busy port fails, and says so once however
    // often its owner asks.
    cRdpDriver second(33554432);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(nullptr, second.Listen(m_port, 4));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, CountOf(out, "Listen: bind on port " + std::to_string(m_port) + " failed\n")) << out;
    EXPECT_EQ(1, CountOf(LogText(), "Listen: UDP port " + std::to_string(m_port) +
                                        " can not be bound: another socket holds it\n"))
        << LogText();
    EXPECT_EQ(INVALID_SOCKET, second.m_socket);
    EXPECT_EQ(0, second.m_nListening);
    // Once the first closes, the port is free at once (a new server takes
    // the place of one that ended).
    server.StopListening();
    EXPECT_EQ(nullptr, second.Listen(m_port, 4));
    EXPECT_EQ(m_port, BoundPort(second.m_socket));
}

// The search socket is not shared either: a second search at the same time
// reads its answers on a port of its own.
TEST_F(cUdpStrangerTest, ASecondSearchBesideAnOpenOneStillFindsTheServer)
{
    cRdpDriver server(33554432);
    ASSERT_EQ(nullptr, server.Listen(m_port, 4));
    ASSERT_EQ(1, server.SetServerInfo("abc", 4));
    cRdpDriver first(10240), second(10240);
    ASSERT_EQ(1, first.RequestServerList(m_port, "127.0.0.1"));
    EXPECT_EQ(cRdpDriver::s_nSearchPort, BoundPort(first.m_socket));
    EXPECT_FALSE(SharingBindWorks("127.0.0.1", cRdpDriver::s_nSearchPort));
    ASSERT_EQ(1, second.RequestServerList(m_port, "127.0.0.1"));
    EXPECT_NE(cRdpDriver::s_nSearchPort, BoundPort(second.m_socket));
    EXPECT_EQ(1, CountOf(LogText(), "RequestServerInfo: Failed to bind to " + std::to_string(cRdpDriver::s_nSearchPort)));
    for (int i = 0; i < 20 && (first.m_serverList.empty() || second.m_serverList.empty()); ++i)
    {
        server.RxTx();
        first.RxTx();
        second.RxTx();
    }
    for (cRdpDriver* search : {&first, &second})
    {
        tServerInfo info;
        ASSERT_EQ(1, search->GetServerInfo(&info));
        EXPECT_EQ(m_port, info.nPort);
        EXPECT_EQ(0, memcmp(info.pData, "abc", 4));
        ClearServerInfo(info);
    }
}

}   // namespace
