// The reliable UDP channel's bookkeeping.
#include "net/rdp_channel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/guard.h"
#include "net/rdp_driver.h"
#include "net/wire_bytes.h"
#include "platform/mm_timer.h"

cRdpDataChannel::cRdpDataChannel(int, cRdpDriver* driver)
    : m_pDriver(driver), m_nNextSeq(1), m_nPeerInit(0), m_nPeerValue(0), m_nInOrder(1), m_nState(RDP_CLOSED),
      m_nTimeout(200), m_nRttSamples(0), m_nSrtt8(0), m_nRttVar4(0), m_nReoSrtt8(0), m_nMinRtt(0), m_nRackRtt(0), m_nBackoff(0),
      m_nHighestSeq(1),
      m_nLastUnrelSeq(0), m_nNextUnrelSeq(0), m_nKeepAliveCount(0), m_nDuplicates(0), m_nResends(0), m_nQueued(0),
      m_nRelReceived(0), m_nUnrelSent(0), m_nUnrelReceived(0), m_nStale(0), m_nRelBytesOut(0), m_nRelBytesIn(0),
      m_nUnrelBytesOut(0), m_nUnrelBytesIn(0), m_nReoMult(1), m_nReoPersist(0), m_nNeedless(RDP_NEEDLESS_ONE),
      m_nResentNext(0),
      m_bAsked(false), m_bHandshook(false), m_nAskedAt(0), m_nAskedInit(0), m_nAskedValue(0),
      m_nClaimed(0), m_nRxBytes(0), m_nUnrelRxBytes(0),
      m_nUnacked(0)
{
    m_nHighAcked = 0;
    m_bReordered = false;
    memset(&m_remote, 0, sizeof(m_remote));
    m_szHostName[0] = 0;
    m_nLastSend = m_nLastRecv = m_nCloseTick = m_nCreateTick = m_nDoneTick = GetTickCount();
    m_nBackedOff = m_nCreateTick;
    m_nReoGrownAt = m_nReoCountedAt = m_nCreateTick;
    memset(m_resentAcks, 0, sizeof(m_resentAcks));
    // Before anything sent: no segment has been overtaken yet.
    m_nAckedSent = m_nCreateTick - 1;
    m_nAckedSeq = 0;
    // Nothing timed and no loss seen yet.
    m_nSampledAt = m_nOldestAckedAt = m_nCreateTick;
    m_nLossAt = m_nCreateTick - RDP_BACKOFF_QUIET_WAITS * RDP_MAX_BACKOFF_MS - 1;
    InitializeCriticalSection(&m_segLock);
    InitializeCriticalSection(&m_rxLock);
    m_hDataReady = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    m_hSendWindow = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    if (m_pDriver)
        m_pDriver->m_pending.push_back(this);
}

cRdpDataChannel::~cRdpDataChannel()
{
    GUARD_BEGIN("cRdpDataChannel::~cRdpDataChannel");
    if (m_pDriver)
    {
        for (auto* list : {&m_pDriver->m_connected, &m_pDriver->m_pending})
            for (auto it = list->begin(); it != list->end(); ++it)
                if (*it == this)
                {
                    list->erase(it);
                    break;
                }
    }
    NetFreeQueue(m_rxQueue);
    NetFreeQueue(m_unrelQueue);
    NetFreeQueue(m_begun);
    CloseHandle(m_hDataReady);
    CloseHandle(m_hSendWindow);
    DeleteCriticalSection(&m_segLock);
    DeleteCriticalSection(&m_rxLock);
    GUARD_END;
}

int cRdpDataChannel::SendTo(const void* bytes, int length)
{
    if (!m_pDriver || m_pDriver->m_socket == INVALID_SOCKET)
        return 0;
    return winsock::sendto(m_pDriver->m_socket, static_cast<const char*>(bytes), length, 0,
                           reinterpret_cast<const sockaddr*>(&m_remote), sizeof(m_remote)) == length;
}

void cRdpDataChannel::SignalBoth()
{
    SetEvent(m_hDataReady);
    SetEvent(m_hSendWindow);
}

