// The light engine: static lights of the map, their switching and styles,
// the saved light states and the lighting of one object.
#include "world/light_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "io/stream_endian.h"
#include "render/render.h"
#include "render/shader_manager.h"
#include "world/bsp_tree.h"

namespace
{

// Time at which loading and resetting evaluate styles: long after any start,
// so a one-shot style shows its last step.
constexpr float kSettledTime = 18000.0f;

// Result is 0xAARRGGBB, the order in which EnableLights takes the ambient apart again: red from
// bit 16, green from bit 8, blue from bit 0.
unsigned PackColour(const tColor& c)
{
    return LightColourByte(c.a) << 24 | LightColourByte(c.r) << 16 | LightColourByte(c.g) << 8 | LightColourByte(c.b);
}

// Bytes a record of this type needs beyond the base record and its links. Radial lights need none;
// an unknown type also gives 0, but ReadEntry has refused it before asking.
int ExtraSize(uint32_t type)
{
    return type == LIGHT_POINT_SPOT ? LIGHT_SPOT_EXTRA : type == LIGHT_DIRECTIONAL ? LIGHT_DIRECTIONAL_EXTRA : 0;
}

}   // namespace

cLightEngine::cLightEngine()
    : m_nShadowMapResolution(64), m_ambient(0.5f, 0.5f, 0.5f, 0.5f), m_nAmbient(0x00FFFFFF), m_pAppearance(nullptr),
      m_ppStatic(nullptr), m_nStatic(0), m_nDirectional(0), m_fTime(0.0f), m_pDynamic(), m_nDynamic(0),
      m_nDynamicState(1), m_nDynamicShader(-1), m_renderLights(), m_nRenderLights(0), m_nRenderIntoShadow(-1),
      m_pMap(nullptr), m_nLoadCalls(0), m_nDeleteCalls(0), m_nLoadedResolution(0), m_nSetMapCalls(0), m_nFreeCalls(0)
{
    GUARD_BEGIN("cLightEngine::cLightEngine");
    // -1 marks a slot without a shader. DeleteShadowMapShaders tests for it, so the slots must
    // hold it even if no shader is ever loaded.
    for (int& s : m_shadowShaders)
        s = -1;
    memset(m_dynSurfCount, 0, sizeof(m_dynSurfCount));
    m_pAppearance = snew<cLightAppearance>();
    // The slot objects live as long as the engine. Releasing dynamic lights only sets m_nDynamic
    // back to 0, so slot pointers stay valid across maps.
    for (cDynamicLight*& d : m_pDynamic)
        d = snew<cDynamicLight>();
    m_pAppearance->LoadBuffer(const_cast<char*>(g_szLightAppearanceBuiltIn));
    GUARD_END;
}

cLightEngine::~cLightEngine()
{
    GUARD_BEGIN("cLightEngine::~cLightEngine");
    // The shader manager may already be gone at this point; the call checks for it and then only
    // clears the slots.
    DeleteShadowMapShaders();
    for (cDynamicLight*& d : m_pDynamic)
        quietsdelete(d);
    quietsdelete(m_pAppearance);
    Free();
    GUARD_END;
}

// ---- maps --------------------------------------------------------------------------------------

void cLightEngine::SetMap(cBspTree* world)
{
    GUARD_BEGIN("cLightEngine::SetMap");
    ++m_nSetMapCalls;
    // Lights of an earlier map would keep pointing at its world.
    ReleaseLights();
    m_ambient = tColor(0.5f, 0.5f, 0.5f, 0.5f);
    m_nDynamic = 0;
    // Has to be set before Load: ReadEntry checks surface links against this map and hands it to
    // the lights it makes.
    m_pMap = world;
    GUARD_END;
}

void cLightEngine::Free()
{
    GUARD_BEGIN("cLightEngine::Free");
    ++m_nFreeCalls;
    ReleaseLights();
    GUARD_END;
}

