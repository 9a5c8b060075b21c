#pragma once
// How much the demo logs of what one network peer sends: at most one line a
// second for each peer and kind of message, so that a peer's datagrams,
// however many, cost the log a line or two a second; a line tells how many
// were left out before it.
#include <cstdint>
#include <map>
#include <utility>

class cDemoNetLogLimit
{
public:
    // Whether a line about kind from peer may be written at tick now: -1
    // when not (it is counted as left out), else the number left out since
    // the last line of that peer and kind (the line is then counted).
    int Take(int peer, int kind, uint32_t now);
    // The peer has gone: its counts go with it.
    void Forget(int peer);

private:
    struct tLines
    {
        uint32_t last = 0;
        int leftOut = 0;
    };
    // One record for each peer and kind with a line written.
    std::map<std::pair<int, int>, tLines> m_lines;
};
