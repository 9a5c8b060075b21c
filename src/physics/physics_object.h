#pragma once
// cPhysicsObject: the game-facing physics object. The host, the entities
// and the physics manager hold these and never see the simulation body
// behind them (a cPhysObj of the kind chosen by the object type). Almost
// every operation forwards to that body; forces and masses given here are
// scaled by 0.1 on the way. The facade adds the manager binding, the
// collision switches and priority, the owning entity and callback, the
// shape and its volume, the movement commands, path following and the
// saved record.
//
//   cPhysicsObject box(10.0f, 0.5f, 0.5f, 0.5f, 0);   // a 10 kg box, sizes 0.5
//   box.SetPosition(0, 2, 0);
//   box.TestAllColisions();
//   manager->AddObject(&box, 1);          // the manager binds and steps it
//   box.WalkForward(dir);                 // a command, applied by the manager
//
// Switch words (test, solve, ignore): bit 1 the world, 2 objects, 4
// movers; 7 means all, -8 none (the bits above the low three mark "none").
// Operations that reach the manager do nothing without one; an object gets
// one from the manager's AddObject, and SetPhysManager(null) is ignored.
#include <cstdint>
#include <cstdio>

#include "math/contact.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "physics/phys_manager.h"
#include "physics/phys_obj.h"

class cByteStream;
class cObjEntity;
class cPhysList;

// The shared movement speeds (m/s and coefficients) of every object.
struct tSpeeds
{
    float forwardSpeed;
    float backwardSpeed;
    float strafeSpeed;
    float jumpSpeed;
    float runCoef;
    float crouchRunCoef;
    float strafeRunCoef;
    float onAirCoef;
    float crouchCoef;
    float acceleration;
    float strafeAcceleration;
};

// The initial speeds: 3, 3, 1.5, 4.6, 2, 0.5, 2.66, 0.01, 0.3, 0.2, 0.2.
constexpr tSpeeds PHYS_DEFAULT_SPEEDS = {3.0f, 3.0f, 1.5f, 4.6f, 2.0f, 0.5f, 2.66f, 0.01f, 0.3f, 0.2f, 0.2f};

// Collision switch words.
enum : int32_t
{
    PHYS_COL_ALL = 7,
    PHYS_COL_NONE = -8,
    PHYS_COL_BSP = 1,
    PHYS_COL_OBJ = 2,
    PHYS_COL_MOV = 4,
};

// The collision callback: (callbackData, the collision).
typedef void (*tPhysColCallback)(void* data, void* colision);

class cPhysicsObject
{
public:
    // A box (cPhysParalelipiped of sides 2), type 4.
    cPhysicsObject();
    // A mover of that mass (unscaled), type 2.
    cPhysicsObject(float mass, int);
    // By type: 0 wall, 1 rolling band, 2 mover, 3 mover offered to
    // MakePlayer (which makes players of type 2 only), 4 box, 5 cylinder,
    // 6 sphere, 10 vehicle body. Any other type raises an engine error.
    cPhysicsObject(PhysObjType type, int player);
    // A sphere, a cylinder or a box of that mass and size; mass 0 builds a
    // wall that keeps the requested shape's geometric type.
    cPhysicsObject(float mass, float radius, int);
    cPhysicsObject(float mass, float radius, float height, int);
    cPhysicsObject(float mass, float x, float y, float z, int);
    // Not copyable: a copy would share the body, the lists and the points.
    cPhysicsObject(const cPhysicsObject&) = delete;
    cPhysicsObject& operator=(const cPhysicsObject&) = delete;

    // The manager's box record of this object, or null.
    virtual _tBox* GetBoundingBox();
    // 1 when off the ground for at most n consecutive steps.
    virtual int OnGroundState(unsigned int n);
    // Lists, switches and defaults; the body's Build(objType); the commands reset.
    virtual void Init();
    virtual void InitSpeeds();
    virtual void Freeze();
    virtual void Unfreeze();
    // Does not take the object out of its manager: the manager removes it first.
    virtual ~cPhysicsObject();

