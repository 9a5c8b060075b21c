#pragma once
// The demo's world: the map named by "-map NAME" (a file under the home
// folder), or else the generator's "demo" preset, written into
// Maps/demo.bsp and loaded. The check report of the map goes to the log and
// the world becomes `g_bsp` until DemoWorldDone.
void DemoWorldInit();
void DemoWorldDone();
