// Visual light bones: fades that follow the world's line of sight, sun mode
// with its sky ray and sun-entity gate, the variants' coronas, flares and
// beam cone as the recording renderer receives them, parameters, the record
// and shader ownership of clones.
#include <cmath>
#include <vector>

#include "byte_builder.h"
#include "core/memory.h"
#include "entity/obj_entity.h"
#include "math/aabb.h"
#include "model/bone_light_visual.h"
#include "model/model.h"
#include "model_test_support.h"
#include "recording_render.h"
#include "render/render_camera.h"
#include "render/render.h"
#include "shader_manager_support.h"
#include "world/bsp_model.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace {

uint32_t g_now = 0;
uint32_t TestClock()
{
    return g_now;
}

// An entity that only owns models.
class cOwner : public cObjEntity
{
public:
    void Destroy() override {}
};

// A model instance in miniature: a clone of a definition skeleton whose
// bones get Update and Draw as their request masks ask.
class cVisualModel : public cModel
{
public:
    explicit cVisualModel(cBoneSkeleton* def) { m_pBoneSkel = def->Clone(this); }
    ~cVisualModel() override
    {
        if (m_pBoneSkel)
            m_pBoneSkel->Destroy();
        m_pBoneSkel = nullptr;
    }
    cVisualModel(const cVisualModel&) = delete;
    cVisualModel& operator=(const cVisualModel&) = delete;

    void Frame(float dt)
    {
        for (unsigned i = 0; i < m_pBoneSkel->GetBoneCount(); ++i)
        {
            cBoneStatic* b = m_pBoneSkel->GetBone(int(i));
            if (b->GetRequestMask() & 1)
                b->Update(dt);
        }
        for (unsigned i = 0; i < m_pBoneSkel->GetBoneCount(); ++i)
        {
            cBoneStatic* b = m_pBoneSkel->GetBone(int(i));
            if (b->GetRequestMask() & 2)
                b->Draw();
        }
    }
    cBoneLightVisual* Visual(const char* name) { return static_cast<cBoneLightVisual*>(m_pBoneSkel->GetBone(name)); }
    cBoneStatic* Root() { return m_pBoneSkel->GetBone(0); }
};

// One quad of a world-space sprite batch, or a screen sprite.
struct tQuad
{
    int shader;
    tVect3 centre;
    float size;       // centre to first corner
    float angle;      // degrees of the first corner in camera space, minus 135
    tRect<float> tex;
    unsigned colour;
};

const char* const SHADERS[] = {"fx_light", "fx_light2", "fx_lightnf", "fx_lightznf", "fx_sun", "fx_moon", "notexture"};

class BoneLightVisual : public cModelTest
{
protected:
    void SetUp() override
    {
        cModelTest::SetUp();
        cBspTree::useServer = 0;
        g_bsp = nullptr;
        g_now = 1000;
        cBoneLightVisual::SetClock(TestClock);
        MakeShaderManager(EmptyShaders({SHADERS[0], SHADERS[1], SHADERS[2], SHADERS[3], SHADERS[4], SHADERS[5],
                                        SHADERS[6]}));
        m_render = snew<cRecordingRender>();
        render = m_render;
        m_render->Init(nullptr, tRenderParam());
        cRenderTarget target;   // 640 x 480
        render->SetTarget(target, 0);
        Look(tVect3(480, 160, 150), tVect3(-1, 0, 0));
    }
    void TearDown() override
    {
        cBoneLightVisual::SetClock(nullptr);
        g_bsp = nullptr;
        cBspModel::pBsp = nullptr;
        cBspTree::useServer = 0;
        if (m_skel)
            m_skel->Destroy();
        quietsdelete(shaderManager);
        render = nullptr;
        sdelete(m_render);
        cModelTest::TearDown();
    }

    void Look(const tVect3& eye, const tVect3& dir, float fov = 90.0f)
    {
        cRenderCamera camera;
        camera.SetFov(fov);
        camera.SetPosition(eye);
        camera.SetRotation(dir, 0.0f);
        render->SetCamera(camera);
    }

