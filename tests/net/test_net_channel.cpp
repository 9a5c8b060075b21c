// The UDP channel's and driver's bookkeeping without traffic: receive
// order, round trips, stale and far-ahead segments, the send budget, the
// pending limit, the server list and the network log.
#include <algorithm>
#include <string>
#include <vector>

#include "net/wire_bytes.h"
#include "net_udp_fixture.h"

namespace {

class cChannelTest : public cUdpTest
{
protected:
    void SetUp() override
    {
        cUdpTest::SetUp();
        m_driver = snew<cRdpDriver>(1000);
        m_channel = snew<cRdpDataChannel>(0, m_driver);
        m_channel->m_nState = RDP_CONNECTED;
        m_channel->m_nNextSeq = 2;
    }
    void TearDown() override
    {
        sdelete(m_channel);
        sdelete(m_driver);
        cUdpTest::TearDown();
    }
    void Deliver(uint32_t seq)
    {
        unsigned char* p = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(1));
        p[0] = static_cast<unsigned char>(seq);
        m_channel->ReceiveReliable(seq, 1, p);
    }
    std::vector<int> Drain()
    {
        std::vector<int> got;
        int length = 0;
        while (unsigned char* p = m_channel->Receive(&length))
        {
            got.push_back(p[0]);
            cDebugSystem::SafeFree(p);
        }
        return got;
    }
    // The channel takes state as its segment list, with count one-byte
    // reliable segments queued (numbered from 2); with send, each has gone
    // out once.
    void Queue(cNetGameState& state, int count, bool send)
    {
        m_channel->SetSegList(&state);
        const unsigned char b = 0;
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(1, state.SendCustomSegment(&b, 1, NET_SEND_RELIABLE));
        for (cSegmentList::iterator it = state.Begin(); send && it != state.End(); it = state.Next())
            m_channel->SentFirst(state.Get());
    }
    // The channel, handed out by the driver listening on m_port, talks to
    // peer and sends from state, with count one-byte reliable segments
    // queued (numbered from 2).
    void ServePeer(cRawPeer& peer, cNetGameState& state, int count)
    {
        ASSERT_EQ(m_channel, m_driver->Listen(m_port, 1000));
        m_driver->m_nBandwidth = 33554432;
        m_channel->m_remote = peer.m_self;
        m_channel->SetSegList(&state);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(1, state.SendCustomSegment(reinterpret_cast<const unsigned char*>("p"), 1, NET_SEND_RELIABLE));
    }
    // The segments of state, indexed by sequence number.
    static std::vector<cDataSegment*> BySequence(cNetGameState& state)
    {
        std::vector<cDataSegment*> seg;
        for (cSegmentList::iterator it = state.Begin(); it != state.End(); it = state.Next())
        {
            seg.resize(std::max<size_t>(seg.size(), state.Get()->m_nSeq + 1u), nullptr);
            seg[state.Get()->m_nSeq] = state.Get();
        }
        return seg;
    }
    cRdpDriver* m_driver = nullptr;
    cRdpDataChannel* m_channel = nullptr;
};

TEST_F(cChannelTest, ReliablePayloadsAreDeliveredInSequenceNeverPastAGap)
{
    struct tCase
    {
        std::vector<std::vector<uint32_t>> arrivals;   // one group per read
        std::vector<std::vector<int>> reads;
        int duplicates;
    } cases[] = {
        {{{2, 4}, {3}}, {{2}, {3, 4}}, 0},
        {{{2, 3, 5}, {4}}, {{2, 3}, {4, 5}}, 0},
        {{{2}, {2, 3}}, {{2}, {3}}, 1},
        {{{3, 2}}, {{2, 3}}, 0},
    };
    for (const tCase& c : cases)
    {
        TearDown();
        SetUp();
        for (size_t i = 0; i < c.arrivals.size(); ++i)
        {
            for (uint32_t s : c.arrivals[i])
                Deliver(s);
            EXPECT_EQ(c.reads[i], Drain());
        }
        int32_t dup = 0;
        m_channel->QueryInfo(NETSTAT_DUPLICATES, &dup, 4);
        EXPECT_EQ(c.duplicates, dup);
    }
}

TEST_F(cChannelTest, FarAheadAndStaleSegmentsAreDropped)
{
    Deliver(1 + RDP_MAX_AHEAD + 1);
    EXPECT_TRUE(m_channel->m_rxQueue.empty());
    Deliver(1 + RDP_MAX_AHEAD);
    EXPECT_EQ(1u, m_channel->m_rxQueue.size());
    // Unreliable 5, 3, 5: the first and third are kept.
    const unsigned char b = 1;
    for (uint32_t s : {5u, 3u, 5u})
        m_channel->ReceiveUnreliableSegment(s, &b, 1);
    EXPECT_EQ(2u, m_channel->m_unrelQueue.size());
    EXPECT_EQ(1, m_channel->m_nStale);
    unsigned char seven[7] = {9, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, m_channel->SendUnreliable(seven, 7));
    unsigned char wrong[9] = {9, 0, 0, 0, 0, 1, 0, 4, 0};
    EXPECT_EQ(0, m_channel->SendUnreliable(wrong, 9));
}

