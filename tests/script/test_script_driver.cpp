// The compiler driver and the ".xsc" writers: the project loop (each file
// once, includes followed, failures stopping it), output names, the chunk
// layout of the modules on disk and in memory, and broken project files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/debug_system.h"
#include "io/file_manager.h"
#include "io/mem_file.h"
#include "log_fixture.h"
#include "script/compiler/scr_lexer.h"
#include "script/compiler/tree_nod.h"
#include "script/file_info.h"
#include "script/mem_scaner.h"
#include "script/scr_scaner.h"
#include "script_export_writer.h"

namespace {

// Puts four bytes together with the lowest first, so 0C 00 00 00 gives 12. The cast through
// uint8_t keeps a byte of 0x80 or more from sign-extending into the higher bits. There is no range
// check: the caller makes sure four bytes are left at that offset.
uint32_t Word(const std::string& bytes, size_t at)
{
    uint32_t w = 0;
    for (int b = 0; b < 4; ++b)
        w |= uint32_t(uint8_t(bytes[at + b])) << (8 * b);
    return w;
}

// One step of Walk: id is the third header byte, or -1 for a bad header, size includes the 8
// header bytes, and at is the offset of the header in the whole image.
struct tChunkAt
{
    int id;
    uint32_t size;
    size_t at;
};

// The chunks of bytes, skipping by their sizes; a bad header ends the walk
// with id -1.
std::vector<tChunkAt> Walk(const std::string& bytes)
{
    std::vector<tChunkAt> chunks;
    size_t at = 0;
    while (at < bytes.size())
    {
        // Eight bytes must be left before Word may read the size at offset 4.
        if (at + 8 > bytes.size() || bytes[at] != 'J' || bytes[at + 1] != 'Q')
        {
            chunks.push_back({-1, 0, at});
            break;
        }
        const uint32_t size = Word(bytes, at + 4);
        chunks.push_back({uint8_t(bytes[at + 2]), size, at});
        // A size of 0 would keep the walk at the same place for ever. The chunk is already in the
        // list here, so a bad size leaves two entries, its own and the -1, and a comparison with
        // kModuleOrder fails.
        if (size < 8 || at + size > bytes.size())
        {
            chunks.push_back({-1, 0, at});
            break;
        }
        at += size;
    }
    return chunks;
}

// The copy is made by length because a module holds zero bytes. A record without a memory file
// gives an empty string, for which Walk returns no chunks.
std::string Image(const cFileInfo* info)
{
    cMemFile* file = info->m_pMemFile;
    if (!file)
        return "";
    return std::string(static_cast<const char*>(file->GetData()), size_t(file->GetSize()));
}

class ScriptDriver : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        InitPakFileManager(".zip", 1);
        // With the test folder as a home directory, the tests can name files relative to it. The
        // export file is written below because the Init of each compiler reads it.
        fileManager->AddHomeDirectory(m_dir.c_str(), 0);
        std::filesystem::create_directories(m_dir + "/scripts");
        Write("scripts/scripter.exp", ScrTestExportModule().Bytes());
    }
    void TearDown() override
    {
        // A test may have deleted the compiler and reset the pointer itself; deleting null does
        // nothing.
        delete m_pMem;
        m_pMem = nullptr;
        cLogTest::TearDown();
    }
    void Write(const std::string& name, const std::string& text)
    {
        std::filesystem::path path(m_dir + "/" + name);
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a compile opens it. Binary mode keeps "\r\n" and NUL bytes just as the test gave them.
        std::ofstream(path, std::ios::binary) << text;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_dir + "/" + name); }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_dir + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Returns the log text added since the last call and moves the mark to the end, so each piece
    // is given once. The min keeps substr from throwing when the log is shorter than the mark.
    std::string Since()
    {
        const std::string all = LogText();
        const std::string part = all.substr(std::min(m_nSeen, all.size()));
        m_nSeen = all.size();
        return part;
    }

    // Made on first use and then kept, so the file records can still be read after a compile. A
    // test that wants a fresh compiler deletes m_pMem and sets it to null. Init is checked with
    // EXPECT because ASSERT needs a function that returns void.
    cScrMemScaner& Mem()
    {
        if (!m_pMem)
        {
            m_pMem = new cScrMemScaner();
            EXPECT_EQ(m_pMem->Init("scripts/scripter.exp"), 1);
        }
        return *m_pMem;
    }
    // The memory compiler over a project file's text.
    int CompileMemProject(const std::string& project)
    {
        Write("p.spj", project);
        // Drops what was logged so far, so the caller's next Since() starts with this compile.
        Since();
        return Mem().CompileProject(fileManager->Open("p.spj", 257));
    }
    // The names of the compiled file records.
    std::vector<std::string> Records()
    {
        std::vector<std::string> names;
        const cList<cFileInfo*>* files = Mem().GetFiles();
        // A null list counts as no records.
        for (int i = 0; files && i < files->GetCount(); ++i)
            names.push_back((*files)[i]->m_szName);
        return names;
    }

    cScrMemScaner* m_pMem = nullptr;
    size_t m_nSeen = 0;
};

