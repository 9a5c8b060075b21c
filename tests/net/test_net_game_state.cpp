// Custom messages in segments: the segment list protocol, record parsing
// and the send paths through a recording channel.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "log_fixture.h"
#include "net/net_game_state.h"

namespace {

// Stamps segments as a connected channel does and keeps unreliable sends.
class cRecordingChannel : public cLanDataChannel
{
public:
    // Refuses with 0 while m_bConnected is false, before a sequence number is used up. Otherwise
    // the number goes both into the segment and out through sequence, and the counter moves on by
    // one.
    int SendReliable(cDataSegment* segment, unsigned* sequence) override
    {
        if (!m_bConnected)
            return 0;
        segment->m_nSeq = m_nNext;
        *sequence = m_nNext++;
        return 1;
    }
    int SendUnreliable(unsigned char* segment, unsigned length) override
    {
        // Copies the bytes, so a test can compare them after the sender's buffer is gone.
        m_sent.emplace_back(segment, segment + length);
        return 1;
    }
    bool m_bConnected = true;
    // The first reliable segment gets 2, which the expected wire bytes rely on; a test may set
    // this before a send to choose the next number.
    unsigned m_nNext = 2;
    std::vector<std::vector<unsigned char>> m_sent;
};

class cGameStateTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        m_state.SetChannel(&m_channel);
    }
    std::vector<unsigned char> Bytes(cDataSegment* s) { return {s->GetData(), s->GetData() + s->GetSize()}; }
    // Declared before m_state, so it is destroyed after the state that was given its address.
    cRecordingChannel m_channel;
    cNetGameState m_state;
};

TEST_F(cGameStateTest, ReliableAndUnreliableSegmentsHaveTheirWireBytes)
{
    ASSERT_EQ(1, m_state.SendCustomSegment(nullptr, 0, NET_SEND_RELIABLE));
    const unsigned char two[2] = {0xAA, 0xBB};
    ASSERT_EQ(1, m_state.SendCustomSegment(two, 2, NET_SEND_RELIABLE));
    ASSERT_EQ(1, m_state.SendCustomSegment(two, 2, NET_SEND_UNRELIABLE));
    ASSERT_NE(nullptr, m_state.Begin());
    // Byte 4, sequence 2 in four bytes low byte first, payload length 3 in two, then the record:
    // type 4 and a two-byte size of 0. An empty message thus still costs its 3-byte record head.
    EXPECT_EQ((std::vector<unsigned char>{4, 2, 0, 0, 0, 3, 0, 4, 0, 0}), Bytes(m_state.Get()));
    m_state.Next();
    EXPECT_EQ((std::vector<unsigned char>{4, 3, 0, 0, 0, 5, 0, 4, 2, 0, 0xAA, 0xBB}), Bytes(m_state.Get()));
    EXPECT_EQ(nullptr, m_state.Next());
    ASSERT_EQ(1u, m_channel.m_sent.size());
    // The same 5-byte record as in the second reliable segment, but led by 9 and with a sequence
    // of 0, as SendUnreliable stamps none.
    EXPECT_EQ((std::vector<unsigned char>{9, 0, 0, 0, 0, 5, 0, 4, 2, 0, 0xAA, 0xBB}), m_channel.m_sent[0]);
    EXPECT_EQ(1, m_state.SendCustomSegment(two, 2, 7));   // unknown mode: nothing sent
    // Only the two reliable segments are queued; the unreliable one went straight to the channel.
    EXPECT_EQ(2, m_state.Size());
}

TEST_F(cGameStateTest, RefusedSendsQueueNothing)
{
    std::vector<unsigned char> big(NET_MAX_CUSTOM_MESSAGE + 1, 1);
    EXPECT_EQ(0, m_state.SendCustomSegment(big.data(), NET_MAX_CUSTOM_MESSAGE + 1, NET_SEND_RELIABLE));
    EXPECT_EQ(0, m_state.SendCustomSegment(big.data(), -1, NET_SEND_UNRELIABLE));
    // The limit itself is accepted; this is the one segment counted below.
    EXPECT_EQ(1, m_state.SendCustomSegment(big.data(), NET_MAX_CUSTOM_MESSAGE, NET_SEND_RELIABLE));
    m_channel.m_bConnected = false;
    EXPECT_EQ(0, m_state.SendCustomSegment(big.data(), 4, NET_SEND_RELIABLE));
    EXPECT_EQ(1, m_state.Size());
    EXPECT_TRUE(m_channel.m_sent.empty());
    cNetGameState orphan;
    EXPECT_EQ(0, orphan.SendCustomSegment(big.data(), 4, NET_SEND_RELIABLE));
}

TEST_F(cGameStateTest, BeginSortsBySequenceAndAcknowleadgeRemovesUnderCursor)
{
    EXPECT_EQ(nullptr, m_state.Begin());
    EXPECT_EQ(nullptr, m_state.Acknowleadge());
    // Queued out of order, so finding 3 first shows that Begin sorts.
    for (unsigned seq : {7u, 3u, 5u})
    {
        m_channel.m_nNext = seq;
        const unsigned char b = static_cast<unsigned char>(seq);
        m_state.SendCustomSegment(&b, 1, NET_SEND_RELIABLE);
    }
    ASSERT_NE(nullptr, m_state.Begin());
    EXPECT_EQ(3u, m_state.Get()->m_nSeq);
    ASSERT_NE(nullptr, m_state.Acknowleadge());   // 3 goes, cursor on 5
    EXPECT_EQ(5u, m_state.Get()->m_nSeq);
    ASSERT_NE(nullptr, m_state.Next());
    EXPECT_EQ(nullptr, m_state.Acknowleadge());   // 7 goes, nothing after
    EXPECT_EQ(nullptr, m_state.Acknowleadge());   // past the end: nothing removed
    EXPECT_EQ(1, m_state.Size());
    m_state.Clear();
    // Clear leaves the queued segment 5 in place; EmptyState is what removes it.
    EXPECT_EQ(1, m_state.Size());
    m_state.EmptyState();
    EXPECT_EQ(0, m_state.Size());
}

TEST_F(cGameStateTest, ParseNetSegmentTakesRecordsUntilTheFirstBadOne)
{
    // sizes lists the messages still readable after parsing: records ahead of a bad one are kept
    // even though the result is 0.
    struct tCase
    {
        std::vector<unsigned char> payload;
        int result;
        std::vector<int> sizes;
    } cases[] = {
        {{4, 3, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}, 1, {3, 5}},
        {{4, 1, 0, 9, 4, 3, 0, 1, 2}, 0, {1}},   // second record one byte too long
        {{4, 0, 0, 5, 0, 0}, 0, {0}},            // unknown record type
        {{4, 0}, 0, {}},                          // head cut
        {{}, 1, {}},
    };
    for (const tCase& c : cases)
    {
        // A fresh state for each case keeps messages of one from being read in the next.
        cNetGameState state;
        std::vector<unsigned char> payload = c.payload;
        EXPECT_EQ(c.result, state.ParseNetSegment(nullptr, payload.data(), static_cast<int>(payload.size())));
        std::vector<int> sizes;
        int size = -1;
        // Null ends the loop, so a zero-length message must come back as a non-null buffer to be
        // counted.
        while (unsigned char* message = state.ReadCustomMessage(&size))
        {
            sizes.push_back(size);
            cNetGameState::ReleaseBuffer(message);
            // ReleaseBuffer also sets the caller's pointer to null.
            EXPECT_EQ(nullptr, message);
        }
        EXPECT_EQ(c.sizes, sizes);
    }
}

}   // namespace
