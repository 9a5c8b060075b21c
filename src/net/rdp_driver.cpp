// The UDP driver: socket, wire format, handshake and service pass.
#include "net/rdp_driver.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include <cstdio>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "net/rdp_channel.h"
#include "net/wire_bytes.h"
#include "platform/mm_timer.h"

int cRdpDriver::s_nSearchPort = 7778;

namespace
{
// Shared by every UDP driver of the process.
uint32_t g_sentBytes = 0;
uint32_t g_sentReset = 0;

bool SameSender(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Unpredictable to senders, different for every driver.
uint64_t AnswerSeed(const void* driver)
{
    std::random_device random;
    return (static_cast<uint64_t>(random()) << 32) ^ random() ^ reinterpret_cast<uintptr_t>(driver);
}
}   // namespace

cRdpDriver::cRdpDriver(int bandwidth)
    : m_nPort(-1), m_socket(INVALID_SOCKET), m_nListening(0), m_nWin2000(winsock::ReportsUdpResets()),
      m_pRxBuf(nullptr), m_nRxBufSize(0), m_nRxLength(0), m_nMaxClients(0), m_nHandshake(RDP_HANDSHAKE_VALUE),
      m_nSearchSocket(0), m_nSearching(0), m_nNewConnection(0), m_nResends(0), m_nSent(0), m_nReceived(0),
      m_nReadRequests(0), m_nConnRequests(0), m_nRefused(0), m_nAccepted(0), m_nReserved(0), m_nBandwidth(bandwidth),
      m_nSynOutstanding(0), m_nTries(0), m_nLastSyn(0), m_nBindFailedPort(-1), m_nPassDatagrams(0), m_nPassSegments(0), m_answers(AnswerSeed(this)),
      m_nDatagramAnswered(0), m_nInDatagram(0)
{
    m_szRemoteName[0] = 0;
    memset(&m_server, 0, sizeof(m_server));
}

cRdpDriver::~cRdpDriver()
{
    GUARD_BEGIN("cRdpDriver::~cRdpDriver");
    CloseSocket();
    if (m_pRxBuf)
        cDebugSystem::SafeFree(m_pRxBuf);
    while (!m_connected.empty())
        sdelete(m_connected.back());
    // Pending channels were never handed out: nobody else holds them.
    while (!m_pending.empty())
        sdelete(m_pending.back());
    GUARD_END;
}

int cRdpDriver::OpenSocket()
{
    CloseSocket();
    m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (m_socket == INVALID_SOCKET)
        return 0;
    int size = 256 * 1024;
    setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    setsockopt(m_socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    unsigned returned = 0;
    int off = 0;
    winsock::WSAIoctl(m_socket, SIO_UDP_CONNRESET, &off, sizeof(off), nullptr, 0, &returned);
    return 1;
}

int cRdpDriver::BindAny(int port)
{
    // No SO_REUSEADDR (nor SO_REUSEPORT): while the socket is open no other
    // socket, of this process or another, can bind the port on any local
    // address, where it would receive the datagrams meant for this one
    // (Linux hands them to the most specific binding) and could reset its
    // peers in its name.
    sockaddr_in local;
    memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    return ::bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
}

void cRdpDriver::CloseSocket()
{
    if (m_socket != INVALID_SOCKET)
        winsock::closesocket(m_socket);
    m_socket = INVALID_SOCKET;
}

int cRdpDriver::SendRaw(const void* bytes, int length, const sockaddr_in& to)
{
    if (m_socket == INVALID_SOCKET)
        return 0;
    return winsock::sendto(m_socket, static_cast<const char*>(bytes), length, 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == length;
}

void cRdpDriver::Drop(std::vector<cRdpDataChannel*>& list, cRdpDataChannel* channel)
{
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == channel)
        {
            list.erase(it);
            return;
        }
}

cRdpDataChannel* cRdpDriver::FindChannel(const sockaddr_in& sender)
{
    // A connection this side closed lingers to answer its peer with SEG_RST;
    // a new connection from the same port goes before it.
    cRdpDataChannel* closing = nullptr;
    for (const std::vector<cRdpDataChannel*>* list : {&m_connected, &m_pending})
        for (cRdpDataChannel* c : *list)
            if (SameSender(c->m_remote, sender))
            {
                if (c->m_nState != RDP_CLOSING)
                    return c;
                if (!closing)
                    closing = c;
            }
    return closing;
}

int cRdpDriver::IsThisHost(uint32_t address)
{
    return address == htonl(INADDR_LOOPBACK) || address == winsock::FirstHostAddress();
}

cLanDataChannel* cRdpDriver::Listen(int port, int maxClients)
{
    GUARD_BEGIN("cRdpDriver::Listen");
    if (!m_nListening)
    {
        if (!OpenSocket())
            return nullptr;
        if (!BindAny(port))
        {
            // The owner asks again every frame; it is told once a port.
            if (m_nBindFailedPort != port)
            {
                int error = errno;
                printf("Listen: bind on port %d failed\n", port);
                cDebugSystem::SendToLog(LOG_ERROR, "Listen: UDP port %d can not be bound: %s\n", port,
                                        error == EADDRINUSE ? "another socket holds it" : strerror(error));
                m_nBindFailedPort = port;
            }
            CloseSocket();
            return nullptr;
        }
        m_nBindFailedPort = -1;
        m_nPort = port;
        m_nListening = 1;
        m_nMaxClients = maxClients;
    }
    // The oldest channel whose handshake has completed: completed channels
    // keep their place in the pending list in completion order, and each
    // call hands one out for as long as any waits.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
    {
        cRdpDataChannel* channel = *it;
        if (channel->m_nState != RDP_CONNECTED)
            continue;
        char name[128] = "";
        gethostname(name, sizeof(name) - 1);
        snprintf(channel->m_szHostName, sizeof(channel->m_szHostName), "%s", name);
        m_pending.erase(it);
        m_connected.push_back(channel);
        channel->m_nClaimed = 1;
        m_nNewConnection = WaitingCount() > 0;
        return channel;
    }
    m_nNewConnection = 0;
    return nullptr;
    GUARD_END;
}

void cRdpDriver::StopListening()
{
    GUARD_BEGIN("cRdpDriver::StopListening");
    CloseSocket();
    m_nSearchSocket = 0;
    m_nListening = 0;
    m_nSearching = 0;
    GUARD_END;
}

int cRdpDriver::ResolveTarget(const char* host, int port, char* name)
{
    if (!host || !*host)
        return 0;
    uint32_t address = inet_addr(host);
    if (address != INADDR_NONE || strcmp(host, "255.255.255.255") == 0)
        winsock::ReverseLookup(address, name, 128);
    else
    {
        if (!winsock::ResolveHost(host, &address))
            return 0;
        snprintf(name, 128, "%s", host);
    }
    memset(&m_server, 0, sizeof(m_server));
    m_server.sin_family = AF_INET;
    m_server.sin_addr.s_addr = address;
    m_server.sin_port = htons(static_cast<uint16_t>(port));
    m_nPort = port;
    return 1;
}

int cRdpDriver::ReadOne(sockaddr_in* from, unsigned waitMicroseconds)
{
    if (m_socket == INVALID_SOCKET)
        return -1;
    if (waitMicroseconds)
    {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(m_socket, &set);
        timeval wait = {static_cast<time_t>(waitMicroseconds / 1000000),
                        static_cast<suseconds_t>(waitMicroseconds % 1000000)};
        if (winsock::select(m_socket + 1, &set, nullptr, nullptr, &wait) <= 0)
            return -1;
    }
    // The buffer holds the largest datagram, so a read needs no poll and no
    // question about the size first: one call a datagram, and one that
    // finds none waiting. Every datagram a stranger sends costs that.
    if (m_nRxBufSize < RDP_RECEIVE_BUFFER)
    {
        if (m_pRxBuf)
            cDebugSystem::SafeFree(m_pRxBuf);
        m_pRxBuf = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(RDP_RECEIVE_BUFFER));
        m_nRxBufSize = RDP_RECEIVE_BUFFER;
    }
    int size = sizeof(*from);
    int got = winsock::recvfrom(m_socket, reinterpret_cast<char*>(m_pRxBuf), m_nRxBufSize, MSG_DONTWAIT,
                                reinterpret_cast<sockaddr*>(from), &size);
    m_nRxLength = got < 0 ? 0 : got;
    return got;
}

cRdpDataChannel* cRdpDriver::MakeClientChannel(const unsigned char* synAck, const char* name)
{
    cRdpDataChannel* channel = snew<cRdpDataChannel>(0, this);
    channel->m_remote = m_server;
    channel->m_nState = RDP_CONNECTED;
    channel->m_nNextSeq = 2;
    channel->m_nInOrder = 1;
    channel->m_nPeerInit = WireU32(synAck + 2);
    channel->m_nPeerValue = WireU32(synAck + 6);
    snprintf(channel->m_szHostName, sizeof(channel->m_szHostName), "%s", name);
    Drop(m_pending, channel);
    m_connected.push_back(channel);
    channel->m_nClaimed = 1;
    return channel;
}

cLanDataChannel* cRdpDriver::Connect(const char* host, int port)
{
    GUARD_BEGIN("cRdpDriver::Connect");
    m_nListening = 0;
    if (!OpenSocket())
        return nullptr;
    char name[128];
    if (!ResolveTarget(host, port, name))
        return nullptr;
    snprintf(m_szRemoteName, sizeof(m_szRemoteName), "%s", host);
    unsigned char syn[9] = {SEG_SYN, 0, 0, 0, 0};
    PutWireU32(syn + 5, RDP_HANDSHAKE_VALUE);
    sockaddr_in target = m_server;
    for (int tries = 0; tries < 10; ++tries)
    {
        SendRaw(syn, 9, target);
        sockaddr_in from;
        // 500 ms per try.
        if (ReadOne(&from, 500000) < 10 || m_pRxBuf[0] != SEG_SYN_ACK)
            continue;
        m_server = from;
        if (!(m_pRxBuf[1] & 1))
        {
            CloseSocket();
            return nullptr;
        }
        unsigned char ack[2] = {SEG_ACK, m_pRxBuf[2]};
        if (!SendRaw(ack, 2, m_server))
            return nullptr;
        return MakeClientChannel(m_pRxBuf, name);
    }
    return nullptr;
    GUARD_END;
}

int cRdpDriver::StartConnect(const char* host, int port)
{
    GUARD_BEGIN("cRdpDriver::StartConnect");
    m_nListening = 0;
    if (!OpenSocket())
        return 0;
    if (!ResolveTarget(host, port, m_szRemoteName))
        return 0;
    m_nSynOutstanding = 0;
    m_nTries = 0;
    m_nLastSyn = 0;
    return 1;
    GUARD_END;
}

int cRdpDriver::UpdateConnectStatus(cLanDataChannel** out)
{
    GUARD_BEGIN("cRdpDriver::UpdateConnectStatus");
    if (m_nTries >= 10 || m_socket == INVALID_SOCKET)
    {
        if (out)
            *out = nullptr;
        return 0;
    }
    if (!m_nSynOutstanding)
    {
        unsigned char syn[9] = {SEG_SYN, 0, 0, 0, 0};
        PutWireU32(syn + 5, RDP_HANDSHAKE_VALUE);
        if (!SendRaw(syn, 9, m_server))
            ++m_nTries;
        else
        {
            m_nLastSyn = GetTickCount();
            m_nSynOutstanding = 1;
        }
        return 1;
    }
    sockaddr_in from;
    int got = ReadOne(&from, 0);
    if (got < 0)
    {
        if (GetTickCount() - m_nLastSyn > 500u)
        {
            ++m_nTries;
            m_nSynOutstanding = 0;
        }
        return 1;
    }
    if (got < 10 || m_pRxBuf[0] != SEG_SYN_ACK)
        return 1;
    m_server = from;
    if (!(m_pRxBuf[1] & 1))
    {
        if (out)
            *out = nullptr;
        CloseSocket();
        return 0;
    }
    unsigned char ack[2] = {SEG_ACK, m_pRxBuf[2]};
    if (!SendRaw(ack, 2, m_server))
        return 1;
    cRdpDataChannel* channel = MakeClientChannel(m_pRxBuf, m_szRemoteName);
    if (out)
        *out = channel;
    return 1;
    GUARD_END;
}

void cRdpDriver::RxTx()
{
    GUARD_BEGIN("cRdpDriver::RxTx");
    // What has arrived is read before anything is sent: a segment whose
    // acknowledgement waits in the socket is not resent for want of it,
    // and what the acknowledgements just read freed, or showed lost, goes
    // out in this pass rather than the next.
    PacketReceiver();
    PacketDispatcher();
    GUARD_END;
}

unsigned cRdpDriver::SendBudget(int bandwidth, unsigned channels)
{
    unsigned budget = channels ? static_cast<unsigned>(bandwidth) / channels : static_cast<unsigned>(bandwidth);
    return static_cast<int>(budget) > 0 ? budget : 1024u;
}

void cRdpDriver::ResetSendRate()
{
    g_sentBytes = 0;
    g_sentReset = GetTickCount();
}

void cRdpDriver::PacketDispatcher()
{
    GUARD_BEGIN("cRdpDriver::PacketDispatcher");
    uint32_t now = GetTickCount();
    ExpirePending(now);
    for (size_t i = 0; i < m_connected.size();)
    {
        cRdpDataChannel* c = m_connected[i];
        bool leave = false;
        if (!c->KeepAlive())
        {
            c->m_nState = RDP_CLOSED;
            leave = true;
        }
        else if (c->m_nState == RDP_CLOSING)
        {
            if (now - c->m_nCloseTick > 15000u)
                c->m_nState = RDP_CLOSED;
        }
        else if (c->m_nState == RDP_CLOSED || c->m_nState == RDP_RESET)
        {
            c->m_nState = RDP_CLOSED;
            leave = true;
        }
        if (leave)
        {
            c->SignalBoth();
            m_connected.erase(m_connected.begin() + static_cast<long>(i));
        }
        else
            ++i;
    }
    Transmit();
    GUARD_END;
}

void cRdpDriver::Transmit()
{
    GUARD_BEGIN("cRdpDriver::Transmit");
    // Reused from pass to pass: the service pass allocates nothing once the
    // channels it has seen fit.
    m_joined.clear();
    for (cRdpDataChannel* c : m_connected)
    {
        if (c->m_nState != RDP_CONNECTED)
            continue;
        if (c->m_pSegList && c->m_pSegList->Begin() != c->m_pSegList->End() && c->m_pSegList->Get())
            m_joined.push_back(tJoined{c, c->m_pSegList->Get()->m_nSeq, false});
    }
    bool any = true;
    while (any)
    {
        any = false;
        for (tJoined& j : m_joined)
        {
            if (j.done)
                continue;
            cRdpDataChannel* c = j.channel;
            cDataSegment* segment = c->m_pSegList->Get();
            if (!segment)
            {
                j.done = true;
                continue;
            }
            any = true;
            bool first = segment->m_nTxCount == 0;
            bool due = first ? c->MayGoFirst(segment, j.oldest) : c->ResendDue(segment, GetTickCount());
            bool sent = false;
            if (due)
            {
                uint32_t t = GetTickCount();
                if (t - g_sentReset >= 1000u)
                {
                    g_sentBytes = 0;
                    g_sentReset = t;
                }
                if (g_sentBytes <= SendBudget(m_nBandwidth, static_cast<unsigned>(m_connected.size())) &&
                    segment->GetSize() > 0 && SendRaw(segment->GetData(), segment->GetSize(), c->m_remote))
                {
                    g_sentBytes += static_cast<uint32_t>(segment->GetSize());
                    if (first)
                        c->SentFirst(segment);
                    else
                        c->SentAgain(segment);
                    sent = true;
                }
            }
            // First transmissions go in sequence order: behind one that
            // could not go out, none does. So the segments in flight always
            // lead the list, and neither this walk nor an acknowledgement
            // looks past them and the next one.
            if ((first && !sent) || c->m_pSegList->Next() == c->m_pSegList->End())
                j.done = true;
        }
    }
    GUARD_END;
}

void cRdpDriver::BeginAgain(cRdpDataChannel* channel)
{
    cDebugSystem::SendToLog(CH_NET, "Rdp: %s:%d began a new connection; the old one is closed\n",
                            inet_ntoa(channel->m_remote.sin_addr), ntohs(channel->m_remote.sin_port));
    cRdpDataChannel* fresh = PendingRoom() ? snew<cRdpDataChannel>(0, this) : nullptr;
    if (fresh)
    {
        fresh->m_remote = channel->m_remote;
        fresh->m_nPeerInit = channel->m_nAskedInit;
        fresh->m_nPeerValue = channel->m_nAskedValue;
        ++m_nConnRequests;
        ++m_nAccepted;
        Complete(fresh);
        channel->PassBegun(fresh);
    }
    if (channel->m_nClaimed)
    {
        // Its owner holds it and sees it gone; it leaves the list now, so
        // that the peer's new segments find the new connection.
        channel->m_nState = RDP_CLOSED;
        channel->SignalBoth();
        Drop(m_connected, channel);
    }
    else
        sdelete(channel);   // never handed out: nobody else holds it
    m_nNewConnection = WaitingCount() > 0;
}

int cRdpDriver::PendingRoom()
{
    if (m_pending.size() < RDP_MAX_PENDING)
        return 1;
    for (cRdpDataChannel* c : m_pending)
        if (c->m_nState == RDP_PENDING)
        {
            sdelete(c);
            return 1;
        }
    return 0;
}

int cRdpDriver::Opens(const cRdpDataChannel* channel, const cRdpDataChannel* closed, const unsigned char* bytes,
                      int length)
{
    switch (bytes[0])
    {
    case SEG_SYN: return 1;
    case SEG_ACK: return length >= 2 && (channel->m_nNextSeq & 0xFF) == bytes[1];
    case SEG_DATA:
    {
        // A new connection's first flight (nothing is acknowledged before
        // the handshake completes): a peer of an older connection numbers
        // its data past it.
        if (length < 7)
            return 0;
        uint32_t s = WireU32(bytes + 1);
        return s - 2u < static_cast<uint32_t>(RDP_MAX_IN_FLIGHT) && (!closed || s <= closed->m_nInOrder);
    }
    default: return 0;
    }
}

cRdpDataChannel* cRdpDriver::FindClosing(const sockaddr_in& sender)
{
    for (cRdpDataChannel* c : m_connected)
        if (c->m_nState == RDP_CLOSING && SameSender(c->m_remote, sender))
            return c;
    return nullptr;
}

void cRdpDriver::Unknown(const sockaddr_in& sender)
{
    // The peer believes in a connection this side has forgotten (dropped
    // while pending, timed out or destroyed): tell it, so that it can
    // connect again instead of talking to nobody.
    unsigned char rst = SEG_RST;
    if (MayAnswer(sender, 1, RDP_ANSWER_STRANGER))
        SendRaw(&rst, 1, sender);
}

void cRdpDriver::ClosedAnswer(cRdpDataChannel* channel)
{
    unsigned char rst = SEG_RST;
    SendRaw(&rst, 1, channel->m_remote);
    channel->m_nCloseTick = GetTickCount();
}

void cRdpDriver::ExpirePending(uint32_t now)
{
    for (size_t i = 0; i < m_pending.size();)
    {
        cRdpDataChannel* c = m_pending[i];
        bool connected = c->m_nState == RDP_CONNECTED;
        bool waiting = c->m_nState == RDP_PENDING;
        if ((connected && now - c->m_nDoneTick > RDP_PENDING_TIMEOUT_MS) ||
            (waiting && now - c->m_nCreateTick > RDP_PENDING_TIMEOUT_MS) || (!connected && !waiting))
        {
            if (connected)
            {
                unsigned char rst = SEG_RST;
                c->SendTo(&rst, 1);
            }
            sdelete(c);   // leaves the pending list
        }
        else
            ++i;
    }
    m_nNewConnection = WaitingCount() > 0;
}

int cRdpDriver::WaitingCount() const
{
    int n = 0;
    for (const cRdpDataChannel* c : m_pending)
        n += c->m_nState == RDP_CONNECTED;
    return n;
}

void cRdpDriver::Complete(cRdpDataChannel* channel)
{
    channel->m_nState = RDP_CONNECTED;
    channel->m_nNextSeq = 2;
    channel->m_nDoneTick = GetTickCount();
    Drop(m_pending, channel);
    m_pending.push_back(channel);
    m_nNewConnection = 1;
}

int cRdpDriver::AnswerKind(const cRdpDataChannel* channel)
{
    return channel && channel->m_nClaimed ? RDP_ANSWER_PEER : RDP_ANSWER_STRANGER;
}

int cRdpDriver::MayAnswer(const sockaddr_in& sender, int replyBytes, int kind)
{
    if (!m_nInDatagram)
        m_nDatagramAnswered = 0;   // a segment on its own is a datagram of its own
    if (m_nDatagramAnswered)
        return 0;
    // Asked once, answered or not, the datagram has had its turn.
    m_nDatagramAnswered = 1;
    if (kind == RDP_ANSWER_PEER)
        return 1;
    uint32_t bytes = static_cast<uint32_t>(replyBytes), now = GetTickCount();
    return kind == RDP_ANSWER_INFORMATION ? m_answers.Allow(sender.sin_addr.s_addr, sender.sin_port, bytes, now)
                                          : m_answers.AllowConnection(sender.sin_addr.s_addr, sender.sin_port, bytes, now);
}

int cRdpDriver::ParseDatagram(const sockaddr_in& sender, const unsigned char* bytes, int length)
{
    GUARD_BEGIN("cRdpDriver::ParseDatagram");
    m_nDatagramAnswered = 0;
    bool stranger = AnswerKind(FindChannel(sender)) != RDP_ANSWER_PEER;
    int pos = 0, segments = 0;
    while (pos < length && segments < RDP_MAX_SEGMENTS_PER_DATAGRAM)
    {
        m_nInDatagram = segments + 1;
        int used = ParseSegment(sender, bytes + pos, length - pos);
        if (used <= 0)
            break;
        pos += used;
        ++segments;
        // A sender without a taken connection gets one answer a datagram,
        // and what follows the segment that asked for it goes unread.
        if (stranger && m_nDatagramAnswered)
            break;
    }
    m_nInDatagram = 0;
    m_nDatagramAnswered = 0;
    return segments;
    GUARD_END;
}

void cRdpDriver::PacketReceiver()
{
    GUARD_BEGIN("cRdpDriver::PacketReceiver");
    m_answers.NewPass();
    int segments = 0, datagrams = 0;
    for (; m_socket != INVALID_SOCKET && datagrams < RDP_MAX_DATAGRAMS_PER_PASS && segments < RDP_MAX_SEGMENTS_PER_PASS;
         ++datagrams)
    {
        sockaddr_in from;
        int got = ReadOne(&from, 0);
        if (got < 0)
            break;
        // An empty datagram is read and dropped like any other.
        segments += ParseDatagram(from, m_pRxBuf, got);
    }
    m_nPassDatagrams = datagrams;
    m_nPassSegments = segments;
    GUARD_END;
}

int cRdpDriver::ParseSegment(const sockaddr_in& sender, const unsigned char* bytes, int length)
{
    GUARD_BEGIN("cRdpDriver::ParseSegment");
    if (!bytes || length < 1)
        return 0;
    cRdpDataChannel* channel = FindChannel(sender);
    int type = bytes[0];
    // A connection waiting for its handshake beside a closed one of the same
    // port takes only what opens it: the rest is the closed one's peer (a
    // late copy of its request made the new one) and meets the closed one.
    cRdpDataChannel* lingering = channel && channel->m_nState == RDP_PENDING ? FindClosing(sender) : nullptr;
    if (lingering && !Opens(channel, lingering, bytes, length))
        channel = lingering;
    if (channel && type != SEG_SERVERINFO_REQUEST && type != SEG_SERVERINFO)
    {
        // A request for a connection from the port of one this side has
        // closed is a new connection's (the peer's host gave the port to a
        // new socket, or its game connects again): it is taken like any
        // other, beside the closed one, or the new peer would be told of the
        // old connection's end for as long as that lingers.
        bool request = type == SEG_SYN && length >= 9 && m_nListening &&
                       !(m_nIgnoreRemotes && !IsThisHost(sender.sin_addr.s_addr));
        if (channel->m_nState == RDP_CLOSING && !request)
        {
            ClosedAnswer(channel);
            return length;
        }
        if (channel->m_nState == RDP_CLOSED || channel->m_nState == RDP_RESET)
            return 0;
    }
    if (m_nIgnoreRemotes && !IsThisHost(sender.sin_addr.s_addr))
        return 0;
    static const int s_fixed[12] = {0, 9, 10, 2, 7, 1, 5, 2, 9, 7, 1, 3};
    if (type < 1 || type > 11 || length < s_fixed[type])
        return 0;
    switch (type)
    {
    case SEG_SYN:
    {
        unsigned char answer[10] = {SEG_SYN_ACK, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        PutWireU32(answer + 6, RDP_HANDSHAKE_VALUE);
        // A closed connection lingers beside the new one, if taken.
        bool closed = channel && channel->m_nState == RDP_CLOSING;
        if (channel && !closed)
        {
            // A repeated request (its answer was lost), a late copy of the
            // first, or a peer that began again on the same port: answered
            // as a repeat. Only the peer's data tells the last apart.
            if (channel->m_nState == RDP_CONNECTED && m_nListening)
                channel->Asked(WireU32(bytes + 1), WireU32(bytes + 5));
            if (MayAnswer(sender, 10, AnswerKind(channel)) && !SendRaw(answer, 10, sender))
                channel->m_nState = RDP_RESET;
            return 9;
        }
        if (!m_nListening || !MayAnswer(sender, 10, RDP_ANSWER_STRANGER))
        {
            if (closed)
                ClosedAnswer(channel);   // not taken: it meets the closed connection
            return 9;
        }
        ++m_nConnRequests;
        PutWireU32(answer + 2, 1);
        cRdpDataChannel* created = nullptr;
        // Connections that completed and wait for the game count against the
        // limit as well, so a full server refuses rather than leaving them
        // stranded. A connection its peer has reset leaves the list at the
        // next pass, but its slot is free now: a client that drops its
        // connection and connects again at once is not refused.
        int taken = static_cast<int>(std::count_if(m_connected.begin(), m_connected.end(),
            [](const cRdpDataChannel* c) { return c->m_nState != RDP_RESET && c->m_nState != RDP_CLOSED; }));
        if (taken + WaitingCount() >= m_nMaxClients)
        {
            ++m_nRefused;
            answer[1] = 0;
        }
        else
        {
            // A full pending list makes room by dropping its oldest
            // unfinished handshake; with none, the request goes unanswered.
            if (!PendingRoom())
                return 9;
            ++m_nAccepted;
            created = snew<cRdpDataChannel>(0, this);
            created->m_remote = sender;
            created->m_nState = RDP_PENDING;
            created->m_nPeerInit = WireU32(bytes + 1);
            created->m_nPeerValue = WireU32(bytes + 5);
            created->m_nNextSeq = 1;
        }
        if (!SendRaw(answer, 10, sender) && created)
            sdelete(created);
        return 9;
    }
    case SEG_SYN_ACK:
        return 10;
    case SEG_ACK:
        if (!channel)
        {
            Unknown(sender);
            return 2;
        }
        if (channel->m_nState == RDP_PENDING && (channel->m_nNextSeq & 0xFF) == bytes[1])
            Complete(channel);
        else if (channel->m_nState == RDP_CONNECTED)
        {
            channel->Handshook(bytes[1]);
            channel->Acknowledge(bytes[1], m_nInDatagram > 1);
        }
        return 2;
    case SEG_DATA:
    case SEG_DATA_UNRELIABLE:
    {
        int n = static_cast<int>(WireU16(bytes + 5));
        if (7 + n > length)
            return 0;
        if (channel)
        {
            if (type == SEG_DATA && channel->m_nState == RDP_PENDING)
            {
                if (!Opens(channel, lingering, bytes, length))
                {
                    Unknown(sender);   // an older connection's: this side knows it no more
                    return 7 + n;
                }
                Complete(channel);
            }
            if (channel->m_nState == RDP_CONNECTED)
            {
                ++m_nReceived;
                if (type == SEG_DATA)
                {
                    uint32_t s = WireU32(bytes + 1);
                    bool began = m_nListening && channel->BeganAgain(s, bytes + 7, n);
                    unsigned char* block = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(n ? static_cast<size_t>(n) : 1));
                    if (n)
                        memcpy(block, bytes + 7, static_cast<size_t>(n));
                    channel->ReceiveReliable(s, n, block);
                    if (began)
                        BeginAgain(channel);
                }
                else
                    channel->ReceiveUnreliableSegment(WireU32(bytes + 1), bytes + 7, n);
            }
        }
        else
            Unknown(sender);
        return 7 + n;
    }
    case SEG_RST:
        // Matched by address and port, so no other process of that host can
        // reset the connection.
        if (channel)
            channel->m_nState = RDP_RESET;
        return 1;
    case SEG_NUL:
        if (channel)
        {
            channel->m_nLastRecv = GetTickCount();
            unsigned char answer[2] = {SEG_NUL_ACK, bytes[1]};
            if (MayAnswer(sender, 2, AnswerKind(channel)) && SendRaw(answer, 2, sender))
                channel->m_nLastSend = GetTickCount();
        }
        else
            Unknown(sender);
        return 5;
    case SEG_NUL_ACK:
        if (channel)
            channel->m_nLastRecv = GetTickCount();
        else
            Unknown(sender);
        return 2;
    case SEG_RESEND:
        // Never sent by this system; consumed and ignored.
        return 9;
    case SEG_SERVERINFO_REQUEST:
        if (m_pRequestHook)
            m_pRequestHook();
        // Answered under the limits for strangers whoever asks: the sender's
        // address is all a request proves.
        if (m_pServerInfo && m_nServerInfoSize > 0 && sender.sin_addr.s_addr != winsock::FirstHostAddress() &&
            MayAnswer(sender, m_nServerInfoSize, RDP_ANSWER_INFORMATION))
            SendRaw(m_pServerInfo, m_nServerInfoSize, sender);
        return 1;
    case SEG_SERVERINFO:
    {
        int n = static_cast<int>(WireU16(bytes + 1));
        if (3 + n > length)
            return 0;
        if (!m_nSearching || m_serverList.size() >= RDP_MAX_SERVER_RECORDS)
            return 3 + n;
        for (const tServerInfo& listed : m_serverList)
            if (listed.nAddr == sender.sin_addr.s_addr)
                return 3 + n;
        tServerInfo info;
        memset(&info, 0, sizeof(info));
        winsock::ReverseLookup(sender.sin_addr.s_addr, info.szHostName, sizeof(info.szHostName));
        info.nAddr = sender.sin_addr.s_addr;
        info.nPort = ntohs(sender.sin_port);
        info.pData = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(n ? static_cast<size_t>(n) : 1));
        if (n)
            memcpy(info.pData, bytes + 3, static_cast<size_t>(n));
        info.nSize = n;
        AddServerInfo(&info);
        return 3 + n;
    }
    }
    return 0;
    GUARD_END;
}

