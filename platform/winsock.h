#pragma once
// Winsock 2 as the network code calls it, over POSIX sockets. The calls that
// POSIX shares with Winsock (socket, bind, select, setsockopt, getsockopt,
// htons, htonl, inet_addr, inet_ntoa, gethostname) come from the system
// headers; the Windows-only names and those whose behaviour differs live in
// namespace winsock. Errors are read with WSAGetLastError as WSA codes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <cstdint>

typedef int SOCKET;
enum : int
{
    INVALID_SOCKET = -1,
    SOCKET_ERROR = -1,
    WSAEWOULDBLOCK = 10035,
    WSAEMSGSIZE = 10040,
    WSAEADDRINUSE = 10048,
    WSAECONNRESET = 10054,
    WSAEINVAL = 10022,
    WSAENOTSOCK = 10038,
    WSAEFAULT = 10014,
};
#ifndef FIONREAD_WS
#define FIONREAD_WS 0x4004667F
#endif
enum : unsigned
{
    SIO_UDP_CONNRESET = 0x9800000Cu,
};

namespace winsock
{
// Closes the socket: 0, or SOCKET_ERROR.
int closesocket(SOCKET s);
// FIONREAD_WS writes the size of the next waiting datagram (0 for none or
// for an empty one); other commands fail with WSAEINVAL.
int ioctlsocket(SOCKET s, long command, uint32_t* argument);
// SIO_UDP_CONNRESET has no counterpart here: it succeeds doing nothing.
// Every other code fails with WSAEINVAL.
int WSAIoctl(SOCKET s, unsigned code, const void* in, unsigned inSize, void* out, unsigned outSize,
             unsigned* returned);
// One datagram to an IPv4 address, passed through the impairment hook when
// one is installed. Returns the length sent or SOCKET_ERROR.
int sendto(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int toLength);
// One datagram; the sender's address through from. A datagram larger than
// the buffer is cut (WSAEMSGSIZE, SOCKET_ERROR) as Winsock does.
int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength);
// Polls as POSIX select does; first sends the held datagrams that are due.
int select(int count, fd_set* read, fd_set* write, fd_set* except, timeval* timeout);
// The error of the last failed call on this thread, as a WSA code.
int WSAGetLastError();
// IPv4 name lookup: 1 and the first address (network order), or 0.
int ResolveHost(const char* name, uint32_t* address);
// Reverse lookup of an IPv4 address (network order) into at most size - 1
// characters: 1, or 0 with the dotted form written instead.
int ReverseLookup(uint32_t address, char* name, int size);
// This host's first IPv4 address by its own name (network order); 0 when
// it has none. A name that resolves to a loopback address (as hosts files
// often map it) gives the first interface address that is not a loopback
// one instead, as Windows would; the loopback address when there is none.
// The answer is kept for 10 s, so callers may ask per datagram.
uint32_t FirstHostAddress();
// Test hook: FirstHostAddress answers address (network order) instead of
// looking it up; 0 goes back to the lookup.
void SetFirstHostAddress(uint32_t address);
// The same as the Windows flag of the UDP resets: never on this platform.
int ReportsUdpResets();

// ---- ICMP sockets for echo requests
// WSASocketA(AF_INET, SOCK_RAW, IPPROTO_ICMP, ...) tries a raw socket and,
// without the rights for one, an ICMP "ping" socket (SOCK_DGRAM with
// IPPROTO_ICMP, allowed by the system's ping group range). What recvfrom
// reads from a ping socket is made to look like a raw socket's: a 20-byte
// IPv4 header in front and the identifier the kernel put in its place
// replaced by the low 16 bits of the process id (written little-endian, as
// the engine writes it). INVALID_SOCKET when neither opens; other kinds of
// socket are opened as asked.
SOCKET WSASocketA(int family, int type, int protocol, void* info, unsigned group, unsigned flags);
// 1 when s is such a ping socket.
int IsPingSocket(SOCKET s);
// Test hook: with 1, WSASocketA skips the raw socket and opens a ping socket.
void PreferPingSocket(int on);
}   // namespace winsock

// Test hook: impairment of every datagram sendto passes on. With a fixed
// seed the same sequence of sends meets the same fate. Delays and held
// datagrams are timed on GetTickCount (which tests may inject); held
// datagrams go out on later sends or when select, recvfrom or PumpImpairment
// runs.
struct tNetImpairment
{
    unsigned seed;
    int lossPercent;        // dropped (the send still reports success)
    int duplicatePercent;   // sent twice
    int reorderPercent;     // held back behind up to reorderDepth later datagrams
    int reorderDepth;       // 1 or more when reordering
    unsigned delayMs;       // every datagram waits this long
};
// Installs a copy of settings (null removes the hook and sends what is held).
void SetNetImpairment(const tNetImpairment* settings);
// Sends every held datagram that is due.
void PumpImpairment();
// Datagrams the hook dropped, duplicated and held since it was installed.
struct tImpairmentCounts
{
    int dropped, duplicated, held;
};
tImpairmentCounts GetImpairmentCounts();
