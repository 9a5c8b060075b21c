// Bones: angles, world transforms and their lazy cache, flags, hierarchy
// queries, bounds, names, clones, the bone record and the pose record.
#include "byte_builder.h"
#include "core/memory.h"
#include "io/byte_stream.h"
#include "math/constants.h"
#include "model/model_util.h"
#include "model_test_support.h"

namespace {

// Checks bones against reference matrices computed separately, expected byte strings and text
// found in the log. The fixture gives a test an empty skeleton, which most tests fill through
// MakeTree; bones without a skeleton stand on the stack or come from snew. Setters mark transforms
// invalid, and GetTM then recomputes and caches them in the skeleton's bone order, so many checks
// depend on which GetTM, Validate or setter call came last. Failed assertions throw
// cBackTraceException until a test calls SetMessageBoxAnswer(IDYES), after which the same calls
// carry on.
class Bone : public cModelTest
{
protected:
    void SetUp() override
    {
        cModelTest::SetUp();
        m_skel = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    }
    void TearDown() override
    {
        // The skeleton goes before the base class tears down, the reverse of SetUp. Tests do not
        // destroy the bones they add with AddTestBone.
        m_skel->Destroy();
        cModelTest::TearDown();
    }

    // Root (index 0) with children A (1) and B (2); A has child C (3).
    void MakeTree()
    {
        // The order of these calls fixes the indices 0 to 3 that the tests use as literals, in
        // masks too: C is index 3, so A's offspring mask is 1 << 3 = 0x8. A parent must exist
        // before its child is added.
        m_root = AddTestBone(m_skel, "Root", nullptr, tVect3(1, 2, 3), tVect3(0, 90, 0));
        m_a = AddTestBone(m_skel, "A", m_root, tVect3(0, 1, 0));
        m_b = AddTestBone(m_skel, "B", m_root, tVect3(0, 0, 1));
        m_c = AddTestBone(m_skel, "C", m_a, tVect3(2, 0, 0), tVect3(0, 0, 45));
        // Runs only after the fourth bone, so that it works on the complete tree.
        m_skel->Rebuild();
    }

    cBoneSkeleton* m_skel = nullptr;
    cBone *m_root = nullptr, *m_a = nullptr, *m_b = nullptr, *m_c = nullptr;
};

// Reference for the angle order. Vectors are rows multiplied from the left, so the leftmost factor
// acts first: z (axis 2), then x (axis 0), then y (axis 1).
tRefMat RefEuler(const tVect3& a)
{
    return RefMul(RefMul(RefRot(2, a.z), RefRot(0, a.x)), RefRot(1, a.y));
}

// A bone that counts DrawShadow calls and answers RayHitBone when named "Hit".
class cCountingBone : public cBone
{
public:
    static void* CreateModel() { return ModelCreate<cCountingBone>(); }
    void DrawShadow(int mode) override
    {
        // Counted before the base class looks at visibility, so the count is of calls received,
        // not of shadows drawn.
        ++m_nShadows;
        cBone::DrawShadow(mode);
    }
    // A bone named "Hit" claims whatever ray it is given: s and d are not examined, the hit point
    // is its own world position and local is left unwritten. Other bones fall back to the base
    // class, whose walk over the children is what the test observes. GetName may be null, hence
    // the check before the string is built.
    cBoneStatic* RayHitBone(const tVect3& s, const tVect3& d, tVect3& hit, tVect3* local) override
    {
        if (GetName() && std::string(GetName()) == "Hit")
        {
            hit = GetPos();
            return this;
        }
        return cBone::RayHitBone(s, d, hit, local);
    }
    int m_nShadows = 0;
};

// Brings an angle into -180 to 180, both ends included. It is applied to differences, so that 180
// against -180, a difference of 360, counts as 0.
float Wrap(float a)
{
    while (a > 180.0f)
        a -= 360.0f;
    while (a < -180.0f)
        a += 360.0f;
    return a;
}

}   // namespace

