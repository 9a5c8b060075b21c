/*
 * Keeps two unordered lists of what a body touches: contacts, with normal, depth and points, and
 * the lighter bodiesInContact. In both, a plane is an entry of index -1 told apart by its normal,
 * while another body is told by its index and manager together. Adding looks for a held entry
 * first and refreshes it instead of storing a second. MarkPrevContacts ages the contacts,
 * AddContact clears the mark on those met again, and ResetPlaneContacts drops planes still marked,
 * so they work in that order. Bear and TakeBorne hold impulses back and later add them to the
 * speeds in one go.
 */
#include "core/guard.h"
#include "math/constants.h"
#include "physics/phys_obj.h"

namespace {

// Plane points closer than this squared distance are one plane.
constexpr float SAME_PLANE_POINT_SQ = 0.001f;

} // namespace

// A blank contact carries index -2, which is neither a plane (-1) nor a body (0 and up). Only the
// slots are written: nContacts and nBodiesInContact keep their values.
void cPhysObj::ResetColisionInfo()
{
    for (tPhysContact& c : contacts)
        c = {0, nullVect, 0.0f, nullVect, nullVect, -2, -1, 0, 0.0f};
    for (tPhysBodyInContact& b : bodiesInContact)
        b = {-1, nullVect, -1};
}

// The last contact fills the hole, so order is lost and any index or reference to slot k now means
// another contact. A loop that erases must look at k again before moving on. k must be below
// nContacts.
void cPhysObj::EraseContact(int k)
{
    contacts[k] = contacts[--nContacts];
}

void cPhysObj::EraseBodyInContact(int k)
{
    bodiesInContact[k] = bodiesInContact[--nBodiesInContact];
}

// Stores a contact, or refreshes the one NewContact finds, which clears prev and so saves it from
// ResetPlaneContacts. A full list changes nothing, not even a contact it already holds.
void cPhysObj::AddContact(cPhysObj* body, const tVect3& normal, const tVect3& planePoint, float depth, tVect3 point)
{
    GUARD_BEGIN("cPhysObj::AddContact");
    if (nContacts >= PHYS_MAX_CONTACTS)
        return;
    // A null body and a body without an index (-1) are both taken as a plane.
    const int idx = body ? body->objIndex : -1;
    if (idx == -1)
    {
        const int k = NewContact(nullptr, normal, planePoint);
        // A plane met again is recorded as this step met it: kept at the
        // normal of the step that first met it, a face that turns (a box
        // leaning on a box) followed the body's history rather than its
        // pose, which a loaded body could not start from.
        if (k >= 0)
        {
            tPhysContact& c = contacts[k];
            // placed is cleared along with prev, so a plane's place from an earlier step is not
            // carried over; PlacePlane has to be called after this.
            c.prev = 0;
            c.normal = normal;
            c.depth = depth;
            c.point = point;
            c.placed = 0;
            return;
        }
        // A plane is stored under this body's own manager, so it never counts as an extern
        // contact.
        contacts[nContacts++] = {0, normal, depth, planePoint, point, -1, managerId, 0, 0.0f};
        return;
    }
    // Bodies are matched by index and manager alone, so the vectors passed here are not read.
    const int k = NewContact(body, nullVect, nullVect);
    if (k >= 0)
    {
        tPhysContact& c = contacts[k];
        c.prev = 0;
        c.normal = normal;
        c.depth = depth;
        c.point = point;
        c.placed = 0;
        return;
    }
    contacts[nContacts++] = {0, normal, depth, planePoint, point, idx, body->managerId, 0, 0.0f};
    GUARD_END;
}

int cPhysObj::NewContact(cPhysObj* body, const tVect3& normal, const tVect3& planePoint)
{
    GUARD_BEGIN("cPhysObj::NewContact");
    if (!body || body->objIndex == -1)
    {
        for (int i = 0; i < nContacts; i++)
        {
            const tPhysContact& c = contacts[i];
            if (c.otherIndex == -1 && (c.normal | normal) > PHYS_SAME_NORMAL_DOT &&
                VectLenSquared(c.planePoint - planePoint) < SAME_PLANE_POINT_SQ)
                return i;
        }
        return -2;
    }
    for (int i = 0; i < nContacts; i++)
        if (contacts[i].otherIndex == body->objIndex && contacts[i].otherManager == body->managerId)
            return i;
    return -2;
    GUARD_END;
}

// Erases the first match only. For a null body the normal alone decides, without the plane point
// that NewContact also compares.
void cPhysObj::RemoveContact(cPhysObj* body, const tVect3& normal)
{
    GUARD_BEGIN("cPhysObj::RemoveContact");
    for (int i = 0; i < nContacts; i++)
    {
        const tPhysContact& c = contacts[i];
        const int match = body ? (c.otherIndex == body->objIndex && c.otherManager == body->managerId)
                               : (c.otherIndex == -1 && (c.normal | normal) > PHYS_SAME_NORMAL_DOT);
        if (match)
        {
            EraseContact(i);
            return;
        }
    }
    GUARD_END;
}

