#pragma once
// cLightEngine: the module's light manager, reached through the global
// `lightEngine` that the render interface creates and deletes. It owns the
// static lights of the current map (read from the map's light payload), the
// 64 dynamic-light slots, the appearance styles and the shadow tables, and
// sets the lighting of one object on the renderer (EnableLights).
//
// Light payload (little-endian): ambient r, g, b, a (4 f32), u32 count n,
// then n entries {u32 type (0 point radial, 1 point spot, 3 directional),
// the light's record (light_classes.h)}. Saved light states: 5 bytes per
// static light with surface links, in light order: the style's low byte and
// the style start time as an unaligned f32.
//
// Light indices: static lights 0 .. count - 1 in payload order; GetLightState
// numbers the dynamic slots after them. The by-index operations do not check
// their index: it must lie below GetStaticLights().
#include <cstddef>
#include <cstdint>

#include "core/guard.h"
#include "math/aabb.h"
#include "math/color.h"
#include "render/render_types.h"
#include "world/light_appearance.h"
#include "world/light_classes.h"

class cBspTree;
class cObjEntity;
class cRenderCamera;

enum
{
    LIGHT_DYNAMIC_SLOTS = 64,
    LIGHT_RENDER_RECORDS = 4,
    LIGHT_STATE_SIZE = 5,
    LIGHT_PAYLOAD_HEADER = 20,
    LIGHT_RECORD_DIRECTIONAL = 3,   // render light record kind
    LIGHT_SHADOW_RECORDS = 32,
};

// One light set for an object: what GetLight hands the model drawing.
struct tLightRecord
{
    int32_t kind;   // 0, 1 point lights, 3 directional
    float shadowLength;
    tVect3 lineStart;
    tVect3 position;
    tRenderLight light;
    float intensity;
    int32_t tag;
};

class cLightEngine
{
public:
    // Ambient 0.5, packed ambient 0x00FFFFFF, shadow maps of 64 texels; the
    // appearance with its built-in styles and the 64 dynamic lights.
    cLightEngine();
    // Deletes the shadow-map shaders, the dynamic lights, the appearance and
    // the static lights.
    virtual ~cLightEngine();
    cLightEngine(const cLightEngine&) = delete;
    cLightEngine& operator=(const cLightEngine&) = delete;

    // ---- maps --------------------------------------------------------------------------------------
    // The world whose level is loading (before its chunks are read): ambient
    // back to 0.5, static, directional and dynamic counts to 0. Lights still
    // held are released.
    void SetMap(cBspTree* world);
    cBspTree* GetMap() const { return m_pMap; }
    // Deletes the static lights; counts to 0.
    void Free();
    // Reads a light payload of `size` bytes (the map's LIGHT block) at time
    // 18000, switching lights with links to the opposite of their stored on
    // word and applying their styles. Bad data stops the reading at the first
    // fault with a log line on channel 24, keeping the lights read so far:
    // 1 when the whole payload was read.
    int Load(const unsigned char* payload, int size);
    // Writes the payload: exactly GetSize() - 4 bytes.
    void Save(unsigned char* out);
    // 24 + the entries' sizes (4 more than Save writes, as stored sizes of
    // this block have always been).
    int GetSize();

    // ---- static lights by index ----------------------------------------------------------------------
    void TurnOn(int i);
    void TurnOff(int i);
    void Toggle(int i);
    int IsOn(int i);
    int GetStyle(int i);
    // Ignored unless 0 <= style <= the number of styles (a style equal to the
    // count is accepted); else the style starts now and is applied.
    void SetAppearance(int i, int style);
    // Applies the light's style at the current time (nothing for fixed lights).
    void UpdateStaticLight(int i);
    // 1 for -1; a dynamic slot's on field past the static lights.
    int GetLightState(int i);
    cBaseStaticLight* GetStaticLight(int i) { return m_ppStatic[i]; }
    cDynamicLight* GetDynamicLight(int slot) { return m_pDynamic[slot]; }

