#pragma once
// cPhysVehicle: a wheeled vehicle (physics object type 10). Its implementation
// body (cPhysObjVehicle) is the hull; around it the vehicle owns one wheel and
// one suspension per wheel, a winch, an engine with gearbox, three
// differentials, the hull's collision boxes, the per-axle geometry and a
// stack of recent valid positions.
//
// A vehicle has exactly 4 wheels: 0 and 1 the front axle, 2 and 3 the rear;
// even wheels one side, odd the other. A host builds one as:
//   cPhysVehicle* car = snew<cPhysVehicle>();
//   car->SetNumWheels(4);
//   car->Create();
//   car->SetPosTire(i, p); car->SetPosSpring(i, q);       // hull at the origin
//   car->SetSuspInitLength(rest, bump, max); car->SetSuspConst(k, d);
//   car->SetBascHeight(h); car->SetBascLen(l); car->SetCollBoxes(boxes, 2);
//   car->SetPosition(where);
//   manager.AddObject(car, ...);                             // stepped by the manager
#include <cstdint>

#include "core/dynamic_stack.h"
#include "math/aabb.h"
#include "math/box.h"
#include "math/matrix.h"
#include "physics/phys_vehicle_parts.h"
#include "physics/physics_object.h"

// A snapshot of the hull body.
struct tVehicleBodyState
{
    tVect3 position;
    tVect3 linearSpeed;
    tVect3 angularSpeed;
    m3x3 orientation;
    m3x3 axes;              // rows: the body's right, up and forward axes
    int32_t levelFromGround;
    m3x3 inertia;
    m3x3 invInertiaWorld;
};

// Control flags (cPhysVehicle::control).
enum : uint8_t
{
    VEH_HAND_BRAKE = 0x01,
    VEH_WHINCH_HOOKED = 0x02,
    VEH_AABB_CACHED = 0x04,
    VEH_AUTOMATIC = 0x08,
    VEH_BRAKING = 0x10,
    VEH_ACCELERATING = 0x20,
    VEH_FRONT_RIGID = 0x40,
    VEH_REAR_RIGID = 0x80,
};

// Assist flags (cPhysVehicle::assists): fitted and working bits.
enum : uint8_t
{
    VEH_ABS = 0x01,
    VEH_ABS_ON = 0x02,
    VEH_HDC = 0x04,
    VEH_HDC_ON = 0x08,
    VEH_ETC = 0x10,
    VEH_ETC_ON = 0x20,
};

// Traction types.
enum : uint32_t
{
    VEH_TRACTION_FRONT = 0x11,
    VEH_TRACTION_REAR = 0x12,
    VEH_TRACTION_ALL = 0x24,
    VEH_TRACTION_ALL_LOW = 0x28,
};

// The one wheel count a vehicle supports, and the most hull boxes a saved
// vehicle may carry.
constexpr unsigned VEH_WHEELS = 4;
constexpr int VEH_MAX_SAVED_BOXES = 64;

class cPhysVehicleHull : public cPhysicsObject
{
public:
    ~cPhysVehicleHull() override = default;
};

class cPhysVehicle : public cPhysicsObject
{
public:
    // A type-10 object with the defaults and no wheels.
    cPhysVehicle();
    ~cPhysVehicle() override;
    // A vehicle owns its parts: it is never copied.
    cPhysVehicle(const cPhysVehicle&) = delete;
    cPhysVehicle& operator=(const cPhysVehicle&) = delete;

    // ---- overrides of the physics object -----------------------------------
    _tBox* GetBoundingBox() override;
    // The hull to p, every intact wheel moved by p (placing is done once,
    // from the origin).
    void SetPosition(const tVect3& p) override;
    using cPhysicsObject::SetPosition;
    void Draw() override;
    int TestStop() override;
    // 1 while its running engine's clutch still comes in after a shift (or
    // its making): the car is not still, as its gearbox moves on.
    int ClutchComingIn() const;
    // The vehicle record (phys_vehicle_record.cpp). Load refuses a record
    // whose counts or sizes do not fit the bytes left (a PHYS log line, 0,
    // the vehicle unchanged).
    int Load(cByteStream* s) override;
    int Save(cByteStream* s) override;
    using cPhysicsObject::Load;
    using cPhysicsObject::Save;
    void Update(float dt) override;
    void ComputeForcesAndTorques() override;
    void Integrate(float dt) override;

