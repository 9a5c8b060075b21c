// Damaged projects: the verifier's operand and table checks, a corpus of
// broken files, and a fixed-seed mutation run over assembler-written
// files. Every input loads, or fails with its logged message (0) or the
// loaders' fatal message, leaving the tables as they were.
#include <functional>
#include <random>

#include "io/mem_file.h"
#include "script/script_tables.h"
#include "test_script_load.h"
#include "xsc_dump.h"

using ScriptVerify = cLoadTest;

namespace {

// A module importing cBaseClass, one static function and one static
// variable, with one class and one string: the operands of case's code are
// checked against those.
cXscModule Checked(const std::function<void(cXscModule&)>& change)
{
    // The base module is valid as it stands. Its code is the four-instruction head plus one RET at
    // address 4, so the first address outside it is 5.
    cXscModule m;
    // There is one import of each sort, so within each sort index 0 is valid and 1 is the first
    // index past the end.
    m.imports = {tXscImport(1, "cBaseClass"), tXscImport(4, "TEST_INT"), tXscImport(3, "Twice")};
    tXscClass c("Only");
    // Own(4) points at the RET, the one instruction after the head, which makes it a valid target
    // for the class table and the state table.
    c.table = {Own(4)};
    tXscState s("Idle");
    s.table = {Own(4)};
    c.states = {s};
    m.classes = {c};
    m.globals = {tXscFunction("Main", 4)};
    m.strings = {"s"};
    m.code.op(G0::RET);
    // The change runs last, after the module is filled in, so it can append to it, alter it or
    // replace it as a whole, as the case without a head does.
    change(m);
    return m;
}

}   // namespace

// Each failing case breaks one rule of an otherwise valid module and expects the verifier to name
// that rule. A failure must also leave no code and no classes behind.
TEST_F(ScriptVerify, EveryOperandAndTableAddressIsChecked)
{
    struct tCase
    {
        const char* what;
        std::function<void(cXscModule&)> change;
        const char* line;   // null: loads
    };
    // Most limits are tried with the first bad value. An appended jump is instruction 5 and makes
    // the code 6 long, so operand 6 is one past the end. Table entries add no code, so there 5 is
    // already outside. Operands are reported as signed numbers, which turns 0xFFFFFFF0 into -16.
    const tCase cases[] = {
        {"valid operands", [](cXscModule& m) {
             // Here the operands are the lowest valid ones. The two raw entries must load as well,
             // although their 77 is larger than the code length.
             m.code.op(G0::JMP, 4).op(G0::PUSHSTR, 0).op(G0::PUSHK, 0).op(G0::NCALLST, 0).op(G4::ADRST, 0)
                 .op(G4::LDSTS, 0).op(G0::NEWNL, 0).op(G0::CALLG, 4).raw(0, 82, 77).raw(9, 1, 77);
         }, nullptr},
        {"jump past the module", [](cXscModule& m) { m.code.op(G0::JNZ, 6); }, "instruction 5 (JNZ) has operand 6"},
        {"jump far past", [](cXscModule& m) { m.code.op(G0::JMPDROP, 0xFFFFFFF0u); }, "(JMPDROP) has operand -16"},
        {"string past", [](cXscModule& m) { m.code.op(G0::PUSHSTR, 1); }, "(PUSHSTR) has operand 1 outside the module"},
        {"class past", [](cXscModule& m) { m.code.op(G0::CTORL, 1); }, "(CTORL) has operand 1 outside the module"},
        {"static function past", [](cXscModule& m) { m.code.op(G0::NCALLSTF, 1); },
         "(NCALLSTF) has operand 1 outside the imported static functions"},
        {"static variable past", [](cXscModule& m) { m.code.op(G4::LDSTF, 1); },
         "(LDSTF) has operand 1 outside the imported static variables"},
        {"native class past", [](cXscModule& m) { m.code.op(G0::NEWCM, 1); },
         "(NEWCM) has operand 1 outside the imported classes"},
        {"virtual table past", [](cXscModule& m) { m.classes[0].table.push_back(Own(5)); },
         "a table of class Only points outside the module's code"},
        {"state table past", [](cXscModule& m) { m.classes[0].states[0].table.push_back(Own(99)); },
         "a table of class Only points outside"},
        {"hook past", [](cXscModule& m) { m.classes[0].hooks.push_back(Own(7)); }, "a table of class Only points outside"},
        {"global function past", [](cXscModule& m) { m.globals[0].slot = 5; },
         "global function Main starts outside the module's code"},
        {"no head", [](cXscModule& m) { m = cXscModule(false); m.code.op(G0::RET); },
         "it does not start with NOP, SRETSTOP, NOP, SRET"},
    };
    for (const tCase& c : cases)
    {
        // Imports are forgotten before each load, so a case does not start with what an earlier
        // one resolved.
        cClassManager::ForgetImports();
        // NewLog returns the text added since its previous call. Calling it here drops the older
        // lines, so the count below sees only this load.
        NewLog();
        const int loaded = Load(Checked(c.change).Bytes());
        if (!c.line)
        {
            EXPECT_EQ(loaded, 1) << c.what << LogText();
            // The loaded module has to go before the next case, since the failing cases expect a
            // code length and class count of 0.
            m_vm->UnloadAll();
            continue;
        }
        // The value -1 stands for the fatal message, as opposed to 0 for a load that merely
        // reports failure.
        EXPECT_EQ(loaded, -1) << c.what;
        EXPECT_EQ(CountOf(NewLog(), c.line), 1) << c.what << ": " << c.line;
        EXPECT_EQ(m_vm->GetCodeLen(), 0) << c.what;
        EXPECT_EQ(m_vm->GetNrClasses(), 0) << c.what;
    }
    // LogText still holds the whole log in spite of the NewLog calls. One of the cases loads, so
    // the fatal message must appear once for each of the others.
    EXPECT_EQ(CountOf(LogText(), "Could not load the project!\n"), int(std::size(cases)) - 1);
}

