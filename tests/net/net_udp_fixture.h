#pragma once
// Two UDP drivers over 127.0.0.1 with an injected tick source: free ports,
// the handshake, and one service pass of both ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "core/memory.h"
#include "log_fixture.h"
#include "net/net_game_state.h"
#include "net/rdp_channel.h"
#include "net/rdp_driver.h"
#include "platform/mm_timer.h"
#include "platform/winsock.h"

class cUdpTest : public cLogTest
{
public:
    static DWORD s_now;
    static DWORD Now() { return s_now; }

    // A UDP port of 127.0.0.1 that nothing holds now.
    static int FreePort()
    {
        int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a;
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t size = sizeof(a);
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
        ::close(s);
        return ntohs(a.sin_port);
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
};
