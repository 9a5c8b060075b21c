#pragma once
// cFXGS: the model particle system. It emits particles that each carry a
// model instance, at a keyed rate over the run or in one burst when it
// starts, from a box or a sphere around the effect, with velocities from a
// box or a cone; each particle then flies on its own under gravity and
// drag, spins, bounces off the world, follows size and colour tracks over
// its life and is drawn with its model. Models are picked at random from
// up to 8 names and recycled through a pool as particles die and are born.
//
//   cFXBase* fx = fxManager->CreateFX("debris");   // GS setters filled it
//   fx->m_vPos = where; fx->Init();
//   each frame: fx->Update(dt); fx->Draw();
//
// Live particles are 0 .. count - 1 in birth order: a removed particle's
// successors move down. Random draws use the classic runtime generator in
// a fixed order (GenerateOneParticle), so a seeded run repeats exactly.
#include <cstdint>

#include "fx/fx_base.h"
#include "fx/fx_particle_replace.h"
#include "fx/key_array.h"
#include "math/matrix.h"

class cModel;
class cFXRayCells;

enum
{
    FXGS_MAX_MODELS = 8,
    FXGS_MAX_PARTICLES = 65535,   // the largest capacity a script may ask for

    // m_nFlags
    FXGS_BURST_DUE = 0x2,
    FXGS_NO_MODEL = 0x4,
    FXGS_SIZE_LOOP = 0x8,
    FXGS_COLOR_LOOP = 0x10,

    // m_nRotation
    FXGS_ROT_ALL = 1,
    FXGS_ROT_X = 0x2,
    FXGS_ROT_Y = 0x4,
    FXGS_ROT_Z = 0x8,
    FXGS_ROT_MOTION = 0x10,
};

// One model particle.
struct tParticleGS
{
    tVect3 pos;       // world position, or in the effect's frame in local space
    tVect3 angles;    // Euler angles, degrees
    tVect3 vel;       // units per second
    tVect3 spin;      // degrees per second about x, y, z
    tVect3 size;      // per-axis scale of the model
    float age;        // seconds lived
    float life;       // removed once age >= life
    float scale;      // factor on the size keys
    cModel* model;    // from the pool, or null
    uint8_t rest;     // slow bounces left; 0: lies still
    uint32_t color;   // ARGB, rebuilt every update
    tVect3 oldPos;    // position before the last move
};

// The rotation whose z row is the unit vector v, roll 0 (identity for the null vector).
m3x3 FXGSFrame(const tVect3& v);
// rot turned so that its z axis follows the unit direction d; the angles of the result.
tVect3 FXGSOrientAlong(const m3x3& rot, const tVect3& d, m3x3* turned);

// The model pool as a planned batch runs it. A take finds the first pooled
// model of its name and a return goes to the end, so the pool behaves as one
// queue per name under a common cap: the models a batch passes through it
// are handles here, in a queue per name class (the list's names that are
// equal byte for byte; class FXGS_MAX_MODELS: any other name), and only the
// models still held when the batch ends are written back. A model the batch
// makes and gives up again (a birth it skips, a pool that was full) is never
// made: a handle without a model stands for it until it is kept.
struct tFXGSPoolPlan
{
    tFXGSPoolPlan();
    ~tFXGSPoolPlan();
    tFXGSPoolPlan(const tFXGSPoolPlan&) = delete;
    tFXGSPoolPlan& operator=(const tFXGSPoolPlan&) = delete;

    // Room for `slots` births held and a pool of `pool` models.
    void Reserve(int slots, int pool);
    void Free();

