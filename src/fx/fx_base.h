#pragma once
// cFXBase: the interface of every live effect instance and the state that
// all effect kinds share. The effect manager builds an instance when an
// effect script runs in create mode; its owner (an effect bone, or the
// host) sets m_pOwner, m_vPos and m_vRot, calls Init once, then every frame
// writes position and rotation, calls Update(dt) and Draw, steers it with
// SendCmd and deletes it through cFXManager::DestroyFX once Update answers 1.
//
// cFXBase is itself a complete kind (CLASSID_CFXBASE): it has no particles,
// never changes by itself and draws nothing. The kinds that play runs
// (status, run length, loops) use the shared life-cycle steps below instead
// of writing them again:
//
//   void cFXMine::SendCmd(int cmd)  { LifeCommand(cmd); if (cmd == FXCMD_RESET) ClearMine(); }
//   int cFXMine::Update(float dt)
//   {
//       int early = LifeBegin(dt);          // auto start, old pose, freeze, clock
//       if (early >= 0) return early;
//       if (LifeEnd(1)) return 1;           // end of run: loop or remove
//       ... simulate ...; ModsUpdate(dt); return 0;
//   }
//
// Modifiers (cModBase) are owned by the effect, at most 8, in script order;
// the Mods* helpers run them by call mask. A modifier reaches particles
// through the per-particle accessors; an effect without particles answers
// them with the shared dummies t_vect3 .. t_byte, so a modifier may read and
// write through them unconditionally.
#include <cstdint>

#include "fx/fx_constants.h"
#include "math/aabb.h"
#include "math/vector.h"

class cBoneFx;
class cFont;
class cModBase;

class cFXBase
{
public:
    // The dummy particle of effects without particles (t_int holds 0, so
    // such an effect reports no particles).
    static tVect3 t_vect3;
    static float t_float;
    static int t_int;
    static unsigned int t_dword;
    static unsigned char t_byte;

    // Stopped, auto start on, run length 36000, one loop, box (-1..1).
    cFXBase();
    // Runs Destroy (the modifiers go with the effect).
    virtual ~cFXBase();
    // An effect owns its modifiers: copies would share and delete them twice.
    cFXBase(const cFXBase&) = delete;
    cFXBase& operator=(const cFXBase&) = delete;

    // ---- virtual operations (slot order) ------------------------------------------------------
    // Prepares a run: the base draws the run length; 0.
    virtual int Init();
    // Deletes every modifier (null entries skipped) and empties the list.
    virtual void Destroy();
    // 0 while the effect lives, 1 once it is finished; the base changes nothing.
    virtual int Update(float dt);
    // The base draws nothing; 0.
    virtual int Draw();
    // The base ignores every command.
    virtual void SendCmd(int cmd);
    // Three lines at (x, y): the name in double quotes, the status word in
    // its colour at y + 12 (an unlisted status: an empty white line), and
    // "life: %.1f / %.1f x %i " at y + 24; the font's scale becomes 0.7 by
    // 0.9 and its colour white. Nothing for a null font.
    virtual void DrawDebugInfo(float x, float y, cFont* font);
    // Per-particle accessors (the index is not tested by the kinds either).
    virtual tVect3* GetPPos(int i);
    virtual tVect3* GetPOldPos(int i);
    virtual tVect3* GetPVel(int i);
    virtual float* GetPSize(int i);
    virtual float* GetPTime(int i);
    virtual float* GetPLife(int i);
    virtual float* GetPScale(int i);
    virtual float* GetPRot(int i);
    virtual unsigned int* GetPColor(int i);
    virtual unsigned char* GetPFlip(int i);
    virtual int* GetNParticles();
    virtual int* GetMaxParticles();
    virtual float* GetColisionK();
    virtual float* GetColisionJitter();

    // Stores the status without any other effect.
    void SetStatus(int status) { m_nStatus = status; }
    // Appends a modifier the effect will own and makes the effect its
    // owner: 1, or 0 (nothing kept, the caller still owns it) when 8 are held.
    int AddMod(cModBase* mod);

