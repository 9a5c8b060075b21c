// Part and animation bounds, ray hits on the bones' boxes, compensators.
#include <cmath>
#include <limits>

#include "core/strings.h"
#include "model_part_test_support.h"

namespace {

// A bone animation whose sampled boxes a test sets.
class cBoundsAnim : public cModelAnimBone
{
public:
    // The old array is released before the new one is made, so repeated calls within a test do not
    // pile up. Memory comes from SafeMalloc rather than new[] because quietsfree is what releases
    // it. An empty list just sets the count to 0, which is the state without samples.
    void SetBounds(const std::vector<tAABB>& boxes)
    {
        quietsfree(m_pBounds);
        m_wBoundCount = uint16_t(boxes.size());
        if (!boxes.empty())
        {
            m_pBounds = static_cast<tAABB*>(cDebugSystem::SafeMalloc(boxes.size() * sizeof(tAABB)));
            for (size_t i = 0; i < boxes.size(); ++i)
                m_pBounds[i] = boxes[i];
        }
    }
};

// The same two numbers serve all three axes, so a table row can describe a box by its upper corner
// alone.
tAABB Cube(float lo, float hi)
{
    return tAABB(lo, lo, lo, hi, hi, hi);
}

// All six components are checked with non-fatal expectations, so one run reports every side that
// is off. A tolerance of 0 demands exact equality.
void ExpectBox(const tAABB& got, const tAABB& want, float tolerance, const std::string& what)
{
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(got.min[k], want.min[k], tolerance) << what << " min " << k;
        EXPECT_NEAR(got.max[k], want.max[k], tolerance) << what << " max " << k;
    }
}

}   // namespace

TEST_F(cModelTest, AnimationBoundsInterpolateTheirSamples)
{
    cBoundsAnim* anim = snew<cBoundsAnim>();
    tAABB box;
    // The return value says whether the box is usable, while the box is written either way.
    // Without samples it gets the inverted empty box, min above max, which any real box would
    // replace when the two are merged.
    EXPECT_EQ(anim->GetBound(box, 0.3f), 0) << "no samples";
    ExpectBox(box, tAABB(9999999, 9999999, 9999999, -9999999, -9999999, -9999999), 0.0f, "empty");

    anim->SetLength(1.0f);
    // Four samples over a length of 1 lie 0.25 apart, sample i at i * 0.25. Only the upper corner
    // differs between them, so the interpolated max shows directly which two samples were blended
    // and how far.
    anim->SetBounds({Cube(0, 1), Cube(0, 2), Cube(0, 4), Cube(0, 8)});
    struct tCase
    {
        float time;
        float max;   // of the interpolated cube
    };
    // Time times 4 gives the place among the samples. 0.375 is place 1.5, so (2 + 4) / 2 = 3;
    // 0.875 is place 3.5, between sample 3 and sample 0 again, so (8 + 1) / 2 = 4.5. Times that
    // are not finite must end up at sample 0 instead of producing a wild index.
    const tCase cases[] = {
        {0.25f, 2.0f},                                   // sample 1 exactly
        {0.375f, 3.0f},                                  // halfway between 1 and 2
        {0.875f, 4.5f},                                  // halfway between 3 and 0: it wraps
        {1.25f, 2.0f},                                   // past the length: modulo
        {-0.5f, 1.0f},                                   // a negative time counts as 0
        {std::numeric_limits<float>::quiet_NaN(), 1.0f},
        {std::numeric_limits<float>::infinity(), 1.0f},
    };
    for (const tCase& c : cases)
    {
        EXPECT_EQ(anim->GetBound(box, c.time), 1) << c.time;
        ExpectBox(box, Cube(0, c.max), 1e-6f, sprint("time %g", double(c.time)));
    }
    // No length to divide by: the first sample.
    for (float length : {0.0f, -1.0f})
    {
        // The samples stay as they were; only the length changes. With the length of 1 used above,
        // 0.6 would fall between samples 2 and 3, so getting sample 0 shows that no division took
        // place.
        anim->SetLength(length);
        EXPECT_EQ(anim->GetBound(box, 0.6f), 1);
        ExpectBox(box, Cube(0, 1), 0.0f, "length");
    }
    // One sample: that box; a flat one is not usable.
    anim->SetBounds({tAABB(0, 0, 0, 1, 0, 0)});
    // The box extends along x only, so the answer is 0 although a sample exists. The next check
    // shows that the sample was copied out all the same: a caller must look at the return value,
    // not at the box.
    EXPECT_EQ(anim->GetBound(box, 0.2f), 0);
    EXPECT_EQ(box.max.x, 1.0f);
    anim->Destroy();
}

