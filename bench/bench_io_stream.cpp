// Bit streams against a plain copy of the same bytes (the limit), and MD5
// against OpenSSL's.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "io/byte_stream.h"
#include "io/md5.h"

namespace {

// Times a mixed write and read pass through cByteStream, and MD5 over one large buffer. WriteMixed
// and ReadMixed are a matched pair: the reader must ask for the same kinds and bit widths in the
// same order as the writer. The memcpy run fills a stream the same way to learn its size, so both
// figures rest on the same byte count. The two digest runs share one input, built on first use
// outside the timed loops.
constexpr int kValues = 1000000;   // eight kinds per round
constexpr int kRounds = kValues / 8;

void WriteMixed(cByteStream& s)
{
    for (int i = 0; i < kRounds; ++i)
    {
        s.WriteBitInt(i & 7, 3);
        s.WriteFlag(i & 1);
        // The value runs from -500 to 499, so 11 bits hold it with its sign.
        s.WriteBitSignedInt(i % 1000 - 500, 11);
        // The largest product is 124999 * 7919 = 989867081, which still fits a signed 32-bit int.
        s.WriteInt(i * 7919);
        s.WriteFloat(static_cast<float>(i) * 0.25f);
        s.WriteByte(static_cast<unsigned char>(i));
        s.WriteBitFloat(static_cast<float>(i & 1023) / 1023.0f, 10);
        s.WriteWord(static_cast<unsigned short>(i * 3));
    }
}

int64_t ReadMixed(cByteStream& s)
{
    int64_t sum = 0;
    float fsum = 0.0f;
    for (int i = 0; i < kRounds; ++i)
    {
        sum += s.ReadBitInt(3);
        sum += s.ReadFlag();
        sum += s.ReadBitSignedInt(11);
        sum += s.ReadInt();
        fsum += s.ReadFloat();
        sum += s.ReadByte();
        fsum += s.ReadBitFloat(10);
        sum += s.ReadWord();
    }
    return sum + static_cast<int64_t>(fsum);
}

void BM_StreamMixedWriteRead(benchmark::State& state)
{
    cByteStream s;
    for (auto _ : state)
    {
        // GetSize() after the loop is taken as the bytes of one iteration, so each pass has to
        // start from an emptied stream.
        s.Empty();
        WriteMixed(s);
        s.Rewind();
        benchmark::DoNotOptimize(ReadMixed(s));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * s.GetSize());
    state.counters["bytes"] = s.GetSize();
}

// The same number of bytes copied in and out again.
void BM_MemcpySameBytes(benchmark::State& state)
{
    cByteStream s;
    WriteMixed(s);
    const size_t size = s.GetSize();
    std::vector<unsigned char> source(s.GetBuf(), s.GetBuf() + size), middle(size), back(size);
    for (auto _ : state)
    {
        memcpy(middle.data(), source.data(), size);
        benchmark::ClobberMemory();
        memcpy(back.data(), middle.data(), size);
        benchmark::ClobberMemory();
    }
    // Counts the bytes once although they are copied twice, as the stream run does for its write
    // and read.
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

constexpr size_t kMd5Bytes = size_t(64) << 20;

std::vector<unsigned char>& Md5Input()
{
    static std::vector<unsigned char> data = [] {
        std::vector<unsigned char> d(kMd5Bytes);
        uint32_t x = 12345;
        for (auto& b : d)
        {
            // Unsigned arithmetic wraps modulo 2^32. The low bits of such a generator repeat
            // quickly, so the top byte is used.
            x = x * 1103515245u + 12345u;
            b = static_cast<unsigned char>(x >> 24);
        }
        return d;
    }();
    return data;
}

void BM_Md5Engine(benchmark::State& state)
{
    const auto& data = Md5Input();
    unsigned char digest[16];
    for (auto _ : state)
    {
        tMD5_CTX ctx;
        MD5Init(&ctx);
        MD5Update(&ctx, data.data(), static_cast<unsigned>(data.size()));
        MD5Final(digest, &ctx);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}

void BM_Md5OpenSSL(benchmark::State& state)
{
    const auto& data = Md5Input();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state)
    {
        // One call covers the init, update and final steps that the engine's run makes separately.
        EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}

}   // namespace

BENCHMARK(BM_StreamMixedWriteRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Md5Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5OpenSSL)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
