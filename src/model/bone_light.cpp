// Light bones: parameters, shader, record, clones and debug outlines.
#include "model/bone_light.h"

#include <cmath>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/strings.h"
#include "math/constants.h"
#include "math/shapes.h"
#include "model/model_file.h"
#include "render/render.h"
#include "render/shader_manager.h"

// Carries light parameters on skeleton bones, manages one named shader per bone and draws debug
// outlines for the point and spot variants. A shader name arrives through SetParam or Load, which
// only store it; PostLoad turns it into a shader index, and ReleaseShader gives up both. Clone
// either borrows name and index from its source or copies the name and runs PostLoad on the copy.
// The sharing mark decides who may free them, so it must change together with the name and the
// index.
cModelReplicator cBoneLight::m_replModel("BoneLight", cBoneLight::CreateModel, &cBone::m_replModel);
cModelReplicator cBoneLightOmni::m_replModel("BoneLightOmni", cBoneLightOmni::CreateModel, &cBoneLight::m_replModel);
cModelReplicator cBoneLightSpot::m_replModel("BoneLightSpot", cBoneLightSpot::CreateModel, &cBoneLight::m_replModel);

// For c = 0.5 the product 127.5 becomes 127; c = 2 gives 510 (0x1FE), and c = -1 gives -255, which
// wraps to 0xFFFFFF01.
unsigned int BoneLightColorByte(float c)
{
    // Beyond the int range (or NaN) the conversion would be undefined: such
    // values saturate (NaN 0).
    const float v = c * 255.0f;
    if (!(v == v))
        return 0;
    // As a float this literal rounds to 2^31, the first value an int cannot hold, so the >= keeps
    // that one from the cast too.
    if (v >= 2147483647.0f)
        return 0x7FFFFFFFu;
    if (v <= -2147483648.0f)
        return 0x80000000u;
    return static_cast<unsigned int>(static_cast<int>(v));
}

// Orange (1, 0.5, 0) gives 0xFF7F00. A red of 2 gives 0x1FE0000: the excess reaches the top byte.
unsigned int BoneLightDebugColor(const tVect3& color)
{
    GUARD_BEGIN("BoneLightDebugColor");
    // Shifts and ORs of the three integers as they are (no clamp).
    return (BoneLightColorByte(color.x) << 16) | (BoneLightColorByte(color.y) << 8) | BoneLightColorByte(color.z);
    GUARD_END;
}

// ---- cBoneLight --------------------------------------------------------------------------------

void* cBoneLight::CreateModel()
{
    return ModelCreate<cBoneLight>();
}

// The index -1 and the cleared sharing mark let ReleaseShader run on a fresh bone, as Clone and
// Load do, without dropping a shader.
cBoneLight::cBoneLight()
    : m_fIntensity(0.0f),
      m_vColor(nullVect),
      m_fOuterAngle(-1.0f),
      m_fInnerAngle(-1.0f),
      m_fRange(0.0f),
      m_fValue1(0.0f),
      m_fValue2(0.0f),
      m_fValue3(0.0f),
      m_szShader(nullptr),
      m_nShader(-1),
      m_bSharesShader(0)
{
}

cBoneLight::~cBoneLight()
{
    GUARD_BEGIN("cBoneLight::~cBoneLight");
    ReleaseShader();
    GUARD_END;
}

void cBoneLight::ReleaseShader()
{
    GUARD_BEGIN("cBoneLight::ReleaseShader");
    // A borrowed name and index are only forgotten; freeing them here would pull them from under
    // the source and its other clones.
    if (m_bSharesShader)
    {
        m_szShader = nullptr;
        m_nShader = -1;
        m_bSharesShader = 0;
        return;
    }
    quietsfree(m_szShader);
    // Without a shader manager there is nothing to give the reference back to, so the index is
    // just reset.
    if (m_nShader != -1 && shaderManager)
        shaderManager->DeleteShader(m_nShader);
    m_nShader = -1;
    GUARD_END;
}

void cBoneLight::Destroy()
{
    GUARD_BEGIN("cBoneLight::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cBoneLight::GetReplicator() const
{
    return m_replModel;
}

void cBoneLight::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cBoneLight::Load");
    cBone::Load(file);
    // The flag word comes with the base record, so this test has to follow cBone::Load.
    if (!IsFlagSet(BONE_FLAG_LIGHT_SHADER))
        return;
    // Ends any sharing first, so that the name read next belongs to this bone. Only the name is
    // read; the shader waits for PostLoad.
    ReleaseShader();
    file->ReadString(m_szShader);
    GUARD_END;
}

void cBoneLight::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cBoneLight::Save");
    cBone::Save(file);
    // Tests the same flag as Load, which keeps the written and the read layout in step.
    if (IsFlagSet(BONE_FLAG_LIGHT_SHADER))
        file->WriteString(m_szShader);
    GUARD_END;
}

