// The compiler's check pass: type fit, name resolution, overload choice,
// the placement rules with their diagnostics, formatted output and the
// hidden nodes it inserts.
#include <cstring>
#include <string>
#include <vector>

#include "script/compiler/tree_nod.h"
#include "script/compiler/tree_pass_util.h"
#include "script/str_table.h"
#include "script_compile_fixture.h"

namespace {

using ScriptChecks = cCompileTest;

// Short names for the type codes, to keep the tables readable. A class has no constant here: its
// type is the index of its name, which is why the fit table uses small bare numbers for classes.
const int32_t kInt = SCR_CTYPE_INT, kFloat = SCR_CTYPE_FLOAT, kBool = SCR_CTYPE_BOOL, kString = SCR_CTYPE_STRING,
              kChar = SCR_CTYPE_CHAR, kWord = SCR_CTYPE_INTEGRAL, kV2 = SCR_CTYPE_VECT2, kV3 = SCR_CTYPE_VECT3,
              kObject = SCR_CTYPE_OBJECT;

// The line a node's definition came from (-1 for none).
int DefLine(const cGlDef* def)
{
    // Overloads share a name, so the tests tell them apart by the source line of their definition.
    // Without a definition or a node the result is -1, which no source line uses.
    return def && def->m_pNode ? def->m_pNode->m_nLine : -1;
}

}   // namespace

// CheckType answers in two parts: the type both sides settle on as its return value, and through
// the last argument the conversion that gets the actual value there.
TEST_F(ScriptChecks, TypeFitTable)
{
    struct tCase
    {
        int32_t expected;
        int32_t actual;
        // When set, the pair may also fit the other way round, and the result is the type of the
        // side that can take the other: char with float gives float, where the plain check finds
        // no fit.
        int symmetric;
        int32_t result;   // -1: no fit
        // 2 turns an int, char or word into a float and 3 turns a float into an int. Equal types
        // have numbers of their own, 0 for int and 1 for float, so a number other than 0 does not
        // mean that the value changes.
        int conversion;
    };
    // Int with float could fit either way round when symmetric is set. The plain direction is
    // tried first, so the result is int with conversion 3 and not float. Swapping the two operands
    // can therefore change the type of the result.
    const tCase cases[] = {
        // Equal types, by their value class.
        {kInt, kInt, 0, kInt, 0},          {kBool, kBool, 0, kBool, 0},    {kFloat, kFloat, 0, kFloat, 1},
        {kString, kString, 0, kString, 4}, {kV2, kV2, 0, kV2, 7},          {kV3, kV3, 0, kV3, 8},
        {5, 5, 0, 5, 0},                   {-kInt, kInt, 0, kInt, 0},      {kFloat, -kFloat, 1, kFloat, 1},
        // Any object takes every class type.
        {kObject, 3, 0, kObject, 1},       {kObject, 0x7fffffd4, 0, kObject, 1},
        {kString, kChar, 0, kString, 5},
        {kFloat, kInt, 0, kFloat, 2},      {kFloat, kChar, 0, kFloat, 2},  {kFloat, kWord, 0, kFloat, 2},
        {kInt, kBool, 0, kInt, 0},         {kInt, kChar, 0, kInt, 0},      {kInt, kWord, 0, kInt, 0},
        {kInt, kFloat, 0, kInt, 3},        {kInt, kFloat, 1, kInt, 3},     // the plain row comes first
        // Symmetric only.
        {kChar, kFloat, 1, kFloat, 3},     {kWord, kFloat, 1, kFloat, 3},  {kChar, kFloat, 0, -1, 0},
        {kChar, kInt, 1, kInt, 0},         {kWord, kInt, 1, kInt, 0},      {kWord, kInt, 0, -1, 0},
        {kChar, kString, 1, kString, 6},   {kChar, kString, 0, -1, 0},
        // No fit: bool takes only bool, vectors and classes only themselves.
        {kBool, kInt, 1, -1, 0},           {kString, kInt, 1, -1, 0},      {kV3, kFloat, 1, -1, 0},
        {kV2, kV3, 0, -1, 0},              {3, 4, 1, -1, 0},               {kInt, 3, 1, -1, 0},
        {kObject, kInt, 0, -1, 0},
    };
    // The node lends its line, 7, to the message checked at the end; the pairs in the table come
    // from the arguments and not from the node.
    cTreeNod node(0, NODE_ASSIGN, SCR_CTYPE_STATEMENT, -1, -1, 7);
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.expected) + " <- " + std::to_string(c.actual) + (c.symmetric ? " sym" : ""));
        // -7 is no conversion number in the table, so it shows whether CheckType wrote to the
        // variable. On a misfit it must stay as it was.
        int conversion = -7;
        EXPECT_EQ(node.CheckType(c.expected, c.actual, c.symmetric, 0, &conversion), c.result);
        if (c.result >= 0)
            EXPECT_EQ(conversion, c.conversion);
        else
            EXPECT_EQ(conversion, -7);
    }
    // The log already holds text at this point, so its length is noted and just the part added by
    // the next call is compared.
    const size_t before = LogText().size();
    // The last argument asks for a report: the same kind of misfit that gives -1 in the table
    // gives -30 here and logs a line.
    EXPECT_EQ(node.CheckType(kBool, kInt, 0, 1), -30);
    EXPECT_EQ(LogText().substr(before), Line(" : LINE 7:  ERROR:  Uncompatibile types "));
}

