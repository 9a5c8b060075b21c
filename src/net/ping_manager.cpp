// ICMP echo round trips.
#include "net/ping_manager.h"

#include <cstdio>
#include <cstring>

#include "core/guard.h"
#include "platform/mm_timer.h"
#include "platform/perf_counter.h"

namespace
{
// Times ICMP echo round trips to several hosts over one raw socket, without waiting for replies.
// StartPing adds an entry; PollPing, called repeatedly, sends for entries that are due, turns late
// ones into timeouts, rests answered ones for PING_REPEAT_MS and reads at most one datagram per
// call. The send time travels inside the packet as a performance counter, which DecodeResponse
// reads back from the reply. Answered averages the results into the text that GetPing returns.
const char kPingText[] = "12345678";

// Low byte first whatever the machine's own order, so that PingGetCounter can reverse it: 258
// becomes 2, 1 and six zeros.
void PingPutCounter(unsigned char* at, int64_t value)
{
    uint64_t v = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<unsigned char>(v >> (8 * i));
}

int64_t PingGetCounter(const unsigned char* at)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(at[i]) << (8 * i);
    return static_cast<int64_t>(v);
}
}   // namespace

cPingManager::cPingManager() : m_nNextId(1), m_socket(INVALID_SOCKET)
{
    // If the socket cannot be opened, as without the rights raw sockets usually need, StartPing
    // returns -1 and PollPing does nothing.
    m_socket = winsock::WSASocketA(AF_INET, SOCK_RAW, IPPROTO_ICMP, nullptr, 0, 0);
}

cPingManager::~cPingManager()
{
    GUARD_BEGIN("cPingManager::~cPingManager");
    if (m_socket != INVALID_SOCKET)
        winsock::closesocket(m_socket);
    m_socket = INVALID_SOCKET;
    m_pings.clear();
    GUARD_END;
}

int cPingManager::StartPing(const char* host, int timeout, unsigned char flag)
{
    GUARD_BEGIN("cPingManager::StartPing");
    if (m_socket == INVALID_SOCKET || !host || !*host)
        return -1;
    uint32_t address = inet_addr(host);
    if (address == INADDR_NONE && !winsock::ResolveHost(host, &address))
        return -1;
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    // Replies are matched by address alone, so an address has one entry; a repeated call returns
    // its id and ignores the new timeout and flag.
    if (tPingInfo* known = GetByAddr(&a))
        return known->id;
    tPingInfo info;
    memset(&info, 0, sizeof(info));
    info.id = m_nNextId++;
    info.addr = a;
    info.state = PING_DUE;
    info.flag = flag;
    info.timeout = timeout;
    snprintf(info.text, sizeof(info.text), "%s", "Pinging");
    m_pings[info.id] = info;
    return info.id;
    GUARD_END;
}