    // The status word and colour of DrawDebugInfo ("" and white when unlisted).
    static const char* StatusWord(int status);
    static unsigned int StatusColor(int status);

    uint32_t m_nClassID;        // CLASSID_* of the concrete kind
    uint32_t m_nID;             // given by FXInfo
    char m_szName[FX_NAME_SIZE];
    cBoneFx* m_pOwner;          // the hosting effect bone; null when the host owns the effect
    int m_nMods;
    cModBase* m_pMods[FX_MAX_MODS];
    tAABB m_Bound;
    int m_nStatus;              // FXSTATUS_*
    float m_fLife;              // length of the current run, seconds
    float m_fTime;              // seconds played in the current run
    int m_bAutoStart;           // the next Update resets and plays first
    int m_nLifeArg5;            // fifth and sixth FXLife values: kept for the host
    int m_nLifeArg6;
    tVect3 m_vPos;              // world position, written by the owner
    tVect3 m_vRot;              // Euler angles in degrees, written by the owner
    float m_fOldTime;           // m_fTime before the last update
    tVect3 m_vOldPos;
    tVect3 m_vOldRot;
    float m_fLifeMin;
    float m_fLifeMax;
    int m_nLoops;               // further runs after the current one

protected:
    // ---- the life cycle the playing kinds share -----------------------------------------------
    // m_fLife = m_fLifeMin when min equals max (rand is not called), else
    // min + rand() / 32767 * (max - min).
    void NewRunLength();
    // Play (a new run length when stopped or removed; resumes otherwise),
    // stop (time 0, auto start off), pause, reset (the stop part; the kind
    // clears its own simulation after it), freeze; other codes nothing.
    void LifeCommand(int cmd);
    // A pending auto start (a new effect, a loop restart): SendCmd reset,
    // then play, once; nothing otherwise.
    void LifeAutoStart();
    // Steps 1 to 4 of an update: auto start (SendCmd reset then play), old
    // pose copied while not playing, frozen answers 0 and removed 1 at once,
    // then the clock (m_fOldTime, and m_fTime += dt while playing). -1 when
    // the update goes on, else the value to return.
    int LifeBegin(float dt);
    // Steps 5 and 6: past the run's end the kind stops itself and, with
    // loop set and loops left, plays the next run; a stopped effect becomes
    // FXSTATUS_REMOVE and 1 is answered, else 0 (simulate).
    int LifeEnd(int loop);
    // The particle systems' clock step: the time advances while playing and
    // a run past its life stops, then plays again while loops are left.
    void LifeClockAndLoop(float dt);
    // The particle systems' last update steps, once their dead particles are
    // gone: a stopped system with no particle left becomes FXSTATUS_REMOVE
    // and 1 is answered; otherwise a local-space box is carried through the
    // effect's matrix, the update modifiers run, the old position follows
    // and 0 is answered.
    int ParticleUpdateEnd(float dt, int liveParticles, int localSpace);
    // The kinds without particle records (line, thrown body, pieces): the
    // shared commands, where a reset keeps the restart flag (Init resets,
    // and a new effect still plays at its first update), zeroes the box and
    // the old time and copies the pose into the old pose.
    void LifeCommandKeepStart(int cmd);

    // ---- modifier calls by call mask ----------------------------------------------------------
    // Init of every init modifier, in list order.
    void ModsInit();
    // Update(dt) of every update modifier.
    void ModsUpdate(float dt);
    // Draw of every draw modifier.
    void ModsDraw();
    // Every force modifier on particle i: its exchange elements 0..2 are
    // added to accel whatever Do answered.
    void ModsForce(int i, tVect3& accel);
    // The first collision modifier on particle i: 1 when there is one (it
    // replaces the effect's own test), else 0.
    int ModsColision(int i);
    // The first generator modifier for the particle to be born at index i
    // with the batch fraction: its Do result (0: it made the particle),
    // or -2 when the effect has no generator modifier.
    int ModsGenerate(int i, float fraction);
    // The calls (MODCALL_FORCE, MODCALL_COLISION, MODCALL_GENERATOR) by
    // which modifiers take part in particle births or steps; 0 for none.
    int ModsInBirths() const;
};