TEST_F(ScriptChecks, OverloadChoiceAndArgumentConversions)
{
    // The line breaks inside this source are part of the test: the expected definitions below are
    // given by line number, so a line added in the middle shifts them.
    ASSERT_EQ(Compile("int Twice(int a) { return a + a; }\n"
                      "class O extends cTestBase\n"
                      "{\n"
                      "    void f(float a) { }\n"                                   // 4
                      "    void f(int a) { }\n"                                     // 5
                      "    void g(int a) { }\n"                                     // 6
                      "    void Init()\n"
                      "    {\n"
                      "        f(1); f(1.5); f(true); g(2.5); g(true); Twice(3);\n"   // 9
                      "        Move(2); Move(1, 2); Aim(1, 2.5); Random(1, 2); SetVolume(1.0, 0.5);\n"   // 10
                      "    }\n"
                      "}\n"),
              SCR_PASS_OFFSETS)
        << Logged();
    struct tCall
    {
        int defLine;          // the script function chosen, or
        const char* key;      // the native one
        // Native overloads share a name as well, and the index tells them apart: Move(2) resolves
        // to entry 0 and Move(1, 2) to entry 1.
        int keyIndex;
        int element;
        // One number per argument, in the codes of the fit table; -1 ends the list for calls with
        // a single argument.
        int conversions[2];
        // In these rows the flag goes with native calls whose arguments all arrive as floats,
        // converted or not. Aim(1, 2.5) has it, with the 1 converted, while f(1.5) goes to a
        // script function and does not.
        bool allFloat;
    };
    const tCall calls[] = {
        {4, nullptr, 0, ELEM_SCRIPT_MEMBER_FNC, {2, -1}, false},    // the first that fits wins
        {4, nullptr, 0, ELEM_SCRIPT_MEMBER_FNC, {1, -1}, false},
        {5, nullptr, 0, ELEM_SCRIPT_MEMBER_FNC, {0, -1}, false},    // bool does not fit float
        {6, nullptr, 0, ELEM_SCRIPT_MEMBER_FNC, {3, -1}, false},    // float to int truncates
        {6, nullptr, 0, ELEM_SCRIPT_MEMBER_FNC, {0, -1}, false},
        {1, nullptr, 0, ELEM_GLOBAL_FNC, {0, -1}, false},
        {-1, "Move", 0, ELEM_NATIVE_FNC, {2, -1}, true},
        {-1, "Move", 1, ELEM_NATIVE_FNC, {0, 0}, false},
        {-1, "Aim", 2, ELEM_NATIVE_FNC, {2, 1}, true},
        {-1, "Random", 1, ELEM_INF_FNC, {0, 0}, false},
        {-1, "SetVolume", 2, ELEM_INF_FNC, {1, 1}, true},
    };
    for (int i = 0; i < static_cast<int>(sizeof(calls) / sizeof(calls[0])); ++i)
    {
        SCOPED_TRACE(i);
        const tCall& c = calls[i];
        // The row number doubles as the number of the call in the tree, so a call added to the
        // source needs a row at the same place.
        const cTreeNod* call = m_pState->Find(NODE_CALL, i);
        ASSERT_NE(call, nullptr);
        // The first child of a call is the callee and the second is the first argument; further
        // arguments hang from it through m_pNext.
        EXPECT_EQ(call->m_pChild[0]->m_nElemKind, c.element);
        if (c.key)
        {
            ASSERT_NE(call->m_pFoundKey, nullptr);
            EXPECT_STREQ(call->m_pFoundKey->m_szName, c.key);
            EXPECT_EQ(call->m_pFoundKey->m_nIndex, c.keyIndex);
        }
        else
        {
            EXPECT_EQ(DefLine(call->m_pFoundDef), c.defLine);
        }
        const cTreeNod* argument = call->m_pChild[1];
        for (int a = 0; a < 2 && c.conversions[a] >= 0; ++a, argument = argument->m_pNext)
            EXPECT_EQ(argument->m_nArgConv, c.conversions[a]) << "argument " << a;
        EXPECT_EQ((call->m_nFlags & NODEF_FLOAT_CALL) != 0, c.allFloat);
    }
    // A global function takes only exactly its types.
    Fresh();
    // 2.0 would fit an int parameter with conversion 3, as g(2.5) showed for a member function,
    // but a global function refuses it. The failed check leaves Compile at SCR_PASS_INHERITANCE.
    EXPECT_EQ(Compile("int Twice(int a) { return a; }\nvoid H() { Twice(2.0); }\n"), SCR_PASS_INHERITANCE);
    EXPECT_EQ(Logged(), Line("x.scr : LINE 2:  ERROR: Twice Invalid function call "));
}