void cPingManager::PollPing()
{
    GUARD_BEGIN("cPingManager::PollPing");
    if (m_socket == INVALID_SOCKET)
        return;
    for (auto& entry : m_pings)
    {
        tPingInfo& info = entry.second;
        uint32_t now = GetTickCount();
        if (info.state == PING_DUE)
        {
            unsigned char packet[PING_ECHO_SIZE];
            FillIcmpData(reinterpret_cast<char*>(packet), PING_ECHO_SIZE, kPingText, 8);
            int64_t counter = 0;
            QueryPerformanceCounter(&counter);
            PingPutCounter(packet + 8, counter);
            // Comes after the counter is in place and while bytes 2 and 3 are still zero, since
            // the sum covers them all.
            unsigned short sum = CheckSum(reinterpret_cast<unsigned short*>(packet), PING_ECHO_SIZE);
            packet[2] = static_cast<unsigned char>(sum);
            packet[3] = static_cast<unsigned char>(sum >> 8);
            winsock::sendto(m_socket, reinterpret_cast<const char*>(packet), PING_ECHO_SIZE, 0,
                            reinterpret_cast<const sockaddr*>(&info.addr), sizeof(info.addr));
            // Set whatever sendto returned: a failed send ends as a timeout and is tried again.
            info.state = PING_SENT;
            info.sendTick = now;
        }
        else if (info.state == PING_SENT)
        {
            // Unsigned subtraction stays right when GetTickCount wraps: from 0xFFFFFFF0 to 0x10 it
            // gives 32 ms.
            if (now - info.sendTick > static_cast<uint32_t>(info.timeout))
            {
                snprintf(info.text, sizeof(info.text), "%s", "Timeout");
                info.state = PING_DUE;
            }
        }
        else if (info.state == PING_ANSWERED && now - info.answerTick > static_cast<uint32_t>(PING_REPEAT_MS))
            info.state = PING_DUE;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(m_socket, &set);
    timeval none = {0, 0};
    if (winsock::select(m_socket + 1, &set, nullptr, nullptr, &none) <= 0)
        return;
    char reply[PING_MAX_REPLY];
    sockaddr_in from;
    memset(&from, 0, sizeof(from));
    int size = sizeof(from);
    int got = winsock::recvfrom(m_socket, reply, sizeof(reply), 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (got <= 0)
        return;
    from.sin_port = 0;
    tPingInfo* info = GetByAddr(&from);
    if (!info)
        return;
    // The state is not checked, so a reply that arrives after "Timeout" still counts; its time is
    // right because it carries its own counter.
    float time = DecodeResponse(reply, got, &from);
    if (time == -1.0f)
        return;
    Answered(*info, time);
    GUARD_END;
}

void cPingManager::Answered(tPingInfo& info, float time)
{
    GUARD_BEGIN("cPingManager::Answered");
    // A running mean in microseconds: two results averaging 300 and a new 600 give (2 * 300 + 600)
    // / 3 = 400, shown as "400.00 us".
    if (!info.count)
        info.average = time;
    else
        info.average = (static_cast<float>(info.count) * info.average + time) / static_cast<float>(info.count + 1);
    ++info.count;
    if (info.average >= 1000.0f)
        snprintf(info.text, sizeof(info.text), "%.02f ms", static_cast<double>(info.average * 0.001f));
    else
        snprintf(info.text, sizeof(info.text), "%.02f us", static_cast<double>(info.average));
    info.answerTick = GetTickCount();
    info.state = PING_ANSWERED;
    GUARD_END;
}

const char* cPingManager::GetPing(int id)
{
    auto it = m_pings.find(id);
    // The pointer leads into the entry, so its text changes with later polls and it must not be
    // kept past RemoveAllPings.
    return it == m_pings.end() ? "Error" : it->second.text;
}

void cPingManager::RemoveAllPings()
{
    // m_nNextId keeps counting, so an old id gives "Error" and not another host's result.
    m_pings.clear();
}

tPingInfo* cPingManager::GetByAddr(sockaddr_in* address)
{
    if (!address)
        return nullptr;
    for (auto& entry : m_pings)
        if (entry.second.addr.sin_addr.s_addr == address->sin_addr.s_addr)
            return &entry.second;
    return nullptr;
}

void cPingManager::FillIcmpData(char* packet, int length, const char* text, int textLength)
{
    GUARD_BEGIN("cPingManager::FillIcmpData");
    if (!packet || length < 8)
        return;
    unsigned char* p = reinterpret_cast<unsigned char*>(packet);
    uint32_t id = GetCurrentProcessId() & 0xFFFF;
    // An echo request: type 8, code 0, checksum still zero, the process id as identifier, sequence
    // 0. DecodeResponse compares the identifier in the same byte order.
    const unsigned char head[8] = {8, 0, 0, 0, static_cast<unsigned char>(id), static_cast<unsigned char>(id >> 8), 0, 0};
    memcpy(p, head, 8);
    // Bytes 8 to 15 are left unset for the counter that PollPing stores there.
    if (length <= 16)
        return;
    memset(p + 16, 'E', static_cast<size_t>(length - 16));
    if (text && textLength > 0)
        memcpy(p + 16, text, static_cast<size_t>(textLength < length - 16 ? textLength : length - 16));
    GUARD_END;
}

unsigned short cPingManager::CheckSum(unsigned short* data, int length)
{
    // Read a byte at a time: the words need not be aligned.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    uint32_t sum = 0;
    int i = 0;
    for (; p && i + 1 < length; i += 2)
        sum += static_cast<uint32_t>(p[i] | (p[i + 1] << 8));
    if (p && i < length)
        sum += p[i];
    // The first fold can itself carry, hence the second: 0x2FFFF becomes 0x10001, then 0x10002,
    // whose low half 2 is inverted to 0xFFFD.
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    return static_cast<unsigned short>(~sum);
}

float cPingManager::DecodeResponse(char* packet, int length, sockaddr_in*)
{
    GUARD_BEGIN("cPingManager::DecodeResponse");
    if (!packet || length < 1)
        return -1.0f;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(packet);
    // A raw socket delivers the IP header too; the low nibble counts 4-byte words, so 0x45 means
    // 20 bytes and a datagram of at least 36.
    int header = (p[0] & 0x0F) * 4;
    // The header may not be shorter than its fixed part, and the reply's
    // type, identifier and counter must lie inside the datagram.
    if (header < 20 || length < header + 16)
        return -1.0f;
    const unsigned char* icmp = p + header;
    uint32_t id = GetCurrentProcessId() & 0xFFFF;
    // Type 0 is an echo reply, and the identifier filters out replies to other processes.
    if (icmp[0] != 0 || static_cast<uint32_t>(icmp[4] | (icmp[5] << 8)) != id)
        return -1.0f;
    int64_t now = 0, frequency = 1;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // The counter comes back from the network: any value may arrive, so the
    // difference is taken modulo 2^64 rather than overflowing.
    int64_t elapsed = static_cast<int64_t>(static_cast<uint64_t>(now) - static_cast<uint64_t>(PingGetCounter(icmp + 8)));
    // The divisor is ticks per microsecond: at 10000000 ticks per second, 25000 ticks are 2500 us.
    return static_cast<float>(static_cast<double>(elapsed) / (static_cast<double>(frequency) * 0.000001));
    GUARD_END;
}