// The chunk ids in the order they stand in a module, which is not numeric. The tests pick chunks
// by position, not by id: chunks[5] is the class chunk with id 4, chunks[6] the strings with id 6
// and chunks[7] the links with id 10.
const std::vector<int> kModuleOrder = {1, 9, 2, 5, 3, 4, 6, 10, 7};

std::vector<int> Ids(const std::vector<tChunkAt>& chunks)
{
    std::vector<int> ids;
    for (const tChunkAt& c : chunks)
        ids.push_back(c.id);
    return ids;
}

TEST_F(ScriptDriver, OneFileWithoutClassesWritesNineChunks)
{
    Write("a.scr", "int F() { return 1; }\n");
    ASSERT_EQ(CompileMemProject("a.scr\n"), 1) << Since();
    ASSERT_EQ(Records(), std::vector<std::string>{"a"});
    const std::string image = Image((*Mem().GetFiles())[0]);
    const std::vector<tChunkAt> chunks = Walk(image);
    ASSERT_EQ(Ids(chunks), kModuleOrder);
    // Sizes include the 8-byte header: INFO has 2 bytes of content, and a chunk that holds just a
    // zero count has 4, which makes 12.
    EXPECT_EQ(chunks[0].size, 10u);   // INFO
    EXPECT_EQ(chunks[1].size, 12u);   // DEP, count 0
    EXPECT_EQ(chunks[3].size, 8u);    // ID
    EXPECT_EQ(chunks[5].size, 12u);   // CLS, count 0
    EXPECT_EQ(chunks[7].size, 12u);   // LNK, count 0
    EXPECT_EQ(chunks[8].at + chunks[8].size, image.size());
    EXPECT_EQ(image.substr(8, 2), std::string("\1\1", 2));
}

