#pragma once
// cModelSkin: the visible body of a model definition: its levels of detail
// (each a set of meshes), its makeups (shader sets; the first is the
// default) and its own skeleton of extra bones. A skin belongs to its model
// definition, which deletes it; a must-clone skin gives every instance that
// shows it a private clone sharing its makeups, names and index data.
//
// The skin file and the skin's loader belong to the skin's own code; what
// is here is what levels, meshes, makeups and the model definition reach.
#include <cstdint>

#include "core/static_array.h"

class cBoneSkeleton;
class cModelDef;
class cModelLOD;
class cModelMakeup;

enum : unsigned int
{
    SKINFLAG_MUST_CLONE = 0x1,   // every instance showing the skin gets a private clone
};

enum
{
    SKIN_MAKEUPS_MAX = 16,
    SKIN_LODS_MAX = 12,
};

class cModelSkin
{
public:
    // An empty skin of that model definition.
    explicit cModelSkin(cModelDef* modelDef);
    // Destroys the levels; a skin that is not a clone also frees its names,
    // destroys its own skeleton and releases one reference of each makeup
    // (deleting those that reach 0). Clones share these with their source.
    virtual ~cModelSkin();
    cModelSkin(const cModelSkin&) = delete;
    cModelSkin& operator=(const cModelSkin&) = delete;

    // Stores the path in model path form (NormalizeModelPath); null or ""
    // leaves no name.
    void SetName(const char* path);
    const char* GetName() const { return m_szName; }
    cModelDef* GetModelDef() const { return m_pModelDef; }
    // A copy of the first-person skin's name (null or "": none).
    void SetSkin1stPerson(const char* name);
    const char* GetSkin1stPerson() const { return m_szSkin1stPerson; }

    // ---- flags -----------------------------------------------------------------------------------
    void SetFlag(unsigned int mask) { m_nFlags |= mask; }
    void ResetFlag(unsigned int mask) { m_nFlags &= ~mask; }
    int IsFlagSet(unsigned int mask) const { return (m_nFlags & mask) == mask ? 1 : 0; }
    void SetMustClone(int on) { on ? SetFlag(SKINFLAG_MUST_CLONE) : ResetFlag(SKINFLAG_MUST_CLONE); }
    int GetMustClone() const { return IsFlagSet(SKINFLAG_MUST_CLONE); }
    int IsAClone() const { return m_pOriginal ? 1 : 0; }
    // The skin this one was cloned from; null for a loaded skin.
    cModelSkin* GetOriginalSkin() const { return m_pOriginal; }

    // The skin's own skeleton; the setter neither destroys nor merges.
    cBoneSkeleton* GetBoneSkel() const { return m_pBoneSkel; }
    void SetBoneSkel(cBoneSkeleton* skeleton) { m_pBoneSkel = skeleton; }

    // ---- makeups ---------------------------------------------------------------------------------
    uint16_t GetMakeupCount() const { return uint16_t(m_makeups.GetCount()); }
    // Makeup i, no bounds check (the first is the default makeup).
    cModelMakeup* GetMakeup(unsigned short i) const { return m_makeups[i]; }
    // The makeup of that name ignoring case; null or "" gives the first;
    // null when none. The makeup returned is precached when it is not yet.
    cModelMakeup* GetMakeup(const char* name) const;
    // A new empty makeup appended; null (logged) when the skin holds 16.
    cModelMakeup* CreateMakeup();
    // Appends a makeup the skin takes one reference of (the caller's);
    // refused (logged, 0) when the skin holds 16.
    int AddMakeup(cModelMakeup* makeup);

    // ---- levels of detail -------------------------------------------------------------------------
    uint16_t GetLODCount() const { return uint16_t(m_lods.GetCount()); }
    cModelLOD* GetLOD(unsigned short i) const { return m_lods[i]; }
    // Makes this skin the level's and appends it; refused (logged, 0, the
    // level destroyed) when the skin holds 12.
    int AddLOD(cModelLOD* level);

    // ---- precache cycle ---------------------------------------------------------------------------
    // BeginPrecache of every makeup.
    void BeginPrecache();
    // EndPrecache of every makeup; 1 when every one returned 1.
    int EndPrecache();
    // "\tSkin: %s\n" (or "\tSkin: %s (clone)\n"), "\tMakeup count: %d\n",
    // then each makeup's dump, on MESHMAN.
    void Dump() const;
    // CreateMeshRenderer of every mesh of every level.
    void RegenMeshRenderers();
    // A must-clone skin: a new skin of the same definition sharing names,
    // skeleton and makeups, each level cloned, this skin its original. Any
    // other skin returns itself.
    cModelSkin* Clone();

private:
    unsigned int m_nFlags;
    cModelDef* m_pModelDef;
    char* m_szName;            // tracked string, or null
    char* m_szSkin1stPerson;   // tracked string, or null
    cModelSkin* m_pOriginal;   // null for a loaded skin
    cBoneSkeleton* m_pBoneSkel;
    cStaticArray<cModelMakeup*, SKIN_MAKEUPS_MAX> m_makeups;
    cStaticArray<cModelLOD*, SKIN_LODS_MAX> m_lods;
};
