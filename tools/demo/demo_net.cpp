#include "demo_net.h"
#include "demo_net_log.h"
#include "demo_net_relay.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "app/cmd_line.h"
#include "app/console.h"
#include "core/guard.h"
#include "core/memory.h"
#include "math/box.h"
#include "net/net_client.h"
#include "net/net_server.h"
#include "net/ping_manager.h"
#include "net/rdp_driver.h"
#include "platform/mm_timer.h"
#include "render/render.h"
#include "worldgen.h"

namespace {

const int kDemoNetPort = 27100;
const int kDemoNetMaxClients = 8;
// Message kinds: a client's own position, and a player's position as the
// server forwards it.
const unsigned char kDemoNetOwn = 'P';
const unsigned char kDemoNetForward = 'F';
// The client's one peer, in the log's counts (the server's peers are its
// client ids, from 1).
const int kDemoNetServerPeer = 0;
// A search asks again this often (ms) until it has an answer, for at most
// kDemoNetSearchMs: the request or its answer may be lost, or the server
// be busy loading its level or slowed by the sanitizers on a loaded
// machine. Time, not frames: a client's frames say nothing of the server's.
const uint32_t kDemoNetSearchRepeatMs = 500;
const uint32_t kDemoNetSearchMs = 10000;

struct tDemoNetPlayer
{
    tVect3 pos;
};

// A server that logs the clients that leave.
class cDemoNetServer : public cNetServer
{
protected:
    void ClientDisconnected(int id) override;
};

struct tDemoNet
{
    cDemoNetServer* server = nullptr;
    cNetClient* client = nullptr;
    std::string host;
    int port = kDemoNetPort;
    int trying = 0;
    int retryFrame = 0;
    uint32_t lastReliable = 0;
    uint32_t lastFrameTick = 0;
    int paced = 0;
    tVect3 own;
    std::map<int, tDemoNetPlayer> serverSeen;   // clients, as the server sees them
    std::map<int, tDemoNetPlayer> clientSeen;   // other players, as the client sees them
    cDemoNetRelay relay;                        // what the server forwards
    cDemoNetLogLimit logLimit;                  // what each peer's positions cost the log
    cRdpDriver* search = nullptr;
    uint32_t searchStart = 0;   // tick of the first request
    uint32_t searchAsked = 0;   // tick of the latest
    cPingManager* ping = nullptr;
    int pingId = -1;
    std::string pingHost, pingText;
};

tDemoNet g_demoNet;

void cDemoNetServer::ClientDisconnected(int id)
{
    cNetServer::ClientDisconnected(id);
    g_demoNet.relay.Forget(id);
    g_demoNet.serverSeen.erase(id);
    g_demoNet.logLimit.Forget(id);
    cDebugSystem::SendToLog(CH_APP, "demo_net: client %d left\n", id);
}

void DemoNetPutFloat(unsigned char* at, float v)
{
    uint32_t bits;
    memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(bits >> (8 * i));
}

float DemoNetGetFloat(const unsigned char* at)
{
    uint32_t bits = at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

// {kind, mode, i32 player, x, y, z}: 18 bytes.
int DemoNetPack(unsigned char* out, unsigned char kind, int mode, int player, const tVect3& p)
{
    out[0] = kind;
    out[1] = static_cast<unsigned char>(mode);
    for (int i = 0; i < 4; ++i)
        out[2 + i] = static_cast<unsigned char>(static_cast<uint32_t>(player) >> (8 * i));
    DemoNetPutFloat(out + 6, p.x);
    DemoNetPutFloat(out + 10, p.y);
    DemoNetPutFloat(out + 14, p.z);
    return 18;
}

// A message from the network: 1 when it is a well-formed position.
int DemoNetUnpack(const unsigned char* m, int size, unsigned char kind, int* mode, int* player, tVect3* p)
{
    if (!m || size != 18 || m[0] != kind || (m[1] != NET_SEND_RELIABLE && m[1] != NET_SEND_UNRELIABLE))
        return 0;
    *mode = m[1];
    *player = static_cast<int>(m[2] | (m[3] << 8) | (m[4] << 16) | (static_cast<uint32_t>(m[5]) << 24));
    *p = tVect3(DemoNetGetFloat(m + 6), DemoNetGetFloat(m + 10), DemoNetGetFloat(m + 14));
    return std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z);
}

// The vehicle of this process drives round a circle of its own on the
// floor of the generated level's first room (y up, radius in cells), where
// the camera's tour starts.
tVect3 DemoNetVehicle(int frame, float radius, float phase)
{
    const float c = WorldGenCellSize();
    float a = static_cast<float>(frame) * 0.02f + phase;
    return tVect3((3.0f + radius * std::sin(a)) * c, 1.3f * c, (3.6f + radius * std::cos(a)) * c);
}

// Notes a player's position that came from peer. Each peer's positions
// go to the log at most once a second for each mode, as "demo_net: <what>
// <id> at (x y z) reliably", with the count of those left out since.
void DemoNetSeen(std::map<int, tDemoNetPlayer>& players, int peer, int id, const tVect3& p, int mode, const char* what)
{
    players[id].pos = p;
    int leftOut = g_demoNet.logLimit.Take(peer, mode, GetTickCount());
    if (leftOut < 0)
        return;
    char more[48] = "";
    if (leftOut > 0)
        snprintf(more, sizeof(more), " (%d more not logged)", leftOut);
    cDebugSystem::SendToLog(CH_APP, "demo_net: %s %d at (%.2f %.2f %.2f) %s%s\n", what, id, static_cast<double>(p.x),
                            static_cast<double>(p.y), static_cast<double>(p.z),
                            mode == NET_SEND_RELIABLE ? "reliably" : "unreliably", more);
}

void DemoNetServerFrame(int frame, int reliableNow)
{
    cDemoNetServer* server = g_demoNet.server;
    server->RxTx();
    for (int id = server->CheckNewClients(); id != -1; id = server->CheckNewClients())
    {
        // The loopback names its peer "127.0.0.1" at address 65535; UDP
        // gives the peer's address (and this host's name).
        char ip[16], name[128];
        server->GetClientById(id)->GetRemoteIp(ip);
        server->GetClientById(id)->GetRemoteName(name);
        server->EnableRemotePing(id, 1);
        cDebugSystem::SendToLog(CH_APP, "demo_net: client %d joined: name %s, address %s\n", id, name, ip);
    }
    server->ReceiveClientMessages();
    for (int i = 0; i < server->GetClientCount(); ++i)
    {
        int id = server->GetClientId(i);
        cNetClientInfo* info = server->GetClientById(id);
        int size = 0;
        while (unsigned char* m = info->m_gameState.ReadCustomMessage(&size))
        {
            int mode = 0, player = 0;
            tVect3 p;
            if (DemoNetUnpack(m, size, kDemoNetOwn, &mode, &player, &p))
            {
                DemoNetSeen(g_demoNet.serverSeen, id, id, p, mode, "server got client");
                g_demoNet.relay.Note(id, p, mode);
            }
            cNetGameState::ReleaseBuffer(m);
        }
    }
    // Each player's latest position to the others, whatever it sent.
    for (const cDemoNetRelay::tForward& f : g_demoNet.relay.Take(GetTickCount()))
    {
        unsigned char out[18];
        DemoNetPack(out, kDemoNetForward, f.mode, f.player, f.pos);
        for (int j = 0; j < server->GetClientCount(); ++j)
            if (server->GetClientId(j) != f.player)
                server->SendMessageToClient(out, 18, f.mode, server->GetClientId(j));
    }
    // The host's own vehicle is player 0.
    unsigned char out[18];
    tVect3 own = DemoNetVehicle(frame, 0.6f, 0.0f);
    server->SendMessageToClient(out, DemoNetPack(out, kDemoNetForward, NET_SEND_UNRELIABLE, 0, own), NET_SEND_UNRELIABLE, -1);
    if (reliableNow)
        server->SendMessageToClient(out, DemoNetPack(out, kDemoNetForward, NET_SEND_RELIABLE, 0, own), NET_SEND_RELIABLE, -1);
    if (!g_demoNet.client)
        g_demoNet.own = own;
    server->DispatchMessages();
}

void DemoNetClientFrame(int frame, int reliableNow)
{
    cNetClient* client = g_demoNet.client;
    if (g_demoNet.trying)
    {
        if (client->TryConnect())
            return;
        g_demoNet.trying = 0;
        if (client->IsConnected())
        {
            // Keep-alive as the server has it: a server that went away
            // without a word is noticed, and a silent one hears from us.
            client->EnableRemotePing(1);
            cDebugSystem::SendToLog(CH_APP, "demo_net: connected to %s:%d\n", g_demoNet.host.c_str(), g_demoNet.port);
        }
        else
        {
            cDebugSystem::SendToLog(CH_APP, "demo_net: no answer from %s:%d, trying again\n", g_demoNet.host.c_str(),
                                    g_demoNet.port);
            g_demoNet.retryFrame = frame + 30;
        }
        return;
    }
    if (!client->IsConnected())
    {
        if (frame >= g_demoNet.retryFrame)
            g_demoNet.trying = client->Init(0, g_demoNet.host.c_str(), g_demoNet.port);
        return;
    }
    tVect3 own = DemoNetVehicle(frame, 0.35f, static_cast<float>(getpid() % 628) * 0.01f);
    g_demoNet.own = own;
    unsigned char out[18];
    client->SendCustomSegment(out, DemoNetPack(out, kDemoNetOwn, NET_SEND_UNRELIABLE, 0, own), NET_SEND_UNRELIABLE);
    if (reliableNow)
    {
        client->SendCustomSegment(out, DemoNetPack(out, kDemoNetOwn, NET_SEND_RELIABLE, 0, own), NET_SEND_RELIABLE);
        cDebugSystem::SendToLog(CH_APP, "demo_net: client sent its position (%.2f %.2f %.2f)\n",
                                static_cast<double>(own.x), static_cast<double>(own.y), static_cast<double>(own.z));
    }
    client->SendMessages();
    client->ReceiveServerMessages(-1);
    int size = 0;
    while (unsigned char* m = client->ReadCustomMessage(&size))
    {
        int mode = 0, player = 0;
        tVect3 p;
        if (DemoNetUnpack(m, size, kDemoNetForward, &mode, &player, &p))
        {
            DemoNetSeen(g_demoNet.clientSeen, kDemoNetServerPeer, player, p, mode, "client got player");
        }
        cNetGameState::ReleaseBuffer(m);
    }
    if (!client->IsConnected())
    {
        cDebugSystem::SendToLog(CH_APP, "demo_net: lost the server\n");
        g_demoNet.clientSeen.clear();
        g_demoNet.logLimit.Forget(kDemoNetServerPeer);
        g_demoNet.retryFrame = frame + 30;
    }
}

void DemoNetSearchFrame()
{
    if (!g_demoNet.search)
        return;
    g_demoNet.search->RxTx();
    tServerInfo info;
    const uint32_t now = GetTickCount();
    if (g_demoNet.search->m_serverList.empty() && now - g_demoNet.searchStart < kDemoNetSearchMs)
    {
        if (now - g_demoNet.searchAsked >= kDemoNetSearchRepeatMs)
        {
            g_demoNet.searchAsked = now;
            g_demoNet.search->RequestServerList(g_demoNet.port, "127.0.0.1");
        }
        return;
    }
    if (!g_demoNet.search->GetServerInfo(&info))
        cDebugSystem::SendToLog(CH_APP, "demo_servers: no answer from 127.0.0.1:%d\n", g_demoNet.port);
    else
    {
        std::string text;
        for (int i = 0; i < info.nSize && info.pData[i]; ++i)
            text += static_cast<char>(info.pData[i] >= 32 && info.pData[i] < 127 ? info.pData[i] : '?');
        cDebugSystem::SendToLog(CH_APP, "demo_servers: %s (%s) port %d answers '%s' (%d bytes)\n", info.szHostName,
                                inet_ntoa(in_addr{info.nAddr}), info.nPort, text.c_str(), info.nSize);
        ClearServerInfo(info);
    }
    sdelete(g_demoNet.search);
    g_demoNet.search = nullptr;
}

void DemoNetPingFrame()
{
    if (!g_demoNet.ping || g_demoNet.pingId < 0)
        return;
    g_demoNet.ping->PollPing();
    std::string text = g_demoNet.ping->GetPing(g_demoNet.pingId);
    if (text != g_demoNet.pingText)
    {
        g_demoNet.pingText = text;
        cDebugSystem::SendToLog(CH_APP, "demo_ping: %s: %s\n", g_demoNet.pingHost.c_str(), text.c_str());
    }
}

// Console: asks 127.0.0.1 on the game port for server information; the
// answer is printed by a later frame.
void DemoServers()
{
    if (g_demoNet.search)
        sdelete(g_demoNet.search);
    g_demoNet.search = snew<cRdpDriver>(10240);
    g_demoNet.searchStart = g_demoNet.searchAsked = GetTickCount();
    if (!g_demoNet.search->RequestServerList(g_demoNet.port, "127.0.0.1"))
        cDebugSystem::SendToLog(CH_APP, "demo_servers: the request could not be sent\n");
    else
        cDebugSystem::SendToLog(CH_APP, "demo_servers: asking 127.0.0.1:%d\n", g_demoNet.port);
}

void DemoPing(const char* host)
{
    if (!g_demoNet.ping)
        g_demoNet.ping = snew<cPingManager>();
    g_demoNet.pingHost = host ? host : "";
    g_demoNet.pingText.clear();
    g_demoNet.pingId = g_demoNet.ping->StartPing(g_demoNet.pingHost.c_str(), 1000, 0);
    if (g_demoNet.pingId < 0)
        cDebugSystem::SendToLog(CH_APP, "demo_ping: %s can not be pinged (%s)\n", g_demoNet.pingHost.c_str(),
                                g_demoNet.ping->IsOpen() ? "unknown host" : "no ICMP socket: it needs the raw-socket "
                                                                            "right or the system's ping group");
}

// The number after an option, when the next argument is one.
const char* DemoNetArgument(int at)
{
    const char* next = command_line ? command_line->Get(at + 1) : nullptr;
    return next && next[0] && next[0] != '-' ? next : nullptr;
}

}   // namespace

