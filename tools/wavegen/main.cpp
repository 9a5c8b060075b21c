// wavegen <out.wav> <tone|noise|engine> <seconds> [frequency] [rate]:
// writes a generated 16-bit mono PCM WAVE file (frequency 440, rate 22050).
#include <cstdio>
#include <cstdlib>

#include "wavegen.h"

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        fprintf(stderr, "usage: wavegen <out.wav> <tone|noise|engine> <seconds> [frequency] [rate]\n");
        return 2;
    }
    const int kind = WaveGenKindOf(argv[2]);
    const float seconds = strtof(argv[3], nullptr);
    const float frequency = argc > 4 ? strtof(argv[4], nullptr) : 440.0f;
    const int rate = argc > 5 ? atoi(argv[5]) : 22050;
    if (kind < 0 || !(seconds > 0.0f && seconds <= 600.0f) || rate < 1000 || rate > 192000)
    {
        fprintf(stderr, "wavegen: bad kind, length or rate\n");
        return 2;
    }
    if (!WaveGenWrite(argv[1], WaveGenSignal(tWaveGenKind(kind), rate, seconds, frequency), rate))
    {
        fprintf(stderr, "wavegen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
