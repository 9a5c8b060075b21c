// MS-ADPCM decoding: a 60-second stereo file converted in 4096-byte pieces
// through the compression manager, as a streamed sound refills its ring,
// beside libsndfile decoding the same file in one call (the limit: the
// compression manager decodes through libsndfile and adds one small file
// header per piece).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "acm_pieces.h"
#include "adpcm_writer.h"

namespace {

const std::string& File()
{
    static const std::string file = adpcm_fixture::EncodeAdpcm(2, 44100, adpcm_fixture::TestPcm(2, 44100, 60 * 44100));
    return file;
}

void BM_AcmStreamPieces(benchmark::State& state)
{
    const std::string fmt = adpcm_fixture::Chunk(File(), "fmt ");
    const std::string data = adpcm_fixture::Chunk(File(), "data");
    cAcmPieces pieces(reinterpret_cast<const WAVEFORMATEX*>(fmt.data()));
    if (!pieces.Ready())
    {
        state.SkipWithError("the compression manager refused the file");
        return;
    }
    size_t produced = 0;
    for (auto _ : state)
    {
        produced = 0;
        for (size_t at = 0; at < data.size(); at += 4096)
        {
            pieces.Convert(data.data() + at, data.size() - at);
            produced += pieces.Header().cbDstLengthUsed;
        }
        benchmark::DoNotOptimize(pieces.Output().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(produced));
}
BENCHMARK(BM_AcmStreamPieces)->Unit(benchmark::kMillisecond);

// The peer reads the file in place (no copy) into a buffer made once.
struct tView
{
    const std::string* bytes;
    sf_count_t position;
};

void BM_LibsndfileWholeFile(benchmark::State& state)
{
    SF_VIRTUAL_IO io = {
        [](void* u) { return sf_count_t(static_cast<tView*>(u)->bytes->size()); },
        [](sf_count_t offset, int whence, void* u) {
            tView* v = static_cast<tView*>(u);
            const sf_count_t size = sf_count_t(v->bytes->size());
            v->position = whence == SEEK_SET ? offset : whence == SEEK_CUR ? v->position + offset : size + offset;
            v->position = std::max<sf_count_t>(0, std::min(v->position, size));
            return v->position;
        },
        [](void* out, sf_count_t count, void* u) {
            tView* v = static_cast<tView*>(u);
            const sf_count_t n = std::min(count, sf_count_t(v->bytes->size()) - v->position);
            memcpy(out, v->bytes->data() + v->position, size_t(n));
            v->position += n;
            return n;
        },
        [](const void*, sf_count_t, void*) { return sf_count_t(0); },
        [](void* u) { return static_cast<tView*>(u)->position; },
    };
    std::vector<int16_t> pcm(size_t(61 * 44100 * 2));
    size_t produced = 0;
    for (auto _ : state)
    {
        tView view = {&File(), 0};
        SF_INFO info = {};
        SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &view);
        const sf_count_t frames = sf ? sf_readf_short(sf, pcm.data(), sf_count_t(pcm.size() / 2)) : 0;
        if (sf)
            sf_close(sf);
        produced = size_t(frames) * 4;
        benchmark::DoNotOptimize(pcm.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(produced));
}
BENCHMARK(BM_LibsndfileWholeFile)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
