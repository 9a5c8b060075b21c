#pragma once
// The transport contracts of the network layer: a driver owns one endpoint
// and its connections, a data channel is one connection, and a segment list
// holds the channel's outgoing reliable segments for the driver to walk.
#include <cstdint>
#include <list>

class cLanDataChannel;

// One outgoing reliable segment; the bytes are a complete data segment
// ready for the wire.
class cDataSegment
{
public:
    cDataSegment() : m_nSeq(0xFFFFFFFFu), m_nTxCount(0), m_nLastTx(0xFFFFFFFFu), m_nFirstTx(0xFFFFFFFFu) {}
    virtual ~cDataSegment() {}
    // Bytes to transmit (0 here).
    virtual int GetSize() { return 0; }
    // Those bytes (null here).
    virtual unsigned char* GetData() { return nullptr; }

    uint32_t m_nSeq;       // reliable sequence number, -1 until stamped
    int m_nTxCount;        // transmissions so far; 0 = never sent, can not be acknowledged
    uint32_t m_nLastTx;    // tick of the last transmission
    uint32_t m_nFirstTx;   // tick of the first transmission
};

// The channel's outgoing reliable segments with a cursor. Walk: it = Begin();
// while (it != End()) { Get() ...; it = Next() or Acknowleadge(); }.
class cSegmentList
{
public:
    typedef void* iterator;
    cSegmentList() : m_pChannel(nullptr) {}
    virtual ~cSegmentList() {}
    virtual iterator Begin() { return nullptr; }
    virtual iterator End() { return nullptr; }
    // The segment under the cursor.
    virtual cDataSegment* Get() { return nullptr; }
    // Leaves the segment in place and moves on.
    virtual iterator Next() { return nullptr; }
    // What a closing channel asks of its list.
    virtual void Clear() {}
    virtual int Size() { return 0; }
    // Removes the segment under the cursor and moves on.
    virtual iterator Acknowleadge() { return nullptr; }

    void SetChannel(cLanDataChannel* channel) { m_pChannel = channel; }

protected:
    cLanDataChannel* m_pChannel;
};

// One discovered server.
struct tServerInfo
{
    char szHostName[64];     // NUL-terminated
    uint32_t nAddr;          // network byte order
    int nPort;               // host byte order
    unsigned char* pData;    // tracked block owned by the record, or null
    int nSize;
};
// Frees the payload and clears the pointer.
void ClearServerInfo(tServerInfo& info);

struct tRemoteInfo
{
    char szHostName[128];
    uint32_t nAddr;   // network byte order
    int nPort;        // host byte order
};

// Statistics identifiers of QueryInfo.
enum
{
    NETSTAT_CONNECTED = 1, NETSTAT_CONN_REQUESTS = 2, NETSTAT_CONN_REFUSED = 3, NETSTAT_CONN_ACCEPTED = 4,
    NETSTAT_RESERVED = 5, NETSTAT_BANDWIDTH = 6, NETSTAT_CLIENT_LIMIT = 7,
    NETSTAT_NONE = 8, NETSTAT_DUPLICATES = 9, NETSTAT_RESENDS = 10, NETSTAT_BYTES_IN = 11, NETSTAT_BYTES_OUT = 12,
    NETSTAT_SEGS_QUEUED = 13, NETSTAT_DATA_IN = 14, NETSTAT_REL_BYTES_IN = 15, NETSTAT_UNREL_BYTES_IN = 16,
    NETSTAT_REL_BYTES_OUT = 17, NETSTAT_UNREL_BYTES_OUT = 18, NETSTAT_UNACKED = 19, NETSTAT_STALE = 20,
};

class cLanDataChannel
{
public:
    cLanDataChannel() : m_pSegList(nullptr), m_nKeepAlive(0) {}
    virtual ~cLanDataChannel() {}
    // Only while connected: stamps the segment (next sequence number, also
    // through sequence; count 0, both times now). 0 when not connected.
    virtual int SendReliable(cDataSegment*, unsigned*) { return 0; }
    // The next received reliable payload (a tracked block the caller frees)
    // and its length, or null.
    virtual unsigned char* Receive(int*) { return nullptr; }
    virtual unsigned char* ReceiveUnreliable(int*) { return nullptr; }
    // Sends one complete unreliable data segment at once (bytes 1-4 filled
    // in here); 0 when malformed or not connected.
    virtual int SendUnreliable(unsigned char*, unsigned) { return 0; }
    // Ends the connection; 1.
    virtual int Close() { return 0; }
    // One statistic as 32 bits; 0 for a short buffer or a foreign id.
    virtual int QueryInfo(int, void*, unsigned) { return 0; }
    virtual int IsDisconnected() { return 0; }
    // Fills *out; 0.
    virtual int GetRemoteInfo(tRemoteInfo*) { return 0; }
    virtual int IsLocalConnection() { return 0; }

    // Attaches the owner's list of outgoing reliable segments.
    void SetSegList(cSegmentList* list);

    cSegmentList* m_pSegList;
    int m_nKeepAlive;   // nonzero: keep-alive segments and dead-peer detection
};

class cLanDriver
{
public:
    cLanDriver();
    // Frees the answer block and every listed server's payload.
    virtual ~cLanDriver();
    virtual int Control(int) { return 0; }
    // Opens the endpoint on the first call; each call hands out one newly
    // connected channel or null.
    virtual cLanDataChannel* Listen(int, int) { return nullptr; }
    virtual void StopListening() {}
    // Connects and waits; null on failure.
    virtual cLanDataChannel* Connect(const char*, int) { return nullptr; }
    // One service pass: transmit, then receive and parse.
    virtual void RxTx() {}
    // 1 when an attempt started.
    virtual int StartConnect(const char*, int) { return 0; }
    // 0 failed (*out null); 1 still trying (*out untouched) or connected (*out set).
    virtual int UpdateConnectStatus(cLanDataChannel**) { return 0; }
    // The answer to information requests: {11, u16 len, data}. 0 when len is
    // negative or above 65532 (the length field would wrap).
    virtual int SetServerInfo(const void* data, int len);
    // Moves the oldest record to *out (the caller owns its payload): 1, or 0.
    virtual int GetServerInfo(tServerInfo* out);
    // Appends a copy unless the address is listed already (any port).
    virtual void AddServerInfo(const tServerInfo* info);
    virtual int RequestServerList(int, const char*) { return 0; }
    virtual void ClearServerInfoList();
    virtual int QueryInfo(int, void*, unsigned) { return 0; }

    int m_nIgnoreRemotes;
    unsigned char* m_pServerInfo;
    int m_nServerInfoSize;
    std::list<tServerInfo> m_serverList;
    void (*m_pRequestHook)();
};

// ---- payloads a channel has received and queued for its owner
// One payload: its sequence number (reliable data only), length and
// tracked block.
struct tNetRx
{
    uint32_t seq;
    int length;
    unsigned char* data;
};
// Takes the first payload of the queue: its block (the caller frees it),
// its length through length; null for an empty queue.
unsigned char* NetTakeFirst(std::list<tNetRx>& queue, int* length);
// Frees every queued block and empties the queue.
void NetFreeQueue(std::list<tNetRx>& queue);

// The network log: level 0 always passes, levels above 10 are dropped; the
// message goes to the file (NetLogPath) and debug channel 15, each but the
// channel prefixed with "[thread id] ".
void LogMsg(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The network log's file, "NET.log" unless set (the text is copied).
void SetNetLogPath(const char* path);
const char* NetLogPath();