TEST_F(Bone, AnglesComposeAsRzRxRy)
{
    const tVect3 cases[] = {{0, 0, 0}, {90, 0, 0}, {0, 90, 0}, {0, 0, 90}, {30, -45, 60}, {-170, 100, 33}, {89, 1, -179}};
    for (const tVect3& a : cases)
    {
        const m3x3 got = BoneAnglesToRot(a);
        const tRefMat want = RefEuler(a);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(got[i][j], want.m[i][j], 2e-6) << a.x << " " << a.y << " " << a.z;
    }
    // A vector turns about z first, then x, then y.
    tVect3 v;
    // Tells the two orders apart: turning about x first would leave (1, 0, 0) as it is, and the
    // turn about z would then give (0, 1, 0) instead of (0, 0, 1).
    VectMul3x33(tVect3(1, 0, 0), BoneAnglesToRot(tVect3(90, 0, 90)), v);
    EXPECT_NEAR(v.x, 0, 1e-6);
    EXPECT_NEAR(v.y, 0, 1e-6);
    EXPECT_NEAR(v.z, 1, 1e-6) << "x -> y about z, then y -> z about x";
}

TEST_F(Bone, AnglesComeBackForPitchWithin90)
{
    // Pitch stays inside 90 degrees because the same rotation can also be written with a pitch
    // beyond it and other y and z, and at exactly 90 the y and z turns act about one axis, so the
    // original triple could not be expected back. The steps pass through 0 on each axis.
    for (float x = -85; x <= 85; x += 17)
        for (float y = -175; y <= 175; y += 35)
            for (float z = -175; z <= 175; z += 35)
            {
                const tVect3 back = BoneRotToAngles(BoneAnglesToRot(tVect3(x, y, z)));
                EXPECT_NEAR(back.x, x, 2e-3) << x << " " << y << " " << z;
                EXPECT_NEAR(Wrap(back.y - y), 0, 2e-3) << x << " " << y << " " << z;
                EXPECT_NEAR(Wrap(back.z - z), 0, 2e-3) << x << " " << y << " " << z;
            }
    const tVect3 zero = BoneRotToAngles(i3x3);
    EXPECT_EQ(zero.x, 0.0f);
    // Needed besides the comparison above, since -0.0f == 0.0f is true.
    EXPECT_FALSE(std::signbit(zero.x)) << "the identity gives +0, not -0";
}

TEST_F(Bone, WorldTransformScaleAndAbsolute)
{
    cBoneStatic parent, child;
    parent.SetPos(tVect3(10, 0, 0));
    parent.SetRot(tVect3(0, 0, 90));
    parent.AddChild(&child);
    child.SetPosRel(tVect3(1, 2, 3));
    // The scales close to 1 catch a shortcut that skips scaling for nearly unit values: 1.005
    // differs from 1 by 0.005, far above the 1e-5 tolerance. The last one mirrors the z axis.
    const tVect3 scales[] = {{1.005f, 0.995f, 1.01f}, {1.02f, 1, 1}, {1, 0.98f, 1}, {1, 1, -2}};
    for (const tVect3& s : scales)
    {
        child.SetScaleRel(s);
        const tRefMat parentRef = RefLocal(tVect3(10, 0, 0), tVect3(0, 0, 90), tVect3(1, 1, 1));
        ExpectMatNear(child.GetTM(), RefMul(RefLocal(tVect3(1, 2, 3), tVect3(0, 0, 0), s), parentRef), 1e-5, "scaled");
    }
    // Without a skeleton every GetTM recomputes: the parent's move shows at once.
    parent.SetPos(tVect3(20, 0, 0));
    // The parent's 90 degrees about z turn the child's offset (1, 2, 3) into (-2, 1, 3), so x is
    // 20 - 2 = 18.
    EXPECT_NEAR(child.GetTM()[3][0], 20 - 2, 1e-5);
    // With this flag the parent's matrix is left out and the child's own position, rotation and
    // scale are its world transform. The scale is still the last one of the loop, (1, 1, -2).
    child.SetFlag(BONE_FLAG_ABSOLUTE);
    ExpectMatNear(child.GetTM(), RefLocal(tVect3(1, 2, 3), tVect3(0, 0, 0), tVect3(1, 1, -2)), 1e-6, "absolute");
    EXPECT_TRUE(child.IsFlagSet(BONE_FLAG_TM_CHANGED));
    const tVect3 scale = child.GetScale();
    EXPECT_EQ(scale.z, -2.0f);
}

