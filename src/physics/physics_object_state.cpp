// cPhysicsObject: placement, shape and volume, collisions between two
// objects, activation in the manager, impulses, flying and drawing.
#include "core/guard.h"
#include "math/constants.h"
#include "math/shapes.h"
#include "physics/phys_list_ops.h"
#include "physics/physics_object.h"
#include "render/render.h"

namespace {

// The comparison is exact, with no tolerance: a matrix that has drifted by one rounding step no
// longer counts as identity.
inline bool IsIdentity(const m3x3& m)
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            if (m.m[i][j] != (i == j ? 1.0f : 0.0f))
                return false;
    return true;
}

// Bodies of these two types ignore the rotations given to SetOrientation.
inline bool Unturned(int type)
{
    return type == PHYS_OBJ_MOVER || type == PHYS_OBJ_CYLINDER;
}

}

// The manager's geometric object of this object, when it has one of its slot.
static tGeometricObject* GeometricObjectOf(cPhysicsObject& o)
{
    cPhysManager* m = o.physManager;
    const int i = o.physObj->objIndex;
    if (!m || !m->geomObjects || i < 0 || i >= m->maxObjects)
        return nullptr;
    tGeometricObject* g = m->geomObjects[i];
    // Requiring an owned shape here lets callers cast and write through it without a null test of
    // their own.
    return g && g->ownedShape ? g : nullptr;
}

void cPhysicsObject::SetPosition(const tVect3& v)
{
    cPhysObj& b = *physObj;
    // A position equal to nullVect is taken as not placed yet. The saved and previous states then
    // get the new place too, so they don't keep the old one and show a jump.
    if (b.position == nullVect)
    {
        b.savedState->position = v;
        b.prevState->position = v;
    }
    b.position = v;
    ForceActivate();
}

void cPhysicsObject::SetOrientation(const tVect3& r)
{
    cPhysObj& b = *physObj;
    // Identity is taken as not turned yet: the previous state follows the new orientation. On a
    // later turn it is left alone.
    if (IsIdentity(b.orientation))
    {
        b.auxBasis = i3x3;
        if (!Unturned(objType))
            b.Rotate(r);
        b.prevState->auxBasis = b.orientation;
        b.prevState->orientation = b.orientation;
    }
    else
    {
        // Back to identity before turning, so that r gives the whole orientation and is not added
        // to the earlier one.
        b.orientation = i3x3;
        b.auxBasis = i3x3;
        if (!Unturned(objType))
            b.Rotate(r);
    }
    ForceActivate();
}

void cPhysicsObject::SetOrientation(const m3x3& m)
{
    // Leaves before ForceActivate, so this overload does not wake an unturned type, while the one
    // taking angles does.
    if (Unturned(objType))
        return;
    cPhysObj& b = *physObj;
    if (IsIdentity(b.orientation))
    {
        b.prevState->auxBasis = m;
        b.prevState->orientation = m;
    }
    b.orientation = m;
    b.auxBasis = m;
    ForceActivate();
}

void cPhysicsObject::SetDimensions(const tVect3& v)
{
    GUARD_BEGIN("cPhysicsObject::SetDimensions");
    if (v == nullVect)
        return;
    dimensions = v;
    switch (static_cast<int>(objType))
    {
    case 2:
    case 8:
    // These types get their shape from the components that are zero: (2, 0, 0) gives 6, a sphere;
    // (1, 2, 0) gives 5, a cylinder; (1, 2, 3) gives 4, a box. The y test comes first, so z does
    // not matter when y is zero.
    case 9: geometricType = v.y == 0.0f ? 6 : (v.z == 0.0f ? 5 : 4); break;
    case 4:
    case 5:
    case 6:
        SizeBody();
        physObj->Init();
        geometricType = objType;
        break;
    default: break;
    }
    // Has to follow the switch, since ModifyBBox picks the shape to resize by geometricType.
    ModifyBBox(dimensions);
    GUARD_END;
}

// Copies to the body just the components its shape uses: all three for a box, radius and half
// height for a cylinder, the radius for a sphere. The others keep their values, and a zero vector
// changes nothing. Load calls this as well, after reading the saved dimensions.
void cPhysicsObject::SizeBody()
{
    const tVect3& v = dimensions;
    if (v == nullVect)
        return;
    switch (static_cast<int>(objType))
    {
    case 4: physObj->dimensions = v; break;
    case 5:
        physObj->dimensions.x = v.x;
        physObj->dimensions.y = v.y;
        break;
    case 6: physObj->dimensions.x = v.x; break;
    default: break;
    }
}

