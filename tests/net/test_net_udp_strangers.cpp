// What a UDP server sends to senders it has no taken connection with, and
// who may share its port: answers stay few for every address and port and
// few in bytes for the whole server whatever the size of its information
// and whatever other senders do; no other socket binds the game's port or
// the search's while they are open.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net_udp_fixture.h"

namespace {

using cUdpStrangerTest = cUdpTest;

// A distinct address for each n.
uint32_t AddressOf(uint32_t n)
{
    return htonl(0x0A000000u + n);
}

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
    EXPECT_EQ(1, limit.Allow(address, 1001, 10, 1010));
    for (uint32_t n = 0; n < 200; ++n)
    {
        limit.NewPass();
        EXPECT_EQ(1, limit.Allow(AddressOf(n), static_cast<uint16_t>(2000 + n), 10, 1011)) << n;
    }
    limit.NewPass();
    EXPECT_EQ(0, limit.Allow(address, 1000, 10, 1015));
    // A newcomer beside 200 live senders still has exactly four.
    int answered = 0;
    for (int i = 0; i < 20; ++i)
        answered += limit.Allow(inet_addr("127.0.0.9"), 5, 10, 1016);
    EXPECT_EQ(RDP_SOURCE_ANSWERS_PER_WINDOW, answered);
    EXPECT_EQ(4 + 1 + 200 + 4, limit.WindowAnswers(1016));
    // A service pass answers at most RDP_ANSWERS_PER_PASS, a window at most
    // RDP_ANSWERS_PER_WINDOW.
    cRdpAnswerLimit pass(8);
    for (uint32_t n = 0; n < RDP_ANSWERS_PER_PASS + 5; ++n)
        answered = pass.Allow(AddressOf(n), 1, 1, 0);
    EXPECT_EQ(0, answered);
    EXPECT_EQ(RDP_ANSWERS_PER_PASS, pass.WindowAnswers(0));
    for (uint32_t n = 0; n < 2 * RDP_ANSWERS_PER_WINDOW; ++n)
    {
        pass.NewPass();
        pass.Allow(AddressOf(100 + n), 1, 1, 1);
    }
    EXPECT_EQ(RDP_ANSWERS_PER_WINDOW, pass.WindowAnswers(1));
    EXPECT_EQ(RDP_ANSWERS_PER_WINDOW - RDP_ANSWERS_PER_PASS, pass.WindowAnswers(1000));
    // Bytes: the largest datagram fits once, and once more a window after.
    cRdpAnswerLimit bytes(9);
    EXPECT_EQ(1, bytes.Allow(AddressOf(1), 1, 65507, 0));
    EXPECT_EQ(0, bytes.Allow(AddressOf(2), 2, 60003, 1));
    EXPECT_EQ(1, bytes.Allow(AddressOf(3), 3, RDP_ANSWER_BYTES_PER_WINDOW - 65507, 2));
    EXPECT_EQ(0, bytes.Allow(AddressOf(4), 4, 1, 3));
    EXPECT_EQ(0, bytes.Allow(AddressOf(5), 5, 60003, 999));
    EXPECT_EQ(1, bytes.Allow(AddressOf(6), 6, 60003, 1000));
    EXPECT_EQ(static_cast<uint32_t>(RDP_ANSWER_BYTES_PER_WINDOW - 65507 + 60003), bytes.WindowBytes(1000));
}

