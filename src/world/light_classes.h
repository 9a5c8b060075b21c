#pragma once
// The world's lights: static lights read from the map (point radial, point
// spot, directional), which may switch a light-map contribution of linked
// surfaces, and the per-frame dynamic lights that entities place.
//
// Every light describes itself three ways: as a saved record (Load, Save,
// GetSize; little-endian, written field by field), as a hardware light for
// the renderer (GetLight) and as a software light evaluated at a point
// (GetDirectional). Draw shows it as debug geometry on `render`.
//
// Records: base 48 bytes {position 3 f32, colour 4 f32, range f32, switch
// mode u32, on u32, style u32, 4 reserved bytes written as zeros and never
// read}; a static light adds {u32 link count n, n x {u32 surface, u32 bit}};
// a directional light then adds its direction (3 f32), a spot light its inner
// angle, outer widening (degrees) and direction (5 f32). Load trusts its
// record: the light engine checks the sizes, surfaces and bits first.
#include <cstdint>

#include "math/color.h"
#include "math/vector.h"
#include "math/aabb.h"
#include "render/render_types.h"

class cBspTree;

// Entry types of the map's light payload (the type word before a record).
enum
{
    LIGHT_POINT_RADIAL = 0,
    LIGHT_POINT_SPOT = 1,
    LIGHT_DIRECTIONAL = 3,
};

enum
{
    LIGHT_BASE_RECORD_SIZE = 48,
    LIGHT_LINK_COUNT_OFFSET = 48,   // a static record's link count
    LIGHT_LINK_SIZE = 8,
    LIGHT_DIRECTIONAL_EXTRA = 12,
    LIGHT_SPOT_EXTRA = 20,
    LIGHT_STATE_BITS = 8,   // bits of a surface's light-map state
};

// A surface whose light map holds this light as switchable bit `bit`.
struct tLightSurfLink
{
    int32_t surface;
    int32_t bit;
};

class cBaseLight
{
public:
    cBaseLight();
    virtual ~cBaseLight() {}
    cBaseLight(const cBaseLight&) = delete;
    cBaseLight& operator=(const cBaseLight&) = delete;

    // Reads / writes the record at p (see the top of this file).
    virtual void Load(unsigned char* p);
    virtual void Save(unsigned char* p);
    // The record's size in bytes (48 for the base record).
    virtual int GetSize();
    // Debug geometry for frame `frame`; the base draws nothing.
    virtual void Draw(int frame);
    // The light at point: writes the direction from the light and the lit
    // colour, returns the strength (0 when unlit; the base always 0).
    virtual float GetDirectional(const tVect3& point, tVect3& direction, tColor& colour);
    // Fills a hardware light; the base leaves it alone.
    virtual void GetLight(tRenderLight& light);

    // Sets the appearance style and the time it was set.
    void SetAppearance(int style, float startTime);

    tVect3 m_vPos;
    tColor m_colour;
    float m_fRange;
    int m_nType;
    int m_nSwitchMode;   // 0 fixed; else the style drives on; 1 also switches surfaces
    int m_nOn;
    int m_nStyle;
    float m_fStyleStart;
    int m_nStoredStyle;
    int m_nStoredOn;
    int m_nLastFrame;

protected:
    // ARGB of the light colour for the debug lines.
    unsigned DebugColour() const;
    // Records frame; 0 when this frame was drawn already.
    int FirstDrawOf(int frame);
};

class cBaseStaticLight : public cBaseLight
{
public:
    cBaseStaticLight();
    ~cBaseStaticLight() override;

    void Load(unsigned char* p) override;
    void Save(unsigned char* p) override;
    int GetSize() override;

    // On = 1; with switch mode 1 sets bit k of each linked surface's
    // requested light-map state through the map's SetSurfLightmap.
    virtual void TurnOn();
    // On = 0; with switch mode 1 clears those bits.
    virtual void TurnOff();
    // TurnOff when on, else on = 1 and TurnOn.
    virtual void Toggle();
    virtual int IsOn();

    // The map whose surfaces the links name.
    void SetMap(cBspTree* map) { m_pMap = map; }

    tLightSurfLink* m_pLinks;
    int m_nLinks;
    cBspTree* m_pMap;

private:
    void SwitchSurfaces(int on);
};

class cDirectionalLight : public cBaseStaticLight
{
public:
    cDirectionalLight();
    void Load(unsigned char* p) override;
    void Save(unsigned char* p) override;
    int GetSize() override;
    void Draw(int frame) override;
    float GetDirectional(const tVect3& point, tVect3& direction, tColor& colour) override;
    void GetLight(tRenderLight& light) override;

    tVect3 m_vDir;
};

class cPointRadialLight : public cBaseStaticLight
{
public:
    cPointRadialLight();
    void Draw(int frame) override;
    float GetDirectional(const tVect3& point, tVect3& direction, tColor& colour) override;
    void GetLight(tRenderLight& light) override;
};

class cPointSpotLight : public cPointRadialLight
{
public:
    cPointSpotLight();
    void Load(unsigned char* p) override;
    void Save(unsigned char* p) override;
    int GetSize() override;
    void Draw(int frame) override;
    float GetDirectional(const tVect3& point, tVect3& direction, tColor& colour) override;
    void GetLight(tRenderLight& light) override;

    float m_fInner;   // degrees
    float m_fOuter;   // degrees added to the inner cone
    tVect3 m_vDir;
};

class cDynamicLight : public cBaseLight
{
public:
    cDynamicLight();
    void Draw(int frame) override;
    float GetDirectional(const tVect3& point, tVect3& direction, tColor& colour) override;
    void GetLight(tRenderLight& light) override;

    float m_fInner;
    float m_fOuter;
    tVect3 m_vDir;
    tAABB m_bound;
    float m_fQueryRadius;
    tVect3 m_vQueryCentre;
    tAABB m_queryBox;
    int m_nDecalShader;
};

// One colour channel as a byte of a packed ARGB colour: times 255,
// truncated, the low byte kept (0 for values no int holds).
inline unsigned LightColourByte(float channel)
{
    const double x = double(channel) * 255.0;
    return x > -2147483648.0 && x < 2147483648.0 ? unsigned(int(x)) & 0xFF : 0u;
}

// Degrees to radians as the lights convert them.
constexpr float LIGHT_DEG2RAD = 0.017453292f;

// The three attenuation terms of a light of range R (both R-dependent terms
// divided by R, as the stored lights were tuned).
void LightAttenuation(tRenderLight& light, float range);
// The spot cone factor of c = cos(angle to the axis): 0 outside the outer
// cone, 1 inside the inner one, linear between. Angles in degrees.
float LightConeFactor(float c, float innerDeg, float outerDeg);
// Draws the debug cone of a spot light.
void LightDrawCone(const tVect3& pos, const tVect3& dir, float outerDeg, float range, unsigned colour);
