// The six looks of a visual light bone: shaders, corona tables, flare
// circles and the spot's beam.
#include <cmath>

#include "core/guard.h"
#include "math/aabb.h"
#include "math/vector.h"
#include "model/bone_light_visual.h"
#include "render/render.h"
#include "render/render_camera.h"

// Draws the variants of the visual light bone. A replicator ties each class's name to its
// CreateModel under the base replicator, and LoadShaders fills the entries that Draw later picks
// by index. Draw runs the base Draw first, which brings position, direction and fade up to date,
// returns if there is no renderer, lets ViewOf turn light and camera into sizes and factors, and
// passes these to the base's drawing calls. Flare serves bulb, spot, sun and sunset from constant
// tables; fire and moon draw none.
cModelReplicator cBoneLightVisualBulb::m_replModel("BoneLightVisualBulb", cBoneLightVisualBulb::CreateModel,
                                                   &cBoneLightVisual::m_replModel);
cModelReplicator cBoneLightVisualFire::m_replModel("BoneLightVisualFire", cBoneLightVisualFire::CreateModel,
                                                   &cBoneLightVisual::m_replModel);
cModelReplicator cBoneLightVisualSun::m_replModel("BoneLightVisualSun", cBoneLightVisualSun::CreateModel,
                                                  &cBoneLightVisual::m_replModel);
cModelReplicator cBoneLightVisualSunSet::m_replModel("BoneLightVisualSunSet", cBoneLightVisualSunSet::CreateModel,
                                                     &cBoneLightVisual::m_replModel);
cModelReplicator cBoneLightVisualMoon::m_replModel("BoneLightVisualMoon", cBoneLightVisualMoon::CreateModel,
                                                   &cBoneLightVisual::m_replModel);
cModelReplicator cBoneLightVisualSpot::m_replModel("BoneLightVisualSpot", cBoneLightVisualSpot::CreateModel,
                                                   &cBoneLightVisual::m_replModel);

