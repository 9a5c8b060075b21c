#pragma once
// Light bones: a bone that stands for a light the model carries (a lamp, a
// headlight, a flash). It owns no light of the light engine; it holds the
// light's parameters at the bone's place: an intensity that switches it on
// (the entity makes a light only while it is above 0), a colour, a range,
// the two cone angles of a spot and an optional shader. Its animation
// control (cAnimLight) writes the parameters every frame; a light bone
// never animated stays dark.
//
//   class            type name        GetLightType
//   cBoneLight       "BoneLight"      -1 (the entity treats it as a spot)
//   cBoneLightOmni   "BoneLightOmni"   1 (point light)
//   cBoneLightSpot   "BoneLightSpot"   2 (spot light)
//
// Record: the cBone record; when the flag word holds 0x8000 the shader
// name follows as a model-file string. The parameters are not stored.
//
// A shallow clone (each model instance's skeleton) shares its source's
// shader name and shader reference; the source must outlive it and is the
// one that frees the name and drops the shader.
#include <cstdint>

#include "math/vector.h"
#include "model/bone.h"

class cAnimLight;

enum : uint16_t
{
    BONE_FLAG_LIGHT_SHADER = 0x8000,   // a shader name was set: the record carries it
};

enum
{
    BONE_LIGHT_TYPE_NONE = -1,
    BONE_LIGHT_TYPE_OMNI = 1,
    BONE_LIGHT_TYPE_SPOT = 2,
};

// A colour component times 255, truncated toward zero, as an unclamped
// integer (it may spill past its byte when shifted into a colour word).
unsigned int BoneLightColorByte(float c);

// The debug colour word of a light colour: (r << 16) | (g << 8) | b, each
// component times 255 truncated toward zero and not clamped; alpha 0.
unsigned int BoneLightDebugColor(const tVect3& color);

class cBoneLight : public cBone
{
public:
    static cModelReplicator m_replModel;   // "BoneLight", parent "Bone"
    static void* CreateModel();

    // Dark: intensity 0, colour 0, angles -1, range 0, no shader.
    cBoneLight();
    // Frees the shader name and drops the shader unless they are shared.
    ~cBoneLight() override;

    // ---- overrides (slot order) -------------------------------------------------------------
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // The cBone record, then the shader name when flag 0x8000 is set.
    void Load(cModelFileLoad* file) override;
    void Save(cModelFileSave* file) const override;
    // 0: the model neither updates nor draws a light bone.
    unsigned int GetRequestMask() const override;
    // The clone starts dark (the animation sets its parameters). Deep: it
    // takes a copy of the shader name and loads the shader itself
    // (PostLoad). Shallow: it shares the name and the shader reference.
    cBoneStatic* Clone(cBoneSkeleton* skeleton, int deep) override;
    // Loads the named shader in a shader batch of its own (nothing without
    // a name or a shader manager); a reference held before is dropped.
    void PostLoad() override;
    // "shader" (case kept): the shader's name (null or "" leaves none); a
    // name held sets flag 0x8000, which stays set. Other names go to the
    // base, which reports them as unsupported.
    void SetParam(const char* name, const char* value) override;
    // -1 for a plain light bone.
    virtual int GetLightType() const;

    // ---- parameters (written by the light animation, read by the entity) ----------------------
    float GetIntensity() const { return m_fIntensity; }
    void SetIntensity(float intensity) { m_fIntensity = intensity; }
    const tVect3& GetColor() const { return m_vColor; }
    void SetColor(const tVect3& color) { m_vColor = color; }
    float GetOuterAngle() const { return m_fOuterAngle; }
    void SetOuterAngle(float degrees) { m_fOuterAngle = degrees; }
    float GetInnerAngle() const { return m_fInnerAngle; }
    void SetInnerAngle(float degrees) { m_fInnerAngle = degrees; }
    float GetRange() const { return m_fRange; }
    void SetRange(float range) { m_fRange = range; }
    float GetValue1() const { return m_fValue1; }
    float GetValue2() const { return m_fValue2; }
    float GetValue3() const { return m_fValue3; }
    const char* GetShaderName() const { return m_szShader; }
    // The shader's index in the shader manager, -1 for none.
    int GetShader() const { return m_nShader; }
    // 1 while name and shader belong to the bone this one was cloned from.
    int SharesShader() const { return m_bSharesShader; }

protected:
    friend class cAnimLight;

    // Forgets a shared name and shader (they stay with their owner) or
    // frees an own name and drops an own shader.
    void ReleaseShader();

    float m_fIntensity;
    tVect3 m_vColor;
    float m_fOuterAngle;   // degrees from the axis
    float m_fInnerAngle;
    float m_fRange;
    float m_fValue1;       // animated; nothing reads them
    float m_fValue2;
    float m_fValue3;
    char* m_szShader;
    int m_nShader;
    // Name and shader belong to the clone source. Kept apart from the
    // bone's flag 0x0100, which SetName clears when the bone takes a name
    // of its own.
    int m_bSharesShader;
};

class cBoneLightOmni : public cBoneLight
{
public:
    static cModelReplicator m_replModel;   // "BoneLightOmni", parent "BoneLight"
    static void* CreateModel();

    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // While the intensity is not 0: a sphere of the range around the bone's
    // world position in the debug colour.
    void Draw() override;
    int GetLightType() const override;
};

class cBoneLightSpot : public cBoneLight
{
public:
    static cModelReplicator m_replModel;   // "BoneLightSpot", parent "BoneLight"
    static void* CreateModel();

    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // While the intensity is not 0: a dart of length 1 from the bone along
    // its z row, and the cone from the bone to z row x range with radii 0
    // and the inner angle (taken as a length), in the debug colour.
    void Draw() override;
    int GetLightType() const override;
};
