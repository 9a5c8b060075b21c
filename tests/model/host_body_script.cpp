// A character's legs driven by a body state machine written in the script
// language, end to end: the script class is compiled from source at start,
// the human model's legs name it, and commands, frames, a wait on an
// animation and a saved game go through the real script machine. The
// start-up needs the application shell (command line, file manager): a
// program of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/cmd_line.h"
#include "human_rig_support.h"
#include "io/byte_stream.h"
#include "io/file_manager.h"
#include "model/scripted_body_state.h"
#include "model_part_test_support.h"
#include "script/class_manager.h"
#include "script/obj_record.h"
#include "script/script_startup.h"
#include "script/script_space.h"
#include "script/vm.h"

namespace {

// Evaluate picks the animation from the command; the "Landing" state plays
// "land" once and waits for its end before standing.
const char* const kWalkerSource =
    "class Walker extends cScriptedBodyStateMachine\n"
    "{\n"
    "    void Evaluate()\n"
    "    {\n"
    "        if (TestBodyCmd(BODYCMD_FORWARD))\n"
    "            SetAnim(\"walk\");\n"
    "        else\n"
    "            SetAnim(\"idle\");\n"
    "    }\n"
    "    state Landing\n"
    "    {\n"
    "        void Update(float dt) latent\n"
    "        {\n"
    "            SetAnim(\"land\");\n"
    "            WaitForAnim(1.0);\n"
    "            setstate(Standing);\n"
    "        }\n"
    "    }\n"
    "    state Standing\n"
    "    {\n"
    "        void Update(float dt) { }\n"
    "    }\n"
    "}\n";

class cBodyScriptTest : public cPartTest
{
protected:
    void SetUp() override
    {
        cPartTest::SetUp();
        ScriptSpace::ResetForTests(ScriptSpace::MODE_RESERVED);
        InitPakFileManager(".zip", 1);
        fileManager->AddHomeDirectory(m_dir.c_str(), 0);
        command_line = new cCmdLine();
        command_line->ReadFromString("game -exp");
        std::ofstream(m_dir + "/walker.scr", std::ios::binary) << kWalkerSource;
        std::ofstream(m_dir + "/walker.spj", std::ios::binary) << "walker.scr\n";
        // The human whose legs run the script class.
        cModelDef* built = BuildHumanDef();
        built->GetPart(0)->SetParam("bsm", "Walker");
        const std::string file = RigModelFileBytes(built);
        sdelete(built);
        m_def = Def(LoadRigDef(file, "human.model"));
        std::vector<tRigAnim> anims = RigAnims();
        for (int part = 0; part < 2; ++part)   // the torso follows the legs
            anims.push_back({part, "land", 0.5f, 0, 1.0f, 0.0f, 0.0f, 3, tVect3(0, 0, 0)});
        m_pak = Pak(BuildRigPak(m_def, anims.data(), int(anims.size())));
        InitScript();
        ASSERT_EQ(g_pVM->SmartLoadPrj("walker.spj", 1534), 1) << LogText();
    }
    void TearDown() override
    {
        for (size_t i = m_models.size(); i-- > 0;)
            sdelete(m_models[i]);
        m_models.clear();
        delete command_line;
        command_line = nullptr;
        cPartTest::TearDown();
    }
    // A model of the human owned by an entity of no manager (the part makes
    // its scripted machine as a server would).
    cRigModel* OwnedHuman(const char* name)
    {
        cRigModel* hero = Model(m_def, name, m_pak);
        cObjEntity* entity = snew<cObjEntity>();
        m_entities.push_back(entity);
        entity->SetFlags(ENTITY_FLAG_BODY_MACHINE);
        entity->SetModel(hero);
        hero->GetPart(0)->Init();
        return hero;
    }
    static void Command(cRigModel* hero, uint32_t bits)
    {
        tBodyCommand c = {bits, 0, tVect3(0, 0, 0)};
        hero->SetCommand(c);
    }
    static std::string Playing(cModelPart* part)
    {
        return part->GetCurrentAnim() ? part->GetCurrentAnim()->GetName() : "";
    }
    static cScriptedBodyStateMachine* ScriptObject(cScriptedBodyStateMachine* owner)
    {
        cObjRecord* record = g_pClassManager->GetObjectA(owner->GetScrObjIdx());
        return record ? static_cast<cScriptedBodyStateMachine*>(record->m_pObject) : nullptr;
    }

    cModelDef* m_def = nullptr;
    cModelAnimPak* m_pak = nullptr;
};

}   // namespace