TEST_F(ScriptChecks, OverridesAndLatentFunctions)
{
    // B repeats functions of A and of the native base without the latent keyword, so the flags
    // checked below must come from what is overridden. The two g() in A take no parameters and do
    // not conflict.
    ASSERT_EQ(Compile("class A extends cTestBase\n"
                      "{\n"
                      "    void g() { } void g() { }\n"
                      "    void w(int a) latent { }\n"
                      "    void Update(float t) { w(1); Wait(); }\n"
                      "    private: void Hidden() final { }\n"
                      "}\n"
                      "class B extends A\n"
                      "{\n"
                      "    void w(int a) { }\n"                  // latent like the function it overrides
                      "    void Pause(float t) { }\n"             // and like the native hook
                      "    void Hidden() { }\n"                   // final changes nothing
                      "    state S { void Begin() { A.Hidden(); } }\n"
                      "}\n"),
              SCR_PASS_OFFSETS)
        << Logged();
    const cGlDef* a = m_pState->Class("A");
    const cGlDef* b = m_pState->Class("B");
    // Update is not declared latent in the source and still carries the flag, which is what allows
    // it to call w(1) and Wait().
    EXPECT_TRUE(m_pState->Fnc(a, "Update")->m_nFlags & cGlDef::FLAG_LATENT);
    EXPECT_TRUE(m_pState->Fnc(b, "w")->m_nFlags & cGlDef::FLAG_LATENT);
    EXPECT_TRUE(m_pState->Fnc(b, "Pause")->m_nFlags & cGlDef::FLAG_LATENT);
    // The counter-check: overriding a function that is not latent must not set the flag, or the
    // three checks above would prove nothing.
    EXPECT_FALSE(m_pState->Fnc(b, "Hidden")->m_nFlags & cGlDef::FLAG_LATENT);
    // The empty log also covers A.Hidden(): it is private in A and called from a state of B, and
    // the compiler accepts that without a message.
    EXPECT_EQ(Logged(), "");
}

