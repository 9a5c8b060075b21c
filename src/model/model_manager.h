#pragma once
// cModelManager: the one cache through which the engine obtains models. It
// precaches and owns model definitions (which own their skins, instances
// and animation paks), creates model instances from model names, removes
// them again, reads model archives, runs precache cycles and keeps the
// static models of a map with the queue that draws them. Reached through
// the global `modelManager`, which the render interface creates (last of
// the render services) and deletes (first of them).
//
//   cModel* hero = modelManager->GetModel("/m/hero.skin$Red,walk.pak", 0);
//   ...
//   modelManager->RemoveModel(hero, 1);   // also drops what nothing else uses
//
// Model names: a skin path, optionally '$' and a makeup ("Default" when
// none), then any number of ',' and an animation-pak path; a path holding
// ".model" names a definition directly; a name beginning with '~' names a
// brush model of the loaded world. Paths must hold '/' or '\'.
//
// Model archive (QZMA, little-endian): header {"QZMA", u16 0x0100}, then
// records up to the end of the file: u32 kind ("QZSF" a skin, "QZMF" a
// model definition; any other value ends the archive), the name string the
// object is cached under, then the whole embedded skin or model file (no
// size: it is parsed to find the next record).
#include <cstdint>

#include "core/list.h"

class cFile;
class cMesh;
class cModelFileLoad;
class cModel;
class cModelDef;
class cModelMesh;
class cModelSkin;
class cModelStatic;

enum : uint16_t
{
    MODELMAN_ALLOW_PRECACHE = 0x1,   // BeginPrecache / EndPrecache act
    MODELMAN_IN_CLEAR_CACHE = 0x2,   // ClearCache is running
};

enum : uint16_t
{
    MODELLOAD_NO_SOUNDS = 0x0001,      // sound bones load no sounds
    MODELLOAD_NO_EFFECTS = 0x0002,     // effect bones create no effects
    MODELLOAD_NO_1ST_PERSON = 0x0004,  // first-person skins are neither precached nor attached
    MODELLOAD_FIRST_LOD = 0x0008,      // skins load only their first level of detail
};

enum : unsigned int
{
    MODELGET_MUST_CLONE = 0x10,   // GetModel: the instance gets its own copy of the skin
};

// Makes result (at least 256 bytes) from a model path and its file signature.
typedef void (*tModelPathCallback)(const char* path, char* result, unsigned int signature);

// One entry of the static-model draw queue. The link stays in memory.
struct tStaticQueueEntry
{
    cMesh* mesh;
    cModelStatic* model;
    tStaticQueueEntry* next;   // drawn after this one; null at the end of a chain
};

class cModelManager
{
public:
    cModelManager();
    // Frees the queue, deletes the static models, clears the cache; kept
    // definitions (flag 0x2) are deleted too (nothing outlives the manager).
    virtual ~cModelManager();
    // A copy would share (and free twice) the caches.
    cModelManager(const cModelManager&) = delete;
    cModelManager& operator=(const cModelManager&) = delete;

    // ---- instances -------------------------------------------------------------------------------
    // A new instance for the name (see above), or null: a missing model,
    // skin or makeup logs "WARNING: Model %s not found!\n", "WARNING: Skin
    // %s not found!\n" or "WARNING: Makeup %s not found in skin file %s!\n";
    // a name without a separator gives null; another extension raises
    // "Unknown file extension: %s\n". Flags: 0x01 no first-person model and
    // no dyna skeleton, 0x02 no new mesh renderers, 0x04 no dyna skeleton,
    // 0x08 a plain "ModelMesh", 0x10 a private copy of the skin. Errors of
    // loaders pass on; nothing half-loaded stays cached.
    cModel* GetModel(const char* name, unsigned int flags);
    // Destroys the instance (a brush model is deleted) and nulls the
    // pointer; release: also drops its skins and definition when nothing
    // else uses them.
    void RemoveModel(cModel*& model, int release);
    // 1 when the model is an instance of a cached definition.
    int IsModelValid(cModel* model);
    // A new instance of the model that shows only the meshes hanging on
    // bone (a derived skin "%s_Mesh%d" is made once and cached); null when
    // there are none.
    cModelMesh* CreateModelFromMesh(cModelMesh* model, int bone);

    // ---- loading ---------------------------------------------------------------------------------
    // Skin, makeup, animation paks and first-person skin of a model name; 1
    // on success (a '~' name: 1, nothing loaded). A pak that no candidate
    // path opens raises "Could not precache animation pak: %s\n".
    int Precache(const char* name);
    // The cached definition or skin of a path, else loaded (null when there
    // is no file).
    cModelDef* PrecacheModel(const char* path);
    cModelSkin* PrecacheSkin(const char* path);
    // Loads every record of a model archive; 1. A file that does not open
    // raises "Could not open file %s\n"; a record whose name is cached
    // already is logged and raises (what came before stays loaded).
    int PrecacheArchive(const char* path);
    // The same from an open reader at the archive's header (path for messages).
    int ReadArchive(cModelFileLoad* file, const char* path);
    // The same from a file the caller opened and keeps.
    cModelDef* PrecacheModel(const char* path, cFile* file);
    cModelSkin* PrecacheSkin(const char* path, cFile* file);
    // Loads the pak for the skin's definition under the name "<FILE>.AP"
    // made of the path's file name, unless the definition has it already.
    void PrecacheAnimPak(cModelSkin* skin, const char* path, cFile* file);
    // Copies path into result (256 bytes, cut), or lets the installed
    // callback make it.
    void ProcessModelPath(const char* path, char* result, unsigned int signature);

