#pragma once
// cPhysObjVehicle: the hull of a vehicle, a box whose plane contacts are
// softened where the wheels do the work: restitution and friction count by
// how sideways the contact lies (fully against a wall hit side-on, not at all
// against ground under the hull), a sliding edge contact damps the speeds,
// and a hull on its side or roof loses a little speed on every contact. Spin
// is never damped at contacts.
//
//   cPhysObjVehicle hull;          // sides (2, 2, 2), unit mass
//   hull.Build(PHYS_OBJ_VEHICLE);
//   hull.SolveColisions(nullptr, col, nullVect);   // col.edgeContact read
#include "physics/phys_obj_shapes.h"

class cPhysObjVehicle : public cPhysParalelipiped
{
public:
    // Below this dot product of a floor's normal with the hull's up axis the
    // hull lies on its side or roof; it then keeps this much of its speed on
    // each contact.
    static constexpr float kOverturnedUpDot = 0.2f;
    static constexpr float kOverturnedKeep = 0.987f;

    cPhysObjVehicle() = default;

    // The cPhysObj plane response without its speed damping, then the
    // sliding contact's cuts by edgeContact.
    void SolveColisionWithPlane(_tColision& col, const tVect3& surfaceSpeed) override;
    // restitution x |horizontal arm . normal|.
    float PlaneRestitution(const tVect3& normal) override;
    // The cPhysObj friction with the coefficient scaled by how horizontal the
    // normal impulse lies along the contact arm.
    void ComputeFrictionImpulse(const tVect3& normalImpulse, float dt, tVect3& out, const tVect3& tangent,
                                const tVect3& slide, int& stopped) override;
    void ApplyPenalty(const tVect3&, int) override {}

private:
    // The horizontal direction of contactArm, zero when it points straight
    // up or down.
    tVect3 HorizontalArm() const;
};