// Each row is a whole script with the exact text it must log. Many rules have a passing row beside
// the failing one, so a check that refuses too much is caught as well as one that refuses too
// little.
TEST_F(ScriptChecks, DiagnosticsOfTheRules)
{
    struct tCase
    {
        const char* source;
        const char* logged;   // "" when the source passes every pass
        int times = 1;        // of the line
    };
    const tCase cases[] = {
        {"void F(int n) { if (n) n = 1; }", " : LINE 1:  ERROR:  Uncompatibile types "},
        {"void F(int n) { if (n != 0) n = 1; }", ""},
        {"void F(bool b, int n) { while (b && n) n = 1; }", " : LINE 1:  ERROR:  Uncompatibile types "},
        {"int F() { return; }", " : LINE 1:  ERROR:  Uncompatibile types "},
        {"void F() { return 1; }", "x.scr : LINE 1:  ERROR:  Void function returning non void "},
        {"int F() { }", "x.scr : LINE 1:  ERROR: F Return not found "},
        {"void F() { y = 1; }", "x.scr : LINE 1:  ERROR: y ID not found "},
        {"void F() { MAX_SPEED = 3; }", "x.scr : LINE 1:  ERROR: MAX_SPEED ID not defining variabile "},
        {"void F() { g_time = 3; }", ""},
        {"void F() { Foo f; }", "x.scr : LINE 1:  ERROR: Foo Class type not found "},
        {"void F(int n) { switch (n) { case 1: ; default: ; default: ; } }",
         "x.scr : LINE 1:  ERROR:  Too many defaults stated in switch "},
        {"void F(int n) { switch (n) {\ncase 1 or\n\"a\": ; } }", "x.scr : LINE 3:  ERROR:  Case operator invalid "},
        {"void F() { break; }", "x.scr : LINE 1:  ERROR:  Breakable block not found "},
        {"void F() latent { }", "x.scr : LINE 1:  ERROR: F Latent functions should be declared inside a class "},
        // Each of the two reports the conflict.
        {"class A { void f(int a) { } void f(int b) { } }", "x.scr : LINE 1:  ERROR: f Unable to overide function ", 2},
        {"int f(int a) { return a; } int f(int b) { return b; }",
         "x.scr : LINE 1:  ERROR: f Unable to overide function ", 2},
        {"class A { void g() { } void g() { } }", ""},
        {"class A extends cTestBase { void Go() { Wait(); } }",
         "x.scr : LINE 1:  ERROR: Wait Latent functions should be called inside Update or inside a latent function "},
        {"class A extends cTestBase { state S { void Run() { Wait(); } void Update(float t) { Wait(); } } }",
         "x.scr : LINE 1:  ERROR: Wait Latent functions should be called inside Update or inside a latent function "},
        {"class A extends cTestBase { state S { void Run() latent { Wait(); } } }", ""},
        {"class A extends cBaseClass { state S { void x() { } } void F() { S.x(); } }",
         "x.scr : LINE 1:  ERROR: S Invalid state call "},
        {"class A extends cBaseClass { void F() { setstate(Nope); } }", "x.scr : LINE 1:  ERROR: Nope Left member invalid "},
        {"class A { }\nclass B extends cBaseClass { A a<managed>; }",
         "x.scr : LINE 2:  ERROR: a Unable to manage variabile (should have the most base class cBaseClass) "},
        {"class A extends cBaseClass { state S { } void Go() { setstate(S); } }\n"
         "class B extends cBaseClass { A a; A m<managed>; void F() { m.Go(); a.Go(); } }",
         "x.scr : LINE 2:  ERROR: Go State channging functions can be called only for managed objects "},
        {"void F() { settarget(1); }", "x.scr : LINE 1:  ERROR:  Should be inside a cBaseClass derived object "},
        {"class A extends cTestBase { void F(int n) { setidx(m_target, n); settarget(n); } }", ""},
        {"class A { int h[3]; }", "x.scr : LINE 1:  ERROR: Arrays are not supported "},
        {"void F(int a) {\na[1] = 2; }", "x.scr : LINE 2:  ERROR: Arrays are not supported "},
        {"class A extends cTestBase { void F() { m_target.m_power[1] = 2.0; } }",
         "x.scr : LINE 1:  ERROR: Arrays are not supported "},
        {"void F(string s, int n)\n{\n sscanf(s, \"%d\", n); }", "x.scr : LINE 3:  ERROR: sscanf is not supported "},
        {"void F(string s) { sprintf(s); }", "x.scr : LINE 1:  ERROR:  Child 2 ot found "},
        {"void F(string s) { sprintf(s, 3); }", " : LINE 1:  ERROR:  Uncompatibile types "},
        {"void F() { trace(1.5); }", " : LINE 1:  ERROR:  Uncompatibile types "},
        {"class A extends cTestBase { void F() { m_target.Boost(2); m_target.m_power = 1.5; m_lifeTime = 0.0; } }", ""},
        {"class A extends cTestBase { void F() { m_target.Speed.x = 1; } }", "x.scr : LINE 1:  ERROR: x Left member invalid "},
        {"class A { int Get() { return 1; } void F() { Get.x = 1; } }", "x.scr : LINE 1:  ERROR: x Left member invalid "},
        // Remainder, bit operators and shifts take ints only, in either place.
        {"int F(int a, int b) { return a % b & 3 | a ^ b << 1 >> 2; }", ""},
        {"int F(float a, int b) { return a % b; }", " : LINE 1:  ERROR:  Uncompatibile types "},
        {"int F(int a) { return a & 1.5; }", " : LINE 1:  ERROR:  Uncompatibile types "},
        {"int F(int a, float b) { return a << b; }", " : LINE 1:  ERROR:  Uncompatibile types "},
        {"void F(int a) { a %= 2; a ^= a; a >>= 1; }", ""},
        {"void F(float a) { a %= 2; }", " : LINE 1:  ERROR:  Uncompatibile types "},
        {"void F(int a) { a |= 2.5; }", " : LINE 1:  ERROR:  Uncompatibile types "},
        // Ordering compares of numbers and strings; bools and vectors have no order.
        {"bool F(int a, float b, string s) { return a < b && b >= 1 && s > \"a\" && a <= 2; }", ""},
        {"bool F(bool a, bool b) { return a < b; }", " : LINE 1:  ERROR:  Uncompatibile types "},
        {"bool F(bool a) { return a >= true; }", " : LINE 1:  ERROR:  Uncompatibile types "},
        {"bool F(tVect3 a, tVect3 b) { return a > b; }", " : LINE 1:  ERROR:  Uncompatibile types "},
        {"bool F(tVect2 a, tVect2 b) { return a <= b; }", " : LINE 1:  ERROR:  Uncompatibile types "},
        {"bool F(tVect3 a, tVect3 b) { return a == b; }", ""},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.source);
        // Starts from a new state and an empty log, so neither names nor messages of the row
        // before reach this one.
        Fresh();
        const int passed = Compile(c.source);
        std::string expected;
        // An empty text adds no line at all, so a passing row expects a completely empty log and
        // not a blank line.
        for (int i = 0; *c.logged && i < c.times; ++i)
            expected += Line(c.logged);
        // Compares the whole log and does not search in it, so an extra message fails the row just
        // as a missing one does.
        EXPECT_EQ(Logged(), expected);
        // Both sides are truth values: a row must pass every pass exactly when it expects no
        // message. A message without a stop and a stop without a message both fail here.
        EXPECT_EQ(passed == SCR_PASS_OFFSETS, !*c.logged);
    }
}

