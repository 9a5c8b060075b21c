#pragma once
// A small stand-in for the physics manager's step over the object kinds:
// bodies with box or ball contact shapes and world planes, stepped in the
// manager's order (forces, integration, body pairs, then the world, rest
// levels, saved states) with the contacts built here each step.
#include <cmath>
#include <memory>
#include <vector>

#include "phys_obj_test_support.h"

namespace phys_obj_test {

class cKindScene
{
public:
    // A body with an axis-aligned box of half sizes half, or a ball of
    // radius half.x when round; its slot is its place in the scene, and
    // pairs are solved with the lower slot's SolveColisions.
    template <class T>
    T* Add(std::unique_ptr<T> body, const tVect3& half, bool round = false)
    {
        T* raw = body.get();
        raw->objIndex = static_cast<int32_t>(m_bodies.size());
        raw->managerId = 0;
        m_bodies.push_back({std::move(body), half, round});
        return raw;
    }
    // The plane of points p with p . unit(normal) = d.
    void AddPlane(const tVect3& normal, float d) { m_planes.push_back(Plane(normal, d)); }

    void Step(float dt = 0.01f)
    {
        for (tBody& b : m_bodies)
            b.obj->ComputeForcesAndTorques();
        for (tBody& b : m_bodies)
            b.obj->Integrate(dt);
        for (tBody& b : m_bodies)
            b.obj->touchedPlane = 0;
        for (size_t i = 0; i < m_bodies.size(); i++)
            for (size_t k = i + 1; k < m_bodies.size(); k++)
            {
                _tColision col;
                if (!PairContact(m_bodies[i], m_bodies[k], col))
                    continue;
                cPhysObj* a = m_bodies[i].obj.get();
                cPhysObj* b = m_bodies[k].obj.get();
                a->AddColisionPoint(col.point);
                b->AddColisionPoint(col.point);
                a->TakeDamage();
                b->TakeDamage();
                a->ResetColisionImpulses();
                b->ResetColisionImpulses();
                a->SolveColisions(b, col, nullVect);
                a->ActivateObject();
                b->ActivateObject();
            }
        for (tBody& b : m_bodies)
            b.obj->ResetPlaneContacts();
        for (tBody& b : m_bodies)
            for (const _tPlane& p : m_planes)
            {
                _tColision col;
                if (!PlaneContact(b, p, col))
                    continue;
                b.obj->ResetColisionImpulses();
                b.obj->TakeDamage();
                b.obj->SolveColisions(nullptr, col, nullVect);
            }
        for (tBody& b : m_bodies)
            b.obj->ResetLevelFromGround();
        for (tBody& b : m_bodies)
            b.obj->SetState();
    }

    void Run(int steps)
    {
        for (int i = 0; i < steps; i++)
            Step();
    }

    // Every body's position and speeds finite, its position within bound of
    // the origin.
    bool AllWithin(float bound) const
    {
        for (const tBody& b : m_bodies)
        {
            const cPhysObj& o = *b.obj;
            const float v = VectLen(o.linearSpeed) + VectLen(o.angularSpeed);
            if (!std::isfinite(v) || !(VectLen(o.position) < bound))
                return false;
        }
        return true;
    }

    // Everything a step changes, field by field.
    void DumpInto(tDigest& d) const
    {
        for (const tBody& b : m_bodies)
        {
            const cPhysObj& o = *b.obj;
            d.Add(o.position);
            for (int r = 0; r < 3; r++)
                d.Add(o.orientation.Row(r));
            d.Add(o.linearSpeed);
            d.Add(o.angularSpeed);
            d.Add(o.pendingSpeed);
            d.Add(o.damage);
            const int32_t ints[3] = {o.levelFromGround, o.nContacts, static_cast<int32_t>(o.flags)};
            d.Add(ints, sizeof ints);
        }
    }

private:
    struct tBody
    {
        std::unique_ptr<cPhysObj> obj;
        tVect3 half;
        bool round;
    };

    static tVect3 Extents(const tBody& b) { return b.round ? tVect3(b.half.x, b.half.x, b.half.x) : b.half; }

    // How far the shape reaches along -n from its centre.
    static float Support(const tBody& b, const tVect3& n)
    {
        if (b.round)
            return b.half.x;
        return std::fabs(b.half.x * n.x) + std::fabs(b.half.y * n.y) + std::fabs(b.half.z * n.z);
    }

    static int PlaneContact(const tBody& b, const _tPlane& p, _tColision& col)
    {
        const tVect3 c = b.obj->position;
        const float s = Support(b, p.normal);
        const float dist = (c | p.normal) - p.d;
        if (dist >= s)
            return 0;
        col = _tColision{};
        col.normal = p.normal;
        col.depth = s - dist;
        col.point = c - s * p.normal;
        col.points[0] = col.point;
        col.nPoints = 1;
        col.reference = c;
        return 1;
    }

    // Balls by their centres, anything else by axis-aligned boxes (the axis
    // of least overlap); the normal points from a to b.
    static int PairContact(const tBody& a, const tBody& b, _tColision& col)
    {
        const tVect3 pa = a.obj->position, pb = b.obj->position;
        col = _tColision{};
        if (a.round && b.round)
        {
            const tVect3 v = pb - pa;
            const float len = VectLen(v);
            const float depth = a.half.x + b.half.x - len;
            if (depth <= 0.0f || len == 0.0f)
                return 0;
            col.normal = v / len;
            col.depth = depth;
            col.point = pa + a.half.x * col.normal;
        }
        else
        {
            const float pA[3] = {pa.x, pa.y, pa.z}, pB[3] = {pb.x, pb.y, pb.z};
            const tVect3 ea = Extents(a), eb = Extents(b);
            const float hA[3] = {ea.x, ea.y, ea.z}, hB[3] = {eb.x, eb.y, eb.z};
            float mid[3];
            int axis = -1;
            float least = 0.0f;
            for (int k = 0; k < 3; k++)
            {
                const float lo = std::fmax(pA[k] - hA[k], pB[k] - hB[k]);
                const float hi = std::fmin(pA[k] + hA[k], pB[k] + hB[k]);
                if (hi <= lo)
                    return 0;
                mid[k] = 0.5f * (lo + hi);
                if (axis < 0 || hi - lo < least)
                {
                    axis = k;
                    least = hi - lo;
                }
            }
            float n[3] = {0.0f, 0.0f, 0.0f};
            n[axis] = pB[axis] >= pA[axis] ? 1.0f : -1.0f;
            col.normal = tVect3(n[0], n[1], n[2]);
            col.depth = least;
            col.point = tVect3(mid[0], mid[1], mid[2]);
        }
        col.points[0] = col.point;
        col.nPoints = 1;
        col.reference = pa;
        return 1;
    }

    std::vector<tBody> m_bodies;
    std::vector<_tPlane> m_planes;
};

} // namespace phys_obj_test