    // ---- forces: scaled by 0.1; each wakes the object unless said otherwise --
    virtual void AddInstForceLocal(const tVect3& f);
    virtual void AddInstForceLocal(const tVect3& f, const tVect3& p);
    // Wakes only when activate is nonzero.
    virtual void AddInstForce(const tVect3& f, int activate);
    // Nothing at all for a force shorter than 0.02.
    virtual void AddInstForce(const tVect3& f);
    virtual void AddInstForce(const tVect3& f, const tVect3& p, int activate);
    virtual void AddInstForce(const tVect3& f, const tVect3& p);
    // The id of the permanent force, -1 when not taken.
    virtual int AddPermForceLocal(const tVect3& f);
    virtual int AddPermForceLocal(const tVect3& f, const tVect3& p);
    virtual int AddPermForce(const tVect3& f);
    virtual int AddPermForce(const tVect3& f, const tVect3& p);
    // Unscaled.
    virtual void ModifyPermForce(int id, const tVect3& f, const tVect3& p);
    virtual void ModifyPermForce(int id, const tVect3& f);

    // ---- switches ------------------------------------------------------------
    virtual void TestAllColisions();
    virtual void TestBspColisions();
    virtual void TestObjColisions();
    virtual void TestMovColisions();
    virtual void DontTestAllColisions();
    virtual void DontTestBspColisions();
    virtual void DontTestObjColisions();
    virtual void DontTestMovColisions();
    virtual void SolveAllColisions();
    virtual void DontSolveAllColisions();
    virtual void IgnoreAllColisions();
    virtual void IgnoreBspColisions();
    virtual void IgnoreObjColisions();
    virtual void IgnoreMovColisions();
    virtual void DontIgnoreAllColisions();
    virtual void DontIgnoreBspColisions();
    virtual void DontIgnoreObjColisions();
    virtual void DontIgnoreMovColisions();

