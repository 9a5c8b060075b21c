#pragma once
// One connection of the UDP driver: sequence numbers, acknowledgements,
// the retransmission timeout, the in-order reliable receive queue, stale
// unreliable drops and keep-alive. The driver does all socket work.
#include <cstdint>
#include <list>

#include "net/lan_driver.h"
#include "platform/win_sync.h"
#include "platform/winsock.h"

class cRdpDriver;

enum
{
    RDP_CLOSED = 1, RDP_PENDING = 4, RDP_CONNECTED = 5, RDP_RESET = 6, RDP_CLOSING = 7,
    RDP_MAX_AHEAD = 4096,           // reliable segments further ahead are dropped unanswered
    // What each receive queue may hold for the owner; a peer that sends
    // more than its owner takes is disconnected. A channel the game has not
    // taken yet holds less.
    RDP_MAX_RELIABLE_QUEUE = 1024,
    RDP_MAX_UNRELIABLE_QUEUE = 1024,
    RDP_MAX_QUEUE_BYTES = 4 << 20,
    RDP_MAX_UNCLAIMED_QUEUE = 256,
    RDP_MAX_UNCLAIMED_BYTES = 256 << 10,
    // Reliable segments queued and not acknowledged: past it the peer is
    // not keeping up and is disconnected.
    RDP_MAX_QUEUED_SEGMENTS = 16384,
    // Keep-alive: a segment after this much quiet on the sending side, and
    // a peer silent for the limit is dead.
    RDP_KEEPALIVE_INTERVAL_MS = 10000,
    RDP_KEEPALIVE_LIMIT_MS = 200000,
    // The retransmission timeout: the smoothed round trip plus four times
    // its mean deviation, never less than the round trip plus the clock's
    // tick, nor less than the floor. A wider margin than the tick only
    // delays every resend the timer finds on a path whose round trip holds
    // steady; the deviation already widens it where the round trip varies.
    // Only segments sent once are timed: an acknowledgement of a segment
    // sent again may answer any of its copies.
    RDP_MIN_TIMEOUT_MARGIN_MS = 1,
    RDP_MIN_TIMEOUT_MS = 10,
    // A timeout that expires backs the channel off: every wait of a segment
    // not overtaken doubles (from at least RDP_MIN_BACKOFF_MS) until a
    // segment sent once is acknowledged and times the path again. No
    // timeout or wait, backed off or not, is ever longer than
    // RDP_MAX_BACKOFF_MS: after a silence of any length the first segment
    // that gets through is at most that far behind.
    RDP_MIN_BACKOFF_MS = 10,
    RDP_MAX_BACKOFF_MS = 4000,
    // An expiry backs off when no loss was seen within this many waits, or
    // no round trip measured within that many.
    RDP_BACKOFF_QUIET_WAITS = 4,
    RDP_BACKOFF_DROUGHT_WAITS = 6,
    // Once resends have proved needless (the reorder window widened), no
    // timeout is shorter than this while a place in flight is free. Under
    // Karn's rule every held copy that the timer beat drops out of the
    // round trips timed, so on a path that holds copies the measured
    // timeout is biased short. (RFC 6298 rounds every timeout up to a
    // second; RDP_MIN_TIMEOUT_MS stays on paths that show no needless
    // resend, where it recovers a loss sooner.) With every place taken, a
    // longer wait would hold back every new message too: the measured
    // timeout stands.
    RDP_HELD_MIN_TIMEOUT_MS = 200,
    // An acknowledgement carries only the low byte of a sequence number: it
    // names the one number of this many that follow the oldest segment not
    // yet acknowledged. No segment beyond them goes out, so a byte names no
    // more than one segment in flight, and the bytes of the other half
    // (acknowledgements of segments already gone) name none.
    RDP_ACK_WINDOW = 128,
    // The reorder window: a quarter of the shortest round trip, widened by
    // a step for each round trip in which a resend proved needless, never
    // past the smoothed round trip (m_nReoSrtt8); it narrows back to a
    // quarter after this many round trips that recovered a loss without
    // another needless resend. The step is a quarter of the shortest round trip, or an
    // eighth of the smoothed one where that is more (a path whose delay
    // varies down to nothing has a shortest round trip near 0).
    RDP_REORDER_PERSIST = 16,
    RDP_REORDER_MULT_MAX = 64,
    // The share of the resends acknowledged lately that proved needless
    // (RDP_NEEDLESS_ONE: all), an average in which each counts for
    // 1/RDP_NEEDLESS_GAIN. Below RDP_LOSS_LED_EIGHTHS eighths, losses lead.
    RDP_NEEDLESS_ONE = 65536,
    RDP_NEEDLESS_GAIN = 16,
    RDP_LOSS_LED_EIGHTHS = 3,
    // Resent segments acknowledged lately, kept so that a second
    // acknowledgement of one (the peer acknowledges every copy it gets)
    // shows that both copies arrived.
    RDP_RESENT_KEPT = 16,
    // Numbers from the start that show a peer which asked to connect again
    // began a new connection.
    RDP_BEGUN_NUMBERS = 3,
};