// The same spelling can denote several things, so each row checks three results of the lookup: the
// node kind, the element it resolved to and the resulting type.
TEST_F(ScriptChecks, NamesResolveToWhatTheyDenote)
{
    ASSERT_EQ(Compile("class Ship extends cTestBase\n"
                      "{\n"
                      "    int hull; Ship other<managed>;\n"
                      "    void Fly(float dt, int& n, Ship& s)\n"
                      "    {\n"
                      "        int local;\n"
                      "        local = hull + n + MAX_SPEED + m_speed;\n"
                      "        dt = g_time + m_lifeTime;\n"
                      "        other.hull = local; s.Fly(dt, n, s);\n"
                      "        Fly(dt, n, other); Move(dt); Random(1, 2);\n"
                      "    }\n"
                      "}\n"),
              SCR_PASS_OFFSETS)
        << Logged();
    struct tName
    {
        const char* name;
        int kind;
        int element;
        // The index of Ship is not known before the source is compiled, so the table holds a mark
        // and the loop puts in the real number.
        int32_t type;   // -1: the class Ship's name
    };
    // hull and Fly appear twice, once bare and once after a dot. The lookup takes another way for
    // each, from the enclosing class or from the object on the left, and has to reach the same
    // element. dt and n differ only in how they are passed: by value gives ELEM_PARAM, by
    // reference ELEM_REF_PARAM.
    const tName names[] = {
        {"local", NODE_ID, ELEM_SCRIPT_VAR, kInt},   {"hull", NODE_ID, ELEM_SCRIPT_VAR, kInt},
        {"n", NODE_ID, ELEM_REF_PARAM, kInt},        {"MAX_SPEED", NODE_ID, ELEM_INF_CONST, kInt},
        {"m_speed", NODE_ID, ELEM_NATIVE_VAR, kInt}, {"dt", NODE_ID, ELEM_PARAM, kFloat},
        {"g_time", NODE_ID, ELEM_INF_VAR, kFloat},   {"m_lifeTime", NODE_ID, ELEM_NATIVE_VAR, kFloat},
        {"other", NODE_ID, ELEM_MANAGED, -1},        {"hull", NODE_MEMBER, ELEM_SCRIPT_VAR, kInt},
        {"s", NODE_ID, ELEM_REF_PARAM, -1},          {"Fly", NODE_MEMBER, ELEM_SCRIPT_MEMBER_FNC, SCR_CTYPE_VOID},
        {"Fly", NODE_ID, ELEM_SCRIPT_MEMBER_FNC, SCR_CTYPE_VOID},
        {"Move", NODE_ID, ELEM_NATIVE_FNC, SCR_CTYPE_VOID},
        {"Random", NODE_ID, ELEM_INF_FNC, kInt},
    };
    const int ship = m_pState->Id("Ship");
    for (const tName& n : names)
    {
        SCOPED_TRACE(std::string(n.name) + (n.kind == NODE_MEMBER ? " (member)" : ""));
        const cTreeNod* node = nullptr;
        // Takes the first node of that kind with the name. When the search runs out, node is left
        // null and the assertion below stops the test before it is used.
        for (int i = 0; (node = m_pState->Find(n.kind, i)) != nullptr; ++i)
            if (node->m_nIdx == m_pState->Id(n.name))
                break;
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->m_nElemKind, n.element);
        EXPECT_EQ(node->m_nResType, n.type < 0 ? ship : n.type);
    }
    // Objects handed to calls by reference are written.
    EXPECT_TRUE(m_pState->Find(NODE_CALL, 0)->m_pChild[1]->m_pNext->m_nFlags & NODEF_WRITTEN);
}