    // ---- state (unscaled; each wakes the object) -----------------------------
    virtual void SetLinearSpeed(float x, float y, float z);
    virtual void SetLinearSpeed(const tVect3& v);
    virtual void SetAngularSpeed(float x, float y, float z);
    virtual void SetAngularSpeed(const tVect3& w);
    virtual void SetPosition(float x, float y, float z);
    // The first placement (from the origin) also fills both saved states.
    virtual void SetPosition(const tVect3& v);
    virtual void SetOrientation(float x, float y, float z);
    // Movers and cylinders are never turned (and this form leaves them alone).
    virtual void SetOrientation(const m3x3& m);
    // A rotation vector; movers and cylinders stay unturned.
    virtual void SetOrientation(const tVect3& r);
    // The body's mass becomes 0.1 m.
    virtual void SetMass(float m);
    virtual void AddSupplMass(float m);
    virtual void SetState();
    virtual void Draw();
    virtual void Return2PrevPosition();
    virtual void ActivateObject();
    virtual void ForceActivate();
    // ForceActivate's waking alone, for the manager's own wakes (a support
    // that goes or starts, a body put back): the body is not counted as
    // acted on, so its touches in the step wake no sleeper beyond what they
    // move.
    void Wake();
    virtual void DeactivateObject(int);
    virtual void ForceDeactivateObject(int n);
    // Acts on movers (type 2) only; 0 clears the player flag.
    virtual void MakePlayer(int flag);
    virtual void SetFrictionCoef(float c);
    virtual void SetBodyFrictionCoef(float c);
    virtual void AddImpulse(float x, float y, float z, const tVect3& arm);
    virtual void AddImpulse(const tVect3& impulse, const tVect3& arm);
    virtual void ResetLevelFromGround();
    virtual int IsCrushed();
    // Permanent force i (0-3), else zero.
    virtual tVect3 GetForce(int i);
    // Cancels (1) or restores (0) the weight.
    virtual void Fly(int on);
    virtual void NoClip(int on);
    virtual int IsInActiveList();
    // 1 at once when the solve word is "none"; else the body's answer.
    virtual int TestStop();
    virtual int GetPhysManagerIndex();
    // Binds object and lists to m; null is ignored.
    virtual void SetPhysManager(cPhysManager* m);
    virtual void SetGeometricType(PhysObjType t);
    // Sizes: box half extents, cylinder radius and half height, sphere radius.
    virtual void SetDimensions(const tVect3& v);
    virtual void SetDimensions(float x, float y, float z);
    // Solved by the body of the lower priority (this one on a tie); the
    // returned vector is depth x normal after the solve.
    virtual tVect3 SolveColisions(cPhysicsObject* other, _tColision& col, const tVect3& surfaceSpeed);
    virtual tVect3 GetBBox();
    // volume from the sizes; the manager's geometric object follows them.
    virtual void ModifyBBox(tVect3& v);
    // Box inertia of a movable mover with a box shape.
    virtual void SetInertia();
    // ---- the saved record (physics_object_record.cpp) ------------------------
    // A short record raises an engine error and changes nothing.
    virtual int Load(cByteStream* s);
    // Reads nothing; 1.
    virtual int Load(FILE* f);
    virtual int Save(cByteStream* s);
    // What fwrite reports: 1 written, 0 failed.
    virtual int Save(FILE* f);
    // ---- the step ------------------------------------------------------------
    virtual void Update(float dt);
    virtual void ComputeForcesAndTorques();
    virtual void Integrate(float dt);
    virtual void Start();
    virtual void Stop();
    virtual void TakeNoDamage();
    virtual void TakeDamage();
    // ---- commands (physics_object_commands.cpp) ------------------------------
    virtual void UserStop();
    virtual void ForceStop();
    // Once per manager step: a velocity added to the object's speed.
    virtual void Move(const tVect3& velocity);
    virtual void WalkForward(const tVect3& d);
    virtual void WalkBackward(const tVect3& d);
    virtual void WalkStrafeLeft(const tVect3& d);
    virtual void WalkStrafeRight(const tVect3& d);
    virtual void RunForward(const tVect3& d);
    virtual void RunBackward(const tVect3& d);
    virtual void RunStrafeLeft(const tVect3& d);
    virtual void RunStrafeRight(const tVect3& d);
    virtual void Jump(const tVect3& d);
    virtual void Crouch();
    virtual void StandUp();
    virtual void Idle();
    // ---- path following (physics_object_path.cpp) ---------------------------
    virtual void UpdateMovement();
    // Heading of moveDir in degrees: 0 along +z, 90 along +x.
    virtual float GetAIOrientation();
    // Horizontal unit direction to the current point; zero without a path.
    virtual void GetForwardDir(tVect3& out);
    virtual int GetMoveType();
    virtual void SetMoveType(int t);
    virtual void WalkForward2(tVect3* pts, int n);
    virtual void RunForward2(tVect3* pts, int n);
    virtual void WalkBackward2(tVect3* pts, int n);
    virtual void RunBackward2(tVect3* pts, int n);
    virtual void WalkStrafeLeft2(tVect3* pts, int n);
    virtual void RunStrafeLeft2(tVect3* pts, int n);
    virtual void WalkStrafeRight2(tVect3* pts, int n);
    virtual void RunStrafeRight2(tVect3* pts, int n);
    virtual int GetColisionSolvePriority();

    // ---- plain members --------------------------------------------------------
    void AddUserPerForce(tPhysUserForce fn, void* data);
    void SetWaterFrictionCoef(float c);
    float GetWaterFrictionCoef();
    void SetCallBack(tPhysColCallback fn, void* data, int flags);
    void SetArchimedicCoefficient(const float& c);
    void SetColLOD(unsigned n) { colLOD = n; }
    void ComputeTotalImpulseReceived();
    int IsOnGround();
    int FalledOnGround();
    int IsPlayer();
    cPhysManager* GetPhysManager() const { return physManager; }
    float GetReceivedImpulse();
    void ResetReceivedImpulse();
    int GetIndex();
    int ReachedDestination();
    void SetEntity(cObjEntity* e) { entity = e; }

    // The body's flags and the water level of its last water test.
    uint32_t GetStateFlags() const { return physObj ? physObj->flags : 0; }
    void SetStateFlags(uint32_t f)
    {
        if (physObj)
            physObj->flags = f;
    }
    float GetWaterLevel() const { return physObj ? physObj->waterLevel : 0.0f; }
    void SetWaterLevel(float level)
    {
        if (physObj)
            physObj->waterLevel = level;
    }

