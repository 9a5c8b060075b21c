#pragma once
// What the sound tests share: a driver that records one line per call, an
// injected millisecond clock that sleeps advance, a console, and a fixture
// that brings the manager up on the recording driver and down again.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/console.h"
#include "core/memory.h"
#include "log_fixture.h"
#include "platform/crt.h"
#include "platform/mm_timer.h"
#include "sound/snd_manager.h"
#include "sound/sound_function.h"

class cRecordingDriver : public cSndDrv
{
public:
    // Every call so far, one line each.
    inline static std::vector<std::string> calls;
    // Lengths of the waves by name; others last 2 seconds.
    inline static std::map<std::string, float> lengths;
    // Answer of Init.
    inline static int initResult = 1;
    // Waves NewSound refuses (-1).
    inline static std::string refusedWave;

    static void Log(const char* format, ...) __attribute__((format(printf, 1, 2)))
    {
        char line[256];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        calls.push_back(line);
    }
    static float LengthOf(const char* wave)
    {
        auto it = lengths.find(wave ? wave : "");
        return it == lengths.end() ? 2.0f : it->second;
    }

    int Init(HWND) override
    {
        Log("Init");
        return initResult;
    }
    int NewSound(const char* wave, int priority, int use3d, int hrtf) override
    {
        Log("NewSound %s %d %d %d", wave, priority, use3d, hrtf);
        if (refusedWave == wave)
            return -1;
        m_waves.push_back(wave);
        m_playing.push_back(0);
        return int(m_waves.size()) - 1;
    }
    int NewStreamingSound(const char* wave, int use3d, int hrtf) override
    {
        Log("NewStreamingSound %s %d %d", wave, use3d, hrtf);
        m_waves.push_back(wave);
        m_playing.push_back(0);
        return int(m_waves.size()) - 1;
    }
    float GetSampleLength(const char* wave, int) override
    {
        Log("GetSampleLength %s", wave);
        return LengthOf(wave);
    }
    void ReleaseSample(const char* wave) override { Log("ReleaseSample %s", wave); }
    int Play(int s, int) override
    {
        Log("Play %d", s);
        Playing(s) = 1;
        return 1;
    }
    int Stop(int s) override
    {
        Log("Stop %d", s);
        Playing(s) = 0;
        return 1;
    }
    int SoundState(int s) override { return Playing(s); }
    int RefreshSound(float seconds) override
    {
        Log("RefreshSound %.3f", double(seconds));
        return 1;
    }
    void ReleaseSound(int s) override { Log("ReleaseSound %d", s); }
    int SetDV3(FLS_ENUMS id, const tVect3&) override
    {
        Log("SetDV3 %d", int(id));
        return 1;
    }
    int SetDF(FLS_ENUMS id, float v) override
    {
        Log("SetDF %d %g", int(id), double(v));
        return 1;
    }
    int SetIDV3(int s, FLS_ENUMS id, const tVect3&) override
    {
        Log("SetIDV3 %d %d", s, int(id));
        return 1;
    }
    int Set(int s, FLS_ENUMS id, float v) override
    {
        Log("Set %d %d %g", s, int(id), double(v));
        return 1;
    }
    int Get(int s, FLS_ENUMS id, float& v) override
    {
        Log("Get %d %d", s, int(id));
        if (id == FLS_LENGTH && s >= 0 && s < int(m_waves.size()))
            v = LengthOf(m_waves[size_t(s)].c_str());
        if (id == FLS_PLAYPOSITION)
            v = 0.25f;   // a quarter through, as a device would tell
        return 1;
    }
    int LoadEnvironment(const char* name) override
    {
        Log("LoadEnvironment %s", name);
        return 40 + int(name[0] - 'A');
    }
    void DeleteEnvironment(int e) override { Log("DeleteEnvironment %d", e); }
    int LoadEnvironmentScript(const char* name) override
    {
        Log("LoadEnvironmentScript %s", name);
        return 1;
    }

private:
    int& Playing(int s)
    {
        static int none = 0;
        none = 0;
        return s >= 0 && s < int(m_playing.size()) ? m_playing[size_t(s)] : none;
    }
    std::vector<std::string> m_waves;
    std::vector<int> m_playing;
};

