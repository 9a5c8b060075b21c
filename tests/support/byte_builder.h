#pragma once
// cByteBuilder: golden bytes of binary formats written by hand, apart from
// the project's own writers: little-endian integers and floats, length-
// prefixed strings and id + u32-size chunks whose size is filled in when
// the chunk is closed.
//
//   cByteBuilder b;
//   b.Le32(0x464D5A51).Le16(0x0300);
//   b.Open(0xEFE1).Le16(1).Close();
//   std::string bytes = b.Bytes();
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class cByteBuilder
{
public:
    cByteBuilder& U8(uint32_t v)
    {
        m_bytes.push_back(char(v & 0xFF));
        return *this;
    }
    cByteBuilder& Le16(uint32_t v) { return U8(v).U8(v >> 8); }
    cByteBuilder& Le32(uint32_t v) { return Le16(v & 0xFFFF).Le16(v >> 16); }
    cByteBuilder& F32(float f)
    {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        return Le32(bits);
    }
    cByteBuilder& Vec3(float x, float y, float z) { return F32(x).F32(y).F32(z); }
    // One length byte (the text's length, or forced) and the text.
    cByteBuilder& Str(const std::string& text)
    {
        U8(uint32_t(text.size()));
        m_bytes += text;
        return *this;
    }
    cByteBuilder& Raw(const std::string& bytes)
    {
        m_bytes += bytes;
        return *this;
    }
    // A chunk header whose size Close fills in; sizeOverride writes that
    // size instead (for chunks that lie about their length).
    cByteBuilder& Open(uint32_t id, int64_t sizeOverride = -1)
    {
        Le16(id);
        m_open.push_back({m_bytes.size(), sizeOverride});
        return Le32(0);
    }
    cByteBuilder& Close()
    {
        const tOpen o = m_open.back();
        m_open.pop_back();
        const uint32_t size =
            o.sizeOverride >= 0 ? uint32_t(o.sizeOverride) : uint32_t(m_bytes.size() - o.at - 4);
        for (int i = 0; i < 4; ++i)
            m_bytes[o.at + i] = char((size >> (8 * i)) & 0xFF);
        return *this;
    }
    const std::string& Bytes() const { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }

private:
    struct tOpen
    {
        size_t at;
        int64_t sizeOverride;
    };
    std::string m_bytes;
    std::vector<tOpen> m_open;
};