// The damage is done to the chunks of a finished file, below the level of the module builder,
// which makes it possible to write sizes and counts that contradict the data.
TEST_F(ScriptVerify, CorpusOfBrokenFiles)
{
    using tEdit = std::function<void(std::vector<tXscChunk>&)>;
    // The payload is returned by reference, so the patches below change the chunk in place. The
    // explicit return type is needed, as a lambda would otherwise return a copy.
    const auto payload = [](std::vector<tXscChunk>& chunks, int id) -> std::string& { return XscFind(chunks, id).payload; };
    struct tCase
    {
        const char* what;
        tEdit edit;
        const char* line;
    };
    // A patch names a byte offset in the payload and a new 32-bit value. Several counts would wrap
    // if multiplied by an element size in 32 bits: 0x40000000 times 4 gives 0, and 0x15555556
    // times 12 gives 8. They must still be refused as damage. The id 0xF0 is reported as -16, so
    // ids are read as signed bytes.
    const tCase cases[] = {
        {"id 0", [](std::vector<tXscChunk>& c) { c[1].id = 0; }, "Unknown CHUNK !: 0\n"},
        {"id 11", [](std::vector<tXscChunk>& c) { c.insert(c.begin(), tXscChunk{SCRCHUNK_FILEINFO, "0000"}); },
         "Unknown CHUNK !: 11\n"},
        {"negative id", [](std::vector<tXscChunk>& c) { c[0].id = 0xF0; }, "Unknown CHUNK !: -16\n"},
        {"size below a header", [](std::vector<tXscChunk>& c) { c[2].size = 7; }, "has a bad size (7)"},
        {"size past the end", [](std::vector<tXscChunk>& c) { c.back().size = 0xFFFFFFF0; }, "has a bad size"},
        {"cut chunk", [](std::vector<tXscChunk>& c) { c.back().payload.resize(5); c.back().size = 40; }, "has a bad size"},
        {"string count past the chunk",
         [&](std::vector<tXscChunk>& c) { XscPatch32(payload(c, SCRCHUNK_STR), 0, 1000); }, "damaged STR chunk"},
        {"string lengths past the chunk",
         [&](std::vector<tXscChunk>& c) { XscPatch32(payload(c, SCRCHUNK_STR), 4, 0x7FFFFFFF); }, "damaged STR chunk"},
        {"dependency name cut", [&](std::vector<tXscChunk>& c) { payload(c, SCRCHUNK_DEP).pop_back(); },
         "damaged DEP chunk"},
        {"class count", [&](std::vector<tXscChunk>& c) { XscPatch32(payload(c, SCRCHUNK_CLS), 0, 0x7FFFFFFF); },
         "damaged CLS chunk"},
        {"negative name length",
         [&](std::vector<tXscChunk>& c) { XscPatch32(payload(c, SCRCHUNK_CLS), 4, 0xFFFFFFF0); }, "damaged CLS chunk"},
        {"variable count", [&](std::vector<tXscChunk>& c) { XscPatch32(payload(c, SCRCHUNK_CLS), 4 + 24, 1u << 28); },
         "damaged CLS chunk"},
        {"table count", [&](std::vector<tXscChunk>& c) { XscPatch32(payload(c, SCRCHUNK_CLS), 4 + 36, 0x15555556); },
         "damaged CLS chunk"},
        {"parameter count", [&](std::vector<tXscChunk>& c) { XscPatch32(payload(c, SCRCHUNK_GLFNC), 4 + 8, 0x40000000); },
         "damaged GLFNC chunk"},
        {"global past the int range",
         [&](std::vector<tXscChunk>& c) { XscPatch32(payload(c, SCRCHUNK_GLFNC), 4 + 16, 0x7FFFFFFF); },
         "global function g starts outside"},
        {"import count", [&](std::vector<tXscChunk>& c) { XscPatch32(payload(c, SCRCHUNK_EXP), 0, 0x80000000); },
         "damaged EXP chunk"},
        {"import name too long", [&](std::vector<tXscChunk>& c) { XscPatch32(payload(c, SCRCHUNK_EXP), 12 + 12, 300); },
         "imported name of 300 bytes is too long"},
        {"link count", [&](std::vector<tXscChunk>& c) { XscPatch32(payload(c, SCRCHUNK_LNK), 0, 0x7FFFFFFF); },
         "damaged LNK chunk"},
        {"link name", [&](std::vector<tXscChunk>& c) { XscPatch32(payload(c, SCRCHUNK_LNK), 12, 0xFFFFFFFF); },
         "damaged LNK chunk"},
        {"code count", [&](std::vector<tXscChunk>& c) { XscPatch32(payload(c, SCRCHUNK_COD), 0, 0x7FFFFFFF); },
         "damaged COD chunk"},
        {"code cut", [&](std::vector<tXscChunk>& c) { payload(c, SCRCHUNK_COD).resize(10); }, "damaged COD chunk"},
        {"cut header",
         [](std::vector<tXscChunk>& c) { c.push_back(tXscChunk{SCRCHUNK_INFO, ""}); c.back().signature = "J"; },
         "the file ends inside a chunk header"},
        {"inherited state function out of range",
         [&](std::vector<tXscChunk>& c) {
             std::string& p = payload(c, SCRCHUNK_CLS);
             // The four bytes after the name are overwritten with 7, while the class has just one
             // function, number 0. The length 4 is passed explicitly because the literal contains
             // zero bytes, at which a plain C string would end.
             p.replace(p.find("Idle") + 4, 4, std::string("\x07\0\0\0", 4));
         },
         "State's function is out of range !\n"},
        {"inherited global function",
         [&](std::vector<tXscChunk>& c) { XscPatch32(payload(c, SCRCHUNK_GLFNC), 4, 0); },
         "NULL Class but state's function is inherited from it !\n"},
    };
    for (const tCase& c : cases)
    {
        cClassManager::ForgetImports();
        // The module is rebuilt for each case and has one item of each sort that the edits look
        // for, so the offsets in the table fit its layout. Adding a field or an item here would
        // shift them.
        cXscModule m;
        m.deps = {"lib.scr"};
        m.imports = {tXscImport(1, "cBaseClass")};
        m.globals = {tXscFunction("g", 4)};
        tXscClass cls("K");
        cls.functions = {tXscFunction("f", 0)};
        cls.variables = {tXscVariable("v")};
        cls.table = {Own(4)};
        tXscState s("Idle");
        s.functions = {tXscFunction()};
        // The state's function refers to function 0 of its class instead of bringing its own,
        // which is the reference that the out-of-range case then spoils.
        s.functions[0].ref = 0;
        cls.states = {s};
        m.classes = {cls};
        m.strings = {"text"};
        m.links = {tXscLink(-1, "K")};
        m.code.op(G0::RET);
        // The unedited file must load first. Without this, a mistake in the module itself could
        // pass for the failure that the edit is meant to cause.
        ASSERT_EQ(Chunks(m.Bytes()), 1) << c.what;   // the file as written loads
        m_vm->UnloadAll();
        cClassManager::ForgetImports();

        std::vector<tXscChunk> chunks = m.Chunks();
        c.edit(chunks);
        const std::string bytes = XscJoin(chunks);
        // The mark is read after the first load has been undone and just before the damaged one. A
        // failed load has to return the constant space to exactly this level.
        const uint32_t constants = ScriptSpace::Get().ConstantsTop();
        // This drops the lines of the successful load above, leaving only those of the damaged one
        // to be counted.
        NewLog();
        EXPECT_NE(Load(bytes), 1) << c.what;
        EXPECT_EQ(CountOf(NewLog(), c.line), 1) << c.what << ": " << c.line;
        EXPECT_EQ(m_vm->GetCodeLen(), 0) << c.what;
        EXPECT_EQ(m_vm->GetNrClasses(), 0) << c.what;
        EXPECT_EQ(m_vm->GetNrGlFncs(), 0) << c.what;
        // There may be no string table at all after a failure, and that counts as empty.
        EXPECT_EQ(m_vm->GetStrTable() ? m_vm->GetStrTable()->GetCount() : 0, 0) << c.what;
        EXPECT_EQ(ScriptSpace::Get().ConstantsTop(), constants) << c.what;
        // The dump reads the same bytes to the damage and says so.
        cMemFile file;
        file.Open(bytes.data(), int64_t(bytes.size()));
        std::string text;
        XscDump(&file, text);
    }
}

