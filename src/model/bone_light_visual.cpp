// Visual light bones: parameters, record, clones, the per-frame visibility
// and fade, and the three drawing operations of the variants.
#include "model/bone_light_visual.h"

#include <cerrno>
#include <climits>
#include <cmath>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/text_chars.h"
#include "entity/obj_entity.h"
#include "math/constants.h"
#include "math/matrix.h"
#include "math/scalar.h"
#include "math/shapes.h"
#include "model/bone_light.h"
#include "model/bone_skeleton.h"
#include "model/model.h"
#include "model/model_file.h"
#include "model/model_util.h"
#include "platform/mm_timer.h"
#include "render/render.h"
#include "render/shader_manager.h"
#include "world/bsp_tree.h"
#include "world/ray_hit_info.h"

// Keeps the look of a light source on a bone and works out each frame how visible it is, then
// offers sprites, flare circles and a cone mesh to show it. Load and SetParam fill in the look,
// and Clone passes it on with a fresh fade. Draw, in spite of its name, renders nothing: it
// refreshes the position, direction, visibility and fade in the members. DrawCoronas,
// DrawLensFlare and DrawCone3D read that state, so Draw has to run before them in a frame. Shader
// indices are either owned or borrowed from the clone source, and one mark covers all slots.
cModelReplicator cBoneLightVisual::m_replModel("BoneLightVisual", cBoneLightVisual::CreateModel, &cBone::m_replModel);

namespace {

const float VIS_TEST_PERIOD = 0.2f;      // seconds between line-of-sight tests
const int SIGHT_FLAGS = 0x141CA3;        // what blocks the line of sight
const int SKY_RAY_FLAGS = 0x107EB7;      // what the sun's ray to the sky stops at
const float SKY_RAY_LENGTH = 1000.0f;
const float SKY_FALLBACK_DISTANCE = 250.0f;
// Half the edge of the tiny box GetBound reports when the bone's own size is to be ignored.
const float NO_BOUND_HALF_SIZE = 0.01f;

uint32_t SystemClock()
{
    return GetTickCount();
}

// One "%f" of the C scanner in the C locale: leading white space, then a
// number. 1 with *text moved past it, 0 when none was there.
int ScanFloat(const char*& text, float& out)
{
    char* end = nullptr;
    // The C locale fixes the decimal point as '.', so model text reads the same under every user
    // locale.
    const float v = CrtStrtof_l(text, &end, CLocale());
    // The end pointer stays at the start when no number was found. The output is then left alone,
    // which lets callers keep their earlier value.
    if (!end || end == text)
        return 0;
    out = v;
    text = end;
    return 1;
}

// One "%i": an integer in the base its prefix gives (0x hexadecimal, 0
// octal); values past the int range saturate.
int ScanInt(const char*& text, int& out)
{
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose: "12" gives 12, "0x10" gives 16 and "010" gives 8.
    const long v = CrtStrtol(text, &end, 0);
    if (!end || end == text)
        return 0;
    out = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
    text = end;
    return 1;
}

// A literal separator of the format: the next character must be it.
int ScanComma(const char*& text)
{
    // No white space is skipped before the comma, so "1 ,2" ends the scan at the blank, while "1,
    // 2" reads both numbers.
    if (*text != ',')
        return 0;
    ++text;
    return 1;
}

// The owner entity of the model the bone's root belongs to; null for none.
cObjEntity* RootOwner(const cBoneStatic* bone)
{
    // Each link of the chain from root to skeleton to model may be missing; a gap anywhere ends in
    // null.
    const cBoneStatic* root = bone->GetRoot();
    const cBoneSkeleton* skeleton = root ? root->GetBoneSkel() : nullptr;
    const cModel* model = skeleton ? skeleton->GetModel() : nullptr;
    return model ? model->GetOwner() : nullptr;
}

}   // namespace