TEST_F(ScriptDriver, FileAndMemoryOutputAreTheSameBytes)
{
    Write("a.scr", "include \"b.scr\"\nclass A extends cBaseClass { string s; void Update(float t) { s = \"\"; B(); } }\n");
    Write("b.scr", "void B() { }\n");
    // The project names a.txt while the source on disk is a.scr: the compiler puts its own
    // extension in place of the listed one.
    Write("proj.spj", "a.txt\n");
    {
        cScrScaner compiler;
        ASSERT_EQ(compiler.Init("scripts/scripter.exp"), 1);
        ASSERT_EQ(compiler.CompileProject("proj.spj"), 1) << Since();
        // The per-compile state is gone, the records stay.
        EXPECT_EQ(compiler.m_pRoot, nullptr);
        EXPECT_EQ(compiler.GetFiles()->GetCount(), 2);
    }
    // The output is named after the project, not after its first source.
    ASSERT_TRUE(Exists("proj.xsc"));
    const std::string disk = Read("proj.xsc");
    ASSERT_EQ(CompileMemProject("a.txt\n"), 1) << Since();
    ASSERT_EQ(Records(), (std::vector<std::string>{"a", "b"}));
    const std::string a = Image((*Mem().GetFiles())[0]), b = Image((*Mem().GetFiles())[1]);
    // The disk file is the modules one after the other in record order, with nothing between them.
    EXPECT_EQ(disk, a + b);
    // Both modules carry the same imported names.
    const std::vector<tChunkAt> ca = Walk(a), cb = Walk(b);
    ASSERT_EQ(Ids(ca), kModuleOrder);
    ASSERT_EQ(Ids(cb), kModuleOrder);
    EXPECT_EQ(a.substr(ca[2].at, ca[2].size), b.substr(cb[2].at, cb[2].size));
    // a depends on b by the name the include gave.
    EXPECT_EQ(a.substr(ca[1].at + 8, 4 + 4 + 5), std::string("\1\0\0\0\5\0\0\0b.scr", 13));
    // a's strings: the included name, then the empty constant (length 0).
    EXPECT_EQ(a.substr(ca[6].at + 8, 17), std::string("\2\0\0\0\5\0\0\0\0\0\0\0b.scr", 17));
    // The 17 content bytes are the count (4), two lengths (4 each) and the five characters of the
    // name; the empty constant adds a length but no character.
    EXPECT_EQ(ca[6].size, 8u + 17u);
    // The call to b's global is an external link of a.
    EXPECT_GT(ca[7].size, 12u);
    EXPECT_EQ(cb[7].size, 12u);
}

TEST_F(ScriptDriver, ProjectLoopParsesEachFileOnce)
{
    struct tCase
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string project;
        int result;
        std::vector<std::string> records;
        // An empty text is found in any log, so cases that leave it empty check just the result
        // and the records.
        std::string logged;
    };
    // A source that fails still has its record, but the ones listed after it have none, and a name
    // refused for its length gets no record at all. With ".scr" added, 251 characters make 255 and
    // are taken, while 252 make 256 and are refused.
    const tCase cases[] = {
        {"listed twice and mutual includes", {{"a.scr", "include \"b.scr\"\nvoid A() { }\n"},
                                              {"b.scr", "include \"a.scr\"\nvoid B() { }\n"}},
         "a.scr\nb.scr\r\na.scr\n", 1, {"a", "b"}, ""},
        {"include in last position is followed", {{"a.scr", "void A() { }\ninclude \"b.scr\"\n"}, {"b.scr", "void B() { }\n"}},
         "a.scr\n", 1, {"a", "b"}, ""},
        {"a source of includes alone", {{"a.scr", "include \"b.scr\"\n"}, {"b.scr", "void B() { }\n"}},
         "a.scr\n", 1, {"a", "b"}, ""},
        {"extension and folder", {{"Dir/Name.scr", "void N() { }\n"}}, "Dir\\Name.txt\n", 1, {"Dir\\Name"}, ""},
        {"missing source stops the project", {{"a.scr", "void A() { }\n"}}, "zz.scr\na.scr\n", 0, {"zz"},
         "ERROR: File not found while compiling: zz.scr\n"},
        {"include of a missing name", {{"a.scr", "include \"nope.scr\"\nvoid A() { }\n"}}, "a.scr\n", 0,
         {"a", "nope"}, "ERROR: File not found while compiling: nope.scr\n"},
        {"syntax error stops it", {{"a.scr", "void A( { }\n"}, {"b.scr", "void B() { }\n"}}, "a.scr\nb.scr\n", 0,
         {"a"}, "Error(s) compiling ...\n"},
        {"empty project", {}, "", 0, {}, "Error(s) compiling ...\n"},
        {"only empty lines", {}, "\n\r\n\n", 0, {}, "Error(s) compiling ...\n"},
        {"a NUL byte ends a line", {{"a.scr", "void A() { }\n"}}, std::string("a.scr\0junk\n", 11), 0,
         {"a", "junk"}, "File not found while compiling: junk.scr"},
        {"a 5000-character line", {}, std::string(5000, 'x') + "\n", 0, {}, "Source name too long"},
        // The longest name the compiler takes is looked for whole, with its
        // extension (the file manager finds none that long); one longer is
        // refused, never cut.
        {"a 251-character name", {}, std::string(251, 'n') + ".scr\n", 0, {std::string(251, 'n')},
         "File not found while compiling: " + std::string(251, 'n') + ".scr\n"},
        {"a 252-character name", {}, std::string(252, 'n') + ".scr\n", 0, {}, "Source name too long"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh compiler for each case, so Records() cannot show files of the case before.
        delete m_pMem;
        m_pMem = nullptr;
        for (const auto& file : c.files)
            Write(file.first, file.second);
        EXPECT_EQ(CompileMemProject(c.project), c.result);
        const std::string log = Since();
        EXPECT_EQ(Records(), c.records) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        // The sources go away again, so a later case cannot pick up a leftover file.
        for (const auto& file : c.files)
            std::filesystem::remove(m_dir + "/" + file.first);
    }
}

