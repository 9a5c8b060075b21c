// cPhysicsObject: the saved record. Written field by field into a byte
// buffer at fixed offsets, so the layout does not depend on the machine.
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "io/byte_stream.h"
#include "io/stream_endian.h"
#include "physics/phys_file_save.h"
#include "physics/physics_object.h"
#include "physics/phys_manager.h"

namespace {

// The eight speeds the record carries, in record order.
float* const kSavedSpeeds[] = {
    &cPhysicsObject::speed.forwardSpeed, &cPhysicsObject::speed.backwardSpeed, &cPhysicsObject::speed.strafeSpeed,
    &cPhysicsObject::speed.jumpSpeed,    &cPhysicsObject::speed.runCoef,       &cPhysicsObject::speed.strafeRunCoef,
    &cPhysicsObject::speed.onAirCoef,    &cPhysicsObject::speed.crouchCoef,
};

class cRecordWriter
{
public:
    explicit cRecordWriter(uint8_t* b) : m_b(b) {}
    void Int(int at, int32_t v) { StoreLE32(m_b + at, static_cast<uint32_t>(v)); }
    void Uint(int at, uint32_t v) { StoreLE32(m_b + at, v); }
    void Float(int at, float v) { StoreLEFloat(m_b + at, v); }
    void Vect(int at, const tVect3& v)
    {
        Float(at, v.x);
        Float(at + 4, v.y);
        Float(at + 8, v.z);
    }
    void Matrix(int at, const m3x3& m)
    {
        for (int i = 0; i < 9; i++)
            Float(at + 4 * i, m.m[i / 3][i % 3]);
    }
    void Forces(int at, const tPhysForce* f, int n)
    {
        for (int i = 0; i < n; i++, at += PHYS_REC_FORCE_SIZE)
        {
            Int(at, f[i].id);
            Vect(at + 4, f[i].force);
            Vect(at + 16, f[i].applPoint);
        }
    }

private:
    uint8_t* m_b;
};

class cRecordReader
{
public:
    explicit cRecordReader(const uint8_t* b) : m_b(b) {}
    int32_t Int(int at) const { return static_cast<int32_t>(LoadLE32(m_b + at)); }
    uint32_t Uint(int at) const { return LoadLE32(m_b + at); }
    float Float(int at) const { return LoadLEFloat(m_b + at); }
    tVect3 Vect(int at) const { return tVect3(Float(at), Float(at + 4), Float(at + 8)); }
    void Matrix(int at, m3x3& m) const
    {
        for (int i = 0; i < 9; i++)
            m.m[i / 3][i % 3] = Float(at + 4 * i);
    }
    void Forces(int at, tPhysForce* f, int n) const
    {
        for (int i = 0; i < n; i++, at += PHYS_REC_FORCE_SIZE)
        {
            f[i].id = Int(at);
            f[i].force = Vect(at + 4);
            f[i].applPoint = Vect(at + 16);
        }
    }

private:
    const uint8_t* m_b;
};

// A saved count when it lies in 0..most, else the fallback.
int32_t CountIn(int32_t saved, int32_t most, int32_t fallback)
{
    return saved >= 0 && saved <= most ? saved : fallback;
}

}

tPhysObjData& tPhysObjData::operator=(const cPhysicsObject* o)
{
    const cPhysObj& b = *o->physObj;
    cRecordWriter w(bytes);
    w.Int(PHYS_REC_INDEX, b.objIndex);
    w.Int(PHYS_REC_TYPE, o->objType);
    w.Float(PHYS_REC_INV_MASS, b.invMass);
    w.Vect(PHYS_REC_POSITION, b.position);
    w.Matrix(PHYS_REC_ORIENTATION, b.orientation);
    w.Matrix(PHYS_REC_AUX_BASIS, b.auxBasis);
    w.Matrix(PHYS_REC_INERTIA, b.inertia);
    w.Vect(PHYS_REC_LINEAR_SPEED, b.linearSpeed);
    w.Vect(PHYS_REC_ANGULAR_SPEED, b.angularSpeed);
    w.Int(PHYS_REC_PERM_COUNT, b.nPermForces);
    w.Forces(PHYS_REC_PERM_FORCES, b.permForces, PHYS_MAX_PERM_FORCES);
    w.Int(PHYS_REC_INST_COUNT, b.nInstForces);
    w.Forces(PHYS_REC_INST_FORCES, b.instForces, PHYS_MAX_INST_FORCES);
    // The host's pushes of the frame not yet stepped are told from what the
    // contacts queued by their ids (read nowhere else, else the list's
    // places): -1 - place. The load takes them back as the push of the
    // frame it steps first (as plain forces, the box took that step as one
    // nothing pushed).
    const cPhysManager* m = o->GetPhysManager();
    if (m && b.hostFrom >= 0 && b.pushFrame == m->HostFrame())
        for (int i = b.hostFrom; i < b.nInstForces && i < PHYS_MAX_INST_FORCES; ++i)
            w.Int(PHYS_REC_INST_FORCES + i * PHYS_REC_FORCE_SIZE, -1 - i);
    w.Vect(PHYS_REC_TORQUE, b.torque);
    for (int i = 0; i < 8; i++)
        w.Float(PHYS_REC_SPEEDS + 4 * i, *kSavedSpeeds[i]);
    w.Vect(PHYS_REC_AXIS_X, b.axisX);
    w.Vect(PHYS_REC_AXIS_Y, b.axisY);
    w.Vect(PHYS_REC_AXIS_Z, b.axisZ);
    w.Vect(PHYS_REC_DIMENSIONS, o->dimensions);
    w.Float(PHYS_REC_RESTITUTION, b.restitution);
    w.Float(PHYS_REC_FRICTION, b.frictionCoef);
    w.Float(PHYS_REC_NORMAL_SPIN_KEEP, b.normalSpinKeep);
    w.Float(PHYS_REC_TANGENT_SPIN_KEEP, b.tangentSpinKeep);
    w.Float(PHYS_REC_AIR_FRICTION, b.airFriction2);
    w.Int(PHYS_REC_RESERVED_FORCE, b.reservedForceId);
    w.Int(PHYS_REC_WEIGHT_FORCE, b.weightForceId);
    w.Int(PHYS_REC_THIRD_FORCE, b.thirdForceId);
    w.Uint(PHYS_REC_FLAGS, b.flags);
    w.Int(PHYS_REC_TEST, o->testFlags);
    w.Int(PHYS_REC_SOLVE, o->solveFlags);
    w.Int(PHYS_REC_IGNORE, o->ignoreFlags);
    w.Uint(PHYS_REC_COL_LOD, o->colLOD);
    return *this;
}