// Shared by SetMap, Free and Load. The array pointer goes back to null and the counts to 0, so
// calling it again, or before anything was loaded, does no harm.
void cLightEngine::ReleaseLights()
{
    GUARD_BEGIN("cLightEngine::ReleaseLights");
    if (m_ppStatic)
    {
        // Runs to m_nStatic, not to the allocated length: after a Load that stopped early the
        // remaining slots were never filled and must not be deleted.
        for (int i = 0; i < m_nStatic; ++i)
            sdelete(m_ppStatic[i]);
        cDebugSystem::SafeFree(m_ppStatic);
        m_ppStatic = nullptr;
    }
    m_nStatic = m_nDirectional = m_nDynamic = 0;
    GUARD_END;
}

// Reads one entry, with p at its type word and left bytes up to the end of the payload. Everything
// is checked before a light is created, because the light's own Load receives only a pointer and
// cannot tell where the data ends. Returns a light the caller owns and sets used to the entry's
// length; on null, used is left alone.
cBaseStaticLight* cLightEngine::ReadEntry(const unsigned char* p, int left, int index, int& used)
{
    GUARD_BEGIN("cLightEngine::ReadEntry");
    // Smallest possible entry. The surface links are read from directly behind these bytes for all
    // three types, so this is also their offset.
    const int least = 4 + LIGHT_BASE_RECORD_SIZE + 4;
    if (left < least)
    {
        cDebugSystem::SendToLog(CH_LIGHTENGINE, "ERROR: light %d: record cut short (%d bytes left)\n", index, left);
        return nullptr;
    }
    const uint32_t type = LoadLE32(p);
    if (type != LIGHT_POINT_RADIAL && type != LIGHT_POINT_SPOT && type != LIGHT_DIRECTIONAL)
    {
        cDebugSystem::SendToLog(CH_LIGHTENGINE, "ERROR: light %d: unknown light type %u\n", index, type);
        return nullptr;
    }
    const uint32_t links = LoadLE32(p + 4 + LIGHT_LINK_COUNT_OFFSET);
    const int room = left - least - ExtraSize(type);
    // The link count comes from the data and may be as large as 4294967295, so room is divided
    // instead of multiplying links, which could wrap round. A negative room has to be caught
    // first, since cast to unsigned it would look huge.
    if (room < 0 || links > uint32_t(room / LIGHT_LINK_SIZE))
    {
        cDebugSystem::SendToLog(CH_LIGHTENGINE, "ERROR: light %d: %u surface links do not fit in %d bytes\n", index,
                                links, left);
        return nullptr;
    }
    const int surfaces = m_pMap ? m_pMap->GetSurfCount() : 0;
    const unsigned char* l = p + least;
    for (uint32_t k = 0; k < links; ++k, l += LIGHT_LINK_SIZE)
    {
        const uint32_t s = LoadLE32(l), bit = LoadLE32(l + 4);
        // Without a map the surface number cannot be checked, only the bit. The comparison is
        // unsigned, so a stored -1 counts as 4294967295 and is refused as well.
        if ((m_pMap && s >= uint32_t(surfaces)) || bit >= LIGHT_STATE_BITS)
        {
            cDebugSystem::SendToLog(CH_LIGHTENGINE, "ERROR: light %d: bad surface link %u (surface %u, bit %u)\n",
                                    index, k, s, bit);
            return nullptr;
        }
    }
    cBaseStaticLight* light;
    if (type == LIGHT_POINT_RADIAL)
        light = snew<cPointRadialLight>();
    else if (type == LIGHT_POINT_SPOT)
        light = snew<cPointSpotLight>();
    else
        light = snew<cDirectionalLight>();
    light->SetMap(m_pMap);
    light->Load(const_cast<unsigned char*>(p + 4));
    // The light's size leaves out the type word, hence the 4, as in Save. Load steps by this
    // amount to reach the next entry.
    used = 4 + light->GetSize();
    return light;
    GUARD_END;
}

