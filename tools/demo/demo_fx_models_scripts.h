#pragma once
// The demo's model particle systems as effect scripts (each the global
// function of its own name, the text of "Fx/Scripts/<name>.fx"), shared
// with the effect-script fuzzing seeds. The models are the generated
// level's prop boxes; sizes and speeds are in its units (64 a cell, y up).
#include "demo_fx_scripts.h"

inline const tDemoFXScript kDemoFXModelScripts[] = {
    // A dozen small boxes burst up and out of a crate, spin, bounce off the
    // floor and come to rest; lit by the colour of the floor below.
    {"demo_debris",
     "function demo_debris()\n"
     "  FXInfo(9320, \"demo_debris\", CLASSID_CFXGS)\n"
     "  FXLife(1, 1, 0, 1, 1, 0)\n"
     "  GSParticles(12)\n"
     "  GSModels(\"Models\\\\Props\\\\crate.skin\")\n"
     "  GSBurst(12, 12, 0)\n"
     "  GSLife(0, 7, 9)\n"
     "  GSShapeType(0)\n"
     "  GSShapeBox(16, 8, 16)\n"
     "  GSVelType(1)\n"
     "  GSVelCone(80, 90, 160, 0)\n"
     "  GSGForce(0, -400, 0)\n"
     "  GSFriction(1, 0.3)\n"
     "  GSColision(1, 0.45, 0.15)\n"
     "  GSRotation(1)\n"
     "  GSAVel(400, 0.5, 120)\n"
     "  GSScale(0, 0.8, 1.2)\n"
     "  GSSize(0, 0.25, 0.25, 0.25)\n"
     "  GSColor(0, 1, 0.85, 0.6, 1)\n"
     "  GSLighting(2)\n"
     "end\n"},
    // Dust kicked up around a moving vehicle, in the vehicle's own space:
    // small boxes that rise, shrink and fade.
    {"demo_dust",
     "function demo_dust()\n"
     "  FXInfo(9321, \"demo_dust\", CLASSID_CFXGS)\n"
     "  FXLife(36000, 36000, 1, 1, 1, 0)\n"
     "  GSParticles(24)\n"
     "  GSModels(\"Models\\\\Props\\\\barrel.skin\", \"Models\\\\Props\\\\crate.skin\")\n"
     "  GSSpace(1)\n"
     "  GSGenerator(1, 0)\n"
     "  GSDebit(0, 12)\n"
     "  GSLife(0, 1, 1.6)\n"
     "  GSShapeType(0)\n"
     "  GSShapeBox(40, 4, 40)\n"
     "  GSVelBox(0, 25, 0, 12, 8, 12)\n"
     "  GSFriction(1, 1.5)\n"
     "  GSRotation(8)\n"
     "  GSAVel(180, 0, 0)\n"
     "  GSSize(0, 0.08, 0.08, 0.08,  1, 0.02, 0.02, 0.02)\n"
     "  GSColor(0, 0.8, 0.7, 0.5, 1,  1, 0.5, 0.45, 0.4, 0.2)\n"
     "  GSLighting(1)\n"
     "end\n"},
};
