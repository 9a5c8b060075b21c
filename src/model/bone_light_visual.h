#pragma once
// Visual light bones: what a light looks like from the camera, at a bone of
// a model. Coronas (camera-facing glow sprites), a lens flare across the
// screen and, for spots, a translucent beam cone. They light nothing.
//
// The base class keeps the parameters, follows the bone's world position and
// z axis, tests every 0.2 s whether the light can be seen from the camera
// (the world's line-of-sight test) and fades in and out at m_fFadeSpeed per
// second. It draws nothing itself: the variants (bone_light_visual_kinds.cpp)
// call DrawCoronas, DrawLensFlare and DrawCone3D from their own Draw after
// the base Draw has run.
//
//   class                     type name                 look
//   cBoneLightVisual          "BoneLightVisual"         (nothing)
//   cBoneLightVisualBulb      "BoneLightVisualBulb"     2 coronas, flare
//   cBoneLightVisualFire      "BoneLightVisualFire"     2 coronas
//   cBoneLightVisualSun       "BoneLightVisualSun"      sun mode: 3 coronas, flare
//   cBoneLightVisualSunSet    "BoneLightVisualSunSet"   sun mode: 3 coronas, flare
//   cBoneLightVisualMoon      "BoneLightVisualMoon"     sun mode, never fades: 2 coronas
//   cBoneLightVisualSpot      "BoneLightVisualSpot"     1 corona, beam cone, flare
//
// Sun mode: the visual sits just in front of the sky along the bone's
// negative z axis, seen from the eye, and belongs to the world's sun entity:
// on a side that does not run the world as server, a sun-mode visual whose
// model is not owned by the sun entity neither moves nor fades.
//
// Record: the cBone record, then ten little-endian 4-byte values: fade
// speed, radius scale, cone near, cone far, near radius, far radius (f32),
// cone segments (i32), light size (f32), light colour (u32 ARGB), fade (f32).
//
// A shallow clone (each model instance's skeleton) shares the shaders of the
// bone it was cloned from; the source must outlive it and is the one that
// drops them.
#include <cstdint>

#include "math/color.h"
#include "math/rect.h"
#include "math/vector.h"
#include "model/bone.h"

struct tAABB;

enum : uint16_t
{
    BONE_FLAG_LIGHT_VISUAL_NO_BOUND = 0x8000,   // "ignorebound": the bounds shrink to 0.01
};

enum
{
    BONE_LIGHT_VISUAL_SHADERS = 4,
    BONE_LIGHT_VISUAL_RECORD_BYTES = 40,   // the ten values after the cBone record
};

// One circle of a lens flare. Its centre is C - fPos x (L - C), C the screen
// centre and L the light's screen position: -1 on the light, 0 on the
// centre, positive on the far side.
struct tLensFlareCircle
{
    float fPos;
    float fWidth;    // fraction of the target's width
    float fHeight;   // fraction of the target's width too
    tRect<float> texRect;
    int nShader;     // -1 skips the circle
    tColor color;
};

// The 32-bit ARGB word of a colour: each component times 255 truncated
// toward zero, not clamped (a component past 1 spills into the next byte).
unsigned int BoneLightVisualColor(const tColor& c);
// The word read back: each byte / 255.
tColor BoneLightVisualColor(unsigned int argb);

class cBoneLightVisual : public cBone
{
public:
    static cModelReplicator m_replModel;   // "BoneLightVisual", parent "Bone"
    static void* CreateModel();

    // The millisecond clock the visuals time their fades with (the system
    // tick count by default; the unsigned difference survives the wrap).
    typedef uint32_t (*tClock)();
    // Null goes back to the system clock.
    static void SetClock(tClock clock);
    static uint32_t Now();

    // Defaults: fade speed 8, radius scale 0.14, cone 0..4 with radii 0.1
    // and 0.8 and 8 segments, light on, size 1, white; fade 0 toward 1; no
    // shaders; not visible until the first test passes.
    cBoneLightVisual();
    // Drops the shaders unless they are shared with a clone source.
    ~cBoneLightVisual() override;
    // A copy would hand out shader indices without references.
    cBoneLightVisual(const cBoneLightVisual&) = delete;
    cBoneLightVisual& operator=(const cBoneLightVisual&) = delete;

    // ---- overrides (slot order) -------------------------------------------------------------
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // The cBone record and the ten values; then the variant's shaders
    // when a shader manager exists.
    void Load(cModelFileLoad* file) override;
    void Save(cModelFileSave* file) const override;
    // 3: the model's update list and draw list.
    unsigned int GetRequestMask() const override;
    // Per frame: sun gate, clock, position and direction, visibility, fade.
    // Draws nothing (the variants draw after it).
    void Draw() override;
    // Keeps dt; the visual times itself with its clock.
    void Update(float dt) override;
    // The parameters as they are, fade 0 toward 1, the shaders. Shallow:
    // shared with this bone. Deep: with references of the clone's own.
    cBoneStatic* Clone(cBoneSkeleton* skeleton, int deep) override;
    // "ignorebound", "fadespeed", "radiusscale", "cone"
    // ("%f,%f,%f,%f,%i": fields without a value keep theirs) and "light"
    // ("%f,%f,%f,%f": size, then red, green, blue defaulting to 1; the
    // light is on). Other names go to the base, which reports them.
    void SetParam(const char* name, const char* value) override;

    // ---- added operations -------------------------------------------------------------------
    // Loads the variant's shaders into m_nShaders; nothing here.
    virtual void LoadShaders();
    // The eight corners of the box of the next.
    virtual void GetBound(tVect3 (&corners)[8]);
    // The box of half size light size x radius scale (0.01 with
    // "ignorebound") around the bone's world position.
    virtual void GetBound(tAABB& box);