    int m_nSlots, m_nPool;
    // A handle is an index here and the model's class (Index, Class): per
    // index the model (null: one to make when kept) and the list index it
    // is made by; the indices given back, and the first never used.
    static int Index(int handle) { return handle >> 4; }
    static int Class(int handle) { return handle & 15; }
    int Handle(cModel* model, int name, int cls)
    {
        const int at = m_nFree ? m_pFree[--m_nFree] : m_nFresh++;
        m_pModel[at] = model;
        m_pName[at] = name;
        return at << 4 | cls;
    }
    cModel** m_pModel;
    int* m_pName;
    int* m_pFree;
    int m_nFree;
    int m_nFresh;
    // The models returned by the batch, in order: handle (-1: taken again)
    // and the next entry of the same class; each class's first and last.
    int* m_pEntry;
    int* m_pNext;
    int m_nEntries;
    // Entry e holds handle, the last of its class.
    void Append(int e, int handle)
    {
        const int c = Class(handle);
        m_pEntry[e] = handle;
        m_pNext[e] = -1;
        if (m_nTail[c] >= 0)
            m_pNext[m_nTail[c]] = e;
        else
            m_nHead[c] = e;
        m_nTail[c] = e;
    }
    int m_nHead[FXGS_MAX_MODELS + 1];
    int m_nTail[FXGS_MAX_MODELS + 1];
    // Per record of the container, in a batch that gives most of them up:
    // the handle of its model, made before the batch's births (-1: none).
    int* m_pHeld;
    // Per list index: its class, and the class of the models the source
    // makes for it (-2 not known yet, -1 none: the source makes no model).
    int m_nClassOf[FXGS_MAX_MODELS];
    int m_nMade[FXGS_MAX_MODELS];
};

class cFXGS : public cFXBase
{
public:
    cFXGS();
    ~cFXGS() override;

    // Loop flags into the tracks, the array and pool for the capacity, init
    // modifiers, reset; 0.
    int Init() override;
    // Modifiers, names, live particles (models to the pool), the array, the
    // pool (its models to the model source).
    void Destroy() override;
    // -1 without a particle array, 1 once finished, else 0.
    int Update(float dt) override;
    // -1 without a particle array, 1 when finished, else 0 after drawing.
    int Draw() override;
    void SendCmd(int cmd) override;
    // The base lines, then "container: %i / %i " (red when full).
    void DrawDebugInfo(float x, float y, cFont* font) override;

    tVect3* GetPPos(int i) override { return &m_pParticles[i].pos; }
    tVect3* GetPOldPos(int i) override { return &m_pParticles[i].oldPos; }
    tVect3* GetPVel(int i) override { return &m_pParticles[i].vel; }
    float* GetPTime(int i) override { return &m_pParticles[i].age; }
    float* GetPLife(int i) override { return &m_pParticles[i].life; }
    float* GetPScale(int i) override { return &m_pParticles[i].scale; }
    unsigned int* GetPColor(int i) override { return &m_pParticles[i].color; }
    int* GetNParticles() override { return &m_nParticles; }
    int* GetMaxParticles() override { return &m_nMaxParticles; }
    float* GetColisionK() override { return &m_fColisionK; }
    float* GetColisionJitter() override { return &m_fColisionJitter; }

    // Rate emission of one update: the jump rule, the rate track, the dropped remainder.
    void AutoGenerate(float dt);
    // n particles spread over span seconds (full-system rules first).
    void GenerateParticles(int n, float span);
    // Fills record index; f in [0, 1) places it back along the emitter's path.
    void GenerateOneParticle(int index, float f);
    // Advances record index by dt.
    void UpdateOneParticle(int index, float dt);
    // The age, motion, spin and world bounce of that step alone (the cast
    // answered by `cells` where they can).
    void MoveOneParticle(int index, float dt, cFXRayCells* cells = nullptr);
    // The drag factor of the friction mode (a step keeps it below 1 / dt).
    float Drag() const
    {
        if (m_nFrictionMode == 1)
            return m_fFriction;
        if (m_nFrictionMode == 2)
            return m_fFriction * m_fFriction;
        if (m_nFrictionMode == 3)
            return m_fFriction * m_fFriction * m_fFriction;
        return 0.0f;
    }
    // A step's acceleration before the force modifiers: gravity and the
    // drag, which never reverses the motion in a step of dt.
    tVect3 StepAccel(const tVect3& vel, float dt) const
    {
        float k = Drag();
        if (k * dt > 1.0f)
            k = 1.0f / dt;
        return m_vGForce - vel * k;
    }
    // The rest of a step after MoveOneParticle: size, colour, pose, bound.
    void FinishOneParticle(int index, float dt);
    // Gives the particle's model back to the pool and clears it.
    void DeleteParticle(tParticleGS& p);
    // A model of that name: the first pooled one of exactly that name, else a new one.
    cModel* FXGetModel(const char* name);
    // Takes back a model: into the pool, or to the model source when it is full.
    void FXRemoveModel(cModel* model);

