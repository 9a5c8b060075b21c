// Ragdolls on the real particle physics, the test acting as the host: a
// model file carrying a particle dyna skeleton, instances that rebuild
// their own physics from it, activation onto the pose, the bridge moving
// the bones, the position exchange, release back to the animation, the
// record's bytes and the broken records a file may hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "core/memory.h"
#include "math/constants.h"
#include "model/dyna_control.h"
#include "model/dyna_skeleton.h"
#include "model/model_mesh.h"
#include "byte_mutator.h"
#include "dyna_test_support.h"
#include "model_def_test_support.h"
#include "model_part_rig.h"
#include "model_part_test_support.h"
#include "model_test_support.h"
#include "physics/particle_link.h"
#include "physics/particle_mov.h"
#include "physics/phys_bridge.h"
#include "physics/phys_complex.h"
#include "world/bsp_tree.h"

namespace {

// Bones of the rig the particles stand for, in particle order.
const char* const kDynaParticleBones[5] = {"Pelvis", "Leg1", "Leg2", "Spine", "Torso1"};

// One row for a "DynaLink" control. The link index is kept as text because it goes through
// SetParam like the names, while the rotation type is set by its own call.
struct tDynaLinkSpec
{
    const char* name;
    const char* bone;
    const char* bone2;
    const char* link;
    tRotType type;
};

// Three controls: the legs' two share particle 1; the spine's link is a range link.
const tDynaLinkSpec kDynaControls[3] = {
    {"hip", "Pelvis", "Leg1", "0", DYNA_ROT_BS},
    {"knee", "Leg1", "Leg2", "1", DYNA_ROT_HINGE},
    {"back", "Spine", "Torso1", "2", DYNA_ROT_BS_SW},
};

// A prototype: five particles (weight cleared, so only the ragdoll's own
// gravity pulls), rigid links 0-1, 1-2, range link 3-4, rigid link 0-3,
// particle 0 the root, and the three link controls.
cDynaSkeletonComplex* BuildDynaPrototype(unsigned extraParticles = 0, uint32_t extraLinkType = 0,
                                         bool controls = true)
{
    // Extra particles are added after the first five, so the links and controls keep their indices
    // whatever the number. A nonzero extraLinkType adds a fifth link, index 4, and controls =
    // false leaves the physics without any control. The caller gets the skeleton and must hand it
    // to a definition or destroy it.
    cDynaSkeletonComplex* s = CreateInstance<cDynaSkeletonComplex>(cDynaSkeletonComplex::m_replModel);
    EXPECT_EQ(s->CreatePhysModel(PHYS_MODEL_COMPLEX), 1);
    cPhysComplex* c = s->GetComplex();
    const cPhysBase::tPhysForce none = {nullVect, nullVect};
    for (unsigned i = 0; i < 5 + extraParticles; ++i)
    {
        // The qualified name calls cPhysMan's own AddModel and not an override of it in
        // cPhysComplex.
        c->cPhysMan::AddModel(PHYS_MODEL_MOV | PHYS_MODEL_BASE);
        c->GetModel(i)->SetPosition(tVect3(float(i), 0, 0));
        c->GetModel(i)->ModifyPermForce(0, &none);
    }
    c->SetCenterIndex(0);
    const int ends[4][2] = {{0, 1}, {1, 2}, {3, 4}, {0, 3}};
    const uint32_t types[4] = {PHYS_LINK_RIGID, PHYS_LINK_RIGID, PHYS_LINK_RANGE, PHYS_LINK_RIGID};
    for (int l = 0; l < 4; ++l)
    {
        // AddLink returns the index of the new link, which is then used to fetch it. In this order
        // link 0 belongs to "hip", 1 to "knee" and 2 to "back"; link 3, from particle 0 to 3,
        // holds legs and spine together and has no control.
        const int k = c->AddLink(types[l]);
        c->GetLink(unsigned(k))->SetModels(c->GetModel(unsigned(ends[l][0])), c->GetModel(unsigned(ends[l][1])));
        // Entry 4 is the rest length, 0.5. Entries 2 and 3, here 0.1 and 0.6, are lengths that
        // Rescale changes in the same ratio. The rescale test relies on these three numbers.
        const float p[7] = {0, 0, 0.1f, 0.6f, 0.5f, 0, 0};
        c->GetLink(unsigned(k))->SetParams(p);
    }
    if (extraLinkType)
    {
        // Joins particles 0 and 2 and is given no parameters: it is there for its type alone, to
        // see how Rescale treats a kind it does not handle.
        const int k = c->AddLink(extraLinkType);
        c->GetLink(unsigned(k))->SetModels(c->GetModel(0), c->GetModel(2));
    }
    for (const tDynaLinkSpec& spec : kDynaControls)
    {
        if (!controls)
            break;
        cDynaControl* control = s->CreateControl("DynaLink");
        control->SetParam("name", spec.name);
        control->SetParam("bone", spec.bone);
        control->SetParam("bone2", spec.bone2);
        control->SetParam("link", spec.link);
        static_cast<cDynaControlLink*>(control)->SetRotType(spec.type);
    }
    return s;
}

float DynaDist(const tVect3& a, const tVect3& b)
{
    return VectLen(a - b);
}

// Holds what a case needs in common, but loads nothing itself: a case picks its prototype and
// calls LoadDefinition before Instance. The fixture keeps the definition, the pack and the
// instances, and releases them in TearDown.
class DynaSkeleton : public cModelTest
{
protected:
    void SetUp() override
    {
        cModelTest::SetUp();
        // The server switch and the g_bsp pointer are globals shared with other tests, so both are
        // saved here and restored in TearDown. Cases start as the simulating side with no BSP
        // tree; those that need the other side call UseServer(0) before they make an instance.
        m_useServer = cBspTree::useServer;
        cBspTree::UseServer(1);
        m_bsp = g_bsp;
        g_bsp = nullptr;
        PhysBridgeResetClocks();
        // A bridge an earlier case left (with its world) is set aside, not replaced.
        m_saved = DynaSaveBridge();
        g_pPhysBridge = snew<cPhysBridge>();
        g_pPhysBridge->Create();
    }
    void TearDown() override
    {
        // Instances go first because they are removed through their definition, then the
        // definition, the pack and last the bridge. The null checks are for cases that never call
        // LoadDefinition.
        for (cModelMesh* m : m_models)
            m_def->RemoveInstance(m);
        if (m_def)
            sdelete(m_def);
        if (m_pak)
            m_pak->Destroy();
        sdelete(g_pPhysBridge);
        DynaRestoreBridge(m_saved);
        PhysBridgeResetClocks();
        cBspTree::UseServer(m_useServer);
        g_bsp = m_bsp;
        cModelTest::TearDown();
    }
    // The rig's definition with the prototype, written and read back as a file.
    std::string WriteDefinition(cDynaSkeleton* proto)
    {
        cModelDef* def = BuildRigDef(3, 4);
        // The definition takes the prototype over, so a caller passing one in does not destroy it
        // afterwards.
        def->SetDynaSkel(proto);
        const std::string bytes = SaveDefBytes(def);
        sdelete(def);
        return bytes;
    }
    // The animation pack is built against the loaded definition, hence the order. Call this once
    // in a case: a second call would overwrite m_def and m_pak, and TearDown releases only what
    // they point to then.
    void LoadDefinition(const std::string& bytes)
    {
        m_def = LoadDefBytes(bytes);
        const std::vector<tRigAnim> anims = RigAnims();
        m_pak = BuildRigPak(m_def, anims.data(), int(anims.size()));
    }
    // Needs LoadDefinition to have run. The instance is noted for TearDown, and the pack is added
    // to each part so that SetAnim can find its animations by name.
    cModelMesh* Instance()
    {
        cModelMesh* m = m_def->CreateInstance(0);
        m_models.push_back(m);
        for (int p = 0; p < m->GetPartCount(); ++p)
            m->GetPart(p)->AddAnimPak(m_pak);
        return m;
    }
    static cDynaSkeletonComplex* Dyna(cModelMesh* m) { return static_cast<cDynaSkeletonComplex*>(m->GetDynaSkel()); }
    // GetTag yields a cBoneStatic and the cast is unchecked, so pass only names of bones that are
    // really cBone.
    static cBone* Bone(cModelMesh* m, const char* name) { return static_cast<cBone*>(m->GetTag(name)); }