void cPhysicsObject::ModifyBBox(tVect3& v)
{
    // The limit is on the squared length, so a vector shorter than about 0.032 leaves both volume
    // and shape as they were.
    if (VectLenSquared(v) < 0.001f)
        return;
    tGeometricObject* g = GeometricObjectOf(*this);
    // The casts below go by geometricType. If the manager's object is of another type its shape
    // must not be written, and just the volume is updated.
    if (g && g->type != geometricType)
        g = nullptr;
    switch (geometricType)
    {
    case 4:
        // The components are half extents, hence the 8: (1, 2, 3) is a box of 2 x 4 x 6, volume
        // 48.
        volume = 8.0f * v.x * v.y * v.z;
        if (g)
        {
            _tBox* box = static_cast<_tBox*>(g->ownedShape);
            box->half = v;
        }
        break;
    case 5:
        volume = 25.132742f * v.x * v.x * v.y;
        if (g)
        {
            _tCylinder* c = static_cast<_tCylinder*>(g->ownedShape);
            c->radius = v.x;
            c->halfHeight = v.y;
        }
        break;
    case 6:
        volume = 33.510323f * v.x * v.x * v.x;
        if (g)
            static_cast<_tSphere*>(g->ownedShape)->radius = v.x;
        break;
    default: volume = 1.0f; break;
    }
}

// Gives half extents from the body's own dimensions, the ones SizeBody fills. A cylinder stands
// along y, so its radius serves for both x and z.
tVect3 cPhysicsObject::GetBBox()
{
    const tVect3& d = physObj->dimensions;
    switch (geometricType)
    {
    case 4: return d;
    case 5: return tVect3(d.x, d.y, d.x);
    case 6: return tVect3(d.x, d.x, d.x);
    default: return nullVect;
    }
}

_tBox* cPhysicsObject::GetBoundingBox()
{
    if (!(physObj->flags & PHYS_STATE_HAS_GEOM_OBJECT))
        return nullptr;
    tGeometricObject* g = GeometricObjectOf(*this);
    // The box belongs to the manager's geometric object. The caller gets a pointer to it, not a
    // copy, and null for any other shape.
    return g && g->type == 4 ? static_cast<_tBox*>(g->ownedShape) : nullptr;
}

void cPhysicsObject::SetInertia()
{
    cPhysObj& b = *physObj;
    // An immovable mover has no mass to spread.
    if (static_cast<int>(objType) != PHYS_OBJ_MOVER || geometricType != 4 || b.invMass == 0.0f)
        return;
    const float x = dimensions.x, y = dimensions.y, z = dimensions.z;
    const float m = 1.0f / b.invMass;
    const float k = 0.083333336f;
    const float d[3] = {m * (y * y + z * z) * k, m * (z * z + x * x) * k, m * (x * x + y * y) * k};
    for (int i = 0; i < 3; i++)
    {
        // Only the diagonals are written; the other elements of both matrices keep what they hold.
        b.inertia.m[i][i] = d[i];
        b.invInertiaWorld.m[i][i] = 1.0f / d[i];
    }
}

tVect3 cPhysicsObject::SolveColisions(cPhysicsObject* other, _tColision& col, const tVect3& surfaceSpeed)
{
    GUARD_BEGIN("cPhysicsObject::SolveColisions");
    // The normal's length is tested squared: anything shorter than 0.2 is too short to give a
    // direction, and a negative depth means no overlap. Either way nothing is solved and the push
    // is zero.
    if (col.depth < 0.0f || VectLenSquared(col.normal) < 0.04f)
        return nullVect;
    if (!other)
        physObj->SolveColisions(nullptr, col, surfaceSpeed);
    else if (other->GetColisionSolvePriority() < GetColisionSolvePriority())
    {
        // The object with the lower priority value leads the solve, and on a tie this one does.
        // With the roles swapped the normal must point the other way; col is the caller's, so the
        // flip stays visible there.
        col.normal = -col.normal;
        other->physObj->SolveColisions(physObj, col, surfaceSpeed);
    }
    else
        physObj->SolveColisions(other->physObj, col, surfaceSpeed);
    return col.depth * col.normal;
    GUARD_END;
}

// ---------------------------------------------------------------- activation

void cPhysicsObject::ActivateObject()
{
    if (physManager)
        physManager->AddObject2Activate(this);
}

// Wakes the object and also marks the body as acted on and restarts its sleep count. Load uses
// Wake by itself, so a restored body is not marked as acted on.
void cPhysicsObject::ForceActivate()
{
    Wake();
    physObj->actedOn = 1;
    physObj->RestartSleep();
}

void cPhysicsObject::Wake()
{
    physObj->ForceActivate();
    if (!physManager)
        return;
    // A pending ordinary activation is dropped first, so the object does not wait in both lists.
    if (cPhysListBase* l = ListOf(physManager->toActivateList))
        l->RemoveObjectFromList(this);
    if (cPhysListBase* l = ListOf(physManager->toForceActivateList))
        l->AddObject2List(this);
}

void cPhysicsObject::DeactivateObject(int)
{
    if (physManager)
        physManager->AddObject2Deactivate(this);
}

void cPhysicsObject::ForceDeactivateObject(int n)
{
    // Nothing is forced at once: the request goes into the same manager queue as an ordinary
    // deactivation.
    DeactivateObject(n);
}

