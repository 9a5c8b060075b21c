// The entity's dynamic lights from its model's light bones, its drawing and
// its shadow passes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "entity/obj_entity.h"
#include "entity_lamp_model.h"
#include "model/bone_light.h"
#include "model/model_manager.h"
#include "model/model_mesh.h"
#include "platform/d3d8/sim_config.h"
#include "render/render_camera.h"
#include "render/render_interface.h"
#include "tests/render/null_render_support.h"
#include "world/light_engine.h"
#include "worldgen.h"

namespace
{

// The lamp model loaded by name on the null renderer, with a light engine
// and no map.
class EntityLightTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        ASSERT_EQ(BuildEntityLampModel(m_dir.c_str()), 1);
        modelManager = snew<cModelManager>();
        lightEngine = snew<cLightEngine>();
    }
    void TearDown() override
    {
        quietsdelete(lightEngine);
        quietsdelete(modelManager);
        cNullRenderTest::TearDown();
    }
    // A lit lamp entity at (1, 2, 3) with both lights shining.
    cObjEntity* Lamp()
    {
        cObjEntity* e = snew<cObjEntity>();
        char key[] = "model_name", name[] = ENTITY_LAMP_SKIN, pos[] = "position", at[] = "100 200 300";
        e->HandleKey(key, name);
        e->HandleKey(pos, at);
        EntityLampLightsOn(e->GetModel());
        return e;
    }
    static cBoneLight* Bone(cObjEntity* e, int i) { return static_cast<cModelMesh*>(e->GetModel())->GetLight(uint16_t(i)); }
};

