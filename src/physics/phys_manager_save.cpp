// cPhysManager: the "PhysMan" block of a saved game (phys_manager.h), its
// file forms and the saved form of a single object.
//
// A saved game is outside input: the stream reader checks the whole block
// it can see (counts, types, slots, the object records) before it places
// anything, and a later failure takes back what it placed, so a manager is
// never left half loaded.
#include <cstring>
#include <memory>
#include <vector>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/byte_stream.h"
#include "io/stream_endian.h"
#include "physics/phys_constraint.h"
#include "physics/phys_constraint_hinge.h"
#include "physics/phys_file_save.h"
#include "physics/phys_manager.h"
#include "physics/phys_message_box.h"
#include "physics/phys_obj.h"
#include "physics/phys_vehicle.h"
#include "physics/physics_object.h"

namespace {

constexpr uint32_t kEmpty = 0xffff;
const char kEndTag[] = "PhysMan out";   // written without its zero
constexpr unsigned kEndTagBytes = sizeof(kEndTag) - 1;

// Reads a zero-terminated tag into a buffer one byte longer than the
// expected one: a longer tag stops one byte past it and compares unequal.
bool ReadTag(cByteStream* s, const char* tag)
{
    const size_t n = strlen(tag);
    std::vector<char> buf(n + 2, 0);
    s->ReadString(buf.data(), static_cast<int>(n + 2));
    return s->IsValid() && strncmp(buf.data(), tag, n + 1) == 0;
}

// The types the object part of a block may name.
bool IsSavedObjectType(uint32_t t)
{
    return t <= 6 || t == uint32_t(PHYS_OBJ_OTHER_MOVER) || t == uint32_t(PHYS_OBJ_SOFT_HUMAN) || t == 10 ||
           t == kEmpty;
}

// Whether the object of a saved type is rebuilt by this manager (others:
// an empty slot, an other mover without a record, a soft human its owner
// rebuilds).
bool IsRebuilt(uint32_t t)
{
    return t != kEmpty && t != uint32_t(PHYS_OBJ_OTHER_MOVER) && t != uint32_t(PHYS_OBJ_SOFT_HUMAN);
}

bool HasRecord(uint32_t t)
{
    return t != kEmpty && t != uint32_t(PHYS_OBJ_OTHER_MOVER);
}

// The slot the manager saves for a joint's body: 0xffff for none, for an
// object of another manager and for a hinge's own anchor.
uint32_t BodySlot(const cJoint* j, cPhysicsObject* body, bool first, const cPhysManager* m)
{
    if (!body || !body->physObj || body->physManager != m || body->physObj->objIndex < 0)
        return kEmpty;
    if (first && j->type == PHYS_JOINT_HINGE)
    {
        const cHinge* h = static_cast<const cHinge*>(j->constraint);
        if (h->ownsBody1)
            return kEmpty;
    }
    return static_cast<uint32_t>(body->physObj->objIndex);
}

// The object's own record leaves the body inertia of a freshly made object;
// a loaded object keeps the inertia it was saved with (rec: its record).
void RestoreInertia(cPhysicsObject* o, const unsigned char* rec)
{
    cPhysObj& b = *o->physObj;
    for (int i = 0; i < 9; i++)
        b.inertia.m[i / 3][i % 3] = LoadLEFloat(rec + PHYS_REC_INERTIA + 4 * i);
    b.SetInvInertia();
}

// The object a saved type is loaded into: a vehicle for a vehicle body.
cPhysicsObject* NewSavedObject(uint32_t type, int player)
{
    if (type == uint32_t(PHYS_OBJ_VEHICLE))
        return snew<cPhysVehicle>();
    return snew<cPhysicsObject>(PhysObjType(type), player);
}

} // namespace

