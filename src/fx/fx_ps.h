#pragma once
// cFXPS: the particle-system effect. Each frame it emits particles at a
// keyed rate and in bursts from an emission shape at its position, moves
// them (gravity, wind, drag, force modifiers, world collision), retires
// those whose time reached their life, and draws each live one as a
// camera-facing point sprite or line sprite with one shader. Particles live
// in world space or in the effect's local space.
//
//   cFXBase* fx = fxManager->CreateFX("smoke");   // PS setters filled it
//   fx->m_vPos = where; fx->Init();
//   each frame: fx->m_vPos = ...; fx->Update(dt); fx->Draw();
//
// The particle array is allocated once by Init for the maximum; live
// particles are 0 .. count - 1, unordered (a retired particle's hole takes
// the last record). Random draws use the classic runtime generator in a
// fixed order (GenerateOneParticle), so a seeded run repeats exactly.
#include <cstdint>

#include "fx/fx_base.h"
#include "fx/fx_color_draws.h"
#include "fx/fx_particle_replace.h"
#include "fx/key_array.h"
#include "math/color.h"
#include "math/matrix.h"
#include "math/rect.h"

class cPSTOther;

// Limits of the particle system's settings.
enum
{
    FXPS_MAX_PARTICLES = 65535,   // the largest capacity a script may ask for
    FXPS_SHADER_NAME_SIZE = 32,   // 31 characters
};

// Draw types and spaces.
enum
{
    FXPS_DRAW_POINT = 0,    // point sprite at the particle
    FXPS_DRAW_LINE = 1,     // line sprite from the effect to the particle
    FXPS_DRAW_STREAK = 2,   // line sprite from the particle to its previous position
    FXPS_SPACE_WORLD = 0,
    FXPS_SPACE_LOCAL = 1,
};

// One particle.
struct tParticlePS
{
    tVect3 pos;            // world position, or relative to the effect in local space
    tVect3 vel;            // units per second
    float size;            // corner distance of a point sprite, half width of a line sprite
    float time;            // age, seconds
    float life;            // retired once time >= life
    float scale;           // size multiplier drawn at birth
    float rot;             // sprite rotation, degrees
    uint8_t flip;          // 1 mirror left/right, 2 mirror top/bottom, 4 rotate positively
    uint32_t color;        // ARGB
    tVect3 oldPos;         // position before the last step
    cPSTOther* trail;      // the trail variant's ribbon; null here
};

// What FXRandUnit gives for the draw value v.
inline float FXRandUnitOf(int v)
{
    return static_cast<float>(v) / 32767.0f;
}
// rand() / 32767 as a float (inline, as the next: a birth takes a dozen
// draws or more, each a call of its own before).
inline float FXRandUnit()
{
    return FXRandUnitOf(crt_rand());
}
// Random value in [a, b] from the classic generator; a without a draw when
// b - a is exactly 0.
inline float FXRandom(float a, float b)
{
    const float d = b - a;
    if (d == 0.0f)
        return a;
    return a + FXRandUnit() * d;
}
// A burst's particle count drawn in [lo, hi] (one draw of the classic
// generator); lo without a draw when hi is below it.
int FXBurstCount(int lo, int hi);
// The Euler matrix of angles (degrees) with the translation t.
m4x4 FXEffectMatrix(const tVect3& angles, const tVect3& t);

class cFXRayCells;

class cFXPS : public cFXBase
{
public:
    cFXPS();
    // Destroy, then the key arrays and the base.
    ~cFXPS() override;

    // The size and colour keys take their repeat flags, the array is made
    // for the maximum, the shader is looked up, init modifiers run, then a
    // reset; 0.
    int Init() override;
    // Modifiers deleted, every live particle dropped, the array freed.
    void Destroy() override;
    // 0 while the effect lives, 1 once finished, -1 before Init.
    int Update(float dt) override;
    // 0 after drawing, 1 when finished, -1 without particles array or shader.
    int Draw() override;
    // 1 play, 2 stop, 3 pause, 4 reset, 5 freeze; others nothing.
    void SendCmd(int cmd) override;
    // The base lines, then "container: %i / %i " and "debit: %f" of the
    // first rate key when there is one, white, or red when the container
    // is full (the font keeps that colour).
    void DrawDebugInfo(float x, float y, cFont* font) override;

