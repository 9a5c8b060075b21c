#pragma once
// A small walking human written with the engine's own savers, for the demo:
// "Models/Human/human.model" (18 bones and the step sound bones LStep and
// RStep under the feet; part 0 "legs" of class "HumanLegs" on Pelvis, part
// 1 "torso" of class "HumanTorso" on Spine with the yaw bone Waist, the
// pitch bones Belly and Chest), "Models/Human/human.skin"
// (makeup "Default", no meshes yet) and "Models/Human/human.pak", under
// folder. Files already there are kept.
//
// The torso's bones point their x axis up the spine (Spine is turned 90
// degrees about z), as the torso part expects: the yaw bone turns about x,
// the pitch bones about y (the side axis), the lean about z (forward).
//
// Animations: the legs have "idle", "walk" (1.2 units per second forward),
// "walkback", "strafeleft", "straferight" (1.0 per second) and "turn"
// (stepping on the spot); the torso has "idle" and "walk". The legs'
// animations show each step bone while its foot is down, so a step bone
// plays the sound "Step" once per stride of its foot (on a client's entity,
// with the sound manager running when the model loads). The torso's
// animations leave Spine, Waist, Belly and Chest alone, so the part's own
// aim and lean stay on them.
//
//   BuildSampleHuman(dataFolder);
//   cModel* human = modelManager->GetModel("/models/human/human.skin,human.pak", 0);
//
// Returns 1 when the three files exist afterwards.
int BuildSampleHuman(const char* folder);
