#pragma once
// cPhysManager: owns the physics objects and object constraints of a level
// and advances them in fixed steps of 0.01 s. Calls between its own
// operations go through the virtual table, so a derived manager can replace
// any step (the collision tests and the save block are still inert here).
//
//   cPhysManager* man = snew<cPhysManager>(64, 8);   // 64 object slots, 8 joint slots
//   man->AddObject(box, 0.5f, 0.5f, 0.5f);          // the manager owns box now
//   man->Update(frameSeconds);                      // the world, then whole steps
//   sdelete(man);
//
// Construction makes the physics bridge (g_pPhysBridge) when there is none;
// destroying any manager deletes the bridge and with it the rigid-body
// world and its geometry manager, for all managers (the next Init makes new
// ones). The geometry manager deletes the geometries still listed in it,
// which may belong to active skeletons: a level's teardown takes the
// physics-driven skeletons out of the world before it destroys a manager.
//
// An object reaches its manager only through these operations and lists;
// an object without a manager never calls them.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "math/box.h"
#include "math/contact.h"
#include "math/vector.h"
#include "physics/phys_resting_impulse.h"

class cBspModel;
class cByteStream;
class cJoint;
class cObjEntity;
class cPhysList;
class cPhysObj;
class cPhysicsObject;

// The kind of a physics object: 0 wall, 1 rolling band, 2 mover, 3 player,
// 4 box, 5 cylinder, 6 sphere, 8 other movers, 9 soft human, 10 vehicle
// body (the PHYS_OBJ_* values of phys_obj.h).
enum PhysObjType : int32_t
{
};

// The box, cylinder or sphere a manager slot uses for collision tests.
struct tGeometricObject
{
    int32_t type;        // 4 box, 5 cylinder, 6 sphere
    void* shape;         // the shape in use; equals ownedShape
    int32_t extra;       // not set by any operation
    void* ownedShape;    // owned: a _tBox, _tCylinder or _tSphere
};

// One collision of the manager's current step.
struct tPhysManagerColisionData
{
    int32_t kind;        // 0 two objects, 1 an object and the world
    int32_t pairTag;     // -1 for object pairs
    int32_t indexA;      // slot of the first object
    int32_t indexB;      // slot of the second (pairs only)
    float separation;    // distance along the normal at which the contact ends
    _tColision colision;
    // Not read by the manager: what made the record (a vehicle's hull box 0,
    // upright hull 1, bump stop 2) and its index; -1 and -1 as recorded.
    int32_t sourceKind;
    int32_t sourceIndex;
    // How the pair was answered (cPhysObj::pairAnswer), for the further
    // passes over resting pairs; set by the solve.
    int32_t answer;
    // The resting answer's impulses over the passes (answer set).
    tPhysRestingImpulse rest;
};

class cPhysManager
{
public:
    // 3 object slots and no joint slots. Sizes are fixed; a negative size
    // or one above 0xfffe (the saved form keeps 0xffff for an empty slot)
    // raises an engine error. Both run Init.
    cPhysManager();
    cPhysManager(int maxObjects, int maxJoints);
    cPhysManager(const cPhysManager&) = delete;
    cPhysManager& operator=(const cPhysManager&) = delete;

