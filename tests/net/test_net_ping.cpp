// ICMP echo: the checksum, crafted and mutated replies, the records and
// their texts, and a live echo to 127.0.0.1 when an ICMP socket opens.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "byte_mutator.h"
#include "log_fixture.h"
#include "net/ping_manager.h"
#include "platform/mm_timer.h"
#include "platform/perf_counter.h"

namespace {

using cPingTest = cLogTest;

// Exercises cPingManager from the bytes up. The checksum, the request builder and DecodeResponse
// are static, so they are fed byte vectors with no socket involved. The record tests then drive a
// manager through StartPing, PollPing and Answered, reading both the text from GetPing and the
// fields of the record. Timeouts are tested on a tick counter moved by hand with outgoing echoes
// dropped, and the last tests send a real echo to the local host. What needs a socket is skipped
// where IsOpen is false, and process-wide settings are put back by the code that sets them.
unsigned short PingSum(std::vector<unsigned char> bytes)
{
    // The length is in bytes although the pointer is to shorts, which is how an odd count can be
    // passed.
    return cPingManager::CheckSum(reinterpret_cast<unsigned short*>(bytes.data()), static_cast<int>(bytes.size()));
}

TEST(cPingChecksumTest, Rfc1071Vectors)
{
    // The example of RFC 1071: words 0001 f203 f4f5 f6f7 sum to ddf2 in
    // network order; read little-endian the same sum is f2dd.
    EXPECT_EQ(0x0D22, PingSum({0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}));
    // Nothing to add gives 0, and the complement of 0 is FFFF; the three zero bytes below come to
    // the same.
    EXPECT_EQ(0xFFFF, PingSum({}));
    EXPECT_EQ(0xFFFF, PingSum({0, 0, 0}));
    // A last odd byte counts on its own (as the low byte of its word).
    EXPECT_EQ(static_cast<unsigned short>(~0x0312), PingSum({0x12, 0x03}));
    // 0312 + 45 = 0357, so the expected value is FCA8.
    EXPECT_EQ(static_cast<unsigned short>(~(0x0312 + 0x45)), PingSum({0x12, 0x03, 0x45}));
    // ffff + ffff + 0001 = 1ffff needs both folds: 1 + ffff = 10000, then 1.
    EXPECT_EQ(static_cast<unsigned short>(~0x0001), PingSum({0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}));
    // A request with its checksum in place sums to zero.
    std::vector<unsigned char> echo(PING_ECHO_SIZE);
    cPingManager::FillIcmpData(reinterpret_cast<char*>(echo.data()), PING_ECHO_SIZE, "12345678", 8);
    unsigned short sum = PingSum(echo);
    // Low byte first, the order in which the words are read. The words then add up to S + ~S =
    // FFFF, whose complement is 0.
    echo[2] = static_cast<unsigned char>(sum);
    echo[3] = static_cast<unsigned char>(sum >> 8);
    EXPECT_EQ(0, PingSum(echo));
}

TEST(cPingChecksumTest, EchoRequestLayout)
{
    // Two bytes longer than the request built below, so that a write past its length shows as a
    // changed 55.
    char echo[28];
    memset(echo, 0x55, sizeof(echo));
    // The text starts at byte 16, so a length of 26 leaves 10 bytes for 8 characters and the last
    // two are filled with 'E'.
    cPingManager::FillIcmpData(echo, 26, "12345678", 8);
    DWORD pid = GetCurrentProcessId();
    EXPECT_EQ(8, echo[0]);
    // The OR is zero just when all five bytes are: the code, the checksum still to be filled in,
    // and the sequence number.
    EXPECT_EQ(0, echo[1] | echo[2] | echo[3] | echo[6] | echo[7]);
    // The identifier is the low 16 bits of the process id, low byte first. DecodeResponse tells
    // this process's replies from others by it.
    EXPECT_EQ(static_cast<unsigned char>(pid), static_cast<unsigned char>(echo[4]));
    EXPECT_EQ(static_cast<unsigned char>(pid >> 8), static_cast<unsigned char>(echo[5]));
    EXPECT_EQ("12345678EE", std::string(echo + 16, 10));
    EXPECT_EQ(0x55, echo[26]) << "nothing past the length";
    // 20 - 16 leaves room for four characters.
    cPingManager::FillIcmpData(echo, 20, "12345678", 8);
    EXPECT_EQ("1234", std::string(echo + 16, 4)) << "the text is cut to fit";
}

// An IPv4 header of ihl words, then an ICMP message of the given type and
// identifier carrying a counter taken microseconds ago.
std::vector<unsigned char> PingReply(int ihl, int type, uint32_t id, int64_t agoMicroseconds, int icmpBytes = 24)
{
    // With ihl 5 and 24 ICMP bytes this is 44 bytes, and what is not set below stays zero.
    std::vector<unsigned char> r(static_cast<size_t>(ihl * 4 + icmpBytes), 0);
    // The high half is IP version 4, the low half the header length in words of four bytes. With
    // ihl 0 the ICMP message starts at this same byte and its type overwrites it; for type 0 the
    // length still reads 0.
    r[0] = static_cast<unsigned char>(0x40 | ihl);
    unsigned char* icmp = r.data() + ihl * 4;
    // The counter ends at byte 16 of the message, so a shorter one is left all zero rather than
    // written past its end.
    if (icmpBytes >= 16)
    {
        icmp[0] = static_cast<unsigned char>(type);
        icmp[4] = static_cast<unsigned char>(id);
        icmp[5] = static_cast<unsigned char>(id >> 8);
        int64_t now = 0;
        QueryPerformanceCounter(&now);
        // Counts the performance counter in nanoseconds: 1500 microseconds ago is 1,500,000 less
        // than now.
        uint64_t sent = static_cast<uint64_t>(now - agoMicroseconds * 1000);
        for (int i = 0; i < 8; ++i)
            icmp[8 + i] = static_cast<unsigned char>(sent >> (8 * i));
    }
    return r;
}

// Returns what the decoder makes of the datagram: the round trip in microseconds, or -1 when the
// reply is not accepted. The vector is a copy of exactly the datagram's size.
float PingDecode(std::vector<unsigned char> r)
{
    sockaddr_in from;
    memset(&from, 0, sizeof(from));
    return cPingManager::DecodeResponse(reinterpret_cast<char*>(r.data()), static_cast<int>(r.size()), &from);
}

TEST(cPingDecodeTest, CraftedReplies)
{
    // The identifier field holds 16 bits, so the process id is cut to them before it is compared
    // or altered.
    const uint32_t me = GetCurrentProcessId() & 0xFFFF;
    // The refused cases differ from a good reply in type, identifier or size. A header length of 4
    // means 16 bytes, under the 20 that an IPv4 header needs at least.
    struct
    {
        const char* what;
        std::vector<unsigned char> reply;
        bool answer;
    } cases[] = {
        {"header length 5", PingReply(5, 0, me, 1500), true},
        {"header length 6", PingReply(6, 0, me, 1500), true},
        {"header length 15", PingReply(15, 0, me, 1500), true},
        {"an echo request", PingReply(5, 8, me, 1500), false},
        {"unreachable", PingReply(5, 3, me, 1500), false},
        {"another process", PingReply(5, 0, me ^ 0x1234, 1500), false},
        {"10 bytes", std::vector<unsigned char>(10, 0x45), false},
        {"header past the datagram", PingReply(15, 0, me, 1500, 0), false},
        {"16 ICMP bytes", PingReply(5, 0, me, 1500, 16), true},
        {"15 ICMP bytes", PingReply(5, 0, me, 1500, 15), false},
        {"header length 4", PingReply(4, 0, me, 1500), false},
        {"header length 0", PingReply(0, 0, me, 1500), false},
        {"empty", {}, false},
    };
    for (auto& c : cases)
    {
        float t = PingDecode(c.reply);
        if (c.answer)
        {
            // The time can't be under 1500, since the counter was read before decoding began. The
            // ceiling of 1.5 s leaves room for a machine that stalls between building the replies
            // and decoding them.
            EXPECT_GE(t, 1500.0f) << c.what;
            EXPECT_LT(t, 1500000.0f) << c.what;
        }
        else
            EXPECT_EQ(-1.0f, t) << c.what;
    }
}

TEST(cPingDecodeTest, MutatedRepliesStayInside)
{
    std::vector<unsigned char> seed = PingReply(6, 0, GetCurrentProcessId() & 0xFFFF, 10);
    cByteMutator mutator(113u);
    for (int i = 0; i < 3000; ++i)
    {
        std::string m = mutator.Mutate(std::string(seed.begin(), seed.end()), {0, 0xFFFF}, {0, 0xFFFFFFFF});
        // An exact-size copy: a read past it is caught by the sanitizer.
        float t = PingDecode(std::vector<unsigned char>(m.begin(), m.end()));
        // A mutant may decode to some odd time or be refused; t == t fails for a NaN alone.
        EXPECT_TRUE(t == -1.0f || t == t) << i;
    }
}

TEST_F(cPingTest, RecordsIdsAndTexts)
{
    cPingManager pings;
    // An id without a record gives a text too, even when no socket could be opened.
    EXPECT_STREQ("Error", pings.GetPing(1));
    if (!pings.IsOpen())
    {
        EXPECT_EQ(-1, pings.StartPing("127.0.0.1", 1000, 0)) << "no socket, no ping";
        GTEST_SKIP() << "neither a raw nor a ping ICMP socket opens here";
    }
    int a = pings.StartPing("127.0.0.1", 1000, 7);
    EXPECT_EQ(1, a);
    EXPECT_EQ(a, pings.StartPing("127.0.0.1", 5, 0)) << "one record per address";
    EXPECT_EQ(1000, pings.m_pings[a].timeout) << "the second timeout is ignored";
    EXPECT_STREQ("Pinging", pings.GetPing(a));
    // Neither an empty name nor one that doesn't resolve makes a record or uses up an id: the next
    // good address gets 2.
    EXPECT_EQ(-1, pings.StartPing("", 1000, 0));
    EXPECT_EQ(-1, pings.StartPing("no-such-host.invalid", 1000, 0));
    sockaddr_in other;
    memset(&other, 0, sizeof(other));
    other.sin_addr.s_addr = inet_addr("127.0.0.9");
    EXPECT_EQ(nullptr, pings.GetByAddr(&other));
    int b = pings.StartPing("127.0.0.9", 1000, 0);
    EXPECT_EQ(2, b);
    EXPECT_EQ(b, pings.GetByAddr(&other)->id);

    tPingInfo& info = pings.m_pings[a];
    // Answered is called directly, so the times are exact and no reply is needed. 999.5 is under
    // 1000 and stays in microseconds.
    pings.Answered(info, 999.5f);
    EXPECT_STREQ("999.50 us", pings.GetPing(a));
    EXPECT_EQ(PING_ANSWERED, info.state);
    pings.Answered(info, 2000.5f);   // mean 1500
    EXPECT_STREQ("1.50 ms", pings.GetPing(a));
    EXPECT_EQ(2, info.count);

    // info refers to one of the records removed here and must not be used after this.
    pings.RemoveAllPings();
    EXPECT_STREQ("Error", pings.GetPing(a));
    EXPECT_EQ(3, pings.StartPing("127.0.0.1", 1000, 0)) << "ids are not reused";
}

// The tick count PingNow reports, in milliseconds; it moves just when the test adds to it.
DWORD g_pingNow = 0;
DWORD PingNow()
{
    return g_pingNow;
}

TEST_F(cPingTest, UnansweredEchoTimesOutAndIsSentAgain)
{
    cPingManager pings;
    if (!pings.IsOpen())
        GTEST_SKIP() << "neither a raw nor a ping ICMP socket opens here";
    // Every echo is lost on the way out.
    tNetImpairment lost = {113, 100, 0, 0, 0, 0};
    SetNetImpairment(&lost);
    g_pingNow = 5000;
    // Set before StartPing, so that every tick the record takes comes from the test's clock.
    SetTimeSource(&PingNow);
    int id = pings.StartPing("127.0.0.1", 50, 0);
    tPingInfo& info = pings.m_pings[id];
    pings.PollPing();
    EXPECT_EQ(PING_SENT, info.state);
    EXPECT_EQ(5000u, info.sendTick);
    // Now 5050, exactly 50 after the send; the timeout needs more than that, so 5051 is the first
    // tick that ends it.
    g_pingNow += 50;
    pings.PollPing();
    EXPECT_EQ(PING_SENT, info.state) << "not before the timeout has passed";
    g_pingNow += 1;
    pings.PollPing();
    EXPECT_STREQ("Timeout", pings.GetPing(id));
    EXPECT_EQ(PING_DUE, info.state);
    // The poll that finds the timeout only marks the record as due, and it takes another poll to
    // send.
    pings.PollPing();
    EXPECT_EQ(PING_SENT, info.state) << "pinged again on the next poll";
    EXPECT_EQ(2, GetImpairmentCounts().dropped) << "two echoes went out";
    // An answered host is pinged again after 5 s.
    pings.Answered(info, 20.0f);
    EXPECT_STREQ("20.00 us", pings.GetPing(id));
    // The last send was at 5051, so this is exactly 5000 later and still too early; one more tick
    // makes the record due.
    g_pingNow += 5000;
    pings.PollPing();
    EXPECT_EQ(PING_ANSWERED, info.state);
    g_pingNow += 1;
    pings.PollPing();
    EXPECT_EQ(PING_DUE, info.state);
    SetTimeSource(nullptr);
    SetNetImpairment(nullptr);
}

// GTEST_SKIP and the ASSERT macros return from this function alone, so a test should do nothing
// after calling it.
void PingLiveEcho(int preferPingSocket)
{
    winsock::PreferPingSocket(preferPingSocket);
    cPingManager pings;
    // The preference matters while the manager's constructor opens its socket. It is reset at
    // once, so that a skip or a failed assertion below can't leave it set for later tests.
    winsock::PreferPingSocket(0);
    if (!pings.IsOpen())
        GTEST_SKIP() << "no ICMP socket of this kind opens here";
    int id = pings.StartPing("127.0.0.1", 2000, 0);
    ASSERT_GT(id, 0);
    // The echo comes back at once; the long wait is for a loaded machine
    // (a poll held up past the timeout pings again, and that one answers).
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pings.m_pings[id].count == 0 && std::chrono::steady_clock::now() < until)
    {
        pings.PollPing();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Exactly one: the loop ends at the first answer, and no second echo is due for 5 s.
    ASSERT_EQ(1, pings.m_pings[id].count) << pings.GetPing(id);
    std::string text = pings.GetPing(id);
    EXPECT_TRUE(text.find(" us") != std::string::npos || text.find(" ms") != std::string::npos) << text;
    EXPECT_GT(pings.m_pings[id].average, 0.0f);
}

TEST_F(cPingTest, LiveEchoOverARawSocket)
{
    PingLiveEcho(0);
}

TEST_F(cPingTest, LiveEchoOverAPingSocket)
{
    PingLiveEcho(1);
}

}   // namespace
