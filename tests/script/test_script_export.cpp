// Export tables, channels, the static lists and class registration.
#include <cstring>
#include <memory>

#include "core/memory.h"
#include "script/class_manager.h"
#include "test_script_classes.h"
#include "test_script_support.h"

using ScriptExport = cScriptTest;

namespace {

// A table made by an object's ScrExport, destroyed with the test.
struct tTableDeleter
{
    // A unique_ptr calls its deleter just for a non-null pointer, so an empty tTable does not
    // reach Destroy.
    void operator()(cExportInf* table) const { table->Destroy(); }
};
typedef std::unique_ptr<cExportInf, tTableDeleter> tTable;

tTable ExportOf(cBaseClass& object)
{
    return tTable(object.ScrExport());
}

// SearchFnc returns a position or a negative number. The miss becomes null here, so a test can
// assert on the pointer before it reads the entry.
const cExportKey* Fnc(const tTable& table, const char* name)
{
    const int i = table->SearchFnc(name);
    return i < 0 ? nullptr : (*table->m_pFunctions)[i];
}

const cExportKey* Var(const tTable& table, const char* name)
{
    const int i = table->SearchVar(name);
    return i < 0 ? nullptr : (*table->m_pVariables)[i];
}

// The global list pointer may still be null when nothing static has been exported, so the loop
// condition tests it before GetCount. Names compare by exact case, the first match wins, and a
// miss gives -1.
int StaticVar(const char* name)
{
    for (int i = 0; cClassManager::m_stVar && i < cClassManager::m_stVar->GetCount(); ++i)
        if (strcmp((*cClassManager::m_stVar)[i]->m_szName, name) == 0)
            return i;
    return -1;
}

}   // namespace

TEST_F(ScriptExport, BaseTableHoldsLifeTimeAndTheTenHooksInHookOrder)
{
    cBaseClass object;
    tTable table = ExportOf(object);
    // 40 bytes is the base that the derived sizes build on: cTestBase reports 48 and cTestDerived
    // 56.
    EXPECT_EQ(table->m_nObjSize, 40);
    EXPECT_EQ(table->m_nChannel, 0);
    EXPECT_STREQ(table->m_szBaseName, "none");
    EXPECT_EQ(table->m_nBaseIndex, -1);
    EXPECT_EQ(table->m_nFlags, 0u);

    ASSERT_EQ(table->m_pVariables->GetCount(), 1);
    const cExportKey* life = Var(table, "m_lifeTime");
    ASSERT_NE(life, nullptr);
    EXPECT_EQ(table->SearchVar("m_lifeTime"), 0);
    // For a member variable m_nIndex is the byte offset in the object's view, not the position in
    // the list: m_lifeTime is entry 0 but has index 4.
    EXPECT_EQ(life->m_nIndex, 4);
    EXPECT_EQ(life->m_nType, SCR_TYPE_FLOAT);
    // A plain variable has no value block. Constants and functions use m_nCount and m_pValues for
    // their value or parameter codes.
    EXPECT_EQ(life->m_nCount, 0);
    EXPECT_EQ(life->m_pValues, nullptr);

    struct tHookCase
    {
        const char* name;
        int latent;
        int32_t param;   // -1: none
    };
    // The row number is the expected hook id, so a hook inserted in the middle would shift the id
    // of every row after it.
    const tHookCase hooks[] = {
        {"Update", 1, static_cast<int32_t>(SCR_TYPE_FLOAT)}, {"Draw", 0, -1}, {"Begin", 0, -1}, {"End", 0, -1},
        {"Pause", 1, static_cast<int32_t>(SCR_TYPE_FLOAT)},  {"Init", 0, -1}, {"Spawn", 0, -1}, {"Precache", 0, -1},
        {"WaitForTarget", 1, static_cast<int32_t>(SCR_TYPE_INT)}, {"PauseFix", 1, static_cast<int32_t>(SCR_TYPE_INT)},
    };
    // This has to be an ASSERT, because the loop below indexes both the list and hooks[] by id and
    // would run past the end of a shorter list.
    ASSERT_EQ(table->m_pFunctions->GetCount(), 10);
    for (int id = 0; id < 10; ++id)
    {
        const cExportKey* key = (*table->m_pFunctions)[id];
        SCOPED_TRACE(hooks[id].name);
        EXPECT_STREQ(key->m_szName, hooks[id].name);
        EXPECT_EQ(table->SearchFnc(hooks[id].name), id);
        EXPECT_EQ(key->m_nHookId, id);
        EXPECT_EQ(key->m_nIndex, id);
        EXPECT_EQ(key->m_nLatent, hooks[id].latent);
        EXPECT_EQ(key->m_nType, SCR_TYPE_VOID);
        EXPECT_EQ(key->m_nCount, hooks[id].param == -1 ? 0 : 1);
        // Float and int parameters take one word each, so words equal parameters here. Wider types
        // break that equality, as Vectors does with 2 parameters in 5 words.
        EXPECT_EQ(key->m_nWords, key->m_nCount);
        // Without a parameter there is no first code to compare, so m_pValues is read just for
        // hooks that take one.
        if (hooks[id].param != -1)
        {
            EXPECT_EQ(key->m_pValues[0], hooks[id].param);
        }
        EXPECT_NE(key->m_pNative, nullptr);
        EXPECT_EQ(key->m_pNative->member, 1);
    }
    // The highest hook id, not the number of hooks: ten hooks numbered from 0 end at 9.
    EXPECT_EQ(cBaseClass::m_maxID, 9);
}

