#pragma once
// cPhysObj: the rigid body behind every game-facing physics object. It
// keeps its forces (permanent, instantaneous and user callbacks), integrates
// itself in fixed steps, answers collisions with world planes and with other
// bodies, and remembers its contacts to decide when it may come to rest.
//
//   cPhysObj box(1.0f, tVect3(0, 2, 0));       // weight from world.gravity
//   box.ComputeForcesAndTorques();
//   box.Integrate(0.01f);
//   box.SolveColisions(nullptr, col, nullVect); // a world contact
//   box.SetState();
//
// Units: metres, seconds, kilograms. Vectors are world vectors unless said
// otherwise; normals of a contact point into this object. The kinds of
// bodies derive from it and replace Init, Integrate, TestStop and the
// collision answers.
#include <cstdint>

#include "math/contact.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "physics/phys_basis.h"
#include "physics/phys_resting_impulse.h"

// Every bit of a physics object's flags, for the object physics and for the
// parts that read them.
enum : uint32_t
{
    PHYS_STATE_KEEP_SPEEDS = 0x1,         // speeds survive DeactivateObject; = constrained by a joint (set by the constraint's SetBodies)
    PHYS_STATE_FROZEN = 0x4,              // ComputeForcesAndTorques and Integrate do nothing
    PHYS_STATE_IN_WATER = 0x8,            // in water; the water test sets it with the water level
    PHYS_STATE_CAN_SWIM = 0x10,           // the object can swim
    PHYS_STATE_PLAYER = 0x20,             // a mover that plays by the player rules (set by MakePlayer)
    PHYS_STATE_ACTIVE = 0x40,             // simulated this step
    PHYS_STATE_KEEP_CONTACTS = 0x80,      // contacts survive ResetColisionParameters
    PHYS_STATE_MET_OBJECT = 0x100,        // met another object this step; = the state flag the picker copies
    PHYS_STATE_HIT_WALL = 0x200,          // a mover met a wall, a steep slope, a ceiling or a player's side
    PHYS_STATE_DAMAGE_ARMED = 0x400,      // normal impulses may add damage
    PHYS_STATE_COLLIDED = 0x800,          // collided this step
    PHYS_STATE_DESTINATION_REACHED = 0x1000,   // no movement command pending, or the path ended
    PHYS_STATE_FLYING = 0x2000,           // flying movement (set and cleared by Fly)
    PHYS_STATE_STOPPED = 0x4000,          // stopped by the facade; = the last Move was taken
    PHYS_STATE_HAS_GEOM_OBJECT = 0x8000,  // the manager built a geometric object for it
    PHYS_STATE_HAS_COL_MODEL = 0x10000,   // has a collision model (SetColModel); = an exact object of the pair search
    PHYS_STATE_COMMANDS_TAKEN = 0x40000,  // the movement commands were taken
    PHYS_STATE_PROJECT_MOVES = 0x80000,   // Move slides along the plane contacts
    PHYS_STATE_AIR_DRAG_SAVED = 0x100000, // the air drag is saved
};

// Flags of a new object: active, damage armed, stopped, commands taken.
constexpr uint32_t PHYS_OBJ_DEFAULT_FLAGS = 0x44440;

enum
{
    PHYS_MAX_PERM_FORCES = 4,
    PHYS_MAX_INST_FORCES = 16,
    PHYS_MAX_USER_FORCES = 4,
    PHYS_MAX_CONTACTS = 16,
    PHYS_MAX_BODIES_IN_CONTACT = 16,
    PHYS_MAX_RESTING_POINTS = 16,
};

// objType of the implementation kinds (the facade's object types).
enum : int32_t
{
    PHYS_OBJ_WALL = 0,
    PHYS_OBJ_ROLLING_BAND = 1,
    PHYS_OBJ_MOVER = 2,         // movers, players and elevators
    PHYS_OBJ_BOX = 4,
    PHYS_OBJ_CYLINDER = 5,
    PHYS_OBJ_SPHERE = 6,
    PHYS_OBJ_VEHICLE = 10,
};

// A box that overlaps a wall by at most this rests on it. The box-pair test
// once reported no overlap this shallow, so the plane answer's losses (speed
// kept 0.98, static friction, friction at one point under the face) met a
// box on a wall only every few steps; touching at every step, they held a
// box on any slope.
constexpr float PHYS_RESTING_OVERLAP = 0.01f;

// The fixed step the user force callbacks are told.
constexpr float PHYS_STEP = 0.01f;
// The y component of a normal above which a plane counts as ground (45 degrees).
constexpr float PHYS_GROUND_NORMAL_Y = 0.707107f;
// What of a box's speed a plane it meets leaves it, before the impulses.
constexpr float PHYS_PLANE_SPEED_KEEP = 0.98f;
// A pair's push-out lends the body it pushes off the other their normal as
// a plane when a plane the other holds lies this near it (dot product); the
// load derives the planes a step lent by the same rule.
constexpr float PHYS_LENDS_ALONG = 0.95f;
// Plane normals closer than this dot product are one plane: a body holds
// one record of them, along the normal met last.
constexpr float PHYS_SAME_NORMAL_DOT = 0.95f;
// What of a push steered off planes is left going into one, relative to the
// push, is a rounding, not a plane met; planes whose crease is shorter than
// it are one plane (SteeredOffPlanes).
constexpr float PHYS_CLIP_SLACK = 1e-4f;
// How deep the floor's answer to a box lying on it leaves the box in it, m:
// with a step's fall under its weight (a millimetre in a step of 0.01 s) it
// lies deeper than the world test's least depth (a millimetre) when it is
// tested next. A box found this deep was met by that answer.
constexpr float PHYS_FLOOR_SINK = 0.0015f;
// A box whose every axis is further than this from vertical leans (cos of
// 10 degrees); and the largest speed apart, m/s, at which a leaning pair
// still takes the leaning answer (the stop test's speed).
constexpr float PHYS_LEANING_TILT = 0.9848f;
constexpr float PHYS_LEANING_SPEED = 0.5f;
// cPhysObj::pairAnswer's flags.
constexpr int PHYS_PAIR_RESTING = 1;
constexpr int PHYS_PAIR_OTHER_ON_TOP = 2;
constexpr int PHYS_PAIR_UNDER_HELD = 4;
constexpr int PHYS_PAIR_ON_EDGE = 8;
constexpr int PHYS_PAIR_LEANING = 16;
// cos 45 degrees: a normal whose y lies above it is a floor for the collision
// rules of the object kinds.
constexpr float PHYS_FLOOR_NORMAL_Y = 0.70710677f;
inline bool PhysIsFloor(const tVect3& normal) { return normal.y > PHYS_FLOOR_NORMAL_Y; }

