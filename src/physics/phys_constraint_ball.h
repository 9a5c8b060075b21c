#pragma once
// Ball joints. cBallAndSocket2 hangs body 2 at a fixed distance from a point
// fixed on body 1 (or on the world), inside a swing range in degrees with a
// weak bounce at its ends, and turns body 2's z axis along the arm.
// cBallAndSocket is a composite: a small ball body of its own and two rods
// from it to each body.
//
//   cJoint link(PHYS_JOINT_BALL_AND_SOCKET);
//   link.SetBodies(ceiling, lamp);
//   static_cast<cBallAndSocket2*>(link.constraint)->SetJointParameters(offset, 0.0f, 360.0f);
#include "physics/phys_constraint.h"

class cBallAndSocket2 : public cConstraint
{
public:
    // After SetBodies: the joint point is offset from body 1's centre in
    // world orientation; the arm length and the reference direction (the
    // arm as it is now) are measured. Nothing without body 2.
    virtual void SetJointParameters(const tVect3& offset, float minAngle, float maxAngle);
    // The reference of the swing angle, in body 1's frame (normalised).
    virtual void SetReferenceDirection(const tVect3& dir);
    // Takes the arm's part of body 2's force away (and its torque).
    void ComputeConstraint() override;
    // Body 2 back on the sphere around the joint point without speed along
    // the arm; outside the range it is turned back to the nearer limit and
    // its speed reversed at a tenth. Both do nothing without body 2.
    void ApplyConstraint() override;
    void Draw() override;

    tVect3 anchor{};        // joint point from body 1's centre, body 1's frame
    tVect3 anchorWorld{};   // anchor in world orientation
    tVect3 arm{};           // between the joint point and body 2
    float armLength = 0.0f;
    float minAngle = 0.0f, maxAngle = 0.0f;   // degrees
    float angle = 0.0f;     // degrees, -1 when it cannot be measured
    tVect3 refDir{};        // body 1's frame

private:
    // The swing angle of arm direction n from the reference g.
    float MeasureAngle(const tVect3& n, const tVect3& g) const;
};

class cJoint;

class cBallAndSocket : public cConstraint
{
public:
    cBallAndSocket();
    ~cBallAndSocket() override;

    // After SetBodies: the ball at point, both rods measured from it.
    virtual void SetJointPosition(const tVect3& point);
    // mode 1 turns body 1 towards the ball, 2 body 2, 3 both, other values
    // neither; the directions are kept only.
    virtual void SetFrameMode(int mode, const tVect3& dir1, const tVect3& dir2);
    void ComputeConstraint() override;
    // The ball advances by its own fixed 0.02 s, then both rods project.
    void ApplyConstraint() override;
    void Draw() override;

    cPhysicsObject* ball = nullptr;   // owned
    tVect3 ballOffset1{}, ballOffset2{};
    int32_t frameMode = 0;
    tVect3 frameDir1{}, frameDir2{};
    cJoint** links = nullptr;         // owned: two rods, body 1 - ball and body 2 - ball
};