int cRdpDriver::RequestServerList(int port, const char* host)
{
    GUARD_BEGIN("cRdpDriver::RequestServerList");
    if (m_socket == INVALID_SOCKET)
    {
        if (!OpenSocket())
        {
            cDebugSystem::SendToLog(CH_NET, "RequestServerInfo: failed to create search socket (err=%d)!\n",
                                    winsock::WSAGetLastError());
            return 0;
        }
        int yes = 1;
        setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &yes, sizeof(yes));
        // Not shared either, or another socket could take the answers meant
        // for this search. A second search beside an open one (another game
        // on this host) fails to bind, says so and goes on: its first send
        // gives its socket a port of its own, and servers answer the port a
        // request came from.
        if (!BindAny(s_nSearchPort))
            cDebugSystem::SendToLog(LOG_ERROR, "RequestServerInfo: Failed to bind to %d. error=%d\n", s_nSearchPort,
                                    errno);
        m_nSearchSocket = 0;
    }
    else
        m_nSearchSocket = 1;
    ClearServerInfoList();
    sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = INADDR_BROADCAST;
    if (host && *host)
    {
        char name[256];
        snprintf(name, sizeof(name), "%s", host);
        if (char* colon = strchr(name, ':'))
        {
            *colon = 0;
            port = atoi(colon + 1);
        }
        if (!*name)
            return 0;
        uint32_t address = inet_addr(name);
        if (address == INADDR_NONE && !winsock::ResolveHost(name, &address))
            return 0;
        to.sin_addr.s_addr = address;
    }
    to.sin_port = htons(static_cast<uint16_t>(port));
    unsigned char request = SEG_SERVERINFO_REQUEST;
    if (!SendRaw(&request, 1, to))
    {
        cDebugSystem::SendToLog(CH_NET, "RequestServerInfo: sendto failed error=%d!\n", winsock::WSAGetLastError());
        CloseSocket();
        return 0;
    }
    m_nListening = 1;
    m_nSearching = 1;
    m_nPort = s_nSearchPort;
    return 1;
    GUARD_END;
}

