// xscdump: the text form of a compiled file, as golden text.
#include <cstring>

#include "io/mem_file.h"
#include "script/xsc_reader.h"
#include "test_script_support.h"
#include "xsc_dump.h"
#include "xsc_writer.h"

using ScriptDump = cScriptTest;

namespace {

// Each call builds a new module, so one test can patch its chunks without affecting another. There
// are no global functions, so GLFNC holds only a zero count: 8 header bytes plus 4, size 12.
cXscModule Small()
{
    cXscModule m;
    m.deps = {"base.scr"};
    m.imports = {tXscImport(1, "cBaseClass"), tXscImport(3, "Twice")};
    m.imports[0].objSize = 40;
    m.imports[0].flags = 1;
    // Four head instructions come before this code, so init lands on 4. The golden text lists the
    // backward jump as L4, and the table entries below use the same address.
    m.code.label("init").op(G0::ENTER).op(G0::PUSHSTR, 0).op(G0::JZ, "init").op(G0::LEAVE).op(G0::RET);
    tXscClass c("Hero");
    c.functions = {tXscFunction("Update", 1)};
    c.functions[0].params = {SCR_TYPE_FLOAT};
    c.variables = {tXscVariable("m_nLife")};
    tXscState s("Idle");
    s.functions = {tXscFunction()};
    // A ref of 0 or more makes the writer emit that single word, so the dump can only point at
    // class function 0 and prints no name or parameters.
    s.functions[0].ref = 0;
    s.table = {tXscEntry{4, 0, 0}};
    c.states = {s};
    c.table = {tXscEntry{4, 0, 0}, tXscEntry{-1, 1, -2}};
    c.hooks = {tXscEntry{-1, 1, -1}};
    m.classes = {c};
    m.strings = {"hi\n"};
    m.links = {tXscLink(-2, "Base")};
    return m;
}

// Chunk sizes include the 8 header bytes, and each offset is the sum of the sizes before it: COD
// starts at 393 and takes 8 + 4 + 9 * 8 = 84, so the file ends at 477. A longer name in Small()
// shifts the later offsets, and the 477 expected in the damaged-file test too.
const char* const kGolden =
    "chunk 1 INFO size 10 at 0\n"
    "  1 1\n"
    "chunk 9 DEP size 24 at 10\n"
    "  names 1\n"
    "    0 \"base.scr\"\n"
    "chunk 2 EXP size 83 at 34\n"
    "  entries 2 functions 1 variables 0\n"
    "    import kind 1 \"cBaseClass\" size 40 flags 0x1\n"
    "    import kind 3 \"Twice\" size 0 flags 0x0\n"
    "chunk 5 ID size 8 at 117\n"
    "chunk 3 GLFNC size 12 at 125\n"
    "  functions 0\n"
    "chunk 4 CLS size 209 at 137\n"
    "  classes 1\n"
    "    class \"Hero\" base \"\" size 8 basekind 1 native -1/0 flags 0x0\n"
    "      function \"Update\" slot 1 ret 0x7FFFFFD8 args 0 params 1 0x7FFFFFE9\n"
    "      variable \"m_nLife\" type 0x7FFFFFEA offset 8\n"
    "      state \"Idle\" type 0 slot 0 functions 1 table 1 hooks 0\n"
    "        function = class function 0\n"
    "        entry 0: 4 0 0\n"
    "      entry 0: 4 0 0\n"
    "      entry 1: -1 1 -2\n"
    "      hook 0: -1 1 -1\n"
    "chunk 6 STR size 19 at 346\n"
    "  strings 1\n"
    "    0 \"hi\\x0A\"\n"
    "chunk 10 LNK size 28 at 365\n"
    "  links 1\n"
    "    link -2 file 0 \"Base\"\n"
    "chunk 7 COD size 84 at 393\n"
    "  instructions 9\n"
    "0: 0/50 NOP\n"
    "1: 0/74 SRETSTOP\n"
    "2: 0/50 NOP\n"
    "3: 0/73 SRET\n"
    "L4:\n"
    "4: 0/51 ENTER\n"
    "5: 0/69 PUSHSTR 0\n"
    "6: 0/2 JZ L4\n"
    "7: 0/52 LEAVE\n"
    "8: 0/5 RET 0\n";

std::string Dump(const std::string& bytes, int* whole)
{
    cMemFile file;
    file.Open(bytes.data(), int64_t(bytes.size()));
    std::string text;
    *whole = XscDump(&file, text);
    return text;
}

}   // namespace

TEST_F(ScriptDump, SmallModuleAsGoldenText)
{
    int whole = 0;
    const std::string text = Dump(Small().Bytes(), &whole);
    EXPECT_EQ(whole, 1);
    EXPECT_EQ(text, kGolden);
    // The code lines are the assembler's own listing.
    EXPECT_NE(text.find(Small().code.Listing()), std::string::npos);
}

TEST_F(ScriptDump, DamagedFilesEndWithTheirFault)
{
    struct tCase
    {
        const char* what;
        std::string bytes;
        const char* last;
    };
    std::vector<tXscChunk> chunks = Small().Chunks();
    // The class count is the first payload word. The chunk keeps its true size, so the dump runs
    // out of bytes while it still expects classes.
    XscPatch32(XscFind(chunks, SCRCHUNK_CLS).payload, 0, 0x7FFFFFFF);
    const std::string cutHeader = Small().Bytes() + "JQ\x07";
    std::vector<tXscChunk> extra = Small().Chunks();
    extra.push_back(tXscChunk{SCRCHUNK_FILEINFO, std::string(4, 0)});
    // The last case completes the three header bytes of cutHeader with version 1 and size 64, with
    // no payload behind them. The explicit length 5 is needed because the literal contains zero
    // bytes.
    const tCase cases[] = {
        {"count past the chunk", XscJoin(chunks), "! the chunk ends inside a record\n"},
        {"cut header", cutHeader, "! the file ends inside a chunk header at 477\n"},
        {"size past the file", cutHeader + std::string("\x01\x40\0\0\0", 5), "! chunk size 64 does not fit the file\n"},
    };
    for (const tCase& c : cases)
    {
        int whole = 1;
        const std::string text = Dump(c.bytes, &whole);
        EXPECT_EQ(whole, 0) << c.what;
        // On a text shorter than the expected ending, the unsigned subtraction below would wrap
        // and substr would throw.
        ASSERT_GE(text.size(), strlen(c.last)) << c.what;
        EXPECT_EQ(text.substr(text.size() - strlen(c.last)), c.last) << c.what << "\n" << text;
    }
    // An id the loader refuses is shown and passed over by its size.
    int whole = 0;
    const std::string text = Dump(XscJoin(extra), &whole);
    EXPECT_EQ(whole, 1);
    EXPECT_NE(text.find("chunk 11 FILEINFO size 12 at 477\n  4 bytes not read\n"), std::string::npos) << text;
}
