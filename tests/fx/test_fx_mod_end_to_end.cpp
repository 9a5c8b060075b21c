// One effect script with a particle system and its collider, magnet,
// perturbator and generator modifiers, run as a game runs it: a model
// definition built here whose effect bone names the script, instances that
// create and own the effect, every frame through the instance's update.
// Each step of each particle is checked against values computed here: the
// births on the generator mesh's vertices, the bounce off the collider box,
// the magnet's pull and the perturbator's range. Then the same script on an
// effect without a bone.
#include <cmath>
#include <vector>

#include "fx/fx_ps.h"
#include "fx_frame_hash.h"
#include "fx_ps_test_support.h"
#include "model/bone_fx.h"
#include "model/bone_skeleton.h"
#include "model/model_def.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "model/model_mesh.h"
#include "model/model_skin.h"
#include "skeleton_builder.h"
#include "tools/samples/sample_mesh.h"

namespace {

// The script as an effect author writes it.
const char* const kE2EScript = "FXInfo(1, \"e2e\", CLASSID_CFXPS)\n"
                               "PSParticles(16)\n"
                               "PSBurst(16, 16, 0)\n"
                               "PSDebit(0, 0)\n"
                               "PSLife(0, 9, 9)\n"
                               "PSGForce(0, 0, -0.5)\n"
                               "PSFriction(0, 0)\n"
                               "PSColision(1, 1, 0)\n"
                               "PSVelBox(4, 0, 0, 0, 0, 0)\n"
                               "FXMod(CLASSID_CMODCOLIDER)\n"
                               "FXMod(CLASSID_CMODMAGNET)\n"
                               "MODMAGNETInit(0.1, 1, 0)\n"
                               "FXMod(CLASSID_CMODPERTURBATOR)\n"
                               "MODPERTURBATORInit(0.2, 0.1)\n"
                               "MODPERTURBATORFmul(2, 1, 1, 1, 1, 1)\n"
                               "MODPERTURBATORJitter(0)\n"
                               "FXMod(CLASSID_CMODGENERATOR)\n"
                               "MODGENERATORUseTris(0)";

// The world the script meets, for a model at the origin. The generator
// mesh hangs on bone "Gen" at (1, 0, 0), turned half round about z: its
// vertices and normals, given in the bone's space, lie on the plane x = 0
// in the world, each normal leaving towards +x. The wall's box (bone scale
// 1 x 10 x 10 at (3, 0.5, 0.5)) fills x 2.5 .. 3.5 across every path; the
// magnet bone stands 5 units beside the first vertex.
const float kE2ESpeed = 4.0f;
const float kE2EWallX = 2.5f;
const tVect3 kE2EPole(0, 5, 0);
const tVect3 kE2EGravity(0, 0, -0.5f);
const float kE2EStep = 0.05f;
const tVect3 kE2EVertex[4] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}};
const tVect3 kE2ENormal[4] = {{1, 0, 0}, {0.8f, 0.6f, 0}, {0.8f, 0, 0.6f}, {0.8f, -0.6f, 0}};

struct tE2EParticle
{
    tVect3 p, v;
};

class cFXModEndToEndTest : public cFXPSTest
{
protected:
    void SetUp() override
    {
        cFXPSTest::SetUp();
        WriteFX("e2e", kE2EScript);
        StartFX();
        crt_srand(97);
        BuildModel();
    }
    void TearDown() override
    {
        sdelete(m_def);   // its instances, their effects and load references with it
        cFXPSTest::TearDown();
    }