    // ---- slots (object slots and geometric objects) -------------------------
    virtual int AddObject(cPhysicsObject* o, tVect3& dimensions);
    virtual int AddObject(cPhysicsObject* o, PhysObjType shape);
    virtual int AddObject(cPhysicsObject* o, float x, float y, float z);
    virtual int AddObject(cPhysicsObject* o, tGeometricObject* g);
    virtual int AddObject(cPhysicsObject* o, int buildGeometric);
    virtual int AddSoftHuman(cPhysicsObject* o);
    virtual cPhysicsObject* GetObjectA(int i);
    virtual int GetFirstEmptySlot();
    // ---- external objects -----------------------------------------------------
    virtual void AddExternalObject(cPhysicsObject* o);
    virtual void BackUpExternalData(cPhysicsObject* o);
    virtual void AddExternalObject2List(cPhysicsObject* o);
    virtual void RemoveExternalObjects();
    virtual void RemoveExternalObject(int i);
    virtual void RemoveExternalObjectFromExternObjectList(int i);
    virtual void MoveExternData(int from, int to);
    virtual void RestoreDataFromExternData(cPhysicsObject* o, int i);
    virtual void ClearExternData(int i);
    // ---- activation -----------------------------------------------------------
    virtual void AddObject2ActivateByPlayer(int i);
    virtual void AddObject2ActivateByPlayer(cPhysicsObject* o);
    virtual void AddActiveObject2List(int i, int n);
    virtual void AddActiveObject2List(cPhysicsObject* o, int n);
    virtual void RemoveObjectFromActiveList(cPhysicsObject* o, int n);
    virtual void RemoveObjectFromObject2ActivateByPlayerList(int i, int n);
    virtual void RemoveObjectFromObject2ActivateByPlayerList(cPhysicsObject* o, int n);
    virtual void ActivateBodiesInContactIfNeeded();
    virtual void ActivateBodiesInContact(cPhysicsObject* o);
    virtual void Flush(cPhysicsObject* o);
    virtual void Flush();
    // ---- the frame ------------------------------------------------------------
    // 1 when the manager holds no objects or a step ran.
    virtual int Update(float dt);
    virtual void TestColisions();
    virtual void SolveColisions();
    // Each active object's forces and torques, and what keeps pushing it
    // besides its weight (cPhysObj::keptForce, for its stillness).
    virtual void ComputeForcesAndTorques();
    virtual void Integrate(float step);
    virtual void ActivateObjects();
    virtual void Prepare2DeactivateObjects();
    // The end of a step: players corrected against moving planes and
    // corners. A sleeper touched in the step by an awake movable body, or
    // by an immovable one that moves, wakes with what it touches;
    // so do the sleepers resting on or leaning against an immovable body
    // that moves or is put elsewhere. The awake movable bodies that touch one
    // another sleep together once all have been still for
    // cPhysObj::kTimeToSleep (cPhysObj::FollowSleep). A queued immovable
    // sleeper whose stop test holds, and an object asked to stop, stop.
    virtual void DeactivateObjects();
    virtual void ComputeConstraints();
    virtual void DumpReport(int) {}
    virtual void DumpGeometricReport(int) {}
    virtual void VerifyContacts() {}
    virtual void VerifyBodiesInContact() {}
    virtual void VerifyGeomObject(int i);
    virtual void VerifyPrevState() {}
    virtual void VerifyObjAdresses() {}
    virtual _tBox GetBBox(cPhysicsObject* o);
    virtual ~cPhysManager();
    virtual void RemoveObject(cPhysicsObject* o, int deleteObject, int deleteGeometric);
    virtual int GetFirstEmptyJoint();
    virtual int AddJoint(cJoint* j);
    virtual void RemoveJoint(cJoint* j, int deleteJoint);
    virtual void SetColModel(int i, cBspModel* model);
    virtual void BuildGeometricObject(PhysObjType type);
    virtual int TestColision(cPhysicsObject* a, cPhysicsObject* b, int& swapped);
    // A pair's test, a vehicle's hull boxes taken as one shape (the step's
    // answer for such a pair): the scratch record gets the deepest pair's
    // contact with the support of the pairs pressed along it; a pair with
    // no vehicle is its two shapes' test. grow: with a vehicle, how far the
    // partner's box is grown on every side (the load meets bodies resting a
    // hair apart); 0 for the step. 1 when they touch.
    int TestHull(cPhysicsObject* a, cPhysicsObject* b, float grow, int& swapped);
    virtual void ApplyConstraints();
    virtual void ReTestColisions() {}
    virtual void ReSolveColisions() {}
    virtual void Reset() {}
    virtual void SetState();
    virtual void Init();
    virtual void ActivateAllObjects();
    virtual void ActivateUserObjects();
    virtual void Clean();
    virtual void Destroy();
    virtual void DeletePhysicsObject(int i);
    virtual void DeleteJoint(int i);
    virtual void DeleteGeometricObject(int i);
    virtual void DeleteColModel(int) {}
    virtual void DeleteObjectsToActivateByPlayerVector();
    virtual void DeleteActiveObjectsVector();
    virtual void InitManagerColisionData();
    virtual int StillTestColision(cPhysicsObject* a, cPhysicsObject* b);
    virtual int StillSolveColision(cPhysicsObject* a, cPhysicsObject* b);
    virtual void SetObjectDeltaTime(float dt);
    virtual void ResetObjectsToActivateByPlayerFlags(int) {}
    virtual void ResetActiveObjectsFlags(int);
    virtual void ResetActiveObjectsIndexes(int);
    virtual void ResetObjects();
    virtual void ResetExternData();
    virtual void MoveObj(int from, int to);
    virtual int Load(cByteStream* s);
    virtual int Load(FILE* f);
    virtual int Save(cByteStream* s);
    virtual int Save(FILE* f);
    virtual void AddObject2Activate(cPhysicsObject* o);
    virtual void AddObject2ForceActivate(cPhysicsObject* o);
    virtual void AddObject2Deactivate(cPhysicsObject* o);
    virtual void AddPhysManagerColisionData(cPhysicsObject* a, cPhysicsObject* b, _tColision& c, int swapped);
    virtual void UpdateContacts(cPhysicsObject* o);
    virtual void UpdateBodiesInContact(cPhysicsObject* o);
    virtual void AdjustMoveDir(cPhysicsObject& o, tVect3& dir);

private:
    virtual void RemoveSoftHuman(cPhysicsObject* o);
    virtual void RemoveObjectFromLists(cPhysicsObject* o);
    // Drops the planes lent through the body in slot goes (of the awake
    // group group, -1 none) to what stood on it, awake or asleep.
    void ForgetPlanesLentThrough(int goes, int group);
    virtual void ApplyUserSpeeds(int i);
    virtual void ApplyUserSpeeds();
    virtual void UnApplyUserSpeeds();
    virtual int CheckObject(cPhysicsObject* o);
    virtual void TestIfTakeDamage(cPhysicsObject* a, cPhysicsObject* b, tVect3& v, tPhysManagerColisionData& d);

public:
    cJoint* GetJoint(int i);
    void DoNotTestColisions() { noTestColisions = 1; }
    void DoNotTestObjectToPlaneColisions() { noTestObjectToPlane = 1; }
    void DoNotTestObjectToObjectColisions() { noTestObjectToObject = 1; }
    void DoNotTestMoverToPlaneColisions() { noTestMoverToPlane = 1; }
    void DoNotTestMoverToObjectsColisions() { noTestMoverToObjects = 1; }
    tGeometricObject* ConstructGeometricObject(PhysObjType type);
    // A held box that drove a body the planes then put back towards it
    // gives way by as much (see the definition).
    void HeldBoxesGiveWay();
    // Lends what lies on a car's hull the planes that hold the hull as the
    // step leaves it (its bump stops met after the pairs), as a load finds
    // them lent.
    void LendHullsPlanes();
    // Marks each box lying on a box the host pushes, or on a box such a box
    // bears, with that pushed box (cPhysObj::pushedBelow), and gives each
    // pushed box lying on the floor its floor friction first; nothing when
    // no body of the step's contacts is pushed.
    void FindPushedCarriers();
    // After the step's answers: the marks cleared (none outlives its step),
    // and friction given first that no floor answer took taken back.
    void ForgetPushedCarriers();
    // Every active object's impulseReceived: its change of speed over the
    // step divided by its inverse mass (0 for an immovable object).
    void ComputeTotaImpulseReceived();
    // The newest record of the current step, or null when there is none.
    tPhysManagerColisionData* GetLastCollisionData();
    // Puts the pair records from the one numbered first on in the order of
    // their slots (the lower slot of a pair first, then the higher), each
    // pair's records as they came: the pairs are answered one after the
    // other, each from where the last left its bodies, so the order the
    // pair search met them in (which follows the order the bodies woke in)
    // must not change the answer.
    void OrderPairRecords(int first);
    // The host's frames: the one its calls between two Updates belong to
    // (it moves on once an Update has taken a step), and whether the
    // forces added now come from within the physics (its steps, the
    // vehicles, joints and water) rather than from the host's own hand.
    uint32_t HostFrame() const { return m_hostFrame; }
    // The host's pushes of a frame act over the frame's time, each step
    // taking the part of them its time covers (step k of the frame's n;
    // carried: the time of the last frame left to this one's steps; dt:
    // this frame's): given once a frame, a push moves a body as far at any
    // frame length, where in the first step alone its whole impulse came at
    // once and the floor and what lay on the body took it back over the
    // frame's other steps.
    void SpreadHostPushes(int n, int k, float carried, float dt);
    // The host's hand added b's instantaneous forces from first on.
    void NoteHostPush(cPhysObj& b, int first);
    // The object of slot leaves: what of its pushes is still spread goes.
    void ForgetHostPushes(int slot);
    int ForcesFromWithin() const { return m_forcesFromWithin; }
    // Forces added while one lives come from within (ForcesFromWithin).
    struct tForcesFromWithin
    {
        explicit tForcesFromWithin(cPhysManager* m) : man(m)
        {
            if (man)
                ++man->m_forcesFromWithin;
        }
        ~tForcesFromWithin()
        {
            if (man)
                --man->m_forcesFromWithin;
        }
        tForcesFromWithin(const tForcesFromWithin&) = delete;
        tForcesFromWithin& operator=(const tForcesFromWithin&) = delete;
        cPhysManager* man;
    };
    void SetObjEntity(int i, cObjEntity* e);
    void SetObjEntity(cPhysicsObject* o, cObjEntity* e);

