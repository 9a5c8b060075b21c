// The light classes: records, hardware lights, software evaluation, switching
// of linked surfaces and debug drawing.
#include "world/light_classes.h"

#include <algorithm>
#include <cmath>

#include "core/guard.h"
#include "io/stream_endian.h"
#include "math/constants.h"
#include "math/matrix.h"
#include "math/scalar.h"
#include "math/shapes.h"
#include "render/render.h"
#include "world/bsp_tree.h"

namespace
{

// Takes 12 bytes in x, y, z order. StoreVect is its mirror, so the two must change together or
// saved records stop loading.
tVect3 LoadVect(const unsigned char* p)
{
    return tVect3(LoadLEFloat(p), LoadLEFloat(p + 4), LoadLEFloat(p + 8));
}

void StoreVect(unsigned char* p, const tVect3& v)
{
    StoreLEFloat(p, v.x);
    StoreLEFloat(p + 4, v.y);
    StoreLEFloat(p + 8, v.z);
}

// The distance part shared by point, spot and dynamic lights: 0 at or beyond
// the range (colour untouched), else 1 - dist / range with direction made
// the unit vector from the light to the point.
float DistanceFactor(const cBaseLight& l, const tVect3& point, tVect3& direction)
{
    direction = point - l.m_vPos;
    const float dist = VectLen(direction);
    // Past this test the range is greater than a distance that is at least 0, so the division in
    // the return cannot be by zero. An unlit point leaves direction as the raw offset, not a unit
    // vector.
    if (dist >= l.m_fRange)
        return 0.0f;
    // A point exactly at the light keeps the zero vector rather than being divided by 0; a spot
    // then sees a cosine of 0.
    if (dist > 0.0f)
        direction = direction / dist;
    // Linear falloff: range 500 and distance 125 give 0.75.
    return 1.0f - dist / l.m_fRange;
}

// Scales red, green and blue but leaves the caller's alpha as it was. Returning f lets the
// GetDirectional methods end with this call.
float Lit(const cBaseLight& l, float f, tColor& colour)
{
    colour.r = f * l.m_colour.r;
    colour.g = f * l.m_colour.g;
    colour.b = f * l.m_colour.b;
    return f;
}

// Resets the whole structure before filling it, so callers must set type, direction, cone and
// attenuation afterwards. Alpha is forced to 1, whatever the light's own alpha is.
void PointLight(const cBaseLight& l, tRenderLight& out)
{
    out = tRenderLight{};
    out.type = RENDER_LIGHT_POINT;
    out.diffuse = tColor(l.m_colour.r, l.m_colour.g, l.m_colour.b, 1.0f);
    out.specular = out.diffuse;
    out.position = l.m_vPos;
    out.range = l.m_fRange;
}

void DrawRangeSphere(const cBaseLight& l, unsigned colour)
{
    if (!render)
        return;
    _tSphere s;
    s.centre = l.m_vPos;
    s.radius = l.m_fRange;
    render->DrawSphere(s, colour);
}

}   // namespace

// ---- shared helpers ----------------------------------------------------------------------------

void LightAttenuation(tRenderLight& light, float range)
{
    // With these constants the two brackets come to about 0.714 and 0.286. Range 500 makes k
    // 0.001, so attenuation1 is about 0.000714 and attenuation2 about 0.000286. The range must not
    // be 0.
    const float a0 = 1.0f, m = 1.4285715f, e = 2.0f;
    const float k = 1.0f / (2.0f * range);
    light.attenuation0 = a0;
    light.attenuation1 = (4.0f * m - e - 3.0f) * k;
    light.attenuation2 = (2.0f * e - 4.0f * m + 2.0f) * k;
}

// Compares cosines, which fall as angles grow, so a smaller c means further off the axis. With
// inner 30 and outer 45 the limits are about 0.866 and 0.707, and c = 0.8 gives about 0.58.
float LightConeFactor(float c, float innerDeg, float outerDeg)
{
    const float cosOuter = FastCos(outerDeg * LIGHT_DEG2RAD);
    const float cosInner = FastCos(innerDeg * LIGHT_DEG2RAD);
    if (c < cosOuter)
        return 0.0f;
    // Here cosInner is greater than c and c is at least cosOuter, so the divisor is positive even
    // when both cones are equal.
    if (c < cosInner)
        return (c - cosOuter) / (cosInner - cosOuter);
    return 1.0f;
}

