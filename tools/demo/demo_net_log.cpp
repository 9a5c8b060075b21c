/*
 * Limits log lines by remembering, for each peer and kind, the tick of the last line written and
 * the calls refused since.
 */
#include "demo_net_log.h"

namespace
{
const uint32_t kDemoNetLogGapMs = 1000;
}

int cDemoNetLogLimit::Take(int peer, int kind, uint32_t now)
{
    auto found = m_lines.find(std::make_pair(peer, kind));
    if (found == m_lines.end())
    {
        m_lines[std::make_pair(peer, kind)].last = now;
        return 0;
    }
    tLines& lines = found->second;
    // Unsigned subtraction survives the tick wrapping: last 0xFFFFFF00 and now 0x100 give 512,
    // still too soon.
    if (now - lines.last < kDemoNetLogGapMs)
    {
        ++lines.leftOut;
        return -1;
    }
    int leftOut = lines.leftOut;
    lines.last = now;
    lines.leftOut = 0;
    return leftOut;
}

void cDemoNetLogLimit::Forget(int peer)
{
    for (auto it = m_lines.begin(); it != m_lines.end();)
        if (it->first.first == peer)
            it = m_lines.erase(it);
        else
            ++it;
}