int cPhysManager::Save(cByteStream* s)
{
    GUARD_BEGIN("cPhysManager::Save");
    if (!s)
        return 0;
    s->WriteString("PhysMan");
    for (int32_t v : {nObjects, objectSlots, nJoints, jointSlots})
        s->WriteDWord(static_cast<uint32_t>(v));
    s->WriteString("PhysMan Counters out");
    for (int i = 0; i < objectSlots; ++i)
        s->WriteDWord(objects[i] ? static_cast<uint32_t>(objects[i]->objType) : kEmpty);
    for (int i = 0; i < jointSlots; ++i)
        s->WriteDWord(joints[i] ? static_cast<uint32_t>(joints[i]->type) : kEmpty);
    s->WriteString("PhysMan types out");
    // Two slots for every joint, so the reader, which reads two for every
    // joint, stays in step with a joint that has no constraint.
    for (int i = 0; i < jointSlots; ++i)
    {
        cJoint* j = joints[i];
        if (!j)
            continue;
        const cConstraint* c = j->constraint;
        s->WriteDWord(c ? BodySlot(j, c->body1, true, this) : kEmpty);
        s->WriteDWord(c ? BodySlot(j, c->body2, false, this) : kEmpty);
    }
    s->WriteString("PhysMan jnt indices out");
    int ok = 1;
    for (int i = 0; i < objectSlots; ++i)
        if (objects[i] && objects[i]->objType != PHYS_OBJ_OTHER_MOVER)
            ok &= objects[i]->Save(s) ? 1 : 0;
    s->WriteString("PhysMan objects out");
    for (int i = 0; i < jointSlots; ++i)
        if (joints[i])
            ok &= joints[i]->Save(s) ? 1 : 0;
    s->WriteString("PhysMan joints out");
    s->Write(kEndTag, kEndTagBytes);
    return ok && s->IsValid() ? 1 : 0;
    GUARD_END;
    return 0;
}

