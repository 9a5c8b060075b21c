// The bit-stream readers driven by the input. The first byte says how many
// operation bytes follow; the rest is the stream's data. Each operation
// byte picks a reader (bits of any count, flags, integers and fractions of
// any width, strings with their maximum, packed numbers, positions, angles,
// directions, typed values) or a move (seek, cursor, compression point),
// taking its parameters from the operation bytes after it.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "io/byte_stream.h"

namespace {

enum eOp
{
    OP_BITS, OP_FLAG, OP_INT, OP_SIGNED_INT, OP_FRACTION, OP_SIGNED_FRACTION, OP_STRING, OP_PACKED,
    OP_POSITION, OP_COORDINATE, OP_ANGLE, OP_ANGLES, OP_DIRECTION, OP_SEEK, OP_CURSOR, OP_TYPED,
    OP_COUNT
};

class cOps
{
public:
    cOps(const uint8_t* ops, size_t count) : m_pOps(ops), m_nCount(count) {}
    bool More() const { return m_nAt < m_nCount; }
    uint8_t Byte() { return m_nAt < m_nCount ? m_pOps[m_nAt++] : 0; }
    int Signed() { return static_cast<int8_t>(Byte()); }
    unsigned Word() { return Byte() | Byte() << 8; }

private:
    const uint8_t* m_pOps;
    size_t m_nCount;
    size_t m_nAt = 0;
};

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    // A stream made by the writers, read back in the order it was written.
    cByteStream out;
    uint32_t bits = 0x2AB;
    out.WriteBits(10, &bits);
    out.WriteFlag(1);
    out.WriteBitInt(-3, 7);
    out.WriteBitSignedInt(-77, 9);
    out.WriteBitFloat(0.25f, 10);
    out.WriteBitSignedFloat(-0.5f, 12);
    out.WriteString("a written string");
    out.WritePackedDWord(300000);
    out.WritePosition(tVect3(1.5f, -2.0f, 1000.0f), 0.01f);
    out.WritePosition(-7.25f, 1, 0.5f);
    out.WriteAngle(-90.0f);
    out.WriteAngle(tVect3(10.0f, 20.0f, 190.0f));
    out.WriteDirection(tVect3(0.0f, 1.0f, 0.0f));
    out.WriteInt32(-5);
    out.WriteFloat(3.5f);
    const uint8_t ops[] = {OP_BITS, 10, OP_FLAG, OP_INT, 7, OP_SIGNED_INT, 9, OP_FRACTION, 10, OP_SIGNED_FRACTION, 12,
                           OP_STRING, 64, OP_PACKED, OP_POSITION, 100, OP_COORDINATE, 1, 50, OP_ANGLE, OP_ANGLES,
                           OP_DIRECTION, OP_TYPED, 0, OP_TYPED, 1, OP_SEEK, 2, 0, OP_STRING, 0};
    std::string seed(1, static_cast<char>(sizeof(ops)));
    seed.append(reinterpret_cast<const char*>(ops), sizeof(ops));
    seed.append(reinterpret_cast<const char*>(out.GetBuf()), out.GetSize());
    return {seed, std::string(1, 0) + "plain data"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t opCount = data[0] < size - 1 ? data[0] : size - 1;
    cOps ops(data + 1, opCount);
    std::vector<unsigned char> bytes(data + 1 + opCount, data + size);
    {
        cByteStream stream;
        stream.SetBuf(bytes.data(), static_cast<int>(bytes.size()), 0);
        unsigned char buffer[64];
        tVect3 v;
        float f;
        while (ops.More())
        {
            switch (ops.Byte() % OP_COUNT)
            {
            case OP_BITS: stream.ReadBits(ops.Signed() * 4, buffer); break;
            case OP_FLAG: stream.ReadFlag(); break;
            case OP_INT: stream.ReadBitInt(ops.Signed()); break;
            case OP_SIGNED_INT: stream.ReadBitSignedInt(ops.Signed()); break;
            case OP_FRACTION: stream.ReadBitFloat(ops.Signed()); break;
            case OP_SIGNED_FRACTION: stream.ReadBitSignedFloat(ops.Signed()); break;
            case OP_STRING:
            {
                // Exactly maximum bytes, so writing one more is caught; a
                // maximum of 0 reads without a limit (the whole data fits).
                int maximum = ops.Byte();
                std::vector<char> dest(maximum ? static_cast<size_t>(maximum) : bytes.size() + 1);
                stream.ReadString(dest.data(), maximum);
                if (strnlen(dest.data(), dest.size()) >= dest.size())
                    FuzzFail("a string read without its terminator");
                break;
            }
            case OP_PACKED: stream.ReadPackedDWord(); break;
            case OP_POSITION: stream.ReadPosition(v, ops.Signed() * 0.01f); break;
            case OP_COORDINATE:
            {
                unsigned axis = ops.Byte() % 4;
                stream.ReadPosition(f, axis, ops.Signed() * 0.01f);
                break;
            }
            case OP_ANGLE: stream.ReadAngle(f); break;
            case OP_ANGLES: stream.ReadAngle(v); break;
            case OP_DIRECTION: stream.ReadDirection(v); break;
            case OP_SEEK: stream.Seek(ops.Word()); break;
            case OP_CURSOR:
                if (ops.Byte() % 2)
                    stream.SetCurPos(ops.Word() | ops.Word() << 16);
                else
                    stream.SetCompressionPoint(tVect3(ops.Signed(), ops.Signed(), ops.Signed()));
                break;
            case OP_TYPED:
                switch (ops.Byte() % 4)
                {
                case 0: stream.ReadInt32(); break;
                case 1: stream.ReadFloat(); break;
                case 2: stream.ReadDouble(); break;
                default: stream.Read(buffer, ops.Byte() % sizeof(buffer)); break;
                }
                break;
            }
        }
    }
    FuzzEndInput();
    return 0;
}