int cRdpDataChannel::HasRoom(size_t entries, int bytes, int length) const
{
    size_t most = m_nClaimed ? RDP_MAX_RELIABLE_QUEUE : RDP_MAX_UNCLAIMED_QUEUE;
    int mostBytes = m_nClaimed ? RDP_MAX_QUEUE_BYTES : RDP_MAX_UNCLAIMED_BYTES;
    return entries < most && bytes <= mostBytes - length;
}

void cRdpDataChannel::Overflow()
{
    unsigned char rst = SEG_RST;
    SendTo(&rst, 1);
    m_nState = RDP_RESET;
    EnterCriticalSection(&m_rxLock);
    NetFreeQueue(m_rxQueue);
    LeaveCriticalSection(&m_rxLock);
    NetFreeQueue(m_unrelQueue);
    m_nRxBytes = m_nUnrelRxBytes = 0;
    SignalBoth();
}

int cRdpDataChannel::SendReliable(cDataSegment* segment, unsigned* sequence)
{
    GUARD_BEGIN("cRdpDataChannel::SendReliable");
    if (m_nState != RDP_CONNECTED || !segment)
        return 0;
    if (m_pSegList && m_pSegList->Size() > RDP_MAX_QUEUED_SEGMENTS)
    {
        Overflow();
        return 0;
    }
    ++m_nQueued;
    segment->m_nTxCount = 0;
    segment->m_nSeq = m_nNextSeq;
    segment->m_nFirstTx = segment->m_nLastTx = GetTickCount();
    if (sequence)
        *sequence = m_nNextSeq;
    ++m_nNextSeq;
    return 1;
    GUARD_END;
}

unsigned char* cRdpDataChannel::Receive(int* length)
{
    GUARD_BEGIN("cRdpDataChannel::Receive");
    if (m_nState != RDP_CONNECTED)
        return nullptr;
    if (m_pDriver)
        ++m_pDriver->m_nReadRequests;
    while (m_nState == RDP_CONNECTED && WaitForSingleObject(m_hDataReady, 0) == WAIT_OBJECT_0)
    {
        EnterCriticalSection(&m_rxLock);
        // Only what lies at or below the in-order number goes out: a payload
        // behind a gap waits for the gap.
        if (!m_rxQueue.empty() && m_rxQueue.front().seq <= m_nInOrder)
        {
            tRx rx = m_rxQueue.front();
            m_rxQueue.pop_front();
            m_nRxBytes -= rx.length;
            LeaveCriticalSection(&m_rxLock);
            if (length)
                *length = rx.length;
            return rx.data;
        }
        ResetEvent(m_hDataReady);
        LeaveCriticalSection(&m_rxLock);
    }
    return nullptr;
    GUARD_END;
}

unsigned char* cRdpDataChannel::ReceiveUnreliable(int* length)
{
    GUARD_BEGIN("cRdpDataChannel::ReceiveUnreliable");
    if (m_pDriver)
        ++m_pDriver->m_nReadRequests;
    int taken = 0;
    unsigned char* payload = NetTakeFirst(m_unrelQueue, &taken);
    if (payload)
    {
        m_nUnrelRxBytes -= taken;
        if (length)
            *length = taken;
    }
    return payload;
    GUARD_END;
}

int cRdpDataChannel::SendUnreliable(unsigned char* segment, unsigned length)
{
    GUARD_BEGIN("cRdpDataChannel::SendUnreliable");
    if (!segment || length < 8 || length > 65507 || WireU16(segment + 5) != length - 7)
        return 0;
    uint32_t s = m_nNextUnrelSeq++;
    PutWireU32(segment + 1, s);
    if (m_nState != RDP_CONNECTED)
        return 0;
    if (!SendTo(segment, static_cast<int>(length)))
        return 0;
    m_nUnrelSent += 2;
    m_nUnrelBytesOut += static_cast<int>(length);
    return 1;
    GUARD_END;
}

int cRdpDataChannel::Close()
{
    GUARD_BEGIN("cRdpDataChannel::Close");
    m_nState = RDP_CLOSING;
    m_nCloseTick = GetTickCount();
    unsigned char rst = SEG_RST;
    SendTo(&rst, 1);
    EnterCriticalSection(&m_segLock);
    if (m_pSegList)
        m_pSegList->Clear();
    LeaveCriticalSection(&m_segLock);
    return 1;
    GUARD_END;
}

