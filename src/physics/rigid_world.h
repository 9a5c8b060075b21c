#pragma once
// PHYSICS::cPhysWorld: the rigid bodies and joints of one simulation, its
// constants (gravity, CFM, ERP), the collision tester that finds contacts
// and a pool of contact joints reused from step to step. The engine's one
// world lives in g_pPhysWorld (filled by the physics bridge).
//
//   PHYSICS::cPhysWorld world;
//   world.InitContactList();                      // the contact pool
//   world.SetCollisionTester(MyTester);
//   cPhysObject* body = world.CreatePhysBody(2, 1);
//   auto* joint = static_cast<cPhysJointBS*>(world.CreatePhysJoint(PHYS_JOINT_BS, 1));
//   joint->SetBodies(body, nullptr);
//   joint->SetAnchor(tVect3(0, 1, 0));
//   world.Update(0.03f);                          // one fixed step
//   world.Clear();                                // deletes bodies and joints
//
// Bodies and joints deleted by Clear must come from snew (CreatePhysBody and
// CreatePhysJoint make them so).
#include <cstddef>
#include <cstdint>

#include "math/vector.h"
#include "physics/rigid_joint.h"

namespace PHYSICS {

class cPhysJointContact;
class cPhysObject;

// Bytes of a world block's header, and the least a body or joint entry takes.
constexpr int kPhysWorldHeaderSize = 44;
constexpr int kPhysWorldBodyEntryMin = 4 + 308;
constexpr int kPhysWorldJointEntryMin = 12 + 56;

// Fills pool[0 .. count-1] with contacts (geometry and both bodies) and sets
// count; never more than capacity. Every entry it is handed is a contact.
typedef void (*tPhysCollisionTester)(cPhysJointContact** pool, int& count, int capacity);

class cPhysWorld
{
public:
    // Empty; gravity (0, -9.81, 0), CFM 0.001, ERP 0.2, no tester, no pool
    // (capacity 256).
    cPhysWorld();
    // Drops the step's contacts from the joint list and destroys the pool;
    // bodies and joints still listed are not deleted.
    virtual ~cPhysWorld();
    // A world owns its pool and step buffers: it is not copied.
    cPhysWorld(const cPhysWorld&) = delete;
    cPhysWorld& operator=(const cPhysWorld&) = delete;

    // Link at the head of the list with the next id; the new count.
    int AddObject(cPhysObject* body);
    int AddJoint(cPhysJoint* joint);
    // 0 when null or not in this world; else unlinked (a joint also detached
    // from its bodies) and 1. A body's joints are not touched.
    int RemoveObject(cPhysObject* body);
    int RemoveJoint(cPhysJoint* joint);
    // The first body in list order with that id, or null.
    cPhysObject* FindBodyId(int id);
    // Type bit 0x4: a bone body (type 6); else bit 0x2: a plain body (type
    // 2); always added. Other types: "Unknown object type" on channel 0, null.
    cPhysObject* CreatePhysBody(int type, int add);
    // A joint of the kind (1 to 7, PHYS_JOINT_*), added when add is
    // non-zero; null for any other kind.
    cPhysJoint* CreatePhysJoint(int type, int add);
    // 1 for the same body or when a joint of a names b at its other end;
    // 0 when either is null or they are not joined.
    int AreConnected(const cPhysObject* a, const cPhysObject* b) const;

    // Sets (gets) only the y component of gravity.
    void SetGravity(float y) { gravity.y = y; }
    float GetGravity() const { return gravity.y; }
    void SetCFM(float value) { cfm = value; }
    float GetCFM() const { return cfm; }
    void SetERP(float value) { erp = value; }
    float GetERP() const { return erp; }
    void SetCollisionTester(tPhysCollisionTester tester) { collisionTester = tester; }
    // Stored and saved; the step always runs the iterative solver.
    void UseIterativeMethod(int on) { iterative = on; }
    int UseIterativeMethod() const { return iterative; }
    int GetNumObjects() const { return numBodies; }
    int GetNumJoints() const { return numJoints; }
    // Entries the tester filled in the last step.
    int GetNumColls() const { return numContacts; }
    cPhysObject* GetFirstBody() const { return firstBody; }
    cPhysJoint* GetFirstJoint() const { return firstJoint; }

    // (Re)builds the pool: contactCapacity new contact joints.
    void InitContactList();
    // Takes the contact out of the pool (the caller owns it then); the next
    // TestCollisions puts a new contact in its place.
    void RemoveContactFromCache(cPhysJointContact* contact);
    // Drops the last step's contacts, runs the tester and attaches every
    // contact with a body, with the world's surface parameters. Nothing
    // without a tester.
    void TestCollisions();

