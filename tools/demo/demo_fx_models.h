#pragma once
// The demo's model particle systems: a vehicle (a point driving a straight
// course across the first room and back) trails a dust system of small
// prop boxes in its own space; where its course meets a crate standing on
// the floor it knocks a burst of debris out of it, a dozen boxes that fly,
// spin, bounce off the floor and come to rest lit by the floor's colour.
// The scripts (demo_fx_models_scripts.h) are written into the effect
// folder and loaded at the first frame; the log tells the burst and how
// many boxes lie still. Runs after DemoFXFrame, which starts the manager.
void DemoFXModelsFrame(int frame);
void DemoFXModelsDone();

// The vehicle's place at a frame and whether it is at the start of its
// course (its reset); (0, 0, 0) and 0 before the first frame set it up.
struct tVect3;
tVect3 DemoFXModelsVehicle(int frame, int* atStart);