int cRdpDataChannel::QueryInfo(int id, void* out, unsigned size)
{
    GUARD_BEGIN("cRdpDataChannel::QueryInfo");
    if (!out || size < 4)
        return 0;
    int32_t value;
    switch (id)
    {
    case NETSTAT_NONE: value = -1; break;
    case NETSTAT_DUPLICATES: value = m_nDuplicates; break;
    case NETSTAT_RESENDS: value = m_nResends; break;
    case NETSTAT_BYTES_IN: value = m_nRelBytesIn + m_nUnrelBytesIn; break;
    case NETSTAT_BYTES_OUT: value = m_nRelBytesOut + m_nUnrelBytesOut; break;
    case NETSTAT_SEGS_QUEUED: value = m_nQueued + m_nUnrelSent; break;
    case NETSTAT_DATA_IN: value = m_nRelReceived + m_nUnrelReceived; break;
    case NETSTAT_REL_BYTES_IN: value = m_nRelBytesIn; break;
    case NETSTAT_UNREL_BYTES_IN: value = m_nUnrelBytesIn; break;
    case NETSTAT_REL_BYTES_OUT: value = m_nRelBytesOut; break;
    case NETSTAT_UNREL_BYTES_OUT: value = m_nUnrelBytesOut; break;
    case NETSTAT_UNACKED: value = m_nUnacked; break;
    case NETSTAT_STALE: value = m_nStale; break;
    default: return 0;
    }
    memcpy(out, &value, 4);
    return 1;
    GUARD_END;
}

int cRdpDataChannel::GetRemoteInfo(tRemoteInfo* out)
{
    GUARD_BEGIN("cRdpDataChannel::GetRemoteInfo");
    if (out)
    {
        memcpy(out->szHostName, m_szHostName, sizeof(out->szHostName));
        out->nAddr = m_remote.sin_addr.s_addr;
        out->nPort = ntohs(m_remote.sin_port);
    }
    return 0;
    GUARD_END;
}

int cRdpDataChannel::IsLocalConnection()
{
    GUARD_BEGIN("cRdpDataChannel::IsLocalConnection");
    if (m_nState != RDP_CONNECTED)
        return 0;
    uint32_t a = m_remote.sin_addr.s_addr;
    return a == htonl(INADDR_LOOPBACK) || a == winsock::FirstHostAddress();
    GUARD_END;
}

int cRdpDataChannel::KeepAlive()
{
    GUARD_BEGIN("cRdpDataChannel::KeepAlive");
    if (!m_nKeepAlive || !m_pSegList)
        return 1;
    // Segments waiting for the peer do not make it alive: a peer that died
    // leaves its segments unacknowledged for good.
    uint32_t now = GetTickCount();
    if (now - m_nLastSend > static_cast<uint32_t>(RDP_KEEPALIVE_INTERVAL_MS))
    {
        unsigned char nul[5] = {SEG_NUL, 0, 0, 0, 0};
        PutWireU32(nul + 1, m_nKeepAliveCount);
        ++m_nKeepAliveCount;
        if (!SendTo(nul, 5))
            return 0;
        m_nLastSend = now;
        return 1;
    }
    return static_cast<int32_t>(m_nLastSend - m_nLastRecv) > RDP_KEEPALIVE_LIMIT_MS ? 0 : 1;
    GUARD_END;
}

int cRdpDataChannel::Overtaken(const cDataSegment* segment) const
{
    int32_t later = static_cast<int32_t>(m_nAckedSent - segment->m_nLastTx);
    return later > 0 || (later == 0 && static_cast<int32_t>(m_nAckedSeq - segment->m_nSeq) > 0);
}

int cRdpDataChannel::ResendDue(const cDataSegment* segment, uint32_t now) const
{
    uint32_t waited = now - segment->m_nLastTx, wait = RetransmitWait(segment);
    bool overtaken = Overtaken(segment);
    // Resends have proved needless: the timer restarts with each
    // acknowledgement of the oldest segment in flight.
    if (!overtaken && m_nReoMult > 1 && static_cast<int32_t>(m_nOldestAckedAt - segment->m_nLastTx) > 0)
        waited = now - m_nOldestAckedAt;
    // An overtaken segment is lost once its wait has passed; the timeout
    // expires only after its wait.
    return waited > wait || (waited == wait && m_nRttSamples && wait < m_nTimeout && overtaken);
}

