// Frame drawing end to end on a recording null renderer: a generated
// two-room map with its shaders, light maps and box models, a camera in
// room A, entities of every drawing kind. The pass's calls in their fixed
// order, the light-map switch, distance culling, mirrors, portal clipping,
// and the switches and edges of the marking and the flush.
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "world_test_support.h"

#include "math/constants.h"
#include "model/model_manager.h"
#include "model/model_static.h"
#include "platform/d3d8/sim_config.h"
#include "render/render_camera.h"
#include "render/render_interface.h"
#include "tests/render/null_render_support.h"
#include "world/light_engine.h"

namespace
{

// One call the pass made, in order: a flush of the batch (shader and
// light map), a sky face, an entity call, a static model, the callback.
struct tDrawEvent
{
    char kind;      // 'F' flush, 'S' sky face, 'p' 'q' 'L' 'H' 'E' entity, 'M' model, 'C' callback
    int a, b;       // F: shader, light map; E..: entity id; M: placement; S: shader
    int value8;     // pipeline value 8 at the time (F, M)
    tVect3 camera;  // render camera position at the time
};

std::vector<tDrawEvent>* g_events = nullptr;

void Note(char kind, int a, int b = 0)
{
    if (g_events)
        g_events->push_back(tDrawEvent{kind, a, b, render->GetPipelineParam() ? render->GetPipelineValueInt(8) : 0,
                                       render->GetCameraPos()});
}

class cDrawRecorder : public cNullRecordingRender
{
public:
    void Flush() override
    {
        if (m_nDynPrimitiveCount > 0)
        {
            Note('F', m_nShader, m_nShaderSubIndex);
            m_nPrimitives += m_nDynPrimitiveCount;
        }
        cNullRecordingRender::Flush();
    }
    void DrawBuffer(int vb, int ib, const m4x4& world, int shader, int count, _tRenderPrimitive p) override
    {
        Note('S', shader);
        cNullRecordingRender::DrawBuffer(vb, ib, world, shader, count, p);
    }
    int m_nPrimitives = 0;
};

class cDrawnEntity : public cTestBox
{
public:
    cDrawnEntity(int id, const tAABB& box) : cTestBox(box), m_nId(id) { SetPos((box.min + box.max) * 0.5f); }
    void Draw() override { Note('E', m_nId); }
    void PrecacheDynamicLight() override { Note('p', m_nId); }
    void PrecacheShadow() override { Note('q', m_nId); }
    void DrawDynamicLight() override { Note('L', m_nId); }
    void DrawShadow() override { Note('H', m_nId); }
    int m_nId;
};

class cDrawnWorld : public cBspTree
{
public:
    void DrawStaticModel(int placement, int flags) override
    {
        Note('M', placement);
        cBspTree::DrawStaticModel(placement, flags);
    }
};

void AfterEntities() { Note('C', 0); }

const int kDrawMapFlags = 0x3FF;
const unsigned kLoadFlags = 0x0FDE07CFu;

class cWorldDrawTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        ResetStatics();
        SetMessageBoxAnswer(IDOK);
        // The recorder replaces the fixture's renderer.
        render = nullptr;
        quietsdelete(m_pRender);
        m_pRec = snew<cDrawRecorder>();
        m_pRender = m_pRec;
        render = m_pRec;
        tRenderParam params = {};
        params.bWindowed = 1;
        m_pRec->Init(nullptr, params);
        render->RequestPipelineParamSize(64);
        render->SetPipelineValue(8, 0);
        g_events = &m_events;
        ASSERT_EQ(WorldGenWriteContent(m_dir.c_str()), 1);
        ASSERT_EQ(shaderManager->ExecuteScript(WORLDGEN_SHADER_SCRIPT), 1);
        modelManager = snew<cModelManager>();
        lightEngine = snew<cLightEngine>();
        m_world = snew<cDrawnWorld>();
        ASSERT_EQ(WorldGenWrite("tworooms", nullptr, (m_dir + "/two.bsp").c_str(), tWorldGenOptions()), 1);
        ASSERT_EQ(m_world->Load("two.bsp", kDrawMapFlags, 1), 1) << LogText();
        Look(tVect3(180, 110, 70), tVect3(-0.45f, -0.35f, 1.0f));
    }
    void TearDown() override
    {
        for (cDrawnEntity* e : m_ents)
        {
            m_world->ClearEntity(e);
            delete e;
        }
        m_ents.clear();
        quietsdelete(m_world);
        quietsdelete(lightEngine);
        quietsdelete(modelManager);
        if (renderInterface)
        {
            quietsdelete(renderInterface);
            renderInterface = nullptr;
            sim::ResetConfig();
        }
        g_events = nullptr;
        SetMessageBoxAnswer(0);
        ResetStatics();
        cNullRenderTest::TearDown();
    }
    static void ResetStatics()
    {
        cBspTree::SetDrawFlags(kLoadFlags);
        cBspTree::drawmode = 1;
        cBspTree::drawInvisibleEnts = 0;
        cBspTree::forceWaterFog = 0;
        cBspTree::waterFog = tFog{0x2D7369, -50.0f, 50.0f, 1};
        cBspTree::ctbCullSizeMul = 1.0f;
        cBspTree::updateCtb = cBspTree::updateCtbInfo = cBspTree::updateBezierLodError = 1;
        cBspTree::lastCameraLeaf = -1;
        cBspTree::inCompiler = cBspTree::inViewer = cBspTree::useServer = 0;
        g_bsp = nullptr;
        cBspModel::pBsp = nullptr;
    }

    // The camera at eye looking along dir (y up), fov 90.
    void Look(const tVect3& eye, tVect3 dir, float fov = 90.0f)
    {
        dir = dir * (1.0f / VectLen(dir));
        tVect3 side = Cross(tVect3(0, 1, 0), dir);
        side = side * (1.0f / VectLen(side));
        cRenderCamera camera;
        camera.SetProjection(fov, 1.0f, 1.0f, 0.5f, 4000.0f);
        camera.SetRotation(dir, Cross(dir, side));
        camera.SetPosition(eye);
        render->SetCamera(camera);
    }
    cDrawnEntity* Entity(int id, const tVect3& centre, float half, uint16_t props = 0, uint16_t rflags = 0)
    {
        cDrawnEntity* e = new cDrawnEntity(id, tAABB(centre, half));
        e->SetProps(props);
        e->SetRFlags(rflags);
        m_world->UpdateEntity(e);
        m_ents.push_back(e);
        return e;
    }
    // The events as short words: kind and id (F and S only by kind), runs of one word merged.
    std::string Words() const
    {
        std::string out, last;
        for (const tDrawEvent& e : m_events)
        {
            // Flushes of world surfaces only (the box models' meshes are theirs).
            if ((e.kind == 'F' && !IsWorldShader(e.a)) || (e.kind == 'S' && !IsSkyShader(e.a)))
                continue;
            std::string w(1, e.kind);
            if (e.kind != 'F' && e.kind != 'S')
                w += std::to_string(e.a);
            if (e.kind == 'F' && IsWaterShader(e.a))
                w = "W";
            if (w == last)
                continue;
            out += (out.empty() ? "" : " ") + w;
            last = w;
        }
        return out;
    }
    bool IsWorldShader(int handle) const
    {
        for (int i = 0; i < m_world->m_nShaders; ++i)
            if (m_world->m_pShaders[i].handle == handle)
                return true;
        return false;
    }
    bool IsSkyShader(int handle) const
    {
        for (int i = 0; i < 6; ++i)
            if (m_world->m_pSkyFaces && m_world->m_pSkyFaces[i].shader == handle)
                return true;
        return false;
    }
    bool IsWaterShader(int handle) const
    {
        for (int i = 0; i < m_world->m_nShaders; ++i)
            if (m_world->m_pShaders[i].handle == handle)
                return std::string(m_world->m_pShaders[i].name).find("water") != std::string::npos;
        return false;
    }
    std::vector<tDrawEvent> Events(char kind) const
    {
        std::vector<tDrawEvent> out;
        for (const tDrawEvent& e : m_events)
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }
    int Listed(const cObjEntity* e)
    {
        int n = 0;
        tBspFlush& r = m_world->GetFlush();
        for (int i = 0; i < r.numEnts; ++i)
            n += r.ents[i] == e;
        return n;
    }
    int ModelListed(int placement)
    {
        tBspFlush& r = m_world->GetFlush();
        for (int i = 0; i < r.numModels; ++i)
            if (r.models[i].index == placement)
                return 1;
        return 0;
    }
    int SurfBit(int surface)
    {
        const int pos = m_world->m_pSurfs[surface].drawPos;
        return (m_world->GetFlush().surfBits[pos >> 5] >> (pos & 31)) & 1;
    }

    cDrawRecorder* m_pRec = nullptr;
    cDrawnWorld* m_world = nullptr;
    std::vector<tDrawEvent> m_events;
    std::vector<cDrawnEntity*> m_ents;
};