int cRdpDriver::SetServerInfo(const void* data, int len)
{
    GUARD_BEGIN("cRdpDriver::SetServerInfo");
    if (len > RDP_MAX_SERVER_INFO)
        return 0;
    return cLanDriver::SetServerInfo(data, len);
    GUARD_END;
}

int cRdpDriver::GetServerInfo(tServerInfo* out)
{
    GUARD_BEGIN("cRdpDriver::GetServerInfo");
    if (!m_nSearchSocket && m_nSearching)
    {
        m_nListening = 0;
        m_nPort = -1;
        CloseSocket();
    }
    m_nSearching = 0;
    return cLanDriver::GetServerInfo(out);
    GUARD_END;
}

int cRdpDriver::QueryInfo(int id, void* out, unsigned size)
{
    GUARD_BEGIN("cRdpDriver::QueryInfo");
    if (!out || size < 4)
        return 0;
    int32_t value;
    switch (id)
    {
    case NETSTAT_CONNECTED: value = static_cast<int32_t>(m_connected.size()); break;
    case NETSTAT_CONN_REQUESTS: value = m_nConnRequests; break;
    case NETSTAT_CONN_REFUSED: value = m_nRefused; break;
    case NETSTAT_CONN_ACCEPTED: value = m_nAccepted; break;
    case NETSTAT_RESERVED: value = 0; break;
    case NETSTAT_BANDWIDTH: value = m_nBandwidth; break;
    case NETSTAT_CLIENT_LIMIT: value = m_nMaxClients; break;
    default: return 0;
    }
    memcpy(out, &value, 4);
    return 1;
    GUARD_END;
}

void cRdpDriver::DumpStatistics()
{
    GUARD_BEGIN("cRdpDriver::DumpStatistics");
    LogMsg(4, "STATISTICS ---\n");
    LogMsg(4, "Resends count: %d\n", m_nResends);
    LogMsg(4, "Sent packets: %d (%d with resends)\n", m_nSent, m_nSent + m_nResends);
    LogMsg(4, "Received packets: %d\n", m_nReceived);
    LogMsg(4, "Read requests: %d\n", m_nReadRequests);
    LogMsg(4, "Bandwidth %d bytes/sec\n", m_nBandwidth);
    GUARD_END;
}
