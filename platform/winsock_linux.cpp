// Winsock over POSIX sockets, with the impairment hook of the tests.
#include "platform/winsock.h"

#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

#include "platform/mm_timer.h"
#include "platform/perf_counter.h"

namespace
{
// Kept per thread, as Winsock keeps its error, so a failure on one thread does not overwrite
// another's. A call that succeeds leaves the old code in place, so the value means something only
// right after a failure.
thread_local int t_lastError = 0;

// Maps errno to the WSA code that WSAGetLastError reports and returns SOCKET_ERROR, so callers can
// return its result directly. It must run straight after the failing system call, before anything
// else can change errno. An errno without its own case becomes WSAEINVAL.
int Fail()
{
    int code;
    switch (errno)
    {
    case EAGAIN: code = WSAEWOULDBLOCK; break;
    case EMSGSIZE: code = WSAEMSGSIZE; break;
    case EADDRINUSE: code = WSAEADDRINUSE; break;
    case ECONNREFUSED: code = WSAECONNRESET; break;
    case EBADF:
    case ENOTSOCK: code = WSAENOTSOCK; break;
    case EFAULT: code = WSAEFAULT; break;
    default: code = WSAEINVAL; break;
    }
    t_lastError = code;
    return SOCKET_ERROR;
}

// One datagram waiting to go out. It holds copies of the bytes and the address, because the caller
// of sendto may reuse both once the call returns. ReleaseDue lets it go only when sendsLeft is 0
// and releaseTick has come.
struct tHeld
{
    SOCKET socket;
    std::vector<char> bytes;
    sockaddr_in to;
    int sendsLeft;      // later sends before it goes out (0: time only)
    DWORD releaseTick;  // goes out at or after this tick
};

// For the hook's settings, generator state, queue and counts. The mutex is not recursive, so code
// that already holds it calls ReleaseDue, not PumpImpairment, which would lock it again.
std::mutex g_lock;
// Read without the lock first, so unimpaired sends and reads take none.
std::atomic<bool> g_impaired{false};
tNetImpairment g_settings;
unsigned g_state = 1;
std::deque<tHeld> g_held;
tImpairmentCounts g_counts;

// The ICMP ping sockets WSASocketA opened in place of raw ones.
std::mutex g_pingLock;
std::set<SOCKET> g_pingSockets;
// Their number, read without the lock: every read asks whether its socket is one.
std::atomic<size_t> g_pingSocketCount{0};
int g_preferPing = 0;

// A linear congruential step, then 15 of the upper bits reduced to 0..range - 1; range must not be
// 0. From state 1 the new state is 1103527590, the bits give 16838, and Draw(100) returns 38: a 40
// percent chance would hit, a 30 percent one would not.
unsigned Draw(unsigned range)
{
    g_state = g_state * 1103515245u + 12345u;
    return ((g_state >> 16) & 0x7FFF) % range;
}

void SendRaw(const tHeld& d)
{
    ::sendto(d.socket, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&d.to), sizeof(d.to));
}

// Sends what is due; with countDown, one more send has happened.
void ReleaseDue(bool countDown)
{
    DWORD now = GetTickCount();
    for (auto it = g_held.begin(); it != g_held.end();)
    {
        // Only sendto counts down. A datagram held behind later sends therefore stays queued
        // however often select or recvfrom pump, until enough sends have followed.
        if (countDown && it->sendsLeft > 0)
            --it->sendsLeft;
        // The signed difference keeps the test right when the tick counter wraps. With releaseTick
        // 0x10 and now 0xFFFFFFF8 the difference is -24, so the datagram waits; a plain now >=
        // releaseTick would send it early.
        if (it->sendsLeft == 0 && static_cast<int32_t>(now - it->releaseTick) >= 0)
        {
            SendRaw(*it);
            it = g_held.erase(it);
        }
        else
            ++it;
    }
}
}   // namespace