    void BuildModel()
    {
        m_def = snew<cModelDef>();
        cBoneSkeleton* skeleton = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
        m_def->SetBoneSkel(skeleton);
        cBone* root = AddSkeletonBone(skeleton, "Root", nullptr, tVect3(0, 0, 0));
        cBoneFx* emitter = AddSkeletonBone<cBoneFx>(skeleton, "Emitter", root, tVect3(0, 0.5f, 0.5f));
        AddSkeletonBone(skeleton, "Gen", root, tVect3(1, 0, 0), tVect3(0, 0, 180));
        AddSkeletonBone(skeleton, "Wall", root, tVect3(3, 0.5f, 0.5f), tVect3(0, 0, 0), tVect3(1, 10, 10));
        AddSkeletonBone(skeleton, "Pole", root, kE2EPole);
        emitter->SetParam("fxname", "e2e");
        emitter->SetParam("fxgenerator", "Gen");
        emitter->SetParam("fxcolider", "Wall");
        emitter->SetParam("fxmagnetic", "Pole");
        skeleton->Rebuild();

        cModelSkin* skin = snew<cModelSkin>(m_def);
        skin->SetName("e2e.skin");
        skin->CreateMakeup()->SetName("Default");
        cModelLOD* level = CreateInstance<cModelLOD>(cModelLOD::m_replModel);
        level->SetDistance(-1);
        level->SetSkin(skin);
        tVXTMesh verts[4] = {};
        for (int i = 0; i < 4; ++i)
        {
            verts[i].pos = tVect3(1, -kE2EVertex[i].y, kE2EVertex[i].z);
            verts[i].normal = tVect3(-kE2ENormal[i].x, -kE2ENormal[i].y, kE2ENormal[i].z);
        }
        const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
        static const char* const bones[1] = {"Gen"};
        cSampleMesh<cMeshRigid>* mesh = snew<cSampleMesh<cMeshRigid>>();
        mesh->Fill(0, bones, 1, verts, 4, indices, 6, nullptr);
        mesh->SetParent(level);
        level->AddMesh(mesh);
        skin->AddLOD(level);
        m_def->AddSkin(skin);
    }

    // A model instance dressed in the skin; its effect bone made the effect.
    cModelMesh* Instance(cFXPS** fx)
    {
        cModelMesh* model = m_def->CreateInstance(0);
        EXPECT_EQ(model->SetSkin("e2e.skin", MODELMESH_NO_RENDERERS), 1);
        cBoneFx* bone = static_cast<cBoneFx*>(model->GetBoneSkel()->GetBone("Emitter"));
        *fx = bone ? static_cast<cFXPS*>(bone->GetFx()) : nullptr;
        return model;
    }

    static std::vector<tE2EParticle> Snapshot(cFXPS* fx)
    {
        std::vector<tE2EParticle> out;
        for (int i = 0; i < *fx->GetNParticles(); ++i)
            out.push_back({*fx->GetPPos(i), *fx->GetPVel(i)});
        return out;
    }

    // The perturbator's force in a step at p0 from v0 to v (before any
    // bounce): the acceleration less gravity and the magnet bone's pull, a
    // unit vector towards the pole at any distance beyond its radius.
    static tVect3 Perturbation(const tVect3& p0, const tVect3& v0, const tVect3& v, const tVect3& pole)
    {
        return (v - v0) / kE2EStep - kE2EGravity - Unit(pole - p0);
    }
    // The same without a magnet.
    static tVect3 Perturbation(const tVect3& v0, const tVect3& v)
    {
        return (v - v0) / kE2EStep - kE2EGravity;
    }
    // Its components lie in the script's ranges: magnitude 0.1 .. 0.2, the
    // negative x component doubled.
    static ::testing::AssertionResult InRange(const tVect3& f, int axes = 7)
    {
        const float c[3] = {f.x, f.y, f.z};
        for (int k = 0; k < 3; ++k)
        {
            if (!(axes & (1 << k)))
                continue;
            const float mul = k == 0 && c[k] < 0.0f ? 2.0f : 1.0f;
            const float m = std::fabs(c[k]);
            if (!(m >= 0.1f * mul - 1e-3f && m <= 0.2f * mul + 1e-3f))
                return ::testing::AssertionFailure()
                       << "component " << k << " = " << c[k] << " of (" << f.x << ", " << f.y << ", " << f.z << ")";
        }
        return ::testing::AssertionSuccess();
    }

