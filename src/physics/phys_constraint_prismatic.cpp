// A body sliding on a rail: a bounded segment with its two stops, or an
// unbounded line; and its 72-byte saved record.
#include <cstring>

#include "core/guard.h"
#include "io/byte_stream.h"
#include "io/stream_endian.h"
#include "math/aabb.h"
#include "physics/phys_constraint_kinds.h"
#include "physics/phys_obj.h"
#include "physics/physics_object.h"
#include "render/render.h"

void cPrismatic::Init(const tVect3& s, const tVect3& e)
{
    GUARD_BEGIN("cPrismatic::Init");
    start = s;
    end = e;
    origin = PhysPosition(body1);
    length = VectLen(end - start);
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
            o->linearSpeed = tVect3(0.0f, 0.0f, 0.0f);
            s = length;
            state = PRISMATIC_AT_END;
        }
        else if (s < tolerance && (axis | o->linearSpeed) <= 0.0f)
        {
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

// One medium of the record: reads are checked, the answer 1 or 0.
struct tStreamMedium
{
    cByteStream* s;
    int Read(void* buf, unsigned n) { return s->Read(buf, n); }
    int Write(const void* buf, unsigned n) { return s->Write(buf, n); }
    void* Id() { return s; }
    unsigned Pos() { return s->GetPos(); }
};

struct tFileMedium
{
    FILE* f;
    int Read(void* buf, unsigned n) { return fread(buf, 1, n, f) == n ? 1 : 0; }
    int Write(const void* buf, unsigned n) { return fwrite(buf, 1, n, f) == n ? 1 : 0; }
    void* Id() { return f; }
    unsigned Pos() { return static_cast<unsigned>(ftell(f)); }
};

void PutFloats(unsigned char* out, const float* v, int n)
{
    for (int i = 0; i < n; ++i)
    {
        uint32_t bits;
        memcpy(&bits, &v[i], 4);
        StoreLE32(out + 4 * i, bits);
    }
}

void PutVect(unsigned char* out, const tVect3& v)
{
    const float f[3] = {v.x, v.y, v.z};
    PutFloats(out, f, 3);
}

float GetFloat(const unsigned char* in)
{
    const uint32_t bits = LoadLE32(in);
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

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
            ENGINE_ERROR(CH_LOADSAVE, "Couldn't load structure 0x%p with size %d from Stream 0x%p at position %d\n",
                         field, 12, m.Id(), static_cast<int>(m.Pos()));
        if (i < 4)
            *vects[i] = tVect3(GetFloat(block), GetFloat(block + 4), GetFloat(block + 8));
        else
        {
            p.length = GetFloat(block);
            p.tolerance = GetFloat(block + 4);
            p.state = static_cast<int32_t>(LoadLE32(block + 8));
        }
    }
    int32_t state = -1, stepFlag = -1;
    float tolerance = 0.0f;
    unsigned char word[4];
    if (m.Read(word, 4))
        state = static_cast<int32_t>(LoadLE32(word));
    if (m.Read(word, 4))
        stepFlag = static_cast<int32_t>(LoadLE32(word));
    if (m.Read(word, 4))
        tolerance = GetFloat(word);
    p.state = state;
    p.stepFlag = stepFlag;
    p.tolerance = tolerance;
    GUARD_END;
}

template <typename Medium>
int SavePrismatic(const cPrismatic& p, Medium m)
{
    unsigned char rec[PRISMATIC_RECORD_SIZE];
    PutVect(rec, p.axis);
    PutVect(rec + 12, p.start);
    PutVect(rec + 24, p.end);
    PutVect(rec + 36, p.origin);
    PutFloats(rec + 48, &p.length, 1);
    PutFloats(rec + 52, &p.tolerance, 1);
    StoreLE32(rec + 56, static_cast<uint32_t>(p.state));
    StoreLE32(rec + 60, static_cast<uint32_t>(p.state));
    StoreLE32(rec + 64, static_cast<uint32_t>(p.stepFlag));
    PutFloats(rec + 68, &p.tolerance, 1);
    return m.Write(rec, sizeof rec);
}

} // namespace

int cPrismatic::Load(cByteStream* s)
{
    LoadPrismatic(*this, tStreamMedium{s});
    return 1;
}

int cPrismatic::Load(FILE* f)
{
    LoadPrismatic(*this, tFileMedium{f});
    return 1;
}

int cPrismatic::Save(cByteStream* s)
{
    GUARD_BEGIN("cPrismatic::Save");
    return SavePrismatic(*this, tStreamMedium{s});
    GUARD_END;
}

int cPrismatic::Save(FILE* f)
{
    GUARD_BEGIN("cPrismatic::Save");
    return SavePrismatic(*this, tFileMedium{f});
    GUARD_END;
}