int cPhysicsObject::IsInActiveList()
{
    if (!physManager)
        return 0;
    cPhysListBase* l = ListOf(physManager->activeList);
    return l ? l->IsObjectInList(this) : 0;
}

void cPhysicsObject::Start()
{
    physObj->ForceActivate();
    if (physManager)
    {
        // A sleeper woken is still again only after kTimeToSleep awake.
        if (!IsInActiveList())
            physObj->sleepTime = 0.0f;
        // Must come after the membership test above; once the object is added, a woken sleeper
        // could not be told from one already active.
        physManager->AddActiveObject2List(this, 0);
        physManager->ActivateBodiesInContact(this);
    }
    physObj->ResetColisionParameters();
}

// Takes effect at once, unlike DeactivateObject, which queues a request. The object leaves the
// active list, the pending activation list and the user list, so none of these still holds it.
// Without a manager only the body's own part is done.
void cPhysicsObject::Stop()
{
    physObj->DeactivateObject(1);
    physObj->ResetColisionParameters();
    objList2->ResetList();
    SetState();
    if (physManager)
    {
        physManager->RemoveObjectFromActiveList(this, 0);
        if (cPhysListBase* l = ListOf(physManager->toActivateList))
            l->RemoveObjectFromList(this);
        if (cPhysListBase* l = ListOf(physManager->userList))
            l->RemoveObjectFromList(this);
        physManager->Flush(this);
    }
    physObj->flags |= PHYS_STATE_STOPPED;
}

void cPhysicsObject::SetState()
{
    physObj->SetState();
    // Counts successive updates off the ground: three in a row give 3, and one on the ground sets
    // it back to 0. Stop calls this too, so it also counts as an update.
    if (physObj->IsOnGround())
        stepsOffGround = 0;
    else
        stepsOffGround++;
}

// ---------------------------------------------------------------- impulses and mass

void cPhysicsObject::AddImpulse(const tVect3& impulse, const tVect3& arm)
{
    cPhysObj& b = *physObj;
    // The impulse is scaled by 0.1 here and in the spin below. With invMass 0.5, an impulse of 20
    // along x adds 0.1 * 0.5 * 20 = 1 to the speed; with invMass 0 the linear speed stays as it
    // is.
    b.linearSpeed += (0.1f * b.invMass) * impulse;
    tVect3 w;
    VectMul3x33(Cross(arm, impulse), b.invInertiaWorld, w);
    b.angularSpeed += 0.1f * w;
    ForceActivate();
}

void cPhysicsObject::AddSupplMass(float m)
{
    // Bodies with almost no inverse mass count as immovable and stay so; the test also keeps the
    // division below away from zero.
    if (physObj->invMass <= 0.0001f)
        return;
    SetMass(10.0f / physObj->invMass + 0.1f * m);
}

// ---------------------------------------------------------------- fly, no-clip

void cPhysicsObject::Fly(int on)
{
    cPhysObj& b = *physObj;
    if (on)
    {
        if (b.flags & PHYS_STATE_FLYING)
            return;
        // The third force is set to the opposite of the weight, so the two cancel: a weight of (0,
        // -98, 0) gets (0, 98, 0). The weight is read only at the switch to flying, so a change
        // made during the flight is not followed.
        const tVect3 weight = GetForce(b.weightForceId);
        ModifyPermForce(b.thirdForceId, -weight);
        b.flags |= PHYS_STATE_FLYING;
    }
    else
    {
        if (!(b.flags & PHYS_STATE_FLYING))
            return;
        ModifyPermForce(b.thirdForceId, nullVect);
        b.flags &= ~PHYS_STATE_FLYING;
    }
}

void cPhysicsObject::NoClip(int on)
{
    if (on)
    {
        DontTestAllColisions();
        IgnoreAllColisions();
        Fly(1);
    }
    else
    {
        // The masks go back to these fixed values, not to those held before NoClip(1), and a
        // flight begun by a separate Fly(1) ends as well.
        testFlags = PHYS_COL_ALL;
        ignoreFlags = PHYS_COL_NONE;
        Fly(0);
    }
}

// ---------------------------------------------------------------- drawing

void cPhysicsObject::Draw()
{
    if (!(physObj->flags & PHYS_STATE_HAS_GEOM_OBJECT) || !physManager || objType == 9 || !render)
        return;
    const unsigned colour = (physObj->flags & PHYS_STATE_ACTIVE) ? 0xFFFF0000u : 0xFF00FF00u;
    if (tGeometricObject* g = GeometricObjectOf(*this))
    {
        switch (geometricType)
        {
        case 4: render->DrawBox(*static_cast<_tBox*>(g->ownedShape), colour); break;
        case 5: render->DrawCylinder(*static_cast<_tCylinder*>(g->ownedShape), 32, colour); break;
        case 6: render->DrawSphere(*static_cast<_tSphere*>(g->ownedShape), colour); break;
        default: break;
        }
    }
    // The body's own drawing runs even when the manager has no shape for this slot.
    physObj->Draw();
}
