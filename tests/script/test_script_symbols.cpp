// The compiler's symbol tables (string tables, definition and import
// records with their searches) and the instruction numbering.
#include "core/memory.h"
#include "script/gl_def.h"
#include "script/imp_tree.h"
#include "script/opcodes.h"
#include "script/scr_scaner.h"
#include "script/str_hash.h"
#include "script/str_table.h"
#include "test_script_support.h"

using ScriptSymbols = cScriptTest;

namespace {

cImpTree* Key(const char* name, int parameters = 0)
{
    cImpTree* key = snew<cImpTree>();
    key->m_szName = sstrdup(name);
    key->m_nCount = parameters;
    return key;
}

template <class T>
cList<T*>* ListOf(std::initializer_list<T*> items)
{
    cList<T*>* list = snew<cList<T*>>(1, 1);
    for (T* item : items)
        list->Add(&item);
    return list;
}

cGlDef* Def(int name, int kind, cGlDef* parent = nullptr)
{
    cGlDef* def = snew<cGlDef>();
    def->m_nName = name;
    def->m_nKind = kind;
    def->m_pParent = parent;
    return def;
}

}   // namespace

TEST_F(ScriptSymbols, StringTablesWithAndWithoutIndex)
{
    for (const bool indexed : {false, true})
    {
        SCOPED_TRACE(indexed ? "indexed" : "plain");
        cStrTable table;
        if (indexed)
        {
            EXPECT_EQ(table.AddHash()->GetDim(), 64);
        }
        EXPECT_EQ(table.Add("Move fast"), 0);
        EXPECT_EQ(table.Add("Move fast"), 1);   // equal names are appended again
        EXPECT_EQ(table.Add(static_cast<const char*>(nullptr)), 2);
        EXPECT_EQ(table.Add("Jump"), 3);
        EXPECT_STREQ(table.GetName(2), "");
        EXPECT_EQ(table.Search("Move fast"), 0);   // the first of the equal ones
        EXPECT_EQ(table.Search("Move"), indexed ? 0 : -1);   // an index ends names at a space
        EXPECT_EQ(table.Search("move fast"), -1);
        EXPECT_EQ(table.Search(nullptr), -1);
        EXPECT_EQ(table.Search("Jump"), 3);

        table.Cut(1);   // a failed load's entries go, index nodes too
        EXPECT_EQ(table.GetCount(), 1);
        EXPECT_EQ(table.Search("Jump"), -1);
        EXPECT_EQ(table.Search("Move fast"), 0);

        table.Reset();
        EXPECT_EQ(table.GetCount(), 0);
        if (indexed)
        {
            ASSERT_NE(table.GetHash(), nullptr);
            EXPECT_EQ(table.GetHash()->GetDim(), 39);
            EXPECT_EQ(table.GetHash()->Zero(), 39);
        }
        else
            EXPECT_EQ(table.GetHash(), nullptr);
        EXPECT_EQ(table.Add("Jump"), 0);
        EXPECT_EQ(table.Search("Jump"), 0);
    }
}