// Reliable payloads past the limit reset the peer; unreliable ones push the
// oldest out, since unreliable data may be lost.
TEST_F(cChannelTest, QueuesTheOwnerDoesNotDrainResetThePeerOrDropTheOldestAtTheirLimit)
{
    struct tCase
    {
        int claimed;
        bool reliable;
        int size;
        int fits;
    } cases[] = {
        {0, true, 1, RDP_MAX_UNCLAIMED_QUEUE},
        {1, true, 1, RDP_MAX_RELIABLE_QUEUE},
        {0, false, 1, RDP_MAX_UNCLAIMED_QUEUE},
        {1, false, 1, RDP_MAX_UNRELIABLE_QUEUE},
        {0, true, 4096, RDP_MAX_UNCLAIMED_BYTES / 4096},
        {1, false, 65536, RDP_MAX_QUEUE_BYTES / 65536},
    };
    std::vector<unsigned char> bytes(65536, 7);
    for (const tCase& c : cases)
    {
        TearDown();
        SetUp();
        m_channel->m_nClaimed = c.claimed;
        for (int i = 0; i <= c.fits; ++i)
        {
            ASSERT_EQ(RDP_CONNECTED, m_channel->m_nState) << c.claimed << c.reliable << c.size << " at " << i;
            if (c.reliable)
            {
                unsigned char* p = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(static_cast<size_t>(c.size)));
                m_channel->ReceiveReliable(static_cast<uint32_t>(2 + i), c.size, p);
            }
            else
                m_channel->ReceiveUnreliableSegment(static_cast<uint32_t>(i), bytes.data(), c.size);
        }
        if (c.reliable)
        {
            // One past the limit: the peer is reset and the queues are freed.
            EXPECT_EQ(RDP_RESET, m_channel->m_nState) << c.claimed << c.size;
            EXPECT_TRUE(m_channel->m_rxQueue.empty() && m_channel->m_unrelQueue.empty());
            continue;
        }
        // One past the limit: the first payload made room for the newest.
        EXPECT_EQ(RDP_CONNECTED, m_channel->m_nState) << c.claimed << c.size;
        ASSERT_EQ(static_cast<size_t>(c.fits), m_channel->m_unrelQueue.size()) << c.claimed << c.size;
        EXPECT_EQ(1u, m_channel->m_unrelQueue.front().seq);
        EXPECT_EQ(static_cast<uint32_t>(c.fits), m_channel->m_unrelQueue.back().seq);
        EXPECT_EQ(1, m_channel->m_nStale);
        EXPECT_EQ(c.fits * c.size, m_channel->m_nUnrelRxBytes);
    }
    // Taking what arrives keeps a claimed channel going far past the limit.
    TearDown();
    SetUp();
    m_channel->m_nClaimed = 1;
    for (int i = 0; i < 3 * RDP_MAX_RELIABLE_QUEUE; ++i)
    {
        Deliver(static_cast<uint32_t>(2 + i));
        ASSERT_EQ(std::vector<int>{static_cast<unsigned char>(2 + i)}, Drain());
    }
    // A peer that acknowledges nothing while the owner keeps sending.
    cNetGameState state;
    m_channel->SetSegList(&state);
    int sent = 0;
    while (sent <= RDP_MAX_QUEUED_SEGMENTS + 1 && state.SendCustomSegment(bytes.data(), 1, NET_SEND_RELIABLE))
        ++sent;
    EXPECT_EQ(RDP_MAX_QUEUED_SEGMENTS, sent);
    EXPECT_TRUE(m_channel->IsDisconnected());
    m_channel->SetSegList(nullptr);
}

TEST_F(cChannelTest, AHostThatDoesNotReadLeavesPayloadsInTheChannel)
{
    // Payloads of one 65000-byte message each, 60 at a time: the game state
    // takes them until its waiting messages reach their limit, the rest
    // stay in the channel until the host has read.
    m_channel->m_nClaimed = 1;
    const int size = 65000;
    uint32_t next = 2;
    auto deliver = [&](int count) {
        for (int i = 0; i < count; ++i)
        {
            unsigned char* p = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(size + 3));
            memset(p, 0, size + 3);
            p[0] = 4;
            p[1] = static_cast<unsigned char>(size & 0xFF);
            p[2] = static_cast<unsigned char>(size >> 8);
            m_channel->ReceiveReliable(next++, size + 3, p);
        }
    };
    cNetGameState state;
    deliver(60);
    state.TakeFrom(m_channel, nullptr);
    deliver(60);
    ASSERT_EQ(RDP_CONNECTED, m_channel->m_nState);
    state.TakeFrom(m_channel, nullptr);
    const int taken = (NET_MAX_WAITING_BYTES + size + NET_MESSAGE_OVERHEAD - 1) / (size + NET_MESSAGE_OVERHEAD);
    EXPECT_EQ(taken, state.MessageCount());
    EXPECT_EQ(static_cast<size_t>(120 - taken), m_channel->m_rxQueue.size());
    int n = 0;
    while (unsigned char* m = state.ReadCustomMessage(&n))
        cNetGameState::ReleaseBuffer(m);
    state.TakeFrom(m_channel, nullptr);
    EXPECT_EQ(120 - taken, state.MessageCount());
    EXPECT_TRUE(m_channel->m_rxQueue.empty());
}

