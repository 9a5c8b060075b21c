// The compiler's import of the export file: the inf table, the channel
// table, the base-hook count and the cBaseClass bit, and damaged files.
#include <random>
#include <string>
#include <vector>

#include "script/compiler/tree_nod.h"
#include "script_compile_support.h"
#include "script_export_writer.h"
#include "test_script_support.h"

namespace {

// Short access to the tables of cTreeNod. These are static, so the helpers show the import of the
// cCompileState that is alive in the test, and each test makes one before it calls them.
class ScriptExpImport : public cScriptTest
{
protected:
    // No range check: the tests compare InfCount() or a key count before they index.
    cImpTree* Inf(int i) { return (*cTreeNod::InfTable())[i]; }
    // A missing table counts as empty, so loops over the entries also work after an import that
    // failed early.
    int InfCount() { return cTreeNod::InfTable() ? cTreeNod::InfTable()->GetCount() : 0; }
    cImpTree* FncKey(int cls, int i) { return (*Inf(cls)->m_pFncKeys)[i]; }
    cImpTree* VarKey(int cls, int i) { return (*Inf(cls)->m_pVarKeys)[i]; }
};

// Byte offsets of the parts of the test module's file.
size_t StaticFunctionsStart(const tExpFile& file)
{
    // Gets the offset by writing the same module without static functions and taking its length,
    // so it does not repeat the file layout here.
    tExpFile before = file;
    before.staticFncs.clear();
    return before.Bytes().size();
}

}   // namespace

TEST_F(ScriptExpImport, TheTestModuleFillsTheInfTable)
{
    cCompileState state;
    ASSERT_EQ(state.Import(ScrTestExportModule().Bytes()), 1);

    // cBaseClass, the classes in file order, the static variables, the
    // static functions.
    const std::vector<std::string> names = {"cBaseClass", "cTestBase",   "cTestDerived", "MAX_SPEED",
                                            "g_time",     "GetInstance", "Random",       "SetVolume"};
    // Must hold before the loop, which indexes names by the table's count. Entries 0 to 2 are the
    // classes, 3 and 4 the static variables, 5 to 7 the static functions; the checks below rely on
    // these positions.
    ASSERT_EQ(InfCount(), static_cast<int>(names.size()));
    for (int i = 0; i < InfCount(); ++i)
        EXPECT_STREQ(Inf(i)->m_szName, names[i].c_str());
    EXPECT_EQ(cScrScaner::m_nBaseHooks, 10);
    EXPECT_EQ(cScrScaner::m_nStFncCount, 3);
    EXPECT_EQ(cScrScaner::m_nStVarCount, 2);

    // Classes: kind 1, type 0x7FFFFFD4, size, channel, base, bit 0.
    const int sizes[] = {40, 48, 52}, bases[] = {-1, 0, 1};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(Inf(i)->m_nKind, cImpTree::KIND_CLASS);
        EXPECT_EQ(Inf(i)->m_nType, 0x7FFFFFD4);
        EXPECT_EQ(Inf(i)->m_nObjSize, sizes[i]);
        EXPECT_EQ(Inf(i)->m_nChannel, i);
        EXPECT_EQ(Inf(i)->m_nBase, bases[i]);
        EXPECT_EQ(Inf(i)->m_nFlags & 1u, 1u);
    }

    // cBaseClass's keys: the variable, then the hooks in order with their
    // ids, positions and latent flags, each owned by its class.
    ASSERT_EQ(Inf(0)->m_pVarKeys->GetCount(), 1);
    EXPECT_STREQ(VarKey(0, 0)->m_szName, "m_lifeTime");
    EXPECT_EQ(VarKey(0, 0)->m_nKind, cImpTree::KIND_VARIABLE);
    EXPECT_EQ(VarKey(0, 0)->m_nIndex, 4);
    EXPECT_EQ(VarKey(0, 0)->m_nType, SCR_CTYPE_FLOAT);
    ASSERT_EQ(Inf(0)->m_pFncKeys->GetCount(), 10);
    // Indexed by hook id: hooks 0, 4, 8 and 9 are latent.
    const int latent[10] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1};
    for (int id = 0; id < 10; ++id)
    {
        const cImpTree* hook = FncKey(0, id);
        EXPECT_EQ(hook->m_nKind, cImpTree::KIND_FUNCTION);
        EXPECT_EQ(hook->m_nHookId, id);
        // For the hooks of cBaseClass the id and the position in the key list are the same number.
        EXPECT_EQ(hook->m_nIndex, id);
        EXPECT_EQ(hook->m_nLatent, latent[id]);
        EXPECT_EQ(hook->m_nClass, 0);
        // The owner is compared as a pointer: it has to be the table entry itself, not an equal
        // copy.
        EXPECT_EQ(hook->m_pOwner, Inf(0));
    }
    EXPECT_STREQ(FncKey(0, 4)->m_szName, "Pause");
    ASSERT_EQ(FncKey(0, 4)->m_nCount, 1);
    EXPECT_EQ(FncKey(0, 4)->m_pArray[0], SCR_CTYPE_FLOAT);

    // A derived class's keys carry its index and channel.
    const cImpTree* aim = FncKey(1, 2);
    EXPECT_STREQ(aim->m_szName, "Aim");
    EXPECT_EQ(aim->m_nIndex, 2);
    EXPECT_EQ(aim->m_nClass, 1);
    EXPECT_EQ(aim->m_nChannel, 1);
    EXPECT_EQ(aim->m_nCount, 2);
    EXPECT_EQ(FncKey(1, 3)->m_nLatent, 1);
    EXPECT_EQ(VarKey(2, 0)->m_nClass, 2);
    EXPECT_EQ(VarKey(2, 0)->m_nChannel, 2);
    EXPECT_EQ(VarKey(2, 0)->m_pOwner, Inf(2));

    // Statics: a constant with its value (kind 8), a variable (kind 4)
    // without values, functions; no owner, class index 0.
    EXPECT_EQ(Inf(3)->m_nKind, cImpTree::KIND_VALUES);
    ASSERT_EQ(Inf(3)->m_nCount, 1);
    EXPECT_EQ(Inf(3)->m_pArray[0], 5);
    EXPECT_EQ(Inf(4)->m_nKind, cImpTree::KIND_VARIABLE);
    EXPECT_EQ(Inf(4)->m_pArray, nullptr);
    // Static variables are numbered from 0 on their own and not by their place in the table, so
    // the second one, at entry 4, has index 1.
    EXPECT_EQ(Inf(4)->m_nIndex, 1);
    EXPECT_EQ(Inf(7)->m_nKind, cImpTree::KIND_FUNCTION);
    EXPECT_EQ(Inf(7)->m_nChannel, 2);
    for (int i = 3; i < 8; ++i)
    {
        EXPECT_EQ(Inf(i)->m_pOwner, nullptr);
        EXPECT_EQ(Inf(i)->m_nClass, 0);
    }

    // The channel table, record by record.
    ASSERT_EQ(cTreeNod::m_pChannelTable->GetCount(), 3);
    EXPECT_EQ((*cTreeNod::m_pChannelTable)[2].id, 2);
    EXPECT_STREQ((*cTreeNod::m_pChannelTable)[1].name, "RENDER");
}