TEST_F(ScriptSymbols, ImportedEntriesSearchKeysAndBases)
{
    cImpTree* base = Key("cBaseClass");
    base->m_pVarKeys = ListOf<cImpTree>({Key("m_lifeTime")});
    cImpTree* monster = Key("cMonster");
    monster->m_nBase = 0;
    monster->m_pFncKeys = ListOf<cImpTree>({Key("Move", 2), Key("Move", 1), Key("Run")});
    monster->m_pVarKeys = ListOf<cImpTree>({Key("m_nLife")});
    cList<cImpTree*>* inf = ListOf<cImpTree>({base, monster});
    cScrScaner::m_pInfTable = inf;

    EXPECT_EQ(monster->SearchFnc("Move", 1), 1);    // passes over the other count
    EXPECT_EQ(monster->SearchFnc("Move", -1), 0);   // any count: the first
    EXPECT_EQ(monster->SearchFnc("Move", 3), -1);
    EXPECT_EQ(monster->SearchVar("m_nLife"), 0);
    EXPECT_EQ(monster->SearchVar("Move"), -1);
    EXPECT_EQ(base->SearchFnc("Move", -1), -1);     // no function keys

    cImpTree* key = nullptr;
    EXPECT_EQ(monster->SearchAll("Run", &key), 2);
    EXPECT_EQ(key, (*monster->m_pFncKeys)[2]);
    EXPECT_EQ(monster->SearchAll("m_lifeTime", &key), 0);   // through the base
    EXPECT_EQ(key, (*base->m_pVarKeys)[0]);
    key = nullptr;
    base->m_nBase = 1;   // a damaged chain that loops
    EXPECT_EQ(monster->SearchAll("nothing", &key), -1);
    EXPECT_EQ(key, nullptr);

    cScrScaner::m_pInfTable = nullptr;
    sdelete(base);
    sdelete(monster);
    sdelete(inf);
}