TEST_F(cBodyScriptTest, CompiledScriptDrivesTheLegsWaitsAndSurvivesASavedGame)
{
    cRigModel* hero = OwnedHuman("hero");
    cModelPart* legs = hero->GetPart(0);
    ASSERT_NE(legs->GetBodyStateMachine(), nullptr) << LogText();
    ASSERT_TRUE(legs->GetBodyStateMachine()->GetReplicator().IsKindOf("ScriptedBodyStateMachine"));
    auto* machine = static_cast<cScriptedBodyStateMachine*>(legs->GetBodyStateMachine());
    ASSERT_NE(machine->GetScrObjIdx(), -1);
    cScriptedBodyStateMachine* object = ScriptObject(machine);
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(machine->GetCurrentState(), "Default State");

    // "Evaluate" of the script class picks the animation.
    Command(hero, BODYCMD_FORWARD);
    EXPECT_EQ(Playing(legs), "walk");
    Command(hero, 0);
    EXPECT_EQ(Playing(legs), "idle");
    Command(hero, BODYCMD_BACKWARD);
    EXPECT_EQ(Playing(legs), "idle");

    // The landing waits for the end of "land" (0.5 s, not looping).
    EXPECT_EQ(machine->GotoState("Landing"), 1);
    EXPECT_STREQ(machine->GetCurrentState(), "Landing");
    EXPECT_EQ(machine->GotoState("Landing"), 1);   // already there
    hero->Update(0.1f);
    EXPECT_EQ(Playing(legs), "land");
    EXPECT_EQ(object->IsLatent(), 1);
    EXPECT_FLOAT_EQ(object->GetWaitAnimStatus(), 1.0f);
    // Commands during the wait are held back.
    Command(hero, BODYCMD_FORWARD);
    Command(hero, BODYCMD_FORWARD | BODYCMD_STRAFELEFT);
    EXPECT_EQ(Playing(legs), "land");
    EXPECT_EQ(machine->IsEvaluated(), 0);

    // A saved game in the middle of the wait.
    cByteStream record;
    ASSERT_EQ(machine->GameSave(record), 1);
    ASSERT_EQ(record.GetSize(), 8u);
    cByteStream scripts;
    ASSERT_EQ(g_pClassManager->Save(scripts), 1);
    const std::vector<uint8_t> recordBytes(record.GetBuf(), record.GetBuf() + record.GetSize());
    const std::vector<uint8_t> scriptBytes(scripts.GetBuf(), scripts.GetBuf() + scripts.GetSize());

    for (int i = 0; i < 3; ++i)
        hero->Update(0.1f);
    EXPECT_EQ(object->IsLatent(), 1);
    EXPECT_STREQ(machine->GetCurrentState(), "Landing");
    for (int i = 0; i < 3; ++i)
        hero->Update(0.1f);
    EXPECT_EQ(object->IsLatent(), 0);
    EXPECT_STREQ(machine->GetCurrentState(), "Standing");
    // The held command was evaluated once after the wait (the frame that
    // ended it); frames and the same command again do not evaluate it anew.
    EXPECT_EQ(Playing(legs), "walk");
    EXPECT_EQ(machine->IsEvaluated(), 1);
    legs->SetAnim("land");
    hero->Update(0.1f);
    tBodyCommand held = {BODYCMD_FORWARD | BODYCMD_STRAFELEFT, 0, tVect3(0, 0, 0)};
    EXPECT_EQ(machine->SetCommand(&held), 0);
    hero->Update(0.1f);
    EXPECT_EQ(Playing(legs), "land");

    // The game loads into a restarted script machine: the class manager
    // gives the object its new index, the record finds it again.
    sdelete(hero);
    m_models.clear();
    RestartScript();
    {
        std::vector<uint8_t> data(scriptBytes);
        cByteStream in;
        in.SetBuf(data.data(), int(data.size()), 0);
        ASSERT_EQ(g_pClassManager->Load(in), 1) << LogText();
    }
    cRigModel* again = Model(m_def, "again", m_pak);
    cModelPart* legs2 = again->GetPart(0);
    auto* loaded = static_cast<cScriptedBodyStateMachine*>(
        CreateInstance<cBodyStateMachine>(cScriptedBodyStateMachine::m_replModel));
    loaded->SetModelPart(legs2);
    {
        std::vector<uint8_t> data(recordBytes);
        cByteStream in;
        in.SetBuf(data.data(), int(data.size()), 0);
        ASSERT_EQ(loaded->GameLoad(in), 1) << LogText();
    }
    int32_t savedIndex;
    memcpy(&savedIndex, recordBytes.data(), 4);
    ASSERT_NE(loaded->GetScrObjIdx(), -1);
    EXPECT_EQ(loaded->GetScrObjIdx(), g_pClassManager->GetNewIdx(savedIndex));
    cScriptedBodyStateMachine* restored = ScriptObject(loaded);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetModelPart(), legs2);
    EXPECT_FLOAT_EQ(restored->GetWaitAnimStatus(), 1.0f);
    EXPECT_STREQ(loaded->GetCurrentState(), "Landing");
    // It goes on: the wait ends with the new legs' "land", then commands
    // reach the script's Evaluate again.
    legs2->SetAnim("land");
    for (int i = 0; i < 7; ++i)
    {
        again->Update(0.1f);
        loaded->Update(0.1f);
    }
    EXPECT_STREQ(loaded->GetCurrentState(), "Standing");
    tBodyCommand forward = {BODYCMD_FORWARD, 0, tVect3(0, 0, 0)};
    loaded->SetCommand(&forward);
    EXPECT_EQ(Playing(legs2), "walk");
    // Saved again: the same record shape.
    cByteStream resaved;
    ASSERT_EQ(loaded->GameSave(resaved), 1);
    ASSERT_EQ(resaved.GetSize(), 8u);
    int32_t index;
    memcpy(&index, resaved.GetBuf(), 4);
    EXPECT_EQ(index, loaded->GetScrObjIdx());
    loaded->Destroy();
}
