// The DirectSound driver against the limits of what it stands on.
// (a) 24 playing 3D sounds (the channels the driver has with EFX), moved
//     every 10 ms of audio: what the prototypes send each refresh (level,
//     pitch, position and velocity of every sound, then RefreshSound's
//     commit) through the driver, rendered on OpenAL Soft's loopback device,
//     beside the same properties set on 24 AL sources directly, with the
//     same EAX reverb slot that every 3D source sends to and the same
//     per-source filters and air absorption the EAX buffer properties set.
// (b) 200 PCM WAVE files loaded by name through the file manager, beside
//     libsndfile opening and reading the same files.
#include <benchmark/benchmark.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "io/file_manager.h"
#include "platform/dsound/sim_config.h"
#include "sound/snd_drv_ds.h"

namespace {

// The driver must report exactly this many channels, or its benchmark is skipped: with fewer or
// more voices it would not be the same work as the AL sources beside it.
constexpr int kSounds = 24;
constexpr DWORD kRate = dssim::kLoopbackRate;
// The step count and this length go together: kSteps blocks of a hundredth of a second make the
// one second of audio that each iteration renders in both 3D benchmarks.
constexpr DWORD kStepFrames = kRate / 100;   // 10 ms
constexpr int kSteps = 100;                  // one second
constexpr int kFiles = 200;

// Gives the four bytes low byte first, as RIFF stores numbers: 22050 is 0x5622 and becomes 22 56
// 00 00. The braced list keeps the zero bytes, where a C string would end at the first.
std::string U32(uint32_t v)
{
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

// 16-bit mono PCM of seconds at 22050 Hz, written field by field.
std::string WaveFile(float seconds, float frequency)
{
    // The product is truncated to whole frames: 0.5 s gives 11025, and 0.25 s gives 5512 from
    // 5512.5.
    const uint32_t rate = 22050, frames = uint32_t(float(rate) * seconds);
    std::string data(frames * 2, '\0');
    for (uint32_t i = 0; i < frames; i++)
    {
        const int16_t v = int16_t(8000 * std::sin(6.2831853f * frequency * float(i) / float(rate)));
        data[2 * i] = char(v & 0xFF);
        data[2 * i + 1] = char((v >> 8) & 0xFF);
    }
    // These fields are PCM tag 1, one channel, the rate, bytes per second, 2 bytes per frame and
    // 16 bits. They come to 16 bytes, which must agree with the chunk size written below.
    const std::string fmt = std::string{1, 0, 1, 0} + U32(rate) + U32(rate * 2) + std::string{2, 0, 16, 0};
    const std::string chunks = "fmt " + U32(16) + fmt + "data" + U32(uint32_t(data.size())) + data;
    // The RIFF size counts the WAVE tag and the chunks but not its own 8-byte header. A 0.25 s
    // file has 11024 data bytes, so 11056 in chunks, 11060 here and 11068 on disk.
    return "RIFF" + U32(uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}

// A folder of this run with the files written by the benchmark itself.
const std::string& Folder()
{
    // Filled on the first call only; later calls return the same folder. Being static, it can be
    // used by the exit handler without a capture, and since it is constructed before that handler
    // is registered, it is destroyed after the handler has run.
    static std::string dir;
    if (dir.empty())
    {
        // mkdtemp overwrites the X characters in place, so it needs a writable string.
        std::string pattern = "/tmp/bench_sound_driver_XXXXXX";
        dir = mkdtemp(&pattern[0]) ? pattern : "/tmp";
        // Half a second at 300 Hz is 150 whole cycles, so the tone loops without a jump at the
        // seam.
        std::ofstream(dir + "/tone.wav", std::ios::binary) << WaveFile(0.5f, 300.0f);
        for (int i = 0; i < kFiles; i++)
        {
            char name[32];
            snprintf(name, sizeof(name), "/w%03d.wav", i);
            std::ofstream(dir + name, std::ios::binary) << WaveFile(0.25f, 200.0f + float(i));
        }
        // The files go before the folder, because rmdir removes only an empty one.
        atexit([] {
            for (int i = 0; i < kFiles; i++)
            {
                char name[32];
                snprintf(name, sizeof(name), "/w%03d.wav", i);
                unlink((dir + name).c_str());
            }
            unlink((dir + "/tone.wav").c_str());
            rmdir(dir.c_str());
        });
    }
    return dir;
}

// Both driver benchmarks call this, and the null test lets whichever runs first do the setup. The
// home directory is what lets them name files without a path.
void StartFiles()
{
    if (!fileManager)
    {
        InitPakFileManager(".zip", 2);
        fileManager->AddHomeDirectory(Folder().c_str(), 0);
    }
}

// Where sound k is at step n: circling the listener; its level and pitch drift.
void Where(int k, int n, float* x, float* y, float* z)
{
    // Neighbours are 0.26 radians apart, so 24 sounds span 6.24, almost a full circle. Each step
    // turns them by 0.05, and n restarts at 0 with every iteration.
    const float a = 0.05f * float(n) + 0.26f * float(k);
    *x = 10 * std::cos(a);
    *y = float(k % 5) - 2;
    *z = 10 * std::sin(a);
}
float Level(int k, int n)
{
    // Runs from -6 to -15 dB and changes at every step, so no refresh repeats the last level: n +
    // k = 13 gives -9.
    return -6.0f - float((n + k) % 10);   // decibels
}
float Pitch(int k, int n)
{
    // Stays between 0.90 and 1.09: n = 5, k = 2 gives 17 and so 1.07.
    return 0.9f + 0.01f * float((n * 3 + k) % 20);
}

// The simulated DirectSound settings are global, so they are chosen before the driver is
// initialised and reset at the end for the next benchmark. Creating the driver and starting the
// sounds stay outside the timed loop.
void BM_Driver24Moving3DSounds(benchmark::State& state)
{
    StartFiles();
    dssim::ResetConfig();
    dssim::SetBackend("openal");
    dssim::SetOpenALDevice(dssim::eOpenALDevice::Loopback);
    cSndDrvDS* d = snew<cSndDrvDS>();
    g_pSndDrvDS = d;
    if (!d->Init(reinterpret_cast<HWND>(0x1000)) || d->ChannelCount() != kSounds)
    {
        state.SkipWithError("no loopback device with EFX");
        sdelete(d);
        return;
    }
    int sounds[kSounds];
    for (int k = 0; k < kSounds; k++)
    {
        sounds[k] = d->NewSound("tone.wav", 120, 1, 0);
        // The tone lasts half a second and an iteration renders a whole one, so the sounds have to
        // loop to keep all voices busy.
        d->Set(sounds[k], FLS_LOOP, -1.0f);
        d->Play(sounds[k], 0);
    }
    std::vector<float> out(kStepFrames * 2);
    for (auto _ : state)
        for (int n = 0; n < kSteps; n++)
        {
            for (int k = 0; k < kSounds; k++)
            {
                float x, y, z;
                Where(k, n, &x, &y, &z);
                d->Set(sounds[k], FLS_GAINDB, Level(k, n));
                d->Set(sounds[k], FLS_PITCH, Pitch(k, n));
                d->SetIDV3(sounds[k], FLS_POSITION, tVect3(x, y, z));
                // The velocity is the position turned a quarter circle, along the path: at (10, y,
                // 0) it is (0, 0, 10).
                d->SetIDV3(sounds[k], FLS_VELOCITY, tVect3(-z, 0.0f, x));
            }
            // Comes after all the setters and before rendering, so the block is mixed with this
            // step's values. The 0.01 s matches kStepFrames.
            d->RefreshSound(0.01f);
            // A loopback device mixes only when asked, so this call is what puts the mixing cost
            // into the timing.
            dssim::RenderLoopback(d->m_pDS, out.data(), kStepFrames);
            benchmark::DoNotOptimize(out.data());
        }
    sdelete(d);
    dssim::ResetConfig();
}
BENCHMARK(BM_Driver24Moving3DSounds)->Unit(benchmark::kMillisecond);

// Needs a current context, so it is called only after alcMakeContextCurrent.
template <class T>
T Proc(const char* name)
{
    return reinterpret_cast<T>(alGetProcAddress(name));
}

void BM_OpenALDirect24Moving3DSounds(benchmark::State& state)
{
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    ALCdevice* device = open ? open(nullptr) : nullptr;
    if (!device || !render)
    {
        state.SkipWithError("no loopback device");
        if (device)
            alcCloseDevice(device);
        return;
    }
    // Stereo float at kRate fits the two floats per frame of the output buffer. One auxiliary send
    // is enough, as each source feeds a single slot; the final 0 ends the list.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, ALCint(kRate), ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE,
                                 ALC_HRTF_SOFT, ALC_FALSE, ALC_MAX_AUXILIARY_SENDS, 1, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    auto defer = Proc<LPALDEFERUPDATESSOFT>("alDeferUpdatesSOFT");
    auto process = Proc<LPALPROCESSUPDATESSOFT>("alProcessUpdatesSOFT");
    auto genEffects = Proc<LPALGENEFFECTS>("alGenEffects");
    auto deleteEffects = Proc<LPALDELETEEFFECTS>("alDeleteEffects");
    auto effecti = Proc<LPALEFFECTI>("alEffecti");
    auto genSlots = Proc<LPALGENAUXILIARYEFFECTSLOTS>("alGenAuxiliaryEffectSlots");
    auto deleteSlots = Proc<LPALDELETEAUXILIARYEFFECTSLOTS>("alDeleteAuxiliaryEffectSlots");
    auto sloti = Proc<LPALAUXILIARYEFFECTSLOTI>("alAuxiliaryEffectSloti");
    auto genFilters = Proc<LPALGENFILTERS>("alGenFilters");
    auto deleteFilters = Proc<LPALDELETEFILTERS>("alDeleteFilters");
    auto filteri = Proc<LPALFILTERI>("alFilteri");
    auto filterf = Proc<LPALFILTERF>("alFilterf");
    ALuint effect = 0, slot = 0;
    genEffects(1, &effect);
    effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    genSlots(1, &slot);
    // The slot takes a copy of the effect's state when it is attached, so the reverb type has to
    // be set first.
    sloti(slot, AL_EFFECTSLOT_EFFECT, ALint(effect));

    // The same 11025 samples' length, pitch and amplitude as tone.wav.
    std::vector<int16_t> tone(11025);
    for (size_t i = 0; i < tone.size(); i++)
        tone[i] = int16_t(8000 * std::sin(6.2831853f * 300.0f * float(i) / 22050.0f));
    // Each source's direct and send paths go through a low-pass filter, and
    // air absorption acts on it, as the EAX buffer properties make them.
    ALuint filters[2 * kSounds];
    // Source k owns filters 2k for its direct path and 2k + 1 for its send, so source 3 uses 6 and
    // 7. Sources copy the settings on attachment, which is why the gains are set before that.
    genFilters(2 * kSounds, filters);
    for (ALuint f : filters)
    {
        filteri(f, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        filterf(f, AL_LOWPASS_GAIN, 1.0f);
        filterf(f, AL_LOWPASS_GAINHF, 1.0f);
    }
    ALuint buffer = 0, sources[kSounds];
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), ALsizei(tone.size() * 2), 22050);
    alGenSources(kSounds, sources);
    for (int k = 0; k < kSounds; k++)
    {
        alSourcei(sources[k], AL_BUFFER, ALint(buffer));
        alSourcei(sources[k], AL_LOOPING, AL_TRUE);
        alSourcei(sources[k], AL_DIRECT_FILTER, ALint(filters[2 * k]));
        alSource3i(sources[k], AL_AUXILIARY_SEND_FILTER, ALint(slot), 0, ALint(filters[2 * k + 1]));
        alSourcef(sources[k], AL_AIR_ABSORPTION_FACTOR, 1.0f);
        alSourcePlay(sources[k]);
    }
    std::vector<float> out(kStepFrames * 2);
    for (auto _ : state)
        for (int n = 0; n < kSteps; n++)
        {
            // Holds back the changes until process() applies them together, the counterpart of the
            // driver's RefreshSound commit.
            defer();
            for (int k = 0; k < kSounds; k++)
            {
                float x, y, z;
                Where(k, n, &x, &y, &z);
                // AL wants a linear gain: -6 dB becomes about 0.50 and -15 dB about 0.18.
                alSourcef(sources[k], AL_GAIN, std::pow(10.0f, Level(k, n) / 20.0f));
                alSourcef(sources[k], AL_PITCH, Pitch(k, n));
                // OpenAL is right-handed and DirectSound left-handed, so z changes sign here and
                // in the velocity below.
                alSource3f(sources[k], AL_POSITION, x, y, -z);
                alSource3f(sources[k], AL_VELOCITY, -z, 0.0f, -x);
            }
            process();
            render(device, out.data(), ALCsizei(kStepFrames));
            benchmark::DoNotOptimize(out.data());
        }
    // Sources go first, because AL refuses to delete a buffer or an effect slot that a source
    // still uses. The context is released as current before it is destroyed.
    alDeleteSources(kSounds, sources);
    alDeleteBuffers(1, &buffer);
    deleteFilters(2 * kSounds, filters);
    deleteSlots(1, &slot);
    deleteEffects(1, &effect);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_OpenALDirect24Moving3DSounds)->Unit(benchmark::kMillisecond);

// Init is not called here: only loading and releasing waves is timed, with no sound playing.
void BM_DriverLoad200Waves(benchmark::State& state)
{
    StartFiles();
    dssim::ResetConfig();
    dssim::SetBackend("none");
    cSndDrvDS* d = snew<cSndDrvDS>();
    g_pSndDrvDS = d;
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; i++)
    {
        char name[32];
        snprintf(name, sizeof(name), "w%03d.wav", i);
        names.push_back(name);
    }
    int64_t bytes = 0;
    for (auto _ : state)
    {
        for (const std::string& name : names)
        {
            const int w = d->LoadWave(name.c_str());
            // The result is an index into m_waves, and a negative one means failure.
            if (w < 0)
            {
                state.SkipWithError("a wave did not load");
                break;
            }
            bytes += d->m_waves[w]->m_nBytes;
        }
        // Releasing inside the loop makes the next iteration load the files again, and its cost is
        // part of the measured time.
        d->ReleaseAllSounds();
    }
    state.SetBytesProcessed(bytes);
    sdelete(d);
    dssim::ResetConfig();
}
BENCHMARK(BM_DriverLoad200Waves)->Unit(benchmark::kMillisecond);

void BM_LibsndfileRead200Waves(benchmark::State& state)
{
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; i++)
    {
        char name[32];
        // The slash joins the name to the folder, which has none at its end; the driver benchmark
        // uses bare names instead.
        snprintf(name, sizeof(name), "/w%03d.wav", i);
        paths.push_back(Folder() + name);
    }
    int64_t bytes = 0;
    for (auto _ : state)
        for (const std::string& path : paths)
        {
            SF_INFO info = {};
            SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
            if (!f)
            {
                state.SkipWithError("libsndfile refused a wave");
                break;
            }
            std::vector<int16_t> samples(size_t(info.frames * info.channels));
            // sf_read_short counts samples, so twice that is bytes: 5512 samples give 11024, or
            // 2204800 for the 200 files. The sum runs over all iterations and is reported without
            // multiplying by their number.
            bytes += 2 * sf_read_short(f, samples.data(), sf_count_t(samples.size()));
            benchmark::DoNotOptimize(samples.data());
            sf_close(f);
        }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_LibsndfileRead200Waves)->Unit(benchmark::kMillisecond);

}   // namespace
BENCHMARK_MAIN();
