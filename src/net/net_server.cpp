// The network server.
#include "net/net_server.h"

#include <cstdio>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "net/local_driver.h"
#include "net/rdp_driver.h"

namespace
{
// Hosts clients over one driver: accepts their channels, pumps traffic, moves payloads into
// per-client game states and sends messages back. Create makes the driver, CheckNewClients turns a
// channel from Listen into a record in m_listClients, and ReceiveClientMessages drains the
// channels and removes disconnected clients. The list owns its records and a record owns its
// channel. Both the destructor and ShutdownServer destroy the channels before the driver.
const int kNetServerBandwidth = 33554432;
const char kNetServerInfo[] = "abc";

}   // namespace

// ---- one client -------------------------------------------------------------------------------

cNetClientInfo::~cNetClientInfo()
{
    GUARD_BEGIN("cNetClientInfo::~cNetClientInfo");
    // The channel was given a pointer to m_gameState, and this body runs before the members are
    // destroyed, so the channel goes while that pointer is still good.
    if (m_pChannel)
        sdelete(m_pChannel);
    m_pChannel = nullptr;
    GUARD_END;
}

void cNetClientInfo::DropChannel()
{
    GUARD_BEGIN("cNetClientInfo::DropChannel");
    if (!m_pChannel)
        return;
    // Clear keeps what is queued, and messages already received can still be read from the
    // unconnected record.
    m_gameState.Clear();
    m_pChannel->Close();
    sdelete(m_pChannel);
    m_pChannel = nullptr;
    m_gameState.SetChannel(nullptr);
    GUARD_END;
}

int cNetClientInfo::GetRemoteName(char* out)
{
    GUARD_BEGIN("cNetClientInfo::GetRemoteName");
    if (!m_pChannel)
    {
        if (out)
            strcpy(out, "Not Connected");
        return 0;
    }
    tRemoteInfo info;
    memset(&info, 0, sizeof(info));
    m_pChannel->GetRemoteInfo(&info);
    // Bounded by the size of szHostName, not of out, so out must be at least that large.
    if (out)
        snprintf(out, sizeof(info.szHostName), "%s", info.szHostName);
    return 1;
    GUARD_END;
}

int cNetClientInfo::GetRemotePort()
{
    GUARD_BEGIN("cNetClientInfo::GetRemotePort");
    if (!m_pChannel)
        return -1;
    tRemoteInfo info;
    memset(&info, 0, sizeof(info));
    m_pChannel->GetRemoteInfo(&info);
    return info.nPort;
    GUARD_END;
}

int cNetClientInfo::GetRemoteIp(char* out)
{
    GUARD_BEGIN("cNetClientInfo::GetRemoteIp");
    if (!m_pChannel)
    {
        if (out)
            strcpy(out, "0.0.0.0");
        return 0;
    }
    tRemoteInfo info;
    memset(&info, 0, sizeof(info));
    m_pChannel->GetRemoteInfo(&info);
    in_addr a;
    a.s_addr = info.nAddr;
    if (out)
        inet_ntop(AF_INET, &a, out, 16);
    return 1;
    GUARD_END;
}

// ---- server -----------------------------------------------------------------------------------

cNetServer::cNetServer() : m_nPort(-1), m_nMaxClients(0), m_pDriver(nullptr), m_nNextId(1) {}

cNetServer::~cNetServer()
{
    GUARD_BEGIN("cNetServer::~cNetServer");
    // The records go first: their channels leave the driver as they die.
    for (cNetClientInfo* client : m_listClients)
        sdelete(client);
    m_listClients.clear();
    if (m_pDriver)
        sdelete(m_pDriver);
    m_pDriver = nullptr;
    GUARD_END;
}

