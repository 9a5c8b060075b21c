#pragma once
// The demo's script project: a native class of its own the scripts extend
// (cDemoActor, a position and a static Say(string) that prints through the
// console) and the project "Scripts\demo.spj" compiled from source at
// start-up and run every frame by the class manager.

// Makes sure the start-up's export pass writes "Scripts\scripter.exp",
// which the in-memory compiler reads: call before InitScript.
void DemoScriptExportSwitch();
// Loads the project from source (SmartLoadPrj, mask 1534) and creates one
// Mover; a failure is logged and the demo goes on without it.
void DemoScriptInit();
