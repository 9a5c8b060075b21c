// Effect and sound bones on the real effect manager (scripts in a data
// folder) and the real sound manager (recording driver): parameters,
// clone sharing, the visibility switch, sounds per phase on a client only,
// the step bone's ground probe on a generated world, and the release of
// every effect, load reference, source and sound exactly once.
#include <cmath>

#include "fx_test_support.h"
#include "sound_test_support.h"

#include "entity/obj_entity.h"
#include "model/anim_control.h"
#include "model/bone_fx.h"
#include "model/bone_skeleton.h"
#include "model/bone_sound.h"
#include "model/model.h"
#include "model/model_manager.h"
#include "model/model_part.h"
#include "platform/message_box.h"
#include "skeleton_builder.h"
#include "world/bsp_tree.h"
#include "world/ray_hit_info.h"
#include "worldgen.h"

namespace {

// Visibility from a switch the test flips.
class cBoneFxSoundVis : public cAnimControl
{
public:
    // Ignores the time and copies the switch into the bone's flag, so a test decides the
    // visibility of each Update by setting m_bVisible beforehand.
    void TransformVis(float, cBone* bone) override { bone->SetFlag(BONE_FLAG_VISIBLE, m_bVisible); }
    int m_bVisible = 0;
};

// Stands in for the game's object manager with a fixed role, so one test can hold a client and a
// server side by side.
class cBoneFxSoundManager : public cObjManager
{
public:
    explicit cBoneFxSoundManager(int client) : m_bClient(client) {}
    int IsClient() override { return m_bClient; }
    int m_bClient;
};

// Destroy does nothing because the tests keep these entities as locals, whose memory no one else
// may free.
class cBoneFxSoundEntity : public cObjEntity
{
public:
    void Destroy() override {}
};

// Adds the sound side to the effect fixture: a controlled clock, a recording driver and a model
// part for the bones. The sound manager itself starts only in tests that call StartSound.
class BoneFxSound : public cFXTest
{
protected:
    void SetUp() override
    {
        cFXTest::SetUp();
        SetMessageBoxAnswer(IDNO);
        // The clock, the sleep hook and the device factory are replaced before any test can start
        // the sound manager, so no real time or device takes part.
        cSoundTest::s_ms = 1000000;
        SetTimeSource(cSoundTest::TestTime);
        SetSleepHook(cSoundTest::TestSleep);
        // The recorder's lists are static and outlive a test, so calls of an earlier test would
        // otherwise be counted in this one.
        cRecordingDriver::calls.clear();
        cRecordingDriver::lengths.clear();
        cRecordingDriver::refusedWave.clear();
        SetSoundDeviceFactory(cSoundTest::MakeRecording);
        console = snew<cConsole>();
        // The ground probe is static too; a result left by another test near the same position
        // could be reused.
        cBoneSoundStep::ResetProbe();
        m_part = static_cast<cModelPart*>(cModelPart::CreateModel());
    }
    void TearDown() override
    {
        // The teardown releases the part and closes the sound system while the console, the hooks
        // and the device factory are still in place, and only then takes those away.
        m_part->Destroy();
        DoneSound();
        sdelete(console);
        console = nullptr;
        SetSoundDeviceFactory(nullptr);
        SetSleepHook(nullptr);
        SetTimeSource(nullptr);
        cBoneSoundStep::ResetProbe();
        SetMessageBoxAnswer(0);
        cFXTest::TearDown();
    }

