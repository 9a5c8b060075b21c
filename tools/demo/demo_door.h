#pragma once
// The demo's door: the world's "~door" brush model made through the model
// manager for a demo entity, swung open and shut every three seconds and
// relinked into the world after each swing. It shows once the world draws.
void DemoDoorInit();
// One frame of 1/60 second.
void DemoDoorUpdate(int frame);
void DemoDoorDone();
// The door's model (null without a door); the demo's decals aim at it.
class cModel;
cModel* DemoDoorModel();
