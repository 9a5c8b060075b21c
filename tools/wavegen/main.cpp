// wavegen <out.wav> <tone|noise|engine|tune> <seconds> [frequency] [rate] [adpcm]:
// writes a generated 16-bit mono PCM WAVE file (frequency 440, rate 22050).
// "tune" plays a short melody of tones from the frequency up; "adpcm"
// encodes the file as MS-ADPCM with libsndfile (streamed sounds).
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wavegen.h"

namespace {
// Quarter-second notes of a pentatonic line from base, repeated to fill seconds.
std::vector<int16_t> Tune(int rate, float seconds, float base)
{
    static const float steps[] = {1.0f, 1.125f, 1.25f, 1.5f, 1.6875f, 1.5f, 1.25f, 1.125f};
    std::vector<int16_t> pcm;
    const size_t total = size_t(float(rate) * seconds);
    for (int n = 0; pcm.size() < total; ++n)
    {
        const std::vector<int16_t> note = WaveGenSignal(WAVEGEN_TONE, rate, 0.25f, base * steps[n % 8]);
        pcm.insert(pcm.end(), note.begin(), note.end());
    }
    pcm.resize(total);
    return pcm;
}

int WriteAdpcm(const char* path, const std::vector<int16_t>& pcm, int rate)
{
    SF_INFO info = {};
    info.channels = 1;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM;
    SNDFILE* f = sf_open(path, SFM_WRITE, &info);
    if (!f)
        return 0;
    const sf_count_t written = sf_write_short(f, pcm.data(), sf_count_t(pcm.size()));
    sf_close(f);
    return written == sf_count_t(pcm.size()) ? 1 : 0;
}
}   // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        fprintf(stderr, "usage: wavegen <out.wav> <tone|noise|engine|tune> <seconds> [frequency] [rate] [adpcm]\n");
        return 2;
    }
    const bool tune = strcmp(argv[2], "tune") == 0;
    const int kind = tune ? WAVEGEN_TONE : WaveGenKindOf(argv[2]);
    const float seconds = strtof(argv[3], nullptr);
    const float frequency = argc > 4 ? strtof(argv[4], nullptr) : 440.0f;
    const int rate = argc > 5 ? atoi(argv[5]) : 22050;
    if (kind < 0 || !(seconds > 0.0f && seconds <= 600.0f) || rate < 1000 || rate > 192000)
    {
        fprintf(stderr, "wavegen: bad kind, length or rate\n");
        return 2;
    }
    const std::vector<int16_t> pcm =
        tune ? Tune(rate, seconds, frequency) : WaveGenSignal(tWaveGenKind(kind), rate, seconds, frequency);
    const bool adpcm = argc > 6 && strcmp(argv[6], "adpcm") == 0;
    if (!(adpcm ? WriteAdpcm(argv[1], pcm, rate) : WaveGenWrite(argv[1], pcm, rate)))
    {
        fprintf(stderr, "wavegen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
