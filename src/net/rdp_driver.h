#pragma once
// The UDP driver: one socket, the segment wire format, the handshake, the
// per-process send-rate limit and the service pass.
#include <cstdint>
#include <vector>

#include "net/lan_driver.h"
#include "platform/winsock.h"

class cRdpDataChannel;

enum
{
    SEG_SYN = 1, SEG_SYN_ACK = 2, SEG_ACK = 3, SEG_DATA = 4, SEG_RST = 5, SEG_NUL = 6, SEG_NUL_ACK = 7,
    SEG_RESEND = 8, SEG_DATA_UNRELIABLE = 9, SEG_SERVERINFO_REQUEST = 10, SEG_SERVERINFO = 11,
    RDP_HANDSHAKE_VALUE = 512,
    RDP_MAX_IN_FLIGHT = 12,
    RDP_MAX_PENDING = 64,
    RDP_PENDING_TIMEOUT_MS = 15000,
    RDP_MAX_SERVER_RECORDS = 256,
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
    int GetServerInfo(tServerInfo* out) override;
    int RequestServerList(int port, const char* host) override;
    int QueryInfo(int id, void* out, unsigned size) override;

    // Parses one segment of a datagram from sender: the bytes consumed, or 0
    // to stop the datagram.
    int ParseSegment(const sockaddr_in& sender, const unsigned char* bytes, int length);
    void PacketDispatcher();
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

private:
    int OpenSocket();
    void CloseSocket();
    // Allows address reuse and binds the socket to any local address on port.
    int BindAny(int port);
    int ResolveTarget(const char* host, int port, char* name);
    cRdpDataChannel* FindChannel(const sockaddr_in& sender);
    int IsThisHost(uint32_t address);
    int SendRaw(const void* bytes, int length, const sockaddr_in& to);
    cRdpDataChannel* MakeClientChannel(const unsigned char* synAck, const char* name);
    int ReadOne(sockaddr_in* from, unsigned waitMicroseconds);
    void Drop(std::vector<cRdpDataChannel*>& list, cRdpDataChannel* channel);
};
