// libFuzzer harness of the "PhysManager" block of a saved game, read into a
// fresh particle-system manager as the host's load does. A block that
// loads must step without fault and save again to bytes that load back to
// the same bytes; a broken one must raise (and leak nothing).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "verlet_sample.h"

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    cPhysMan empty;
    seeds.push_back(SavedVerletBytes(empty));
    cPhysMan sample;
    FillSampleVerlet(sample);
    seeds.push_back(SavedVerletBytes(sample));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    cPhysMan man;
    if (LoadVerletBytes(man, bytes) == 1)
    {
        const std::string saved = SavedVerletBytes(man);
        cPhysMan back;
        if (LoadVerletBytes(back, saved) != 1 || SavedVerletBytes(back) != saved)
            FuzzFail("a loaded PhysManager block does not read back as it saves");
        // A loaded system steps like any other.
        man.CountActors();
        man.ComputeForces();
        man.ComputeConstraints();
        man.Integrate(0.01f);
        man.ApplyConstraints();
        man.SolveCollisions();
    }
    FuzzEndInput();
    return 0;
}
