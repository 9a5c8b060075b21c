// Compressed positions, 12-bit angles and packed numbers for network
// messages. Both ends must use the same precision and compression point.
#include <cmath>

#include "core/guard.h"
#include "io/byte_stream.h"

namespace {

// Bits of each coordinate for classes 0 to 2, and the offset lengths (in
// precision steps) below which each class applies; class 3 is raw floats.
constexpr int s_classBits[3] = {16, 18, 20};
// Each limit is 2 to the power of the class's bits less one: 2^15 for 16 bits, 2^17 for 18 and
// 2^19 for 20. Changing a width means changing its limit as well.
constexpr float s_classLimits[3] = {32768.0f, 131072.0f, 524288.0f};

// Picks the smallest class that fits. Exactly 32768 steps already needs class 1, and a NaN fails
// every comparison and so goes out as raw floats.
int PositionClass(float steps, int compression)
{
    if (compression)
        for (int cls = 0; cls < 3; ++cls)
            if (steps < s_classLimits[cls])
                return cls;
    return 3;
}

}   // namespace

void cByteStream::ClearCompression()
{
    m_vCompressionPoint = tVect3(0.0f, 0.0f, 0.0f);
    // Compression stays on; offsets are simply measured from the origin again.
    m_bCompression = 1;
}

void cByteStream::SetCompressionPoint(const tVect3& point)
{
    m_vCompressionPoint = point;
    m_bCompression = 1;
}

void cByteStream::WritePosition(const tVect3& position, float precision)
{
    GUARD_BEGIN("cByteStream::WritePosition");
    // Written as a negated test so that a NaN precision is refused along with zero and negative
    // ones.
    if (!(precision > 0.0f))
    {
        m_bError = 1;
        return;
    }
    const float k = 1.0f / precision;
    const tVect3 d = position - m_vCompressionPoint;
    // The class comes from the offset's length, which no single coordinate can exceed, so one
    // class suits all three. With precision 0.125 an offset of (100, -50, 0) is about 894 steps
    // long: class 0, stored as 800, -400 and 0.
    const int cls = PositionClass(VectLen(d) * k, m_bCompression);
    WriteBitInt(cls, 2);
    if (cls == 3)
    {
        // Raw floats are the position itself, not the offset, so ReadPosition does not add the
        // compression point to them.
        WriteFloat(position.x);
        WriteFloat(position.y);
        WriteFloat(position.z);
        return;
    }
    for (int c = 0; c < 3; ++c)
        WriteBitSignedInt(static_cast<int>(Trunc(d[c] * k)), s_classBits[cls]);
    GUARD_END;
}

void cByteStream::ReadPosition(tVect3& position, float precision)
{
    GUARD_BEGIN("cByteStream::ReadPosition");
    if (!(precision > 0.0f))
    {
        m_bError = 1;
        return;
    }
    const int cls = ReadBitInt(2);
    if (cls == 3)
    {
        position.x = ReadFloat(0.0f);
        position.y = ReadFloat(0.0f);
        position.z = ReadFloat(0.0f);
        return;
    }
    // Undoes the writer's scaling: 800 steps at precision 0.125 give 100, to which the point's
    // coordinate is added.
    for (int c = 0; c < 3; ++c)
        position[c] = static_cast<float>(ReadBitSignedInt(s_classBits[cls])) * precision + m_vCompressionPoint[c];
    GUARD_END;
}

void cByteStream::WritePosition(const float& coordinate, unsigned axis, float precision)
{
    GUARD_BEGIN("cByteStream::WritePosition");
    // The axis only selects the point's coordinate and is not sent, so the reader must pass the
    // same one.
    if (!(precision > 0.0f) || axis > 2)
    {
        m_bError = 1;
        return;
    }
    const float k = 1.0f / precision;
    const float d = coordinate - m_vCompressionPoint[axis];
    const int cls = PositionClass(std::fabs(d) * k, m_bCompression);
    WriteBitInt(cls, 2);
    if (cls == 3)
        WriteFloat(coordinate);
    else
        WriteBitSignedInt(static_cast<int>(Trunc(d * k)), s_classBits[cls]);
    GUARD_END;
}

