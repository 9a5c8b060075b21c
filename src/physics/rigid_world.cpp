/*
 * Keeps a simulation's bodies and joints in two intrusive doubly linked lists and recycles a pool
 * of contact joints between collision passes. Adding an object stamps it with its world and an id,
 * and the remove calls act only on objects whose parent is this world. InitContactList has to run
 * before TestCollisions can yield contacts: that pass unlinks the previous contacts, lets the
 * tester fill pool entries and links the reported ones like other joints. The pool owns its
 * contacts, so they must leave the joint list before the remaining joints are deleted.
 */
#include "physics/rigid_world.h"

#include <limits>

#include "core/guard.h"
#include "core/memory.h"
#include "physics/rigid_body.h"
#include "physics/rigid_joint_angmot.h"
#include "physics/rigid_joint_ball.h"
#include "physics/rigid_joint_contact.h"
#include "physics/rigid_joint_hinge.h"
#include "physics/rigid_joint_slider.h"
#include "render/render.h"

PHYSICS::cPhysWorld* g_pPhysWorld = nullptr;

namespace PHYSICS {

namespace {

// Surface parameters of every contact the tester reports.
constexpr int32_t kContactMode = PHYS_CONTACT_SOFT_ERP | PHYS_CONTACT_SOFT_CFM;
constexpr float kContactMu2 = 0.1f;
constexpr float kContactBounce = 0.8f;
constexpr float kContactBounceVel = 0.7f;
constexpr float kContactSoftErp = 0.4f;
constexpr float kContactSoftCfm = 0.003f;

} // namespace

cPhysWorld::cPhysWorld()
    : firstBody(nullptr), firstJoint(nullptr), numBodies(0), numJoints(0), cfm(0.001f), erp(0.2f),
      gravity(0.0f, -9.81f, 0.0f), collisionTester(nullptr), contactPool(nullptr), numContacts(0),
      contactCapacity(256), spareWord(2), iterative(0), nextId(0)
{
}

// Deletes the pool contacts and the work blocks only. Bodies and other joints still linked are not
// deleted here; Clear does that.
cPhysWorld::~cPhysWorld()
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::~cPhysWorld");
    DestroyContactPool();
    m_lists.Release();
    m_info.Release();
    m_step.Release();
    m_groups.Release();
    m_lcp.Release();
    GUARD_END;
}

// Returns the present block when it is large enough, so capacity only grows: after 100 bytes, a
// request for 60 gets the same pointer. A growing call loses the contents.
void* cPhysWorld::tGrowBlock::Reserve(size_t bytes)
{
    if (bytes > size)
    {
        // The old contents are not needed: free first, so the peak stays low.
        if (data)
            cDebugSystem::SafeFree(data);
        // Reset before allocating: if SafeMalloc throws, the block reads as empty and a later
        // Release does not free the old memory twice.
        data = nullptr;
        size = 0;
        data = cDebugSystem::SafeMalloc(bytes);
        size = bytes;
    }
    return data;
}

void cPhysWorld::tGrowBlock::Release()
{
    if (data)
        cDebugSystem::SafeFree(data);
    data = nullptr;
    size = 0;
}

// Inserts at the head, so walks meet the newest object first. obj must not be in a list already,
// since its links are overwritten without unlinking it. Bodies and joints draw ids from one
// counter: body, joint, body on a new world get 0, 1, 2, and an object added again gets a new id.
void cPhysWorld::AddBase(cPhysicsBase* obj, cPhysicsBase*& head)
{
    obj->next = head;
    obj->prev = nullptr;
    if (head)
        head->prev = obj;
    head = obj;
    obj->parent = this;
    obj->id = nextId++;
}

void cPhysWorld::RemoveBase(cPhysicsBase* obj, cPhysicsBase*& head)
{
    if (!obj || obj->parent != this)
        return;
    if (obj->prev)
        obj->prev->next = obj->next;
    else if (head == obj)
        head = obj->next;
    if (obj->next)
        obj->next->prev = obj->prev;
    // Clearing the links and the parent makes a second removal a no-op and lets the object be
    // added to another world.
    obj->next = obj->prev = nullptr;
    obj->parent = nullptr;
}

// The lists hold the derived pointer types; the base helpers work on the
// common base through a pointer of that type.
int cPhysWorld::AddObject(cPhysObject* body)
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::AddObject");
    cPhysicsBase* head = firstBody;
    AddBase(body, head);
    firstBody = static_cast<cPhysObject*>(head);
    return ++numBodies;
    GUARD_END;
}

int cPhysWorld::AddJoint(cPhysJoint* joint)
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::AddJoint");
    cPhysicsBase* head = firstJoint;
    AddBase(joint, head);
    firstJoint = static_cast<cPhysJoint*>(head);
    return ++numJoints;
    GUARD_END;
}