    int m_useServer = 0;
    cBspTree* m_bsp = nullptr;
    tDynaSavedBridge m_saved;
    cModelDef* m_def = nullptr;
    cModelAnimPak* m_pak = nullptr;
    std::vector<cModelMesh*> m_models;
};

// ---- the end-to-end path --------------------------------------------------------------------------

TEST_F(DynaSkeleton, EveryInstanceRebuildsItsOwnRagdollFromTheFile)
{
    // The whole path of a ragdoll: prototype to bytes, bytes to a definition, definition to
    // instances. The prototype in the definition holds no physics of its own, only the stored
    // block from which the instances below build theirs.
    LoadDefinition(WriteDefinition(BuildDynaPrototype()));
    cDynaSkeleton* proto = m_def->GetDynaSkel();
    ASSERT_NE(proto, nullptr);
    EXPECT_STREQ(proto->GetClassType(), "DynaSkeleton");
    EXPECT_TRUE(proto->IsOriginal());
    EXPECT_EQ(proto->GetPhysModel(), nullptr) << "a prototype keeps only its block";
    EXPECT_EQ(proto->GetControlCount(), 3);
    // Name and index must lead to the same control, and the name is matched with its case: "Knee"
    // finds nothing.
    EXPECT_EQ(proto->GetControl("knee"), proto->GetControl(static_cast<unsigned short>(1)));
    EXPECT_EQ(proto->GetControl("Knee"), nullptr);

    // Two instances are made to show that they do not share physics: their complexes have to
    // differ.
    cModelMesh* a = Instance();
    cModelMesh* b = Instance();
    cDynaSkeletonComplex* da = Dyna(a);
    cDynaSkeletonComplex* db = Dyna(b);
    ASSERT_NE(da, nullptr);
    ASSERT_NE(db, nullptr);
    EXPECT_FALSE(da->IsOriginal());
    EXPECT_EQ(da->GetModel(), a);
    ASSERT_NE(da->GetComplex(), nullptr);
    EXPECT_NE(da->GetComplex(), db->GetComplex());
    EXPECT_EQ(da->GetComplex()->GetNumModels(), 5u);
    for (unsigned c = 0; c < 3; ++c)
    {
        cDynaControlLink* la = static_cast<cDynaControlLink*>(da->GetControl(static_cast<unsigned short>(c)));
        // Compares the pointers, not the text: an instance's control uses the very string of the
        // prototype's control.
        EXPECT_EQ(la->GetName(), proto->GetControl(static_cast<unsigned short>(c))->GetName()) << "shared name";
        EXPECT_EQ(la->GetBone(), Bone(a, kDynaControls[c].bone));
        // Control c drives link c because the rows of kDynaControls name links 0, 1 and 2 in
        // order.
        EXPECT_EQ(la->GetPhysLink(), da->GetComplex()->GetLink(c));
        EXPECT_NE(la->GetRotCtrl(), nullptr);
    }
    // Two controls share particle 1: one entry, the earlier control's end 1.
    ASSERT_EQ(da->GetPosCount(), 5);
    // A code is control * 2 + end. Particles 0 and 1 are the ends of control 0, codes 0 and 1;
    // particle 2 is end 1 of control 1, code 3; particles 3 and 4 are the ends of control 2, codes
    // 4 and 5. Code 2, end 0 of control 1, is particle 1 again and is left out.
    const unsigned char want[5] = {0, 1, 3, 4, 5};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(da->GetPosMapCode(i), want[i]) << i;
    // The simulating side: a particle collision model per particle, and gravity.
    ASSERT_NE(da->GetCollModel(), nullptr);
    cPhysMov* p0 = static_cast<cPhysMov*>(da->GetComplex()->GetModel(0));
    EXPECT_NE(p0->m_pCollModel, nullptr);
    // This has to stop the test when the list is empty, since the next line reads entry 0. The
    // prototype's force was zero, so the -9.81 can only come from the instance.
    ASSERT_GT(p0->m_permForces.GetCount(), 0);
    EXPECT_FLOAT_EQ(p0->m_permForces[0].force.y, -9.81f);
}

// Takes one ragdoll through a full cycle: animated pose, activation onto it, ten frames of physics
// and release. The bones' positions and rotations are noted before each change of hands, because
// afterwards the other side has already written them.
TEST_F(DynaSkeleton, ActivationHandsTheBonesToTheParticlesAndBack)
{
    LoadDefinition(WriteDefinition(BuildDynaPrototype()));
    cModelMesh* m = Instance();
    cDynaSkeletonComplex* d = Dyna(m);
    cModelPart* legs = m->GetPart(0);
    ASSERT_EQ(legs->SetAnim("walk"), 1);
    m->Update(0.2f);
    std::vector<tVect3> posed;
    for (const char* name : kDynaParticleBones)
        posed.push_back(Bone(m, name)->GetPos());
    // The offset of Leg1 from Pelvis in the bind pose, taken as a plain difference of world
    // positions. It equals the relative position checked after the release as long as the Pelvis
    // has no rotation in the bind pose.
    const tVect3 leg1Rest = Bone(m, "Leg1")->GetInitTM().Row(3) - Bone(m, "Pelvis")->GetInitTM().Row(3);

    d->PhysActivate(1);
    EXPECT_TRUE(d->IsPhysicsActivated());
    // SetAnim returns 0 when it refuses. The same call after the release must return 1, so the
    // refusal lasts only as long as the activation.
    EXPECT_EQ(legs->SetAnim("idle"), 0) << "no new animation while physics holds the bones";
    cPhysComplex* c = d->GetComplex();
    for (unsigned i = 0; i < 5; ++i)
    {
        EXPECT_LT(DynaDist(c->GetModel(i)->m_vPos, posed[i]), 1e-4f) << kDynaParticleBones[i];
        // The step from m_vPrevPos to m_vPos is the particle's motion, so both must equal the
        // pose. A stale previous position would fling the particle on the first step.
        EXPECT_LT(DynaDist(c->GetModel(i)->m_vPrevPos, posed[i]), 1e-4f) << "stopped: no motion 0.01 s before";
    }
    EXPECT_EQ(g_pPhysBridge->GetAttachedModel(c), d->GetCollModel());
    for (const char* name : {"Pelvis", "Leg1", "Spine"})
        EXPECT_NE(Bone(m, name)->GetDynaControl(), nullptr) << name;
    EXPECT_EQ(Bone(m, "Leg2")->GetDynaControl(), nullptr) << "only first bones are held";

    // A second activation changes nothing.
    const tVect3 before = c->GetModel(0)->m_vPos;
    // Had the ragdoll been attached to the bridge again, the count of models would be 2.
    d->PhysActivate(1);
    EXPECT_EQ(g_pPhysBridge->GetNumModels(), 1);

    // The bridge's steps pull the particles down; the bones follow.
    for (int f = 0; f < 10; ++f)
    {
        // The bridge moves the particles first and the model then reads them for its bones. In the
        // other order the bones would trail one frame behind and the comparison with the last
        // particle position would fail.
        g_pPhysBridge->Update(0.03f);
        m->Update(0.03f);
    }
    const tVect3 after = c->GetModel(0)->m_vPos;
    // Ten frames of 0.03 s are 0.3 s, in which free fall covers about 0.44. The 0.01 asked for
    // leaves ample room for the links slowing particle 0 down.
    EXPECT_LT(after.y, before.y - 0.01f);
    EXPECT_LT(DynaDist(Bone(m, "Pelvis")->GetPos(), after), 1e-4f);
    // Rotation frames: orthonormal rows times the bone's scale (1 here).
    for (const char* name : {"Pelvis", "Leg1", "Spine"})
    {
        const m4x4& tm = Bone(m, name)->GetTM();
        for (int r = 0; r < 3; ++r)
        {
            EXPECT_NEAR(VectLen(tm.Row(r)), 1.0f, 1e-3f) << name;
            // (r + 1) % 3 pairs rows 0 with 1, 1 with 2 and 2 with 0, which covers all three right
            // angles.
            EXPECT_NEAR(Dot(tm.Row(r), tm.Row((r + 1) % 3)), 0.0f, 1e-3f) << name;
        }
        // X runs along the link.
        cDynaControlLink* link = static_cast<cDynaControlLink*>(Bone(m, name)->GetDynaControl());
        // End 0 to end 1 is the direction of the link, so the test also fails for an axis that is
        // parallel but points backwards.
        EXPECT_GT(Dot(tm.Row(0), Unit(link->GetPos(1) - link->GetPos(0))), 0.999f) << name;
    }

    // Release: the legs' bone keeps physics' orientation at its bind-pose offset.
    const m3x3 leg1World = Bone(m, "Leg1")->GetRot();
    d->PhysDeactivate(1);
    EXPECT_FALSE(d->IsPhysicsActivated());
    EXPECT_EQ(g_pPhysBridge->GetNumModels(), 0);
    EXPECT_EQ(Bone(m, "Leg1")->GetDynaControl(), nullptr);
    EXPECT_LT(DynaDist(Bone(m, "Leg1")->GetPosRel(), leg1Rest), 1e-4f);
    const m3x3 back = Bone(m, "Leg1")->GetRot();
    for (int r = 0; r < 3; ++r)
        EXPECT_LT(DynaDist(back.Row(r), leg1World.Row(r)), 1e-3f) << "orientation kept";
    EXPECT_EQ(legs->SetAnim("idle"), 1);
}

// The counterpart of the ordinary release, where the bone returns to its bind-pose offset. With
// BONE_FLAG_RELEASE_KEEP it must stay where physics left it in the world.
TEST_F(DynaSkeleton, ReleaseWithTheKeepFlagLeavesTheWorldPose)
{
    LoadDefinition(WriteDefinition(BuildDynaPrototype()));
    cModelMesh* m = Instance();
    cDynaSkeletonComplex* d = Dyna(m);
    d->PhysActivate(1);
    for (int f = 0; f < 5; ++f)
        g_pPhysBridge->Update(0.03f);
    // The loop moved only the particles, so this update of zero time brings the bones onto them
    // before the position is noted.
    m->Update(0.0f);
    cBone* leg = Bone(m, "Leg1");
    // The flag must be set before PhysDeactivate, which is where the bone is released.
    leg->SetFlag(BONE_FLAG_RELEASE_KEEP);
    const tVect3 world = leg->GetPos();
    d->PhysDeactivate(1);
    // A position that was merely left over would not survive this update, so it shows that the
    // kept pose is the bone's own now.
    m->Update(0.0f);
    EXPECT_LT(DynaDist(leg->GetPos(), world), 1e-4f);
}

TEST_F(DynaSkeleton, HostPositionsMoveParticlesAndBones)
{
    // Must come before the instance is made: whether a ragdoll gets a collision model and gravity
    // is settled while it is built, as the checks right after Instance show.
    cBspTree::UseServer(0);
    LoadDefinition(WriteDefinition(BuildDynaPrototype()));
    cModelMesh* m = Instance();
    cDynaSkeletonComplex* d = Dyna(m);
    EXPECT_EQ(d->GetCollModel(), nullptr) << "a side that does not simulate makes no collision model";
    cPhysMov* p0 = static_cast<cPhysMov*>(d->GetComplex()->GetModel(0));
    EXPECT_EQ(p0->m_permForces[0].force.y, 0.0f) << "and no gravity";
    cByteStream saved;
    EXPECT_EQ(d->GameSave(saved), 1);
    cByteStream only;
    // The game record is the physics block and nothing more, so the complex saved alone must have
    // the same size. The bytes themselves are not compared.
    d->GetComplex()->Save(&only);
    EXPECT_EQ(saved.GetSize(), only.GetSize());

    d->PhysActivate(0);
    EXPECT_EQ(g_pPhysBridge->GetNumModels(), 0) << "not simulated";
    const tVect3 p(3, 4, 5);
    // Read before the write because SetPos makes the old position the previous one. The particle
    // therefore carries the jump as motion instead of appearing at rest in the new place.
    const tVect3 old = d->GetPos(3);   // particle 3: the spine's
    d->SetPos(3, p);
    EXPECT_EQ(d->GetPos(3).x, p.x);
    EXPECT_EQ(d->GetComplex()->GetModel(3)->m_vPrevPos.y, old.y);
    m->Update(0.0f);
    EXPECT_LT(DynaDist(Bone(m, "Spine")->GetPos(), p), 1e-5f);
    // Indices outside the map are ignored (the host feeds them from the network).
    for (int bad : {-1, 5, 1000, -100000})
    {
        EXPECT_EQ(d->GetPos(bad).x, 0.0f);
        // The value 9 marks the rejected writes: the loop below would find it in a particle if one
        // had been accepted. Reading at such an index gives a zero vector.
        d->SetPos(bad, tVect3(9, 9, 9));
    }
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_NE(d->GetComplex()->GetModel(i)->m_vPos.x, 9.0f);
    d->PhysDeactivate(0);
}

TEST_F(DynaSkeleton, ImpulseRescaleAndDraw)
{
    cBspTree::UseServer(0);
    LoadDefinition(WriteDefinition(BuildDynaPrototype()));
    cModelMesh* m = Instance();
    cDynaSkeletonComplex* d = Dyna(m);
    cPhysComplex* c = d->GetComplex();
    // Impulse: particles within the radius get it, scaled by r^2 - d^2.
    const tVect3 at = c->GetModel(0)->m_vPos;
    // Aimed exactly at particle 0, so d is 0 and r^2 - d^2 is 0.5 * 0.5 = 0.25. The push shows as
    // a displacement between the two stored positions, over 0.01 s: 1 * 0.25 * 0.01 = 0.0025.
    d->Impulse(at, tVect3(0, 1, 0), 0.5f);
    const tVect3 kick = c->GetModel(0)->m_vPos - c->GetModel(0)->m_vPrevPos;
    EXPECT_NEAR(kick.y, 0.01f * 0.25f, 1e-5f);
    EXPECT_EQ(c->GetModel(4)->m_vPos.y, c->GetModel(4)->m_vPrevPos.y) << "out of the radius";

    // Rescale: the links take the distances of the scaled pose.
    Bone(m, "Root")->SetScaleRel(tVect3(2, 2, 2));
    // Scaling Root moves the bones below it apart. Rescale then has to put the particles on the
    // new pose and write their distances into the links, or the links would pull the scaled
    // ragdoll back to its old size.
    d->Rescale();
    for (unsigned l = 0; l < 4; ++l)
    {
        cPhysBaseLink* link = c->GetLink(l);
        const float dist = VectLen(link->GetFirst()->m_vPos - link->GetSecond()->m_vPos);
        EXPECT_NEAR(link->GetParams()[4], dist, 1e-4f) << l;
    }
    // The range link's limits keep their proportion to the rest length. If the distance came out
    // as 1.0, r would be 2 and entries 2 and 3 would become 0.2 and 1.2.
    const float r = c->GetLink(2)->GetParams()[4] / 0.5f;
    EXPECT_NEAR(c->GetLink(2)->GetParams()[2], 0.1f * r, 1e-4f);
    EXPECT_NEAR(c->GetLink(2)->GetParams()[3], 0.6f * r, 1e-4f);
    // Nothing is compared: drawing only has to run on a ragdoll that is not active.
    d->Draw();
}

TEST_F(DynaSkeleton, RescaleRefusesLinkKindsItCannotScaleAndKeepsZeroRestLengths)
{
    // The extra link of type PHYS_LINK_FREE is number 4, behind the four ordinary ones. It is the
    // only one Rescale refuses here, and the log names its type.
    cBspTree::UseServer(0);
    LoadDefinition(WriteDefinition(BuildDynaPrototype(0, PHYS_LINK_FREE)));
    cModelMesh* m = Instance();
    cDynaSkeletonComplex* d = Dyna(m);
    EXPECT_THROW(d->Rescale(), cBackTraceException);
    // The tests make this call after an exception they have caught, turning message storage off
    // again before they go on.
    cDebugSystem::EnableMsgStorage(0);
    EXPECT_NE(LogText().find("PhysLink type 2 not available on Rescale!\n"), std::string::npos);
    // A rest length of 0 is left as it is rather than divided by.
    const float zero[7] = {0, 0, 1, 2, 0, 0, 0};
    // The ratio of new to old rest length cannot be formed from 0, so such a link has to be
    // skipped.
    d->GetComplex()->GetLink(2)->SetParams(zero);
    // Without the refused link the second Rescale can run through all the others and reach link 2
    // without throwing.
    d->GetComplex()->RemoveLink(4, 1);
    d->Rescale();
    // Exact comparison is right because the values must not have been touched at all.
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(d->GetComplex()->GetLink(2)->GetParams()[k], zero[k]);
}

TEST_F(DynaSkeleton, GameLoadReplacesTheCollisionModel)
{
    LoadDefinition(WriteDefinition(BuildDynaPrototype()));
    cModelMesh* m = Instance();
    cDynaSkeletonComplex* d = Dyna(m);
    cByteStream saved;
    ASSERT_EQ(d->GameSave(saved), 1);
    // The stream stands at its end after the save, so it is rewound before the load reads it.
    saved.Seek(0);
    EXPECT_EQ(d->GameLoad(saved), 1);   // the old collision model is released (the leak check sees it)
    EXPECT_NE(d->GetCollModel(), nullptr);
    EXPECT_EQ(d->GetComplex()->GetNumModels(), 5u);
    // The loaded physics replaces the old, yet the controls still map to five positions.
    EXPECT_EQ(d->GetPosCount(), 5);
}

TEST_F(DynaSkeleton, HostBuiltRagdollOnAnExistingInstance)
{
    // A prototype built in memory (no stored block) clones from its model.
    LoadDefinition(WriteDefinition(BuildDynaPrototype(0, 0, false)));
    cModelMesh* m = Instance();
    cDynaSkeletonComplex* proto = BuildDynaPrototype();
    cDynaSkeleton* dyna = proto->Clone(m);
    ASSERT_NE(dyna, nullptr);
    m->SetDynaSkel(dyna);   // replaces the definition's clone
    EXPECT_EQ(m->GetDynaSkel(), dyna);
    EXPECT_EQ(dyna->GetControlCount(), 3);
    EXPECT_EQ(dyna->GetPosCount(), 5);
    dyna->PhysActivate(1);
    EXPECT_EQ(static_cast<cDynaControlLink*>(dyna->GetControl("back"))->IsActive(), 1);
    dyna->PhysDeactivate(1);
    // Clearing the instance's skeleton releases the clone while its prototype is still there. The
    // clone's control names are the prototype's own strings, so it must not outlive the prototype.
    m->SetDynaSkel(nullptr);   // the instance lets it go before its prototype
    proto->Destroy();
    // The base class: no positions, no controls.
    cDynaSkeleton base;
    // -1 tells a skeleton without a position exchange from one that merely has no entries. The
    // look-ups still answer, with null and a zero vector.
    EXPECT_EQ(base.GetPosCount(), -1);
    EXPECT_EQ(base.GetControl("hip"), nullptr);
    EXPECT_EQ(base.GetPos(0).x, 0.0f);
}

// While a control holds a bone, its relative position is an offset from the parent in world axes,
// not turned by the parent, and a relative rotation set on it counts as a world rotation. The
// parent is turned by 90 degrees about y so that mixing up the two readings gives a visibly
// different result.
TEST_F(DynaSkeleton, HeldBonesConvertTheirRelativeTransformsToWorldValues)
{
    LoadDefinition(WriteDefinition(BuildDynaPrototype(0, 0, false)));
    cModelMesh* m = Instance();
    cBone* leg = Bone(m, "Leg1");
    cBoneStatic* parent = leg->GetParent();
    parent->SetRotRel(tVect3(0, 90, 0));
    // A copy, taken before the control is set, because the bone's transform changes its meaning
    // with SetDynaControl.
    const m4x4 world = leg->GetTM();
    // Lives on the stack, so the bone must let go of it before the test ends, or it would be left
    // with a pointer to a dead control.
    cDynaControl holder;   // a base control: identity rotation at the origin
    leg->SetDynaControl(&holder);
    // The world transform became the relative one; the parent is ignored.
    EXPECT_LT(VectLen(leg->GetPosRel() - (world.Row(3) - parent->GetPos())), 1e-5f);
    const tVect3 p(0.5f, 0.25f, 0);
    leg->SetPosRel(p);
    EXPECT_LT(VectLen(leg->GetPos() - (parent->GetPos() + p)), 1e-5f) << "a world position";
    leg->SetRotRel(i3x3);
    const m3x3 pr = parent->GetRot();
    for (int r = 0; r < 3; ++r)
        EXPECT_LT(VectLen(leg->GetRotRel().Row(r) - pr.Row(r)), 1e-5f) << "identity x the parent's rotation";
    // While held, sampling takes the control's pose.
    m->Update(0.0f);
    // Both caches, the sampled animation and the transform, are marked stale so that the next
    // GetPos samples anew and asks the control. The base control answers with the origin, hence a
    // length of 0.
    leg->GetBoneSkel()->InvalidateAnim(leg->GetIndexInModel());
    leg->InvalidateTM();
    EXPECT_LT(VectLen(leg->GetPos()), 1e-6f);
    leg->ReleaseDynaControl();
    EXPECT_EQ(leg->GetDynaControl(), nullptr);
    leg->ReleaseDynaControl();   // nothing to release: nothing changes
    // The control is cut from its parent while both still exist, before its destructor runs at the
    // end of the test.
    holder.SetParent(nullptr);
}

// ---- controls that cannot drive their bone ----------------------------------------------------------

TEST_F(DynaSkeleton, ControlsWithoutBoneLinkOrControllerAreNotInstalled)
{
    // Adds three controls behind the usual three, as numbers 3 to 5: one whose bone is not in the
    // rig, one with bones and link but no rotation type, and one of the base type with a bone
    // only.
    cDynaSkeletonComplex* proto = BuildDynaPrototype();
    cDynaControl* ghost = proto->CreateControl("DynaLink");
    ghost->SetParam("bone", "NoSuchBone");
    ghost->SetParam("bone2", "Leg2");
    ghost->SetParam("link", "3");
    cDynaControl* undecided = proto->CreateControl("DynaLink");
    undecided->SetParam("bone", "Torso2");
    undecided->SetParam("bone2", "Torso3");
    undecided->SetParam("link", "3");
    cDynaControl* plain = proto->CreateControl("DynaControl");
    plain->SetParam("bone", "Torso3");
    LoadDefinition(WriteDefinition(proto));
    cModelMesh* m = Instance();
    cDynaSkeletonComplex* d = Dyna(m);
    // Controls that cannot work are still saved, loaded and counted, so the indices of the others
    // do not shift.
    ASSERT_EQ(d->GetControlCount(), 6);
    EXPECT_EQ(d->GetControl(static_cast<unsigned short>(3))->GetBone(), nullptr);
    cDynaControlLink* u = static_cast<cDynaControlLink*>(d->GetControl(static_cast<unsigned short>(4)));
    d->PhysActivate(1);
    // Torso2 and Torso3 run along their parent's X axis: the automatic choice finds nothing.
    EXPECT_EQ(u->GetRotCtrl(), nullptr);
    EXPECT_EQ(u->GetRotType(), DYNA_ROT_AUTO);
    EXPECT_FALSE(u->IsActive());
    EXPECT_EQ(Bone(m, "Torso2")->GetDynaControl(), nullptr);
    m3x3 rot;
    // Without a controller the rotation falls back to identity, so a caller gets a usable matrix.
    u->GetRot(rot);
    EXPECT_EQ(rot[0][0], 1.0f);
    EXPECT_EQ(rot[0][1], 0.0f);
    // The base control moves its bone to nowhere in particular but holds it.
    EXPECT_TRUE(d->GetControl(static_cast<unsigned short>(5))->IsActive());
    d->PhysDeactivate(1);
    EXPECT_FALSE(d->GetControl(static_cast<unsigned short>(5))->IsActive());
}

// ---- tables ---------------------------------------------------------------------------------------------

TEST_F(DynaSkeleton, AutomaticRotationTypeFromThePose)
{
    // The control's bone Torso2 turned under Torso1 (whose X axis is the
    // world's): the cross product of the two X axes picks the controller.
    struct tCase
    {
        // Set on the bone in the definition before it is saved, so the type is chosen from the
        // angle the loaded rig has.
        tVect3 angles;    // Torso2's relative rotation (degrees about x, y, z)
        tRotType stored;  // the type the record holds
        tRotType want;
    } cases[] = {
        {tVect3(0, 0, 90), DYNA_ROT_AUTO, DYNA_ROT_BS_SW},   // v = -z of the bone
        {tVect3(0, 0, -90), DYNA_ROT_AUTO, DYNA_ROT_BS},     // v = +z
        {tVect3(0, 90, 0), DYNA_ROT_AUTO, DYNA_ROT_HINGE},   // v along the bone's y
        {tVect3(0, 0, 0), DYNA_ROT_AUTO, DYNA_ROT_AUTO},     // parallel: nothing chosen
        {tVect3(0, 0, 90), DYNA_ROT_HINGE_SW, DYNA_ROT_HINGE_SW},   // a stored type is used
    };
    for (const tCase& c : cases)
    {
        // Starts without controls so that the one added below is number 0, and builds a fresh
        // prototype for each row because the definition takes it over.
        cDynaSkeletonComplex* proto = BuildDynaPrototype(0, 0, false);
        cDynaControl* control = proto->CreateControl("DynaLink");
        control->SetParam("bone", "Torso2");
        control->SetParam("bone2", "Torso3");
        control->SetParam("link", "0");
        static_cast<cDynaControlLink*>(control)->SetRotType(c.stored);
        cModelDef* def = BuildRigDef(3, 4);
        def->GetBoneSkel()->GetBone("Torso2")->SetRotRel(c.angles);
        def->SetDynaSkel(proto);
        cModelDef* loaded = LoadDefBytes(SaveDefBytes(def));
        // The original goes before the instance is made, so the loaded definition has to stand on
        // its own.
        sdelete(def);
        cModelMesh* m = loaded->CreateInstance(0);
        const cDynaSkeleton* skel = m->GetDynaSkel();   // const: only the index look-up applies
        // A bare 0 is also a null pointer, so where the look-up by name takes part as well, this
        // call would be ambiguous.
        cDynaControlLink* link = static_cast<cDynaControlLink*>(skel->GetControl(0));
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->GetRotType(), c.want) << c.angles.x << " " << c.angles.y << " " << c.angles.z;
        // A controller exists exactly when a type was settled on; automatic means that none was
        // found.
        EXPECT_EQ(link->GetRotCtrl() != nullptr, c.want != DYNA_ROT_AUTO);
        // This test does not use m_def, so it removes the instance and definition of each row
        // itself; TearDown would not.
        loaded->RemoveInstance(m);
        sdelete(loaded);
    }
    // Without bones the type is only stored; above 4 no controller is made.
    cDynaSkeleton s;
    cDynaControlLink* link = static_cast<cDynaControlLink*>(s.CreateControl("DynaLink"));
    // One past the last type that has a controller. SetRotType keeps the value as given, and it is
    // the loading of a file that refuses it, as the broken records show.
    const tRotType five = tRotType(5);
    link->SetRotType(five);
    EXPECT_EQ(link->GetRotType(), five);
    EXPECT_EQ(link->GetRotCtrl(), nullptr);
}

