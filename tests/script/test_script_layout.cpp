// The compiler's definition, inheritance, size and offset passes and the
// hook tables: records and tables, member offsets, frames, leave counts.
#include <string>
#include <vector>

#include "script/compiler/int_cod.h"
#include "script/compiler/tree_nod.h"
#include "script/compiler/tree_pass_util.h"
#include "script_compile_fixture.h"

namespace {

using ScriptLayout = cCompileTest;

// The names of a record's function table, in table order.
std::string TableNames(const cGlDef* record)
{
    std::string out;
    // A null record or a record without a table gives an empty string, so a wrong lookup shows up
    // as a text mismatch and not as a crash.
    for (int i = 0; record && record->m_pFncTable && i < record->m_pFncTable->GetCount(); ++i)
    {
        const cGlDef* function = (*record->m_pFncTable)[i]->m_pDef;
        out += (out.empty() ? "" : " ") + std::string(ScrIdText(function->m_nName));
        out += "/" + std::to_string(function->m_pNode->m_nLine);
    }
    return out;
}

// Same text form as TableNames, but the state list holds the records themselves, while a function
// table holds entries that point to them.
std::string StateNames(const cGlDef* record)
{
    std::string out;
    for (int i = 0; record && record->m_pStates && i < record->m_pStates->GetCount(); ++i)
    {
        const cGlDef* state = (*record->m_pStates)[i];
        out += (out.empty() ? "" : " ") + std::string(ScrIdText(state->m_nName)) + "/" +
               std::to_string(state->m_pNode->m_nLine);
    }
    return out;
}

}   // namespace

TEST_F(ScriptLayout, ClassSizesAndMemberOffsets)
{
    // The line breaks inside the source strings matter in these tests: records and messages are
    // checked by line number. Compile gives the last pass that succeeded, so SCR_PASS_OFFSETS
    // means every pass up to the offsets ran.
    ASSERT_EQ(Compile("class B extends A { int y; }\n"        // its base is defined later
                      "class A { int x; tVect3 v; }\n"
                      "class N extends cBaseClass { int a; Ship s<managed>; tVect2 w; }\n"
                      "class D extends cTestDerived { bool b; }\n"
                      "class E { A inner; string s; cTestBase nb; }\n"
                      "class Ship extends cBaseClass { }\n"),
              SCR_PASS_OFFSETS)
        << Logged();
    struct tCase
    {
        const char* cls;
        // A null member makes the row compare offset with the size of the whole class.
        const char* member;
        int offset;   // -1: the class size
    };
    // Offsets are in bytes, and each script class adds 8 bytes ahead of its own members. For A: x
    // at 8, v at 12, and 12 bytes of tVect3 end at 24. For B: A's 24 plus 8 puts y at 32, size 36.
    // In N the managed Ship takes 12 bytes (52 to 64), whatever Ship's own size is. In E, inner
    // takes A's full 24 bytes.
    const tCase cases[] = {
        {"A", "x", 8},    {"A", "v", 12},  {"A", nullptr, 24},
        {"B", "y", 32},   {"B", nullptr, 36},                       // 24 + 8
        {"N", "a", 48},   {"N", "s", 52},  {"N", "w", 64}, {"N", nullptr, 72},   // cBaseClass's 40 + 8
        {"D", "b", 60},   {"D", nullptr, 64},                       // cTestDerived's 52 + 8
        {"E", "inner", 8}, {"E", "s", 32}, {"E", "nb", 36}, {"E", nullptr, 84},
        {"Ship", nullptr, 48},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.cls) + "." + (c.member ? c.member : "size"));
        cGlDef* cls = m_pState->Class(c.cls);
        ASSERT_NE(cls, nullptr);
        if (!c.member)
        {
            EXPECT_EQ(cls->m_nSize, c.offset);
            continue;
        }
        cGlDef* member = m_pState->Var(cls, c.member);
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->m_nOffset, c.offset);
        // Members and frame variables both use m_nOffset; the flag marks this one as counted from
        // the start of an object.
        EXPECT_TRUE(member->m_nFlags & cGlDef::FLAG_MEMBER);
    }
    // Class indexes follow the list: a base defined later keeps its place.
    EXPECT_EQ(m_pState->Class("B")->m_nClass, 0);
    EXPECT_EQ(m_pState->Class("A")->m_nClass, 1);
    EXPECT_EQ(m_pState->Class("B")->m_nBaseKind, cGlDef::BASE_SCRIPT);
    EXPECT_EQ(m_pState->Class("N")->m_nBaseKind, cGlDef::BASE_NATIVE);
    EXPECT_TRUE(m_pState->Class("N")->m_nFlags & cGlDef::FLAG_NATIVE_BASE);
    // This number counts native classes, because D's base is native: 2 is cTestDerived. In the
    // script class list, position 2 would be N.
    EXPECT_EQ(m_pState->Class("D")->m_nBaseClass, 2);
}