TEST_F(Bone, TransformsAreCachedUntilInvalidated)
{
    MakeTree();
    // Each GetTM computes the matrix and clears that bone's bit in the skeleton's invalid mask.
    for (int i = 0; i < 4; ++i)
        m_skel->GetBone(i)->GetTM();
    EXPECT_TRUE(m_skel->GetTMInvalid() == cBoneMask(~uint64_t(0xF))) << "bits 0-3 valid, the rest set";
    // The offspring mask holds all descendants but not the bone itself: 0xE is bits 1, 2 and 3,
    // without the root's bit 0.
    EXPECT_EQ(m_root->GetOffspring().GetBits(), 0xEu);
    EXPECT_EQ(m_a->GetOffspring().GetBits(), 0x8u);

    // Moving A invalidates A and C (its offspring) only.
    m_a->SetPosRel(tVect3(0, 5, 0));
    EXPECT_EQ(m_skel->IsTMInvalid(1), 1);
    EXPECT_EQ(m_skel->IsTMInvalid(3), 1);
    EXPECT_EQ(m_skel->IsTMInvalid(0), 0);
    EXPECT_EQ(m_skel->IsTMInvalid(2), 0);
    // C's GetTM asks A in turn; both become valid.
    const tRefMat root = RefLocal(tVect3(1, 2, 3), tVect3(0, 90, 0), tVect3(1, 1, 1));
    const tRefMat a = RefMul(RefLocal(tVect3(0, 5, 0), tVect3(0, 0, 0), tVect3(1, 1, 1)), root);
    // The order of the product is local matrix first, then the parent's world matrix, as vectors
    // are rows.
    ExpectMatNear(m_c->GetTM(), RefMul(RefLocal(tVect3(2, 0, 0), tVect3(0, 0, 45), tVect3(1, 1, 1)), a), 1e-5, "C");
    EXPECT_EQ(m_skel->IsTMInvalid(1), 0);
    EXPECT_EQ(m_skel->IsTMInvalid(3), 0);

    EXPECT_EQ(m_skel->IsTMInvalid(63), 1) << "bit 63 is no bone's and stays set";

    // A valid cache is returned as it is, even when its inputs changed behind it.
    m_skel->ValidateTM(cBoneMask(~uint64_t(0)));
    m_b->SetScaleRel(tVect3(3, 3, 3));
    m_skel->ValidateTM(2);
    EXPECT_NEAR(m_b->GetTM()[0][0], RefMul(RefLocal(tVect3(0, 0, 1), tVect3(0, 0, 0), tVect3(1, 1, 1)), root).m[0][0], 1e-6);

    // An index outside 0 to 63 counts as invalid and must not be used as a shift count.
    EXPECT_EQ(m_skel->IsTMInvalid(70), 1);
    EXPECT_EQ(m_skel->IsAnimInvalid(-1), 1);
    // Bit 5 is cleared first so that a wrapping shift would show: 69 - 64 = 5 would then read as
    // valid.
    m_skel->ValidateAnim(5);
    EXPECT_EQ(m_skel->IsAnimInvalid(69), 1) << "69 as an index is past 64, not bit 5";
    EXPECT_EQ(m_skel->IsAnimInvalid(5), 0);
}

