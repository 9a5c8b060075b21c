#pragma once
// Two UDP drivers over 127.0.0.1 with an injected tick source: reserved
// ports, the handshake, and one service pass of both ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/memory.h"
#include "log_fixture.h"
#include "net/net_game_state.h"
#include "net/rdp_channel.h"
#include "net/rdp_driver.h"
#include "net/wire_bytes.h"
#include "platform/mm_timer.h"
#include "platform/winsock.h"
#include "test_ports.h"

class cUdpTest : public cLogTest
{
public:
    static DWORD s_now;
    static DWORD Now() { return s_now; }

    // A UDP port that no other test, here or in another process, can be
    // handed until this test ends (test_ports.h).
    static int FreePort()
    {
        int token = -1;
        const int port = ReserveTestPort(&token);
        EXPECT_NE(0, port) << "no free port to reserve";
        Reservations().push_back(token);
        return port;
    }

protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        s_now = 1000;
        SetTimeSource(&Now);
        cRdpDriver::ResetSendRate();
        cRdpDriver::s_nSearchPort = FreePort();
        m_port = FreePort();
        winsock::SetFirstHostAddress(inet_addr("127.0.0.2"));
    }
    void TearDown() override
    {
        for (int token : Reservations())
            ReleaseTestPort(token);
        Reservations().clear();
        SetNetImpairment(nullptr);
        SetTimeSource(nullptr);
        winsock::SetFirstHostAddress(0);
        cRdpDriver::s_nSearchPort = 7778;
        cLogTest::TearDown();
    }

    // Listens on m_port and connects client to it through StartConnect and
    // UpdateConnectStatus: 1 once the client has its channel (the server's
    // comes from Listen once its handshake is complete, which a lost
    // acknowledgement defers to the client's first reliable data).
    int Handshake(cRdpDriver& server, cRdpDriver& client, int limit, cLanDataChannel** serverSide,
                  cLanDataChannel** clientSide)
    {
        *serverSide = *clientSide = nullptr;
        server.Listen(m_port, limit);
        if (!client.StartConnect("127.0.0.1", m_port))
            return 0;
        int since = 0;
        for (int pass = 0; pass < 20000; ++pass)
        {
            if (!*clientSide && !client.UpdateConnectStatus(clientSide))
                return 0;
            server.RxTx();
            if (!*serverSide)
                *serverSide = server.Listen(m_port, limit);
            s_now += 5;
            if (*clientSide && (*serverSide || ++since > 100))
                return 1;
            if (*clientSide)
                client.RxTx();
        }
        return *clientSide != nullptr;
    }

    int m_port = 0;

private:
    static std::vector<int>& Reservations()
    {
        static std::vector<int> tokens;
        return tokens;
    }
};

typedef std::vector<unsigned char> tBytes;

// A bare UDP socket on 127.0.0.1 that plays the peer.
class cRawPeer
{
public:
    cRawPeer()
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        memset(&m_self, 0, sizeof(m_self));
        m_self.sin_family = AF_INET;
        m_self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&m_self), sizeof(m_self));
        socklen_t size = sizeof(m_self);
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&m_self), &size);
    }
    ~cRawPeer() { ::close(m_socket); }
    cRawPeer(const cRawPeer&) = delete;
    cRawPeer& operator=(const cRawPeer&) = delete;
    void Send(const tBytes& bytes, int port)
    {
        sockaddr_in to = m_self;
        to.sin_port = htons(static_cast<uint16_t>(port));
        ::sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
    // The next datagram, or an empty one when none waits. Read into one
    // buffer a thread keeps: tests poll every pass, mostly finding nothing,
    // and a fresh block of the largest datagram each time cost more than
    // the exchange they watch.
    tBytes Next()
    {
        static thread_local std::vector<unsigned char> buf(70000);
        ssize_t got = ::recv(m_socket, buf.data(), buf.size(), MSG_DONTWAIT);
        return tBytes(buf.begin(), buf.begin() + (got < 0 ? 0 : got));
    }
    int Port() const { return ntohs(m_self.sin_port); }
    int m_socket;
    sockaddr_in m_self;
};

// count copies of bytes, then more.
inline tBytes Repeated(const tBytes& bytes, int count, const tBytes& more = {})
{
    tBytes out;
    for (int i = 0; i < count; ++i)
        out.insert(out.end(), bytes.begin(), bytes.end());
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

// Message i of a numbered run: its number and bytes that depend on it.
inline std::vector<unsigned char> Numbered(int i)
{
    std::vector<unsigned char> m(64);
    PutWireU32(m.data(), static_cast<uint32_t>(i));
    for (size_t j = 4; j < m.size(); ++j)
        m[j] = static_cast<unsigned char>(i * 13 + j);
    return m;
}

// Every datagram the peer has waiting.
inline std::vector<tBytes> AllOf(cRawPeer& peer)
{
    std::vector<tBytes> got;
    for (tBytes b = peer.Next(); !b.empty(); b = peer.Next())
        got.push_back(b);
    return got;
}

// A raw peer on another loopback address (all of 127.0.0.0/8 is this
// host's): a sender with an address of its own. It sends to its own
// address, where a server bound to any address hears it as well.
class cRawPeerAt : public cRawPeer
{
public:
    explicit cRawPeerAt(const std::string& address)
    {
        ::close(m_socket);
        m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        m_self.sin_addr.s_addr = inet_addr(address.c_str());
        m_self.sin_port = 0;
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&m_self), sizeof(m_self));
        socklen_t size = sizeof(m_self);
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&m_self), &size);
    }
};