// Opaque orange (1, 0.5, 0, 1) gives 0xFFFF7F00. A component above 1 spills into the byte to its
// left.
unsigned int BoneLightVisualColor(const tColor& c)
{
    GUARD_BEGIN("BoneLightVisualColor");
    // Shifts and ORs of the four integers as they are (no clamp).
    return (BoneLightColorByte(c.a) << 24) | (BoneLightColorByte(c.r) << 16) | (BoneLightColorByte(c.g) << 8) |
           BoneLightColorByte(c.b);
    GUARD_END;
}

// The factor is about 1/255, so each component lands between 0 and about 1: 0x80FF0000 gives red 1
// and alpha 0.502.
tColor BoneLightVisualColor(unsigned int argb)
{
    const float k = 0.003921569f;
    return tColor(float((argb >> 16) & 0xFF) * k, float((argb >> 8) & 0xFF) * k, float(argb & 0xFF) * k,
                  float((argb >> 24) & 0xFF) * k);
}

// ---- clock ---------------------------------------------------------------------------------------

cBoneLightVisual::tClock cBoneLightVisual::s_pClock = SystemClock;

// One clock serves all bones of this class. Each bone keeps its last tick, so after a change its
// next time step is the difference of readings from two clocks.
void cBoneLightVisual::SetClock(tClock clock)
{
    s_pClock = clock ? clock : SystemClock;
}

uint32_t cBoneLightVisual::Now()
{
    return s_pClock();
}

// ---- life ----------------------------------------------------------------------------------------

void* cBoneLightVisual::CreateModel()
{
    return ModelCreate<cBoneLightVisual>();
}

// All slots start at -1 so that ReleaseShaders can run at once, and the tick starts at the present
// so that the first Draw measures from the bone's creation.
cBoneLightVisual::cBoneLightVisual()
    : m_bSun(0),
      m_bTestVisibility(1),
      m_fFadeSpeed(8.0f),
      m_fRadiusScale(0.14f),
      m_fConeNear(0.0f),
      m_fConeFar(4.0f),
      m_fConeNearRadius(0.1f),
      m_fConeFarRadius(0.8f),
      m_nConeSegments(8),
      m_bLight(1),
      m_fLightSize(1.0f),
      m_nLightColor(0xFFFFFFFFu),
      m_vPos(nullVect),
      m_vDir(zAxis),
      m_fFade(0.0f),
      m_fFadeTarget(1.0f),
      m_fVisTimer(0.0f),
      m_bVisible(0),   // a fresh visual fades in only after a test passed
      m_nShaders{-1, -1, -1, -1},
      m_fFrameTime(0.0f),
      m_nLastTick(Now()),
      m_bSharesShaders(0)
{
}

cBoneLightVisual::~cBoneLightVisual()
{
    GUARD_BEGIN("cBoneLightVisual::~cBoneLightVisual");
    ReleaseShaders();
    GUARD_END;
}

void cBoneLightVisual::ReleaseShaders()
{
    GUARD_BEGIN("cBoneLightVisual::ReleaseShaders");
    for (int& shader : m_nShaders)
    {
        // Borrowed indices are only forgotten, since the source holds their references.
        if (shader != -1 && !m_bSharesShaders && shaderManager)
            shaderManager->DeleteShader(shader);
        shader = -1;
    }
    // Cleared after the loop because every slot consults it; whatever is loaded from here on is
    // the bone's own.
    m_bSharesShaders = 0;
    GUARD_END;
}

void cBoneLightVisual::LoadShaderPair(const char* first, const char* second)
{
    GUARD_BEGIN("cBoneLightVisual::LoadShaderPair");
    // Releasing first keeps a second call from piling up references. It also happens without a
    // shader manager, which leaves all slots at -1.
    ReleaseShaders();
    if (!shaderManager)
        return;
    shaderManager->BeginShadersLoad();
    m_nShaders[0] = shaderManager->LoadShader(first);
    // A null second name leaves slot 1 at -1, the value at which the drawing operations skip their
    // work.
    if (second)
        m_nShaders[1] = shaderManager->LoadShader(second);
    shaderManager->EndShadersLoad();
    GUARD_END;
}