class cPhysObj;

// A force: id = its place in its list, force in world axes, applPoint
// relative to the centre of mass in world axes (zero: no torque).
struct tPhysForce
{
    int32_t id;
    tVect3 force;
    tVect3 applPoint;
};

// One contact of the current step.
struct tPhysContact
{
    int32_t prev;           // 1 carried over from an earlier step, 0 confirmed this step
    tVect3 normal;          // unit, away from the plane or body into this object
    float depth;
    tVect3 planePoint;      // as handed in by the solver
    tVect3 point;           // contact point, world
    int32_t otherIndex;     // objIndex of the other body, -1 a plane, -2 reset
    int32_t otherManager;   // its managerId (own for a plane)
    // A world plane a box was pushed out of (placed 1) lies at planeAt along
    // its normal; a plane lent by a body, or met by another shape, is not
    // placed.
    int32_t placed;
    float planeAt;
};

// A body touching at the end of the last active step.
struct tPhysBodyInContact
{
    int32_t index;          // -1 free (or a plane)
    tVect3 normal;
    int32_t manager;        // -1 free
};

// A user force callback: writes the force it adds into force (which starts
// at zero); scratch is a second zeroed vector it may use; dt is PHYS_STEP.
typedef void (*tPhysUserForce)(cPhysObj* object, float dt, tVect3& force, tVect3& scratch, void* context);

class cPhysObj : public cPhysState
{
public:
    // Each runs MainInit, takes its arguments (a mass of 0 is immovable),
    // then Init.
    cPhysObj();
    explicit cPhysObj(float mass);
    cPhysObj(float mass, const tVect3& position);
    cPhysObj(float mass, const tVect3& position, const tVect3& linearSpeed);
    ~cPhysObj() override;
    cPhysObj(const cPhysObj&) = delete;
    cPhysObj& operator=(const cPhysObj&) = delete;

    // ---- set-up -----------------------------------------------------------
    // Every default; creates the two saved states filled with this state.
    void MainInit();
    // mass from invMass; the weight (0, world.gravity * mass, 0) as a
    // permanent force (zero when immovable), then a reserved zero force.
    virtual void Init();
    virtual void Build(int type) { objType = type; }
    virtual void DumpContacts() {}
    virtual void DumpBodiesInContact() {}

    // ---- forces (phys_obj_forces.cpp) -------------------------------------
    // Appends a force longer than 0.001 while fewer than 16 are held (a full
    // list makes the point forms log a warning pair on PHYS); activate (1
    // in the forms without it) wakes the object. Between the manager's sum
    // of the body's forces and its integration (forcesSummed) the force
    // joins those sums too, so that it acts in the step about to be taken.
    virtual void AddInstForce(const tVect3& force, const tVect3& applPoint, int activate);
    virtual void AddInstForce(const tVect3& force, const tVect3& applPoint);
    virtual void AddInstForce(const tVect3& force, int activate);
    virtual void AddInstForce(const tVect3& force);
    virtual void AddInstForceLocal(const tVect3&) {}
    virtual void AddInstForceLocal(const tVect3&, const tVect3&) {}
    // The new id, or -1 with a warning pair when 4 are held; wakes the object.
    virtual int AddPermForce(const tVect3& force, const tVect3& applPoint);
    virtual int AddPermForce(const tVect3& force);
    virtual int AddPermForceLocal(const tVect3&) { return -1; }
    virtual int AddPermForceLocal(const tVect3&, const tVect3&) { return -1; }
    // id -1: nothing; outside 0-3: a warning pair; else overwrites and wakes.
    virtual void ModifyPermForce(int id, const tVect3& force, const tVect3& applPoint);
    virtual void ModifyPermForce(int id, const tVect3& force);
    // A force kept under an id: added when id is -1 (id then takes the new
    // one, -1 again when the list is full), else replaced.
    void PutPermForce(int32_t& id, const tVect3& force);
    // Up to four callbacks; the context given last serves them all.
    void AddUserPerForce(tPhysUserForce callback, void* context);
    virtual void ComputeTotalResultantOfInstantaneousForces();
    virtual void ComputeTotalResultantOfPermanentForces();
    virtual void ComputeTotalMomentumOfInstantaneousForces(const tVect3& point);
    virtual void ComputeTotalMomentumOfPermanentForces(const tVect3& point);
    // force = instant + permanent + what the callbacks write.
    virtual void totalResultantOfForces();
    // torque = the moments of both lists about point.
    virtual void totalMomentumOfForces(const tVect3& point);
    // Both totals (torque about the centre of mass); nothing when frozen.
    virtual void ComputeForcesAndTorques();
    virtual void ComputeLinearAcceleration(tVect3& out);
    virtual void ComputeAngularAcceleration(tVect3& out);
    // ComputeForcesAndTorques, then Integrate.
    virtual void Update(float dt);

    // ---- motion (phys_obj_motion.cpp) --------------------------------------
    // Semi-implicit Euler: speeds from the forces, five-decimal truncation,
    // speed limits, position, rotation; instantaneous forces dropped.
    virtual void Integrate(float dt);
    // Integrate's step without the frozen test.
    void IntegrateUnfrozen(float dt);
    virtual void SetMaxSpeeds(float linear, float angular);
    // Mode 0 limits both speeds' lengths; other modes do nothing.
    virtual void FilterSpeeds(int mode, float, float);
    virtual void Filter1(float& value, float limit);
    virtual void Filter2(tVect3& v, float limit);
    virtual void ApplyLinearAirFriction();
    virtual void ApplyAngularAirFriction();
    virtual void SetLinearSpeed(const tVect3& v);
    virtual void SetLinearSpeed(float x, float y, float z);
    virtual void SetAngularSpeed(const tVect3& w);
    virtual void SetAngularSpeed(float x, float y, float z);
    // Turns the body by the rotation vector (truncated to truncDigits).
    virtual void Rotate(const tVect3& rotation);
    virtual void Rotate(float scale, const tVect3& v);
    // invInertiaWorld from the inertia diagonal and the orientation; kept
    // as it is for an immovable body or a zero on the diagonal.
    virtual void SetInvInertia();
    // Rescales inertia and weight to the new mass; at most 0.00001 makes
    // the body immovable.
    virtual void SetMass(float m);
    virtual void Lock();
    virtual void Unlock();
    virtual void BackupState();
    // Saves the state; the state saved before becomes prevState.
    virtual void SetState();
    // Back to the pose of prevState (speeds unchanged).
    virtual void Return2PrevState();
    // Components of magnitude at most tolerance become 0.
    static void Truncate1(tVect3& v, float tolerance);
    static void Truncate2(float& value, float tolerance);
    // Keeps digits decimals (clamped to 0-9), cutting toward zero.
    static void Truncate4(float& value, int digits);
    static void Truncate5(tVect3& v, int digits);
    static void Truncate3(m3x3& m, int digits);

