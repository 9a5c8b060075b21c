#pragma once
// The field-by-field probe of the check tools: every field of a manager's
// bodies (and of its cars' drive) that a step reads or writes, as raw bits
// under a name, so that two runs of one scene (one saved and loaded, one
// not) can be compared field for field after the load and step by step
// after it: the first field that differs is what the load left out, or
// where a last-bit difference started to grow.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "physics/phys_list.h"
#include "physics/phys_manager.h"
#include "physics/phys_obj.h"
#include "physics/phys_obj_vehicle.h"
#include "physics/phys_vehicle.h"
#include "physics/phys_vehicle_parts.h"
#include "world/ray_hit_info.h"
#include "physics/physics_object.h"

namespace phys_check {

struct tProbeField
{
    std::string name;
    uint32_t bits;
};
using tProbeRecord = std::vector<tProbeField>;

class cProbeWriter
{
public:
    explicit cProbeWriter(tProbeRecord& r) : m_r(r) {}
    std::string prefix;
    void Add(const char* name, uint32_t bits) { m_r.push_back({prefix + name, bits}); }
    void Add(const char* name, int32_t v) { Add(name, uint32_t(v)); }
    void Add(const char* name, float v)
    {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        Add(name, b);
    }
    void Add(const char* name, const tVect3& v)
    {
        const std::string n(name);
        Add((n + ".x").c_str(), v.x);
        Add((n + ".y").c_str(), v.y);
        Add((n + ".z").c_str(), v.z);
    }
    void Add(const char* name, const m3x3& m)
    {
        const std::string n(name);
        for (int i = 0; i < 9; ++i)
            Add((n + "[" + std::to_string(i) + "]").c_str(), m.m[i / 3][i % 3]);
    }

private:
    tProbeRecord& m_r;
};

inline void ProbeState(cProbeWriter& w, const char* at, const cPhysState& s)
{
    const std::string p(at);
    w.Add((p + "position").c_str(), s.position);
    w.Add((p + "orientation").c_str(), s.orientation);
    w.Add((p + "linearSpeed").c_str(), s.linearSpeed);
    w.Add((p + "angularSpeed").c_str(), s.angularSpeed);
    w.Add((p + "auxBasis").c_str(), s.auxBasis);
    w.Add((p + "levelFromGround").c_str(), s.levelFromGround);
    w.Add((p + "invInertiaWorld").c_str(), s.invInertiaWorld);
}

#define PROBE(field) w.Add(#field, b.field)
inline void ProbeBody(cProbeWriter& w, const cPhysObj& b)
{
    ProbeState(w, "", b);
    if (b.savedState)
        ProbeState(w, "saved.", *b.savedState);
    if (b.prevState)
        ProbeState(w, "prev.", *b.prevState);
    PROBE(flags);
    PROBE(torque);
    PROBE(force);
    PROBE(permTorque);
    PROBE(instTorque);
    PROBE(instForce);
    PROBE(permForce);
    PROBE(invMass);
    PROBE(waterLevel);
    PROBE(airSteps);
    PROBE(dt);
    PROBE(nPermForces);
    PROBE(nInstForces);
    for (int i = 0; i < b.nInstForces && i < PHYS_MAX_INST_FORCES; ++i)
    {
        w.Add(("inst" + std::to_string(i)).c_str(), b.instForces[i].force);
        w.Add(("instAt" + std::to_string(i)).c_str(), b.instForces[i].applPoint);
    }
    for (int i = 0; i < b.nPermForces && i < PHYS_MAX_PERM_FORCES; ++i)
        w.Add(("perm" + std::to_string(i)).c_str(), b.permForces[i].force);
    PROBE(lastPosition);
    PROBE(lastLinearSpeed);
    PROBE(impulseReceived);
    PROBE(damage);
    PROBE(normalImpulse);
    PROBE(frictionImpulse);
    PROBE(touchedPlane);
    PROBE(nContacts);
    for (int i = 0; i < b.nContacts && i < PHYS_MAX_CONTACTS; ++i)
    {
        const std::string c = "contact" + std::to_string(i);
        w.Add((c + ".prev").c_str(), b.contacts[i].prev);
        w.Add((c + ".normal").c_str(), b.contacts[i].normal);
        w.Add((c + ".depth").c_str(), b.contacts[i].depth);
        w.Add((c + ".planePoint").c_str(), b.contacts[i].planePoint);
        w.Add((c + ".point").c_str(), b.contacts[i].point);
        w.Add((c + ".other").c_str(), b.contacts[i].otherIndex);
    }
    PROBE(nBodiesInContact);
    for (int i = 0; i < b.nBodiesInContact && i < PHYS_MAX_BODIES_IN_CONTACT; ++i)
    {
        const std::string c = "inContact" + std::to_string(i);
        w.Add((c + ".index").c_str(), b.bodiesInContact[i].index);
        w.Add((c + ".normal").c_str(), b.bodiesInContact[i].normal);
    }
    PROBE(bodiesInContactLost);
    PROBE(keptForce);
    PROBE(sleepTime);
    PROBE(stillPlace);
    PROBE(stillTurn);
    PROBE(restPlace);
    PROBE(restTurn);
    PROBE(nRestTrail);
    PROBE(restTrailNext);
    for (int i = 0; i < b.nRestTrail && i < cPhysObj::kSleepWindow; ++i)
    {
        w.Add(("trail" + std::to_string(i)).c_str(), b.restTrail[i].position);
        w.Add(("trailTurn" + std::to_string(i)).c_str(), b.restTrail[i].orientation);
    }
    PROBE(actedOn);
    PROBE(forcesSummed);
    PROBE(heldBy);
    PROBE(heldAt);
    PROBE(heldBody);
    PROBE(heldBodyAt);
    PROBE(hostPush);
    PROBE(hostForce);
    PROBE(heldSpeed);
    PROBE(speedHeld);
    PROBE(pushedNow);
    PROBE(hostFrom);
    PROBE(nLastTouches);
    for (int i = 0; i < b.nLastTouches && i < PHYS_MAX_CONTACTS; ++i)
    {
        const std::string c = "lastTouch" + std::to_string(i);
        w.Add((c + ".index").c_str(), b.lastTouches[i].index);
        w.Add((c + ".normal").c_str(), b.lastTouches[i].normal);
    }
    PROBE(levelBefore);
    PROBE(rotationPoint);
    PROBE(lastRotation);
    PROBE(contactArm);
    PROBE(nRestingPoints);
    PROBE(pendingSpeed);
    PROBE(resting);
    PROBE(pairAnswer);
    PROBE(floorWarm);
    PROBE(holdDriven);
    for (int i = 0; i < 8; ++i)
        w.Add(("floorCorner" + std::to_string(i)).c_str(), int32_t(b.floorCorner[i]));
}
#undef PROBE

inline void ProbeCar(cProbeWriter& w, const cPhysVehicle& v)
{
    w.Add("car.steerAngle", v.steerAngle);
    w.Add("car.rpm", v.rpm);
    w.Add("car.brakeValue", v.brakeValue);
    w.Add("car.validTimer", v.validTimer);
    w.Add("car.groundRaysLost", v.groundRaysLost);
    if (const cPhysGearbox* g = v.gearbox)
    {
        w.Add("gear.running", g->running);
        w.Add("gear.accelerating", g->accelerating);
        w.Add("gear.keepTorque", g->keepTorque);
        w.Add("gear.gear", int32_t(g->gear));
        w.Add("gear.rpm", g->rpm);
        w.Add("gear.wheelRpm", g->wheelRpm);
        w.Add("gear.engineTorque", g->engineTorque);
        w.Add("gear.outputTorque", g->outputTorque);
        w.Add("gear.throttle", g->throttle);
        w.Add("gear.throttleTarget", g->throttleTarget);
        w.Add("gear.clutch", g->clutch);
        w.Add("gear.torqueScale", g->torqueScale);
    }
    for (unsigned i = 0; i < v.nWheels; ++i)
    {
        const std::string p = w.prefix;
        w.prefix = p + "wheel" + std::to_string(i) + ".";
        const cPhysWheel& wh = *v.wheels[i];
        w.Add("flags", uint32_t(wh.flags));
        w.Add("absCounter", wh.absCounter);
        w.Add("contactPoint", wh.contactPoint);
        w.Add("contactNormal", wh.contactNormal);
        if (wh.physObj)
        {
            w.Add("position", wh.physObj->position);
            w.Add("linearSpeed", wh.physObj->linearSpeed);
            w.Add("angularSpeed", wh.physObj->angularSpeed);
            w.Add("orientation", wh.physObj->orientation);
        }
        if (v.suspensions && v.suspensions[i])
        {
            const cPhysSuspension& s = *v.suspensions[i];
            w.Add("spring.force", s.force);
            w.Add("spring.tirePos", s.tirePos);
            w.Add("spring.prevMountPos", s.prevMountPos);
            w.Add("spring.mountPos", s.mountPos);
            w.Add("spring.springVector", s.springVector);
            w.Add("spring.mountSpeed", s.mountSpeed);
            w.Add("spring.length", s.length);
            w.Add("spring.bumpLoad", s.bumpLoad);
            w.Add("spring.colisionPending", s.colisionPending);
            w.Add("spring.bump.normal", s.bumpColision.normal);
            w.Add("spring.bump.point", s.bumpColision.point);
            w.Add("spring.bump.reference", s.bumpColision.reference);
            w.Add("spring.bump.depth", s.bumpColision.depth);
            w.Add("spring.bump.nPoints", int32_t(s.bumpColision.nPoints));
            w.Add("spring.bump.edge", int32_t(s.bumpColision.edgeContact));
            w.Add("spring.bump.face", int32_t(s.bumpColision.faceContact));
            for (int k = 0; k < s.bumpColision.nPoints && k < COLISION_MAX_POINTS; ++k)
                w.Add(("spring.bump.p" + std::to_string(k)).c_str(), s.bumpColision.points[k]);
            w.Add("spring.spare", s.spare);
            w.Add("spring.springConst", s.springConst);
            w.Add("spring.dampConst", s.dampConst);
            w.Add("spring.restLength", s.restLength);
            w.Add("spring.maxLength", s.maxLength);
            w.Add("spring.bumpLength", s.bumpLength);
        }
        if (wh.hit)
        {
            w.Add("hit.type", wh.hit->type);
            w.Add("hit.point", wh.hit->point);
            w.Add("hit.normal", wh.hit->normal);
            w.Add("hit.material", wh.hit->material);
        }
        w.Add("radius", wh.radius);
        w.Add("grip", wh.grip);
        w.Add("lateralCoef", wh.lateralCoef);
        w.Add("tireQuality", wh.tireQuality);
        w.Add("terrainMaterial", wh.terrainMaterial);
        if (v.traction)
            w.Add("traction", v.traction[i]);
        if (v.tireOffsets)
            w.Add("tireOffset", v.tireOffsets[i]);
        if (v.springOffsets)
            w.Add("springOffset", v.springOffsets[i]);
        // The wheel's own body, field by field.
        if (wh.physObj)
        {
            w.prefix = p + "wheel" + std::to_string(i) + ".body.";
            ProbeBody(w, *wh.physObj);
        }
        w.prefix = p;
    }
    if (const cPhysObjVehicle* h = dynamic_cast<const cPhysObjVehicle*>(v.physObj))
        w.Add("car.heldPress", h->heldPress);
    if (std::getenv("PROBE_RAW"))
    {
        const auto raw = [&](const char* name, const void* p, size_t n) {
            for (size_t k = 0; k + 4 <= n; k += 4)
            {
                uint32_t x;
                std::memcpy(&x, static_cast<const char*>(p) + k, 4);
                w.Add((std::string("raw.") + name + "+" + std::to_string(k)).c_str(), x);
            }
        };
        raw("car", &v, sizeof(cPhysVehicle));
        raw("hull", v.physObj, sizeof(cPhysObjVehicle));
        for (unsigned i = 0; i < v.nWheels; ++i)
        {
            raw(("susp" + std::to_string(i)).c_str(), v.suspensions[i], sizeof(cPhysSuspension));
            raw(("wheel" + std::to_string(i)).c_str(), v.wheels[i], sizeof(cPhysWheel));
            raw(("wheelbody" + std::to_string(i)).c_str(), v.wheels[i]->physObj, sizeof(cPhysObj));
        }
        if (v.gearbox)
            raw("gear", v.gearbox, sizeof(cPhysGearbox));
    }
    w.Add("car.steerTarget", v.steerTarget);
    w.Add("car.control", uint32_t(v.control));
    w.Add("car.assists", uint32_t(v.assists));
    w.Add("car.camber0", v.camberFactor[0]);
    w.Add("car.camber1", v.camberFactor[1]);
    w.Add("car.camberOff0", v.camberOffset[0]);
    w.Add("car.camberOff1", v.camberOffset[1]);
    w.Add("car.aabb.min", v.aabb.min);
    w.Add("car.aabb.max", v.aabb.max);
    if (v.validPositions)
    {
        w.Add("car.valid.count", int32_t(v.validPositions->GetCount()));
        if (!v.validPositions->IsEmpty())
            w.Add("car.valid.top", const_cast<cPhysVehicle&>(v).validPositions->Top().position);
    }
    for (int k = 0; k < 3; ++k)
        if (const cPhysDifferential* d = v.differentials[k])
        {
            const std::string n = "car.diff" + std::to_string(k);
            w.Add((n + ".weight0").c_str(), d->weight0);
            w.Add((n + ".weight1").c_str(), d->weight1);
            w.Add((n + ".input").c_str(), d->input);
        }
    w.Add("car.nCollBoxes", int32_t(v.nCollBoxes));
    for (int k = 0; k < v.nCollBoxes && v.collBoxes; ++k)
    {
        w.Add(("car.box" + std::to_string(k) + ".centre").c_str(), v.collBoxes[k].centre);
        w.Add(("car.box" + std::to_string(k) + ".axes").c_str(), v.collBoxes[k].axes);
    }
    for (unsigned k = 0; k < v.nWheels / 2 && v.axleCentres; ++k)
    {
        w.Add(("car.axle" + std::to_string(k)).c_str(), v.axleCentres[k]);
        w.Add(("car.axleH" + std::to_string(k)).c_str(), v.axleHeights[k]);
        w.Add(("car.axleL" + std::to_string(k)).c_str(), v.axleHalfLengths[k]);
    }
}

// One record: the manager's active list (its order is the order bodies
// step in) and each listed body under its name.
struct tProbeBody
{
    std::string name;
    const cPhysicsObject* o;
};
inline tProbeRecord ProbeManager(cPhysManager& m, const std::vector<tProbeBody>& bodies)
{
    tProbeRecord r;
    cProbeWriter w(r);
    const cPhysListBase& a = *m.activeList->impl;
    w.Add("active.count", a.count);
    for (int i = 0; i < a.count; ++i)
        w.Add(("active" + std::to_string(i)).c_str(), a.indices[i]);
    for (const tProbeBody& e : bodies)
    {
        w.prefix = e.name + ".";
        ProbeBody(w, *e.o->physObj);
        if (int32_t(e.o->objType) == PHYS_OBJ_VEHICLE)
            ProbeCar(w, *static_cast<const cPhysVehicle*>(e.o));
    }
    return r;
}

// The fields of two records (a unsaved, b loaded) that differ, as lines
// "name: unsaved bits (value), loaded bits (value)"; a field one record
// lacks is listed as only in the other.
struct tProbeDiff
{
    std::string name, line;
};
inline std::vector<tProbeDiff> ProbeCompare(const tProbeRecord& a, const tProbeRecord& b)
{
    std::vector<tProbeDiff> out;
    char text[160];
    size_t j = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        // The records may list fields the other lacks (a contact more):
        // find the same name from where the last match left off.
        size_t k = j;
        while (k < b.size() && b[k].name != a[i].name)
            ++k;
        if (k == b.size())
        {
            std::snprintf(text, sizeof(text), "only unsaved (%08x)", a[i].bits);
            out.push_back({a[i].name, text});
            continue;
        }
        for (; j < k; ++j)
        {
            std::snprintf(text, sizeof(text), "only loaded (%08x)", b[j].bits);
            out.push_back({b[j].name, text});
        }
        j = k + 1;
        if (a[i].bits != b[k].bits)
        {
            float fa, fb;
            std::memcpy(&fa, &a[i].bits, 4);
            std::memcpy(&fb, &b[k].bits, 4);
            std::snprintf(text, sizeof(text), "unsaved %08x (%g), loaded %08x (%g)", a[i].bits, double(fa), b[k].bits,
                          double(fb));
            out.push_back({a[i].name, text});
        }
    }
    for (; j < b.size(); ++j)
    {
        std::snprintf(text, sizeof(text), "only loaded (%08x)", b[j].bits);
        out.push_back({b[j].name, text});
    }
    return out;
}