void cBoneLightVisual::Destroy()
{
    GUARD_BEGIN("cBoneLightVisual::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cBoneLightVisual::GetReplicator() const
{
    return m_replModel;
}

// ---- record ----------------------------------------------------------------------------------------

void cBoneLightVisual::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cBoneLightVisual::Load");
    cBone::Load(file);
    // Each value stays as it was when the record is cut short; the skeleton
    // reports the cut.
    uint32_t segments = uint32_t(m_nConeSegments);
    // The ten values must keep the order and widths that Save writes. The sun, visibility-test and
    // light switches are not part of the record.
    file->ReadF32(m_fFadeSpeed);
    file->ReadF32(m_fRadiusScale);
    file->ReadF32(m_fConeNear);
    file->ReadF32(m_fConeFar);
    file->ReadF32(m_fConeNearRadius);
    file->ReadF32(m_fConeFarRadius);
    // The count travels as an unsigned word and is cast back, so a stored -1 returns as -1 and
    // ConeSegmentsUsed later raises it to 3.
    if (file->ReadU32(segments))
        m_nConeSegments = static_cast<int32_t>(segments);
    file->ReadF32(m_fLightSize);
    file->ReadU32(m_nLightColor);
    file->ReadF32(m_fFade);
    if (shaderManager)
        LoadShaders();
    GUARD_END;
}

void cBoneLightVisual::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cBoneLightVisual::Save");
    cBone::Save(file);
    file->WriteF32(m_fFadeSpeed);
    file->WriteF32(m_fRadiusScale);
    file->WriteF32(m_fConeNear);
    file->WriteF32(m_fConeFar);
    file->WriteF32(m_fConeNearRadius);
    file->WriteF32(m_fConeFarRadius);
    file->WriteU32(static_cast<uint32_t>(m_nConeSegments));
    file->WriteF32(m_fLightSize);
    file->WriteU32(m_nLightColor);
    file->WriteF32(m_fFade);
    GUARD_END;
}

unsigned int cBoneLightVisual::GetRequestMask() const
{
    // Asks for both per-frame calls: Update, which just stores dt, and Draw, which does the
    // visibility work.
    return 3;
}

// ---- clones and parameters ---------------------------------------------------------------------------

cBoneStatic* cBoneLightVisual::Clone(cBoneSkeleton* skeleton, int deep)
{
    GUARD_BEGIN("cBoneLightVisual::Clone");
    cBoneStatic* made = cBone::Clone(skeleton, deep);
    if (!made)
        return nullptr;
    // The clone is made from this bone's own type record.
    cBoneLightVisual* clone = static_cast<cBoneLightVisual*>(made);
    // Any shaders the new bone holds must go before the copied indices overwrite its slots.
    clone->ReleaseShaders();
    clone->m_bSun = m_bSun;
    clone->m_bTestVisibility = m_bTestVisibility;
    clone->m_fFadeSpeed = m_fFadeSpeed;
    clone->m_fRadiusScale = m_fRadiusScale;
    clone->m_fConeNear = m_fConeNear;
    clone->m_fConeFar = m_fConeFar;
    clone->m_fConeNearRadius = m_fConeNearRadius;
    clone->m_fConeFarRadius = m_fConeFarRadius;
    clone->m_nConeSegments = m_nConeSegments;
    clone->m_bLight = m_bLight;
    clone->m_fLightSize = m_fLightSize;
    clone->m_nLightColor = m_nLightColor;
    // The running state is not copied: every clone starts dark and fades in once it finds itself
    // visible.
    clone->m_fFade = 0.0f;
    clone->m_fFadeTarget = 1.0f;
    clone->m_fVisTimer = 0.0f;
    clone->m_bVisible = 0;
    for (int i = 0; i < BONE_LIGHT_VISUAL_SHADERS; ++i)
    {
        clone->m_nShaders[i] = m_nShaders[i];
        // A deep clone releases what it holds: it takes references of its
        // own (loading a loaded shader by name adds one and keeps the index).
        if (deep && m_nShaders[i] != -1)
        {
            const char* shaderName = shaderManager ? shaderManager->GetShaderName(m_nShaders[i]) : nullptr;
            // Copying the index alone would leave two bones releasing one reference. Without a
            // manager or a known name the slot becomes -1.
            clone->m_nShaders[i] = shaderName ? shaderManager->LoadShader(shaderName) : -1;
        }
    }
    // Set only after ReleaseShaders has run on the clone, which clears this mark.
    clone->m_bSharesShaders = deep ? 0 : 1;
    return clone;
    GUARD_END;
}

