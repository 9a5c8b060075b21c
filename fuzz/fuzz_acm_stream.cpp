// The compression manager's MS-ADPCM stream: a format as a sound file's
// "fmt " chunk gives it to acmStreamOpen, then blocks as its "data" chunk
// gives them to acmStreamConvert in 4096-byte pieces. Input: one byte n,
// n bytes of format, the rest data. Every conversion stays inside its
// buffers and reports using no more than it was given.
#include <cstring>
#include <string>
#include <vector>

#include "acm_pieces.h"
#include "adpcm_writer.h"
#include "fuzz_support.h"
#include "platform/msacm.h"

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    const int shapes[][2] = {{1, 8000}, {2, 8000}, {1, 32000}, {2, 22050}};
    for (const auto& s : shapes)
    {
        const std::string file =
            adpcm_fixture::EncodeAdpcm(s[0], s[1], adpcm_fixture::TestPcm(s[0], s[1], 6000));
        const std::string fmt = adpcm_fixture::Chunk(file, "fmt ");
        if (fmt.empty() || fmt.size() > 255)
            FuzzFail("libsndfile made no MS-ADPCM seed");
        seeds.push_back(std::string(1, char(fmt.size())) + fmt + adpcm_fixture::Chunk(file, "data"));
    }
    return seeds;
}

namespace {
void Quiet(const char*) {}
}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AcmSetMessageCallback(Quiet);
    if (size < 1 || size_t(data[0]) + 1 > size || data[0] < sizeof(WAVEFORMATEX))
        return 0;
    // The format in a block of its own exact size, as a reader allocates it.
    const size_t n = data[0];
    std::vector<uint8_t> block(data + 1, data + 1 + n);
    const WAVEFORMATEX* source = reinterpret_cast<const WAVEFORMATEX*>(block.data());
    if (sizeof(WAVEFORMATEX) + source->cbSize > n)
        return 0;   // the reader refuses a chunk shorter than its format says
    cAcmPieces pieces(source, nullptr, 4096, 8);
    if (pieces.OpenResult() != MMSYSERR_NOERROR)
        return 0;
    if (pieces.Ready())
    {
        const uint8_t* blocks = data + 1 + n;
        const size_t bytes = size - 1 - n;
        const DWORD d = pieces.DestinationSize();
        for (size_t at = 0; at < bytes; at += 4096)
        {
            if (pieces.Convert(blocks + at, bytes - at) != MMSYSERR_NOERROR)
                FuzzFail("a prepared conversion failed");
            const ACMSTREAMHEADER& h = pieces.Header();
            if (h.cbSrcLengthUsed > h.cbSrcLength || h.cbDstLengthUsed > d)
                FuzzFail("a conversion used more than its buffers");
            for (size_t k = d; k < pieces.Output().size(); k++)
                if (pieces.Output()[k] != cAcmPieces::kGuard)
                    FuzzFail("a conversion wrote past its destination");
        }
    }
    FuzzEndInput();
    return 0;
}