void LightDrawCone(const tVect3& pos, const tVect3& dir, float outerDeg, float range, unsigned colour)
{
    GUARD_BEGIN("LightDrawCone");
    if (!render)
        return;
    const float r = FastSin(outerDeg * LIGHT_DEG2RAD) * range;
    const float h = std::sqrt(dir.x * dir.x + dir.z * dir.z);
    const float l = VectLen(dir);
    m3x3 rot = i3x3;
    // Builds the rotation from sines and cosines taken straight from the components of dir,
    // without calling any angle function. A zero direction keeps the identity, which leaves the
    // cone along +z.
    if (l > 0.0f)
    {
        // A vertical direction has h = 0 and no heading, so a heading of sine 0 and cosine 1 is
        // used instead of dividing by zero.
        const float sy = h > 0.0f ? dir.x / h : 0.0f;
        const float cy = h > 0.0f ? dir.z / h : 1.0f;
        rot = m3x3(-dir.y / l, h / l, sy, cy);
    }
    // Places a rim point at angle a: built around the z axis at depth range, turned by rot, then
    // moved to the light's position.
    auto rim = [&](float a) {
        tVect3 p;
        VectMul3x33(tVect3(r * std::cos(a), r * std::sin(a), range), rot, p);
        return p + pos;
    };
    tVect3 prev = rim(0.0f);
    for (int i = 1; i <= 9; ++i)
    {
        const tVect3 p = rim(float(i) * 0.31415927f);
        render->DrawLine3D(prev, p, colour);
        render->DrawLine3D(p, pos, colour);
        prev = p;
    }
    GUARD_END;
}

// ---- cBaseLight --------------------------------------------------------------------------------

cBaseLight::cBaseLight()
    : m_vPos(nullVect), m_colour(0.0f, 1.0f, 1.0f, 1.0f), m_fRange(500.0f), m_nType(0), m_nSwitchMode(0), m_nOn(1),
      m_nStyle(0), m_fStyleStart(0.0f), m_nStoredStyle(0), m_nStoredOn(0), m_nLastFrame(-1)
{
}

// On and style are each kept twice. TurnOn, TurnOff and SetAppearance change just the live values,
// so the stored copies still hold what the record said. Type and style start time are not part of
// the record.
void cBaseLight::Load(unsigned char* p)
{
    GUARD_BEGIN("cBaseLight::Load");
    m_vPos = LoadVect(p);
    m_colour = tColor(LoadLEFloat(p + 12), LoadLEFloat(p + 16), LoadLEFloat(p + 20), LoadLEFloat(p + 24));
    m_fRange = LoadLEFloat(p + 28);
    m_nSwitchMode = int(LoadLE32(p + 32));
    m_nOn = m_nStoredOn = int(LoadLE32(p + 36));
    m_nStyle = m_nStoredStyle = int(LoadLE32(p + 40));
    GUARD_END;
}

void cBaseLight::Save(unsigned char* p)
{
    GUARD_BEGIN("cBaseLight::Save");
    StoreVect(p, m_vPos);
    StoreLEFloat(p + 12, m_colour.r);
    StoreLEFloat(p + 16, m_colour.g);
    StoreLEFloat(p + 20, m_colour.b);
    StoreLEFloat(p + 24, m_colour.a);
    StoreLEFloat(p + 28, m_fRange);
    StoreLE32(p + 32, uint32_t(m_nSwitchMode));
    // The live on and style are written, not the stored copies, so a light saved while off loads
    // with both its live and stored state off.
    StoreLE32(p + 36, uint32_t(m_nOn));
    StoreLE32(p + 40, uint32_t(m_nStyle));
    StoreLE32(p + 44, 0);   // reserved, never read
    GUARD_END;
}

int cBaseLight::GetSize() { return LIGHT_BASE_RECORD_SIZE; }
void cBaseLight::Draw(int) {}
float cBaseLight::GetDirectional(const tVect3&, tVect3&, tColor&) { return 0.0f; }
void cBaseLight::GetLight(tRenderLight&) {}

void cBaseLight::SetAppearance(int style, float startTime)
{
    m_nStyle = style;
    m_fStyleStart = startTime;
}

// Packs alpha into the top byte, then red, green and blue. A channel of 0.5 becomes 127, since the
// product 127.5 is truncated.
unsigned cBaseLight::DebugColour() const
{
    return LightColourByte(m_colour.a) << 24 | LightColourByte(m_colour.r) << 16 | LightColourByte(m_colour.g) << 8 |
           LightColourByte(m_colour.b);
}

