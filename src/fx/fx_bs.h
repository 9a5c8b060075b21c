#pragma once
// cFXBS: the piece-scatter effect. The host hands it the brush models of a
// broken object (SetParticles), pushes them away from the effect's position
// or along its z axis (Push, PushDir), and the effect lets the pieces fly
// with gravity scaled by each piece's size, friction, spin and bounces on
// the world, fading them out over the last seconds of the run. It calls no
// modifier; Destroy removes the pieces' models.
//
//   cFXBS* fx = (cFXBS*)fxManager->CreateFX("crate_break");
//   fx->m_vPos = hit; fx->Init();
//   fx->SetParticles(n, pieces);           // the effect owns them from here
//   fx->Push(0, 10, 5);                    // radial, force 10, radius 5
//   ... fx->Update(dt); fx->Draw(); ...    // until Update answers 1
#include <cstdint>

#include "fx/fx_base.h"

class cModel;

struct tParticleBS
{
    tVect3 pos;
    tVect3 angles;     // degrees
    tVect3 vel;
    tVect3 spin;       // degrees per second
    tVect3 oldPos;
    int rest;          // slow bounces left; the piece moves while above 0
    cModel* model;     // removed by Destroy
    uint32_t color;    // ARGB, rebuilt every update
    float mass;        // product of the half extents, at least 0.001
};

class cFXBS : public cFXBase
{
public:
    cFXBS();
    ~cFXBS() override;

    // Reset; 0.
    int Init() override;
    // Removes every piece's model, frees the piece array (the count stays).
    void Destroy() override;
    // -1 without pieces; 1 when the run is over (the pieces do not move
    // then); else every piece steps and 0. A paused effect keeps moving.
    int Update(float dt) override;
    // -1 without pieces, 1 once removed, else every piece with a model is
    // drawn with its alpha; 0.
    int Draw() override;
    // The shared commands; reset also zeroes the box, copies the old pose
    // and measures the light factor.
    void SendCmd(int cmd) override;
    // The base's three lines (nothing for a null font).
    void DrawDebugInfo(float x, float y, cFont* font) override;

    // Takes over count pieces (models may hold nulls: such a piece lies at
    // rest, undrawn): each starts at its model's position at rest with its
    // mass factor from the model's bound. A second call removes the first
    // pieces' models and replaces them. 0 (nothing changed) for a count of
    // 0 or less or a null array with a positive count; else 1.
    int SetParticles(int count, cModel** models);
    // The push of the stored settings (directional for mode 1, else radial).
    void Push();
    // Stores mode, force and radius, then Push().
    void Push(int mode, float force, float radius);
    // The push along the effect's z axis.
    void PushDir();
    // One piece's step.
    void UpdateOneParticle(tParticleBS& p, float dt);

    int m_nParticles;
    tParticleBS* m_pParticles;   // tracked allocation
    float m_fLightFactor;
    int m_nPushMode;             // 1: directional, else radial
    float m_fPushForce;
    float m_fPushRadius;         // 0 or less: pushes do nothing
    float m_fUMass;
    float m_fFadeTime;
    float m_fSpawn;              // direction jitter of a push
    float m_fFriction;
    int m_nFrictionMode;         // 0: k 0; 1, 2, 3: f, f², f³; others: k = dt
    int m_bColision;
    float m_fColisionK;
    float m_fColisionJitter;
    int m_nLighting;

private:
    // Removes every piece's model and frees the array (the count stays).
    void FreePieces();
    // Radial push: every piece away from the effect's position.
    void PushRadial();
    // The piece's model transform: R(angles) with the position.
    static m4x4 PieceTransform(const tParticleBS& p);
};