namespace {

// Texture quadrants of the glow images.
const tRect<float> TEX_GLOW(0.0f, 0.0f, 0.5f, 0.5f);        // top left
// The rectangles must stay above the flare tables that copy them: objects in one source file are
// initialised from top to bottom, so a table placed earlier could copy rectangles not yet filled.
const tRect<float> TEX_CORE(0.5f, 0.0f, 1.0f, 0.5f);        // top right
const tRect<float> TEX_RING(0.0f, 0.5f, 0.5f, 1.0f);        // bottom left
const tRect<float> TEX_STREAK(0.5f, 0.5f, 1.0f, 1.0f);      // bottom right
const tRect<float> TEX_WHOLE(0.0f, 0.0f, 1.0f, 1.0f);

// What every look computes after the base Draw, seen from the eye.
struct tVisualView
{
    float dist;       // eye to visual
    tVect3 toLight;   // unit, eye to visual
    float cosView;    // view direction . toLight (1: in the middle of the view)
    float w;          // light size x radius scale
    float B;          // a corona of constant screen size
    float S;          // B, shrinking with the square of the distance past 10 units
    float k;          // glint: near and straight ahead
    float s;          // the sun's halo: toward the middle of the view
    float roll;       // minus the camera's roll, degrees
    tColor c;         // the light colour
};

tVisualView ViewOf(const tVect3& pos, float lightSize, float radiusScale, unsigned int colour)
{
    tVisualView v;
    const tVect3 eye = render->GetCameraPos();
    v.dist = VectLen(eye - pos);
    v.toLight = Unit(pos - eye);
    v.cosView = Dot(Unit(render->GetCameraZAxis()), v.toLight);
    v.w = lightSize * radiusScale;
    // Perspective shrinks a sprite in proportion to its distance, and this factor cancels that: w
    // = 0.14 gives 1.4 at 10 units and 14 at 100, the same size on screen.
    v.B = v.w * v.dist;
    const float beyond = v.dist - v.w;
    // The divisor is 1 at 10 units, so the size does not jump there; at 20 it is 0.01 x 400 = 4,
    // leaving a quarter of B.
    v.S = beyond <= 10.0f ? v.B : v.B / (0.01f * beyond * beyond);
    // Rises from 0 at a cosine of 0.98, about 11.5 degrees off the view direction, to 0.5 at 1.
    v.k = v.cosView > 0.98f ? 0.5f * (v.cosView - 0.98f) * 50.0f : 0.0f;
    // The distance factor falls to 0 at 10 units: straight ahead at 5 units, k is 0.5 x 0.5 =
    // 0.25.
    v.k = v.dist <= 10.0f ? v.k * (10.0f - v.dist) * 0.1f : 0.0f;
    // Rises from 0 at a cosine of 0.7 to 0.5 at 1; 0.85 gives 0.25.
    v.s = v.cosView > 0.7f ? 0.5f * (v.cosView - 0.7f) * 3.3333333f : 0.0f;
    tVect3 angles;
    render->GetCamera().GetRotation(angles);
    v.roll = -angles.z;
    v.c = BoneLightVisualColor(colour);
    return v;
}

// Alpha is kept, so a factor dims only red, green and blue, and 0 gives black.
tColor Scaled(const tColor& c, float f)
{
    return tColor(c.r * f, c.g * f, c.b * f, c.a);
}

// One flare circle of a table: place, size, texture and the colour factor's
// scale and power of the flare strength.
struct tFlareRow
{
    float pos, width, height;
    tRect<float> tex;
    float scale;
    int power;
};

const tFlareRow BULB_FLARE[4] = {
    {4.8f, 0.1f, 0.1f, TEX_RING, 0.25f, 2},
    {2.2f, 0.08f, 0.08f, TEX_CORE, 0.25f, 2},
    {3.0f, 0.2f, 0.2f, TEX_RING, 0.25f, 2},
    {-0.01f, 0.6f, 0.6f, TEX_CORE, 0.5f, 3},
};
// The bulb's circles, with the first three at twice the scale.
const tFlareRow SPOT_FLARE[4] = {
    {4.8f, 0.1f, 0.1f, TEX_RING, 0.5f, 2},
    {2.2f, 0.08f, 0.08f, TEX_CORE, 0.5f, 2},
    {3.0f, 0.2f, 0.2f, TEX_RING, 0.5f, 2},
    {-0.01f, 0.6f, 0.6f, TEX_CORE, 0.5f, 3},
};
// The last circle is five times as wide as the target and washes over the screen. Its fourth power
// keeps it faint until the light nears the centre: a strength of 0.5 gives 0.0625, 0.9 gives about
// 0.66.
const tFlareRow SUN_FLARE[6] = {
    {2.0f, 0.2f, 0.2f, TEX_CORE, 1.0f, 2},   {5.0f, 0.6f, 0.6f, TEX_RING, 0.25f, 2},
    {7.0f, 0.4f, 0.4f, TEX_RING, 0.25f, 2},  {1.0f, 0.4f, 0.4f, TEX_RING, 0.25f, 2},
    {9.0f, 0.2f, 0.2f, TEX_STREAK, 0.25f, 2}, {3.0f, 5.0f, 5.0f, TEX_CORE, 1.0f, 4},
};
// Places and sizes match SUN_FLARE; the second, fourth and last circles have half the scale.
const tFlareRow SUNSET_FLARE[6] = {
    {2.0f, 0.2f, 0.2f, TEX_CORE, 1.0f, 2},    {5.0f, 0.6f, 0.6f, TEX_RING, 0.125f, 2},
    {7.0f, 0.4f, 0.4f, TEX_RING, 0.25f, 2},   {1.0f, 0.4f, 0.4f, TEX_RING, 0.125f, 2},
    {9.0f, 0.2f, 0.2f, TEX_STREAK, 0.25f, 2}, {3.0f, 5.0f, 5.0f, TEX_CORE, 0.5f, 4},
};

// The flare of a table when the light is within a quarter of the
    // smaller screen side of the centre and cos >= -0.5. zoomed: the
    // strength also falls with the zoom-corrected distance (bulb, spot).
void Flare(cBoneLightVisual* bone, const tVisualView& v, const tFlareRow* rows, int count, int zoomed,
                      int shader)
    {
        const float W = render->GetTarget().GetWidth();
        const float H = render->GetTarget().GetHeight();
        const float m = (W < H ? W : H) * 0.25f;
        const tVect2 centre(W * 0.5f, H * 0.5f);
        const float off = VectLen(bone->ScreenPos() - centre);
        // The negated test also returns when the offset is not a number. The cosine test drops
        // lights well behind the viewer, whose projection can still land near the centre.
        if (!(off <= m) || v.cosView < -0.5f)
            return;
        // 1 at the centre, 0 at the limit: on a 1920 x 1080 target m is 270 pixels, so a light 135
        // pixels off gives 0.5.
        float F = 1.0f - off / m;
        if (zoomed)
        {
            const float fov = render->GetCamera().GetFov();
            // The two lines meet at 1 for a field of view of 90 degrees. A narrow view counts as
            // magnification, 4 at 10 degrees and 2.5 at 50; a wide one goes below 1, to 0.25 at
            // 170.
            const float zoom = fov > 90.0f ? 1.0f - (fov - 90.0f) * 0.009375f : 4.0f - (fov - 10.0f) * 0.0125f * 3.0f;
            const float e = v.dist / zoom - v.w;
            // Full strength up to a corrected distance of 1, then a straight fall over 19 units to
            // 0 at 20; 10.5 gives 0.5.
            const float F0 = e <= 1.0f ? 1.0f : (e <= 20.0f ? 1.0f - (e - 1.0f) * 0.05263158f : 0.0f);
            F *= F0;
        }
        // Holds the longest table; a table with more than six rows needs a larger array, since
        // count is not checked.
        tLensFlareCircle circles[6];
        for (int i = 0; i < count; ++i)
        {
            // Scale times F to the row's power: scale 0.25, power 2 and F = 0.5 give 0.0625.
            float factor = rows[i].scale;
            for (int p = 0; p < rows[i].power; ++p)
                factor *= F;
            circles[i].fPos = rows[i].pos;
            circles[i].fWidth = rows[i].width;
            circles[i].fHeight = rows[i].height;
            circles[i].texRect = rows[i].tex;
            circles[i].nShader = shader;
            circles[i].color = Scaled(v.c, factor);
        }
        bone->DrawLensFlare(circles, count);
    }

}   // namespace

