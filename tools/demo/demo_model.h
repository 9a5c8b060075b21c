#pragma once
// The demo's model scene: the sample human (tools/samples) loaded through
// the model manager as the demo's character (demo_body.h: the arrow keys
// walk it, the mouse aims its torso), with static models of the same
// definition around it. Its skeleton is drawn with the debug lines every
// frame (the meshes wait for the Direct3D drawing path).

// After the render services: builds the sample files when missing, loads
// the character and places the static models; 1 when the character loaded.
int DemoModelInit();
// Once per frame, before drawing: the character takes its command and
// advances by dt.
void DemoModelUpdate(float dt);
// Between BeginFrame and EndFrame: draws the character, queues and flushes
// the static models.
void DemoModelFrame(int frame);
// Before the render services go: releases the models.
void DemoModelDone();

// The character (null before DemoModelInit or when it did not load); the
// ragdoll scene of demo_ragdoll_char.h drives it.
class cModel;
cModel* DemoModelCharacter();
