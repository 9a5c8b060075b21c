#include "io/crc.h"

#include <array>
#include <cstdint>

namespace {

// Entry i is the register after shifting i (as the high byte) through the
// polynomial eight times.
constexpr std::array<uint16_t, 256> MakeCrcTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i)
    {
        unsigned reg = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1;
        table[i] = static_cast<uint16_t>(reg);
    }
    return table;
}

constexpr std::array<uint16_t, 256> s_crcTable = MakeCrcTable();
static_assert(s_crcTable[1] == 0x1021, "CRC table");

}   // namespace

unsigned short CRC_Block(const void* bytes, int count)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    unsigned reg = 0xFFFF;
    for (int i = 0; i < count; ++i)
        reg = (s_crcTable[((reg >> 8) ^ p[i]) & 0xFF] ^ (reg << 8)) & 0xFFFF;
    return static_cast<unsigned short>(reg);
}