    // A definition skeleton: Root with a visual of type T named name at
    // offset (angles turn its z axis); Load semantics for the shaders.
    template <class T>
    T* AddVisual(const char* name, const tVect3& offset, const tVect3& angles = tVect3(0, 0, 0))
    {
        if (!m_skel)
        {
            m_skel = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
            AddTestBone(m_skel, "Root", nullptr, tVect3(0, 0, 0));
        }
        T* bone = AddTestBone<T>(m_skel, name, m_skel->GetBone(0), offset, angles);
        bone->LoadShaders();
        m_skel->Rebuild();
        return bone;
    }

    void BuildWorld()
    {
        ASSERT_EQ(WorldGenBuild(m_world, "tworooms", nullptr, tWorldGenOptions()), 1);
        g_bsp = &m_world;
    }

    // Every sprite quad of one kind flushed so far (all flushes are
    // forgotten afterwards); cones are kept apart in m_cones.
    std::vector<tQuad> Quads(int screen)
    {
        std::vector<tQuad> world, flat;
        Collect(world, flat);
        return screen ? flat : world;
    }
    // World-space sprites and screen sprites.
    void Collect(std::vector<tQuad>& world, std::vector<tQuad>& flat)
    {
        m_render->Flush();
        for (const tFlushRecord& f : m_render->m_flushes)
        {
            if (f.shader == shaderManager->GetShaderIndex("notexture"))
            {
                m_cones.push_back(f);
                continue;
            }
            std::vector<tQuad>& quads = f.flags == 0 ? flat : world;
            for (int q = 0; q + 3 < f.vertexCount; q += 4)
            {
                tVXColor v[4];
                for (int i = 0; i < 4; ++i)
                {
                    v[i] = f.Vertex<tVXColor>(q + i);
                    if (f.flags == 0)   // screen sprites: back to pixels
                    {
                        tVect2 px;
                        render->Transform3dTo2dCameraSpace(v[i].pos, px);
                        v[i].pos = tVect3(px.x, px.y, 0.0f);
                    }
                }
                tQuad quad;
                quad.shader = f.shader;
                quad.centre = (v[0].pos + v[1].pos + v[2].pos + v[3].pos) * 0.25f;
                quad.size = VectLen(v[0].pos - quad.centre);
                tVect3 c0, cc;
                VectMul4x4(v[0].pos, render->GetCamera().GetViewMatrix(), c0);
                VectMul4x4(quad.centre, render->GetCamera().GetViewMatrix(), cc);
                quad.angle = std::atan2(c0.y - cc.y, c0.x - cc.x) * 57.295776f - 135.0f;
                quad.tex = tRect<float>(v[0].u, v[0].v, v[2].u, v[2].v);
                quad.colour = v[0].color;
                quads.push_back(quad);
            }
        }
        m_render->m_flushes.clear();
    }

    static void ExpectAngle(float got, float want, const char* what)
    {
        const float d = std::fmod(std::fabs(got - want), 360.0f);
        EXPECT_LT(std::fmin(d, 360.0f - d), 0.05f) << what << ": " << got << " vs " << want;
    }
    static void ExpectTex(const tRect<float>& got, float l, float t, float r, float b, const char* what)
    {
        EXPECT_EQ(got.left, l) << what;
        EXPECT_EQ(got.top, t) << what;
        EXPECT_EQ(got.right, r) << what;
        EXPECT_EQ(got.bottom, b) << what;
    }

    cRecordingRender* m_render = nullptr;
    cBoneSkeleton* m_skel = nullptr;
    cBspTree m_world;
    std::vector<tFlushRecord> m_cones;
};

}   // namespace

