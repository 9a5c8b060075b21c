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
    // Each retransmission of one segment waits twice as long as the one
    // before (from at least RDP_MIN_BACKOFF_MS), up to this.
    RDP_MIN_BACKOFF_MS = 10,
    RDP_MAX_BACKOFF_MS = 4000,
    // The retransmission timeout: the smoothed round trip plus four times
    // its mean deviation, never less than the round trip plus this, nor less
    // than the floor.
    RDP_MIN_TIMEOUT_MARGIN_MS = 10,
    RDP_MIN_TIMEOUT_MS = 10,
    // Resent segments whose acknowledgement is remembered, to recognise a
    // second one.
    RDP_RESENT_KEPT = 16,
    // An acknowledgement carries only the low byte of a sequence number: it
    // names the one number of this many that follow the oldest segment not
    // yet acknowledged. No segment beyond them goes out, so a byte names no
    // more than one segment in flight, and the bytes of the other half
    // (acknowledgements of segments already gone) name none.
    RDP_ACK_WINDOW = 128,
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
    // transmission of the segment after its first, capped at
    // RDP_MAX_BACKOFF_MS (never below the timeout). A segment sent no later
    // than another that has been acknowledged since waits only the timeout:
    // the path carried the later one, so this one was lost, and a loss
    // burst that has ended costs no more than a round trip once a segment
    // gets through. An acknowledgement of a segment sent earlier proves
    // nothing of the later ones (their own acknowledgements may still be on
    // their way), so it leaves their back-off alone.
    uint32_t RetransmitWait(const cDataSegment* segment) const;
    // Whether a segment sent no earlier than segment's last transmission has
    // been acknowledged.
    int Overtaken(const cDataSegment* segment) const;
    // Whether segment, never sent, may go out now that oldest is the
    // sequence number of the oldest segment not acknowledged: fewer than
    // RDP_MAX_IN_FLIGHT segments are in flight and it lies within
    // RDP_ACK_WINDOW of oldest.
    int MayGoFirst(const cDataSegment* segment, uint32_t oldest) const;
    // Takes ownership of payload.
    void ReceiveReliable(uint32_t sequence, int length, unsigned char* payload);
    // Queues a copy of an unreliable payload; a full queue drops its oldest
    // payloads to make room (counted as stale), so an owner that stops
    // reading for a while loses old positions, not the connection.
    void ReceiveUnreliableSegment(uint32_t sequence, const unsigned char* payload, int length);
    // A SEG_ACK for data: removes the one transmitted segment that low
    // names, the sequence number with that low byte among the RDP_ACK_WINDOW
    // numbers from the oldest segment not acknowledged; a byte outside them
    // (a late or repeated acknowledgement) removes nothing, and names one
    // of the numbers just behind for AcknowledgedAgain. Transmitted
    // segments lead the list (the driver sends first transmissions in
    // sequence order), so the walk ends at the first segment never sent:
    // its work is bounded by the segments in flight, whatever the length of
    // the queue.
    void Acknowledge(unsigned char low);
    void SentFirst(cDataSegment* segment);
    void SentAgain(cDataSegment* segment);
    // A round trip measured on a copy of a segment known to be the one
    // acknowledged: the smoothed round trip and its deviation follow it,
    // and the timeout is set from them.
    void RoundTrip(uint32_t sample);
    // An acknowledgement of sequence, acknowledged before: when it was
    // resent, the resend was needless, and the first acknowledgement gives
    // the round trip of its first copy.
    void AcknowledgedAgain(uint32_t sequence);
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
    // The latest segments acknowledged after more than one transmission: a
    // later acknowledgement of one of them may show that its first copy
    // arrived, and when.
    struct tResent
    {
        uint32_t sequence, firstTx, lastTx, acknowledged;
    };
    tResent m_resent[RDP_RESENT_KEPT];
    int m_nResentNext;
    uint32_t m_nHighestSeq;
    uint32_t m_nLastUnrelSeq;
    uint32_t m_nNextUnrelSeq;
    uint32_t m_nKeepAliveCount;
    int m_nDuplicates, m_nResends, m_nQueued, m_nRelReceived, m_nUnrelSent, m_nUnrelReceived, m_nStale;
    int m_nRelBytesOut, m_nRelBytesIn, m_nUnrelBytesOut, m_nUnrelBytesIn;
    uint32_t m_nLastSend, m_nLastRecv, m_nCloseTick, m_nCreateTick;
    // The first transmission of the latest-sent segment acknowledged: the
    // path has carried a segment sent then (a resent one may have been
    // acknowledged for any of its copies, so its first counts).
    uint32_t m_nAckedSent;
    // When the server-side handshake completed.
    uint32_t m_nDoneTick;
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