// The body groups of ProbeCopy for one body b taking them from a.
template <class tHas>
inline void ProbeCopyBody(cPhysObj& b, const cPhysObj& a, const tHas& has)
{
    if (has('s'))
    {
        *b.savedState = *a.savedState;
        *b.prevState = *a.prevState;
    }
    if (has('c'))
    {
        b.nContacts = a.nContacts;
        std::memcpy(b.contacts, a.contacts, sizeof(a.contacts));
        b.touchedPlane = a.touchedPlane;
    }
    if (has('p'))
        b.touchedPlane = a.touchedPlane;
    if (has('n'))
    {
        b.nContacts = a.nContacts;
        std::memcpy(b.contacts, a.contacts, sizeof(a.contacts));
    }
    // P: the loaded body's body contacts and the unsaved one's planes;
    // B: the loaded body's planes and the unsaved one's body contacts.
    if (has('P') || has('B'))
    {
        const bool planes = has('P');
        tPhysContact kept[PHYS_MAX_CONTACTS];
        int n = 0;
        for (int k = 0; k < b.nContacts; ++k)
            if ((b.contacts[k].otherIndex == -1) != planes)
                kept[n++] = b.contacts[k];
        for (int k = 0; k < a.nContacts && n < PHYS_MAX_CONTACTS; ++k)
            if ((a.contacts[k].otherIndex == -1) == planes)
                kept[n++] = a.contacts[k];
        b.nContacts = n;
        std::memcpy(b.contacts, kept, sizeof(kept));
    }
    // Q: the unsaved body's set of planes, each taken as the loaded one
    // derived it where the two agree within 0.01 (presence from the
    // unsaved run, normals from the load's derivation).
    if (has('Q'))
    {
        tPhysContact kept[PHYS_MAX_CONTACTS];
        int n = 0;
        for (int k = 0; k < b.nContacts; ++k)
            if (b.contacts[k].otherIndex != -1)
                kept[n++] = b.contacts[k];
        for (int k = 0; k < a.nContacts && n < PHYS_MAX_CONTACTS; ++k)
        {
            if (a.contacts[k].otherIndex != -1)
                continue;
            kept[n] = a.contacts[k];
            for (int j = 0; j < b.nContacts; ++j)
                if (b.contacts[j].otherIndex == -1 && VectLen(b.contacts[j].normal - a.contacts[k].normal) < 0.01f)
                    kept[n] = b.contacts[j];
            ++n;
        }
        b.nContacts = n;
        std::memcpy(b.contacts, kept, sizeof(kept));
        b.touchedPlane = a.touchedPlane;
    }
    // X: the loaded body's planes less those the unsaved one lacks
    // (within 0.01); M: the loaded body's planes and those of the
    // unsaved one it lacks: whether the load's extra planes or its
    // missing ones part the runs.
    if (has('X') || has('M'))
    {
        const auto near = [](const tPhysContact& x, const tPhysContact* set, int n) {
            for (int j = 0; j < n; ++j)
                if (set[j].otherIndex == -1 && VectLen(set[j].normal - x.normal) < 0.01f)
                    return true;
            return false;
        };
        tPhysContact kept[PHYS_MAX_CONTACTS];
        int n = 0;
        for (int k = 0; k < b.nContacts; ++k)
            if (b.contacts[k].otherIndex != -1 || !has('X') || near(b.contacts[k], a.contacts, a.nContacts))
                kept[n++] = b.contacts[k];
        if (has('M'))
            for (int k = 0; k < a.nContacts && n < PHYS_MAX_CONTACTS; ++k)
                if (a.contacts[k].otherIndex == -1 && !near(a.contacts[k], b.contacts, b.nContacts))
                    kept[n++] = a.contacts[k];
        b.nContacts = n;
        std::memcpy(b.contacts, kept, sizeof(kept));
    }
    if (has('b'))
    {
        b.nBodiesInContact = a.nBodiesInContact;
        std::memcpy(b.bodiesInContact, a.bodiesInContact, sizeof(a.bodiesInContact));
        b.bodiesInContactLost = a.bodiesInContactLost;
    }
    if (has('t'))
    {
        b.nLastTouches = a.nLastTouches;
        std::memcpy(b.lastTouches, a.lastTouches, sizeof(a.lastTouches));
        b.levelBefore = a.levelBefore;
        b.levelFromGround = a.levelFromGround;
    }
    if (has('z'))
    {
        b.sleepTime = a.sleepTime;
        b.stillPlace = a.stillPlace;
        b.stillTurn = a.stillTurn;
        std::memcpy(b.restTrail, a.restTrail, sizeof(a.restTrail));
        b.nRestTrail = a.nRestTrail;
        b.restTrailNext = a.restTrailNext;
    }
    if (has('w'))
    {
        b.restPlace = a.restPlace;
        b.restTurn = a.restTurn;
    }
    if (has('i'))
    {
        b.normalImpulse = a.normalImpulse;
        b.frictionImpulse = a.frictionImpulse;
        b.impulseReceived = a.impulseReceived;
        b.contactArm = a.contactArm;
        b.lastRotation = a.lastRotation;
        b.rotationPoint = a.rotationPoint;
        b.nRestingPoints = a.nRestingPoints;
        b.resting = a.resting;
        std::memcpy(b.restingPoints, a.restingPoints, sizeof(a.restingPoints));
        std::memcpy(b.projectedPoints, a.projectedPoints, sizeof(a.projectedPoints));
        std::memcpy(b.restingAngles, a.restingAngles, sizeof(a.restingAngles));
        b.lastPosition = a.lastPosition;
        b.lastLinearSpeed = a.lastLinearSpeed;
        b.pendingSpeed = a.pendingSpeed;
        b.pairAnswer = a.pairAnswer;
        b.damage = a.damage;
    }
    if (has('F'))
    {
        std::memcpy(b.floorCorner, a.floorCorner, sizeof(a.floorCorner));
        b.floorWarm = a.floorWarm;
    }
    if (has('H'))
        b.holdDriven = a.holdDriven;
    if (has('h'))
    {
        b.heldBy = a.heldBy;
        b.heldAt = a.heldAt;
        b.heldBody = a.heldBody;
        b.heldBodyAt = a.heldBodyAt;
        b.hostForce = a.hostForce;
        b.keptForce = a.keptForce;
    }
    if (has('f'))
    {
        b.force = a.force;
        b.torque = a.torque;
        b.permForce = a.permForce;
        b.permTorque = a.permTorque;
        b.instForce = a.instForce;
        b.instTorque = a.instTorque;
        b.dt = a.dt;
        b.flags = a.flags;
        b.waterLevel = a.waterLevel;
        b.airSteps = a.airSteps;
        b.levelFromGround = a.levelFromGround;
    }
}