// Works for any manager, this body's own included, and ResetBodyContacts relies on that. Index -1
// is refused, so planes cannot be removed this way.
void cPhysObj::RemoveExternContact(int index, int manager)
{
    GUARD_BEGIN("cPhysObj::RemoveExternContact");
    if (index == -1)
        return;
    for (int i = 0; i < nContacts; i++)
        if (contacts[i].otherIndex == index && contacts[i].otherManager == manager)
        {
            EraseContact(i);
            return;
        }
    GUARD_END;
}

void cPhysObj::RemoveContacts()
{
    nContacts = 0;
    ForgetBodiesInContact();
}

// Gives the first contact with a body of another manager, or -1 in both outputs when there is
// none; RemoveExternContacts ends on that -1.
void cPhysObj::GetFirstExternContact(int& index, int& manager)
{
    index = manager = -1;
    for (int i = 0; i < nContacts; i++)
        if (contacts[i].otherManager != managerId && contacts[i].otherIndex >= 0)
        {
            index = contacts[i].otherIndex;
            manager = contacts[i].otherManager;
            return;
        }
}

void cPhysObj::RemoveExternContacts()
{
    GUARD_BEGIN("cPhysObj::RemoveExternContacts");
    // The search restarts after each removal because the erase reorders the list. The pair just
    // found is in the list, so every round shortens it and the loop ends.
    for (;;)
    {
        int index, manager;
        GetFirstExternContact(index, manager);
        if (index == -1)
            return;
        RemoveExternContact(index, manager);
    }
    GUARD_END;
}

int cPhysObj::IsInContact(cPhysObj* body)
{
    if (!body)
        return 0;
    for (int i = 0; i < nContacts; i++)
        if (contacts[i].otherIndex == body->objIndex && contacts[i].otherManager == body->managerId)
            return 1;
    return 0;
}

// The index is looked up under this body's own manager. Since planes are stored with index -1 and
// that same manager, asking for -1 tells whether a plane is touched.
int cPhysObj::IsInContact(int index)
{
    for (int i = 0; i < nContacts; i++)
        if (contacts[i].otherIndex == index && contacts[i].otherManager == managerId)
            return 1;
    return 0;
}

// Only the normal is used. With the plane point fixed at nullVect, collisions of the same normal
// share one contact.
void cPhysObj::AddColision(_tColision& col)
{
    AddContact(nullptr, col.normal, nullVect, 0.0f, nullVect);
}

void cPhysObj::AddPlaneColision(const tVect3& normal, int both)
{
    GUARD_BEGIN("cPhysObj::AddPlaneColision");
    AddContact(nullptr, normal, nullVect, 0.0f, nullVect);
    if (both)
        AddContact(nullptr, -normal, nullVect, 0.0f, nullVect);
    GUARD_END;
}

// To be called before a step's contacts are added: whatever still has prev at 1 afterwards was not
// met again.
void cPhysObj::MarkPrevContacts()
{
    for (int i = 0; i < nContacts; i++)
        contacts[i].prev = 1;
}

void cPhysObj::ResetPlaneContacts()
{
    GUARD_BEGIN("cPhysObj::ResetPlaneContacts");
    // i stays put after a removal, because the erase may have moved the last contact, not yet
    // looked at, into this slot.
    for (int i = 0; i < nContacts;)
    {
        const tPhysContact& c = contacts[i];
        if (c.otherIndex != -1 || c.prev != 1)
        {
            i++;
            continue;
        }
        const int before = nContacts;
        const tVect3 normal = c.normal;
        RemoveContact(nullptr, normal);
        // A normal that matches no plane (not unit) is dropped here, so the
        // loop always ends.
        if (nContacts == before)
            EraseContact(i);
    }
    GUARD_END;
}

// Notes where a plane met in this step lies. Contacts with prev still 1 are passed over, and the
// first plane of matching normal takes the value; without a match nothing changes.
void cPhysObj::PlacePlane(const tVect3& n, float at)
{
    for (int i = 0; i < nContacts; i++)
    {
        tPhysContact& c = contacts[i];
        if (c.otherIndex == -1 && c.prev == 0 && (c.normal | n) > PHYS_SAME_NORMAL_DOT)
        {
            c.placed = 1;
            c.planeAt = at;
            return;
        }
    }
}

// Drops the contacts with bodies whatever their prev mark and leaves the planes.
void cPhysObj::ResetBodyContacts()
{
    GUARD_BEGIN("cPhysObj::ResetBodyContacts");
    for (int i = 0; i < nContacts;)
    {
        if (contacts[i].otherIndex < 0)
        {
            i++;
            continue;
        }
        RemoveExternContact(contacts[i].otherIndex, contacts[i].otherManager);
    }
    GUARD_END;
}

