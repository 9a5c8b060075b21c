// A datagram read from the ICMP socket, decoded as the ping manager's
// poll would.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "net/ping_manager.h"
#include "platform/perf_counter.h"

// Seeds three replies carrying this process's id and one cut short; each input is decoded from a
// copy of its exact length, and under 36 bytes only -1 is accepted.
std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    uint32_t id = GetCurrentProcessId() & 0xFFFF;
    for (int ihl : {5, 6, 15})
    {
        // ihl counts 4-byte words, so 5 gives a 20-byte IP header and a 44-byte datagram.
        std::string r(static_cast<size_t>(ihl * 4 + 24), '\0');
        r[0] = static_cast<char>(0x40 | ihl);
        r[static_cast<size_t>(ihl * 4 + 4)] = static_cast<char>(id);
        r[static_cast<size_t>(ihl * 4 + 5)] = static_cast<char>(id >> 8);
        seeds.push_back(r);
    }
    // 'E' is 0x45, which claims a 20-byte header in a datagram of 10 bytes.
    seeds.push_back(std::string(10, 'E'));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    std::vector<char> exact(data, data + size);
    sockaddr_in from;
    memset(&from, 0, sizeof(from));
    float t = cPingManager::DecodeResponse(exact.data(), static_cast<int>(size), &from);
    if (t != -1.0f && size < 36)
        FuzzFail("a reply shorter than its headers was decoded");
    FuzzEndInput();
    return 0;
}
