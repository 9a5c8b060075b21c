#pragma once
// A small walking character written with the engine's own savers, for the
// demo: "Models/Walker/walker.model" (12 bones, the parts "legs" on Pelvis
// and "torso" on Spine), "Models/Walker/walker.skin" (makeup "Default",
// no meshes yet) and "Models/Walker/walk.pak" (a looping "walk" and an
// "idle" for both parts), under folder. Files already there are kept.
//
//   BuildSampleWalker(dataFolder);
//   cModel* walker = modelManager->GetModel("/models/walker/walker.skin,walk.pak", 0);
//
// Returns 1 when the three files exist afterwards.
int BuildSampleWalker(const char* folder);
