#pragma once
// The UDP driver: one socket, the segment wire format, the handshake, the
// per-process send-rate limit and the service pass.
#include <cstdint>
#include <vector>

#include "net/lan_driver.h"
#include "net/rdp_answer_limit.h"
#include "platform/winsock.h"

class cRdpDataChannel;

enum
{
    SEG_SYN = 1, SEG_SYN_ACK = 2, SEG_ACK = 3, SEG_DATA = 4, SEG_RST = 5, SEG_NUL = 6, SEG_NUL_ACK = 7,
    SEG_RESEND = 8, SEG_DATA_UNRELIABLE = 9, SEG_SERVERINFO_REQUEST = 10, SEG_SERVERINFO = 11,
    RDP_HANDSHAKE_VALUE = 512,
    RDP_MAX_IN_FLIGHT = 12,
    RDP_MAX_PENDING = 64,
    // Unfinished handshakes, and finished ones the game has not taken, are
    // given up after the closing wait.
    RDP_PENDING_TIMEOUT_MS = 15000,
    RDP_MAX_SERVER_RECORDS = 256,
    // Receive work of one service pass: what is left waits in the socket
    // for the next pass (a full socket buffer drops the newest).
    RDP_MAX_DATAGRAMS_PER_PASS = 256,
    RDP_MAX_SEGMENTS_PER_PASS = 1024,
    // Segments parsed of one datagram; this system sends one a datagram.
    RDP_MAX_SEGMENTS_PER_DATAGRAM = 16,
    // What MayAnswer is asked about.
    RDP_ANSWER_PEER = 0,          // a connection the game has taken
    RDP_ANSWER_STRANGER = 1,      // anyone else, an answer that makes or keeps a connection
    RDP_ANSWER_INFORMATION = 2,   // server information, to anyone
    // The largest server information a UDP datagram carries after its
    // 3-byte head.
    RDP_MAX_SERVER_INFO = 65507 - 3,
    // The receive buffer: the largest datagram fits.
    RDP_RECEIVE_BUFFER = 65536,
};

class cRdpDriver : public cLanDriver
{
public:
    explicit cRdpDriver(int bandwidth);
    ~cRdpDriver() override;

    cLanDataChannel* Listen(int port, int maxClients) override;
    void StopListening() override;
    cLanDataChannel* Connect(const char* host, int port) override;
    void RxTx() override;
    int StartConnect(const char* host, int port) override;
    int UpdateConnectStatus(cLanDataChannel** out) override;
    // As the base, but 0 for information larger than RDP_MAX_SERVER_INFO,
    // which could never be sent.
    int SetServerInfo(const void* data, int len) override;
    int GetServerInfo(tServerInfo* out) override;
    int RequestServerList(int port, const char* host) override;
    int QueryInfo(int id, void* out, unsigned size) override;

    // Parses one segment of a datagram from sender: the bytes consumed, or 0
    // to stop the datagram.
    int ParseSegment(const sockaddr_in& sender, const unsigned char* bytes, int length);
    // Parses the segments of one datagram, at most
    // RDP_MAX_SEGMENTS_PER_DATAGRAM of them; a sender without a channel is
    // heard until a segment of it asks for an answer. The segments parsed.
    int ParseDatagram(const sockaddr_in& sender, const unsigned char* bytes, int length);
    void PacketDispatcher();
    // Sends what is due on every connected channel, sweeping the channels
    // one segment at a time.
    void Transmit();
    void PacketReceiver();
    void DumpStatistics();
    // The per-second reliable byte budget of one channel.
    static unsigned SendBudget(int bandwidth, unsigned channels);
    // Test hook: resets the process-wide send-rate counter.
    static void ResetSendRate();

    // The search socket's port, 7778 unless set.
    static int s_nSearchPort;

