// The compression manager: the one MS-ADPCM driver, conversions in
// 4096-byte pieces that match libsndfile's whole-file decode sample for
// sample, refused formats, undecodable blocks, buffer bounds and a
// fixed-seed run of broken files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "acm_pieces.h"
#include "adpcm_writer.h"
#include "byte_mutator.h"
#include "platform/msacm.h"

using namespace adpcm_fixture;

namespace {

std::vector<std::string> g_messages;
void Capture(const char* line) { g_messages.push_back(line); }

BOOL FindCodec(HACMDRIVERID id, DWORD_PTR instance, DWORD support)
{
    ACMDRIVERDETAILS d = {};
    d.cbStruct = sizeof(d);
    if (support && acmDriverDetails(id, &d, 0) == MMSYSERR_NOERROR &&
        d.fccType == ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC && d.wMid == 1 && d.wPid == 33)
    {
        *reinterpret_cast<HACMDRIVERID*>(instance) = id;
        return FALSE;
    }
    return TRUE;
}

class cAcmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_messages.clear();
        AcmSetMessageCallback(Capture);
        HACMDRIVERID id = nullptr;
        ASSERT_EQ(acmDriverEnum(FindCodec, reinterpret_cast<DWORD_PTR>(&id), ACM_DRIVERENUMF_NOLOCAL),
                  MMSYSERR_NOERROR);
        ASSERT_NE(id, nullptr);
        ASSERT_EQ(acmDriverOpen(&m_driver, id, 0), MMSYSERR_NOERROR);
    }
    void TearDown() override
    {
        EXPECT_EQ(acmDriverClose(m_driver, 0), MMSYSERR_NOERROR);
        EXPECT_EQ(AcmOpenStreamCount(), 0);
        AcmSetMessageCallback(nullptr);
    }

    // Converts data in 4096-byte pieces as the streaming code does; the
    // PCM and, per piece, the source bytes used.
    std::vector<int16_t> Convert(const std::string& fmt, const std::string& data, std::vector<DWORD>* used = nullptr)
    {
        cAcmPieces pieces(reinterpret_cast<const WAVEFORMATEX*>(fmt.data()), m_driver);
        EXPECT_TRUE(pieces.Ready());
        const std::vector<int16_t> out = pieces.ConvertAll(data, used);
        EXPECT_TRUE(pieces.Header().fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
        return out;
    }

    HACMDRIVER m_driver = nullptr;
};