    // ---- the vehicle's own -----------------------------------------------
    virtual void FillAABB(tAABB& b);
    // Places the collision boxes on the hull. A vehicle without boxes of
    // its own uses the manager's geometric box.
    virtual void UpdateCollModel();
    virtual int MarkValidPosition();
    virtual void ComputeTraction(unsigned wheel, float torque, int& spinning);
    // The wheels' ground rays and the hull and bump-stop contacts, handed to
    // the manager.
    virtual void TestCollisions();
    using cPhysicsObject::SolveColisions;
    virtual tVect3 SolveColisions(cPhysicsObject* other, _tColision& col, tVect3& surfaceSpeed);
    // The manager's answer to a contact: a suspension's bump-stop record is
    // answered by SolveBumpStop, anything else as the physics object does.
    tVect3 SolveColisions(cPhysicsObject* other, _tColision& col, const tVect3& surfaceSpeed) override;
    // The suspension whose bump-stop record col is (its point the mount
    // point the record was made at), or -1.
    int BumpStopOf(const _tColision& col) const;
    // A bump stop bears the hull through its wheel, as the ground bears the
    // wheel: the approach along the ground's normal is stopped at the mount
    // point with a push along that normal only, with no rub along the
    // ground and no rebound.
    void SolveBumpStop(unsigned i, _tColision& col);
    // A tyre that grips (its side speed at most 0.1 m/s) pushes against the
    // hull's speed across the wheel where it pushes (across: the unit line
    // along the ground across it; lever: the push's point from the hull's
    // centre) by its grip (push: the full push for a speed along across, in
    // the body's units), but no harder than stops its share of that speed
    // in the step, the hull's turn and every other force of the step
    // counted: the n gripping tyres together never reverse it (ground: the
    // wheel's ground normal; the speed is measured level with it). (side: the
    // mount's side speed, which alone orients a push on a hull never
    // stepped.) A full push whatever the speed reversed a light car's side
    // speed every step and, with the one-sided creep removal of its step,
    // walked it sideways under the least force.
    struct tSideGrip
    {
        tVect3 push, lever, across, ground;
        float side;
    };
    void ApplySideGrip(const tSideGrip* grips, unsigned n);
    // The hold of a vehicle that coasts and has all but stopped (rolling no
    // faster than a body still enough to sleep): the load its wheels bear
    // (N) times a small coefficient, against the hull's roll along the
    // ground (ground: the sum of the wheels' ground normals), and no more
    // than stops that roll in the step. A faster coast is the free wheels',
    // and so is a roll the step's forces besides its drag (the body's
    // units) pull along harder than the hold bears: a grade of 0.2% or more
    // rolls the car from rest as if it had no hold.
    void ApplyRollingResistance(const tVect3& ground, float load, const tVect3& drag);
    // Wheels, suspensions, winch, gearbox and differentials for the wheel
    // count; earlier ones are freed.
    virtual void Create();
    // After a load: each axle's camber offset (not in the record) learnt
    // from how its wheels were turned when it was saved, with the axle's
    // camber factor as the vehicle has it; otherwise its wheels would take
    // the offset of a vehicle never set up, lying on their sides.
    void LearnCamber();
    // The hull's up when the last step placed the mounts (from where it
    // placed them), else its up now.
    tVect3 UpBefore() const;
    // A wheel's camber angle (degrees) on its axle's direction e, with the
    // camber offset given: the lean the camber factor gives, plus offset
    // and 90; CamberLean is that lean alone.
    float CamberLean(int axle, const tVect3& e, const tVect3& right) const;
    float CamberAngle(int axle, const tVect3& e, const tVect3& right, float offset) const;
    // Wheel i's orientation: the spun basis, the steer, the camber angle
    // theta and the frame of its axle's direction e, in that order.
    m3x3 WheelTurn(unsigned i, const tVect3& e, float theta, const m3x3& spun) const;
    // After a load: each wheel's ground hit (not in the record), which the
    // next step's spring and bump stop bear on, cast again from its mount
    // by the first force pass (groundRaysLost).
    void RecastGroundRays();
    // After a load: the plane contact each bump stop that held the hull in
    // its last step gave it (not in the record).
    void HoldOnBumpStops();
    // How far the push-out of its bump stops moved the hull in its last
    // step, from where that step's tests found it.
    tVect3 StopsLift() const;
    // Only 4 is accepted (another count logs an error and changes nothing);
    // the per-axle arrays are made anew, zeroed.
    virtual void SetNumWheels(unsigned n);
    virtual void SetEngineTorqueCoeffs(int keep, const float* c);
    virtual unsigned GetNumWheels() { return nWheels; }
    virtual cPhysVehicleHull* GetBody() { return hull; }
    virtual cPhysWheel* GetWheel(int i);
    virtual cPhysSuspension* GetSusp(int i);
    virtual void AddToManager() {}
    virtual void ComputePosSpring() {}
    virtual void ComputePosTire() {}
    virtual void PressAcceleration(float v);
    virtual void PressBrake(float v);
    virtual void HandBrake(int on);
    virtual int Reset();