TEST_F(DynaSkeleton, SetParamKeys)
{
    cDynaSkeleton s;
    cDynaControlLink* link = static_cast<cDynaControlLink*>(s.CreateControl("DynaLink"));
    // A base control is fed the same keys as the link control. It understands "name" as the other
    // does, and the remaining keys must pass over it without changing that name.
    cDynaControl* rigidLike = s.CreateControl("DynaControl");
    EXPECT_EQ(s.CreateControl("Bone"), nullptr) << "not a dyna control";
    EXPECT_EQ(s.CreateControl("NoSuchType"), nullptr);
    // The rows build on one another: the same two controls go through them in order, and the
    // expected columns are the state after all rows so far. Inserting or moving a row changes what
    // the later ones must expect. An unknown key, or one in the wrong case, changes nothing.
    struct tCase
    {
        const char* key;
        const char* value;
        const char* name;
        const char* bone;
        const char* bone2;
        // 0xFFFF until a "link" key is seen. The number is cut to 16 bits: 70000 - 65536 gives
        // 4464.
        unsigned short link;
    } cases[] = {
        {"name", "hip", "hip", nullptr, nullptr, 0xFFFF},
        {"Name", "other", "hip", nullptr, nullptr, 0xFFFF},
        {"bone", "Pelvis", "hip", "Pelvis", nullptr, 0xFFFF},
        {"bone2", "Leg1", "hip", "Pelvis", "Leg1", 0xFFFF},
        {"link", "70000", "hip", "Pelvis", "Leg1", static_cast<unsigned short>(70000)},
        {"link", "12", "hip", "Pelvis", "Leg1", 12},
        {"name", "", nullptr, "Pelvis", "Leg1", 12},
        {"bone", nullptr, nullptr, nullptr, "Leg1", 12},
        {"speed", "3", nullptr, nullptr, "Leg1", 12},
    };
    for (const tCase& c : cases)
    {
        link->SetParam(c.key, c.value);
        rigidLike->SetParam(c.key, c.value);
        const std::string at = std::string(c.key) + "=" + (c.value ? c.value : "(null)");
        EXPECT_STREQ(link->GetName(), c.name) << at;
        EXPECT_STREQ(link->GetBoneName(), c.bone) << at;
        EXPECT_STREQ(link->GetBone2Name(), c.bone2) << at;
        EXPECT_EQ(link->GetPhysLinkIndex(), c.link) << at;
        EXPECT_STREQ(rigidLike->GetName(), c.name) << at;
    }
    SetPhysBonesLerpFact(0.5f);
}