TEST_F(ScriptDriver, BufferTextIsModuleZeroOfItsOwn)
{
    Write("b.scr", "void B() { }\n");
    Write("c.scr", "string C() { return \"c\"; }\n");
    const std::string text = "include \"b.scr\"\ninclude \"c.scr\"\nstring T() { B(); return \"t\" + C(); }\n";
    ASSERT_EQ(Mem().CompileBuffer(text.data(), int(text.size())), 1) << Since();
    // The text itself is the first record, under the name "buffer"; its includes follow in the
    // order they are written.
    ASSERT_EQ(Records(), (std::vector<std::string>{"buffer", "b", "c"}));
    // The text's own string constants are in its own module.
    const std::string image = Image((*Mem().GetFiles())[0]);
    const std::vector<tChunkAt> chunks = Walk(image);
    ASSERT_EQ(Ids(chunks), kModuleOrder);
    // Count 3, lengths 5, 5 and 1, then 11 characters without separators: 4 + 12 + 11 = 27 bytes.
    // The constant "c" is not among them, as it belongs to the module of c.scr.
    EXPECT_EQ(image.substr(chunks[6].at + 8, 27),
              std::string("\3\0\0\0\5\0\0\0\5\0\0\0\1\0\0\0b.scrc.scrt", 27));

    delete m_pMem;
    m_pMem = nullptr;
    const std::string broken = "include \"b.scr\"\nvoid T( {\n";
    EXPECT_EQ(Mem().CompileBuffer(broken.data(), int(broken.size())), 0);
    // A failed project keeps the record of the source that failed; a failed buffer compile leaves
    // none.
    EXPECT_TRUE(Records().empty());
}

TEST_F(ScriptDriver, ModuleOutgrowingItsEstimate)
{
    // Long string constants and few instructions: far over count x 8 + 75.
    std::string source = "string S() { string s; ";
    // The letters repeat after 26 rounds, so even if equal constants were stored once, 26 x 200 =
    // 5200 characters would remain.
    for (int i = 0; i < 40; ++i)
        source += "s = \"" + std::string(200, char('a' + i % 26)) + "\"; ";
    source += "return s; }\n";
    ASSERT_EQ(Mem().CompileBuffer(source.data(), int(source.size())), 1) << Since();
    const cFileInfo* info = (*Mem().GetFiles())[0];
    const std::string image = Image(info);
    // Shows that the module really is larger than the estimate; without this the checks below
    // could pass without the buffer having to grow.
    EXPECT_GT(image.size(), size_t(info->m_nCodeCount) * 8 + 75);
    const std::vector<tChunkAt> chunks = Walk(image);
    ASSERT_EQ(Ids(chunks), kModuleOrder);
    EXPECT_EQ(chunks.back().at + chunks.back().size, image.size());
}

