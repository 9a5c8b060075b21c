// Entities end to end on a generated map: a derived class registered by the
// host, a small level built from key/value text with a skinned lamp model
// that carries two lights and a tag, a child hanging from that tag, a
// counted pointer between entities, the world drawing them lit, and the
// level saved and loaded into a fresh manager.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "entity/entity_references.h"
#include "entity/entity_table_save.h"
#include "entity/obj_entity.h"
#include "entity_lamp_model.h"
#include "io/byte_stream.h"
#include "model/model_manager.h"
#include "platform/d3d8/sim_config.h"
#include "platform/message_box.h"
#include "render/render_camera.h"
#include "render/render_interface.h"
#include "render/shader.h"
#include "render/shader_pass.h"
#include "render/shader_stage.h"
#include "render/shader_texture_deformation.h"
#include "world/bsp_chunks.h"
#include "tests/render/null_render_support.h"
#include "world/bsp_tree.h"
#include "world/light_engine.h"
#include "worldgen.h"

namespace
{

// The host's own class: a "swing" key of its own and the entity it watches.
class cLevelWatcher : public cObjEntity
{
public:
    // The static record that stands for this class: GetReplicator returns it, SetUp registers it
    // under "level_watcher", and BuildLevel then makes a watcher from that name alone.
    static cEntityReplicator m_classcLevelWatcher;
    static tEntityVar m_saveWatcher[2];
    static cKeyFloatProperty s_keySwing;
    static cObjEntity* Create() { return snew<cLevelWatcher>(); }
    cEntityReplicator* GetReplicator() const override { return &m_classcLevelWatcher; }
    // The base class sees every key first, so "swing" is tested only when the base refuses it. A
    // key that neither knows returns 0, which BuildLevel reports as a failure.
    int HandleKey(char* name, char* value) override
    {
        if (cObjEntity::HandleKey(name, value))
            return 1;
        if (strcasecmp(name, s_keySwing.GetName()) != 0)
            return 0;
        m_fSwing = s_keySwing.Read(value);
        return 1;
    }
    // The base part goes first and && stops at the first failure. Load must read in the same
    // order, and the count 2 in both must match the rows of m_saveWatcher.
    int Save(cByteStream& s) override { return cObjEntity::Save(s) && SaveFields(s, "cLevelWatcher", this, m_saveWatcher, 2); }
    int Load(cByteStream& s) override { return cObjEntity::Load(s) && LoadFields(s, "cLevelWatcher", this, m_saveWatcher, 2); }

    float m_fSwing = 0.0f;
    // Holds a reference while set, so the watched entity counts one more than its manager's own.
    cSafePtr<cObjEntity> m_watched;
};
// The module id starts at -1 and is filled in by SetUp. The base class record links the watcher to
// cObjEntity, and Create is the factory that makes the instance.
cEntityReplicator cLevelWatcher::m_classcLevelWatcher = {"cLevelWatcher", int(sizeof(cLevelWatcher)), "level_watcher", -1,
                                                         0, &cObjEntity::m_classcObjEntity, &cLevelWatcher::Create};
cKeyFloatProperty cLevelWatcher::s_keySwing("swing", "how far it swings", 0.0f);
// One row per saved field. The swing is a float stored through the 32-bit integer kind, and the
// test expects exactly 0.5 back after loading.
ENTITY_SAVE_TABLE_BEGIN
tEntityVar cLevelWatcher::m_saveWatcher[2] = {
    {ENTITY_VAR_INT32, ENTITY_VAR_FIELD(cLevelWatcher, m_fSwing), 1, 0, 0},
    {ENTITY_VAR_SAFE_PTR, ENTITY_VAR_FIELD(cLevelWatcher, m_watched), 1, 0, 0},
};
ENTITY_SAVE_TABLE_END

constexpr unsigned kLevelModule = 0x1E7Eu;
// The draw test recognises light flushes by this number. The shadow test uses the next one, 92,
// for its casters, so the two passes stay distinct.
constexpr int kLevelLightShader = 91;

class EntityLevelTest : public cNullRenderTest
{
protected:
    // Order matters: content is written before it is loaded, and the managers exist before the
    // world that loads models. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        cBspTree::inCompiler = cBspTree::inViewer = cBspTree::useServer = 0;
        g_bsp = nullptr;
        SetMessageBoxAnswer(IDOK);
        // The record is static and outlives each test, so it is registered again every time. The
        // module id is what lets TearDown remove it.
        if (cObjManager::AddReplicator(&cLevelWatcher::m_classcLevelWatcher) >= 0)
            cLevelWatcher::m_classcLevelWatcher.m_nModuleId = kLevelModule;
        ASSERT_EQ(WorldGenWriteContent(m_dir.c_str()), 1);
        ASSERT_EQ(BuildEntityLampModel(m_dir.c_str()), 1);
        ASSERT_EQ(shaderManager->ExecuteScript(WORLDGEN_SHADER_SCRIPT), 1);
        modelManager = snew<cModelManager>();
        lightEngine = snew<cLightEngine>();
        m_world = snew<cBspTree>();
        ASSERT_EQ(WorldGenWrite("tworooms", nullptr, (m_dir + "/two.bsp").c_str(), tWorldGenOptions()), 1);
        ASSERT_EQ(m_world->Load("two.bsp", BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS, 1), 1) << LogText();
        lightEngine->SetMap(m_world);
        lightEngine->SetDynamicLightDecalShader(kLevelLightShader);
    }
    // The managers local to a test body are already gone here, so the reference list and load/save
    // manager are cleared first. The world, light engine and model manager then go in reverse
    // order of creation.
    void TearDown() override
    {
        ClearReferenceList();
        SetLoadSaveObjManager(nullptr);
        quietsdelete(m_world);
        quietsdelete(lightEngine);
        quietsdelete(modelManager);
        cObjManager::RemoveInstanceReplicators(kLevelModule);
        SetMessageBoxAnswer(0);
        g_bsp = nullptr;
        cBspModel::pBsp = nullptr;
        cNullRenderTest::TearDown();
    }