TEST_F(BoneLightVisual, TypesDefaultsAndShaders)
{
    struct
    {
        const cModelReplicator& type;
        int sun, test;
        const char* shader0;
        const char* shader1;
    } kinds[] = {
        {cBoneLightVisual::m_replModel, 0, 1, nullptr, nullptr},
        {cBoneLightVisualBulb::m_replModel, 0, 1, "fx_light", nullptr},
        {cBoneLightVisualFire::m_replModel, 0, 1, "fx_light2", nullptr},
        {cBoneLightVisualSun::m_replModel, 1, 1, "fx_lightnf", "fx_sun"},
        {cBoneLightVisualSunSet::m_replModel, 1, 1, "fx_lightnf", "fx_sun"},
        {cBoneLightVisualMoon::m_replModel, 1, 0, "fx_lightznf", "fx_moon"},
        {cBoneLightVisualSpot::m_replModel, 0, 1, "fx_light", "notexture"},
    };
    for (auto& k : kinds)
    {
        cBoneLightVisual* b = CreateInstance<cBoneLightVisual>(k.type);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->IsKindOf("BoneLightVisual"));
        EXPECT_TRUE(b->IsKindOf("Bone"));
        EXPECT_EQ(b->GetRequestMask(), 3u);
        EXPECT_EQ(b->IsSun(), k.sun) << k.type.GetName();
        EXPECT_EQ(b->TestsVisibility(), k.test) << k.type.GetName();
        EXPECT_EQ(b->GetFade(), 0.0f);
        EXPECT_EQ(b->GetFadeTarget(), 1.0f);
        EXPECT_EQ(b->IsVisible(), 0) << "nothing tested yet";
        EXPECT_EQ(b->GetLightColor(), 0xFFFFFFFFu);
        EXPECT_EQ(b->GetConeSegments(), 8);
        b->LoadShaders();
        auto name = [](int shader) { return shader == -1 ? nullptr : shaderManager->GetShaderName(shader); };
        EXPECT_STREQ(name(b->GetShader(0)), k.shader0) << k.type.GetName();
        EXPECT_STREQ(name(b->GetShader(1)), k.shader1) << k.type.GetName();
        EXPECT_EQ(b->GetShader(2), -1);
        b->Destroy();
    }
    EXPECT_EQ(shaderManager->GetNumShaders(), 0) << "every reference given back";
}

TEST_F(BoneLightVisual, Parameters)
{
    cBoneLightVisualSpot bone;
    bone.SetName("Lamp");
    struct
    {
        const char* name;
        const char* value;
        float size;
        unsigned colour;
        float coneNear, coneFar, nearRadius, farRadius;
        int segments;
    } steps[] = {
        {"light", "2", 2.0f, 0xFFFFFFFFu, 0, 4, 0.1f, 0.8f, 8},            // only a size: white
        {"light", "3,0.5,0.25,0", 3.0f, 0xFF7F3F00u, 0, 4, 0.1f, 0.8f, 8},
        {"light", "1,2,0,0", 1.0f, 0xFF000000u | (510u << 16), 0, 4, 0.1f, 0.8f, 8},   // not clamped
        {"light", "x", 1.0f, 0xFFFFFFFFu, 0, 4, 0.1f, 0.8f, 8},            // nothing read: size kept, white
        {"cone", "1,6,0.2,2,2", 1.0f, 0xFFFFFFFFu, 1, 6, 0.2f, 2, 2},
        {"cone", "0.5,5", 1.0f, 0xFFFFFFFFu, 0.5f, 5, 0.2f, 2, 2},          // the rest kept
        {"cone", "2;3", 1.0f, 0xFFFFFFFFu, 2, 5, 0.2f, 2, 2},               // stops at a wrong separator
        {"cone", "0,4,0.1,0.8,0x28", 1.0f, 0xFFFFFFFFu, 0, 4, 0.1f, 0.8f, 40},   // %i reads a hex prefix
    };
    for (auto& s : steps)
    {
        bone.SetParam(s.name, s.value);
        EXPECT_EQ(bone.GetLightSize(), s.size) << s.name << " " << s.value;
        EXPECT_EQ(bone.GetLightColor(), s.colour) << s.name << " " << s.value;
        EXPECT_EQ(bone.GetConeNear(), s.coneNear) << s.value;
        EXPECT_EQ(bone.GetConeFar(), s.coneFar) << s.value;
        EXPECT_EQ(bone.GetConeNearRadius(), s.nearRadius) << s.value;
        EXPECT_EQ(bone.GetConeFarRadius(), s.farRadius) << s.value;
        EXPECT_EQ(bone.GetConeSegments(), s.segments) << s.value;
        EXPECT_EQ(bone.GetLight(), 1);
    }
    bone.SetParam("fadespeed", "2.5");
    bone.SetParam("radiusscale", "0.5");
    EXPECT_EQ(bone.GetFadeSpeed(), 2.5f);
    EXPECT_EQ(bone.GetRadiusScale(), 0.5f);

    // Bounds: light size x radius scale, or 0.01 with "ignorebound".
    bone.SetPosRel(tVect3(1, 2, 3));
    tAABB box;
    bone.GetBound(box);
    EXPECT_EQ(box.min, tVect3(0.5f, 1.5f, 2.5f));
    EXPECT_EQ(box.max, tVect3(1.5f, 2.5f, 3.5f));
    bone.GetAABB(box);
    EXPECT_EQ(box.max, tVect3(5, 6, 7)) << "the spot's box reaches its cone's far end";
    bone.SetParam("ignorebound", nullptr);
    bone.GetBound(box);
    EXPECT_NEAR(box.max.x - 1.0f, 0.01f, 1e-6);
    tVect3 corners[8];
    bone.GetBound(corners);
    for (const tVect3& c : corners)
        EXPECT_NEAR(std::fabs(c.y - 2.0f), 0.01f, 1e-6);
    bone.GetAABB(box);
    EXPECT_NEAR(box.min.z - 3.0f, -0.01f, 1e-6);

    EXPECT_THROW(bone.SetParam("Light", "1"), cBackTraceException) << "names are case-sensitive";
    cDebugSystem::EnableMsgStorage(0);
    EXPECT_NE(LogText().find("Bone Lamp doesn't support parameter Light\n"), std::string::npos);
}

