#pragma once
// The demo's particle effects as effect scripts (each the global function
// of its own name, the text of "Fx/Scripts/<name>.fx"), shared with the
// tests' mutation run and the effect-script fuzzing seeds. The shaders
// they name come from the demo's effect shader script (demo_fx.cpp);
// sizes and speeds are in the generated level's units (64 a cell, y up).
struct tDemoFXScript
{
    const char* name;
    const char* text;
};

inline const tDemoFXScript kDemoFXScripts[] = {
    {"demo_fire",
     "function demo_fire()\n"
     "  FXInfo(9310, \"demo_fire\", CLASSID_CFXPS)\n"
     "  FXLife(36000, 36000, 1, 1, 1, 0)\n"
     "  PSParticles(60)\n"
     "  PSDebit(0, 40)\n"
     "  PSLife(0, 0.5, 0.9)\n"
     "  PSShapeType(1)\n"
     "  PSShapeSphere(4, 4)\n"
     "  PSVelBox(0, 30, 0, 6, 8, 6)\n"
     "  PSGForce(0, 15, 0)\n"
     "  PSFriction(1, 0.5)\n"
     "  PSScale(0, 0.8, 1.2)\n"
     "  PSSize(0, 10, 0.6, 8, 1, 2)\n"
     "  PSColor(0, 1, 0.95, 0.5, 1,  0.4, 1, 0.45, 0.1, 0.8,  1, 0.6, 0.1, 0, 0)\n"
     "  PSRotation(1, 0, 360)\n"
     "  PSRotAdd(0, 120)\n"
     "  PSFlip(7)\n"
     "  PSShader(\"fxFire\")\n"
     "end\n"},
    {"demo_smoke",
     "function demo_smoke()\n"
     "  FXInfo(9311, \"demo_smoke\", CLASSID_CFXPS)\n"
     "  PSParticles(40)\n"
     "  PSDebit(0, 10)\n"
     "  PSLife(0, 2, 3)\n"
     "  PSShapeBox(10, 0, 10)\n"
     "  PSVelBox(0, 25, 0, 5, 5, 5)\n"
     "  PSFriction(1, 0.3)\n"
     "  PSWindScale(0.5)\n"
     "  PSSize(0, 8, 1, 30)\n"
     "  PSColor(0, 0.1, 0.1, 0.1, 0,  0.2, 0.5, 0.5, 0.5, 0.5,  1, 0, 0, 0, 0)\n"
     "  PSLighting(1)\n"
     "  PSRotation(1, 0, 360)\n"
     "  PSRotAdd(0, 20)\n"
     "  PSGenerator(1)\n"
     "  PSShader(\"fxSmoke\")\n"
     "end\n"},
    {"demo_sparks",
     "function demo_sparks()\n"
     "  FXInfo(9312, \"demo_sparks\", CLASSID_CFXPS)\n"
     "  FXLife(0.3, 0.3, 0, 1, 1, 0)\n"
     "  PSParticles(48)\n"
     "  PSBurst(24, 40, 0)\n"
     "  PSLife(0, 0.3, 0.8)\n"
     "  PSVelType(1)\n"
     "  PSVelCone(140, 60, 160, 2)\n"
     "  PSGForce(0, -200, 0)\n"
     "  PSColision(1, 0.4, 0.3)\n"
     "  PSType(2)\n"
     "  PSSize(0, 1.5, 1, 0.5)\n"
     "  PSColor(0, 1, 1, 0.7, 1,  1, 1, 0.3, 0, 0)\n"
     "  PSColorUse(1, 1, 0, 0, 0, 0)\n"
     "  PSShader(\"fxSpark\")\n"
     "end\n"},
    {"demo_trail",
     "function demo_trail()\n"
     "  FXInfo(9313, \"demo_trail\", CLASSID_CFXPST)\n"
     "  PSParticles(10)\n"
     "  PSDebit(0, 5)\n"
     "  PSLife(0, 1, 1.6)\n"
     "  PSVelBox(0, 8, 0, 10, 10, 10)\n"
     "  PSSize(0, 3)\n"
     "  PSColor(0, 0.6, 0.8, 1, 1,  1, 0.2, 0.4, 1, 0)\n"
     "  PSShader(\"fxSpark\")\n"
     "  PSTTrailInit(0.6, 0.05, 14)\n"
     "  PSTTrailDraw(4, \"fxTrail\")\n"
     "end\n"},
    {"demo_marker",
     "function demo_marker()\n"
     "  FXInfo(9314, \"demo_marker\", CLASSID_CFXONE)\n"
     "  FXLife(4, 4, 0, 1, 1, 0)\n"
     "end\n"},
};
