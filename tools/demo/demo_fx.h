#pragma once
// The demo's effects: the demo writes its own effect folder (a class file,
// an effect list and its effect scripts, demo_fx_scripts.h among them)
// under its data folder, serves it through the file manager and starts the
// effect manager with InitFX (after the world, which InitFX hands the
// manager). Every stored script error is logged; one effect instance is
// made, placed and run for a few steps to show the life cycle in the log.
//
// Once the renderer and the world exist (the first DemoFXFrame) the
// particle effects join the frame: their sprite textures (written with
// the texture writer) and shader script are written, the effects loaded
// (their shaders in one batch each), a fire with its smoke burns at two
// points of the level's floor, a burst of sparks flies where a probe
// running through the first room meets a wall, a trail particle system
// follows a light circling the room, and a one-colour sphere marks the
// first fire for its lifetime. "demo_fxdebug" toggles cFXManager::debugdraw and the
// effects' debug text. DemoFXDone closes the manager.
class cFont;

void DemoFXInit();
// One frame of the placed effects (between BeginFrame and EndFrame).
void DemoFXFrame(int frame, cFont* font);
void DemoFXDone();