    // ---- world contacts (phys_obj_plane.cpp) -------------------------------
    virtual void SolveColisionWithPlane(_tColision& col, const tVect3& surfaceSpeed);
    // SolveColisionWithPlane's work: the speed multiplied by speedKeep on
    // contact, the restitution from PlaneRestitution; 1 when the contact
    // slid (friction applied), else 0.
    int SolvePlaneContact(_tColision& col, const tVect3& surfaceSpeed, float speedKeep);
    // The restitution of the plane contact being solved (contactArm set).
    virtual float PlaneRestitution(const tVect3&) { return restitution; }
    virtual void GetOutOfColisionWithPlane(_tColision& col, tVect3 planePoint);
    virtual void ApplyPenalty(const tVect3& normal, int transfer);
    virtual void ApplyColisionImpulse(const tVect3& impulse, int asForce, const tVect3& arm, int record);
    virtual void ApplyAbsoluteImpulse(float* magnitude, int kind, int);
    virtual void ComputeFrictionImpulse(const tVect3& normalImpulse, float dt, tVect3& out, const tVect3& tangent,
                                        const tVect3& slide, int& stopped);
    // ComputeFrictionImpulse's work with the coefficient already chosen: the
    // friction impulse over the step, cut so it just stops the slide.
    void FrictionImpulseWithCoef(float mu, const tVect3& normalImpulse, float dt, tVect3& out, const tVect3& tangent,
                                 const tVect3& slide, int& stopped);

    // ---- body contacts (phys_obj_body.cpp) ---------------------------------
    // other null: a world contact; else col.normal points from this body to other.
    virtual void SolveColisions(cPhysObj* other, _tColision& col, const tVect3& surfaceSpeed);
    virtual void GetOutOfColisionWithBody(_tColision& col, cPhysObj* other, int& thisBlocked, int& otherBlocked);
    virtual void SolveColisionAcording2ColisionPlanes(int thisBlocked, int otherBlocked, cPhysObj* other,
                                                      _tColision& col);
    virtual void ComputeColisionImpulse(const tVect3& normal, tVect3& out, const tVect3& surfaceSpeed);
    // The impulse (on this body, along -normal) that stops the pair's
    // approach at point, with restitution bodyRestitCoef; nothing for a pair
    // parting there. Each body is weighed as the push-out moves it: along
    // the part of the push its world planes let through (SteeredOffPlanes).
    virtual void ComputeB2BColisionImpulse(const tVect3& normal, const tVect3& point, tVect3& out, cPhysObj* other);
    // The push nearest to j that presses this body into none of the world
    // planes it touches (the planes take the rest): j itself, j on one
    // plane, on the crease of two, or none. Never longer than j, never
    // against it.
    tVect3 SteeredOffPlanes(const tVect3& j) const;
    // Gives this body a pair answer's impulse j at arm (from its centre):
    // its turn whole, its push off the world planes it touches
    // (SteeredOffPlanes), as the pair's push-out moves it.
    void ApplyPairImpulse(const tVect3& j, const tVect3& arm);
    // 1 when other's contact-point speed along col.normal is at least this one's.
    virtual int BodiesSeparating(cPhysObj* other, _tColision& col);