TEST_F(cPartTest, GenerateBoundSamplesFourTimesASecond)
{
    cModelDef* def = Def(BuildRigDef(3, 2));
    // The third column is the length in seconds, which decides the sample count. Four per second
    // gives 4 for one second; 0.1 s would give 0.4 and is raised to 1. A length of 1e9 would ask
    // for 4e9 samples, far beyond the 16-bit count, and also ends at 1.
    const tRigAnim anims[] = {
        {0, "short", 0.1f, 1, 1.0f, 0.0f, 0.0f, 2, tVect3(0, 0, 0)},
        {0, "second", 1.0f, 1, 1.0f, 0.0f, 0.0f, 4, tVect3(0, 0, 0)},
        {0, "long", 1e9f, 1, 1.0f, 0.0f, 0.0f, 2, tVect3(0, 0, 0)},
    };
    cRigModel* model = Model(def, "m", Pak(BuildRigPak(def, anims, 3)));
    cModelPart* legs = model->GetPart(0);
    cBone* leg = model->Bone("Leg1");
    struct tCase
    {
        const char* name;
        int samples;
    };
    for (const tCase& c : {tCase{"short", 1}, tCase{"second", 4}, tCase{"long", 1}})
    {
        const int index = legs->GetAnimIndex(c.name);
        cModelAnimBone* anim = static_cast<cModelAnimBone*>(legs->GetAnim(index));
        // The part is already playing when GenerateBound starts, so the index of -1 expected below
        // shows that the call itself ends playback. The rest position is copied only after this,
        // as the pose GenerateBound has to give back.
        legs->SetAnim(index, 0.0f, -1.0f);
        const tVect3 rest = leg->GetPosRel();
        anim->GenerateBound(legs);
        EXPECT_EQ(anim->GetBoundCount(), c.samples) << c.name;
        EXPECT_EQ(legs->GetAnimIndex(), -1) << c.name << ": stopped afterwards";
        EXPECT_EQ(legs->GetBlendTime(), -1.0f) << c.name;
        EXPECT_EQ(leg->GetPosRel().y, rest.y) << c.name << ": the skeleton as it was";
        tAABB box;
        EXPECT_EQ(anim->GetBound(box, 0.0f), 1) << c.name;
        EXPECT_LT(box.min.y, box.max.y) << c.name;
    }
    // A part without base bone: nothing.
    cModelPart* lost = CreateInstance<cModelPart>(cModelPart::m_replModel);
    cModelAnimBone* anim = static_cast<cModelAnimBone*>(legs->GetAnim(0));
    // This animation already holds one sample from the loop above. A count still at 1 therefore
    // means that the call returned early and kept the old samples rather than clearing them.
    anim->GenerateBound(lost);
    EXPECT_EQ(anim->GetBoundCount(), 1);
    lost->Destroy();
}