TEST_F(DynaSkeleton, LinkRecordGoldenBytes)
{
    cDynaSkeleton s;
    cDynaControlLink* link = static_cast<cDynaControlLink*>(s.CreateControl("DynaLink"));
    link->SetParam("name", "hip");
    link->SetParam("bone", "Pelvis");
    // 258 is 0x0102, chosen because its two bytes differ: the low byte 02 comes first in the
    // record, then 01.
    link->SetParam("link", "258");
    link->SetRotType(DYNA_ROT_BS_SW);
    cModelFileSaveMem out;
    link->Save(&out);
    const unsigned short id = ReferenceTypeId("DynaLink");
    std::string want;
    // The type id is put together byte by byte, low byte first, so the expected text does not
    // depend on the machine's own byte order.
    want += char(id & 0xFF);
    want += char(id >> 8);
    // Strings as the model writer writes them.
    cModelFileSaveMem strings;
    strings.WriteString("hip");
    strings.WriteString("Pelvis");
    want += strings.Bytes();
    want += std::string("\x02\x01", 2);           // u16 258
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    want += std::string("\x04\x00\x00\x00", 4);   // u32 rotation type
    cModelFileSaveMem empty;
    // The second bone was never set, so its place holds a null string instead of being left out.
    empty.WriteString(nullptr);
    want += empty.Bytes();
    EXPECT_EQ(out.Bytes(), want);

    EXPECT_EQ(DynaControlRewrite(out.Bytes(), &s), out.Bytes());
}