TEST_F(Bone, FlagsOnOffspring)
{
    cBoneStatic loose;
    // Without a skeleton there is no offspring mask to follow, so the flag lands on this bone
    // alone. The expected value also shows that a new bone starts with only the visible flag.
    loose.SetFlagRec(0x1000);
    EXPECT_EQ(loose.GetFlags(), BONE_FLAG_VISIBLE | 0x1000);
    MakeTree();
    // Reaches the bone and its descendants, here A and C, but neither the parent nor the sibling.
    m_a->SetFlagRec(0x4000);
    EXPECT_TRUE(m_a->IsFlagSet(0x4000) && m_c->IsFlagSet(0x4000));
    EXPECT_FALSE(m_root->IsFlagSet(0x4000) || m_b->IsFlagSet(0x4000));
    m_root->ResetFlagRec(0x4000 | BONE_FLAG_VISIBLE);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_skel->GetBone(i)->IsFlagSet(0x4000 | BONE_FLAG_VISIBLE), 0) << i;
    // In the form with two arguments the second one chooses between setting (1) and clearing (0).
    m_b->SetFlag(0x8000, 1);
    m_b->SetFlag(0x8000, 0);
    EXPECT_FALSE(m_b->IsFlagSet(0x8000));
}

TEST_F(Bone, HierarchyQueries)
{
    MakeTree();
    EXPECT_EQ(m_root->GetChildrenCount(), 2);
    EXPECT_EQ(m_root->GetChild(0), m_a);
    EXPECT_EQ(m_root->GetChild(1), m_b);
    EXPECT_EQ(m_root->GetChild(2), nullptr) << "n equal to the count";
    EXPECT_EQ(m_c->GetChildrenCount(), 0);
    EXPECT_EQ(m_c->GetRoot(), m_root);
    EXPECT_EQ(m_root->FindBone("C"), m_c);
    // The search goes down from the bone it is called on, and C hangs under A, not under B.
    EXPECT_EQ(m_b->FindBone("C"), nullptr);
    EXPECT_EQ(m_root->FindBone("c"), nullptr) << "case-sensitive";
    EXPECT_EQ(m_root->FindBone(""), nullptr);
    EXPECT_EQ(m_c->FindReversed("Root"), m_root);
    EXPECT_EQ(m_c->FindReversed("B"), nullptr) << "only up the parent chain";
    EXPECT_EQ(m_c->FindReversed(nullptr), nullptr);
    cBoneStatic loose;
    EXPECT_EQ(loose.GetChildrenCount(), 0);
    EXPECT_EQ(loose.GetChild(0), nullptr);
}

TEST_F(Bone, BoundsInTheWorld)
{
    MakeTree();
    // The half sizes differ per axis, so mixed-up axes would show. C inherits the root's turn
    // besides its own 45 degrees, so its world box is not just this box moved.
    m_c->SetInitBound(tAABB(-1, -2, -3, 1, 2, 3));
    tAABB box;
    m_c->GetBound(box);
    tVect3 corners[8];
    m_c->GetBound(corners);
    tAABB around;
    OOBB2AABB(corners, around);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(box.min[k], around.min[k], 1e-4) << "the exact box of the turned corners";
        EXPECT_NEAR(box.max[k], around.max[k], 1e-4);
    }
    // Passes the box on through its eight corners; setting a bound from corners has to recover the
    // minimum and maximum, hence max.z = 3 below.
    tVect3 local[8];
    m_c->GetInitBound(local);
    m_b->SetInitBound(local);
    tAABB copy;
    m_b->GetInitBound(copy);
    EXPECT_EQ(copy.max.z, 3.0f);

    // The exact bound of the tree: C's box; B (flat in one axis) counts,
    // A (flat in two) does not; invisible bones add nothing.
    m_b->SetInitBound(tAABB(0, 0, 0, 1, 1, 0));
    // The length of 100 makes a mistake visible: if A counted, the tree's bound would reach far
    // beyond the boxes of B and C.
    m_a->SetInitBound(tAABB(0, 0, 0, 100, 0, 0));
    tAABB exact;
    m_root->GetExactBound(exact);
    tAABB bBox;
    m_b->GetBound(bBox);
    // C has not moved since box was read, so it can still serve as C's share of the expected
    // union.
    tAABB both = box;
    both.Add(bBox);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(exact.min[k], both.min[k], 1e-4) << k;
        EXPECT_NEAR(exact.max[k], both.max[k], 1e-4) << k;
    }
    m_b->ResetFlag(BONE_FLAG_VISIBLE);
    m_c->ResetFlag(BONE_FLAG_VISIBLE);
    m_root->GetExactBound(exact);
    // With nothing to add, the box keeps its inverted start values, min above max. Code that uses
    // the result must expect this and not take it for a real extent.
    EXPECT_EQ(exact.min.x, 9999999.0f);
    EXPECT_EQ(exact.max.x, -9999999.0f);
}