    // ---- fields -----------------------------------------------------------------
    cPhysicsObject** objects = nullptr;          // maxObjects slots; null free
    tGeometricObject** geomObjects = nullptr;    // per slot, or null
    cBspModel** colModels = nullptr;             // per slot, not owned
    cJoint** joints = nullptr;                   // maxJoints slots
    _tColision* worldColisions = nullptr;        // PHYS_WORLD_COLISIONS records
    _tColision* brushColisions = nullptr;        // 32 records
    float timeFactor = 1.0f;
    int32_t manIndex = -1;
    int32_t nObjects = 0;
    int32_t nJoints = 0;
    int32_t objectSlots = 0;
    int32_t jointSlots = 0;
    int32_t activeCount = 0;
    int32_t firstEmptySlot = -1;
    int32_t firstEmptyJoint = -1;
    int32_t stepCounter = 0;
    int32_t noTestColisions = 0;
    int32_t noTestObjectToPlane = 0;
    int32_t noTestObjectToObject = 0;
    int32_t noTestMoverToPlane = 0;
    int32_t noTestMoverToObjects = 0;
    int32_t spare = 0;
    int16_t nOverlappingPairs = 0;
    int16_t nTestedPairs = 0;
    float timeRest = 0.0f;
    cPhysList* playerList = nullptr;
    cPhysList* userList = nullptr;
    cPhysList* activeList = nullptr;
    int32_t* externData = nullptr;
    int32_t nExternObjects = 0;
    int32_t nColisionData = 0;
    _tColision colision = {};
    int32_t maxObjects = 3;
    int32_t maxJoints = 0;
    tPhysManagerColisionData* colisionData = nullptr;
    int32_t colisionDataCapacity = 0;
    cPhysList* toActivateList = nullptr;
    cPhysList* toForceActivateList = nullptr;
    cPhysList* toDeactivateList = nullptr;
    cPhysList* stoppingList = nullptr;
    cPhysList* wakeList = nullptr;
    cPhysList* stuckList = nullptr;
    cPhysList* softHumanList = nullptr;