// The edge cases of export entries and searches, one table of cases.
TEST_F(ScriptExport, EntriesAndSearches)
{
    // ExportFnc reads its codes from a variable argument list that -1 ends, so they are passed as
    // plain ints, the same type as the terminator.
    const int I = static_cast<int>(SCR_TYPE_INT), F = static_cast<int>(SCR_TYPE_FLOAT);
    const std::string warning = "WARNING Exported Function contains float and other type parameters ";

    // Empty parameter list: no codes, but a value block.
    cExportKey* none = cExportKey::ExportFnc("None", 0, SCR_TYPE_VOID, -1, -1);
    EXPECT_EQ(none->m_nCount, 0);
    EXPECT_NE(none->m_pValues, nullptr);
    // Index and hook id stay -1 in an entry that no list has taken yet. In the base table above
    // both equal the entry's position.
    EXPECT_EQ(none->m_nIndex, -1);
    EXPECT_EQ(none->m_nHookId, -1);
    none->Destroy();

    // 16 codes keep the first 15; what follows the 15th is not read.
    cExportKey* many = cExportKey::ExportFnc("Many", 1, SCR_TYPE_INT, -1, I, I, I, I, I, I, I, I, I, I, I, I, I, I,
                                             I, F, -1);
    // The call passes fifteen int codes and then a float. Keeping 15 therefore drops exactly the
    // float, which the warning count below relies on.
    EXPECT_EQ(many->m_nCount, 15);
    EXPECT_EQ(many->m_nLatent, 1);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(many->m_pValues[i], I);
    many->Destroy();
    EXPECT_EQ(CountOf(LogText(), warning), 0);   // the float past the 15th was never read

    struct tWarnCase
    {
        const char* name;
        int a, b;   // two codes (-1 ends the list early)
        int warnings;
    };
    // The warning is about mixing, in either order: a float beside an int gives one line, while
    // two floats, two ints or a lone float give none. In the last row b = -1 ends the list, so the
    // final -1 of the call is not reached.
    const tWarnCase warns[] = {
        {"FloatFloat", F, F, 0}, {"FloatInt", F, I, 1}, {"IntFloat", I, F, 1}, {"IntInt", I, I, 0}, {"Float", F, -1, 0},
    };
    for (const tWarnCase& c : warns)
    {
        // The warning is logged while the entry is being built, so the entry can be destroyed at
        // once.
        cExportKey::ExportFnc(c.name, 0, SCR_TYPE_VOID, -1, c.a, c.b, -1)->Destroy();
        // The newline closes the name in the searched text. Without it "Float" would also count
        // the line logged for "FloatInt".
        EXPECT_EQ(CountOf(LogText(), warning + c.name + "\n"), c.warnings) << c.name;
    }

    cBaseClass object;
    tTable table = ExportOf(object);
    struct tSearchCase
    {
        const char* name;
        int fnc, var;
    };
    // Functions and variables are searched separately, by whole name and exact case: "Pause" finds
    // 4 and not "PauseFix" at 9, and "update" finds nothing. Position 0 is a valid hit, so callers
    // must test for a negative result, not for zero.
    const tSearchCase searches[] = {
        {"m_lifeTime", -1, 0}, {"Update", 0, -1}, {"PauseFix", 9, -1}, {"update", -1, -1},
        {"m_LifeTime", -1, -1}, {"Pause", 4, -1}, {"", -1, -1},
    };
    for (const tSearchCase& c : searches)
    {
        EXPECT_EQ(table->SearchFnc(c.name), c.fnc) << c.name;
        EXPECT_EQ(table->SearchVar(c.name), c.var) << c.name;
    }
    cExportInf* bare = snew<cExportInf>();   // no lists at all
    EXPECT_EQ(bare->SearchFnc("Update"), -1);
    EXPECT_EQ(bare->SearchVar("m_lifeTime"), -1);
    bare->Destroy();
}

