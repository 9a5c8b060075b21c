#pragma once
// What the DirectSound driver's tests share: a RIFF WAVE writer that can
// also write broken files, and a fixture with the file manager on a fresh
// folder, the DirectSound stand-in on its recording backend and one driver.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

#include "app/console_slot.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "platform/dsound/sim_config.h"
#include "sound/snd_drv_ds.h"
#include "sound_test_support.h"

namespace wav {
inline std::string U32(uint32_t v)
{
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}
inline std::string U16(uint16_t v)
{
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)};
}
// A chunk; an odd body gets its pad byte unless pad is false.
inline std::string Chunk(const char* id, const std::string& body, bool pad = true)
{
    return std::string(id, 4) + U32(uint32_t(body.size())) + body + (pad && (body.size() & 1) ? std::string(1, '\0') : "");
}
// A chunk whose stated size is not its length.
inline std::string ChunkSized(const char* id, uint32_t size, const std::string& body)
{
    return std::string(id, 4) + U32(size) + body;
}
// The "fmt " body of 16-bit PCM: 16 bytes, or 18 with cbSize.
inline std::string Fmt(uint32_t rate = 22050, uint16_t channels = 1, int avg = -1, bool withCbSize = false)
{
    const uint16_t align = uint16_t(channels * 2);
    std::string f = U16(1) + U16(channels) + U32(rate) + U32(avg < 0 ? rate * align : uint32_t(avg)) + U16(align) + U16(16);
    return withCbSize ? f + U16(0) : f;
}
// The "fmt " body of mono MS-ADPCM at 22050 Hz (blocks of 512 bytes): the
// record with cbSize, samples per block, the pair count, then that many
// coefficient pairs (the seven standard ones, zeros past them).
inline std::string AdpcmFmt(uint16_t cbSize = 32, uint16_t pairs = 7)
{
    static const int16_t kPairs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64},
                                         {240, 0}, {460, -208}, {392, -232}};
    std::string f = U16(2) + U16(1) + U32(22050) + U32(11100) + U16(512) + U16(4) + U16(cbSize);
    f += U16(1012) + U16(pairs);
    for (int i = 0; i < pairs; ++i)
        f += U16(uint16_t(i < 7 ? kPairs[i][0] : 0)) + U16(uint16_t(i < 7 ? kPairs[i][1] : 0));
    return f;
}
// n bytes of a 16-bit sine (frequency Hz at rate, amplitude of full scale).
inline std::string Sine(size_t bytes, float frequency = 1000.0f, uint32_t rate = 22050, float amplitude = 0.5f)
{
    std::string s(bytes, '\0');
    for (size_t i = 0; i + 1 < bytes; i += 2)
    {
        const int16_t v = int16_t(std::lround(32767.0f * amplitude *
                                              std::sin(6.2831853f * frequency * float(i / 2) / float(rate))));
        s[i] = char(v & 0xFF);
        s[i + 1] = char((v >> 8) & 0xFF);
    }
    return s;
}
inline std::string Riff(const std::string& chunks, const char* riff = "RIFF", const char* wave = "WAVE")
{
    return std::string(riff, 4) + U32(uint32_t(4 + chunks.size())) + std::string(wave, 4) + chunks;
}
// A plain PCM file of n data bytes.
inline std::string Pcm(size_t bytes, uint32_t rate = 22050)
{
    return Riff(Chunk("fmt ", Fmt(rate)) + Chunk("data", Sine(bytes, 1000.0f, rate)));
}
}   // namespace wav

class cDSDriverTest : public cSoundTest
{
protected:
    void SetUp() override
    {
        cSoundTest::SetUp();
        dssim::ResetConfig();
        dssim::SetBackend("record");
        InitPakFileManager(".zip", 2);
        fileManager->AddHomeDirectory(m_dir.c_str(), 0);
        g_nSoundMemory = 0;
        g_nSoundMemoryLimit = 8388608;
    }
    void TearDown() override
    {
        if (d)
        {
            sdelete(d);
            d = nullptr;
            EXPECT_EQ(g_nSoundMemory, 0);
        }
        EXPECT_EQ(g_pSndDrvDS, nullptr);
        DoneSound();
        if (fileManager)
            DonePakFileManager();
        EXPECT_EQ(dssim::LiveObjects(), 0);
        dssim::ResetConfig();
        cSoundTest::TearDown();
    }

    // A driver on a device of that configuration; Init's result in *init.
    cSndDrvDS* Make(const dssim::tDeviceConfig& config = dssim::tDeviceConfig(), int* init = nullptr)
    {
        dssim::SetDevice(config);
        d = snew<cSndDrvDS>();
        g_pSndDrvDS = d;
        const int r = d->Init(reinterpret_cast<HWND>(0x1000));
        if (init)
            *init = r;
        else
            EXPECT_EQ(r, 1);
        return d;
    }
    static dssim::tDeviceConfig Device(DWORD free3d, bool eax = true)
    {
        dssim::tDeviceConfig c;
        c.free3DBuffers = free3d;
        c.freeMixingBuffers = free3d > 40 ? free3d : 40;
        c.eaxClass = eax;
        return c;
    }

    void Write(const std::string& name, const std::string& bytes)
    {
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos)
            mkdir((m_dir + "/" + name.substr(0, slash)).c_str(), 0755);
        std::ofstream out(m_dir + "/" + name, std::ios::binary);
        out << bytes;
    }
    // The wave loaded through the open file (as PrecacheSample loads it).
    int LoadFromFile(const char* name)
    {
        cFile* f = fileManager->Open(name, FILE_MODE_DEFAULT);
        if (!f)
            return -1;
        const int w = d->LoadWave(f, name);
        cFileManager::Close(f);
        return w;
    }
    int Refs(int wave) const { return wave >= 0 && d->m_waves[wave] ? d->m_waves[wave]->m_nRefs : 0; }
    static int Memory()
    {
        cConsoleSlot* slot = console->FindSlot("snd_memory");
        return slot ? int(slot->GetNumber()) : -1;
    }
    // Call-log lines since from that contain text.
    static int CountLines(const std::string& text, size_t from = 0)
    {
        const std::vector<std::string>& lines = dssim::CallLogLines();
        int n = 0;
        for (size_t i = from; i < lines.size(); ++i)
            n += lines[i].find(text) != std::string::npos;
        return n;
    }
    static std::string LastLine(const std::string& text)
    {
        const std::vector<std::string>& lines = dssim::CallLogLines();
        for (size_t i = lines.size(); i-- > 0;)
            if (lines[i].find(text) != std::string::npos)
                return lines[i];
        return "";
    }

    cSndDrvDS* d = nullptr;
};
