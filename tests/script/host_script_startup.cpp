// Start-up of the script side in a program with the application shell:
// the export file written with "-exp" against a golden file made here by
// hand, start-up without it, restart and shutdown. Every case is a process
// of its own (start-up is not repeated after shutdown in one process).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cmd_line.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "script/class_manager.h"
#include "script/class_register.h"
#include "script/obj_record.h"
#include "script/script_startup.h"
#include "script/str_hash.h"
#include "script/vm.h"
#include "test_script_support.h"

namespace {

// Lays out the memory of a cExpOnly script object. The base view has to stay first so that
// inherited members keep their offsets; it takes 40 bytes, so m_nCount sits at 40 and the whole
// view is 44 bytes. The golden file spells out both numbers, so a member added here changes the
// expected bytes as well.
struct tExpOnlyView
{
    tBaseClassView base;
    tScrField<int> m_nCount;   // 40
};

}   // namespace

// The one class the module registers in these cases.
class cExpOnly : public cBaseClass
{
    SCR_CLASS(cExpOnly)
public:
    cExpOnly() : cBaseClass(sizeof(tExpOnlyView)) {}
    cExportInf* ScrExport() override
    {
        cExportInf* table = cExportInf::GetExportInf();
        table->m_nObjSize = sizeof(tExpOnlyView);
        // s_ExportVar below is given no channel, and the golden file expects m_nCount with channel
        // 1, the one set here for the class. The two constants name their own channels instead.
        table->m_nChannel = SCR_CHANNEL_RENDER;
        table->SetBaseName("cBaseClass");
        s_ExportVar(table, "cExpOnly", "m_nCount", offsetof(tExpOnlyView, m_nCount), SCR_TYPE_INT);
        s_ExportConstantFloat("EXP_HALF", 1.5f, SCR_CHANNEL_PUBLIC);
        s_ExportConstantInt("K", 5, SCR_CHANNEL_SOUND);
        return table;
    }
};

SCR_REGISTER(cExpOnly, cBaseClass, tExpOnlyView);

namespace {

// Little-endian words and names, as the export file holds them.
struct tGolden
{
    std::string bytes;
    // Appends v low byte first, by shifting, so the result does not depend on the byte order of
    // the host: 44 becomes 2C 00 00 00, and a -1 cast to unsigned becomes four FF bytes.
    void W(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char((v >> (8 * i)) & 0xFF));
    }
    void S(const std::string& s) { bytes += s; }
    // A channel record is 16 bytes: the id, then the name in a field of 12 filled up with zeros.
    // The copy does not check the length, so a name may have at most 12 characters.
    void Channel(uint32_t id, const char* name)
    {
        W(id);
        std::string field(12, '\0');
        memcpy(&field[0], name, strlen(name));
        S(field);
    }
    // Five words, then the name without a terminator (its length is the second word), then the
    // values. The comma operators fix the order of the writes. The constant K takes 20 + 1 + 4 =
    // 25 bytes; a member variable passes no values and ends after its name.
    void Var(const std::string& name, uint32_t type, int32_t index, uint32_t channel, std::vector<uint32_t> values)
    {
        W(type), W(uint32_t(name.size())), W(uint32_t(index)), W(channel), W(uint32_t(values.size())), S(name);
        for (uint32_t v : values)
            W(v);
    }
    // Seven words, the name, then one word for each parameter type. Update with its one float
    // takes 28 + 6 + 4 = 38 bytes. A hook of -1 marks a function that is no hook.
    void Fnc(const std::string& name, uint32_t ret, std::vector<uint32_t> params, int32_t hook, int32_t index,
             uint32_t channel, uint32_t latent)
    {
        W(uint32_t(params.size())), W(ret), W(uint32_t(name.size())), W(uint32_t(hook)), W(uint32_t(index));
        W(channel), W(latent), S(name);
        for (uint32_t p : params)
            W(p);
    }
};

std::string ReadBytes(const std::string& path)
{
    return ReadWholeFile(path);
}

