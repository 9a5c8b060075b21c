#pragma once
// UDP ports for tests and checks that run beside each other (ctest runs
// programs in parallel, and other checkouts' suites may run on the same
// machine). A port handed out here can not be handed to anyone else while
// its reservation lives:
//  - it lies below the system's ephemeral range, from which the kernel
//    picks the ports of sockets bound to port 0 (every client socket), so
//    no such socket gets it;
//  - a TCP socket bound on it stays open as the reservation: every other
//    caller of ReserveTestPort skips a port whose TCP side is taken (TCP
//    and UDP ports are separate, so the reservation holds nothing the
//    engine binds);
//  - its UDP side was free when it was handed out.
// A reservation ends with ReleaseTestPort or with the process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// The reserved port (0 when every candidate was taken) and, in *token, the
// socket that holds the reservation.
inline int ReserveTestPort(int* token)
{
    *token = -1;
    int low = 32768, high = 60999;
    if (FILE* f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r"))
    {
        if (fscanf(f, "%d %d", &low, &high) != 2)
            low = 32768, high = 60999;
        fclose(f);
    }
    // Up to 12288 ports just below the ephemeral range, or just above it
    // when little lies below.
    int first = low - 12288 > 1024 ? low - 12288 : 1024;
    int count = low - first;
    if (count < 1024)
    {
        first = high + 1;
        count = 65536 - first;
    }
    if (count <= 0)
        return 0;
    static unsigned calls = 0;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned start = unsigned(getpid()) * 2654435761u ^ unsigned(now.tv_nsec) ^ (++calls * 40503u);
    for (int i = 0; i < count; ++i)
    {
        const int port = first + int((start + unsigned(i)) % unsigned(count));
        sockaddr_in a;
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (tcp < 0)
            return 0;
        if (::bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
        {
            ::close(tcp);
            continue;
        }
        // The UDP side as the game's port binds it: every address.
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const bool udpFree = udp >= 0 && ::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        if (udp >= 0)
            ::close(udp);
        if (!udpFree)
        {
            ::close(tcp);
            continue;
        }
        *token = tcp;
        return port;
    }
    return 0;
}

inline void ReleaseTestPort(int token)
{
    if (token >= 0)
        ::close(token);
}
