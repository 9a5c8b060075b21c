#pragma once
// The parts a vehicle (cPhysVehicle, phys_vehicle.h) owns: wheels and their
// suspensions, the engine with its gearbox, the differentials and the winch.
// The vehicle creates, links and deletes them; nothing else does.
#include <cstdint>

#include "math/contact.h"
#include "math/vector.h"
#include "physics/physics_object.h"

class cByteStream;
class cPhysVehicle;
struct tRayHitInfo;

// Wheel flags (cPhysWheel::flags).
enum : uint8_t
{
    WHEEL_DRIVEN = 0x01,
    WHEEL_SPINNING = 0x02,     // lost grip lengthwise (spinning or locked)
    WHEEL_SKIDDING = 0x04,     // sideways skid
    WHEEL_ON_GROUND = 0x08,
    WHEEL_INTACT = 0x10,
    WHEEL_FRONT = 0x20,
    WHEEL_ABS_RELEASE = 0x40,  // anti-lock release phase
    WHEEL_ON_TERRAIN = 0x80,
};

// A wheel: a light physics object whose body carries the wheel's position,
// orientation and spin (the body's manager index holds the wheel number).
class cPhysWheel : public cPhysicsObject
{
public:
    cPhysWheel();
    ~cPhysWheel() override;
    cPhysWheel(const cPhysWheel&) = delete;
    cPhysWheel& operator=(const cPhysWheel&) = delete;

    // The object record, then radius, grip, lateral coefficient, contact
    // point and normal, terrain material, tyre quality and flags (45 bytes).
    int Load(cByteStream* s) override;
    int Save(cByteStream* s) override;
    using cPhysicsObject::Load;
    using cPhysicsObject::Save;

    // Sphere contact against the terrain and the world's brushes: 1 on
    // contact (point and normal kept), else 0.
    virtual int TestCollisions();
    // On the ground: position = contact point + hull up x (radius - 0.1).
    virtual void SnapToGround();
    virtual void SetRadius(float r) { radius = r; }
    virtual float GetRadius() { return radius; }
    // The anti-lock state machine of one step (sliding: the tyre lost grip).
    void UpdateABS(int sliding);
    // The normal of the ground the wheel stands on, which bears the hull
    // through it (the spring's push and the bump stop's hold), or
    // contactNormal when no ground was hit since the wheel was made or
    // loaded.
    tVect3 GroundNormal() const;

    float radius = 0.5f;
    float grip = 3.0f;
    float lateralCoef = -1.0f;
    tVect3 contactPoint = tVect3(0, 0, 0);
    tVect3 contactNormal = tVect3(0, 0, 0);
    int32_t terrainMaterial = -1;
    float tireQuality = 0.5f;
    uint8_t flags = WHEEL_INTACT;
    cPhysVehicle* owner = nullptr;   // not owned
    int32_t absCounter = 0;
    tRayHitInfo* hit = nullptr;      // owned
};

// The wheel record's size after the object record.
constexpr unsigned PHYS_WHEEL_RECORD_EXTRA = 45;
// The suspension record's size.
constexpr unsigned PHYS_SUSPENSION_RECORD_SIZE = 353;

// The spring-damper between a mount point on the hull and a wheel.
class cPhysSuspension
{
public:
    cPhysSuspension() = default;
    virtual ~cPhysSuspension() = default;

    // Spring force and bump-stop record for the present spring vector.
    virtual void ComputeForce();
    // The ground ray under the wheel: 1 when the wheel stands on ground.
    virtual int TestCollisions();
    virtual void SetConsts(float spring, float damper)
    {
        springConst = spring;
        dampConst = damper;
    }
    virtual float GetSpringConst() { return springConst; }
    virtual float GetDampConst() { return dampConst; }
    virtual void GetConsts(float& spring, float& damper)
    {
        spring = springConst;
        damper = dampConst;
    }
    // 353 bytes; Load fails (0, nothing changed) when the stream holds fewer.
    virtual int Load(cByteStream* s);
    virtual int Save(cByteStream* s);
    // The bump-stop record read from the spring between the mount and the
    // wheel where the collision pass has just put them; none for a wheel
    // off the ground.
    void ReadBumpStop();

    float springConst = 0;
    float dampConst = 0;
    tVect3 force = tVect3(0, 0, 0);
    tVect3 tirePos = tVect3(0, 0, 0);
    tVect3 prevMountPos = tVect3(0, 0, 0);
    tVect3 mountPos = tVect3(0, 0, 0);
    float restLength = 0;
    tVect3 springVector = tVect3(0, 0, 0);   // mount - wheel, toward the hull's up side
    tVect3 spare = tVect3(0, 0, 0);
    tVect3 mountSpeed = tVect3(0, 0, 0);
    float maxLength = 0;
    float bumpLength = 0;
    cPhysWheel* wheel = nullptr;       // not owned
    cPhysVehicle* vehicle = nullptr;   // not owned
    _tColision bumpColision{};
    int32_t colisionPending = 0;
    float length = 0;
    // The push its bump stop gave the hull over the last step (N), read and
    // cleared by the next force pass; not part of the record.
    float bumpLoad = 0;

private:
    // The bump-stop record for a spring of length l, pending while it lies
    // within the stop's slop.
    void FillBumpStop(float l);
};

// The engine and its gearbox.
class cPhysGearbox
{
public:
    cPhysGearbox() = default;
    virtual ~cPhysGearbox();
    cPhysGearbox(const cPhysGearbox&) = delete;
    cPhysGearbox& operator=(const cPhysGearbox&) = delete;