    // ---- saved light states ----------------------------------------------------------------------------
    int GetLightsStatesSize();
    // Allocates (tracked) and fills the states; the caller frees out.
    void GetLightsStates(unsigned char*& out);
    // Reads GetLightsStatesSize() bytes.
    void SetLightsStates(const unsigned char* in);
    // The same, refusing (0, logged) a buffer shorter than the states of the
    // current lights; styles SetAppearance would refuse are skipped.
    int SetLightsStates(const unsigned char* in, size_t size);
    // Every static light back to its stored style, started at 0.
    void ResetLights();

    // ---- appearances -------------------------------------------------------------------------------------
    int LoadApperanceScript(char* file);
    // The style's kind, -1 outside the defined styles.
    int GetAppearanceStyle(int style);
    int GetAppearanceStyle(int a, int b);
    cLightAppearance* GetAppearance() { return m_pAppearance; }

    // ---- object lighting -------------------------------------------------------------------------------
    // Sets the renderer's lighting for an object in box: light 0 of the map
    // (scaled by the terrain's direction map under the box centre) into slot
    // 0 with the ambient, or lighting off with ambient 0x00FFFFFF when vertex
    // lighting is off or the map has no directional light.
    void EnableLights(tAABB& box, unsigned ambient);
    void EnableLights(tAABB& box) { EnableLights(box, GetAmbient()); }
    int GetLightsCount() const { return m_nRenderLights; }
    // Copies record i's hardware light and tag; draws its debug line when
    // m_bDrawVertexLights is set.
    void GetLight(int i, tRenderLight& light, int& tag);

    // ---- accessors -----------------------------------------------------------------------------------
    void SetTime(float time) { m_fTime = time; }
    float GetTime() const { return m_fTime; }
    unsigned GetAmbient() const { return m_nAmbient; }
    const tColor& GetAmbientColour() const { return m_ambient; }
    int GetStaticLights() const { return m_nStatic; }
    int GetDirectionalLights() const { return m_nDirectional; }
    int GetDynamicLights() const { return m_nDynamic; }
    void SetDynamicLightsState(int state) { m_nDynamicState = state; }
    int GetDynamicLightsState() const { return m_nDynamicState; }
    void SetDynamicLightDecalShader(int shader) { m_nDynamicShader = shader; }
    int GetDynamicLightDecalShader() const { return m_nDynamicShader; }
    void SetDynamicLightDecalShader(int slot, int shader) { m_pDynamic[slot]->m_nDecalShader = shader; }
    static void EnableDrawVertexLight(int on) { m_bDrawVertexLights = on; }
    static int IsDrawVertexLightEnabled() { return m_bDrawVertexLights; }
    void SetRenderIntoShadowShader(int shader) { m_nRenderIntoShadow = shader; }
    int GetRenderIntoShadowShader() const { return m_nRenderIntoShadow; }
    int GetFirstShadowShader() const { return m_shadowShaders[0]; }
    // Integer distance estimate: dx + dy - min(dx, dy) / 2.
    static int FastDist(int x0, int y0, int x1, int y1);

    // Width and height of the shadow-map textures, in texels; set before
    // LoadShadowMapShaders.
    void SetShadowMapResolution(int texels) { m_nShadowMapResolution = texels; }
    int GetShadowMapResolution() const { return m_nShadowMapResolution; }
    // Makes the 32 shadow-map render-target textures and their shaders
    // "RenderIn2Shader0".."31" at the shadow-map resolution through the
    // shader manager (nothing without one); a shader that cannot be made
    // stays -1.
    void LoadShadowMapShaders();
    // Deletes what LoadShadowMapShaders made; harmless when there is nothing.
    void DeleteShadowMapShaders();