TEST_F(BoneLightVisual, RecordAndClones)
{
    cBoneLightVisualBulb* def = AddVisual<cBoneLightVisualBulb>("Bulb", tVect3(0, 0, 0));
    def->SetParam("cone", "1,2,3,4,-5");
    def->SetParam("light", "0.5,1,0.5,0");
    def->SetParam("fadespeed", "4");
    cModelFileSaveMem out;
    def->Save(&out);
    const std::string bytes = out.Bytes();
    cModelFileSaveMem plain;
    def->cBone::Save(&plain);
    const std::string want = plain.Bytes() + cByteBuilder()
                                                 .F32(4.0f)
                                                 .F32(0.14f)
                                                 .F32(1)
                                                 .F32(2)
                                                 .F32(3)
                                                 .F32(4)
                                                 .Le32(uint32_t(-5))
                                                 .F32(0.5f)
                                                 .Le32(0xFFFF7F00u)
                                                 .F32(0.0f)
                                                 .Bytes();
    EXPECT_EQ(bytes, want);
    ASSERT_EQ(bytes.size(), plain.Bytes().size() + BONE_LIGHT_VISUAL_RECORD_BYTES);

    cModelFileLoadMem in(bytes);
    cBoneLightVisual* back = CreateInstance<cBoneLightVisual>(&in);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->GetClassType(), "BoneLightVisualBulb");
    back->Load(&in);
    EXPECT_FALSE(in.IsCutShort());
    EXPECT_EQ(back->GetConeSegments(), -5);
    EXPECT_EQ(back->GetLightColor(), 0xFFFF7F00u);
    EXPECT_EQ(back->GetFadeSpeed(), 4.0f);
    EXPECT_NE(back->GetShader(0), -1) << "the load loads the shaders";
    back->Destroy();

    // Shallow clones share the definition's shaders, also after a name of their own.
    const int shader = def->GetShader(0);
    EXPECT_EQ(ShaderRefs(shader), 1);
    cBoneLightVisual* shallow = static_cast<cBoneLightVisual*>(def->Clone(nullptr, 0));
    EXPECT_STREQ(shallow->GetClassType(), "BoneLightVisualBulb");
    EXPECT_EQ(shallow->GetShader(0), shader);
    EXPECT_EQ(shallow->GetFadeSpeed(), 4.0f);
    EXPECT_EQ(shallow->GetFade(), 0.0f);
    shallow->SetName("Other");
    EXPECT_FALSE(shallow->IsFlagSet(BONE_FLAG_SHARED_NAME));
    EXPECT_TRUE(shallow->SharesShaders());
    shallow->Destroy();
    EXPECT_EQ(ShaderRefs(shader), 1) << "a clone drops no reference";
    cBoneLightVisual* deep = static_cast<cBoneLightVisual*>(def->Clone(nullptr, 1));
    EXPECT_EQ(deep->GetShader(0), shader);
    EXPECT_EQ(ShaderRefs(shader), 2);
    deep->Destroy();
    EXPECT_EQ(ShaderRefs(shader), 1);
}

