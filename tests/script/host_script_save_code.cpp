// A game saved while a script object waits loads only into the code it was
// saved with: a project compiled again from a changed source refuses the
// block, even where only a return position under the waiting function
// moved; the same source goes on exactly as the unsaved run. A program with
// the application shell; every case is a process of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "app/cmd_line.h"
#include "io/byte_stream.h"
#include "io/file_manager.h"
#include "script/class_manager.h"
#include "script/class_register.h"
#include "script/native_call.h"
#include "script/obj_record.h"
#include "script/script_space.h"
#include "script/script_startup.h"
#include "script/script_words.h"
#include "script/vm.h"
#include "test_script_support.h"

namespace {

std::vector<std::string> g_told;

void KeeperNote(const char* text)
{
    g_told.push_back(text ? text : "(null)");
}

void KeeperCount(int n)
{
    g_told.push_back(std::to_string(n));
}

}   // namespace

// The native class the scripts extend: it records what it is told.
class cKeeper : public cBaseClass
{
    SCR_CLASS(cKeeper)
public:
    cKeeper() : cBaseClass(sizeof(tBaseClassView)) {}
    cExportInf* ScrExport() override
    {
        cExportInf* table = cExportInf::GetExportInf();
        table->m_nObjSize = sizeof(tBaseClassView);
        table->SetBaseName("cBaseClass");
        s_ExportStaticFunction(SCR_FN(&KeeperNote), cExportKey::ExportFnc("Note", 0, SCR_TYPE_VOID, -1, SCR_TYPE_STRING, -1),
                               SCR_CHANNEL_PUBLIC);
        s_ExportStaticFunction(SCR_FN(&KeeperCount), cExportKey::ExportFnc("Count", 0, SCR_TYPE_VOID, -1, SCR_TYPE_INT, -1),
                               SCR_CHANNEL_PUBLIC);
        return table;
    }
};

SCR_REGISTER(cKeeper, cBaseClass, tBaseClassView);

namespace {

// Inner waits under Update, which called it: Inner comes first in the
// code, so a statement added at the top of Update moves only the position
// Inner returns to, not the one it resumes at.
const char* const kWalker = "class W extends cKeeper\n"
                            "{\n"
                            "    int n;\n"
                            "    void Inner(int k) latent { Note(\"in\"); Pause(1.0); Count(k); }\n"
                            "    void Update(float dt)\n"
                            "    {\n"
                            "        if (n < 0) n = 0;\n"
                            "        n++;\n"
                            "        Inner(n * 10);\n"
                            "        Note(\"back\");\n"
                            "    }\n"
                            "}\n";

class ScriptSaveCode : public cScriptTest
{
protected:
    void SetUp() override
    {
        cScriptTest::SetUp();
        cReplicatorList& registry = *cClassManager::m_replicators;
        for (int i = 0; i < registry.GetCount(); ++i)
            if (registry[i] != &cKeeper::m_replicator)
                registry[i] = nullptr;
        InitPakFileManager(".zip", 1);
        fileManager->AddHomeDirectory(m_dir.c_str(), 0);
        command_line = new cCmdLine();
        command_line->ReadFromString("game -exp");
        g_told.clear();
        Write("walk.spj", "a.scr\n");
        InitScript();
    }
    void TearDown() override
    {
        delete command_line;
        command_line = nullptr;
        cScriptTest::TearDown();
    }
    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_dir + "/" + name, std::ios::binary) << text;
    }
    // A restart with source as a.scr, loaded from source, one W made.
    void Start(const std::string& source)
    {
        Write("a.scr", source);
        RestartScript();
        ASSERT_EQ(g_pVM->SmartLoadPrj("walk.spj", 1534), 1) << LogText();
        ASSERT_GE(g_pClassManager->CreateInstance("W", 1, nullptr), 0) << LogText();
    }
    // n frames of half a second: what the script told, frame by frame.
    static std::vector<std::string> Run(int frames)
    {
        std::vector<std::string> trace;
        for (int f = 0; f < frames; ++f)
        {
            g_told.clear();
            g_pClassManager->UpdateAll(0.5f);
            std::string line;
            for (const std::string& told : g_told)
                line += told + " ";
            trace.push_back(line);
        }
        return trace;
    }
    static std::string Saved()
    {
        cByteStream out;
        EXPECT_EQ(g_pClassManager->Save(out), 1);
        return std::string(reinterpret_cast<const char*>(out.GetBuf()), out.GetSize());
    }
    // After a restart with source as a.scr, and with the string heap's first
    // blocks taken (nothing loaded lands where it was saved): what Load
    // answers for block.
    int LoadInto(const std::string& source, const std::string& block)
    {
        Write("a.scr", source);
        RestartScript();
        for (uint32_t size = 16; size <= 128; size += 16)
            m_pads.push_back(ScriptSpace::Get().NewString(std::string(size - 1, '#').c_str(), size - 1));
        std::vector<uint8_t> data(block.begin(), block.end());
        cByteStream in;
        in.SetBuf(data.data(), static_cast<int>(data.size()), 0);
        return g_pClassManager->Load(in);
    }

    std::vector<uint32_t> m_pads;
};

