#pragma once
// The demo's model scene: the sample walker (tools/samples) loaded through
// the model manager, playing its walk, with static models of the same
// definition around it. Its skeleton is drawn with the debug lines every
// frame (the meshes wait for the Direct3D drawing path).

// After the render services: builds the sample files when missing, loads
// the walker and places the static models; 1 when the walker loaded.
int DemoModelInit();
// Between BeginFrame and EndFrame: advances, turns and draws the walker,
// queues and flushes the static models.
void DemoModelFrame(int frame);
// Before the render services go: releases the models.
void DemoModelDone();
