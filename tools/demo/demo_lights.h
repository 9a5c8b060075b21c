#pragma once
// The demo's lights: the generated map's static lights follow their styles
// (the first room's light throbs), the console command "demo_light_toggle N"
// switches light N, and the world's static models are lit through the light
// engine's object lighting.
class cBspTree;

// The world the demo loads: one that lights each static model before drawing it.
cBspTree* DemoLightsMakeWorld();
// After the world is loaded: registers the command and reports the lights.
void DemoLightsInit();
// One frame: the light engine's time and the styled lights.
void DemoLightsFrame(int frame);