// Saved after every frame of the run: the same source goes on as the
// unsaved run from that frame; a source with a statement added at the top
// of Update refuses every block taken while Inner waits (its return
// position under it moved), and loads the others. A block as saved before
// blocks named their code does the same.
TEST_F(ScriptSaveCode, AWaitLoadsOnlyIntoTheCodeItWasSavedWith)
{
    const int frames = 7;
    std::string edited = kWalker;
    const std::string top = "        if (n < 0) n = 0;\n";
    edited.replace(edited.find(top), 0, "        Note(\"top\");\n");
    Start(kWalker);
    const std::vector<std::string> unsaved = Run(frames);
    ASSERT_EQ(unsaved, (std::vector<std::string>{"in ", "", "10 back ", "in ", "", "20 back ", "in "}));
    int refused = 0;
    for (int at = 1; at < frames; ++at)
    {
        Start(kWalker);
        Run(at);
        const bool waiting = g_pClassManager->GetObjectA(0)->ResolveObject()->IsLatent() != 0;
        const std::string block = Saved();

        size_t logged = LogText().size();
        ASSERT_EQ(LoadInto(kWalker, block), 1) << "saved after frame " << at << "\n" << LogText().substr(logged);
        EXPECT_EQ(Run(frames - at), std::vector<std::string>(unsaved.begin() + at, unsaved.end()))
            << "saved after frame " << at;

        logged = LogText().size();
        const int loaded = LoadInto(edited, block);
        const std::string log = LogText().substr(logged);
        if (!waiting)
        {
            EXPECT_EQ(loaded, 1) << "saved after frame " << at << "\n" << log;
            continue;
        }
        EXPECT_EQ(loaded, 0) << "saved after frame " << at << "\n" << log;
        EXPECT_NE(log.find("Saved script state: code stamp of W ("), std::string::npos) << log;
        EXPECT_NE(log.find("): the code changed since the save\n"), std::string::npos) << log;
        ++refused;

        // As saved before stamps: the table id in the stamp's place. It
        // goes on in the same source and is refused by the edited one,
        // whose return position under Inner is no call any more.
        Start(kWalker);
        const int cls = g_pVM->GetClassID("W");
        const uint32_t stamp = g_pClassManager->CodeStamp(cls), table = ScriptTableId(cls, -1);
        std::string unstamped = block;
        const size_t word = unstamped.find(std::string(reinterpret_cast<const char*>(&stamp), 4));
        ASSERT_NE(word, std::string::npos);
        unstamped.replace(word, 4, std::string(reinterpret_cast<const char*>(&table), 4));
        logged = LogText().size();
        ASSERT_EQ(LoadInto(kWalker, unstamped), 1) << "saved after frame " << at << "\n" << LogText().substr(logged);
        EXPECT_EQ(Run(frames - at), std::vector<std::string>(unsaved.begin() + at, unsaved.end()))
            << "saved after frame " << at;
        logged = LogText().size();
        EXPECT_EQ(LoadInto(edited, unstamped), 0) << "saved after frame " << at;
        EXPECT_NE(LogText().substr(logged).find("return position of a wait saved without a code stamp of W ("),
                  std::string::npos)
            << LogText().substr(logged);
    }
    EXPECT_EQ(refused, 4);
}

// A wait that holds a string constant of code outside its class (a global
// function's or another class's result, passed to a latent function that
// keeps it as it is): a source whose edit there puts another text at that
// constant's place resumes as its own unsaved run or refuses the block,
// never with the other text.
TEST_F(ScriptSaveCode, AWaitHoldingAConstantOfCodeOutsideItsClassResumesExactlyOrIsRefused)
{
    struct tCase
    {
        const char* name;
        const char* call;      // in Update
        const char* outside;   // after the class
        const char* at;        // the edit goes before this text
    };
    const tCase cases[] = {
        {"a global function after the class", "Show(K());", "string K() { return \"kk\"; }\n", "return \"kk\""},
        {"a member of a class after it", "C c; Show(c.K());",
         "class C extends cKeeper { int j; string K() { return \"kk\"; } }\n", "return \"kk\""},
    };
    const int frames = 9;
    for (const tCase& c : cases)
    {
        const std::string source = std::string("class W extends cKeeper\n{\n    int n;\n"
                                               "    void Show(string a) latent { Note(a); Pause(1.0); Note(a); }\n"
                                               "    void Update(float dt) { ") +
                                   c.call + " }\n}\n" + c.outside;
        std::string edited = source;
        edited.insert(edited.find(c.at), "Note(\"new\"); ");
        Start(edited);
        const std::vector<std::string> editedRun = Run(frames);
        Start(source);
        const std::vector<std::string> unsaved = Run(frames);
        ASSERT_EQ(unsaved, (std::vector<std::string>{"kk ", "", "kk ", "kk ", "", "kk ", "kk ", "", "kk "})) << c.name;
        ASSERT_EQ(editedRun[0], "new kk ") << c.name;
        int refused = 0;
        for (int at = 1; at < frames; ++at)
        {
            Start(source);
            Run(at);
            const bool waiting = g_pClassManager->GetObjectA(0)->ResolveObject()->IsLatent() != 0;
            const std::string block = Saved();
            ASSERT_EQ(LoadInto(source, block), 1) << c.name << ", saved after frame " << at;
            EXPECT_EQ(Run(frames - at), std::vector<std::string>(unsaved.begin() + at, unsaved.end()))
                << c.name << ", saved after frame " << at;

            const size_t logged = LogText().size();
            if (LoadInto(edited, block) != 1)
            {
                EXPECT_TRUE(waiting) << c.name << ", saved after frame " << at;
                EXPECT_NE(LogText().substr(logged).find("the code changed since the save"), std::string::npos)
                    << LogText().substr(logged);
                ++refused;
                continue;
            }
            EXPECT_EQ(Run(frames - at), std::vector<std::string>(editedRun.begin() + at, editedRun.end()))
                << c.name << ", saved after frame " << at;
        }
        EXPECT_GT(refused, 0) << c.name;
    }
}

}   // namespace
