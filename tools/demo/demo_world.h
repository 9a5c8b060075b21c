#pragma once
// The demo's world: the map named by "-map NAME" (a file under the home
// folder), or else the generator's "demo" preset, written into
// Maps/demo.bsp with its shaders, textures and models beside it and loaded
// with every load flag (0x3FF) once the render services exist; the load
// time and the check report go to the log and the world becomes `g_bsp`
// until DemoWorldDone (before the render services go).
void DemoWorldInit();
void DemoWorldDone();
