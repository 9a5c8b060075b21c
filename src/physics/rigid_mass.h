#pragma once
// PHYSICS::cPhysMass: the mass distribution of a rigid body: total mass,
// centre of mass and inertia tensor about the body's reference point. A
// body takes a copy through cPhysObject::SetMass, which also inverts the
// tensor.
//
//   PHYSICS::cPhysMass m;               // mass -1: plainly not set
//   m.SetBox(density, tVect3(1, 2, 3));
//   m.AdjustCenter(offset);
//   if (m.IsValid()) body->SetMass(m);
class cByteStream;
struct tVect3;

namespace PHYSICS {

class cPhysMass
{
public:
    // mass -1 and every other word the all-ones pattern (a NaN), so a
    // description never set fails IsValid.
    cPhysMass();

    void SetZero();
    // Mass, centre and the symmetric tensor's six elements; the unused
    // fourth floats keep their values.
    void SetParams(float mass, const tVect3& center, float I11, float I22, float I33, float I12, float I13, float I23);
    // A solid box of the given side lengths about its centre.
    void SetBox(float density, const tVect3& sides);
    void SetSphere(float density, float radius);
    // A cylinder along axis direction (0 x, 1 y, 2 z) closed by two half spheres.
    void SetCylinder(float density, int direction, float radius, float length);

    // Scales the tensor by newMass / mass and sets mass = newMass; the centre
    // stays. Both masses must be positive: otherwise nothing changes, one
    // line goes to the PHYS channel and the result is 0 (else 1).
    int AdjustMass(float newMass);
    // Moves the distribution by a relative to the reference point.
    void AdjustCenter(const tVect3& a);
    // Rotates the distribution by R, given as three rows of four floats (the
    // layout of a body's rotation): I = R I Rt, centre = R centre.
    void AdjustRot(const float* R);

    // 1 when mass > 0 and both the tensor and the tensor about the centre of
    // mass are positive definite.
    int IsValid() const;

    // mass, centre x, y, z and the twelve floats of I: 64 bytes. Save
    // returns 64, or 0 when a write was refused; Load returns 64, or 0 when
    // the stream ran short (a missing mass reads as 0, other missing fields
    // keep their values).
    int Save(cByteStream* stream);
    int Load(cByteStream* stream);

    float mass;
    float center[4];   // x, y, z; the fourth is not used
    float I[12];       // three rows of four; the fourth of each row is not used

protected:
    // Copies the elements below the diagonal over those above it.
    void MakeSymetric();
};

} // namespace PHYSICS
