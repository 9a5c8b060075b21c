#pragma once
// The demo's lamps: a skeleton with a bulb's visual light bone and a spot
// lamp's (corona, beam cone and lens flare), standing in the test scene.
// Their shader script ("fx_light", "notexture" and the other names the
// visuals load) and a glow texture of four quadrants are written into the
// demo's data folder (demo_data_file.h). The visuals fade with the line of
// sight; the spot's beam and the flares change as the camera sways.
//
//   DemoLightBonesInit();      // once the renderer and shader manager exist
//   DemoLightBonesFrame(n);    // between BeginFrame and EndFrame
//   DemoLightBonesDone();      // before the renderer goes

// Loads the shaders and builds the lamps; 1 when they are ready.
int DemoLightBonesInit();
// Updates and draws both visuals.
void DemoLightBonesFrame(int frame);
// Frees the lamps and their shaders.
void DemoLightBonesDone();
