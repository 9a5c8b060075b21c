#pragma once
// A skinned lamp model for the entity tests and the demo, written with the
// engine's own savers: "Models/Lamp/lamp.model" and "Models/Lamp/lamp.skin"
// under a folder (files already there are kept). The skeleton: "Body" at
// the origin carrying a box of half size 8 standing on it (shader
// "PropCrate" of the generated maps' script), the tag "Hook" on its top at
// (0, 16, 0), an omni light bone "Bulb" at (0, 12, 0) and a spot light
// bone "Beam" at (8, 8, 0) looking down (its z row along -y).
//
//   BuildEntityLampModel(dir);
//   cModel* lamp = modelManager->GetModel("Models/Lamp/lamp.skin", 0);
//   EntityLampLightsOn(lamp);
//
// 1 when both files exist afterwards.
class cModel;

#define ENTITY_LAMP_SKIN "Models/Lamp/lamp.skin"

int BuildEntityLampModel(const char* folder);

// Light bones carry no parameters in the file (their animation writes
// them): the bulb gets brightness 1, a warm colour (0.4, 0.3, 0.15) and
// range 120; the beam brightness 0.8, a cold colour (0.15, 0.2, 0.4),
// range 250 and cones of 20 and 35 degrees.
// Nothing for a model that is not a skinned mesh.
void EntityLampLightsOn(cModel* model);
