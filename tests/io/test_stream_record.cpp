// One mixed record through cByteStream, byte for byte; typed values,
// strings and directions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "io/byte_stream.h"
#include "test_stream_support.h"

namespace {

// The record's bytes, worked out by hand from the format's rules (LSB-first
// bits, sign-and-magnitude integers, 2-bit position classes, 12-bit angles).
const unsigned char s_golden[] = {
    0x0D, 0x5B, 0x80, 0xBE, 0xFF, 0xBF, 0x30, 0xB1, 0x31, 0x80, 0x02, 0x80, 0x50, 0x90, 0x01, 0x20,
    0x03, 0xB2, 0x04, 0x02, 0xC4, 0x09, 0x00, 0x00, 0x00, 0x00, 0x0C, 0xD4, 0x30, 0xA0, 0x86, 0x01,
    0x00, 0x80, 0x01, 0x00, 0x77, 0x8B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFE, 0x07,
    0x80, 0xFF, 0x0F, 0x00, 0xF0, 0xAC, 0x68, 0x24, 0x00, 0x00, 0x80, 0x7F, 0xDE, 0x7D, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x04, 0x80, 0x59, 0x05, 0x02};
// 72 full bytes and 2 bits, so the record takes 73 bytes with 6 unused bits in the last.
const unsigned s_goldenBits = 578;

// The stream stores no field types or widths, so the reads in the test must follow this order and
// these widths exactly. The first fields show the packing: 5 + (33 << 3) = 0x10D puts 0x0D in byte
// 0 and carries one bit into byte 1. There the flags take bits 1 and 2, and -5 follows as a sign
// bit and then its magnitude, 5 * 2 + 1 = 0x0B. 0x0B << 3 plus 0x03 is 0x5B.
void WriteRecord(cByteStream& s)
{
    s.WriteBitInt(5, 3);
    s.WriteBitInt(33, 6);
    s.WriteFlag(1);
    s.WriteFlag(0);
    s.WriteBitSignedInt(-5, 8);
    s.WriteBitSignedInt(1000, 12);
    s.WriteBitFloat(1.0f, 8);
    s.WriteBitSignedFloat(0.0f, 8);
    s.WriteString("abc");
    // A direction is sent as the one-byte index of the nearest table row, so the length 2 is lost
    // and (0, 0, 1) comes back. The zero vector has no direction and is sent as row 0.
    s.WriteDirection(tVect3(0.0f, 0.0f, 2.0f));
    s.WriteDirection(tVect3(0.0f, 0.0f, 0.0f));
    s.WriteDirection(tVect3(-0.688191f, -0.587785f, -0.425325f) * 3.0f);
    s.WritePosition(tVect3(1.0f, 2.0f, -3.0f), 0.01f);       // class 0
    s.WritePosition(tVect3(400.0f, 0.0f, 0.0f), 0.01f);      // class 1
    s.WritePosition(tVect3(-2000.0f, 1000.0f, 0.0f), 0.01f); // class 2
    s.WritePosition(tVect3(6000.0f, 0.0f, 0.0f), 0.01f);     // class 3: raw floats
    // The vector form is three 12-bit angles one after the other.
    s.WriteAngle(tVect3(90.0f, -90.0f, 180.0f));
    s.WriteAngle(0.0f);
    s.WriteInt(0x12345678);
    s.WriteFloat(1.5f);
    s.WriteWord(0xBEEF);
    s.WriteDouble(-2.25);
    s.WritePackedDWord(300);
    s.WriteFlag(1);   // last: still part of the size
}

}   // namespace