TEST_F(ScriptExpImport, BaseChainsAndTheBaseClassBit)
{
    struct tCase
    {
        const char* what;
        std::vector<int32_t> bases;        // of classes 1..n
        std::vector<uint32_t> bits;        // bit 0 of classes 0..n
    };
    // Bit 0 is set when the chain of bases ends at class 0. For bases {2, 0}, class 1 goes to 2
    // and then to 0, so its base has to be followed forward in the file. For {2, 1} the chain goes
    // round between 1 and 2 and must still end, with 0. cBaseClass itself has the bit as soon as
    // there is another class.
    const tCase cases[] = {
        {"only cBaseClass", {}, {0}},
        {"direct and two levels up", {0, 1}, {1, 1, 1}},
        {"no base", {-1, 1}, {1, 0, 0}},
        {"based on a later class", {2, 0}, {1, 1, 1}},
        {"a loop of two", {2, 1}, {1, 0, 0}},
        {"based on itself", {1}, {1, 0}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        tExpFile file = ScrTestExportModule();
        // Keeps cBaseClass alone; the classes pushed next get the indices 1 to n that the bases
        // refer to.
        file.classes.resize(1);
        for (size_t i = 0; i < c.bases.size(); ++i)
            file.classes.push_back({"c" + std::to_string(i + 1), 48, 0, c.bases[i], {}, {}});
        cCompileState state;
        ASSERT_EQ(state.Import(file.Bytes()), 1);
        for (size_t i = 0; i < c.bits.size(); ++i)
            EXPECT_EQ(Inf(static_cast<int>(i))->m_nFlags & 1u, c.bits[i]) << "class " << i;
        // The statics follow the classes.
        EXPECT_STREQ(Inf(static_cast<int>(c.bits.size()))->m_szName, "MAX_SPEED");
    }
}

TEST_F(ScriptExpImport, KeysWithoutValuesOrNamesAndRawChannelBytes)
{
    tExpFile file = ScrTestExportModule();
    file.classes[1].vars.push_back({"", SCR_TYPE_INT, 52, 1, {}});   // a name of length 0 stays null
    std::string channel = tExpFile::Channel(7, "");
    // The first 4 bytes of a channel record are the id, and the 12 after them the name, which is
    // replaced whole. The length is given because of the NUL inside.
    channel.replace(4, 12, "AB\0CDEFGHIJK", 12);   // bytes after the terminator and none at the end
    file.channels.push_back(channel);
    file.channels.push_back(tExpFile::Channel(9, "123456789012"));
    cCompileState state;
    ASSERT_EQ(state.Import(file.Bytes()), 1);
    // The class already has two variables, so the one added above is key 2.
    const cImpTree* nameless = VarKey(1, 2);
    EXPECT_EQ(nameless->m_szName, nullptr);
    EXPECT_EQ(nameless->m_nKind, cImpTree::KIND_VARIABLE);
    EXPECT_EQ(nameless->m_nIndex, 52);
    ASSERT_EQ(cTreeNod::m_pChannelTable->GetCount(), 5);
    // Compared by a length of 12, because the name may hold a NUL in the middle or have no
    // terminator.
    EXPECT_EQ(std::string((*cTreeNod::m_pChannelTable)[3].name, 12), std::string("AB\0CDEFGHIJK", 12));
    EXPECT_EQ(std::string((*cTreeNod::m_pChannelTable)[4].name, 12), "123456789012");
}

TEST_F(ScriptExpImport, AFileEndingInsideTheStaticFunctionsKeepsWhatCameBefore)
{
    const tExpFile file = ScrTestExportModule();
    const std::string bytes = file.Bytes();
    const size_t start = StaticFunctionsStart(file);
    // Inside the second static function key: the first one is appended.
    tExpFile one = file;
    one.staticFncs.resize(1);
    // The file with one static function ends where the second key begins, so 10 more bytes stop
    // the import inside that key.
    const size_t cut = one.Bytes().size() + 10;
    ASSERT_LT(start, cut);
    cCompileState state;
    EXPECT_EQ(state.Import(bytes.substr(0, cut)), 0);
    // Three classes, two static variables and the one complete function. The import returns 0 but
    // does not take back what it had already added.
    ASSERT_EQ(InfCount(), 6);
    EXPECT_STREQ(Inf(2)->m_szName, "cTestDerived");
    EXPECT_STREQ(Inf(4)->m_szName, "g_time");
    EXPECT_STREQ(Inf(5)->m_szName, "GetInstance");
    EXPECT_EQ(cScrScaner::m_nBaseHooks, 10);
}

// Every cut of the file, counts and lengths past the end, hook ids and base
// indices out of range: 0, nothing half-appended, nothing left allocated.
TEST_F(ScriptExpImport, BrokenFilesEndInZero)
{
    const std::string bytes = ScrTestExportModule().Bytes();
    cTrackMemory memory;
    // Each shorter length is tried, from the empty file to one byte missing; the complete file is
    // imported separately below. A record that was cut must not leave a null entry in the table.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        cCompileState state;
        ASSERT_EQ(state.Import(bytes.substr(0, cut)), 0) << "cut at " << cut;
        for (int i = 0; i < InfCount(); ++i)
            ASSERT_NE(Inf(i), nullptr);
    }
    {
        cCompileState state;
        EXPECT_EQ(state.Import(bytes), 1);
    }

    const uint32_t huge = 0x7FFFFFFF;
    // Returns a copy of the file with one 32-bit word replaced, lowest byte first, so each case
    // has a single damaged field.
    auto patched = [&](size_t at, uint32_t value) {
        std::string out = bytes;
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return out;
    };
    const size_t classCount = 4 + 3 * 16;   // after the channels
    // The class count is at 4 + 3 x 16 = 52 and the record of cBaseClass starts at 56. It has a
    // head of 24 bytes and a name of 10, so its first variable key is at 90, with the name length
    // at 94 and the value count at 106.
    const size_t baseHead = classCount + 4;
    const std::vector<std::pair<std::string, std::string>> corpus = {
        {"channel count past the end", patched(0, huge)},
        {"class count past the end", patched(classCount, huge)},
        {"function keys past the end", patched(baseHead, 100000)},
        {"variable keys past the end", patched(baseHead + 4, huge)},
        {"class name of 2^31 bytes", patched(baseHead + 8, 0x80000000u)},
        {"class name of 2^32 - 1 bytes", patched(baseHead + 8, 0xFFFFFFFFu)},
        {"variable name of 2^31 bytes", patched(baseHead + 24 + 10 + 4, 0x80000000u)},
        {"value count past the end", patched(baseHead + 24 + 10 + 16, huge)},
    };
    for (const auto& broken : corpus)
    {
        SCOPED_TRACE(broken.first);
        cCompileState state;
        EXPECT_EQ(state.Import(broken.second), 0);
    }

    struct tDamage
    {
        const char* what;
        void (*apply)(tExpFile&);
    };
    // The values lie just outside the limits: ten keys allow hook ids 0 to 9, so 10 is the first
    // bad one, and three classes allow bases -1 to 2, so 3 and -2 are refused.
    const tDamage damages[] = {
        {"a hook id beyond cBaseClass's keys", [](tExpFile& f) { f.classes[0].fncs[3].hook = 0x7FFFFFFF; }},
        {"a hook id of 10 with ten keys", [](tExpFile& f) { f.classes[0].fncs[9].hook = 10; }},
        {"a base index beyond the classes", [](tExpFile& f) { f.classes[2].base = 3; }},
        {"a base index below -1", [](tExpFile& f) { f.classes[1].base = -2; }},
    };
    for (const tDamage& d : damages)
    {
        SCOPED_TRACE(d.what);
        tExpFile file = ScrTestExportModule();
        d.apply(file);
        cCompileState state;
        EXPECT_EQ(state.Import(file.Bytes()), 0);
        // The worst case is the bad base of class 2, which leaves classes 0 and 1 in the table.
        EXPECT_LE(InfCount(), 2);   // the bad record was not appended
    }
    // Each state is destroyed at the end of its block or loop round, so at this point nothing may
    // be left of the failed imports either.
    EXPECT_EQ(memory.Live(), 0);
}

