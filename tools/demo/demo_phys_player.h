#pragma once
// The physics manager's own scene in "-physics": a column of ten boxes, a
// player walked with the keys and a door hinged to the world, all on the
// floor plane of the stand-in world test, in a manager of their own.
//
// Keys: I forward, K back, J and L strafe (shift held runs), space jumps,
// C crouches while held; F5 saves the manager's block, F9 loads it into a
// fresh manager that replaces the scene's. The console's demo_phys_hold N
// holds key bits (1 forward, 2 back, 4 left, 8 right, 16 run, 32 jump,
// 64 crouch) as if pressed; demo_phys_save and demo_phys_load do what F5
// and F9 do; demo_phys_key CODE presses a key (scan code) and holds it.

// Builds the scene (the floor plane is the caller's).
void DemoPhysPlayerInit();
// Once per frame: reads the keys, commands the player, steps the manager.
void DemoPhysPlayerUpdate(float dt);
// Draws the scene's objects.
void DemoPhysPlayerFrame();
// Logs the scene's report and deletes it.
void DemoPhysPlayerDone();
