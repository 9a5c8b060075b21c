// 64 playing 3D sounds moved every 10 ms of audio, one second rendered on
// OpenAL Soft's loopback device: through the DirectSound stand-in (deferred
// positions and a commit, as the sound driver moves its sounds each frame)
// beside the same positions set on 64 AL sources directly (the limit: the
// mixing is the same, the stand-in adds its front end and bookkeeping).
#include <benchmark/benchmark.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsound.h"
#include "platform/dsound/sim_config.h"

namespace {

// Both benchmarks start 64 looping tones from Tone before the timed loop. In each iteration they
// take 100 steps: Where gives each sound's position, the whole batch is applied at once, and one
// 10 ms block is rendered into a reused buffer. Sharing the tones, the path and the block size is
// what makes the two times comparable. Each opens its own loopback device and reports an error
// when it cannot.
constexpr int kSounds = 64;
constexpr DWORD kRate = dssim::kLoopbackRate;
constexpr DWORD kStepFrames = kRate / 100;   // 10 ms
constexpr int kSteps = 100;                  // one second
constexpr DWORD kSoundRate = 22050;
constexpr DWORD kSoundFrames = kSoundRate / 2;

// Sound 0 is a 200 Hz sine and sound 63 one of 1460 Hz. Half a second holds 100 + 10 * which whole
// cycles, so the end of the buffer meets its start and the loop has no jump.
std::vector<int16_t> Tone(int which)
{
    std::vector<int16_t> s(kSoundFrames);
    for (DWORD i = 0; i < kSoundFrames; i++)
        s[i] = int16_t(8000 * std::sin(6.2831853f * float(200 + 20 * which) * float(i) / float(kSoundRate)));
    return s;
}

// Where sound k is at step n: circling the listener.
void Where(int k, int n, float* x, float* y, float* z)
{
    // The angle grows by 0.05 rad a step and 0.1 rad a sound, so sound 0 at step 2 has the angle
    // sound 1 had at step 0. The path depends on k and n alone, so every iteration repeats it.
    const float a = 0.05f * float(n) + 0.1f * float(k);
    *x = 10 * std::cos(a);
    *y = float(k % 5) - 2;
    *z = 10 * std::sin(a);
}

void BM_StandIn64Moving3DSounds(benchmark::State& state)
{
    dssim::ResetConfig();
    dssim::SetBackend("openal");
    dssim::SetOpenALDevice(dssim::eOpenALDevice::Loopback);
    IDirectSound* ds = nullptr;
    // The chain stops at the first failure, so ds is used only once it was created. The cleanup
    // still has to test it, as creation itself may be what failed.
    if (CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                         reinterpret_cast<void**>(&ds)) != S_OK ||
        ds->Initialize(nullptr) != DS_OK ||
        ds->SetCooperativeLevel(reinterpret_cast<HWND>(0x1000), DSSCL_PRIORITY) != DS_OK)
    {
        state.SkipWithError("no loopback device");
        if (ds)
            ds->Release();
        return;
    }
    DSBUFFERDESC primaryDesc = {};
    primaryDesc.dwSize = sizeof(primaryDesc);
    primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    IDirectSoundBuffer* primary = nullptr;
    IDirectSound3DListener* listener = nullptr;
    ds->CreateSoundBuffer(&primaryDesc, &primary, nullptr);
    primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener));

    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    // DirectSound allows 3D control only on mono buffers. One 16-bit channel makes a 2-byte block,
    // hence 22050 * 2 = 44100 bytes a second.
    format.nChannels = 1;
    format.nSamplesPerSec = kSoundRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = kSoundRate * 2;
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    desc.dwBufferBytes = kSoundFrames * 2;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* buffers[kSounds];
    IDirectSound3DBuffer* placed[kSounds];
    for (int k = 0; k < kSounds; k++)
    {
        ds->CreateSoundBuffer(&desc, &buffers[k], nullptr);
        void *p1, *p2;
        DWORD n1, n2;
        // With DSBLOCK_ENTIREBUFFER the offset and size are ignored: n1 is the full 22050 bytes,
        // the size of one Tone, and the second region stays empty, hence the 0 passed to Unlock.
        buffers[k]->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
        memcpy(p1, Tone(k).data(), n1);
        buffers[k]->Unlock(p1, n1, p2, 0);
        buffers[k]->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&placed[k]));
        buffers[k]->Play(0, 0, DSBPLAY_LOOPING);
    }
    std::vector<float> out(kStepFrames * 2);
    for (auto _ : state)
        for (int n = 0; n < kSteps; n++)
        {
            for (int k = 0; k < kSounds; k++)
            {
                float x, y, z;
                Where(k, n, &x, &y, &z);
                placed[k]->SetPosition(x, y, z, DS3D_DEFERRED);
            }
            // Deferred positions take effect only here, so the commit must precede the render of
            // the same step.
            listener->CommitDeferredSettings();
            dssim::RenderLoopback(ds, out.data(), kStepFrames);
            benchmark::DoNotOptimize(out.data());
        }
    for (int k = 0; k < kSounds; k++)
    {
        placed[k]->Release();
        buffers[k]->Release();
    }
    listener->Release();
    primary->Release();
    ds->Release();
    dssim::ResetConfig();
}
BENCHMARK(BM_StandIn64Moving3DSounds)->Unit(benchmark::kMillisecond);