    // The speed setters: a value outside its range leaves the field alone.
    static void SetForwardSpeed(float v);
    static void SetBackwardSpeed(float v);
    static void SetStrafeSpeed(float v);
    static void SetJumpSpeed(float v);
    static void SetRunCoef(float v);
    static void SetCrouchRunCoef(float v);
    static void SetStrafeRunCoef(float v);
    static void SetOnAirCoef(float v);
    static void SetCrouchCoef(float v);
    // Above either walking speed: the larger of the two.
    static void SetAcceleration(float a);
    static void SetStrafeAcceleration(float a);

    static tSpeeds speed;
    static int32_t colPriority[11];
    static int32_t initedSpeeds;

    // ---- members ----------------------------------------------------------------
    cPhysObj* physObj = nullptr;          // owned
    cPhysManager* physManager = nullptr;  // not owned
    cPhysList* objList1 = nullptr;        // owned
    cPhysList* objList2 = nullptr;        // owned
    cObjEntity* entity = nullptr;         // not owned
    PhysObjType objType = PhysObjType(4);
    int32_t geometricType = 0;
    int32_t testFlags = PHYS_COL_NONE;
    int32_t solveFlags = PHYS_COL_ALL;
    int32_t ignoreFlags = PHYS_COL_NONE;
    float speedFactor = 1.0f;
    float forward = 0, backward = 0, strafeLeft = 0, strafeRight = 0, run = 0, jump = 0;
    float crouch = 1.0f;
    tVect3 commandDir = tVect3(0, 0, 0);
    float curForwardSpeed = 0, curBackwardSpeed = 0, curStrafeLeftSpeed = 0, curStrafeRightSpeed = 0;
    tVect3 userVelocity = tVect3(0, 0, 0);
    tVect3 dimensions = tVect3(0, 0, 0);
    float volume = 0.0f;
    uint32_t colLOD = 0;
    int32_t callbackFlags = 1;
    void* callbackData = nullptr;
    tPhysColCallback callback = nullptr;
    uint32_t stepsOffGround = 0;
    tVect3* positionPtr = nullptr;
    tVect3 moveVector = tVect3(0, 0, 0);
    tVect3* points = nullptr;             // owned, tracked allocation
    tVect3 moveDir = tVect3(0, 0, 0);
    int32_t curPoint = -1;
    int32_t numPoints = 0;
    int32_t maxPoints = 0;
    int32_t moveType = 0;
    int32_t colisionSolvePriority = 0;

private:
    // Builds the body of a constructor; null and an engine error for a type
    // the facade cannot build.
    void Construct(cPhysObj* body, PhysObjType type);
    int GetColisionSolvePriority(int) { return colisionSolvePriority; }
    void SetColisionSolvePriority();
    void InitColPriority() {}
    // Gives a box, cylinder or sphere body the sizes the object holds
    // (dimensions, as SetDimensions takes them); no sizes (all 0) and other
    // bodies are left as they are.
    void SizeBody();
    // ---- commands and paths ---------------------------------------------------
    // Stores d, clears the commands-taken flag and registers with the manager.
    void Commanded(const tVect3& d);
    // A walk or run command of one pair of opposite levels: level 1, the
    // opposite 0, run as given, the moveType bit added; nothing while either
    // level is held.
    void Directed(float& level, float& opposite, float running, int bit, const tVect3& d);
    void ClearCommands(int all);
    void InitMovement();
    void InitiateMovement();
    void CopyPoints(const tVect3* pts, int n);
    void ReallocPointsList(int n);
    void SetCommand();
    void ComputeMoveDir();
    void SetNextDestination();
    int ReachedCurrentDestination();
    // The common body of the eight path commands.
    void StartPath(tVect3* pts, int n, int type, void (cPhysicsObject::*command)(const tVect3&));
    void SetSwitch(int32_t& word, int32_t bit, int on) { word = on ? (word | bit) : (word & ~bit); }
};

