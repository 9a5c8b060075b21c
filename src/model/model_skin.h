#pragma once
// cModelSkin: the visible body of a model definition: its levels of detail
// (each a set of meshes), its makeups (shader sets; the first is the
// default) and its own skeleton of extra bones. A skin belongs to its model
// definition, which deletes it; a must-clone skin gives every instance that
// shows it a private clone sharing its makeups, names and index data.
//
// Skin file (".skin", little-endian, chunked like every model file):
// header {"QZSF", u16 0x0300}, u32 flags, string parent model path
// (absolute or relative to the skin's path), string first-person skin path
// ("" for none), u16 makeup count n (at most 16) and n makeup records, an
// optional MCT_SKELETON chunk (the skin's own typed skeleton record), the
// MCT_LODS chunk (u16 count m, at most 12, then m typed level records) and
// MCT_END.
//
//   cModelSkin* skin = snew<cModelSkin>(nullptr);
//   skin->SetName("/m/hero.skin");
//   skin->Precache("/m/hero.skin");   // 0: no such file; raises on a broken one
//   // the skin is now one of its definition's (precached through the manager)
#include <cstdint>

#include "core/static_array.h"
#include "math/vector.h"

class cBoneSkeleton;
class cModelDef;
class cModelLOD;
class cModelFileLoad;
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

    // ---- the file --------------------------------------------------------------------------------
    // Reads a skin file from the reader's position (the name must be set:
    // messages and the parent path use it), precaches the parent model
    // through the manager, joins that definition's skins and merges an own
    // skeleton into the definition's. deleteReader: the reader (made with
    // snew) is destroyed after the end chunk. A broken file raises after a
    // MESHMAN line ("Unexpected end of file in skin %s\n", more than 16
    // makeups or 12 levels, an unknown skeleton or level type); a parent that
    // cannot be had raises "parent model \"%s\" of skin \"%s\" could not be
    // precached!\n". What was read stays the skin's and goes with it.
    void Load(cModelFileLoad* file, int deleteReader);
    // Writes the skin file at path naming parentPath as the parent. The
    // "Default" makeup is checked first: a shader no mesh uses logs "ERROR:
    // Shader %s in default makeup but never used!\n" and raises "Error in
    // default makeup definition of skin %s!\n" (nothing written). Skinned
    // meshes of a definition with a transform other than the identity are
    // written moved back by its inverse; the meshes in memory stay as they
    // are.
    void Save(const char* path, const char* parentPath);
    // Loads the skin file of a skin path (through the manager's path
    // processing): 0 for a path without '/' or '\\' or a file that does not
    // exist; 1 when loaded; a file that exists but does not open raises
    // "Could not open file %s\n" (after "File %s aka %s\n").
    int Precache(const char* path);

    // ---- levels of detail -------------------------------------------------------------------------
    uint16_t GetLODCount() const { return uint16_t(m_lods.GetCount()); }
    cModelLOD* GetLOD(unsigned short i) const { return m_lods[i]; }
    // Makes this skin the level's and appends it; refused (logged, 0, the
    // level destroyed) when the skin holds 12.
    int AddLOD(cModelLOD* level);
    // Destroys the level and closes the gap (order kept); an absent level
    // is ignored.
    void RemoveLOD(cModelLOD* level);
    // SetScale on every level.
    void SetScale(const tVect3& scale);
    // With a non-empty name: GetMakeup(name) and its Precache result, 1 when
    // there is no such makeup; null or "": precaches every makeup, 1.
    int PrecacheMakeup(const char* name);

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