// The old lights go first, so even a refused payload leaves the engine without static lights. The
// clock stands at kSettledTime while entries are read, and both ways out must put it back to 0.
int cLightEngine::Load(const unsigned char* payload, int size)
{
    GUARD_BEGIN("cLightEngine::Load");
    ReleaseLights();
    m_fTime = kSettledTime;
    int whole = 1;
    if (!payload || size < LIGHT_PAYLOAD_HEADER)
    {
        cDebugSystem::SendToLog(CH_LIGHTENGINE, "ERROR: light block of %d bytes is too short\n", size);
        m_fTime = 0.0f;
        return 0;
    }
    m_ambient = tColor(LoadLEFloat(payload), LoadLEFloat(payload + 4), LoadLEFloat(payload + 8),
                       LoadLEFloat(payload + 12));
    m_nAmbient = PackColour(m_ambient);
    const uint32_t count = LoadLE32(payload + 16);
    // No entry is shorter than its type word and a record without links.
    const uint32_t fit = uint32_t((size - LIGHT_PAYLOAD_HEADER) / (4 + LIGHT_BASE_RECORD_SIZE + 4));
    // Bounds the allocation by what the payload can hold. If count says 4 billion and the bytes
    // suffice for 10 entries at most, 10 pointers are allocated and entry 10 ends the loop as cut
    // short.
    const uint32_t slots = std::min(count, fit);
    if (slots)
        m_ppStatic = static_cast<cBaseStaticLight**>(cDebugSystem::SafeMalloc(sizeof(cBaseStaticLight*) * slots));
    int at = LIGHT_PAYLOAD_HEADER;
    for (uint32_t i = 0; i < count; ++i)
    {
        int used = 0;
        cBaseStaticLight* light = i < slots ? ReadEntry(payload + at, size - at, int(i), used) : nullptr;
        if (!light)
        {
            // ReadEntry logs its own reason for a null; an entry beyond the slots never got that
            // far and needs its line here.
            if (i >= slots)
                cDebugSystem::SendToLog(CH_LIGHTENGINE, "ERROR: light %u: record cut short (%d bytes left)\n", i,
                                        size - at);
            cDebugSystem::SendToLog(CH_LIGHTENGINE, "ERROR: light block: %d of %u lights read\n", m_nStatic, count);
            whole = 0;
            break;
        }
        // The first failure ends the loop, so m_nStatic equals i before this line and the light
        // lands at its payload index, where UpdateStaticLight(i) below looks it up.
        m_ppStatic[m_nStatic++] = light;
        if (light->m_nType == LIGHT_DIRECTIONAL)
            ++m_nDirectional;
        // A light without links affects no surfaces: it is simply marked as on, its style is not
        // applied here, and the saved light states leave it out.
        if (!light->m_nLinks)
            light->m_nOn = 1;
        else
        {
            if (light->m_nStoredOn)
                light->TurnOff();
            else
                light->TurnOn();
            // Evaluated at kSettledTime. A style that yields the other state switches the light
            // again, overruling the call just made.
            UpdateStaticLight(int(i));
        }
        at += used;
    }
    m_fTime = 0.0f;
    return whole;
    GUARD_END;
}

// Mirrors the layout Load reads. The ambient is written from the float colour, not from the packed
// one, so saving does not round it to bytes.
void cLightEngine::Save(unsigned char* out)
{
    GUARD_BEGIN("cLightEngine::Save");
    StoreLEFloat(out, m_ambient.r);
    StoreLEFloat(out + 4, m_ambient.g);
    StoreLEFloat(out + 8, m_ambient.b);
    StoreLEFloat(out + 12, m_ambient.a);
    StoreLE32(out + 16, uint32_t(m_nStatic));
    unsigned char* p = out + LIGHT_PAYLOAD_HEADER;
    for (int i = 0; i < m_nStatic; ++i)
    {
        StoreLE32(p, uint32_t(m_ppStatic[i]->m_nType));
        m_ppStatic[i]->Save(p + 4);
        p += 4 + m_ppStatic[i]->GetSize();
    }
    GUARD_END;
}

int cLightEngine::GetSize()
{
    GUARD_BEGIN("cLightEngine::GetSize");
    int size = LIGHT_PAYLOAD_HEADER + 4;
    for (int i = 0; i < m_nStatic; ++i)
        size += 4 + m_ppStatic[i]->GetSize();
    return size;
    GUARD_END;
}

// ---- static lights by index --------------------------------------------------------------------

void cLightEngine::TurnOn(int i)
{
    GUARD_BEGIN("cLightEngine::TurnOn");
    m_ppStatic[i]->TurnOn();
    GUARD_END;
}

void cLightEngine::TurnOff(int i)
{
    GUARD_BEGIN("cLightEngine::TurnOff");
    m_ppStatic[i]->TurnOff();
    GUARD_END;
}