    // The effect matrix: R(m_vRot) with m_vPos as translation.
    m4x4 GetMatrix() const;
    // Run fraction of the run tracks.
    float RunFraction() const { return m_fLife > 0.0f ? m_fTime / m_fLife : 0.0f; }
    // Replaces model name list / animation name (owned copies; the old ones freed).
    void SetModelName(int i, const char* name);
    void ClearModelNames();
    void SetAnimName(const char* name);

    // ---- run-time state -----------------------------------------------------------------------
    uint32_t m_nFlags;
    float m_fEmitTime;
    tVect3 m_vEmitPos;
    tVect3 m_vEmitRot;
    int m_nParticles;
    tParticleGS* m_pParticles;
    int m_nModels;
    float m_fLightFactor;

    // ---- parameters (the GS setters) ------------------------------------------------------------
    int m_nMaxParticles;
    int m_nSpace;
    char* m_szModels[FXGS_MAX_MODELS];
    char* m_szAnim;
    tVect3 m_vGForce;
    float m_fFriction;
    int m_nFrictionMode;
    int m_bColision;
    float m_fColisionK;
    float m_fColisionJitter;
    int m_nGenerator;
    int m_nBurstMin;
    int m_nBurstMax;
    float m_fBurstTime;
    cKeyArrayEx<1> m_DebitKeys;
    cKeyArrayEx<2> m_LifeKeys;
    int m_nShape;
    tVect3 m_vShapeBox;
    float m_fShapeRadius;
    float m_fShapeRadiusRand;
    int m_nVelType;
    tVect3 m_vVelBox;
    tVect3 m_vVelBoxRand;
    float m_fVelCone[4];
    cKeyArrayEx<1> m_VelMulKeys;
    float m_fVelInherit;
    tVect3 m_vAVelParams;
    cKeyArrayEx<2> m_ScaleKeys;
    int m_nRotation;
    cKeyArrayEx<3> m_SizeKeys;
    cKeyArrayEx<4> m_ColorKeys;
    int m_nLighting;