TEST(ByteStreamRecord, MixedRecordGivesTheGoldenBytesAndReadsBack)
{
    cByteStream s;
    WriteRecord(s);
    ASSERT_TRUE(s.IsValid());
    EXPECT_EQ(s.GetBitSize(), s_goldenBits);
    EXPECT_EQ(Bytes(s), std::vector<unsigned char>(s_golden, s_golden + sizeof(s_golden)));

    // Read back from a copy of exactly those bytes, as a receiver would.
    std::vector<unsigned char> data(s_golden, s_golden + sizeof(s_golden));
    cByteStream r;
    r.SetBuf(data.data(), static_cast<int>(data.size()), -1);
    EXPECT_EQ(r.ReadBitInt(3), 5);
    EXPECT_EQ(r.ReadBitInt(6), 33);
    EXPECT_EQ(r.ReadFlag(), 1);
    EXPECT_EQ(r.ReadFlag(), 0);
    EXPECT_EQ(r.ReadBitSignedInt(8), -5);
    EXPECT_EQ(r.ReadBitSignedInt(12), 1000);
    EXPECT_EQ(r.ReadBitFloat(8), 1.0f);
    // The range -1 to 1 is spread over the codes 0 to 255, which leaves no code for exactly zero:
    // 127.5 is cut to 127, and 127 / 127.5 - 1 is about -0.0039.
    EXPECT_NEAR(r.ReadBitSignedFloat(8), -0.0039f, 0.0001f);
    char text[16];
    EXPECT_EQ(r.ReadString(text, sizeof(text)), 1);
    EXPECT_STREQ(text, "abc");
    tVect3 v;
    r.ReadDirection(v);
    EXPECT_TRUE(v == tVect3(0.0f, 0.0f, 1.0f));
    r.ReadDirection(v);
    EXPECT_TRUE(v == cStream::g_vDirections[0]);
    r.ReadDirection(v);
    EXPECT_TRUE(v == cStream::g_vDirections[161]);
    r.ReadPosition(v, 0.01f);
    EXPECT_TRUE(v == tVect3(1.0f, 2.0f, -3.0f));
    r.ReadPosition(v, 0.01f);
    EXPECT_TRUE(v == tVect3(400.0f, 0.0f, 0.0f));
    r.ReadPosition(v, 0.01f);
    // The step count is cut toward zero, so a large coordinate may come back one step short. Zero
    // has nothing to cut, which is why z is compared exactly.
    EXPECT_NEAR(v.x, -2000.0f, 0.01f);
    EXPECT_NEAR(v.y, 1000.0f, 0.01f);
    EXPECT_EQ(v.z, 0.0f);
    r.ReadPosition(v, 0.01f);
    // Class 3 holds the floats themselves, so no precision is lost.
    EXPECT_TRUE(v == tVect3(6000.0f, 0.0f, 0.0f));
    r.ReadAngle(v);
    EXPECT_NEAR(v.x, 89.934f, 0.001f);
    EXPECT_NEAR(v.y, -89.934f, 0.001f);
    EXPECT_NEAR(v.z, 179.956f, 0.001f);
    float a = 1.0f;
    r.ReadAngle(a);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(r.ReadInt(), 0x12345678);
    EXPECT_EQ(r.ReadFloat(), 1.5f);
    EXPECT_EQ(r.ReadWord(), 0xBEEF);
    EXPECT_EQ(r.ReadDouble(), -2.25);
    EXPECT_EQ(r.ReadPackedDWord(), 300u);
    EXPECT_EQ(r.ReadFlag(), 1);
    EXPECT_EQ(r.GetCurPos(), s_goldenBits);
    EXPECT_TRUE(r.IsValid());
    // The 73 bytes hold 584 bits and 578 have been read. The 6 padding bits left over do not keep
    // Eos from holding.
    EXPECT_TRUE(r.Eos());

    // Past the end: the error flag and the defaults.
    EXPECT_EQ(r.ReadInt(-9), -9);
    EXPECT_EQ(r.ReadBitInt(8), 0);
    EXPECT_FALSE(r.IsValid());
}

TEST(ByteStreamRecord, TypedValuesAreLittleEndianAtAnyOffset)
{
    // Offset 3 makes each value straddle byte boundaries, so a writer that copied whole bytes
    // would fail there. Offset 0 writes no bits beforehand.
    for (int offset : {0, 3})
    {
        cByteStream s;
        s.WriteBitInt(0, offset);
        s.WriteInt8(-2);
        s.WriteInt16(-2);
        s.WriteDWord(0xA1B2C3D4u);
        s.WriteFloat(-1.0f);
        s.WriteDouble(1.0);
        // A non-zero value is stored as 1, not as 9; see the last expected byte.
        int yes = 9;
        s.WriteBool(yes);
        // The same bytes read one at a time from the same offset.
        const unsigned char expect[] = {0xFE, 0xFE, 0xFF, 0xD4, 0xC3, 0xB2, 0xA1, 0x00, 0x00, 0x80, 0xBF,
                                        0,    0,    0,    0,    0,    0,    0xF0, 0x3F, 0x01};
        s.SetCurPos(offset);
        for (unsigned i = 0; i < sizeof(expect); ++i)
            EXPECT_EQ(s.ReadByte(), expect[i]) << "offset " << offset << " byte " << i;

        // Second pass over the same bits, now through the typed reads, so that writer and reader
        // are each checked against the byte list and not merely against each other.
        s.SetCurPos(offset);
        EXPECT_EQ(s.ReadInt8(), -2);
        EXPECT_EQ(s.ReadInt16(), -2);
        EXPECT_EQ(s.ReadDWord(), 0xA1B2C3D4u);
        EXPECT_EQ(s.ReadFloat(), -1.0f);
        EXPECT_EQ(s.ReadDouble(), 1.0);
        EXPECT_EQ(s.ReadBool(), 1);
        EXPECT_TRUE(s.IsValid());
    }
}