// One address asks from a new port every millisecond for 10 s: alone, it
// has every answer the driver's limits allow (the debt of its answers never
// holds it back); beside another address asking 4 times a second, it is
// held to half of them and a window's half at once, and the other is
// answered at least a third as often as alone.
TEST(cAnswerLimitTest, AnAddressAloneHasTheWholeBudgetAndBesideAnotherItsShare)
{
    const uint32_t flood = inet_addr("127.0.0.1"), other = inet_addr("127.0.0.3");
    for (uint32_t size : {16u, 1000u, 16000u, 60003u})
        for (bool shared : {false, true})
        {
            SCOPED_TRACE(std::to_string(size) + (shared ? " bytes, shared" : " bytes, alone"));
            cRdpAnswerLimit limit(size);
            int floods = 0, others = 0, asked = 0;
            for (uint32_t now = 0; now < 10000; ++now)
            {
                limit.NewPass();
                floods += limit.Allow(flood, static_cast<uint16_t>(now), size, now);
                if (shared && now % 250 == 0)
                {
                    ++asked;
                    others += limit.Allow(other, 1, size, now);
                }
            }
            // What the driver's limits allow in a window.
            const int perWindow = std::min<int>(RDP_ANSWERS_PER_WINDOW, RDP_ANSWER_BYTES_PER_WINDOW / size);
            if (!shared)
            {
                EXPECT_EQ(10 * perWindow, floods);
                continue;
            }
            // Half of 10 windows and of the one it may run ahead; the share
            // counts a part of an answer too.
            const double share = std::min(double(RDP_ANSWERS_PER_WINDOW), double(RDP_ANSWER_BYTES_PER_WINDOW) / size) / 2;
            EXPECT_LE(floods, static_cast<int>(11 * share) + 1);
            EXPECT_GE(3 * others, std::min(asked, 10 * perWindow));
        }
}

// The budget is divided between the addresses that asked within about a
// window, but never into more than RDP_ANSWER_SHARES_MAX shares, however
// many addresses a flood forges; an address alone again has it whole within
// two windows.
TEST(cAnswerLimitTest, TheSharesFollowTheAddressesAskingAndStayBounded)
{
    const uint32_t lone = inet_addr("127.0.0.1");
    cRdpAnswerLimit limit(3);
    EXPECT_EQ(1, limit.Allow(lone, 1, 100, 0));
    EXPECT_EQ(1, limit.Shares());
    limit.Allow(inet_addr("127.0.0.3"), 1, 100, 10);
    EXPECT_EQ(2, limit.Shares());
    // 10,000 addresses in the next 910 ms.
    for (uint32_t n = 0; n < 10000; ++n)
    {
        limit.NewPass();
        limit.Allow(AddressOf(n), 1, 100, 20 + n / 11);
    }
    EXPECT_EQ(RDP_ANSWER_SHARES_MAX, limit.Shares());
    // A small answer costs the lone address a quarter of a second now: it
    // still has its port's four a window.
    for (uint32_t now = 1020; now < 3020; now += 250)
    {
        limit.NewPass();
        EXPECT_EQ(1, limit.Allow(lone, 1, 100, now)) << now;
    }
    EXPECT_EQ(1, limit.Shares());
}

