#pragma once
// The demo's decals: a material script and a decal-style script written
// into the demo's data folder and loaded as a host does at start-up; every
// few frames a ray from the camera puts a decal where it hits the world, or
// on the door when it hits the door (in the door's own space, so the decal
// swings with it). World decals fade as their style says.
void DemoDecalsInit();
// Ages the decals; shoots every 12th frame.
void DemoDecalsFrame(int frame);
// Closes the managers (before the world, the model manager and the renderer go).
void DemoDecalsDone();