    // ---- dynamic lights (light_dynamic.cpp) ----------------------------------------------------------
    // Slots are taken anew every frame: ReleaseAllDynamicLights frees all of
    // them (the world's Draw does it first), AddDynamicLight takes the next
    // one (type 0 point, any other spot) or answers -1 when all 64 are taken.
    void ReleaseAllDynamicLights();
    int AddDynamicLight(int type);
    // A point light: the cube of half size radius about pos is its bound and
    // query box; the world's surfaces lit from pos in it are listed (at most
    // 512). The slot is not checked.
    void SetDynamicLight(int slot, tVect3& pos, float radius, tColor& colour);
    // A spot light (angles in degrees, outer added to inner): a world ray
    // (mask 0x107AB7) along dir over range centres the lit disc at the hit,
    // or at range when nothing is hit; the disc's radius is the distance
    // times tan(inner + outer).
    void SetDynamicLight(int slot, tVect3& pos, float range, tColor& colour, tVect3& dir, float inner, float outer);
    // The slot's light pass (COLOR vertices, the engine-wide decal shader):
    // nothing when its query box lies outside the camera's frustum. A
    // surface with more vertices than the pass buffer is sent in pieces.
    void DrawDynamicLight(int slot);
    int GetDynamicLightSurfCount(int slot) const { return m_dynSurfCount[slot]; }
    const int* GetDynamicLightSurfs(int slot) const { return m_dynSurfs[slot]; }
    // ---- shadows (light_shadows.cpp) ------------------------------------------------------------------
    // Shadow records and shaders handed out this frame back to none (the
    // world's Draw does it first).
    void ReleaseAllShadowShaders();
    // The next shadow-map shader of the frame; -1 unless "r_shadow" is 2 or
    // 3, or when all 32 are used.
    int GetShadowShader();
    // Reserves a shadow record for a caster's box with a shader per render
    // light record (as the last EnableLights left them): its index, or -1
    // without shadow maps, without lights, with 32 records taken, or when a
    // single light gets no shader. A record that runs out of shaders keeps
    // the lights it got.
    int GetShadowsOnBound(tAABB& box);
    int GetNumShadows(int record) const { return m_shadowRecords[record].numLights; }
    int GetShadowShader(int record, int k) const { return m_shadowRecords[record].shader[k]; }
    // Places the parallel camera that renders light k of the record into its shadow map.
    void SetShadowDrawCamera(int record, int k, cRenderCamera& camera);
    // Projects the record's shadow maps onto the world below the caster (in
    // mode 3 also onto nearby static models and entities, never the caster).
    void DrawShadowsOnBound(int record, cObjEntity* caster);
    // A dark blob under the box on the surfaces that are not near vertical.
    void DrawShadowSimpleOnBound(tAABB& box);
    // Leaf callback of the receivers' gathering; always 1.
    static int GatherModelsAndEntsLeafCallBack(int leaf, void* context);
    // The shadow-map mode in force: "r_shadow" (1 without a render interface).
    static int GetShadowMode();

    // Receivers farther along the view than this get no shadow; casters fade out over its last 5 units.
    static inline float m_fShadowDist = 10.0f;
    enum { LIGHT_SHADOW_STASH = 16, LIGHT_SHADOW_LIGHTS = 4 };
    static inline uint16_t m_shadowedModelsStash[LIGHT_SHADOW_STASH] = {};
    static inline int m_nNumShadowedModels = 0;
    static inline cObjEntity* m_shadowedEntsStash[LIGHT_SHADOW_STASH] = {};
    static inline int m_nNumShadowedEnts = 0;
    struct tShadowRecord
    {
        int numLights;
        int shader[LIGHT_SHADOW_LIGHTS];
        int kind[LIGHT_SHADOW_LIGHTS];
        tVect3 position[LIGHT_SHADOW_LIGHTS];
        float shadowLength[LIGHT_SHADOW_LIGHTS];
        tVect3 direction[LIGHT_SHADOW_LIGHTS];
        tAABB box;
    };
    int GetNumShadowRecords() const { return m_nShadowRecords; }
    const tShadowRecord& GetShadowRecord(int i) const { return m_shadowRecords[i]; }
    // The shader of shadow map i (-1 when not loaded).
    int GetShadowMapShader(int i) const { return m_shadowShaders[i]; }
    // Render light records as EnableLights leaves them (tests and hosts
    // with lights of their own).
    void SetRenderLight(int i, const tLightRecord& record) { m_renderLights[i] = record; }
    void SetRenderLightsCount(int n) { m_nRenderLights = n; }

    // ---- call counts (diagnostics read by the tests) ----
    int GetSetMapCalls() const { return m_nSetMapCalls; }
    int GetFreeCalls() const { return m_nFreeCalls; }
    int GetLoadCalls() const { return m_nLoadCalls; }
    int GetDeleteCalls() const { return m_nDeleteCalls; }
    // The resolution of the shaders loaded now; 0 when none are.
    int GetLoadedResolution() const { return m_nLoadedResolution; }