TEST_F(ScriptExport, ChannelsAndGetInstanceComeFirst)
{
    // The channel list and GetInstance both come from this call. The test of the statics below
    // does not make it, and there "Twice" holds position 0 of m_stFnc.
    cClassManager::DefineChannels();
    ASSERT_NE(cClassManager::m_channels, nullptr);
    ASSERT_EQ(cClassManager::m_channels->GetCount(), 3);
    const char* names[] = {"PUBLIC", "RENDER", "SOUND"};
    for (int i = 0; i < 3; ++i)
    {
        const _tChannel& c = (*cClassManager::m_channels)[i];
        EXPECT_EQ(c.id, i);
        EXPECT_STREQ(c.name, names[i]);
        // Starts at strlen, so the terminator and every byte after it up to the end of the field
        // must be zero.
        for (size_t b = strlen(names[i]); b < sizeof(c.name); ++b)
            EXPECT_EQ(c.name[b], 0);
    }
    cClassManager::DefineChannels();   // empties the list first
    EXPECT_EQ(cClassManager::m_channels->GetCount(), 3);

    const cExportKey* get = (*cClassManager::m_stFnc)[0];
    EXPECT_STREQ(get->m_szName, "GetInstance");
    EXPECT_EQ(get->m_nIndex, 0);
    EXPECT_EQ(get->m_nType, SCR_TYPE_VOID);
    ASSERT_EQ(get->m_nCount, 2);
    EXPECT_EQ(static_cast<uint32_t>(get->m_pValues[0]), SCR_TYPE_INT);
    EXPECT_EQ(static_cast<uint32_t>(get->m_pValues[1]), SCR_TYPE_OBJECT);
    EXPECT_EQ(get->m_nWords, 3);   // int, then the reference's address and its class word
    EXPECT_EQ(get->m_nChannel, 0);

    // Without a manager's objects the reference is filled with {0, -1, -1}.
    const uint32_t ref = Space().Alloc(12);
    // A non-zero pattern, so the 0 expected in the first word below can come just from the call.
    Space().Write32(ref, 0x12345678u);
    // The argument words in parameter order: the int 3, then the address of the reference, then
    // its class word 0.
    const uint32_t words[] = {3, ref, 0};
    uint32_t result = 0xAAAAAAAAu;
    // GetInstance is called without an object, hence the null first argument. It returns 1 even
    // though no instance was found; the caller learns that from the reference.
    EXPECT_EQ(get->m_pNative->call(nullptr, words, &result), 1);
    EXPECT_EQ(Space().Read32(ref), 0u);
    EXPECT_EQ(Space().Read32(ref + 4), 0xFFFFFFFFu);
    EXPECT_EQ(Space().Read32(ref + 8), 0xFFFFFFFFu);
    EXPECT_EQ(result, 0xAAAAAAAAu);   // void: nothing stored

    // A name of 10 characters or more fills the first 10 bytes without a terminator.
    _tChannel c;
    // The 0x55 fill makes bytes that Set leaves alone visible: the two zeros after the ten letters
    // must have been written by Set.
    memset(&c, 0x55, sizeof(c));
    c.Set(7, "ABCDEFGHIJKL");
    EXPECT_EQ(c.id, 7);
    EXPECT_EQ(memcmp(c.name, "ABCDEFGHIJ\0\0", 12), 0);
    // Exactly ten characters is the boundary and must give the same bytes as the longer name that
    // was cut.
    c.Set(8, "ABCDEFGHIJ");
    EXPECT_EQ(memcmp(c.name, "ABCDEFGHIJ\0\0", 12), 0);
}