TEST_F(cWorldDrawTest, APassDrawsInTheFixedOrder)
{
    // Room A runs over cells 1..3 (x 64..256); the camera looks into it
    // from its near wall, the three placements and the water cell ahead.
    cDrawnEntity* opaque = Entity(1, tVect3(150, 100, 150), 8.0f, 0, 0x10);
    Entity(2, tVect3(130, 100, 120), 6.0f, 0x300);   // translucent, near
    Entity(3, tVect3(120, 100, 220), 6.0f, 0x300);   // translucent, far
    Entity(4, tVect3(170, 90, 170), 6.0f, 0x100);    // translucent, unsorted
    cDrawnEntity sun(9, tAABB(tVect3(0, 0, 0), 1.0f));
    m_world->SetSun(&sun);
    m_world->SetDrawAfterEntityCallback(AfterEntities);
    m_world->Draw();
    m_world->ClearSun();

    tBspFlush& r = m_world->GetFlush();
    ASSERT_EQ(r.numModels, 3) << "the three placements of room A are in view";
    ASSERT_EQ(r.numEnts, 4);
    EXPECT_EQ(r.drawFrame, 1);
    EXPECT_EQ(r.zone, int(m_world->m_pLeafs[m_world->GetLeaf(render->GetCameraPos())].zone));
    // Placements 0 and 2 plain, 1 the water jug (drawn after the translucent surfaces).
    EXPECT_EQ(m_world->m_pStaticModels[1].flags & MODEL_PLACE_WATER, unsigned(MODEL_PLACE_WATER));
    // Every marked entity in marking order for the light steps; the
    // depth-sorted ones far to near, then the unsorted one.
    std::string each[2];
    for (int i = 0; i < r.numEnts; ++i)
        for (int k = 0; k < 2; ++k)
            each[k] += std::string(k ? " L" : " p") + std::to_string(static_cast<cDrawnEntity*>(r.ents[i])->m_nId);
    const std::string expected =
        each[0].substr(1) + " q1 S F E1 M0 M2 E9" + each[1] + " H1 W C0 M1 E3 E2 E4";
    EXPECT_EQ(Words(), expected);

    // Surfaces come in shader order, the {shader, light map} pair set only on a change.
    const std::vector<tDrawEvent> flushes = Events('F');
    ASSERT_GE(flushes.size(), 2u);
    for (size_t i = 1; i < flushes.size(); ++i)
        EXPECT_FALSE(flushes[i].a == flushes[i - 1].a && flushes[i].b == flushes[i - 1].b) << i;
    // The sky box is drawn around the camera without fog, which comes back after it.
    EXPECT_FALSE(Events('S').empty());
    EXPECT_EQ(m_world->GetNumVisModels(), 3);
    EXPECT_EQ(m_world->GetNumVisEnts(), 4);
    (void)opaque;
}