TEST_F(ScriptLayout, AClassThatHoldsItselfHasNoSize)
{
    EXPECT_EQ(Compile("class L { int a; L again; }\n"), SCR_PASS_CHECKS);
    EXPECT_EQ(Logged(), Line(" : LINE 0:  ERROR: L Unable to calculate class size "));
}

TEST_F(ScriptLayout, FramesAndLeaveCounts)
{
    ASSERT_EQ(Compile("void F(int a, float b)\n"
                      "{\n"
                      "    int c;\n"
                      "    { int d; }\n"
                      "    { tVect3 e; string f; }\n"
                      "    while (a > 0) { { break; } }\n"               // line 6
                      "    while (a > 0) { { return; } }\n"
                      "    switch (a) { case 1: return; case 2: { return; } }\n"
                      "    while (a > 0) { switch (a) { case 1: continue; case 2: break; } }\n"
                      "    do { for (a = 0; a < 2; a++) continue; } while (a < 1)\n"   // line 10
                      "    return;\n"
                      "}\n"
                      "int G() { int x; return 1; }\n"),
              SCR_PASS_OFFSETS)
        << Logged();
    cGlDef* f = m_pState->Find(NODE_FUNCTION)->m_pDef;
    // Parameters come first in the frame, then the locals: a at 0, b at 4, c at 8, with nothing
    // reserved ahead of them.
    EXPECT_EQ(m_pState->Var(f, "a")->m_nOffset, 0);
    EXPECT_EQ(m_pState->Var(f, "b")->m_nOffset, 4);
    EXPECT_EQ(m_pState->Var(f, "c")->m_nOffset, 8);
    // Locals of the function's outermost braces, such as c, belong to the function's record. Block
    // 0 is therefore the inner one that declares d.
    const cTreeNod* first = m_pState->Find(NODE_BLOCK, 0);
    const cTreeNod* second = m_pState->Find(NODE_BLOCK, 1);
    EXPECT_EQ(m_pState->Var(first->m_pDef, "d")->m_nOffset, 12);
    EXPECT_EQ(first->m_pDef->m_nKind, cGlDef::KIND_SCOPE);
    EXPECT_EQ(m_pState->Var(second->m_pDef, "e")->m_nOffset, 12);   // sibling scopes share their words
    EXPECT_EQ(m_pState->Var(second->m_pDef, "f")->m_nOffset, 24);
    // The frame reaches the end of the deepest scope, not the sum of all scopes: e covers 12 to
    // 24, f covers 24 to 28, and d's word is already inside that range.
    EXPECT_EQ(f->m_nFrame, 28);
    EXPECT_EQ(m_pState->Find(NODE_FUNCTION, 1)->m_pDef->m_nFrame, 4);

    // Leave counts: 2 per block and loop passed, 3 per switch passed.
    struct tCase
    {
        int kind;
        int nth;
        int line;
        int leave;
    };
    const tCase cases[] = {
        {NODE_BREAK, 0, 6, 4},       // two blocks inside a while
        {NODE_RETURN, 0, 7, 6},      // the same place: the blocks and the while
        {NODE_RETURN, 1, 8, 3},      // inside a switch
        {NODE_RETURN, 2, 8, 5},      // inside a block inside a switch
        {NODE_CONTINUE, 0, 9, 5},    // a switch and a block passed to the while
        {NODE_BREAK, 1, 9, 0},       // a break leaves the switch
        {NODE_CONTINUE, 1, 10, 0},   // the for's own words stay for it
        {NODE_RETURN, 3, 11, 0},
    };
    for (const tCase& c : cases)
    {
        const cTreeNod* node = m_pState->Find(c.kind, c.nth);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->m_nLine, c.line);
        EXPECT_EQ(node->m_nLeave, c.leave) << "line " << c.line;
    }
}

