#pragma once
// The physics scene's crates in the demo level (part of "-physics"): the
// object-physics manager's objects stand in the level's first room, whose
// floor is at y = 64, around DemoPhysOrigin(). Crates dropped there rest on
// the floor, one thrown against the room's wall slides along it, three
// stack, one thrown into the stack knocks its top crate off, and two
// dropped into the water cell float. The console variable
// "demo_phys_debug_dump" sets g_nPhysDebugDump (1 logs each swimming crate's
// water state, 2 draws the water probe boxes on the world's debug lines).
#include "math/vector.h"

class cPhysicsObject;

// Where the physics scene's objects stand: the floor under the first
// room's open middle (the figures the scene reports are relative to it).
tVect3 DemoPhysOrigin();
// An entity that carries o (the pair search and the water test find
// objects through their entities); owned by the crates scene.
void DemoPhysCarry(cPhysicsObject* o);
// The entities of the manager's objects leave the world and their objects
// (before the manager lets its objects go).
void DemoPhysUncarry(const class cPhysManager* manager);

// With "-physics" and a level: the crates in a manager of their own.
void DemoPhysCratesInit();
// Steps the crates (the chain scene's manager steps the shared world).
void DemoPhysCratesUpdate(float dt);
void DemoPhysCratesFrame(int frame);
// Logs where the crates came to rest and deletes them.
void DemoPhysCratesDone();
