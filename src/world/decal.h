#pragma once
// tDecalStyle: one decal style as the decal script's DefineDecal makes it.
// Styles are numbered in definition order from 0 and kept by the decal
// manager; world decals and the decals of model meshes read them.
#include <cstdint>

#include "core/guard.h"
#include "core/list.h"
#include "core/memory.h"
#include "math/matrix.h"
#include "render/render_types.h"

struct tDecalStyle
{
    int32_t nShader;          // shader index of decals on world surfaces and meshes; -1 when it did not load
    int32_t nBrushShader;     // shader index of decals on brush models
    float ua, va, ub, vb;     // texture rectangle: left u, top v, right u, bottom v
    float fMinSize;           // smallest size; the edge length of a decal square on a mesh
    float fMaxSize;           // largest size of world decals
    int32_t bRandomRotation;  // non-zero: every new decal is turned by a random angle
    int32_t nReserved;        // stored, read by nothing
    float fLife;              // seconds; -1 stays until the ring retires it
};
static_assert(sizeof(tDecalStyle) == 44, "a decal style is eleven 4-byte fields");

// ---- the decal manager ------------------------------------------------------------------------
// The world's decal manager places decals on the surfaces of the world: a
// decal asked for at a point of a surface is cut into convex pieces on the
// surfaces around it (decal_split.h), and each piece is kept in a ring of
// 1000 slots, faded and retired over time and recoloured with the light map
// of its surface. Each world surface chains its decals through its
// first-decal index; the world's surface drawing draws the chains of the
// visible surfaces. The manager also owns the decal styles that model
// meshes and brush models read, and the decal buffers static models keep
// their decal triangles in.
//
//   InitMaterials("materials.lua", nullptr);
//   InitDecalManager(g_bsp, materialManager);
//   decalManager->LoadDecalStyles("decals.lua");
//   decalManager->AddDecal(leaf, surface, hit.point, hit.normal, style, 1.0f, 0.0f);
//   decalManager->Update(dt);          // every frame
//   CloseDecalManager();               // before the model manager and the renderer go
//
// The style script:
//   DefineDecal("Blood", "BloodModel", 0, 0, 1, 1, 0.2, 0.4, 1, 0)  SetDecalLife(5)
//
// Records are run-time only: vertex arrays and owners are pointers, never
// written to a file. Tests derive recording managers from this class.

class cBspTree;
class cMaterialManager;
struct lua_State;

// One ring slot: a decal piece on one world surface.
struct tDecal
{
    int style;
    int leaf;
    int surface;          // -1 when the slot is free
    int prev, next;       // neighbours in the surface's decal chain; -1 at the ends
    int shader;
    int numVerts;
    tVXColor* verts;      // owned
    int numIndices;
    uint16_t* indices;    // owned triangle list
    tVect3 point;         // where the decal was aimed; colours are sampled there
    float life;           // seconds left; negative for a decal that stays
};

// A decal buffer of a static model.
struct tDecalBuffer
{
    int shader;           // -1 after construction
    void* owner;          // opaque: only compared; null when never given out
    float lastUse;        // the manager's clock when a triangle was last added
    int numVerts;         // 0: free
    tVXMesh* verts;       // owned, 3 x the triangle count the manager was built with
    uint16_t* indices;    // owned, 0, 1, 2, ...
    int vertexBuffer;     // render handles; -1 without a renderer
    int indexBuffer;
};

enum
{
    DECAL_RING_SLOTS = 1000,
};

class cDecalManager
{
public:
    // Empty ring of DECAL_RING_SLOTS slots, no styles, ndbuffers buffers of
    // ndbuffertris triangles (their render buffers are made when a buffer is
    // first handed out while `render` exists), no world or materials,
    // surface colours on, clock 0.
    cDecalManager();
    // Reset, then the ring, the style shaders this manager loaded, the
    // styles and the buffers (render buffers while `render` exists). The
    // counts the manager was built with free its buffers.
    virtual ~cDecalManager();
    cDecalManager(const cDecalManager&) = delete;
    cDecalManager& operator=(const cDecalManager&) = delete;

    // ---- styles ---------------------------------------------------------------------------------
    // Appends the styles the script defines, in a state "DecalManager" of its
    // own, inside one shader load batch (the style shaders compile at its
    // end). Logs "DecalManager can't read decal styles\n" (channel 0) when the
    // file is missing or the script fails; styles defined before stay.
    // 1 when the script ran; 0 for a null or empty name too.
    int LoadDecalStyles(const char* file);
    // The styles, indexed by style number.
    cList<tDecalStyle*>& GetStyles() { return m_styles; }
    // Style number index; null for a number outside the list.
    tDecalStyle* GetStyle(int index)
    {
        return index >= 0 && index < m_styles.GetCount() ? m_styles[index] : nullptr;
    }