    // The sound manager with one-sample prototypes of these names.
    void StartSound(std::initializer_list<const char*> names)
    {
        InitSound(nullptr);
        // A fixed seed makes the random choices of the sound manager repeat from run to run.
        g_pSndManager->m_nSeed = 12345;
        for (const char* n : names)
        {
            // Each prototype has a single sample named after it, so "rnd1" shows up in the
            // recording as "rnd1.wav" and a wave name identifies its sound.
            cSound* p = snew<cSound>(n, g_pSndManager->GetTime());
            p->AddSample((std::string(n) + ".wav").c_str());
            m_protos.push_back(g_pSndManager->AddSound(p));
        }
    }
    // An empty slot counts as 0 references, so a sound that has been released can still be asked
    // about. The index itself must be one the manager has a slot for.
    int Refs(int proto) const
    {
        cSound* s = g_pSndManager->m_sound[proto];
        return s ? s->m_nRef : 0;
    }
    // Animates the bone through the test's visibility switch.
    void Animate(cBone* bone, cBoneFxSoundVis& vis)
    {
        // The control stays the caller's; the tests call ReleaseAnimControl before they destroy
        // the bone's skeleton.
        bone->SetPart(m_part);
        bone->SetAnimControl(&vis);
    }
    int Plays() const
    {
        int n = 0;
        for (const std::string& c : cRecordingDriver::calls)
            n += c.compare(0, 5, "Play ") == 0;
        return n;
    }
    // The waves started, in order ("NewSound <wave> ..." of each source).
    static std::vector<std::string> Waves()
    {
        std::vector<std::string> out;
        // The prefix is 9 characters long and the wave runs to the next space: "NewSound rnd1.wav
        // 3" gives "rnd1.wav". With no further space the rest of the line is taken.
        for (const std::string& c : cRecordingDriver::calls)
            if (c.compare(0, 9, "NewSound ") == 0)
                out.push_back(c.substr(9, c.find(' ', 9) - 9));
        return out;
    }

