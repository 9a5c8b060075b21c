#pragma once
// The demo's shader-scripted test scene: two textured quads (a checker
// texture modulated by a second, light-map stage), one from device buffers
// and one through DrawMesh, and a particle tank, seen by a camera that
// sways from frame to frame. The shader script and both textures are
// written into the demo's data folder when missing.
//
// Screenshots: the scene registers the draw callback cRender::TakeScreenShot
// needs; the console command "screenshot" takes one after the next frame,
// and "-screenshot" on the command line takes one after the last frame.
// Each is written as ScreenShoot<n>.tga in the working folder.
class cRenderCamera;

// Writes the missing data, loads the shaders, makes buffers and tank,
// registers "screenshot" and the callback. 1 when everything is ready.
int DemoSceneInit();
// The camera of the frame.
void DemoSceneCamera(int frame, cRenderCamera& camera);
// Draws the scene (between BeginFrame and EndFrame).
void DemoSceneFrame(int frame);
// After a whole frame: takes the screenshot the console asked for.
void DemoSceneAfterFrame(int frame);
// Takes the "-screenshot" shot when asked for; the last frame drawn again.
void DemoSceneFinalShot(int lastFrame);
void DemoSceneDone();
