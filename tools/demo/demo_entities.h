#pragma once
// The demo's entities: a lamp class of the demo's own (a "brightness" key
// and a counted pointer to the entity it faces, both saved) registered
// with the class registry, and a small set of entities built from level
// key/value text. Console commands: "demo_save" writes them to
// "Save\demo.sav", "demo_load" loads that file into a fresh manager that
// replaces the running one only when the whole load succeeded, and
// "demo_dumpkeys" writes the key declaration file "demo_keys.lua".
void DemoEntitiesInit();
void DemoEntitiesDone();