TEST_F(ScriptExport, StaticsGoToTheGlobalListsInExportOrder)
{
    // Static storage lets the lambda at the end of the test name s_nLives without a capture.
    static ScriptCell<int> s_nLives(3);
    static ScriptCell<tVect3> s_vWind(tVect3(1, 2, 3));
    cBaseClass::s_ExportConstantInt("FIRST", -7, SCR_CHANNEL_SOUND);
    cBaseClass::s_ExportStaticVar(s_nLives, "s_nLives", SCR_TYPE_INT, SCR_CHANNEL_PUBLIC);
    cTestBase object;
    // ScrExport has a side effect besides the table it returns: it appends TEST_INT, TEST_FLOAT
    // and Twice to the global lists. That is why s_vWind, exported after it, lands at position 4.
    tTable table = ExportOf(object);   // its constants and static function
    cBaseClass::s_ExportStaticVar(s_vWind, "s_vWind", SCR_TYPE_VECT3, SCR_CHANNEL_RENDER);

    // A constant then a static variable take consecutive positions, whoever exports them.
    EXPECT_EQ(StaticVar("FIRST"), 0);
    EXPECT_EQ(StaticVar("s_nLives"), 1);
    EXPECT_EQ(StaticVar("TEST_INT"), 2);
    EXPECT_EQ(StaticVar("TEST_FLOAT"), 3);
    EXPECT_EQ(StaticVar("s_vWind"), 4);
    for (int i = 0; i < cClassManager::m_stVar->GetCount(); ++i)
        EXPECT_EQ((*cClassManager::m_stVar)[i]->m_nIndex, i);

    const cExportKey* first = (*cClassManager::m_stVar)[0];
    EXPECT_EQ(first->m_nType, SCR_TYPE_INT);
    // A constant carries its value in the entry itself, as one element of m_pValues, while a
    // static variable has just an address.
    EXPECT_EQ(first->m_nCount, 1);
    EXPECT_EQ(first->m_pValues[0], -7);
    EXPECT_EQ(first->m_nChannel, SCR_CHANNEL_SOUND);
    const cExportKey* half = (*cClassManager::m_stVar)[3];
    EXPECT_EQ(half->m_nType, SCR_TYPE_FLOAT);
    // A float constant is kept as its bit pattern in an integer value: 0x3FC00000 is 1.5.
    EXPECT_EQ(static_cast<uint32_t>(half->m_pValues[0]), 0x3FC00000u);
    EXPECT_EQ(half->m_nChannel, SCR_CHANNEL_RENDER);

    // A static variable is its cell: scripts and native code share it.
    const cExportKey* lives = (*cClassManager::m_stVar)[1];
    EXPECT_EQ(lives->m_nAddress, s_nLives.Addr());
    EXPECT_EQ(lives->m_nCount, 0);
    EXPECT_EQ(lives->m_pValues, nullptr);
    // Writes through the exported address, as a script would, and reads back through the native
    // cell. The value changes from 3 to 9 with no copying step between them.
    Space().Write32(lives->m_nAddress, 9);
    EXPECT_EQ(s_nLives.Get(), 9);
    EXPECT_EQ(Space().Read<tVect3>((*cClassManager::m_stVar)[4]->m_nAddress).z, 3.0f);

    const cExportKey* twice = (*cClassManager::m_stFnc)[0];
    EXPECT_STREQ(twice->m_szName, "Twice");
    EXPECT_EQ(twice->m_nChannel, SCR_CHANNEL_SOUND);
    // member is 0 for a static function and 1 for one that needs an object, as the hooks do.
    EXPECT_EQ(twice->m_pNative->member, 0);

    // A cell that cannot hold the type is refused.
    EXPECT_TRUE(RaisesEngineError([] { cBaseClass::s_ExportStaticVar(s_nLives, "bad", SCR_TYPE_FLOAT, 0); }));
    // s_nLives is an int cell and the call asked for SCR_TYPE_FLOAT, whose code the message prints
    // in hex.
    EXPECT_NE(LogText().find("Exported static variable bad cannot hold a value of type 0x7FFFFFE9"), std::string::npos);
}

