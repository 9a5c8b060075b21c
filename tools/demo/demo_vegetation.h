#pragma once
// The demo's vegetation, dynamic light and shadow map: bushes and trees in
// the yard swaying in the wind, a walker (a box) going up and down the
// bush row pushing the bushes aside and casting a shadow-map shadow
// ("r_shadow" 2), and a point light the camera carries.
struct tWorldGenOptions;

// Asks the generator for the yard's plants.
void DemoVegetationOptions(tWorldGenOptions& options);
// After the world is loaded: plant kinds, wind, shadow maps, the walker.
void DemoVegetationInit();
// One frame: the walker's step and the frame's bush update.
void DemoVegetationFrame(int frame);
void DemoVegetationDone();
