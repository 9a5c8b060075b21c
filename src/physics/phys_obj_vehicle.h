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

class cPhysVehicle;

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

    // What holds a vehicle that has all but stopped: a force against its
    // roll per unit of the load its wheels bear.
    static constexpr float kRollingHold = 0.0015f;

    // What lay on it pressed it into its bump stops with over the last step
    // while they held it (N, along their normal): the stops bore it with
    // no answer of their own. Read and cleared by the vehicle's next force
    // pass, for the load its wheels bear; not part of the record.
    float heldPress = 0.0f;

    // The vehicle whose hull this is (set by it; none for a bare hull).
    const cPhysVehicle* vehicle = nullptr;
    // 1 while an intact wheel of its vehicle stands on the ground: only
    // then does the hull roll on its wheels.
    int OnItsWheels() const;

private:
    // The horizontal direction of contactArm, zero when it points straight
    // up or down.
    tVect3 HorizontalArm() const;
};