int cNetServer::Create(int, int port, int maxClients)
{
    GUARD_BEGIN("cNetServer::Create");
    // A repeated Create leaves the old records in the list, unconnected; they keep their ids and
    // still count toward maxClients.
    ShutdownServer();
    if (cObjManager::m_nDriverType)
        m_pDriver = snew<cRdpDriver>(kNetServerBandwidth);
    else
        m_pDriver = snew<cLocalDriver>(kNetServerBandwidth);
    // sizeof includes the terminating zero, so 4 bytes are passed for the three letters.
    m_pDriver->SetServerInfo(kNetServerInfo, sizeof(kNetServerInfo));
    m_nPort = port;
    m_nMaxClients = maxClients;
    return 1;
    GUARD_END;
}

int cNetServer::CheckNewClients()
{
    GUARD_BEGIN("cNetServer::CheckNewClients");
    if (GetClientCount() >= m_nMaxClients || !m_pDriver)
        return -1;
    cLanDataChannel* channel = m_pDriver->Listen(m_nPort, m_nMaxClients);
    if (!channel)
        return -1;
    cNetClientInfo* client = snew<cNetClientInfo>();
    // The record's game state becomes the channel's segment list, so it must outlive the channel.
    channel->SetSegList(&client->m_gameState);
    client->m_pChannel = channel;
    // Create does not reset the counter, so ids go on rising when the server is started again.
    client->m_nId = m_nNextId++;
    m_listClients.push_back(client);
    return client->m_nId;
    GUARD_END;
}

void cNetServer::RxTx()
{
    GUARD_BEGIN("cNetServer::RxTx");
    if (m_pDriver)
        m_pDriver->RxTx();
    GUARD_END;
}

void cNetServer::ReceiveClientMessages()
{
    GUARD_BEGIN("cNetServer::ReceiveClientMessages");
    if (!m_pDriver)
        return;
    for (auto it = m_listClients.begin(); it != m_listClients.end();)
    {
        cNetClientInfo* client = *it;
        cLanDataChannel* channel = client->m_pChannel;
        if (!channel)
        {
            ++it;
            continue;
        }
        if (channel->IsDisconnected())
        {
            // Must run before the erase, since ClientDisconnected finds the record by its id. An
            // override can still read waiting messages here but must not remove the record, which
            // is erased and freed next.
            ClientDisconnected(client->m_nId);
            it = m_listClients.erase(it);
            sdelete(client);
            continue;
        }
        client->m_gameState.TakeFrom(channel, this);
        ++it;
    }
    GUARD_END;
}

void cNetServer::DispatchMessages()
{
    GUARD_BEGIN("cNetServer::DispatchMessages");
    // Passes repeat until one reports nothing; SendUnreliableMessages returns 0, so there is one
    // pass and then RxTx.
    for (bool more = true; more;)
    {
        more = false;
        for (cNetClientInfo* client : m_listClients)
            if (client->m_gameState.SendUnreliableMessages(client->m_pChannel))
                more = true;
    }
    RxTx();
    GUARD_END;
}

int cNetServer::SendMessageToClient(void* data, int length, int mode, int id)
{
    GUARD_BEGIN("cNetServer::SendMessageToClient");
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (cNetClientInfo* client : m_listClients)
    {
        if (id != -1 && client->m_nId != id)
            continue;
        // The result is dropped, so one client's refusal does not keep the message from the
        // others.
        client->m_gameState.SendCustomSegment(bytes, length, mode);
        if (id != -1)
            break;
    }
    return 1;
    GUARD_END;
}

int cNetServer::GetClientId(int index) const
{
    if (index < 0 || index >= GetClientCount())
        return -1;
    auto it = m_listClients.begin();
    // Positions shift when a client leaves, ids do not: with ids 1, 2 and 3, removing 2 makes
    // index 1 yield 3.
    std::advance(it, index);
    return (*it)->m_nId;
}

cNetClientInfo* cNetServer::GetClientById(int id) const
{
    for (cNetClientInfo* client : m_listClients)
        if (client->m_nId == id)
            return client;
    return nullptr;
}