// Lets a light that is asked to draw several times in one frame draw once. The constructor's -1
// makes frame 0 count as new.
int cBaseLight::FirstDrawOf(int frame)
{
    if (frame == m_nLastFrame)
        return 0;
    m_nLastFrame = frame;
    return 1;
}

// ---- cBaseStaticLight --------------------------------------------------------------------------

cBaseStaticLight::cBaseStaticLight() : m_pLinks(nullptr), m_nLinks(0), m_pMap(nullptr) {}

// The light owns its link table and frees it here; the map pointer is borrowed and left alone.
cBaseStaticLight::~cBaseStaticLight()
{
    GUARD_BEGIN("cBaseStaticLight::~cBaseStaticLight");
    if (m_pLinks)
        cDebugSystem::SafeFree(m_pLinks);
    m_pLinks = nullptr;
    GUARD_END;
}

void cBaseStaticLight::Load(unsigned char* p)
{
    GUARD_BEGIN("cBaseStaticLight::Load");
    cBaseLight::Load(p);
    // A light may be loaded more than once, so the table of the earlier record is released before
    // the new one is allocated.
    if (m_pLinks)
        cDebugSystem::SafeFree(m_pLinks);
    m_pLinks = nullptr;
    m_nLinks = int(LoadLE32(p + LIGHT_LINK_COUNT_OFFSET));
    if (m_nLinks > 0)
    {
        m_pLinks = static_cast<tLightSurfLink*>(cDebugSystem::SafeMalloc(sizeof(tLightSurfLink) * size_t(m_nLinks)));
        // Links start at byte 52, right after the count, so link i lies at 52 + 8 * i.
        const unsigned char* l = p + LIGHT_LINK_COUNT_OFFSET + 4;
        for (int i = 0; i < m_nLinks; ++i, l += LIGHT_LINK_SIZE)
        {
            m_pLinks[i].surface = int32_t(LoadLE32(l));
            m_pLinks[i].bit = int32_t(LoadLE32(l + 4));
        }
    }
    else
        m_nLinks = 0;
    GUARD_END;
}

// The buffer at p must hold GetSize() bytes, which depends on the current number of links.
void cBaseStaticLight::Save(unsigned char* p)
{
    GUARD_BEGIN("cBaseStaticLight::Save");
    cBaseLight::Save(p);
    StoreLE32(p + LIGHT_LINK_COUNT_OFFSET, uint32_t(m_nLinks));
    unsigned char* l = p + LIGHT_LINK_COUNT_OFFSET + 4;
    for (int i = 0; i < m_nLinks; ++i, l += LIGHT_LINK_SIZE)
    {
        StoreLE32(l, uint32_t(m_pLinks[i].surface));
        StoreLE32(l + 4, uint32_t(m_pLinks[i].bit));
    }
    GUARD_END;
}

// Valid for a loaded record only once Load has read the link count: 3 links give 48 + 4 + 24 = 76.
// The derived classes use this value as the offset of their own fields.
int cBaseStaticLight::GetSize() { return LIGHT_BASE_RECORD_SIZE + 4 + LIGHT_LINK_SIZE * m_nLinks; }

// Does nothing unless the mode is 1 and a map has been set, so SetMap must come before switching
// for the surfaces to follow.
void cBaseStaticLight::SwitchSurfaces(int on)
{
    if (m_nSwitchMode != 1 || !m_pMap)
        return;
    for (int i = 0; i < m_nLinks; ++i)
    {
        const int s = m_pLinks[i].surface;
        const int bit = 1 << m_pLinks[i].bit;
        // The current state is read first so that the bits of other lights on the same surface
        // survive. With state 5 and bit 1, on gives 7 and off gives 5 again; repeating either
        // changes nothing.
        const int state = m_pMap->GetSurfLightmap(s);
        m_pMap->SetSurfLightmap(s, on ? state | bit : state & ~bit);
    }
}

// The on flag is set in each switch mode; only the surface update depends on the mode and the map.
void cBaseStaticLight::TurnOn()
{
    GUARD_BEGIN("cBaseStaticLight::TurnOn");
    m_nOn = 1;
    SwitchSurfaces(1);
    GUARD_END;
}

void cBaseStaticLight::TurnOff()
{
    GUARD_BEGIN("cBaseStaticLight::TurnOff");
    m_nOn = 0;
    SwitchSurfaces(0);
    GUARD_END;
}