TEST_F(cChannelTest, RoundTripsSetTheTimeoutAndOnlyMatchingAcksOpenTheWindow)
{
    cNetGameState state;
    Queue(state, 4, true);
    EXPECT_EQ(4, m_channel->m_nUnacked);
    EXPECT_EQ(200u, m_channel->m_nTimeout);
    // 5 goes out again 3 ms before its acknowledgement comes.
    state.Begin();
    state.Next();
    state.Next();
    state.Next();
    cDataSegment* five = state.Get();
    struct tStep
    {
        unsigned advance;
        unsigned char ack;
        uint32_t timeout;
        int unacked;
    } steps[] = {
        {0, 2, 10, 3},     // a first round trip of 0 ms: the floor
        {0, 2, 10, 3},     // repeated ack: nothing matches, the window stays
        {40, 3, 45, 2},    // smoothed 40 / 8 = 5, plus four times the deviation (40 / 4)
        {0, 0, 45, 2},     // (5 is sent again here)
        {3, 5, 45, 1},     // sent twice: no round trip, whichever copy it answers
        {30, 4, 111, 0},   // 73 ms: smoothed (40 + 68) / 8 = 13, four deviations 40 + 68 - 40 / 4 = 98
        {0, 9, 111, 0},    // an ack for nothing
    };
    for (const tStep& s : steps)
    {
        s_now += s.advance;
        if (s.ack == 0)
        {
            m_channel->SentAgain(five);
            continue;
        }
        m_channel->Acknowledge(s.ack);
        EXPECT_EQ(s.timeout, m_channel->m_nTimeout) << int(s.ack);
        EXPECT_EQ(s.unacked, m_channel->m_nUnacked) << int(s.ack);
    }
    EXPECT_EQ(0, state.Size());
    m_channel->SetSegList(nullptr);
}

// How long a segment waits before it goes out again. A timeout that
// expires backs the whole channel off, once for all the segments it covers,
// and the back-off stays until a segment sent once is acknowledged: an
// acknowledgement of a resent segment times nothing (it may answer either
// copy: a segment resent 2.8 s after its first copy and acknowledged 80 ms
// after the resend once gave a round trip of 2.9 s) and ends nothing. A
// segment overtaken by a later one was lost: it waits the later one's round
// trip and a little more, and backs nothing off. No timeout and no wait
// passes the ceiling.
TEST_F(cChannelTest, AnExpiredTimeoutBacksOffUntilASegmentSentOnceIsTimed)
{
    cNetGameState state;
    Queue(state, 6, false);   // 2 to 7
    std::vector<cDataSegment*> seg = BySequence(state);
    const uint32_t start = s_now;
    auto at = [&](uint32_t t) { s_now = start + t; };
    m_channel->m_nTimeout = 100;
    for (uint32_t s : {2u, 3u, 4u})
    {
        at(10 * (s - 2));
        m_channel->SentFirst(seg[s]);
    }
    EXPECT_EQ(100u, m_channel->RetransmitWait(seg[4]));
    // 2 and 3 expire: one back-off, for every segment in flight, 4 too.
    at(130);
    m_channel->SentAgain(seg[2]);
    m_channel->SentAgain(seg[3]);
    for (uint32_t s : {2u, 3u, 4u})
        EXPECT_EQ(200u, m_channel->RetransmitWait(seg[s])) << s;
    // 2, resent, is acknowledged 20 ms after its resend: no round trip, and
    // the back-off stays.
    at(150);
    m_channel->Acknowledge(2);
    EXPECT_EQ(100u, m_channel->m_nTimeout);
    EXPECT_EQ(200u, m_channel->RetransmitWait(seg[4]));
    // 4, sent once, is: a first round trip of 130 ms (half of it the
    // deviation) sets the timeout and ends the back-off.
    m_channel->Acknowledge(4);
    EXPECT_EQ(130u + 4 * 65u, m_channel->m_nTimeout);
    EXPECT_EQ(m_channel->m_nTimeout, m_channel->RetransmitWait(seg[3]));
    // 5 and 6 go out; 6 comes back first (50 ms: smoothed 120, deviations
    // 260 + 80 - 65): 5 was overtaken, so lost. It waits the round trip of
    // 6, not the smoothed one (nothing more: the path has not reordered),
    // and resent it backs nothing off.
    at(200);
    m_channel->SentFirst(seg[5]);
    m_channel->SentFirst(seg[6]);
    at(250);
    m_channel->Acknowledge(6);
    EXPECT_EQ(120u + 275u, m_channel->m_nTimeout);
    EXPECT_EQ(50u, m_channel->RetransmitWait(seg[5]));
    at(700);
    m_channel->SentAgain(seg[5]);
    EXPECT_EQ(0, m_channel->m_nBackoff);
    // 3 and 7 expire on a path that has just lost a segment: more likely
    // lost too than timed too short, so no back-off ...
    m_channel->SentFirst(seg[7]);
    m_channel->SentAgain(seg[3]);
    at(700 + RDP_BACKOFF_QUIET_WAITS * 395);
    m_channel->SentAgain(seg[3]);
    EXPECT_EQ(395u, m_channel->RetransmitWait(seg[7]));
    // ... until the path has lost nothing for RDP_BACKOFF_QUIET_WAITS waits
    // (of the wait in force). Then an expiry doubles every wait (a segment
    // resent before the latest back-off does not double it again), up to
    // the ceiling.
    at(701 + RDP_BACKOFF_QUIET_WAITS * 395);
    m_channel->SentAgain(seg[7]);
    EXPECT_EQ(790u, m_channel->RetransmitWait(seg[7]));
    m_channel->SentAgain(seg[3]);
    EXPECT_EQ(790u, m_channel->RetransmitWait(seg[7]));
    for (uint32_t wait : {1580u, 3160u, 4000u, 4000u})
    {
        at(701 + RDP_BACKOFF_QUIET_WAITS * m_channel->RetransmitWait(seg[3]));
        m_channel->SentAgain(seg[3]);
        EXPECT_EQ(wait, m_channel->RetransmitWait(seg[7]));
    }
    // 7, resent, is acknowledged: the back-off stays.
    m_channel->Acknowledge(7);
    EXPECT_EQ(4000u, m_channel->RetransmitWait(seg[3]));
    // A round trip of minutes sets the timeout to the ceiling, not past it.
    m_channel->RoundTrip(600000);
    EXPECT_EQ(static_cast<uint32_t>(RDP_MAX_BACKOFF_MS), m_channel->m_nTimeout);
    m_channel->SetSegList(nullptr);
}

