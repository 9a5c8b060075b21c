// The in-process loopback driver and its channels.
#include "net/local_driver.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "net/rdp_driver.h"
#include "net/wire_bytes.h"
#include "platform/mm_timer.h"

namespace
{
// The one loopback connection of the process.
int g_loopRequested = 0;
// Together with g_loopRequested this forms the handshake. StartConnect sets requested, Listen
// answers with the server channel and sets accepted, and UpdateConnectStatus then makes the client
// channel and clears requested. Accepted goes back to 0 only when a cLocalDriver is constructed.
int g_loopAccepted = 0;
cLocalDataChannel* g_loopClient = nullptr;
cLocalDataChannel* g_loopServer = nullptr;

// The handshake segments, never written by the loopback itself, are
// reported on this channel; the others on channel 0.
const int kLoopbackHandshakeChannel = 5;

unsigned char* LoopbackCopy(const unsigned char* bytes, int n)
{
    // An empty payload still gets a one-byte block, because a null result from Receive means that
    // the queue is empty.
    unsigned char* block = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(n ? static_cast<size_t>(n) : 1));
    if (n)
        memcpy(block, bytes, static_cast<size_t>(n));
    return block;
}

// Appends what from holds to the end of to and empties from.
void LoopbackCarry(cDataBuffer& from, cDataBuffer& to)
{
    if (from.GetSize() <= 0)
        return;
    // The target may still hold bytes its owner has not parsed, for instance after several server
    // passes without a client pass, so new data must go behind them.
    to.Seek(0, 2);
    // A refused growth keeps the bytes for the next pass.
    if (to.Write(from.GetBuf(), from.GetSize()))
        from.Rewind();
}
}   // namespace

tLoopbackState GetLoopbackState()
{
    return tLoopbackState{g_loopRequested, g_loopAccepted, g_loopClient, g_loopServer};
}

// ---- channel ----------------------------------------------------------------------------------

cLocalDataChannel::cLocalDataChannel(cLocalDriver* driver)
    : m_nState(LOCAL_CLOSED), m_nNextSeq(0), m_inReliable(LOCAL_BUFFER_STEP), m_inUnreliable(LOCAL_BUFFER_STEP),
      m_outReliable(LOCAL_BUFFER_STEP), m_outUnreliable(LOCAL_BUFFER_STEP), m_pDriver(driver)
{
}

cLocalDataChannel::~cLocalDataChannel()
{
    GUARD_BEGIN("cLocalDataChannel::~cLocalDataChannel");
    // Each variable is cleared only if it still names this channel, so destroying an old channel
    // late does not wipe out its successor. The clearing also keeps the driver's destructor from
    // deleting a channel its user has already destroyed.
    if (g_loopClient == this)
        g_loopClient = nullptr;
    if (g_loopServer == this)
        g_loopServer = nullptr;
    NetFreeQueue(m_rxQueue);
    NetFreeQueue(m_unrelQueue);
    GUARD_END;
}

// Only stamps the segment; no bytes move here. RxTx later finds it by walking m_pSegList, where a
// transmission count of 0 marks it as unsent. The first segment of a channel gets sequence 0, the
// next 1.
int cLocalDataChannel::SendReliable(cDataSegment* segment, unsigned* sequence)
{
    GUARD_BEGIN("cLocalDataChannel::SendReliable");
    if (m_nState != LOCAL_CONNECTED || !segment)
        return 0;
    uint32_t now = GetTickCount();
    segment->m_nTxCount = 0;
    segment->m_nSeq = m_nNextSeq;
    segment->m_nFirstTx = segment->m_nLastTx = now;
    if (sequence)
        *sequence = m_nNextSeq;
    ++m_nNextSeq;
    return 1;
    GUARD_END;
}

unsigned char* cLocalDataChannel::Receive(int* length)
{
    GUARD_BEGIN("cLocalDataChannel::Receive");
    // Payloads still queued when the channel closes can no longer be read; they stay allocated
    // until the destructor frees them.
    return m_nState == LOCAL_CONNECTED ? NetTakeFirst(m_rxQueue, length) : nullptr;
    GUARD_END;
}

