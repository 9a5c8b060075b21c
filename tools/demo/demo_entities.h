#pragma once
// The demo's entities: a lamp class of the demo's own (a "brightness" key
// and a counted pointer to the entity it faces, both saved) registered
// with the class registry, and a small set of entities built from level
// key/value text: a lamp stand (a skinned model with two light bones)
// floating and turning in a physics manager of its own, and the demo's
// lamp hanging from the stand's tag "Hook". They are linked into the
// world, which draws them lit with their models' dynamic lights. Console
// commands: "demo_save" writes them to
// "Save\demo.sav", "demo_load" loads that file into a fresh manager that
// replaces the running one only when the whole load succeeded, and
// "demo_dumpkeys" writes the key declaration file "demo_keys.lua".
void DemoEntitiesInit();
// One frame before the world draws: the physics step, each entity's
// physics, update and box, and its world links.
void DemoEntitiesFrame(float dt);
void DemoEntitiesDone();