uint32_t cRdpDataChannel::RetransmitWait(const cDataSegment* segment) const
{
    if (Overtaken(segment))
    {
        // Lost: what was sent after it came back. It waits the round trip
        // of that later segment and a quarter of the shortest round trip,
        // for a copy merely reordered.
        return m_nRttSamples ? std::min<uint32_t>(m_nTimeout, m_nRackRtt + ReorderWindow()) : m_nTimeout;
    }
    return TimeoutWait();
}

uint32_t cRdpDataChannel::TimeoutWait() const
{
    uint32_t wait = m_nTimeout;
    if (m_nBackoff)
    {
        uint64_t base = std::max<uint32_t>(m_nTimeout, RDP_MIN_BACKOFF_MS);
        wait = static_cast<uint32_t>(std::min<uint64_t>(base << std::min(m_nBackoff, 20), RDP_MAX_BACKOFF_MS));
    }
    if (m_nReoMult > 1 && m_nUnacked < RDP_MAX_IN_FLIGHT)
        wait = std::max<uint32_t>(wait, RDP_HELD_MIN_TIMEOUT_MS);
    return wait;
}

uint32_t cRdpDataChannel::ReorderWindow() const
{
    // A path that has never reordered loses what is overtaken: waiting for
    // a late copy there only delays the resend. So does one whose resends
    // lately have mostly been needed (LossLed).
    if (!m_bReordered || LossLed())
        return 0;
    uint32_t base = m_nMinRtt / 4;
    if (m_nReoMult <= 1)
        return base;
    // Never past the smoothed round trip: a copy held longer than that is
    // resent, and its first copy, when it comes, changes nothing else.
    uint32_t srtt = static_cast<uint32_t>(m_nReoSrtt8 / 8);
    // With every place in flight taken, a segment waiting for a late copy
    // holds back every new message. Where the round trips timed (segments
    // quick enough to beat their resends) average under half those of the
    // first copies shown delivered, the path delivers a copy either at
    // once or much later, and a resend is answered sooner than the held
    // copy: the window stays within the timed smoothed round trip then.
    if (m_nUnacked >= RDP_MAX_IN_FLIGHT && m_nSrtt8 * 2 < m_nReoSrtt8)
        srtt = std::min(srtt, static_cast<uint32_t>(m_nSrtt8 / 8));
    uint32_t step = std::max<uint32_t>({base, srtt / 8, 1u});
    return std::max(base, std::min(base + static_cast<uint32_t>(m_nReoMult - 1) * step, srtt));
}

int cRdpDataChannel::LossLed() const
{
    return m_nNeedless < RDP_NEEDLESS_ONE / 8 * RDP_LOSS_LED_EIGHTHS ? 1 : 0;
}

void cRdpDataChannel::Needless(uint32_t now)
{
    m_bReordered = true;
    m_nNeedless += (RDP_NEEDLESS_ONE - m_nNeedless) / RDP_NEEDLESS_GAIN;
    // The window holds for RDP_REORDER_PERSIST recoveries from any sign that
    // it is too narrow. It widens once a round trip: the resends of one
    // round trip were all decided on the window that was too narrow.
    m_nReoPersist = RDP_REORDER_PERSIST;
    m_nReoCountedAt = now;
    if (m_nReoMult > 1 && now - m_nReoGrownAt < static_cast<uint32_t>(std::max<int32_t>(m_nSrtt8 / 8, 1)))
        return;
    if (m_nReoMult < RDP_REORDER_MULT_MAX)
        ++m_nReoMult;
    m_nReoGrownAt = now;
}

void cRdpDataChannel::Recovered(uint32_t now)
{
    m_nNeedless -= m_nNeedless / RDP_NEEDLESS_GAIN;
    if (m_nReoMult <= 1 || now - m_nReoCountedAt < static_cast<uint32_t>(std::max<int32_t>(m_nSrtt8 / 8, 1)))
        return;
    m_nReoCountedAt = now;
    if (--m_nReoPersist <= 0)
        m_nReoMult = 1;
}

void cRdpDataChannel::FirstCopyDelivered(uint32_t late)
{
    m_nReoSrtt8 += static_cast<int32_t>(std::min<uint32_t>(late, RDP_MAX_BACKOFF_MS)) - m_nReoSrtt8 / 8;
}