int cPhysManager::Load(cByteStream* s)
{
    GUARD_BEGIN("cPhysManager::Load");
    if (!s)
        ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: start loading physManager\n");
    if (!ReadTag(s, "PhysMan"))
        ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: start loading physManager\n");
    // The counts stay out of the manager: its own are kept by the slots.
    uint32_t counts[4];
    for (uint32_t& c : counts)
        c = s->ReadDWord(0xffffffffu);
    const uint32_t nObj = counts[0], nObjSlots = counts[1], nJnt = counts[2], nJntSlots = counts[3];
    if (!s->IsValid() || !ReadTag(s, "PhysMan Counters out"))
        ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: counters out\n");
    if (nObjSlots > uint32_t(maxObjects) || nJntSlots > uint32_t(maxJoints) || nObj > nObjSlots || nJnt > nJntSlots)
        ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: counters out of range: %u of %u object slots, %u of %u joint slots\n",
                     nObj, nObjSlots, nJnt, nJntSlots);
    if (s->GetReadByteSize() < 4 * (nObjSlots + nJntSlots))
        ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: types out\n");
    std::vector<uint32_t> objTypes(nObjSlots), jntTypes(nJntSlots);
    for (uint32_t& t : objTypes)
        t = s->ReadDWord(0xffffffffu);
    for (uint32_t& t : jntTypes)
        t = s->ReadDWord(0xffffffffu);
    if (!s->IsValid() || !ReadTag(s, "PhysMan types out"))
        ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: types out\n");
    int toPlace = 0;
    for (uint32_t i = 0; i < nObjSlots; ++i)
    {
        if (!IsSavedObjectType(objTypes[i]))
            ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: object slot %u has the unknown type %u\n", i, objTypes[i]);
        toPlace += IsRebuilt(objTypes[i]) ? 1 : 0;
    }
    for (uint32_t j = 0; j < nJntSlots; ++j)
    {
        if (jntTypes[j] != kEmpty && jntTypes[j] > uint32_t(PHYS_JOINT_PICKER))
            ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: joint slot %u has the unknown type %u\n", j, jntTypes[j]);
        if (jntTypes[j] != kEmpty && joints[j])
            ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: joint slot %u is taken\n", j);
    }
    if (nObjects + toPlace > maxObjects)
        ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: %d objects do not fit beside the %d in the manager\n", toPlace,
                     nObjects);
    std::vector<uint32_t> bodySlots(2 * nJntSlots, kEmpty);
    for (uint32_t j = 0; j < nJntSlots; ++j)
        if (jntTypes[j] != kEmpty)
        {
            bodySlots[2 * j] = s->ReadDWord(0xffffffffu);
            bodySlots[2 * j + 1] = s->ReadDWord(0xffffffffu);
        }
    if (!s->IsValid() || !ReadTag(s, "PhysMan jnt indices out"))
        ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: jnt indices out\n");

    // The object records (a vehicle's with its own size): their slots are checked in place
    // before anything is placed.
    std::vector<int> recordSlot(nObjSlots, -1);
    std::vector<char> named(size_t(maxObjects), 0);
    {
        const unsigned char* p = s->GetBytePtr();
        unsigned left = s->GetReadByteSize();
        for (uint32_t i = 0; i < nObjSlots; ++i)
        {
            if (!HasRecord(objTypes[i]))
                continue;
            if (left < unsigned(PHYS_REC_SIZE))
                ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: objects out\n");
            const uint32_t slot = LoadLE32(p + PHYS_REC_INDEX);
            const uint32_t recType = LoadLE32(p + PHYS_REC_TYPE);
            // A vehicle's record goes on with its wheels, boxes and axles.
            const unsigned size = objTypes[i] == uint32_t(PHYS_OBJ_VEHICLE) ? cPhysVehicle::RecordSize(p, left)
                                                                            : unsigned(PHYS_REC_SIZE);
            if (size == 0)
                ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: vehicle record %u refused\n", i);
            p += size;
            left -= size;
            if (!IsRebuilt(objTypes[i]))
                continue;
            // The record sets the object's type: it must be the one made.
            if (recType != objTypes[i])
                ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: object record %u of type %u in a slot of type %u\n", i,
                             recType, objTypes[i]);
            if (slot >= uint32_t(maxObjects) || named[slot] || objects[slot])
                ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: object record %u names the slot %u, out of range or taken\n",
                             i, slot);
            named[slot] = 1;
            recordSlot[i] = static_cast<int>(slot);
        }
    }
    for (uint32_t j = 0; j < nJntSlots; ++j)
        for (int k = 0; jntTypes[j] != kEmpty && k < 2; ++k)
        {
            const uint32_t b = bodySlots[2 * j + k];
            if (b != kEmpty && (b >= uint32_t(maxObjects) || !named[b]))
                ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: joint slot %u names the body slot %u, out of range or empty\n",
                             j, b);
        }

    // Placing: whatever raises from here takes back what this load placed.
    std::vector<cPhysicsObject*> placed;
    std::vector<cJoint*> added;
    try
    {
        for (uint32_t i = 0; i < nObjSlots; ++i)
        {
            const uint32_t t = objTypes[i];
            if (!HasRecord(t))
                continue;
            if (!IsRebuilt(t))
            {
                s->Seek(s->GetPos() + PHYS_REC_SIZE);   // a soft human: its owner rebuilds it
                continue;
            }
            std::unique_ptr<cPhysicsObject, void (*)(cPhysicsObject*)> o(
                NewSavedObject(t, 0), [](cPhysicsObject* p) { sdelete(p); });
            const std::vector<unsigned char> rec(s->GetBytePtr(), s->GetBytePtr() + PHYS_REC_SIZE);
            if (!o->Load(s))
                ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: objects out\n");
            RestoreInertia(o.get(), rec.data());
            const uint32_t lod = o->colLOD;
            if (!AddObject(o.get(), 1))
                ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: object record %u could not be added\n", i);
            cPhysicsObject* obj = o.release();
            placed.push_back(obj);
            MoveObj(obj->physObj->objIndex, recordSlot[i]);
            if (obj->physObj->objIndex != recordSlot[i])
                ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: object record %u cannot take the slot %d\n", i, recordSlot[i]);
            obj->ModifyBBox(obj->dimensions);
            obj->colLOD = lod;
            // Its last step was one of this manager's: the force pass of the
            // next reads that length before the step sets it again.
            obj->physObj->dt = PHYS_MANAGER_STEP;
            // The host's pushes saved before the frame that steps them
            // (their ids marked by the save) are that frame's push again.
            cPhysObj& pushed = *obj->physObj;
            for (int f = 0; f < pushed.nInstForces; ++f)
                if (pushed.instForces[f].id < 0)
                {
                    pushed.instForces[f].id = f;
                    pushed.hostPush += pushed.instForces[f].force;
                    pushed.pushFrame = m_hostFrame;
                    NoteHostPush(pushed, f);
                }
            // Plane contacts its own load derived (a vehicle's bump stops)
            // were made before it had a manager: they are its manager's.
            cPhysObj& b = *obj->physObj;
            for (int c = 0; c < b.nContacts; ++c)
                if (b.contacts[c].otherIndex == -1)
                    b.contacts[c].otherManager = b.managerId;
            // An object saved asleep loads asleep: out of the active list,
            // as its Stop left it (what it rests on is learnt below).
            if (!(obj->physObj->flags & PHYS_STATE_ACTIVE))
            {
                RemoveObjectFromActiveList(obj, 0);
                obj->physObj->RestAt();
            }
        }
        if (!ReadTag(s, "PhysMan objects out"))
            ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: objects out\n");
        for (uint32_t j = 0; j < nJntSlots; ++j)
        {
            if (jntTypes[j] == kEmpty)
                continue;
            std::unique_ptr<cJoint, void (*)(cJoint*)> joint(snew<cJoint>(PhysJointType(jntTypes[j])),
                                                            [](cJoint* p) { sdelete(p); });
            if (!joint->constraint)
                ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: joint slot %u could not be made\n", j);
            const uint32_t b1 = bodySlots[2 * j], b2 = bodySlots[2 * j + 1];
            joint->SetBodies(b1 == kEmpty ? nullptr : objects[b1], b2 == kEmpty ? nullptr : objects[b2]);
            if (!joint->Load(s) || !s->IsValid())
                ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: joints out\n");
            if (!AddJoint(joint.get()))
                ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: no slot left for joint %u\n", j);
            cJoint* jt = joint.release();
            added.push_back(jt);
            // Back to its saved slot (checked free above).
            const int at = jt->index;
            if (at != int(j))
            {
                joints[at] = nullptr;
                joints[j] = jt;
                jt->index = int(j);
                if (int(j) >= jointSlots)
                    jointSlots = int(j) + 1;
            }
        }
        if (!ReadTag(s, "PhysMan joints out"))
            ENGINE_ERROR(CH_LOADSAVE, "[PHYS] ERROR: joints out\n");
        char end[kEndTagBytes];
        if (s->GetReadByteSize() < kEndTagBytes || !s->Read(end, kEndTagBytes) || memcmp(end, kEndTag, kEndTagBytes) != 0)
            ENGINE_ERROR(CH_LOADSAVE, "[PHYS] Error: End loading PhysManager\n");
    }
    catch (...)
    {
        for (auto it = added.rbegin(); it != added.rend(); ++it)
            RemoveJoint(*it, 1);
        for (auto it = placed.rbegin(); it != placed.rend(); ++it)
            RemoveObject(*it, 1, 1);
        throw;
    }
    // The record does not hold what a sleeper rests on, which wakes it
    // when its support moves or goes.
    LearnRestingContacts(placed.data(), int(placed.size()));
    // Nor what wall holds a body, which a held box pressing it stops at.
    LearnHoldingWalls(placed.data(), int(placed.size()));
    // Nor the share of the host's last push left for the next frame.
    m_loaded.assign(placed.begin(), placed.end());
    // Empty slots at the top of the saved ranges are kept, so the block
    // saves again as it was read.
    if (int(nObjSlots) > objectSlots)
        objectSlots = int(nObjSlots);
    if (int(nJntSlots) > jointSlots)
        jointSlots = int(nJntSlots);
    return 1;
    GUARD_END;
    return 0;
}