TEST_F(cWorldDrawTest, WaterPlacementsTwiceWithPostProcessing)
{
    sim::SetNoDirect3D(true);
    renderInterface = snew<cRenderInterface>();
    for (int post : {0, 1})
    {
        renderInterface->GetConfig().bPostProcess = post;
        m_events.clear();
        m_world->Draw();
        std::vector<int> water;
        for (const tDrawEvent& e : Events('M'))
            if (e.a == 1)
                water.push_back(e.value8);
        if (post)
            EXPECT_EQ(water, (std::vector<int>{1, 0})) << "value 8 on for the first water pass, off for the second";
        else
            EXPECT_EQ(water, (std::vector<int>{0}));
        EXPECT_EQ(render->GetPipelineValueInt(8), 0);
    }
}

TEST_F(cWorldDrawTest, PlacementFlagsChooseThePasses)
{
    m_world->Draw();
    tBspFlush& r = m_world->GetFlush();
    ASSERT_EQ(r.numModels, 3);
    struct
    {
        int flags;
        std::string order;   // passes the placement is drawn in: first, blended, water
    } cases[] = {{0, "M0 M1 M2"}, {0x20, "M0 M2 M1"}, {0x40, "M0 M2 M1"}, {0x60, "M0 M2 M1 M1"}};
    for (const auto& c : cases)
    {
        r.models[0].flags = r.models[2].flags = 0;
        r.models[1].flags = c.flags;
        // The record of the placements' own slots: 1 goes where its flags say.
        m_events.clear();
        m_world->Flush(r);
        std::string order;
        for (const tDrawEvent& e : Events('M'))
            order += (order.empty() ? "M" : " M") + std::to_string(e.a);
        EXPECT_EQ(order, c.order) << std::hex << c.flags;
    }
}

TEST_F(cWorldDrawTest, LightMapSwitchRequestedTwiceShiftsOnce)
{
    m_world->Draw();
    // A visible lit solid surface with two placements after its first.
    int s = -1;
    for (int i = 0; i < m_world->m_nSurfs && s < 0; ++i)
    {
        const tLightmapInfo& lm = m_world->m_pSurfInfo[i].lightmap;
        if (lm.first >= 0 && lm.first + 2 < m_world->m_nLightmapInfos && SurfBit(i) &&
            !(m_world->m_pSurfs[i].flags & SURF_SKY))
            s = i;
    }
    ASSERT_GE(s, 0);
    tSurfaceBsp& surf = m_world->m_pSurfs[s];
    const tBspLightmapPlacement* p = m_world->m_pLightmapInfos + m_world->m_pSurfInfo[s].lightmap.first;
    const float u0 = surf.verts[0].lu, v0 = surf.verts[0].lv;
    m_world->SetSurfLightmap(s, 1);
    m_world->SetSurfLightmap(s, 2);
    m_world->Draw();
    EXPECT_NEAR(surf.verts[0].lu, u0 + (p[2].u - p[0].u), 1e-5f);
    EXPECT_NEAR(surf.verts[0].lv, v0 + (p[2].v - p[0].v), 1e-5f);
    EXPECT_EQ(m_world->m_pSurfInfo[s].lightmap.current, 2);
    EXPECT_EQ(surf.flags & SURF_LIGHTMAP_CHANGED, 0u);
    m_world->Draw();
    EXPECT_NEAR(surf.verts[0].lu, u0 + (p[2].u - p[0].u), 1e-5f) << "applied once";
}

