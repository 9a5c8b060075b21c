#pragma once
// The demo's character control: the sample human (tools/samples) owned by
// an entity of the demo, its legs and torso driven by body commands.
//
// Every frame the arrow keys become the command bits (up BODYCMD_FORWARD,
// down BODYCMD_BACKWARD, left and right the strafe bits), the mouse turns
// and tilts the torso (the command's yaw and pitch deltas) and Q and E lean
// it to the left and right; the command goes through cModel::SetCommand,
// then the model advances. The legs' host states choose the animations
// ("Idle", "Walk", "WalkBack", "StrafeLeft", "StrafeRight", and "TurnLeft",
// "TurnRight" that the legs start when the torso is turned past their
// follow limit, stepping on the spot until they face where it points). The
// legs hand the animation's velocity to the entity's physics object, the
// demo's own: it moves the character by it, inside the floor.
//
// Console variables, not saved: "demo_body_hold" (command bits held every
// frame, as if their keys were down; 8 walks forward) and "demo_body_turn"
// (degrees per second the torso turns, as if the mouse moved steadily).
//
//   DemoBodyInit(model);     // after the model is loaded
//   DemoBodyUpdate(dt);      // once per frame
//   DemoBodyDone();          // before the model goes
#include "math/vector.h"
#include "physics/physics_object.h"

class cModel;
class cObjEntity;

// The demo's physics object: it keeps the velocity the legs give it and
// moves its entity's model by it on Step, along the floor (x and z kept
// within +-kFloorHalf). It is always on the ground and never flies.
class cDemoPhysicsObject : public cPhysicsObject
{
public:
    static constexpr float kFloorHalf = 4.0f;

    explicit cDemoPhysicsObject(cObjEntity* entity, const tVect3& position);

    void Move(const tVect3& velocity) override;
    void UserStop() override;
    int OnGroundState(unsigned int n) override;
    void Fly(int on) override;

    // Moves the entity's model by velocity x dt.
    void Step(float dt);
    const tVect3& GetPosition() const { return m_vPosition; }
    const tVect3& GetVelocity() const { return m_vVelocity; }

private:
    cObjEntity* m_pEntity;   // not owned
    tVect3 m_vPosition;
    tVect3 m_vVelocity;
};

// Gives the model (legs part 0 "HumanLegs", torso part 1 "HumanTorso") its
// entity, machines, host states and physics object, placed at position;
// registers the console variables. 1 when the character is ready.
int DemoBodyInit(cModel* model, const tVect3& position);
// Reads the keys, the mouse and the console variables, sends the command,
// advances the model by dt and steps its physics object.
void DemoBodyUpdate(float dt);
// Logs how far the character went and releases entity and physics object
// (the model stays with its owner).
void DemoBodyDone();