    // Numbers the managers; -1 before the first.
    static int32_t countManIndex;

    // The saved form of one object (the manager's block holds one per object).
    static int Load(cByteStream& s, cPhysicsObject*& o);
    static int Save(cByteStream& s, cPhysicsObject* o);

private:
    // Slot placing shared by the AddObject forms.
    // Places o in the first empty slot with g as its geometric object (null:
    // none), binds and activates it; 0 and the log line when full.
    int PlaceObject(cPhysicsObject* o, tGeometricObject* g, uint32_t colLOD);
    // The object in slot i, or null for an empty or invalid slot.
    cPhysicsObject* SlotObject(int i) const;
    // o's geometric object, or null when o is not in its slot.
    tGeometricObject* SlotGeom(const cPhysicsObject* o) const;
    // How far the box of o's slot reaches along n from its centre, or a
    // negative number when o is not a box of its own (its world planes are
    // not placed): a box meets the world at its corners, so its reach gives
    // where a plane it met lies.
    float BoxReach(const cPhysicsObject& o, const tVect3& n) const;
    // Empties slot i (object, geometric object, model) and lowers the counts.
    void ReleaseSlot(int i);
    // Puts o in the free slot i and raises the counts.
    void ClaimSlot(int i, cPhysicsObject* o);
    // The object in slot index when manager is this one's, else null.
    cPhysicsObject* PartnerOf(int index, int manager) const;
    // The next object from slot i on (i then past it) whose bodies in
    // contact hold o, or null: how the bodies a full list could not hold
    // are found from their side.
    cPhysicsObject* NextRecorderOf(cPhysObj& o, int& i) const;
    // After a load: the count loaded objects that are asleep record the
    // sleepers and world planes they touch (within 2 cm), both ways, with
    // their levels above the ground, as they would have when they stopped;
    // nothing moves and no flag changes.
    void LearnRestingContacts(cPhysicsObject* const* loaded, int count);
    // After a load: each of the count loaded free boxes that a wall of the
    // level or an immovable body touches across a side (within 2 cm) is
    // held where it is by the nearest such wall against a held box's push,
    // as the push-out that left it there made it; nothing moves.
    void LearnHoldingWalls(cPhysicsObject* const* loaded, int count);
    // After a load: the way from a towards b where the two touch within
    // margin, as the pair's shape test finds it when one of them is
    // immovable and at rest, or (faces) for any two when the step's pair
    // test is meant: tested with the lower slot first, as the step tests a
    // pair (else, or when it finds none, across: the way their bounds meet).
    // clearance, when given and the test found them, is how far apart the
    // two shapes are along that way (negative: how far into each other);
    // margin when the test finds them apart by that or more (but for a
    // lift the host set going: it has moved on since it met the body); at,
    // when given and the test found them, is where they meet.
    tVect3 TouchNormal(cPhysicsObject* a, cPhysicsObject* b, float margin, const tVect3& across,
                       bool faces = false, float* clearance = nullptr, tVect3* at = nullptr);
    // The world test of one active object in TestColisions: a box by its
    // own shape, a sphere or cylinder (not a mover) by its enclosing box with
    // the contacts taken back to its surface.
    void TestObjectToWorld(cPhysicsObject* o);
    // A box that held box by drove across from before to where it is now
    // is tested there against the world's planes (when no plane facing the
    // push met it in this step) and against the immovable bodies it had not
    // met: what faces the push is added to the step's records, so it is
    // answered in this step and the held box gives way at it.
    void MeetWallsAhead(cPhysicsObject* o, const cPhysicsObject* by, const tVect3& before);
    // The brush boxes of o's collision model against the world: their
    // contacts gathered into worldColisions (at most 64); 1, 2 or 0.
    int TestBrushes(cPhysicsObject* o, int& nContacts);
    // Back to the previous position, speeds zero, forced awake, listed stuck.
    void PutBack(cPhysicsObject* o, int emptyRestingPoints);
    // One shape of a against one of b through the shape table (the
    // manager's scratch record gets the contact); 1 when they touch. hull:
    // one of them is a vehicle's hull box (its support keeps the corners).
    int TestShapes(int ta, void* sa, int tb, void* sb, const tVect3& prevA, const tVect3& prevB, int& swapped,
                   int hull = 0);
    // The end of DeactivateObjects (phys_manager_rest.cpp): the sleepers a
    // touch did not wake, the objects asked to stop and the groups of awake
    // bodies that have all been still stop, each recording what it touches.
    void PutRestingToSleep();
    // Calls f(index, manager, normal) for each contact of b in this step
    // and, when b is awake, each of its last step that this one did not
    // meet again (cPhysObj::lastTouches).
    template <class F>
    void ForTouches(const cPhysObj& b, F f) const;
    // A pair of objects solved in a step: their slots.
    struct tPhysPairTouch
    {
        int32_t a, b;
        int32_t nextA, nextB;   // the next pair of a, of b; -1 none
    };
    // The pairs of one step, with each slot's list of them.
    struct tPhysPairTouches
    {
        std::vector<tPhysPairTouch> list;
        std::vector<int32_t> first;   // per slot, -1 none