TEST_F(cWorldDrawTest, DistanceCullingFadesThenDrops)
{
    // Placements of name 0 culled by distance; the tables are built by the pass.
    char name[BSP_MODEL_NAME_SIZE + 1] = {};
    memcpy(name, m_world->m_pModelNames[0].name, BSP_MODEL_NAME_SIZE);
    m_world->SetCtbCullSize(name, 0.06f);
    m_world->Draw();
    tBspModel& m = m_world->m_pStaticModels[0];
    ASSERT_NE(m.instance, nullptr);
    ASSERT_TRUE(m.flags & MODEL_PLACE_CULL_BOUND);
    EXPECT_EQ(m.cullClass, 255) << "every culled placement has the same measure: the top class";
    const int far = m_world->GetCtbFar(m.cullClass), near = m_world->GetCtbNear(m.cullClass);
    ASSERT_GT(far, 0);
    ASSERT_LT(far, INT_MAX);
    EXPECT_EQ(near, 0) << "far below 2000 units: the fade runs over the whole distance";
    // The centre record in tenths and its bias.
    const int32_t* c = m_world->m_pCtbCentres[0];
    tBspFlush probe = m_world->GetFlush();
    auto at = [&](int64_t d2) {
        // An eye on the x axis through the centre with squared distance d2 - bias.
        const double dx = std::sqrt(double(d2 - c[3]));
        probe.eyeTenths[0] = c[0] + int(dx);
        probe.eyeTenths[1] = c[1];
        probe.eyeTenths[2] = c[2];
        const int64_t e = probe.eyeTenths[0] - c[0];
        return e * e + c[3];
    };
    const int64_t mid = at(far / 2);
    ASSERT_EQ(m_world->CtbTest(probe, 0), 1);
    EXPECT_NEAR(m.instance->GetAlpha(), 1.0f - float(mid) / float(far), 1e-3f);
    // Beyond the far limit: dropped; the fade is left as it was.
    at(int64_t(far) + 400000);
    EXPECT_EQ(m_world->CtbTest(probe, 0), 0);
    // Camera tens of thousands of units away: the sum does not overflow.
    probe.eyeTenths[0] = INT_MAX;
    probe.eyeTenths[1] = INT_MIN;
    EXPECT_EQ(m_world->CtbTest(probe, 0), 0);
    // Equal limits: drawn with fade 1 at the limit.
    m_world->m_ctbDists[m.cullClass][1] = m_world->m_ctbDists[m.cullClass][0] = int32_t(at(far / 3));
    EXPECT_EQ(m_world->CtbTest(probe, 0), 1);
    EXPECT_EQ(m.instance->GetAlpha(), 1.0f);

    // A size of 0 clears the name's bit; the placement keeps its own.
    m_world->SetCtbCullSize(name, 0.0f);
    EXPECT_EQ(m_world->m_pModelNames[0].flags & MODEL_PLACE_CULL_BOUND, 0u);
    m_world->UpdateCtbInfo();
    EXPECT_TRUE(m.flags & MODEL_PLACE_CULL_BOUND);
    // An unknown name is logged and changes nothing.
    char unknown[] = "nothing.skin";
    m_world->SetCtbCullSize(unknown, 1.0f);
    EXPECT_NE(LogText().find("could not set ctb size for nothing.skin !"), std::string::npos);
}

TEST_F(cWorldDrawTest, CtbTablesFromTheFieldOfView)
{
    char name[BSP_MODEL_NAME_SIZE + 1] = {};
    memcpy(name, m_world->m_pModelNames[0].name, BSP_MODEL_NAME_SIZE);
    m_world->SetCtbCullSize(name, 0.06f);
    m_world->Draw();
    // b = measure x 10 / tan(fov x 0.375): far squared (b x 10)^2 below the 4634 limit.
    const float t = tanf(90.0f * 0.375f * 0.017453292f);
    const float b = m_world->GetCtbClassMeasure(255) * 10.0f / t;
    ASSERT_LT(b, 4634.0f);
    EXPECT_NEAR(double(m_world->GetCtbFar(255)), double(b * 10.0f) * double(b * 10.0f), double(b) * 30.0);
    // A class whose distances reach the limit never drops or fades.
    m_world->m_ctbClasses[200] = 6700.0f * t / 10.0f;
    cBspTree::updateCtb = 1;
    m_world->UpdateCtb();
    EXPECT_EQ(m_world->GetCtbFar(200), INT_MAX);
    EXPECT_EQ(m_world->GetCtbNear(200), INT_MAX);
}

TEST_F(cWorldDrawTest, FieldOfViewChangeOfOneHundredthIsNoChange)
{
    struct
    {
        float from, to;
        int changed;
    } cases[] = {{90.0f, 90.01f, 0}, {64.0f, 63.99f, 0}, {90.0f, 90.02f, 1}, {90.0f, 80.0f, 1}};
    for (const auto& c : cases)
    {
        Look(tVect3(180, 110, 70), tVect3(0, 0, 1), c.from);
        m_world->Draw();
        cBspTree::updateCtb = 0;
        Look(tVect3(180, 110, 70), tVect3(0, 0, 1), c.to);
        m_world->Draw();
        EXPECT_FLOAT_EQ(m_world->m_fLastFov, c.changed ? c.to : c.from) << c.from << " -> " << c.to;
    }
}

TEST_F(cWorldDrawTest, WithoutMarkingTheLastMarkingIsDrawnAgain)
{
    Entity(1, tVect3(150, 100, 150), 8.0f);
    m_world->Draw();
    const std::string first = Words();
    const int frame = m_world->GetDrawFrame();
    // Looking away: a marked pass would draw something else.
    Look(tVect3(100, 110, 240), tVect3(0.3f, 0, -1));
    cBspTree::useMark = 0;
    m_events.clear();
    m_world->Draw();
    EXPECT_EQ(Words(), first);
    EXPECT_EQ(m_world->GetDrawFrame(), frame);
}

TEST_F(cWorldDrawTest, EntitiesListedOnceAndRenderFlagOneOutsideTheView)
{
    // A box over four cells of room A, and one behind the camera with render flag 1.
    cDrawnEntity* wide = Entity(1, tVect3(128, 100, 128), 30.0f);
    cDrawnEntity* behind = Entity(2, tVect3(200, 110, 68), 2.0f, 0, 0x1);
    cDrawnEntity* hidden = Entity(3, tVect3(200, 110, 68), 2.0f);
    cDrawnEntity* invisible = Entity(4, tVect3(150, 100, 150), 4.0f, 0x1);
    int leaves = 0;
    for (int l = m_world->FindFirstLeaf(wide); l != -1; l = m_world->FindNextLeaf())
        ++leaves;
    ASSERT_GT(leaves, 1);
    m_world->Draw();
    EXPECT_EQ(Listed(wide), 1);
    EXPECT_EQ(Listed(behind), 1);
    EXPECT_EQ(Listed(hidden), 0);
    EXPECT_EQ(Listed(invisible), 0);
    cBspTree::drawInvisibleEnts = 1;
    m_world->Draw();
    EXPECT_EQ(Listed(invisible), 1);
    // The visible-leaf list holds the stamped leaves, each once.
    std::vector<int> seen(size_t(m_world->m_nLeafs), 0);
    for (int i = 0; i < m_world->GetNumVisLeafs(); ++i)
    {
        const int l = m_world->GetVisLeafs()[i];
        EXPECT_EQ(m_world->m_pLeafs[l].drawFrame, m_world->GetDrawFrame());
        EXPECT_EQ(seen[size_t(l)]++, 0);
    }
    EXPECT_GT(m_world->GetNumVisLeafs(), 0);
}