void cLightEngine::Toggle(int i)
{
    GUARD_BEGIN("cLightEngine::Toggle");
    m_ppStatic[i]->Toggle();
    GUARD_END;
}

int cLightEngine::IsOn(int i)
{
    GUARD_BEGIN("cLightEngine::IsOn");
    return m_ppStatic[i]->IsOn();
    GUARD_END;
}

int cLightEngine::GetStyle(int i)
{
    GUARD_BEGIN("cLightEngine::GetStyle");
    return m_ppStatic[i]->m_nStyle;
    GUARD_END;
}

void cLightEngine::SetAppearance(int i, int style)
{
    GUARD_BEGIN("cLightEngine::SetAppearance");
    if (style < 0 || style > m_pAppearance->GetCount())
        return;
    // The current time serves as the start, and the update that follows uses the same time, so the
    // light shows the beginning of the new style at once.
    m_ppStatic[i]->SetAppearance(style, m_fTime);
    UpdateStaticLight(i);
    GUARD_END;
}

void cLightEngine::UpdateStaticLight(int i)
{
    GUARD_BEGIN("cLightEngine::UpdateStaticLight");
    cBaseStaticLight* light = m_ppStatic[i];
    if (!light->m_nSwitchMode)
        return;
    // Styles live in a fixed table of 32 slots; a style past it has nothing
    // to say (the accepted style equal to the count reads a cleared slot).
    if (light->m_nStyle < 0 || light->m_nStyle >= LIGHT_APPEARANCE_SLOTS)
        return;
    // The style works on a copy of the on field. A difference is then carried out through Toggle,
    // so the light does its own switching work; writing the field directly would bypass that.
    int state = light->m_nOn;
    m_pAppearance->UpdateParams(light->m_nStyle, m_fTime, light->m_fStyleStart, light->m_colour, state);
    if (state != light->m_nOn)
        light->Toggle();
    GUARD_END;
}

int cLightEngine::GetLightState(int i)
{
    GUARD_BEGIN("cLightEngine::GetLightState");
    if (i == -1)
        return 1;
    // With 10 static lights, index 12 reads dynamic slot 2. The slot is not compared with
    // m_nDynamic.
    if (i >= m_nStatic)
        return m_pDynamic[i - m_nStatic]->m_nOn;
    return m_ppStatic[i]->IsOn();
    GUARD_END;
}

// ---- saved light states ------------------------------------------------------------------------

int cLightEngine::GetLightsStatesSize()
{
    GUARD_BEGIN("cLightEngine::GetLightsStatesSize");
    int n = 0;
    // The same m_nLinks test decides which lights GetLightsStates writes and SetLightsStates
    // reads; the three must agree or the states shift. Three linked lights give 15 bytes.
    for (int i = 0; i < m_nStatic; ++i)
        if (m_ppStatic[i]->m_nLinks)
            ++n;
    return LIGHT_STATE_SIZE * n;
    GUARD_END;
}

void cLightEngine::GetLightsStates(unsigned char*& out)
{
    GUARD_BEGIN("cLightEngine::GetLightsStates");
    // Asks for at least 1 byte, so a map without linked lights does not lead to an allocation of
    // size 0.
    out = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(size_t(std::max(GetLightsStatesSize(), 1))));
    unsigned char* p = out;
    for (int i = 0; i < m_nStatic; ++i)
    {
        const cBaseStaticLight* light = m_ppStatic[i];
        if (!light->m_nLinks)
            continue;
        p[0] = uint8_t(light->m_nStyle);
        StoreLEFloat(p + 1, light->m_fStyleStart);
        p += LIGHT_STATE_SIZE;
    }
    GUARD_END;
}

void cLightEngine::SetLightsStates(const unsigned char* in)
{
    GUARD_BEGIN("cLightEngine::SetLightsStates");
    // The size passed is the size needed, so the length check cannot fail here and only a null
    // buffer can be refused. The caller must make sure the buffer is long enough.
    SetLightsStates(in, size_t(GetLightsStatesSize()));
    GUARD_END;
}