void DemoNetInit()
{
    GUARD_BEGIN("cDemo::DemoNetInit");
    if (console)
    {
        console->AddStaticFunc("demo_servers", ConsoleStaticFunc(DemoServers), -1);
        console->AddStaticFunc("demo_ping", ConsoleStaticFunc(DemoPing), CVAR_STRING, -1);
    }
    if (!command_line)
        return;
    int serverAt = command_line->Search("-server", 0);
    int connectAt = command_line->Search("-connect", 0);
    int loop = command_line->Search("-netloop", 0) >= 0;
    bool udp = serverAt >= 0 || connectAt >= 0;
    if (udp)
        cObjManager::SetDriverType(1);
    if (serverAt >= 0 || loop)
    {
        if (const char* port = serverAt >= 0 ? DemoNetArgument(serverAt) : nullptr)
            g_demoNet.port = atoi(port);
        g_demoNet.server = snew<cDemoNetServer>();
        g_demoNet.server->Create(0, g_demoNet.port, kDemoNetMaxClients);
        g_demoNet.server->CheckNewClients();
        // The first CheckNewClients binds the UDP port: another socket may
        // hold it (another server, on this port already).
        if (udp && static_cast<cRdpDriver*>(g_demoNet.server->m_pDriver)->m_socket == INVALID_SOCKET)
        {
            cDebugSystem::SendToLog(LOG_ERROR,
                                    "demo_net: can not host on UDP port %d: it could not be bound (another server on it?)\n",
                                    g_demoNet.port);
            sdelete(g_demoNet.server);
            g_demoNet.server = nullptr;
        }
        else
            cDebugSystem::SendToLog(CH_APP, "demo_net: hosting on %s port %d\n", udp ? "UDP" : "the loopback",
                                    g_demoNet.port);
        g_demoNet.paced = 1;
    }
    if (connectAt >= 0 || loop)
    {
        g_demoNet.host = "127.0.0.1";
        if (const char* target = connectAt >= 0 ? DemoNetArgument(connectAt) : nullptr)
        {
            g_demoNet.host = target;
            size_t colon = g_demoNet.host.find(':');
            if (colon != std::string::npos)
            {
                g_demoNet.port = atoi(g_demoNet.host.c_str() + colon + 1);
                g_demoNet.host.resize(colon);
            }
        }
        g_demoNet.client = snew<cNetClient>();
        g_demoNet.trying = g_demoNet.client->Init(0, g_demoNet.host.c_str(), g_demoNet.port);
        cDebugSystem::SendToLog(CH_APP, "demo_net: connecting to %s:%d%s\n", g_demoNet.host.c_str(), g_demoNet.port,
                                g_demoNet.trying ? "" : " refused");
        g_demoNet.paced = 1;
    }
    GUARD_END;
}

