// Project loading: modules appended and relocated, the chunk loop and its
// mask, loading by name, keys, failed loads and retries, unloading.
#include <filesystem>
#include <fstream>

#include "byte_builder.h"
#include "io/file_manager.h"
#include "script/script_tables.h"
#include "script/str_hash.h"
#include "script_export_writer.h"
#include "test_script_load.h"

using ScriptLoad = cLoadTest;

namespace {

// Module 1: the head, class A, the global function Helper, two strings.
cXscModule FirstModule()
{
    cXscModule m;
    m.code.label("a_init").op(G0::ENTER).op(G0::LEAVE).op(G0::RET);
    m.code.label("helper").op(G0::ENTER).op(G0::PUSHSTR, 1).op(G0::LEAVE).op(G0::RET);
    tXscClass a;
    a.name = "A";
    a.functions = {tXscFunction{"Run", 1}};
    a.table = {Own(m.code.at("a_init")), Own(m.code.at("helper"))};
    m.classes = {a};
    m.globals = {tXscFunction{"Helper", m.code.at("helper")}};
    m.strings = {"first", "one"};
    m.links = {};
    return m;
}

// Module 2 (no head): jumps, strings, two classes and a call of Helper.
cXscModule SecondModule()
{
    cXscModule m(false);
    m.code.label("start").op(G0::JMP, "skip").op(G0::PUSHSTR, 2);
    m.code.label("skip").op(G0::PUSHK, 1).op(G0::CALLG2, uint32_t(-1)).op(G0::NEWOL, 0).op(G0::JZ, "start");
    m.code.op(G0::RET);
    for (const char* name : {"B", "C"})
    {
        tXscClass c;
        c.name = name;
        c.table = {Own(m.code.at("skip"))};
        m.classes.push_back(c);
    }
    m.strings = {"second", "two", "three"};
    m.links = {tXscLink{-1, "Helper", 1}};
    return m;
}

}   // namespace

TEST_F(ScriptLoad, SecondModuleOfAFileIsRelocatedAndLinkedToTheFirst)
{
    const cXscModule first = FirstModule(), second = SecondModule();
    ASSERT_EQ(Load(first.Bytes() + second.Bytes()), 1) << LogText();
    const int base = first.code.here();
    ASSERT_EQ(m_vm->GetCodeLen(), base + second.code.here());
    ASSERT_EQ(m_vm->GetNrClasses(), 3);

    // The fixed head, then module 1 as written.
    EXPECT_TRUE((tScrOp{Code(1).m_nGroup, Code(1).m_nOp} == G0::SRETSTOP));
    EXPECT_EQ(Code(first.code.at("helper") + 1).m_nOperand, 1u);   // PUSHSTR 1 of module 1
    EXPECT_EQ(String(1), "one");

    // Module 2: jumps land in module 2, strings and classes are its own.
    EXPECT_EQ(Code(base).m_nOperand, uint32_t(base + second.code.at("skip")));               // JMP skip
    EXPECT_EQ(Code(base + 1).m_nOperand, 4u);                                                // PUSHSTR 2 -> 2 + 2
    EXPECT_EQ(String(4), "three");
    EXPECT_EQ(Code(base + 2).m_nOperand, 2u);                                                // PUSHK 1 -> class C
    EXPECT_STREQ(m_vm->GetClass(2)->m_szName, "C");
    EXPECT_EQ(Code(base + 4).m_nOperand, 1u);                                                // NEWOL 0 -> class B
    EXPECT_EQ(Code(base + 5).m_nOperand, uint32_t(base + second.code.at("start")));          // JZ start
    EXPECT_EQ(Class("B")->m_pTable[0].m_nAddress, base + second.code.at("skip"));

    // The call into module 1 is linked to Helper's code.
    EXPECT_EQ(Code(base + 3).m_nOperand, uint32_t(first.code.at("helper")));
    ASSERT_EQ(m_vm->GetNrGlFncs(), 1);
    EXPECT_EQ(m_vm->GetGlFnc(0)->m_nSlot, first.code.at("helper"));
    EXPECT_EQ(m_vm->GetLinks(), nullptr);   // the records are gone with the link pass
    EXPECT_EQ(m_vm->GetStrTable()->GetCount(), 5);
    EXPECT_EQ(String(0), "first");
}

