// A buffer received over the loopback, parsed by the channel as its
// driver's receive pass would; the payloads then go through a game state.
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "fuzz_support.h"
#include "net/local_driver.h"
#include "net/net_game_state.h"

namespace {

struct tLoopFuzz
{
    cLocalDriver* driver;
    cLocalDataChannel* channel;
    cNetGameState state;
};

tLoopFuzz& LoopFuzz()
{
    static tLoopFuzz* world = [] {
        tLoopFuzz* w = new tLoopFuzz;
        w->driver = snew<cLocalDriver>(33554432);
        w->channel = snew<cLocalDataChannel>(w->driver);
        w->channel->m_nState = LOCAL_CONNECTED;
        w->channel->SetSegList(&w->state);
        return w;
    }();
    return *world;
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    return {std::string("\x04\0\0\0\0\x05\0\x04\x02\0hi", 12), std::string("\x09\x01\0\0\0\x03\0\x04\0\0", 10),
            std::string("\x04\0\0\0\0\x05\0\x04\x02\0hi\x09\x01\0\0\0\x03\0\x04\0\0", 22),
            std::string("\x01\x02\x03\x05\x06\x07\x08\x0a\x0b\xff", 10)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tLoopFuzz& w = LoopFuzz();
    if (size > (1u << 20))
        return 0;
    // An exact-size copy, adopted by the buffer: a read past it is caught.
    std::vector<uint8_t> exact(data, data + size);
    cDataBuffer in(1);
    in.SetBuf(exact.data(), static_cast<int>(size));
    w.channel->ParseBuffer(in, "SERVER");
    // A pass stops at an empty payload and leaves the rest for the next
    // frame; every payload took at least 7 bytes, so this many frames
    // drain what this input queued.
    for (size_t frame = 0; frame <= size / 7; ++frame)
        w.state.TakeFrom(w.channel, nullptr);
    int n = 0;
    while (unsigned char* message = w.state.ReadCustomMessage(&n))
    {
        if (n < 0 || static_cast<size_t>(n) > size)
            FuzzFail("a message longer than the buffer");
        cNetGameState::ReleaseBuffer(message);
    }
    FuzzEndInput();
    return 0;
}