    // ---- resting box contacts (phys_obj_resting.cpp) -----------------------
    // 1 when this body answers its contact col with a wall as a resting
    // contact: it is a box, it lies on a patch (three support points or
    // more) and the two overlapped by at most PHYS_RESTING_OVERLAP when
    // found. An edge or a corner keeps the plane answer.
    int RestsOn(const _tColision& col, float overlap) const;
    // 1 when this box lies on the box under as a box resting on a box
    // (SolveRestingPair): on a patch, as RestsOn, or standing on an edge,
    // the two overlapped by at most PHYS_RESTING_OVERLAP (col as the pair
    // test found it).
    int LiesOnBox(const cPhysObj& under, const _tColision& col, float overlap) const;
    // The answer to a resting contact, col.normal pointing into this body and
    // the pair already pushed apart; surfaceSpeed is the wall's speed. The
    // approach is cancelled as against a plane, but with none of the plane
    // answer's losses: Coulomb friction of frictionCoef holds the box
    // against the slide its speed and its forces give it over the next step,
    // and the box bears on the patch it lies on under its centre.
    void SolveRestingContact(_tColision& col, const tVect3& surfaceSpeed);
    // 1 when this box lies still on the level's floor contact col (n up
    // into it): two of its corners or more (an edge it stands on, or its
    // face) within BOX_TOUCH_SLOP of its lowest along n, in it by at most
    // PHYS_RESTING_OVERLAP, the host not holding it at a speed, and the
    // slide its speed and forces give it over the next step within what its
    // friction holds, or the host pushing it, or a held or pushed box
    // driving it (pushedNow, holdDriven: it slides flat, at its own
    // coefficient). Then col
    // gets those corners as its support (the world test gives one point for
    // the patch, and a resting box met its face and its edges by turns),
    // and after them those up to kFloorMargin over the lowest (met only
    // once they would reach the floor within the step), floorCorner which
    // corner each is, and the box takes SolveLyingOnFloor.
    // Otherwise col is untouched: the plane answer stands for a box that
    // slides, tips, lands or is driven.
    int LiesStillOnFloor(_tColision& col, const tVect3& surfaceSpeed);
    // The answer to such a floor contact, as a solver's contact manifold
    // gives it: the floor bears on each corner of col's support (a contact
    // point each, its impulse never pulling), so a box loaded off its
    // centre, by what lies on it or by a push, leans on the corners that
    // carry the load and tips over an edge only once its load passes that
    // edge; a corner above the lowest is met only once it would reach the
    // floor within the step. The corners start from nothing, as at a
    // load's first step. The friction is SolveRestingOn's, level
    // with the centre, within the static friction the plane answer gives a
    // slow slide. The box is left in the floor by a millimetre and a half,
    // so that the world test finds it there at the next step (it finds a
    // corner only a millimetre in): put back flush, a box left the floor
    // every other step, free of its friction. acc keeps the impulses over
    // the step's passes, as a body pair's resting answer's: the first
    // answer fills it, RepeatLyingOnFloor answers again from it (nothing
    // when nothing met the box since).
    void SolveLyingOnFloor(_tColision& col, tPhysRestingImpulse* acc);
    void RepeatLyingOnFloor(const _tColision& col, tPhysRestingImpulse* acc);
    // A box the host pushes, lying on the floor of normal n under a stack of
    // loadKg: before anything on it is answered, the floor's friction that
    // stops its slide over the step, within what the whole stack's weight
    // bounds, is given first; its floor answer takes it as what it gave so
    // far (pushedFloorWarm).
    void GiveFloorFrictionFirst(const tVect3& n, float loadKg);
    // SolveLyingOnFloor's normal answer: the impulses on col's points (at
    // most 8), each stopping its point's approach to the surface moving at
    // surface, their totals kept in acc.
    void PressCorners(const _tColision& col, const tVect3& surface, tPhysRestingImpulse* acc);
    // The friction of the floor's face on col's points against the box's
    // turn about n, its total in acc->twist, within the static friction of
    // acc->normal at two thirds of the corners' mean reach (a solver's
    // friction at each corner resists that turn; one point under the
    // centre did not, and what leaned on a box spun it there).
    void TwistFriction(const _tColision& col, tPhysRestingImpulse* acc);
    // The resting answer itself, col.normal pointing into this box from what
    // it lies on and the two already apart. under is the box it lies on, or
    // null for a surface moving at surfaceSpeed (a wall). A movable under
    // that no plane holds (underHeld 0) takes the opposite impulses, the
    // normal one at the same point and the friction on the same line, and
    // its own speed and forces count in the slide; a held one is a surface
    // moving at its speed at the contact, unless the host drives it (it is
    // pushed or held at a speed): then it takes the opposite friction
    // through its centre and its centre's speed and forces over the next
    // step count, the host's push and hold taken as going on. On a box, one
    // lying with its centre over the patch keeps no rocking spin of its own.
    // With acc (a body pair's contact, answered over several passes), the
    // normal impulse and the friction are those of a solver iterating its
    // contacts: acc keeps their totals over this step's passes, each pass
    // applies only the change, and the totals stay bounded (the normal
    // one never pulls, the friction within frictionCoef times it). A later
    // pass may so take back what an earlier one gave. Without acc (a
    // wall's contact, answered once) the approach is cancelled outright.
    // onCorners (no under): the surface bears on col's points, as
    // SolveLyingOnFloor says; 2 when its force sums are still those the
    // entry test made (nothing has added a force since).
    void SolveRestingOn(cPhysObj* under, int underHeld, const _tColision& col, const tVect3& surfaceSpeed,
                        tPhysRestingImpulse* acc = nullptr, int onCorners = 0);
    // The resting answer to a box standing on one of its edges on another
    // box (col's two points, the edge's ends; col.normal up into this box):
    // the box under it bears on both ends at once, never pulling, as the
    // floor bears on a box's corners (PressCorners), the totals kept in
    // acc->corner[0..1]; the friction acts at the middle of their pressure,
    // within frictionCoef times their sum, and the ends are pressed again
    // after it. under takes the opposite impulses unless a plane holds it
    // (underHeld): then it is a surface moving at its own speed.
    void SolveRestingOnEdge(cPhysObj* under, int underHeld, const _tColision& col, tPhysRestingImpulse* acc);
    // SolveRestingOn's normal answer to this box lying on the box under
    // with its centre past the patch where their faces touch (patch: the
    // points where they touch, n up into this box), as across two boxes: at
    // most four of them spanning the patch (SpanningPoints) are pressed at
    // once, each with its own impulse never pulling, as the floor presses
    // a box's corners, their totals kept in acc->corner[0..3] and their sum
    // in acc->normal. mate, when not null (the box under it), takes the
    // opposite impulses; else under is a surface moving at its own speed
    // but along n. Returns the number of points pressed, with each point in
    // at and the change of its impulse this call made in given, for a body
    // that bears what under bears.
    int PressPatch(cPhysObj* under, cPhysObj* mate, const _tColision& patch, const tVect3& n, tPhysRestingImpulse* acc,
                   tVect3 at[4], float given[4]);
    // A body held by its planes met along n: the normal of the plane
    // contact nearest n (within about 18 degrees), else n.
    tVect3 StopsNormal(const tVect3& n) const;
    // A vehicle's hull held on its bump stops (met along n) is held along
    // their normal and across by its tyres, but rolls on its wheels: the
    // way it rolls, level with the stops (a unit vector); null for any
    // other body, and for a hull with no wheel on the ground.
    tVect3 HeldRoll(const tVect3& n) const;
    // A box lying on another box (the pair's normal within 45 degrees of
    // up, a patch of three support points or more, an overlap of at most
    // PHYS_RESTING_OVERLAP when found; the blocked flags as
    // GetOutOfColisionWithBody set them, col after it, and the top box not
    // held by a plane): the resting answer with Coulomb friction between
    // the two, in place of the pair's one-point answer that shares no
    // friction, under which boxes rocked on one another's faces and slid
    // down any movable box ramp. 0 when the pair is not such a contact
    // (col untouched).
    int SolveRestingPair(int thisBlocked, int otherBlocked, cPhysObj* other, _tColision& col, float overlap);
    // A box leaning on another box's side at rest speeds (both boxes, the
    // pair's normal not a floor's, one of them tilted off upright by more
    // than PHYS_LEANING_TILT, the contact points' speeds apart under
    // PHYS_LEANING_SPEED; neither held by a plane, col after
    // GetOutOfColisionWithBody): the approach over the next step stopped,
    // without the pair answer's losses, and Coulomb friction between the two
    // (the mean of their coefficients, the normal impulse its bound)
    // against the slide their speeds and forces give over the next step.
    // Without it a leaning box slid down its neighbour's side for seconds.
    // 0 when the pair is not such a contact (nothing changed). The push is
    // given again in the manager's passes (PressLeaning), the friction
    // once.
    int SolveLeaningPair(cPhysObj* other, const _tColision& col);
    // 1 when this box and other meet as SolveLeaningPair answers them (col
    // as the pair test found it, its normal from this body to the other).
    int LeansOn(const cPhysObj& other, const _tColision& col) const;
    // One pass of a leaning pair's push, its total kept in acc->normal: it
    // stops the two coming together over the next step, never pulling.
    // 0 when the point gives no way (nothing changed).
    int PressLeaning(cPhysObj* other, const _tColision& col, tPhysRestingImpulse* acc);
    // How SolveColisions answered its last body pair: 0 not as a box lying
    // on a box; else PHYS_PAIR_RESTING, with PHYS_PAIR_OTHER_ON_TOP when the
    // other body lay on this one, PHYS_PAIR_UNDER_HELD when the lower one
    // was held by a plane and PHYS_PAIR_ON_EDGE when the top one stood on
    // an edge (SolveRestingOnEdge); or PHYS_PAIR_LEANING for a box leaning
    // on a box (SolveLeaningPair). Read by the manager for its further
    // passes.
    int32_t pairAnswer = 0;
    // 1 while the plane answer meets the face of an immovable body (a wall,
    // a ramp, a body of mass 0): there SolvePlaneContact gives a sliding
    // body its impulse and its friction at once. 2 while it meets the
    // world's planes or an elevator's face at rest: there it keeps the
    // answer that leaves the friction to the next step, moved toward the
    // other only where it would give the body energy. 3 while it meets the
    // face of a free body a plane holds: it keeps that answer too (given at
    // once there, heaps of boxes leaning on each other never settled),
    // moved toward the frictionless normal impulse only where it would
    // give the body energy.
    int32_t againstFace = 0;
    // Where the resting answer of the body pair SolveColisions is given
    // next keeps its impulses over the passes (set by the manager for its
    // record of the pair; null: answered once).
    tPhysRestingImpulse* pairImpulse = nullptr;
    // One further pass of the resting answer a box pair got this step
    // (answer as pairAnswer gave it, col as SolveColisions left it): what
    // the pair's later contacts did to it is answered again, as a solver
    // iterates its contacts, so that a box lying across two boxes is held
    // by both at once rather than rocking from one to the other.
    void RepeatRestingPair(cPhysObj* other, const _tColision& col, int answer, tPhysRestingImpulse* acc);

