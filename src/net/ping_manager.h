#pragma once
// Round-trip times to hosts by ICMP echo, apart from the network drivers.
// The host adds hosts with StartPing, calls PollPing regularly (it sends
// the echoes that are due and reads at most one answer, never waiting) and
// shows the text GetPing gives: "Pinging", "Timeout" or the mean time.
#include <cstdint>
#include <map>

#include "platform/winsock.h"

enum
{
    PING_DUE = 0,
    PING_SENT = 1,
    PING_ANSWERED = 2,
    PING_ECHO_SIZE = 24,
    PING_REPEAT_MS = 5000,
    PING_MAX_REPLY = 1024,
};

struct tPingInfo
{
    int id;
    sockaddr_in addr;     // port 0
    int state;            // PING_DUE, PING_SENT, PING_ANSWERED
    unsigned char flag;   // given to StartPing, not used
    int timeout;          // milliseconds
    char text[32];
    float average;        // microseconds, mean of every answer
    uint32_t sendTick;
    uint32_t answerTick;
    int count;
};

class cPingManager
{
public:
    // Ids from 1; opens the ICMP socket (invalid without the rights).
    cPingManager();
    // Closes a valid socket and drops the records.
    ~cPingManager();
    cPingManager(const cPingManager&) = delete;
    cPingManager& operator=(const cPingManager&) = delete;

    // The id of the host's record, made when its address has none (state
    // due, text "Pinging"). -1 without a socket or for an unresolvable host.
    int StartPing(const char* host, int timeout, unsigned char flag);
    // Sends the echoes that are due, times out unanswered ones, reads one
    // answer if one waits. Nothing without a socket.
    void PollPing();
    // The record's text, or "Error" for an id never given.
    const char* GetPing(int id);
    // Drops every record; ids go on counting.
    void RemoveAllPings();
    // The first record with that address, or null.
    tPingInfo* GetByAddr(sockaddr_in* address);
    // Counts one answer of time microseconds into the record: the running
    // mean, the text ("%.02f us" below 1000, else "%.02f ms"), answered now.
    void Answered(tPingInfo& info, float time);
    int IsOpen() const { return m_socket != INVALID_SOCKET; }

    // Bytes 0-7 of an echo request (type 8, code 0, checksum 0, identifier
    // the low 16 bits of the process id, sequence 0), 'E' from byte 16 to
    // the end and the text at 16 (cut to fit).
    static void FillIcmpData(char* packet, int length, const char* text, int textLength);
    // The Internet checksum (RFC 1071) of length bytes taken as 16-bit
    // little-endian words, a last odd byte on its own.
    static unsigned short CheckSum(unsigned short* data, int length);
    // The round trip in microseconds of one datagram read from the socket
    // (an IPv4 header, then the ICMP reply); -1 for anything but this
    // process's echo reply, or a datagram too short for its header and 16
    // ICMP bytes.
    static float DecodeResponse(char* packet, int length, sockaddr_in* from);

    int m_nNextId;
    SOCKET m_socket;
    std::map<int, tPingInfo> m_pings;
};
