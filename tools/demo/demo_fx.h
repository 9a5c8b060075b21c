#pragma once
// The demo's effects: the demo writes its own effect folder (a class file,
// an effect list and two effect scripts) under its data folder, serves it
// through the file manager and starts the effect manager with InitFX
// (after the world, which InitFX hands the manager). Every stored script
// error is logged; one effect instance is made, placed and run for a few
// steps to show the life cycle in the log. DemoFXDone closes the manager.
void DemoFXInit();
void DemoFXDone();
