#pragma once
// The demo's level map and the world's debug views. The generated level's
// map file is written by the generator (cLevelMap::Save) beside the map and
// loaded back; a radar of it, turned with the camera, is drawn in the top
// right corner over the world. The frame debug buffers of the world are
// drawn each frame, and the hit cache around the camera on request.
//
// Console: "demo_radar 0|1" shows the radar (on); "bsp_drawinvisible",
// "bsp_drawportals", "bsp_drawbrushgroups", "bsp_drawbound" and
// "bsp_drawhitcache" (each 0|1) switch those views; "bsp_drawmode N" (the
// world view's) picks the 0x4 leaf, 0x8 zone, 0x10 wire, 0x20 level and
// 0x1000 visible-triangle views.
class cRenderCamera;

// Writes and loads the level map of the generated level; registers the commands.
void DemoLevelMapInit();
// The world's debug buffers and hit cache, then the radar (between BeginFrame and EndFrame).
void DemoLevelMapDraw(const cRenderCamera& camera, int frame);
void DemoLevelMapDone();
