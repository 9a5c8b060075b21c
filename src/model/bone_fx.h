#pragma once
// cBoneFx: the effect bone ("BoneFx", parent "Bone"), a bone that hosts one
// live effect instance of the effect manager: smoke from an exhaust, a
// flame on a torch. The bone names the effect; every model instance that
// clones the skeleton creates its own running effect, places it at the bone
// every frame and lets the bone's visibility track switch it on and off.
//
// Besides the effect's name the bone holds three lists the effect's
// modifiers read through the effect's owner bone (at most 8 names each, one
// per bone parameter "fxgenerator", "fxcolider" and "fxmagnetic"):
// generator meshes, colider bones and magnetic bones.
//
// As the owner of an effect the bone, after cFXManager::CreateFX, sets the
// effect's m_pOwner to itself, writes its world position and rotation
// angles into the effect and calls its Init; every frame it writes them
// again, calls the effect's Update(dt), and its Draw the effect's Draw.
//
// Record: the cBone record, then the effect name (model-file string) and
// the three lists, each a count byte and that many strings. A count above
// 8 refuses the file.
//
// Flags: 0x4000 is written by Update (the effect runs because the bone is
// visible); 0x8000 comes with the bone and defers the effect's update to
// drawing.
//
// Clones: a shallow clone (each model instance's skeleton) shares the names
// of its source, which must outlive it; a deep clone owns copies. Either
// takes its own load reference of the effect and creates its own instance
// (unless the model manager's load option 0x0002 is set or the bone has no
// effect name). Only a bone that took a load reference drops one.
#include <cstdint>

#include "core/strings.h"
#include "math/aabb.h"
#include "model/bone.h"

class cFXBase;

enum
{
    BONEFX_MAX_NAMES = 8,   // names in each of the three lists
};

enum : uint16_t
{
    BONE_FLAG_FX_EMITTING = 0x4000,   // started by the visibility track
    BONE_FLAG_FX_DEFERRED = 0x8000,   // the effect updates at drawing time only
};

class cBoneFx : public cBone
{
public:
    static cModelReplicator m_replModel;   // "BoneFx", parent "Bone"
    static void* CreateModel();

    cBoneFx() = default;
    // Destroys the effect, drops the load reference this bone took and
    // frees the names unless they are shared.
    ~cBoneFx() override;
    // Nothing copies a bone that owns an effect.
    cBoneFx(const cBoneFx&) = delete;
    cBoneFx& operator=(const cBoneFx&) = delete;

    // ---- overrides (slot order) -------------------------------------------------------------
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // The cBone record, then the name and the three lists. A list count
    // above 8 is an engine error (logged and raised).
    void Load(cModelFileLoad* file) override;
    void Save(cModelFileSave* file) const override;
    // 7: update, draw and the third list of the instance.
    unsigned int GetRequestMask() const override;
    // Flag 0x8000: stores dt only. Else, with an effect: the first update
    // resets it (keeping its run state); an animated bone starts (command
    // 1) or stops (command 2) it with its visibility and keeps flag 0x4000
    // in step; then the effect is placed at the bone and updated.
    void Update(float dt) override;
    // Flag 0x8000: the deferred update runs now. With cFXManager::debugdraw
    // a box per colider bone; then the effect's Draw.
    void Draw() override;
    // The clone shares (shallow) or copies (deep) the names, then loads and
    // creates its own effect when effects are on and it has a name.
    cBoneStatic* Clone(cBoneSkeleton* skeleton, int deep) override;
    // Nothing: a bone read from a file creates no effect.
    void PostLoad() override;
    // "fxname" (null or "" leaves none; the effect is not re-created),
    // "fxgenerator", "fxcolider", "fxmagnetic" (a ninth name is logged and
    // ignored); others go to the base, which raises.
    void SetParam(const char* name, const char* value) override;

    // ---- added virtual operations --------------------------------------------------------------
    // The effect's box when at least two of its extents reach 0.0001; else
    // the bone's position ± 0.01.
    virtual void GetBound(tVect3 (&corners)[8]);
    virtual void GetBound(tAABB& box);

    // ---- accessors ------------------------------------------------------------------------------
    cFXBase* GetFx() const { return m_pFx; }
    const char* GetFxName() const { return m_szFxName; }
    // 1 while the names belong to the bone this one was cloned from.
    int SharesNames() const { return m_bSharesNames; }
    // 1 while the bone holds a load reference of its effect.
    int HoldsFxLoad() const { return m_bFxLoaded; }

    // ---- the name lists -------------------------------------------------------------------------
    unsigned short GetGeneratorCount() const { return m_nGenerators; }
    unsigned short GetColiderCount() const { return m_nColiders; }
    unsigned short GetMagneticCount() const { return m_nMagnetics; }
    // Name i of a list (callers stay below the count); null for an empty slot.
    const char* GetGenerator(unsigned short i) const { return i < BONEFX_MAX_NAMES ? m_pGenerators[i] : nullptr; }
    const char* GetColider(unsigned short i) const { return i < BONEFX_MAX_NAMES ? m_pColiders[i] : nullptr; }
    const char* GetMagnetic(unsigned short i) const { return i < BONEFX_MAX_NAMES ? m_pMagnetics[i] : nullptr; }

    // Appends a copy of the name (null: an empty slot) to a list: 1, or 0
    // when the list already holds 8 names.
    int AddGenerator(const char* name) { return Add(m_pGenerators, m_nGenerators, name); }
    int AddColider(const char* name) { return Add(m_pColiders, m_nColiders, name); }
    int AddMagnetic(const char* name) { return Add(m_pMagnetics, m_nMagnetics, name); }

private:
    int Add(char** list, unsigned short& count, const char* name);
    // A sharing bone takes copies of every name before it changes one.
    void OwnNames();
    // Frees the names unless they are shared; the lists become empty.
    void Clear();
    // Reads a count byte and that many names into a list.
    void LoadList(cModelFileLoad* file, char** list, unsigned short& count, const char* what);
    // Writes the effect's place from the bone.
    void PlaceFx();
    // The debug boxes of the colider bones.
    void DrawColiders();

    char* m_szFxName = nullptr;   // owned unless shared
    cFXBase* m_pFx = nullptr;     // owned; made by Clone
    int m_nResetPending = -1;     // -1 until the first update reset the effect
    float m_fDeferredTime = 0.0f;
    unsigned short m_nGenerators = 0;
    unsigned short m_nColiders = 0;
    unsigned short m_nMagnetics = 0;
    char* m_pGenerators[BONEFX_MAX_NAMES] = {};   // owned copies (tracked blocks) unless shared
    char* m_pColiders[BONEFX_MAX_NAMES] = {};
    char* m_pMagnetics[BONEFX_MAX_NAMES] = {};
    // Kept apart from flag 0x0100, which SetName clears.
    int m_bSharesNames = 0;
    int m_bFxLoaded = 0;
};