int cRdpDataChannel::MayGoFirst(const cDataSegment* segment, uint32_t oldest) const
{
    return m_nUnacked < RDP_MAX_IN_FLIGHT && segment->m_nSeq - oldest < static_cast<uint32_t>(RDP_ACK_WINDOW);
}

void cRdpDataChannel::Asked(uint32_t peerInit, uint32_t peerValue)
{
    // Each request renews the watch; what came since an older one stays.
    m_bAsked = true;
    m_nAskedAt = GetTickCount();
    m_nAskedInit = peerInit;
    m_nAskedValue = peerValue;
}

int cRdpDataChannel::BeganAgain(uint32_t s, const unsigned char* payload, int length)
{
    GUARD_BEGIN("cRdpDataChannel::BeganAgain");
    if (!m_bAsked)
        return 0;
    // A new connection's first flight, numbered from 2, that this one took
    // long ago (a whole acknowledgement window on: no peer of it can still
    // be waiting for those), and nothing else since the request: a peer that
    // goes on with this connection sends data after its in-order number,
    // and that ends the watch at once, whatever copies of its first
    // segments come late.
    if (GetTickCount() - m_nAskedAt > static_cast<uint32_t>(RDP_PENDING_TIMEOUT_MS) || s < 2 ||
        s - 2 >= static_cast<uint32_t>(RDP_MAX_IN_FLIGHT) || m_nInOrder < s ||
        (m_nInOrder - s < RDP_ACK_WINDOW && !m_bHandshook))
    {
        m_bAsked = m_bHandshook = false;
        NetFreeQueue(m_begun);
        return 0;
    }
    for (const tRx& kept : m_begun)
        if (kept.seq == s)
            return 0;
    unsigned char* block = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(length ? static_cast<size_t>(length) : 1));
    if (length)
        memcpy(block, payload, static_cast<size_t>(length));
    m_begun.push_back(tRx{s, length, block});
    return m_begun.size() >= RDP_BEGUN_NUMBERS ? 1 : 0;
    GUARD_END;
}

void cRdpDataChannel::Handshook(unsigned char low)
{
    if (m_bAsked && low == 0 && m_nNextSeq <= 0x100)
        m_bHandshook = true;
}

void cRdpDataChannel::PassBegun(cRdpDataChannel* fresh)
{
    GUARD_BEGIN("cRdpDataChannel::PassBegun");
    m_bAsked = m_bHandshook = false;
    for (const tRx& kept : m_begun)
        fresh->ReceiveReliable(kept.seq, kept.length, kept.data, false);
    m_begun.clear();
    GUARD_END;
}

void cRdpDataChannel::ReceiveReliable(uint32_t s, int length, unsigned char* payload, bool answer)
{
    GUARD_BEGIN("cRdpDataChannel::ReceiveReliable");
    // Far ahead of what has arrived in order: dropped unanswered, so the
    // queue stays bounded; the sender resends it once the gap closes.
    if (s > m_nInOrder && s - m_nInOrder > RDP_MAX_AHEAD)
    {
        cDebugSystem::SafeFree(payload);
        return;
    }
    ++m_nRelReceived;
    m_nRelBytesIn += length + 7;
    EnterCriticalSection(&m_rxLock);
    if (s <= m_nInOrder)
    {
        ++m_nDuplicates;
        cDebugSystem::SafeFree(payload);
        // A copy a whole acknowledgement window behind the in-order number:
        // the peer sent that number, so it had taken this one as delivered
        // long ago, and the answer's byte could only name a newer segment
        // still in flight. Left unanswered, unless a peer that began again
        // may be numbering its first flight from the start.
        if (m_nInOrder - s >= static_cast<uint32_t>(RDP_ACK_WINDOW) && !m_bAsked)
            answer = false;
    }
    else
    {
        // From the back: segments mostly arrive in ascending order.
        auto it = m_rxQueue.end();
        while (it != m_rxQueue.begin() && std::prev(it)->seq >= s)
            --it;
        bool fresh = it == m_rxQueue.end() || it->seq != s;
        if (!fresh)
            cDebugSystem::SafeFree(payload);
        else if (!HasRoom(m_rxQueue.size(), m_nRxBytes, length))
        {
            // The owner is not taking what the peer sends.
            cDebugSystem::SafeFree(payload);
            LeaveCriticalSection(&m_rxLock);
            Overflow();
            return;
        }
        else
        {
            m_rxQueue.insert(it, tRx{s, length, payload});
            m_nRxBytes += length;
        }
        if (s == m_nInOrder + 1)
        {
            for (const tRx& rx : m_rxQueue)
                if (rx.seq == m_nInOrder + 1)
                    ++m_nInOrder;
        }
        if (!m_rxQueue.empty() && m_rxQueue.front().seq <= m_nInOrder)
            SetEvent(m_hDataReady);
        if (s > m_nHighestSeq)
            m_nHighestSeq = s;
    }
    LeaveCriticalSection(&m_rxLock);
    m_nLastRecv = GetTickCount();
    if (!answer)
        return;
    // One SEG_ACK of the number just received, duplicates included: a peer
    // counts one place in flight free for each.
    unsigned char ack[2] = {SEG_ACK, static_cast<unsigned char>(s & 0xFF)};
    const int length = 2;
    // A connection the game has not taken is answered as a stranger is.
    if ((m_nClaimed || !m_pDriver || m_pDriver->MayAnswer(m_remote, length, RDP_ANSWER_STRANGER)) &&
        SendTo(ack, length))
        m_nLastSend = GetTickCount();
    GUARD_END;
}