void cBoneLightVisual::SetParam(const char* name, const char* value)
{
    GUARD_BEGIN("cBoneLightVisual::SetParam");
    // A null value is read as empty text, which the number parsers below turn into 0 or a scan
    // that stops at once.
    const char* text = value ? value : "";
    if (name && CrtStrcmp(name, "ignorebound") == 0)
    {
        SetFlag(BONE_FLAG_LIGHT_VISUAL_NO_BOUND);
        return;
    }
    if (name && CrtStrcmp(name, "fadespeed") == 0)
    {
        // Units of fade per second: 8 takes the light from dark to full in an eighth of a second,
        // and 0 freezes the fade.
        m_fFadeSpeed = static_cast<float>(CrtStrtod_l(text, nullptr, CLocale()));
        return;
    }
    if (name && CrtStrcmp(name, "radiusscale") == 0)
    {
        m_fRadiusScale = static_cast<float>(CrtStrtod_l(text, nullptr, CLocale()));
        return;
    }
    if (name && CrtStrcmp(name, "cone") == 0)
    {
        // "%f,%f,%f,%f,%i": the scan stops at the first field it cannot read.
        float* fields[] = {&m_fConeNear, &m_fConeFar, &m_fConeNearRadius, &m_fConeFarRadius};
        for (int i = 0; i < 4; ++i)
        {
            if ((i > 0 && !ScanComma(text)) || !ScanFloat(text, *fields[i]))
                return;
        }
        if (ScanComma(text))
            ScanInt(text, m_nConeSegments);
        return;
    }
    if (name && CrtStrcmp(name, "light") == 0)
    {
        // "%f,%f,%f,%f": size, red, green, blue; missing colours are 1.
        float values[4] = {m_fLightSize, 1.0f, 1.0f, 1.0f};
        for (int i = 0; i < 4; ++i)
        {
            if ((i > 0 && !ScanComma(text)) || !ScanFloat(text, values[i]))
                break;
        }
        m_fLightSize = values[0];
        m_nLightColor = BoneLightVisualColor(tColor(values[1], values[2], values[3], 1.0f));
        // Naming a light also switches it on; with this at 0 the fade target stays 0 and the cone
        // is not drawn.
        m_bLight = 1;
        return;
    }
    cBone::SetParam(name, value);
    GUARD_END;
}

void cBoneLightVisual::Update(float dt)
{
    GUARD_BEGIN("cBoneLightVisual::Update");
    // Stored only. The fade runs on the time Draw measures itself from the clock.
    m_fFrameTime = dt;
    GUARD_END;
}

void cBoneLightVisual::LoadShaders()
{
    // The base class has no look of its own.
}

// ---- bounds ------------------------------------------------------------------------------------------

void cBoneLightVisual::GetBound(tAABB& box)
{
    GUARD_BEGIN("cBoneLightVisual::GetBound");
    // The default size 1 and scale 0.14 give a box reaching 0.14 from the centre on each axis.
    const float r = IsFlagSet(BONE_FLAG_LIGHT_VISUAL_NO_BOUND) ? NO_BOUND_HALF_SIZE : m_fLightSize * m_fRadiusScale;
    // Uses the bone's own place, not m_vPos, which for a sun Draw moves far out towards the sky.
    const tVect3 pos = GetPos();
    box.min = pos - tVect3(r, r, r);
    box.max = pos + tVect3(r, r, r);
    GUARD_END;
}

void cBoneLightVisual::GetBound(tVect3 (&corners)[8])
{
    GUARD_BEGIN("cBoneLightVisual::GetBound");
    tAABB box;
    GetBound(box);
    AABB2OOBB(box, corners);
    GUARD_END;
}