// A fixed-seed mutation run over the test module's file: every import ends
// in 1 or 0, and the passes then compile a source that uses it.
TEST_F(ScriptExpImport, MutatedFilesImportOrFail)
{
    const std::string bytes = ScrTestExportModule().Bytes();
    // Uses a class, its functions and a constant from the export file, so the compile has to look
    // up entries that the edits may have changed.
    const char* source =
        "class Ship extends cTestDerived { int n; void Update(float t) { Move(t); n = Speed() + MAX_SPEED; } }\n";
    // The fixed seed repeats the same edits on each run, so a failing round can be reproduced.
    std::mt19937 random(4021);
    const uint32_t values[] = {0, 1, 2, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000u, 10, 40, 0x7FFFFFD5, 0x7FFFFFE9};
    int imported = 0;
    cTrackMemory memory;
    for (int round = 0; round < 3000; ++round)
    {
        std::string mutated = bytes;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e)
        {
            // Taken from the current size, since earlier edits may have made the text shorter or
            // longer.
            const size_t at = random() % mutated.size();
            switch (random() % 4)
            {
            case 0: mutated[at] = static_cast<char>(random()); break;
            case 1:
                // Too close to the end for a whole word, this edit changes nothing.
                if (at + 4 <= mutated.size())
                {
                    const uint32_t v = values[random() % (sizeof(values) / sizeof(values[0]))];
                    for (int i = 0; i < 4; ++i)
                        mutated[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
                }
                break;
            // erase stops at the end of the text, so the count may reach past it. Removing or
            // inserting bytes shifts all later fields, which the two overwriting edits cannot do.
            case 2: mutated.erase(at, 1 + random() % 8); break;
            default: mutated.insert(at, std::string(1 + random() % 8, static_cast<char>(random()))); break;
            }
        }
        cCompileState state(false);
        const int result = state.Import(mutated);
        ASSERT_TRUE(result == 0 || result == 1);
        if (result == 1)
        {
            ++imported;
            ASSERT_EQ(state.AddSource("mutated", source), 0);
            // The result is not checked, because a changed table may rightly make the source fail;
            // what counts is that the passes come to an end and leave no memory.
            state.Run();
        }
    }
    // Makes sure that enough of the 3000 rounds got past the import and reached the compile above.
    EXPECT_GT(imported, 100);
    EXPECT_EQ(memory.Live(), 0);
}
