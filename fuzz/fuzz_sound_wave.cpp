// WAVE files of the DirectSound driver: the bytes load as a wave by name
// (through the file manager: header pass, then data pass) and from an open
// file in one pass (as PrecacheSample loads them). Properties: a loaded
// wave has data of at most the input's size, a format with a non-zero
// average rate and a positive length; releasing it brings the sound memory
// back to where it was.
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "fuzz_support.h"
#include "io/file_manager.h"
#include "io/mem_file.h"
#include "sound/snd_drv_ds.h"

namespace {

cSndDrvDS* g_pDriver = nullptr;

std::string U32(uint32_t v)
{
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

std::string Chunk(const char* id, const std::string& body)
{
    return std::string(id, 4) + U32(uint32_t(body.size())) + body + ((body.size() & 1) ? std::string(1, '\0') : "");
}

std::string Fmt(uint32_t rate, uint16_t channels, bool cbSize)
{
    const uint16_t align = uint16_t(channels * 2);
    std::string f = std::string{1, 0, char(channels), 0} + U32(rate) + U32(rate * align) + std::string{char(align), 0, 16, 0};
    return cbSize ? f + std::string(2, '\0') : f;
}

std::string Riff(const std::string& chunks)
{
    return "RIFF" + U32(uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}

void Check(int wave, size_t size, const char* how)
{
    if (wave < 0)
        return;
    const cSndDrvDS::cWave* w = g_pDriver->m_waves[wave];
    if (!w || w->m_nBytes <= 0 || size_t(w->m_nBytes) > size || !w->m_pData || !w->m_pFormat ||
        w->m_pFormat->nAvgBytesPerSec == 0 || !(w->m_fLength > 0.0f))
        FuzzFail(std::string("a wave loaded ") + how + " is not whole");
    g_pDriver->WaveRelease(wave);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!g_pDriver)
    {
        InitPakFileManager(".zip", 2);
        fileManager->AddHomeDirectory(FuzzTempDir().c_str(), 0);
        g_pDriver = snew<cSndDrvDS>();
    }
    const int memory = g_nSoundMemory;
    try
    {
        FuzzWriteFile(FuzzTempDir() + "/fuzz.wav", data, size);
        Check(g_pDriver->LoadWave("fuzz.wav"), size, "by name");
        cMemFile file;
        if (size && file.Open(data, int64_t(size)))
            Check(g_pDriver->LoadWave(&file, "fuzz.wav"), size, "from the open file");
    }
    catch (...)
    {
        FuzzFail("an engine error escaped");
    }
    if (g_nSoundMemory != memory)
        FuzzFail("sound memory left after the release");
    FuzzEndInput();
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    const std::string samples(64, '\x11');
    return {
        Riff(Chunk("fmt ", Fmt(22050, 1, false)) + Chunk("data", samples)),
        Riff(Chunk("fmt ", Fmt(44100, 2, true)) + Chunk("LIST", "INFOabc") + Chunk("data", samples)),
        Riff(Chunk("data", samples.substr(0, 33)) + Chunk("fmt ", Fmt(11025, 1, false))),
        // PCM with junk in its cbSize, which PCM gives no meaning.
        Riff(Chunk("fmt ", Fmt(22050, 1, false) + "\x22\x22") + Chunk("data", samples)),
    };
}