// A compiler whose code writer fails after the other chunks were written.
class cFailingSave : public cScrScaner
{
public:
    // The 0 reports a failed write, which CompileProject has to pass on as its own 0 after
    // removing the output file.
    int SaveCod(FILE* stream, cFileInfo* info) override
    {
        (void)stream;
        (void)info;
        return 0;
    }
};

TEST_F(ScriptDriver, OutputNamesAndNoPartialFile)
{
    Write("Levels/A.scr", "void A() { }\n");
    Write("Levels/A.spj", "Levels\\A.scr\n");
    {
        cScrScaner compiler;
        ASSERT_EQ(compiler.Init("scripts/scripter.exp"), 1);
        ASSERT_EQ(compiler.CompileProject("Levels\\A.spj"), 1) << Since();
    }
    EXPECT_TRUE(Exists("Levels/A.xsc"));
    // Removed so that the next Exists check proves a new write and not this one.
    std::filesystem::remove(m_dir + "/Levels/A.xsc");

    // Called with an open file: the first source's base name, from the
    // working folder.
    const std::filesystem::path before = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is saved above and put back at the
    // end for the tests that follow.
    std::filesystem::current_path(m_dir);
    {
        cScrScaner compiler;
        ASSERT_EQ(compiler.Init("scripts/scripter.exp"), 1);
        ASSERT_EQ(compiler.CompileProject(fileManager->Open("Levels\\A.spj", 257)), 1) << Since();
    }
    EXPECT_TRUE(Exists("Levels/A.xsc"));
    // A good file left here would be taken for a partial one by the last check of the test.
    std::filesystem::remove(m_dir + "/Levels/A.xsc");
    {
        cFailingSave compiler;
        ASSERT_EQ(compiler.Init("scripts/scripter.exp"), 1);
        EXPECT_EQ(compiler.CompileProject("Levels\\A.spj"), 0);
        EXPECT_NE(Since().find("Error(s) saving ...\n"), std::string::npos);
    }
    std::filesystem::current_path(before);
    EXPECT_FALSE(Exists("Levels/A.xsc"));
}

TEST_F(ScriptDriver, CompilesLeaveNoTrackedMemoryBehind)
{
    Write("b.scr", "string Pick(int n) { if (n % 2 == 0) return \"even\"; return \"odd\"; }\n");
    Write("p.spj", "b.scr\n");
    const std::string text = "include \"b.scr\"\nclass W extends cBaseClass { void Update(float t) { Pick(1); } }\n";
    cDebugSystem::m_bInited = 1;
    leXlex_destroy();   // what an earlier compile in this process left of the scanner
    // Taken after the scanner is destroyed; memory freed later would otherwise pull the count
    // below this baseline.
    const int before = cDebugSystem::m_nAllocated;
    // Each round runs a good project, a good buffer and a broken buffer. The inner blocks destroy
    // each compiler before the counts are read.
    for (int round = 0; round < 2; ++round)
    {
        {
            cScrMemScaner compiler;
            ASSERT_EQ(compiler.Init("scripts/scripter.exp"), 1);
            EXPECT_EQ(compiler.CompileProject(fileManager->Open("p.spj", 257)), 1);
        }
        {
            cScrMemScaner compiler;
            ASSERT_EQ(compiler.Init("scripts/scripter.exp"), 1);
            EXPECT_EQ(compiler.CompileBuffer(text.data(), int(text.size())), 1);
        }
        {
            cScrMemScaner compiler;
            ASSERT_EQ(compiler.Init("scripts/scripter.exp"), 1);
            EXPECT_EQ(compiler.CompileBuffer("class {", 7), 0);
        }
        // The scanner's memory is not released with the compilers, so it has to be freed before
        // the node and memory counts are compared.
        leXlex_destroy();
        EXPECT_EQ(cTreeNod::LiveNodes(), 0);   // the syntax error's partial trees too
    }
    EXPECT_EQ(cDebugSystem::m_nAllocated, before);
}

}   // namespace