// ---- records ------------------------------------------------------------------------------------------

TEST_F(DynaSkeleton, OversizedPhysicsBlockIsRefusedOnSave)
{
    // The block's size is stored in 16 bits, at most 65535. With 3005 particles, 22 bytes for each
    // are enough to exceed that, so the save must throw rather than write a size that has lost its
    // upper bits.
    cDynaSkeletonComplex* proto = BuildDynaPrototype(3000);
    cModelDef* def = BuildRigDef(3, 4);
    def->SetDynaSkel(proto);
    EXPECT_THROW(SaveDefBytes(def), cBackTraceException);
    cDebugSystem::EnableMsgStorage(0);
    EXPECT_NE(LogText().find("does not fit its record"), std::string::npos);
    // A failed save leaves the definition intact and still owned by the test.
    sdelete(def);
}

// ---- broken records -------------------------------------------------------------------------------------

// The record of a prototype alone, and a model file of nothing but that record.
std::string DynaRecord(cDynaSkeleton* proto)
{
    // Takes the prototype over: it is destroyed once written, so the caller must not use it again.
    cModelFileSaveMem out;
    proto->Save(&out);
    proto->Destroy();
    return out.Bytes();
}

// The smallest file that reaches the skeleton's loader. The chunk is closed after the record is
// written, so its length fits even a shortened record, and the loader meets the damage inside the
// chunk.
std::string DynaFile(const std::string& record)
{
    cModelFileSaveMem out;
    out.WriteHeader(MODEL_SIGNATURE_QZMF, MODEL_FILE_VERSION);
    out.WriteU32(0);   // the definition's fields before its chunks
    out.WriteU16(0);
    out.BeginChunk(MCT_DYNASKEL);
    out.WriteMem(record.data(), unsigned(record.size()));
    out.EndChunk();
    out.BeginChunk(MCT_END);
    return out.Bytes();
}