TEST_F(BoneLightVisual, FadeFollowsTheLineOfSight)
{
    BuildWorld();
    // In the second room, looking back along it (-z) towards the first.
    Look(tVect3(160, 150, 480), tVect3(0, 0, -1));
    AddVisual<cBoneLightVisualBulb>("Bulb", tVect3(0, 0, 0));
    AddVisual<cBoneLightVisualSpot>("Spot", tVect3(0, 40, 0), tVect3(0, -90, 0));
    cVisualModel model(m_skel);
    model.Root()->SetPosRel(tVect3(160, 150, 474));   // in the camera's room, 6 ahead
    cBoneLightVisual* bulb = model.Visual("Bulb");
    auto frame = [&](uint32_t ms) {
        g_now += ms;
        model.Frame(ms * 0.001f);
    };
    frame(100);
    EXPECT_EQ(bulb->GetFade(), 0.0f) << "not tested yet";
    frame(100);
    EXPECT_EQ(bulb->IsVisible(), 1);
    EXPECT_NEAR(bulb->GetFade(), 0.8f, 1e-5);
    frame(24);
    EXPECT_LT(bulb->GetFade(), 1.0f);
    frame(1);
    EXPECT_EQ(bulb->GetFade(), 1.0f) << "full 0.125 s after the passing test";
    EXPECT_EQ(bulb->GetVisualPos(), tVect3(160, 150, 474));

    // Behind the wall between the rooms: the last result holds until the next test.
    model.Root()->SetPosRel(tVect3(96, 96, 200));
    frame(100);
    EXPECT_EQ(bulb->IsVisible(), 1);
    EXPECT_EQ(bulb->GetFade(), 1.0f);
    frame(100);   // 0.2 s or more since the test
    EXPECT_EQ(bulb->IsVisible(), 0);
    EXPECT_NEAR(bulb->GetFade(), 0.2f, 1e-5);
    frame(25);
    EXPECT_EQ(bulb->GetFade(), 0.0f);

    // Back in sight but hidden: it stays dark.
    model.Root()->SetPosRel(tVect3(160, 150, 474));
    bulb->ResetFlag(BONE_FLAG_VISIBLE);
    for (int i = 0; i < 4; ++i)
        frame(100);
    EXPECT_EQ(bulb->IsVisible(), 0);
    EXPECT_EQ(bulb->GetFade(), 0.0f);
    bulb->SetFlag(BONE_FLAG_VISIBLE);
    frame(200);
    EXPECT_EQ(bulb->GetFade(), 1.0f);

    // The clock wraps: the unsigned difference is still 100 ms.
    g_now = 0xFFFFFFFFu - 49;
    model.Frame(0.0f);
    EXPECT_EQ(bulb->GetFade(), 1.0f);
    bulb->ResetFlag(BONE_FLAG_VISIBLE);
    frame(100);
    EXPECT_NEAR(bulb->GetFade(), 0.2f, 1e-5) << "fading at 8 per second across the wrap";

    // Without a world every visual counts as visible at once.
    g_bsp = nullptr;
    bulb->SetFlag(BONE_FLAG_VISIBLE);
    frame(50);
    EXPECT_EQ(bulb->IsVisible(), 1);
}