namespace winsock
{
int closesocket(SOCKET s)
{
    {
        // The entry goes before the descriptor is closed. The system may hand the same number to a
        // new socket at once, and recvfrom would then treat that one as a ping socket.
        std::lock_guard<std::mutex> lock(g_pingLock);
        g_pingSockets.erase(s);
        g_pingSocketCount = g_pingSockets.size();
    }
    return ::close(s) == 0 ? 0 : Fail();
}

int ioctlsocket(SOCKET s, long command, uint32_t* argument)
{
    if (command != static_cast<long>(FIONREAD_WS) || !argument)
    {
        t_lastError = WSAEINVAL;
        return SOCKET_ERROR;
    }
    int waiting = 0;
    if (::ioctl(s, FIONREAD, &waiting) != 0)
        return Fail();
    *argument = static_cast<uint32_t>(waiting < 0 ? 0 : waiting);
    return 0;
}

int WSAIoctl(SOCKET, unsigned code, const void*, unsigned, void*, unsigned, unsigned* returned)
{
    if (code != SIO_UDP_CONNRESET)
    {
        t_lastError = WSAEINVAL;
        return SOCKET_ERROR;
    }
    if (returned)
        *returned = 0;
    return 0;
}

int sendto(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int toLength)
{
    if (length < 0 || (length && !data) || !to || toLength < static_cast<int>(sizeof(sockaddr_in)))
    {
        t_lastError = WSAEFAULT;
        return SOCKET_ERROR;
    }
    std::unique_lock<std::mutex> lock(g_lock, std::defer_lock);
    if (g_impaired)
        lock.lock();
    if (!g_impaired)
    {
        if (lock.owns_lock())
            lock.unlock();
        ssize_t sent = ::sendto(s, data, static_cast<size_t>(length), flags, to, sizeof(sockaddr_in));
        return sent < 0 ? Fail() : static_cast<int>(sent);
    }
    ReleaseDue(true);
    // The order of the draws is part of what a seed reproduces: loss, duplication, then for each
    // copy the reordering and its depth. A drop ends the sequence after one draw. Adding or moving
    // a draw changes the fate of later datagrams under the same seed.
    if (static_cast<int>(Draw(100)) < g_settings.lossPercent)
    {
        ++g_counts.dropped;
        return length;
    }
    int copies = 1;
    if (static_cast<int>(Draw(100)) < g_settings.duplicatePercent)
    {
        ++g_counts.duplicated;
        copies = 2;
    }
    for (int i = 0; i < copies; ++i)
    {
        tHeld d;
        d.socket = s;
        d.bytes.assign(data, data + length);
        memcpy(&d.to, to, sizeof(d.to));
        d.sendsLeft = 0;
        d.releaseTick = GetTickCount() + g_settings.delayMs;
        // Each copy draws for itself, so one of a duplicated pair may be held while the other goes
        // out. The held count rises per copy and only for reordering; a datagram that merely waits
        // for delayMs is not counted.
        if (g_settings.reorderDepth > 0 && static_cast<int>(Draw(100)) < g_settings.reorderPercent)
        {
            // With reorderDepth 4, Draw gives 0 to 3, so the datagram waits for 1 to 4 later calls
            // of sendto. Calls whose own datagram is then dropped count too.
            d.sendsLeft = 1 + static_cast<int>(Draw(static_cast<unsigned>(g_settings.reorderDepth)));
            ++g_counts.held;
        }
        if (d.sendsLeft == 0 && g_settings.delayMs == 0)
            SendRaw(d);
        else
            g_held.push_back(std::move(d));
    }
    return length;
}

int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength)
{
    if (length < 0 || (length && !buffer))
    {
        t_lastError = WSAEFAULT;
        return SOCKET_ERROR;
    }
    // Held datagrams may be addressed to a socket of this same process, so those that are due
    // leave before the read looks for input.
    PumpImpairment();
    socklen_t size = fromLength ? static_cast<socklen_t>(*fromLength) : 0;
    if (IsPingSocket(s))
    {
        // The reply as a raw socket shows it: an IPv4 header first.
        const int kHeader = 20;
        // A buffer that cannot hold the made-up header is refused before the system call, so the
        // waiting reply stays queued.
        if (length < kHeader)
        {
            t_lastError = WSAEMSGSIZE;
            return SOCKET_ERROR;
        }
        // The reply is read behind the space for the header, which saves moving it afterwards.
        // MSG_TRUNC makes Linux return the datagram's full length even when the buffer cuts it,
        // and the comparison below relies on that.
        ssize_t got = ::recvfrom(s, buffer + kHeader, static_cast<size_t>(length - kHeader), flags | MSG_TRUNC, from,
                                 from ? &size : nullptr);
        if (got < 0)
            return Fail();
        if (fromLength)
            *fromLength = static_cast<int>(size);
        if (got > length - kHeader)
        {
            t_lastError = WSAEMSGSIZE;
            return SOCKET_ERROR;
        }
        unsigned char* h = reinterpret_cast<unsigned char*>(buffer);
        memset(h, 0, kHeader);
        // Version 4 with a header of five 32-bit words, 20 bytes. The total length follows in
        // network byte order: a 40-byte reply gives 60, stored as 0 and 60. Fields not set here
        // stay zero from the memset.
        h[0] = 0x45;
        int total = kHeader + static_cast<int>(got);
        h[2] = static_cast<unsigned char>(total >> 8);
        h[3] = static_cast<unsigned char>(total);
        h[8] = 64;
        h[9] = IPPROTO_ICMP;
        if (from && size >= sizeof(sockaddr_in))
            memcpy(h + 12, &reinterpret_cast<const sockaddr_in*>(from)->sin_addr, 4);
        // The identifier sits in bytes 4 and 5 of the ICMP message, so a shorter one has none to
        // replace. Process id 0x1234 is written as 0x34, 0x12.
        if (got >= 6)
        {
            DWORD id = GetCurrentProcessId();
            h[kHeader + 4] = static_cast<unsigned char>(id);
            h[kHeader + 5] = static_cast<unsigned char>(id >> 8);
        }
        return total;
    }
    ssize_t got = ::recvfrom(s, buffer, static_cast<size_t>(length), flags | MSG_TRUNC, from, from ? &size : nullptr);
    if (got < 0)
        return Fail();
    if (fromLength)
        *fromLength = static_cast<int>(size);
    // Because of MSG_TRUNC got can exceed length: a 1500-byte datagram read into 1000 bytes
    // returns 1500. The first 1000 bytes are in the buffer, the rest is gone, and the sender's
    // address has already been stored.
    if (got > length)
    {
        t_lastError = WSAEMSGSIZE;
        return SOCKET_ERROR;
    }
    return static_cast<int>(got);
}