class cSoundTest : public cLogTest
{
public:
    inline static DWORD s_ms = 0;
    static DWORD TestTime() { return s_ms; }
    static void TestSleep(unsigned ms) { s_ms += ms; }
    static cSndDrv* MakeRecording() { return snew<cRecordingDriver>(); }

protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        s_ms = 1000000;
        SetTimeSource(TestTime);
        SetSleepHook(TestSleep);
        cRecordingDriver::calls.clear();
        cRecordingDriver::lengths.clear();
        cRecordingDriver::initResult = 1;
        cRecordingDriver::refusedWave.clear();
        SetSoundDeviceFactory(MakeRecording);
        console = snew<cConsole>();
    }
    void TearDown() override
    {
        DoneSound();
        sdelete(console);
        console = nullptr;
        SetSoundDeviceFactory(nullptr);
        SetSleepHook(nullptr);
        SetTimeSource(nullptr);
        cLogTest::TearDown();
    }

    // The manager up on the recording driver with a fixed seed; the calls
    // of the start are forgotten.
    cSndManager* Start(int recording = 1)
    {
        if (!recording)
            SetSoundDeviceFactory(nullptr);
        InitSound(nullptr);
        g_pSndManager->m_nSeed = 12345;
        cRecordingDriver::calls.clear();
        return g_pSndManager;
    }
    // Advances the clock.
    static void Advance(float seconds) { s_ms += DWORD(seconds * 1000.0f + 0.5f); }

    // A prototype of n one-shot samples "w0.wav" .. with the default procedures.
    static cSound* Prototype(const char* name, int n)
    {
        cSound* p = snew<cSound>(name, g_pSndManager->GetTime());
        for (int i = 0; i < n; ++i)
        {
            char wave[32];
            snprintf(wave, sizeof(wave), "w%d.wav", i);
            p->AddSample(wave);
        }
        return p;
    }
    // The calls since position from, those starting with prefix.
    static std::vector<std::string> Calls(const std::string& prefix, size_t from = 0)
    {
        std::vector<std::string> out;
        for (size_t i = from; i < cRecordingDriver::calls.size(); ++i)
            if (cRecordingDriver::calls[i].compare(0, prefix.size(), prefix) == 0)
                out.push_back(cRecordingDriver::calls[i]);
        return out;
    }
    // The property ids of the "Set <sound> <id>" and "SetIDV3 <sound> <id>"
    // calls of one sound since from, in order.
    static std::vector<int> SoundIds(int soundHandle, size_t from = 0)
    {
        std::vector<int> ids;
        for (size_t i = from; i < cRecordingDriver::calls.size(); ++i)
        {
            int s = -1, id = -1;
            const std::string& c = cRecordingDriver::calls[i];
            if ((sscanf(c.c_str(), "Set %d %d", &s, &id) == 2 || sscanf(c.c_str(), "SetIDV3 %d %d", &s, &id) == 2) &&
                s == soundHandle)
                ids.push_back(id);
        }
        return ids;
    }
    // The value of the last "Set <sound> <id> v" call, or the fallback.
    static float LastSet(int soundHandle, int id, float fallback = -12345.0f)
    {
        float v = fallback;
        for (const std::string& c : cRecordingDriver::calls)
        {
            int s = -1, i = -1;
            float value = 0.0f;
            if (sscanf(c.c_str(), "Set %d %d %f", &s, &i, &value) == 3 && s == soundHandle && i == id)
                v = value;
        }
        return v;
    }
    static int CountCalls(const std::string& line)
    {
        int n = 0;
        for (const std::string& c : cRecordingDriver::calls)
            n += c == line;
        return n;
    }
};
