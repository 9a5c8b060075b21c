#pragma once
// The in-process loopback: one server-side and one client-side channel per
// process, held module-wide and shared by the server's and the client's
// drivers. Segments keep the UDP wire layout but travel through memory, so
// nothing is lost, acknowledged or resent. Server-information queries go
// through a UDP driver of the loopback driver's own.
#include <cstdint>
#include <list>

#include "net/data_buffer.h"
#include "net/lan_driver.h"

class cRdpDriver;
class cLocalDriver;

enum
{
    LOCAL_CLOSED = 1,
    LOCAL_CONNECTED = 5,
    LOCAL_BUFFER_STEP = 32768,
};

class cLocalDataChannel : public cLanDataChannel
{
public:
    // State 1, sequence 0, four empty buffers.
    explicit cLocalDataChannel(cLocalDriver* driver);
    // Leaves the module-wide variable that names it; frees what it queued.
    ~cLocalDataChannel() override;

    int SendReliable(cDataSegment* segment, unsigned* sequence) override;
    unsigned char* Receive(int* length) override;
    unsigned char* ReceiveUnreliable(int* length) override;
    // 0 for 7 bytes or fewer, or a length other than the u16 at byte 5
    // plus 7 (logged); bytes 1-4 become 0; queued while connected.
    int SendUnreliable(unsigned char* segment, unsigned length) override;
    // State 1; the peer's channel is not told.
    int Close() override;
    int QueryInfo(int, void*, unsigned) override { return 0; }
    int IsDisconnected() override { return m_nState != LOCAL_CONNECTED; }
    // "127.0.0.1", address and port 65535.
    int GetRemoteInfo(tRemoteInfo* out) override;
    int IsLocalConnection() override { return 1; }

    // Parses one received buffer into the receive queues: segment after
    // segment from the start. Unknown types are logged and skipped a byte
    // at a time; a segment that runs past the end stops the parse. side
    // names the receiver in the log ("SERVER" or "CLIENT").
    void ParseBuffer(cDataBuffer& buffer, const char* side);
    int ReliableQueued() const { return static_cast<int>(m_rxQueue.size()); }
    int UnreliableQueued() const { return static_cast<int>(m_unrelQueue.size()); }

    int m_nState;
    uint32_t m_nNextSeq;
    cDataBuffer m_inReliable, m_inUnreliable, m_outReliable, m_outUnreliable;
    cLocalDriver* m_pDriver;

private:
    typedef tNetRx tRx;
    std::list<tRx> m_rxQueue;
    std::list<tRx> m_unrelQueue;
};

class cLocalDriver : public cLanDriver
{
public:
    // Clears the process's connection-requested and -accepted flags.
    explicit cLocalDriver(int bandwidth);
    // Destroys the loopback channels this driver made, then the search driver.
    ~cLocalDriver() override;

    // Marks this driver the server. While a connection request stands and
    // has not been answered, makes the server-side channel (connected) and
    // returns it; null otherwise. One channel per request.
    cLanDataChannel* Listen(int port, int maxClients) override;
    void StopListening() override {}
    // Only the step-wise connection exists: null.
    cLanDataChannel* Connect(const char*, int) override { return nullptr; }
    // Transmits this side's queued segments, carries both directions when
    // both channels exist, parses what this side received, services the
    // search driver.
    void RxTx() override;
    // 1 for the host "127.0.0.1" (any case): a connection is requested.
    int StartConnect(const char* host, int port) override;
    // 0 after 10 tries (*out null); 1 with *out the client-side channel
    // once the server accepted; 1 while waiting.
    int UpdateConnectStatus(cLanDataChannel** out) override;
    int GetServerInfo(tServerInfo* out) override;
    // Asks through the search driver (a UDP driver made on first use): 1.
    int RequestServerList(int port, const char* host) override;

    int m_nServer;
    int m_nPort;
    char m_szHostName[128];
    int m_nTries;
    cRdpDriver* m_pSearch;
};

// The process's loopback state, for the tests and the demo.
struct tLoopbackState
{
    int requested;
    int accepted;
    cLocalDataChannel* client;
    cLocalDataChannel* server;
};
tLoopbackState GetLoopbackState();