    // ---- model pool ---------------------------------------------------------------------------
    // Between calls its m_nPool models are m_pPool[0 .. m_nPool - 1] in the
    // order they came back. Inside an update (and a batch) a take leaves a
    // hole and the pool is closed up once at the end, so that taking
    // models does not shift the pool each time (m_pPool has room for twice
    // m_nPoolMax: returns go after the holes).
    int m_nPool;
    int m_nPoolMax;
    cModel** m_pPool;

private:
    friend struct tFXGSPoolScope;
    // The pool's takes leave holes until the scope that opened it ends.
    void PoolOpen();
    void PoolClose();
    // Closes up the holes (the order kept); the takes' search starts anew.
    void PoolCompact();
    // Fills record index as GenerateOneParticle does, the model taken by
    // the plan of its batch in place of the pool (`planned`), in `frame`
    // when it is given (BirthMotion's).
    void FillParticle(int index, float f, int planned, cModel* model, const m3x3* frame = nullptr);
    // The place and velocity of a birth at f along the emission (the first
    // draws of FillParticle's), in the emitter's frame there, or in `frame`
    // when it is given (BirthFrame's).
    void BirthMotion(float f, tVect3& origin, tVect3& velocity, const m3x3* frame);
    // What a birth's velocity takes after its draws, the same for every
    // birth of a batch: the run's factor, then the emitter's own motion
    // (`inherit` 0: none).
    struct tBirthTerms
    {
        float mul;
        int inherit;
        tVect3 add;
    };
    void BirthTerms(tBirthTerms& terms) const;
    // BirthMotion's first part: the place a birth at f starts from before
    // its velocity is drawn (the shape's draws taken from `draws`), and the
    // emitter's frame there.
    tVect3 BirthPlace(float f, const m3x3* frame, m3x3& R, tFXDraws& draws) const;
    // Its second part: the velocity drawn in frame R (a cone's offset moves
    // the place o), with `terms` (BirthTerms').
    void BirthVelocity(const m3x3& R, const tBirthTerms& terms, tVect3& o, tVect3& velocity, tFXDraws& draws) const;
    // Bounds of every birth's motion in this batch: its speed, and how far
    // its velocity moves it from BirthPlace's place (a cone's offset).
    void BirthMotionBounds(float& speed, float& offset) const;
    // The emitter's frame of every birth of a batch when its rotation did
    // not change along the path: 1 with frame set, else 0.
    int BirthFrame(m3x3& frame) const;
    // A newborn's model starts the system's animation (when it names one).
    void StartAnim(cModel* model);
    // Removes every particle whose age reached its life, in one pass that
    // keeps the order of the others.
    void RemoveDead();
    // As cFXPS's planned batches (PlansBatch, PlanBatch), for any batch of
    // two replacements or more (the records stay in place and are put in
    // order once), with the pool's takes and returns of every birth made
    // in order; not with a generator modifier.
    int PlansBatch(int n) const;
    void PlanBatch(int n, float span);
    // The pool of a planned batch (m_PoolPlan): set up from the pool as it
    // is; a take by list index and a return (handle or a record's model) as
    // FXGetModel and FXRemoveModel do; a handle's model (made when it was
    // not); the pool written back with the models still returned.
    void PoolPlanBegin();
    int PoolPlanTake(int name);
    void PoolPlanReturn(int handle);
    void PoolPlanReturnModel(cModel* model);
    cModel* PoolPlanModel(int handle);
    void PoolPlanEnd();
    // The class of a model by its name.
    int PoolPlanClass(const cModel* model) const;
    // Drops the returns taken again, keeping the order.
    void PoolPlanCompact();
    // Deletes particle i; the later records move down.
    void RemoveParticle(int i);
    // Deletes every live particle (count 0).
    void ClearParticles();
    // Births i .. births - 1 of a batch into the full system, every one
    // replacing: as the plain loop, with the victims from the tree and the
    // records put in order once at the end instead of moved at each removal.
    // Needs m_Victims and m_pOrdered.
    void ReplaceParticles(int i, int births, int parts, float span);

    // The places of a batch of replacements (made by Init for twice the
    // capacity under a rule that replaces), room for the records it puts in
    // order (made at the first batch that is not planned), and the births
    // of a planned batch.
    cFXVictimTree m_Victims;
    tParticleGS* m_pOrdered;
    // Per birth slot of a planned batch whose modifiers act on the births:
    // the record (without its model) as its first step's move left it (made
    // at the first such batch, for m_nBornSlots slots).
    tParticleGS* m_pBorn;
    int m_nBornSlots;
    cFXBatchPlan m_Plan;
    tFXGSPoolPlan m_PoolPlan;
    // The order of a planned batch under the random rule (Init makes it for
    // twice the capacity under that rule, but for a small container).
    cFXRankList m_Ranks;
    // The pool while open: its end (holes included), and per model name
    // the first entry that may still be of that name.
    int m_nPoolOpen;
    int m_nPoolEnd;
    int m_nPoolFrom[FXGS_MAX_MODELS];
};

// Opens the pool of a model particle system for the scope, unless it is
// open already (then the scope that opened it closes it).
struct tFXGSPoolScope
{
    explicit tFXGSPoolScope(cFXGS* fx) : m_pFX(fx), m_bOpened(!fx->m_nPoolOpen)
    {
        if (m_bOpened)
            fx->PoolOpen();
    }
    ~tFXGSPoolScope()
    {
        if (m_bOpened)
            m_pFX->PoolClose();
    }
    tFXGSPoolScope(const tFXGSPoolScope&) = delete;
    tFXGSPoolScope& operator=(const tFXGSPoolScope&) = delete;

    cFXGS* m_pFX;
    int m_bOpened;
};