// Fixed-seed mutations of assembler-written files: byte changes, words set
// to edge values, cuts and repeated slices. The property: a load gives 1,
// or fails (0 inside, the fatal message outside) with nothing of it left.
TEST_F(ScriptVerify, MutatedFilesLoadOrFailCleanly)
{
    std::vector<std::string> seeds;
    {
        cXscModule a;
        a.imports = {tXscImport(1, "cBaseClass"), tXscImport(1, "cTestBase"), tXscImport(4, "TEST_INT"),
                     tXscImport(3, "Twice")};
        // The label stands for address 4, right behind the head, and the JZ below jumps back to
        // it. The seed thus contains a backward jump as well as string, class and import operands
        // that a mutation can push out of range.
        a.code.label("top").op(G0::ENTER).op(G0::PUSHSTR, 0).op(G0::NCALLST, 0).op(G4::LDSTI, 0).op(G0::NEWNL, 1);
        a.code.op(G0::PUSHK, 0).op(G0::CALLG2, uint32_t(-2)).op(G0::JZ, "top").op(G0::LEAVE).op(G0::RET);
        tXscClass c("A");
        c.functions = {tXscFunction("Update", 1)};
        c.table = {Own(4), Own(5)};
        c.hooks = {tXscEntry{-1, 1, -1}};
        tXscState s("Walk");
        s.functions = {tXscFunction()};
        s.functions[0].ref = 0;
        s.table = {Own(6), Inherited(-2)};
        c.states = {s};
        a.classes = {c};
        a.strings = {"alpha", ""};
        a.deps = {"base.scr"};
        a.links = {tXscLink(-2, "B")};
        // Passing false leaves out the head, because this module follows the first one in the
        // joined seed and only the start of the code carries it.
        cXscModule b(false);
        b.imports = a.imports;
        b.code.op(G0::PUSHK, uint32_t(-1)).op(G0::RET);
        tXscClass cb("B", "A");
        cb.baseKind = 2;
        cb.table = {Own(1), Inherited(-1)};
        b.classes = {cb};
        b.globals = {tXscFunction("Fn", 1)};
        b.links = {tXscLink(-1, "A")};
        // The seeds are both modules in one file, then each of them alone.
        seeds = {a.Bytes() + b.Bytes(), a.Bytes(), b.Bytes()};
    }
    // Only the first two seeds are expected to load. The third is the module without a head, which
    // the verifier refuses by itself, so it starts every mutation from a file that is already bad.
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(Load(seeds[size_t(i)]), 1) << LogText();
        m_vm->UnloadAll();
        cClassManager::ForgetImports();
    }
    // The fixed seed repeats the same sequence each time the test is run, so the run number
    // printed by a failed check is enough to find the input again.
    std::mt19937 random(35);
    // Among these are the limits of signed and unsigned counts: 0x7FFFFFFF is the largest signed
    // value, 0x80000000 the smallest, and 0xFFFFFFFF reads as -1.
    const uint32_t edges[] = {0, 1, 7, 8, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 12, 255, 0x10000};
    int loaded = 0, failed = 0, raised = 0;
    for (int run = 0; run < 3000; ++run)
    {
        std::string bytes = seeds[random() % seeds.size()];
        // Each file gets one to four changes. The loop stops once a cut has emptied it, because
        // taking a remainder by a size of 0 is undefined.
        for (int n = 1 + int(random() % 4); n > 0 && !bytes.empty(); --n)
        {
            const size_t at = random() % bytes.size();
            switch (random() % 5)
            {
            case 0: bytes[at] = char(random()); break;
            case 1: bytes[at] ^= char(1u << (random() % 8)); break;
            case 2:
                // The write goes to the four-byte boundary at or below the chosen place, so
                // checking the unaligned place is enough. In a file of 10 bytes, 6 leads to a
                // write over bytes 4 to 7, and 7 is skipped.
                if (at + 4 <= bytes.size())
                    XscPatch32(bytes, at & ~size_t(3), edges[random() % std::size(edges)]);
                break;
            // The cut may fall at 0, which leaves an empty file; that is a valid input for the
            // load below.
            case 3: bytes.resize(at); break;
            // A slice of 1 to 16 bytes is repeated elsewhere, shorter if it meets the end. substr
            // makes a copy first, so inserting into the same string does not disturb it.
            default: bytes.insert(at, bytes.substr(random() % bytes.size(), 1 + random() % 16)); break;
            }
        }
        cClassManager::ForgetImports();
        const uint32_t constants = ScriptSpace::Get().ConstantsTop();
        const int outcome = Load(bytes);
        if (outcome == 1)
        {
            ++loaded;
            // A mutation can be harmless and the file still load. It is unloaded so that the next
            // run starts empty.
            m_vm->UnloadAll();
        }
        else
        {
            outcome == 0 ? ++failed : ++raised;
            // ASSERT ends the test at the first leftover, since that would also falsify the checks
            // of the runs after it.
            ASSERT_EQ(m_vm->GetCodeLen(), 0) << run;
            ASSERT_EQ(m_vm->GetNrClasses(), 0) << run;
            ASSERT_EQ(m_vm->GetNrGlFncs(), 0) << run;
            ASSERT_EQ(ScriptSpace::Get().ConstantsTop(), constants) << run;
        }
        cMemFile file;
        // An empty file is not opened, and the dump then has to cope with a file object that has
        // no data.
        if (!bytes.empty())
            file.Open(bytes.data(), int64_t(bytes.size()));
        std::string text;
        XscDump(&file, text);
        cDebugSystem::EnableMsgStorage(0);
    }
    // Both outcomes have to occur. If no file loaded, or none was refused, the mutations would
    // exercise only one side of the property.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(raised, 0);
    EXPECT_EQ(failed, 0);   // DumbLoadPrj raises every failure
}