TEST_F(ScriptLoad, ChunkLoopEndsAtTheFileEndAndSkipsByMask)
{
    // An empty file: the chunk loop loads nothing, the smart loader cannot
    // read a signature.
    EXPECT_EQ(Chunks(""), 1);
    cMemFile* empty = snew<cMemFile>();
    EXPECT_EQ(m_vm->SmartLoadPrj(empty, SCR_LOAD_MASK), 0);

    // A file that ends right after a code chunk.
    cXscModule m;
    m.strings = {"kept"};
    m.deps = {"other.scr"};
    EXPECT_EQ(Chunks(m.Bytes()), 1);
    EXPECT_EQ(m_vm->GetStrTable()->GetCount(), 1);
    EXPECT_STREQ(m_vm->GetDepTable()->GetName(0), "other.scr");
    m_vm->UnloadAll();

    // Chunks whose bit is clear are skipped by their size.
    EXPECT_EQ(Chunks(m.Bytes(), SCR_LOAD_MASK & ~SCR_MASK_STR & ~SCR_MASK_DEP), 1);
    EXPECT_EQ(m_vm->GetStrTable(), nullptr);
    EXPECT_EQ(m_vm->GetDepTable(), nullptr);
    EXPECT_EQ(m_vm->GetCodeLen(), 4);
}

TEST_F(ScriptLoad, ClassInformationAndIdentifierChunks)
{
    cXscModule m;
    std::vector<tXscChunk> chunks = m.Chunks();
    chunks.insert(chunks.begin() + 1, tXscChunk{SCRCHUNK_CLSINF, std::string("\1\0\0\0\1\0\0\0X", 9)});
    const std::string withInfo = XscJoin(chunks);
    EXPECT_EQ(Chunks(withInfo), 1);                                      // skipped under the usual mask
    EXPECT_EQ(Chunks(withInfo, SCR_LOAD_MASK | SCR_MASK_CLSINF), 0);     // read without a file name: refused

    // The identifier chunk reads nothing: its payload is read as the next
    // chunk header.
    chunks = m.Chunks();
    XscFind(chunks, SCRCHUNK_ID).payload = XscJoin({tXscChunk{SCRCHUNK_INFO, "\1\1"}});
    EXPECT_EQ(Chunks(XscJoin(chunks)), 1);
    XscFind(chunks, SCRCHUNK_ID).payload = XscJoin({tXscChunk{SCRCHUNK_FILEINFO, "\0\0\0\0"}});
    EXPECT_EQ(Chunks(XscJoin(chunks)), 0);
    EXPECT_EQ(CountOf(LogText(), "Unknown CHUNK !: 11\n"), 1);
    EXPECT_EQ(Chunks(XscJoin(chunks), SCR_LOAD_MASK & ~SCR_MASK_ID), 1);   // skipped whole
}

TEST_F(ScriptLoad, ProjectKeys)
{
    struct tCase
    {
        const char* name;
        const char* key;
    };
    const tCase cases[] = {
        {"scripts\\Game\\Main.xsc", "SCRIPTS/GAME/MAIN"},
        {"main", "main"},              // no extension: as it is
        {".hidden", ".hidden"},        // only a leading dot
        {"a.b.c", "A.B"},              // up to the last dot
        {"dir.v2/name", "DIR"},        // the last dot may lie in a folder
    };
    for (const tCase& c : cases)
    {
        char key[64];
        m_vm->TestForDuplicates(c.name, key, nullptr);
        EXPECT_STREQ(key, c.key) << c.name;
    }
    EXPECT_NE(m_vm->GetHash(), nullptr);   // made by the first test
}