TEST_F(ScriptExport, TestClassesExportTheirViewsAndFunctions)
{
    cTestBase base;
    cTestDerived derived;
    tTable baseTable = ExportOf(base);
    tTable derivedTable = ExportOf(derived);

    // Sizes include the inherited part: cTestBase adds an int and a float to the base's 40 bytes,
    // and cTestDerived adds two more fields to reach 56.
    EXPECT_EQ(baseTable->m_nObjSize, 48);
    EXPECT_STREQ(baseTable->m_szBaseName, "cBaseClass");
    EXPECT_EQ(derivedTable->m_nObjSize, 56);
    EXPECT_STREQ(derivedTable->m_szBaseName, "cTestBase");

    struct tVarCase
    {
        const tTable* table;
        const char* name;
        int offset;
        uint32_t type;
    };
    // Offsets count from the start of the whole view, not from the class's own part, so
    // cTestDerived's fields begin at 48, where cTestBase's 48 bytes end.
    const tVarCase vars[] = {
        {&baseTable, "m_nScore", 40, SCR_TYPE_INT},
        {&baseTable, "m_fSpeed", 44, SCR_TYPE_FLOAT},
        {&derivedTable, "m_nLevel", 48, SCR_TYPE_INT},
        {&derivedTable, "m_fRange", 52, SCR_TYPE_FLOAT},
    };
    for (const tVarCase& c : vars)
    {
        const cExportKey* key = Var(*c.table, c.name);
        ASSERT_NE(key, nullptr) << c.name;
        EXPECT_EQ(key->m_nIndex, c.offset) << c.name;
        EXPECT_EQ(key->m_nType, c.type) << c.name;
    }

    // The offsets are where native code keeps the fields.
    derived.DerivedView()->m_nLevel = 12;
    // An inherited field of a derived object. The read at offset 44 below works because the base
    // layout keeps its place at the front of the derived view.
    derived.BaseView()->m_fSpeed = 2.5f;
    EXPECT_EQ(Space().Read32(derived.GetViewAddr() + 48), 12u);
    EXPECT_EQ(Space().Read<float>(derived.GetViewAddr() + 44), 2.5f);
    Space().Write32(derived.GetViewAddr() + 48, 13);   // a script writes it
    EXPECT_EQ(derived.Level(), 13);

    struct tFncCase
    {
        const char* name;
        int position;
        uint32_t type;
        int count;
        int words;
    };
    // position is the export order, and words may exceed count: Vectors has 2 parameters in 5
    // words, Fill 1 in 2. Results are not counted, so Name and Self return a value with 0
    // parameters and 0 words.
    const tFncCase fncs[] = {
        {"Mix", 0, SCR_TYPE_INT, 4, 4},          {"Half", 1, SCR_TYPE_FLOAT, 1, 1},
        {"Echo", 2, SCR_TYPE_STRING, 1, 1},      {"Vectors", 3, SCR_TYPE_VOID, 2, 5},
        {"Peer", 4, SCR_TYPE_INT, 1, 1},         {"Fill", 5, SCR_TYPE_VOID, 1, 2},
        {"Name", 6, SCR_TYPE_STRING, 0, 0},      {"Self", 7, TEST_BASE_CODE, 0, 0},
    };
    ASSERT_EQ(baseTable->m_pFunctions->GetCount(), 8);
    for (const tFncCase& c : fncs)
    {
        const cExportKey* key = Fnc(baseTable, c.name);
        ASSERT_NE(key, nullptr) << c.name;
        EXPECT_EQ(key->m_nIndex, c.position) << c.name;
        EXPECT_EQ(key->m_nType, c.type) << c.name;
        EXPECT_EQ(key->m_nCount, c.count) << c.name;
        EXPECT_EQ(key->m_nWords, c.words) << c.name;
        // Ordinary members have no hook id, although their m_nIndex runs from 0 just as the hooks'
        // does.
        EXPECT_EQ(key->m_nHookId, -1) << c.name;
        EXPECT_EQ(key->m_nChannel, 0) << c.name;
    }
    // Positions start again at 0 in the derived table, whatever the base class exported, so a
    // position identifies a function just together with its table.
    EXPECT_EQ(Fnc(derivedTable, "Level")->m_nIndex, 0);
    EXPECT_EQ(Fnc(derivedTable, "Mix"), nullptr);   // a table lists its own class's members
}