TEST_F(cWorldDrawTest, BoxInsideEveryPlaneDropsThePlanes)
{
    tFrustrum volume;
    volume.numPlanes = 6;
    memcpy(volume.planes, render->GetCameraPlanes(), sizeof(_tPlane) * 6);
    tCFrustrum cf;
    cf.Build(volume);
    // A small box straight ahead: inside all six planes, the mask empties.
    const tVect3 ahead = render->GetCameraPos() + render->GetCameraZAxis() * 40.0f;
    int mask = BSP_PLANE_MASK_ALL;
    EXPECT_EQ(cBspTree::MarkBoxTest(tAABB(ahead, 1.0f), cf, mask), 1);
    EXPECT_EQ(mask, 0);
    // A box across the left plane keeps only that plane.
    mask = BSP_PLANE_MASK_ALL;
    const tVect3 onLeft = ahead - render->GetCameraXAxis() * 40.0f;
    EXPECT_EQ(cBspTree::MarkBoxTest(tAABB(onLeft, 2.0f), cf, mask), 1);
    EXPECT_EQ(mask >> 24, 1);
    EXPECT_EQ(mask & 0xF, RENDER_PLANE_LEFT);
    // Behind the camera: outside.
    mask = BSP_PLANE_MASK_ALL;
    EXPECT_EQ(cBspTree::MarkBoxTest(tAABB(render->GetCameraPos() - render->GetCameraZAxis() * 40.0f, 1.0f), cf, mask),
              0);
    // With mask 0 nothing below is tested: a leaf outside the view is still stamped.
    m_world->Draw();
    tBspFlush& r = m_world->GetFlush();
    const int behindLeaf = m_world->GetLeaf(tVect3(230, 110, 68));
    ASSERT_GE(behindLeaf, 0);
    m_world->m_pLeafs[behindLeaf].drawFrame = 0;
    m_world->MarkSimpleRec(-behindLeaf - 1, r, cf, 0);
    EXPECT_EQ(m_world->m_pLeafs[behindLeaf].drawFrame, r.drawFrame);
}

TEST_F(cWorldDrawTest, DrawFrameWrapRunsThatPassWithFrameOne)
{
    cDrawnEntity* e = Entity(1, tVect3(150, 100, 150), 8.0f);
    m_world->Draw();
    ASSERT_EQ(Listed(e), 1);
    // Stamps of 1 left from long ago would match the restarted frame.
    e->m_nDrawFrame = 1;
    for (int s = 0; s < m_world->m_nSurfs; ++s)
        m_world->m_pSurfs[s].drawFrame = 1;
    for (int l = 0; l < m_world->m_nLeafs; ++l)
        m_world->m_pLeafs[l].drawFrame = 1;
    m_world->m_nDrawFrame = INT_MAX;
    m_world->Draw();
    EXPECT_EQ(m_world->GetFlush().drawFrame, 1);
    EXPECT_EQ(Listed(e), 1);
    int bits = 0;
    for (int s = 0; s < m_world->m_nSurfs; ++s)
        bits += SurfBit(s);
    EXPECT_GT(bits, 0);
}

TEST_F(cWorldDrawTest, SurfaceRangeDrawsOnlyItsOwnBits)
{
    tBspFlush& r = m_world->GetFlush();
    const int words = (m_world->m_nSurfs + 32) / 32;
    ASSERT_GE(m_world->m_nSurfs, 40);
    struct
    {
        int first, end;
    } cases[] = {{3, 5}, {0, 32}, {31, 33}, {5, 5}, {33, 40}};
    for (const auto& c : cases)
    {
        for (int w = 0; w < words; ++w)
            r.surfBits[w] = ~0u;
        int expected = 0;
        for (int slot = c.first; slot < c.end; ++slot)
            expected += m_world->m_pSurfs[m_world->m_pSurfOrder[slot]].numIndices / 3;
        m_pRec->m_nPrimitives = 0;
        m_world->FlushSurfs(r, c.first, c.end);
        render->Flush();
        EXPECT_EQ(m_pRec->m_nPrimitives, expected) << c.first << ".." << c.end;
        for (int w = 0; w < words; ++w)
            EXPECT_EQ(r.surfBits[w], ~0u) << "word " << w << " kept";
    }
}