// A segment that nothing sent after it has overtaken goes out again when
// its timeout runs out. Once resends have proved needless, the timeout runs
// from the latest acknowledgement of the oldest segment in flight if that
// came later, as one timer restarted by each acknowledgement of new data:
// the path is delivering, only late; and it is at least
// RDP_HELD_MIN_TIMEOUT_MS. An acknowledgement of a later segment restarts
// nothing (what it overtakes the reorder window judges).
TEST_F(cChannelTest, NeedlessResendsLetTheOldestSegmentsAcknowledgementRestartTheTimeout)
{
    struct tCase
    {
        bool needless;
        unsigned char acked;   // at 60 ms
        uint32_t seq, dueAt;   // the first ms at which seq goes out again
    } cases[] = {
        {false, 2, 3, 121}, {false, 2, 4, 131},   // from each segment's own copy
        {true, 2, 3, 261},  {true, 2, 4, 261},    // from the oldest's acknowledgement
        {true, 3, 4, 231},                        // 3 was not the oldest
    };
    for (const tCase& c : cases)
    {
        TearDown();
        SetUp();
        cNetGameState state;
        Queue(state, 3, false);   // 2 to 4
        std::vector<cDataSegment*> seg = BySequence(state);
        const uint32_t start = s_now;
        m_channel->m_nTimeout = 100;
        for (auto sent : {std::make_pair(2u, 0u), std::make_pair(3u, 20u), std::make_pair(4u, 30u)})
        {
            s_now = start + sent.second;
            m_channel->SentFirst(seg[sent.first]);
        }
        s_now = start + 60;
        if (c.needless)
            m_channel->Needless(s_now);
        m_channel->Acknowledge(c.acked, true);   // a repeat: times nothing
        ASSERT_EQ(100u, m_channel->m_nTimeout);
        std::string name = std::to_string(c.needless) + "/" + std::to_string(c.acked) + "/" + std::to_string(c.seq);
        EXPECT_FALSE(m_channel->ResendDue(seg[c.seq], start + c.dueAt - 1)) << name;
        EXPECT_TRUE(m_channel->ResendDue(seg[c.seq], start + c.dueAt)) << name;
        m_channel->SetSegList(nullptr);
    }
}

// The floor of a path that holds copies gives way once every place in
// flight is taken: a longer wait there would hold back every new message.
TEST_F(cChannelTest, TheHeldPathsTimeoutFloorHoldsWhileAPlaceInFlightIsFree)
{
    cNetGameState state;
    Queue(state, RDP_MAX_IN_FLIGHT, false);
    std::vector<cDataSegment*> seg = BySequence(state);
    m_channel->m_nTimeout = 50;
    for (uint32_t s = 2; s < 1 + RDP_MAX_IN_FLIGHT; ++s)
        m_channel->SentFirst(seg[s]);
    EXPECT_EQ(50u, m_channel->TimeoutWait());   // no resend has proved needless
    m_channel->Needless(s_now);
    EXPECT_EQ(static_cast<uint32_t>(RDP_HELD_MIN_TIMEOUT_MS), m_channel->TimeoutWait());
    EXPECT_EQ(static_cast<uint32_t>(RDP_HELD_MIN_TIMEOUT_MS), m_channel->RetransmitWait(seg[2]));
    m_channel->SentFirst(seg[1 + RDP_MAX_IN_FLIGHT]);
    EXPECT_EQ(50u, m_channel->TimeoutWait());
    m_channel->SetSegList(nullptr);
}

