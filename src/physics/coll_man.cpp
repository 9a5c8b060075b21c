// The geometry manager: its list, ids, factory, block, drawing and the
// collision tester of the rigid-body world.
#include "physics/coll_man.h"

#include <climits>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/byte_stream.h"
#include "physics/coll_complex.h"
#include "physics/coll_shapes.h"
#include "physics/rigid_body.h"
#include "physics/rigid_world.h"

// Keeps a linked list of geometries it owns, numbers them, saves and loads them as one block, and
// finds the contacts of the rigid-body world. New geometries go to the front of the list, and a
// failed load relies on that to drop what it added. The tester works on the global manager: it
// clears the cached bounds, tries the pairs, then tests geometries against the ground and the
// level where their masks ask for it, and appends the results to the caller's contact pool.
COLLISION_BRUTE::cCollMan* g_pPhysCollMan = nullptr;

namespace COLLISION_BRUTE {

cCollMan::cCollMan() : m_pFirst(nullptr), m_nGeoms(0), m_nNextId(0) {}

cCollMan::~cCollMan()
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollMan::~cCollMan");
    Clean();
    GUARD_END;
}

void cCollMan::Clean()
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollMan::Clean");
    DropFirst(INT_MAX);
    GUARD_END;
}

void cCollMan::DropFirst(int n)
{
    for (int i = 0; i < n && m_pFirst; i++)
    {
        cCollGeom* g = m_pFirst;
        RemoveGeom(g);
        // RemoveGeom leaves the parent set; clearing it keeps the geometry's destructor from
        // searching this list again.
        g->m_pParent = nullptr;
        sdelete(g);
    }
}

// Returns the member count before the insertion, not the id, and -1 for null. After three adds and
// one removal, the next add returns 2 while the geometry gets id 3. A geometry that still has a
// parent is unlinked there first, since m_pNext can serve only one list.
int cCollMan::AddGeom(cCollGeom* g)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollMan::AddGeom");
    if (!g)
        return -1;
    if (g->m_pParent)
        g->m_pParent->RemoveGeom(g);
    g->m_pNext = m_pFirst;
    m_pFirst = g;
    g->m_nId = m_nNextId;
    if (m_nNextId < INT_MAX)
        m_nNextId++;
    g->m_pParent = this;
    return m_nGeoms++;
    GUARD_END;
}

void cCollMan::RemoveGeom(cCollGeom* g)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollMan::RemoveGeom");
    if (!g)
        return;
    // link addresses the pointer that leads to g, so the first member and later ones are unlinked
    // the same way.
    cCollGeom** link = &m_pFirst;
    while (*link && *link != g)
        link = &(*link)->m_pNext;
    if (!*link)
    {
        g->m_pNext = nullptr;
        return;
    }
    *link = g->m_pNext;
    m_nGeoms--;
    GUARD_END;
}

cCollGeom* cCollMan::FindGeomId(int id) const
{
    for (cCollGeom* g = m_pFirst; g; g = g->m_pNext)
        if (g->m_nId == id)
            return g;
    return nullptr;
}

namespace {
// A new geometry of that class, added to the manager.
template <class T>
cCollGeom* MakeAdded(cCollMan& man)
{
    cCollGeom* g = snew<T>();
    man.AddGeom(g);
    return g;
}
} // namespace

cCollGeom* cCollMan::CreateCollBox() { return MakeAdded<cCollBox>(*this); }
cCollGeom* cCollMan::CreateCollSphere() { return MakeAdded<cCollSphere>(*this); }
cCollGeom* cCollMan::CreateCollCylinder() { return MakeAdded<cCollCylinder>(*this); }
cCollGeom* cCollMan::CreateCollTransform() { return MakeAdded<cCollTxGeom>(*this); }

// With add zero the geometry is in no list and belongs to the caller. Types other than box, sphere
// and cylinder give null, which ends a Load.
cCollGeom* cCollMan::CreateCollGeom(int type, int add)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollMan::CreateCollGeom");
    switch (type)
    {
    case COLL_GEOM_BOX: return add ? CreateCollBox() : snew<cCollBox>();
    case COLL_GEOM_SPHERE: return add ? CreateCollSphere() : snew<cCollSphere>();
    case COLL_GEOM_CYLINDER: return add ? CreateCollCylinder() : snew<cCollCylinder>();
    default: return nullptr;
    }
    GUARD_END;
}

void cCollMan::Draw()
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollMan::Draw");
    for (cCollGeom* g = m_pFirst; g; g = g->m_pNext)
        g->Draw();
    GUARD_END;
}