    // Per-particle fields; the index is not tested.
    tVect3* GetPPos(int i) override { return &m_pParticles[i].pos; }
    tVect3* GetPOldPos(int i) override { return &m_pParticles[i].oldPos; }
    tVect3* GetPVel(int i) override { return &m_pParticles[i].vel; }
    float* GetPSize(int i) override { return &m_pParticles[i].size; }
    float* GetPTime(int i) override { return &m_pParticles[i].time; }
    float* GetPLife(int i) override { return &m_pParticles[i].life; }
    float* GetPScale(int i) override { return &m_pParticles[i].scale; }
    float* GetPRot(int i) override { return &m_pParticles[i].rot; }
    unsigned int* GetPColor(int i) override { return &m_pParticles[i].color; }
    unsigned char* GetPFlip(int i) override { return &m_pParticles[i].flip; }
    int* GetNParticles() override { return &m_nParticles; }
    int* GetMaxParticles() override { return &m_nMaxParticles; }
    float* GetColisionK() override { return &m_fColisionK; }
    float* GetColisionJitter() override { return &m_fColisionJitter; }

    // Rate emission of one frame (the jump rule, the rate keys, the dropped remainder).
    virtual void AutoGenerate(float dt);
    // count particles spread along the emitter's path over span seconds.
    virtual void GenerateParticles(int count, float span);
    // Fills record index (the caller counts it); fraction in [0, 1) places
    // it back along the path since the last emission.
    virtual void GenerateOneParticle(int index, float fraction);
    // The place and velocity of a birth at fraction (the first draws of
    // GenerateOneParticle's), in the emitter's frame there, or in `frame`
    // when it is given (BirthFrame's).
    void BirthMotion(float fraction, tVect3& origin, tVect3& vel, const m4x4* frame) const;
    // The emitter's frame of every birth of a batch when its rotation did
    // not change along the path: 1 with frame set, else 0.
    int BirthFrame(m4x4& frame) const;
    // Advances record index by dt (it does not retire it).
    virtual void UpdateOneParticle(int index, float dt);
    // The motion and the collision of that step alone: 0 when the particle
    // died in it (and did not collide). `cells`, when given, answers the
    // world's cast where it can (a planned batch's births).
    int MoveOneParticle(int index, float dt, cFXRayCells* cells = nullptr);
    // A step's acceleration before the force modifiers: gravity, wind and
    // the drag, which never reverses the motion in a step of dt.
    tVect3 StepAccel(const tVect3& vel, float dt) const;
    // The rest of a step after MoveOneParticle: rotation, size, bound, colour.
    void FinishOneParticle(int index, float dt);
    // A newborn whose record was made and moved through its first step of
    // dt already (a planned batch kept it from then): the rest of that step.
    virtual void FinishMovedBirth(int index, float dt);
    // Called for a particle just before its record is dropped or overwritten.
    virtual void DeleteOneParticle(int index);

    // The effect matrix: rotation's Euler matrix, translation the position.
    m4x4 GetMatrix() const { return FXEffectMatrix(m_vRot, m_vPos); }
    // Effect age fraction for the keys: age / lifetime, 0 when the lifetime is not above 0.
    float AgeFraction() const { return m_fLife > 0.0f ? m_fTime / m_fLife : 0.0f; }
    tParticlePS* GetParticles() { return m_pParticles; }
    float GetLightFactor() const { return m_fLightFactor; }
    int GetShader() const { return m_nShader; }
    float GetFrameTime() const { return m_fFrameTime; }

    // ---- state --------------------------------------------------------------------------------
    tParticlePS* m_pParticles;
    int m_nParticles;
    float m_fLightFactor;
    float m_fFrameTime;        // the last dt (inheritance reads it)
    int m_nShader;
    float m_fGenTime;          // emission reference: age, position and rotation
    tVect3 m_vGenPos;
    tVect3 m_vGenRot;