// A second acknowledgement of a resent segment shows both copies
// delivered, the first no sooner than the first acknowledgement came: the
// round trip that bounds the reorder window follows that, so that copies
// held longer than the quick segments' round trips stop being resent; the
// timeout, which learns only from segments sent once, does not, and the
// window never passes its bound.
TEST_F(cChannelTest, AFirstCopyShownDeliveredRaisesTheReorderWindowsBoundButNotTheTimeout)
{
    for (int i = 0; i < 8; ++i)
        m_channel->RoundTrip(20);
    const uint32_t timeout = m_channel->m_nTimeout;
    cNetGameState state;
    Queue(state, 40, false);   // 2 to 41
    std::vector<cDataSegment*> seg = BySequence(state);
    for (uint32_t n = 2; n < seg.size(); ++n)
    {
        cDataSegment* s = seg[n];
        const unsigned char low = static_cast<unsigned char>(s->m_nSeq);
        m_channel->SentFirst(s);
        s_now += 30;
        m_channel->SentAgain(s);
        s_now += 70;
        m_channel->Acknowledge(low);   // 100 ms after the first copy: either copy's
        s_now += 10;
        m_channel->Acknowledge(low);   // the other's
        EXPECT_LE(m_channel->ReorderWindow(), static_cast<uint32_t>(m_channel->m_nReoSrtt8 / 8)) << s->m_nSeq;
        EXPECT_EQ(20, m_channel->m_nSrtt8 / 8) << s->m_nSeq;
        EXPECT_EQ(timeout, m_channel->m_nTimeout) << s->m_nSeq;
    }
    EXPECT_EQ(0, state.Size());
    EXPECT_GE(m_channel->m_nReoSrtt8 / 8, 95);
    EXPECT_LE(m_channel->m_nReoSrtt8 / 8, 100);
    EXPECT_EQ(static_cast<uint32_t>(m_channel->m_nReoSrtt8 / 8), m_channel->ReorderWindow());
    m_channel->SetSegList(nullptr);
}

// With every place in flight taken, a path whose timed round trips (the
// quick copies) average under half those of the first copies shown
// delivered holds copies long: a resend is answered sooner than the held
// copy, and the window stays within the timed smoothed round trip. With a
// place free, or on a path whose copies all come about as late, the
// delivered copies' bound stands.
TEST_F(cChannelTest, WithEveryPlaceTakenAPathThatHoldsCopiesLongWaitsNoLongerThanItsTimedRoundTrip)
{
    struct tCase
    {
        int timed;        // ms: every segment sent once and timed
        bool full;        // every place in flight taken
        uint32_t window;  // ms
    } cases[] = {
        {20, true, 20},
        {20, false, 100},
        {60, true, 100},
        {60, false, 100},
    };
    for (const tCase& c : cases)
    {
        TearDown();
        SetUp();
        for (int i = 0; i < 8; ++i)
            m_channel->RoundTrip(static_cast<uint32_t>(c.timed));
        // First copies shown delivered 100 ms after they left; resends
        // proved needless often enough to widen the window to its bound.
        for (int i = 0; i < 64; ++i)
        {
            m_channel->FirstCopyDelivered(100);
            s_now += 1000;
            m_channel->Needless(s_now);
        }
        ASSERT_EQ(100, m_channel->m_nReoSrtt8 / 8);
        ASSERT_EQ(c.timed, m_channel->m_nSrtt8 / 8);
        cNetGameState state;
        Queue(state, c.full ? RDP_MAX_IN_FLIGHT : RDP_MAX_IN_FLIGHT - 1, true);
        std::string name = std::to_string(c.timed) + (c.full ? " full" : " with room");
        EXPECT_EQ(c.window, m_channel->ReorderWindow()) << name;
        m_channel->SetSegList(nullptr);
    }
}

// A path seen to reorder whose resends lately were mostly needed (each
// resend's answer a round trip after it) loses what is overtaken at once,
// and judges a resent segment by its last copy: a segment sent after the
// first copy and before the resend is overtaken once the resend is
// answered. Where the resends prove needless (both copies answered), the
// reorder window stands and the first copy is the one judged.
TEST_F(cChannelTest, WhileLossesLeadAnOvertakenSegmentWaitsNoReorderWindow)
{
    for (bool needless : {false, true})
    {
        TearDown();
        SetUp();
        for (int i = 0; i < 8; ++i)
            m_channel->RoundTrip(100);
        m_channel->m_bReordered = true;
        cNetGameState state;
        Queue(state, 22, false);   // 2 to 23
        std::vector<cDataSegment*> seg = BySequence(state);
        for (uint32_t n = 2; n <= 22; ++n)
        {
            m_channel->SentFirst(seg[n]);
            s_now += 10;
            if (n == 22)
                m_channel->SentFirst(seg[23]);
            s_now += 140;
            m_channel->SentAgain(seg[n]);
            s_now += 100;
            m_channel->Acknowledge(static_cast<unsigned char>(n));
            if (needless)
            {
                s_now += 10;
                m_channel->Acknowledge(static_cast<unsigned char>(n));
            }
        }
        ASSERT_EQ(1, state.Size()) << needless;
        if (needless)
        {
            EXPECT_GE(m_channel->ReorderWindow(), 25u);
            EXPECT_FALSE(m_channel->Overtaken(seg[23]));
        }
        else
        {
            EXPECT_EQ(0u, m_channel->ReorderWindow());
            EXPECT_TRUE(m_channel->Overtaken(seg[23]));
            EXPECT_EQ(100u, m_channel->RetransmitWait(seg[23]));
        }
        m_channel->SetSegList(nullptr);
    }
}