unsigned char* cLocalDataChannel::ReceiveUnreliable(int* length)
{
    GUARD_BEGIN("cLocalDataChannel::ReceiveUnreliable");
    return m_nState == LOCAL_CONNECTED ? NetTakeFirst(m_unrelQueue, length) : nullptr;
    GUARD_END;
}

int cLocalDataChannel::SendUnreliable(unsigned char* segment, unsigned length)
{
    GUARD_BEGIN("cLocalDataChannel::SendUnreliable");
    // The head takes 7 bytes (type 1, sequence 4, length 2), so at least one payload byte is
    // required. The upper bound keeps the later casts to int from going negative.
    if (!segment || length <= 7 || length > 0x7FFFFFFFu)
        return 0;
    // A length field of 20 calls for a segment of exactly 27 bytes.
    unsigned expected = WireU16(segment + 5) + 7;
    if (length != expected)
    {
        cDebugSystem::SendToLog(CH_NET, "SendUnreliable: Invalid segment size %d (should be %d)\n",
                                static_cast<int>(length), static_cast<int>(expected));
        return 0;
    }
    // Written into the caller's own buffer, and before the state check, so the bytes change even
    // when the call then returns 0 for a closed channel.
    PutWireU32(segment + 1, 0);
    if (m_nState != LOCAL_CONNECTED)
        return 0;
    return m_outUnreliable.Write(segment, static_cast<int>(length));
    GUARD_END;
}

int cLocalDataChannel::Close()
{
    GUARD_BEGIN("cLocalDataChannel::Close");
    // From here on RxTx neither transmits nor parses for this channel, and IsDisconnected reports
    // 1.
    m_nState = LOCAL_CLOSED;
    if (m_pSegList)
        m_pSegList->Clear();
    return 1;
    GUARD_END;
}

// Returns 0 whether or not *out was filled, so the result says nothing about success.
int cLocalDataChannel::GetRemoteInfo(tRemoteInfo* out)
{
    GUARD_BEGIN("cLocalDataChannel::GetRemoteInfo");
    if (!out)
        return 0;
    snprintf(out->szHostName, sizeof(out->szHostName), "%s", "127.0.0.1");
    out->nAddr = 65535;
    out->nPort = 65535;
    return 0;
    GUARD_END;
}

// The read cursor drives the parse: one type byte, then for data a 6-byte head and n payload
// bytes. A reliable segment with 3 payload bytes thus takes 1 + 6 + 3 = 10 bytes, and the next
// type is read right after it. Payloads are copied into blocks of their own, so the queues do not
// depend on the buffer once it is emptied.
void cLocalDataChannel::ParseBuffer(cDataBuffer& buffer, const char* side)
{
    GUARD_BEGIN("cLocalDataChannel::ParseBuffer");
    buffer.ResetPos();
    int got = 0;
    while (const unsigned char* type = buffer.Read(1, &got))
    {
        switch (*type)
        {
        case 4:   // SEG_DATA: u32 sequence, u16 n, n bytes
        case 9:   // SEG_DATA_UNRELIABLE: the same head
        {
            const unsigned char* head = buffer.Read(6, &got);
            if (!head || got < 6)
                return;
            int n = static_cast<int>(WireU16(head + 4));
            // With n = 0 nothing is read, so a null pointer here is an error only when payload
            // bytes were announced.
            const unsigned char* bytes = n ? buffer.Read(n, &got) : nullptr;
            if (n && (!bytes || got < n))
                return;
            tRx rx = {WireU32(head), n, LoopbackCopy(bytes, n)};
            if (*type == 4)
                m_rxQueue.push_back(rx);
            else
                m_unrelQueue.push_back(rx);
            break;
        }
        case 1: cDebugSystem::SendToLog(kLoopbackHandshakeChannel, "SegmentParser: got SEG_SYN (%s)\n", side); break;
        case 2: cDebugSystem::SendToLog(kLoopbackHandshakeChannel, "SegmentParser: got SEG_SYN_ACK (%s)\n", side); break;
        case 8: cDebugSystem::SendToLog(kLoopbackHandshakeChannel, "SegmentParser: got SEG_RESEND (%s)\n", side); break;
        case 3: cDebugSystem::SendToLog(LOG_ERROR, "SegmentParser: got SEG_ACK (%s)\n", side); break;
        case 5: cDebugSystem::SendToLog(LOG_ERROR, "SegmentParser: got SEG_RST (%s)\n", side); break;
        case 6: cDebugSystem::SendToLog(LOG_ERROR, "SegmentParser: got SEG_NUL (%s)\n", side); break;
        case 7: cDebugSystem::SendToLog(LOG_ERROR, "SegmentParser: got SEG_NUL_ACK (%s)\n", side); break;
        case 10: cDebugSystem::SendToLog(LOG_ERROR, "SegmentParser: got SEG_SERVERINFO_REQUEST (%s)\n", side); break;
        case 11: cDebugSystem::SendToLog(LOG_ERROR, "SegmentParser: got SEG_SERVERINFO (%s)\n", side); break;
        default: cDebugSystem::SendToLog(LOG_ERROR, "Receiver: Invalid packet type %d\n", *type); break;
        }
    }
    GUARD_END;
}