TEST_F(Bone, NamesAreUniqueInASkeleton)
{
    MakeTree();
    m_a->SetName("A");   // its own name: no clash
    EXPECT_STREQ(m_a->GetName(), "A");
    // The clash raises, yet the new name stays, so B and C are both called "C" until B is renamed
    // below.
    EXPECT_THROW(m_b->SetName("C"), cBackTraceException);
    EXPECT_NE(LogText().find("A bone with this very name 'C' already exists!\n"), std::string::npos);
    EXPECT_STREQ(m_b->GetName(), "C") << "stored before the check";
    // An empty name is stored as null, the same as passing null, which also ends the clash.
    m_b->SetName("");
    EXPECT_EQ(m_b->GetName(), nullptr);
    m_b->SetName(nullptr);
    m_c->SetName(nullptr);   // two unnamed bones do not clash
    EXPECT_EQ(m_skel->GetBoneIndex(""), -1);
    EXPECT_EQ(m_skel->GetBoneIndex("Root"), 0);
    EXPECT_EQ(m_skel->GetBoneIndex("root"), -1);
    EXPECT_EQ(m_skel->GetBone("A"), m_a);
    EXPECT_EQ(m_skel->GetBone("Nope"), nullptr);
}

TEST_F(Bone, ParametersAndRootOnlySetters)
{
    MakeTree();
    EXPECT_THROW(m_a->SetParam("Radius", "3"), cBackTraceException);
    EXPECT_NE(LogText().find("Bone A doesn't support parameter Radius\n"), std::string::npos);
    // Absolute position and rotation may be set only on a bone without a parent; otherwise the
    // assertion fails and raises.
    EXPECT_THROW(m_a->SetPos(tVect3(1, 1, 1)), cBackTraceException);
    EXPECT_NE(LogText().find("m_pParent == NULL"), std::string::npos);
    SetMessageBoxAnswer(IDYES);
    m_a->SetRot(tVect3(0, 0, 90));   // continued: stored as the relative rotation
    // Row 0 is the image of the x axis, and 90 degrees about z carry it onto y, so element [0][1]
    // is sin 90 = 1.
    EXPECT_NEAR(m_a->GetRotRel()[0][1], 1.0f, 1e-6);
    m_root->SetPos(tVect3(7, 8, 9));
    EXPECT_TRUE(m_root->GetPos() == tVect3(7, 8, 9));
}

