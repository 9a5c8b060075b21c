#pragma once
// The demo's rag-dolls: the console command "demo_ragdoll" drops a soft
// human body (standing, leaning a little) and a cloth in front of the
// camera. Both fall onto the level's floor and come to rest: the cloth is a
// compound particle model paired through the physics bridge with a compound
// collision model of one particle per point, the body steps itself once a
// frame and drives ten skeleton bones of its own, drawn as darts along
// their x axes. The log tells when each came to rest. Each drop replaces
// the last; drops asked for at once are made one a frame.

// Registers the console command.
void DemoRagdollInit();
// Once per frame, before drawing: the bridge and the bodies step.
void DemoRagdollUpdate(float dt);
// Between BeginFrame and EndFrame: the cloth's links and the bones.
void DemoRagdollFrame(int frame);
// While a drop lies in the level, holds the camera on it (behind the
// drop, looking down at the body and the cloth); the flight's otherwise.
class cRenderCamera;
void DemoRagdollCamera(cRenderCamera& camera);
// Releases the bodies, the cloth and the manager that holds them.
void DemoRagdollDone();