    // ---- parameters (the PS setters) ------------------------------------------------------------
    int m_nMaxParticles;
    tVect3 m_vGForce;
    float m_fWindScale;
    uint8_t m_nFrictionType;   // 3 bits
    float m_fFriction;
    uint8_t m_nColisionType;   // 3 bits
    float m_fColisionK;
    float m_fColisionJitter;
    int m_nBurstMin;
    int m_nBurstMax;
    float m_fBurstSpan;
    uint8_t m_nGenerator;      // full-container rule, 3 bits
    uint8_t m_nShapeType;      // 3 bits
    tVect3 m_vShapeBox;
    float m_fSphereRadius;
    float m_fSphereSpread;
    uint8_t m_nVelType;        // 3 bits
    tVect3 m_vVelBox;
    tVect3 m_vVelBoxSpread;
    float m_fConeAngle;
    float m_fConeMin;
    float m_fConeMax;
    float m_fConeOffset;
    float m_fVelInherit;
    uint8_t m_bRandomRot;
    float m_fRotMin;
    float m_fRotMax;
    uint8_t m_nFlip;           // 3 bits
    tColor m_BaseColor;
    uint8_t m_nColorUse;       // 6 bits
    uint8_t m_bSizeLoop;
    uint8_t m_bColorLoop;
    uint8_t m_nLighting;       // 2 bits
    uint8_t m_bAnimLoop;
    uint8_t m_bAnimByAge;
    uint8_t m_nDrawType;       // 3 bits
    uint8_t m_nSpace;          // 2 bits
    uint8_t m_bBurstPending;
    char m_szShader[FXPS_SHADER_NAME_SIZE];

    cKeyArrayEx<1> m_kDebit;   // particles per second, by effect age fraction
    cKeyArrayEx<2> m_kLife;    // life min, max
    cKeyArrayEx<1> m_kVelMul;
    cKeyArrayEx<2> m_kScale;   // scale min, max
    cKeyArrayEx<1> m_kRotAdd;  // degrees per second, by particle life fraction
    cKeyArrayEx<1> m_kSize;
    cKeyArrayEx<4> m_kColor;   // r, g, b, a
    cKeyArrayEx<4> m_kRect;    // left, top, right, bottom

protected:
    // Samples the light factor (inside reset).
    void SampleLight();
    // The world test of one step: the bounce off what the move crossed
    // (the cast answered by `cells` where they can).
    void CollideWithWorld(tParticlePS& p, cFXRayCells* cells = nullptr);
    // Drops particle i: DeleteOneParticle, the last record moves into the hole.
    void RemoveParticle(int i);
    // The emission reference takes the current age, position and rotation.
    void MarkEmission();
    // Draws the particles (Draw without the modifiers): -1, 1 or 0 as Draw.
    int DrawParticles();

    // The timer each birth's first step moves on beside the generator, and
    // its interval (a planned batch walks it over the births it skips);
    // null when the births share none.
    virtual float* BirthTimer(float* interval);

    // The oldest rule of a batch of many replacements (made by Init for
    // the capacity when the rule is the oldest, else at the first need).
    cFXVictimTree m_Victims;

private:
    // 1 when a batch of count births is planned (PlanBatch): more
    // replacements than places, by a rule that replaces, and a generator
    // modifier (if any) whose births FXModBirths can tell.
    int PlansBatch(int count) const;
    // The batch of count births over span, only its surviving births made.
    void PlanBatch(int count, float span);

    // The places and births of a planned batch (made by Init for a rule
    // that replaces, else at the first need), and the draws a birth's
    // colour takes for each value of its random key position (made at the
    // first batch whose colour draws depend on it, again when the keys change).
    cFXBatchPlan m_Plan;
    cFXColorDraws m_ColorDraws;
    // Per birth slot of a planned batch whose modifiers act on the births:
    // the record as its first step's move left it (made at the first such
    // batch, for m_nBornSlots slots).
    tParticlePS* m_pBorn;
    int m_nBornSlots;
    // The emitter's frame of every birth of the planned batch under way
    // (BirthFrame's), or null: GenerateOneParticle's births then skip
    // making it each time.
    const m4x4* m_pBatchFrame;
};

// 1 when a hit of the particle ray passes through (an entity with a model
// other than a brush model), 0 when the particle bounces.
struct tRayHitInfo;
int FXPSHitPasses(const tRayHitInfo& hit);