TEST_F(EntityLightTest, LightBonesBecomeDynamicLightsOfTheFrame)
{
    cObjEntity* probe = Lamp();
    ASSERT_NE(probe->GetModel(), nullptr) << LogText();
    ASSERT_EQ(probe->GetLightSlotCount(), 2) << "one slot per light bone, from SetModel";
    EXPECT_EQ(probe->GetLightSlots()[0], -1);
    EXPECT_EQ(probe->GetLightSlots()[1], -1);
    probe->Release();

    // Light 0 is the omni "Bulb", light 1 the spot "Beam".
    struct Case
    {
        const char* what;
        void (*prepare)(cObjEntity*);
        int granted;   // dynamic lights taken
        int slot0, slot1;
    } cases[] = {
        {"both shine", [](cObjEntity*) {}, 2, 0, 1},
        {"light bits 0x01", [](cObjEntity* e) { e->LightsSetBits(0x01); }, 1, 0, -1},
        {"switched off by name", [](cObjEntity* e) { char n[] = "Bulb"; e->LightsTurnOff(n); }, 1, -1, 0},
        {"brightness 0", [](cObjEntity* e) { Bone(e, 0)->SetIntensity(0.0f); }, 1, -1, 0},
        {"hidden", [](cObjEntity* e) { e->SetProps(ENTITY_PROP_HIDDEN); }, 0, -1, -1},
        {"not lit", [](cObjEntity* e) { e->ClearRFlags(ENTITY_RFLAG_LIT); }, 0, -1, -1},
        {"no light left", [](cObjEntity*) { while (lightEngine->AddDynamicLight(0) >= 0) {} }, 64, -1, -1},
    };
    for (const Case& c : cases)
    {
        lightEngine->ReleaseAllDynamicLights();
        cObjEntity* e = Lamp();
        c.prepare(e);
        e->PrecacheDynamicLight();
        EXPECT_EQ(lightEngine->GetDynamicLights(), c.granted) << c.what;
        EXPECT_EQ(e->GetLightSlots()[0], c.slot0) << c.what;
        EXPECT_EQ(e->GetLightSlots()[1], c.slot1) << c.what;
        e->Release();
    }

    // What the two lights were given: the bones' place, colour and range;
    // the spot's direction is the bone's z row, its cones inner and outer - inner.
    lightEngine->ReleaseAllDynamicLights();
    cObjEntity* e = Lamp();
    e->PrecacheDynamicLight();
    const cDynamicLight& bulb = *lightEngine->GetDynamicLight(e->GetLightSlots()[0]);
    EXPECT_EQ(bulb.m_nType, 0);
    EXPECT_NEAR(bulb.m_vPos.x, 1.0f, 1e-4f);
    EXPECT_NEAR(bulb.m_vPos.y, 14.0f, 1e-4f) << "12 above the entity at y 2";
    EXPECT_NEAR(bulb.m_vPos.z, 3.0f, 1e-4f);
    EXPECT_FLOAT_EQ(bulb.m_colour.g, 0.3f);
    EXPECT_FLOAT_EQ(bulb.m_colour.a, 1.0f);
    EXPECT_FLOAT_EQ(bulb.m_fRange, 120.0f);
    EXPECT_EQ(bulb.m_nDecalShader, Bone(e, 0)->GetShader());
    const cDynamicLight& beam = *lightEngine->GetDynamicLight(e->GetLightSlots()[1]);
    EXPECT_EQ(beam.m_nType, 1);
    EXPECT_NEAR(beam.m_vPos.x, 9.0f, 1e-4f);
    EXPECT_NEAR(beam.m_vDir.y, -1.0f, 1e-4f) << "looking down";
    EXPECT_NEAR(std::sqrt(beam.m_vDir.x * beam.m_vDir.x + beam.m_vDir.y * beam.m_vDir.y + beam.m_vDir.z * beam.m_vDir.z),
                1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(beam.m_fInner, 20.0f);
    EXPECT_FLOAT_EQ(beam.m_fOuter, 15.0f);
    EXPECT_FLOAT_EQ(beam.m_fRange, 250.0f);

    // Removing the model frees the slots; the next frame takes no light.
    e->SetModel("");
    EXPECT_EQ(e->GetLightSlotCount(), 0);
    lightEngine->ReleaseAllDynamicLights();
    e->PrecacheDynamicLight();
    EXPECT_EQ(lightEngine->GetDynamicLights(), 0);
    e->Release();
}

// A model that counts its draws by kind.
class cEntityDrawProbe : public cModelMesh
{
public:
    void Draw() override { ++m_nDraws; }
    void Draw(int shader) override { m_lastShader = shader, ++m_nShaderDraws; }
    void DrawShadowed(int shader, m4x4&, float) override { m_lastShader = shader, ++m_nShadowed; }
    int m_nDraws = 0, m_nShaderDraws = 0, m_nShadowed = 0, m_lastShader = -1;
};

using EntityDrawTest = cLogTest;

TEST_F(EntityDrawTest, DrawAndShadowPassesVisitTheRightEntities)
{
    // Models outlive the manager: members go in reverse order.
    cEntityDrawProbe models[4];
    cObjManager m;
    for (int i = 0; i < 4; ++i)
    {
        m.AddEntity("base_entity", 0);
        m.Get(i)->SetModel(&models[i]);
    }
    cObjEntity* parent = m.Get(0);
    // Children 1 and 2 and grandchild 3 (under 2); 1 and 3 join the
    // parent's shadow (render flag 16), 2 does not.
    ASSERT_EQ(m.Get(1)->Attach(0, -1, 0, tVect3(0, 0, 0)), 1);
    ASSERT_EQ(m.Get(2)->Attach(0, -1, 0, tVect3(0, 0, 0)), 1);
    ASSERT_EQ(m.Get(3)->Attach(2, -1, 0, tVect3(0, 0, 0)), 1);
    m.Get(1)->SetRFlags(ENTITY_RFLAG_SHADOW);
    m.Get(3)->SetRFlags(ENTITY_RFLAG_SHADOW);

    parent->Draw();
    m.Get(1)->Draw();
    EXPECT_EQ(models[0].m_nDraws, 1);
    EXPECT_EQ(models[1].m_nDraws, 1) << "an attached child draws, lit as its parent";
    parent->SetProps(ENTITY_PROP_HIDDEN);
    parent->Draw();
    EXPECT_EQ(models[0].m_nDraws, 1) << "hidden";
    cObjEntity::m_bDrawDebug = 1;
    parent->Draw();
    cObjEntity::m_bDrawDebug = 0;
    EXPECT_EQ(models[0].m_nDraws, 2) << "the debug view shows a hidden model";
    parent->ClearProps(ENTITY_PROP_HIDDEN);

    // Into the parent's shadow maps: the flagged children only; 3 is
    // reached through 2, whose own model does not join.
    parent->DrawChildShadowRec(42);
    EXPECT_EQ(models[1].m_nShaderDraws, 1);
    EXPECT_EQ(models[1].m_lastShader, 42);
    EXPECT_EQ(models[2].m_nShaderDraws, 0);
    EXPECT_EQ(models[3].m_nShaderDraws, 0) << "its parent 2 does not join, so neither is it visited";

    // As shadow receivers every child with a model draws, recursively.
    m4x4 projection = {};
    parent->DrawShadowed(7, projection, 0.5f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(models[i].m_nShadowed, 1) << i;
    m.Get(1)->DrawShadowed(7, projection, 0.5f);
    EXPECT_EQ(models[1].m_nShadowed, 1) << "an attached entity receives only through its parent";

    // A child in a later slot is still visited after an earlier one left.
    m.Get(1)->Detach();
    parent->DrawShadowed(7, projection, 0.5f);
    EXPECT_EQ(models[2].m_nShadowed, 2);
    EXPECT_EQ(models[3].m_nShadowed, 2);
    EXPECT_EQ(models[1].m_nShadowed, 1);

    // No shadow sets are handed out: the set stays -1.
    parent->PrecacheShadow();
    EXPECT_EQ(parent->GetShadowSet(), -1);
    for (int i = 0; i < 4; ++i)
        m.Get(i)->SetModel(static_cast<cModel*>(nullptr));
}

// Shadow maps on the null renderer: a light engine with its shadow-map
// shaders, one directional render light and shadow mode 2.
class EntityShadowTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        cLightEngine::m_fShadowDist = 10.0f;
        sim::SetNoDirect3D(true);
        renderInterface = snew<cRenderInterface>();
        renderInterface->GetConfig().nShadowType = 2;
        ASSERT_EQ(WorldGenWriteShadowContent(m_dir.c_str()), 1);
        lightEngine = snew<cLightEngine>();
        lightEngine->LoadShadowMapShaders();
        lightEngine->SetRenderIntoShadowShader(kCasterShader);
        tLightRecord sun = {};
        sun.kind = LIGHT_RECORD_DIRECTIONAL;
        sun.light.direction = tVect3(0, -1, 0);
        lightEngine->SetRenderLight(0, sun);
        lightEngine->SetRenderLightsCount(1);
        // At (0, 2, -3) looking along +z.
        m_view.SetProjection(90.0f, 1.0f, 1.0f, 0.5f, 4000.0f);
        m_view.SetRotation(tVect3(0, 0, 1), tVect3(0, 1, 0));
        m_view.SetPosition(tVect3(0, 2, -3));
        render->SetCamera(m_view);
    }
    void TearDown() override
    {
        quietsdelete(lightEngine);
        quietsdelete(renderInterface);
        sim::ResetConfig();
        cLightEngine::m_fShadowDist = 10.0f;
        cNullRenderTest::TearDown();
    }
    static constexpr int kCasterShader = 55;
    cRenderCamera m_view;
};