class ScriptStartup : public cScriptTest
{
protected:
    void SetUp() override
    {
        cScriptTest::SetUp();
        // Only cExpOnly stays registered (the program links other classes).
        cReplicatorList& registry = *cClassManager::m_replicators;
        // Entries are set to null, not removed, so the count and the positions stay as they were.
        // This has to happen before InitScript, which each test calls itself.
        for (int i = 0; i < registry.GetCount(); ++i)
            if (registry[i] != &cExpOnly::m_replicator)
                registry[i] = nullptr;
        InitPakFileManager(".zip", 1);
        fileManager->AddHomeDirectory(m_dir.c_str(), 0);
        // Left empty here: a test that wants switches reads them in before it calls InitScript.
        command_line = new cCmdLine();
    }
    void TearDown() override
    {
        delete command_line;
        command_line = nullptr;
        cScriptTest::TearDown();
    }
    std::string ExportPath()
    {
        // The path is asked for with a backslash and turned to forward slashes, so that the
        // standard file functions find the file where a backslash is an ordinary character.
        std::string path = fileManager->GetFullPath("Scripts\\scripter.exp");
        for (char& c : path)
            if (c == '\\')
                c = '/';
        return path;
    }
};

TEST_F(ScriptStartup, ExportFileWithTheSwitch)
{
    command_line->ReadFromString("game -EXP");
    InitScript();
    ASSERT_NE(g_pClassManager, nullptr);
    ASSERT_NE(g_pVM, nullptr);
    EXPECT_EQ(g_pVM->GetClassManager(), g_pClassManager);
    EXPECT_EQ(g_pClassManager->GetVM(), g_pVM);
    EXPECT_EQ(CountOf(LogText(), "Scripter.exp WILL BE exported !\n"), 1);

    // The expected file is built strictly in file order, since every record follows the last
    // without a gap; one wrong length shifts all the bytes after it.
    tGolden g;
    g.W(3);
    g.Channel(0, "PUBLIC"), g.Channel(1, "RENDER"), g.Channel(2, "SOUND");
    g.W(1);   // one registered class besides cBaseClass
    // cBaseClass: 10 functions, 1 variable, name, 40 bytes, channel 0, no base.
    g.W(10), g.W(1), g.W(10), g.W(40), g.W(0), g.W(uint32_t(-1)), g.S("cBaseClass");
    g.Var("m_lifeTime", SCR_TYPE_FLOAT, 4, 0, {});
    // The position in this array serves as both hook number and index, so the order matters:
    // Update is 0, PauseFix is 9. A param of -1 means the hook takes none.
    const struct
    {
        const char* name;
        uint32_t latent;
        int param;
    } hooks[10] = {{"Update", 1, int(SCR_TYPE_FLOAT)}, {"Draw", 0, -1}, {"Begin", 0, -1}, {"End", 0, -1},
                   {"Pause", 1, int(SCR_TYPE_FLOAT)}, {"Init", 0, -1}, {"Spawn", 0, -1}, {"Precache", 0, -1},
                   {"WaitForTarget", 1, int(SCR_TYPE_INT)}, {"PauseFix", 1, int(SCR_TYPE_INT)}};
    for (int id = 0; id < 10; ++id)
    {
        std::vector<uint32_t> params;
        if (hooks[id].param >= 0)
            params.push_back(uint32_t(hooks[id].param));
        g.Fnc(hooks[id].name, SCR_TYPE_VOID, params, id, id, 0, hooks[id].latent);
    }
    // cExpOnly: its view size (44), its channel, base index 0.
    g.W(0), g.W(1), g.W(8), g.W(44), g.W(1), g.W(0), g.S("cExpOnly");
    g.Var("m_nCount", SCR_TYPE_INT, 40, 1, {});
    // F = 1 (GetInstance), V = 2 constants; the variables come first.
    g.W(1), g.W(2);
    // 1.5 is held as its float bits: exponent 127 and the top mantissa bit set give 0x3FC00000.
    g.Var("EXP_HALF", SCR_TYPE_FLOAT, 0, 0, {0x3FC00000u});
    g.Var("K", SCR_TYPE_INT, 1, 2, {5});
    g.Fnc("GetInstance", SCR_TYPE_VOID, {SCR_TYPE_INT, SCR_TYPE_OBJECT}, -1, 0, 0, 0);

    const std::string written = ReadBytes(ExportPath());
    EXPECT_EQ(written, g.bytes);
    // The compiler's and the loader's spelling finds it; no name holds a backslash.
    cFile* file = fileManager->Open("scripts/scripter.exp", 257);
    ASSERT_NE(file, nullptr);
    fileManager->Close(file);
    // Where a backslash is legal in a file name, an unconverted path would create one oddly named
    // file instead of a directory and a file; the walk catches that.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir))
        EXPECT_EQ(entry.path().filename().string().find('\\'), std::string::npos) << entry.path();

    g_pClassManager->DumpClasses();
    EXPECT_EQ(CountOf(LogText(), "Found replicator OK for class : cExpOnly\n"), 1);
}

