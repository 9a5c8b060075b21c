// Streamed sounds of the DirectSound driver on the recording backend: an
// MS-ADPCM file made by libsndfile plays through its worker, and what the
// worker writes into the ring, refill after refill, is libsndfile's own
// decode of the file (from the start position, wrapping when it loops,
// then silence until the stream stops).
#include <chrono>
#include <random>
#include <thread>

#include <unistd.h>

#include "adpcm_writer.h"
#include "ds_driver_support.h"
#include "platform/win_sync.h"
#include "sound/snd_drv_ds_stream.h"

namespace {
constexpr int kRate = 22050;
constexpr int kBlock = 512;               // libsndfile's block for mono at 22050 Hz
constexpr int kSamplesPerBlock = 1012;    // (512 - 7) x 2 + 2

std::string Bytes(const std::vector<int16_t>& pcm)
{
    std::string b(pcm.size() * 2, '\0');
    for (size_t i = 0; i < pcm.size(); ++i)
    {
        b[2 * i] = char(pcm[i] & 0xFF);
        b[2 * i + 1] = char((pcm[i] >> 8) & 0xFF);
    }
    return b;
}
// Where two byte strings first differ (-1 when equal), so that a failure
// prints a number, not the samples.
long FirstDifference(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return long(i);
    return a.size() == b.size() ? -1 : long(n);
}
}   // namespace

class cDSStreamFixture : public cDSDriverTest
{
protected:
    void TearDown() override
    {
        cDSDriverTest::TearDown();
        EXPECT_EQ(RunningThreadCount(), 0);
    }
    // A file of blocks whole blocks; its decode in m_decoded.
    void WriteStream(const char* name, int blocks)
    {
        const std::string file =
            adpcm_fixture::EncodeAdpcm(1, kRate, adpcm_fixture::TestPcm(1, kRate, blocks * kSamplesPerBlock));
        ASSERT_FALSE(file.empty());
        m_decoded = Bytes(adpcm_fixture::DecodeWhole(file));
        Write(name, file);
    }
    cSndDrvDS::cChannel* ChannelOf(int s) { return d->LiveChannel(d->m_sounds[s]->m_nChannel); }
    std::string Ring(int s)
    {
        const std::vector<uint8_t> ring = dssim::CommittedBytes(ChannelOf(s)->m_pBuffer);
        return std::string(ring.begin(), ring.end());
    }