TEST_F(ScriptLayout, AContinueNeedsALoop)
{
    // A switch can end a break but not a continue, so with no loop around it there is nothing to
    // continue. Sizes are already done when this is reported.
    EXPECT_EQ(Compile("void F(int a)\n{\n    switch (a) { case 1: continue; }\n}\n"), SCR_PASS_SIZES);
    EXPECT_EQ(Logged(), Line("x.scr : LINE 3:  ERROR:  Continue block not found "));
}

TEST_F(ScriptLayout, DefinitionsForwardDeclarationsAndOrder)
{
    ASSERT_EQ(Compile("class A;\n"
                      "class B extends A { void f() { } int b; state S { } int c; }\n"
                      "class A { int a; }\n"
                      "class A;\n"
                      "void G() { x = 1; int x; }\n"),
              SCR_PASS_OFFSETS)
        << Logged();
    // One table position per class: the forward record is A's.
    ASSERT_EQ(cTreeNod::ClassTable()->GetCount(), 2);
    cGlDef* a = m_pState->Class("A");
    EXPECT_EQ(a->m_nClass, 0);
    // Class node 0 is B and node 1 is A's full definition. The record made by the forward
    // declaration ends up pointing at the definition, not at the declaration.
    EXPECT_EQ(a->m_pNode, m_pState->Find(NODE_CLASS, 1));
    EXPECT_EQ(m_pState->Find(NODE_CLASS_DECL, 0)->m_pDef, a);
    EXPECT_TRUE(m_pState->Find(NODE_CLASS_DECL, 0)->m_nFlags & NODEF_FORWARD);
    // A declaration after the definition adds nothing and gets no record, so code that walks these
    // nodes must expect a null m_pDef.
    EXPECT_EQ(m_pState->Find(NODE_CLASS_DECL, 1)->m_pDef, nullptr);
    EXPECT_EQ(m_pState->Class("B")->m_nBaseClass, 0);
    EXPECT_EQ(m_pState->Class("B")->m_nClass, 1);

    // Declarations first, then the rest, then the states.
    std::string order;
    for (const cTreeNod* member = m_pState->Find(NODE_CLASS, 0)->m_pChild[0]; member; member = member->m_pNext)
        order += ScrTestKindName(member->m_nKind) + std::string(" ");
    // The source order was f, b, S, c. Members of one kind keep their order among themselves.
    EXPECT_EQ(order, "VAR VAR FUNCTION STATE ");
    // Function 0 is B's f, so function 1 is G; its child 1 starts the statement list. Moving "int
    // x" ahead of "x = 1" here would change what the body means.
    const cTreeNod* body = m_pState->Find(NODE_FUNCTION, 1)->m_pChild[1];
    EXPECT_EQ(body->m_nKind, NODE_ASSIGN);   // a function's body keeps its order
    // Reordering relinks the member nodes, so the links of the whole tree are checked afterwards.
    EXPECT_EQ(ScrTestCheckLinks(m_pState->Root()), "");

    // Global functions: the table and the name hash.
    ASSERT_EQ(cTreeNod::m_pGlFncTable->GetCount(), 1);
    EXPECT_EQ(cTreeNod::SearchGlFnc("G"), 0);
}