    // ---- contacts (phys_obj_contacts.cpp) -----------------------------------
    // Records a touch: of a body (null: a plane) along normal, from it
    // towards this one. One already held is confirmed for this step and
    // takes the new normal, depth and point.
    virtual void AddContact(cPhysObj* body, const tVect3& normal, const tVect3& planePoint, float depth, tVect3 point);
    virtual int NewContact(cPhysObj* body, const tVect3& normal, const tVect3& planePoint);
    virtual void RemoveContact(cPhysObj* body, const tVect3& normal);
    virtual void RemoveExternContact(int index, int manager);
    virtual void RemoveContacts();
    virtual void GetFirstExternContact(int& index, int& manager);
    virtual void RemoveExternContacts();
    virtual int IsInContact(cPhysObj* body);
    virtual int IsInContact(int index);
    virtual void AddColision(_tColision& col);
    virtual void AddPlaneColision(const tVect3& normal, int both);
    void MarkPrevContacts();
    void ResetPlaneContacts();
    // Takes the press j at arm of what a box the host pushes bears (a load
    // lying on it, or on a box lying on it): at once, or, while bearsLater,
    // held in borneSpeed and borneSpin until TakeBorne.
    void Bear(const tVect3& j, const tVect3& arm);
    // Adds what it bore to its speeds, and bears at once from then on.
    void TakeBorne();
    // The world plane along n this step pushed the body out of lies at
    // `at` along n (a box's, whose corners give where it lies).
    void PlacePlane(const tVect3& n, float at);
    // Erases each contact drop(c) holds for.
    template <class Drop>
    void EraseContactsWhere(const Drop& drop)
    {
        for (int k = 0; k < nContacts;)
            if (drop(contacts[k]))
                EraseContact(k);
            else
                ++k;
    }
    // Drops each placed plane carried from the last step that the body,
    // whose corners reach `reach(n)` along a plane's normal n from its
    // centre, has risen off by more than `off`.
    template <class Reach>
    void DropPlanesLeft(const Reach& reach, float off)
    {
        EraseContactsWhere([&](const tPhysContact& c) {
            return c.otherIndex == -1 && c.placed && c.prev &&
                   (position | c.normal) - reach(c.normal) - c.planeAt > off;
        });
    }
    // Forgets the planes bodies lent it (those not placed, which the next
    // step carries over): what lent one, or the body that held the lender,
    // may be gone.
    void DropLentPlanes()
    {
        EraseContactsWhere([](const tPhysContact& c) { return c.otherIndex == -1 && !c.placed; });
    }
    void ResetBodyContacts();
    void ResetColisionInfo();

    virtual void AddBodyInContact(cPhysObj* body, const tVect3& normal);
    virtual int NewBodyInContact(cPhysObj* body, const tVect3& normal);
    virtual void RemoveBodyFromContact(cPhysObj* body, const tVect3& normal);
    virtual void RemoveExternBodyFromContact(int index, int manager);
    virtual void GetFirstExternBodyInContact(int& index, int& manager);
    virtual void RemoveExternBodiesInContact();
    virtual int IsInBodyContact(cPhysObj* body);
    virtual int IsInBodyContact(int index);
    // Empties the bodies in contact (and forgets that any went unrecorded).
    void ForgetBodiesInContact()
    {
        nBodiesInContact = 0;
        bodiesInContactLost = 0;
    }