int select(int count, fd_set* read, fd_set* write, fd_set* except, timeval* timeout)
{
    // Pumps once, before waiting. A datagram that comes due during the wait goes out on a later
    // call. count must be the highest descriptor plus one, which Winsock ignores, and Linux writes
    // the time left into timeout.
    PumpImpairment();
    int result = ::select(count, read, write, except, timeout);
    return result < 0 ? Fail() : result;
}

int WSAGetLastError()
{
    return t_lastError;
}

int ResolveHost(const char* name, uint32_t* address)
{
    if (!name || !*name || !address)
        return 0;
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    // One socket type keeps getaddrinfo from listing each address once per type. A failed lookup
    // leaves *address untouched and does not set the WSA error.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
        return 0;
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return 1;
}

int ReverseLookup(uint32_t address, char* name, int size)
{
    if (!name || size < 1)
        return 0;
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes the call fail when the address has no name; without it the dotted form
    // would come back as a success and ok would be 1.
    int ok = getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof(a), host, sizeof(host), nullptr, 0,
                         NI_NAMEREQD) == 0;
    if (!ok)
        inet_ntop(AF_INET, &a.sin_addr, host, sizeof(host));
    snprintf(name, static_cast<size_t>(size), "%s", host);
    return ok;
}

uint32_t g_firstHostAddress = 0;

