// The body record, little-endian, no gaps (308 bytes):
//   0 id, 4 tag, 8 flags (the base record), 12 type, 16 idleCount,
//   20 invMass, 24 pos, 36 lvel, 48 avel, 60 force, 72 torque (x, y, z
//   each), 84 q (w, x, y, z), 100 R and 148 invI (three rows of four),
//   196 mass (its 64-byte record), 260 cachedPos, 272 cachedRot (nine floats).
#include <initializer_list>

#include "core/guard.h"
#include "io/byte_stream.h"
#include "physics/rigid_body.h"
#include "physics/rigid_record.h"

namespace PHYSICS {

int cPhysObject::Save(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysObject::Save");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    cPhysicsBase::Save(stream);
    stream->WriteInt32(type);
    stream->WriteInt32(idleCount);
    stream->WriteFloat(invMass);
    for (const float* v : {pos, lvel, avel, force, torque})
        WriteFloats(stream, v, 3);
    WriteFloats(stream, q, 4);
    WriteFloats(stream, R, 12);
    WriteFloats(stream, invI, 12);
    mass.Save(stream);
    stream->WriteFloat(cachedPos.x);
    stream->WriteFloat(cachedPos.y);
    stream->WriteFloat(cachedPos.z);
    for (int i = 0; i < 3; i++)
        WriteFloats(stream, cachedRot.m[i], 3);
    return RecordResult(stream, start, kPhysBodyRecordSize);
    GUARD_END;
}

int cPhysObject::Load(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysObject::Load");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    cPhysicsBase::Load(stream);
    type = stream->ReadInt32(-1);
    idleCount = stream->ReadInt32(-1);
    invMass = stream->ReadFloat(0.0f);
    for (float* v : {pos, lvel, avel, force, torque})
        ReadFloats(stream, v, 3);
    ReadFloats(stream, q, 4);
    ReadFloats(stream, R, 12);
    ReadFloats(stream, invI, 12);
    mass.Load(stream);
    cachedPos.x = stream->ReadFloat(cachedPos.x);
    cachedPos.y = stream->ReadFloat(cachedPos.y);
    cachedPos.z = stream->ReadFloat(cachedPos.z);
    for (int i = 0; i < 3; i++)
        ReadFloats(stream, cachedRot.m[i], 3);
    return RecordResult(stream, start, kPhysBodyRecordSize);
    GUARD_END;
}

} // namespace PHYSICS