    virtual void SetNumForwardGears(char n) { nForward = static_cast<int8_t>(n); }
    virtual void SetNumReverseGears(char n) { nReverse = static_cast<int8_t>(n); }
    virtual void ClearGear() { gear = 0; }
    // Any gear is kept; one outside the ratio table drives as neutral.
    virtual void SetGear(char g) { gear = static_cast<int8_t>(g); }
    virtual int GetNumForwardGears() { return nForward; }
    virtual int GetNumReverseGears() { return nReverse; }
    // Nitro on: the torque scale may reach 1.233; off: 1.0, and a higher
    // scale comes down to it.
    virtual void ToggleNitro();
    virtual void ShiftUp();
    virtual void ShiftDown();
    // Once per physics step while the engine runs.
    virtual void Update();
    virtual void Accelerate(float target);
    virtual void ReleaseAccelerator();
    virtual void Start();
    virtual void Stop();
    // The default ratios (-1.1, 5.05, 2.15, 1.75, 1.1, 0.94) and torque curve.
    virtual void Build();

    int GetGear() const { return gear; }
    float GetTorque(float rpm) const;
    void SetTorqueScale(float v);
    // The ratio table's index of the current gear, or -1 when the gear is
    // neutral or has no entry (the gear then drives as neutral).
    int RatioIndex() const;
    // 1 while the engine runs and the clutch still comes in from a shift
    // (0.005 an update, in once past 1).
    int ClutchComingIn() const { return running && clutch <= 1.0f ? 1 : 0; }

    int32_t running = 0;
    int32_t accelerating = 0;
    int32_t keepTorque = 0;
    int32_t nitro = 0;
    int8_t gear = 0;
    int8_t nForward = 0;
    int8_t nReverse = 0;
    float rpm = -1.0f;
    float shiftUpRpm = 5000.0f;
    float maxRpm = 7000.0f;
    float minRpm = 1000.0f;
    float wheelRpm = 0;
    float torqueScale = 1.0f;
    float maxEngineTorque = 1.0f;
    float engineTorque = 1.0f;
    float outputTorque = 1.0f;
    float maxTorqueScale = 1.233f;
    float throttle = 0;
    float throttleTarget = 0;
    float clutch = 0;
    float acceleratorSpeed = 0.0075f;
    // Set by a load that found the pedal held: the next press sets the
    // throttle at once (the record holds none).
    int32_t throttleLost = 0;
    float* ratios = nullptr;       // owned: nRatios entries, reverse gears first
    int32_t nRatios = 0;
    float* torqueCoefs = nullptr;  // owned: 6
    cPhysVehicle* owner = nullptr; // not owned

    // The driven intact wheels' mean spin (rad/s), the differential's
    // ratio for the traction type, and the engine speed a ratio index's
    // gear gives for a spin; the torque out at the wheels in a ratio
    // index's gear at the clutch, throttle and engine torque it has now.
    float MeanDrivenSpin() const;
    float FinalRatio() const;
    float WheelRpm(int index, float spin) const;
    float OutputTorque(int index) const;

protected:
    // The base update's in-gear part (no gear change).
    void UpdateInGear(int index);
};

// A gearbox that shifts by itself while driving forward.
class cPhysGearboxAutomatic : public cPhysGearbox
{
public:
    // Below this engine speed it shifts down (once the clutch is half in).
    static constexpr float kShiftDownRpm = 1750.0f;
    void Update() override;
    ~cPhysGearboxAutomatic() override = default;
};

// Any value but 0 means manual: a fixed int base keeps every value the
// host passes a valid one.
enum eGearboxType : int
{
    GEARBOX_AUTOMATIC = 0,
    GEARBOX_MANUAL = 1,
};

// A differential: splits an input torque between two outputs.
struct cPhysDifferential
{
    int32_t locked = 0;
    float input = 0;
    float output0 = 0;
    float output1 = 0;
    float weight0 = 0;
    float weight1 = 0;

    // Locked: half and half. Unlocked: each output grows with the other
    // side's weight; both weights 0 split half and half.
    void SplitTorque();
};

// The winch: a cable from a mount on the parent vehicle to a hook point,
// fixed in the world or on a hooked object.
class cPhysWhinch
{
public:
    cPhysWhinch() = default;
    virtual ~cPhysWhinch() = default;
    cPhysWhinch(const cPhysWhinch&) = default;
    cPhysWhinch& operator=(const cPhysWhinch&) = default;

    // The winch keeps nothing in a saved game.
    virtual int Load(cByteStream*) { return 1; }
    virtual int Save(cByteStream*) { return 1; }

    void SetWhinchPosition(const tVect3& p) { mountPos = p; }
    void SetParent(cPhysicsObject* p) { parent = p; }
    // p: local to o when there is one, else a world point.
    void Tie(const tVect3& p, cPhysicsObject* o)
    {
        hookPoint = p;
        hooked = o;
    }
    void SetPower(float p) { power = p; }
    float GetPower() const { return power; }
    const tVect3& GetHookedPos() const { return hookedPos; }
    // The cable force of one step: a fixed hook pulls the parent by power x
    // the cable; a hooked object is pulled toward the winch beyond 6 units
    // and pushed away inside them (none while it lies at the winch); while
    // that force wakes the object, the parent is kept awake too.
    void Update();

    tVect3 hookPoint = tVect3(0, 0, 0);
    tVect3 mountPos = tVect3(0, 0, 0);    // local to the parent
    tVect3 hookedPos = tVect3(0, 0, 0);   // world
    tVect3 whinchPos = tVect3(0, 0, 0);   // world
    tVect3 cable = tVect3(0, 0, 0);
    float power = 5.0f;
    cPhysicsObject* parent = nullptr;     // not owned
    cPhysicsObject* hooked = nullptr;     // not owned
};