TEST_F(BoneLightVisual, BulbAndSpotDraws)
{
    AddVisual<cBoneLightVisualBulb>("Bulb", tVect3(0, 0, 0));
    cBoneLightVisualSpot* defSpot = AddVisual<cBoneLightVisualSpot>("Spot", tVect3(0, 40, 0), tVect3(0, -90, 0));
    defSpot->SetParam("cone", "0,4,0.1,0.8,2");
    cVisualModel model(m_skel);
    model.Root()->SetPosRel(tVect3(474, 160, 150));
    const int fxLight = shaderManager->GetShaderIndex("fx_light");
    g_now += 1000;
    model.Frame(1.0f);   // no world: visible at once, full fade
    m_cones.clear();
    std::vector<tQuad> world, screen;
    Collect(world, screen);

    // Bulb, 6 ahead in the middle of the view: dist 6, w 0.14, cos 1.
    const float dist = 6.0f, w = 0.14f, S = w * dist, k = 0.5f * 0.02f * 50.0f * (10.0f - dist) * 0.1f;
    ASSERT_GE(world.size(), 2u);
    EXPECT_EQ(world[0].shader, fxLight);
    EXPECT_NEAR(world[0].size, S, 1e-3);
    ExpectAngle(world[0].angle, 720.0f, "bulb corona 1");
    ExpectTex(world[0].tex, 0.5f, 0, 1, 0.5f, "bulb corona 1");
    EXPECT_EQ(world[0].colour, 0xFFFFFFFFu);
    EXPECT_NEAR(world[1].size, 4 * S, 1e-3);
    ExpectTex(world[1].tex, 0, 0, 0.5f, 0.5f, "bulb glint");
    const unsigned glint = unsigned(k * 255.0f);
    EXPECT_NEAR(double(world[1].colour & 0xFF), double(glint), 1.0);
    EXPECT_EQ(world[1].colour >> 24, 0xFFu);

    // The spot, seen from behind its beam and off to the side: corona
    // strength q (p from the beam factor); its cone of 3 segments.
    ASSERT_EQ(m_cones.size(), 1u);
    EXPECT_EQ(m_cones[0].vertexCount, 9);
    EXPECT_EQ(m_cones[0].indices.size(), 36u);
    EXPECT_EQ(m_cones[0].primitive, RENDER_PRIMITIVE_TRIANGLELIST);
    EXPECT_EQ(m_cones[0].flags, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_cones[0].Vertex<tVXColor>(3 * i + 2).color, 0u) << "the far ring is black";

    // The bulb's flare: 4 circles, the light in the screen's centre.
    ASSERT_EQ(screen.size(), 4u) << "the spot, 40 to the side, draws no flare";
    const float zoom = 4.0f - 80.0f * 0.0375f, e = dist / zoom - w, F = 1.0f - (e - 1.0f) * 0.05263158f;
    const float factors[] = {0.25f * F * F, 0.25f * F * F, 0.25f * F * F, 0.5f * F * F * F};
    const float widths[] = {0.1f, 0.08f, 0.2f, 0.6f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(double(screen[size_t(i)].colour & 0xFF), double(factors[i] * 255.0f), 1.0) << i;
        EXPECT_NEAR(screen[size_t(i)].size * std::sqrt(2.0f), 640.0f * widths[i], 0.05f) << i;
        EXPECT_NEAR(screen[size_t(i)].centre.x, 320.0f, 0.05f) << "on the centre line" << i;
    }

    // Light off the centre by more than a quarter of the smaller side, and
    // behind the camera: no flare.
    struct
    {
        tVect3 dir;
        const char* what;
    } views[] = {{tVect3(-1, -0.5f, 0), "off centre"}, {tVect3(1, 0, 0), "behind"}};
    for (auto& v : views)
    {
        Look(tVect3(480, 160, 150), v.dir);
        g_now += 10;
        model.Frame(0.01f);
        Quads(0);
        EXPECT_TRUE(Quads(1).empty()) << v.what;
    }

    // 40 segments draw 32.
    model.Visual("Spot")->SetParam("cone", "0,4,0.1,0.8,40");
    m_cones.clear();
    g_now += 10;
    model.Frame(0.01f);
    Quads(0);
    ASSERT_EQ(m_cones.size(), 1u);
    EXPECT_EQ(m_cones[0].vertexCount, 96);
    EXPECT_EQ(m_cones[0].indices.size(), 384u);
}

TEST_F(BoneLightVisual, ConeSeenAlongItsAxis)
{
    // The eye on the axis beyond the far ring: every edge midpoint equally
    // far, the eye outside the cone. The factor is 1 (no division by zero).
    // The lamp shines along -z, away from the eye behind it (beam factor 1).
    cBoneLightVisualSpot* spot = AddVisual<cBoneLightVisualSpot>("Spot", tVect3(0, 0, 0), tVect3(180, 0, 0));
    spot->SetParam("cone", "0,4,1,1,4");   // a cylinder: rings of equal radius
    Look(tVect3(0, 0, 10), tVect3(0, 0, -1));
    cVisualModel model(m_skel);
    g_now += 100;
    model.Frame(0.1f);
    Quads(0);
    ASSERT_EQ(m_cones.size(), 1u);
    ASSERT_EQ(m_cones[0].vertexCount, 12);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(m_cones[0].Vertex<tVXColor>(3 * i).color, 0xFF7F7F7Fu) << i;
        EXPECT_EQ(m_cones[0].Vertex<tVXColor>(3 * i + 1).color, 0xFF3F3F3Fu) << i;
        EXPECT_NEAR(m_cones[0].Vertex<tVXColor>(3 * i + 2).pos.z, -4.0f, 1e-5) << "in the bone's frame";
    }
    const unsigned short first[12] = {0, 3, 4, 0, 4, 1, 1, 4, 5, 1, 5, 2};
    const unsigned short last[12] = {9, 0, 1, 9, 1, 10, 10, 1, 2, 10, 2, 11};
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(m_cones[0].indices[size_t(i)], first[i]);
        EXPECT_EQ(m_cones[0].indices[size_t(36 + i)], last[i]) << "the last segment closes onto the first";
    }
}

