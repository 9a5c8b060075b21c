/*
 * Keeps the one global record of physics parameters and fills it from text. PhysWorldInit sends a
 * table of name and value strings through PhysSetWorldParam, which parses the number and stores it
 * in the field whose name matches. PhysInitInitialState works on the same record and resets the
 * host's array that it points to.
 */
#include "physics/phys_world_params.h"

#include <stdlib.h>

#include "core/guard.h"
#include "core/text_chars.h"
#include "math/constants.h"

tWorld world;

namespace {

// Equal names ignoring ASCII letter case, whatever the current locale.
int SameName(const char* a, const char* b)
{
    for (;; a++, b++)
    {
        // Only A to Z are folded, so other bytes must match exactly; "BODYRESTITCOEF" in the
        // defaults table therefore finds "bodyRestitCoef".
        const char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        const char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        // A shorter name leaves here, its final zero differing from the other's letter, so neither
        // pointer runs past its end.
        if (ca != cb)
            return 0;
        if (!ca)
            return 1;
    }
}

} // namespace

int PhysWorldInit(int)
{
    GUARD_BEGIN("PhysWorldInit");
    static const char* const defaults[4][2] = {
        {"gravity", "9.81"}, {"airFriction", "0.12"}, {"groundFriction", "0.5"}, {"BODYRESTITCOEF", "0.3"}};
    for (const auto& d : defaults)
        if (!PhysSetWorldParam(d[0], d[1]))
            return 0;
    return 1;
    GUARD_END;
}

int PhysSetWorldParam(const char* name, const char* value)
{
    GUARD_BEGIN("PhysSetWorldParam");
    if (!name || !value)
        return 0;
    // strtof in the C locale reads exactly what atof reads; no number gives 0.
    const float number = strtof_l(value, nullptr, CLocale());
    if (SameName(name, "gravity"))
        world.gravity = -number;
    else if (SameName(name, "airFriction"))
        world.airFriction = number;
    else if (SameName(name, "groundFriction"))
        world.groundFriction = number;
    else if (SameName(name, "bodyRestitCoef"))
        world.bodyRestitCoef = number;
    else
        return 0;
    return 1;
    GUARD_END;
}

void PhysWorldRelease()
{
}

void PhysInitInitialState()
{
    GUARD_BEGIN("PhysInitInitialState");
    if (!world.initialStates)
        return;
    for (int32_t i = 0; i < world.nInitialStates; i++)
    {
        tPhysInitialState& s = world.initialStates[i];
        s.position = nullVect;
        s.orientation = i3x3;
        for (tVect3& v : s.vectors)
            v = nullVect;
    }
    GUARD_END;
}