        void Add(tPhysPairTouch t, int slots)
        {
            if (int(first.size()) < slots)
                first.resize(size_t(slots), -1);
            t.nextA = first[size_t(t.a)];
            t.nextB = first[size_t(t.b)];
            first[size_t(t.a)] = first[size_t(t.b)] = int32_t(list.size());
            list.push_back(t);
        }
        void Clear()
        {
            for (const tPhysPairTouch& t : list)
                first[size_t(t.a)] = first[size_t(t.b)] = -1;
            list.clear();
        }
        // Calls f(pair) for each pair of the slot.
        template <class F>
        void ForSlot(int slot, F f) const
        {
            for (int k = slot >= 0 && slot < int(first.size()) ? first[size_t(slot)] : -1; k >= 0;)
            {
                const tPhysPairTouch& t = list[size_t(k)];
                f(t);
                k = t.a == slot ? t.nextA : t.nextB;
            }
        }
    };
    // Notes the pair a, b that SolveColisions is about to solve.
    void NotePairTouch(cPhysicsObject* a, cPhysicsObject* b);
    // 1 when the object in the slot is awake and was acted on in this step:
    // by the host (a force, a speed, a place) or by a force of its own, or,
    // immovable, when it moved (cPhysObj::MovesAsSet, or put elsewhere).
    int ActedOn(int slot) const;
    // 1 when the touches of this step wake the sleeper o: an awake movable
    // body touched it, or an immovable one that moves, or the touch
    // sets it moving (cPhysObj::TakeTouch, which otherwise keeps the
    // touch's small move).
    int WokenByTouch(cPhysicsObject* o);
    // 1 when p, touching a sleeper, wakes it: p is awake and moving (acted
    // on in this step, or movable and not still a while).
    int MovingToucher(cPhysicsObject* p, int acted) const;
    // Whether the host or the body's own forces act on it in this step;
    // for an immovable body, whether it moves.
    static int Acts(const cPhysObj& b);
    // After the step's pairs are found: the sleepers a moving body touches
    // start at once, with their sleeping groups, and their own pairs are
    // found, so that they take part in this step's answers.
    void WakeTouchedSleepers();
    // 1 for a box, cylinder or sphere that no joint holds: its step is its
    // forces and its move alone.
    bool StepsAlone(const cPhysicsObject& o) const;
    // One object's part of ComputeForcesAndTorques.
    void ForcesOf(cPhysicsObject& o);
    // Starts o and, from their records, the sleepers of its group that
    // are not awake; how many started.
    int StartGroupNow(cPhysicsObject* o);
    // Wakes the sleepers that recorded o as touching them.
    void WakeRecordersOf(cPhysicsObject* o);
    // The group of the slot (its root in m_island).
    int IslandOf(int slot);
    // Lists for stopping every awake body whose group (the movable awake
    // bodies it touches, and theirs) has all been still long enough, is not
    // forced awake, has no member falling (moving, touching nothing in
    // this step or the one before), and touches no immovable
    // body that moves, nor a sleeper about to wake.
    void CollectSleepingIslands();
    // Kept between steps so a step allocates nothing once they have grown:
    // the pairs solved in this step, and per slot, the group links, whether
    // a group stays awake, and whether the body was acted on in this step.
    tPhysPairTouches m_pairTouches;
    std::vector<int32_t> m_island;
    std::vector<uint8_t> m_islandAwake;
    std::vector<uint8_t> m_sleepActed;
    std::vector<cPhysicsObject*> m_startNow;
    uint32_t m_hostFrame = 1;
    // FindPushedCarriers marked bodies in this step.
    bool m_pushedMarked = false;
    int32_t m_forcesFromWithin = 0;
    // The bodies the host pushed since the last step, and the pushes being
    // spread over the steps: a frame's (frame, over frameTime s) and what
    // the last frame left to this one's first steps (left, over leftTime
    // s), with the parts of each (of 1) still to take. Kept for the same
    // reason.
    struct tHostForce
    {
        tVect3 force, applPoint;
    };
    static constexpr int kHostForces = 16;   // an instantaneous force list's room
    struct tHostPushed
    {
        int32_t slot;
        cPhysicsObject* object;   // compared with the slot's, never read before
    };
    struct tHostSpread
    {
        int32_t slot;
        cPhysicsObject* object;   // compared with the slot's, never read before
        int32_t nFrame, nLeft;
        float frameTime, leftTime, framePart, leftPart;
        tHostForce frame[kHostForces];
        tHostForce left[kHostForces];
    };
    std::vector<tHostPushed> m_pushed;
    std::vector<tHostSpread> m_spreads;
    int32_t m_nSpreads = 0;
    // The objects the last load placed, until its first frame's pushes are
    // spread (compared, never read). The block holds no share of a push
    // left for the time its last frame ran past its last step (timeRest,
    // which the next frame's first step covers): a push the host gives one
    // of them in that frame covers that time as well, at its own rate, as
    // the push the host went on giving left it unsaved.
    std::vector<const cPhysicsObject*> m_loaded;
    // OrderPairRecords' order and copies, kept for the same reason.
    std::vector<int32_t> m_pairOrder;
    std::vector<tPhysManagerColisionData> m_pairCopies;
};

// The fixed step of every manager.
// The records of the world's collisions with one object in a step.
constexpr int PHYS_WORLD_COLISIONS = 64;
constexpr float PHYS_MANAGER_STEP = 0.01f;
// Object types the manager treats apart: other movers and soft humans.
constexpr int PHYS_OBJ_OTHER_MOVER = 8;
constexpr int PHYS_OBJ_SOFT_HUMAN = 9;
// The most slots of either kind a manager can have.
constexpr int PHYS_MANAGER_MAX_SLOTS = 0xfffe;

// 0 for an immovable o; else 300 x the volume of m's brush boxes, doubled
// when o's volume is at least ten times theirs.
float ComputeMassFromBoxes(cPhysicsObject* o, cBspModel* m);