void cNetServer::ClientDisconnected(int id)
{
    GUARD_BEGIN("cNetServer::ClientDisconnected");
    cNetClientInfo* client = GetClientById(id);
    if (!client)
        return;
    char name[128];
    client->GetRemoteName(name);
    client->GetRemotePort();
    GUARD_END;
}

int cNetServer::DisconnectClient(int id)
{
    GUARD_BEGIN("cNetServer::DisconnectClient");
    for (auto it = m_listClients.begin(); it != m_listClients.end(); ++it)
    {
        cNetClientInfo* client = *it;
        if (client->m_nId != id)
            continue;
        client->DropChannel();
        // The channel is gone by now, so GetRemoteName gives "Not Connected" and the port is -1;
        // when ReceiveClientMessages makes this call, the channel is still present.
        ClientDisconnected(id);
        m_listClients.erase(it);
        sdelete(client);
        break;
    }
    return 1;
    GUARD_END;
}

int cNetServer::ShutdownServer()
{
    GUARD_BEGIN("cNetServer::ShutdownServer");
    if (!m_pDriver)
        return 0;
    // No record may keep a channel that dies with its driver.
    for (cNetClientInfo* client : m_listClients)
        client->DropChannel();
    sdelete(m_pDriver);
    m_pDriver = nullptr;
    m_nPort = -1;
    m_nMaxClients = 0;
    return 1;
    GUARD_END;
}

int cNetServer::IgnoreRemotes(int on)
{
    if (!m_pDriver)
        return 0;
    // The setting lives in the driver, so it is lost when ShutdownServer destroys that driver.
    m_pDriver->m_nIgnoreRemotes = on;
    return 1;
}

int cNetServer::AreRemotesIgnored() const
{
    return m_pDriver ? m_pDriver->m_nIgnoreRemotes : 0;
}

void cNetServer::EnableRemotePing(int id, int on)
{
    cNetClientInfo* client = GetClientById(id);
    if (client && client->m_pChannel)
        client->m_pChannel->m_nKeepAlive = on;
}

int cNetServer::QueryClients(int id, int* out)
{
    // Declared outside the try so that the handler can log the record at which the walk stopped.
    auto it = m_listClients.begin();
    try
    {
        for (; it != m_listClients.end(); ++it)
        {
            cNetClientInfo* client = *it;
            if (!client->m_pChannel)
                continue;
            int32_t value = 0;
            // Adds to what out already holds, so QueryInfo zeroes it first; 10 and 20 from two
            // channels, with a third client unconnected, give 30.
            if (client->m_pChannel->QueryInfo(id, &value, 4))
                *out += value;
        }
    }
    catch (...)
    {
        cDebugSystem::SendToLog(LOG_ERROR, "m_listClients = %p\n, i = %p\n", static_cast<void*>(&m_listClients),
                                it == m_listClients.end() ? nullptr : static_cast<void*>(*it));
        cDebugSystem::GuardHandler("SafetyZone");
    }
    return 1;
}

int cNetServer::QueryInfo(int target, int id, int* out, int size)
{
    GUARD_BEGIN("cNetServer::QueryInfo");
    if (!out || size < 4)
        return 0;
    if (target == 1)
    {
        if (!m_pDriver)
            return 0;
        *out = 0;
        if (id < NETSTAT_NONE || id > NETSTAT_STALE)
            return m_pDriver->QueryInfo(id, out, static_cast<unsigned>(size));
        return QueryClients(id, out);
    }
    if (target == 2)
    {
        // Here out is both input and output: it names the client by position, then is handed over
        // for the answer, so set it anew before each call. A 1 asks the second client.
        int index = *out;
        if (index < 0 || index >= GetClientCount())
            return 0;
        auto it = m_listClients.begin();
        std::advance(it, index);
        if (!(*it)->m_pChannel)
            return 0;
        (*it)->m_pChannel->QueryInfo(id, out, static_cast<unsigned>(size));
        return 1;
    }
    return 0;
    GUARD_END;
}