TEST_F(ScriptLoad, ProjectsByNameLoadOnceAndFailedLoadsCanBeRetried)
{
    // Direct mode: files written during the test are found.
    InitPakFileManager(".zip", 1);
    fileManager->AddHomeDirectory(m_dir.c_str(), 0);
    std::filesystem::create_directories(m_dir + "/scripts");
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(m_dir + "/" + name, std::ios::binary) << bytes;
    };
    cXscModule good;
    good.strings = {"loaded"};
    std::vector<tXscChunk> chunks = good.Chunks();
    XscFind(chunks, SCRCHUNK_STR).payload.resize(6);   // cut inside the string
    write("game.xsc", XscJoin(chunks));

    // A damaged file fails loudly, leaves nothing behind and is not
    // registered: the retry reads the mended file.
    EXPECT_EQ(Outcome([&] { return m_vm->SmartLoadPrj("Game.scr", SCR_LOAD_MASK); }), -1);
    EXPECT_EQ(CountOf(LogText(), "Could not load the project!\n"), 1);
    EXPECT_EQ(m_vm->GetCodeLen(), 0);
    EXPECT_EQ(m_vm->GetStrTable() ? m_vm->GetStrTable()->GetCount() : 0, 0);
    write("game.xsc", good.Bytes());
    EXPECT_EQ(m_vm->SmartLoadPrj("Game.scr", SCR_LOAD_MASK), 1);
    EXPECT_EQ(m_vm->GetCodeLen(), 4);

    // Loaded once: the same key (case, slashes) does not read again.
    write("game.xsc", "");
    EXPECT_EQ(m_vm->SmartLoadPrj("GAME.other", SCR_LOAD_MASK), 1);
    EXPECT_EQ(m_vm->LoadPrj("game.xsc", SCR_LOAD_MASK), 1);
    EXPECT_EQ(m_vm->GetCodeLen(), 4);
    EXPECT_EQ(String(0), "loaded");

    // LoadPrj by name: a file that is missing gives 0; one that loads is
    // registered (and not linked).
    EXPECT_EQ(m_vm->LoadPrj("absent.xsc", SCR_LOAD_MASK), 0);
    write("extra.bin", cXscModule(false).Bytes());
    EXPECT_EQ(m_vm->LoadPrj("extra.bin", SCR_LOAD_MASK), 1);
    EXPECT_NE(m_vm->GetHash()->Get("EXTRA"), nullptr);

    // Without a compiled file the name is compiled as source, which needs
    // the export file; then the project file ".spj".
    EXPECT_EQ(Outcome([&] { return m_vm->SmartLoadPrj("level.scr", SCR_LOAD_MASK); }), -1);
    EXPECT_EQ(CountOf(LogText(), "Could not open script EXPort file!\n"), 1);
    // A damaged export file cannot be compiled against either.
    write("scripts/scripter.exp", "export");
    EXPECT_EQ(Outcome([&] { return m_vm->SmartLoadPrj("level.scr", SCR_LOAD_MASK); }), -1);
    EXPECT_EQ(CountOf(LogText(), "Could not open script EXPort file!\n"), 2);
    write("scripts/scripter.exp", ScrTestExportModule().Bytes());
    EXPECT_EQ(m_vm->SmartLoadPrj("level.scr", SCR_LOAD_MASK), 0);   // nothing to open
    write("level.spj", cXscModule(false).Bytes());
    EXPECT_EQ(m_vm->SmartLoadPrj("level.scr", SCR_LOAD_MASK), 1);
    write("intro.scr", "class Intro { }");
    EXPECT_EQ(Outcome([&] { return m_vm->SmartLoadPrj("intro.scr", SCR_LOAD_MASK); }), -1);
    EXPECT_EQ(CountOf(LogText(), "Could not compile main project!\n"), 1);
    EXPECT_EQ(Outcome([&] { return m_vm->ParseBuffer("int x;", 6); }), -1);
    EXPECT_EQ(CountOf(LogText(), "Could not compile file!\n"), 1);
    EXPECT_EQ(m_vm->ParseBuffer(nullptr, 0), 0);
    EXPECT_EQ(m_vm->SmartLoadPrj("", SCR_LOAD_MASK), 0);
    EXPECT_EQ(m_vm->SmartLoadPrj(static_cast<const char*>(nullptr), SCR_LOAD_MASK), 0);
    DonePakFileManager();
}