    // Moves the sound clock by ms and waits for the worker's refill; the
    // bytes it wrote, in stream order ("" when none came).
    std::string Refill(int s, DWORD ms)
    {
        cSndDrvDS::cStreamingChannel* st = ChannelOf(s)->m_pStream;
        const int before = st->m_nFill;
        const int ends = st->m_nEndCount;
        dssim::AdvanceSoundTime(ms);
        for (int i = 0; i < 2000 && st->m_nFill == before && st->m_nEndCount == ends && st->Active(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::string ring = Ring(s);
        const int after = st->m_nFill;
        if (after >= before)
            return ring.substr(size_t(before), size_t(after - before));
        return ring.substr(size_t(before)) + ring.substr(0, size_t(after));
    }

    std::string m_decoded;
};

TEST_F(cDSStreamFixture, StreamPlaysTheFileThroughItsWorker)
{
    Make();
    WriteStream("Music/track.wav", 196);   // about 100000 bytes of data
    const int s = d->NewStreamingSound("music\\TRACK.wav", 0, 0);
    ASSERT_GE(s, 0);
    EXPECT_NEAR(d->m_sounds[s]->m_fLength, 196.0f * kSamplesPerBlock / kRate, 0.05f);
    d->Set(s, FLS_PLAYPOSITION, 0.5f);
    ASSERT_EQ(d->Play(s, 0), 1);
    cSndDrvDS::cChannel* c = ChannelOf(s);
    ASSERT_NE(c, nullptr);
    cSndDrvDS::cStreamingChannel* st = c->m_pStream;
    ASSERT_NE(st, nullptr);
    const int piece = st->m_nPiece;
    // Half of the data rounded down to whole reads is source byte 49152:
    // the ring starts with that block's samples.
    ASSERT_EQ(st->m_nDataSize / 2 / 4096 * 4096, 49152);
    const size_t from = size_t(49152 / kBlock) * kSamplesPerBlock * 2;
    std::string heard = Ring(s).substr(0, size_t(2 * piece));
    const size_t rest = m_decoded.size() - from;
    for (int i = 0; i < 12 && heard.size() < rest + size_t(piece); ++i)
        heard += Refill(s, DWORD(1000 * (piece / 2) / kRate + 5));
    ASSERT_GE(heard.size(), rest) << "data " << d->m_sounds[s]->m_fLength << " s, decoded " << m_decoded.size();
    EXPECT_EQ(FirstDifference(heard.substr(0, rest), m_decoded.substr(from)), -1);
    // The data ended inside a refill: after its last whole block (the
    // encoder's padding included), silence, and the end is counted.
    const size_t whole = size_t(st->m_nDataSize / kBlock) * kSamplesPerBlock * 2 - from;
    ASSERT_GE(heard.size(), whole);
    const std::string tail = heard.substr(whole);
    EXPECT_EQ(tail, std::string(tail.size(), '\0'));
    EXPECT_GE(st->m_nEndCount, 1);
    for (int i = 0; i < 20 && st->Active(); ++i)
        Refill(s, DWORD(1000 * (piece / 2) / kRate + 5));
    EXPECT_FALSE(st->Active());
    EXPECT_EQ(st->m_nEndCount, 6);
    d->RefreshSound(0.01f);   // the ended stream gives its channel back
    EXPECT_EQ(d->m_sounds[s]->m_nChannel, -1);
    EXPECT_EQ(d->m_channels[0], nullptr);
    EXPECT_EQ(RunningThreadCount(), 0);
}

TEST_F(cDSStreamFixture, LoopingStreamWrapsWithoutAGapAndStops)
{
    Make();
    WriteStream("loop.wav", 12);   // 6144 bytes: shorter than a refill
    const int s = d->NewStreamingSound("loop.wav", 1, 0);
    ASSERT_GE(s, 0);
    d->Set(s, FLS_LOOP, 1.0f);
    ASSERT_EQ(d->Play(s, 0), 1);
    cSndDrvDS::cStreamingChannel* st = ChannelOf(s)->m_pStream;
    const int piece = st->m_nPiece;
    std::string heard = Ring(s).substr(0, size_t(2 * piece));
    for (int i = 0; i < 3; ++i)
        heard += Refill(s, DWORD(1000 * (piece / 2) / kRate + 5));
    std::string expected;
    while (expected.size() < heard.size())
        expected += m_decoded;
    EXPECT_EQ(FirstDifference(heard, expected.substr(0, heard.size())), -1);
    EXPECT_TRUE(st->Active());
    EXPECT_EQ(d->SoundState(s) & 1, 1);

    // Stop in the middle returns with the worker joined.
    EXPECT_EQ(d->Stop(s), 1);
    EXPECT_EQ(d->m_sounds[s]->m_nChannel, -1);
    EXPECT_EQ(RunningThreadCount(), 0);
    EXPECT_NE(LogText().find("Thread: got the finish event... notify the main process and exit"), std::string::npos);
    // Played again: a new stream and worker.
    ASSERT_EQ(d->Play(s, 0), 1);
    EXPECT_EQ(RunningThreadCount(), 1);
    d->ReleaseSound(s);
    EXPECT_EQ(RunningThreadCount(), 0);
}

TEST_F(cDSStreamFixture, BrokenStreams)
{
    using namespace wav;
    Make();
    WriteStream("good.wav", 8);
    const std::string good = ReadWholeFile(m_dir + "/good.wav");
    size_t fmtAt = 0, dataAt = 0;
    const std::string fmt = adpcm_fixture::Chunk(good, "fmt ", &fmtAt);
    const std::string data = adpcm_fixture::Chunk(good, "data", &dataAt);
    std::string otherTag = fmt;
    otherTag[0] = 1;   // PCM: not a codec format
    std::string noAlign = fmt;
    noAlign[12] = noAlign[13] = 0;
    struct tCase
    {
        const char* name;
        std::string bytes;
        int made;    // NewStreamingSound gives a sound
        int plays;   // a stream starts
    };
    const tCase cases[] = {
        {"good", good, 1, 1},
        {"header cut", good.substr(0, 30), 0, 0},
        {"fmt of another tag", Riff(Chunk("fmt ", otherTag) + Chunk("data", data)), 1, 0},
        {"block align 0", Riff(Chunk("fmt ", noAlign) + Chunk("data", data)), 1, 0},
        {"fmt chunk longer than its cbSize", Riff(Chunk("fmt ", fmt + "xy") + Chunk("data", data)), 1, 1},
        {"data size past the end", Riff(Chunk("fmt ", fmt) + ChunkSized("data", 100000, data)), 0, 0},
        {"file shorter than its data", good.substr(0, good.size() - 700), 0, 0},
    };
    int n = 0;
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = "s" + std::to_string(++n) + ".wav";
        Write(name, c.bytes);
        const int s = d->NewStreamingSound(name.c_str(), 0, 0);
        EXPECT_EQ(s >= 0, c.made != 0);
        if (s < 0)
            continue;
        EXPECT_EQ(d->Play(s, 0), 1);   // the manager's Play reports 1 whatever happens
        EXPECT_EQ(d->m_sounds[s]->m_nChannel >= 0, c.plays != 0);
        d->ReleaseSound(s);
        EXPECT_EQ(RunningThreadCount(), 0);
    }
    const size_t from = LogSize();
    EXPECT_EQ(d->NewStreamingSound("..\\outside.wav", 0, 0), -1);
    EXPECT_EQ(d->NewStreamingSound("nothing.wav", 0, 0), -1);
    EXPECT_NE(LogTextFrom(from).find("**** file not found: 'nothing.wav'"), std::string::npos);
}

// An input of the streamed-sound harness (flags, the "fmt " size, the
// chunk, the data): a 49-byte MS-ADPCM format whose cbSize says 32 bytes
// follow, where 31 do. The compression manager would read its last
// coefficient a byte past the block; the format is refused instead.
TEST_F(cDSStreamFixture, FormatOneByteShortOfItsCbSizeIsRefused)
{
    const char input[] = "\x00\x31\x02\x00\x01\x00\x11\x2b\x00\x00\x0c\x16\x00\x00\x00\x01"
                         "\x04\x00\x20\x00\xf4\x01\x07\x00\x00\x01\x00\x00\x00\x02\x00\xff"
                         "\x00\x00\x00\x00\xc0\x00\x40\x00\xf0\x00\x00\x00\xcc\x01\x30\xff"
                         "\x88\x01\x18\x00\x00\x00\x00";
    const std::string bytes(input, sizeof(input) - 1);
    ASSERT_EQ(bytes.size(), 55u);
    const size_t n = uint8_t(bytes[1]);
    Make();
    Write("found.wav", wav::Riff(wav::Chunk("fmt ", bytes.substr(2, n)) + wav::Chunk("data", bytes.substr(2 + n))));
    const size_t from = LogSize();
    EXPECT_EQ(d->NewStreamingSound("found.wav", 0, 0), -1);
    EXPECT_NE(LogTextFrom(from).find("Sound: a wave format claims 32 bytes after it, its chunk holds 31\n"),
              std::string::npos)
        << LogTextFrom(from);
}

// The file is cut short while its stream plays: what is left plays, then
// silence, and the stream ends and goes as one that reached its end. (The
// file layer reads 512 KB ahead, so the file is longer than that and cut
// past it.)
TEST_F(cDSStreamFixture, StreamWhoseFileEndsEarlyEndsNormally)
{
    Make();
    WriteStream("cut.wav", 1100);
    const int s = d->NewStreamingSound("cut.wav", 0, 0);
    ASSERT_GE(s, 0);
    ASSERT_EQ(d->Play(s, 0), 1);
    cSndDrvDS::cStreamingChannel* st = ChannelOf(s)->m_pStream;
    ASSERT_NE(st, nullptr);
    const int piece = st->m_nPiece;
    std::string heard = Ring(s).substr(0, size_t(2 * piece));
    const size_t kept = 132 * 4096;
    ASSERT_LT(kept, size_t(st->m_nDataSize));
    ASSERT_EQ(truncate((m_dir + "/cut.wav").c_str(), off_t(st->m_nDataOffset + kept)), 0);
    for (int i = 0; i < 100 && st->Active(); ++i)
        heard += Refill(s, DWORD(1000 * (piece / 2) / kRate + 5));
    EXPECT_FALSE(st->Active());
    EXPECT_EQ(st->m_nEndCount, 6);
    // What was left plays as it decodes, then only silence.
    const long same = FirstDifference(heard, m_decoded);
    EXPECT_GE(same, long(kept / kBlock * kSamplesPerBlock * 2));
    EXPECT_LT(same, long(m_decoded.size()));
    EXPECT_EQ(heard.find_first_not_of('\0', size_t(same < 0 ? 0 : same)), std::string::npos);
    d->RefreshSound(0.01f);
    EXPECT_EQ(d->m_sounds[s]->m_nChannel, -1);
    EXPECT_EQ(RunningThreadCount(), 0);
}

TEST_F(cDSStreamFixture, MutatedStreamsPlayOrFailCleanly)
{
    Make();
    const std::string seed =
        adpcm_fixture::EncodeAdpcm(2, kRate, adpcm_fixture::TestPcm(2, kRate, 6 * 1012));
    std::mt19937 rng(2026);
    for (int i = 0; i < 60; ++i)
    {
        std::string bytes = seed;
        for (int e = 1 + int(rng() % 4); e > 0; --e)
        {
            const size_t at = rng() % bytes.size();
            switch (rng() % 3)
            {
            case 0: bytes[at] = char(rng()); break;
            case 1: bytes.resize(at + 1); break;
            default: bytes[at] = char(0xFF); break;
            }
        }
        const std::string name = "m" + std::to_string(i) + ".wav";
        Write(name, bytes);
        const int s = d->NewStreamingSound(name.c_str(), int(i & 1), 0);
        if (s < 0)
            continue;
        d->Set(s, FLS_LOOP, float(i & 2));
        d->Play(s, 0);
        for (int k = 0; k < 3; ++k)
        {
            dssim::AdvanceSoundTime(200);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            d->RefreshSound(0.2f);
        }
        d->ReleaseSound(s);
        ASSERT_EQ(RunningThreadCount(), 0) << i;
    }
}
