// The world block: the world's parameters, its bodies and its joints with
// the ids of the bodies they connect. Physics-driven skeletons keep their
// bodies and joints in model data in this form.
#include <cstdint>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/byte_stream.h"
#include "physics/rigid_body.h"
#include "physics/rigid_world.h"

namespace PHYSICS {

// Writes a world to a byte stream and rebuilds it from one. Save and Load walk the same sequence
// of header, bodies and joints, so a change to one needs its match at the same place in the other.
// Joints refer to bodies by pointer; the pointers go out as ids and are looked up again on
// loading, which is why the bodies come first. Save goes on after a refused write and reports it
// at the end, while Load stops at the first bad entry.
int cPhysWorld::Save(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::Save");
    if (!stream)
        return 0;
    int ok = 1;
    const int32_t ints[6] = {numBodies, numJoints, numContacts, contactCapacity, spareWord, iterative};
    for (int32_t v : ints)
        ok &= stream->WriteInt(v) != 0;
    const float floats[5] = {cfm, erp, gravity.x, gravity.y, gravity.z};
    for (float v : floats)
        ok &= stream->WriteFloat(v) != 0;
    int size = kPhysWorldHeaderSize;
    for (cPhysObject* body = firstBody; body; body = body->GetNext())
    {
        ok &= stream->WriteInt(body->GetType()) != 0;
        const int written = body->Save(stream);
        ok &= written > 0;
        // A world with one body that reports 308 bytes and no joints gives 44 + 4 + 308 = 356.
        size += 4 + written;
    }
    for (cPhysJoint* joint = firstJoint; joint; joint = joint->GetNext())
    {
        const cPhysObject* body1 = joint->GetBody1();
        const cPhysObject* body2 = joint->GetBody2();
        ok &= stream->WriteInt(joint->GetType()) != 0;
        ok &= stream->WriteInt(body1 ? body1->id : -1) != 0;
        ok &= stream->WriteInt(body2 ? body2->id : -1) != 0;
        const int written = joint->Save(stream);
        ok &= written > 0;
        size += 12 + written;
    }
    return ok ? size : 0;
    GUARD_END;
}

// Each object is linked into the world before its record is read, so a half-read one is already in
// the list, where fail finds and deletes it.
int cPhysWorld::Load(cByteStream* stream)
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::Load");
    if (!stream)
        return 0;
    const unsigned start = stream->GetPos();
    const int bodyCount = stream->ReadInt(-1);
    const int jointCount = stream->ReadInt(-1);
    // The pool, when there is one, keeps the size it was made with: it is
    // never indexed past it.
    const int storedContacts = stream->ReadInt(numContacts);
    const int storedCapacity = stream->ReadInt(contactCapacity);
    // Both values are read in either case, to keep the stream in step for spareWord.
    if (!contactPool)
    {
        numContacts = storedContacts;
        contactCapacity = storedCapacity;
    }
    spareWord = stream->ReadInt(spareWord);
    iterative = stream->ReadInt(iterative);
    cfm = stream->ReadFloat(cfm);
    erp = stream->ReadFloat(erp);
    gravity.x = stream->ReadFloat(gravity.x);
    gravity.y = stream->ReadFloat(gravity.y);
    gravity.z = stream->ReadFloat(gravity.z);
    if (stream->GetPos() - start != static_cast<unsigned>(kPhysWorldHeaderSize))
    {
        cDebugSystem::SendToLog(CH_LOADSAVE, "Physics world block: header cut short\n");
        return 0;
    }
    // Computed in 64 bits so that huge counts cannot wrap: 2 bodies and 1 joint need at least 2 *
    // 312 + 68 = 692 bytes. Negative counts are tested on their own, since one could cancel the
    // other in the sum.
    const int64_t need = static_cast<int64_t>(bodyCount) * kPhysWorldBodyEntryMin +
                         static_cast<int64_t>(jointCount) * kPhysWorldJointEntryMin;
    if (bodyCount < 0 || jointCount < 0 || need > static_cast<int64_t>(stream->GetReadByteSize()))
    {
        cDebugSystem::SendToLog(CH_LOADSAVE, "Physics world block: %d bodies and %d joints do not fit in %u bytes\n",
                                bodyCount, jointCount, stream->GetReadByteSize());
        return 0;
    }

    // What this load makes sits in front of these in the lists.
    cPhysObject* const oldBodies = firstBody;
    cPhysJoint* const oldJoints = firstJoint;
    // Joints go first: RemoveJoint detaches a joint from its bodies, which must still exist then,
    // and RemoveObject leaves joints alone.
    auto fail = [&](const char* what, int index, int kind) {
        cDebugSystem::SendToLog(CH_LOADSAVE, "Physics world block: %s %d (kind %d) is unreadable\n", what, index, kind);
        while (firstJoint && firstJoint != oldJoints)
        {
            cPhysJoint* joint = firstJoint;
            RemoveJoint(joint);
            sdelete(joint);
        }
        while (firstBody && firstBody != oldBodies)
        {
            cPhysObject* body = firstBody;
            RemoveObject(body);
            sdelete(body);
        }
        return 0;
    };

    // 64 bits wide so that adding 1 cannot overflow. If the largest loaded id is 41 and nextId is
    // lower, nextId becomes 42; at INT32_MAX it stays there.
    int64_t largestId = -1;
    int size = kPhysWorldHeaderSize;
    // Creating a body raises numBodies, which ends the loop; i only numbers the entry for the log
    // line.
    for (int i = 0; numBodies < bodyCount; i++)
    {
        const unsigned at = stream->GetPos();
        const int kind = stream->ReadInt(-1);
        cPhysObject* body = stream->GetPos() - at == 4 ? CreatePhysBody(kind, 1) : nullptr;
        if (!body)
            return fail("body", i, kind);
        const int read = body->Load(stream);
        // The record's own type must name the class the kind made, or the
        // block saved from this world would not read back.
        const bool bone = (kind & 0x4) != 0;
        const int type = body->GetType();
        const bool typeBone = (type & 0x4) != 0, typeKnown = (type & 0x6) != 0;
        // Kind 2 with a record of type 6 fails here: the object made is a plain body, but the
        // record names a bone.
        if (read <= 0 || !typeKnown || typeBone != bone)
            return fail("body", i, kind);
        size += 4 + read;
        if (body->id > largestId)
            largestId = body->id;
    }
    for (int i = 0; numJoints < jointCount; i++)
    {
        const unsigned at = stream->GetPos();
        const int kind = stream->ReadInt(-1);
        const int id1 = stream->ReadInt(-1);
        const int id2 = stream->ReadInt(-1);
        cPhysJoint* joint = stream->GetPos() - at == 12 ? CreatePhysJoint(kind, 1) : nullptr;
        if (!joint)
            return fail("joint", i, kind);
        // If two bodies share an id, the joint gets the one loaded last, because new bodies are
        // linked at the head.
        joint->SetBodies(id1 == -1 ? nullptr : FindBodyId(id1), id2 == -1 ? nullptr : FindBodyId(id2));
        const int read = joint->Load(stream);
        if (read <= 0)
            return fail("joint", i, kind);
        size += 12 + read;
        if (joint->id > largestId)
            largestId = joint->id;
    }
    // Stored ids stay, so later objects must not take them again.
    if (largestId >= nextId)
        nextId = largestId >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(largestId + 1);
    return size;
    GUARD_END;
}

} // namespace PHYSICS
