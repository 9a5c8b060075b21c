#pragma once
// COLLISION_BRUTE::cCollMan: owns a list of collision geometries, numbers
// them, makes them by type, saves, loads and draws them; its static Test is
// the rigid-body world's collision tester. The engine's manager lives in
// g_pPhysCollMan beside g_pPhysWorld:
//
//   g_pPhysWorld->SetCollisionTester(COLLISION_BRUTE::cCollMan::Test);
//   cCollGeom* box = g_pPhysCollMan->CreateCollBox();
//   box->SetPos(body->pos); box->SetRot(body->R); box->SetPhysModel(body);
//
// Test examines every pair (no spatial structure): masks, joints, sleeping
// bodies and strict bound overlap filter a pair before its collider runs;
// then each geometry meets the ground plane y = 0 (collide-with bits
// 0xF0000000) and the level (bit 0). Every normal leaves pointing from
// body 2 towards body 1; level and ground contacts have no body 2.
#include <cstdint>

#include "physics/coll_geom.h"
#include "physics/rigid_joint_contact.h"
#include "world/coll_datas.h"

namespace COLLISION_BRUTE {

// Most level contacts of one geometry in one step.
constexpr int kCollLevelContacts = 64;
// The least bytes one entry of a manager block takes (type and a sphere).
constexpr int kCollManEntryMin = 4 + 56;

class cCollMan
{
public:
    cCollMan();
    // Deletes every geometry still listed.
    virtual ~cCollMan();
    cCollMan(const cCollMan&) = delete;
    cCollMan& operator=(const cCollMan&) = delete;

    // The block: count, then per geometry (list order) its type id and its
    // record. Save returns the bytes written (0 when the stream refused a
    // write). Load reads into this manager (one holding k geometries reads
    // n - k entries), each new geometry at the head with its saved id, and
    // returns the bytes read; a count the block cannot hold, a type it
    // cannot make or a record cut short: one LOADSAVE line, the geometries
    // this load made deleted, 0. Afterwards AddGeom never repeats a loaded id.
    virtual int Load(cByteStream* stream);
    virtual int Save(cByteStream* stream);

    // Removes and deletes every geometry; the next id stays.
    void Clean();
    // Links g at the head with the next id (leaving its former manager
    // first); the count before, or -1 for null.
    int AddGeom(cCollGeom* g);
    // Unlinks g when listed (its next and parent stay); else sets its next to null.
    void RemoveGeom(cCollGeom* g);
    cCollGeom* GetFirstGeom() const { return m_pFirst; }
    int GetNumGeoms() const { return m_nGeoms; }
    int GetNextId() const { return m_nNextId; }
    // The first geometry in list order with that id, or null.
    cCollGeom* FindGeomId(int id) const;

    cCollGeom* CreateCollBox();
    cCollGeom* CreateCollSphere();
    cCollGeom* CreateCollCylinder();
    cCollGeom* CreateCollTransform();
    // Types 2 box, 3 sphere, 4 capsule, added when add is non-zero; null for any other type.
    cCollGeom* CreateCollGeom(int type, int add);

    // The collision tester of g_pPhysWorld, over g_pPhysCollMan: fills
    // contacts[count ..] up to max and advances count.
    static void Test(PHYSICS::cPhysJointContact** contacts, int& count, int max);
    // Draw of every geometry in list order.
    void Draw();

protected:
    cCollGeom* m_pFirst;
    int32_t m_nGeoms;
    int32_t m_nNextId;
    // The receivers of one pair test: colliders write into their records
    // at the stride of the joint object.
    PHYSICS::cPhysJointContact m_scratch[3];
    // The level test's collector and its contacts.
    cCollDatas m_datas;
    PHYSICS::tPhysContactGeomParam m_levelScratch[kCollLevelContacts];

private:
    // Deletes the first n geometries of the list (what a failed load made).
    void DropFirst(int n);
};

} // namespace COLLISION_BRUTE

// The manager of the rigid-body world g_pPhysWorld; null until the physics bridge makes it.
extern COLLISION_BRUTE::cCollMan* g_pPhysCollMan;