// The looked-up address and when (steady clock, milliseconds): a lookup
// reads the hosts file, may ask a name server and lists the interfaces, far
// too much to repeat for every datagram that asks about this host.
std::atomic<uint32_t> g_lookedUpAddress{0};
std::atomic<int64_t> g_lookedUpAt{INT64_MIN};
const int64_t kHostAddressKeptMs = 10000;

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint32_t LookUpFirstHostAddress()
{
    char name[256];
    if (gethostname(name, sizeof(name)) != 0)
        return 0;
    // gethostname need not terminate a name that it had to cut.
    name[sizeof(name) - 1] = 0;
    uint32_t address = 0;
    if (!ResolveHost(name, &address))
        return 0;
    // Windows answers the host's name with its interface addresses; many
    // Linux systems map the name to a loopback address in their hosts file.
    // The first interface address that is not a loopback one stands in.
    if ((ntohl(address) >> 24) == 127)
    {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) == 0)
        {
            for (ifaddrs* i = list; i; i = i->ifa_next)
                if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && !(i->ifa_flags & IFF_LOOPBACK))
                {
                    address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
                    break;
                }
            freeifaddrs(list);
        }
    }
    return address;
}

void SetFirstHostAddress(uint32_t address)
{
    g_firstHostAddress = address;
}

uint32_t FirstHostAddress()
{
    if (g_firstHostAddress)
        return g_firstHostAddress;
    int64_t now = SteadyMs();
    int64_t at = g_lookedUpAt.load(std::memory_order_acquire);
    // INT64_MIN means no lookup yet and is tested first, since subtracting it from now would
    // overflow. A failed lookup is kept as 0 for the same 10 s.
    if (at != INT64_MIN && now - at < kHostAddressKeptMs)
        return g_lookedUpAddress.load(std::memory_order_relaxed);
    // Two threads may both look up at once; both store the same answer.
    uint32_t address = LookUpFirstHostAddress();
    // The address is stored before the time, and the time with release order, so a thread that
    // reads the new time with acquire also sees the address that belongs to it.
    g_lookedUpAddress.store(address, std::memory_order_relaxed);
    g_lookedUpAt.store(now, std::memory_order_release);
    return address;
}

int ReportsUdpResets()
{
    return 0;
}

SOCKET WSASocketA(int family, int type, int protocol, void*, unsigned, unsigned)
{
    if (family == AF_INET && type == SOCK_RAW && protocol == IPPROTO_ICMP)
    {
        if (!g_preferPing)
        {
            // A failure here is not reported; only when the ping socket fails as well does the
            // caller get an error, and it is the second one.
            int s = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
            if (s >= 0)
                return s;
        }
        int s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
        if (s < 0)
        {
            Fail();
            return INVALID_SOCKET;
        }
        std::lock_guard<std::mutex> lock(g_pingLock);
        g_pingSockets.insert(s);
        g_pingSocketCount = g_pingSockets.size();
        return s;
    }
    int s = ::socket(family, type, protocol);
    if (s < 0)
    {
        Fail();
        return INVALID_SOCKET;
    }
    return s;
}

int IsPingSocket(SOCKET s)
{
    // Without ping sockets, the usual case for game traffic, recvfrom gets its answer from this
    // one atomic read and takes no lock.
    if (!g_pingSocketCount)
        return 0;
    std::lock_guard<std::mutex> lock(g_pingLock);
    return g_pingSockets.count(s) ? 1 : 0;
}

void PreferPingSocket(int on)
{
    g_preferPing = on;
}
}   // namespace winsock

void SetNetImpairment(const tNetImpairment* settings)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (!settings)
    {
        // On removal everything held goes out at once, whatever its countdown or release tick. The
        // counts stay readable until the next install resets them.
        for (const tHeld& d : g_held)
            SendRaw(d);
        g_held.clear();
        g_impaired = false;
        return;
    }
    g_settings = *settings;
    g_state = settings->seed;
    g_counts = tImpairmentCounts{0, 0, 0};
    g_impaired = true;
}

void PumpImpairment()
{
    if (!g_impaired)
        return;
    std::lock_guard<std::mutex> lock(g_lock);
    // Tested again under the lock, because the hook may have been removed since the first read.
    if (g_impaired)
        ReleaseDue(false);
}

tImpairmentCounts GetImpairmentCounts()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_counts;
}
