#pragma once
// The demo's collision geometries (part of "-physics"): the geometry
// manager wired to the rigid-body world as the physics bridge wires it
// (g_pPhysCollMan, cCollMan::Test as the world's tester, the contact pool),
// a stack of ten boxes on the ground plane, sphere geometries under the
// car's wheels and, with a level loaded, boxes dropped onto its floor;
// drawn with the manager's debug drawing.
namespace PHYSICS {
class cPhysWorld;
}

// After the physics scene's bodies exist: the manager and its geometries.
void DemoCollGeomsInit(PHYSICS::cPhysWorld* world);
// Between BeginFrame and EndFrame: every geometry.
void DemoCollGeomsFrame();
// Logs where the stack's top box and the level's boxes are.
void DemoCollGeomsReport();
// Deletes the manager and its geometries (the world deletes the bodies).
void DemoCollGeomsDone();
