// Streamed sounds: eight stereo MS-ADPCM tracks of a minute playing at once
// through the DirectSound driver on OpenAL Soft's loopback device, the
// minute rendered in 10-ms steps; what is measured is the CPU time of the
// stream workers (their refills: reading, converting and writing the
// rings), per second of audio of all eight tracks. Beside it libsndfile
// decodes the same eight files whole (the limit: the conversion decodes
// through libsndfile and adds the reads, the ring writes and the waking).
#include <benchmark/benchmark.h>

#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "adpcm_writer.h"
#include "core/memory.h"
#include "io/file_manager.h"
#include "platform/dsound/sim_config.h"
#include "sound/snd_drv_ds.h"

namespace {

// Folder writes the eight tracks once and both benchmarks read them from there. The driver
// benchmark plays them through a loopback device that it pulls itself, as fast as it can render,
// and finds the workers' share by subtracting its own thread's CPU time from that of the process.
// The libsndfile benchmark decodes on the calling thread, so that thread's clock is enough. Both
// hand their CPU seconds to the library as manual time.
constexpr int kTracks = 8;
constexpr int kSeconds = 60;
constexpr int kRate = 44100;

const std::string& Folder()
{
    static std::string dir;
    if (dir.empty())
    {
        std::string pattern = "/tmp/bench_sound_stream_XXXXXX";
        // mkdtemp writes the chosen name over the X's in pattern itself, so pattern is the path
        // afterwards.
        dir = mkdtemp(&pattern[0]) ? pattern : "/tmp";
        for (int t = 0; t < kTracks; t++)
        {
            const std::string file =
                adpcm_fixture::EncodeAdpcm(2, kRate, adpcm_fixture::TestPcm(2, kRate, kRate * kSeconds, uint32_t(t + 1)));
            std::ofstream(dir + "/track" + std::to_string(t) + ".wav", std::ios::binary) << file;
        }
        // The lambda needs no capture because dir is static. It is registered after dir was
        // constructed, so it runs before dir is destroyed. The files must go first, since rmdir
        // removes only an empty folder.
        atexit([] {
            for (int t = 0; t < kTracks; t++)
                unlink((dir + "/track" + std::to_string(t) + ".wav").c_str());
            rmdir(dir.c_str());
        });
    }
    return dir;
}

double ProcessCpu()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double ThreadCpu()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void BM_DriverStreams8Tracks(benchmark::State& state)
{
    // Writes the tracks now if no earlier call has, which keeps the encoding out of the measured
    // span.
    Folder();
    if (!fileManager)
    {
        InitPakFileManager(".zip", 2);
        fileManager->AddHomeDirectory(Folder().c_str(), 0);
    }
    dssim::ResetConfig();
    dssim::SetBackend("openal");
    dssim::SetOpenALDevice(dssim::eOpenALDevice::Loopback);
    cSndDrvDS* d = snew<cSndDrvDS>();
    g_pSndDrvDS = d;
    if (!d->Init(reinterpret_cast<HWND>(0x1000)))
    {
        state.SkipWithError("no loopback device");
        sdelete(d);
        return;
    }
    int sounds[kTracks];
    for (int t = 0; t < kTracks; t++)
        sounds[t] = d->NewStreamingSound(("track" + std::to_string(t) + ".wav").c_str(), 0, 0);
    std::vector<float> step(size_t(dssim::kLoopbackRate) / 100 * 2);
    double workers = 0.0;
    for (auto _ : state)
    {
        for (int t = 0; t < kTracks; t++)
            d->Play(sounds[t], 1);
        const double process = ProcessCpu(), main = ThreadCpu();
        // 6000 steps of 10 ms make the full minute. The yield after each gives the stream workers
        // a chance to run.
        for (int n = 0; n < kSeconds * 100; n++)
        {
            dssim::RenderLoopback(d->m_pDS, step.data(), DWORD(step.size() / 2));
            std::this_thread::yield();
        }
        // What remains is the CPU time of every thread but this one, so the rendering done here
        // drops out. If the process used 5.0 s and this thread 4.2 s, 0.8 s is reported.
        const double spent = (ProcessCpu() - process) - (ThreadCpu() - main);
        workers += spent;
        state.SetIterationTime(spent);
        for (int t = 0; t < kTracks; t++)
            d->Stop(sounds[t]);
    }
    // The divisor is 60 * 8 = 480 track seconds an iteration: 1.44 s of worker time over 3
    // iterations gives 1000 us.
    state.counters["us_per_audio_second"] =
        benchmark::Counter(workers * 1e6 / double(state.iterations()) / double(kSeconds * kTracks));
    sdelete(d);
    dssim::ResetConfig();
}
BENCHMARK(BM_DriverStreams8Tracks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LibsndfileDecode8Tracks(benchmark::State& state)
{
    std::vector<int16_t> pcm;
    double cpu = 0.0;
    for (auto _ : state)
    {
        const double start = ThreadCpu();
        for (int t = 0; t < kTracks; t++)
        {
            // sf_open wants the format field zero when it opens a file for reading.
            SF_INFO info = {};
            SNDFILE* f = sf_open((Folder() + "/track" + std::to_string(t) + ".wav").c_str(), SFM_READ, &info);
            if (!f)
            {
                state.SkipWithError("libsndfile refused a track");
                return;
            }
            // sf_readf_short counts frames, not samples, so a stereo file needs two values for
            // each frame.
            pcm.resize(size_t(info.frames * info.channels));
            sf_readf_short(f, pcm.data(), info.frames);
            benchmark::DoNotOptimize(pcm.data());
            sf_close(f);
        }
        const double spent = ThreadCpu() - start;
        cpu += spent;
        state.SetIterationTime(spent);
    }
    state.counters["us_per_audio_second"] =
        benchmark::Counter(cpu * 1e6 / double(state.iterations()) / double(kSeconds * kTracks));
}
BENCHMARK(BM_LibsndfileDecode8Tracks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}   // namespace
BENCHMARK_MAIN();
