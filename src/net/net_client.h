#pragma once
// The entity manager of a game that plays as a client: one network driver,
// the channel to the server and its game state. The host starts with Init,
// calls TryConnect until it returns 0, then each frame RxTx (or
// SendMessages), ReceiveServerMessages and ReadCustomMessage.
#include "entity/obj_entity.h"
#include "net/lan_driver.h"
#include "net/net_game_state.h"

enum
{
    NET_CLIENT_BANDWIDTH = 33554432,
    NET_QUERY_DRIVER = 1,
    NET_QUERY_CHANNEL = 2,
};

class cNetClient : public cObjManager
{
public:
    // A UDP driver until the first ResetLanDrv chooses by driver type.
    cNetClient();
    // Closes and destroys the channel, then the driver.
    ~cNetClient() override;

    int IsServer() override { return 0; }
    int IsClient() override { return 1; }
    virtual int IsPlaying() { return 0; }
    // Target 1 asks the driver, 2 the channel: their answer, or 0.
    virtual int QueryInfo(int target, int id, void* out, int size);

    // Empties the game state, closes the channel (over UDP the server hears
    // SEG_RST and frees the client's slot), drops it and the driver and
    // makes a new driver: UDP when cObjManager::m_nDriverType is nonzero,
    // else the loopback. 1.
    int ResetLanDrv();
    // ResetLanDrv, then starts connecting: 1 when the attempt started.
    int Init(int, const char* host, int port);
    // Advances the attempt: 1 while it goes on, 0 once it has ended
    // (IsConnected then tells whether it succeeded).
    int TryConnect();
    int ConnectionSucceeded();
    int IsConnected();
    int IsLocalConnection();
    // Closes the driver's endpoint; the client is no longer connected.
    void StopListening();
    void RxTx();
    void SendMessages();
    // Moves every payload the channel received into the game state; a
    // channel that reports itself disconnected clears the connected flag.
    // frame -1 is one more than the last.
    void ReceiveServerMessages(int frame);
    // Mode 2 queues a reliable message, mode 1 sends an unreliable one at
    // once; 0 without a channel.
    int SendCustomSegment(const unsigned char* data, int length, int mode);
    // The oldest message (the caller frees it with
    // cNetGameState::ReleaseBuffer) and its size, or null.
    unsigned char* ReadCustomMessage(int* size);
    const char* GetRemoteName() const { return m_remote.szHostName; }
    int GetRemotePort() const { return m_remote.nPort; }
    uint32_t GetRemoteInetAddr() const { return m_remote.nAddr; }
    // Keep-alive segments and dead-peer detection on the channel.
    void EnableRemotePing(int on);
    int GetFrame() const { return m_nFrame; }

    cLanDriver* m_pDriver;
    cLanDataChannel* m_pChannel;
    tRemoteInfo m_remote;
    int m_nConnected;
    cNetGameState m_gameState;
    int m_nFrame;

private:
    // Destroys the channel (it leaves its driver) and detaches the game state.
    void DropChannel(int close);
};