// The bisection of a load's gaps: the groups of fields a loaded body takes
// from its twin in the unsaved manager (by slot), letters of groups:
//   s saved and previous states   c contacts and touchedPlane
//   b the bodies in contact       t last touches and levels
//   z an awake body's stillness   w a sleeper's rest pose and turn
//   p touchedPlane alone          n the contacts alone
//   P the plane contacts alone    B the body contacts alone
//   i impulses and resting points h the host's hold and push, walls held by
//   f force totals, dt, flags     v a car's gearbox, wheels and springs
//   a the active list's order            F the floor answer's warm start
//   H a held box's drive (holdDriven)  X the load's extra planes dropped
//   M the planes the load missed added V g W S a car's own scalars,
//   gearbox, wheels, springs (parts of v)
//   e the host's marks of the last frame (held speed, pushed)
//   K a car's state beyond its drive; its parts: C the learnt camber,
//   x hull boxes and bounds, l valid positions, u bump-stop and carried
//   loads, y the wheels' bodies, d differentials, traction and steering
//   target, r the wheels' ground rays
// PROBE_RAW=1 adds a car's parts as raw words (pointers and padding differ
// as well: read the offsets against the fields).
// If copying them all makes the loaded run the unsaved one, leaving one
// out shows whether the load's derivation of that group matters.
inline void ProbeCopy(cPhysManager& to, cPhysManager& from, const std::string& groups)
{
    const auto has = [&](char g) { return groups.find(g) != std::string::npos; };
    for (int i = 0; i < to.objectSlots && i < from.objectSlots; ++i)
    {
        cPhysicsObject* o = to.objects[i];
        cPhysicsObject* f = from.objects[i];
        if (!o || !f || !o->physObj || !f->physObj)
            continue;
        cPhysObj& b = *o->physObj;
        const cPhysObj& a = *f->physObj;
        ProbeCopyBody(b, a, has);
        // e the host's marks of the frame before the load: the speed it
        // held and whether it held or pushed in that frame (as of the
        // unsaved manager's frame).
        if (has('e'))
        {
            b.heldSpeed = a.heldSpeed;
            b.speedHeld = a.speedHeld;
            b.pushedNow = a.pushedNow;
            b.hostPush = a.hostPush;
            b.heldFrame = a.heldFrame == from.HostFrame() ? to.HostFrame() : 0;
            b.pushFrame = a.pushFrame == from.HostFrame() ? to.HostFrame() : 0;
        }
        // v a car's whole drive; its parts: V the car's own scalars and
        // control, g the gearbox, W the wheels (and their bodies), S the
        // springs.
        const bool carParts = has('v') || has('V') || has('g') || has('W') || has('S') || has('K') || has('C') ||
                              has('x') || has('l') || has('u') || has('y') || has('d') || has('r');
        if (carParts && int32_t(o->objType) == PHYS_OBJ_VEHICLE && int32_t(f->objType) == PHYS_OBJ_VEHICLE)
        {
            const bool all = has('v');
            cPhysVehicle& v = *static_cast<cPhysVehicle*>(o);
            const cPhysVehicle& w = *static_cast<const cPhysVehicle*>(f);
            if (all || has('V'))
            {
                v.steerAngle = w.steerAngle;
                v.rpm = w.rpm;
                v.brakeValue = w.brakeValue;
                v.validTimer = w.validTimer;
                // groundRaysLost stays as the load left it: taking the
                // unsaved car's 0 skipped the load's recast of the ground
                // rays, and the wheels then read no ray at all (group r
                // takes the rays themselves).
                v.control = w.control;
            }
            if ((all || has('g')) && v.gearbox && w.gearbox)
            {
                cPhysGearbox& g = *v.gearbox;
                const cPhysGearbox& h = *w.gearbox;
                g.running = h.running;
                g.accelerating = h.accelerating;
                g.keepTorque = h.keepTorque;
                g.gear = h.gear;
                g.rpm = h.rpm;
                g.wheelRpm = h.wheelRpm;
                g.engineTorque = h.engineTorque;
                g.outputTorque = h.outputTorque;
                g.throttle = h.throttle;
                g.throttleTarget = h.throttleTarget;
                g.clutch = h.clutch;
                g.torqueScale = h.torqueScale;
                g.throttleLost = h.throttleLost;
            }
            // K the car's state beyond its drive; its parts: C the learnt
            // camber, x the hull boxes and bounds, l the valid positions,
            // u the loads its bump stops and what lies on it carried
            // into the step, y the wheels' bodies through the body groups
            // above, d the differentials, traction and steering target.
            const bool rest = has('K');
            if (rest || has('C'))
                for (int k = 0; k < 2; ++k)
                {
                    v.camberFactor[k] = w.camberFactor[k];
                    v.camberOffset[k] = w.camberOffset[k];
                }
            if ((rest || has('x')) && v.nOwnBoxes == w.nOwnBoxes)
            {
                for (int k = 0; k < v.nOwnBoxes; ++k)
                    v.ownBoxes[k] = w.ownBoxes[k];
                v.nCollBoxes = w.nCollBoxes;
                v.collBoxes = w.collBoxes == w.ownBoxes ? v.ownBoxes : nullptr;
                if (!v.collBoxes)
                    v.nCollBoxes = 0;
                v.aabb = w.aabb;
                v.control = uint8_t((v.control & ~VEH_AABB_CACHED) | (w.control & VEH_AABB_CACHED));
            }
            if ((rest || has('l')) && v.validPositions && w.validPositions)
            {
                v.validPositions->Clear();
                if (!w.validPositions->IsEmpty())
                    v.validPositions->Push(w.validPositions->Top());
            }
            if (rest || has('u'))
            {
                for (unsigned k = 0; k < v.nWheels && k < w.nWheels; ++k)
                    v.suspensions[k]->bumpLoad = w.suspensions[k]->bumpLoad;
                cPhysObjVehicle* hv = dynamic_cast<cPhysObjVehicle*>(v.physObj);
                const cPhysObjVehicle* hw = dynamic_cast<const cPhysObjVehicle*>(w.physObj);
                if (hv && hw)
                    hv->heldPress = hw->heldPress;
            }
            if (rest || has('d'))
            {
                for (unsigned k = 0; k < v.nWheels && k < w.nWheels && v.traction && w.traction; ++k)
                    v.traction[k] = w.traction[k];
                for (int k = 0; k < 3; ++k)
                    if (v.differentials[k] && w.differentials[k])
                        *v.differentials[k] = *w.differentials[k];
                v.steerTarget = w.steerTarget;
            }
            // r the wheels' last ground rays (what they hit).
            if (rest || has('r'))
                for (unsigned k = 0; k < v.nWheels && k < w.nWheels; ++k)
                    if (v.wheels[k]->hit && w.wheels[k]->hit)
                        *v.wheels[k]->hit = *w.wheels[k]->hit;
            if (rest || has('y'))
                for (unsigned k = 0; k < v.nWheels && k < w.nWheels; ++k)
                    if (v.wheels[k]->physObj && w.wheels[k]->physObj)
                    {
                        cPhysObj& x = *v.wheels[k]->physObj;
                        const cPhysObj& y = *w.wheels[k]->physObj;
                        static_cast<cPhysState&>(x) = y;
                        ProbeCopyBody(x, y, has);
                    }
            for (unsigned k = 0; k < v.nWheels && k < w.nWheels; ++k)
            {
                cPhysWheel& x = *v.wheels[k];
                const cPhysWheel& y = *w.wheels[k];
                if (all || has('W'))
                {
                    x.flags = y.flags;
                    x.absCounter = y.absCounter;
                    x.contactPoint = y.contactPoint;
                    x.contactNormal = y.contactNormal;
                    x.terrainMaterial = y.terrainMaterial;
                    if (x.physObj && y.physObj)
                    {
                        static_cast<cPhysState&>(*x.physObj) = *y.physObj;
                        x.physObj->force = y.physObj->force;
                        x.physObj->torque = y.physObj->torque;
                    }
                }
                if (!(all || has('S')))
                    continue;
                cPhysSuspension& p = *v.suspensions[k];
                const cPhysSuspension& q = *w.suspensions[k];
                p.force = q.force;
                p.tirePos = q.tirePos;
                p.prevMountPos = q.prevMountPos;
                p.mountPos = q.mountPos;
                p.springVector = q.springVector;
                p.mountSpeed = q.mountSpeed;
            }
        }
    }
    // a: the loaded active list in the unsaved one's order (its members
    // first as the unsaved list has them, then those only the loaded list
    // has), rebuilt through the list so that its per-slot tables follow.
    if (has('a'))
    {
        cPhysListBase& l = *to.activeList->impl;
        const cPhysListBase& k = *from.activeList->impl;
        std::vector<cPhysicsObject*> order;
        for (int i = 0; i < k.count; ++i)
        {
            const int s = k.indices[i];
            if (s >= 0 && s < to.objectSlots && to.objects[s] && l.IsObjectInList(to.objects[s]))
                order.push_back(to.objects[s]);
        }
        for (int i = 0; i < l.count; ++i)
        {
            const int s = l.indices[i];
            bool listed = false;
            for (int j = 0; j < k.count; ++j)
                listed = listed || k.indices[j] == s;
            if (!listed && s >= 0 && s < to.objectSlots && to.objects[s])
                order.push_back(to.objects[s]);
        }
        l.ResetList();
        for (cPhysicsObject* o : order)
            l.AddObject2List(o);
    }
}

} // namespace phys_check