    // The level's entities as a level stores them: type, then key/value pairs.
    void BuildLevel(cObjManager& m)
    {
        // Nine columns: a type and up to four key/value pairs, with nullptr ending a shorter row.
        // Positions are written in hundredths, so "16000" becomes 160 units.
        static const char* const level[][9] = {
            {"base_entity", "position", "16000 16000 8000", "angle", "0 30 0", "mass", "3", "model_name", ENTITY_LAMP_SKIN},
            {"level_watcher", "position", "100 200 300", "swing", "0.5", "model_name", ENTITY_LAMP_SKIN, nullptr, nullptr},
            {"base_entity", "position", "100 200 300", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        };
        for (const auto& entry : level)
        {
            // The tests find entities by slot, which follows the table's order in an empty
            // manager: 0 the stand, 1 the watcher, 2 the plain entity it watches.
            const int slot = m.AddEntity(entry[0], 0);
            ASSERT_GE(slot, 0) << entry[0];
            // k takes 1, 3, 5 and 7, so the last pair read is columns 7 and 8. A null key ends the
            // row early.
            for (int k = 1; k + 1 < 9 && entry[k]; k += 2)
            {
                // HandleKey takes writable text, so the literals are copied, with the + 1 keeping
                // the terminating zero.
                std::vector<char> name(entry[k], entry[k] + strlen(entry[k]) + 1);
                std::vector<char> value(entry[k + 1], entry[k + 1] + strlen(entry[k + 1]) + 1);
                EXPECT_EQ(m.Get(slot)->HandleKey(name.data(), value.data()), 1) << entry[k];
            }
        }
    }
    void LookDownAt(const tVect3& at)
    {
        cRenderCamera camera;
        camera.SetProjection(90.0f, 1.0f, 1.0f, 0.5f, 4000.0f);
        const tVect3 dir(0.01f, 0.0f, -1.0f);
        // With the view almost straight down -z, side comes out near -x, and its cross product
        // with the view gives +y as the camera's up.
        const tVect3 side = Unit(Cross(tVect3(0, 1, 0), Unit(dir)));
        camera.SetRotation(Unit(dir), Cross(Unit(dir), side));
        camera.SetPosition(at + tVect3(0, 0, 60));
        render->SetCamera(camera);
    }
    static std::vector<uint8_t> SaveAll(cObjManager& m)
    {
        cByteStream out;
        EXPECT_EQ(SaveManagerEntities(out, &m), 1);
        return std::vector<uint8_t>(out.GetBuf(), out.GetBuf() + out.GetSize());
    }

    cBspTree* m_world = nullptr;
};

TEST_F(EntityLevelTest, LitLampWithAChildAtItsTagSavesAndLoads)
{
    cObjManager m;
    BuildLevel(m);
    cObjEntity* stand = m.Get(0);
    // The cast holds because row 1 of the level is a "level_watcher".
    cLevelWatcher* lamp = static_cast<cLevelWatcher*>(m.Get(1));
    ASSERT_NE(stand->GetModel(), nullptr) << LogText();
    EXPECT_FLOAT_EQ(stand->GetPos().x, 160.0f);
    EXPECT_FLOAT_EQ(stand->GetPos().z, 80.0f);
    EXPECT_FLOAT_EQ(lamp->m_fSwing, 0.5f);
    EXPECT_EQ(stand->GetLightSlotCount(), 2);

    // The lamp hangs 2 units below the stand's tag "Hook", 16 up the model's
    // y, which the stand's turn about y (angle (0, 30, 0)) leaves up.
    const int hook = stand->GetTagIndex("Hook");
    ASSERT_GE(hook, 0);
    ASSERT_EQ(lamp->Attach(0, hook, 1, tVect3(0, -2, 0)), 1);
    EXPECT_EQ(lamp->GetAttachBits(), 3);
    // Attaching replaces the watcher's own position (1, 2, 3) with one worked out from the stand:
    // y is 160 + 16 - 2 = 174.
    EXPECT_NEAR(lamp->GetPos().x, 160.0f, 1e-3f);
    EXPECT_NEAR(lamp->GetPos().y, 174.0f, 1e-3f) << "16 up the tag, 2 back down the tag's y";
    EXPECT_NEAR(lamp->GetPos().z, 80.0f, 1e-3f);
    lamp->m_watched = m.Get(2);
    EntityLampLightsOn(stand->GetModel());
    EntityLampLightsOn(lamp->GetModel());
    lamp->LightsSetBits(0x01);   // the lamp's bulb only

    // The world links and draws them: three dynamic lights (two of the
    // stand, the lamp's bulb), each drawn with the light engine's shader.
    g_bsp = m_world;
    // Each box is brought up to date before the world links the entity by it.
    for (int i = 0; i < 3; ++i)
    {
        m.Get(i)->UpdateAABB();
        m_world->UpdateEntity(m.Get(i));
    }
    LookDownAt(stand->GetPos());
    // Drops flushes recorded so far, so the count below covers this draw alone.
    m_pRender->Take();
    m_world->Draw();
    EXPECT_EQ(lightEngine->GetDynamicLights(), 3);
    EXPECT_GE(stand->GetLightSlots()[0], 0);
    EXPECT_GE(stand->GetLightSlots()[1], 0);
    EXPECT_GE(lamp->GetLightSlots()[0], 0);
    EXPECT_EQ(lamp->GetLightSlots()[1], -1);
    int lightFlushes = 0;
    for (const tNullFlush& f : m_pRender->Take())
        lightFlushes += f.shader == kLevelLightShader;
    EXPECT_GT(lightFlushes, 0) << "the lights' pass reached the floor";
    // Hidden, the stand takes no light of the next frame.
    stand->SetProps(ENTITY_PROP_HIDDEN);
    m_world->Draw();
    // Three lights less the stand's two leave the watcher's bulb: hiding a parent does not put out
    // its child's lights.
    EXPECT_EQ(lightEngine->GetDynamicLights(), 1);
    stand->ClearProps(ENTITY_PROP_HIDDEN);

    // -1 is the value of an entity never drawn, so without this check the stamp comparison after
    // loading could pass on defaults.
    ASSERT_NE(stand->m_nDrawFrame, -1) << "the draw stamped the stand";

    // Saved and loaded into a fresh manager: the same places, attachment,
    // references and pointer, the world's stamps, and the same bytes saved again.
    const std::vector<uint8_t> saved = SaveAll(m);
    cObjManager loaded;
    cByteStream in;
    in.SetBuf(const_cast<uint8_t*>(saved.data()), int(saved.size()), 0);
    ASSERT_EQ(LoadManagerEntities(in, &loaded), 1) << LogText();
    ASSERT_EQ(loaded.GetEntityCount(), 3);
    cLevelWatcher* back = static_cast<cLevelWatcher*>(loaded.Get(1));
    // Stops the test before any watcher field is read through the cast pointer if the loaded type
    // is wrong.
    ASSERT_STREQ(back->GetEntityType(), "level_watcher");
    ASSERT_NE(loaded.Get(0)->GetModel(), nullptr);
    EXPECT_STREQ(loaded.Get(0)->GetModelName(), ENTITY_LAMP_SKIN);
    for (int i = 0; i < 3; ++i)
    {
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_FLOAT_EQ(loaded.Get(i)->GetPos()[k], m.Get(i)->GetPos()[k]) << i;
            EXPECT_FLOAT_EQ(loaded.Get(i)->GetAngle()[k], m.Get(i)->GetAngle()[k]) << i;
        }
        EXPECT_EQ(loaded.Get(i)->GetRef(), m.Get(i)->GetRef()) << i;
    }
    EXPECT_EQ(back->GetParentIdx(), 0);
    EXPECT_EQ(back->GetAttachTag(), hook);
    EXPECT_EQ(loaded.Get(0)->GetChildCount(), 1);
    EXPECT_EQ(back->m_watched.Get(), loaded.Get(2));
    EXPECT_EQ(loaded.Get(2)->GetRef(), 2) << "the manager's and the pointer's";
    EXPECT_FLOAT_EQ(back->m_fSwing, 0.5f);
    EXPECT_EQ(back->LightsGetBits(), 0x01);
    EXPECT_EQ(loaded.Get(0)->m_nDrawFrame, stand->m_nDrawFrame);
    EXPECT_EQ(loaded.Get(0)->m_nSelectFrame, stand->m_nSelectFrame);
    EXPECT_EQ(back->GetLightSlotCount(), 2);
    // Comparing whole buffers also covers saved fields that the checks above do not name.
    EXPECT_EQ(SaveAll(loaded), saved) << "saving the loaded level gives the same bytes";

