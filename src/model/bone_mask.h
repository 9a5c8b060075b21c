#pragma once
// cBoneMask: a set of bone indices, one bit per index in model (0 to 63).
// A bone's bit is always taken as bit (index mod 64), so the "no index"
// value 255 lands on bit 63, which belongs to no bone (a skeleton holds at
// most 63). Lives only in memory (never stored); copies are plain values.
//
//   cBoneMask below = bone->GetOffspring();
//   below.Add(bone->GetIndexInModel());
//   below.ForEach([&](int index) { skeleton->GetBone(index)->SetFlag(1); });
#include <cstdint>

class cBoneMask
{
public:
    constexpr cBoneMask() : m_bits(0) {}
    constexpr explicit cBoneMask(uint64_t bits) : m_bits(bits) {}

    // The bit of an index.
    static constexpr uint64_t Bit(int index) { return uint64_t(1) << (static_cast<unsigned>(index) & 63u); }

    void Add(int index) { m_bits |= Bit(index); }
    void Add(const cBoneMask& other) { m_bits |= other.m_bits; }
    void Remove(int index) { m_bits &= ~Bit(index); }
    void Remove(const cBoneMask& other) { m_bits &= ~other.m_bits; }
    int Test(int index) const { return (m_bits & Bit(index)) ? 1 : 0; }
    void Clear() { m_bits = 0; }
    int IsEmpty() const { return m_bits == 0 ? 1 : 0; }
    uint64_t GetBits() const { return m_bits; }
    // The two 32-bit words, bits 0 to 31 first.
    uint32_t GetWord(int i) const { return static_cast<uint32_t>(m_bits >> (i ? 32 : 0)); }

    int operator==(const cBoneMask& other) const { return m_bits == other.m_bits; }
    int operator!=(const cBoneMask& other) const { return m_bits != other.m_bits; }

    // Calls visit(index) for every set bit in ascending order; a quarter of
    // 16 clear bits is skipped whole.
    template <class F>
    void ForEach(F&& visit) const
    {
        for (int quarter = 0; quarter < 4; ++quarter)
        {
            const unsigned bits = static_cast<unsigned>(m_bits >> (16 * quarter)) & 0xFFFFu;
            if (!bits)
                continue;
            for (int k = 0; k < 16; ++k)
                if (bits & (1u << k))
                    visit(16 * quarter + k);
        }
    }

private:
    uint64_t m_bits;
};
