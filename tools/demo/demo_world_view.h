#pragma once
// The demo's view of its world: while a world is loaded the camera flies a
// fixed, smooth, looping path through the generated map (room A past the
// water, the door into room B, the second door into the sky room; with
// "-physics" it first circles low round room A's physics scene) and the
// world draws itself each frame through the renderer.
//
// Console: "bsp_drawflags N" sets the world's draw switches (the flag word),
// "bsp_showflags" logs it, "bsp_drawmode N" sets drawmode, "demo_fly N"
// starts the flight N frames along its path (600 frames a tour; below 0:
// no flight and no world drawn, the test scene's own camera),
// "demo_conclose" closes the console's view.
class cRenderCamera;

// Registers the console commands.
void DemoWorldViewInit();
// Puts the camera on the path at this frame; nothing without a world.
void DemoWorldViewCamera(int frame, cRenderCamera& camera);
// Draws the world (between BeginFrame and EndFrame); nothing without a world.
void DemoWorldViewDraw();