TEST_F(ScriptLayout, DefinitionErrors)
{
    struct tCase
    {
        const char* source;
        // 0 means the definition pass failed, 1 that only the inheritance pass failed, 2 that both
        // succeeded.
        int passed;   // of the definition and inheritance passes
        const char* logged;
    };
    const tCase cases[] = {
        {"class A { }\nclass A { }\n", 0, "x.scr : LINE 2:  ERROR: A Classes allready defined ! (definition ignored) "},
        {"class cTestBase { }\n", 0, "x.scr : LINE 1:  ERROR: cTestBase Classes allready defined ! (definition ignored) "},
        {"void A() { }\nclass A { }\n", 0, "x.scr : LINE 2:  ERROR: A Classes allready defined ! (definition ignored) "},
        {"class A extends Nowhere { }\n", 0, "x.scr : LINE 1:  ERROR: Nowhere Base class not defined ! (definition ignored) "},
        {"class A { state S extends T { } }\n", 0, "x.scr : LINE 1:  ERROR: T Base state not defined ! (definition ignored) "},
        {"class A { int cTestBase; }\n", 0, "x.scr : LINE 1:  ERROR: cTestBase Variabile allready defined ! (definition ignored) "},
        {"class A { state B { } }\nclass B { }\n", 0, "x.scr : LINE 1:  ERROR: B State allready defined ! (definition ignored) "},
        {"void F(int G) { }\nvoid G() { }\n", 2, ""},   // a later global function is no global name yet
        {"class A { state S extends S { } }\n", 1, "x.scr : LINE 1:  ERROR: S Ciclic inheritance found "},
        {"class P extends Q { }\nclass Q extends P { }\n", 1, "x.scr : LINE 1:  ERROR: P Ciclic inheritance found "},
        {"class P extends P { }\n", 1, "x.scr : LINE 1:  ERROR: P Ciclic inheritance found "},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.source);
        // The rows reuse names such as A, so a leftover class or log line from the previous row
        // would spoil the next one.
        Fresh();
        EXPECT_EQ(Compile(c.source, SCR_PASS_INHERITANCE), c.passed);
        EXPECT_EQ(Logged(), *c.logged ? Line(c.logged) : "");
    }
}

TEST_F(ScriptLayout, StatesOfTheSameNameAndInheritedTables)
{
    ASSERT_EQ(Compile("class A extends cBaseClass\n"
                      "{\n"
                      "    void f(int a) { }\n"
                      "    void g() { }\n"
                      "    state S1 { void g() { } }\n"
                      "    state S2 { }\n"
                      "    state S1 { void h(float x) { } }\n"   // takes the first S1's place
                      "}\n"
                      "class C extends B { void k() { } void f(float a) { } state S3 { } state S2 { } }\n"
                      "class B extends A { void g() { } void j() { } }\n"),
              SCR_PASS_OFFSETS)
        << Logged();
    cGlDef* a = m_pState->Class("A");
    cGlDef* b = m_pState->Class("B");
    cGlDef* c = m_pState->Class("C");
    // The later S1 replaces the earlier one at position 0, so S2 stays at position 1 although it
    // was written first.
    EXPECT_EQ(StateNames(a), "S1/7 S2/6");
    EXPECT_EQ(TableNames(a), "f/3 g/4");
    // Overrides keep the base's positions; a base defined later is complete.
    EXPECT_EQ(TableNames(b), "f/3 g/10 j/10");
    // C's f takes position 0 although its parameter is a float and A's is an int: the override is
    // matched by name. Only k, which no base has, is appended.
    EXPECT_EQ(TableNames(c), "f/9 g/10 j/10 k/9");
    EXPECT_EQ(m_pState->Fnc(c, "f")->m_nOffset, 0);
    EXPECT_EQ(m_pState->Fnc(c, "k")->m_nOffset, 3);
    EXPECT_EQ(StateNames(b), "S1/7 S2/6");
    // S2 is overridden in place and S3 is appended after the inherited states, which gives it
    // position 2.
    EXPECT_EQ(StateNames(c), "S1/7 S2/9 S3/9");
    EXPECT_EQ(m_pState->Member(c->m_pStates, m_pState->Id("S3"))->m_nParentPos, 2);
    // A state merges its class's table.
    const cGlDef* s1 = (*a->m_pStates)[0];
    // The entry is g/4, the class's own g, and not g/5: the functions of the replaced S1 went with
    // it.
    EXPECT_EQ(TableNames(s1), "f/3 g/4 h/7");
    EXPECT_EQ(s1->m_nBase, a->m_nClass);
    // Class node 1 is C. C defines f itself but not g; the g in its table comes from B.
    EXPECT_EQ(m_pState->Find(NODE_CLASS, 1)->FunctionInherited(m_pState->Fnc(a, "f")), 0);
    EXPECT_EQ(m_pState->Find(NODE_CLASS, 1)->FunctionInherited(m_pState->Fnc(a, "g")), -1);
}