// Free forms of the commands; the float is not used.
void USER_STOP(cPhysicsObject* o);
void USER_FORCE_STOP(cPhysicsObject* o);
void USER_MOVE(cPhysicsObject* o, const tVect3& v);
void USER_WALK_FORWARD(cPhysicsObject* o, const tVect3& d, float);
void USER_WALK_BACKWARD(cPhysicsObject* o, const tVect3& d, float);
void USER_WALK_STRAFE_LEFT(cPhysicsObject* o, const tVect3& d, float);
void USER_WALK_STRAFE_RIGHT(cPhysicsObject* o, const tVect3& d, float);
void USER_RUN_FORWARD(cPhysicsObject* o, const tVect3& d, float);
void USER_RUN_BACKWARD(cPhysicsObject* o, const tVect3& d, float);
void USER_RUN_STRAFE_LEFT(cPhysicsObject* o, const tVect3& d, float);
void USER_RUN_STRAFE_RIGHT(cPhysicsObject* o, const tVect3& d, float);
void USER_JUMP(cPhysicsObject* o, const tVect3& d, float);
void USER_CROUCH(cPhysicsObject* o, const tVect3& d, float);
void USER_STAND_UP(cPhysicsObject* o, const tVect3& d, float);
void USER_IDLE(cPhysicsObject* o, const tVect3& d, float);
void USER_WALK_FORWARD_TO(cPhysicsObject* o, tVect3* points, int n);
void USER_RUN_FORWARD_TO(cPhysicsObject* o, tVect3* points, int n);
void USER_WALK_BACKWARD_TO(cPhysicsObject* o, tVect3* points, int n);
void USER_RUN_BACKWARD_TO(cPhysicsObject* o, tVect3* points, int n);
void USER_WALK_STRAFE_LEFT_TO(cPhysicsObject* o, tVect3* points, int n);
void USER_RUN_STRAFE_LEFT_TO(cPhysicsObject* o, tVect3* points, int n);
void USER_WALK_STRAFE_RIGHT_TO(cPhysicsObject* o, tVect3* points, int n);
void USER_RUN_STRAFE_RIGHT_TO(cPhysicsObject* o, tVect3* points, int n);

// The launch velocity of length speed from origin that meets a target moving
// at targetVelocity: written to out with 0, or 1 with out untouched when no
// interception exists.
int HitMovingTarget(const tVect3& target, const tVect3& origin, const tVect3& targetVelocity, const float& speed,
                    tVect3& out);

// The saved record of one physics object: 868 bytes, little-endian, each
// field at its fixed offset (PHYS_REC_*), no header or version.
enum
{
    PHYS_REC_SIZE = 868,
    PHYS_REC_INDEX = 0,
    PHYS_REC_TYPE = 4,
    PHYS_REC_INV_MASS = 8,
    PHYS_REC_POSITION = 12,
    PHYS_REC_ORIENTATION = 24,
    PHYS_REC_AUX_BASIS = 60,
    PHYS_REC_INERTIA = 96,
    PHYS_REC_LINEAR_SPEED = 132,
    PHYS_REC_ANGULAR_SPEED = 144,
    PHYS_REC_PERM_COUNT = 156,
    PHYS_REC_PERM_FORCES = 160,
    PHYS_REC_INST_COUNT = 272,
    PHYS_REC_INST_FORCES = 276,
    PHYS_REC_TORQUE = 724,
    PHYS_REC_SPEEDS = 736,   // forward, backward, strafe, jump, run, strafe-run, on-air, crouch
    PHYS_REC_AXIS_X = 768,
    PHYS_REC_AXIS_Y = 780,
    PHYS_REC_AXIS_Z = 792,
    PHYS_REC_DIMENSIONS = 804,
    PHYS_REC_RESTITUTION = 816,
    PHYS_REC_FRICTION = 820,
    PHYS_REC_NORMAL_SPIN_KEEP = 824,
    PHYS_REC_TANGENT_SPIN_KEEP = 828,
    PHYS_REC_AIR_FRICTION = 832,
    PHYS_REC_RESERVED_FORCE = 836,
    PHYS_REC_WEIGHT_FORCE = 840,
    PHYS_REC_THIRD_FORCE = 844,
    PHYS_REC_FLAGS = 848,
    PHYS_REC_TEST = 852,
    PHYS_REC_SOLVE = 856,
    PHYS_REC_IGNORE = 860,
    PHYS_REC_COL_LOD = 864,
    PHYS_REC_FORCE_SIZE = 28,   // int id, force, application point
};

struct tPhysObjData
{
    // Leaves the bytes unset.
    tPhysObjData() {}
    // Every field from the object (the counts and the inertia included).
    tPhysObjData& operator=(const cPhysicsObject* o);
    void Dump() const {}

    uint8_t bytes[PHYS_REC_SIZE];
};