void cRdpDataChannel::ReceiveUnreliableSegment(uint32_t s, const unsigned char* payload, int length)
{
    GUARD_BEGIN("cRdpDataChannel::ReceiveUnreliableSegment");
    if (s < m_nLastUnrelSeq)
    {
        ++m_nStale;
        return;
    }
    size_t most = m_nClaimed ? RDP_MAX_UNRELIABLE_QUEUE : RDP_MAX_UNCLAIMED_QUEUE;
    while (!m_unrelQueue.empty() && (m_unrelQueue.size() >= most || !HasRoom(0, m_nUnrelRxBytes, length)))
    {
        tRx& oldest = m_unrelQueue.front();
        m_nUnrelRxBytes -= oldest.length;
        cDebugSystem::SafeFree(oldest.data);
        m_unrelQueue.pop_front();
        ++m_nStale;
    }
    if (!HasRoom(0, m_nUnrelRxBytes, length))
    {
        ++m_nStale;
        return;
    }
    unsigned char* block = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(length ? static_cast<size_t>(length) : 1));
    if (length)
        memcpy(block, payload, static_cast<size_t>(length));
    m_unrelQueue.push_back(tRx{s, length, block});
    m_nUnrelRxBytes += length;
    ++m_nUnrelReceived;
    m_nUnrelBytesIn += length + 7;
    m_nLastUnrelSeq = s;
    GUARD_END;
}