// A signature whose codes differ from the exported ones is refused and
// names the function; the entry is destroyed.
TEST_F(ScriptExport, MismatchedSignaturesAreRefused)
{
    struct tCase
    {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture and must get the
        // export table as an argument.
        void (*exportIt)(cExportInf*);
        const char* line;
    };
    // Half takes and returns a float, Vectors has two parameters and Twice is static. Each row
    // departs from its function in one respect, so the logged line shows which check refused it.
    const tCase cases[] = {
        {"parameter code", [](cExportInf* t) {
             cBaseClass::s_ExportFunction(t, SCR_FN(&cTestBase::Half),
                                          cExportKey::ExportFnc("Half", 0, SCR_TYPE_FLOAT, -1, SCR_TYPE_INT, -1));
         },
         "Exported function Half has parameter types other than its C++ signature's"},
        {"result code", [](cExportInf* t) {
             cBaseClass::s_ExportFunction(t, SCR_FN(&cTestBase::Half),
                                          cExportKey::ExportFnc("Half", 0, SCR_TYPE_INT, -1, SCR_TYPE_FLOAT, -1));
         },
         "Exported function Half has a result type other than its C++ signature's"},
        {"parameter count", [](cExportInf* t) {
             cBaseClass::s_ExportFunction(t, SCR_FN(&cTestBase::Vectors),
                                          cExportKey::ExportFnc("Vectors", 0, SCR_TYPE_VOID, -1, SCR_TYPE_VECT3, -1));
         },
         "Exported function Vectors has a parameter count other than its C++ signature's"},
        {"object code for a class parameter", [](cExportInf* t) {
             // The general object code is not accepted where the C++ parameter is of a particular
             // class; the entry has to carry that class's own code.
             cBaseClass::s_ExportFunction(t, SCR_FN(&cTestBase::Peer),
                                          cExportKey::ExportFnc("Peer", 0, SCR_TYPE_INT, -1, SCR_TYPE_OBJECT, -1));
         },
         "Exported function Peer has parameter types other than its C++ signature's"},
        {"static as member", [](cExportInf* t) {
             cBaseClass::s_ExportFunction(t, SCR_FN(&cTestBase::Twice),
                                          cExportKey::ExportFnc("Twice", 0, SCR_TYPE_INT, -1, SCR_TYPE_INT, -1));
         },
         "Exported function Twice is static but exported as a member function"},
        {"member as static", [](cExportInf*) {
             // A static export goes to the global list instead of the table, so the count check
             // inside the loop cannot see it. The check of m_stFnc after the loop covers this row.
             cBaseClass::s_ExportStaticFunction(SCR_FN(&cTestBase::Half),
                                                cExportKey::ExportFnc("Half", 0, SCR_TYPE_FLOAT, -1, SCR_TYPE_FLOAT, -1),
                                                0);
         },
         "Exported function Half is a member function but exported as static"},
        {"no native", [](cExportInf* t) {
             cBaseClass::s_ExportBaseFunction(t, nullptr, cExportKey::ExportFnc("Draw", 0, SCR_TYPE_VOID, -1, -1), 1);
         },
         "Exported function Draw has no native function"},
    };
    for (const tCase& c : cases)
    {
        // A new table for every row, so the count of 0 speaks for that row alone.
        cExportInf* table = cExportInf::GetExportInf();
        EXPECT_TRUE(RaisesEngineError([&] { c.exportIt(table); })) << c.what;
        // The seven expected lines all differ, so a line left in the log by an earlier row cannot
        // satisfy a later one.
        EXPECT_NE(LogText().find(c.line), std::string::npos) << c.what;
        EXPECT_EQ(table->m_pFunctions->GetCount(), 0) << c.what;
        table->Destroy();
    }
    // The list may not exist at all if nothing static was added, and that counts as empty.
    EXPECT_EQ(cClassManager::m_stFnc ? cClassManager::m_stFnc->GetCount() : 0, 0);
}

