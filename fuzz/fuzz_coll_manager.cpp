// libFuzzer harness of the "CollManager" block of a saved game, read into
// a fresh collision manager as the host's load does. A block that loads must
// save again to bytes that load back to the same bytes; a broken one must
// raise (and leak nothing).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "collision_sample.h"
#include "core/guard.h"
#include "fuzz_support.h"

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    cCollManager empty;
    seeds.push_back(SavedCollBytes(empty));
    cCollManager sample;
    FillSampleCollManager(sample);
    seeds.push_back(SavedCollBytes(sample));
    return seeds;
}

namespace {

// 1 loaded, 0 raised.
int LoadBytes(cCollManager& man, std::vector<unsigned char>& bytes)
{
    cByteStream s;
    s.SetBuf(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()), 0);
    try
    {
        return man.Load(&s);
    }
    catch (const cBackTraceException&)
    {
        return 0;
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    cCollManager man;
    if (LoadBytes(man, bytes) == 1)
    {
        const std::string saved = SavedCollBytes(man);
        std::vector<unsigned char> again(saved.begin(), saved.end());
        cCollManager back;
        if (LoadBytes(back, again) != 1 || SavedCollBytes(back) != saved)
            FuzzFail("a loaded CollManager block does not read back as it saves");
    }
    FuzzEndInput();
    return 0;
}