// ---- Bulb ------------------------------------------------------------------------------------------

void* cBoneLightVisualBulb::CreateModel()
{
    return ModelCreate<cBoneLightVisualBulb>();
}

void cBoneLightVisualBulb::Destroy()
{
    GUARD_BEGIN("cBoneLightVisualBulb::Destroy");
    // The object deletes itself here, so no member may be used after this line.
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cBoneLightVisualBulb::GetReplicator() const
{
    return m_replModel;
}

void cBoneLightVisualBulb::LoadShaders()
{
    GUARD_BEGIN("cBoneLightVisualBulb::LoadShaders");
    // With no second name only entry 0 is loaded, so Draw must not count on entry 1.
    LoadShaderPair("fx_light", nullptr);
    GUARD_END;
}

void cBoneLightVisualBulb::Draw()
{
    GUARD_BEGIN("cBoneLightVisualBulb::Draw");
    cBoneLightVisual::Draw();
    if (!render)
        return;
    const tVisualView v = ViewOf(m_vPos, m_fLightSize, m_fRadiusScale, m_nLightColor);
    // DrawCoronas takes non-const references, so the constant rectangles are copied into locals
    // first.
    tRect<float> core = TEX_CORE, glow = TEX_GLOW;
    tColor c1 = v.c, c2 = Scaled(v.c, v.k);
    // The angle follows the cosine, not time: the sprite turns as the view swings, 14.4 degrees
    // between cosines 0.98 and 1, and rests when the camera does.
    DrawCoronas(v.S, 720.0f * v.cosView, core, c1, m_nShaders[0]);
    DrawCoronas(4.0f * v.S, 720.0f * v.cosView, glow, c2, m_nShaders[0]);
    Flare(this, v, BULB_FLARE, 4, 1, m_nShaders[0]);
    GUARD_END;
}

// ---- Fire ------------------------------------------------------------------------------------------

void* cBoneLightVisualFire::CreateModel()
{
    return ModelCreate<cBoneLightVisualFire>();
}

void cBoneLightVisualFire::Destroy()
{
    GUARD_BEGIN("cBoneLightVisualFire::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cBoneLightVisualFire::GetReplicator() const
{
    return m_replModel;
}

void cBoneLightVisualFire::LoadShaders()
{
    GUARD_BEGIN("cBoneLightVisualFire::LoadShaders");
    LoadShaderPair("fx_light2", nullptr);
    GUARD_END;
}

void cBoneLightVisualFire::Draw()
{
    GUARD_BEGIN("cBoneLightVisualFire::Draw");
    cBoneLightVisual::Draw();
    if (!render)
        return;
    const tVisualView v = ViewOf(m_vPos, m_fLightSize, m_fRadiusScale, m_nLightColor);
    tRect<float> glow = TEX_GLOW, glow2 = TEX_GLOW;
    tColor c1 = Scaled(v.c, 0.5f), c2 = Scaled(v.c, 0.5f * v.k);
    DrawCoronas(4.0f * v.S, 720.0f * v.cosView, glow, c1, m_nShaders[0]);
    // The glint is 3.6 times as wide as the first corona, and its factor peaks at 0.25 because k
    // never exceeds 0.5.
    DrawCoronas(14.4f * v.S, 720.0f * v.cosView, glow2, c2, m_nShaders[0]);
    GUARD_END;
}

// ---- Sun -------------------------------------------------------------------------------------------

void* cBoneLightVisualSun::CreateModel()
{
    return ModelCreate<cBoneLightVisualSun>();
}

cBoneLightVisualSun::cBoneLightVisualSun()
{
    // The base Draw reads this to place the visual by the sky instead of at the bone.
    m_bSun = 1;
}

void cBoneLightVisualSun::Destroy()
{
    GUARD_BEGIN("cBoneLightVisualSun::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cBoneLightVisualSun::GetReplicator() const
{
    return m_replModel;
}

void cBoneLightVisualSun::LoadShaders()
{
    GUARD_BEGIN("cBoneLightVisualSun::LoadShaders");
    // The order matters: Draw uses entry 1 for the disc and entry 0 for the glows and the flare.
    LoadShaderPair("fx_lightnf", "fx_sun");
    GUARD_END;
}

void cBoneLightVisualSun::Draw()
{
    GUARD_BEGIN("cBoneLightVisualSun::Draw");
    cBoneLightVisual::Draw();
    if (!render)
        return;
    const tVisualView v = ViewOf(m_vPos, m_fLightSize, m_fRadiusScale, m_nLightColor);
    tRect<float> t1 = TEX_CORE, t2 = TEX_CORE, t3 = TEX_GLOW;
    tColor c1 = v.c, c2 = Scaled(v.c, 0.8f), c3 = Scaled(v.c, 0.5f * v.s);
    // The sun sizes use B, not S, because the falloff past 10 units would shrink a visual placed
    // out by the sky to almost nothing.
    DrawCoronas(0.55f * v.B, v.roll, t1, c1, m_nShaders[1]);
    DrawCoronas(0.825f * v.B, 720.0f * v.cosView, t2, c2, m_nShaders[0]);
    // Size grows with the square of s and colour with s: looking straight at the sun, s = 0.5
    // gives 12 x B at a quarter of the colour.
    DrawCoronas(48.0f * v.B * v.s * v.s, 0.0f, t3, c3, m_nShaders[0]);
    Flare(this, v, SUN_FLARE, 6, 0, m_nShaders[0]);
    GUARD_END;
}

// ---- SunSet ----------------------------------------------------------------------------------------

void* cBoneLightVisualSunSet::CreateModel()
{
    return ModelCreate<cBoneLightVisualSunSet>();
}

cBoneLightVisualSunSet::cBoneLightVisualSunSet()
{
    m_bSun = 1;
}

void cBoneLightVisualSunSet::Destroy()
{
    GUARD_BEGIN("cBoneLightVisualSunSet::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cBoneLightVisualSunSet::GetReplicator() const
{
    return m_replModel;
}

void cBoneLightVisualSunSet::LoadShaders()
{
    GUARD_BEGIN("cBoneLightVisualSunSet::LoadShaders");
    LoadShaderPair("fx_lightnf", "fx_sun");
    GUARD_END;
}

void cBoneLightVisualSunSet::Draw()
{
    GUARD_BEGIN("cBoneLightVisualSunSet::Draw");
    cBoneLightVisual::Draw();
    if (!render)
        return;
    const tVisualView v = ViewOf(m_vPos, m_fLightSize, m_fRadiusScale, m_nLightColor);
    tRect<float> t1 = TEX_CORE, t2 = TEX_CORE, t3 = TEX_GLOW;
    tColor c1(1.0f, 0.2f, 0.1f, 0.1f), c2 = Scaled(v.c, 0.8f), c3 = Scaled(v.c, 0.5f * v.s);
    // The red glow shows even where the sun itself is hidden.
    const float fade = m_fFade;
    // DrawCoronas takes the fade from this member, so it is raised for this one call.
    m_fFade = 1.0f;
    DrawCoronas(v.B, v.roll, t1, c1, m_nShaders[1]);
    // Must be put back before the next calls: the other coronas and the flare follow the real
    // fade, and the base Draw continues from it next frame.
    m_fFade = fade;
    DrawCoronas(2.0f * v.B, 720.0f * v.cosView, t2, c2, m_nShaders[0]);
    DrawCoronas(48.0f * v.B * v.s * v.s, 0.0f, t3, c3, m_nShaders[0]);
    Flare(this, v, SUNSET_FLARE, 6, 0, m_nShaders[0]);
    GUARD_END;
}

// ---- Moon ------------------------------------------------------------------------------------------

void* cBoneLightVisualMoon::CreateModel()
{
    return ModelCreate<cBoneLightVisualMoon>();
}

cBoneLightVisualMoon::cBoneLightVisualMoon()
{
    m_bSun = 1;
    m_bTestVisibility = 0;
}

void cBoneLightVisualMoon::Destroy()
{
    GUARD_BEGIN("cBoneLightVisualMoon::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cBoneLightVisualMoon::GetReplicator() const
{
    return m_replModel;
}

void cBoneLightVisualMoon::LoadShaders()
{
    GUARD_BEGIN("cBoneLightVisualMoon::LoadShaders");
    LoadShaderPair("fx_lightznf", "fx_moon");
    GUARD_END;
}

void cBoneLightVisualMoon::Draw()
{
    GUARD_BEGIN("cBoneLightVisualMoon::Draw");
    cBoneLightVisual::Draw();
    if (!render)
        return;
    const tVisualView v = ViewOf(m_vPos, m_fLightSize, m_fRadiusScale, m_nLightColor);
    // Set after the base Draw, which may have changed the fade, and before the coronas, which read
    // it.
    m_fFade = 1.0f;   // the moon never fades
    tRect<float> t1 = TEX_GLOW, t2 = TEX_WHOLE;
    // Both colours are fixed, so the bone's light colour has no effect on the moon; its light size
    // still scales both sprites.
    tColor c1(0.5f, 0.5f, 0.5f, 0.5f), c2(1.0f, 1.0f, 1.0f, 1.0f);
    DrawCoronas(2.0f * v.B, v.roll, t1, c1, m_nShaders[0]);
    // The disc is a third as wide as the glow drawn before it.
    DrawCoronas(2.0f * v.B / 3.0f, v.roll, t2, c2, m_nShaders[1]);
    GUARD_END;
}

// ---- Spot ------------------------------------------------------------------------------------------

void* cBoneLightVisualSpot::CreateModel()
{
    return ModelCreate<cBoneLightVisualSpot>();
}

void cBoneLightVisualSpot::Destroy()
{
    GUARD_BEGIN("cBoneLightVisualSpot::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cBoneLightVisualSpot::GetReplicator() const
{
    return m_replModel;
}

void cBoneLightVisualSpot::LoadShaders()
{
    GUARD_BEGIN("cBoneLightVisualSpot::LoadShaders");
    LoadShaderPair("fx_light", "notexture");
    GUARD_END;
}

void cBoneLightVisualSpot::Draw()
{
    GUARD_BEGIN("cBoneLightVisualSpot::Draw");
    cBoneLightVisual::Draw();
    if (!render)
        return;
    const tVisualView v = ViewOf(m_vPos, m_fLightSize, m_fRadiusScale, m_nLightColor);
    // The beam factor falls to 0 as the viewer looks straight into the beam.
    float p = std::fabs(Dot(Unit(-m_vDir), v.toLight) + v.cosView) * 0.5f;
    // Looking straight into the beam, both cosines are 1, so p starts at 1 and ends at 0. A start
    // of 0.75 gives 0.5, and below 0.5 the beam keeps full brightness.
    p = p >= 0.5f ? 2.0f * (1.0f - p) : 1.0f;
    // The corona works against the beam: it grows as p falls and fades out by 20 units. With p = 0
    // at 10 units, q is 0.5.
    const float q = v.dist <= 20.0f ? (20.0f - v.dist) * (1.0f - p) * 0.05f : 0.0f;
    tRect<float> glow = TEX_GLOW;
    tColor c1 = Scaled(v.c, q);
    DrawCoronas(6.0f * v.S, 0.0f, glow, c1, m_nShaders[0]);
    DrawCone3D(Scaled(v.c, p), m_nShaders[1]);
    Flare(this, v, SPOT_FLARE, 4, 1, m_nShaders[0]);
    GUARD_END;
}

void cBoneLightVisualSpot::GetAABB(tAABB& box)
{
    GUARD_BEGIN("cBoneLightVisualSpot::GetAABB");
    float r = m_fLightSize * m_fRadiusScale;
    const float others[] = {m_fConeNearRadius, m_fConeFarRadius, m_fConeFar};
    // With the default cone the far distance of 4 wins over 0.14, 0.1 and 0.8, giving a box 8
    // units across.
    for (float o : others)
        r = o > r ? o : r;
    // Comes after the loop so that the flag overrides the cone's measures too.
    if (IsFlagSet(BONE_FLAG_LIGHT_VISUAL_NO_BOUND))
        r = 0.01f;
    // Uses the bone's own position, not m_vPos, which only changes when Draw runs. The direction
    // plays no part, so turning the bone leaves the box unchanged.
    const tVect3 pos = GetPos();
    box.min = pos - tVect3(r, r, r);
    box.max = pos + tVect3(r, r, r);
    GUARD_END;
}