class cRdpDataChannel : public cLanDataChannel
{
public:
    // Enters the channel in the driver's pending list.
    cRdpDataChannel(int unused, cRdpDriver* driver);
    // Leaves the driver's lists and frees what both receive queues hold.
    ~cRdpDataChannel() override;

    int SendReliable(cDataSegment* segment, unsigned* sequence) override;
    // Payloads in sequence order, never past a gap.
    unsigned char* Receive(int* length) override;
    unsigned char* ReceiveUnreliable(int* length) override;
    int SendUnreliable(unsigned char* segment, unsigned length) override;
    int Close() override;
    int QueryInfo(int id, void* out, unsigned size) override;
    int IsDisconnected() override { return m_nState != RDP_CONNECTED; }
    int GetRemoteInfo(tRemoteInfo* out) override;
    int IsLocalConnection() override;

    // ---- called by the driver
    // 0 when the peer is dead: with the keep-alive flag set, the last send
    // lies more than RDP_KEEPALIVE_LIMIT_MS after the last receive, whether
    // or not segments wait for the peer (retransmissions keep the last send
    // fresh). Sends SEG_NUL after RDP_KEEPALIVE_INTERVAL_MS without a send.
    int KeepAlive();
    // How long a transmitted segment waits for its acknowledgement before
    // it goes out again: the retransmission timeout, doubled for each
    // back-off in force, never past RDP_MAX_BACKOFF_MS; the same for every
    // segment in flight, as one timer would be. A segment overtaken was
    // lost: it waits the round trip of the latest-sent segment acknowledged
    // and the reorder window, no longer than the timeout, so that a copy
    // merely reordered is not sent again at once.
    uint32_t RetransmitWait(const cDataSegment* segment) const;
    // Whether segment, transmitted, goes out again at now: its timeout has
    // run out, or it was overtaken and the round trip and reorder window
    // have passed (a loss is marked at that moment, not a tick after).
    // While resends have proved needless (the reorder window widened), a
    // timeout runs from the later of the segment's last copy and the latest
    // acknowledgement of the oldest segment in flight, as one timer that
    // each acknowledgement of new data restarts would: the path is
    // delivering, only late, and what it delivers after a later segment is
    // the reorder window's to judge.
    int ResendDue(const cDataSegment* segment, uint32_t now) const;
    // The retransmission timeout, doubled for each back-off in force, never
    // past RDP_MAX_BACKOFF_MS; at least RDP_HELD_MIN_TIMEOUT_MS while
    // resends have proved needless and a place in flight is free.
    uint32_t TimeoutWait() const;
    // What an overtaken segment waits past that round trip before it counts
    // as lost: nothing on a path that has not been seen to reorder; else a
    // quarter of the shortest round trip measured, wider while resends have
    // proved needless (RDP_REORDER_PERSIST).
    uint32_t ReorderWindow() const;
    // A resend proved needless: the path reorders further than the window.
    // Widens it, once a round trip.
    void Needless(uint32_t now);
    // Whether losses lead on this path: fewer than RDP_LOSS_LED_EIGHTHS
    // eighths of the resends acknowledged lately proved needless (before
    // any resend, none lead). Then an overtaken segment is lost at once (no
    // reorder window) and a resent one is judged by its last copy, as on a
    // path never seen to reorder. The rule is our own: it stands in for
    // RFC 8985's "no reordering seen", which a sender that gets one answer
    // a segment cannot see, since a held answer looks the same to it as a
    // held segment. Only resends that prove needless show that the path
    // delays copies rather than loses them; held answers that cost no
    // resend do not count.
    int LossLed() const;
    // A resent segment was acknowledged as a needed resend: a loss
    // recovered. Once a round trip, counts toward narrowing the window.
    void Recovered(uint32_t now);
    // The first copy of a resent segment was shown delivered, its
    // acknowledgement no sooner than late after it left: the round trip
    // that bounds the reorder window follows it (m_nReoSrtt8).
    void FirstCopyDelivered(uint32_t late);
    // Whether a segment sent after segment's last transmission (later, or
    // in the same millisecond with a higher number) has been acknowledged:
    // the path carried what followed it, so segment (or its
    // acknowledgement) was lost, and its wait ran out for that, not for a
    // timeout too short for the path.
    int Overtaken(const cDataSegment* segment) const;
    // Whether segment, never sent, may go out now that oldest is the
    // sequence number of the oldest segment not acknowledged: fewer than
    // RDP_MAX_IN_FLIGHT segments are in flight and it lies within
    // RDP_ACK_WINDOW of oldest.
    int MayGoFirst(const cDataSegment* segment, uint32_t oldest) const;
    // A request to connect came from the peer of this live connection: it
    // is answered as a repeat, and for RDP_PENDING_TIMEOUT_MS the peer's
    // data numbered from the start is watched (BeganAgain). A copy of the
    // first request, however late, changes nothing else.
    void Asked(uint32_t peerInit, uint32_t peerValue);
    // Whether data segment s, with its payload, shows that the peer began
    // a new connection since it asked: s lies in the first flight of a new
    // connection and this one took it a whole RDP_ACK_WINDOW ago, as it
    // took all the data since the request (any other data ends the watch).
    // Keeps a copy of the payload (for the new connection) and answers 1
    // once segments of RDP_BEGUN_NUMBERS numbers from the start have come:
    // one late copy, or two, of this connection's own first segments must
    // not end it. A peer that began again on a connection that took fewer
    // numbers is taken for the old one (as a repeated request always was),
    // unless it completed a new handshake since it asked (Handshook).
    int BeganAgain(uint32_t s, const unsigned char* payload, int length);
    // A SEG_ACK of low came while the channel is connected. While the peer
    // is watched (Asked) and no number with the low byte 0 has gone out, an
    // acknowledgement of 0 names no data: it answers the repeat of the
    // handshake's answer (initial value 0), so the peer completed a new
    // handshake, and its data numbered from the start shows a new
    // connection however few numbers this one took.
    void Handshook(unsigned char low);
    // Hands the copies BeganAgain kept to fresh, the peer's new connection,
    // as if received there (already acknowledged here).
    void PassBegun(cRdpDataChannel* fresh);
    // Takes ownership of payload. answer: send its SEG_ACK (never for a copy
    // a whole RDP_ACK_WINDOW behind the in-order number, unless a request
    // to connect again is being watched: see BeganAgain).
    void ReceiveReliable(uint32_t sequence, int length, unsigned char* payload, bool answer = true);
    // Queues a copy of an unreliable payload; a full queue drops its oldest
    // payloads to make room (counted as stale), so an owner that stops
    // reading for a while loses old positions, not the connection.
    void ReceiveUnreliableSegment(uint32_t sequence, const unsigned char* payload, int length);
    // A SEG_ACK for data: removes the one transmitted segment that low
    // names, the sequence number with that low byte among the RDP_ACK_WINDOW
    // numbers from the oldest segment not acknowledged; a byte outside them
    // (a late or repeated acknowledgement) removes nothing. A segment sent
    // once gives a round trip, which ends any back-off, unless again (the
    // acknowledgement follows another in its datagram: a repeat, sent later
    // than the segment arrived). Transmitted segments lead the list (the
    // driver sends first transmissions in sequence order), so the walk ends
    // at the first segment never sent: its work is bounded by the segments
    // in flight, whatever the length of the queue.
    void Acknowledge(unsigned char low, bool again = false);
    // A segment sent more than once has been acknowledged at now: a needless
    // resend when the acknowledgement came sooner than any round trip after
    // it, else a loss recovered, kept to tell a second acknowledgement.
    void ResentAcknowledged(const cDataSegment* segment, uint32_t now);
    // An acknowledgement that named nothing in flight: a second one of a
    // resent segment shows both copies arrived, the resend needless. Only
    // while oldest, the oldest segment not acknowledged, lies within
    // RDP_ACK_WINDOW of it: no number since with the same byte has been sent.
    void SecondAcknowledgement(unsigned char low, uint32_t oldest, uint32_t now);
    // Keeps a resent segment acknowledged at now, to tell a second
    // acknowledgement of it (twice: the first copy's is already in).
    void KeepResent(const cDataSegment* segment, uint32_t now, bool twice);
    void SentFirst(cDataSegment* segment);
    // A resend after the segment's wait ran out. A segment overtaken was
    // lost, and its resend is noted as a loss; any other resend is the
    // timeout expiring, which may back the channel off (BacksOff).
    void SentAgain(cDataSegment* segment);
    // Whether segment, not overtaken and going out again at now, backs the
    // channel off: its wait is the one in force, not yet at the ceiling,
    // and either the path has shown no loss for RDP_BACKOFF_QUIET_WAITS
    // waits (so the timeout is short for it) or no round trip has been
    // measured for RDP_BACKOFF_DROUGHT_WAITS (it slowed past the timeout,
    // or carries nothing).
    int BacksOff(const cDataSegment* segment, uint32_t now) const;
    // A round trip measured on a segment sent once: the smoothed round trip
    // and its deviation follow it, the timeout is set from them and the
    // back-off ends. One near the shortest measured and far below the
    // smoothed (a path that got faster) widens the deviation by an eighth
    // of what it would: the timeout never passes RFC 6298's.
    void RoundTrip(uint32_t sample);
    // Sends raw bytes to the peer: 1 on success.
    int SendTo(const void* bytes, int length);
    void SignalBoth();
    // The peer has sent more than the queues may hold, or stopped taking
    // what this side sends: SEG_RST to it, state 6 and both queues freed.
    void Overflow();
    // Whether a queue of entries payloads and bytes bytes has room for one
    // more of length bytes.
    int HasRoom(size_t entries, int bytes, int length) const;

