#pragma once
// The demo's weather: rain in the generated map's open leaves with splashes
// on the floors, and grass that follows the camera on the yard's terrain.
// Console: "demo_rain 0|1" and "demo_grass 0|1" switch them.
struct tWorldGenOptions;

// Asks the generator for rain (4 drops a leaf) and grass (the type map).
void DemoWeatherOptions(tWorldGenOptions& options);
// Registers the console switches; logs what the loaded world carries.
void DemoWeatherInit();
// Advances the world's clock (the grass sways with it).
void DemoWeatherFrame(float seconds);