TEST(ByteStreamRecord, BoolReadsTheByteAsItIs)
{
    unsigned char data[1] = {7};
    cByteStream s;
    s.SetBuf(data, 1, -1);
    // Only writing reduces a flag to 0 or 1. A byte from elsewhere comes back unchanged, so
    // compare the result with zero, not with 1.
    EXPECT_EQ(s.ReadBool(), 7);
    EXPECT_EQ(s.ReadBool(0x1234), 0x34);   // refused: the default's low byte
}

TEST(ByteStreamRecord, Strings)
{
    cByteStream s;
    s.WriteString("abc");
    // A null pointer is written like an empty string, as a lone terminator.
    s.WriteString(nullptr);
    EXPECT_EQ(Bytes(s), (std::vector<unsigned char>{97, 98, 99, 0, 0}));

    char text[8];
    s.Rewind();
    // With a maximum of 3, two characters and the terminator fill the text. The position stops
    // after those two bytes (16 bits), so the rest of the string is left for the next call.
    EXPECT_EQ(s.ReadString(text, 3), 1);   // the maximum counts the terminator
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(s.GetCurPos(), 16u);
    // A maximum of 0 does not mean no characters: the remaining "c" is still delivered.
    EXPECT_EQ(s.ReadString(text, 0), 1);
    EXPECT_STREQ(text, "c");
    EXPECT_EQ(s.ReadString(text, 8), 1);
    EXPECT_STREQ(text, "");

    // A byte 255 or the end of the data fails the read; the text is still terminated.
    unsigned char bad[] = {'x', 'y', 255, 'z', 0};
    cByteStream b;
    b.SetBuf(bad, sizeof(bad), -1);
    // Filling the text with Q makes sure the terminator found below was written by the failing
    // read and not left from an earlier one.
    memset(text, 'Q', sizeof(text));
    EXPECT_EQ(b.ReadString(text, 8), 0);
    EXPECT_STREQ(text, "xy");
    unsigned char cut[] = {'h', 'i'};
    b.SetBuf(cut, sizeof(cut), -1);
    memset(text, 'Q', sizeof(text));
    EXPECT_EQ(b.ReadString(text, 8), 0);
    EXPECT_STREQ(text, "hi");
    EXPECT_FALSE(b.IsValid());
}

TEST(ByteStreamRecord, DirectionTable)
{
    // Rows as the format fixes them.
    struct
    {
        int row;
        tVect3 v;
    } rows[] = {{0, tVect3(-0.525731f, 0.0f, 0.850651f)},  {1, tVect3(-0.442863f, 0.238856f, 0.864188f)},
                {2, tVect3(-0.295242f, 0.0f, 0.955423f)},  {5, tVect3(0.0f, 0.0f, 1.0f)},
                {6, tVect3(0.0f, 0.850651f, 0.525731f)},   {161, tVect3(-0.688191f, -0.587785f, -0.425325f)}};
    for (auto& r : rows)
        EXPECT_TRUE(cStream::g_vDirections[r.row] == r.v) << r.row;

    cByteStream s;
    for (int i = 0; i < 162; ++i)
    {
        // Decoding hands out the row itself, so a row that is not of unit length would reach
        // callers as a direction of the wrong length.
        EXPECT_NEAR(VectLen(cStream::g_vDirections[i]), 1.0f, 1e-5f) << i;
        // The factor 7 shows that the length of the input does not affect which row is chosen.
        s.WriteDirection(cStream::g_vDirections[i] * 7.0f);
    }
    for (int i = 0; i < 162; ++i)
        EXPECT_EQ(s.GetBuf()[i], i);   // every row is its own nearest

    s.Empty();
    s.WriteDirection(tVect3(0.0f, 0.0f, 2.0f));
    s.WriteDirection(tVect3(0.0f, 0.0f, 0.0f));
    // A vector with NAN in it has no nearest row and falls back to row 0, like the zero vector.
    s.WriteDirection(tVect3(NAN, 0.0f, 1.0f));
    s.WriteByte(200);
    EXPECT_EQ(Bytes(s), (std::vector<unsigned char>{5, 0, 0, 200}));
    s.Rewind();
    tVect3 v;
    s.ReadDirection(v);
    EXPECT_TRUE(v == cStream::g_vDirections[5]);
    s.ReadDirection(v);
    EXPECT_TRUE(v == cStream::g_vDirections[0]);
    // This read takes the entry written for NAN. The next one takes 200, which lies beyond the
    // last row, 161, and must give the zero vector instead of indexing outside the table.
    s.ReadDirection(v);
    s.ReadDirection(v);
    EXPECT_TRUE(v == tVect3(0.0f, 0.0f, 0.0f));   // index 200 is no direction

    cByteStream none;
    none.SetBuf(nullptr, 0, -1);
    // Unlike a bad index, a read with no data falls back to index 0 and so gives a real row. v was
    // zero before, so the row must have been stored by this call.
    none.ReadDirection(v);   // refused read: row 0
    EXPECT_TRUE(v == cStream::g_vDirections[0]);
    EXPECT_FALSE(none.IsValid());
}
