#pragma once
// The force modifiers: each hands an acceleration for particle m_nIndex
// back in exchange elements 0..2 (the effect adds them to the particle's
// acceleration whatever Do answered).
//
// cModMagnet pulls towards the magnet bones of the effect's model: a bone
// beyond the radius pulls with length 1, inside it with (r - dist) raised
// to the falloff. cModMagnetS pulls towards one point inside its radius
// only. cModPerturbator draws random forces and position jitter.
#include "fx/mod_base.h"

class cModMagnet : public cModBase
{
public:
    cModMagnet();
    // 0, or -1 without an effect or effect bone (exchange unchanged).
    int Do() override;

    float m_fRadius;        // 0.1
    int m_nFalloff;         // 1 linear, 2 squared, 3 cubed, other: none
    int m_bScaleByBone;     // radius times the effect bone's scale z
};

class cModMagnetS : public cModBase
{
public:
    cModMagnetS();
    // 0, or -1 without an effect or with a radius not above 0 (exchange unchanged).
    int Do() override;

    tVect3 m_vPos;          // the point: effect space unless m_bWorld
    float m_fRadius;        // 1
    float m_fStrength;      // 1
    int m_nFalloff;         // 1, 2, 3; other: a unit pull without strength
    int m_bWorld;           // 0
};

class cModPerturbator : public cModBase
{
public:
    cModPerturbator();
    // 0, or -1 without an effect. Draws x, y, z (each: magnitude then sign
    // draw with a minimum above 0, else one symmetric draw), then the jitter.
    int Do() override;

    float m_fRate;          // 0: every call; else acts once time x rate reaches 1
    float m_fForceMin;
    float m_fForceMax;      // 0.2
    float m_fAxisMul[6];    // -x, +x, -y, +y, -z, +z
    float m_fJitter;
    float m_fTimeAcc;
};
