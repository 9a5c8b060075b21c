// The stand-in world tests (phys_world_tests.h): a list of planes.
#include "physics/phys_world_tests.h"

#include "core/guard.h"

namespace {

_tPlane g_worldPlanes[PHYS_WORLD_MAX_PLANES];
int g_nWorldPlanes = 0;
int g_worldStuck = 0;

// Up to 64 contacts.
const int kMaxContacts = 64;
const int kMaxPlaneVectors = 16;

}

void PhysSetWorldPlanes(const _tPlane* planes, int n)
{
    g_nWorldPlanes = 0;
    for (int i = 0; planes && i < n && i < PHYS_WORLD_MAX_PLANES; ++i)
        g_worldPlanes[g_nWorldPlanes++] = planes[i];
}

void PhysSetWorldStuck(int on)
{
    g_worldStuck = on;
}

int BABoxOnBsp(cBspTree*, const _tBox* box, const tVect3&, int& nContacts, _tColision* contacts, int& nPlanes,
               tVect3* planes, unsigned)
{
    GUARD_BEGIN("BABoxOnBsp");
    nContacts = 0;
    nPlanes = 0;
    if (!box || !contacts)
        return 0;
    if (g_worldStuck)
        return 2;
    _tBox b = *box;
    for (int i = 0; i < g_nWorldPlanes && nContacts < kMaxContacts; ++i)
    {
        _tColision col{};
        if (!BoxVsPlane(b, g_worldPlanes[i], col, 1))
            continue;
        col.reference = box->centre;
        contacts[nContacts++] = col;
        for (int k = 0; planes && k < col.nPoints && nPlanes < kMaxPlaneVectors; ++k)
            planes[nPlanes++] = col.points[k];
    }
    return nContacts ? 1 : 0;
    GUARD_END;
    return 0;
}

int AABoxOnBsp(cBspTree* world, const _tBox* box, int& nContacts, _tColision* contacts, unsigned colLOD)
{
    int nPlanes = 0;
    return BABoxOnBsp(world, box, tVect3(0.0f, 0.0f, 0.0f), nContacts, contacts, nPlanes, nullptr, colLOD);
}

void GetMediumProps(cPhysicsObject*)
{}