void BM_OpenALDirect64Moving3DSounds(benchmark::State& state)
{
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    auto defer = reinterpret_cast<LPALDEFERUPDATESSOFT>(alGetProcAddress("alDeferUpdatesSOFT"));
    auto process = reinterpret_cast<LPALPROCESSUPDATESSOFT>(alGetProcAddress("alProcessUpdatesSOFT"));
    ALCdevice* device = open ? open(nullptr) : nullptr;
    if (!device || !render || !defer || !process)
    {
        state.SkipWithError("no loopback device");
        if (device)
            alcCloseDevice(device);
        return;
    }
    // A loopback context must be told its output format: two floats a frame, which is what the
    // size of out relies on. The closing 0 ends the list.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, ALCint(kRate), ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE,
                                 ALC_HRTF_SOFT, ALC_FALSE, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    ALuint sources[kSounds], buffers[kSounds];
    alGenSources(kSounds, sources);
    alGenBuffers(kSounds, buffers);
    for (int k = 0; k < kSounds; k++)
    {
        const std::vector<int16_t> tone = Tone(k);
        alBufferData(buffers[k], AL_FORMAT_MONO16, tone.data(), ALsizei(tone.size() * 2), ALsizei(kSoundRate));
        alSourcei(sources[k], AL_BUFFER, ALint(buffers[k]));
        alSourcei(sources[k], AL_LOOPING, AL_TRUE);
        alSourcePlay(sources[k]);
    }
    std::vector<float> out(kStepFrames * 2);
    for (auto _ : state)
        for (int n = 0; n < kSteps; n++)
        {
            defer();
            for (int k = 0; k < kSounds; k++)
            {
                float x, y, z;
                Where(k, n, &x, &y, &z);
                // OpenAL's axes are right-handed and DirectSound's left-handed, so z changes sign
                // to put the sound in the same place.
                alSource3f(sources[k], AL_POSITION, x, y, -z);
            }
            process();
            render(device, out.data(), ALCsizei(kStepFrames));
            benchmark::DoNotOptimize(out.data());
        }
    // Sources go first because a buffer still attached to a source cannot be deleted. The context
    // is then made not current before it is destroyed, and the device is closed last.
    alDeleteSources(kSounds, sources);
    alDeleteBuffers(kSounds, buffers);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_OpenALDirect64Moving3DSounds)->Unit(benchmark::kMillisecond);

}   // namespace
BENCHMARK_MAIN();