TEST_F(ScriptExport, RegistrationFillsTheRecordsInRegistryOrder)
{
    ASSERT_NE(cClassManager::m_replicators, nullptr);
    cReplicatorList& registry = *cClassManager::m_replicators;
    // cBaseClass is not in the registry, which is why its record below has index -1. The other
    // classes' indexes are their positions here.
    ASSERT_EQ(registry.GetCount(), 2);
    EXPECT_EQ(registry[0], &cTestBase::m_replicator);
    EXPECT_EQ(registry[1], &cTestDerived::m_replicator);

    struct tRecordCase
    {
        const cClassReplicator* record;
        const char* name;
        int size;
        const char* entity;
        int index;
        const cClassReplicator* parent;
    };
    // The parent pointers form a chain from cTestDerived through cTestBase to cBaseClass, which
    // ends it with null. The base record is also the one whose entity name differs from its class
    // name.
    const tRecordCase records[] = {
        {&cBaseClass::m_replicator, "cBaseClass", 40, "base_class", -1, nullptr},
        {&cTestBase::m_replicator, "cTestBase", 48, "cTestBase", 0, &cBaseClass::m_replicator},
        {&cTestDerived::m_replicator, "cTestDerived", 56, "cTestDerived", 1, &cTestBase::m_replicator},
    };
    for (const tRecordCase& c : records)
    {
        EXPECT_STREQ(c.record->m_szClassName, c.name);
        EXPECT_EQ(c.record->m_nObjSize, c.size) << c.name;
        EXPECT_STREQ(c.record->m_szEntityName, c.entity);
        EXPECT_EQ(c.record->m_nClassIndex, c.index) << c.name;
        EXPECT_EQ(c.record->m_pParent, c.parent) << c.name;
        // Registration fills in names, sizes and links but builds no export table.
        EXPECT_EQ(c.record->m_pExportInf, nullptr) << c.name;
        EXPECT_EQ(c.record->m_nModuleId, c.index < 0 ? 0 : cDebugSystem::GetModuleId()) << c.name;
    }
    EXPECT_EQ(cBaseClass::m_replicator.m_pCreate, nullptr);
    // A record without a create function gives null instead of an object, so callers must check
    // the result.
    EXPECT_EQ(cBaseClass::m_replicator.CreateObject(), nullptr);

    // CreateObject makes an object of the record's class, known to its handle.
    cBaseClass* made = cTestDerived::m_replicator.CreateObject();
    // dynamic_cast of null is null, so this one check covers both a failed creation and an object
    // of the wrong class.
    ASSERT_NE(dynamic_cast<cTestDerived*>(made), nullptr);
    EXPECT_EQ(made->GetManager(), &cTestDerived::m_replicator);
    EXPECT_STREQ(made->GetClassType(), "cTestDerived");
    EXPECT_STREQ(made->GetEntityType(), "cTestDerived");
    // The handle's entry carries the record's m_nClassIndex, 1 for cTestDerived, and the view is
    // as large as the record's m_nObjSize.
    EXPECT_EQ(Space().Handles().Entry(made->GetHandle())->classIndex, 1);
    EXPECT_EQ(Space().ViewSize(made->GetViewAddr()), 56u);
    made->DestroyClass();

    cBaseClass plain;
    EXPECT_STREQ(plain.GetClassType(), "cBaseClass");
    EXPECT_STREQ(plain.GetEntityType(), "base_class");

    // A class registered later appends.
    static cClassReplicator late("cLate", 40, "cLate");
    // The result is the new class's position, after the two already there. The list holds pointers
    // to the records themselves, so a record must outlive its registration; late is static for
    // that reason.
    EXPECT_EQ(cClassManager::AddReplicator(&late), 2);
}