TEST_F(ScriptSymbols, DefinitionsResolveNamesThroughScopesAndBases)
{
    enum
    {
        A, B, X, F, IDLE, Y, SCORE, RUN, NATIVE, NOTHING, N, G
    };
    cStrTable ids;
    ids.AddHash();
    for (const char* text : {"A", "B", "x", "f", "Idle", "y", "m_nScore", "Run", "cNative", "nothing", "N", "g"})
        ids.Add(text);
    // A { z (a name outside the table), x; state Idle }   B : A { f() { y } }
    // N : cNative { g() }
    cGlDef* a = Def(A, cGlDef::KIND_CLASS);
    cGlDef* z = Def(99, cGlDef::KIND_VARIABLE, a);
    cGlDef* x = Def(X, cGlDef::KIND_VARIABLE, a);
    cGlDef* idle = Def(IDLE, cGlDef::KIND_STATE, a);
    a->m_pVars = ListOf<cGlDef>({z, x});
    a->m_pStates = ListOf<cGlDef>({idle});
    cGlDef* b = Def(B, cGlDef::KIND_CLASS);
    b->m_nBaseClass = 0;
    cGlDef* f = Def(F, cGlDef::KIND_FUNCTION, b);
    cGlDef* y = Def(Y, cGlDef::KIND_VARIABLE, f);
    b->m_pFncs = ListOf<cGlDef>({f});
    f->m_pVars = ListOf<cGlDef>({y});
    cGlDef* n = Def(N, cGlDef::KIND_CLASS);
    n->m_nBaseClass = 0;
    n->m_nFlags = cGlDef::FLAG_NATIVE_BASE;
    cGlDef* g = Def(G, cGlDef::KIND_FUNCTION, n);
    n->m_pFncs = ListOf<cGlDef>({g});
    cImpTree* native = Key("cNative");
    native->m_pVarKeys = ListOf<cImpTree>({Key("m_nScore")});
    cList<cImpTree*>* inf = ListOf<cImpTree>({native});
    cList<cGlDef*>* classes = ListOf<cGlDef>({a, b, n});
    cScrScaner::m_pIdTable = &ids;
    cScrScaner::m_pInfTable = inf;
    cScrScaner::m_pClassTable = classes;

    struct tCase
    {
        cGlDef* from;
        int name;
        cGlDef* definition;   // expected definition, or null
        bool key;             // expected an import key instead
        int native;           // -1: left as it was (only a base sets it)
    };
    const tCase cases[] = {
        {f, Y, y, false, -1},           // its own variable
        {f, X, x, false, -1},           // the class's variable, through the parent and the script base
        {f, A, a, false, 0},            // the base class by its name
        {f, B, b, false, -1},           // the enclosing class by its name
        {f, IDLE, idle, false, -1},     // a state of the base
        {g, SCORE, nullptr, true, 2},   // a native base's member through the inf table
        {g, NATIVE, nullptr, true, 2},  // the native base by its name
        {f, NOTHING, nullptr, false, -1},
    };
    for (const tCase& c : cases)
    {
        int nativeFlag = -1;
        cGlDef* definition = nullptr;
        cImpTree* key = nullptr;
        const int found = c.from->FindLocal(c.name, &nativeFlag, &definition, &key);
        EXPECT_EQ(found, c.definition || c.key ? 1 : 0) << ids.GetName(c.name);
        EXPECT_EQ(definition, c.definition) << ids.GetName(c.name);
        EXPECT_EQ(key != nullptr, c.key) << ids.GetName(c.name);
        EXPECT_EQ(nativeFlag, c.native) << ids.GetName(c.name);
    }
    cGlDef* state = nullptr;
    EXPECT_EQ(f->FindState(IDLE, &state), 1);
    EXPECT_EQ(state, idle);
    EXPECT_EQ(b->FindState(RUN, &state), 0);

    // Searches by index and by text; a name outside the table is passed over.
    EXPECT_EQ(a->SearchVar(X), 1);
    EXPECT_EQ(a->SearchVar("x"), 1);
    EXPECT_EQ(a->SearchVar(99), 0);
    EXPECT_EQ(a->SearchState("Idle"), 0);
    EXPECT_EQ(b->SearchFnc("f"), 0);
    EXPECT_EQ(b->SearchFnc(F), 0);
    EXPECT_EQ(b->SearchState("Idle"), -1);   // no state list
    cScrScaner::m_pIdTable = nullptr;        // outside a compile no text is known
    EXPECT_EQ(a->SearchVar("x"), -1);

    // Bases that name each other end the search instead of hanging it.
    cScrScaner::m_pIdTable = &ids;
    a->m_nBaseClass = 1;
    EXPECT_EQ(f->FindLocal(NOTHING, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(f->FindState(RUN, nullptr), 0);

    cScrScaner::m_pIdTable = nullptr;
    cScrScaner::m_pInfTable = nullptr;
    cScrScaner::m_pClassTable = nullptr;
    for (cGlDef* def : {a, z, x, idle, b, f, y, n, g})
        sdelete(def);
    sdelete(native);
    sdelete(inf);
    sdelete(classes);
}

TEST_F(ScriptSymbols, ShortDeleteKeepsWhatOtherRecordsShare)
{
    cTrackMemory memory;
    for (const int shortDelete : {0, 1})
    {
        cGlDef* def = snew<cGlDef>();
        cList<cGlDef*>* vars = ListOf<cGlDef>({def});
        tGlHookEntry* hooks = snew_array<tGlHookEntry>(10);
        def->m_pVars = vars;
        def->m_pHooks = hooks;
        def->m_pFncTable = ListOf<tGlFncEntry>({snew<tGlFncEntry>()});
        cScrScaner::m_shortDelete = shortDelete;
        sdelete(def);
        cScrScaner::m_shortDelete = 0;
        if (shortDelete)
        {
            // The member list and the hook table belong to the records the
            // definition was copied from.
            EXPECT_GT(memory.Live(), 0);
            sdelete(vars);
            sdelete_array(hooks);
        }
        EXPECT_EQ(memory.Live(), 0);
    }
}

TEST_F(ScriptSymbols, InstructionNumbersAndMnemonics)
{
    struct tCase
    {
        tScrOp op;
        int group, code;
        const char* name;
    };
    // The ends of every family and the codes around the gaps.
    const tCase cases[] = {
        {G0::NOP0, 0, 0, "NOP"},       {G0::CLRREFL2, 0, 19, "CLRREFL"}, {G0::NEWSM, 0, 27, "NEWSM"},
        {G0::CALLG, 0, 33, "CALLG"},   {G0::NOP, 0, 50, "NOP"},          {G0::JMPDROP2, 0, 66, "JMPDROP"},
        {G0::PUSHSTR, 0, 69, "PUSHSTR"}, {G0::BREAK, 0, 81, "BREAK"},    {G0::CONTPOINT, 0, 87, "CONTPOINT"},
        {G1::ADDI, 1, 7, "ADDI"},      {G1::ADDV3, 1, 15, "ADDV3"},      {G1::DIVV3, 1, 42, "DIVV3"},
        {G1::MOD, 1, 43, "MOD"},       {G1::NEGIF, 1, 47, "NEGIF"},      {G1::NOT, 1, 53, "NOT"},
        {G2::EQS, 2, 4, "EQS"},        {G2::SIMV3, 2, 17, "SIMV3"},      {G2::GES, 2, 31, "GES"},
        {G2::GTS, 2, 58, "GTS"},       {G2::LAND, 2, 65, "LAND"},        {G3::SETBLK, 3, 9, "SETBLK"},
        {G3::ADDAS, 3, 14, "ADDAS"},   {G3::SUBAV2, 3, 26, "SUBAV2"},    {G3::DIVAV3, 3, 45, "DIVAV3"},
        {G3::SHRA, 3, 59, "SHRA"},     {G4::ADRST, 4, 7, "ADRST"},       {G4::LDMI, 4, 12, "LDMI"},
        {G4::LDSTS, 4, 52, "LDSTS"},   {G4::LDPMV3, 4, 74, "LDPMV3"},    {G4::ADROD, 4, 80, "ADROD"},
        {G4::LDOV3, 4, 89, "LDOV3"},   {G4::LDA2V3, 4, 116, "LDA2V3"},   {G5::ABSFI, 5, 2, "ABSFI"},
        {G5::TANFI, 5, 25, "TANFI"},   {G5::MAXIF, 5, 29, "MAXIF"},      {G5::MINI, 5, 35, "MINI"},
        {G5::ALLOC, 5, 53, "ALLOC"},   {G6::NATIVEF, 6, 1, "NATIVEF"},
    };
    for (const tCase& c : cases)
    {
        EXPECT_EQ(c.op.group, c.group) << c.name;
        EXPECT_EQ(c.op.op, c.code) << c.name;
        EXPECT_STREQ(ScrOpName(c.group, c.code), c.name);
    }
    // Codes that do nothing, past a table, or outside the groups have no name.
    for (const std::pair<int, int>& none : {std::make_pair(1, 12), std::make_pair(2, 5), std::make_pair(2, 32),
                                            std::make_pair(3, 23), std::make_pair(4, 53), std::make_pair(5, 30),
                                            std::make_pair(0, 88), std::make_pair(1, 54), std::make_pair(6, 2),
                                            std::make_pair(7, 0), std::make_pair(-1, 0)})
        EXPECT_EQ(ScrOpName(none.first, none.second), nullptr) << none.first << "/" << none.second;
    EXPECT_STREQ(ScrOpName(0, 24), "COPYS");
    EXPECT_STREQ(ScrOpName(0, 25), "NOP");
    EXPECT_STREQ(ScrOpName(1, 11), "ADDS");
    EXPECT_EQ(ScrOpHandlers(4), 117);
    EXPECT_EQ(ScrOpHandlers(7), 0);

    const _tScrCod code[] = {{0, 0, 51, {0, 0}}, {3, 0, 6, {0, 0}}, {0, 0, 1, {0, 0}}, {0xFFFFFFFF, 0, 34, {0, 0}},
                             {5, 1, 7, {0, 0}},  {0, 9, 200, {0, 0}}};
    EXPECT_EQ(ScrListCode(code, 6), "L0:\n0: 0/51 ENTER\n1: 0/6 PUSHK 3\n2: 0/1 JMP L0\n3: 0/34 CALLG2 -1\n"
                                    "4: 1/7 ADDI 5\n5: 9/200 -\n");
}