TEST_F(cPartTest, CalcBoundLeavesFlatBonesOut)
{
    cRigModel* model = RigModel();
    cTestPart* torso = static_cast<cTestPart*>(model->GetPart(1));
    struct tCase
    {
        const char* what;
        tAABB boxes[4];   // of Spine, Torso1, Torso2, Torso3 (world = local at rest, offsets below)
        int usable;
    };
    // By extent, flat2 is a line along x, flat1 a sheet in x and y, and none a point. Only the
    // sheet has an area, so it alone counts as usable.
    const tAABB flat2(0, 0, 0, 1, 0, 0), flat1(0, 0, 0, 1, 1, 0), none(0, 0, 0, 0, 0, 0);
    const tCase cases[] = {
        {"every bone flat in two axes", {flat2, flat2, flat2, none}, 0},
        {"one bone flat in one axis", {flat2, flat1, none, flat2}, 1},
    };
    for (const tCase& c : cases)
    {
        // All four boxes are set in each case, so nothing of the previous case, nor of the rig's
        // own boxes, can leak into the result.
        for (int i = 0; i < 4; ++i)
            torso->GetBone(i)->SetInitBound(c.boxes[i]);
        tAABB box;
        torso->CalcBound(box, i4x4);
        if (!c.usable)
        {
            ExpectBox(box, tAABB(9999999, 9999999, 9999999, -9999999, -9999999, -9999999), 0.0f, c.what);
            continue;
        }
        // Torso1's box moved to Torso1's place.
        const tVect3 at = torso->GetBone(1)->GetPos();
        // The sheet has no depth, so min and max share at.z. A result any larger would mean that
        // one of the flat bones had been merged in.
        ExpectBox(box, tAABB(at.x, at.y, at.z, at.x + 1, at.y + 1, at.z), 1e-5f, c.what);
    }
    // A matrix that mirrors an axis gives a normalised box.
    m4x4 mirror = i4x4;
    // Torso1 still carries the sheet of the last case, with x from 0 to 1. Mirrored, the corners
    // land at 0 and -1, so carrying min and max over unsorted would leave min.x above max.x.
    mirror[0][0] = -1.0f;
    tAABB box;
    torso->CalcBound(box, mirror);
    EXPECT_LT(box.min.x, box.max.x);
}

// The test part counts its CalcBound calls in m_nCalcBounds. That is how the test tells a
// recomputed box from a cached one, since both have the same values.
TEST_F(cPartTest, PartBoundsAreCachedUntilInvalidated)
{
    cRigModel* model = RigModel();
    cTestPart* legs = static_cast<cTestPart*>(model->GetPart(0));
    tAABB first, second;
    legs->GetBound(first);
    EXPECT_EQ(legs->m_nCalcBounds, 1);
    legs->GetBound(second);
    EXPECT_EQ(legs->m_nCalcBounds, 1) << "a usable box is kept";
    ExpectBox(second, first, 0.0f, "cached");
    // In the space of the base bone: the pelvis's own box around the origin.
    EXPECT_NEAR(first.max.y, 0.1f, 1e-5f);
    // The pelvis box reaches 0.1 to either side of the origin. Leg2 sits 0.8 lower with a box of
    // the same half size, so the lower edge is -0.8 - 0.1 = -0.9.
    EXPECT_NEAR(first.min.y, -0.9f, 1e-5f) << "down to Leg2, 0.8 below";
    legs->InvalidateBound();
    legs->GetBound(second);
    EXPECT_EQ(legs->m_nCalcBounds, 2);
    model->Bone("Leg1")->InvalidateTM();   // a bone's move makes its part's box stale
    // The flag is read from the model, not from the part: moving one bone has to be noticed all
    // the way up, or the model would go on using old transforms.
    EXPECT_TRUE(model->IsFlagSet(BONE_FLAG_TM_CHANGED));
    legs->GetBound(second);
    EXPECT_EQ(legs->m_nCalcBounds, 3);

    // A current animation with sampled boxes answers instead, leaving the cache.
    legs->SetAnim("walk");
    cModelAnimBone* walk = legs->GetCurrentBoneAnim();
    walk->GenerateBound(legs);
    // GenerateBound stops the part's animation when it is done, so walk has to be started again.
    // Without a current animation GetBound would fall back to the cached box and the branch under
    // test would not run.
    legs->SetAnim("walk");
    // The counter is read after GenerateBound, so calls made while sampling are not mistaken for
    // calls made by the GetBound below.
    const int calls = legs->m_nCalcBounds;
    legs->GetBound(second);
    EXPECT_EQ(legs->m_nCalcBounds, calls);
    tAABB sampled;
    // The sample is taken at the part's own elapsed time, the one GetBound used, which is why the
    // two boxes must agree exactly.
    walk->GetBound(sampled, legs->GetAnimElapsedTime());
    ExpectBox(second, sampled, 0.0f, "sampled");

    // A part without bones has the empty box.
    cModelPart* empty = CreateInstance<cModelPart>(cModelPart::m_replModel);
    empty->GetBound(second);
    EXPECT_EQ(second.min.x, 9999999.0f);
    empty->Destroy();
}