    // Runs frames through the model's update and checks every particle's
    // step against the script with restitution k, the model standing at
    // `at`; the number of bounces of each particle.
    std::vector<int> Run(cModelMesh* model, cFXPS* fx, float k, int frames, const tVect3& at)
    {
        const float wall = kE2EWallX + at.x;
        const tVect3 pole = kE2EPole + at;
        // Frame 1: the burst, each particle on a vertex leaving along its normal.
        model->Update(kE2EStep);
        std::vector<tE2EParticle> before;
        int used = 0;
        for (int i = 0; i < *fx->GetNParticles(); ++i)
        {
            const tVect3 o = *fx->GetPOldPos(i);
            int vertex = -1;
            for (int n = 0; n < 4; ++n)
                if (FXVectNear(o, kE2EVertex[n] + at, 1e-4f))
                    vertex = n;
            EXPECT_GE(vertex, 0) << "particle " << i << " born off the mesh at (" << o.x << ", " << o.y << ", " << o.z
                                 << ")";
            if (vertex < 0)
                return {};
            used |= 1 << vertex;
            before.push_back({kE2EVertex[vertex] + at, kE2ENormal[vertex] * kE2ESpeed});
        }
        EXPECT_EQ(*fx->GetNParticles(), 16);
        EXPECT_EQ(used, 15) << "every vertex is drawn";
        std::vector<tE2EParticle> after = Snapshot(fx);
        std::vector<int> bounces(after.size(), 0);
        for (int frame = 0; frame < frames; ++frame)
        {
            if (frame)
            {
                before = after;
                model->Update(kE2EStep);
                after = Snapshot(fx);
            }
            EXPECT_EQ(after.size(), before.size());
            for (size_t i = 0; i < after.size() && i < before.size(); ++i)
            {
                const tE2EParticle& b = before[i];
                const tE2EParticle& a = after[i];
                if (a.p == b.p)
                {
                    // Put back where it was, the normal component of the
                    // wall's -x face reversed (k = 1) or removed (k = 0).
                    ++bounces[i];
                    if (k == 1.0f)
                    {
                        const tVect3 pre(-a.v.x, a.v.y, a.v.z);
                        EXPECT_TRUE(InRange(Perturbation(b.p, b.v, pre, pole))) << "bounce, frame " << frame;
                        EXPECT_GE(b.p.x + pre.x * kE2EStep, wall - 1e-4f) << "the step reached the wall";
                    }
                    else
                    {
                        EXPECT_EQ(a.v.x, 0.0f) << "frame " << frame;
                        EXPECT_TRUE(InRange(Perturbation(b.p, b.v, a.v, pole), 6)) << "stick, frame " << frame;
                        const float reach = b.v.x + (Unit(pole - b.p).x + 0.2f) * kE2EStep;
                        EXPECT_GE(b.p.x + reach * kE2EStep, wall - 1e-4f) << "the step could reach the wall";
                    }
                    EXPECT_LT(b.p.x, wall);
                    continue;
                }
                EXPECT_TRUE(FXVectNear(a.p, b.p + a.v * kE2EStep, 1e-5f)) << "frame " << frame;
                EXPECT_TRUE(InRange(Perturbation(b.p, b.v, a.v, pole))) << "free step, frame " << frame;
                EXPECT_LT(a.p.x, wall) << "no particle gets into the wall";
            }
        }
        return bounces;
    }

    cModelDef* m_def = nullptr;
};

TEST_F(cFXModEndToEndTest, BoneOwnedEffectBornOnTheMeshBouncesAndIsPulled)
{
    cFXPS* bouncy = nullptr;
    cModelMesh* a = Instance(&bouncy);
    ASSERT_NE(bouncy, nullptr);
    EXPECT_EQ(bouncy->m_nMods, 4);
    // A second instance of the same model placed elsewhere: its own
    // effect, made to stick.
    cFXPS* sticky = nullptr;
    cModelMesh* b = Instance(&sticky);
    const tVect3 there(10, -4, 20);
    b->SetPos(there);
    ASSERT_NE(sticky, nullptr);
    ASSERT_NE(sticky, bouncy);
    RunSetter("PSColision(1, 0, 0)", sticky);
    ASSERT_EQ(*sticky->GetColisionK(), 0.0f);

    const struct
    {
        cModelMesh* model;
        cFXPS* fx;
        float k;
        tVect3 at;
    } runs[] = {{a, bouncy, 1.0f, tVect3(0, 0, 0)}, {b, sticky, 0.0f, there}};
    for (const auto& r : runs)
    {
        const std::vector<int> bounces = Run(r.model, r.fx, r.k, 50, r.at);
        ASSERT_EQ(bounces.size(), 16u) << "restitution " << r.k;
        for (size_t i = 0; i < bounces.size(); ++i)
            EXPECT_GE(bounces[i], 1) << "particle " << i << " never met the wall, restitution " << r.k;
    }
}