int cCollMan::Save(cByteStream* stream)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollMan::Save");
    if (!stream)
        return 0;
    if (!stream->WriteInt(m_nGeoms))
        return 0;
    // Counts 4 bytes for the member count, then a 4-byte type and the record for each member: two
    // records of 60 bytes make 132.
    int size = 4;
    for (cCollGeom* g = m_pFirst; g; g = g->m_pNext)
    {
        if (!stream->WriteDWord(g->GetType()))
            return 0;
        const int written = g->Save(stream);
        if (written <= 0)
            return 0;
        size += 4 + written;
    }
    return size;
    GUARD_END;
}

int cCollMan::Load(cByteStream* stream)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollMan::Load");
    if (!stream)
        return 0;
    // Taken before the read, because the -1 from ReadInt could be a stored value as well as a
    // short stream.
    const unsigned before = stream->GetReadByteSize();
    const int n = stream->ReadInt(-1);
    if (before < 4)
    {
        cDebugSystem::SendToLog(CH_LOADSAVE, "Collision geometry block: count cut short\n");
        return 0;
    }
    // In 64 bits a huge count cannot overflow the product, and it is refused before any geometry
    // is created.
    const int64_t wanted = int64_t(n) - m_nGeoms;
    if (n < 0 || wanted * kCollManEntryMin > int64_t(stream->GetReadByteSize()))
    {
        cDebugSystem::SendToLog(CH_LOADSAVE, "Collision geometry block: %d geometries do not fit in %u bytes\n", n,
                                stream->GetReadByteSize());
        return 0;
    }
    int size = 4, created = 0;
    // 64 bits so that INT_MAX + 1 can be formed. If an empty manager loads ids 7, 2 and 4, the
    // adds bring m_nNextId to 3 and the largest id then moves it to 8.
    int64_t largestId = -1;
    while (m_nGeoms < n)
    {
        const unsigned left = stream->GetReadByteSize();
        const int type = int(stream->ReadDWord(0xFFFFFFFFu));
        cCollGeom* g = left >= 4 ? CreateCollGeom(type, 1) : nullptr;
        if (!g)
        {
            // The entry's size is unknown: the rest of the block cannot be followed.
            if (left < 4)
                cDebugSystem::SendToLog(CH_LOADSAVE, "Collision geometry block: entry %d cut short\n", created);
            else
                cDebugSystem::SendToLog(CH_LOADSAVE, "Collision geometry block: entry %d has type %d\n", created,
                                        type);
            DropFirst(created);
            return 0;
        }
        // Counted before its record is read, so a geometry whose Load fails is dropped too.
        // AddGeom inserts at the front, so DropFirst(created) removes this call's geometries and
        // spares earlier members.
        created++;
        const int read = g->Load(stream);
        if (read <= 0)
        {
            cDebugSystem::SendToLog(CH_LOADSAVE, "Collision geometry block: entry %d (type %d) is unreadable\n",
                                    created - 1, type);
            DropFirst(created);
            return 0;
        }
        if (g->GetId() > largestId)
            largestId = g->GetId();
        size += 4 + read;
    }
    // Saved ids stay; new ones continue past them.
    if (largestId + 1 > m_nNextId)
        m_nNextId = largestId + 1 > INT_MAX ? INT_MAX : int(largestId + 1);
    return size;
    GUARD_END;
}

// ---- the tester -------------------------------------------------------------------------------------

namespace {

// Pool entry count takes the record with the two bodies.
void ToPool(PHYSICS::cPhysJointContact** contacts, int& count, const PHYSICS::tPhysContactGeomParam& rec,
            PHYSICS::cPhysObject* body1, PHYSICS::cPhysObject* body2)
{
    PHYSICS::tPhysContactGeomParam geom = rec;
    geom.body1 = body1;
    geom.body2 = body2;
    contacts[count++]->SetGeomParam(geom);
}

bool Disabled(const cCollGeom* g)
{
    const PHYSICS::cPhysObject* body = g->GetBody();
    return body && body->IsFlagSet(PHYSICS::PHYS_BODY_DISABLED);
}

// Boxes that only touch do not overlap: a max of 1 against a min of 1 fails.
bool StrictOverlap(const tAABB& a, const tAABB& b)
{
    for (int k = 0; k < 3; k++)
        if (!(a.max[k] > b.min[k] && a.min[k] < b.max[k]))
            return false;
    return true;
}

} // namespace

