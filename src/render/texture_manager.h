#pragma once
// cTextureManager: owner of every texture, reached through the global
// `textureManager`. Textures are shared by name (compared exactly) and
// reference counted; callers hold slot indices of the texture list:
//
//   textureManager->BeginTextureLoad();                  // batches nest
//   int wall = textureManager->LoadTexture("TEXTURES/WALL.TGA", TEXTURE_MIPMAP);
//   int map = textureManager->LoadLightMap(pixels, 128, 128);   // "*LightMap0", ...
//   textureManager->EndTextureLoad();
//   ...
//   textureManager->DeleteTexture(wall);                 // the last reference destroys it
//
// Loading a name that is present returns its index and adds a reference
// (new flag bits are ORed in and reload it, except for render targets);
// deleting drops one and the last one destroys the texture. An index stays
// valid until its texture is removed; freed slots are taken by later
// textures. TEXTURE_NO_INDEX (a shader stage's light-map slot) is ignored
// by DeleteTexture. Textures are made by the factory
// cTexture::m_pInstanceFunction and loaded through their virtual Load().
//
// Indices from callers are checked: one outside the list is refused with a
// channel-16 line (a null result, 0 or no effect).
#include <cstdint>

#include "core/list.h"
#include "core/name_index.h"
#include "math/rect.h"
#include "render/texture.h"

class cFile;

enum
{
    TEXTURE_NO_INDEX = 0x7fffffff,             // "no texture": the light map a stage slot takes
    TEXTURE_LOAD_MEMORY_DEFAULT = 33554432,    // the default texture-memory budget (32 MiB)
    TEXTURE_LIST_SIZE = 4096,                  // capacity and growth of the texture list
    TEXTURE_LIST_GROW = 16,
    TEXTURE_BATCH_SIZE = 128,                  // capacity and growth of the batch list
    TEXTURE_BATCH_GROW = 16,
};

class cTextureManager
{
public:
    // Budget 32 MiB, scale 1, no textures, no batch.
    cTextureManager();
    // Destroys every texture.
    virtual ~cTextureManager();
    cTextureManager(const cTextureManager&) = delete;
    cTextureManager& operator=(const cTextureManager&) = delete;

    // ---- loading (each returns the texture's index) ----------------------------------
    // A file texture with flags 0 / the given flags.
    int LoadTexture(const char* name);
    int LoadTexture(const char* name, int flags);
    // A cube map: the name lists the six face files separated by blanks; flags OR TEXTURE_CUBE.
    int LoadCube(const char* name);
    int LoadCube(const char* name, int flags);
    // A texture from the caller's 0xAARRGGBB pixels, which must stay valid
    // while the texture may be reloaded or restored.
    int LoadTextureFromMemory(const char* name, unsigned int* pixels, int width, int height);
    int LoadTextureFromMemory(const char* name, int flags, unsigned int* pixels, int width, int height);
    // A memory texture named by the next "*LightMap%d" (a counter of the
    // whole module from 0, never reset), flags 0xB0 (light map, no resizing).
    int LoadLightMap(unsigned int* pixels, int width, int height);
    // The general form: a present name is shared (flags ORed in, a reload
    // when that added bits, unless it is a render target; one more
    // reference); otherwise a new texture is made with the scale of the
    // renderer's texture memory against the budget and loaded.
    int LoadTexture(_tRenderTextureLoadingSource source, unsigned int flags, const char* name, unsigned int* pixels,
                    int width, int height);
    // Makes a texture in slot index (appending empty slots up to it) without
    // looking for the name or adding a reference; a texture already in the
    // slot is removed first (logged). -1 for a negative index.
    int LoadTexture(int index, _tRenderTextureLoadingSource source, unsigned int flags, const char* name,
                    unsigned int* pixels, int width, int height);
    // Makes a texture of that name from an open file, holding no reference
    // (count 0); a present name is left alone. Its index.
    int PrecacheTexture(cFile* file, const char* name);

    // ---- looking up ------------------------------------------------------------------------
    // Index of the texture of that name (textures of the open batch first), or -1.
    int GetTextureIndex(const char* name);
    // The slot's texture; null for an empty slot or a bad index.
    cTexture* GetTexture(int index);
    cTexture* GetTexture(const char* name);
    // Bits per pixel of the texture's pixel format; 0 for a bad index or empty slot.
    int GetTextureBpp(int index);
    // Lock of mip level 0, face 0 (the texture's Lock); 0 for a bad index.
    int Lock(int index, tRect<int>& rect, unsigned char*& bits, int& pitch);
    int Unlock(int index);
    int GetLocked(int index);
    int GetNumTextures() const { return m_nTexturesCount; }
    int GetTexturesCount() const { return m_nTexturesCount; }
    // Slots in the list, used or not.
    int GetTextureListSize() const { return m_pTextures->GetCount(); }