TEST_F(cPartTest, ModelBoxesComeFromThePartsOrTheBoneTree)
{
    cRigModel* model = RigModel();
    tAABB all;
    model->GetAABB(all);
    // Heights here are in world space. Leg2 stands at 0.2 with a half size of 0.1, so the bottom
    // is 0.1. Torso3 is three steps of 0.3 above the Spine's 1.2, at 2.1, so the top is 2.2.
    EXPECT_NEAR(all.min.y, 0.2f - 0.1f, 1e-5f) << "Leg2's box";
    EXPECT_NEAR(all.max.y, 1.2f + 0.9f + 0.1f, 1e-5f) << "Torso3's box";
    // A part flat in two axes adds nothing.
    for (int i = 0; i < model->GetPart(1)->GetBoneCount(); ++i)
        model->GetPart(1)->GetBone(i)->SetInitBound(tAABB(0, 0, 0, 1, 0, 0));
    // The first GetAABB has already made the torso compute and keep its box. It is dropped here so
    // that the flattened bone boxes are the ones measured next.
    model->GetPart(1)->InvalidateBound();
    tAABB legs;
    model->GetAABB(legs);
    // With the torso gone the highest box is the pelvis's, centred at 1.0 and reaching 0.1 above
    // it.
    EXPECT_NEAR(legs.max.y, 1.1f, 1e-5f);
    // A model without parts: the exact bound of its bone tree.
    cModel plain;
    // The plain model gets a clone, not the definition's skeleton, so the test can destroy it
    // below without touching the shared rig.
    cBoneSkeleton* skeleton = m_defs[0]->GetBoneSkel()->Clone(&plain);
    plain.SetBoneSkel(skeleton);
    tAABB tree, exact;
    plain.GetAABB(tree);
    plain.GetExactBound(exact);
    ExpectBox(tree, exact, 0.0f, "bone tree");
    EXPECT_LT(tree.min.y, tree.max.y);
    tBodyCommand command = {BODYCMD_FIRE, 0, tVect3(0, 0, 0)};
    EXPECT_EQ(plain.SetCommand(command), 0);
    cByteStream s;
    EXPECT_EQ(plain.GameSave(s), 1);
    // This is the size of a model's own record with no part records behind it. The saved game
    // tests rely on the same 36 bytes to find where the first part record starts.
    EXPECT_EQ(s.GetSize(), 36u);
    // The skeleton is detached before it is destroyed; otherwise the model on the stack would
    // still point at it when its destructor runs.
    plain.SetBoneSkel(nullptr);
    skeleton->Destroy();
}

TEST_F(cPartTest, RayHitBoneTakesTheNearestBox)
{
    cRigModel* model = RigModel();
    cModelPart* torso = model->GetPart(1);
    // The torso chain stands at x = 0 from y = 1.2 upwards, 0.3 apart.
    tVect3 hit, local;
    struct tCase
    {
        const char* what;
        tVect3 start, dir;
        const char* bone;   // null: none
    };
    // Only the torso's bones are tested, so the ray from below meets the Spine first although the
    // legs stand lower. The sideways ray runs at 1.2 + 0.3 = 1.5, the height of Torso1, and the
    // last one passes at z = 3, clear of the chain.
    const tCase cases[] = {
        {"down through the chain", tVect3(0, 10, 0), tVect3(0, -1, 0), "Torso3"},
        {"up through the chain", tVect3(0, -10, 0), tVect3(0, 1, 0), "Spine"},
        {"sideways at Torso1", tVect3(-5, 1.5f, -0.01f), tVect3(1, 0, 0), "Torso1"},
        {"beside everything", tVect3(-5, 1.5f, 3.0f), tVect3(1, 0, 0), nullptr},
    };
    for (const tCase& c : cases)
    {
        cBoneStatic* bone = torso->RayHitBone(c.start, c.dir, hit, nullptr);
        if (!c.bone)
        {
            EXPECT_EQ(bone, nullptr) << c.what;
            // A miss still writes the hit point, 1000 units along the ray: from x = -5 in
            // direction +1 that is 995. The returned bone, not the point, tells a hit from a miss.
            EXPECT_NEAR(hit.x, c.start.x + 1000.0f * c.dir.x, 1e-3f) << c.what;
            continue;
        }
        EXPECT_EQ(bone, model->Bone(c.bone)) << c.what;
    }
    // Two bones in one place: the earlier; a bone without volume: never.
    torso->GetBone(2)->SetInitBound(tAABB(0, 0, 0, 0, 0, 0));
    // Torso1 now coincides with the Spine at 1.2, and Torso2 above has lost its volume. From the
    // top Torso3 is still the first box met, while the sideways ray reaches Spine and Torso1 at
    // the same distance, and the tie goes to the bone listed first.
    model->Bone("Torso1")->SetPosRel(tVect3(0, 0, 0));
    EXPECT_EQ(torso->RayHitBone(tVect3(0, 10, 0), tVect3(0, -1, 0), hit, &local), model->Bone("Torso3"));
    EXPECT_EQ(torso->RayHitBone(tVect3(-5, 1.2f, 0), tVect3(1, 0, 0), hit, &local), model->Bone("Spine"));
}

