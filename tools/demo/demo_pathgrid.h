#pragma once
// The demo's waypoint scene ("-pathgrid"): the generated "demo" level is
// written with waypoint data (nodes on its floors, beacons in its doorways)
// instead of area data, and the world makes its waypoint grid when it
// loads. The grid walks the map's own ray casts, in the map's units (the
// flight's camera sees it in the rooms). An agent asks for a path to a random node, follows
// it piece by piece (ContinueSolution at the end of each piece) and asks
// again when it arrives; the host sets cPathGrid::m_called back to 0 every
// frame. The console variable "demo_pathdraw" sets what is drawn: 0 the
// path only, 1 also the nodes, 2 also their links and the beacon graph, 3
// also the blocked marks, each from the leaves visible above the agent.

// Whether the command line asks for the scene (the world writes its map
// with waypoint data then).
int DemoPathGridWanted();
// After the world is loaded and the console exists: builds the scene; 1 when it did.
int DemoPathGridInit();
// Once per frame, before drawing: the agent's requests and walk.
void DemoPathGridUpdate(float dt);
// Between BeginFrame and EndFrame: the grid and the path.
void DemoPathGridFrame(int frame);
void DemoPathGridDone();