    static inline int m_bUseVertexLight = 1;
    static inline int m_bDrawVertexLights = 0;

protected:
    int m_nShadowMapResolution;

private:
    tColor m_ambient;
    unsigned m_nAmbient;
    cLightAppearance* m_pAppearance;
    cBaseStaticLight** m_ppStatic;
    int m_nStatic;
    int m_nDirectional;
    float m_fTime;
    cDynamicLight* m_pDynamic[LIGHT_DYNAMIC_SLOTS];
    int m_nDynamic;
    int m_nDynamicState;
    int m_nDynamicShader;
    tLightRecord m_renderLights[LIGHT_RENDER_RECORDS];
    int m_nRenderLights;
    int m_shadowShaders[LIGHT_SHADOW_RECORDS];
    int m_nRenderIntoShadow;
    cBspTree* m_pMap;

    int m_nLoadCalls;
    int m_nDeleteCalls;
    int m_nLoadedResolution;
    int m_nSetMapCalls;
    int m_nFreeCalls;

    // Dynamic lights: per slot the lit surfaces; the pass buffers.
    enum
    {
        LIGHT_DYNAMIC_SURFS = 512,
        LIGHT_PASS_VERTS = 128,
        LIGHT_PASS_TER_INDICES = 256,
        LIGHT_BLOB_SURFS = 64,
        LIGHT_BLOB_VERTS = 64,
    };
    int m_dynSurfs[LIGHT_DYNAMIC_SLOTS][LIGHT_DYNAMIC_SURFS];
    int m_dynSurfCount[LIGHT_DYNAMIC_SLOTS];
    tVXColor m_passVerts[LIGHT_PASS_VERTS];
    uint16_t m_passIndices[LIGHT_PASS_VERTS];
    tVect3 m_passTerVerts[LIGHT_PASS_VERTS];
    uint16_t m_passTerIndices[LIGHT_PASS_TER_INDICES];
    // Shadow records and shaders handed out this frame.
    int m_nShadowRecords = 0;
    int m_nShadowShadersUsed = 0;
    tShadowRecord m_shadowRecords[LIGHT_SHADOW_RECORDS] = {};
    // The projection of light k of a record onto the world: matrix and shader updates, receivers.
    void DrawShadowLight(const tShadowRecord& r, int k, cObjEntity* caster, float opacity);
    void DrawDynamicLightSurface(const cDynamicLight& light, int surface);
    void DrawDynamicLightTerrain(const cDynamicLight& light);

    void ReleaseLights();
    cBaseStaticLight* ReadEntry(const unsigned char* p, int left, int index, int& used);
};

// The light engine in use; null outside InitRenderInterface .. DoneRenderInterface.
inline cLightEngine* lightEngine = nullptr;

// The terrain's direction-map value under (x, z) of map in f: 1 when the map
// has a terrain with a direction map, else 0 (f untouched).
int LightDirMapAt(cBspTree* map, float x, float z, float& f);

// Factory functions: tracked allocation and the default constructor (null
// when the allocation fails); the delete functions accept null.
cLightEngine* InstanceCLightEngine();
void DeleteCLightEngine(cLightEngine* p);
cBaseLight* InstanceCBaseLight();
void DeleteCBaseLight(cBaseLight* p);
cBaseStaticLight* InstanceCBaseStaticLight();
void DeleteCBaseStaticLight(cBaseStaticLight* p);
cDirectionalLight* InstanceCDirectionalLight();
void DeleteCDirectionalLight(cDirectionalLight* p);
cPointRadialLight* InstanceCPointRadialLight();
void DeleteCPointRadialLight(cPointRadialLight* p);
cPointSpotLight* InstanceCPointSpotLight();
void DeleteCPointSpotLight(cPointSpotLight* p);
cDynamicLight* InstanceCDynamicLight();
void DeleteCDynamicLight(cDynamicLight* p);
cLightAppearance* InstanceCLightAppearance();
void DeleteCLightAppearance(cLightAppearance* p);