// On a path whose round trip holds steady the timeout comes down to the
// round trip and a few milliseconds: a lost segment no acknowledgement
// shows lost goes out again a frame sooner than with a fixed margin.
TEST_F(cChannelTest, ASteadyRoundTripGivesATimeoutJustPastIt)
{
    for (int i = 0; i < 40; ++i)
        m_channel->RoundTrip(64);
    EXPECT_GT(m_channel->m_nTimeout, 64u);
    EXPECT_LE(m_channel->m_nTimeout, 64u + 4u);
    // Round trips that vary widen it by their deviation, as before.
    for (int i = 0; i < 40; ++i)
        m_channel->RoundTrip(i % 2 ? 44 : 84);
    EXPECT_GE(m_channel->m_nTimeout, 64u + 60u);
}

// A path that gets faster (400 ms each way falling to 20) gives round trips
// far below the smoothed one: the timeout comes down with them. Taken as
// variance alone, that fall once took it from 803 ms to 2,086 on the way
// down, and every loss of the faster path waited that long for the few
// round trips its losses left to time.
TEST_F(cChannelTest, APathThatGetsFasterDoesNotDoubleTheTimeoutOnItsWayDown)
{
    struct tCase
    {
        std::vector<uint32_t> slow, fast;   // round trips, repeated in turn
    } cases[] = {
        {{800}, {64}},
        {{800, 700, 900, 760, 840}, {64, 70, 58, 64, 66}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.slow.size());
        cRdpDataChannel channel(0, nullptr);
        for (size_t i = 0; i < 40; ++i)
            channel.RoundTrip(c.slow[i % c.slow.size()]);
        const uint32_t slow = channel.m_nTimeout;
        uint32_t highest = 0;
        for (size_t i = 0; i < 40; ++i)
        {
            channel.RoundTrip(c.fast[i % c.fast.size()]);
            highest = std::max(highest, channel.m_nTimeout);
        }
        EXPECT_LT(highest, slow * 3 / 2);
        EXPECT_LT(channel.m_nTimeout, 2 * 64u);
    }
}

// Acknowledgements after the first of a datagram repeat earlier ones: each
// removes what it names, but only the first times its segment (a repeat
// went out later than its segment arrived).
TEST_F(cChannelTest, ARepeatedAcknowledgementRemovesItsSegmentButTimesNothing)
{
    cNetGameState state;
    Queue(state, 3, true);
    s_now += 50;
    const unsigned char acks[] = {SEG_ACK, 3, SEG_ACK, 2};
    EXPECT_EQ(2, m_driver->ParseDatagram(m_channel->m_remote, acks, sizeof(acks)));
    EXPECT_EQ(1, state.Size());
    EXPECT_EQ(1u, m_channel->m_nRttSamples);
    EXPECT_EQ(50u + 4 * 25u, m_channel->m_nTimeout);
    m_channel->SetSegList(nullptr);
}

TEST_F(cChannelTest, SendBudgetSharesTheBandwidth)
{
    struct tCase
    {
        int bandwidth;
        unsigned channels;
        unsigned budget;
    } cases[] = {{3000, 3, 1000}, {1000, 3, 333}, {1000, 2000, 1024}, {33554432, 1, 33554432}, {0, 1, 1024}};
    for (const tCase& c : cases)
        EXPECT_EQ(c.budget, cRdpDriver::SendBudget(c.bandwidth, c.channels)) << c.bandwidth << "/" << c.channels;
}

TEST_F(cChannelTest, PendingChannelsAreBoundedHandedOutInCompletionOrderAndExpire)
{
    // The fixture's channel has completed: Listen hands it out at once.
    ASSERT_EQ(m_channel, m_driver->Listen(m_port, 1000));
    EXPECT_EQ(nullptr, m_driver->Listen(m_port, 1000));
    sockaddr_in from;
    memset(&from, 0, sizeof(from));
    from.sin_family = AF_INET;
    // Each client from an address of its own, as across the Internet: one
    // address is answered only its share.
    auto parse = [&](int port, const unsigned char* bytes, int length) {
        from.sin_addr.s_addr = htonl(0x7F000000u + static_cast<uint32_t>(port));
        from.sin_port = htons(static_cast<uint16_t>(port));
        m_driver->m_answers.NewPass();   // one request a pass
        return m_driver->ParseSegment(from, bytes, length);
    };
    auto portOf = [](cLanDataChannel* c) { return c ? ntohs(static_cast<cRdpDataChannel*>(c)->m_remote.sin_port) : 0; };
    const unsigned char syn[9] = {SEG_SYN, 0, 0, 0, 0, 0, 2, 0, 0};
    const unsigned char ack[2] = {SEG_ACK, 1};
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(9, parse(20000 + i, syn, 9));
    // A full list drops its oldest unfinished handshakes for new ones.
    ASSERT_EQ(static_cast<size_t>(RDP_MAX_PENDING), m_driver->m_pending.size());
    EXPECT_EQ(20000 + 100 - RDP_MAX_PENDING, portOf(m_driver->m_pending.front()));
    // Completed in the order 90, 80, 95, 85: handed out in that order, one
    // a call, with no new handshake needed in between.
    for (int port : {20090, 20080, 20095, 20085})
    {
        EXPECT_EQ(2, parse(port, ack, 2));
        s_now += 1;
    }
    for (int port : {20090, 20080, 20095})
    {
        cLanDataChannel* c = m_driver->Listen(m_port, 1000);
        EXPECT_EQ(port, portOf(c));
        sdelete(c);
    }
    // Waiting connections count against the client limit: a request is
    // refused once connected and waiting ones fill it.
    m_driver->m_nMaxClients = 2;   // the fixture's channel and 20085
    EXPECT_EQ(9, parse(30000, syn, 9));
    int32_t refused = 0;
    m_driver->QueryInfo(NETSTAT_CONN_REFUSED, &refused, 4);
    EXPECT_EQ(1, refused);
    // Neither finished nor taken handshakes outlive the closing wait.
    s_now += RDP_PENDING_TIMEOUT_MS - 10;
    m_driver->PacketDispatcher();
    EXPECT_EQ(static_cast<size_t>(RDP_MAX_PENDING - 3), m_driver->m_pending.size());
    s_now += 20;
    m_driver->PacketDispatcher();
    EXPECT_TRUE(m_driver->m_pending.empty());
    EXPECT_EQ(nullptr, m_driver->Listen(m_port, 1000));
    // A repeated SEG_SYN whose answer can not go out resets the channel
    // instead of destroying it.
    m_driver->m_nMaxClients = 1000;
    EXPECT_EQ(9, parse(20000, syn, 9));
    cRdpDataChannel* known = m_driver->m_pending.back();
    SOCKET s = m_driver->m_socket;
    m_driver->m_socket = INVALID_SOCKET;
    EXPECT_EQ(9, parse(20000, syn, 9));
    m_driver->m_socket = s;
    EXPECT_EQ(RDP_RESET, known->m_nState);
}