    // ---- rest and activation (phys_obj_rest.cpp) ----------------------------
    virtual void ResetColisionParameters();
    virtual void ResetColisionImpulses() { normalImpulse = frictionImpulse = 0.0f; }
    virtual void TransferColisionImpulse(int) {}
    virtual void TakeNoDamage() { flags &= ~PHYS_STATE_DAMAGE_ARMED; }
    virtual void TakeDamage() { flags |= PHYS_STATE_DAMAGE_ARMED; }
    virtual void ResetLevelFromGround();
    virtual int GetLevelFromGround() { return levelFromGround; }
    // Only while the current level lies in 0-1000.
    virtual void SetLevelFromGround(int level);
    virtual int IsOnGround();
    // Never true: the fall counter it would read is not kept.
    virtual int FalledOnGround() { return 0; }
    virtual int IsCrushed();
    // 1 when the object may be put to sleep: asleep and untouched, or slow,
    // supported and (PrepareRestingSurface over this step's resting points,
    // then GravityInRestingSurface) with its centre over its support. The
    // manager's step puts movable bodies to sleep by their stillness
    // (FollowSleep) instead.
    virtual int TestStop();
    // Follows the body's stillness at the end of each active step, from its
    // mean pose over its last kSleepWindow steps: a resting body jitters
    // (one on the floor or on another falls a step and is pushed out the
    // next), and the mean of an even number of steps takes that out.
    // sleepTime grows while that mean stays within kStillSpeed x
    // kTimeToSleep and kSleepSpin x kTimeToSleep (distance, angle turned)
    // of where it was when sleepTime began: the body's mean speed and spin
    // over the time to sleep are under the thresholds. It starts again when
    // the mean leaves, or the body is acted on (acted: the host's force,
    // speed or place, a force of its own, or moving as set), from the pose
    // it has then.
    void FollowSleep(float step, int acted);
    // Something acted on the body (a force, a speed or a place set): its
    // stillness is measured again from where it is.
    void RestartSleep()
    {
        sleepTime = 0.0f;
        nRestTrail = 0;
    }
    // The speed of the body's fastest point for these speeds: the linear
    // speed and the spin times its largest reach from its centre (Extent).
    float MotionSpeed(const tVect3& linear, const tVect3& angular) const;
    // The largest distance of a point of its shape from its centre.
    float Extent() const;
    // 1 once it has been still kTimeToSleep (less a millisecond, which the
    // sum of its steps may fall short by): its group may sleep.
    int Sleepy() const { return StillFor(kTimeToSleep); }
    // 1 once it has been still for the seconds given.
    int StillFor(float seconds) const { return sleepTime >= seconds - 0.001f ? 1 : 0; }
    // 1 when the host (actedOn) or a force of its own (keptForce) acts on
    // it in this step: what it pushes is not merely leaning on it.
    int Driven() const { return actedOn || VectLenSquared(keptForce) != 0.0f ? 1 : 0; }
    // 1 when the host's own hand drives it in the frame being stepped: it
    // holds its speed or pushed it. Only such a body carries what lies on it as a moving
    // surface; weight-free forces of its own (a weak permanent force, a
    // joint, the water) leave it a free body.
    int HostDrives() const { return speedHeld || pushedNow ? 1 : 0; }
    // 1 for a free box the host does not drive whose spin moves its
    // farthest corner faster than a body at rest moves (kSleepSpeed): a
    // plane holds a box only along its normal, at the points it touches,
    // and does not hold it from turning about them.
    int TurnsFree() const;
    // 1 when it is a box the host holds at a speed and other a free body it
    // meets across a side (n from it to other): the hold meets other as a
    // kinematic body, or as a wall where a wall or an immovable body holds
    // other against the push.
    int HoldsAgainst(const cPhysObj& other, const tVect3& n) const;
    // 1 when a wall or an immovable body holds it against a push along p.
    int HeldAgainst(const tVect3& p) const;
    // The level's wall (by null) or an immovable body pushed it out along n
    // (into it).
    void PushedOutBy(const tVect3& n, const cPhysObj* by);
    // A held box pushing along p gave way to it: it is still held.
    void PinnedBy(const tVect3& p);
    // Takes away its speed along n (towards what stops it).
    void StopAgainst(const tVect3& n);
    // 1 for an immovable body that moves (a lift the host set going):
    // nothing slows it, so however slowly it goes it is never still, and
    // it acts on what it touches as the host's hand does.
    int MovesAsSet() const
    {
        return invMass == 0.0f && (VectLenSquared(linearSpeed) != 0.0f || VectLenSquared(angularSpeed) != 0.0f) ? 1 : 0;
    }
    // A body going to sleep: the pose its sleep is judged from.
    void RestAt();
    // A sleeper's touches of this step. What holds it (a plane, a body under
    // it) takes the part of the touch that pushes into it. 1 when the rest
    // wakes it: its speed rises above kSleepSpeed, or the touches since it
    // slept moved it, or turned it (times its reach, Extent), more than
    // kWakeDrift from how it slept. Otherwise the sleeper keeps that move,
    // as its speed would have made it for the step (Stop then zeroes the
    // speed), so slow pushes add up and loads move nothing. A spin is
    // judged by the turn it adds up to, not by one step's: a sleeper beside
    // a resting body that rocks a step this way and the next that way
    // turns nowhere, while one turned steadily, however slowly, wakes.
    int TakeTouch(float step);
    // The thresholds of sleep, Box2D's: still means a mean speed under
    // 0.01 m/s (b2_linearSleepTolerance) and a mean spin under 2 degrees a
    // second (b2_angularSleepTolerance), and a group sleeps once every
    // member has been still for 0.5 s (b2_timeToSleep), long enough that a
    // body at the bottom of a bounce or at the slow start of a tip is never
    // taken for one at rest. At 0.05 m/s a box sliding slowly to a stop,
    // creeping less than 2.5 cm in half a second, was taken for one at
    // rest and slept centimetres from where the box kept awake comes to
    // rest. A touch that does not come from an awake body (the jitter of a
    // sleeper's own records) wakes a sleeper once it moves it faster than
    // kSleepSpeed or, its turn times its reach counted in, by more than
    // kWakeDrift in all; a body faster than kSleepSpeed is not at rest in
    // the air.
    static constexpr float kStillSpeed = 0.01f;
    static constexpr float kSleepSpeed = 0.05f;
    static constexpr float kSleepSpin = 0.035f;
    static constexpr float kTimeToSleep = 0.5f;
    static constexpr int kSleepWindow = 4;
    static constexpr float kWakeDrift = 0.005f;
    // The permanent force weightForceId (zero without one).
    tVect3 Weight() const;
    virtual void AddColisionPoint(const tVect3& point);
    virtual void PrepareRestingSurface();
    virtual int GravityInRestingSurface();
    virtual void SortRestingPoints();
    virtual void ActivateObject() { flags |= PHYS_STATE_ACTIVE; }
    virtual void ForceActivate() { flags |= PHYS_STATE_ACTIVE; }
    virtual void DeactivateObject(int zeroSpeeds);
    virtual void ForceDeactivate(int zeroSpeeds) { DeactivateObject(zeroSpeeds); }
    virtual void FilterColisionSpeeds();
    virtual void Draw() { DrawColisionNormals(); }
    virtual void DrawColisionNormals();

    // Kept for the kinds that need them; nothing here.
    virtual void ComputeRotationPoint() {}
    virtual void RollBack() {}
    virtual void TurnBackToColisionTime() {}
    virtual void RecomputeFrictionImpulse() {}
    virtual void DecrementFilters() {}
    virtual void Orizontalize() {}