TEST_F(cWorldDrawTest, DrawFlagsRoundTripAndDefaults)
{
    EXPECT_EQ(cBspTree::GetDrawFlags(), kLoadFlags);
    cBspTree::SetDrawFlags(0x8);
    EXPECT_EQ(cBspTree::drawSky, 8);
    EXPECT_EQ(cBspTree::useLightmap, 0);
    struct
    {
        unsigned word;
    } cases[] = {{0u}, {0x3FFFFFFFu}, {0x0FDE074Fu}, {0x12345678u & 0x3FFFFFFFu}};
    for (const auto& c : cases)
    {
        cBspTree::SetDrawFlags(c.word);
        EXPECT_EQ(cBspTree::GetDrawFlags(), c.word);
        cBspTree::SetDrawFlags(cBspTree::GetDrawFlags());
        EXPECT_EQ(cBspTree::GetDrawFlags(), c.word);
    }
    cBspTree::SetDrawFlags(0xC0000000u);
    EXPECT_EQ(cBspTree::GetDrawFlags(), 0u) << "two bits above the 30 switches";
    cBspTree::drawAfterEtity = 1;
    cBspTree::SetDefaultDrawFlags();
    EXPECT_EQ(cBspTree::drawAfterEtity, 0);
    EXPECT_EQ(cBspTree::GetDrawFlags(), 0x0FDE074Fu);
    EXPECT_EQ(cBspTree::drawBezier, 0x8000000);

    int r, g, b, enabled;
    float start, end;
    cBspTree::SetWaterFog(0x12, 0x134, -1, 2.0f, 30.0f, 1);
    cBspTree::GetWaterFog(r, g, b, start, end, enabled);
    EXPECT_EQ(cBspTree::waterFog.colour, 0x1234FFu);
    EXPECT_EQ(r, 0x12);
    EXPECT_EQ(g, 0x34);
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(start, 2.0f);
    EXPECT_EQ(end, 30.0f);
    EXPECT_EQ(enabled, 1);
}

TEST_F(cWorldDrawTest, DrawModeZeroDrawsOnlyTheDebugLayer)
{
    Entity(1, tVect3(150, 100, 150), 8.0f);
    cBspTree::drawmode = 0;
    m_world->Draw();
    EXPECT_EQ(Words(), "");
    EXPECT_GT(m_world->GetFlush().numEnts, 0) << "the marking still ran";
}

TEST_F(cWorldDrawTest, OtherDepthsHaveNoRecord)
{
    m_world->Draw(1, 0.0f, nullptr, -1, 0, nullptr);
    EXPECT_EQ(Words(), "");
    EXPECT_NE(LogText().find("cBspTree::Draw(): no draw record for depth 1"), std::string::npos);
    EXPECT_EQ(m_world->GetDrawFrame(), 0);
}

TEST_F(cWorldDrawTest, OnlyListedBushesBendAndSway)
{
    m_world->Draw();
    tBspFlush& r = m_world->GetFlush();
    ASSERT_EQ(r.numModels, 3);
    tBspBush bush = {};
    bush.rest = i3x3;
    bush.axis = tVect3(1, 0, 0);
    bush.angle = 0.5f;
    bush.state = 1;
    m_world->m_nBushes = 1;
    m_world->m_pBushes = &bush;
    tBspModel& p = m_world->m_pStaticModels[r.models[0].index];
    tBspModel& tree = m_world->m_pStaticModels[r.models[1].index];
    p.vegIndex = tree.vegIndex = 0;
    r.models[0].flags |= MODEL_PLACE_BUSH;
    r.models[1].flags = (r.models[1].flags & ~MODEL_PLACE_BUSH) | MODEL_PLACE_TREE;
    const m4x4 treeBefore = tree.instance->GetTM();
    m_world->Flush(r);
    // Bent about x by the angle: the up row turns by 0.5 radians, length kept.
    const m4x4& tm = p.instance->GetTM();
    EXPECT_NEAR(tm.m[1][0], 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(tm.m[1][2]), std::sin(0.5f), 1e-4f);
    EXPECT_NEAR(tm.m[1][1] * tm.m[1][1] + tm.m[1][2] * tm.m[1][2], 1.0f, 1e-4f);
    EXPECT_EQ(bush.rest.m[1][1], 1.0f) << "the rest rotation is restored";
    EXPECT_EQ(memcmp(&treeBefore, &tree.instance->GetTM(), sizeof(m4x4)), 0) << "a tree is drawn as placed";
    // Wind alone sways the up row along the wind by a small positive angle
    // (at most 6.5 x sway x 0.017453292 radians).
    bush.state = 0;
    m_world->m_pModelNames[p.name].f240 = 2.0f;
    m_world->m_bWind = 1;
    m_world->m_vWindDir = tVect3(1, 0, 0);
    m_world->Flush(r);
    EXPECT_GT(p.instance->GetTM().m[1][0], 0.0f);
    EXPECT_LE(p.instance->GetTM().m[1][0], 6.5f * 2.0f * 0.017453292f + 1e-5f);
    EXPECT_EQ(bush.rest.m[1][0], 0.0f);
    m_world->m_nBushes = 0;
    m_world->m_pBushes = nullptr;
}

// ---- zones, portals, mirrors -------------------------------------------------------------------

TEST_F(cWorldDrawTest, MirrorDrawsReflectedAndRestoresTheCamera)
{
    ASSERT_GT(m_world->m_nZonePortals, 0);
    tBspZonerGroup& mirror = m_world->m_pZonePortals[0];
    const _tPlane& plane = m_world->m_pPlanes[mirror.plane];
    tFrustrum volume;
    volume.numPlanes = 6;
    memcpy(volume.planes, render->GetCameraPlanes(), sizeof(_tPlane) * 6);
    const tVect3 eye = render->GetCameraPos();

    for (int depth : {0, 2, -2})
    {
        EXPECT_EQ(m_world->DrawMirror(volume, mirror, -1, depth, 0.0f), 0) << depth;
    }
    EXPECT_EQ(Words(), "");
    EXPECT_EQ(m_world->DrawMirror(volume, mirror, -1, -1, 0.5f), 1);
    const tVect3 reflected = eye - plane.normal * (2.0f * (Dot(plane.normal, eye) - plane.d));
    ASSERT_FALSE(m_events.empty());
    for (const tDrawEvent& e : m_events)
        EXPECT_TRUE(VectLen(e.camera - reflected) < 1e-3f) << e.kind;
    EXPECT_TRUE(VectLen(render->GetCameraPos() - eye) < 1e-5f) << "camera restored";
    EXPECT_EQ(m_world->GetFlush().value, 0.5f);
    EXPECT_EQ(m_world->InMirror(), 0);
}

