#pragma once
// Helpers shared by the world's two steps: world inertia tensors, the
// loads of a body, the carving of one grow-once block into 16-byte aligned
// arrays and the row arrays handed to the joints.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "math/vector.h"
#include "physics/rigid_body.h"
#include "physics/rigid_joint.h"

namespace PHYSICS {

// out = R X Rt for 3 x 4 matrices (the fourth floats of out set to 0).
inline void RotateTensor(const float* R, const float* X, float* out)
{
    float t[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            t[i * 3 + j] = R[i * 4] * X[j] + R[i * 4 + 1] * X[4 + j] + R[i * 4 + 2] * X[8 + j];
    for (int i = 0; i < 3; i++)
    {
        for (int j = 0; j < 3; j++)
            out[i * 4 + j] = t[i * 3] * R[j * 4] + t[i * 3 + 1] * R[j * 4 + 1] + t[i * 3 + 2] * R[j * 4 + 2];
        out[i * 4 + 3] = 0.0f;
    }
}

// out = M v (M 3 x 4, v three floats).
inline void MulMatVec(const float* M, const float* v, float* out)
{
    out[0] = M[0] * v[0] + M[1] * v[1] + M[2] * v[2];
    out[1] = M[4] * v[0] + M[5] * v[1] + M[6] * v[2];
    out[2] = M[8] * v[0] + M[9] * v[1] + M[10] * v[2];
}

// The body's torque T less the gyroscopic term w x (Iw w), and its force F
// plus its weight (unless weightless), into torque and force (which may be
// T and F themselves).
inline void BodyLoads(cPhysObject* body, const float* Iw, const float* T, const float* F, const tVect3& gravity)
{
    float L[3];
    MulMatVec(Iw, body->avel, L);
    const float* w = body->avel;
    body->torque[0] = T[0] - (w[1] * L[2] - w[2] * L[1]);
    body->torque[1] = T[1] - (w[2] * L[0] - w[0] * L[2]);
    body->torque[2] = T[2] - (w[0] * L[1] - w[1] * L[0]);
    body->torque[3] = 0.0f;
    const bool weightless = body->IsFlagSet(PHYS_BODY_NO_GRAVITY) != 0;
    const float m = body->mass.mass;
    body->force[0] = weightless ? F[0] : F[0] + m * gravity.x;
    body->force[1] = weightless ? F[1] : F[1] + m * gravity.y;
    body->force[2] = weightless ? F[2] : F[2] + m * gravity.z;
    body->force[3] = 0.0f;
}

// m Jacobian rows of one body (8 floats each) times its inverse mass and
// world inverse inertia Iinv (3 x 4).
inline void RowsTimesInvMass(const float* J, int m, float invMass, const float* Iinv, float* out)
{
    for (int i = 0; i < m; i++)
    {
        const float* row = J + 8 * i;
        float* o = out + 8 * i;
        for (int q = 0; q < 3; q++)
        {
            o[q] = row[q] * invMass;
            // A row vector times the inverse tensor.
            o[4 + q] = row[4] * Iinv[q] + row[5] * Iinv[4 + q] + row[6] * Iinv[8 + q];
        }
        o[3] = o[7] = 0.0f;
    }
}

// Bytes that count elements of T take in a carved block.
template <class T>
constexpr size_t Bytes(size_t count)
{
    return (count * sizeof(T) + 15) & ~static_cast<size_t>(15);
}

// Carves count elements of T, 16-byte aligned, from a byte cursor.
template <class T>
T* Carve(char*& cursor, size_t count)
{
    T* out = reinterpret_cast<T*>(cursor);
    cursor += Bytes<T>(count);
    return out;
}

// The constraint rows of one step: per row 16 Jacobian floats (body 1's
// 8, then body 2's 8 for each joint's block) and the row values.
struct tRowArrays
{
    float* J;
    float* c;
    float* cfm;
    float* lo;
    float* hi;
    int32_t* findex;

    static size_t BytesFor(size_t rows) { return Bytes<float>(16 * rows) + 4 * Bytes<float>(rows) + Bytes<int32_t>(rows); }
    void CarveFrom(char*& cursor, size_t rows)
    {
        J = Carve<float>(cursor, 16 * rows);
        c = Carve<float>(cursor, rows);
        cfm = Carve<float>(cursor, rows);
        lo = Carve<float>(cursor, rows);
        hi = Carve<float>(cursor, rows);
        findex = Carve<int32_t>(cursor, rows);
    }
    // The entry values: zero Jacobians and c, the world's CFM, no bounds, no friction index.
    void Reset(size_t rows, float worldCfm)
    {
        const float infinity = std::numeric_limits<float>::infinity();
        for (size_t r = 0; r < 16 * rows; r++)
            J[r] = 0.0f;
        for (size_t r = 0; r < rows; r++)
        {
            c[r] = 0.0f;
            cfm[r] = worldCfm;
            lo[r] = -infinity;
            hi[r] = infinity;
            findex[r] = -1;
        }
    }
    // The descriptor of a joint's m rows from row o.
    void Describe(cPhysJoint::tPhysJointInfoExt& e, int o, int m, float fps, float erp) const
    {
        e.fps = fps;
        e.erp = erp;
        e.J1l = J + 16 * o;
        e.J1a = e.J1l + 4;
        e.J2l = e.J1l + 8 * m;
        e.J2a = e.J2l + 4;
        e.rowskip = 8;
        e.c = c + o;
        e.cfm = cfm + o;
        e.lo = lo + o;
        e.hi = hi + o;
        e.findex = findex + o;
    }
};

} // namespace PHYSICS