// A float in formatted output is passed as a double, which fills two 32-bit words, so the check
// pass inserts a hidden node behind each float argument for the second word.
TEST_F(ScriptChecks, FormattedOutputWidensFloatsAndReplacesSlashes)
{
    // C++ halves the backslashes first, so the script text has two of them before t, q and n. The
    // stored strings checked below show what is left after the compiler has handled them.
    ASSERT_EQ(Compile("void F(float f, string s)\n"
                      "{\n"
                      "    trace(\"x\\\\t%f\", f);\n"
                      "    trace(\"%f %d\\\\q\", 1.5, 2);\n"
                      "    sprintf(s, \"%d %f\\\\n\", 3, f);\n"
                      "    trace(\"plain\");\n"
                      "}\n"),
              SCR_PASS_OFFSETS)
        << Logged();
    // Writes the chain of argument nodes as one string of kinds, so an inserted node in the wrong
    // place shows up as a wrong order.
    auto listing = [](const cTreeNod* node) {
        std::string out;
        for (const cTreeNod* a = node->m_pChild[0]; a; a = a->m_pNext)
            out += std::string(a->m_nKind == NODE_FLOAT_HIGH ? "HIGH" : ScrTestKindName(a->m_nKind)) + " ";
        return out;
    };
    const cTreeNod* first = m_pState->Find(NODE_TRACE, 0);
    // m_nIdx of an output node holds the number of words it passes on, and hidden words count.
    EXPECT_EQ(first->m_nIdx, 3);   // format, float, its second word
    EXPECT_EQ(listing(first), "STRING ID HIGH ");
    EXPECT_EQ(std::string(cScrScaner::m_pStrTable->GetName(first->m_pChild[0]->m_nIdx)), "x\t%f");
    const cTreeNod* second = m_pState->Find(NODE_TRACE, 1);
    // The format, 1.5 with its second word, and the int 2 make four; an int takes one word and
    // gets no hidden node.
    EXPECT_EQ(second->m_nIdx, 4);
    EXPECT_EQ(listing(second), "STRING FLOAT HIGH INT ");
    uint32_t high = 0;
    // The node keeps raw bits in a float field. Copying the bytes shows them as they are, where a
    // cast to an integer would convert the value. 1.5 as a double is 0x3FF8000000000000, so the
    // upper half is 0x3FF80000 and the lower half is 0.
    memcpy(&high, &second->m_pChild[0]->m_pNext->m_pNext->m_fConst, 4);
    EXPECT_EQ(high, 0x3FF80000u);   // 1.5 as a double
    const cIDName* text = (*cScrScaner::m_pStrTable)[second->m_pChild[0]->m_nIdx];
    // Eight characters are compared so that the byte after the text counts too. The script had two
    // backslashes before q and one is left, which gives seven characters and a NUL.
    EXPECT_EQ(std::string(text->m_szName, 8), std::string("%f %d\\q\0", 8));   // an unknown pair stays
    const cTreeNod* format = m_pState->Find(NODE_SPRINTF, 0);
    // The destination string is counted here as well, so the sum is one higher than the same
    // format and values would give in a trace.
    EXPECT_EQ(format->m_nIdx, 5);   // destination, format, 3, f and its second word
    EXPECT_EQ(listing(format), "ID STRING INT ID HIGH ");
    const cIDName* sprintfText = (*cScrScaner::m_pStrTable)[format->m_pChild[0]->m_pNext->m_nIdx];
    // The text is six characters long with its line feed, and the seventh must be the terminator;
    // a rewrite that shortened the text without closing it would leave an old character there.
    EXPECT_EQ(std::string(sprintfText->m_szName, 7), std::string("%d %f\n\0", 7));   // the freed tail is NUL
    EXPECT_EQ(m_pState->Find(NODE_TRACE, 2)->m_nIdx, 1);
    // The hidden nodes were put into finished lists, so the links of the whole tree are checked
    // afterwards; an empty result means that nothing was found.
    EXPECT_EQ(ScrTestCheckLinks(m_pState->Root()), "");
}