void DemoNetFrame(int frame)
{
    GUARD_BEGIN("cDemo::DemoNetFrame");
    if (g_demoNet.paced)
    {
        // 60 frames a second: the positions are sent per frame.
        uint32_t now = GetTickCount();
        uint32_t spent = now - g_demoNet.lastFrameTick;
        if (g_demoNet.lastFrameTick && spent < 16u)
            usleep((16u - spent) * 1000u);
        g_demoNet.lastFrameTick = GetTickCount();
    }
    uint32_t now = GetTickCount();
    int reliableNow = now - g_demoNet.lastReliable >= 1000u;
    if (reliableNow)
        g_demoNet.lastReliable = now;
    if (g_demoNet.server)
        DemoNetServerFrame(frame, reliableNow);
    if (g_demoNet.client)
        DemoNetClientFrame(frame, reliableNow);
    DemoNetSearchFrame();
    DemoNetPingFrame();
    GUARD_END;
}

void DemoNetDraw()
{
    GUARD_BEGIN("cDemo::DemoNetDraw");
    if (!render || (!g_demoNet.server && !g_demoNet.client))
        return;
    _tBox box;
    const float c = WorldGenCellSize();
    MakeBox(0.08f * c, 0.06f * c, 0.12f * c, box);
    box.centre = g_demoNet.own;
    render->DrawBox(box, 0xFF40FF40u);
    // The server draws its clients, a client the other players.
    const std::map<int, tDemoNetPlayer>& others = g_demoNet.client ? g_demoNet.clientSeen : g_demoNet.serverSeen;
    for (const auto& entry : others)
    {
        box.centre = entry.second.pos;
        render->DrawBox(box, entry.first == 0 ? 0xFFFF4040u : 0xFF4080FFu);
    }
    GUARD_END;
}

void DemoNetDone()
{
    GUARD_BEGIN("cDemo::DemoNetDone");
    if (g_demoNet.client)
        sdelete(g_demoNet.client);
    if (g_demoNet.server)
        sdelete(g_demoNet.server);
    if (g_demoNet.search)
        sdelete(g_demoNet.search);
    if (g_demoNet.ping)
        sdelete(g_demoNet.ping);
    g_demoNet = tDemoNet();
    cObjManager::SetDriverType(0);
    GUARD_END;
}
