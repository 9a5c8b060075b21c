#pragma once
// The entity manager of a game that hosts clients: one listening driver
// and one record per connected client (its channel and game state).
// Clients are named by ids given in connection order from 1, never reused
// while the server lives. The host calls Create, then each frame
// CheckNewClients, RxTx (or DispatchMessages) and ReceiveClientMessages.
#include <list>

#include "entity/obj_entity.h"
#include "net/lan_driver.h"
#include "net/net_game_state.h"

class cNetClientInfo
{
public:
    cNetClientInfo() : m_pChannel(nullptr), m_nId(-1) {}
    // Destroys the channel, then the game state.
    virtual ~cNetClientInfo();
    cNetClientInfo(const cNetClientInfo&) = delete;
    cNetClientInfo& operator=(const cNetClientInfo&) = delete;

    // The channel's remote host name (1), or "Not Connected" (0). out holds
    // 128 characters.
    int GetRemoteName(char* out);
    // The remote port, or -1 without a channel.
    int GetRemotePort();
    // The dotted remote address (1), or "0.0.0.0" (0). out holds 16.
    int GetRemoteIp(char* out);
    // Closes and destroys the channel; the record stays, unconnected.
    void DropChannel();

    cNetGameState m_gameState;
    cLanDataChannel* m_pChannel;
    int m_nId;
};

class cNetServer : public cObjManager
{
public:
    cNetServer();
    // Every client record (with its channel), then the driver.
    ~cNetServer() override;

    int IsServer() override { return 1; }
    // Target 1: driver statistics, ids 8 to 20 summed over the clients'
    // channels; target 2: the channel of the client whose index the first
    // int of out holds. 0 when there is nothing to ask.
    virtual int QueryInfo(int target, int id, int* out, int size);
    // One newly connected client per call: its id, or -1 (full, or none).
    virtual int CheckNewClients();

    // ShutdownServer, then a new driver (UDP when cObjManager::m_nDriverType
    // is nonzero, else the loopback) answering information requests with
    // "abc"; listening starts at the first CheckNewClients. 1.
    int Create(int, int port, int maxClients);
    void RxTx();
    // Removes clients whose channel is disconnected (ClientDisconnected
    // first) and moves every received payload into the clients' game states.
    void ReceiveClientMessages();
    void DispatchMessages();
    // id -1 sends to every client, another id to that client only. 1.
    int SendMessageToClient(void* data, int length, int mode, int id);
    int GetClientCount() const { return static_cast<int>(m_listClients.size()); }
    // The id of the client at index (connection order), or -1.
    int GetClientId(int index) const;
    cNetClientInfo* GetClientById(int id) const;
    // Closes the client's channel (the peer is reset), then drops the
    // record after ClientDisconnected. 1.
    int DisconnectClient(int id);
    // Closes every client's channel (records stay, "Not Connected"), then
    // destroys the driver: 1, or 0 without a driver.
    int ShutdownServer();
    int IgnoreRemotes(int on);
    int AreRemotesIgnored() const;
    void EnableRemotePing(int id, int on);
    int GetPort() const { return m_nPort; }
    int GetMaxClients() const { return m_nMaxClients; }

    std::list<cNetClientInfo*> m_listClients;
    int m_nPort;
    int m_nMaxClients;
    cLanDriver* m_pDriver;
    int m_nNextId;

protected:
    // A client went away; called before its record is destroyed.
    virtual void ClientDisconnected(int id);
    // Per-client reads of QueryInfo, each under its own guard.
    int QueryClients(int id, int* out);
};
