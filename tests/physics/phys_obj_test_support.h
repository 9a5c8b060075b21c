#pragma once
// Helpers of the object-physics tests: the world parameters reset around
// each test, a unit box body and its ground contact as the manager builds it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "log_fixture.h"
#include "math/box.h"
#include "math/constants.h"
#include "math/contact.h"
#include "physics/phys_obj.h"
#include "physics/phys_world_params.h"

namespace phys_obj_test {

// The default world parameters for the test, the previous ones back after it.
class cPhysWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = world;
        world = tWorld{};
        ASSERT_EQ(PhysWorldInit(0), 1);
    }
    void TearDown() override { world = m_saved; }

private:
    tWorld m_saved;
};

// The same, with the log captured.
class cPhysWorldLogTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        m_saved = world;
        world = tWorld{};
        PhysWorldInit(0);
    }
    void TearDown() override
    {
        world = m_saved;
        cLogTest::TearDown();
    }

private:
    tWorld m_saved;
};

// A box's inertia diagonal m (b^2 + c^2) / 12 for its full sides, and the
// matching world inverse.
inline void SetBoxInertia(cPhysObj& obj, float sx, float sy, float sz)
{
    const float m = obj.invMass != 0.0f ? 1.0f / obj.invMass : 0.0f;
    obj.inertia = o3x3;
    obj.inertia.m[0][0] = m * (sy * sy + sz * sz) * 0.083333336f;
    obj.inertia.m[1][1] = m * (sx * sx + sz * sz) * 0.083333336f;
    obj.inertia.m[2][2] = m * (sx * sx + sy * sy) * 0.083333336f;
    obj.SetInvInertia();
}

// The object's box of the given half size, at its position and orientation.
inline _tBox BoxOf(const cPhysObj& obj, float half)
{
    _tBox box;
    MakeBox(half, half, half, box);
    box.centre = obj.position;
    box.axes = obj.orientation;
    TransformBox(box);
    return box;
}

inline _tPlane Plane(const tVect3& normal, float d)
{
    _tPlane p;
    p.normal = Unit(normal);
    p.d = d;
    p.type = PLANE_GENERAL;
    GetPlaneOctant(p);
    return p;
}

// The world contact of the box against the plane with the reference the
// manager sets; 0 without contact.
inline int GroundContact(const cPhysObj& obj, float half, const _tPlane& plane, _tColision& col)
{
    _tBox box = BoxOf(obj, half);
    col = _tColision{};
    if (!BoxVsPlane(box, plane, col, 0))
        return 0;
    col.reference = obj.position;
    return 1;
}

// One manager step of a lone box over a plane: reset, forces, integration,
// the world contact, the unconfirmed planes dropped, the state saved.
inline void StepOverPlane(cPhysObj& obj, float half, const _tPlane& plane)
{
    obj.ResetColisionParameters();
    obj.ComputeForcesAndTorques();
    obj.Integrate(0.01f);
    _tColision col;
    if (GroundContact(obj, half, plane, col))
    {
        for (int i = 0; i < col.nPoints; i++)
            obj.AddColisionPoint(col.points[i]);
        obj.SolveColisions(nullptr, col, nullVect);
    }
    obj.ResetPlaneContacts();
    obj.SetState();
}

// FNV-1a over the bytes of the state, written field by field.
struct tDigest
{
    uint64_t h = 1469598103934665603ull;
    std::vector<unsigned char> bytes;
    void Add(const void* p, size_t n)
    {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; i++)
        {
            bytes.push_back(b[i]);
            h = (h ^ b[i]) * 1099511628211ull;
        }
    }
    void Add(float f) { Add(&f, 4); }
    void Add(const tVect3& v) { Add(v.x); Add(v.y); Add(v.z); }
};

} // namespace phys_obj_test