// ---- compensators ------------------------------------------------------------------------------

class cCompensatorTest : public cPartTest
{
protected:
    void SetUp() override
    {
        cPartTest::SetUp();
        def = Def(BuildRigDef(2, 3));
        const tRigAnim anims[] = {
            {0, "turn", 1.0f, 1, 1.0f, 0.0f, 0.0f, 4, tVect3(0, 0, 0)},
            {1, "turn", 1.0f, 1, 1.0f, 0.0f, 0.0f, 4, tVect3(0, 0, 0)},
            {1, "aim", 1.0f, 1, 1.0f, 0.0f, 0.0f, 2, tVect3(0, 0, 0)},
        };
        pak = Pak(BuildRigPak(def, anims, 3));
        legsTurn = static_cast<cModelAnimBone*>(pak->GetAnim(0, 0));
        torsoTurn = static_cast<cModelAnimBone*>(pak->GetAnim(1, 0));
        // The second index counts within the part, not through the table: "aim" is the third row
        // but the second animation of part 1.
        aim = static_cast<cModelAnimBone*>(pak->GetAnim(1, 1));
        legs = def->GetPart(0);
        torso = def->GetPart(1);
        // Only the torso gets its animation here. The legs get theirs in the test that needs it,
        // because another test depends on the parent part lacking "turn". TearDown removes both
        // regardless, so removing one that was not added has to be harmless.
        torso->AddAnim(torsoTurn);
    }
    void TearDown() override
    {
        // The pak owns the animations the definition parts borrowed.
        legs->RemoveAnim(legsTurn);
        torso->RemoveAnim(torsoTurn);
        cPartTest::TearDown();
    }
    cModelDef* def;
    cModelAnimPak* pak;
    cModelAnimBone *legsTurn, *torsoTurn, *aim;
    cModelPart *legs, *torso;
};