TEST_F(cFXModEndToEndTest, WithoutABoneTheGeneratorPreventsBirthsAndTheBoneModifiersDoNothing)
{
    ASSERT_EQ(fxManager->LoadFX("e2e"), 1);
    cFXPS* fx = static_cast<cFXPS*>(fxManager->CreateFX("e2e"));
    ASSERT_NE(fx, nullptr);
    m_effects.push_back(fx);
    ASSERT_EQ(fx->m_nMods, 4);
    fx->Init();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fx->Update(kE2EStep), 0);
    EXPECT_EQ(*fx->GetNParticles(), 0) << "the burst found no bone to be born on";

    // A particle placed by hand on a step through where the wall would be:
    // it passes, and only gravity and the perturbator act on it.
    fx->GenerateOneParticle(0, 0.0f);
    *fx->GetNParticles() = 1;
    const tVect3 p0(2.45f, 1, 0.5f), v0(3, 0, 0);
    *fx->GetPPos(0) = p0;
    *fx->GetPVel(0) = v0;
    EXPECT_EQ(fx->Update(kE2EStep), 0);
    ASSERT_EQ(*fx->GetNParticles(), 1);
    const tVect3 v = *fx->GetPVel(0);
    EXPECT_TRUE(FXVectNear(*fx->GetPPos(0), p0 + v * kE2EStep, 1e-5f));
    EXPECT_GT(fx->GetPPos(0)->x, kE2EWallX);
    EXPECT_TRUE(InRange(Perturbation(v0, v)));
    fx->m_pMods[1]->m_nIndex = 0;
    EXPECT_EQ(fx->m_pMods[0]->Do(), -1);
    EXPECT_EQ(fx->m_pMods[1]->Do(), -1);
    EXPECT_EQ(fx->m_pMods[1]->m_fExchange[0], 0.0f);
    EXPECT_EQ(fx->m_pMods[1]->m_fExchange[1], 0.0f);
    EXPECT_EQ(fx->m_pMods[1]->m_fExchange[2], 0.0f);

    fxManager->UnloadFX("e2e");
}

TEST_F(cFXModEndToEndTest, PlannedBatchesBornOnTheMeshLeaveTheBirthByBirthParticles)
{
    // Each effect twice on the instance's effect bone, one with planning
    // off, over frames that ask for many containers' worth of births. The
    // generator draws a name after each birth's own draws and, for a name
    // whose mesh has vertices, a vertex: the births a plan skips must take
    // both draws, and the births it keeps land on the same vertices.
    cFXPS* owner = nullptr;
    cModelMesh* model = Instance(&owner);
    cBoneFx* bone = static_cast<cBoneFx*>(model->GetBoneSkel()->GetBone("Emitter"));
    ASSERT_NE(bone, nullptr);
    bone->AddGenerator("NoSuchMesh");
    const std::string births = "PSParticles(6)\nPSDebit(0, 4000)\nPSLife(0, 0.5, 9)\nPSVelBox(0, 1, 0, 1, 1, 1)\n"
                               "PSBurst(50, 50, 0.5)\nFXMod(CLASSID_CMODGENERATOR)\n";
    const std::string sprites = "FXInfo(1, \"@\", CLASSID_CFXPS)\n" + births;
    const std::string cases[] = {
        sprites,
        "FXInfo(1, \"@\", CLASSID_CFXPST)\nPSTTrailInit(0.05, 0.004, 6)\n" + births,
        sprites + "MODGENERATORUseTris(1)\n",
        // A modifier of the step: every birth is made and moved.
        sprites + "FXMod(CLASSID_CMODPERTURBATOR)\nMODPERTURBATORInit(0.1, 0.5)\nMODPERTURBATORDebit(40)\n",
    };
    const float frames[] = {1.0f / 60.0f, 0.5f, 1.0f / 60.0f, 2.0f, 0.0f, 1.0f / 60.0f};
    int effects = 0;
    for (const std::string& c : cases)
        for (int rule = 1; rule <= 3; ++rule)
        {
            const std::string body = c + "PSGenerator(" + std::to_string(rule) + ")";
            cFXPS* fx[2];
            uint32_t state[2];
            tFXFrameHash hash[2];
            for (int plain = 0; plain < 2; ++plain)
            {
                const std::string name = "gen" + std::to_string(effects++);
                std::string text = body;
                text.replace(text.find('@'), 1, name);
                fx[plain] = Make(name, text);
                ASSERT_NE(fx[plain], nullptr) << body;
                fx[plain]->m_pOwner = bone;
                fx[plain]->Init();
                state[plain] = 5;
            }
            for (size_t f = 0; f < sizeof(frames) / sizeof(frames[0]); ++f)
            {
                for (int plain = 0; plain < 2; ++plain)
                    FXHashFrame(fx[plain], plain, state[plain], frames[f], hash[plain]);
                // The burst filled the container.
                ASSERT_TRUE(f != 0 || *fx[0]->GetNParticles() == 6) << body;
                ASSERT_EQ(hash[0].h, hash[1].h) << body << "\nframe " << f;
            }
            for (cFXPS* e : fx)
                e->m_pOwner = nullptr;
        }
}

}   // namespace