    cModelPart* m_part = nullptr;
    // Ids in the order of the names given to StartSound, so m_protos[0] belongs to the first name.
    std::vector<int> m_protos;
};

// ---- effect bones ----------------------------------------------------------------------------

TEST_F(BoneFxSound, FxParametersListsAndBound)
{
    cBoneSkeleton* s = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    // Without a parent the relative position (1, 2, 3) is also the world position that the bounds
    // below are built around.
    cBoneFx* b = AddSkeletonBone<cBoneFx>(s, "fx", nullptr, tVect3(1, 2, 3));
    struct
    {
        const char* name;
        const char* value;
        // Parameter names are matched with their case: "FXNAME" raises although "fxname" is
        // accepted. Empty and null values do not raise.
        int raises;
    } table[] = {
        {"fxname", "smoke", 0}, {"fxname", "", 0},         {"fxname", "fire", 0}, {"fxgenerator", "Mesh1", 0},
        {"fxgenerator", nullptr, 0}, {"fxcolider", "Hand", 0}, {"fxmagnetic", "Core", 0}, {"FXNAME", "x", 1},
        {"light", "1", 1},
    };
    for (auto& c : table)
    {
        bool raised = false;
        try
        {
            b->SetParam(c.name, c.value);
        }
        catch (const cBackTraceException&)
        {
            raised = true;
            cDebugSystem::EnableMsgStorage(0);
        }
        // Compared as booleans for each row, so both a missing and an unexpected raise fail, and
        // the later rows still run.
        EXPECT_EQ(raised, c.raises != 0) << c.name;
    }
    EXPECT_STREQ(b->GetFxName(), "fire");
    // The null value took a place in the list of its own, so readers of a generator name must
    // expect null.
    ASSERT_EQ(b->GetGeneratorCount(), 2);
    EXPECT_STREQ(b->GetGenerator(0), "Mesh1");
    EXPECT_EQ(b->GetGenerator(1), nullptr);
    EXPECT_NE(LogText().find("Bone fx doesn't support parameter light\n"), std::string::npos);
    // A ninth name is logged and ignored.
    for (int i = 0; i < 8; ++i)
        b->SetParam("fxcolider", "c");
    // "Hand" already holds one place, so seven of the eight calls fill the list and the last one
    // is the ninth name.
    EXPECT_EQ(b->GetColiderCount(), 8);
    EXPECT_NE(LogText().find("BoneFx fx: parameter fxcolider ignored, the list holds 8 names\n"), std::string::npos);
    EXPECT_EQ(b->GetRequestMask(), 7u);
    // An empty value clears the name to null, not to an empty string.
    b->SetParam("fxname", "");
    EXPECT_EQ(b->GetFxName(), nullptr);

    // No effect: the position +- 0.01.
    tAABB box;
    b->GetBound(box);
    // The bone is at x 1 and z 3, so the box runs from 1 - 0.01 = 0.99 in x and up to 3 + 0.01 =
    // 3.01 in z.
    EXPECT_NEAR(box.min.x, 0.99f, 1e-5f);
    EXPECT_NEAR(box.max.z, 3.01f, 1e-5f);
    tVect3 corners[8];
    // The overload for corners describes the same box; its first corner lies on the upper side in
    // y, 2 + 0.01 = 2.01.
    b->GetBound(corners);
    EXPECT_NEAR(corners[0].y, 2.01f, 1e-5f);
    s->Destroy();
}

TEST_F(BoneFxSound, FxClonesOwnTheirEffectsAndReleaseEachOnce)
{
    WriteFX("torch", "FXInfo(1, \"torch\", CLASSID_CFXPS)\nPSParticles(16)\nPSDebit(0, 20)\nPSLife(0, 1, 1)");
    Start();
    cBoneSkeleton* def = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    cBone* root = AddSkeletonBone(def, "Root", nullptr, tVect3(0, 0, 0));
    cBoneFx* bone = AddSkeletonBone<cBoneFx>(def, "Torch", root, tVect3(0, 2, 0));
    // Has no effect name, to show that a clone of such a bone makes no effect.
    cBoneFx* nameless = AddSkeletonBone<cBoneFx>(def, "Plain", root, tVect3(1, 0, 0));
    bone->SetParam("fxname", "torch");
    bone->SetParam("fxcolider", "Root");
    def->Rebuild();
    EXPECT_EQ(bone->GetFx(), nullptr) << "the definition creates no effect";

    // Two models, so that two instances of one definition can be compared. No model manager exists
    // yet, and the clones create their effects without one.
    cModel m1, m2;
    cBoneSkeleton* i1 = def->Clone(&m1);
    cBoneSkeleton* i2 = def->Clone(&m2);
    cBoneFx* a = static_cast<cBoneFx*>(i1->GetBone(1));
    cBoneFx* b = static_cast<cBoneFx*>(i2->GetBone(1));
    ASSERT_NE(a->GetFx(), nullptr);
    ASSERT_NE(b->GetFx(), nullptr);
    EXPECT_NE(a->GetFx(), b->GetFx());
    EXPECT_EQ(a->GetFx()->m_pOwner, a);
    // This compares pointers: the clone uses the very string of the definition, which therefore
    // has to outlive it or be copied before a change.
    EXPECT_EQ(a->GetFxName(), bone->GetFxName()) << "a shallow clone shares the names";
    EXPECT_EQ(static_cast<cBoneFx*>(i1->GetBone(2))->GetFx(), nullptr) << "no name: no effect asked for";
    const int index = fxManager->GetFXIndex("torch");
    ASSERT_GE(index, 0);
    // One reference for each of the two instances; the definition has none.
    EXPECT_EQ(fxManager->GetFX(index)->nRefs, 2);

    // Renaming a clone takes copies first: the definition keeps its names.
    b->SetName("Torch2");
    // Adding a name to a list that is still shared would change the definition too. After the copy
    // the text is equal, the pointers differ and the definition's list stays empty.
    b->SetParam("fxmagnetic", "Root");
    EXPECT_NE(b->GetFxName(), bone->GetFxName());
    EXPECT_STREQ(b->GetFxName(), "torch");
    EXPECT_EQ(bone->GetMagneticCount(), 0);

    // A deep clone copies names and takes its own reference.
    cBoneSkeleton* other = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    // The deep clone goes into a skeleton that belongs to no model and still raises the count from
    // 2 to 3. Destroying it brings the count back to 2, which the releases at the end rely on.
    cBoneFx* deep = static_cast<cBoneFx*>(bone->Clone(other, 1));
    EXPECT_NE(deep->GetFxName(), bone->GetFxName());
    EXPECT_EQ(fxManager->GetFX(index)->nRefs, 3);
    deep->Destroy();
    other->Destroy();

    // The visibility track switches the effect; flag 0x4000 follows.
    cBoneFxSoundVis vis;
    Animate(a, vis);
    struct
    {
        // The repeated rows matter: a second visible or hidden update must leave the state as it
        // is, and the last row shows that a stopped effect can start again.
        int visible;
        int status;
        int emitting;
    } steps[] = {{1, FXSTATUS_PLAYING, 1}, {1, FXSTATUS_PLAYING, 1}, {0, FXSTATUS_STOPPED, 0},
                 {0, FXSTATUS_STOPPED, 0}, {1, FXSTATUS_PLAYING, 1}};
    for (auto& st : steps)
    {
        vis.m_bVisible = st.visible;
        a->Update(0.1f);
        EXPECT_EQ(a->GetFx()->m_nStatus, st.status) << st.visible;
        EXPECT_EQ(a->IsFlagSet(BONE_FLAG_FX_EMITTING), st.emitting);
    }
    EXPECT_NEAR(a->GetFx()->m_vPos.y, 2.0f, 1e-5f) << "placed at the bone";

    // Deferred: Update only stores the time; Draw advances by it.
    a->SetFlag(BONE_FLAG_FX_DEFERRED);
    // The second time replaces the first. After updates of 0.25 and 0.05 the effect stands still,
    // and Draw moves it by 0.05, not by 0.30.
    const float t0 = a->GetFx()->m_fTime;
    a->Update(0.25f);
    a->Update(0.05f);
    EXPECT_EQ(a->GetFx()->m_fTime, t0);
    cFXManager::debugdraw = 1;   // colider boxes: drawn without a renderer is nothing
    a->Draw();
    EXPECT_NEAR(a->GetFx()->m_fTime, t0 + 0.05f, 1e-5f);
    EXPECT_TRUE(a->IsFlagSet(BONE_FLAG_FX_DEFERRED));

    // A box flat in two axes gives the position +- 0.01; a solid box itself.
    a->GetFx()->m_Bound = tAABB(tVect3(0, 2, 0), tVect3(1, 2, 0));
    tAABB box;
    a->GetBound(box);
    EXPECT_NEAR(box.max.x, 0.01f, 1e-5f);
    // This one is flat in z alone, which is still enough to be used as it is.
    a->GetFx()->m_Bound = tAABB(tVect3(-1, 1, 0), tVect3(1, 3, 0));
    a->GetBound(box);
    EXPECT_EQ(box.max.x, 1.0f);

    // Instances first, then the definition: each reference dropped once.
    a->ReleaseAnimControl();
    i1->Destroy();
    // The count goes from 2 to 1 with the first instance. The second takes the last reference,
    // after which the effect's name is no longer found.
    EXPECT_EQ(fxManager->GetFX(index)->nRefs, 1);
    i2->Destroy();
    EXPECT_EQ(fxManager->GetFXIndex("torch"), -1);
    // Load option 0x0002: clones create no effect and take no reference.
    modelManager = snew<cModelManager>();
    modelManager->SetLoadOptions(0x0002);
    cModel m3;
    cBoneSkeleton* i3 = def->Clone(&m3);
    EXPECT_EQ(static_cast<cBoneFx*>(i3->GetBone(1))->GetFx(), nullptr);
    EXPECT_EQ(fxManager->GetFXIndex("torch"), -1);
    i3->Destroy();
    sdelete(modelManager);
    modelManager = nullptr;
    // The definition goes after its effect was unloaded. It never held a reference, so its end
    // must not try to release one, which the log would show.
    def->Destroy();
    EXPECT_EQ(LogText().find("torch"), std::string::npos) << "no unload of an unloaded effect";
    (void)nameless;
}

// ---- sound bones -----------------------------------------------------------------------------

TEST_F(BoneFxSound, SoundParametersAndIndexExpressions)
{
    cBoneSkeleton* s = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    cBoneSound* r = AddSkeletonBone<cBoneSound>(s, "r", nullptr, tVect3(0, 0, 0));
    r->SetParam("sound", "a");
    // The value is parsed as a number, and setting it also raises the doppler flag.
    r->SetParam("doppler", "2.5");
    EXPECT_EQ(r->GetSoundCount(), 1);
    EXPECT_EQ(r->GetDoppler(), 2.5f);
    EXPECT_TRUE(r->IsFlagSet(BONE_FLAG_SOUND_DOPPLER));
    EXPECT_ANY_THROW(r->SetParam("volume", "1"));
    cDebugSystem::EnableMsgStorage(0);
    EXPECT_NE(LogText().find("Invalid parameter volume:1\n"), std::string::npos);
    EXPECT_EQ(r->GetRequestMask(), 1u);

    struct
    {
        const char* expression;
        // The materials the bone must hold afterwards, also when the parameter raises: entries
        // added before the error stay.
        std::vector<int> materials;   // added, in order
        // The index in these messages counts characters from 1: in "2-x" the x is at 3. For
        // "4,0-65535", which has 9 characters, it is 10, one past the end.
        const char* error;            // raised text, or null
    } table[] = {
        {"1,3-5,9", {1, 3, 4, 5, 9}, nullptr},
        {"1-3", {1, 2, 3}, nullptr},
        {"7x,8", {7, 8}, nullptr},
        {"5-2", {5}, nullptr},
        {"65535", {0xFFFF}, nullptr},
        {"a", {}, "Invalid BoneSounStep index expression a at index 1 sound name st!\n"},
        {"2-x", {2}, "Invalid BoneSoundStep interval expression x at index 3 sound name st!\n"},
        {"doppler", {}, "Invalid BoneSounStep index expression doppler at index 1 sound name st!\n"},
        {"sound", {}, "Parameter sound not supported by this bone!\n"},
        {"4,0-65535", {4, 0}, "BoneSoundStep expression 4,0-65535 at index 10 sound name st adds more than 65535 sounds!\n"},
    };
    // Numbers end at the first character that is no digit, so "7x,8" gives 7 and 8. The start of
    // an interval is added before its end is looked at, so "5-2" gives just 5, "2-x" leaves 2
    // behind and "4,0-65535" leaves 4 and 0.
    for (auto& c : table)
    {
        cBoneSoundStep* st = AddSkeletonBone<cBoneSoundStep>(s, c.expression, nullptr, tVect3(0, 0, 0));
        bool raised = false;
        try
        {
            // For a step bone the parameter name is the material expression and the value is the
            // sound's name, the reverse of what the plain sound bone's "sound" suggests.
            st->SetParam(c.expression, "st");
        }
        catch (const cBackTraceException&)
        {
            raised = true;
            cDebugSystem::EnableMsgStorage(0);
        }
        EXPECT_EQ(raised, c.error != nullptr) << c.expression;
        if (c.error)
        {
            EXPECT_NE(LogText().find(c.error), std::string::npos) << c.expression;
        }
        ASSERT_EQ(st->GetSoundCount(), c.materials.size()) << c.expression;
        for (size_t i = 0; i < c.materials.size(); ++i)
        {
            EXPECT_EQ(st->GetMaterial(uint16_t(i)), c.materials[i]) << c.expression;
            EXPECT_STREQ(st->GetSoundName(uint16_t(i)), "st");
        }
    }
    s->Destroy();
}

TEST_F(BoneFxSound, MaterialSoundsFallBackToTheDefault)
{
    cBoneSkeleton* s = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    cBoneSoundStep* st = AddSkeletonBone<cBoneSoundStep>(s, "st", nullptr, tVect3(0, 0, 0));
    EXPECT_EQ(st->GetMaterialSound(3), -1) << "no sounds";
    // Two sounds for one material take indices 0 and 1, and the default added below takes index 2.
    st->SetParam("3", "stone");
    st->SetParam("3", "stone2");
    EXPECT_EQ(st->GetMaterialSound(4), -1) << "no sound of its own and no default";
    st->SetParam("65535", "any");
    EXPECT_EQ(st->GetMaterialSound(4), 2);
    // Repeated because either of the two may be chosen; the default must not turn up while the
    // material has sounds of its own.
    for (int i = 0; i < 20; ++i)
    {
        const int k = st->GetMaterialSound(3);
        EXPECT_TRUE(k == 0 || k == 1) << k;
    }
    s->Destroy();
}

TEST_F(BoneFxSound, SoundsPlayPerVisiblePhaseOnAClientOnly)
{
    Mount();
    // Of the bones' sounds only "missing" has no prototype, which makes the load of the bone "Bad"
    // fail.
    StartSound({"rnd1", "rnd2", "stone"});
    cBoneSkeleton* def = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    cBone* root = AddSkeletonBone(def, "Root", nullptr, tVect3(0, 0, 0));
    cBoneSound* rnd = AddSkeletonBone<cBoneSound>(def, "Rnd", root, tVect3(0, 1, 0));
    rnd->SetParam("sound", "rnd1");
    rnd->SetParam("sound", "rnd2");
    rnd->SetParam("doppler", "1");
    cBoneSound* bad = AddSkeletonBone<cBoneSound>(def, "Bad", root, tVect3(0, 1, 0));
    bad->SetParam("sound", "missing");
    def->Rebuild();
    // Without a model manager sounds are not loaded: Play has nothing.
    rnd->PostLoad();
    EXPECT_EQ(rnd->GetSoundId(0), -1);
    rnd->Play(0);
    EXPECT_FALSE(rnd->IsPlaying());
    // The counts before any bone has loaded a sound; the later checks are relative to them.
    std::vector<int> base;
    for (int p : m_protos)
        base.push_back(Refs(p));
    modelManager = snew<cModelManager>();
    modelManager->SetLoadOptions(0x0001);   // sound bones load no sounds
    rnd->PostLoad();
    EXPECT_EQ(rnd->GetSoundId(0), -1);
    EXPECT_EQ(Refs(m_protos[0]), base[0]);
    // With the option cleared, the same call loads the sounds and takes one reference on each.
    modelManager->ResetLoadOptions(0x0001);
    rnd->PostLoad();
    bad->PostLoad();
    EXPECT_EQ(rnd->GetSoundId(0), m_protos[0]);
    EXPECT_EQ(rnd->GetSoundId(1), m_protos[1]);
    // A sound that fails to load leaves -1 in its place and a line in the log, and does not raise.
    EXPECT_EQ(bad->GetSoundId(0), -1);
    EXPECT_NE(LogText().find("Could not load sound missing in BoneSound Bad\n"), std::string::npos);
    EXPECT_EQ(Refs(m_protos[0]), base[0] + 1);

    // A deep clone copies the names and loads sounds of its own.
    const int before = Refs(m_protos[1]);
    cBoneSkeleton* other = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    cBoneSound* deep = static_cast<cBoneSound*>(rnd->Clone(other, 1));
    EXPECT_FALSE(deep->SharesSounds());
    // The copied names have their own storage, while the ids are the same because both bones name
    // the same prototypes; only the reference count grows.
    EXPECT_NE(deep->GetSoundName(0), rnd->GetSoundName(0));
    EXPECT_EQ(deep->GetSoundId(1), m_protos[1]);
    EXPECT_EQ(Refs(m_protos[1]), before + 1);
    deep->Destroy();
    other->Destroy();
    EXPECT_EQ(Refs(m_protos[1]), before);

    cBoneFxSoundManager client(1), server(0);
    cBoneFxSoundEntity e1, e2;
    client.AddEntity(&e1);
    server.AddEntity(&e2);
    cModel m1, m2;
    // The entity is the link from a model to its manager, and so to the client or server role that
    // decides whether a bone is heard.
    m1.SetOwner(&e1);
    m2.SetOwner(&e2);
    cBoneSkeleton* i1 = def->Clone(&m1);
    cBoneSkeleton* i2 = def->Clone(&m2);
    cBoneSound* a = static_cast<cBoneSound*>(i1->GetBone(1));
    cBoneSound* b = static_cast<cBoneSound*>(i2->GetBone(1));
    EXPECT_EQ(a->GetSoundId(1), m_protos[1]) << "clones share the loaded sounds";
    // Each clone has its own source, so the sound of one can be stopped without touching the
    // other.
    EXPECT_NE(a->GetSourceId(), b->GetSourceId());
    cBoneFxSoundVis va, vb;
    Animate(a, va);
    Animate(b, vb);
    // Without this flag, hiding the bone is not what ends its sound, and the loop expects silence
    // right after each hidden update.
    a->SetFlag(BONE_FLAG_SOUND_STOP_ON_HIDE);
    // Forgets what was recorded so far, so the waves counted below come from the loop alone.
    cRecordingDriver::calls.clear();
    // The client bone is updated twice in each visible phase. A sound started per update and not
    // per phase would give 12 waves instead of 6.
    for (int phase = 0; phase < 6; ++phase)
    {
        va.m_bVisible = vb.m_bVisible = 1;
        a->Update(0.1f);
        b->Update(0.1f);
        a->Update(0.1f);
        EXPECT_TRUE(a->IsPlaying()) << phase;
        va.m_bVisible = vb.m_bVisible = 0;
        a->Update(0.1f);
        b->Update(0.1f);
        EXPECT_FALSE(a->IsPlaying());
    }
    const std::vector<std::string> waves = Waves();
    ASSERT_EQ(waves.size(), 6u) << "one sound per visible phase, none on the server";
    // No wave may follow itself, which with two sounds means strict alternation.
    for (size_t i = 1; i < waves.size(); ++i)
        EXPECT_NE(waves[i], waves[i - 1]) << "two sounds alternate";
    EXPECT_FALSE(b->IsOnClientSide());
    EXPECT_TRUE(a->IsOnClientSide());

    // Doppler: a frame of no time keeps the last velocity.
    va.m_bVisible = 1;
    a->Update(0.1f);
    ASSERT_TRUE(a->IsPlaying());
    // The bone moves from y 1 to y 2 in 0.5 seconds, which at a doppler factor of 1 is a velocity
    // of 2.
    a->SetPosRel(tVect3(0, 2, 0));
    a->Update(0.5f);
    tVect3 v;
    ASSERT_EQ(sound->Get(a->GetSource(), FLS_VELOCITY, v), 1);
    EXPECT_NEAR(v.y, 2.0f, 1e-4f);
    // One more unit in no time would be a division by zero, so the velocity of 2 has to stay in
    // place.
    a->SetPosRel(tVect3(0, 3, 0));
    a->Update(0.0f);
    ASSERT_EQ(sound->Get(a->GetSource(), FLS_VELOCITY, v), 1);
    EXPECT_TRUE(std::isfinite(v.y));
    EXPECT_NEAR(v.y, 2.0f, 1e-4f);

    // A sound added after loading is loaded, and the ids grow with it.
    rnd->SetParam("sound", "stone");
    EXPECT_EQ(rnd->GetSoundId(2), m_protos[2]);

    a->ReleaseAnimControl();
    b->ReleaseAnimControl();
    i1->Destroy();
    i2->Destroy();
    def->Destroy();
    // The clones shared the ids and took no references, so only the definition gives any back, and
    // the counts return to the values noted in `base`.
    for (size_t i = 0; i < m_protos.size(); ++i)
        EXPECT_EQ(Refs(m_protos[i]), base[i]) << "every bone reference given back once";
    for (int h = 0; h < 64; ++h)
        EXPECT_EQ(g_pSndManager->SourceOf(h), nullptr) << h;
    // The prototypes' own references are released last, as the counts above still needed them.
    for (int p : m_protos)
        sound->ReleaseSound(p);
    // The models let go of the entities before these leave their managers, since all of them are
    // locals of this test.
    m1.SetOwner(nullptr);
    m2.SetOwner(nullptr);
    client.RemoveEntity(&e1, 0);
    server.RemoveEntity(&e2, 0);
    sdelete(modelManager);
    modelManager = nullptr;
}

}   // namespace