TEST_F(BoneLightVisual, SunModeAndItsGate)
{
    BuildWorld();
    const tVect3 eye(160, 150, 480);
    Look(eye, tVect3(0, 0, -1));
    // Its z axis turned down (-y): the sky lies along -z, straight up from the eye.
    AddVisual<cBoneLightVisualSun>("Sun", tVect3(0, 0, 0), tVect3(90, 0, 0));
    // z along the room: sideways into a wall.
    AddVisual<cBoneLightVisualMoon>("Moon", tVect3(0, 0, 0), tVect3(0, 0, 0));
    AddVisual<cBoneLightVisualSunSet>("Set", tVect3(0, 0, 0), tVect3(0, 0, 0));
    cVisualModel model(m_skel);
    cOwner sunEntity, other;
    model.SetOwner(&other);
    m_world.SetSun(&sunEntity);
    cBoneLightVisual* sun = model.Visual("Sun");
    auto frame = [&](uint32_t ms) {
        g_now += ms;
        model.Frame(ms * 0.001f);
    };
    frame(100);
    EXPECT_EQ(sun->GetVisualPos(), nullVect) << "not the sun entity's model: it does not move";
    EXPECT_EQ(sun->GetFade(), 0.0f);
    Quads(0);
    cBspTree::useServer = 1;
    frame(100);
    EXPECT_NE(sun->GetVisualPos(), nullVect) << "the server skips the gate";
    cBspTree::useServer = 0;
    model.SetOwner(&sunEntity);
    frame(100);
    EXPECT_NEAR(sun->GetVisualPos().x, eye.x, 1e-3);
    EXPECT_NEAR(sun->GetVisualPos().z, eye.z, 1e-3);
    EXPECT_GT(sun->GetVisualPos().y, eye.y);
    EXPECT_LT(sun->GetVisualPos().y - eye.y, 249.0f) << "in front of the sky above the open room";
    EXPECT_EQ(sun->IsVisible(), 1);
    EXPECT_GT(sun->GetFade(), 0.0f);

    // Sideways into a wall: 249.9 from the eye.
    cBoneLightVisual* moon = model.Visual("Moon");
    EXPECT_NEAR(VectLen(moon->GetVisualPos() - eye), 249.9f, 1e-3);
    EXPECT_EQ(moon->GetFade(), 1.0f) << "the moon never fades";
    cBoneLightVisual* set = model.Visual("Set");
    EXPECT_EQ(set->IsVisible(), 0) << "beyond the wall";
    EXPECT_EQ(set->GetFade(), 0.0f);
    // The setting sun's first corona shows at full fade all the same: the
    // visuals sit far off, so find it by its fixed colour (1, 0.2, 0.1, 0.1).
    Look(eye, tVect3(0, 0, 1));
    Quads(0);
    frame(10);
    const std::vector<tQuad> quads = Quads(0);
    int red = 0;
    for (const tQuad& q : quads)
        if (q.colour == 0x19FF3319u)
        {
            ++red;
            const float B = 0.14f * 249.9f;
            EXPECT_NEAR(q.size, B, 1e-2) << "fade taken as 1";
        }
    EXPECT_EQ(red, 1);
    EXPECT_EQ(set->GetFade(), 0.0f) << "and put back";

    // No world: sun-mode visuals neither test nor fade.
    sun->ResetFlag(BONE_FLAG_VISIBLE);
    frame(50);
    g_bsp = nullptr;
    cBspTree::useServer = 1;
    const float fade = sun->GetFade();
    ASSERT_LT(fade, 1.0f);
    frame(100);
    EXPECT_EQ(sun->GetFade(), fade);
    m_world.SetSun(nullptr);
}