// ---- driver -----------------------------------------------------------------------------------

cLocalDriver::cLocalDriver(int) : m_nServer(0), m_nPort(-1), m_nTries(0), m_pSearch(nullptr)
{
    m_szHostName[0] = 0;
    // The flags are process-wide, so constructing any loopback driver withdraws a standing
    // request. Both ends' drivers should exist before StartConnect is called.
    g_loopRequested = 0;
    g_loopAccepted = 0;
}

// Channels returned by Listen and UpdateConnectStatus die here if they are still alive, so their
// users must let go of them first, as cNetClient does by dropping its channel before its driver.
cLocalDriver::~cLocalDriver()
{
    GUARD_BEGIN("cLocalDriver::~cLocalDriver");
    // Only channels this driver made: a server driver that never listened
    // must not take the client's channel with it.
    if (g_loopServer && g_loopServer->m_pDriver == this)
        sdelete(g_loopServer);
    if (g_loopClient && g_loopClient->m_pDriver == this)
        sdelete(g_loopClient);
    if (m_pSearch)
        sdelete(m_pSearch);
    m_pSearch = nullptr;
    GUARD_END;
}

cLanDataChannel* cLocalDriver::Listen(int port, int)
{
    GUARD_BEGIN("cLocalDriver::Listen");
    // Only the first call records the port. Setting m_nServer also makes RxTx work on g_loopServer
    // instead of g_loopClient.
    if (!m_nServer)
    {
        m_nServer = 1;
        m_nPort = port;
    }
    // Meant to be polled: requested 1 with accepted 0 makes a channel, while the next call finds
    // accepted 1 and returns null.
    if (!g_loopRequested || g_loopAccepted)
        return nullptr;
    cLocalDataChannel* channel = snew<cLocalDataChannel>(this);
    channel->m_nState = LOCAL_CONNECTED;
    g_loopServer = channel;
    g_loopAccepted = 1;
    return channel;
    GUARD_END;
}

int cLocalDriver::StartConnect(const char* host, int port)
{
    GUARD_BEGIN("cLocalDriver::StartConnect");
    if (!host || strcasecmp(host, "127.0.0.1") != 0)
        return 0;
    // Makes RxTx treat this driver as the client side. No channel exists yet; UpdateConnectStatus
    // makes it after the server's Listen has answered.
    m_nServer = 0;
    g_loopRequested = 1;
    m_nTries = 0;
    m_nPort = port;
    return 1;
    GUARD_END;
}

int cLocalDriver::UpdateConnectStatus(cLanDataChannel** out)
{
    GUARD_BEGIN("cLocalDriver::UpdateConnectStatus");
    // Counts calls, not time: ten calls after StartConnect do their work and the eleventh fails.
    // Only StartConnect starts the count again.
    if (m_nTries >= 10)
    {
        if (out)
            *out = nullptr;
        return 0;
    }
    ++m_nTries;
    if (g_loopRequested)
    {
        // Still waiting for Listen. *out is left alone, so the caller must set it to null
        // beforehand to tell this result from a finished connection.
        if (!g_loopAccepted)
            return 1;
        cLocalDataChannel* channel = snew<cLocalDataChannel>(this);
        channel->m_nState = LOCAL_CONNECTED;
        // The old channel must go before the variable is overwritten, since g_loopClient is the
        // pointer used to delete it. A channel made by another driver is left for its own owner.
        if (g_loopClient && g_loopClient->m_pDriver == this)
            sdelete(g_loopClient);
        g_loopClient = channel;
        if (out)
            *out = channel;
        // Accepted stays 1, so further calls reach the test below and return 1 without a channel
        // until the tries run out.
        g_loopRequested = 0;
        return 1;
    }
    if (g_loopAccepted)
        return 1;
    g_loopRequested = 1;
    return 0;
    GUARD_END;
}