// Overwrites two bytes in place, low byte first, and never lengthens the text: at + 1 must lie
// inside it. Bits of v above the lowest 16 are dropped.
void DynaPut16(std::string& bytes, size_t at, unsigned v)
{
    bytes[at] = char(v & 0xFF);
    bytes[at + 1] = char((v >> 8) & 0xFF);
}

unsigned DynaGet16(const std::string& bytes, size_t at)
{
    // The step through uint8_t matters where char is signed: a byte of 0xFF would otherwise become
    // 0xFFFFFFFF and spoil the upper bits of the result.
    return unsigned(uint8_t(bytes[at])) | unsigned(uint8_t(bytes[at + 1])) << 8;
}

// 1 when the file loads, -1 when it fails with the log naming the failure.
int DynaTryLoad(const std::string& bytes)
{
    unsigned overreads = 0;
    cModelDef* def = nullptr;
    try
    {
        def = LoadDefBytes(bytes, "broken.model", &overreads);
    }
    catch (const cBackTraceException&)
    {
        cDebugSystem::EnableMsgStorage(0);
        // Refusing the file is fine, reading past its end is not, so the count must be zero on
        // this path as well as after a successful load.
        EXPECT_EQ(overreads, 0u);
        return -1;
    }
    EXPECT_EQ(overreads, 0u);
    // What loaded clones and saves again.
    cModelMesh* m = def->CreateInstance(0);
    def->RemoveInstance(m);
    SaveDefBytes(def);
    sdelete(def);
    return 1;
}