TEST_F(cAcmTest, OffersOneMicrosoftAdpcmCodec)
{
    int drivers = 0;
    acmDriverEnum([](HACMDRIVERID, DWORD_PTR n, DWORD) -> BOOL { ++*reinterpret_cast<int*>(n); return TRUE; },
                  reinterpret_cast<DWORD_PTR>(&drivers), 0);
    EXPECT_EQ(drivers, 1);
    // A caller with room for the first fields only gets those.
    HACMDRIVERID id = nullptr;
    acmDriverEnum(FindCodec, reinterpret_cast<DWORD_PTR>(&id), 0);
    ACMDRIVERDETAILS d;
    memset(&d, 0xAB, sizeof(d));
    d.cbStruct = offsetof(ACMDRIVERDETAILS, wPid) + 2;
    ASSERT_EQ(acmDriverDetails(id, &d, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(d.wPid, 33);
    EXPECT_EQ(d.fdwSupport, 0xABABABABu);
    EXPECT_EQ(acmDriverDetails(nullptr, &d, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmDriverOpen(nullptr, id, 0), MMSYSERR_INVALPARAM);
}

struct tFixture
{
    int channels, rate, frames, blockAlign;
};

// Every block align libsndfile writes, mono and stereo; lengths that end
// inside a block.
const tFixture kFixtures[] = {
    {1, 8000, 8000, 256}, {2, 8000, 7777, 512}, {1, 32000, 20001, 1024},
    {2, 22050, 30000, 2048}, {1, 48000, 12345, 2048}, {2, 4000, 5003, 256},
};

TEST_F(cAcmTest, PiecesOf4096BytesDecodeExactlyAsLibsndfileDoesTheWholeFile)
{
    for (const tFixture& f : kFixtures)
    {
        SCOPED_TRACE(testing::Message() << f.channels << " ch " << f.rate << " Hz");
        const std::string file = EncodeAdpcm(f.channels, f.rate, TestPcm(f.channels, f.rate, f.frames));
        const std::string fmt = Chunk(file, "fmt "), data = Chunk(file, "data");
        const WAVEFORMATEX* source = reinterpret_cast<const WAVEFORMATEX*>(fmt.data());
        ASSERT_EQ(source->nBlockAlign, f.blockAlign);
        const std::vector<int16_t> whole = DecodeWhole(file);
        ASSERT_GE(whole.size(), size_t(f.frames) * size_t(f.channels));

        std::vector<DWORD> used;
        const std::vector<int16_t> pieces = Convert(fmt, data, &used);
        // The last block is whole in the file; past the frames written it
        // holds libsndfile's padding.
        const size_t blocks = data.size() / f.blockAlign;
        const size_t spb = reinterpret_cast<const ADPCMWAVEFORMAT*>(fmt.data())->wSamplesPerBlock;
        ASSERT_EQ(pieces.size(), blocks * spb * size_t(f.channels));
        ASSERT_GE(pieces.size(), whole.size());
        EXPECT_TRUE(std::equal(whole.begin(), whole.end(), pieces.begin()));
        for (DWORD u : used)
            EXPECT_EQ(u % f.blockAlign, 0u);

        // A data chunk cut inside a block: the partial block stays unused.
        const std::string cut = data.substr(0, data.size() - f.blockAlign / 2);
        used.clear();
        const std::vector<int16_t> shorter = Convert(fmt, cut, &used);
        EXPECT_EQ(shorter.size(), (blocks - 1) * spb * size_t(f.channels));
        EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), pieces.begin()));
        EXPECT_EQ(used.back(), DWORD((cut.size() % 4096) / f.blockAlign * f.blockAlign));
    }
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(cAcmTest, StreamSizeCountsWholeBlocks)
{
    const std::string file = EncodeAdpcm(2, 8000, TestPcm(2, 8000, 2000));   // 512-byte blocks, 500 frames each
    const std::string fmt = Chunk(file, "fmt ");
    const WAVEFORMATEX* source = reinterpret_cast<const WAVEFORMATEX*>(fmt.data());
    WAVEFORMATEX pcm = PcmFor(*source);
    HACMSTREAM s = nullptr;
    ASSERT_EQ(acmStreamOpen(&s, m_driver, source, &pcm, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
    DWORD out = 0;
    EXPECT_EQ(acmStreamSize(s, 4096, &out, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
    EXPECT_EQ(out, 8u * 500 * 4);
    EXPECT_EQ(acmStreamSize(s, 4095, &out, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
    EXPECT_EQ(out, 7u * 500 * 4);
    EXPECT_EQ(acmStreamSize(s, 500 * 4 * 3 + 1, &out, ACM_STREAMSIZEF_DESTINATION), MMSYSERR_NOERROR);
    EXPECT_EQ(out, 3u * 512);
    EXPECT_EQ(acmStreamSize(s, 511, &out, ACM_STREAMSIZEF_SOURCE), ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(acmDriverClose(m_driver, 0), ACMERR_BUSY);
    EXPECT_EQ(acmStreamClose(s, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamClose(s, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamSize(s, 4096, &out, 0), MMSYSERR_INVALHANDLE);
}

TEST_F(cAcmTest, RefusesFormatsThatDoNotDescribeMsAdpcmToMatchingPcm)
{
    const std::string file = EncodeAdpcm(2, 8000, TestPcm(2, 8000, 1000));
    const std::string good = Chunk(file, "fmt ");
    struct tCase
    {
        const char* what;
        size_t at;
        int width;
        uint32_t value;
        bool onPcm;   // the change is to the destination format
    };
    const tCase cases[] = {
        {"PCM source", 0, 2, WAVE_FORMAT_PCM, false},
        {"three channels", 2, 2, 3, false},
        {"no channels", 2, 2, 0, false},
        {"block align 0", 12, 2, 0, false},
        {"block align too small for its headers", 12, 2, 14, false},
        {"samples per block off by one", 18, 2, 501, false},
        {"8-bit samples", 14, 2, 8, false},
        {"coefficients past cbSize", 20, 2, 8, false},
        {"no coefficients", 20, 2, 0, false},
        {"a coefficient other than the standard pairs", 22 + 4 * 3, 2, 193, false},
        {"cbSize too small for the header", 16, 2, 2, false},
        {"rate 0", 4, 4, 0, false},
        {"PCM of another rate", 4, 4, 11025, true},
        {"PCM of another channel count", 2, 2, 1, true},
        {"8-bit PCM", 14, 2, 8, true},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string source = good;
        WAVEFORMATEX pcm = PcmFor(*reinterpret_cast<const WAVEFORMATEX*>(good.data()));
        uint8_t* target = c.onPcm ? reinterpret_cast<uint8_t*>(&pcm) : reinterpret_cast<uint8_t*>(&source[0]);
        for (int k = 0; k < c.width; k++)
            target[c.at + size_t(k)] = uint8_t(c.value >> (8 * k));
        HACMSTREAM s = reinterpret_cast<HACMSTREAM>(1);
        EXPECT_EQ(acmStreamOpen(&s, m_driver, reinterpret_cast<const WAVEFORMATEX*>(source.data()), &pcm, nullptr,
                                0, 0, 0),
                  ACMERR_NOTPOSSIBLE);
        EXPECT_EQ(s, nullptr);
    }
    WAVEFORMATEX pcm = PcmFor(*reinterpret_cast<const WAVEFORMATEX*>(good.data()));
    EXPECT_EQ(acmStreamOpen(nullptr, m_driver, reinterpret_cast<const WAVEFORMATEX*>(good.data()), &pcm, nullptr, 0,
                            0, ACM_STREAMOPENF_QUERY),
              MMSYSERR_NOERROR);
    EXPECT_EQ(AcmOpenStreamCount(), 0);
}

TEST_F(cAcmTest, ABlockWithAPredictorPastTheCoefficientsPlaysAsSilenceReportedOnce)
{
    const std::string file = EncodeAdpcm(1, 8000, TestPcm(1, 8000, 8 * 500));   // 256-byte blocks
    const std::string fmt = Chunk(file, "fmt ");
    std::string data = Chunk(file, "data");
    const std::vector<int16_t> clean = Convert(fmt, data);
    data[2 * 256] = 7;      // one past the seven coefficients
    data[5 * 256] = char(0xFF);
    const std::vector<int16_t> broken = Convert(fmt, data);
    ASSERT_EQ(broken.size(), clean.size());
    const size_t spb = reinterpret_cast<const ADPCMWAVEFORMAT*>(fmt.data())->wSamplesPerBlock;
    for (size_t b = 0; b < clean.size() / spb; b++)
    {
        const bool silent = b == 2 || b == 5;
        for (size_t i = b * spb; i < (b + 1) * spb; i++)
            ASSERT_EQ(broken[i], silent ? 0 : clean[i]) << "block " << b;
    }
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_NE(g_messages[0].find("block 2"), std::string::npos);

    // A table of four coefficients makes index 4 undecodable too.
    std::string four = fmt;
    four[20] = 4;
    data = Chunk(file, "data");
    data[0] = 4;
    g_messages.clear();
    const std::vector<int16_t> fewer = Convert(four, data);
    ASSERT_EQ(fewer.size(), clean.size());
    for (size_t b = 0; b < clean.size() / spb; b++)
    {
        const bool silent = uint8_t(data[b * 256]) >= 4;
        for (size_t i = b * spb; i < (b + 1) * spb; i++)
            ASSERT_EQ(fewer[i], silent ? 0 : clean[i]) << "block " << b;
    }
    EXPECT_EQ(g_messages.size(), 1u);
}

TEST_F(cAcmTest, ConversionStaysInsideTheHeadersBuffers)
{
    const std::string file = EncodeAdpcm(2, 8000, TestPcm(2, 8000, 4000));   // 512-byte blocks, 2000 PCM bytes each
    const std::string fmt = Chunk(file, "fmt "), data = Chunk(file, "data");
    const WAVEFORMATEX* source = reinterpret_cast<const WAVEFORMATEX*>(fmt.data());
    WAVEFORMATEX pcm = PcmFor(*source);
    HACMSTREAM s = nullptr;
    ASSERT_EQ(acmStreamOpen(&s, m_driver, source, &pcm, nullptr, 0, 0, 0), MMSYSERR_NOERROR);

    // Room for one and a half blocks of PCM behind an odd address, guards on both sides.
    std::vector<BYTE> dst(1 + 3000 + 16, 0xEE);
    std::vector<BYTE> src(data.begin(), data.begin() + 2048);
    ACMSTREAMHEADER h = {};
    h.cbStruct = sizeof(h);
    h.pbSrc = src.data();
    h.cbSrcLength = 2048;
    h.pbDst = dst.data() + 1;
    h.cbDstLength = 3000;
    EXPECT_EQ(acmStreamConvert(s, &h, 0), ACMERR_UNPREPARED);
    ASSERT_EQ(acmStreamPrepareHeader(s, &h, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(acmStreamConvert(s, &h, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
    EXPECT_EQ(h.cbSrcLengthUsed, 512u);
    EXPECT_EQ(h.cbDstLengthUsed, 2000u);
    EXPECT_EQ(dst[0], 0xEE);
    EXPECT_TRUE(std::all_of(dst.begin() + 2001, dst.end(), [](BYTE b) { return b == 0xEE; }));
    const std::vector<int16_t> whole = DecodeWhole(file);
    EXPECT_EQ(memcmp(dst.data() + 1, whole.data(), 2000), 0);

    // More than was prepared, or a destination too small for a block.
    h.cbSrcLength = 4096;
    EXPECT_EQ(acmStreamConvert(s, &h, 0), MMSYSERR_INVALPARAM);
    h.cbSrcLength = 2048;
    h.cbDstLength = 1999;
    ASSERT_EQ(acmStreamConvert(s, &h, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(h.cbSrcLengthUsed, 0u);
    EXPECT_EQ(h.cbDstLengthUsed, 0u);
    EXPECT_EQ(acmStreamUnprepareHeader(s, &h, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamUnprepareHeader(s, &h, 0), ACMERR_UNPREPARED);
    EXPECT_EQ(acmStreamClose(s, 0), MMSYSERR_NOERROR);
}

// Broken files as a game might read them: the "fmt " chunk to
// acmStreamOpen, the "data" chunk in 4096-byte pieces to acmStreamConvert.
// Nothing is read or written outside the buffers (the sanitizer build
// checks), and what a conversion reports using stays inside them.
TEST_F(cAcmTest, BrokenFilesNeverLeaveTheirBuffers)
{
    std::vector<std::string> valid;
    for (const tFixture& f : kFixtures)
        valid.push_back(EncodeAdpcm(f.channels, f.rate, TestPcm(f.channels, f.rate, 3000)));
    cByteMutator mutator(100u);
    int opened = 0;
    for (int i = 0; i < 1500; i++)
    {
        const std::string file = mutator.Mutate(valid[size_t(i) % valid.size()], {0, 1, 2, 3, 7, 8, 0xFF, 0xFFFF},
                                                {0, 1, 0x7FFFFFFF, 0xFFFFFFFF});
        std::string fmt = Chunk(file, "fmt ");
        const std::string data = Chunk(file, "data");
        if (fmt.size() < sizeof(WAVEFORMATEX))
            continue;
        // The driver hands the whole chunk it read, however short.
        std::vector<uint8_t> block(fmt.begin(), fmt.end());
        const WAVEFORMATEX* source = reinterpret_cast<const WAVEFORMATEX*>(block.data());
        if (size_t(18) + source->cbSize > block.size())
            continue;   // the reader only hands out chunks that hold their cbSize
        cAcmPieces pieces(source, m_driver, 4096, 16);
        if (pieces.OpenResult() != MMSYSERR_NOERROR)
            continue;
        opened++;
        if (!pieces.Ready())
            continue;
        for (size_t at = 0; at < data.size(); at += 4096)
        {
            ASSERT_EQ(pieces.Convert(data.data() + at, data.size() - at), MMSYSERR_NOERROR);
            ASSERT_LE(pieces.Header().cbSrcLengthUsed, pieces.Header().cbSrcLength);
            ASSERT_LE(pieces.Header().cbDstLengthUsed, pieces.DestinationSize());
            const std::vector<BYTE>& out = pieces.Output();
            ASSERT_TRUE(std::all_of(out.begin() + pieces.DestinationSize(), out.end(),
                                    [](BYTE b) { return b == cAcmPieces::kGuard; }));
        }
    }
    EXPECT_GT(opened, 100);
}

}   // namespace
