#pragma once
// cLightEngine: the light engine of the world (static and dynamic lights,
// appearance styles, shadow maps), reached through the global `lightEngine`
// that the render interface creates and deletes.
//
// Stand-in until the light engine is built: only what the render interface
// and the level loading call is here: construction, the virtual destructor,
// the shadow-map resolution, the loading and deleting of the shadow-map
// shaders, and the level's SetMap and Free. The stand-in makes no textures or
// shaders; it counts the calls (and keeps the resolution of the last load and
// the world of the last SetMap) so that their use can be seen. The light
// engine replaces it and keeps these declarations.
#include "core/guard.h"

class cBspTree;

class cLightEngine
{
public:
    // Shadow maps of 64 texels; no shadow-map shaders.
    cLightEngine() : m_nShadowMapResolution(64), m_nLoadCalls(0), m_nDeleteCalls(0), m_nLoadedResolution(0) {}
    // Deletes the shadow-map shaders.
    virtual ~cLightEngine()
    {
        GUARD_BEGIN("cLightEngine::~cLightEngine");
        DeleteShadowMapShaders();
        GUARD_END;
    }
    cLightEngine(const cLightEngine&) = delete;
    cLightEngine& operator=(const cLightEngine&) = delete;

    // Width and height of the shadow-map textures, in texels; set before
    // LoadShadowMapShaders.
    void SetShadowMapResolution(int texels) { m_nShadowMapResolution = texels; }
    int GetShadowMapResolution() const { return m_nShadowMapResolution; }

    // Makes the shadow-map render-target textures and their shaders at the
    // shadow-map resolution. Stand-in: counts the call and keeps the resolution.
    void LoadShadowMapShaders()
    {
        GUARD_BEGIN("cLightEngine::LoadShadowMapShaders");
        ++m_nLoadCalls;
        m_nLoadedResolution = m_nShadowMapResolution;
        GUARD_END;
    }
    // Deletes what LoadShadowMapShaders made; harmless when there is
    // nothing. Stand-in: counts the call.
    void DeleteShadowMapShaders()
    {
        GUARD_BEGIN("cLightEngine::DeleteShadowMapShaders");
        ++m_nDeleteCalls;
        m_nLoadedResolution = 0;
        GUARD_END;
    }

    // The world whose level is loading (before its chunks are read); the
    // light payload of that map follows. Stand-in: counts the call and
    // keeps the world.
    void SetMap(cBspTree* world)
    {
        ++m_nSetMapCalls;
        m_pMap = world;
    }
    cBspTree* GetMap() const { return m_pMap; }
    // Releases what the engine holds for the level (the world is being
    // freed). Stand-in: counts the call and forgets the world.
    void Free()
    {
        ++m_nFreeCalls;
        m_pMap = nullptr;
    }

    // ---- what the stand-in recorded ----------------------------------------------------------------
    int GetSetMapCalls() const { return m_nSetMapCalls; }
    int GetFreeCalls() const { return m_nFreeCalls; }
    int GetLoadCalls() const { return m_nLoadCalls; }
    int GetDeleteCalls() const { return m_nDeleteCalls; }
    // The resolution of the shaders loaded now; 0 when none are.
    int GetLoadedResolution() const { return m_nLoadedResolution; }

protected:
    int m_nShadowMapResolution;

private:
    int m_nLoadCalls;
    int m_nDeleteCalls;
    int m_nLoadedResolution;
    int m_nSetMapCalls = 0;
    int m_nFreeCalls = 0;
    cBspTree* m_pMap = nullptr;
};

// The light engine in use; null outside InitRenderInterface .. DoneRenderInterface.
inline cLightEngine* lightEngine = nullptr;
