#pragma once
// cStream: the engine's abstract stream of bytes with typed helpers. Every
// typed value travels as its little-endian bytes through the two protected
// slots InternalRead / InternalWrite, so the same bytes come out on every
// machine. cByteStream (byte_stream.h) is the implementation used for saved
// state and network data.
#include <cstdint>
#include <cstring>

#include "io/stream_endian.h"
#include "math/vector.h"

class cStream
{
public:
    virtual ~cStream() {}

protected:
    // Move count bytes; 1 when done, 0 when refused (the base does nothing).
    virtual int InternalRead(unsigned count, void* dest) { return 0; }
    virtual int InternalWrite(unsigned count, const void* source) { return 0; }

public:
    virtual void Close() {}
    // Writes are refused once the written size has reached this many bytes.
    virtual void SetMaxSize(int bytes) {}
    // Cursor in whole bytes (rounded up).
    virtual unsigned GetPos() { return 0; }
    // Moves the cursor to a byte position; 1, or 0 when refused.
    virtual int Seek(unsigned bytes) { return 0; }
    // Written size in bytes (rounded up) and in bits.
    virtual unsigned GetSize() { return 0; }
    virtual unsigned GetBitSize() { return 0; }
    // 1 when fewer than 8 written bits remain after the cursor.
    virtual int Eos() { return 0; }
    virtual void Rewind() {}
    // Restarts writing over the same buffer.
    virtual void Empty() {}
    virtual unsigned char* GetBuf() { return nullptr; }
    // Points the stream at size bytes of the caller's (who keeps owning them);
    // writable is how many of them may be written (-1: size).
    virtual void SetBuf(unsigned char* buffer, int size, int writable) {}
    // Reads a string written by WriteString into dest. maximum counts the
    // terminator (0: no limit). 0 when a byte 255 or the end of the data is
    // met first; dest is terminated either way.
    virtual int ReadString(char* dest, int maximum);
    // The text's bytes and its terminator (strlen + 1 bytes), no length;
    // null writes an empty string. The int is not used.
    virtual int WriteString(const char* text, int unused = 0);

    int Read(void* dest, unsigned count) { return InternalRead(count, dest); }
    int Write(const void* source, unsigned count) { return InternalWrite(count, source); }

    // Typed values: each write gives InternalWrite's result; each read
    // returns its default when the read is refused.
    int WriteInt8(signed char value) { return WriteLE(static_cast<uint8_t>(value), 1); }
    int WriteByte(unsigned char value) { return WriteLE(value, 1); }
    // One byte: 1 for any non-zero value, else 0.
    int WriteBool(const int& value) { return WriteLE(value ? 1 : 0, 1); }
    int WriteInt16(short value) { return WriteLE(static_cast<uint16_t>(value), 2); }
    int WriteWord(unsigned short value) { return WriteLE(value, 2); }
    int WriteInt32(int value) { return WriteLE(static_cast<uint32_t>(value), 4); }
    int WriteInt(int value) { return WriteInt32(value); }
    int WriteDWord(unsigned int value) { return WriteLE(value, 4); }
    int WriteFloat(float value)
    {
        uint32_t bits;
        memcpy(&bits, &value, 4);
        return WriteLE(bits, 4);
    }
    int WriteDouble(double value)
    {
        uint64_t bits;
        memcpy(&bits, &value, 8);
        return WriteLE(bits, 8);
    }

    signed char ReadInt8(signed char def = 0) { return static_cast<signed char>(ReadLE(static_cast<uint8_t>(def), 1)); }
    unsigned char ReadByte(unsigned char def = 0) { return static_cast<unsigned char>(ReadLE(def, 1)); }
    // The byte as it is (0 to 255), or the low byte of the default.
    int ReadBool(int def = 0) { return static_cast<int>(ReadLE(static_cast<uint8_t>(def), 1)); }
    short ReadInt16(short def = 0) { return static_cast<short>(ReadLE(static_cast<uint16_t>(def), 2)); }
    unsigned short ReadWord(unsigned short def = 0) { return static_cast<unsigned short>(ReadLE(def, 2)); }
    int ReadInt32(int def = 0) { return static_cast<int>(ReadLE(static_cast<uint32_t>(def), 4)); }
    int ReadInt(int def = 0) { return ReadInt32(def); }
    unsigned int ReadDWord(unsigned int def = 0) { return static_cast<unsigned int>(ReadLE(def, 4)); }
    float ReadFloat(float def = 0.0f)
    {
        uint32_t bits;
        memcpy(&bits, &def, 4);
        bits = static_cast<uint32_t>(ReadLE(bits, 4));
        float value;
        memcpy(&value, &bits, 4);
        return value;
    }
    double ReadDouble(double def = 0.0)
    {
        uint64_t bits;
        memcpy(&bits, &def, 8);
        bits = ReadLE(bits, 8);
        double value;
        memcpy(&value, &bits, 8);
        return value;
    }

    // One byte: the row of g_vDirections nearest to v (largest dot product,
    // the lower row on a tie); the zero vector is row 0.
    int WriteDirection(const tVect3& v);
    // One byte back to its row; an index of 162 or more gives the zero
    // vector, a refused read row 0.
    void ReadDirection(tVect3& v);

    // 162 unit vectors, the directions a stream can carry in one byte.
    static const tVect3 g_vDirections[162];

private:
    int WriteLE(uint64_t value, int bytes)
    {
        unsigned char data[8];
        StoreLEBytes(data, value, bytes);
        return InternalWrite(bytes, data);
    }
    // A refused read leaves the default's bytes in place.
    uint64_t ReadLE(uint64_t def, int bytes)
    {
        unsigned char data[8];
        StoreLEBytes(data, def, bytes);
        InternalRead(bytes, data);
        return LoadLEBytes(data, bytes);
    }
};