TEST_F(DynaSkeleton, BrokenRecordsFailCleanly)
{
    const std::string valid = DynaRecord(BuildDynaPrototype());
    ASSERT_EQ(DynaTryLoad(DynaFile(valid)), 1) << LogText();
    // The record starts with a 16-bit type id and 32-bit flags, so the block's size is at 2 + 4 =
    // 6 and the block itself at 8. The 16-bit control count follows the block, and the first
    // control follows the count.
    const size_t blockSize = DynaGet16(valid, 6);
    const size_t countAt = 8 + blockSize;
    const size_t firstControl = countAt + 2;
    // Checks the computed offsets against a known id first. If the layout had changed, the edits
    // below would damage other fields than they name.
    ASSERT_EQ(DynaGet16(valid, firstControl), ReferenceTypeId("DynaLink"));

    // Changes the "knee" control of a fresh prototype and returns its record. With a key it sets
    // that parameter; with a null key it sets the rotation type instead, since that has no key.
    auto withControl = [](const char* key, const char* value, tRotType type) {
        cDynaSkeletonComplex* proto = BuildDynaPrototype();
        cDynaControlLink* c = static_cast<cDynaControlLink*>(proto->GetControl("knee"));
        if (key)
            c->SetParam(key, value);
        else
            c->SetRotType(type);
        return DynaRecord(proto);
    };
    struct tCase
    {
        const char* what;
        std::string record;
        const char* logged;
    };
    std::vector<tCase> cases;
    // r is taken from the valid record again before each edit, so a case has exactly one thing
    // wrong with it.
    std::string r = valid;
    DynaPut16(r, 6, 0xFFFF);
    cases.push_back({"block size past the chunk", r, "physics block runs past the chunk"});
    r = valid;
    // 100 is within the limit of 128, so the count itself is accepted and the loader must notice
    // that the data ends first. The next case, 129, is the first number past the limit.
    DynaPut16(r, countAt, 100);
    cases.push_back({"control count past the data", r, "cut short in the controls"});
    r = valid;
    DynaPut16(r, countAt, 129);
    cases.push_back({"more controls than 128", r, "more controls"});
    r = valid;
    DynaPut16(r, firstControl, ReferenceTypeId("NoSuchDynaControl"));
    cases.push_back({"unregistered control id", r, "unknown dyna control type"});
    r = valid;
    // This id is registered, but for a type that is not a dyna control, so checking that the id is
    // known would not be enough.
    DynaPut16(r, firstControl, ReferenceTypeId("Bone"));
    cases.push_back({"a bone's id as a control", r, "unknown dyna control type"});
    // The prototype has links 0 to 3, which makes 4 the first index out of range.
    cases.push_back({"link index past the links", withControl("link", "4", DYNA_ROT_AUTO), "past the physics"});
    cases.push_back({"link index 0xFFFF", withControl("link", "65535", DYNA_ROT_AUTO), "past the physics"});
    cases.push_back({"rotation type 5", withControl(nullptr, nullptr, tRotType(5)), "unknown rotation type"});
    r = valid;
    r[8 + 16] = 'X';      // the particle block's tag, after the compound's 16-byte record
    cases.push_back({"damaged physics block", r, ""});
    r = valid;
    r[2] = 0x01;          // flags that make a single point, not a compound model
    r[3] = r[4] = r[5] = 0;
    cases.push_back({"flags without a compound model", r, "make no compound"});
    // The cuts fall inside the flags, inside the block size, shortly before the end of the block,
    // between the two bytes of the control count, inside the first control, and one byte before
    // the end.
    for (size_t cut : {size_t(3), size_t(7), countAt - 5, countAt + 1, firstControl + 5, valid.size() - 1})
        cases.push_back({"cut short", valid.substr(0, cut), ""});
    for (const tCase& c : cases)
    {
        // Remembers where the log stands so that a message from an earlier case cannot satisfy
        // this one.
        const size_t from = LogSize();
        EXPECT_EQ(DynaTryLoad(DynaFile(c.record)), -1) << c.what;
        EXPECT_NE(LogTextFrom(from).find(c.logged), std::string::npos) << c.what << ": " << LogTextFrom(from);
    }
}

