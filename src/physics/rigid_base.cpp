/*
 * Gives rigid-body objects their starting state and moves id, tag and flags to and from a stream
 * as a 12-byte record.
 */
#include "physics/rigid_base.h"

#include "core/guard.h"
#include "physics/rigid_record.h"

namespace PHYSICS {

cPhysicsBase::cPhysicsBase()
    : reserved(0), next(nullptr), prev(nullptr), parent(nullptr), tag(-1), id(0), flags(0), dims(0.0f, 0.0f, 0.0f)
{
}

cPhysicsBase::~cPhysicsBase() {}

int cPhysicsBase::Save(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysicsBase::Save");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    stream->WriteInt32(id);
    stream->WriteInt32(tag);
    stream->WriteDWord(flags);
    return RecordResult(stream, start, 12);
    GUARD_END;
}

int cPhysicsBase::Load(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysicsBase::Load");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    // The order must match Save. Each word is stored as it is read, so a load that returns 0 for a
    // short stream has still changed the fields.
    id = stream->ReadInt32(-1);
    tag = stream->ReadInt32(-1);
    flags = stream->ReadDWord(0xFFFFFFFFu);
    return RecordResult(stream, start, 12);
    GUARD_END;
}

} // namespace PHYSICS
