// libFuzzer harness of the saved joint records (a prismatic rail or a
// hinge, chosen by the first byte), read as a saved game hands them over:
// the joint gets two bodies, loads the rest, steps on by hand and saves
// again. A whole record must load; the record saved is 72 bytes; nothing
// may leak (a hinge owns the static body a record asks for).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/guard.h"
#include "fuzz_physics.h"
#include "fuzz_support.h"
#include "io/byte_stream.h"
#include "physics/phys_constraint.h"
#include "physics/phys_constraint_hinge.h"
#include "physics/phys_constraint_kinds.h"
#include "physics/phys_obj.h"
#include "physics/phys_world_params.h"
#include "physics/physics_object.h"

std::vector<std::string> FuzzSeeds()
{
    PhysFuzzInit();
    std::vector<std::string> seeds;
    cPhysicsObject door(1.0f, 0.1f, 0);
    door.SetPosition(1, 0, 0);
    cJoint hinge(PHYS_JOINT_HINGE);
    hinge.SetBodies(nullptr, &door);
    static_cast<cHinge*>(hinge.constraint)->Init(tVect3(0, 1, 0), tVect3(0, 0, 0));
    static_cast<cHinge*>(hinge.constraint)->SetAngleConstraint(0, 90);
    seeds.push_back(std::string(1, '\1') + SavedBytes(hinge));
    cJoint rail(PHYS_JOINT_PRISMATIC);
    rail.SetBodies(&door, nullptr);
    static_cast<cPrismatic*>(rail.constraint)->Init(tVect3(0, 0, 0), tVect3(2, 0, 0));
    seeds.push_back(std::string(1, '\0') + SavedBytes(rail));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PhysFuzzInit();
    if (size < 1)
        return 0;
    {
        cPhysicsObject a(0.0f, 0.1f, 0), b(1.0f, 0.1f, 0);
        b.SetPosition(1, 0, 0);
        cJoint joint((data[0] & 1) ? PHYS_JOINT_HINGE : PHYS_JOINT_PRISMATIC);
        joint.SetBodies((data[0] & 2) ? &a : nullptr, &b);
        if (joint.type == PHYS_JOINT_PRISMATIC)
            joint.SetBodies(&b, nullptr);
        std::vector<unsigned char> bytes(data + 1, data + size);
        cByteStream s;
        s.SetBuf(bytes.data(), static_cast<int>(bytes.size()), 0);
        bool loaded = false;
        try
        {
            loaded = joint.Load(&s) == 1;
        }
        catch (const cBackTraceException&)
        {
        }
        if (!loaded && size - 1 >= 72)
            FuzzFail("a whole record failed to load");
        for (int i = 0; i < 20; ++i)
        {
            b.physObj->ComputeForcesAndTorques();
            joint.constraint->ComputeConstraint();
            b.physObj->Integrate(0.01f);
            joint.constraint->ApplyConstraint();
            b.physObj->SetState();
        }
        if (SavedBytes(joint).size() != 72)
            FuzzFail("the record is not 72 bytes");
    }
    FuzzEndInput();
    return 0;
}
