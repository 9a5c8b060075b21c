#pragma once
// The demo's physics scene ("-physics"): a chain of ten boxes on ball
// joints hanging from the static world, released horizontally 6 units
// above the first room's floor near DemoPhysOrigin() (the chain's figures
// in the log are relative to it), with the
// hinged door and the car of demo_joints.h, in the rigid-body world of one
// physics manager, whose Update steps it through the physics bridge in
// fixed 0.03-s steps (paid in advance) and then the manager's own objects: a
// weightless spinning box and three boxes dropped onto the level's floor
// around DemoPhysOrigin() (demo_phys_crates.h); drawn with the debug
// drawing. The keyed scene of demo_phys_player.h (a box column, a walked
// player, a hinged door, save and reload) and the crates of
// demo_phys_crates.h run beside it in managers of their own.

// After the render services: builds the scene when the command line has
// "-physics"; 1 when it did.
int DemoPhysicsInit();
// Once per frame, before drawing: the world takes as many 0.03-s steps as
// the time owed asks.
void DemoPhysicsUpdate(float dt);
// Between BeginFrame and EndFrame: the world's bodies and joints.
void DemoPhysicsFrame(int frame);
// Deletes the scene and its world.
void DemoPhysicsDone();