TEST_F(cWorldDrawTest, ClipZonerNarrowsTheVolumeThroughTheDoorway)
{
    ASSERT_GT(m_world->m_nZonePortals, 0);
    tBspZonerGroup& door = m_world->m_pZonePortals[0];
    tVect3 centre = nullVect;
    for (const tVect3& c : door.corners)
        centre += c * 0.25f;
    const tVect3 eye = centre - tVect3(20, -10, 150);
    Look(eye, centre - eye);
    tFrustrum volume;
    volume.numPlanes = 6;
    memcpy(volume.planes, render->GetCameraPlanes(), sizeof(_tPlane) * 6);
    cBspTree::drawZonePortals = 1;
    tFrustrum out;
    ASSERT_EQ(m_world->ClipZoner(eye, volume, door, 0, out), 1);
    EXPECT_EQ(out.numPlanes, 4) << "the whole doorway is in view: its four corners";
    EXPECT_EQ(m_world->GetNumFrameDebugLines(), 4);
    auto inside = [&](const tFrustrum& v, const tVect3& p) {
        for (int i = 0; i < v.numPlanes; ++i)
            if (Dot(v.planes[i].normal, p) >= v.planes[i].d)
                return false;
        return true;
    };
    for (int i = 0; i < out.numPlanes; ++i)
        EXPECT_NEAR(Dot(out.planes[i].normal, eye), out.planes[i].d, 1e-2f * VectLen(out.planes[i].normal));
    // Through the doorway a point beyond its centre is seen, the wall beside it not.
    const tVect3 beyond = eye + (centre - eye) * 2.0f;
    const tVect3 wall = door.corners[0] + (door.corners[0] - centre) * 0.5f;
    tFrustrum reversed;
    ASSERT_EQ(m_world->ClipZoner(eye, volume, door, 1, reversed), 1);
    const tFrustrum& facing = inside(out, beyond) ? out : reversed;
    EXPECT_TRUE(inside(facing, beyond));
    EXPECT_FALSE(inside(facing, wall));
    // reversed flips every plane.
    for (int i = 0; i < out.numPlanes; ++i)
    {
        EXPECT_TRUE(VectLen(out.planes[i].normal + reversed.planes[i].normal) < 1e-3f) << i;
        EXPECT_NEAR(out.planes[i].d, -reversed.planes[i].d, 1e-2f);
    }
    // Looking away: the portal's box is outside the volume.
    Look(eye, eye - centre);
    memcpy(volume.planes, render->GetCameraPlanes(), sizeof(_tPlane) * 6);
    EXPECT_EQ(m_world->ClipZoner(eye, volume, door, 0, out), 0);
}

// A square portal in the plane x = 0 (half size 10) clipped by the 32 edge
// planes of a regular 32-gon of vertex radius R around its centre.
struct tPolygonCase
{
    float radius;
    int result;
    int planes;
};

class cClipZonerTable : public cWorldDrawTest
{
protected:
    tBspZonerGroup Square() const
    {
        tBspZonerGroup p = {};
        p.corners[0] = tVect3(0, -10, -10);
        p.corners[1] = tVect3(0, 10, -10);
        p.corners[2] = tVect3(0, 10, 10);
        p.corners[3] = tVect3(0, -10, 10);
        p.bound = tAABB(0, -10, -10, 0, 10, 10);
        return p;
    }
    static _tPlane Plane(const tVect3& n, float d)
    {
        _tPlane p;
        p.normal = n;
        p.d = d;
        p.type = PLANE_GENERAL;
        p.octant = uint16_t(VectOct(n));
        return p;
    }
};

TEST_F(cClipZonerTable, EdgesOfTheClip)
{
    tBspZonerGroup portal = Square();
    const tVect3 eye(-100, 0, 0);
    tFrustrum v, out;
    // Outside one plane: 0 at once.
    v.numPlanes = 1;
    v.planes[0] = Plane(tVect3(0, 1, 0), -20.0f);
    EXPECT_EQ(m_world->ClipZoner(eye, v, portal, 0, out), 0);
    // Inside every plane: the four corners.
    v.planes[0] = Plane(tVect3(0, 1, 0), 20.0f);
    ASSERT_EQ(m_world->ClipZoner(eye, v, portal, 0, out), 1);
    EXPECT_EQ(out.numPlanes, 4);
    // Clipped down to a segment: two planes meeting at y = 0.
    v.numPlanes = 2;
    v.planes[0] = Plane(tVect3(0, 1, 0), 0.0f);
    v.planes[1] = Plane(tVect3(0, -1, 0), 0.0f);
    EXPECT_EQ(m_world->ClipZoner(eye, v, portal, 0, out), 0);
    // One plane cutting a corner: five points.
    v.numPlanes = 1;
    v.planes[0] = Plane(Unit(tVect3(0, 1, 1)), 10.0f);
    ASSERT_EQ(m_world->ClipZoner(eye, v, portal, 0, out), 1);
    EXPECT_EQ(out.numPlanes, 5);

    // The 32-gon: inside the square it is the result (32 points); a little
    // larger, the square's edges cut its four axis vertices and the result
    // would need 36 points: refused without writing past the buffers.
    for (const tPolygonCase& c : {tPolygonCase{9.9f, 1, 32}, tPolygonCase{10.1f, 0, 0}})
    {
        v.numPlanes = 32;
        for (int k = 0; k < 32; ++k)
        {
            const float a = (float(k) + 0.5f) * 3.14159265f / 16.0f;
            v.planes[k] = Plane(tVect3(0, cosf(a), sinf(a)), c.radius * cosf(3.14159265f / 32.0f));
        }
        EXPECT_EQ(m_world->ClipZoner(eye, v, portal, 0, out), c.result) << c.radius;
        if (c.result)
        {
            EXPECT_EQ(out.numPlanes, c.planes);
        }
    }
}

