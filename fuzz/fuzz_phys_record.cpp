// libFuzzer harness of the saved physics object record, read as a saved
// game hands it over. The first byte chooses the kind of the fresh object
// the rest is loaded into (wall, rolling band, mover, player, box,
// cylinder, sphere, vehicle body); the object then steps on by hand, follows
// a path and saves again. A short record must fail without changing the
// object; a whole one must load; nothing may leak.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/guard.h"
#include "fuzz_physics.h"
#include "fuzz_support.h"
#include "phys_step_by_hand.h"
#include "io/byte_stream.h"
#include "physics/phys_world_params.h"
#include "physics/physics_object.h"

namespace {

const int kTypes[] = {0, 1, 2, 3, 4, 5, 6, 10};

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    PhysFuzzInit();
    std::vector<std::string> seeds;
    for (int k = 0; k < 8; k++)
    {
        cPhysicsObject o(PhysObjType(kTypes[k]), 1);
        o.SetPosition(1, 2, 3);
        o.SetLinearSpeed(0, 0, 1);
        seeds.push_back(std::string(1, char(k)) + SavedBytes(o));
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PhysFuzzInit();
    if (size < 1)
        return 0;
    const tSpeeds speeds = cPhysicsObject::speed;
    {
        cPhysicsObject o(PhysObjType(kTypes[data[0] % 8]), 1);
        tVect3 path[] = {{1, 0, 1}, {4, 0, -2}};
        o.WalkForward2(path, 2);
        const std::string before = SavedBytes(o);
        std::vector<unsigned char> bytes(data + 1, data + size);
        cByteStream s;
        s.SetBuf(bytes.data(), static_cast<int>(bytes.size()), 0);
        bool loaded = false;
        try
        {
            loaded = o.Load(&s) == 1;
        }
        catch (const cBackTraceException&)
        {
        }
        if (!loaded && size - 1 >= PHYS_REC_SIZE)
            FuzzFail("a whole record failed to load");
        if (!loaded && SavedBytes(o) != before)
            FuzzFail("a short record changed the object");
        PhysStepByHand(o, 20);
        if (SavedBytes(o).size() != PHYS_REC_SIZE)
            FuzzFail("the record is not 868 bytes");
    }
    cPhysicsObject::speed = speeds;
    FuzzEndInput();
    return 0;
}