    // ---- releasing ---------------------------------------------------------------------------
    // One reference less; the last one removes the texture. TEXTURE_NO_INDEX
    // and empty slots are ignored; a precached texture (count 0) goes to -1 and stays.
    void DeleteTexture(int index);
    void Delete(int index) { DeleteTexture(index); }
    // The same by name; an absent name is ignored.
    void DeleteTexture(const char* name);
    void Delete(const char* name) { DeleteTexture(name); }
    // Stores the texture in the first empty slot (or a new one) and counts it; its index.
    int AddTexture(cTexture* texture);
    // Destroys the slot's texture whatever its reference count and empties the slot.
    void RemoveTexture(int index);
    // Removes every texture and forgets all slots (the list keeps its capacity).
    void DeleteAll();

    // ---- batches -----------------------------------------------------------------------------
    void BeginTextureLoad();
    void EndTextureLoad();

    // ---- checks ------------------------------------------------------------------------------
    // 1 when such a texture could be loaded now: the name is loaded already,
    // or the device has the formats the flags need and (for files) a file
    // exists; a cube map needs one of its face files. Without a renderer the
    // formats are not checked.
    int CheckValidation(_tRenderTextureLoadingSource source, unsigned int flags, const char* name);
    // 1 when the file manager holds the file; otherwise "Couldn't load
    // texture '%s'\n" on channel 0 and 0.
    int TextureFileExist(const char* name);

    // ---- scale and budget --------------------------------------------------------------------
    // Clamped to 0.1 .. 1 (a NaN is refused); unless equal to the current
    // scale every file texture takes it and is reloaded.
    void SetScale(float scale);
    float GetScale() const { return m_fScale; }
    void SetLoadMemoryAmount(unsigned int bytes) { m_nLoadMemoryAmount = bytes; }
    unsigned int GetLoadMemoryAmount() const { return m_nLoadMemoryAmount; }

    // ---- snapshot of the memory textures for a device reset ----------------------------------
    // Only memory textures are recorded (slot, flags, pixels address,
    // width, height, in slot order, after the count and the scale); Restore
    // sets the scale and makes them again in their slots, the i-th named
    // "*LightMap<i>". The pixels must still be valid; the block must come
    // from Precache of this run. GetPrecacheSize is at least what Precache writes.
    int GetPrecacheSize();
    void Precache(unsigned char* block);
    void Restore(unsigned char* block);

    // ---- statistics and tools ----------------------------------------------------------------
    // Sum of the memory sizes of all textures.
    unsigned int GetTexturesMemory();
    // Sum of GetMemoryOriginalSize of the file textures.
    unsigned int GetTexturesSize();
    // Sum of the memory sizes of the light maps (TEXTURE_LIGHTMAP).
    unsigned int GetLightMapSize();
    // Copies the file of every file texture to prefix + name, making the
    // folders on the way ("dump '%s'\n" for each). A name that could leave
    // the prefix (a ".." part, a leading separator, a drive) and a copy
    // that fails log "error while dumping '%s'\n" on channel 0.
    void DumpTexturesFiles(const char* prefix);
    void Report() {}
    void ReleaseUnusedTextures() {}

private:
    // The slot's texture, or null after a channel-16 line for an index outside the list.
    cTexture* CheckedTexture(int index, const char* operation);
    // The scale a new texture gets: renderer texture memory / budget x the manager's scale, at most 1.
    float NewTextureScale() const;
    // Makes a texture with the factory and sets its fields.
    cTexture* MakeTexture(_tRenderTextureLoadingSource source, unsigned int flags, const char* name,
                          unsigned int* pixels, int width, int height, float scale);
    // Appends index to the batch list while a batch is open.
    void NoteInBatch(int index);

    unsigned int m_nLoadMemoryAmount;
    int m_nTexturesCount;
    float m_fScale;
    int m_nLoadBatchDepth;
    cList<int>* m_pBatch;            // the open batch's textures (kept empty between batches)
    cList<cTexture*>* m_pTextures;   // the slots; null for an empty one
    cNameIndex m_names;              // the names of the slots, for GetTextureIndex
};

// The texture manager; made and deleted by the render interface.
extern cTextureManager* textureManager;