unsigned int cBoneLight::GetRequestMask() const
{
    return 0;
}

cBoneStatic* cBoneLight::Clone(cBoneSkeleton* skeleton, int deep)
{
    GUARD_BEGIN("cBoneLight::Clone");
    cBoneStatic* made = cBone::Clone(skeleton, deep);
    if (!made)
        return nullptr;
    // The clone is made from this bone's own type record.
    cBoneLight* clone = static_cast<cBoneLight*>(made);
    if (!deep)
    {
        clone->ReleaseShader();
        clone->m_szShader = m_szShader;
        clone->m_nShader = m_nShader;
        clone->m_bSharesShader = 1;
        return clone;
    }
    try
    {
        // Clears the sharing mark as well, without which PostLoad would return before loading.
        clone->ReleaseShader();
        if (m_szShader && *m_szShader)
            clone->m_szShader = sstrdup(m_szShader);
        clone->PostLoad();
    }
    catch (...)
    {
        // The caller never receives the pointer when the copy or the shader load throws, so the
        // half-made clone is destroyed here.
        clone->Destroy();
        throw;
    }
    return clone;
    GUARD_END;
}

void cBoneLight::PostLoad()
{
    GUARD_BEGIN("cBoneLight::PostLoad");
    if (!m_szShader || !*m_szShader || !shaderManager)
        return;
    if (m_bSharesShader)
        return;   // the source holds the reference
    // Dropping the old reference first keeps the bone at one reference at most, however often
    // PostLoad runs.
    if (m_nShader != -1)
        shaderManager->DeleteShader(m_nShader);
    m_nShader = -1;
    shaderManager->BeginShadersLoad();
    m_nShader = shaderManager->LoadShader(m_szShader);
    shaderManager->EndShadersLoad();
    GUARD_END;
}

void cBoneLight::SetParam(const char* name, const char* value)
{
    GUARD_BEGIN("cBoneLight::SetParam");
    if (!name || CrtStrcmp(name, "shader") != 0)
    {
        cBone::SetParam(name, value);
        return;
    }
    if (m_bSharesShader)
        ReleaseShader();   // the source keeps its name and shader
    else
        quietsfree(m_szShader);
    if (value && *value)
        m_szShader = sstrdup(value);
    // Without the flag Save would leave the name out of the record.
    if (m_szShader)
        SetFlag(BONE_FLAG_LIGHT_SHADER);
    GUARD_END;
}

int cBoneLight::GetLightType() const
{
    return BONE_LIGHT_TYPE_NONE;
}

// ---- cBoneLightOmni ------------------------------------------------------------------------------

void* cBoneLightOmni::CreateModel()
{
    return ModelCreate<cBoneLightOmni>();
}

void cBoneLightOmni::Destroy()
{
    GUARD_BEGIN("cBoneLightOmni::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cBoneLightOmni::GetReplicator() const
{
    return m_replModel;
}

void cBoneLightOmni::Draw()
{
    GUARD_BEGIN("cBoneLightOmni::Draw");
    if (m_fIntensity == 0.0f || !render)
        return;
    _tSphere sphere;
    // Row 3 of the bone's matrix is its translation, row 2 (used by the spot) its z axis.
    sphere.centre = GetTM().Row(3);
    sphere.radius = m_fRange;
    render->DrawSphere(sphere, BoneLightDebugColor(m_vColor));
    GUARD_END;
}

int cBoneLightOmni::GetLightType() const
{
    return BONE_LIGHT_TYPE_OMNI;
}

// ---- cBoneLightSpot ------------------------------------------------------------------------------

void* cBoneLightSpot::CreateModel()
{
    return ModelCreate<cBoneLightSpot>();
}

void cBoneLightSpot::Destroy()
{
    GUARD_BEGIN("cBoneLightSpot::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cBoneLightSpot::GetReplicator() const
{
    return m_replModel;
}

void cBoneLightSpot::Draw()
{
    GUARD_BEGIN("cBoneLightSpot::Draw");
    if (m_fIntensity == 0.0f || !render)
        return;
    const m4x4& tm = GetTM();
    const tVect3 pos = tm.Row(3);
    const tVect3 axis = tm.Row(2);
    const unsigned int colour = BoneLightDebugColor(m_vColor);
    render->DrawDart(pos, axis, colour, 1.0f);
    // The axis is not normalised, so a scale in the matrix also stretches the cone. With a unit z
    // axis at the origin and range 10 it ends at (0, 0, 10).
    render->DrawCone3D(pos, pos + axis * m_fRange, 0.0f, m_fInnerAngle, colour);
    GUARD_END;
}

int cBoneLightSpot::GetLightType() const
{
    return BONE_LIGHT_TYPE_SPOT;
}