void cRdpDataChannel::Acknowledge(unsigned char low, bool again)
{
    GUARD_BEGIN("cRdpDataChannel::Acknowledge");
    if (m_pSegList)
    {
        uint32_t now = GetTickCount();
        EnterCriticalSection(&m_segLock);
        cSegmentList::iterator it = m_pSegList->Begin();
        cDataSegment* segment = it != m_pSegList->End() ? m_pSegList->Get() : nullptr;
        // Nothing is in flight unless the oldest segment has gone out. With
        // an empty list the oldest not acknowledged is the next to come.
        uint32_t oldest = segment ? segment->m_nSeq : m_nNextSeq;
        uint32_t ahead = static_cast<uint8_t>(low - static_cast<uint8_t>(oldest));
        bool matched = false;
        if (segment && segment->m_nTxCount > 0 && ahead < static_cast<uint32_t>(RDP_ACK_WINDOW))
        {
            uint32_t named = segment->m_nSeq + ahead;
            while (it != m_pSegList->End())
            {
                segment = m_pSegList->Get();
                if (!segment || segment->m_nTxCount <= 0 || static_cast<int32_t>(segment->m_nSeq - named) > 0)
                    break;   // never sent, or past the one named: it is not in flight
                if (segment->m_nSeq != named)
                {
                    it = m_pSegList->Next();
                    continue;
                }
                // Only a segment sent once is timed: the wire tells no copy
                // from another, and timing a resent segment from its first
                // copy or its last makes the timeout run away or collapse.
                bool timed = segment->m_nTxCount == 1 && !again;
                uint32_t sample = now - segment->m_nFirstTx;
                if (timed)
                    RoundTrip(sample);
                // Sent once and answered after a higher number: the path
                // reorders (a lost segment is resent before it is answered).
                if (m_nHighAcked && static_cast<int32_t>(segment->m_nSeq - m_nHighAcked) < 0)
                {
                    if (timed)
                        m_bReordered = true;
                }
                else
                    m_nHighAcked = segment->m_nSeq;
                // Losses are judged by the newest copy the acknowledgement
                // can answer: a resent segment's last copy, once no less than
                // the shortest round trip has passed since it went out
                // (sooner, only an older copy can have been answered), on a
                // path never seen to reorder (there, a late first copy is
                // as likely), or while losses lead (LossLed: a late first
                // copy is the rarer case there). Under heavy loss most
                // segments answered are resent ones, and a lost resend would
                // otherwise wait for the timeout.
                bool last = !timed && m_nRttSamples && (!m_bReordered || LossLed()) && now - segment->m_nLastTx >= m_nMinRtt;
                uint32_t sent = last ? segment->m_nLastTx : segment->m_nFirstTx;
                int32_t later = static_cast<int32_t>(sent - m_nAckedSent);
                if (later > 0 || (later == 0 && static_cast<int32_t>(segment->m_nSeq - m_nAckedSeq) > 0))
                {
                    m_nAckedSent = sent;
                    m_nAckedSeq = segment->m_nSeq;
                    if (timed || last)
                        m_nRackRtt = std::min<uint32_t>(now - sent, RDP_MAX_BACKOFF_MS);
                }
                if (segment->m_nTxCount > 1)
                    ResentAcknowledged(segment, now);
                // One in-flight place per acknowledged segment, so repeated
                // acknowledgements can not open the window past its limit.
                if (m_nUnacked > 0 && --m_nUnacked < 50)
                    SetEvent(m_hSendWindow);
                if (segment->m_nSeq == oldest)
                    m_nOldestAckedAt = now;
                m_pSegList->Acknowleadge();
                matched = true;
                break;
            }
        }
        if (!matched)
            SecondAcknowledgement(low, oldest, now);
        LeaveCriticalSection(&m_segLock);
    }
    m_nLastRecv = GetTickCount();
    GUARD_END;
}

void cRdpDataChannel::ResentAcknowledged(const cDataSegment* segment, uint32_t now)
{
    // Sooner than any round trip after the resend: the first copy's.
    if (m_nRttSamples && now - segment->m_nLastTx < m_nMinRtt)
    {
        FirstCopyDelivered(now - segment->m_nFirstTx);
        Needless(now);
        // Kept as seen twice, so that the resend's acknowledgement to come
        // is known for one.
        KeepResent(segment, now, true);
        return;
    }
    KeepResent(segment, now, false);
    Recovered(now);
}

void cRdpDataChannel::KeepResent(const cDataSegment* segment, uint32_t now, bool twice)
{
    m_resentAcks[m_nResentNext] = tResentAck{segment->m_nSeq, now, twice, segment->m_nFirstTx};
    m_nResentNext = (m_nResentNext + 1) % RDP_RESENT_KEPT;
}

void cRdpDataChannel::SecondAcknowledgement(unsigned char low, uint32_t oldest, uint32_t now)
{
    // Only within a few round trips of the first (a late first copy may
    // come long after the resend's), and while no newer number with the
    // same byte can have been sent: a byte names one number of
    // RDP_ACK_WINDOW, and older ones may alias newer.
    uint32_t within = std::max<uint32_t>(4 * m_nTimeout, 500);
    for (tResentAck& r : m_resentAcks)
        if (r.seq && !r.twice && (r.seq & 0xFF) == low && now - r.at <= within &&
            static_cast<int32_t>(oldest - r.seq) <= RDP_ACK_WINDOW)
        {
            r.twice = true;
            FirstCopyDelivered(r.at - r.firstTx);
            // Its first acknowledgement counted it as needed (Recovered):
            // taken back, so that a path whose resends all prove needless
            // this way averages all of them needless.
            m_nNeedless = std::min<int32_t>(RDP_NEEDLESS_ONE, m_nNeedless * RDP_NEEDLESS_GAIN / (RDP_NEEDLESS_GAIN - 1));
            Needless(now);
            return;
        }
}

