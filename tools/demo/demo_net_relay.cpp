/*
 * Note overwrites one record per player and Take turns the records into forwards, so a burst costs
 * no more than one position.
 */
#include "demo_net_relay.h"

#include "net/net_game_state.h"

void cDemoNetRelay::Note(int player, const tVect3& pos, int mode)
{
    tPlayer& p = m_players[player];
    p.latest = pos;
    p.fresh = true;
    if (mode == NET_SEND_RELIABLE)
    {
        p.reliable = pos;
        p.reliableWaiting = true;
    }
}

const std::vector<cDemoNetRelay::tForward>& cDemoNetRelay::Take(uint32_t now)
{
    std::vector<tForward>& out = m_out;
    out.clear();
    for (auto& entry : m_players)
    {
        tPlayer& p = entry.second;
        if (p.fresh)
            out.push_back(tForward{entry.first, p.latest, NET_SEND_UNRELIABLE});
        // The first reliable position goes at once; after one at tick 5000, another noted at 5400
        // waits, replaced by newer ones, until a Take at 6000 or later.
        if (p.reliableWaiting && (!p.everReliable || now - p.lastReliable >= kDemoNetReliableGapMs))
        {
            out.push_back(tForward{entry.first, p.reliable, NET_SEND_RELIABLE});
            p.reliableWaiting = false;
            p.everReliable = true;
            p.lastReliable = now;
        }
        p.fresh = false;
    }
    return out;
}

void cDemoNetRelay::Forget(int player)
{
    // A waiting reliable position is dropped too, and a reused number starts without the gap.
    m_players.erase(player);
}