    // Unlinks the entities while both they and the world still exist: the manager goes at the end
    // of this body, the world in TearDown.
    for (int i = 0; i < 3; ++i)
        m_world->ClearEntity(m.Get(i));
}

TEST_F(EntityLevelTest, TheWorldsFrameMakesAndDrawsTheLampsShadowMap)
{
    // Shadow maps on, with one point light above the lamp as the last
    // object lighting left it.
    sim::SetNoDirect3D(true);
    renderInterface = snew<cRenderInterface>();
    renderInterface->GetConfig().nShadowType = 2;
    ASSERT_EQ(WorldGenWriteShadowContent(m_dir.c_str()), 1);
    lightEngine->LoadShadowMapShaders();
    lightEngine->SetRenderIntoShadowShader(kLevelLightShader + 1);
    // Zeroed first, so only the fields set here count. The light sits 50 units above the stand,
    // whose z is 80.
    tLightRecord lamp = {};
    lamp.kind = 0;
    lamp.position = tVect3(160, 160, 130);
    lamp.shadowLength = 200.0f;
    lightEngine->SetRenderLight(0, lamp);
    lightEngine->SetRenderLightsCount(1);

    cObjManager m;
    BuildLevel(m);
    cObjEntity* stand = m.Get(0);
    ASSERT_NE(stand->GetModel(), nullptr);
    stand->SetRFlags(ENTITY_RFLAG_SHADOW);   // the world asks casters with render flag 16
    g_bsp = m_world;
    for (int i = 0; i < 3; ++i)
    {
        m.Get(i)->UpdateAABB();
        m_world->UpdateEntity(m.Get(i));
    }
    LookDownAt(stand->GetPos());
    // The camera is 60 units above the stand, so the usual distance of 10, put back below, would
    // leave it without a shadow.
    cLightEngine::m_fShadowDist = 1000.0f;
    m_pRender->Take();
    m_world->Draw();
    const int set = stand->GetShadowSet();
    ASSERT_GE(set, 0) << "a shadow set for the lamp";
    EXPECT_EQ(lightEngine->GetNumShadows(set), 1);
    // The shadow was projected: its map's projection went into the shader.
    cShader* shader = shaderManager->GetShader(lightEngine->GetShadowShader(set, 0));
    ASSERT_NE(shader, nullptr);
    cShaderStage* stage = shader->GetPass(0)->GetStage(0);
    // The cast below takes the first deformation to be the texture matrix that receives the
    // projection, so one must exist.
    ASSERT_GE(stage->GetNumTextureDeformation(), 1);
    const m4x4& projection = static_cast<cShaderTextureDeformationTextureMatrix*>(stage->GetTextureDeformation(0))->GetMat();
    // Element [3][0] is zero in both a cleared and an identity matrix, so a nonzero value shows
    // that a projection was written.
    EXPECT_NE(projection.m[3][0], 0.0f) << "the projection centres the map on the lamp";

    // The distance is static and shared by all light engines, so it must not leak into later
    // tests.
    cLightEngine::m_fShadowDist = 10.0f;
    for (int i = 0; i < 3; ++i)
        m_world->ClearEntity(m.Get(i));
    // The light engine goes before the render interface and the simulated configuration it was set
    // up with. TearDown passes the same pointer to quietsdelete again, so it must be null after
    // this.
    quietsdelete(lightEngine);
    quietsdelete(renderInterface);
    sim::ResetConfig();
}

}   // namespace