void cRdpDataChannel::SentFirst(cDataSegment* segment)
{
    uint32_t now = GetTickCount();
    if (++m_nUnacked >= 50)
        ResetEvent(m_hSendWindow);
    ++segment->m_nTxCount;
    segment->m_nFirstTx = segment->m_nLastTx = now;
    ++m_pDriver->m_nSent;
    m_nRelBytesOut += segment->GetSize();
    m_nLastSend = now;
}

void cRdpDataChannel::RoundTrip(uint32_t sample)
{
    // Kept in range, so that a clock moved far back by a test, or a sample
    // of hours, can not overflow the sums.
    int32_t r = static_cast<int32_t>(std::min<uint32_t>(sample, 1u << 24));
    if (!m_nRttSamples)
    {
        m_nSrtt8 = m_nReoSrtt8 = r * 8;
        m_nRttVar4 = r * 2;
    }
    else
    {
        int32_t error = r - m_nSrtt8 / 8;
        m_nSrtt8 += error;
        // A round trip near the path's floor (within a mean deviation of
        // the shortest) and further below the smoothed one than the timeout
        // lies above it shows a path that got faster, not one that varies:
        // the deviation takes an eighth of that fall, as Linux's estimator
        // damps a falling round trip. Otherwise the timeout climbs to twice
        // the slow path's on the way down, and every loss of the faster
        // path waits that long while its few samples smooth it.
        int32_t grow = std::abs(error) - m_nRttVar4 / 4;
        if (error < -m_nRttVar4 && static_cast<uint32_t>(r) <= m_nMinRtt + static_cast<uint32_t>(m_nRttVar4 / 4))
            grow /= 8;
        m_nRttVar4 += grow;
        m_nReoSrtt8 += r - m_nReoSrtt8 / 8;
    }
    if (!m_nRttSamples || static_cast<uint32_t>(r) < m_nMinRtt)
        m_nMinRtt = static_cast<uint32_t>(r);
    ++m_nRttSamples;
    int32_t timeout = m_nSrtt8 / 8 + std::max<int32_t>(m_nRttVar4, RDP_MIN_TIMEOUT_MARGIN_MS);
    m_nTimeout = static_cast<uint32_t>(std::min<int32_t>(std::max<int32_t>(timeout, RDP_MIN_TIMEOUT_MS),
                                                          RDP_MAX_BACKOFF_MS));
    m_nBackoff = 0;
    m_nSampledAt = GetTickCount();
}

int cRdpDataChannel::BacksOff(const cDataSegment* segment, uint32_t now) const
{
    uint32_t wait = TimeoutWait();
    // One timer: segments whose waits began before the latest back-off
    // expire under the wait it doubled, and a wait at the ceiling stays.
    if ((m_nBackoff && static_cast<int32_t>(segment->m_nLastTx - m_nBackedOff) < 0) ||
        wait >= static_cast<uint32_t>(RDP_MAX_BACKOFF_MS))
        return 0;
    // On a path that loses nothing, a wait that runs out means a timeout
    // too short for it. On one that loses segments it most often means one
    // more loss; backing off for each of them would stretch every wait
    // there, so only a drought of round trips backs it off.
    return now - m_nLossAt > RDP_BACKOFF_QUIET_WAITS * wait || now - m_nSampledAt > RDP_BACKOFF_DROUGHT_WAITS * wait;
}

void cRdpDataChannel::SentAgain(cDataSegment* segment)
{
    uint32_t now = GetTickCount();
    // A segment overtaken was lost, and goes out again without back-off;
    // any other went out again because the timeout expired.
    if (Overtaken(segment))
        m_nLossAt = now;
    else if (BacksOff(segment, now))
    {
        ++m_nBackoff;
        m_nBackedOff = now;
    }
    ++segment->m_nTxCount;
    segment->m_nLastTx = now;
    m_nLastSend = now;
    ++m_pDriver->m_nResends;
    ++m_pDriver->m_nSent;
    m_nRelBytesOut += segment->GetSize();
    ++m_nResends;
}
