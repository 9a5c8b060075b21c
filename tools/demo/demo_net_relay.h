#pragma once
// What the demo's server forwards of its players' positions. However many
// positions one client sends in a frame, the others get its latest one:
// unreliably once a frame, and reliably at most once a second (the latest
// position that came reliably), so one client's burst never turns into a
// reliable forward per position and per peer.
#include <cstdint>
#include <map>
#include <vector>

#include "math/vector.h"

class cDemoNetRelay
{
public:
    // A forward to the other players: the player's latest position and the
    // mode it goes with (NET_SEND_UNRELIABLE or NET_SEND_RELIABLE).
    struct tForward
    {
        int player;
        tVect3 pos;
        int mode;
    };

    // Notes a position that player sent with mode.
    void Note(int player, const tVect3& pos, int mode);
    // The forwards of this frame at tick now, players in ascending order,
    // valid until the next call (the list's room is kept from frame to
    // frame); the frame's positions are then forgotten (a reliable one that
    // has to wait for its second stays until it goes).
    const std::vector<tForward>& Take(uint32_t now);
    // Forgets a player that left.
    void Forget(int player);

private:
    struct tPlayer
    {
        tVect3 latest{0.0f, 0.0f, 0.0f};
        bool fresh = false;             // a position came this frame
        bool reliableWaiting = false;   // a reliable one waits for its second
        tVect3 reliable{0.0f, 0.0f, 0.0f};
        bool everReliable = false;
        uint32_t lastReliable = 0;      // tick of its last reliable forward
    };
    std::map<int, tPlayer> m_players;
    std::vector<tForward> m_out;
};

// Reliable forwards of one player are at least this far apart.
const uint32_t kDemoNetReliableGapMs = 1000;