void cLocalDriver::RxTx()
{
    GUARD_BEGIN("cLocalDriver::RxTx");
    cLocalDataChannel* own = m_nServer ? g_loopServer : g_loopClient;
    // The variables are shared by all loopback drivers, so a driver must not service a channel
    // that another one made.
    if (own && own->m_pDriver != this)
        own = nullptr;
    if (own && own->m_nState != LOCAL_CLOSED && own->m_pSegList)
    {
        cSegmentList* list = own->m_pSegList;
        uint32_t now = GetTickCount();
        // Moves unsent segments into the outgoing buffer in list order. A refused write ends the
        // walk instead of skipping ahead, so a later segment can not overtake an earlier one.
        for (cSegmentList::iterator it = list->Begin(); it != list->End();)
        {
            cDataSegment* segment = list->Get();
            if (!segment || segment->m_nTxCount != 0)
            {
                it = list->Next();
                continue;
            }
            // A segment that does not fit stays queued for the next pass.
            if (segment->GetSize() > 0 && !own->m_outReliable.Write(segment->GetData(), segment->GetSize()))
                break;
            // The count must be nonzero before Acknowleadge, because a segment with count 0 counts
            // as never sent and can not be acknowledged. Acknowledging at once is right here, as a
            // copy in memory needs no reply from the peer.
            segment->m_nTxCount = 1;
            segment->m_nFirstTx = segment->m_nLastTx = now;
            it = list->Acknowleadge();
        }
    }
    // A pass by either side carries both directions. Until both channels exist, the bytes wait in
    // the outgoing buffers.
    if (g_loopClient && g_loopServer)
    {
        LoopbackCarry(g_loopServer->m_outReliable, g_loopClient->m_inReliable);
        LoopbackCarry(g_loopServer->m_outUnreliable, g_loopClient->m_inUnreliable);
        LoopbackCarry(g_loopClient->m_outReliable, g_loopServer->m_inReliable);
        LoopbackCarry(g_loopClient->m_outUnreliable, g_loopServer->m_inUnreliable);
        g_loopServer->m_inReliable.ResetPos();
        g_loopServer->m_inUnreliable.ResetPos();
        g_loopClient->m_inReliable.ResetPos();
        g_loopClient->m_inUnreliable.ResetPos();
    }
    // Only this side's input is parsed; what was carried to the peer waits for the peer driver's
    // own pass. A client message therefore reaches the server's queue on the server's next RxTx.
    if (own && own->m_nState != LOCAL_CLOSED)
    {
        const char* side = m_nServer ? "SERVER" : "CLIENT";
        if (own->m_inReliable.GetSize() > 0)
        {
            own->ParseBuffer(own->m_inReliable, side);
            // Empties the buffer even if the parse stopped early, so an incomplete segment is not
            // kept for a later pass.
            own->m_inReliable.Rewind();
        }
        if (own->m_inUnreliable.GetSize() > 0)
        {
            own->ParseBuffer(own->m_inUnreliable, side);
            own->m_inUnreliable.Rewind();
        }
    }
    if (m_pSearch)
        m_pSearch->RxTx();
    GUARD_END;
}

int cLocalDriver::GetServerInfo(tServerInfo* out)
{
    GUARD_BEGIN("cLocalDriver::GetServerInfo");
    // Reads the search driver's list, not the one inherited from cLanDriver. That driver is
    // serviced from RxTx, so RxTx has to keep running while a search is open.
    return m_pSearch ? m_pSearch->GetServerInfo(out) : 0;
    GUARD_END;
}

int cLocalDriver::RequestServerList(int port, const char* host)
{
    GUARD_BEGIN("cLocalDriver::RequestServerList");
    // The search driver is kept for later requests and destroyed with this driver.
    if (!m_pSearch)
        m_pSearch = snew<cRdpDriver>(10240);
    m_pSearch->RequestServerList(port, host);
    return 1;
    GUARD_END;
}