void cPhysObj::AddBodyInContact(cPhysObj* body, const tVect3& normal)
{
    GUARD_BEGIN("cPhysObj::AddBodyInContact");
    // Looked up before the test for a full list, so that bodiesInContactLost is raised only for a
    // body the list does not hold.
    const int k = NewBodyInContact(body, normal);
    if (nBodiesInContact >= PHYS_MAX_BODIES_IN_CONTACT)
    {
        // A full list changes nothing; a body it does not hold is lost to
        // it, and the flag says so.
        if (k < 0)
            bodiesInContactLost = 1;
        return;
    }
    if (k >= 0)
    {
        bodiesInContact[k].normal = normal;
        return;
    }
    if (!body)
        bodiesInContact[nBodiesInContact++] = {-1, normal, managerId};
    else
        bodiesInContact[nBodiesInContact++] = {body->objIndex, normal, body->managerId};
    GUARD_END;
}

// Returns the slot or -2. There is one entry per body whatever the normal, and for a null body one
// per plane normal, with no plane point to tell parallel planes apart.
int cPhysObj::NewBodyInContact(cPhysObj* body, const tVect3& normal)
{
    for (int i = 0; i < nBodiesInContact; i++)
    {
        const tPhysBodyInContact& b = bodiesInContact[i];
        if (!body ? (b.index == -1 && (b.normal | normal) > PHYS_SAME_NORMAL_DOT)
                  : (b.index == body->objIndex && b.manager == body->managerId))
            return i;
    }
    return -2;
}

// The normal is not used: the body's single entry goes, and a null body removes nothing.
void cPhysObj::RemoveBodyFromContact(cPhysObj* body, const tVect3&)
{
    GUARD_BEGIN("cPhysObj::RemoveBodyFromContact");
    if (!body)
        return;
    for (int i = 0; i < nBodiesInContact; i++)
        if (bodiesInContact[i].index == body->objIndex && bodiesInContact[i].manager == body->managerId)
        {
            EraseBodyInContact(i);
            return;
        }
    GUARD_END;
}

void cPhysObj::RemoveExternBodyFromContact(int index, int manager)
{
    GUARD_BEGIN("cPhysObj::RemoveExternBodyFromContact");
    if (index == -1)
        return;
    for (int i = 0; i < nBodiesInContact; i++)
        if (bodiesInContact[i].index == index && bodiesInContact[i].manager == manager)
        {
            EraseBodyInContact(i);
            return;
        }
    GUARD_END;
}

void cPhysObj::GetFirstExternBodyInContact(int& index, int& manager)
{
    index = manager = -1;
    for (int i = 0; i < nBodiesInContact; i++)
        if (bodiesInContact[i].manager != managerId && bodiesInContact[i].index >= 0)
        {
            index = bodiesInContact[i].index;
            manager = bodiesInContact[i].manager;
            return;
        }
}

void cPhysObj::RemoveExternBodiesInContact()
{
    GUARD_BEGIN("cPhysObj::RemoveExternBodiesInContact");
    // Same scheme as RemoveExternContacts: each round erases the entry it has just found, until
    // the search gives -1.
    for (;;)
    {
        int index, manager;
        GetFirstExternBodyInContact(index, manager);
        if (index == -1)
            return;
        RemoveExternBodyFromContact(index, manager);
    }
    GUARD_END;
}

int cPhysObj::IsInBodyContact(cPhysObj* body)
{
    if (!body)
        return 0;
    for (int i = 0; i < nBodiesInContact; i++)
        if (bodiesInContact[i].index == body->objIndex && bodiesInContact[i].manager == body->managerId)
            return 1;
    return 0;
}

int cPhysObj::IsInBodyContact(int index)
{
    for (int i = 0; i < nBodiesInContact; i++)
        if (bodiesInContact[i].index == index && bodiesInContact[i].manager == managerId)
            return 1;
    return 0;
}

// Takes impulse j at offset arm from the centre. While bearsLater is set, the speeds stay
// untouched and the changes add up apart: with invMass 0.5, j = (0, 4, 0) adds (0, 2, 0) to
// borneSpeed, and arm ^ j through the inverse inertia gives the spin.
void cPhysObj::Bear(const tVect3& j, const tVect3& arm)
{
    GUARD_BEGIN("cPhysObj::Bear");
    if (!bearsLater)
    {
        ApplyColisionImpulse(j, 0, arm, 0);
        return;
    }
    borneSpeed += invMass * j;
    tVect3 dw;
    VectMul3x33(arm ^ j, invInertiaWorld, dw);
    borneSpin += dw;
    GUARD_END;
}

// Moves the sums held by Bear into the speeds. They are zeroed so that nothing counts twice, and
// with bearsLater cleared the next Bear acts at once.
void cPhysObj::TakeBorne()
{
    GUARD_BEGIN("cPhysObj::TakeBorne");
    if (!bearsLater)
        return;
    linearSpeed += borneSpeed;
    angularSpeed += borneSpin;
    borneSpeed = borneSpin = tVect3(0.0f, 0.0f, 0.0f);
    bearsLater = 0;
    GUARD_END;
}