// One address asks from 64 ports, 20 times a second each, for 3 s, with
// and without 80 senders of other addresses answered all the while (a
// reset a second each, and information when that is what the address asks
// for); each second is counted at the senders' sockets. Information and
// the answers of connections have budgets apart.
TEST_F(cUdpStrangerTest, AnswersStayFewPerSenderAndSmallInTotalWhateverTheInformationAndTheTable)
{
    const tBytes syn{SEG_SYN, 0, 0, 0, 0, 0, 2, 0, 0};
    struct tCase
    {
        const char* name;
        tBytes request;
        int infoSize;
        uint32_t answerSize;
    } cases[] = {
        {"small information", {SEG_SERVERINFO_REQUEST}, 4, 7},
        {"large information", {SEG_SERVERINFO_REQUEST}, 60000, 60003},
        {"keep-alives meeting no channel", {SEG_NUL, 1, 0, 0, 0}, 60000, 1},
        {"handshakes", syn, 60000, 10},
    };
    for (const tCase& c : cases)
        for (bool full : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (full ? ", table full" : ", table empty"));
            cRdpDriver server(33554432);
            ASSERT_EQ(nullptr, server.Listen(m_port, 4));
            std::vector<unsigned char> info(static_cast<size_t>(c.infoSize), 'i');
            ASSERT_EQ(1, server.SetServerInfo(info.data(), c.infoSize));
            std::vector<cRawPeer> ports(64);
            std::vector<std::unique_ptr<cRawPeerAt>> others;
            for (int i = 0; full && i < 80; ++i)
                others.push_back(std::make_unique<cRawPeerAt>("127.0.2." + std::to_string(1 + i)));
            int mostOfAPort = 0, mostOfTheAddress = 0, mostAnswers = 0, answered = 0;
            long long mostBytes = 0;
            const bool information = c.request[0] == SEG_SERVERINFO_REQUEST;
            for (int second = 0; second < 3; ++second)
            {
                std::vector<int> answers(ports.size(), 0);
                long long bytes = 0;
                int otherAnswers = 0, otherResets = 0;
                for (int round = 0; round < 20; ++round, s_now += 50)
                {
                    // The others keep their records live: one answer each a second.
                    if (round == 0)
                        for (auto& o : others)
                        {
                            o->Send({SEG_ACK, 2}, m_port);
                            server.RxTx();
                            if (information)
                            {
                                o->Send(c.request, m_port);
                                server.RxTx();
                            }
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
                    // Counted with the address's answers where they share its
                    // budget.
                    for (auto& o : others)
                        for (const tBytes& b : AllOf(*o))
                        {
                            if (b[0] == SEG_RST)
                                ++otherResets;
                            if ((b[0] == SEG_RST) == information)
                                continue;
                            ++otherAnswers;
                            bytes += static_cast<long long>(b.size());
                        }
                }
                SCOPED_TRACE("second " + std::to_string(second));
                EXPECT_LE(*std::max_element(answers.begin(), answers.end()), RDP_SOURCE_ANSWERS_PER_WINDOW);
                EXPECT_LE(bytes, RDP_ANSWER_BYTES_PER_WINDOW);
                int ofTheAddress = 0;
                for (int a : answers)
                    ofTheAddress += a;
                // Beside others asking for information, the address's share
                // of a window and of the window it may run ahead; alone, or
                // for a connection, the whole budget.
                const int shares = full && information ? RDP_ANSWER_SHARES_MAX : 1;
                const int perWindow = std::min<int>(RDP_ANSWERS_PER_WINDOW, RDP_ANSWER_BYTES_PER_WINDOW / c.answerSize);
                EXPECT_LE(ofTheAddress, 2 * perWindow / shares + 1);
                EXPECT_LE(ofTheAddress + otherAnswers, RDP_ANSWERS_PER_WINDOW);
                EXPECT_EQ(static_cast<int>(others.size()), otherResets);
                mostOfAPort = std::max(mostOfAPort, *std::max_element(answers.begin(), answers.end()));
                mostOfTheAddress = std::max(mostOfTheAddress, ofTheAddress);
                mostAnswers = std::max(mostAnswers, ofTheAddress + otherAnswers);
                mostBytes = std::max(mostBytes, bytes);
                answered += ofTheAddress + otherAnswers;
            }
            // The attacked server still answers: even the largest
            // information is found.
            EXPECT_GE(answered, 1);
            printf("%s, table %s: at most %d answers a second to a port, %d to the address, %d in all, %lld bytes\n",
                   c.name, full ? "full" : "empty", mostOfAPort, mostOfTheAddress, mostAnswers, mostBytes);
        }
}

