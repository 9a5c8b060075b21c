#pragma once
// One scene of a physics check tool: a manager over the generated one-room
// level stepped at the fixed step, and the level entities that carry its
// bodies, taken out of the level when the scene goes.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "phys_check_host.h"
#include "phys_vehicle_test_support.h"
#include "physics/phys_vehicle.h"
#include "physics/phys_world_params.h"

namespace phys_check {

class cCheckScene
{
public:
    explicit cCheckScene(bool keptAwake, int slots = 64)
    {
        cPhysManager::countManIndex = -1;
        PhysWorldInit(0);
        g_bsp = Level();
        man = NewManager(slots, 4, keptAwake);
    }
    ~cCheckScene()
    {
        DropEntities(entities);
        man.reset();
        g_bsp = nullptr;
    }
    cCheckScene(const cCheckScene&) = delete;
    cCheckScene& operator=(const cCheckScene&) = delete;
    // o awake in the manager, its collision box of half sides a, b, c.
    cPhysicsObject* Add(cPhysicsObject* o, float a, float b, float c)
    {
        o->TestAllColisions();
        entities.push_back(std::make_unique<cLevelEntity>(o));
        man->AddObject(o, a, b, c);
        man->AddObject2ForceActivate(o);
        man->ActivateObjects();
        return o;
    }
    // The tests' car, standing at at.
    cPhysVehicle* Car(const tVect3& at)
    {
        cPhysVehicle* car = snew<cPhysVehicle>();
        phys_vehicle_test::BuildTestCar(car, at);
        Add(car, 0.9f, 0.3f, 2.0f);
        return car;
    }
    // seconds of fixed steps, a frame each.
    void Run(float seconds)
    {
        for (int i = 0; (float(i) + 0.5f) * kStep < seconds; ++i)
            man->Update(kStep);
    }

    tManagerPtr man{nullptr, nullptr};
    std::vector<std::unique_ptr<cLevelEntity>> entities;
};

// A tool's scenes by name: runs those named on the command line, in the
// table's order (all when none is named).
struct tNamedScene
{
    const char* name;
    void (*run)();
};

template <size_t N>
int RunNamedScenes(int argc, char** argv, const tNamedScene (&scenes)[N])
{
    for (const tNamedScene& sc : scenes)
    {
        bool named = argc < 2;
        for (int i = 1; i < argc; ++i)
            named = named || !std::strcmp(argv[i], sc.name);
        if (named)
        {
            sc.run();
            std::fflush(stdout);
        }
    }
    return 0;
}

} // namespace phys_check