// The upper limit of 32 matches the fixed arrays in DrawCone3D and must not be raised without
// them. The lower limit of 3 is the least that closes a ring: -1 gives 3, 100 gives 32.
int cBoneLightVisual::ConeSegmentsUsed() const
{
    return m_nConeSegments <= 3 ? 3 : (m_nConeSegments > 32 ? 32 : m_nConeSegments);
}

// ---- per frame ---------------------------------------------------------------------------------------

void cBoneLightVisual::Draw()
{
    GUARD_BEGIN("cBoneLightVisual::Draw");
    // On a side that does not simulate, the sun's look belongs to the sun
    // entity's model alone.
    if (m_bSun && !cBspTree::useServer)
    {
        if (!g_bsp || g_bsp->GetSun() != RootOwner(this))
            return;
    }

    const uint32_t now = Now();
    // Milliseconds to seconds. With a last tick of 0xFFFFFFFB and a present one of 5 the
    // difference is 10, or 0.01 s.
    const float dt = static_cast<float>(now - m_nLastTick) * 0.001f;   // unsigned: survives the wrap
    m_nLastTick = now;

    m_vPos = GetPos();
    const m3x3 rot = GetRot();
    // The light shines along the bone's z axis; this is that axis turned into world space.
    VectMul3x33(zAxis, rot, m_vDir);

    const tVect3 eye = render ? render->GetCameraPos() : nullVect;
    const tVect3 from = eye + yAxis * 0.001f;
    if (!m_bSun)
    {
        // With testing off, or no world to test against, the light counts as visible at once.
        if (!m_bTestVisibility || !g_bsp)
            m_bVisible = 1;
        else
        {
            m_fVisTimer += dt;
            if (m_fVisTimer >= VIS_TEST_PERIOD)
            {
                // Carries the remainder over instead of zeroing it: frames of 0.12 s reach 0.24,
                // trigger a test and leave 0.04. Between tests the last result stands, and at most
                // one ray is cast per frame.
                m_fVisTimer -= VIS_TEST_PERIOD;
                m_bVisible = g_bsp->Point2Point(from, m_vPos, SIGHT_FLAGS) == 1 ? 1 : 0;
            }
        }
    }
    else
    {
        if (!g_bsp)
            return;
        // The sun bone's z axis points the way its light travels, so the sun itself lies in the
        // opposite direction from the eye.
        const tVect3 dir = -m_vDir;
        tRayHitInfo info{};
        // The ray starts 0.25 from the eye towards the sun, but the distance below is measured
        // from the eye, because m_vPos is built from there.
        const int hit = g_bsp->RayHit(eye - m_vDir * 0.25f, dir, SKY_RAY_LENGTH, info, SKY_RAY_FLAGS);
        float distance = (hit == 1 && info.type == RAYHIT_SKY) ? VectLen(info.point - eye) : SKY_FALLBACK_DISTANCE;
        // Stops just short of the sky surface so that the sight test does not end on it: a hit at
        // 400 places the sun at 399.9.
        distance -= 0.1f;
        m_vPos = eye + dir * distance;
        // Unlike other lights the sun is tested every frame, since its point moves with the eye.
        m_bVisible = g_bsp->Point2Point(from, m_vPos, SIGHT_FLAGS) == 1 ? 1 : 0;
    }
    // Overrides the test for a hidden bone after both branches, so hiding it fades the light out
    // rather than cutting it off.
    if (!IsFlagSet(BONE_FLAG_VISIBLE))
        m_bVisible = 0;

    m_fFadeTarget = (m_bVisible && m_bLight) ? 1.0f : 0.0f;
    if (m_fFade < m_fFadeTarget)
    {
        // At speed 8 and 0.016 s a frame the step is 0.128, so a full fade takes eight frames. The
        // clamp stops the last step at the target, which keeps the fade from swinging around it.
        m_fFade += dt * m_fFadeSpeed;
        if (m_fFade > m_fFadeTarget)
            m_fFade = m_fFadeTarget;
    }
    else if (m_fFade > m_fFadeTarget)
    {
        m_fFade -= dt * m_fFadeSpeed;
        if (m_fFade < m_fFadeTarget)
            m_fFade = m_fFadeTarget;
    }
    GUARD_END;
}