TEST_F(DynaSkeleton, MutantModelFilesAndGameRecordsLoadOrFailCleanly)
{
    cDebugSystem::OpenChannel(CH_MESHMAN, 0);
    cBspTree::UseServer(0);
    const std::string valid = DynaFile(DynaRecord(BuildDynaPrototype()));
    // A fixed seed makes the sequence of mutants the same in each run, so a failure can be
    // repeated.
    cByteMutator mutator(90u);
    int loaded = 0, failed = 0;
    for (int round = 0; round < 1500; ++round)
    {
        // The lists hold values worth trying: zero and small numbers, 128 and 129 on both sides of
        // the control limit, and the largest signed and unsigned values.
        const std::string m = mutator.Mutate(valid, {0, 1, 4, 128, 129, 0x7FFF, 0xFFFF, MCT_DYNASKEL},
                                             {0, 1, 2, 5, 0x7FFFFFFF, 0xFFFFFFFF});
        (DynaTryLoad(m) > 0 ? loaded : failed)++;
        // A fatal failure in a called function ends only that function, so the loop has to ask for
        // it and stop itself.
        if (HasFatalFailure())
            return;
    }
    // Both outcomes must be common. If nearly all mutants were refused early, the code behind the
    // first checks would hardly be reached; if nearly all loaded, the damage would be missing the
    // fields that matter.
    EXPECT_GT(loaded, 50);
    EXPECT_GT(failed, 50);

    // Game records: an instance's physics block, mutated, read back by GameLoad.
    LoadDefinition(WriteDefinition(BuildDynaPrototype()));
    // One instance serves all 1500 rounds, so a round also starts from whatever the last one left
    // behind, a failed load included.
    cModelMesh* inst = Instance();
    cByteStream saved;
    ASSERT_EQ(inst->GetDynaSkel()->GameSave(saved), 1);
    const std::string block(reinterpret_cast<const char*>(saved.GetBuf()), saved.GetSize());
    loaded = failed = 0;
    for (int round = 0; round < 1500; ++round)
    {
        std::string m = mutator.Mutate(block, {0, 1, 0xFFFF}, {0, 1, 0x7FFFFFFF, 0xFFFFFFFF});
        cByteStream in;
        // The stream is given the storage of m, which is declared first and so outlives it.
        in.SetBuf(reinterpret_cast<unsigned char*>(&m[0]), int(m.size()), -1);
        try
        {
            inst->GetDynaSkel()->GameLoad(in);
            ++loaded;
        }
        catch (const cBackTraceException&)
        {
            cDebugSystem::EnableMsgStorage(0);
            ++failed;
        }
        // Runs after a refused load too: whatever GameLoad leaves must still stand activation, an
        // update and release.
        inst->GetDynaSkel()->PhysActivate(0);
        inst->Update(0.01f);
        inst->GetDynaSkel()->PhysDeactivate(0);
    }
    EXPECT_GT(loaded, 50);
    EXPECT_GT(failed, 50);
}

}   // namespace
