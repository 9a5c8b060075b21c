// A body sliding on a rail: a bounded segment with its two stops, or an
// unbounded line; and its 72-byte saved record.
#include "core/guard.h"
#include "math/aabb.h"
#include "physics/phys_constraint_kinds.h"
#include "physics/phys_constraint_record.h"
#include "physics/phys_obj.h"
#include "physics/physics_object.h"
#include "render/render.h"

// Holds a body to a rail by projection: ComputeConstraint keeps just the parts of force and speed
// along the axis, and ApplyConstraint then puts the position back on the rail and records in state
// which stop was reached. A length of zero selects the unbounded form, so length is both a measure
// and a mode switch. Both Init forms read the position of body1, which must be bound before.
// Saving and loading each go through one template, with the stream or the FILE as its medium.
void cPrismatic::Init(const tVect3& s, const tVect3& e)
{
    GUARD_BEGIN("cPrismatic::Init");
    start = s;
    end = e;
    origin = PhysPosition(body1);
    length = VectLen(end - start);
    // Coinciding ends would divide by zero. The zero axis, with length 0, makes ApplyConstraint
    // pin the body at origin.
    axis = length != 0.0f ? (end - start) / length : tVect3(0.0f, 0.0f, 0.0f);
    body2 = nullptr;
    GUARD_END;
}

void cPrismatic::Init(const tVect3& a)
{
    GUARD_BEGIN("cPrismatic::Init");
    axis = Unit(a);
    start = end = tVect3(0.0f, 0.0f, 0.0f);
    length = 0.0f;
    origin = PhysPosition(body1);
    body2 = nullptr;
    GUARD_END;
}

// Passing 1 tests the start and any other value the end; a distance equal to tolerance does not
// count.
int cPrismatic::onTarget(int which)
{
    GUARD_BEGIN("cPrismatic::onTarget");
    const tVect3& point = which == 1 ? start : end;
    return VectLen(point - PhysPosition(body1)) < tolerance ? 1 : 0;
    GUARD_END;
}

void cPrismatic::ComputeConstraint()
{
    GUARD_BEGIN("cPrismatic::ComputeConstraint");
    cPhysObj* o = PhysImpl(body1);
    if (!o)
        return;
    o->force = axis * (axis | o->force);
    o->linearSpeed = axis * (axis | o->linearSpeed);
    o->torque = tVect3(0.0f, 0.0f, 0.0f);
    o->angularSpeed = tVect3(0.0f, 0.0f, 0.0f);
    GUARD_END;
}

void cPrismatic::ApplyConstraint()
{
    GUARD_BEGIN("cPrismatic::ApplyConstraint");
    cPhysObj* o = PhysImpl(body1);
    if (!o)
        return;
    stepFlag = 0;
    o->levelFromGround = 0;
    if (length != 0.0f)
    {
        float s = VectLen(o->position - start);
        if (s >= length)
        {
            // With length 5, a body 5.2 from the start is set back to 5 and loses its speed.
            o->linearSpeed = tVect3(0.0f, 0.0f, 0.0f);
            s = length;
            state = PRISMATIC_AT_END;
        }
        else if (s < tolerance && (axis | o->linearSpeed) <= 0.0f)
        {
            // Reached only when the speed does not point toward the end, so a body can leave the
            // stop. With tolerance 0.1, a body at 0.05 and at rest snaps to the start, while one
            // moving toward the end stays free.
            o->linearSpeed = tVect3(0.0f, 0.0f, 0.0f);
            s = 0.0f;
            state = PRISMATIC_AT_START;
        }
        else
            state = PRISMATIC_BETWEEN;
        o->position = start + axis * s;
    }
    else
        o->position = origin + axis * VectLen(o->position - origin);
    GUARD_END;
}