    int m_nPort;
    char m_szRemoteName[128];
    SOCKET m_socket;
    int m_nListening;
    sockaddr_in m_server;
    int m_nWin2000;
    unsigned char* m_pRxBuf;
    int m_nRxBufSize, m_nRxLength;
    int m_nMaxClients;
    int m_nHandshake;
    std::vector<cRdpDataChannel*> m_connected;
    std::vector<cRdpDataChannel*> m_pending;
    int m_nSearchSocket;
    int m_nSearching;
    int m_nNewConnection;
    int m_nResends, m_nSent, m_nReceived, m_nReadRequests, m_nConnRequests, m_nRefused, m_nAccepted, m_nReserved;
    int m_nBandwidth;
    int m_nSynOutstanding, m_nTries;
    uint32_t m_nLastSyn;
    // The port Listen last failed to bind (-1: none since the last success).
    int m_nBindFailedPort;
    // The receive work of the last service pass: datagrams read and
    // segments parsed (each within its RDP_MAX_*_PER_PASS bound).
    int m_nPassDatagrams, m_nPassSegments;

    // Answers to senders without a taken connection.
    cRdpAnswerLimit m_answers;
    // The datagram being parsed has asked for its answer (kinds other than
    // data acknowledgements answer once a datagram).
    int m_nDatagramAnswered;
    // The place of the segment being parsed in its datagram, from 1; 0
    // for a segment parsed on its own.
    int m_nInDatagram;
    // Whether sender may have another reply of replyBytes: one a datagram,
    // and for RDP_ANSWER_STRANGER and RDP_ANSWER_INFORMATION within the
    // limits of m_answers for their kind; counts it when so.
    int MayAnswer(const sockaddr_in& sender, int replyBytes, int kind);
    // RDP_ANSWER_PEER for a channel the game has taken, else
    // RDP_ANSWER_STRANGER.
    static int AnswerKind(const cRdpDataChannel* channel);
    // Completed channels that wait in the pending list for Listen.
    int WaitingCount() const;

private:
    // A channel with segments to send in this service pass: the sequence
    // number of its oldest segment not acknowledged (the list is in
    // sequence order and acknowledged segments leave it), and whether the
    // pass is done with it.
    struct tJoined
    {
        cRdpDataChannel* channel;
        uint32_t oldest;
        bool done;
    };
    std::vector<tJoined> m_joined;

    int OpenSocket();
    void CloseSocket();
    // Binds the socket to any local address on port, so that no other
    // socket can share the port while it is open.
    int BindAny(int port);
    int ResolveTarget(const char* host, int port, char* name);
    cRdpDataChannel* FindChannel(const sockaddr_in& sender);
    int IsThisHost(uint32_t address);
    int SendRaw(const void* bytes, int length, const sockaddr_in& to);
    cRdpDataChannel* MakeClientChannel(const unsigned char* synAck, const char* name);
    int ReadOne(sockaddr_in* from, unsigned waitMicroseconds);
    void Drop(std::vector<cRdpDataChannel*>& list, cRdpDataChannel* channel);
    // The handshake of a pending channel has completed: it queues for
    // Listen behind those that completed before it.
    void Complete(cRdpDataChannel* channel);
    // Drops pending channels whose handshake never completed, or that
    // completed and were not taken, RDP_PENDING_TIMEOUT_MS on; the latter
    // hear SEG_RST.
    void ExpirePending(uint32_t now);
    // A segment came to channel, which this side has closed: SEG_RST again,
    // and the channel lingers on from now.
    void ClosedAnswer(cRdpDataChannel* channel);
    // The peer of channel asked to connect again and its data shows that it
    // began a new connection (cRdpDataChannel::BeganAgain): channel is
    // closed (its owner, if any, sees it disconnected) and leaves the
    // driver's lists, and the new connection, complete, waits for Listen
    // with the segments that showed it.
    void BeginAgain(cRdpDataChannel* channel);
    // Room in the pending list for one more channel: a full list drops its
    // oldest unfinished handshake; 0 when none is left to drop.
    int PendingRoom();
    // Whether a segment of length bytes could open channel, which waits for
    // its handshake: a request, the handshake's acknowledgement, or data
    // numbered as a new connection's first flight. Beside closed, a closed
    // connection of the same peer, that data must also lie within what
    // closed took: its peer's own data would come after.
    static int Opens(const cRdpDataChannel* channel, const cRdpDataChannel* closed, const unsigned char* bytes,
                     int length);
    // The connection this side closed whose peer is sender, if it lingers.
    cRdpDataChannel* FindClosing(const sockaddr_in& sender);
    // A segment that needs a connection came from sender, which has no
    // channel: SEG_RST to it, under the limits for strangers.
    void Unknown(const sockaddr_in& sender);
};
