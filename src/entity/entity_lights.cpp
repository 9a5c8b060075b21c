// The base entity's drawing: the lit model, the dynamic lights of its
// model's light bones, its shadow maps and shadows, the shadow-receiver
// passes and the debug views.
#include <cmath>

#include "core/guard.h"
#include "entity/obj_entity.h"
#include "math/color.h"
#include "model/bone_light.h"
#include "model/model.h"
#include "model/model_mesh.h"
#include "physics/physics_object.h"
#include "render/render.h"
#include "render/render_camera.h"
#include "render/render_resources.h"
#include "render/shader.h"
#include "render/shader_manager.h"
#include "world/light_engine.h"

namespace
{
// The geometric type of physics objects whose Draw is not the debug view.
constexpr int kEntityPhysNoDraw = 9;

// The light bits hold lights 0 to 7; the bit of light i is i modulo 32 of
// an 8-bit field, so lights 8 to 31 have none.
bool EntityLightBitSet(uint8_t bits, int light)
{
    // Bits 0x05 select lights 0 and 2; light 33 wraps round and shares bit 1 with light 1.
    const int bit = light % 32;
    return bit < 8 && (bits & (1u << bit)) != 0;
}
}   // namespace

// Asks the light engine for a dynamic light for each lit light bone and notes the slot in
// m_pLights, which DrawDynamicLight reads, so this pass must run first. At most m_nLightSlots
// bones are handled.
void cObjEntity::PrecacheDynamicLight()
{
    GUARD_BEGIN("cObjEntity::PrecacheDynamicLight");
    if (!m_pModel || m_pModel->GetModelType() != MODEL_TYPE_MESH || TestProps(ENTITY_PROP_HIDDEN) ||
        !TestRFlags(ENTITY_RFLAG_LIT) || !m_pLights)
        return;
    cModelMesh* mesh = static_cast<cModelMesh*>(m_pModel);
    const int count = mesh->GetLightCount();
    for (int i = 0; i < count && i < m_nLightSlots; ++i)
    {
        // Reset first, so a light that is skipped below does not keep an old slot.
        m_pLights[i] = -1;
        cBoneLight* bone = mesh->GetLight(uint16_t(i));
        // The negated comparison skips a NaN intensity as well as zero or less.
        if (!bone || !lightEngine || !(bone->GetIntensity() > 0.0f) || !EntityLightBitSet(LightsGetBits(), i))
            continue;
        const m4x4& tm = bone->GetTM();
        // Row 3 of the bone's matrix is its position; row 2, used below, is the direction it
        // shines.
        tVect3 pos(tm.m[3][0], tm.m[3][1], tm.m[3][2]);
        const tVect3& c = bone->GetColor();
        tColor colour(c.x, c.y, c.z, 1.0f);
        int slot;
        if (bone->GetLightType() == BONE_LIGHT_TYPE_OMNI)
        {
            slot = lightEngine->AddDynamicLight(0);
            if (slot >= 0)
                lightEngine->SetDynamicLight(slot, pos, bone->GetRange(), colour);
        }
        else
        {
            slot = lightEngine->AddDynamicLight(1);
            if (slot >= 0)
            {
                tVect3 dir(tm.m[2][0], tm.m[2][1], tm.m[2][2]);
                // The direction is brought to length 1 in case the matrix carries a scale; a zero
                // vector is left as it is.
                const float len = sqrtf(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
                if (len > 0.0f)
                    dir = tVect3(dir.x / len, dir.y / len, dir.z / len);
                const float inner = bone->GetInnerAngle();
                // The last argument is the width between the two angles: inner 30 and outer 45
                // give 15.
                lightEngine->SetDynamicLight(slot, pos, bone->GetRange(), colour, dir, inner,
                                             bone->GetOuterAngle() - inner);
            }
        }
        if (slot >= 0)
            lightEngine->SetDynamicLightDecalShader(slot, bone->GetShader());
        // A negative slot means none was granted; it is stored as it is, and DrawDynamicLight
        // passes over it.
        m_pLights[i] = slot;
    }
    GUARD_END;
}

void cObjEntity::DrawDynamicLight()
{
    GUARD_BEGIN("cObjEntity::DrawDynamicLight");
    if (!m_pModel || m_pModel->GetModelType() != MODEL_TYPE_MESH || TestProps(ENTITY_PROP_HIDDEN) ||
        !TestRFlags(ENTITY_RFLAG_LIT) || !m_pLights || !lightEngine)
        return;
    for (int i = 0; i < m_nLightSlots; ++i)
        if (m_pLights[i] >= 0 && m_pLights[i] < LIGHT_DYNAMIC_SLOTS)
            lightEngine->DrawDynamicLight(m_pLights[i]);
    GUARD_END;
}

// Attached entities answer 0, since the shadow pass of the entity they hang from takes them along.
int cObjEntity::CastsShadowNow() const
{
    if (!m_pModel || TestProps(ENTITY_PROP_HIDDEN) || !TestRFlags(ENTITY_RFLAG_LIT) || GetParentIdx() >= 0 ||
        !lightEngine || !render)
        return 0;
    // The box's corner nearest along the view must lie within the shadow distance.
    const tVect3& forward = render->GetCamera().GetZAxis();
    // Picks, per axis, the side the view meets first. Looking along (0, 0, 1) from z 0 at a box
    // from z 10 to 14, along is 10, so a shadow distance of 12 casts and one of 8 does not. A box
    // behind the camera gives a negative value and passes.
    const tVect3 corner(forward.x >= 0.0f ? m_box.min.x : m_box.max.x, forward.y >= 0.0f ? m_box.min.y : m_box.max.y,
                        forward.z >= 0.0f ? m_box.min.z : m_box.max.z);
    const tVect3& eye = render->GetCameraPos();
    const float along = (corner.x - eye.x) * forward.x + (corner.y - eye.y) * forward.y + (corner.z - eye.z) * forward.z;
    return along > cLightEngine::m_fShadowDist ? 0 : 1;
}

void cObjEntity::PrecacheShadow()
{
    GUARD_BEGIN("cObjEntity::PrecacheShadow");
    // Set first, so an early return leaves DrawShadow with nothing to draw.
    m_nShadowSet = -1;
    if (!CastsShadowNow())
        return;
    // The lights are chosen for the entity together with its shadow-casting children; working on a
    // copy leaves m_box unchanged.
    tAABB box = m_box;
    AddChildBoundRec(box);
    m_nShadowSet = lightEngine->GetShadowsOnBound(box);
    if (m_nShadowSet < 0)
        return;
    // Each light of the set renders the model and the children that join
    // it into that light's shadow map, seen from the light's camera.
    const cRenderCamera view = render->GetCamera();
    // Camera and target are copied because the loop changes both; they are put back after the last
    // light.
    const cRenderTarget target = render->GetTarget();
    const int shadows = lightEngine->GetNumShadows(m_nShadowSet);
    const int caster = lightEngine->GetRenderIntoShadowShader();
    for (int k = 0; k < shadows; ++k)
    {
        cShader* shader = shaderManager ? shaderManager->GetShader(lightEngine->GetShadowShader(m_nShadowSet, k)) : nullptr;
        // Each light starts from the saved view, not from the camera the previous light left.
        cRenderCamera camera = view;
        lightEngine->SetShadowDrawCamera(m_nShadowSet, k, camera);
        render->SetCamera(camera);
        if (shader && shader->GetRenderTarget())
            render->SetTarget(*shader->GetRenderTarget(), 3);
        render->Clear(1, 1.0f, 0, 0);
        m_pModel->Draw(caster);
        DrawChildShadowRec(caster);
    }
    if (shadows > 0)
        render->SetTarget(target, 3);
    render->SetCamera(view);
    GUARD_END;
}

void cObjEntity::DrawShadow()
{
    GUARD_BEGIN("cObjEntity::DrawShadow");
    // Tested again because the entity may have been hidden or moved since PrecacheShadow; the test
    // also covers a null lightEngine.
    if (m_nShadowSet >= 0 && CastsShadowNow())
        lightEngine->DrawShadowsOnBound(m_nShadowSet, this);
    GUARD_END;
}

// Draws the entity and its children as shadow receivers. An attached entity returns at once,
// because the recursion from its parent draws it; drawing it here too would apply the shadow
// twice.
void cObjEntity::DrawShadowed(int shader, m4x4& projection, float opacity)
{
    GUARD_BEGIN("cObjEntity::DrawShadowed");
    if (!m_pModel || TestProps(ENTITY_PROP_HIDDEN) || GetParentIdx() >= 0)
        return;
    m_pModel->DrawShadowed(shader, projection, opacity);
    DrawChildShadowedRec(shader, projection, opacity);
    GUARD_END;
}

// A child without a model or the shadow flag is passed over together with all that hangs from it,
// because the recursion goes only through children that are drawn.
void cObjEntity::DrawChildShadowRec(int shader)
{
    GUARD_BEGIN("cObjEntity::DrawChildShadowRec");
    if (m_bInChildPass)
        return;   // a cycle of loaded attachment indices
    m_bInChildPass = 1;
    for (int i = 0; i < kMaxChildren; ++i)
    {
        cObjEntity* child = ManagerEntity(m_aChildren[i]);
        if (!child || !child->m_pModel || !child->TestRFlags(ENTITY_RFLAG_SHADOW))
            continue;
        child->m_pModel->Draw(shader);
        child->DrawChildShadowRec(shader);
    }
    m_bInChildPass = 0;
    GUARD_END;
}

// Unlike DrawChildShadowRec, this does not ask for the shadow flag: a child that casts nothing can
// still receive.
void cObjEntity::DrawChildShadowedRec(int shader, m4x4& projection, float opacity)
{
    GUARD_BEGIN("cObjEntity::DrawChildShadowedRec");
    if (m_bInChildPass)
        return;
    m_bInChildPass = 1;
    for (int i = 0; i < kMaxChildren; ++i)
    {
        cObjEntity* child = ManagerEntity(m_aChildren[i]);
        if (!child || !child->m_pModel)
            continue;
        child->m_pModel->DrawShadowed(shader, projection, opacity);
        child->DrawChildShadowedRec(shader, projection, opacity);
    }
    m_bInChildPass = 0;
    GUARD_END;
}

// Needs a model: Draw tests m_pModel before calling. Without the lit flag, the lights enabled
// earlier are left as they are.
void cObjEntity::DrawLitModel()
{
    if (TestRFlags(ENTITY_RFLAG_LIT) && lightEngine)
    {
        // An attached entity is lit as its parent is.
        cObjEntity* parent = GetParentIdx() >= 0 ? ManagerEntity(GetParentIdx()) : nullptr;
        tAABB box = parent ? parent->m_box : m_box;
        lightEngine->EnableLights(box, lightEngine->GetAmbient());
    }
    m_pModel->Draw();
}

void cObjEntity::Draw()
{
    GUARD_BEGIN("cObjEntity::Draw");
    const int hidden = TestProps(ENTITY_PROP_HIDDEN);
    if (m_pModel)
    {
        // Run for a hidden entity too, so that it and its children keep following their parent.
        UpdatePos();
        UpdateAngle();
        if (!hidden)
            DrawLitModel();
    }
    if (m_bDrawPivot && render)
    {
        const m3x3 r = EulerMatrix(m_vAngle);
        static const unsigned colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
        for (int axis = 0; axis < 3; ++axis)
            render->DrawDart(m_vPos, tVect3(r.m[axis][0], r.m[axis][1], r.m[axis][2]), colours[axis], 1.0f);
    }
    if (m_bDrawPhysModel && m_pPhysObj && m_pPhysObj->geometricType != kEntityPhysNoDraw)
        m_pPhysObj->Draw();
    if (m_bDrawAABB && m_pModel && render)
        render->DrawAABB(m_box, 0xFFFFFFFFu);
    if (m_bDrawDebug)
    {
        // The normal pass left a hidden model out; here it is drawn without DrawLitModel, so no
        // lights are chosen for it.
        if (m_pModel && hidden)
            m_pModel->Draw();
        DrawDebug();
    }
    GUARD_END;
}