// Only unlinks and counts: the body is not deleted, and unlike RemoveJoint this drops no joint
// references.
int cPhysWorld::RemoveObject(cPhysObject* body)
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::RemoveObject");
    if (!body || body->parent != this)
        return 0;
    cPhysicsBase* head = firstBody;
    RemoveBase(body, head);
    firstBody = static_cast<cPhysObject*>(head);
    numBodies--;
    return 1;
    GUARD_END;
}

int cPhysWorld::RemoveJoint(cPhysJoint* joint)
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::RemoveJoint");
    if (!joint || joint->parent != this)
        return 0;
    joint->RemoveReferences();
    cPhysicsBase* head = firstJoint;
    RemoveBase(joint, head);
    firstJoint = static_cast<cPhysJoint*>(head);
    numJoints--;
    return 1;
    GUARD_END;
}

cPhysObject* cPhysWorld::FindBodyId(int id)
{
    for (cPhysObject* body = firstBody; body; body = body->GetNext())
        if (body->id == id)
            return body;
    return nullptr;
}

// Bit 0x4 is tested before 0x2, so type 6 makes a bone, type 2 a plain body, and type 1 is logged
// and returns null. A body that is made is always linked into the world.
cPhysObject* cPhysWorld::CreatePhysBody(int type, int /*add*/)
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::CreatePhysBody");
    cPhysObject* body;
    if (type & 0x4)
        body = snew<cPhysObjectBone>();
    else if (type & 0x2)
        body = snew<cPhysObject>();
    else
    {
        cDebugSystem::SendToLog(0, "Unknown object type: \"%d\"\n", type);
        return nullptr;
    }
    AddObject(body);
    return body;
    GUARD_END;
}

// With add = 0 the joint is returned unlinked, so Clear will not find it. A contact made here is
// not a pool entry; once linked, it is deleted by Clear like any other joint.
cPhysJoint* cPhysWorld::CreatePhysJoint(int type, int add)
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::CreatePhysJoint");
    cPhysJoint* joint = nullptr;
    switch (type)
    {
    case PHYS_JOINT_CONTACT:
        joint = snew<cPhysJointContact>();
        break;
    case PHYS_JOINT_LINEAR:
        joint = snew<cPhysJointLinear>();
        break;
    case PHYS_JOINT_BS:
        joint = snew<cPhysJointBS>();
        break;
    case PHYS_JOINT_HINGE:
        joint = snew<cPhysJointHinge>();
        break;
    case PHYS_JOINT_UNIVERSAL:
        joint = snew<cPhysJointUniversal>();
        break;
    case PHYS_JOINT_ANGMOT:
        joint = snew<cPhysJointAngMot>();
        break;
    case PHYS_JOINT_CARWHEEL:
        joint = snew<cPhysJointCarWheel>();
        break;
    default:
        return nullptr;
    }
    if (add)
        AddJoint(joint);
    return joint;
    GUARD_END;
}

// Searches only the joint nodes of a for b. A body counts as connected to itself, while a null on
// either side gives 0.
int cPhysWorld::AreConnected(const cPhysObject* a, const cPhysObject* b) const
{
    if (!a || !b)
        return 0;
    if (a == b)
        return 1;
    for (const cPhysJointNode* node = a->GetFirstJoint(); node; node = node->next)
        if (node->body == b)
            return 1;
    return 0;
}

void cPhysWorld::InitContactList()
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::InitContactList");
    DestroyContactPool();
    if (contactCapacity < 0)
        contactCapacity = 0;
    // The extra byte keeps the request above zero bytes when the capacity is 0. DestroyContactPool
    // loops by contactCapacity, so that value must not change while this array is alive.
    auto** pool = static_cast<cPhysJointContact**>(
        cDebugSystem::SafeMalloc(static_cast<size_t>(contactCapacity) * sizeof(cPhysJointContact*) + 1));
    // Null first: an allocation failing part-way leaves entries that are
    // neither used nor destroyed, and TestCollisions fills them later.
    for (int i = 0; i < contactCapacity; i++)
        pool[i] = nullptr;
    // Stored before the contacts are made, so if snew throws, the world still owns the array and
    // DestroyContactPool can free it.
    contactPool = pool;
    for (int i = 0; i < contactCapacity; i++)
        pool[i] = snew<cPhysJointContact>();
    GUARD_END;
}

void cPhysWorld::DestroyContactPool()
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::DestroyContactPool");
    // Contacts in use are also linked in the joint list; deleting them first would leave that list
    // pointing at freed joints.
    ClearContactList();
    if (!contactPool)
        return;
    for (int i = 0; i < contactCapacity; i++)
        sdelete(contactPool[i]);
    cDebugSystem::SafeFree(contactPool);
    contactPool = nullptr;
    GUARD_END;
}

