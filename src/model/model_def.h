#pragma once
// cModelDef: the shared, loaded form of one ".model" file: the bone
// skeleton and the optional dyna skeleton, the parts with their animations,
// the two animation data pools, the class name of the instances, custom
// properties, a model transform and a scale. It owns the skins that use it,
// the animation paks precached for it and every instance made from it (its
// clones).
//
//   cModelDef* def = snew<cModelDef>();
//   def->SetName("Models\\Hero\\Hero.model");
//   def->Precache("Models\\Hero\\Hero.model");   // raises on a broken file
//   cModelMesh* hero = def->CreateInstance(0);
//
// File: header {"QZMF" as u32, u16 version 0x0300, u32 reserved, u16
// skeleton class id}, then chunks {u16 id, u32 payload size}: MCT_SKELETON,
// MCT_CLASS, MCT_POOLS, MCT_PARTS (MCT_PART chunks), MCT_DYNASKEL, MCT_TM,
// MCT_PROPS, MCT_END (size 0, nothing after). The reader takes the chunks
// in any order; an unknown chunk is logged and skipped. A file that does
// not hold together raises after a MESHMAN line; whatever was read stays
// owned by the definition and goes with it.
//
// The capacities hold: at most 4 parts, 12 animation paks and 16 light
// bones (a file with more fails its load).
#include <cstdint>

#include "core/list.h"
#include "core/static_array.h"
#include "math/aabb.h"
#include "math/constants.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "model/bone_skeleton.h"
#include "model/data_pool.h"

class cDynaSkeleton;
class cMesh;
class cModel;
class cModelAnimPak;
class cModelFileLoad;
class cModelFileSave;
class cModelLOD;
class cModelMakeup;
class cModelMesh;
class cModelPart;
class cModelReplicator;
class cModelSkin;

enum : unsigned int
{
    MODELDEF_ANIM_BOUNDS = 0x1,   // GenerateAnimBounds acts
    MODELDEF_KEEP = 0x2,          // kept when the model manager clears its cache
};

enum
{
    MODELDEF_PARTS_MAX = 4,
    MODELDEF_PAKS_MAX = 12,
    MODELDEF_LIGHTS_MAX = 16,
};

struct tModelCustomProp
{
    char* name;    // tracked string
    char* value;   // tracked string, or null
};

typedef cModelLOD* (*tModelLODCallback)(cModelSkin* skin, const tAABB& box);
typedef int (*tModelRayHitTestCallback)(cMesh* mesh, cModelMakeup* makeup, cBoneSkeleton* skeleton);

// The default level chooser: null for a skin without levels; else by the
// camera's distance to the box centre against the levels' distances (a
// first level at -1.0 picks the first).
cModelLOD* DefaultGetCurrentModelLOD(cModelSkin* skin, const tAABB& box);
// The default ray-test filter: every mesh takes part.
int DefaultModelMeshRayHitTest(cMesh* mesh, cModelMakeup* makeup, cBoneSkeleton* skeleton);

class cModelDef
{
public:
    // Empty: no name, identity transform, scale (1, 1, 1), the default callbacks.
    cModelDef();
    // 0: destroys what the definition owns (name, skeletons, instances,
    // skins, paks, parts, properties).
    virtual ~cModelDef();
    cModelDef(const cModelDef&) = delete;
    cModelDef& operator=(const cModelDef&) = delete;

    // ---- virtual operations (slot order) ---------------------------------------------------
    // 1: the dyna skeleton; without one a new one of that class.
    virtual cDynaSkeleton* CreateDynaSkel(const cModelReplicator& type);
    // 2, 3: the parts (null for an index outside 0 .. count - 1).
    virtual uint16_t GetPartCount();
    virtual cModelPart* GetPart(int index);
    // 4: the first part of exactly that name (case-sensitive), or null.
    virtual cModelPart* FindPart(const char* name);
    // 5: sets or adds a property; a null or empty value leaves none.
    virtual void SetCustomProp(const char* name, const char* value);
    // 6: the value of the property of exactly that name, or null.
    virtual const char* GetCustomProp(const char* name);
    // 7: opens and loads the model file; 1 (a failure raises).
    virtual int Precache(const char* path);
    // 8, 9: the precache cycle; EndPrecache gives 1 when the definition is
    // left without skins and instances (and may be deleted).
    virtual void BeginPrecache();
    virtual int EndPrecache();
    // 10: reads the model file from an open reader.
    virtual void Load(cModelFileLoad* file);
    // 11: writes the model file at path.
    virtual void Save(const char* path);
    // 12: the definition, its skins and their makeups on MESHMAN.
    virtual void Dump();
    // 13: the mesh renderers of every skin and of the instances' private skins.
    virtual void RegenMeshRenderers();
    // 14: with flag 0x1, the bounds of every animation of the model's parts.
    virtual void GenerateAnimBounds(cModel* model);

    // ---- the file's chunks, for writers of their own ------------------------------------------
    // Writes the header and every chunk to an open writer.
    void Save(cModelFileSave* file);
    // The MCT_PARTS payload: the parts it holds are appended (an unknown part
    // type reads as a plain part). A count the chunk cannot hold, more parts
    // than the definition holds, a chunk other than MCT_PART and any part
    // record the part refuses raise after a MESHMAN line; the parts read
    // before stay.
    void ReadParts(cModelFileLoad* file);
    void WriteParts(cModelFileSave* file);
    // FastGatherBones on every part with its own index.
    void FastGatherPartBones();

