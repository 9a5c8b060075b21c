#pragma once
// cFXG: the thrown-model effect. Init makes the body's model and launches
// it once inside a cone around the effect's z axis; every Update then moves
// the effect itself (m_vPos, m_vRot) under gravity and friction, spins it,
// bounces it on the world and follows the size and colour keys over the
// run (life fraction). Loops replay the run without a new launch; a paused
// body keeps moving (only the run time stands still).
//
//   FXInfo(1, "cap", CLASSID_CFXG)
//   GModel("wheelcap")  GVelCone(30, 4, 6)  GGForce(0, -9.81, 0)
//   GColision(1, 0.5, 0)  GSize(0, 1, 1, 1)  GAVel(180, 0, 90)
#include <cstdint>

#include "fx/fx_base.h"
#include "fx/key_array.h"

class cModel;

class cFXG : public cFXBase
{
public:
    cFXG();
    // Destroy, then the tracks and the base.
    ~cFXG() override;

    // Loop switches into the tracks, the model, the launch, the modifiers'
    // Init, reset; 0.
    int Init() override;
    // Removes the model (left alone while the model manager clears its
    // cache), frees the name, deletes the modifiers.
    void Destroy() override;
    // The shared life cycle, then the body's step; 1 when finished, else 0.
    int Update(float dt) override;
    // -1 without a model; the model while playing; 0.
    int Draw() override;
    // The shared commands; reset also zeroes the box, copies the old pose
    // and measures the light factor. The body is not launched again.
    void SendCmd(int cmd) override;
    // The base's three lines (nothing for a null font).
    void DrawDebugInfo(float x, float y, cFont* font) override;

    // The launch: cone velocity, spin, the three dropped draws when
    // m_nRotation is set, scale, random opaque colour, size 1, rest 10.
    void Generate();
    // The held model name becomes a copy of name (the old copy freed; null
    // or "" holds none).
    void SetModelName(const char* name);

    cModel* m_pModel;
    float m_fLightFactor;
    tVect3 m_vVel;
    tVect3 m_vAVel;            // degrees per second
    tVect3 m_vSize;
    float m_fSizeScale;
    uint8_t m_nRest;
    unsigned int m_nColor;
    tVect3 m_vLastPos;
    char* m_szModel;           // owned copy, tracked allocation
    tVect3 m_vGForce;
    float m_fFriction;
    int m_nFrictionMode;       // 0 none; 1, 2, 3: k = f, f², f³; others as 0
    int m_bColision;
    float m_fColisionK;
    float m_fColisionJitter;
    tVect3 m_vVelCone;         // full angle (degrees), speed min, speed max
    tVect3 m_vAVelParams;      // spin range, spin per unit of velocity, damping
    float m_fScaleMin, m_fScaleMax;
    int m_nRotation;           // only decides the three dropped launch draws
    int m_bRotAdd;             // the turn rate comes from m_RotAddKeys
    cKeyArrayEx<3> m_SizeKeys;
    cKeyArrayEx<4> m_ColorKeys;
    int m_bSizeLoop;
    int m_bColorLoop;
    int m_nLighting;
    cKeyArrayEx<3> m_RotAddKeys;
};