// A game state that counts the segments a walk looks at.
class cCountingState : public cNetGameState
{
public:
    cDataSegment* Get() override
    {
        ++m_nLooks;
        return cNetGameState::Get();
    }
    long long m_nLooks = 0;
};

// Acknowledgements look at the segments in flight and the one after them,
// whatever the length of the queue; only a transmitted segment with the
// acknowledged low byte leaves.
TEST_F(cChannelTest, AnAcknowledgementLooksOnlyAtTheSegmentsInFlight)
{
    cCountingState state;
    m_channel->SetSegList(&state);
    for (int i = 0; i < 16000; ++i)
        ASSERT_EQ(1, state.SendCustomSegment(reinterpret_cast<const unsigned char*>("p"), 1, NET_SEND_RELIABLE));
    // Sequence numbers 2 to 13 go out, as the driver sends them.
    state.Begin();
    for (int i = 0; i < RDP_MAX_IN_FLIGHT; ++i, state.Next())
        m_channel->SentFirst(state.Get());
    state.m_nLooks = 0;
    for (int i = 0; i < 1000; ++i)
        m_channel->Acknowledge(static_cast<unsigned char>(100 + i % 100));
    EXPECT_LE(state.m_nLooks, 1000LL * (RDP_MAX_IN_FLIGHT + 1));
    EXPECT_EQ(16000, state.Size());
    // 13 is in flight and leaves; 14 and 258 (low byte 2) were never sent.
    m_channel->Acknowledge(13);
    m_channel->Acknowledge(14);
    m_channel->Acknowledge(2);
    EXPECT_EQ(15998, state.Size());
    EXPECT_EQ(RDP_MAX_IN_FLIGHT - 2, m_channel->m_nUnacked);
    std::vector<uint32_t> first;
    for (state.Begin(); first.size() < 3; state.Next())
        first.push_back(state.Get()->m_nSeq);
    EXPECT_EQ((std::vector<uint32_t>{3, 4, 5}), first);
    m_channel->SetSegList(nullptr);
}

// The service pass reads what has arrived before it sends: the answers
// waiting in the socket when the timeout runs out free their segments, none
// goes out again, and the place they free carries the next segment in the
// same pass.
TEST_F(cChannelTest, AnswersWaitingInTheSocketAreReadBeforeTheTimerResends)
{
    cRawPeer peer;
    cNetGameState state;
    ASSERT_NO_FATAL_FAILURE(ServePeer(peer, state, RDP_MAX_IN_FLIGHT + 1));   // 2 to 14
    m_driver->RxTx();
    std::vector<tBytes> sent = AllOf(peer);
    ASSERT_EQ(static_cast<size_t>(RDP_MAX_IN_FLIGHT), sent.size());
    for (const tBytes& d : sent)
        peer.Send({SEG_ACK, static_cast<unsigned char>(WireU32(d.data() + 1))}, m_port);
    s_now += m_channel->TimeoutWait() + 1;
    m_driver->RxTx();
    sent = AllOf(peer);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(2u + RDP_MAX_IN_FLIGHT, WireU32(sent[0].data() + 1));
    EXPECT_EQ(0, m_channel->m_nResends);
    EXPECT_EQ(1, state.Size());
    m_channel->SetSegList(nullptr);
}