void cPrismatic::Draw()
{
    GUARD_BEGIN("cPrismatic::Draw");
    cConstraint::Draw();
    if (!render)
        return;
    tAABB atStart(start, 0.1f), atEnd(end, 0.1f);
    render->DrawAABB(atStart, 0xFF0077FFu);
    render->DrawAABB(atEnd, 0xFF7700FFu);
    render->DrawLine3D(start, end, 0xFF4466FFu);
    GUARD_END;
}

// ---- the record -------------------------------------------------------------

namespace {

// The first four vectors, then length, tolerance and state read as one
// 12-byte block; a failed read raises. The last three values are read into
// presets, which a failed read keeps.
template <typename Medium>
void LoadPrismatic(cPrismatic& p, Medium m)
{
    GUARD_BEGIN("cPrismatic::Load");
    tVect3* const vects[4] = {&p.axis, &p.start, &p.end, &p.origin};
    unsigned char block[12];
    for (int i = 0; i < 5; ++i)
    {
        void* field = i < 4 ? static_cast<void*>(vects[i]) : static_cast<void*>(&p.length);
        if (!m.Read(block, 12))
            ENGINE_ERROR(CH_LOADSAVE, CONSTRAINT_LOAD_ERROR_TEXT, field, 12, m.Id(), m.Pos());
        if (i < 4)
            *vects[i] = GetRecVect(block);
        else
        {
            p.length = GetRecFloat(block);
            p.tolerance = GetRecFloat(block + 4);
            p.state = static_cast<int32_t>(LoadLE32(block + 8));
        }
    }
    // State and tolerance occur twice in the record, and these later copies replace the ones from
    // the block. A record that stops after its first 60 bytes thus ends with state -1, stepFlag -1
    // and tolerance 0.
    int32_t state = -1, stepFlag = -1;
    float tolerance = 0.0f;
    unsigned char word[4];
    if (m.Read(word, 4))
        state = static_cast<int32_t>(LoadLE32(word));
    if (m.Read(word, 4))
        stepFlag = static_cast<int32_t>(LoadLE32(word));
    if (m.Read(word, 4))
        tolerance = GetRecFloat(word);
    p.state = state;
    p.stepFlag = stepFlag;
    p.tolerance = tolerance;
    GUARD_END;
}

// Offsets must match the order of reads in LoadPrismatic: 48 bytes of vectors, the 12-byte block,
// then three single words, 72 in all. State goes to 56 and 60, tolerance to 52 and 68. The result
// is that of the medium's Write.
template <typename Medium>
int SavePrismatic(const cPrismatic& p, Medium m)
{
    unsigned char rec[PRISMATIC_RECORD_SIZE];
    PutRecVect(rec, p.axis);
    PutRecVect(rec + 12, p.start);
    PutRecVect(rec + 24, p.end);
    PutRecVect(rec + 36, p.origin);
    PutRecFloat(rec + 48, p.length);
    PutRecFloat(rec + 52, p.tolerance);
    StoreLE32(rec + 56, static_cast<uint32_t>(p.state));
    StoreLE32(rec + 60, static_cast<uint32_t>(p.state));
    StoreLE32(rec + 64, static_cast<uint32_t>(p.stepFlag));
    PutRecFloat(rec + 68, p.tolerance);
    return m.Write(rec, sizeof rec);
}

} // namespace

int cPrismatic::Load(cByteStream* s)
{
    LoadPrismatic(*this, tConstraintStream{s});
    // Returned even when the three trailing words could not be read.
    return 1;
}

int cPrismatic::Load(FILE* f)
{
    LoadPrismatic(*this, tConstraintFile{f});
    return 1;
}

int cPrismatic::Save(cByteStream* s)
{
    GUARD_BEGIN("cPrismatic::Save");
    return SavePrismatic(*this, tConstraintStream{s});
    GUARD_END;
}

int cPrismatic::Save(FILE* f)
{
    GUARD_BEGIN("cPrismatic::Save");
    return SavePrismatic(*this, tConstraintFile{f});
    GUARD_END;
}