TEST_F(ScriptChecks, ReplaceSlashesRewritesEveryEscape)
{
    // Ten known pairs become one character each and the unknown pair at the end stays as two, so
    // 22 characters shrink to 12. The backslash pair sits in the middle to show that its result is
    // not read again as the start of the next pair.
    const int index = cScrScaner::m_pStrTable->Add("\\\"\\'\\\\\\a\\b\\f\\n\\r\\t\\v\\x");
    // A backslash with nothing after it has no pair to form. It must stay, and the rewrite must
    // not read on past the end of the text.
    const int shortText = cScrScaner::m_pStrTable->Add("\\");
    // The string is changed in place in the table, under the same index, so every node that refers
    // to that index sees the new text.
    EXPECT_EQ(cTreeNod::ReplaceSlashes(index), 1);
    EXPECT_EQ(std::string(cScrScaner::m_pStrTable->GetName(index)), "\"'\\\a\b\f\n\r\t\v\\x");
    EXPECT_EQ(cTreeNod::ReplaceSlashes(shortText), 1);
    EXPECT_STREQ(cScrScaner::m_pStrTable->GetName(shortText), "\\");
    // An index below zero and one equal to the count are both outside the table and give -52; the
    // last valid index is the count minus one.
    EXPECT_EQ(cTreeNod::ReplaceSlashes(-1), -52);
    EXPECT_EQ(cTreeNod::ReplaceSlashes(cScrScaner::m_pStrTable->GetCount()), -52);
}