    // ---- world decals ---------------------------------------------------------------------------
    // Projects a decal of the style (mapped through the hit surface's
    // material) around point onto the surfaces of the hit surface's
    // material within 45 degrees of normal: half size between the style's
    // sizes (times scale), rotation random when the style says so. The
    // number of pieces stored; 0 for every refused request.
    int AddDecal(int leaf, int surface, const tVect3& point, const tVect3& normal, int style, float scale,
                 float degrees);
    // Stores one finished piece: 1, and the manager owns both arrays
    // (made with cDebugSystem::SafeMalloc). Needs a world; 0 for a surface
    // or style that is not an index of the world or the style list, and
    // the caller keeps its arrays then.
    int AddDecalData(int leaf, int surface, int style, int shader, tVXColor* verts, int numVerts, uint16_t* indices,
                     int numIndices, const tVect3& point);
    // Frees slot's arrays and unlinks it from its surface's chain. Nothing
    // for an empty ring, a slot outside the ring or a free slot. Head and
    // tail stay.
    void DelDecal(int slot);
    // Advances the clock; ages the finite decals from the tail (alpha from
    // the life left), removes the spent ones at the tail, then serves a
    // recolour request.
    void Update(float seconds);
    // Pushes every stored piece, tail to head.
    void Draw();
    // Pushes the chain of one surface (the world's surface drawing).
    void DrawSurface(int surface);
    // Deletes every decal, then clears the decals of every model (modelManager).
    void Reset();

    // ---- colours --------------------------------------------------------------------------------
    // 0xFFFFFFFF when surface colours are off (or without a world), else the
    // light-map colour at p with alpha 255.
    void GetSurfaceColor(int surface, const tVect3& p, uint32_t& colour);
    // Each decal of the surface's chain takes the colour at its point.
    void UpdateLightOnSrf(int surface);
    // Every stored decal takes the colour at its point.
    void ForceUpdateLight();
    // Asks the next Update (with decals) to ForceUpdateLight.
    void UpdateDecalsColor() { m_bUpdateColor = 1; }
    void UseSurfaceColor(int on) { m_bUseSurfaceColor = on; }

    // Moves the decal first and every decal after it along the next links:
    // position x rotation (flags bit 2), then + offset (flags bit 1).
    void UpdatePosRotOnSrf(int first, const tVect3& offset, const m3x3& rotation, int flags);

    // ---- decal buffers of static models ------------------------------------------------------------
    // Puts one triangle (count 3) into the buffer with that shader, dropping
    // the buffer's oldest triangle when it is full, uploads the buffer and
    // returns its index; -1 for a buffer the manager does not have or a
    // count other than 3.
    virtual int AddDecalInBuffer(int buffer, int shader, int count, tVXMesh* vertices);
    // A free buffer, else the one added to least recently (the first of
    // equals): records owner and shader, empties and uploads it; its index.
    virtual int FindFreeBuffer(void* owner, int shader);
    // The owner recorded for a buffer; null outside the buffers.
    virtual void* GetBufferOwner(int buffer);
    // Draws the whole buffer with the transform; nothing for an empty or
    // out-of-range buffer.
    virtual void DrawDBuffer(int buffer, const m4x4& transform);
    // The counts of the next manager built (a manager keeps its own).
    static void SetNumberOfBuffers(int n) { ndbuffers = n; }
    static void SetNumberOfBufferTris(int n) { ndbuffertris = n; }

    // ---- the rest -------------------------------------------------------------------------------
    void SetBsp(cBspTree* world) { m_pBsp = world; }
    void SetMaterials(cMaterialManager* materials) { m_pMaterials = materials; }
    cBspTree* GetBsp() const { return m_pBsp; }
    cMaterialManager* GetMaterials() const { return m_pMaterials; }
    // Walks the live decals; reports nothing.
    void Info();

    int GetCount() const { return m_nCount; }
    int GetHead() const { return m_nHead; }
    int GetTail() const { return m_nTail; }
    int IsEmpty() const { return m_bEmpty; }
    float GetTime() const { return m_fTime; }
    const tDecal& GetDecal(int slot) const { return m_pDecals[slot]; }
    const tDecalBuffer& GetBuffer(int i) const { return m_pBuffers[i]; }
    int GetBufferCount() const { return m_nBuffers; }

    static inline int ndbuffers = 10;
    static inline int ndbuffertris = 32;
    static inline int bQuickBlood = 0;   // the host's switch; the module does not read it

protected:
    float m_fDefaultLife;      // 2: the fade of a staying decal retired early
    int m_nCapacity;
    cList<tDecalStyle*> m_styles;
    int m_nCount;
    tDecal* m_pDecals;
    int m_nHead, m_nTail;
    int m_bEmpty;
    tDecalBuffer* m_pBuffers;
    int m_nBuffers;            // the counts this manager was built with
    int m_nBufferTris;
    cBspTree* m_pBsp;
    cMaterialManager* m_pMaterials;
    int m_bUpdateColor;
    int m_bUseSurfaceColor;
    float m_fTime;
    cList<int> m_loadedShaders;   // shader references LoadDecalStyles took

private:
    // Occupied slots from the tail (DECAL_RING_SLOTS when full).
    int Occupied() const;
    // Slot i's vertex colours (alpha kept) from the colour at its point.
    void Recolour(int slot);
    void UploadBuffer(tDecalBuffer& b);
    static int LuaDefineDecal(lua_State* L);
    static int LuaSetDecalLife(lua_State* L);
};

// The decal manager in use; null until InitDecalManager.
inline cDecalManager* decalManager = nullptr;

// Makes the manager, publishes it in decalManager and gives it the world
// and the material table. It loads no styles.
void InitDecalManager(cBspTree* world, cMaterialManager* materials);
// Deletes decalManager, when there is one, and clears the pointer.
void CloseDecalManager();
