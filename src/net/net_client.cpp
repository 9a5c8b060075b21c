// The network client.
#include "net/net_client.h"

#include <cstdio>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "net/local_driver.h"
#include "net/rdp_driver.h"

namespace
{
void NetClientNoRemote(tRemoteInfo& remote)
{
    // Leaves the address and port at 0 until TryConnect fills in the real ones.
    memset(&remote, 0, sizeof(remote));
    snprintf(remote.szHostName, sizeof(remote.szHostName), "%s", "Not available");
}
}   // namespace

cNetClient::cNetClient() : m_pDriver(nullptr), m_pChannel(nullptr), m_nConnected(0), m_nFrame(0)
{
    NetClientNoRemote(m_remote);
    m_pDriver = snew<cRdpDriver>(NET_CLIENT_BANDWIDTH);
}

cNetClient::~cNetClient()
{
    GUARD_BEGIN("cNetClient::~cNetClient");
    // The channel goes before the driver, because a driver's destructor also destroys the channels
    // it still holds and m_pChannel would be left dangling.
    DropChannel(1);
    if (m_pDriver)
        sdelete(m_pDriver);
    m_pDriver = nullptr;
    GUARD_END;
}

void cNetClient::DropChannel(int close)
{
    if (!m_pChannel)
        return;
    // Close needs a live channel, so it comes before the destruction. m_nConnected is not touched
    // here; callers set it themselves.
    if (close)
        m_pChannel->Close();
    // The channel leaves its driver's lists (or the loopback's variable) as
    // it goes, so the driver never destroys it a second time.
    sdelete(m_pChannel);
    m_pChannel = nullptr;
    // The game state is the channel's segment list and holds a pointer back to it, which would
    // otherwise dangle.
    m_gameState.SetChannel(nullptr);
}

int cNetClient::ResetLanDrv()
{
    GUARD_BEGIN("cNetClient::ResetLanDrv");
    m_gameState.EmptyState();
    // The server is told (SEG_RST), so the slot it keeps for this client is
    // free at once, not when its keep-alive gives the client up.
    DropChannel(1);
    if (m_pDriver)
        sdelete(m_pDriver);
    m_pDriver = nullptr;
    m_nConnected = 0;
    // The driver type is read only here, so a change to it takes effect at the next reset.
    if (cObjManager::m_nDriverType)
        m_pDriver = snew<cRdpDriver>(NET_CLIENT_BANDWIDTH);
    else
        m_pDriver = snew<cLocalDriver>(NET_CLIENT_BANDWIDTH);
    return 1;
    GUARD_END;
}

int cNetClient::Init(int, const char* host, int port)
{
    GUARD_BEGIN("cNetClient::Init");
    ResetLanDrv();
    return m_pDriver->StartConnect(host, port) ? 1 : 0;
    GUARD_END;
}

int cNetClient::TryConnect()
{
    GUARD_BEGIN("cNetClient::TryConnect");
    if (!m_pDriver)
        return 0;
    // Has to start as null: the driver leaves it untouched while still trying, and only a set
    // pointer means that the connection is made.
    cLanDataChannel* channel = nullptr;
    int going = m_pDriver->UpdateConnectStatus(&channel);
    if (!going)
    {
        m_nConnected = 0;
        return 0;
    }
    if (channel)
    {
        // The old channel is dropped before the new one is attached; in the other order
        // DropChannel would reset the game state's pointer to the new channel.
        if (m_pChannel && m_pChannel != channel)
            DropChannel(1);
        m_pChannel = channel;
        channel->SetSegList(&m_gameState);
        channel->GetRemoteInfo(&m_remote);
        m_remote.szHostName[sizeof(m_remote.szHostName) - 1] = 0;
        m_nConnected = 1;
        return 0;
    }
    m_nConnected = 0;
    return 1;
    GUARD_END;
}

int cNetClient::ConnectionSucceeded()
{
    // True while a channel exists, even one that has since disconnected; IsConnected instead
    // follows the flag that ReceiveServerMessages clears.
    return m_pChannel || IsPlaying() ? 1 : 0;
}

int cNetClient::IsConnected()
{
    return m_nConnected || IsPlaying() ? 1 : 0;
}

int cNetClient::IsLocalConnection()
{
    GUARD_BEGIN("cNetClient::IsLocalConnection");
    return m_pChannel && m_pChannel->IsLocalConnection() ? 1 : 0;
    GUARD_END;
}

void cNetClient::StopListening()
{
    GUARD_BEGIN("cNetClient::StopListening");
    if (m_pDriver)
        m_pDriver->StopListening();
    // The channel itself stays in place, so ConnectionSucceeded can still return 1.
    m_nConnected = 0;
    GUARD_END;
}

void cNetClient::RxTx()
{
    GUARD_BEGIN("cNetClient::RxTx");
    if (!IsPlaying() && m_pDriver)
        m_pDriver->RxTx();
    GUARD_END;
}

void cNetClient::SendMessages()
{
    GUARD_BEGIN("cNetClient::SendMessages");
    if (!m_pChannel)
        return;
    // Comes before RxTx so that the same pass can carry these messages; on the loopback,
    // SendUnreliable only fills a buffer that RxTx empties.
    m_gameState.SendUnreliableMessages(m_pChannel);
    RxTx();
    GUARD_END;
}

void cNetClient::ReceiveServerMessages(int frame)
{
    GUARD_BEGIN("cNetClient::ReceiveServerMessages");
    if (IsPlaying())
        return;
    // After frame 41, passing -1 gives 42, while passing 7 sets 7. The frame advances even without
    // a channel.
    m_nFrame = frame == -1 ? m_nFrame + 1 : frame;
    if (!m_pDriver || !m_pChannel)
        return;
    m_gameState.TakeFrom(m_pChannel, this);
    // Only the flag changes; the channel stays until it is dropped or replaced.
    if (m_pChannel->IsDisconnected())
        m_nConnected = 0;
    GUARD_END;
}

int cNetClient::SendCustomSegment(const unsigned char* data, int length, int mode)
{
    GUARD_BEGIN("cNetClient::SendCustomSegment");
    if (!m_pChannel)
        return 0;
    return m_gameState.SendCustomSegment(data, length, mode);
    GUARD_END;
}

unsigned char* cNetClient::ReadCustomMessage(int* size)
{
    GUARD_BEGIN("cNetClient::ReadCustomMessage");
    // Needs no channel, so messages already taken in remain readable after a disconnect, until
    // ResetLanDrv empties the game state.
    return m_gameState.ReadCustomMessage(size);
    GUARD_END;
}

int cNetClient::QueryInfo(int target, int id, void* out, int size)
{
    GUARD_BEGIN("cNetClient::QueryInfo");
    // A negative size would turn into a huge unsigned one in the casts below: -1 becomes
    // 4294967295.
    if (size < 0)
        return 0;
    if (target == NET_QUERY_DRIVER && m_pDriver)
        return m_pDriver->QueryInfo(id, out, static_cast<unsigned>(size));
    if (target == NET_QUERY_CHANNEL && m_pChannel)
        return m_pChannel->QueryInfo(id, out, static_cast<unsigned>(size));
    return 0;
    GUARD_END;
}

void cNetClient::EnableRemotePing(int on)
{
    // The setting lives in the channel and starts at 0 in each new one, so it has to be made again
    // after every connect.
    if (m_pDriver && m_pChannel)
        m_pChannel->m_nKeepAlive = on;
}