// ---- drawing -----------------------------------------------------------------------------------------

void cBoneLightVisual::DrawCoronas(float size, float angle, tRect<float>& texRect, tColor& color, int shader)
{
    GUARD_BEGIN("cBoneLightVisual::DrawCoronas");
    if (!render || shader == -1 || size == 0.0f || m_fFade == 0.0f)
        return;
    if (color.r == 0.0f && color.g == 0.0f && color.b == 0.0f)
        return;
    // The fade shrinks the sprite by its square and leaves the colour alone: at fade 0.5 the
    // corona has a quarter of its size.
    render->DrawPointSprite(m_vPos, size * m_fFade * m_fFade, angle, BoneLightVisualColor(color), texRect, shader);
    GUARD_END;
}

// Uses the renderer without a check, so callers must make sure there is one, as DrawLensFlare
// does. The point is the m_vPos of the last Draw.
tVect2 cBoneLightVisual::ScreenPos() const
{
    GUARD_BEGIN("cBoneLightVisual::ScreenPos");
    tVect3 cam;
    VectMul4x4(m_vPos, render->GetCamera().GetViewMatrix(), cam);
    tVect2 light;
    render->Transform3dTo2dCameraSpace(cam, light.x, light.y);
    return light;
    GUARD_END;
}

void cBoneLightVisual::DrawLensFlare(tLensFlareCircle* circles, int count)
{
    GUARD_BEGIN("cBoneLightVisual::DrawLensFlare");
    if (!render || !circles || m_fFade == 0.0f)
        return;
    const float w = render->GetTarget().GetWidth();
    const float h = render->GetTarget().GetHeight();
    const tVect2 centre(w * 0.5f, h * 0.5f);
    const tVect2 light = ScreenPos();
    for (int i = 0; i < count; ++i)
    {
        tLensFlareCircle& c = circles[i];
        if ((c.color.r == 0.0f && c.color.g == 0.0f && c.color.b == 0.0f) || c.nShader == -1)
            continue;
        // Places the circle on the line through the light and the screen centre. With the centre
        // at (400, 300) and the light at (600, 300), position 1 gives (200, 300), 0 the centre and
        // -1 the light itself.
        const tVect2 at = centre - (light - centre) * c.fPos;
        const float cw = w * c.fWidth;
        // Both sides scale with the screen width, so equal values give a square on any aspect
        // ratio: 0.1 at width 800 gives 80 by 80.
        const float ch = w * c.fHeight;
        tRect<float> rect(at.x - cw * 0.5f, at.y - ch * 0.5f, at.x + cw * 0.5f, at.y + ch * 0.5f);
        // Here the fade dims the colour and leaves size and alpha as they are, unlike in
        // DrawCoronas.
        const tColor faded(c.color.r * m_fFade, c.color.g * m_fFade, c.color.b * m_fFade, c.color.a);
        render->DrawSprite(rect, c.texRect, c.nShader, BoneLightVisualColor(faded));
    }
    GUARD_END;
}

