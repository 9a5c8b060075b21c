// libFuzzer harness of the physics manager's saved block and of the saved
// form of a single object, read as a saved game hands them over. The first
// byte chooses: even, the rest is a manager block loaded into a fresh
// manager; odd, the rest is one object's saved form. A block that loads
// must save again and load again into another fresh manager; one that does
// not must leave its manager empty; nothing may leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "fuzz_physics.h"
#include "fuzz_support.h"
#include "io/byte_stream.h"
#include "physics/phys_constraint.h"
#include "physics/phys_constraint_hinge.h"
#include "physics/phys_constraint_kinds.h"
#include "physics/phys_manager.h"
#include "physics/phys_vehicle.h"
#include "physics/physics_object.h"

namespace {

// Loads bytes into m; 1 when the block loaded.
int LoadInto(cPhysManager& m, const std::string& bytes)
{
    std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    cByteStream s;
    s.SetBuf(copy.data(), static_cast<int>(copy.size()), 0);
    try
    {
        return m.Load(&s);
    }
    catch (const cBackTraceException&)
    {
        return 0;
    }
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    PhysFuzzInit();
    std::vector<std::string> seeds;
    {
        cPhysManager m(4, 4);
        seeds.push_back(std::string(1, '\0') + SavedBytes(m));
        cPhysicsObject* o[3];
        for (int i = 0; i < 3; ++i)
        {
            o[i] = snew<cPhysicsObject>(10.0f, 0.5f, 0.5f, 0.5f, 0);
            o[i]->SetPosition(2.0f * float(i), 1, 0);
            m.AddObject(o[i], 1);
        }
        m.RemoveObject(o[1], 1, 1);
        cJoint* hinge = snew<cJoint>(PHYS_JOINT_HINGE);
        hinge->SetBodies(nullptr, o[2]);
        static_cast<cHinge*>(hinge->constraint)->Init(tVect3(0, 1, 0), tVect3(4, 1, 0));
        m.AddJoint(hinge);
        cJoint* rail = snew<cJoint>(PHYS_JOINT_PRISMATIC);
        rail->SetBodies(o[0], nullptr);
        static_cast<cPrismatic*>(rail->constraint)->Init(tVect3(-1, 1, 0), tVect3(3, 1, 0));
        m.AddJoint(rail);
        seeds.push_back(std::string(1, '\0') + SavedBytes(m));
    }
    // A block with a vehicle: its record carries wheels, suspensions, hull
    // boxes and axles.
    {
        cPhysManager m(4, 0);
        cPhysVehicle* car = snew<cPhysVehicle>();
        car->SetNumWheels(4);
        car->Create();
        _tBox hull;
        MakeBox(0.9f, 0.3f, 2.0f, hull);
        car->SetCollBoxes(&hull, 1);
        car->SetPosition(tVect3(0, 1, 0));
        m.AddObject(car, 1);
        seeds.push_back(std::string(1, '\0') + SavedBytes(m));
    }
    {
        cPhysicsObject box(PhysObjType(4), 0);
        cByteStream s;
        cPhysManager::Save(s, &box);
        seeds.push_back(std::string(1, '\1') + std::string(reinterpret_cast<const char*>(s.GetBuf()), s.GetSize()));
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PhysFuzzInit();
    if (size < 1)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1)
    {
        std::vector<unsigned char> copy(bytes.begin(), bytes.end());
        cByteStream s;
        s.SetBuf(copy.data(), static_cast<int>(copy.size()), 0);
        cPhysicsObject* o = nullptr;
        try
        {
            cPhysManager::Load(s, o);
        }
        catch (const cBackTraceException&)
        {
        }
        if (o)
            sdelete(o);
    }
    else
    {
        cPhysManager m(4, 4);
        if (LoadInto(m, bytes))
        {
            const std::string again = SavedBytes(m);
            cPhysManager other(4, 4);
            if (!LoadInto(other, again))
                FuzzFail("a loaded block saved a block that does not load");
        }
        else if (m.nObjects != 0 || m.nJoints != 0)
            FuzzFail("a refused block left objects or joints in the manager");
    }
    FuzzEndInput();
    return 0;
}