TEST_F(Bone, ClonesShareOrCopyTheName)
{
    MakeTree();
    m_c->SetInitBound(tAABB(-1, -1, -1, 1, 1, 1));
    m_c->SetIndexInPart(0x1234);
    m_c->SetPartIndex(2);
    m_c->SetInvInitTM(m4x4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1));
    // Fills C's cached world matrix before cloning, since the clones are checked for carrying it
    // along.
    m_c->GetTM();
    cBoneSkeleton* other = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);

    // The second argument decides about the name: 0 shares the source's string and sets the shared
    // flag, 1 makes a copy. A shared string belongs to the source, which must therefore outlive
    // the clone or at least the clone's use of it.
    cBoneStatic* shared = m_c->Clone(other, 0);
    ASSERT_NE(shared, nullptr);
    EXPECT_STREQ(shared->GetClassType(), "Bone");
    // Compares the pointers, not the text; EXPECT_STREQ is used where the text matters.
    EXPECT_EQ(shared->GetName(), m_c->GetName()) << "the same string";
    EXPECT_TRUE(shared->IsFlagSet(BONE_FLAG_SHARED_NAME));
    EXPECT_EQ(shared->GetParent(), nullptr);
    EXPECT_EQ(shared->GetBoneSkel(), other);
    EXPECT_EQ(shared->GetIndexInModel(), 3);
    EXPECT_EQ(shared->GetPartIndex(), 2);
    cBone* sharedBone = static_cast<cBone*>(shared);
    EXPECT_EQ(sharedBone->GetIndexInPart(), 0x34) << "the low byte";
    EXPECT_EQ(sharedBone->GetInvInitTM()[0][0], 2.0f);
    // Marks index 3 valid so that GetTM returns the copied matrix. A recomputation would have no
    // parent to apply and give x = 2, C's relative position, while C's world x is 1.
    other->ValidateTM(3);
    EXPECT_EQ(shared->GetTM()[3][0], m_c->GetTM()[3][0]) << "the cached world transform comes along";
    tAABB bound;
    shared->GetInitBound(bound);
    EXPECT_EQ(bound.max.y, 1.0f);

    cBoneStatic* again = shared->Clone(other, 0);
    EXPECT_EQ(again->GetName(), m_c->GetName()) << "a clone of a sharing clone shares the same string";
    cBoneStatic* owned = shared->Clone(nullptr, 1);
    EXPECT_NE(owned->GetName(), m_c->GetName());
    EXPECT_STREQ(owned->GetName(), "C");
    EXPECT_FALSE(owned->IsFlagSet(BONE_FLAG_SHARED_NAME));
    owned->SetName("Other");   // frees its own copy only
    EXPECT_STREQ(m_c->GetName(), "C");
    shared->SetName("Renamed");   // leaves the shared string alone
    EXPECT_FALSE(shared->IsFlagSet(BONE_FLAG_SHARED_NAME));
    EXPECT_STREQ(m_c->GetName(), "C");

    // A copied name that another bone of the target has raises; nothing leaks.
    EXPECT_THROW(m_a->Clone(m_skel, 1), cBackTraceException);
    // These clones were not added through AddTestBone, so the test destroys them itself. They go
    // while C still holds the string that again shares, and before the skeleton they point to.
    for (cBoneStatic* b : {shared, again, owned})
        b->Destroy();
    other->Destroy();
}

