#pragma once
// The demo's path scene ("-path"): an agent walks from point to point over
// the area path data of the generated "demo" level (a new random goal
// whenever it arrives), searching with the area path finder a little each
// frame; a crate in the middle room is a blocker and a hazard in the first
// room a deflector. The grid and the agent's path are drawn with the
// finder's debug drawing; the console variable "demo_pathdraw" sets its
// level (0 path only, 1 cells, 2 also moves and links, 3 also deflectors).

// After the render services and the console: builds the scene when the
// command line has "-path"; 1 when it did.
int DemoPathInit();
// Once per frame, before drawing: the finder's searches and the agent's walk.
void DemoPathUpdate(float dt);
// Between BeginFrame and EndFrame: the grid and the path.
void DemoPathFrame(int frame);
void DemoPathDone();

class cPathSolInterface;
struct tVect3;
// Moves an agent `step` units along a solution's points, from point `next`
// on; arriving at a point moves on to the one after, up to `count` points.
void DemoWalkSolution(cPathSolInterface* sol, int count, tVect3& agent, int& next, float step);