TEST_F(cCompensatorTest, KeysTakeTheBaseBonesWorldRotationTurned)
{
    // The compensator looks in the parent part for an animation of the same name and needs it to
    // know how the pelvis turns. Without this line CreateCompensator raises.
    legs->AddAnim(legsTurn);
    cAnimKeyFrame* spineKeys = static_cast<cAnimKeyFrame*>(torsoTurn->GetControl(0));
    const cAnimKeyFrame* pelvisKeys = static_cast<cAnimKeyFrame*>(legsTurn->GetControl(0));
    ASSERT_EQ(spineKeys->GetRotCount(), 4);
    // The expected keys from the keys as they are: the spine's world
    // rotation at j / 4 of the length (spine x pelvis; the root does not
    // turn), times the compensation matrix.
    const m3x3 M(0, -1, 0, 1, 0, 0, 0, 0, 1);
    // These are worked out before the call because CreateCompensator rewrites the spine's keys in
    // place; afterwards the original rotations are gone.
    tPackedQuat expected[4];
    for (int j = 0; j < 4; ++j)
    {
        const float t = float(j) / 4.0f;
        tQuat spine(0, 0, 0, 1), pelvis(0, 0, 0, 1);
        AnimSampleChannel(spineKeys->GetRotChannel(), 4, t, 1.0f, 1, spine);
        AnimSampleChannel(pelvisKeys->GetRotChannel(), 4, t, 1.0f, 1, pelvis);
        m3x3 world, turned;
        // The child's rotation stands left of its parent's. Swapping the two gives another world
        // rotation whenever both bones turn about different axes.
        Mul3x31(BoneQuatToRot(spine), BoneQuatToRot(pelvis), world);
        // M is a quarter turn about z. It is applied on the right, after the world rotation, and
        // the product is what gets packed as the new key.
        Mul3x31(world, M, turned);
        expected[j] = PackQuat(BoneRotToQuat(turned));
    }
    const cBoneStatic* spineBone = def->GetBoneSkel()->GetBone("Spine");
    // A copy, not a reference: `after` below refers to the live bone, and comparing that with
    // another reference to it would prove nothing.
    const m3x3 before = const_cast<cBoneStatic*>(spineBone)->GetRotRel();

    // With no source animation the keys are computed and written into torsoTurn itself; the test
    // below passes a source and gets a shared control instead.
    torso->CreateCompensator(def, "Spine", torsoTurn, nullptr);
    for (int j = 0; j < 4; ++j)
    {
        const tPackedQuat& got = spineKeys->GetRotChannel()[j];
        // Two packed steps of slack absorb rounding on the way through matrix and quaternion. The
        // components are compared one by one, so a negated quaternion, though the same rotation,
        // would fail.
        EXPECT_NEAR(got.x, expected[j].x, 2) << j;
        EXPECT_NEAR(got.y, expected[j].y, 2) << j;
        EXPECT_NEAR(got.z, expected[j].z, 2) << j;
        EXPECT_NEAR(got.w, expected[j].w, 2) << j;
    }
    // Everything stopped and the skeleton back as it was.
    EXPECT_EQ(legs->GetAnimIndex(), -1);
    EXPECT_EQ(torso->GetAnimIndex(), -1);
    const m3x3& after = const_cast<cBoneStatic*>(spineBone)->GetRotRel();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(after[r][c], before[r][c]);
}

TEST_F(cCompensatorTest, ASourceLendsItsControlOfTheBonesSlot)
{
    torso->CreateCompensator(def, "Torso1", aim, torsoTurn);
    // The pointers are equal, so the control is shared and not copied: a later change to its keys
    // shows in both animations.
    EXPECT_EQ(aim->GetControl(1), torsoTurn->GetControl(1));
    EXPECT_NE(aim->GetControl(0), torsoTurn->GetControl(0)) << "only the bone's slot";
    // A bone the skeleton lacks, a bone outside every part, a slot past
    // the animation's: nothing (the last two logged).
    const cAnimControl* kept = aim->GetControl(0);
    torso->CreateCompensator(def, "Nobody", aim, torsoTurn);
    torso->CreateCompensator(def, "Root", aim, torsoTurn);
    // Slots follow the part's bone order, Spine 0, Torso1 1, Torso2 2. legsTurn was built for the
    // legs and has no slot 2, so there is nowhere to put the control.
    torso->CreateCompensator(def, "Torso2", legsTurn, torsoTurn);
    EXPECT_EQ(aim->GetControl(0), kept);
    EXPECT_EQ(CountOf(LogText(), "Could not compensate: bone"), 2);
}

TEST_F(cCompensatorTest, ImpossibleCompensationsRaise)
{
    // legs, the parent part, lacks "turn".
    EXPECT_THROW(torso->CreateCompensator(def, "Spine", torsoTurn, nullptr), cBackTraceException);
    EXPECT_NE(LogText().find("Could not compensate. Parent part legs of part torso doesn't have animation turn!"),
              std::string::npos);
    // Playback and pose are put back by hand here, so that the next attempt starts from a resting
    // skeleton.
    torso->StopAnimation(1);
    def->GetBoneSkel()->RestoreState();

    // The two bases reach different checks. "Root" is a real bone but has no parent whose rotation
    // could be compensated, while "Nope" names no bone at all, so the lookup itself fails.
    torso->SetBase("Root");
    EXPECT_THROW(torso->CreateCompensator(def, "Spine", torsoTurn, nullptr), cBackTraceException);
    EXPECT_NE(LogText().find("Could not compensate. Base of part torso is the root!"), std::string::npos);
    torso->SetBase("Nope");
    EXPECT_THROW(torso->CreateCompensator(def, "Spine", torsoTurn, nullptr), cBackTraceException);
    EXPECT_NE(LogText().find("Could not find base bone to compensate part torso!"), std::string::npos);
}