// count is not reset: contacts are appended from the value passed in, and contacts must hold
// usable entries up to max.
void cCollMan::Test(PHYSICS::cPhysJointContact** contacts, int& count, int max)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollMan::Test");
    cCollMan* man = g_pPhysCollMan;
    if (!man || !contacts)
        return;
    // The scratch records sit inside joint contacts, so stepping by the whole joint's size puts
    // contact k in m_scratch[k].contact.
    const unsigned stride = sizeof(PHYSICS::cPhysJointContact);
    PHYSICS::tPhysContactGeomParam* scratch = &man->m_scratch[0].contact;
    // Placements are read through pointers and can change without the geometry noticing, so bounds
    // cached by an earlier call cannot be reused.
    for (cCollGeom* g = man->m_pFirst; g; g = g->m_pNext)
        g->m_nFlags &= ~COLL_GEOM_BOUND_VALID;

    for (cCollGeom* a = man->m_pFirst; a; a = a->m_pNext)
    {
        PHYSICS::cPhysObject* bodyA = a->GetBody();
        // a's bound is taken when the first pair needs it; until then the
        // empty box stands in, so the box is never read unset.
        bool boundA = false;
        tAABB ab;
        ab.Init();
        for (cCollGeom* b = a->m_pNext; b && count < max; b = b->m_pNext)
        {
            if (!a->MayCollide(b))
                continue;
            // The filters only drop pairs, so the cheapest runs first: the
            // bounds (cached for the step) before the joint walk.
            if (!boundA)
            {
                ab = a->GetBound();
                boundA = true;
            }
            if (!StrictOverlap(ab, (b->m_nFlags & COLL_GEOM_BOUND_VALID) ? b->m_bound : b->GetBound()))
                continue;
            PHYSICS::cPhysObject* bodyB = b->GetBody();
            if (g_pPhysWorld && g_pPhysWorld->AreConnected(bodyA, bodyB))
                continue;
            // A pair is dropped only when both bodies are disabled; a disabled body still meets an
            // enabled one or a geometry without a body.
            if (bodyA && bodyB && Disabled(a) && Disabled(b))
                continue;
            bool swapped = false;
            tCollider collider = a->GetColliderFn(b->GetType());
            if (!collider)
            {
                // Colliders may exist for one order of the types only, so the other geometry is
                // asked as g1.
                collider = b->GetColliderFn(a->GetType());
                swapped = true;
            }
            if (!collider)
                continue;
            unsigned flags = 3;
            if (!(swapped ? collider(b, a, scratch, stride, flags) : collider(a, b, scratch, stride, flags)))
                continue;
            const unsigned n = flags & kCollCountMask;
            // Normals must point from b towards a. Two shapes of one type already give g2 towards
            // g1, which is that direction. A sphere a testing a box b gives a towards b and is
            // flipped; with the roles swapped, g1 is b and the normal is already right.
            const bool flip = !swapped && a->GetType() != b->GetType();
            for (unsigned i = 0; i < n && count < max; i++)
            {
                PHYSICS::tPhysContactGeomParam rec = *CollRecord(scratch, stride, i);
                if (flip)
                    for (float& v : rec.normal)
                        v = -v;
                ToPool(contacts, count, rec, bodyA, bodyB);
            }
        }
        if (Disabled(a))
            continue;
        if (a->m_nCollWith & COLL_WITH_GROUND)
        {
            const tCollider collider = a->GetColliderFn(COLL_GEOM_PLANE);
            if (collider)
            {
                cCollPlane ground;
                // The plane y = 0 with its normal up. Plane tests give normals from g2 towards g1,
                // so these already point at body 1 and need no flip.
                ground.SetParam(0.0f, 1.0f, 0.0f, 0.0f);
                unsigned flags = 3;
                if (collider(a, &ground, scratch, stride, flags))
                {
                    const unsigned n = flags & kCollCountMask;
                    for (unsigned i = 0; i < n && count < max; i++)
                        ToPool(contacts, count, *CollRecord(scratch, stride, i), bodyA, nullptr);
                }
            }
        }
        if (a->m_nCollWith & COLL_WITH_LEVEL)
        {
            // On entry the low byte is the most contacts TestWorld may write to m_levelScratch; it
            // also clears and refills m_datas for each geometry.
            unsigned flags = kCollLevelContacts;
            const int n = a->TestWorld(man->m_levelScratch, sizeof(PHYSICS::tPhysContactGeomParam), man->m_datas,
                                       flags);
            for (int i = 0; i < n && count < max; i++)
            {
                ToPool(contacts, count, man->m_levelScratch[i], bodyA, nullptr);
                // ToPool has advanced count, so count - 1 is the entry just stored. Only level
                // contacts are reported this way, and only those that fit in the pool.
                a->CallCollision(contacts[count - 1]->GetGeomParam());
            }
        }
    }
    GUARD_END;
}

} // namespace COLLISION_BRUTE