    cRdpDriver* m_pDriver;
    uint32_t m_nNextSeq;
    uint32_t m_nPeerInit, m_nPeerValue;
    uint32_t m_nInOrder;
    sockaddr_in m_remote;
    char m_szHostName[128];
    int m_nState;
    uint32_t m_nTimeout;
    unsigned m_nRttSamples;
    // The smoothed round trip times 8 and its mean deviation times 4, in
    // milliseconds.
    int32_t m_nSrtt8, m_nRttVar4;
    // The smoothed round trip times 8 that bounds the reorder window: of the
    // segments timed, and of first copies a second acknowledgement (or one
    // sooner than any round trip after the resend) shows delivered, each
    // taken as no later than the first acknowledgement of its segment, so
    // never more than that copy's round trip. The timeout never learns from
    // those (either copy may have been answered first), but the timed
    // segments alone are the ones quick enough to beat their resends: on a
    // path that holds half its datagrams up to 200 ms they average a fifth
    // of its round trip, and a window bounded by them marks every held copy
    // lost.
    int32_t m_nReoSrtt8;
    // The shortest round trip measured, and that of the latest-sent segment
    // acknowledged, if it was sent once (a resent one keeps the one before).
    uint32_t m_nMinRtt, m_nRackRtt;
    // Back-offs in force, and when the latest began: a segment whose last
    // copy went out before it waited less than the wait now, so its resend
    // is no new expiry.
    int m_nBackoff;
    uint32_t m_nBackedOff;
    uint32_t m_nHighestSeq;
    uint32_t m_nLastUnrelSeq;
    uint32_t m_nNextUnrelSeq;
    uint32_t m_nKeepAliveCount;
    int m_nDuplicates, m_nResends, m_nQueued, m_nRelReceived, m_nUnrelSent, m_nUnrelReceived, m_nStale;
    int m_nRelBytesOut, m_nRelBytesIn, m_nUnrelBytesOut, m_nUnrelBytesIn;
    uint32_t m_nLastSend, m_nLastRecv, m_nCloseTick, m_nCreateTick;
    // The first transmission of the latest-sent segment acknowledged: the
    // path has carried a segment sent then (a resent one may have been
    // acknowledged for any of its copies, so its first counts: a late ack
    // of the first copy taken for the resend's would make every segment
    // sent before the resend lost whenever the path slows).
    uint32_t m_nAckedSent;
    // Its sequence number: of segments first sent in the same millisecond,
    // the higher number went out later.
    uint32_t m_nAckedSeq;
    // When a segment sent once was last acknowledged (a round trip), and
    // when a segment overtaken last went out again (a loss).
    uint32_t m_nSampledAt, m_nLossAt;
    // When the oldest segment in flight was last acknowledged: the list's
    // head moved on (ResendDue).
    uint32_t m_nOldestAckedAt;
    // The highest sequence number acknowledged, and whether the path has
    // been seen to reorder: a segment sent once acknowledged after a higher
    // one, or a resend proved needless.
    uint32_t m_nHighAcked;
    bool m_bReordered;
    // The reorder window's steps (1: none added), the round trips of
    // recovery left before it narrows, and when it last changed or counted.
    int m_nReoMult, m_nReoPersist;
    // The share of resends that proved needless (LossLed).
    int32_t m_nNeedless;
    uint32_t m_nReoGrownAt, m_nReoCountedAt;
    // Resent segments acknowledged lately, in a ring: their sequence
    // numbers (0: none, the first a peer sends is 2), when they were
    // acknowledged, whether a second acknowledgement has been seen, and
    // when their first copy went out.
    struct tResentAck
    {
        uint32_t seq;
        uint32_t at;
        bool twice;
        uint32_t firstTx;
    };
    tResentAck m_resentAcks[RDP_RESENT_KEPT];
    int m_nResentNext;
    // When the server-side handshake completed.
    uint32_t m_nDoneTick;
    // The peer asked to connect again (Asked): when, with the values of its
    // request, and the segments numbered from the start that came since.
    bool m_bAsked;
    // Since it asked, the peer has answered the repeat of the handshake's
    // answer: it completed a new handshake (Handshook).
    bool m_bHandshook;
    uint32_t m_nAskedAt, m_nAskedInit, m_nAskedValue;
    std::list<tNetRx> m_begun;
    // Handed out by Listen or made by a connect: the owner takes what it
    // receives.
    int m_nClaimed;
    // Payload bytes in the reliable and unreliable receive queues.
    int m_nRxBytes, m_nUnrelRxBytes;
    CRITICAL_SECTION m_segLock, m_rxLock;
    HANDLE m_hDataReady, m_hSendWindow;
    typedef tNetRx tRx;
    std::list<tRx> m_rxQueue;
    int m_nUnacked;
    std::list<tRx> m_unrelQueue;
};