    // ---- queries and small operations --------------------------------------
    m4x4 GetWheelTM(unsigned i);
    tAABB& GetAABB();
    void SetAxleState(int front, int rear);
    void SetAxleParams(int axle, float factor, float offset);
    void LockDifferential(int i);
    void LockDifferential(int i, int on);
    float GetBrakingSpace();
    void Dump() {}
    // The drag vectors for the hull velocity v.
    void ComputeAirDrag(tVect3& out, const tVect3& v);
    void ComputeMechanicalDrag(tVect3& out, const tVect3& v);
    // Equal spin on the two wheels of a locked axle while driving in gear.
    void AdjustWheelsSpeed();
    // The hull's axes: rows 0, 1 and 2 of its orientation.
    // A load's derivation of the drive the record does not hold.
    void DeriveDrive();
    tVect3 HullAxis(int row) const;

    // ---- accessors ----------------------------------------------------------
    void SetMaxSteerAngle(float a) { maxSteerAngle = a; }
    float GetMaxSteerAngle() const { return maxSteerAngle; }
    void SetSteeringSpeed(float v) { steeringSpeed = v; }
    float GetSteeringSpeed() const { return steeringSpeed; }
    void SetRollingFactor(float v) { rollingFactor = v; }
    float GetRollingFactor() const { return rollingFactor; }
    void SetEnginePower(float v) { enginePower = v; }
    float GetEnginePower() const { return enginePower; }
    void SetDiffRatio(const float* r)
    {
        for (int i = 0; i < 3; ++i)
            diffRatio[i] = r[i];
    }
    const float* GetDiffRatio() const { return diffRatio; }
    cPhysDifferential* GetDifferential(int i) { return i >= 0 && i < 3 ? differentials[i] : nullptr; }
    float GetRPM() const { return rpm; }
    float GetSteeringAngle() const { return steerAngle; }
    uint32_t GetTractionType() const { return tractionType; }
    void SetTractionType(uint32_t t);

    int GetABSState() const { return (assists & VEH_ABS_ON) ? 1 : 0; }
    int GetHDCState() const { return (assists & VEH_HDC_ON) ? 1 : 0; }
    int GetETCState() const { return (assists & VEH_ETC_ON) ? 1 : 0; }
    int HasABS() const { return (assists & VEH_ABS) ? 1 : 0; }
    int HasHDC() const { return (assists & VEH_HDC) ? 1 : 0; }
    int HasETC() const { return (assists & VEH_ETC) ? 1 : 0; }
    void SetABS(int on);
    void SetHDC(int on);
    void SetETC(int on);
    int IsBraking() const { return (control & VEH_BRAKING) ? 1 : 0; }
    void SetGearboxType(eGearboxType t);
    eGearboxType GetGearboxType() const { return (control & VEH_AUTOMATIC) ? GEARBOX_AUTOMATIC : GEARBOX_MANUAL; }

    tRayHitInfo* GetCollisionInfo(unsigned i);
    int GetTerrainMaterial(unsigned i);
    int GetWheelCollStat(unsigned i);
    tVect3 GetTraction(unsigned i);
    tVect3 GetWheelSpd(unsigned i);
    int GetResetStatus();

    void SetBascLen(const float* l);
    void SetBascHeight(const float* h);
    void GetBascLen(float* out, int& count, int max);
    void GetBascHeight(float* out, int& count, int max);
    void SetCollBoxes(const _tBox* boxes, int count);
    void AddCollBox(const _tBox& box);
    void ClearCollBoxes();
    void SetPosTire(unsigned i, const tVect3& p);
    void SetPosSpring(unsigned i, const tVect3& p);
    void GetPosTire(unsigned i, tVect3& out);
    void GetPosSpring(unsigned i, tVect3& out);