TEST_F(Bone, BoneRecordBytesAndLoad)
{
    cBoneStatic* bone = snew<cBoneStatic>();
    bone->SetName("Arm");
    bone->SetPosRel(tVect3(0.25f, -1, 8));
    bone->SetScaleRel(tVect3(1, 2, 0.5f));
    cModelFileSaveMem out;
    bone->Save(&out);
    // The record is the type id, the zero-terminated name, the part index (255 for none set), the
    // flags, then position, angles in degrees and scale. As bytes are compared, the zero angles
    // must be +0: a -0 would set the sign bit.
    const std::string want = cByteBuilder()
                                 .Le16(ReferenceTypeId("BoneStatic"))
                                 .Str("Arm")
                                 .U8(0xFF)
                                 .Le16(0x0003)   // visible, transform changed
                                 .Vec3(0.25f, -1, 8)
                                 .Vec3(0, 0, 0)
                                 .Vec3(1, 2, 0.5f)
                                 .Bytes();
    EXPECT_EQ(out.Bytes(), want);
    bone->Destroy();

    // 30, -45, 60 degrees are written as such and read back to the same rotation.
    cBone* turned = snew<cBone>();
    turned->SetRotRel(tVect3(30, -45, 60));
    cModelFileSaveMem out2;
    turned->Save(&out2);
    // Load starts at the name, so the two bytes of the type id are cut off first.
    cModelFileLoadMem in(out2.Bytes().substr(2) + std::string(4, '\0'));
    float angles[3];
    // The angles start at byte 18: 2 for the type id, 1 for the empty name's terminator, 1 for the
    // part index, 2 for the flags and 12 for the position. memcpy avoids reading floats through a
    // pointer that may be misaligned.
    memcpy(angles, out2.Bytes().data() + 2 + 1 + 1 + 2 + 12, 12);
    EXPECT_NEAR(angles[0], 30, 1e-3);
    EXPECT_NEAR(angles[1], -45, 1e-3);
    EXPECT_NEAR(angles[2], 60, 1e-3);
    cBone* loaded = snew<cBone>();
    loaded->Load(&in);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(loaded->GetRotRel()[i][j], turned->GetRotRel()[i][j], 1e-6);
    EXPECT_EQ(loaded->GetName(), nullptr);
    EXPECT_EQ(loaded->GetPartIndex(), 255);
    // A loaded bone's bind pose is its world transform then.
    const m4x4 init = loaded->GetInitTM();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(init[i][j], loaded->GetTM()[i][j], 1e-5);
    turned->Destroy();
    loaded->Destroy();

    // A record whose flag word carries the name-shared bit: the name read is the bone's own.
    const std::string flagged =
        cByteBuilder().Str("Own").U8(1).Le16(BONE_FLAG_SHARED_NAME | 1).Vec3(0, 0, 0).Vec3(0, 0, 0).Vec3(1, 1, 1).Bytes();
    cModelFileLoadMem flaggedIn(flagged);
    cBoneStatic* own = snew<cBoneStatic>();
    own->Load(&flaggedIn);
    EXPECT_STREQ(own->GetName(), "Own");
    // Load has to drop this bit: it marks a string owned by another bone, and with it set the name
    // just allocated would not be freed.
    EXPECT_FALSE(own->IsFlagSet(BONE_FLAG_SHARED_NAME));
    own->Destroy();   // the sanitizer build checks that the name was freed
}

TEST_F(Bone, QuaternionsAndMatrices)
{
    // The half turns matter most: there the quaternion's w is 0, so a conversion that divides by w
    // would break down.
    const tVect3 angles[] = {{0, 0, 0}, {90, 0, 0}, {0, 180, 0}, {180, 0, 0}, {0, 0, 180}, {30, -45, 60}, {10, 170, -100}};
    for (const tVect3& a : angles)
    {
        const m3x3 r = BoneAnglesToRot(a);
        const tQuat q = BoneRotToQuat(r);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5) << a.x << " " << a.y << " " << a.z;
        // The check compares matrices after the way back rather than quaternions, because q and -q
        // stand for the same rotation.
        const m3x3 back = BoneQuatToRot(q);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(back[i][j], r[i][j], 1e-5) << a.x << " " << a.y << " " << a.z;
    }
    const m3x3 identity = BoneQuatToRot(nullQuat);
    EXPECT_EQ(identity[0][0], 1.0f);
    EXPECT_EQ(identity[0][1], 0.0f);
}