void cBaseStaticLight::Toggle()
{
    GUARD_BEGIN("cBaseStaticLight::Toggle");
    if (m_nOn)
        TurnOff();
    else
    {
        // TurnOn is virtual, so an override finds the light already marked as on.
        m_nOn = 1;
        TurnOn();
    }
    GUARD_END;
}

int cBaseStaticLight::IsOn() { return m_nOn; }

// ---- cDirectionalLight -------------------------------------------------------------------------

cDirectionalLight::cDirectionalLight() : m_vDir(nullVect) { m_nType = LIGHT_DIRECTIONAL; }

void cDirectionalLight::Load(unsigned char* p)
{
    GUARD_BEGIN("cDirectionalLight::Load");
    cBaseStaticLight::Load(p);
    // The call is qualified on purpose: the virtual GetSize would include the 12 direction bytes
    // and point past them. It must follow the base Load, which sets the link count; with 2 links
    // the direction starts at byte 68.
    m_vDir = LoadVect(p + cBaseStaticLight::GetSize());
    GUARD_END;
}

void cDirectionalLight::Save(unsigned char* p)
{
    GUARD_BEGIN("cDirectionalLight::Save");
    cBaseStaticLight::Save(p);
    // Uses the same qualified size as Load, so the direction lands right after the last link.
    StoreVect(p + cBaseStaticLight::GetSize(), m_vDir);
    GUARD_END;
}

int cDirectionalLight::GetSize() { return cBaseStaticLight::GetSize() + LIGHT_DIRECTIONAL_EXTRA; }

// Ignores the frame number, so each call draws. The marker sphere has a fixed radius because this
// light's range plays no part in its lighting.
void cDirectionalLight::Draw(int)
{
    GUARD_BEGIN("cDirectionalLight::Draw");
    if (!render)
        return;
    _tSphere s;
    s.centre = m_vPos;
    s.radius = 0.25f;
    render->DrawSphere(s, 0xFFFFFFFF);
    render->DrawDart(m_vPos, m_vDir, 0xFFFFFFFF, 1.0f);
    GUARD_END;
}

// The point is ignored: direction and colour are the same everywhere, and no falloff applies. The
// strength is the brightest of the three channels, so a black light returns 0 and counts as unlit.
float cDirectionalLight::GetDirectional(const tVect3&, tVect3& direction, tColor& colour)
{
    direction = m_vDir;
    colour = m_colour;
    return std::max(m_colour.r, std::max(m_colour.g, m_colour.b));
}

// Passes the light's own alpha through, unlike the point and spot lights, and sets neither range
// nor attenuation.
void cDirectionalLight::GetLight(tRenderLight& light)
{
    light = tRenderLight{};
    light.type = RENDER_LIGHT_DIRECTIONAL;
    light.diffuse = m_colour;
    light.specular = m_colour;
    light.direction = m_vDir;
}

// ---- cPointRadialLight -------------------------------------------------------------------------

cPointRadialLight::cPointRadialLight() { m_nType = LIGHT_POINT_RADIAL; }

void cPointRadialLight::Draw(int frame)
{
    GUARD_BEGIN("cPointRadialLight::Draw");
    if (FirstDrawOf(frame))
        DrawRangeSphere(*this, DebugColour());
    GUARD_END;
}

// When the point is out of range colour is not written, so callers must check the returned
// strength before using it.
float cPointRadialLight::GetDirectional(const tVect3& point, tVect3& direction, tColor& colour)
{
    const float f = DistanceFactor(*this, point, direction);
    return f > 0.0f ? Lit(*this, f, colour) : 0.0f;
}

void cPointRadialLight::GetLight(tRenderLight& light)
{
    PointLight(*this, light);
    LightAttenuation(light, m_fRange);
}

// ---- cPointSpotLight ---------------------------------------------------------------------------

cPointSpotLight::cPointSpotLight() : m_fInner(30.0f), m_fOuter(15.0f), m_vDir(zAxis) { m_nType = LIGHT_POINT_SPOT; }

void cPointSpotLight::Load(unsigned char* p)
{
    GUARD_BEGIN("cPointSpotLight::Load");
    cBaseStaticLight::Load(p);
    // The base size is taken after the base Load because it depends on the link count just read.
    const unsigned char* q = p + cBaseStaticLight::GetSize();
    m_fInner = LoadLEFloat(q);
    m_fOuter = LoadLEFloat(q + 4);
    m_vDir = LoadVect(q + 8);
    GUARD_END;
}