int cPhysManager::Save(FILE* f)
{
    GUARD_BEGIN("cPhysManager::Save");
    return PhysSaveToFile(*this, f);
    GUARD_END;
    return 0;
}

namespace {

bool ReadFileDWords(FILE* f, std::vector<uint32_t>& v)
{
    for (uint32_t& x : v)
    {
        unsigned char b[4];
        if (fread(b, 1, 4, f) != 4)
            return false;
        x = LoadLE32(b);
    }
    return true;
}

bool ReadFileTag(FILE* f, const char* tag)
{
    const size_t n = strlen(tag) + 1;
    std::vector<char> buf(n);
    return fread(buf.data(), 1, n, f) == n && memcmp(buf.data(), tag, n) == 0;
}

// The box and 0: the older file form stops reading at a framing error.
int FileFormError(const char* text)
{
    PhysMessageBox(text, "Error");
    return 0;
}

} // namespace

int cPhysManager::Load(FILE* f)
{
    GUARD_BEGIN("cPhysManager::Load");
    if (!f)
        return FileFormError("Error loading header");
    char header[8];
    std::vector<uint32_t> counts(4);
    if (fread(header, 1, sizeof(header), f) != sizeof(header) || !ReadFileDWords(f, counts))
        return FileFormError("Error loading header");
    const uint32_t n = counts[0], m = counts[2];
    // The counts bound the tables before anything is allocated.
    if (n > uint32_t(maxObjects) || m > uint32_t(maxJoints))
        return FileFormError("Error loading header");
    std::vector<uint32_t> objTypes(n), jntTypes(m), bodySlots(2 * size_t(m));
    if (!ReadFileDWords(f, objTypes) || !ReadFileDWords(f, jntTypes) || !ReadFileDWords(f, bodySlots) ||
        !ReadFileTag(f, "objects"))
        return FileFormError("Error loading header");
    // The form carries no vehicle record: a vehicle made from it would have
    // no wheels, and the manager's own save of it would not load again.
    for (uint32_t t : objTypes)
        if (t > 6 && t != uint32_t(PHYS_OBJ_OTHER_MOVER) && t != kEmpty)
            return FileFormError("Error loading header");
    for (uint32_t t : jntTypes)
        if (t > uint32_t(PHYS_JOINT_PICKER))
            return FileFormError("Error loading header");
    // Saved slot -> object made from it, for the joints' bodies.
    std::vector<cPhysicsObject*> made(n, nullptr);
    for (uint32_t i = 0; i < n; ++i)
    {
        if (objTypes[i] == uint32_t(PHYS_OBJ_OTHER_MOVER) || objTypes[i] == kEmpty)
            continue;
        // A record that raises while it loads takes its object with it.
        std::unique_ptr<cPhysicsObject, void (*)(cPhysicsObject*)> held(NewSavedObject(objTypes[i], 0),
                                                                         [](cPhysicsObject* p) { sdelete(p); });
        held->Load(f);
        if (!AddObject(held.get(), 1))
            return FileFormError("Error loading objects");
        cPhysicsObject* o = held.release();
        if (!objects[i])
            MoveObj(o->physObj->objIndex, int(i));
        made[i] = o;
    }
    if (!ReadFileTag(f, "joints"))
        return FileFormError("Error loading objects");
    for (uint32_t j = 0; j < m; ++j)
    {
        // A short joint record raises: the joint it was read into goes with it.
        std::unique_ptr<cJoint, void (*)(cJoint*)> joint(snew<cJoint>(PhysJointType(jntTypes[j])),
                                                        [](cJoint* p) { sdelete(p); });
        const uint32_t b1 = bodySlots[2 * j], b2 = bodySlots[2 * j + 1];
        joint->SetBodies(b1 < n ? made[b1] : nullptr, b2 < n ? made[b2] : nullptr);
        joint->Load(f);
        if (!AddJoint(joint.get()))
            return FileFormError("[PHYS] There was an error loading save file");
        joint.release();
    }
    if (!ReadFileTag(f, "PhysManOut"))
        return FileFormError("[PHYS] There was an error loading save file");
    return 1;
    GUARD_END;
    return 0;
}