TEST_F(Bone, PoseRecordsRoundTripThroughTheSkeleton)
{
    MakeTree();
    cByteStream plain;
    cBoneStatic loose;
    // A cBoneStatic writes the plain record and a cBone the animated one, so the size in the
    // stream depends on the bone's class.
    loose.SaveState(&plain);
    EXPECT_EQ(plain.GetSize(), unsigned(BONE_POSE_RECORD_SIZE));
    cByteStream animated;
    m_a->SaveState(&animated);
    EXPECT_EQ(animated.GetSize(), unsigned(BONE_POSE_RECORD_SIZE_ANIMATED));

    m4x4 before[4];
    uint16_t flags[4];
    for (int i = 0; i < 4; ++i)
    {
        before[i] = m_skel->GetBone(i)->GetTM();
        // Read after GetTM, which can itself raise the transform-changed flag; that flag is masked
        // out of the comparison below.
        flags[i] = m_skel->GetBone(i)->GetFlags();
    }
    m_skel->SaveState();
    // Each of these four changes touches a different part of the record: rotation, scale, flags
    // and the inverse bind matrix.
    m_root->SetRotRel(tVect3(10, 20, 30));
    m_c->SetScaleRel(tVect3(2, 2, 2));
    m_b->SetFlag(0x1000);
    m_a->SetInvInitTM(o4x4);
    m_skel->RestoreState();
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(m_skel->GetBone(i)->GetFlags() & ~BONE_FLAG_TM_CHANGED, flags[i] & ~BONE_FLAG_TM_CHANGED) << i;
        const m4x4& tm = m_skel->GetBone(i)->GetTM();
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(tm.Elem(k), before[i].Elem(k)) << i << " " << k;
    }
    EXPECT_NE(m_a->GetInvInitTM()[0][0], 0.0f);
    // Restoring uses up the saved state, so a second call without a new save fails the assertion.
    EXPECT_THROW(m_skel->RestoreState(), cBackTraceException) << "one save serves one restore";
    EXPECT_NE(LogText().find("m_pState != NULL\nReason: Skeleton state not previously saved!\n"), std::string::npos);
    SetMessageBoxAnswer(IDYES);
    m_skel->RestoreState();   // continued: nothing restored
    m_skel->SaveState();
    m_skel->SaveState();      // the stream is reused
    m_skel->RestoreState();
}

TEST_F(Bone, ShadowsRayHitsAndDumpRecurseOverChildren)
{
    cCountingBone* root = AddTestBone<cCountingBone>(m_skel, "Root", nullptr, tVect3(0, 0, 0));
    cCountingBone* a = AddTestBone<cCountingBone>(m_skel, "A", root, tVect3(1, 0, 0));
    cCountingBone* hit = AddTestBone<cCountingBone>(m_skel, "Hit", a, tVect3(2, 0, 0));
    cBoneStatic* plain = AddTestBone<cBoneStatic>(m_skel, "Plain", root, tVect3(0, 1, 0));
    m_skel->Rebuild();

    root->DrawShadow(0);
    EXPECT_EQ(a->m_nShadows, 1);
    EXPECT_EQ(hit->m_nShadows, 1);
    a->ResetFlag(BONE_FLAG_VISIBLE);
    root->DrawShadow(0);
    EXPECT_EQ(a->m_nShadows, 2) << "asked, but draws no children while invisible";
    EXPECT_EQ(hit->m_nShadows, 1);

    tVect3 at;
    // A is still invisible here, and the hit is found through it all the same: visibility stops
    // the shadow walk but not the ray walk.
    EXPECT_EQ(root->RayHitBone(tVect3(0, 0, 0), tVect3(1, 0, 0), at, nullptr), hit);
    // The offsets along x add up down the chain: 0 + 1 + 2 = 3.
    EXPECT_TRUE(at == tVect3(3, 0, 0));
    EXPECT_EQ(plain->RayHitBone(tVect3(0, 0, 0), tVect3(1, 0, 0), at, nullptr), nullptr);

    root->Dump(0);
    const std::string log = LogText();
    // The bracket ends the log line's prefix. Each level of the tree adds two spaces after it,
    // which the three searches pin down as 1, 3 and 5.
    EXPECT_NE(log.find("] Root (Bone) index 0\n"), std::string::npos);
    EXPECT_NE(log.find("]   A (Bone) index 1\n"), std::string::npos);
    EXPECT_NE(log.find("]     Hit (Bone) index 2\n"), std::string::npos);
    EXPECT_EQ(log.find("Plain (BoneStatic)"), std::string::npos) << "only cBone children are listed";
}
