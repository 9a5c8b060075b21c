/*
 * Holds a body's mass, centre of mass and inertia tensor, and builds, moves, rotates, checks and
 * stores them. The tensor is a 3 x 3 matrix in rows of four floats, so its diagonal lies at 0, 5
 * and 10. It is taken about the reference origin, not the centre of mass, which is why
 * AdjustCenter and IsValid need parallel-axis terms. The shape setters start from SetZero and
 * leave the centre at the origin; the adjusting methods then work on those values.
 */
#include "physics/rigid_mass.h"

#include <cstdint>
#include <cstring>

#include "core/guard.h"
#include "io/byte_stream.h"
#include "math/vector.h"
#include "physics/rigid_matrix.h"
#include "physics/rigid_record.h"
#include "physics/rigid_vector.h"

namespace PHYSICS {

namespace {

// The cross-product matrix of c in the 3 x 4 layout: [[0, -z, y], [z, 0, -x], [-y, x, 0]].
void CrossMatrix(const float* c, float* out)
{
    const float m[12] = {0.0f, -c[2], c[1], 0.0f, c[2], 0.0f, -c[0], 0.0f, -c[1], c[0], 0.0f, 0.0f};
    memcpy(out, m, sizeof(m));
}

// out = a * b for two 3 x 3 matrices in the 3 x 4 layout (fourth floats 0).
void Mul3x4(const float* a, const float* b, float* out)
{
    // out must not overlap a or b, which are still being read while it is written.
    for (int i = 0; i < 3; i++)
    {
        for (int j = 0; j < 3; j++)
            out[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j];
        out[i * 4 + 3] = 0.0f;
    }
}

} // namespace

// A negative mass makes IsValid fail until real values are set. The all-ones pattern is a NaN, so
// arithmetic on an unset centre or tensor stays NaN.
cPhysMass::cPhysMass() : mass(-1.0f)
{
    const uint32_t ones = 0xFFFFFFFFu;
    float unset;
    memcpy(&unset, &ones, sizeof(unset));
    for (float& v : center)
        v = unset;
    for (float& v : I)
        v = unset;
}

void cPhysMass::SetZero()
{
    mass = 0.0f;
    memset(center, 0, sizeof(center));
    memset(I, 0, sizeof(I));
}

void cPhysMass::SetParams(float m, const tVect3& c, float I11, float I22, float I33, float I12, float I13, float I23)
{
    GUARD_BEGIN("PHYSICS::cPhysMass::SetParams");
    mass = m;
    center[0] = c.x;
    center[1] = c.y;
    center[2] = c.z;
    I[0] = I11;
    I[5] = I22;
    I[10] = I33;
    I[1] = I[4] = I12;
    I[2] = I[8] = I13;
    I[6] = I[9] = I23;
    GUARD_END;
}

void cPhysMass::SetBox(float density, const tVect3& sides)
{
    GUARD_BEGIN("PHYSICS::cPhysMass::SetBox");
    SetZero();
    mass = density * sides.x * sides.y * sides.z;
    // The factor is 1/12, for a solid box. With density 1 and sides 2, 3, 4 the mass is 24 and k
    // is 2, giving 50, 40 and 26 on the diagonal.
    const float k = mass * 0.083333336f;
    I[0] = k * (sides.y * sides.y + sides.z * sides.z);
    I[5] = k * (sides.x * sides.x + sides.z * sides.z);
    I[10] = k * (sides.x * sides.x + sides.y * sides.y);
    GUARD_END;
}

void cPhysMass::SetSphere(float density, float radius)
{
    GUARD_BEGIN("PHYSICS::cPhysMass::SetSphere");
    SetZero();
    mass = density * ComputeSphereVolume(radius);
    I[0] = I[5] = I[10] = 0.4f * mass * radius * radius;
    GUARD_END;
}

void cPhysMass::SetCylinder(float density, int direction, float radius, float length)
{
    GUARD_BEGIN("PHYSICS::cPhysMass::SetCylinder");
    SetZero();
    mass = density * ComputeCylinderVolume(radius, length);
    const float r2 = radius * radius;
    const float M1 = 3.1415927f * r2 * length * density;   // the cylinder
    const float M2 = 4.1887903f * r2 * radius * density;   // the two caps
    const float Ia = M1 * (length * length * 0.083333336f + r2 * 0.25f) + M2 * (0.5f * length * length + 0.4f * r2);
    const float Ib = (0.5f * M1 + 0.4f * M2) * r2;
    I[0] = I[5] = I[10] = Ia;
    // direction 0, 1 or 2 names the long axis, and times 5 it is that axis's diagonal element.
    if (direction >= 0 && direction < 3)
        I[direction * 5] = Ib;
    GUARD_END;
}

int cPhysMass::AdjustMass(float newMass)
{
    GUARD_BEGIN("PHYSICS::cPhysMass::AdjustMass");
    // Written as negated comparisons so that a NaN is refused too. On failure nothing is changed.
    if (!(newMass > 0.0f) || !(mass > 0.0f))
    {
        cDebugSystem::SendToLog(CH_PHYS, "cPhysMass::AdjustMass: cannot rescale mass %g to %g\n", mass, newMass);
        return 0;
    }
    // For a fixed shape the tensor is proportional to the mass, while the centre does not depend
    // on it.
    const float scale = newMass / mass;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            I[i * 4 + j] *= scale;
    mass = newMass;
    return 1;
    GUARD_END;
}

void cPhysMass::AdjustCenter(const tVect3& a)
{
    GUARD_BEGIN("PHYSICS::cPhysMass::AdjustCenter");
    const float moved[3] = {center[0] + a.x, center[1] + a.y, center[2] + a.z};
    float C[12], A[12], CC[12], AA[12];
    CrossMatrix(center, C);
    CrossMatrix(moved, A);
    Mul3x4(C, C, CC);
    Mul3x4(A, A, AA);
    // C C is negative on the diagonal, so adding mass * CC takes the old offset out and
    // subtracting mass * AA puts the new one in. From a centre at the origin, mass 2 moved by (3,
    // 0, 0) adds 18 to I[5] and I[10] and nothing to I[0].
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            I[i * 4 + j] += mass * (CC[i * 4 + j] - AA[i * 4 + j]);
    MakeSymetric();
    center[0] = moved[0];
    center[1] = moved[1];
    center[2] = moved[2];
    GUARD_END;
}

void cPhysMass::AdjustRot(const float* R)
{
    GUARD_BEGIN("PHYSICS::cPhysMass::AdjustRot");
    float Rt[12], RI[12];
    for (int i = 0; i < 3; i++)
    {
        for (int j = 0; j < 3; j++)
            Rt[i * 4 + j] = R[j * 4 + i];
        Rt[i * 4 + 3] = 0.0f;
    }
    // The rotated tensor is R I Rt. It goes through temporaries because Mul3x4 cannot write over
    // its inputs.
    Mul3x4(R, I, RI);
    float rotated[12];
    Mul3x4(RI, Rt, rotated);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            I[i * 4 + j] = rotated[i * 4 + j];
    MakeSymetric();
    // The centre turns with the tensor, from a copy so that the output does not overwrite the
    // input.
    const float c[3] = {center[0], center[1], center[2]};
    RotateToWorld(R, c, center);
    GUARD_END;
}

void cPhysMass::MakeSymetric()
{
    // The lower triangle wins. The products above can round mirrored elements differently, and
    // this makes them equal again.
    I[1] = I[4];
    I[2] = I[8];
    I[6] = I[9];
}

int cPhysMass::IsValid() const
{
    GUARD_BEGIN("PHYSICS::cPhysMass::IsValid");
    if (!(mass > 0.0f) || !IsPositiveDefinite(I, 3))
        return 0;
    // The tensor about the centre of mass: I + mass * C C.
    float C[12], CC[12], atCentre[12];
    CrossMatrix(center, C);
    Mul3x4(C, C, CC);
    // This removes the offset's share, which could hide an impossible tensor. With mass 2 and
    // centre (3, 0, 0), I[5] must exceed 18 to leave a positive moment.
    for (int k = 0; k < 12; k++)
        atCentre[k] = I[k] + mass * CC[k];
    return IsPositiveDefinite(atCentre, 3);
    GUARD_END;
}

int cPhysMass::Save(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysMass::Save");
    if (!stream)
        return 0;
    // The record is 16 floats, 64 bytes: the mass, three for the centre and twelve for the tensor
    // with its padding. Load must read them in the same order.
    const unsigned start = stream->GetPos();
    stream->WriteFloat(mass);
    WriteFloats(stream, center, 3);
    WriteFloats(stream, I, 12);
    return RecordResult(stream, start, 64);
    GUARD_END;
}

int cPhysMass::Load(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysMass::Load");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    // The members are overwritten as they are read, before the result is known, and their values
    // are not checked here; that is left to IsValid.
    mass = stream->ReadFloat(0.0f);
    ReadFloats(stream, center, 3);
    ReadFloats(stream, I, 12);
    return RecordResult(stream, start, 64);
    GUARD_END;
}

} // namespace PHYSICS
