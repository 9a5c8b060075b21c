#pragma once
// The demo character as a ragdoll: R (or "demo_ragdoll_char 1") turns the
// character of demo_model.h into a particle ragdoll that falls onto the
// ground, T (or "demo_ragdoll_char 0") gives it back to its animation.
//
// The ragdoll is built once from the character's own skeleton: a particle
// per bone, a rigid link from each bone to its first child with a link
// control that turns the bone along it, and gravity and collision models
// (this side simulates). The log tells when it was made, dropped and
// returned, and where the pelvis lies.

// Registers the console command.
void DemoRagdollCharInit();
// Once per frame, after the character moved: reads the keys and steps the
// bridge while the ragdoll falls.
void DemoRagdollCharUpdate(float dt);
// Releases the ragdoll and the bridge it made.
void DemoRagdollCharDone();
