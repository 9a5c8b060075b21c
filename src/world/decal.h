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

// ---- the decal manager, as far as the model meshes reach it ---------------------------------------
// The world's decal manager keeps the decal styles and the decal buffers of
// static models. Until the world subsystem builds the manager, only what the
// meshes call is declared here, with a stand-in behaviour: the style list,
// AddDecalInBuffer and the buffers static models hold (FindFreeBuffer,
// GetBufferOwner, DrawDBuffer). The world subsystem replaces the stand-in and keeps
// these declarations; tests derive a recording manager and install it in
// decalManager.

class cDecalManager
{
public:
    // An empty style list (capacity 16, growth 16).
    cDecalManager() : m_styles(16, 16) {}
    // Destroys the styles the list holds (the manager owns them; they are
    // made with snew).
    virtual ~cDecalManager()
    {
        GUARD_BEGIN("cDecalManager::~cDecalManager");
        for (int i = 0; i < m_styles.GetCount(); ++i)
            if (m_styles[i])
                sdelete(m_styles[i]);
        m_styles.Reset();
        GUARD_END;
    }
    cDecalManager(const cDecalManager&) = delete;
    cDecalManager& operator=(const cDecalManager&) = delete;

    // The styles, indexed by style number.
    cList<tDecalStyle*>& GetStyles() { return m_styles; }
    // Style number index; null for a number outside the list.
    tDecalStyle* GetStyle(int index)
    {
        return index >= 0 && index < m_styles.GetCount() ? m_styles[index] : nullptr;
    }

    // Puts one triangle (count 3, three 32-byte vertices) into decal buffer
    // buffer with that shader, dropping the buffer's oldest triangle when it
    // is full, uploads the buffer and returns the buffer index; -1 for
    // buffer -1, a buffer the manager does not have or a count other than 3.
    // Stand-in: the manager has no buffers yet, so always -1.
    virtual int AddDecalInBuffer(int buffer, int shader, int count, tVXMesh* vertices)
    {
        (void)buffer, (void)shader, (void)count, (void)vertices;
        return -1;
    }
    // A free decal buffer, else the one that has waited longest: records
    // owner and shader, empties it and returns its index. Stand-in: no
    // buffers, -1.
    virtual int FindFreeBuffer(void* owner, int shader)
    {
        (void)owner, (void)shader;
        return -1;
    }
    // The owner recorded for a buffer. Stand-in: null.
    virtual void* GetBufferOwner(int buffer)
    {
        (void)buffer;
        return nullptr;
    }
    // Draws the buffer's decal triangles with the transform; nothing for an
    // empty or out-of-range buffer. Stand-in: nothing.
    virtual void DrawDBuffer(int buffer, const m4x4& transform)
    {
        (void)buffer, (void)transform;
    }

protected:
    cList<tDecalStyle*> m_styles;
};

// The decal manager in use; null until the world creates one.
inline cDecalManager* decalManager = nullptr;