void cByteStream::ReadPosition(float& coordinate, unsigned axis, float precision)
{
    GUARD_BEGIN("cByteStream::ReadPosition");
    if (!(precision > 0.0f) || axis > 2)
    {
        m_bError = 1;
        return;
    }
    const int cls = ReadBitInt(2);
    if (cls == 3)
        coordinate = ReadFloat(0.0f);
    else
        coordinate = static_cast<float>(ReadBitSignedInt(s_classBits[cls])) * precision + m_vCompressionPoint[axis];
    GUARD_END;
}

void cByteStream::WriteAngle(const float& degrees)
{
    GUARD_BEGIN("cByteStream::WriteAngle");
    // Whole steps of 360/8191 degrees, wrapped to 13 bits (negative angles
    // through their two's complement), then stored as a 12-bit fraction.
    const int step = static_cast<int>(Trunc(degrees * 8191.0f / 360.0f) & 0x1FFF);
    // 90 degrees becomes step 2047, a fraction just under 0.25. -90 degrees wraps to a fraction of
    // about 0.75.
    const float fraction = static_cast<float>(step) * (360.0f / 8191.0f) * (1.0f / 360.0f);
    WriteBitFloat(fraction, 12);
    GUARD_END;
}

void cByteStream::ReadAngle(float& degrees)
{
    GUARD_BEGIN("cByteStream::ReadAngle");
    float a = ReadBitFloat(12) * 360.0f;
    // The upper half of the circle comes back negative: 0.75 is 270 degrees and is returned as
    // -90, so an angle written as 270 also reads as about -90.
    if (a > 180.0f)
        a -= 360.0f;
    degrees = a;
    GUARD_END;
}

void cByteStream::WriteAngle(const tVect3& degrees)
{
    GUARD_BEGIN("cByteStream::WriteAngle");
    WriteAngle(degrees.x);
    WriteAngle(degrees.y);
    WriteAngle(degrees.z);
    GUARD_END;
}

void cByteStream::ReadAngle(tVect3& degrees)
{
    GUARD_BEGIN("cByteStream::ReadAngle");
    ReadAngle(degrees.x);
    ReadAngle(degrees.y);
    ReadAngle(degrees.z);
    GUARD_END;
}

void cByteStream::WritePackedDWord(unsigned int value)
{
    GUARD_BEGIN("cByteStream::WritePackedDWord");
    // Seven bits go out at a time, lowest first, with the top bit set while more follow: 300 is
    // sent as 0xAC, 0x02. The test comes last so that 0 still sends one byte.
    do
    {
        unsigned int byte = value & 0x7F;
        value >>= 7;
        if (value)
            byte |= 0x80;
        WriteBitInt(static_cast<int>(byte), 8);
    } while (value);
    GUARD_END;
}

unsigned int cByteStream::ReadPackedDWord()
{
    GUARD_BEGIN("cByteStream::ReadPackedDWord");
    // Kept so that a number that turns out incomplete or too large can be handed back unread.
    const unsigned start = m_nPos;
    unsigned int value = 0;
    for (int i = 0; i < 5; ++i)
    {
        if (!CanRead(8))
            break;
        const unsigned int byte = static_cast<unsigned int>(ReadBitInt(8));
        // The fifth byte holds the top 4 bits and ends the number.
        if (i == 4 && byte > 0x0F)
            break;
        // For 0xAC, 0x02 this gives 44, then adds 2 << 7, making 300.
        value |= (byte & 0x7F) << (7 * i);
        if (!(byte & 0x80))
            return value;
    }
    // Reached when the data runs out or the fifth byte exceeds 0x0F. Since 0 is also a valid
    // number, only the error flag tells the two apart.
    m_bError = 1;
    m_nPos = start;
    return 0;
    GUARD_END;
}