int cLightEngine::SetLightsStates(const unsigned char* in, size_t size)
{
    GUARD_BEGIN("cLightEngine::SetLightsStates");
    const size_t need = size_t(GetLightsStatesSize());
    // Checked before any light is touched, so a refused buffer leaves all lights as they were.
    // Null is accepted when no light has links, as nothing is read then.
    if ((!in && need) || size < need)
    {
        cDebugSystem::SendToLog(CH_LIGHTENGINE, "ERROR: light states: %zu bytes given, %zu needed\n", size, need);
        return 0;
    }
    const unsigned char* p = in;
    for (int i = 0; i < m_nStatic; ++i)
    {
        cBaseStaticLight* light = m_ppStatic[i];
        if (!light->m_nLinks)
            continue;
        const int style = p[0];
        const float start = LoadLEFloat(p + 1);
        // Advances before the style is judged: a skipped style must still use up its 5 bytes, or
        // the following lights would read the wrong state.
        p += LIGHT_STATE_SIZE;
        if (style > m_pAppearance->GetCount())
            continue;
        // Goes to the light directly because the engine's SetAppearance would restart the style
        // now, losing the saved start. The update then evaluates it at m_fTime, so the clock
        // should be set before the states are restored.
        light->SetAppearance(style, start);
        UpdateStaticLight(i);
    }
    return 1;
    GUARD_END;
}

void cLightEngine::ResetLights()
{
    GUARD_BEGIN("cLightEngine::ResetLights");
    // Styles start at 0 and are evaluated at 18000, which gives their settled look. The clock then
    // returns to 0, so later updates count from the same start.
    m_fTime = kSettledTime;
    for (int i = 0; i < m_nStatic; ++i)
    {
        m_ppStatic[i]->SetAppearance(m_ppStatic[i]->m_nStoredStyle, 0.0f);
        UpdateStaticLight(i);
    }
    m_fTime = 0.0f;
    m_nDynamic = 0;
    GUARD_END;
}

// ---- appearances -------------------------------------------------------------------------------

int cLightEngine::LoadApperanceScript(char* file)
{
    GUARD_BEGIN("cLightEngine::LoadApperanceScript");
    return m_pAppearance->LoadScript(file);
    GUARD_END;
}

int cLightEngine::GetAppearanceStyle(int style)
{
    GUARD_BEGIN("cLightEngine::GetAppearanceStyle");
    // Stricter than SetAppearance: a style equal to the count is accepted there but has no kind
    // here.
    if (style < 0 || style >= m_pAppearance->GetCount())
        return -1;
    return m_pAppearance->GetStyle(style);
    GUARD_END;
}

int cLightEngine::GetAppearanceStyle(int a, int b)
{
    GUARD_BEGIN("cLightEngine::GetAppearanceStyle");
    const int n = m_pAppearance->GetCount();
    if (a < 0 || a >= n || b < 0 || b >= n)
        return -1;
    return m_pAppearance->GetStyle(a, b);
    GUARD_END;
}

// ---- object lighting ---------------------------------------------------------------------------

void cLightEngine::EnableLights(tAABB& box, unsigned ambient)
{
    GUARD_BEGIN("cLightEngine::EnableLights");
    if (!render)
        return;
    // The ambient argument is ignored in this case: full white with no lights applied.
    if (!m_bUseVertexLight || !m_nDirectional || !m_nStatic)
    {
        render->SetAmbient(0x00FFFFFFu);
        render->ApplyLights(0);
        return;
    }
    tRenderLight light;
    m_ppStatic[0]->GetLight(light);
    float f;
    // Looks up the box centre on the ground plane, so the height plays no part. f is set only when
    // the call succeeds and must not be read otherwise.
    if (LightDirMapAt(m_pMap, (box.min.x + box.max.x) * 0.5f, (box.min.z + box.max.z) * 0.5f, f))
    {
        light.diffuse.r *= f;
        light.diffuse.g *= f;
        light.diffuse.b *= f;
        // Halves the channel, then multiplies by 1 + f, so the ambient falls to about half where f
        // is 0, while the diffuse light falls to nothing. For 200, f = 0.5 gives 100 * 1.5 = 150.
        // The halving drops the lowest bit: 255 at f = 1 becomes 254.
        auto scale = [f](unsigned c) { return unsigned(float(c >> 1) * (1.0f + f)) & 0xFF; };
        ambient = scale((ambient >> 16) & 0xFF) << 16 | scale((ambient >> 8) & 0xFF) << 8 | scale(ambient & 0xFF);
    }
    render->SetAmbient(ambient);
    render->SetLight(0, light);
    render->ApplyLights(1);
    m_nRenderLights = 1;
    // Cleared first, so the tag and shadow length are 0 and not left over from an earlier object.
    // GetShadowsOnBound works from these records, so EnableLights has to run for the object before
    // it.
    m_renderLights[0] = tLightRecord{};
    m_renderLights[0].kind = LIGHT_RECORD_DIRECTIONAL;
    m_renderLights[0].intensity = 1.0f;
    m_renderLights[0].light = light;
    GUARD_END;
}