TEST_F(EntityShadowTest, CastersRenderThemselvesAndTheirJoinedChildrenIntoTheShadowMaps)
{
    cEntityDrawProbe models[3];
    cObjManager m;
    for (int i = 0; i < 3; ++i)
    {
        m.AddEntity("base_entity", 0);
        m.Get(i)->SetModel(&models[i]);
        m.Get(i)->SetAABB(tAABB(tVect3(0, 2, 0), 1.0f));
    }
    cObjEntity* caster = m.Get(0);
    ASSERT_EQ(m.Get(1)->Attach(0, -1, 0, tVect3(0, 0, 0)), 1);
    ASSERT_EQ(m.Get(2)->Attach(0, -1, 0, tVect3(0, 0, 0)), 1);
    m.Get(1)->SetRFlags(ENTITY_RFLAG_SHADOW);   // joins the parent's shadow; 2 does not
    for (int i = 0; i < 3; ++i)
        m.Get(i)->SetAABB(tAABB(tVect3(0, 2, 0), 1.0f));

    caster->PrecacheShadow();
    ASSERT_GE(caster->GetShadowSet(), 0);
    EXPECT_EQ(lightEngine->GetNumShadows(caster->GetShadowSet()), 1);
    EXPECT_EQ(models[0].m_nShaderDraws, 1);
    EXPECT_EQ(models[0].m_lastShader, kCasterShader);
    EXPECT_EQ(models[1].m_nShaderDraws, 1) << "the joined child";
    EXPECT_EQ(models[2].m_nShaderDraws, 0);
    EXPECT_EQ(render->GetCameraPos().z, -3.0f) << "the view's camera is back";

    // No shadow of its own: attached, hidden, unlit, beyond the distance, or
    // without shadow maps.
    struct Case
    {
        const char* what;
        cObjEntity* entity;
        void (*prepare)(cObjEntity*);
    } cases[] = {
        {"attached", m.Get(1), [](cObjEntity*) {}},
        {"hidden", caster, [](cObjEntity* e) { e->SetProps(ENTITY_PROP_HIDDEN); }},
        {"unlit", caster, [](cObjEntity* e) { e->ClearRFlags(ENTITY_RFLAG_LIT); }},
        {"beyond the distance", caster, [](cObjEntity* e) { e->SetAABB(tAABB(tVect3(0, 2, 8.5f), 1.0f)); }},
        {"no shadow maps", caster, [](cObjEntity*) { renderInterface->GetConfig().nShadowType = 1; }},
    };
    for (const Case& c : cases)
    {
        caster->SetAABB(tAABB(tVect3(0, 2, 0), 1.0f));
        caster->ClearProps(ENTITY_PROP_HIDDEN);
        caster->SetRFlags(ENTITY_RFLAG_LIT);
        renderInterface->GetConfig().nShadowType = 2;
        lightEngine->ReleaseAllShadowShaders();
        c.prepare(c.entity);
        const int draws = models[0].m_nShaderDraws + models[1].m_nShaderDraws;
        c.entity->PrecacheShadow();
        EXPECT_EQ(c.entity->GetShadowSet(), -1) << c.what;
        EXPECT_EQ(models[0].m_nShaderDraws + models[1].m_nShaderDraws, draws) << c.what;
    }
    // A box whose nearest corner is just inside the distance still casts.
    caster->ClearProps(ENTITY_PROP_HIDDEN);
    caster->SetRFlags(ENTITY_RFLAG_LIT);
    renderInterface->GetConfig().nShadowType = 2;
    caster->SetAABB(tAABB(tVect3(0, 2, 7.5f), 1.0f));   // near face at z 6.5: 9.5 along the view
    caster->PrecacheShadow();
    EXPECT_GE(caster->GetShadowSet(), 0);
    for (int i = 0; i < 3; ++i)
        m.Get(i)->SetModel(static_cast<cModel*>(nullptr));
}

}   // namespace