// An honest searcher on an address of its own asks 4 times a second for
// 10 s beside a flood of requests, from sockets of one address or of many;
// the answers it reads are counted. Alone, it is answered as often as the
// driver's limits allow: every time, or once a window when the information
// fills a window's bytes. Beside one address, whatever its ports, it is
// answered at least a third as often as with no flood, whatever the size of
// the information; beside many addresses, now and then.
TEST_F(cUdpStrangerTest, AnHonestSearcherIsStillAnsweredBesideAFlood)
{
    struct tCase
    {
        int infoSize;
        int floodSockets, floodAddresses, perSecond;
    } cases[] = {
        {60000, 1, 1, 100}, {60000, 4, 1, 100}, {16000, 4, 1, 100}, {1000, 64, 1, 10},
        {16, 64, 64, 10},   {1000, 64, 64, 10},
    };
    std::map<int, int> alone;   // answers with no flood, by information size
    for (const tCase& c : cases)
        for (bool flood : {false, true})
        {
            if (!flood && alone.count(c.infoSize))
                continue;
            TearDown();
            SetUp();
            cRdpDriver server(33554432);
            ASSERT_EQ(nullptr, server.Listen(m_port, 4));
            std::vector<unsigned char> info(static_cast<size_t>(c.infoSize), 'i');
            ASSERT_EQ(1, server.SetServerInfo(info.data(), c.infoSize));
            cRawPeerAt honest("127.0.0.3");
            std::vector<std::unique_ptr<cRawPeerAt>> flooders;
            for (int i = 0; flood && i < c.floodSockets; ++i)
            {
                std::string address = "127.0.1." + std::to_string(1 + i % c.floodAddresses);
                flooders.push_back(std::make_unique<cRawPeerAt>(c.floodAddresses == 1 ? "127.0.0.1" : address));
            }
            int answers = 0, late = 0;   // late: in the last half
            const int kStep = 10;
            for (int pass = 0; pass < 10000 / kStep; ++pass, s_now += kStep)
            {
                // The flood is always there first.
                for (size_t i = 0; i < flooders.size(); ++i)
                    if ((pass + static_cast<int>(i)) % (1000 / kStep / c.perSecond) == 0)
                        flooders[i]->Send({SEG_SERVERINFO_REQUEST}, m_port);
                if (pass % (250 / kStep) == 0)
                    honest.Send({SEG_SERVERINFO_REQUEST}, m_port);
                server.RxTx();
                int got = static_cast<int>(AllOf(honest).size());
                answers += got;
                late += pass * kStep >= 5000 ? got : 0;
            }
            std::string name = std::to_string(c.infoSize) + " bytes, " +
                               (flood ? std::to_string(c.floodSockets) + " sockets of " +
                                            std::to_string(c.floodAddresses) + " addresses asking " +
                                            std::to_string(c.perSecond) + " times a second"
                                      : std::string("no flood"));
            printf("%s: %d answers of 40\n", name.c_str(), answers);
            if (!flood)
            {
                alone[c.infoSize] = answers;
                const int answerSize = c.infoSize + 3;   // its segment's head
                EXPECT_EQ(std::min(40, 10 * (RDP_ANSWER_BYTES_PER_WINDOW / answerSize)), answers) << name;
                continue;
            }
            if (c.floodAddresses == 1)
                EXPECT_GE(3 * answers, alone[c.infoSize]) << name;
            else
                EXPECT_GE(late, 1) << name;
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

// A player searches (asking four times a second until answered, for up to
// 10 s) and then connects from the same address, three times over, while
// other addresses ask for the information all along. The information sent
// to the player's address costs it its share of the answers of
// information, never its connection: each server found is joined within
// 100 ms.
TEST_F(cUdpStrangerTest, APlayerThatFoundTheServerJoinsItAtOnceBesideAnyAskers)
{
    struct tCase
    {
        int infoSize, askers, perSecond;
    } cases[] = {{60000, 8, 20}, {60000, 8, 2}, {16000, 64, 2}};
    const uint32_t step = 5;
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.infoSize) + " bytes beside " + std::to_string(c.askers) + " addresses asking " +
                     std::to_string(c.perSecond) + " times a second");
        cRdpDriver server(33554432);
        ASSERT_EQ(nullptr, server.Listen(m_port, 4));
        std::vector<unsigned char> info(static_cast<size_t>(c.infoSize), 'i');
        ASSERT_EQ(1, server.SetServerInfo(info.data(), c.infoSize));
        std::vector<std::unique_ptr<cRawPeerAt>> askers;
        for (int i = 0; i < c.askers; ++i)
            askers.push_back(std::make_unique<cRawPeerAt>("127.0.3." + std::to_string(1 + i)));
        const uint32_t start = s_now, every = 1000u / static_cast<uint32_t>(c.perSecond);
        auto pass = [&]() {
            for (size_t i = 0; i < askers.size(); ++i)
            {
                if ((s_now - start + 7 * i) % every < step)
                    askers[i]->Send({SEG_SERVERINFO_REQUEST}, m_port);
                AllOf(*askers[i]);
            }
            server.RxTx();
            s_now += step;
        };
        int found = 0, joined = 0;
        uint32_t slowest = 0;
        for (int round = 0; round < 3; ++round)
        {
            cRdpDriver search(10240), client(33554432);
            uint32_t asked = s_now - 1000;
            for (uint32_t from = s_now; s_now - from < 10000 && search.m_serverList.empty();)
            {
                if (s_now - asked >= 250)
                {
                    ASSERT_EQ(1, search.RequestServerList(m_port, "127.0.0.1"));
                    asked = s_now;
                }
                pass();
                search.RxTx();
            }
            if (search.m_serverList.empty())
                continue;
            ++found;
            ASSERT_EQ(1, client.StartConnect("127.0.0.1", m_port));
            cLanDataChannel *clientSide = nullptr, *serverSide = nullptr;
            const uint32_t from = s_now;
            while (s_now - from <= 1000 && !(clientSide && serverSide))
            {
                if (!clientSide)
                    client.UpdateConnectStatus(&clientSide);
                pass();
                if (!serverSide)
                    serverSide = server.Listen(m_port, 4);
            }
            EXPECT_LE(s_now - from, 100u) << "round " << round;
            slowest = std::max(slowest, s_now - from);
            if (clientSide && serverSide)
            {
                ++joined;
                serverSide->Close();   // its slot frees for the next round
            }
        }
        // Found as often as its share allows, and joined every time.
        printf("found %d times of 3, joined %d, the slowest handshake in %u ms\n", found, joined, slowest);
        EXPECT_GE(found, 1);
        EXPECT_EQ(found, joined);
    }
}