// Unlinks the contacts but keeps them allocated for the next pass. Entries counted without being
// linked, because they named no body, are turned away by the parent test in RemoveJoint.
void cPhysWorld::ClearContactList()
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::ClearContactList");
    if (!contactPool)
        return;
    for (int i = 0; i < numContacts && i < contactCapacity; i++)
        if (contactPool[i])
            RemoveJoint(contactPool[i]);
    numContacts = 0;
    GUARD_END;
}

// Empties the slot without unlinking or deleting the contact, so the pool no longer refers to it.
// TestCollisions puts a new contact in the slot on its next pass.
void cPhysWorld::RemoveContactFromCache(cPhysJointContact* contact)
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::RemoveContactFromCache");
    if (!contactPool)
        return;
    for (int i = 0; i < numContacts && i < contactCapacity; i++)
    {
        if (contactPool[i] == contact)
        {
            contactPool[i] = nullptr;
            return;
        }
    }
    GUARD_END;
}

void cPhysWorld::TestCollisions()
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::TestCollisions");
    // Returning here leaves the contacts of the last pass linked, since they are cleared only
    // below.
    if (!collisionTester)
        return;
    ClearContactList();
    // A world without a pool hands the tester no room.
    const int capacity = contactPool ? contactCapacity : 0;
    // Refills slots emptied by RemoveContactFromCache or never filled, so the tester gets a valid
    // contact in each slot it may use.
    for (int i = 0; i < capacity; i++)
        if (!contactPool[i])
            contactPool[i] = snew<cPhysJointContact>();
    int count = 0;
    collisionTester(contactPool, count, capacity);
    // The tester's count is not taken as given, because it bounds the loops over the pool: with
    // capacity 256, a count of 300 becomes 256 and -1 becomes 0.
    numContacts = count < 0 ? 0 : (count > capacity ? capacity : count);
    for (int i = 0; i < numContacts; i++)
    {
        cPhysJointContact* contact = contactPool[i];
        tPhysContactGeomParam& geom = contact->contact;
        if (!geom.body1 && !geom.body2)
            continue;
        if (!geom.body1)
        {
            // The rows are built around body 1: swap, and let the reverse
            // flag negate the normal.
            geom.body1 = geom.body2;
            geom.body2 = nullptr;
            contact->SetFlag(PHYS_JOINT_REVERSE);
        }
        else
            contact->RemoveFlag(PHYS_JOINT_REVERSE);   // pool contacts are reused
        AddJoint(contact);
        contact->SetBodies(geom.body1, geom.body2);
        contact->mode = kContactMode;
        contact->mu = std::numeric_limits<float>::infinity();
        contact->mu2 = kContactMu2;
        contact->bounce = kContactBounce;
        contact->bounceVel = kContactBounceVel;
        contact->softErp = kContactSoftErp;
        contact->softCfm = kContactSoftCfm;
    }
    GUARD_END;
}

// Contacts go first because the pool still owns them: the joint loop would otherwise delete them
// and leave the pool with dangling pointers. Joints go before bodies so that RemoveJoint drops its
// references while the bodies still exist. The pool itself survives for reuse.
void cPhysWorld::Clear()
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::Clear");
    ClearContactList();
    // Rereads the head on each turn; the loop ends because RemoveJoint moves firstJoint on before
    // the joint is deleted.
    while (cPhysJoint* joint = firstJoint)
    {
        RemoveJoint(joint);
        sdelete(joint);
    }
    while (cPhysObject* body = firstBody)
    {
        RemoveObject(body);
        sdelete(body);
    }
    GUARD_END;
}

void cPhysWorld::Dump()
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::Dump");
    for (cPhysObject* body = firstBody; body; body = body->GetNext())
        body->Dump();
    GUARD_END;
}

void cPhysWorld::Draw()
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::Draw");
    // Without a renderer only the three axis darts are skipped; bodies and joints, linked contacts
    // included, still get their Draw call.
    if (render)
    {
        const tVect3 origin(0.0f, 0.0f, 0.0f);
        render->DrawDart(origin, tVect3(1.0f, 0.0f, 0.0f), 0xFFFF0000u, 1.0f);
        render->DrawDart(origin, tVect3(0.0f, 1.0f, 0.0f), 0xFF00FF00u, 1.0f);
        render->DrawDart(origin, tVect3(0.0f, 0.0f, 1.0f), 0xFF0000FFu, 1.0f);
    }
    for (cPhysObject* body = firstBody; body; body = body->GetNext())
        body->Draw();
    for (cPhysJoint* joint = firstJoint; joint; joint = joint->GetNext())
        joint->Draw();
    GUARD_END;
}

} // namespace PHYSICS