// A segment whose acknowledgements are lost while the later ones are
// acknowledged: nothing past the window of the one-byte acknowledgement goes
// out, so no acknowledgement of a later segment can name it, and
// acknowledgements that name nothing in flight (late, repeated or from the
// handshake) remove nothing.
TEST_F(cChannelTest, NoSegmentGoesPastTheAcknowledgementWindowAndOnlyTheNamedOneLeaves)
{
    cRawPeer peer;
    cNetGameState state;
    ASSERT_NO_FATAL_FAILURE(ServePeer(peer, state, 400));   // sequence numbers 2 to 401
    // The peer acknowledges every segment but held; a pass every 10 ms.
    uint32_t highest = 0;
    auto run = [&](uint32_t held, int passes) {
        for (int pass = 0; pass < passes; ++pass, s_now += 10)
        {
            m_driver->PacketDispatcher();
            for (const tBytes& d : AllOf(peer))
            {
                ASSERT_EQ(SEG_DATA, d[0]);
                uint32_t seq = WireU32(d.data() + 1);
                highest = std::max(highest, seq);
                if (seq != held)
                    peer.Send({SEG_ACK, static_cast<unsigned char>(seq)}, m_port);
            }
            m_driver->PacketReceiver();
        }
    };
    auto front = [&]() { return state.Begin() != state.End() ? state.Get()->m_nSeq : 0u; };
    run(2, 1000);
    EXPECT_EQ(1u + RDP_ACK_WINDOW, highest);
    EXPECT_EQ(2u, front());
    EXPECT_EQ(400 - (RDP_ACK_WINDOW - 1), state.Size());
    EXPECT_EQ(1, m_channel->m_nUnacked);
    for (unsigned char late : {1, 3, 129, 130, 255})
    {
        peer.Send({SEG_ACK, late}, m_port);
        m_driver->PacketReceiver();
        EXPECT_EQ(400 - (RDP_ACK_WINDOW - 1), state.Size()) << int(late);
        EXPECT_EQ(1, m_channel->m_nUnacked) << int(late);
    }
    // Its own acknowledgement: the window moves on to 130.
    peer.Send({SEG_ACK, 2}, m_port);
    m_driver->PacketReceiver();
    EXPECT_EQ(130u, front());
    run(130, 100);
    EXPECT_EQ(129u + RDP_ACK_WINDOW, highest);
    // 2 again would name 258, which has not gone out.
    int size = state.Size();
    peer.Send({SEG_ACK, 2}, m_port);
    m_driver->PacketReceiver();
    EXPECT_EQ(size, state.Size());
    run(0, 500);   // 130 went out last at most RDP_MAX_BACKOFF_MS ago
    EXPECT_EQ(0, state.Size());
    EXPECT_EQ(0, m_channel->m_nUnacked);
    m_channel->SetSegList(nullptr);
}

TEST_F(cChannelTest, ServerListAnswerBlockAndLog)
{
    EXPECT_EQ(1, m_driver->SetServerInfo(nullptr, 0));
    EXPECT_EQ(3, m_driver->m_nServerInfoSize);
    EXPECT_EQ(0, memcmp(m_driver->m_pServerInfo, "\x0b\x00\x00", 3));
    // The largest block a datagram carries, and the base's limit of the
    // length field.
    std::vector<char> big(65533, 'x');
    EXPECT_EQ(0, m_driver->SetServerInfo(big.data(), RDP_MAX_SERVER_INFO + 1));
    EXPECT_EQ(1, m_driver->SetServerInfo(big.data(), RDP_MAX_SERVER_INFO));
    EXPECT_EQ(65507, m_driver->m_nServerInfoSize);
    cLanDriver base;
    EXPECT_EQ(0, base.SetServerInfo(big.data(), 65533));
    EXPECT_EQ(1, base.SetServerInfo(big.data(), 65532));
    EXPECT_EQ(65535, base.m_nServerInfoSize);
    // Two answers from one address, different ports: the first is kept.
    for (int port : {100, 200})
    {
        tServerInfo info;
        memset(&info, 0, sizeof(info));
        info.nAddr = htonl(INADDR_LOOPBACK);
        info.nPort = port;
        m_driver->AddServerInfo(&info);
    }
    tServerInfo out;
    ASSERT_EQ(1, m_driver->GetServerInfo(&out));
    EXPECT_EQ(100, out.nPort);
    EXPECT_EQ(0, m_driver->GetServerInfo(&out));
    int32_t v = 0;
    EXPECT_EQ(0, m_driver->QueryInfo(NETSTAT_CONNECTED, &v, 3));
    EXPECT_EQ(0, m_driver->QueryInfo(NETSTAT_NONE, &v, 4));
    EXPECT_EQ(0, m_channel->QueryInfo(NETSTAT_BANDWIDTH, &v, 4));
    // The log: level 11 is dropped, 0 and 10 are appended.
    std::string path = MakeTestDir() + "/NET.log";
    SetNetLogPath(path.c_str());
    LogMsg(11, "eleven\n");
    LogMsg(0, "zero\n");
    LogMsg(10, "ten\n");
    m_driver->DumpStatistics();
    SetNetLogPath("NET.log");
    std::string text = ReadWholeFile(path);
    EXPECT_EQ(0, CountOf(text, "eleven"));
    EXPECT_EQ(1, CountOf(text, "] zero\n"));
    EXPECT_EQ(1, CountOf(text, "] ten\n"));
    EXPECT_EQ(1, CountOf(text, "] Bandwidth 1000 bytes/sec\n"));
    EXPECT_EQ('[', text[0]);
}

}   // namespace
