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
    // 0 when the peer is dead.
    int KeepAlive();
    // Takes ownership of payload.
    void ReceiveReliable(uint32_t sequence, int length, unsigned char* payload);
    void ReceiveUnreliableSegment(uint32_t sequence, const unsigned char* payload, int length);
    void Acknowledge(unsigned char low);
    void SentFirst(cDataSegment* segment);
    void SentAgain(cDataSegment* segment);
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
    uint32_t m_nHighestSeq;
    uint32_t m_nLastUnrelSeq;
    uint32_t m_nNextUnrelSeq;
    uint32_t m_nKeepAliveCount;
    int m_nDuplicates, m_nResends, m_nQueued, m_nRelReceived, m_nUnrelSent, m_nUnrelReceived, m_nStale;
    int m_nRelBytesOut, m_nRelBytesIn, m_nUnrelBytesOut, m_nUnrelBytesIn;
    uint32_t m_nLastSend, m_nLastRecv, m_nCloseTick, m_nCreateTick;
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