int cPhysicsObject::Save(cByteStream* s)
{
    GUARD_BEGIN("cPhysicsObject::Save");
    tPhysObjData data;
    data = this;
    s->Write(data.bytes, PHYS_REC_SIZE);
    return 1;
    GUARD_END;
}

int cPhysicsObject::Save(FILE* f)
{
    GUARD_BEGIN("cPhysicsObject::Save");
    return PhysSaveToFile(*this, f);
    GUARD_END;
}

int cPhysicsObject::Load(FILE*)
{
    return 1;
}

int cPhysicsObject::Load(cByteStream* s)
{
    GUARD_BEGIN("cPhysicsObject::Load");
    tPhysObjData data;
    // A short record sets the stream's error flag: nothing is applied.
    if (!s->Read(data.bytes, PHYS_REC_SIZE) || !s->IsValid())
        ENGINE_ERROR(CH_PHYS, "[PHYS] ERROR reading object\n");
    const cRecordReader r(data.bytes);
    cPhysObj& b = *physObj;
    // A managed object keeps its slot; the manager's loader checks the index.
    if (!physManager)
        b.objIndex = r.Int(PHYS_REC_INDEX);
    objType = PhysObjType(r.Int(PHYS_REC_TYPE));
    b.invMass = r.Float(PHYS_REC_INV_MASS);
    b.position = r.Vect(PHYS_REC_POSITION);
    r.Matrix(PHYS_REC_ORIENTATION, b.orientation);
    r.Matrix(PHYS_REC_AUX_BASIS, b.auxBasis);
    b.linearSpeed = r.Vect(PHYS_REC_LINEAR_SPEED);
    b.angularSpeed = r.Vect(PHYS_REC_ANGULAR_SPEED);
    r.Forces(PHYS_REC_PERM_FORCES, b.permForces, PHYS_MAX_PERM_FORCES);
    r.Forces(PHYS_REC_INST_FORCES, b.instForces, PHYS_MAX_INST_FORCES);
    // The counts say which of those records act: a permanent force the host
    // added, and the forces pending for the next step, go on acting.
    b.nPermForces = CountIn(r.Int(PHYS_REC_PERM_COUNT), PHYS_MAX_PERM_FORCES, b.nPermForces);
    b.nInstForces = CountIn(r.Int(PHYS_REC_INST_COUNT), PHYS_MAX_INST_FORCES, 0);
    b.torque = r.Vect(PHYS_REC_TORQUE);
    for (int i = 0; i < 8; i++)
        *kSavedSpeeds[i] = r.Float(PHYS_REC_SPEEDS + 4 * i);
    b.axisX = r.Vect(PHYS_REC_AXIS_X);
    b.axisY = r.Vect(PHYS_REC_AXIS_Y);
    b.axisZ = r.Vect(PHYS_REC_AXIS_Z);
    dimensions = r.Vect(PHYS_REC_DIMENSIONS);
    // The body was made at a default size before the record was read: its
    // stillness (how far a touch turns it) and the bounding box a host reads
    // take the saved sizes.
    SizeBody();
    b.restitution = r.Float(PHYS_REC_RESTITUTION);
    b.frictionCoef = r.Float(PHYS_REC_FRICTION);
    b.normalSpinKeep = r.Float(PHYS_REC_NORMAL_SPIN_KEEP);
    b.tangentSpinKeep = r.Float(PHYS_REC_TANGENT_SPIN_KEEP);
    b.airFriction2 = r.Float(PHYS_REC_AIR_FRICTION);
    b.reservedForceId = r.Int(PHYS_REC_RESERVED_FORCE);
    b.weightForceId = r.Int(PHYS_REC_WEIGHT_FORCE);
    b.thirdForceId = r.Int(PHYS_REC_THIRD_FORCE);
    b.flags = r.Uint(PHYS_REC_FLAGS);
    testFlags = r.Int(PHYS_REC_TEST);
    solveFlags = r.Int(PHYS_REC_SOLVE);
    ignoreFlags = r.Int(PHYS_REC_IGNORE);
    colLOD = r.Uint(PHYS_REC_COL_LOD);
    if (b.flags & PHYS_STATE_ACTIVE)
        Wake();
    b.RestartSleep();
    b.SetInvInertia();
    b.flags |= PHYS_STATE_STOPPED | PHYS_STATE_COMMANDS_TAKEN;
    switch (b.objType)
    {
    case 2:
    case 4: geometricType = 4; break;
    case 5: geometricType = 5; break;
    case 6: geometricType = 6; break;
    default: break;
    }
    return 1;
    GUARD_END;
}