TEST_F(ScriptStartup, WithoutTheSwitchNothingIsWritten)
{
    command_line->ReadFromString("game");
    InitScript();
    EXPECT_FALSE(std::filesystem::exists(ExportPath()));
    // Searches for the bare file name, so any log line that mentions the export counts, not just
    // the announcement.
    EXPECT_EQ(CountOf(LogText(), "Scripter.exp"), 0);
    // The export tables are built without the switch too; only the writing of the file depends on
    // it.
    EXPECT_NE(cExpOnly::m_replicator.m_pExportInf, nullptr);
    EXPECT_NE(cBaseClass::m_replicator.m_pExportInf, nullptr);
    EXPECT_EQ(cExpOnly::m_replicator.m_pExportInf->m_nFlags & SCR_EXPORT_ROOT, 0u);
    EXPECT_NE(cClassManager::m_repHash->Get("cExpOnly"), nullptr);
}

TEST_F(ScriptStartup, RestartKeepsTheTablesAndEmptiesTheObjects)
{
    InitScript();
    cExportInf* table = cExpOnly::m_replicator.m_pExportInf;
    ASSERT_NE(table, nullptr);
    table->m_nFlags |= SCR_EXPORT_BASED;   // what a project's import sets
    ASSERT_EQ(g_pClassManager->CreateInstance("cExpOnly", 0, nullptr), 0);
    // The handle is kept as a number because the object itself does not survive RestartScript, and
    // a pointer to it could not be used afterwards.
    const uint32_t handle = g_pClassManager->GetObjectA(0)->m_pObject->GetHandle();
    RestartScript();
    ASSERT_NE(g_pClassManager, nullptr);
    ASSERT_NE(g_pVM, nullptr);
    EXPECT_EQ(g_pVM->GetClassManager(), g_pClassManager);
    EXPECT_EQ(g_pClassManager->GetObjectCount(), 0);
    EXPECT_EQ(Space().Handles().Lookup(handle), nullptr);   // the old object is gone
    EXPECT_EQ(cExpOnly::m_replicator.m_pExportInf, table);
    // The result is 0 again, the index of the first object, because the new manager starts with an
    // empty list. The flag set above is not set a second time.
    EXPECT_EQ(g_pClassManager->CreateInstance("cExpOnly", 0, nullptr), 0);
}

TEST_F(ScriptStartup, DoneScriptAfterShutdownOnlyReleasesTheTables)
{
    InitScript();
    ScripterShutdown();
    EXPECT_EQ(g_pClassManager, nullptr);
    EXPECT_EQ(g_pVM, nullptr);
    // ScripterShutdown drops the manager and the VM but leaves the export tables; DoneScript then
    // has to cope with both globals already null and release the tables, the replicator list and
    // m_stFnc.
    EXPECT_NE(cExpOnly::m_replicator.m_pExportInf, nullptr);
    DoneScript();
    EXPECT_EQ(g_pClassManager, nullptr);
    EXPECT_EQ(g_pVM, nullptr);
    EXPECT_EQ(cClassManager::m_replicators, nullptr);
    EXPECT_EQ(cBaseClass::m_replicator.m_pExportInf, nullptr);
    EXPECT_EQ(cClassManager::m_stFnc, nullptr);
}

}   // namespace
