#pragma once
// cByteMutator: fixed-seed mutants of a valid binary input for the broken-
// input runs of the tests: one to four edits, each a flipped bit, a random
// byte, an extreme 16- or 32-bit value from the caller's lists (counts, ids,
// sizes), a few bytes inserted or removed, or a cut.
//
//   cByteMutator mutator(48u);
//   for (int i = 0; i < 3000; ++i)
//       TryLoad(mutator.Mutate(valid, {0, 1, 0xFFFF}, {0, 0xFFFFFFFF}));
#include <cstdint>
#include <random>
#include <string>
#include <vector>

class cByteMutator
{
public:
    explicit cByteMutator(uint32_t seed) : m_rng(seed) {}

    // A number below n (0 for n = 0).
    uint32_t Random(uint32_t n) { return n ? uint32_t(m_rng() % n) : 0u; }

    std::string Mutate(std::string bytes, const std::vector<uint16_t>& u16s, const std::vector<uint32_t>& u32s)
    {
        const int edits = 1 + int(Random(4));
        for (int e = 0; e < edits; ++e)
        {
            const uint32_t at = Random(uint32_t(bytes.size()));
            switch (Random(6))
            {
            case 0:
                if (at < bytes.size())
                    bytes[at] = char(bytes[at] ^ (1 << Random(8)));
                break;
            case 1:
                if (at < bytes.size())
                    bytes[at] = char(Random(256));
                break;
            case 2:
                if (!u16s.empty())
                    Store(bytes, at, u16s[Random(uint32_t(u16s.size()))], 2);
                break;
            case 3:
                if (!u32s.empty())
                    Store(bytes, at, u32s[Random(uint32_t(u32s.size()))], 4);
                break;
            case 4:
                if (Random(2))
                    bytes.insert(at, std::string(1 + Random(8), char(Random(256))));
                else
                    bytes.erase(at, 1 + Random(8));
                break;
            default:
                bytes.resize(at);
                break;
            }
        }
        return bytes;
    }

private:
    // The low bytes of value at at, little-endian, as far as the input goes.
    static void Store(std::string& bytes, uint32_t at, uint32_t value, int width)
    {
        for (int k = 0; k < width && at + uint32_t(k) < bytes.size(); ++k)
            bytes[at + uint32_t(k)] = char((value >> (8 * k)) & 0xFF);
    }

    std::mt19937 m_rng;
};
