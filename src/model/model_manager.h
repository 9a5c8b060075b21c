#pragma once
// cModelManager: precaches and owns model definitions, skins and animation
// paks, creates and removes model instances and keeps the static models;
// reached through the global `modelManager`, which the render interface
// creates (last of the render services) and deletes (first of them).
//
// Stand-in: construction, destruction, the path processing and the inline
// accessors exist so far; the model manager proper fills the class and
// keeps these declarations.
#include <cstdint>

#include "core/list.h"

class cModelDef;
class cModelStatic;

enum : uint16_t
{
    MODELMAN_ALLOW_PRECACHE = 0x1,   // BeginPrecache / EndPrecache act
    MODELMAN_IN_CLEAR_CACHE = 0x2,   // ClearCache is running
};

// Makes result (at least 256 bytes) from a model path and its file signature.
typedef void (*tModelPathCallback)(const char* path, char* result, unsigned int signature);

class cModelManager
{
public:
    cModelManager();
    virtual ~cModelManager();
    cModelManager(const cModelManager&) = delete;
    cModelManager& operator=(const cModelManager&) = delete;

    // Copies path into result (256 bytes, cut), or lets the installed
    // callback make it.
    void ProcessModelPath(const char* path, char* result, unsigned int signature);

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
    uint16_t m_wFlags = 0;
    uint16_t m_wLoadOptions = 0;
    cModelStatic* m_pCurrentStatic = nullptr;
    cList<cModelDef*> m_defs{16, 16};
    tModelPathCallback m_pfnProcessPath = nullptr;
};

// The model manager in use; null outside InitRenderInterface .. DoneRenderInterface.
extern cModelManager* modelManager;
