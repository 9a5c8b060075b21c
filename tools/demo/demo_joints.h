#pragma once
// The demo physics scene's jointed pieces: a door on a hinge swinging
// between its stops, and a box chassis on four car-wheel joints driven by
// the rear axle motors, its front wheels steered against their stops. The
// wheels rest on a ground plane through the world's collision tester (a
// stand-in until the collision shapes exist).
namespace PHYSICS {
class cPhysWorld;
}

// Adds the door and the car to world, with its contact pool and tester.
void DemoJointsBuild(PHYSICS::cPhysWorld* world);
// Logs where the door and the car are.
void DemoJointsReport();
// Forgets the pieces (the world deletes them).
void DemoJointsDone();
