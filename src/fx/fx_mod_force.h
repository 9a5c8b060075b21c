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

class cFXBase;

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
    // Do for a step whose particle is never kept (a birth a later birth of
    // its batch replaces): the clock moves as Do moves it, no particle is
    // read or written, nothing is drawn; the draws Do would have taken.
    int Pass();
    // The draws of a step that acts: they depend on the settings alone.
    int ActingDraws() const;

    float m_fRate;          // 0: every call; else acts once time x rate reaches 1
    float m_fForceMin;
    float m_fForceMax;      // 0.2
    float m_fAxisMul[6];    // -x, +x, -y, +y, -z, +z
    float m_fJitter;
    float m_fTimeAcc;

private:
    // The clock moved on by a step: whether the step acts.
    int Acts();
};

// The force modifiers of an effect at the steps of births that a later
// birth of the same batch replaces, so that such births need not be made:
// 1 when no step of fx reads a particle to decide what a force modifier
// draws or keeps (every force modifier is a perturbator, whose draws hang on
// its clock alone, or a magnet, which draws and keeps nothing), with
// `draws` the draws of every step, or -1 when a perturbator's clock makes
// them vary from step to step; 0 otherwise (the births are made and moved).
int FXForceStepsKnown(const cFXBase* fx, int& draws);
// Every force modifier of fx (FXForceStepsKnown answered 1) passed over one
// step in order; the draws they would have taken.
int FXForcePass(cFXBase* fx);
// The clocks of fx's perturbators, in modifier order: the number of them;
// read into `to` (when not null).
int FXForceClocks(const cFXBase* fx, float* to);
// The clocks set from `from`, in the same order.
void FXForceSetClocks(cFXBase* fx, const float* from);
