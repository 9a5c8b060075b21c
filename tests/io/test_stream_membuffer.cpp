// cMemBuffer: appends, inserts, removals and typed little-endian writes.
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "io/mem_buffer.h"
#include "log_fixture.h"

namespace {

// Copies only the bytes in use, as GetCapacity can be far larger than GetSize.
std::vector<unsigned char> Bytes(const cMemBuffer& b)
{
    return std::vector<unsigned char>(b.GetBuf(), b.GetBuf() + b.GetSize());
}

}   // namespace

static_assert(!std::is_copy_constructible<cMemBuffer>::value, "a buffer has one owner");
static_assert(!std::is_copy_assignable<cMemBuffer>::value, "a buffer has one owner");

TEST(MemBuffer, AddGrowsInWholeSteps)
{
    cMemBuffer b;
    EXPECT_EQ(b.GetBuf(), nullptr);
    EXPECT_EQ(b.Add("xyz", 0), -1);   // nothing ever added
    std::vector<unsigned char> block(2046, 0x5A);
    // Add returns the offset at which its bytes begin: 0 here, then 3 for the block that follows.
    EXPECT_EQ(b.Add("abc", 3), 0);
    EXPECT_EQ(b.GetCapacity(), 2048);
    EXPECT_EQ(b.Add(block.data(), 2046), 3);
    // 3 + 2046 = 2049 bytes, one more than the first step holds, so the capacity goes up by
    // another whole 2048.
    EXPECT_EQ(b.GetCapacity(), 4096);
    EXPECT_EQ(b.GetSize(), 2049);
    EXPECT_EQ(b.Add("", 0), 2049);
    EXPECT_EQ(b.Add("q", -1), -1);
    EXPECT_EQ(b.GetSize(), 2049);

    cMemBuffer small(0);   // 0 or less: the default step
    small.WriteByte(1);
    EXPECT_EQ(small.GetCapacity(), 2048);
    // With a step of 3, four bytes need two steps, hence a capacity of 6.
    cMemBuffer tiny(3);
    tiny.Add("abcd", 4);
    EXPECT_EQ(tiny.GetCapacity(), 6);
}

TEST(MemBuffer, TypedWritesAreLittleEndian)
{
    cMemBuffer b;
    // 258 is 0x0102, so the bytes are 2, 1, 0, 0. Negative values go out in two's complement: -3
    // as a 16-bit number is 0xFFFD, written FD FF.
    b.WriteDWord(258);
    b.WriteInt32(-2);
    b.WriteWord(0xA1B2);
    b.WriteInt16(-3);
    b.WriteByte(0x7F);
    b.WriteInt8(-1);
    b.WriteFloat(1.0f);
    EXPECT_EQ(Bytes(b), (std::vector<unsigned char>{2, 1, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xB2, 0xA1, 0xFD, 0xFF, 0x7F,
                                                    0xFF, 0x00, 0x00, 0x80, 0x3F}));
}

TEST(MemBuffer, InsertSetAndRemoveKeepToTheBytesInUse)
{
    cMemBuffer b;
    b.Add("cdef", 4);
    // Insert reports success as 1 and refusal as 0, unlike Add, which returns an offset or -1.
    EXPECT_EQ(b.Insert(0, "ab", 2), 1);
    EXPECT_EQ(Bytes(b), (std::vector<unsigned char>{'a', 'b', 'c', 'd', 'e', 'f'}));
    EXPECT_EQ(b.Insert(6, "g", 1), 1);   // at the end: an append
    EXPECT_EQ(b.Insert(3, "-", 1), 1);
    EXPECT_EQ(Bytes(b), (std::vector<unsigned char>{'a', 'b', 'c', '-', 'd', 'e', 'f', 'g'}));
    // Offsets outside the bytes in use are refused and change nothing.
    EXPECT_EQ(b.Insert(9, "x", 1), 0);
    EXPECT_EQ(b.Insert(-1, "x", 1), 0);
    EXPECT_EQ(b.Insert(2, "x", -1), 0);
    EXPECT_EQ(b.GetSize(), 8);

    // Set overwrites and does not grow the buffer: 6 + 2 = 8 just fits, while 7 + 2 = 9 is
    // refused.
    EXPECT_EQ(b.Set(6, "FG", 2), 1);
    EXPECT_EQ(b.Set(7, "GH", 2), 0);
    EXPECT_EQ(b.Set(-1, "A", 1), 0);
    EXPECT_EQ(b.Remove(3, 1), 1);
    EXPECT_EQ(Bytes(b), (std::vector<unsigned char>{'a', 'b', 'c', 'd', 'e', 'F', 'G'}));
    // Seven bytes are left, so 5 + 3 = 8 reaches past the end. The whole removal is refused, not
    // shortened.
    EXPECT_EQ(b.Remove(5, 3), 0);
    EXPECT_EQ(b.Remove(-1, 1), 0);
    EXPECT_EQ(b.Remove(0, -2), 0);
    EXPECT_EQ(b.GetCapacity(), 2048);

    cMemBuffer four;
    four.Add("abcd", 4);
    EXPECT_EQ(four.Remove(2, 3), 0);
    EXPECT_EQ(Bytes(four), (std::vector<unsigned char>{'a', 'b', 'c', 'd'}));
}

// Uses the log fixture because Empty's warning shows up only in the log text.
class MemBufferLog : public cLogTest
{
};

TEST_F(MemBufferLog, EmptyKeepsOrReleasesTheBuffer)
{
    cMemBuffer b;
    b.Add("abc", 3);
    unsigned char* block = b.GetBuf();
    b.Empty(0);
    EXPECT_EQ(b.GetSize(), 0);
    // Empty(0) resets only the size. The block stays, so the next Add starts at offset 0 in the
    // same memory, while Empty(1) gives the block up.
    EXPECT_EQ(b.GetBuf(), block);
    EXPECT_EQ(b.GetCapacity(), 2048);
    EXPECT_EQ(b.Add("z", 1), 0);
    b.Empty(1);
    EXPECT_EQ(b.GetBuf(), nullptr);
    EXPECT_EQ(b.GetCapacity(), 0);
    // No warning so far, so the one counted below must come from the buffer that never held a
    // block.
    EXPECT_EQ(CountOf(LogText(), "Passed NULL pointer"), 0);

    cMemBuffer never;
    never.Empty(1);   // releasing a buffer that never existed only warns
    EXPECT_EQ(CountOf(LogText(), "Passed NULL pointer"), 1);
}