TEST_F(ScriptLoad, FailedLoadLeavesTheTablesAsTheyWere)
{
    cXscModule kept = FirstModule();
    ASSERT_EQ(Load(kept.Bytes(), "kept"), 1);
    const int code = m_vm->GetCodeLen(), strings = m_vm->GetStrTable()->GetCount();
    const uint32_t constants = ScriptSpace::Get().ConstantsTop();

    // A second project whose last module is cut after its classes, strings
    // and code were appended by the modules before it.
    cXscModule one(false), two(false);
    one.classes = {tXscClass{"Lost"}};
    one.classes[0].table = {Own(0)};
    one.code.op(G0::RET);
    one.strings = {"lost"};
    one.globals = {tXscFunction{"Gone", 0}};
    std::string bytes = one.Bytes() + two.Bytes();
    bytes.resize(bytes.size() - 3);
    EXPECT_EQ(Load(bytes, "broken"), -1);
    EXPECT_EQ(m_vm->GetNrClasses(), 1);
    EXPECT_EQ(m_vm->GetClassID("Lost"), -1);
    EXPECT_EQ(m_vm->GetNrGlFncs(), 1);
    EXPECT_EQ(m_vm->GetCodeLen(), code);
    EXPECT_EQ(m_vm->GetStrTable()->GetCount(), strings);
    EXPECT_EQ(ScriptSpace::Get().ConstantsTop(), constants);
    EXPECT_EQ(m_vm->GetHash()->Get("broken"), nullptr);

    // The same project whole loads after it, at the same positions.
    EXPECT_EQ(Load(one.Bytes() + two.Bytes(), "broken"), 1);
    EXPECT_EQ(m_vm->GetClassID("Lost"), 1);
    EXPECT_EQ(m_vm->GetClass(1)->m_pTable[0].m_nAddress, code);
    EXPECT_EQ(String(strings), "lost");

    // Unloading forgets everything, the arena's constants included.
    m_vm->UnloadAll();
    EXPECT_EQ(m_vm->GetNrClasses(), 0);
    EXPECT_EQ(m_vm->GetNrGlFncs(), 0);
    EXPECT_EQ(m_vm->GetCodeLen(), 0);
    EXPECT_EQ(m_vm->GetStrTable(), nullptr);
    EXPECT_EQ(m_vm->GetHash(), nullptr);
    EXPECT_EQ(ScriptSpace::Get().ConstantsTop(), uint32_t(SCRIPT_CONST_LOW));
    EXPECT_NE(m_vm->GetCurrentState(), nullptr);
    EXPECT_EQ(Load(kept.Bytes(), "kept"), 1);
    EXPECT_EQ(m_vm->GetCodeLen(), code);
}

namespace {

// The class-information reader, which only a caller with a file name reaches.
struct cInfoMachine : cVMachine
{
    cInfoMachine() : cVMachine(128, 128) {}
    int Read(const std::string& payload, const char* fileName)
    {
        cMemFile file;
        file.Open(payload.data(), int64_t(payload.size()));
        cXscReader in(&file, int64_t(payload.size()));
        return LoadClsInf(in, fileName);
    }
};

}   // namespace

TEST_F(ScriptLoad, ClassInformationFilesClassesByScriptFile)
{
    cInfoMachine machine;
    cByteBuilder names;
    names.Le32(3).Le32(4).Le32(4).Le32(4).Raw("Hero").Raw("Ogre").Raw("Hero");
    EXPECT_EQ(machine.Read(names.Bytes(), "Units.xsc"), 1);
    EXPECT_EQ(CountOf(LogText(), "Class allready defined : Hero!\n"), 1);
    EXPECT_EQ(machine.Read(names.Bytes(), "units.scr"), 1);   // the same file, any case or extension
    EXPECT_EQ(CountOf(LogText(), "Script file allready registered : units!\n"), 1);
    EXPECT_EQ(machine.Read(names.Bytes().substr(0, 10), "Other.xsc"), 0);   // names cut
    EXPECT_EQ(machine.Read(names.Bytes(), nullptr), 0);
}
