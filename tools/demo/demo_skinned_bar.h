#pragma once
// The demo's mesh scene: a skinned bar on two bones that bends over time and
// a pre-lit cube that turns on a bone of its own, written when missing as
// "Models/Bar/bar.model" and "bar.skin" into the demo's data folder
// (tools/samples/sample_bar.h), loaded through the model manager and drawn
// every frame by the mesh renderers the renderer choice gives
// them ("MRHW2_Blended" where the device transforms and lights, otherwise
// "MRSW_Blended"; "MRHW_Rigid" for the cube). One decal is placed on the
// bar at the start; its decal mesh is skinned with the bar.
//
//   DemoSkinnedBarPrepare();   // before the renderer is made
//   DemoSkinnedBarInit();      // once the renderer exists
//   DemoSkinnedBarFrame(n);    // between BeginFrame and EndFrame
//   DemoSkinnedBarDone();      // before the renderer goes

// The renderer's device draws through OpenGL (a display or SDL's offscreen
// driver), unless TARVIK_D3D8 names a backend; when OpenGL cannot start the
// renderer cannot be made and the demo runs the null renderer.
void DemoSkinnedBarPrepare();
// Loads the scene's shaders and the bar model, makes the meshes' renderers
// and places the decal; 1 when the scene is ready.
int DemoSkinnedBarInit();
// Bends the bar, turns the cube and draws bar, decals and cube. A renderer
// made anew since the last frame (r_apply) gets the renderers it calls for.
void DemoSkinnedBarFrame(int frame);
// Logs what was drawn and frees the scene.
void DemoSkinnedBarDone();
