// Streamed playback of broken MS-ADPCM files: the bytes make a sound file
// that the DirectSound driver (recording backend) plays as a streamed
// sound, and the ring is refilled (cChannel::StreamPiece, as the worker
// does) while the sound clock moves on. Input: a flags byte (bit 0 loops,
// bits 1-3 the start position in eighths), a byte n, n bytes of the "fmt "
// chunk, the rest the "data" chunk. Properties: the fill position stays in
// the ring, and the release tears the stream down whole: its worker ended
// and joined, its conversion stream closed, the recording backend's
// buffers and interfaces back to their count. The backend's call log is
// emptied after each input, so an input holds no memory past its end and
// libFuzzer keeps its leak checks on.
#include <cstring>
#include <string>
#include <vector>

#include "adpcm_writer.h"
#include "core/memory.h"
#include "fuzz_support.h"
#include "io/file_manager.h"
#include "platform/dsound/sim_config.h"
#include "platform/msacm.h"
#include "platform/win_sync.h"
#include "sound/snd_drv_ds.h"
#include "sound/snd_drv_ds_stream.h"

namespace {

std::string U32(uint32_t v)
{
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

std::string Chunk(const char* id, const std::string& body)
{
    return std::string(id, 4) + U32(uint32_t(body.size())) + body + ((body.size() & 1) ? std::string(1, '\0') : "");
}

void Quiet(const char*) {}

cSndDrvDS* Driver()
{
    static cSndDrvDS* driver = [] {
        AcmSetMessageCallback(Quiet);
        InitPakFileManager(".zip", 2);
        fileManager->AddHomeDirectory(FuzzTempDir().c_str(), 0);
        dssim::ResetConfig();
        dssim::SetBackend("record");
        dssim::SetDevice(dssim::tDeviceConfig());
        g_nSoundMemoryLimit = 8388608;
        cSndDrvDS* d = snew<cSndDrvDS>();
        g_pSndDrvDS = d;
        if (!d->Init(reinterpret_cast<HWND>(0x1000)))
            FuzzFail("the recording device did not start");
        return d;
    }();
    return driver;
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    const int shapes[][3] = {{1, 22050, 0}, {2, 8000, 1}, {1, 11025, 8 | 1}};
    for (const auto& s : shapes)
    {
        const std::string file = adpcm_fixture::EncodeAdpcm(s[0], s[1], adpcm_fixture::TestPcm(s[0], s[1], 9000));
        const std::string fmt = adpcm_fixture::Chunk(file, "fmt ");
        if (fmt.empty() || fmt.size() > 255)
            FuzzFail("libsndfile made no MS-ADPCM seed");
        seeds.push_back(std::string{char(s[2]), char(fmt.size())} + fmt + adpcm_fixture::Chunk(file, "data"));
    }
    // Found by fuzzing: a 49-byte MS-ADPCM format whose cbSize says 32
    // bytes follow its record (31 do), with 7 coefficient pairs; its last
    // coefficient was read a byte past the format block.
    static const char kFormatPastItsChunk[] =
        "\x00\x31\x02\x00\x01\x00\x11\x2b\x00\x00\x0c\x16\x00\x00\x00\x01"
        "\x04\x00\x20\x00\xf4\x01\x07\x00\x00\x01\x00\x00\x00\x02\x00\xff"
        "\x00\x00\x00\x00\xc0\x00\x40\x00\xf0\x00\x00\x00\xcc\x01\x30\xff"
        "\x88\x01\x18\x00\x00\x00\x00";
    seeds.emplace_back(kFormatPastItsChunk, sizeof(kFormatPastItsChunk) - 1);
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size_t(data[1]) + 2 > size || size > (1u << 20))
        return 0;
    cSndDrvDS* d = Driver();
    const size_t n = data[1];
    const std::string fmt(reinterpret_cast<const char*>(data + 2), n);
    const std::string body(reinterpret_cast<const char*>(data + 2 + n), size - 2 - n);
    const std::string file = "RIFF" + U32(uint32_t(4 + 8 + fmt.size() + 8 + body.size())) + "WAVE" +
                             Chunk("fmt ", fmt) + Chunk("data", body);
    FuzzWriteFile(FuzzTempDir() + "/stream.wav", file.data(), file.size());
    const int objects = dssim::LiveObjects();
    const int conversions = AcmOpenStreamCount();
    try
    {
        const int s = d->NewStreamingSound("stream.wav", 0, 0);
        if (s >= 0)
        {
            d->Set(s, FLS_LOOP, (data[0] & 1) ? 1.0f : 0.0f);
            d->Set(s, FLS_PLAYPOSITION, float((data[0] >> 1) & 7) / 8.0f);
            if (d->Play(s, 0))
            {
                cSndDrvDS::cChannel* c = d->LiveChannel(d->m_sounds[s]->m_nChannel);
                cSndDrvDS::cStreamingChannel* st = c ? c->m_pStream : nullptr;
                for (int i = 0; st && i < 12 && st->Active(); ++i)
                {
                    dssim::AdvanceSoundTime(40);
                    d->RefreshStreaming(c);
                    const int ring = 3 * st->m_nPiece;
                    if (st->m_nFill < 0 || st->m_nFill >= (ring > 0 ? ring : 1))
                        FuzzFail("the fill position left the ring");
                }
            }
            d->ReleaseSound(s);
            d->RefreshSound(0.01f);
        }
    }
    catch (...)
    {
        FuzzFail("an engine error escaped");
    }
    dssim::ClearCallLog();
    if (RunningThreadCount() != 0)
        FuzzFail("a stream worker still runs after the release");
    if (UnjoinedThreadCount() != 0)
        FuzzFail("a stream worker was not joined by the release");
    if (AcmOpenStreamCount() != conversions)
        FuzzFail("a conversion stream was left open by the release");
    if (dssim::LiveObjects() != objects)
        FuzzFail("a DirectSound buffer (or an interface holding it) was left alive by the release");
    FuzzEndInput();
    return 0;
}
