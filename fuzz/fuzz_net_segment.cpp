// UDP datagrams handed to a listening driver as its receive pass would:
// the first byte picks the sender (the connected peer, a peer whose
// handshake is pending, or a new one), the rest is the datagram, parsed
// segment by segment; reliable payloads then go through a game state.
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "fuzz_support.h"
#include "net/net_game_state.h"
#include "net/rdp_channel.h"
#include "net/rdp_driver.h"
#include "platform/mm_timer.h"

namespace {

struct tWorld
{
    cRdpDriver* driver;
    cRdpDataChannel* connected;
    cNetGameState state;
    sockaddr_in peers[3];
};

tWorld& World()
{
    static tWorld* world = [] {
        tWorld* w = new tWorld;
        w->driver = snew<cRdpDriver>(33554432);
        w->driver->Listen(0, 8);
        // Information as large as a datagram carries, so that a request
        // answered past the limits shows in the window's bytes.
        std::vector<unsigned char> info(RDP_MAX_SERVER_INFO, 'i');
        w->driver->SetServerInfo(info.data(), RDP_MAX_SERVER_INFO);
        for (int i = 0; i < 3; ++i)
        {
            memset(&w->peers[i], 0, sizeof(w->peers[i]));
            w->peers[i].sin_family = AF_INET;
            w->peers[i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Port 9 (discard): answers the driver sends go nowhere that listens.
            w->peers[i].sin_port = htons(static_cast<uint16_t>(9 + i));
        }
        const unsigned char syn[9] = {1, 0, 0, 0, 0, 0, 2, 0, 0};
        const unsigned char ack[2] = {3, 1};
        w->driver->ParseSegment(w->peers[0], syn, 9);
        w->driver->ParseSegment(w->peers[0], ack, 2);
        w->connected = static_cast<cRdpDataChannel*>(w->driver->Listen(0, 8));
        if (w->connected)
            w->connected->SetSegList(&w->state);
        w->driver->ParseSegment(w->peers[1], syn, 9);
        return w;
    }();
    return *world;
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    const std::vector<std::string> segments = {
        std::string("\x01\0\0\0\0\0\x02\0\0", 9), std::string("\x02\x01\x01\0\0\0\0\x02\0\0", 10),
        std::string("\x03\x02", 2), std::string("\x04\x02\0\0\0\x05\0\x04\x02\0hi", 12), std::string("\x05", 1),
        std::string("\x06\0\0\0\0", 5), std::string("\x07\0", 2), std::string("\x08\x02\0\0\0\0\0\0\0", 9),
        std::string("\x09\0\0\0\0\x05\0\x04\x02\0hi", 12), std::string("\x0a", 1), std::string("\x0b\x02\0ab", 5)};
    std::vector<std::string> seeds;
    for (const std::string& s : segments)
        for (char sender : {'\0', '\1', '\2'})
            seeds.push_back(sender + s);
    seeds.push_back(std::string(1, '\0') + segments[3] + segments[5] + segments[8]);
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tWorld& w = World();
    if (!size || size > 65508 || !w.connected)
        return 0;
    const sockaddr_in& from = w.peers[data[0] % 3];
    const unsigned char* bytes = data + 1;
    int length = static_cast<int>(size - 1);
    // Each input is a service pass of its own, so the answers a pass may
    // send are not used up by the inputs before it.
    w.driver->m_answers.NewPass();
    int pos = 0;
    while (pos < length)
    {
        int used = w.driver->ParseSegment(from, bytes + pos, length - pos);
        if (used <= 0)
            break;
        if (used > length - pos)
            FuzzFail("a segment consumed more than the datagram held");
        pos += used;
    }
    w.state.TakeFrom(w.connected, nullptr);
    int n = 0;
    while (unsigned char* message = w.state.ReadCustomMessage(&n))
        cNetGameState::ReleaseBuffer(message);
    w.connected->m_nState = RDP_CONNECTED;
    uint32_t now = GetTickCount();
    for (bool connection : {false, true})
        if (w.driver->m_answers.WindowAnswers(now, connection) > RDP_ANSWERS_PER_WINDOW ||
            w.driver->m_answers.WindowBytes(now, connection) > static_cast<uint32_t>(RDP_ANSWER_BYTES_PER_WINDOW))
            FuzzFail("answers to strangers went past the window's limits");
    FuzzEndInput();
    return 0;
}