    // ---- non-virtual ---------------------------------------------------------------------------
    // The path (at most 255 characters) in model path form; "" leaves none.
    void SetName(const char* path);
    void SetMeshClass(const char* name);
    const char* GetMeshClass() const { return m_szMeshClass; }
    // A new instance registered with the definition (flag 0x8: a plain
    // "ModelMesh" whatever the mesh class).
    cModelMesh* CreateInstance(unsigned int flags);
    // Destroys the instance when it is one of this definition's.
    void RemoveInstance(cModelMesh* instance);
    void AddSkin(cModelSkin* skin);
    // Deletes the skin when it is one of this definition's.
    void RemoveSkin(cModelSkin* skin);
    // Appends the pak (the definition owns it); a thirteenth is refused
    // with a MESHMAN line and 0 (the pak stays the caller's).
    int AddAnimPak(cModelAnimPak* pak);
    // Takes the pak out (not destroyed).
    void RemoveAnimPak(cModelAnimPak* pak);
    // By name ignoring case; null if none.
    cModelAnimPak* GetAnimPak(const char* name) const;
    cModelSkin* GetSkin(const char* name) const;
    // The first makeup of that name any skin has (precached), or null.
    cModelMakeup* GetMakeup(const char* name);
    // A new part of the registered class, appended; null (nothing appended)
    // for a class not registered or when the definition holds 4 parts.
    cModelPart* CreateModelPart(const char* className);
    // Appends a part the definition owns from now (null is ignored); past
    // 4 parts the part is destroyed and an error raised.
    void AddPart(cModelPart* part);
    // Merges the bones of other the skeleton lacks (by name); without a
    // skeleton of its own the definition logs and does nothing.
    void AddSkeleton(cBoneSkeleton* other);
    // Stores the scale, scales the animations and the bones' positions.
    void SetScale(const tVect3& scale);

    // ---- inline accessors ------------------------------------------------------------------------
    void SetFlag(unsigned int mask) { m_nFlags |= mask; }
    void ResetFlag(unsigned int mask) { m_nFlags &= ~mask; }
    void SetFlag(unsigned int mask, int on) { on ? SetFlag(mask) : ResetFlag(mask); }
    int IsFlagSet(unsigned int mask) const { return (m_nFlags & mask) == mask ? 1 : 0; }
    const char* GetName() const { return m_szName; }
    tModelLODCallback GetLODCallback() const { return m_pfnLOD; }
    void SetLODCallback(tModelLODCallback& fn) { m_pfnLOD = fn; }
    tModelRayHitTestCallback GetRayHitTestCallback() const { return m_pfnRayHitTest; }
    void SetRayHitTestCallback(tModelRayHitTestCallback& fn) { m_pfnRayHitTest = fn; }
    uint16_t GetLightCount() const { return uint16_t(m_lights.GetCount()); }
    uint16_t GetLightIndex(unsigned short i) const { return m_lights[i]; }
    unsigned short GetSkelClassId() const { return m_wSkelClassId; }
    void SetSkelClassId(unsigned short id) { m_wSkelClassId = id; }
    uint16_t GetSkinCount() const { return uint16_t(m_pSkins->GetCount()); }
    cModelSkin* GetSkin(unsigned short i) const { return (*m_pSkins)[i]; }
    cDynaSkeleton* GetDynaSkel() const { return m_pDynaSkel; }
    cBoneSkeleton* GetBoneSkel() const { return m_pBoneSkel; }
    // Replaces the pointer; the old skeleton is not destroyed.
    void SetBoneSkel(cBoneSkeleton* skeleton) { m_pBoneSkel = skeleton; }
    int GetCloneCount() const { return m_pInstances->GetCount(); }
    cModelMesh* GetClone(unsigned short i) const { return (*m_pInstances)[i]; }
    tVect3& GetScale() { return m_vScale; }
    void SetMatTransform(const m4x4& m) { m_matTransform = m; }
    const m4x4& GetMatTransform() const { return m_matTransform; }
    uint16_t GetCustomPropCount() const { return m_wPropCount; }
    uint16_t GetAnimPakCount() const { return uint16_t(m_paks.GetCount()); }

    // Replaces the dyna skeleton, destroying the one held before.
    void SetDynaSkel(cDynaSkeleton* dyna);
    // The MCT_PROPS payload, replacing the properties held before.
    void ReadProps(cModelFileLoad* file);

    cDataPool<uint32_t>& GetPool32() { return m_pool32; }
    cDataPool<uint16_t>& GetPool16() { return m_pool16; }

private:
    // Releases what a load replaces: skeletons, parts, properties, pools, lights.
    void ReleaseLoaded();
    void ReleaseProps();

    cDataPool<uint32_t> m_pool32;
    cDataPool<uint16_t> m_pool16;
    char* m_szMeshClass;
    char* m_szName;
    cList<cModelMesh*>* m_pInstances;
    cList<cModelSkin*>* m_pSkins;
    cStaticArray<cModelAnimPak*, MODELDEF_PAKS_MAX> m_paks;
    cModelPart** m_pParts;   // owned, tracked block of m_wPartCount (at most 4)
    uint16_t m_wPartCount;
    cStaticArray<uint8_t, MODELDEF_LIGHTS_MAX> m_lights;
    cBoneSkeleton* m_pBoneSkel;
    cDynaSkeleton* m_pDynaSkel;
    tModelCustomProp* m_pProps;
    unsigned int m_nFlags;
    tModelLODCallback m_pfnLOD;
    tModelRayHitTestCallback m_pfnRayHitTest;
    unsigned short m_wSkelClassId;
    uint16_t m_wPropCount;
    m4x4 m_matTransform;
    tVect3 m_vScale;
};