void cPointSpotLight::Save(unsigned char* p)
{
    GUARD_BEGIN("cPointSpotLight::Save");
    cBaseStaticLight::Save(p);
    unsigned char* q = p + cBaseStaticLight::GetSize();
    StoreLEFloat(q, m_fInner);
    StoreLEFloat(q + 4, m_fOuter);
    StoreVect(q + 8, m_vDir);
    GUARD_END;
}

int cPointSpotLight::GetSize() { return cBaseStaticLight::GetSize() + LIGHT_SPOT_EXTRA; }

void cPointSpotLight::Draw(int frame)
{
    GUARD_BEGIN("cPointSpotLight::Draw");
    // The record stores the outer cone as a widening of the inner one, so the full angle is the
    // sum: the defaults 30 and 15 give 45 degrees.
    if (FirstDrawOf(frame))
        LightDrawCone(m_vPos, m_vDir, m_fInner + m_fOuter, m_fRange, DebugColour());
    GUARD_END;
}

float cPointSpotLight::GetDirectional(const tVect3& point, tVect3& direction, tColor& colour)
{
    float f = DistanceFactor(*this, point, direction);
    if (f <= 0.0f)
        return 0.0f;
    // The dot product is the cosine of the angle to the axis only if m_vDir has unit length; it is
    // used as loaded, without normalising.
    const float cone = LightConeFactor(Dot(direction, m_vDir), m_fInner, m_fInner + m_fOuter);
    if (cone <= 0.0f)
        return 0.0f;
    // Distance and cone factors multiply: 0.5 of each leaves a quarter of the colour.
    return Lit(*this, f * cone, colour);
}

void cPointSpotLight::GetLight(tRenderLight& light)
{
    // Must come first, since it clears the structure and sets the point type that the next lines
    // replace.
    PointLight(*this, light);
    light.type = RENDER_LIGHT_SPOT;
    light.direction = m_vDir;
    light.falloff = 1.0f;
    light.theta = m_fInner * LIGHT_DEG2RAD;
    light.phi = (m_fInner + m_fOuter) * LIGHT_DEG2RAD;
    LightAttenuation(light, m_fRange);
}

// ---- cDynamicLight -----------------------------------------------------------------------------

cDynamicLight::cDynamicLight()
    : m_fInner(30.0f), m_fOuter(15.0f), m_vDir(zAxis), m_bound(nullVect, 0.0f), m_fQueryRadius(0.0f),
      m_vQueryCentre(nullVect), m_queryBox(nullVect, 0.0f), m_nDecalShader(-1)
{
    // Neither 0 nor 1: the light is not fixed, and it has no linked surfaces to switch.
    m_nSwitchMode = 3;
    // The methods below treat 0 as a point light and any other value as a spot.
    m_nType = 0;
}

void cDynamicLight::Draw(int frame)
{
    GUARD_BEGIN("cDynamicLight::Draw");
    if (!FirstDrawOf(frame))
        return;
    if (m_nType == 0)
        DrawRangeSphere(*this, DebugColour());
    else
        LightDrawCone(m_vPos, m_vDir, m_fInner + m_fOuter, m_fRange, DebugColour());
    GUARD_END;
}

float cDynamicLight::GetDirectional(const tVect3& point, tVect3& direction, tColor& colour)
{
    float f = DistanceFactor(*this, point, direction);
    if (f <= 0.0f)
        return 0.0f;
    if (m_nType != 0)
    {
        // The outer cone is 20 degrees wider than the one Draw shows, giving objects a softer
        // edge, and is capped at 90: the defaults give 65, while 80 + 15 + 20 is cut from 115 to
        // 90.
        const float cone =
            LightConeFactor(Dot(direction, m_vDir), m_fInner, std::min(m_fInner + m_fOuter + 20.0f, 90.0f));
        if (cone <= 0.0f)
            return 0.0f;
        f *= cone;
    }
    return Lit(*this, f, colour);
}

void cDynamicLight::GetLight(tRenderLight& light)
{
    PointLight(*this, light);
    if (m_nType != 0)
    {
        light.type = RENDER_LIGHT_SPOT;
        light.direction = m_vDir;
        light.falloff = 1.0f;
        // Here the inner angle is widened too, by 10 degrees, which GetDirectional does not do.
        // The defaults give 40 and 65 degrees; both are capped at a quarter turn.
        light.theta = std::min((m_fInner + 10.0f) * LIGHT_DEG2RAD, 1.5707964f);
        light.phi = std::min((m_fInner + m_fOuter + 20.0f) * LIGHT_DEG2RAD, 1.5707964f);
    }
    LightAttenuation(light, m_fRange);
}
