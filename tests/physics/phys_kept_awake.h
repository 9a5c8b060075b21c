#pragma once
// The reference a sleeping run is held to: a manager whose step can be told
// to put nothing to sleep, and how far two orientations are turned apart.
// Without GoogleTest, for the tests and for tools/physsleepcheck.
#include <algorithm>
#include <cmath>

#include "math/matrix.h"
#include "physics/phys_manager.h"
#include "physics/phys_obj.h"
#include "physics/physics_object.h"

namespace phys_sleep_test {

// A manager whose step can be told to put nothing to sleep.
class cWakefulManager : public cPhysManager
{
public:
    explicit cWakefulManager(int slots) : cPhysManager(slots, 0) {}
    void DeactivateObjects() override
    {
        if (!keptAwake)
        {
            cPhysManager::DeactivateObjects();
            return;
        }
        // What the host did to a body lasts to the end of its step, as in
        // the sleeping manager's.
        for (int i = 0; i < objectSlots; ++i)
            if (cPhysicsObject* o = objects[i])
                o->physObj->actedOn = 0;
    }
    bool keptAwake = false;
};

// The largest angle, in degrees, between the same body axis in the two
// orientations.
inline float TurnedDegrees(const m3x3& a, const m3x3& b)
{
    float most = 0.0f;
    for (int r = 0; r < 3; ++r)
        most = std::max(most, VectLen(a.Row(r) - b.Row(r)));
    return 2.0f * std::asin(std::min(1.0f, 0.5f * most)) * 57.29578f;
}

} // namespace phys_sleep_test