    // The world block, little-endian: body and joint counts, numContacts,
    // contactCapacity, spareWord, iterative, cfm, erp, gravity (44 bytes);
    // then per body (list order) its type and record (a bone's name after
    // it); then per joint its type, the ids of its bodies (-1 for none) and
    // its record. Returns 44 + the entries' sizes as their Saves report them
    // (a bone body reports 1), or 0 when the stream refused a write.
    virtual int Save(cByteStream* stream);
    // Reads a block into an empty world; the objects land in reverse order,
    // joints attached to the bodies with the stored ids (null for an id no
    // body has). A world with a contact pool keeps its pool's size. Ids stay
    // as stored; later ids continue past the largest loaded. Returns what
    // Save would have; on a short block, an unknown kind, a body record
    // whose type names another class than its kind, or counts the block
    // cannot hold: one line on the LOADSAVE channel, the objects this load
    // made deleted, 0.
    virtual int Load(cByteStream* stream);

    // Drops the contacts, then removes and deletes every joint and body.
    void Clear();
    void Dump();
    // The world axes at the origin, then every body and joint.
    void Draw();

    // One step of length dt (the bridge always passes 0.03): contacts, then
    // ten sub-steps of every joint solved on its own. Nothing without bodies.
    void Update(float dt);

    cPhysObject* firstBody;
    cPhysJoint* firstJoint;
    int32_t numBodies;
    int32_t numJoints;
    float cfm;
    float erp;
    tVect3 gravity;
    tPhysCollisionTester collisionTester;
    cPhysJointContact** contactPool;
    int32_t numContacts;
    int32_t contactCapacity;
    int32_t spareWord;   // saved with the world; nothing reads it
    int32_t iterative;
    int32_t nextId;

protected:
    typedef cPhysJoint::tPhysJointInfo tPhysJointInfo;
    typedef cPhysJoint::tPhysJointInfoExt tPhysJointInfoExt;

    void AddBase(cPhysicsBase* obj, cPhysicsBase*& head);
    void RemoveBase(cPhysicsBase* obj, cPhysicsBase*& head);
    // Removes the last step's contacts from the joint list; the pool stays.
    void ClearContactList();
    // ClearContactList, then destroys every pool entry and the array.
    void DestroyContactPool();

    // Every body and joint, in list order, solved with 10 iterations.
    void FormGroupsFast(float dt);
    // The iterative solver: iterations sub-steps of dt / iterations. The
    // joint array is compacted in place (joints without rows leave it).
    void ProcessGroupFast(cPhysObject** bodies, int nb, cPhysJoint** joints, int nj, float dt, int iterations);
    // Solves one joint over the sub-step h and adds its constraint forces to
    // its bodies' accumulators. bodies: the two bodies (either may be null);
    // the tensors: 3 x 4 world inertia (not read) and inverse inertia.
    void InternalStep(cPhysObject* const* bodies, float* const* worldInertia, float* const* worldInvInertia,
                      cPhysJoint* joint, tPhysJointInfo& info, tPhysJointInfoExt& ext, float h);

    // The exact step (the engine never runs it): splits the bodies into
    // groups connected by joints (disabled bodies reached by no joint are
    // left alone; one reached by a joint is enabled) and steps each group
    // with ProcessGroup.
    void FormGroups(float dt);
    // One step of one group solved at once as a bounded LCP: the bodies'
    // velocities, positions and rotations advance by dt (nothing below
    // 0.0001) and their accumulators are cleared. A joint body outside the
    // group is the static world for it.
    void ProcessGroup(cPhysObject* const* bodies, int nb, cPhysJoint* const* joints, int nj, float dt);
    // Solves A x = b + w with lo <= x <= hi and complementary w (see
    // rigid_lcp.h). A: n rows of PadStride(n) floats, lower triangle valid;
    // rows 0 .. nub - 1 unbounded; lo <= 0 <= hi; findex null or per row
    // the row whose force bounds it (-1 none). A, b, lo and hi are
    // overwritten; x and w come back in the caller's row order.
    void SolveLCP(int n, float* A, float* x, float* b, float* w, int nub, float* lo, float* hi, int* findex);

    // A block that grows to the largest size asked for and is kept, so a
    // steady step allocates nothing.
    struct tGrowBlock
    {
        void* data = nullptr;
        size_t size = 0;
        // At least bytes bytes (contents undefined).
        void* Reserve(size_t bytes);
        void Release();
    };
    tGrowBlock m_lists;   // the body and joint arrays of FormGroupsFast
    tGrowBlock m_info;    // row counts, offsets and descriptors of ProcessGroupFast
    tGrowBlock m_step;    // the arrays of ProcessGroupFast and ProcessGroup
    tGrowBlock m_groups;  // the body stack and group lists of FormGroups
    tGrowBlock m_lcp;     // the solver state of SolveLCP
};

} // namespace PHYSICS

// The engine's rigid-body world; null until the physics bridge makes it.
extern PHYSICS::cPhysWorld* g_pPhysWorld;