TEST_F(ScriptLayout, HookTables)
{
    ASSERT_EQ(Compile("class H extends cTestBase { void Update(float t) { int a; tVect3 b; } void Draw(int x) { } }\n"
                      "class P { void Update(float t) { } }\n"),
              SCR_PASS_OFFSETS)
        << Logged();
    cTreeNod* h = m_pState->Find(NODE_CLASS, 0);
    cGlDef* update = m_pState->Fnc(h->m_pDef, "Update");
    cIntCod* entry = cIntCod::New(0, 0, 0);   // the entry point the code generator gives it
    // No code is generated in this test, so the entry point has to be set by hand before the hook
    // table is built from it.
    update->m_pCode = entry;
    ASSERT_EQ(h->InitAutoTable(), 1);
    EXPECT_TRUE(h->m_pDef->m_nFlags & cGlDef::FLAG_HOOKS_BUILT);
    const tGlHookEntry* hooks = h->m_pDef->m_pHooks;
    ASSERT_NE(hooks, nullptr);
    EXPECT_EQ(hooks[0].m_pCode, entry);
    // Words are 4 bytes, parameters included: 1 for t, 1 for a and 3 for the tVect3.
    EXPECT_EQ(hooks[0].m_nWordsOrKey, 5);   // t, a and b
    EXPECT_EQ(hooks[0].m_nNativeClass, -1);
    EXPECT_EQ(hooks[0].m_nFile, 0);
    // Draw(int) answers no hook: every other entry is cBaseClass's key.
    for (int id = 1; id < 10; ++id)
    {
        EXPECT_EQ(hooks[id].m_pCode, nullptr);
        // The field has two meanings: the frame's word count when a script function answers the
        // hook, the hook's key when a native class does. Draw takes an int here, so sharing a
        // hook's name is not enough.
        EXPECT_EQ(hooks[id].m_nWordsOrKey, id);
        EXPECT_EQ(hooks[id].m_nNativeClass, 0);
        EXPECT_EQ(hooks[id].m_nFile, -1);
    }
    // A class that does not reach a native base answers no hook: no table.
    cTreeNod* p = m_pState->Find(NODE_CLASS, 1);
    // P's Update looks just like H's; only the missing native base makes the difference.
    EXPECT_EQ(p->InitAutoTable(), 0);
    EXPECT_EQ(p->m_pDef->m_pHooks, nullptr);
    EXPECT_FALSE(p->m_pDef->m_nFlags & cGlDef::FLAG_HOOKS_BUILT);
    sdelete(entry);
}

TEST_F(ScriptLayout, TreesTooDeepAreRefused)
{
    // Each unary minus nests one level deeper, so 1200 of them pass the limit. The source is
    // refused before any pass succeeds, with a single message.
    std::string deep = "void F() { int x; x = ";
    for (int i = 0; i < 1200; ++i)
        deep += "- ";
    deep += "1; }\n";
    EXPECT_EQ(Compile(deep), 0);
    EXPECT_EQ(Logged(), Line("x.scr : LINE 1:  ERROR: Nesting too deep "));

    // Just below the limit every pass walks the tree.
    Fresh();
    // A chain of additions nests to the left, one level per "+ 1". The margin of 4 leaves room for
    // the nodes around the sum.
    std::string sum = "void F() { int x; x = 1";
    for (int i = 0; i < SCR_MAX_TREE_DEPTH - 4; ++i)
        sum += " + 1";
    sum += "; }\n";
    EXPECT_EQ(Compile(sum), SCR_PASS_OFFSETS) << Logged();
}
