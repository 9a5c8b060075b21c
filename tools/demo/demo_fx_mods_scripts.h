#pragma once
// The demo's effect modifiers as effect scripts (each the global function
// of its own name, the text of "Fx/Scripts/<name>.fx"), shared with the
// effect-script fuzzing seeds. The shaders "fxRibbon", "fxTyre" and "fxOil"
// come from the modifier scene's shader script (demo_fx_mods.cpp); sizes and speeds are
// in the generated level's units (64 a cell, y up).
#include "demo_fx_scripts.h"

// The smoke both twins share; only the first has the distance modifier.
#define DEMO_FX_MODS_SMOKE \
    "  PSParticles(60)\n" \
    "  PSDebit(0, 20)\n" \
    "  PSLife(0, 2, 3)\n" \
    "  PSShapeBox(10, 0, 10)\n" \
    "  PSVelBox(0, 25, 0, 5, 5, 5)\n" \
    "  PSFriction(1, 0.3)\n" \
    "  PSSize(0, 8, 1, 30)\n" \
    "  PSColor(0, 0.1, 0.1, 0.1, 0,  0.2, 0.6, 0.6, 0.6, 0.6,  1, 0, 0, 0, 0)\n" \
    "  PSRotation(1, 0, 360)\n" \
    "  PSRotAdd(0, 20)\n" \
    "  PSShader(\"fxSmoke\")\n"