namespace {

// The water cell of a generated room (contents 1); its box.
int BoneSoundWaterLeaf(const cBspTree& world)
{
    // Returns the first match, or -1 if no leaf has these contents; callers check for that before
    // they index the leaf array.
    for (int i = 0; i < world.m_nLeafs; ++i)
        if (world.m_pLeafs[i].contents == 1)
            return i;
    return -1;
}

}   // namespace

TEST_F(BoneFxSound, StepBonesPickTheMaterialUnderThemAndShareOneProbe)
{
    cBspTree room;
    ASSERT_EQ(WorldGenBuild(room, "onebox", nullptr, tWorldGenOptions()), 1);
    const int water = BoneSoundWaterLeaf(room);
    ASSERT_GE(water, 0);
    // One unit above the floor cell beside the room's water cell.
    const tAABB cell = room.m_pLeafs[water].bound;
    // The middle of the water cell in x, one unit above its lower side, and one whole cell back in
    // z, which leads to the neighbouring cell.
    const tVect3 above((cell.min.x + cell.max.x) * 0.5f, cell.min.y + 1.0f,
                       (cell.min.z + cell.max.z) * 0.5f - WorldGenCellSize());
    // Makes sure that the point lies in an open leaf, because a probe started in solid space would
    // meet nothing and the test would pass for the wrong reason.
    ASSERT_GE(room.GetLeaf(above), 0);
    ASSERT_EQ(room.GetLeafContent(room.GetLeaf(above)), 0);

    cBoneSkeleton* s = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    cBone* root = AddSkeletonBone(s, "Root", nullptr, tVect3(0, 0, 0));
    cBoneSoundStep* left = AddSkeletonBone<cBoneSoundStep>(s, "Left", root, above);
    // Left is the reference position: Right, 0.05 away, is inside the reuse distance of 0.1 and
    // Far, 0.2 away, is outside it.
    cBoneSoundStep* right = AddSkeletonBone<cBoneSoundStep>(s, "Right", root, above + tVect3(0.05f, 0, 0));
    cBoneSoundStep* far = AddSkeletonBone<cBoneSoundStep>(s, "Far", root, above + tVect3(0.2f, 0, 0));
    for (cBoneSoundStep* b : {left, right, far})
    {
        // The order fixes the indices that SelectSound returns: 0 for material 6, 1 for material
        // 42 and 2 for the default.
        b->SetParam("6", "splash");
        b->SetParam("42", "marker");
        b->SetParam("65535", "any");
    }
    s->Rebuild();

    EXPECT_EQ(left->SelectSound(), -1) << "no world: nothing under the bone";
    // The probe is reset together with the world, since the result for this position was found
    // without one.
    g_bsp = &room;
    cBoneSoundStep::ResetProbe();
    // The probe meets the floor; a generated world maps no materials, so the
    // floor has none (-1) and the bone stays silent.
    EXPECT_EQ(left->SelectSound(), -1);
    EXPECT_EQ(cBoneSoundStep::g_hitInfo.type, RAYHIT_SURFACE);
    // The hit lies on the floor, one unit below the bone, at the lower side of the cell.
    EXPECT_NEAR(cBoneSoundStep::g_hitInfo.point.y, cell.min.y, 1e-3f);
    // The stored position is that of the probing bone, which is what later bones are measured
    // against.
    EXPECT_EQ(cBoneSoundStep::g_vecHitPos.x, above.x);
    // A bone within 0.1 of the last probe reuses its result: a material
    // written into the cache decides its sound.
    struct
    {
        int material;
        int sound;
    } cached[] = {{42, 1}, {6, 0}, {128, 2}};
    for (auto& c : cached)
    {
        // The written value is seen only if Right skips its own probe, as the floor would give -1
        // again. Material 128 has no sound of its own and takes the default at index 2, which the
        // material -1 does not.
        cBoneSoundStep::g_hitInfo.material = c.material;
        EXPECT_EQ(right->SelectSound(), c.sound) << c.material;
    }
    // 0.2 away: a probe of its own, which finds the floor again.
    EXPECT_EQ(far->SelectSound(), -1);
    // The value 128 written above is gone, so Far has probed and stored its own result for the
    // bones after it.
    EXPECT_EQ(cBoneSoundStep::g_hitInfo.material, -1);
    EXPECT_EQ(cBoneSoundStep::g_vecHitPos.x, above.x + 0.2f);
    // Out in solid space the probe meets nothing.
    far->SetPosRel(tVect3(-100000, -100000, -100000));
    EXPECT_EQ(far->SelectSound(), -1);
    // The room is a local, so the global pointer is cleared before the room ends.
    g_bsp = nullptr;
    s->Destroy();
}
