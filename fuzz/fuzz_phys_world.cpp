// libFuzzer harness of the rigid-body world block, read from model data as
// a physics-driven skeleton reads it: into the skeleton's container through
// its base class. A block loads (then it saves again and that block loads
// back into a world of its own) or fails with nothing left behind. Nothing
// may leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "fuzz_support.h"
#include "io/byte_stream.h"
#include "physics/rigid_skel_ctrl.h"
#include "physics_test_block.h"
#include "platform/message_box.h"

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    PHYSICS::cPhysWorld world;
    cByteStream empty;
    world.Save(&empty);
    seeds.emplace_back(reinterpret_cast<const char*>(empty.GetBuf()), empty.GetSize());
    physics_test::FillSampleWorld(world);
    cByteStream full;
    world.Save(&full);
    seeds.emplace_back(reinterpret_cast<const char*>(full.GetBuf()), full.GetSize());
    world.Clear();
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetMessageBoxAnswer(IDNO);   // a failed assertion raises
    std::vector<uint8_t> bytes(data, data + size);
    cByteStream in;
    in.SetBuf(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()), 0);
    PHYSICS::cPhysSkelCtrl* ctrl = PHYSICS::CreatePhysSkelCtrl();
    cPhysicsBaseClass* base = ctrl;
    const int result = base->Load(&in);
    if (result == 0 && (ctrl->GetNumObjects() != 0 || ctrl->GetNumJoints() != 0))
        FuzzFail("a failed load left objects behind");
    if (result != 0)
    {
        cByteStream out;
        if (base->Save(&out) == 0)
            FuzzFail("a loaded block does not save");
        std::vector<uint8_t> again(out.GetBuf(), out.GetBuf() + out.GetSize());
        cByteStream back;
        back.SetBuf(again.data(), static_cast<int>(again.size()), 0);
        PHYSICS::cPhysWorld copy;
        if (copy.Load(&back) == 0)
            FuzzFail("a saved block does not load back");
        copy.Clear();
    }
    ctrl->Clear();
    sdelete(base);
    FuzzEndInput();
    return 0;
}