    // ---- state ------------------------------------------------------------
    uint32_t flags;
    cPhysState* savedState;     // owned: the state at the last SetState
    cPhysState* prevState;      // owned: the state at the SetState before
    tVect3 torque, force;       // totals of this step
    tVect3 permTorque, instTorque, instForce, permForce;
    float invMass;              // 0 = immovable
    int32_t objType;            // 2 mover, 4 box, 5 cylinder, 6 sphere, ...
    tVect3 axisX, axisY, axisZ; // local box axes
    tVect3 halfExtents;         // from a collision model
    float airFriction;
    float waterFrictionCoef;
    float airFriction2;
    float archimedicCoef;
    float waterLevel;           // the water surface height written by the water test
    int32_t objIndex;           // slot in the owning manager, -1 none
    int32_t managerId;          // that manager, -1 none
    int32_t airSteps;
    float dt;                   // the last integration step
    float restitution;          // against planes
    float frictionCoef;
    float staticFrictionFactor; // multiplies frictionCoef below 1 m/s
    float normalSpinKeep, slowNormalSpinDivisor;
    float tangentSpinKeep, slowTangentSpinDivisor;
    float maxLinearSpeed, maxAngularSpeed;
    int32_t truncDigits;        // decimals of the rotation vectors
    tPhysForce permForces[PHYS_MAX_PERM_FORCES];
    tPhysForce instForces[PHYS_MAX_INST_FORCES];
    int32_t nPermForces, nInstForces;
    // What a pushed box bears goes on to its floor's answer, which takes it
    // back: as its speed into the floor, but only once the step's pairs are
    // answered (the manager sets bearsLater before them and takes what was
    // borne before the planes). Read as its speed by a pair answered in
    // between, the press of a box landing on a pushed plank came at a ball
    // lying against the plank's edge and threw it off (44 J). Not saved:
    // taken within the step.
    int32_t bearsLater = 0;
    tVect3 borneSpeed = tVect3(0.0f, 0.0f, 0.0f), borneSpin = tVect3(0.0f, 0.0f, 0.0f);
    tVect3 lastPosition, lastLinearSpeed;
    tVect3 impulseReceived;
    float damage;               // accumulated damaging speed changes, m/s
    float normalImpulse, frictionImpulse;
    float mass;                 // 1 / invMass as of the last Init
    tPhysUserForce userForces[PHYS_MAX_USER_FORCES];
    int32_t nUserForces;
    void* userForceData;
    int32_t nContacts;
    int32_t touchedPlane;       // 1 once a ground-like plane was met
    tPhysContact contacts[PHYS_MAX_CONTACTS];
    tPhysBodyInContact bodiesInContact[PHYS_MAX_BODIES_IN_CONTACT];
    int32_t nBodiesInContact;
    // 1 once a body met when the list was full went unrecorded: the bodies
    // that recorded this one are then found from their side (the manager's
    // waking looks them up). Cleared with the list.
    int32_t bodiesInContactLost = 0;
    // The forces that act on the body in every step without anything
    // adding them again: its permanent forces but the weight, and the user
    // forces, as the manager's step summed them; zero while frozen. A body
    // they act on is never still, however slowly it goes. Not saved.
    tVect3 keptForce = tVect3(0.0f, 0.0f, 0.0f);
    // Its stillness (FollowSleep), not saved (a body loaded awake measures
    // it again from its loaded pose): the seconds it has been still, the
    // mean pose where that began, and its last kSleepWindow active steps'
    // poses, the oldest at restTrailNext (nRestTrail 0 until its first step
    // fills them all with its pose; a body that never steps, as a car's
    // wheels, keeps them unturned at the origin); the place it
    // went to sleep in (RestAt), which its touches are measured from, and
    // the turn its touches have given it since (angle times axis).
    float sleepTime = 0.0f;
    tVect3 stillPlace = tVect3(0.0f, 0.0f, 0.0f);
    m3x3 stillTurn = m3x3(1, 0, 0, 0, 1, 0, 0, 0, 1);
    tVect3 restPlace = tVect3(0.0f, 0.0f, 0.0f);
    tVect3 restTurn = tVect3(0.0f, 0.0f, 0.0f);
    struct tRestPose
    {
        tVect3 position = tVect3(0.0f, 0.0f, 0.0f);
        m3x3 orientation = m3x3(1, 0, 0, 0, 1, 0, 0, 0, 1);
    };
    tRestPose restTrail[kSleepWindow];
    int32_t nRestTrail = 0;
    int32_t restTrailNext = 0;
    // 1 from the facade's ForceActivate (the host's forces, speeds, places,
    // a player's step) to the end of the step. Not saved.
    int32_t actedOn = 0;
    // 1 from the manager's sum of its forces to its integration in the same
    // step. A force another body's step adds meanwhile (a winch on what it
    // hooks, a constraint before the integration) would otherwise be dropped
    // unused by that integration, and how a body is pulled would hang on
    // whether it stepped before or after its puller. Not saved.
    int32_t forcesSummed = 0;
    // What the host keeps driving the body with, which the resting answers
    // take as going on over the next step (the host acts between steps,
    // after the answers): the instantaneous forces the host's own hand
    // added through the facade, as much of them as its last step took
    // (hostForce; hostPush gathers them until the step; the forces of
    // vehicles, joints and water are not the host's), and the speed the
    // host set in the frame being stepped (heldSpeed, speedHeld 1; heldFrame
    // is the manager's host frame of the setting): a hold set once a frame
    // lasts all the frame's steps.
    // Not saved: the host sets them again before each frame.
    // The last wall or immovable body that pushed it out across a side: its
    // normal (into it), where that left it along the normal (or where a
    // held box pressing it against the wall last gave way to it), and the
    // immovable body's slot (-1 the level's wall) and where that body was.
    // It holds the body against a push until the body leaves it or the
    // immovable body goes (a door opened, a lift set going): a body pressed
    // still against a wall need not touch it again to be held. Not saved.
    tVect3 heldBy = tVect3(0.0f, 0.0f, 0.0f);
    float heldAt = 0.0f;
    int32_t heldBody = -1;
    tVect3 heldBodyAt = tVect3(0.0f, 0.0f, 0.0f);
    tVect3 hostPush = tVect3(0.0f, 0.0f, 0.0f);
    tVect3 hostForce = tVect3(0.0f, 0.0f, 0.0f);
    tVect3 heldSpeed = tVect3(0.0f, 0.0f, 0.0f);
    uint32_t heldFrame = 0;
    int32_t speedHeld = 0;
    // The host frame of its last push, and whether the frame being stepped
    // is it (pushedNow).
    uint32_t pushFrame = 0;
    int32_t pushedNow = 0;
    // Steps left in which a box the host holds at a speed, or one it pushes,
    // drives it side on (2 when the pair's answer met it, one less at each
    // step): the host moves it through that box, in whichever order the
    // step meets the two contacts. Not saved: the hold or push is met again
    // at the next step.
    int32_t holdDriven = 0;
    // The host's instantaneous forces are the list's from hostFrom on (-1:
    // none since its manager last took them to spread over the frame's
    // steps: cPhysManager::SpreadHostPushes). Not saved.
    int32_t hostFrom = -1;
    // The contacts of its last active step: a body at rest touches what
    // holds it every other step. Not saved.
    struct tPhysTouch
    {
        int32_t index;      // the other body's objIndex, -1 a plane
        int32_t manager;
        tVect3 normal;      // into this body
    };
    tPhysTouch lastTouches[PHYS_MAX_CONTACTS];
    int32_t nLastTouches = 0;
    // Its level above the ground in its last active step. Not saved.
    int32_t levelBefore = PHYS_LEVEL_UNSUPPORTED;
    // A box lying still on the floor (LiesStillOnFloor): the box corner
    // (0-7) of each point of its floor contact; floorWarm 1 once this
    // step's floor answer ran (what it lies on reads that it lay on the
    // floor), 2 while that was the step before's, 0 none. Not saved.
    int8_t floorCorner[8] = {};
    int32_t floorWarm = 0;
    // 1 while a tilted box leans on a box in this step (SolveLeaningPair):
    // its floor answer holds it on one corner. Not saved.
    int32_t leansNow = 0;
    // The box the host pushes that bears it, directly or through the boxes
    // it lies on (a box on a box on a pushed carrier), found before each
    // step's answers: the weight of each box of the stack reaches the
    // carrier's floor answer, as a solver's stacked contacts pass it down.
    // Null when it lies on none, and after the step's answers
    // (ForgetPushedCarriers). Not saved.
    cPhysObj* pushedBelow = nullptr;
    // On such a stack, the normal impulse this step of the boxes lying on
    // it (pushedLoad) and the part of its own it passed to the box under
    // it (pushedPassed): its friction on that box is bounded by the whole
    // load, as a solver's stacked contacts bound it. Found again each step.
    float pushedLoad = 0.0f;
    float pushedPassed = 0.0f;
    // A box the host pushes: the mass of the boxes it bears (counted once
    // each: pushedCounted), for the bound on the friction given first.
    float pushedStackKg = 0.0f;
    int32_t pushedCounted = 0;
    // A box the host pushes along the floor: the friction given first
    // (GiveFloorFrictionFirst) through its centre; pushedFloorWarm 1 while
    // no floor answer took it, 2 once one did. Answered after the boxes on
    // it, the floor left the push in the carrier's speed for them to be
    // dragged by, and the stack crept ahead of a still carrier. Found again
    // each step from the step's state alone.
    tVect3 pushedFloorFriction = tVect3(0.0f, 0.0f, 0.0f);
    int32_t pushedFloorWarm = 0;
    // A box the host pushes that lies on the floor or rests on a movable box
    // in this step (LiesOnBox): their answers come again after the pairs'
    // (the floor's, the resting pairs' repeats) and take back the weight of
    // what lies on it, so only such a one bears that weight. Found again
    // each step.
    int32_t pushedRests = 0;
    // The floor answer reads nothing of the box but what tFloorKey holds,
    // and changes nothing of it but what floorAnswer keeps (when it adds no
    // force and deals no damage): a box that comes to the floor exactly
    // as it came at its last answer, bit for bit (as one lying at rest
    // does, step after step), takes that answer again as it left the box,
    // without working it out. floorSame from the entry test that found so
    // to the answer; floorKeyed while floorAnswer's key is that of the
    // answer being worked out. Not saved.
    struct tFloorKey
    {
        tVect3 position, linearSpeed, angularSpeed;
        tVect3 permForce, instForce, permTorque, instTorque, hostForce;
        tVect3 normal, reference, dimensions, axis[3];
        m3x3 basis, invInertia;
        float depth, invMass, dt, friction[2], spinKeep[4];
        int32_t warm, instForces;
    };
    struct tFloorAnswer
    {
        int32_t valid = 0;
        tFloorKey key;
        // The entry test's support (before the answer moves it out of the
        // floor), shaped while it is that of key's pose, and the answer's
        // result.
        int32_t shaped = 0;
        int8_t corner[8];
        int8_t nPoints;
        tVect3 points[8], point;
        tVect3 linearSpeed, angularSpeed, contactArm;
        tPhysRestingImpulse rest;
        float normalImpulse, frictionImpulse;
        // What the corners' answer and the twist friction work out from the
        // pose, the contact's depth and the inertia alone, armed and
        // twisted while they are those of key's (PressCorners,
        // TwistFriction).
        int32_t armed = 0, twisted = 0;
        tVect3 arm[8], turn[8], spin;
        float give[8], reach[8], twistReach;
    };
    // Compared byte for byte: no padding between its members.
    static_assert(sizeof(tFloorKey) == (14 * 3 + 2 * 9 + 9 + 2) * 4, "tFloorKey has padding");
    tVect3 rotationPoint;
    tVect3 lastRotation;        // the last rotation vector, truncated
    tVect3 contactArm;          // contact point - position of the plane contact being solved
    int32_t reservedForceId, weightForceId, thirdForceId;
    int32_t nRestingPoints;
    tVect3 pendingSpeed;        // added to linearSpeed by the next Integrate
    int32_t resting;
    tVect3 projectedPoints[PHYS_MAX_RESTING_POINTS];
    tVect3 restingPoints[PHYS_MAX_RESTING_POINTS];
    float restingAngles[PHYS_MAX_RESTING_POINTS];
    tVect3 dimensions;          // shape size given by the facade
    // Last, apart from what every step reads (see tFloorAnswer).
    tFloorAnswer floorAnswer;
    int32_t floorKeyed = 0;
    int32_t floorSame = 0;

private:
    // The constructors' common body; a null argument keeps the default.
    void Construct(const float* mass, const tVect3* position, const tVect3* linearSpeed);
    void InitForces();
    // Removes contact k (the last one moves into its place).
    void EraseContact(int k);
    void EraseBodyInContact(int k);
    // The weight's unit direction, zero without a weight.
    tVect3 GravityDirection() const;
};