// Covers two kinds of hidden nodes: one that drops an unused result and one that tells a native
// function the class of an object handed to it.
TEST_F(ScriptChecks, CallStatementsAndObjectArguments)
{
    ASSERT_EQ(Compile("int Count() { return 1; }\n"
                      "class Ship extends cBaseClass { }\n"
                      "class T extends cBaseClass\n"
                      "{\n"
                      "    Ship s<managed>; cTestBase nb;\n"
                      "    void Init() { Count(); Init(); GetInstance(1, s); GetInstance(2, nb); }\n"
                      "}\n"),
              SCR_PASS_OFFSETS)
        << Logged();
    EXPECT_EQ(Logged(), "");   // the dropped result is reported silently
    // Calls are numbered in source order: 0 is Count(), 1 is Init(), and 2 and 3 are the
    // GetInstance calls.
    const cTreeNod* count = m_pState->Find(NODE_CALL, 0);
    ASSERT_NE(count->m_pNext, nullptr);
    // Count() returns an int that nobody takes, so the node that drops it must follow the call
    // directly, as the next statement in the list.
    EXPECT_EQ(count->m_pNext->m_nKind, NODE_DISCARD);
    EXPECT_EQ(count->m_pNext->m_nLine, count->m_nLine);
    EXPECT_EQ(m_pState->Find(NODE_CALL, 1)->m_pNext->m_nKind, NODE_CALL);   // a void call drops nothing
    // There is no second such node anywhere in the tree, so the two GetInstance calls get none
    // either.
    EXPECT_EQ(m_pState->Find(NODE_DISCARD, 1), nullptr);

    // Skips the number in front, the first argument, to reach the object: s, of a script class, in
    // one call and nb, of a native class, in the other.
    const cTreeNod* script = m_pState->Find(NODE_CALL, 2)->m_pChild[1]->m_pNext;
    const cTreeNod* native = m_pState->Find(NODE_CALL, 3)->m_pChild[1]->m_pNext;
    EXPECT_TRUE(script->m_nFlags & NODEF_WRITTEN);
    EXPECT_TRUE(native->m_nFlags & NODEF_WRITTEN);
    // The class node has to stand right behind its object, since later arguments are found by
    // following the same chain.
    ASSERT_NE(script->m_pNext, nullptr);
    EXPECT_EQ(script->m_pNext->m_nKind, NODE_CLASS_ARG);
    // A script class is named by the class number of its definition, where the native one below is
    // named by a negated entry number.
    EXPECT_EQ(script->m_pNext->m_nIdx, m_pState->Class("Ship")->m_nClass);
    ASSERT_NE(native->m_pNext, nullptr);
    EXPECT_EQ(native->m_pNext->m_nKind, NODE_CLASS_ARG);
    EXPECT_EQ(native->m_pNext->m_nIdx, -1);   // cTestBase, inf entry 1, negated
    EXPECT_EQ(ScrTestCheckLinks(m_pState->Root()), "");
}

// The flag on Go is what the rule about managed objects in the diagnostics table depends on, so it
// has to be set on the function that contains the setstate.
TEST_F(ScriptChecks, SetStateMarksTheFunctionStateChanging)
{
    ASSERT_EQ(Compile("class A extends cBaseClass\n"
                      "{\n"
                      "    void Go() { if (m_lifeTime > 1.0) setstate(Run); }\n"
                      "    state Idle { }\n"
                      "    state Run extends Idle { void Begin() { setstate(Idle); } }\n"
                      "}\n"),
              SCR_PASS_OFFSETS)
        << Logged();
    const cGlDef* a = m_pState->Class("A");
    // The setstate stands under an if. The mark does not ask whether the condition can hold;
    // containing the statement is enough.
    EXPECT_TRUE(m_pState->Fnc(a, "Go")->m_nFlags & cGlDef::FLAG_STATE_CHANGING);
    // Go is written before both states, so it names a state whose definition comes later in the
    // source, and the name still has to resolve.
    const cTreeNod* set = m_pState->Find(NODE_SETSTATE, 0);
    EXPECT_EQ(set->m_nElemKind, ELEM_SETSTATE_STATE);
    ASSERT_NE(set->m_pFoundDef, nullptr);
    // States are numbered from 0 in source order within their class. Go comes first but is a
    // function and does not count, so Idle is 0 and Run is 1.
    EXPECT_EQ(set->m_pFoundDef->m_nParentPos, 1);
    // The second setstate sits inside the state Run and names Idle, so the lookup from a state's
    // body reaches the states of the enclosing class.
    EXPECT_EQ(m_pState->Find(NODE_SETSTATE, 1)->m_pFoundDef->m_nParentPos, 0);
}