TEST_F(cWorldDrawTest, ZonePortalStateAndDrawZones)
{
    ASSERT_GT(m_world->m_nZonePortals, 0);
    m_world->SetZonePortalState(0, 0);
    EXPECT_EQ(m_world->ZonePortalOpened(0), 0);
    m_world->SetZonePortalState(0, 5);
    EXPECT_EQ(m_world->ZonePortalOpened(0), 1);
    EXPECT_EQ(m_world->ZonePortalOpened(-1), 0);
    EXPECT_EQ(m_world->ZonePortalOpened(m_world->m_nZonePortals), 0);
    m_world->SetZonePortalState(m_world->m_nZonePortals, 1);   // ignored
    cBspTree::usePortals = 0;
    m_world->DrawZones();
    EXPECT_EQ(cBspTree::usePortals, 0);
    EXPECT_EQ(m_world->GetDrawFrame(), 1);
}

TEST_F(cWorldDrawTest, VisBitsAndFogThinning)
{
    const int row = m_world->GetPvsLeafRowBytes();
    std::vector<unsigned char> bits(size_t(m_world->m_nLeafs) * size_t(row));
    m_world->GetVisBits(bits.data());
    std::vector<unsigned char> none(bits.size(), 0);
    m_world->SetVisBits(none.data());
    std::vector<unsigned char> back(bits.size(), 0xAA);
    m_world->GetVisBits(back.data());
    EXPECT_EQ(back, none);
    m_world->SetVisBits(bits.data());
    // A fog ending 1 unit out leaves only leaves closer than that on every axis.
    m_world->m_fog.enabled = 1;
    m_world->m_fog.end = 1.0f;
    m_world->VisUpdateFog();
    m_world->GetVisBits(back.data());
    for (int i = 0; i < m_world->m_nLeafs; ++i)
        for (int j = 0; j < m_world->m_nLeafs; ++j)
        {
            const int was = bits[size_t(i * row + (j >> 3))] >> (j & 7) & 1;
            const int now = back[size_t(i * row + (j >> 3))] >> (j & 7) & 1;
            const tAABB& a = m_world->m_pLeafs[i].bound;
            const tAABB& b = m_world->m_pLeafs[j].bound;
            bool near = true;
            for (int k = 0; k < 3; ++k)
                near = near && a.min[k] - 1.0f < b.max[k] && a.max[k] + 1.0f > b.min[k];
            EXPECT_EQ(now, i == j ? was : (was && near) ? 1 : 0) << i << " " << j;
        }
}

}  // namespace

// A generated map's room light, toggled by index: its floors ask for the
// other light-map variant, the next pass moves them once, toggling back
// before a pass clears the request.
TEST_F(cWorldDrawTest, ToggledRoomLightMovesItsFloorsOnce)
{
    ASSERT_GE(lightEngine->GetStaticLights(), 4) << "sun, two rooms, spot";
    const int room = 2;   // the second room's light ("on")
    cBaseStaticLight* light = lightEngine->GetStaticLight(room);
    ASSERT_GT(light->m_nLinks, 0);
    EXPECT_EQ(lightEngine->IsOn(room), 1);
    m_world->Draw();
    int s = -1;
    for (int k = 0; k < light->m_nLinks && s < 0; ++k)
        if (SurfBit(light->m_pLinks[k].surface))
            s = light->m_pLinks[k].surface;
    ASSERT_GE(s, 0) << "a drawn floor of the room";
    tSurfaceBsp& surf = m_world->m_pSurfs[s];
    const tLightmapInfo& lm = m_world->m_pSurfInfo[s].lightmap;
    EXPECT_EQ(lm.current, 1) << "lit after the first pass";
    const tBspLightmapPlacement* p = m_world->m_pLightmapInfos + lm.first;
    const float u1 = surf.verts[0].lu, v1 = surf.verts[0].lv;

    lightEngine->Toggle(room);
    EXPECT_EQ(surf.flags & 0x300u, 0x300u);
    lightEngine->Toggle(room);
    EXPECT_EQ(surf.flags & 0x300u, 0u);
    lightEngine->Toggle(room);
    m_world->Draw();
    EXPECT_EQ(lm.current, 0);
    EXPECT_NEAR(surf.verts[0].lu, u1 + (p[0].u - p[1].u), 1e-5f);
    EXPECT_NEAR(surf.verts[0].lv, v1 + (p[0].v - p[1].v), 1e-5f);
    m_world->Draw();
    EXPECT_NEAR(surf.verts[0].lu, u1 + (p[0].u - p[1].u), 1e-5f) << "moved once";
    EXPECT_EQ(surf.flags & 0x100u, 0u);
}