int cPhysManager::Save(cByteStream& s, cPhysicsObject* o)
{
    GUARD_BEGIN("cPhysManager::Save");
    if (!o || !o->physObj)
        return 0;
    s.WriteDWord(static_cast<uint32_t>(o->objType));
    s.WriteDWord((o->physObj->flags & PHYS_STATE_PLAYER) ? 1u : 0u);
    return o->Save(&s);
    GUARD_END;
    return 0;
}

int cPhysManager::Load(cByteStream& s, cPhysicsObject*& o)
{
    GUARD_BEGIN("cPhysManager::Load");
    o = nullptr;
    if (s.GetReadByteSize() < 8 + unsigned(PHYS_REC_SIZE))
    {
        cDebugSystem::SendToLog(CH_LOADSAVE, "[PHYS] ERROR: saved physics object cut short\n");
        return 0;
    }
    const uint32_t type = s.ReadDWord();
    const uint32_t player = s.ReadDWord();
    if ((type > 6 && type != 10) || LoadLE32(s.GetBytePtr() + PHYS_REC_TYPE) != type)
    {
        cDebugSystem::SendToLog(CH_LOADSAVE, "[PHYS] ERROR: a saved physics object of type %u cannot be loaded\n", type);
        s.Seek(s.GetPos() + PHYS_REC_SIZE);
        return 0;
    }
    cPhysicsObject* made = NewSavedObject(type, player ? 1 : 0);
    const std::vector<unsigned char> rec(s.GetBytePtr(), s.GetBytePtr() + PHYS_REC_SIZE);
    const int result = made->Load(&s);
    RestoreInertia(made, rec.data());
    o = made;
    return result;
    GUARD_END;
    return 0;
}