    // ---- cache -----------------------------------------------------------------------------------
    // A precache cycle; both act only with flag 0x1 (SetAllowPrecache).
    void BeginPrecache();
    void EndPrecache();
    // Removes every definition without its keep flag (0x2).
    void ClearCache();
    void RegenMeshRenderers();
    // Every instance's decals; every static model in use forgets its buffer.
    void ClearDecals();
    void Dump();

    // ---- static models (model_manager_static.cpp) -------------------------------------------------
    // A new block of count default static models (none for count < 1).
    void SetStaticModelCount(int count);
    // A queue of count entries (none for count < 1); nothing queued.
    void SetVisibleStaticModelCount(int count);
    // The static model for a name: model when given, else the next one of
    // the block (null with a MESHMAN line when the block is used up). Null
    // for a name without separator or a skin that cannot be had; model
    // unchanged when the skin lacks the makeup.
    cModelStatic* GetModelStatic(const char* name, unsigned int flags, cModelStatic* model);
    // One static model fewer in use; after the last the block goes.
    void RemoveModel(cModelStatic*& model, int release);
    // Queues every mesh of the model's current level.
    void AddStaticModel(cModelStatic* model);
    // Draws what is queued: per queue the entries of one mesh together in
    // the order their meshes came first, queue 0 before queue 1.
    void FlushMeshes();
    uint16_t GetStaticModelCount() const { return m_wStaticCount; }
    uint16_t GetStaticModelsInUse() const { return m_wStaticUsed; }
    uint16_t GetQueuedEntryCount() const { return m_wEntriesUsed; }

    // ---- inline accessors ----------------------------------------------------------------------
    void SetFlag(uint16_t mask, int on) { m_wFlags = uint16_t(on ? (m_wFlags | mask) : (m_wFlags & ~mask)); }
    int TestFlag(uint16_t mask) const { return (m_wFlags & mask) == mask ? 1 : 0; }
    int IsInClearCache() const { return TestFlag(MODELMAN_IN_CLEAR_CACHE); }
    void SetAllowPrecache(int on) { SetFlag(MODELMAN_ALLOW_PRECACHE, on); }
    int AllowPrecache() const { return TestFlag(MODELMAN_ALLOW_PRECACHE); }
    void SetLoadOptions(uint16_t bits) { m_wLoadOptions = uint16_t(m_wLoadOptions | bits); }
    void ResetLoadOptions(uint16_t bits) { m_wLoadOptions = uint16_t(m_wLoadOptions & ~bits); }
    int TestLoadOptions(uint16_t bits) const { return (m_wLoadOptions & bits) == bits ? 1 : 0; }
    cModelStatic* GetCurrentModelStatic() const { return m_pCurrentStatic; }
    void SetCurrentModelStatic(cModelStatic* model) { m_pCurrentStatic = model; }
    // Definition i, no bounds check.
    uint16_t GetModelDefCount() const { return uint16_t(m_defs.GetCount()); }
    cModelDef* GetModelDef(unsigned short i) const { return m_defs[i]; }
    void SetProcessPathCallback(tModelPathCallback callback) { m_pfnProcessPath = callback; }

protected:
    cModelDef* FindModelDef(const char* path);
    // The first skin of that name (ignoring case) over the definitions.
    cModelSkin* FindModelSkin(const char* path);
    // Exact name search; position: the index found, else the count.
    cModelDef* SearchModelDef(const char* path, int& position);
    // Exact name search over every definition's skins; position -1.
    cModelSkin* SearchSkin(const char* path, int& position);
    void AddModelDef(cModelDef* def, int position);
    // Nothing: a skin joins its definition when it loads.
    void AddSkin(cModelSkin* skin, int position);
    // Removes the definition's instances and skins, takes it out of the
    // list (order kept) and deletes it.
    void RemoveModelDef(cModelDef* def);
    // Deletes the skin (through its definition when it has one).
    void RemoveSkin(cModelSkin* skin);
    // Drops the skin when nothing uses it; release: also its definition
    // when that has no instance left.
    void Remove(cModelSkin* skin, int release);
    // Queues one entry (flushing first when the queue is full).
    void AddMeshEntry(cMesh* mesh, cModelStatic* model);

    tStaticQueueEntry* m_pVisible = nullptr;   // tracked block of m_wEntryCount
    uint16_t m_wEntryCount = 0;
    uint16_t m_wEntriesUsed = 0;
    uint16_t m_wTail[2] = {0, 0};
    uint16_t m_wHead[2] = {0xFFFF, 0xFFFF};
    uint16_t m_wFlags = 0;
    uint16_t m_wLoadOptions = 0;
    uint16_t m_wStaticCount = 0;
    uint16_t m_wStaticUsed = 0;
    cModelStatic* m_pStatics = nullptr;   // snew_array block of m_wStaticCount
    cModelStatic* m_pCurrentStatic = nullptr;
    cList<cModelDef*> m_defs{256, 256};
    tModelPathCallback m_pfnProcessPath = nullptr;
};

// The model manager in use; null outside InitRenderInterface .. DoneRenderInterface.
extern cModelManager* modelManager;