void cLightEngine::GetLight(int i, tRenderLight& light, int& tag)
{
    GUARD_BEGIN("cLightEngine::GetLight");
    // The index is not checked; it should lie below GetLightsCount(), as records past that may be
    // stale.
    const tLightRecord& r = m_renderLights[i];
    light = r.light;
    tag = r.tag;
    if (m_bDrawVertexLights && render)
        render->DrawLine3D(r.lineStart, r.position, 0xFFFFFFFF);
    GUARD_END;
}

// From (0, 0) to (3, 4) this gives 3 + 4 - 1 = 6, where the true distance is 5. The differences
// are taken in 64 bits, as two far apart int coordinates could overflow 32.
int cLightEngine::FastDist(int x0, int y0, int x1, int y1)
{
    const int64_t dx = std::abs(int64_t(x1) - x0), dy = std::abs(int64_t(y1) - y0);
    return int(dx + dy - (std::min(dx, dy) >> 1));
}

// ---- shadow maps ---------------------------------------------------------------------------------

void cLightEngine::LoadShadowMapShaders()
{
    GUARD_BEGIN("cLightEngine::LoadShadowMapShaders");
    ++m_nLoadCalls;
    m_nLoadedResolution = m_nShadowMapResolution;
    if (!shaderManager)
        return;
    const int r = m_nShadowMapResolution;
    for (int i = 0; i < LIGHT_SHADOW_RECORDS; ++i)
    {
        char texture[160], script[1024], name[32];
        // This whole description becomes the texture name inside the script below, which is how
        // the shader gets its render target at the chosen size.
        snprintf(texture, sizeof(texture),
                 "* Type: TargetTexture Format: Texture Name: RenderIn2Texture%d Width: %d Height: %d", i, r, r);
        snprintf(script, sizeof(script),
                 "function RenderIn2Shader%d()BeginShader();BeginPass();Cull(SHADER_NONE);ZWriteDisable();"
                 "BeginStage();Texture(\"%s\");AlphaSource();ColorGen(SHADER_CUSTOM);NoMipMap();"
                 "ColorGen(SHADER_CUSTOM);AddressMode(SHADER_CLAMP);MappingSource(SHADER_WORLD_POS);"
                 "TextureMatrix(0,0,0,1,1,1,0,0,0);EndStage();BeginStage();"
                 "Texture(\"textures/ShdBackPrj_X5.tga\");AlphaSource();NoMipMap();AddressMode(SHADER_CLAMP);"
                 "MappingSource(SHADER_WORLD_POS);TextureMatrix(0,0,0,1,1,1,0,0,0);StageOp(SHADER_MODULATE);"
                 "EndStage();BeginBlend(SHADER_BLEND+SHADER_ALPHATEST);AlphaCompare(1);EndBlend();EndPass();"
                 "EndShader();end;",
                 i, texture);
        snprintf(name, sizeof(name), "RenderIn2Shader%d", i);
        // The script defines the function that LoadShader then asks for by name, so it must run
        // first, and the number in name must match the one in the script.
        shaderManager->ExecuteBuffer(script);
        m_shadowShaders[i] = shaderManager->LoadShader(name);
    }
    GUARD_END;
}

void cLightEngine::DeleteShadowMapShaders()
{
    GUARD_BEGIN("cLightEngine::DeleteShadowMapShaders");
    ++m_nDeleteCalls;
    m_nLoadedResolution = 0;
    for (int& s : m_shadowShaders)
    {
        if (s != -1 && shaderManager)
            shaderManager->DeleteShader(s);
        // Cleared even without a shader manager, so a second call finds nothing left to delete.
        s = -1;
    }
    GUARD_END;
}
