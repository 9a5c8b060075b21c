#pragma once
// The demo physics scene's jointed pieces: a door on a hinge swinging
// between its stops, and a box chassis on four car-wheel joints driven by
// the rear axle motors, its front wheels steered against their stops. The
// wheels rest on the ground plane through sphere geometries of the
// collision manager (demo_coll_geoms.h).
namespace PHYSICS {
class cPhysObject;
class cPhysWorld;
}

// Adds the door and the car to world, with its contact pool and tester.
void DemoJointsBuild(PHYSICS::cPhysWorld* world);
// Logs where the door and the car are.
void DemoJointsReport();
// Forgets the pieces (the world deletes them).
void DemoJointsDone();
// The car's wheel i (0 to 3), null before the car is built; the wheels' radius.
PHYSICS::cPhysObject* DemoJointsWheel(int i);
float DemoJointsWheelRadius();