    // ---- drawing, for the variants ----------------------------------------------------------
    // A camera-facing sprite at the visual of size x fade², turned by angle
    // degrees; nothing for shader -1, size 0, black or fade 0.
    void DrawCoronas(float size, float angle, tRect<float>& texRect, tColor& color, int shader);
    // Screen sprites along the line from the light through the screen
    // centre, coloured by the fade; nothing at fade 0.
    void DrawLensFlare(tLensFlareCircle* circles, int count);
    // The beam: rings at the cone's near, middle and far distances in the
    // bone's frame, 3 to 32 segments; bright where the eye looks at its
    // nearest and farthest parts, fading at its silhouette.
    void DrawCone3D(tColor color, int shader);

    // The visual's position in pixels of the current target (a renderer exists).
    tVect2 ScreenPos() const;

    // ---- state --------------------------------------------------------------------------------
    float GetFade() const { return m_fFade; }
    float GetFadeTarget() const { return m_fFadeTarget; }
    int IsVisible() const { return m_bVisible; }
    int IsSun() const { return m_bSun; }
    int TestsVisibility() const { return m_bTestVisibility; }
    const tVect3& GetVisualPos() const { return m_vPos; }
    const tVect3& GetVisualDir() const { return m_vDir; }
    float GetFadeSpeed() const { return m_fFadeSpeed; }
    float GetRadiusScale() const { return m_fRadiusScale; }
    float GetConeNear() const { return m_fConeNear; }
    float GetConeFar() const { return m_fConeFar; }
    float GetConeNearRadius() const { return m_fConeNearRadius; }
    float GetConeFarRadius() const { return m_fConeFarRadius; }
    int GetConeSegments() const { return m_nConeSegments; }
    int GetLight() const { return m_bLight; }
    float GetLightSize() const { return m_fLightSize; }
    unsigned int GetLightColor() const { return m_nLightColor; }
    int GetShader(int n) const { return m_nShaders[n]; }
    // 1 while the shaders belong to the bone this one was cloned from.
    int SharesShaders() const { return m_bSharesShaders; }

protected:
    // Drops own shaders (forgets shared ones); all four become -1.
    void ReleaseShaders();
    // Entries 0 and (when second is not null) 1 from the shader manager,
    // inside one load batch. Shaders held before are released first.
    void LoadShaderPair(const char* first, const char* second);
    // The segment count as the cone uses it: 3..32.
    int ConeSegmentsUsed() const;

    int m_bSun;
    int m_bTestVisibility;
    float m_fFadeSpeed;
    float m_fRadiusScale;
    float m_fConeNear;
    float m_fConeFar;
    float m_fConeNearRadius;
    float m_fConeFarRadius;
    int m_nConeSegments;
    int m_bLight;
    float m_fLightSize;
    unsigned int m_nLightColor;
    tVect3 m_vPos;
    tVect3 m_vDir;
    float m_fFade;
    float m_fFadeTarget;
    float m_fVisTimer;
    int m_bVisible;
    int m_nShaders[BONE_LIGHT_VISUAL_SHADERS];
    float m_fFrameTime;
    uint32_t m_nLastTick;
    // The shaders belong to the clone source. Kept apart from the bone's
    // flag 0x0100, which SetName clears when the bone takes a name of its own.
    int m_bSharesShaders;

    static tClock s_pClock;
};

// ---- the variants (bone_light_visual_kinds.cpp) -----------------------------------------------
// Each loads its shaders (entries 0 and 1) and draws after the base Draw.

// "fx_light": a corona and, near and straight ahead, a glint; a 4-circle flare.
class cBoneLightVisualBulb : public cBoneLightVisual
{
public:
    static cModelReplicator m_replModel;   // "BoneLightVisualBulb"
    static void* CreateModel();
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    void Draw() override;
    void LoadShaders() override;
};

// "fx_light2": two soft coronas, no flare.
class cBoneLightVisualFire : public cBoneLightVisual
{
public:
    static cModelReplicator m_replModel;   // "BoneLightVisualFire"
    static void* CreateModel();
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    void Draw() override;
    void LoadShaders() override;
};

// Sun mode; "fx_lightnf" and "fx_sun": three coronas and a 6-circle flare.
class cBoneLightVisualSun : public cBoneLightVisual
{
public:
    static cModelReplicator m_replModel;   // "BoneLightVisualSun"
    static void* CreateModel();
    cBoneLightVisualSun();
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    void Draw() override;
    void LoadShaders() override;
};

// As the sun, with a reddish glow that shows even where the sun is hidden.
class cBoneLightVisualSunSet : public cBoneLightVisual
{
public:
    static cModelReplicator m_replModel;   // "BoneLightVisualSunSet"
    static void* CreateModel();
    cBoneLightVisualSunSet();
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    void Draw() override;
    void LoadShaders() override;
};

// Sun mode without a sight test; "fx_lightznf" and "fx_moon"; never fades.
class cBoneLightVisualMoon : public cBoneLightVisual
{
public:
    static cModelReplicator m_replModel;   // "BoneLightVisualMoon"
    static void* CreateModel();
    cBoneLightVisualMoon();
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    void Draw() override;
    void LoadShaders() override;
};

// "fx_light" and "notexture": a corona, the beam cone and a 4-circle flare.
class cBoneLightVisualSpot : public cBoneLightVisual
{
public:
    static cModelReplicator m_replModel;   // "BoneLightVisualSpot"
    static void* CreateModel();
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    void Draw() override;
    void LoadShaders() override;
    // The box of half size the largest of light size x radius scale, the
    // two cone radii and the cone's far distance (0.01 with "ignorebound")
    // around the bone's world position.
    virtual void GetAABB(tAABB& box);
};