void cBoneLightVisual::DrawCone3D(tColor color, int shader)
{
    GUARD_BEGIN("cBoneLightVisual::DrawCone3D");
    // The fade is not read in this method; only the light switch, the renderer and the shader
    // decide whether the cone is drawn.
    if (!render || !m_bLight || shader == -1)
        return;
    const int n = ConeSegmentsUsed();
    const int count = 3 * n;
    // Sized for the 32 segments ConeSegmentsUsed allows: three vertices (near, middle and far
    // ring) and twelve indices for each.
    tVXColor vertices[3 * 32];
    unsigned short indices[12 * 32];
    const float step = 6.2831855f / float(n);
    const float midRadius = (m_fConeNearRadius + m_fConeFarRadius) * 0.5f;
    const float midDistance = (m_fConeNear + m_fConeFar) * 0.5f;
    for (int i = 0; i < n; ++i)
    {
        const float theta = step * float(i);
        const float c = FastCos(theta), s = FastSin(theta);
        const float u = 2.0f * float(i) / float(n);
        // Built in bone space around the z axis. The colours stay 0 until the distances to the eye
        // are known.
        SetVertex(vertices[3 * i], tVect3(c * m_fConeNearRadius, s * m_fConeNearRadius, m_fConeNear), 0, u, 0.0f);
        SetVertex(vertices[3 * i + 1], tVect3(c * midRadius, s * midRadius, midDistance), 0, u, 1.0f);
        SetVertex(vertices[3 * i + 2], tVect3(c * m_fConeFarRadius, s * m_fConeFarRadius, m_fConeFar), 0, u, 2.0f);
        const int b = 3 * i;
        // Four triangles per segment, two between the near and middle rings and two between the
        // middle and far rings.
        const int quad[12] = {b, b + 3, b + 4, b, b + 4, b + 1, b + 1, b + 4, b + 5, b + 1, b + 5, b + 2};
        for (int k = 0; k < 12; ++k)
            indices[12 * i + k] = static_cast<unsigned short>(quad[k] % count);
    }
    const m4x4& tm = GetTM();
    for (int i = 0; i < count; ++i)
    {
        tVect3 world;
        // The eye is a world position, so the vertices must be in world space before distances and
        // normals are taken.
        VectMul4x4(vertices[i].pos, tm, world);
        vertices[i].pos = world;
    }

    const tVect3 eye = render->GetCameraPos();
    float distances[32];
    float nearest = 1000000.0f, farthest = -1000000.0f;
    int inside = 1;
    for (int i = 0; i < n; ++i)
    {
        const tVect3& far0 = vertices[3 * i + 2].pos;
        const tVect3& far1 = vertices[(3 * i + 5) % count].pos;
        // Each segment is judged by the middle of its far rim edge, between its own far vertex and
        // the next one's.
        const tVect3 mid = (far0 + far1) * 0.5f;
        distances[i] = VectLen(eye - mid);
        if (distances[i] < nearest)
            nearest = distances[i];
        if (distances[i] > farthest)
            farthest = distances[i];
        const tVect3 normal = Unit(Cross(far1 - far0, vertices[3 * i].pos - far0));
        const tVect3 view = Unit(eye - far0);
        // With the far distance beyond the near one the normals point towards the axis, so one
        // segment facing away from the eye is enough to prove that the eye is outside the cone.
        if (Dot(normal, view) < 0.0f)
            inside = 0;
    }
    const tVect3 toLight = Unit(m_vPos - eye);
    // Approaches 1 when the eye is behind the light and looks the way it shines.
    const float along = Dot(toLight, m_vDir);
    for (int i = 0; i < n; ++i)
    {
        float f = 1.0f;
        if (!inside)
        {
            // Equal distances all round (seen along the axis): fully lit.
            const float span = farthest - nearest;
            const float t = span > 0.0f ? (distances[i] - nearest) / span : 0.0f;
            // Brightest at the nearest and farthest segments and dark halfway between: t = 0 or 1
            // gives 1, t = 0.25 gives 0.5 and, cubed, 0.125. From inside the cone all segments
            // keep 1.
            const float e = 2.0f * std::fabs(0.5f - t);
            f = e * e * e;
        }
        if (along > 0.5f)
            f += 2.0f * (along - 0.5f);
        if (f > 1.0f)
            f = 1.0f;
        // The beam dies out along its length: half strength at the near ring, a quarter at the
        // middle and nothing at the far one. A full red with f = 1 gives 0x7F, then 0x3F, then 0.
        vertices[3 * i].color = BoneLightVisualColor(tColor(0.5f * f * color.r, 0.5f * f * color.g, 0.5f * f * color.b, color.a));
        vertices[3 * i + 1].color =
            BoneLightVisualColor(tColor(0.25f * f * color.r, 0.25f * f * color.g, 0.25f * f * color.b, color.a));
        vertices[3 * i + 2].color = 0;
    }
    render->SetShader(shader);
    // The counts must agree with the loops above: 12 indices per segment make 4 triangles, so 8
    // segments send 24 vertices, 96 indices and 32 triangles.
    render->PushDynamicElements(vertices, count, indices, 12 * n, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST,
                                4 * n, 1);
    GUARD_END;
}