inline const tDemoFXScript kDemoFXModScripts[] = {
    // A burst of sparks whose particles are drawn as streaks along their
    // travel (each particle's own colour) and bounce off the floor.
    {"demo_mod_sparks",
     "function demo_mod_sparks()\n"
     "  FXInfo(9340, \"demo_mod_sparks\", CLASSID_CFXPS)\n"
     "  FXLife(0.3, 0.3, 0, 1, 1, 0)\n"
     "  PSParticles(48)\n"
     "  PSBurst(32, 48, 0)\n"
     "  PSLife(0, 0.6, 1.2)\n"
     "  PSVelType(1)\n"
     "  PSVelCone(50, 120, 220, 0)\n"
     "  PSGForce(0, -300, 0)\n"
     "  PSColision(1, 0.5, 0.3)\n"
     "  PSSize(0, 0.6)\n"
     "  PSColor(0, 1, 1, 0.8, 1,  0.5, 1, 0.7, 0.2, 1,  1, 1, 0.3, 0, 0)\n"
     "  PSShader(\"fxSpark\")\n"
     "  FXMod(CLASSID_CMODSPARK)\n"
     "  MODSPARKSize(0.08, 0.8)\n"
     "  MODSPARKColor(0, 1, 1, 1, 1)\n"
     "  MODSPARKShader(\"fxRibbon\")\n"
     "end\n"},
    // The fountain of the emitter model's effect bone: particles born on
    // the vertices of its shell mesh fly out along their normals, bounce
    // off the lid and the wall (its collider bones), are pulled toward its
    // magnet bone and shaken by random forces.
    {"demo_mod_fountain",
     "function demo_mod_fountain()\n"
     "  FXInfo(9341, \"demo_mod_fountain\", CLASSID_CFXPS)\n"
     "  FXLife(36000, 36000, 1, 1, 1, 0)\n"
     "  PSParticles(96)\n"
     "  PSDebit(0, 40)\n"
     "  PSLife(0, 2, 2.5)\n"
     "  PSVelBox(0, 45, 0, 0, 0, 0)\n"
     "  PSGForce(0, -10, 0)\n"
     "  PSColision(1, 0.9, 0.1)\n"
     "  PSSize(0, 5, 1, 3)\n"
     "  PSColor(0, 0.5, 1, 0.7, 1,  1, 0.3, 0.7, 1, 0.3)\n"
     "  PSShader(\"fxSpark\")\n"
     "  FXMod(CLASSID_CMODGENERATOR)\n"
     "  FXMod(CLASSID_CMODCOLIDER)\n"
     "  FXMod(CLASSID_CMODMAGNET)\n"
     "  MODMAGNETInit(110, 1, 0)\n"
     "  FXMod(CLASSID_CMODPERTURBATOR)\n"
     "  MODPERTURBATORInit(40, 5)\n"
     "end\n"},
    // A ribbon left on the floor behind a wheel: cross-sections across the
    // effect's x axis every 50 ms, each living 1.5 s.
    {"demo_mod_ribbon",
     "function demo_mod_ribbon()\n"
     "  FXInfo(9342, \"demo_mod_ribbon\", CLASSID_CFXTRAIL)\n"
     "  FXTRAILInit(1.5, 0.05, 40)\n"
     "  FXTRAILDraw(7, 1, 0.55, 0.2, \"fxRibbon\")\n"
     "end\n"},
    // A second wheel cap thrown up and sideways, drawing a ribbon behind it.
    {"demo_mod_cap",
     "function demo_mod_cap()\n"
     "  FXInfo(9343, \"demo_mod_cap\", CLASSID_CFXG)\n"
     "  FXLife(6, 6, 0, 1, 1, 0)\n"
     "  GModel(\"Models\\\\Props\\\\barrel.skin\")\n"
     "  GVelCone(30, 140, 170)\n"
     "  GGForce(0, -400, 0)\n"
     "  GFriction(1, 0.8)\n"
     "  GColision(1, 0.4, 0)\n"
     "  GAVel(360, 0.5, 90)\n"
     "  GSize(0, 0.3, 0.1, 0.3)\n"
     "  GColor(0, 0.8, 0.8, 0.85, 1,  0.8, 0.8, 0.8, 0.85, 1,  1, 0.8, 0.8, 0.85, 0)\n"
     "  GLighting(2)\n"
     "  FXMod(CLASSID_CMODTRAIL)\n"
     "  MODTRAILInit(0.6, 0.02, 40)\n"
     "  MODTRAILDraw(5, 0.4, 0.8, 1, \"fxRibbon\")\n"
     "end\n"},
    // Smoke thinned with the camera's distance: every birth up to 64 units,
    // none beyond 256; its twin below has no modifier.
    {"demo_mod_smoke",
     "function demo_mod_smoke()\n"
     "  FXInfo(9344, \"demo_mod_smoke\", CLASSID_CFXPS)\n"
     DEMO_FX_MODS_SMOKE
     "  FXMod(CLASSID_CMODLODDEBIT)\n"
     "  MODLODDEBITInit(64, 256)\n"
     "end\n"},
    {"demo_mod_smoke_all",
     "function demo_mod_smoke_all()\n"
     "  FXInfo(9345, \"demo_mod_smoke_all\", CLASSID_CFXPS)\n"
     DEMO_FX_MODS_SMOKE
     "end\n"},
    // Tyre marks behind the -physics vehicle's rear wheels: narrow dark
    // ribbons living 3 s.
    {"demo_mod_tyre",
     "function demo_mod_tyre()\n"
     "  FXInfo(9346, \"demo_mod_tyre\", CLASSID_CFXTRAIL)\n"
     "  FXTRAILInit(3, 0.05, 80)\n"
     "  FXTRAILDraw(0.35, 0.15, 0.12, 0.1, \"fxTyre\")\n"
     "end\n"},
    // Oil under the -physics vehicle standing still: a pool on the surface
    // below (a cast along -y) growing for 2.4 s
    // and fading over the last 2.4 s of its 8.
    {"demo_mod_oil",
     "function demo_mod_oil()\n"
     "  FXInfo(9347, \"demo_mod_oil\", CLASSID_CFXPOOL)\n"
     "  FXLife(8, 8, 0, 1, 1, 0)\n"
     "  POOLGrow(0.3)\n"
     "  POOLFade(0.3)\n"
     "  POOLSize(1.6, 2.2)\n"
     "  POOLRotation(1)\n"
     "  POOLLighting(0)\n"
     "  POOLSplitMode(1)\n"
     "  POOLShader(\"fxOil\")\n"
     "end\n"},
};