    void SetSteerAngle(float a);
    void Steer(float d);
    void NullSteer() { steerTarget = 0; }

    void SetSuspInitLength(float rest, float bumpStop, float maximum);
    void SetSuspConst(float spring, float damper);
    void GetSuspInitLen(float* out, int& count, int max);

    void SetTireQuality(int i, float q);
    void SetTireQuality(float q);
    float GetTireQuality();
    void BreakWheel(int i);

    void WhinchHook(const tVect3& p, cPhysicsObject* o);
    void WhinchUnhook() { control &= uint8_t(~VEH_WHINCH_HOOKED); }
    void SetWhinchPower(float p);
    float GetWhinchPower();

    // Engine and gears (forwarded to the gearbox).
    void GearUp();
    void GearDown();
    int GetCurGear();
    float* GetGearRatio();
    void SetGearRatios(const float* r);
    void SetMaxGearboxRpm(float v);
    float GetMaxGearboxRpm();
    void SetMinGearboxRpm(float v);
    float GetMinGearboxRpm();
    void SetGearboxRedLine(float v);
    void Nitro();
    void SetTorqueScale(float v);
    float GetTorqueScale();
    void SetMaxEngTorque(float v);
    float GetMaxEngTorque();
    void SetAcceleratorSpd(float v);
    float GetAcceleratorSpd();
    void EngineStart();
    // Stops the engine and lets the accelerator go: the vehicle no longer
    // accelerates until it is pressed again with the engine running.
    void EngineStop();
    int EngineIsStarted();
    void EngCaps(int n, float* torque, float* power);

    // The hull's snapshot and its restoring (recovery).
    void GetBodyState(tVehicleBodyState& s) const;
    void RestoreBodyState(const tVehicleBodyState& s);
    int IsNearBodyState(const tVect3& p, const tVehicleBodyState& s) const;
    int HullFrozen() const;
    // The record's size at p (left bytes there), or 0 when its counts or
    // sizes do not fit.
    static unsigned RecordSize(const uint8_t* p, unsigned left);

    // ---- fields ---------------------------------------------------------------
    cPhysWheel** wheels = nullptr;            // owned
    cPhysSuspension** suspensions = nullptr;  // owned
    cPhysVehicleHull* hull = nullptr;         // never filled
    cPhysWhinch* whinch = nullptr;            // owned
    tVect3* tireOffsets = nullptr;            // owned
    tVect3* springOffsets = nullptr;          // owned
    tVect3* traction = nullptr;               // owned
    unsigned nWheels = 0;
    float steerTarget = 0;
    float steerAngle = 0;
    float maxSteerAngle = 25.0f;
    float steeringSpeed = 0.01f;
    tVect3* axleCentres = nullptr;            // owned: nWheels / 2
    float* axleHeights = nullptr;             // owned
    float* axleHalfLengths = nullptr;         // owned
    float rpm = 0;
    uint8_t control = 0;
    uint8_t assists = 0;
    float rollingFactor = 0.75f;
    float brakeValue = 0;
    float enginePower = 0.5f;
    float diffRatio[3] = {0, 0, 0};
    float validTimer = 0;
    cPhysGearbox* gearbox = nullptr;          // owned
    cPhysDifferential* differentials[3] = {nullptr, nullptr, nullptr};   // owned
    float camberFactor[2] = {0, 0};
    float camberOffset[2] = {0, 0};
    cDynamicStack<tVehicleBodyState>* validPositions = nullptr;   // owned, capacity 10
    uint32_t drawMask = 0;
    int32_t groundRaysLost = 0;   // 1 from a load until the ground rays are cast again
    uint32_t tractionType = 0;
    tAABB aabb{};
    // The hull's collision boxes: collBoxes is the array in use (the
    // vehicle's own boxes, or the manager's geometric box when it has none).
    int nCollBoxes = 0;
    _tBox* collBoxes = nullptr;       // not owned
    int nOwnBoxes = 0;
    _tBox* ownBoxes = nullptr;        // owned
    tVect3* boxOffsets = nullptr;     // owned: nOwnBoxes

private:
    void FreeParts();
    void FreeAxles();
};