// Connection answers are shared between addresses: one host asking from
// many ports, however fast, leaves a player at another address its share,
// and a crowd of drivers behind one address, beside it, joins too.
TEST_F(cUdpStrangerTest, RequestsFromManyPortsOfOneAddressLeaveOthersTheirShare)
{
    struct tCase
    {
        int ports, perSecond, crowd;   // the flood's ports and rate per port; drivers behind the player's address
    } cases[] = {{64, 5, 0}, {256, 10, 0}, {64, 2000 / 64, 0}, {64, 5, 16}};
    const uint32_t step = 16;
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.ports) + " ports at " + std::to_string(c.perSecond) + " a second, crowd of " +
                     std::to_string(c.crowd));
        cRdpDriver server(33554432);
        ASSERT_EQ(nullptr, server.Listen(m_port, 128));
        std::vector<std::unique_ptr<cRawPeerAt>> flood;
        for (int i = 0; i < c.ports; ++i)
            flood.push_back(std::make_unique<cRawPeerAt>("127.0.4.1"));
        const tBytes syn{SEG_SYN, 0, 0, 0, 0, 0, 2, 0, 0};
        const uint32_t start = s_now;
        uint64_t sent = 0;
        // The flood's requests due by now, round the ports: sent before the
        // joiners' in each pass, so they wait in the socket ahead of them.
        auto flooding = [&]() {
            uint64_t due = uint64_t(s_now - start) * uint64_t(c.ports) * uint64_t(c.perSecond) / 1000;
            for (; sent < due; ++sent)
                flood[sent % flood.size()]->Send(syn, m_port);
        };
        auto pass = [&]() {
            for (auto& f : flood)
                AllOf(*f);
            server.RxTx();
            while (cLanDataChannel* taken = server.Listen(m_port, 128))
                taken->Close();
            s_now += step;
        };
        // The flood has the answers to itself for two seconds first.
        while (s_now - start < 2000)
        {
            flooding();
            pass();
        }
        uint32_t slowest = 0;
        for (int round = 0; round < 5; ++round)
        {
            std::vector<std::unique_ptr<cRdpDriver>> joiners;
            for (int i = 0; i <= c.crowd; ++i)
            {
                joiners.push_back(std::make_unique<cRdpDriver>(33554432));
                ASSERT_EQ(1, joiners.back()->StartConnect("127.0.0.1", m_port));
            }
            std::vector<cLanDataChannel*> sides(joiners.size(), nullptr);
            const uint32_t from = s_now;
            size_t joined = 0;
            while (s_now - from <= 1200 && joined < joiners.size())
            {
                joined = 0;
                flooding();
                for (size_t i = 0; i < joiners.size(); ++i)
                {
                    if (!sides[i])
                        joiners[i]->UpdateConnectStatus(&sides[i]);
                    joined += sides[i] != nullptr;
                }
                pass();
            }
            EXPECT_EQ(joiners.size(), joined) << "round " << round << " after " << s_now - from << " ms";
            slowest = std::max(slowest, s_now - from);
            for (cLanDataChannel* side : sides)
                if (side)
                    sdelete(side);
        }
        printf("%d ports at %d a second, %d beside the player: all joined within %u ms\n", c.ports, c.perSecond,
               c.crowd, slowest);
    }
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
