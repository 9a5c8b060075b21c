#pragma once
// The demo's line and thrown-model effects as effect scripts (each the
// global function of its own name), shared with the effect-script fuzzing
// seeds. Units are the generated level's (64 a cell, y up).
#include "demo_fx_scripts.h"

inline const tDemoFXScript kDemoFXThrowScripts[] = {
    // A beam from a lamp: keyed colours that loop, an animated strip of
    // four texture frames stepped by seconds.
    {"demo_beam",
     "function demo_beam()\n"
     "  FXInfo(9330, \"demo_beam\", CLASSID_CFXL)\n"
     "  FXLife(4, 4, 0, 1, 1, 0)\n"
     "  LLength(100, 100)\n"
     "  LSize(6, 2)\n"
     "  LScale(1, 1.5)\n"
     "  LColor(0, 1, 0.9, 0.4, 0.8,  0.5, 0.4, 0.7, 1, 0.6,  1, 1, 0.9, 0.4, 0.8)\n"
     "  LColorLoop(1)\n"
     "  LShader(\"fxSpark\")\n"
     "  LAnimation(1, 1)\n"
     "  LRect(0, 0, 0, 0.25, 1,  0.1, 0.25, 0, 0.5, 1,  0.2, 0.5, 0, 0.75, 1,  0.3, 0.75, 0, 1, 1,  0.4, 0, 0, 0.25, 1)\n"
     "end\n"},
    // A wheel cap thrown up and back from the vehicle: it spins, bounces
    // off the floor and comes to rest.
    {"demo_cap",
     "function demo_cap()\n"
     "  FXInfo(9331, \"demo_cap\", CLASSID_CFXG)\n"
     "  FXLife(7, 7, 0, 1, 1, 0)\n"
     "  GModel(\"Models\\\\Props\\\\barrel.skin\")\n"
     "  GVelCone(40, 120, 160)\n"
     "  GGForce(0, -400, 0)\n"
     "  GFriction(1, 0.8)\n"
     "  GColision(1, 0.4, 0)\n"
     "  GAVel(360, 0.5, 90)\n"
     "  GSize(0, 0.3, 0.1, 0.3)\n"
     "  GColor(0, 0.8, 0.8, 0.85, 1,  0.8, 0.8, 0.8, 0.85, 1,  1, 0.8, 0.8, 0.85, 0)\n"
     "  GLighting(2)\n"
     "end\n"},
    // Pieces of a broken crate, pushed out from the hit, fading at the end.
    {"demo_pieces",
     "function demo_pieces()\n"
     "  FXInfo(9332, \"demo_pieces\", CLASSID_CFXBS)\n"
     "  FXLife(5, 5, 0, 1, 1, 0)\n"
     "  BSPush(0, 200, 48)\n"
     "  BSUMass(1)\n"
     "  BSFadeTime(2)\n"
     "  BSSpawn(0.3)\n"
     "  BSFriction(1, 0.4)\n"
     "  BSColision(1, 0.4, 0.1)\n"
     "  BSLighting(1)\n"
     "end\n"},
};
