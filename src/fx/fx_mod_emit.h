#pragma once
// The emission modifiers. cModGenerator, cModLodDebit and cModSpeeder are
// generator modifiers: the effect asks them to create each new particle
// (0: created, else no birth). They call the particle-system effect's
// GenerateOneParticle and cModSpeeder writes its particle records and
// emission keys, so they act only on cFXPS and cFXPST (FXMod refuses them
// elsewhere and Do answers -1 on any other class). cModInput maps one
// input value onto emission parameters once per frame when it changed.
#include "fx/mod_base.h"
#include "math/color.h"

class cFXPS;

// The effect of mod as a particle system (cFXPS or cFXPST), else null.
cFXPS* ModPSEffect(const cModBase* mod);
// Whether a modifier class may be attached to an effect of class fxClassID.
int ModFitsEffect(uint32_t modClassID, uint32_t fxClassID);

// What a generator modifier's Do does for each birth of a batch, known
// before the batch from the effect and the world as they stand (nothing
// they read changes inside a batch): whether the birth is made, and the
// draws it takes besides the effect's own GenerateOneParticle.
struct tFXModBirths
{
    enum
    {
        NONE,     // no birth is made and nothing is drawn
        ALL,      // every birth is made
        CHANCE    // one draw first: made when FXRandUnitOf(its value) <= chance
    };
    int kind;
    float chance;
    // After the effect's draws (ALL): 0, or one draw whose value % picks
    // chooses how many more follow (more[value % picks], 0 or 1).
    int picks;
    uint8_t more[8];
};
// The births of the generator modifier mod on its effect: 1, or 0 when they
// cannot be told without calling its Do (a class not listed here).
int FXModBirths(const cModBase* mod, tFXModBirths& births);

class cModGenerator : public cModBase
{
public:
    cModGenerator();
    // 0, or -1 without a particle-system effect or its bone.
    int Do() override;
    // Overwrites position and velocity from a random vertex of a random
    // generator mesh; leaves them on any failed step (no name, mesh or vertex).
    virtual void GetValues(tVect3& position, tVect3& velocity);

    int m_bUseTriangles;    // non-zero: placement skipped
};

class cModLodDebit : public cModBase
{
public:
    cModLodDebit();
    // 0 when born, -1 when not (probability 1 up to near, 0 beyond far).
    int Do() override;

    float m_fNear;          // 4
    float m_fFar;           // 20
};

class cModSpeeder : public cModBase
{
public:
    cModSpeeder();
    // 0 when born, -1 for rejected parameters.
    int Do() override;

    float m_fSpeedMin;      // 0
    float m_fSpeedMax;      // 10
    float m_fRateMin;       // 0
    float m_fRateMax;       // 10
    float m_fLifeFactor;
    float m_fScaleFactor;
    float m_fVelFactor;
    float m_fSpeed;         // measured by the last Do
};

enum : uint32_t
{
    MODINPUT_DEBIT = 0x01,
    MODINPUT_VELMUL = 0x02,
    MODINPUT_SCALE = 0x04,
    MODINPUT_LIFE = 0x08,
    MODINPUT_RGB = 0x10,
    MODINPUT_ALPHA = 0x20,
};

class cModInput : public cModBase
{
public:
    cModInput();
    // Applies a changed input to the flagged parameters; always 0.
    int Update(float dt) override;
    // Each writes the first key of its track when it holds exactly one key.
    void SetDebit(float rate);
    void SetVelMul(float multiplier);
    void SetScaleMul(float minimum, float maximum);
    void SetPLife(float minimum, float maximum);

    uint32_t m_nFlags;
    float m_fInMin;         // 0
    float m_fInMax;         // 1
    float m_fDebit[2];      // 10, 10
    float m_fVelMul[2];     // 1, 1
    float m_fScaleMin[2];   // scale range at the input minimum
    float m_fScaleMax[2];   // at the maximum
    float m_fLifeMin[2];    // 10, 10
    float m_fLifeMax[2];
    tColor m_ColorMin;
    tColor m_ColorMax;
    float m_fInput;         // 0
    float m_fApplied;       // 1
};
