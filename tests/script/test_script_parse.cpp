// The script grammar: the trees sources parse into, precedence, rejected
// forms, error recovery, broken sources and a mutation run.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "script_parse_fixture.h"
#include "script_sources.h"
#include "test_script_support.h"

namespace {

// Feeds script sources to a parser state and compares what comes back: the result code, the syntax
// error flag, the log and the tree. Trees are compared as text, either as a full dump with lines,
// types and flags or as the compact form that shows nesting alone. A parse appends its tree to the
// state's result list, so cases that try several sources clear the state in between. The scanner's
// flag, line, file number and tables are static members that tests read or set directly. Result 0
// may still follow a recovered error, so the flag is checked separately where that matters.
class ScriptParse : public cParseTest
{
protected:
    int Parse(const std::string& text) { return m_pState->Parse(text); }
    cTreeNod* Tree() { return m_pState->Tree(); }
    std::string Dump() { return ScrTestDump(Tree()); }
    // The first statement of the body of the source's first function.
    const cTreeNod* FirstStatement()
    {
        // The list starts with the PROGRAM node, so the first declaration is its m_pNext. The dump
        // numbers child slots from 1: a function's parameters are slot "1:", its body slot "2:",
        // which is m_pChild[1]. The result is null for an empty body or when nothing followed
        // PROGRAM.
        const cTreeNod* function = Tree() ? Tree()->m_pNext : nullptr;
        return function ? function->m_pChild[1] : nullptr;
    }
};

// An expression as KIND(children...), names and constants as they stand.
std::string Expr(const cTreeNod* node)
{
    // The loop below skips empty slots, so "-" appears just for a null node passed in from
    // outside. A test whose statement is absent then fails on a text comparison instead of
    // dereferencing null.
    if (!node)
        return "-";
    switch (node->m_nKind)
    {
    // An identifier node keeps an index into the scanner's name table, while an integer constant
    // keeps its value in the same field. Other kinds fall through to KIND(...), which leaves out a
    // name stored in the node itself: o.p becomes MEMBER(o).
    case NODE_ID: return cScrScaner::m_pIdTable->GetName(node->m_nIdx);
    case NODE_INT_CONST: return std::to_string(node->m_nIdx);
    default: break;
    }
    std::string out = ScrTestKindName(node->m_nKind);
    out += "(";
    bool first = true;
    // Slots and the lists inside them are flattened into one comma-separated row, and empty slots
    // leave no trace. mid(s, a, b) becomes MID(s,a,b), whichever slots hold the arguments.
    for (int i = 0; i < cTreeNod::CHILDREN; ++i)
        for (const cTreeNod* child = node->m_pChild[i]; child; child = child->m_pNext)
        {
            out += first ? "" : ",";
            out += Expr(child);
            first = false;
        }
    return out + ")";
}

}   // namespace

TEST_F(ScriptParse, EmptySourceIsOneProgramNode)
{
    // PROGRAM is made even without input, so Tree() is not null here, but its m_pNext is.
    EXPECT_EQ(Parse(""), 0);
    EXPECT_EQ(Dump(), "PROGRAM@1\n");
    EXPECT_EQ(cScrScaner::m_nSyntaxError, 0);
}

TEST_F(ScriptParse, ClassesStatesFunctionsAndDeclarations)
{
    ASSERT_EQ(Parse(kScrSourceClass), 0);
    EXPECT_EQ(Dump(),
              "PROGRAM@1\n"
              "CLASS@13 Ship :cBaseClass t=class\n"
              "  1:VAR@3 speed :int t=decl\n"
              "  1:VAR_ARRAY@3 hull :int t=decl\n"   // the first declarator's flags, its own index child
              "    1:INT@3 3 t=int\n"
              "  1:MANAGED_VAR@4 other :Ship t=decl c=20100000\n"
              "  1:VAR@4 spare :Ship t=decl c=20100000\n"
              "  1:PUBLIC@5 t=label\n"
              "  1:FUNCTION@6 Update :void t=fn c=4\n"
              "    1:PARAM@6 dt :float t=decl\n"
              "    2:ADD_ASSIGN@6 t=stmt c=40014000\n"
              "      1:ID@6 speed t=name c=2\n"
              "      2:INT@6 1 t=int\n"
              "  1:STATE@12 Flying :Idle t=fn\n"
              "    1:PRIVATE@9 t=label\n"
              "    1:FUNCTION@10 Land :int t=fn c=4\n"   // "final" changes nothing
              "      1:REF_PARAM@10 count :int t=decl\n"
              "      1:REF_PARAM@10 dock :Ship t=cls c=100000\n"
              "      2:RETURN@10 t=stmt c=40\n"
              "        1:ID@10 count t=name c=2\n"
              "    1:LATENT_FUNCTION@11 Wait :void t=fn c=4\n"
              "      2:EMPTY@11\n"
              "INCLUDE@14 \"common.scr\"\n"
              "CLASS_DECL@15 Later t=class\n"
              "FUNCTION@16 Go :v3 t=fn c=4\n"
              "  1:PARAM@16 name :string t=decl\n"
              "  1:PARAM@16 on :bool t=decl\n"
              "  2:EMPTY@16\n");
    // An empty string is the pass result of the link check; otherwise the returned text shows up
    // in the failure message.
    EXPECT_EQ(ScrTestCheckLinks(Tree()), "");
    // The class's members are a list under it: the last one is the state.
    const cTreeNod* ship = Tree()->m_pNext;
    // The lines below go through this pointer, so the test has to stop here if the class has no
    // members.
    ASSERT_NE(ship->m_pChild[0], nullptr);
    // The head of a sibling list carries m_pLast, the tail of that list. This holds for a member
    // list as well as for the top-level list checked below, whose head is PROGRAM.
    EXPECT_EQ(ship->m_pChild[0]->m_pLast->m_nKind, NODE_STATE);
    EXPECT_EQ(ship->m_pChild[0]->m_pParent, ship);
    EXPECT_EQ(Tree()->m_pLast->m_nKind, NODE_FUNCTION);
}

TEST_F(ScriptParse, EveryStatement)
{
    ASSERT_EQ(Parse(kScrSourceStatements), 0);
    // Slots differ between related statements, and code walking the tree depends on that. WHILE
    // has its condition in slot 1 and its body in slot 2, DO the reverse. FOR uses four slots:
    // start, condition, step, body. CASE lists its labels in slot 1 with the body in slot 2, but
    // DEFAULT, having no labels, puts its body in slot 1. MEMBER_INDEX has the object first and
    // the index second, while ID_INDEX has its index in slot 1.
    EXPECT_EQ(Dump(),
              "PROGRAM@1\n"
              "FUNCTION@22 F :void t=fn c=4\n"
              "  2:BREAK@3 t=stmt c=200000\n"
              "  2:CONTINUE@3 t=stmt c=200000\n"
              "  2:BREAKPOINT@3 t=stmt\n"
              "  2:DO@4 t=stmt c=100\n"
              "    1:INC@4 t=stmt c=30000\n"
              "      1:ID@4 x t=name c=2\n"
              "    2:LT@4 t=bool c=40404000\n"
              "      1:ID@4 x t=name c=2\n"
              "      2:INT@4 3 t=int\n"
              "  2:FOR@5 t=stmt c=100\n"
              "    1:ASSIGN@5 t=stmt c=14000\n"
              "      1:ID@5 i t=name c=2\n"
              "      2:INT@5 0 t=int\n"
              "    2:LT@5 t=bool c=40404000\n"
              "      1:ID@5 i t=name c=2\n"
              "      2:INT@5 3 t=int\n"
              "    3:INC@5 t=stmt c=30000\n"
              "      1:ID@5 i t=name c=2\n"
              "    4:BLOCK@5 t=stmt\n"
              "  2:IF@6 t=stmt c=80\n"
              "    1:ID@6 a t=name c=2\n"
              "    2:ASSIGN@6 t=stmt c=14000\n"
              "      1:ID@6 b t=name c=2\n"
              "      2:INT@6 1 t=int\n"
              "    3:BLOCK@6 t=stmt\n"
              "      1:ASSIGN@6 t=stmt c=14000\n"
              "        1:ID@6 c t=name c=2\n"
              "        2:INT@6 2 t=int\n"
              "  2:RETURN@7 t=stmt c=40\n"
              "  2:RETURN@8 t=stmt c=40\n"
              "    1:INT@8 1 t=int\n"
              "  2:SETSTATE@9 Fly t=stmt c=80000000\n"
              "  2:INVALIDATE@10 t=stmt c=800000\n"
              "    1:ID@10 o t=name c=2\n"
              "  2:SETIDX@11 t=stmt c=4800000 s=8\n"
              "    1:ID@11 o t=name c=2\n"
              "    2:INT@11 2 t=int\n"
              "  2:SETTARGET@12 t=stmt c=20000 s=8\n"
              "    1:ID@12 o t=name c=2\n"
              "  2:SPRINTF@13 t=stmt c=2000000 s=2\n"
              "    1:ID@13 s t=name c=2\n"
              "    1:STRING@13 \"%d\" t=string\n"
              "    1:INT@13 1 t=int\n"
              "  2:SSCANF@14 t=stmt c=2000000 s=2\n"
              "    1:ID@14 s t=name c=2\n"
              "    1:STRING@14 \"%d\" t=string\n"
              "    1:ID@14 n t=name c=2\n"
              "  2:SWITCH@15 t=stmt c=200\n"
              "    1:ID@15 n t=name c=2\n"
              "    2:CASE@15 t=case\n"
              "      1:INT@15 1 t=int\n"
              "      1:INT@15 2 t=int\n"
              "      2:ASSIGN@15 t=stmt c=14000\n"
              "        1:ID@15 x t=name c=2\n"
              "        2:INT@15 1 t=int\n"
              "    2:CASE@15 t=case\n"
              "      1:INT@15 3 t=int\n"
              "      2:BLOCK@15 t=stmt\n"
              "    2:DEFAULT@15 t=case\n"
              "      1:CALL@15 t=call c=800 s=4\n"
              "        1:ID@15 y t=name c=2\n"
              "  2:SWITCH_STR@16 t=stmt c=200\n"
              "    1:ID@16 s t=name c=2\n"
              "    2:CASE@16 t=case\n"
              "      1:STRING@16 \"a\" t=string\n"
              "      2:BLOCK@16 t=stmt\n"
              "  2:TRACE@17 t=stmt c=400\n"
              "    1:STRING@17 \"x\" t=string\n"
              "  2:WHILE@18 t=stmt c=80\n"
              "    1:ID@18 x t=name c=2\n"
              "    2:DEC@18 t=stmt c=30000\n"
              "      1:ID@18 x t=name c=2\n"
              "  2:CALL@19 t=call c=800 s=4\n"
              "    1:MEMBER@19 Run t=member c=1002\n"
              "      1:ID@19 obj t=name c=2\n"
              "  2:VAR@20 local :int t=decl\n"
              "  2:ASSIGN@21 t=stmt c=14000\n"
              "    1:MEMBER_INDEX@21 b t=member c=3002\n"
              "      1:ID@21 a t=name c=2\n"
              "      2:INT@21 1 t=int\n"
              "    2:ID_INDEX@21 c t=name c=12\n"
              "      1:INT@21 2 t=int\n");
    EXPECT_EQ(ScrTestCheckLinks(Tree()), "");
}

TEST_F(ScriptParse, BuiltInsAndConstants)
{
    struct tCase
    {
        const char* expression;
        const char* node;   // the value's first dump line
    };
    // Some rows pin less obvious results. The two forms of mid share a node kind but differ in
    // flags, depending on the third argument. true and false are INT nodes typed bool. Hex digits
    // and escapes are resolved while scanning: 0x1F gives 16 + 15 = 31, and \x41 gives "A".
    // Parentheses leave no node, so (((7))) is a plain INT.
    const tCase cases[] = {
        {"abs(a)", "ABS@1 t=op c=8000"},
        {"atan(a)", "ATAN@1 t=op c=8000"},
        {"caps(s)", "CAPS@1 t=op c=2000000"},
        {"clamp(a, 0, 1)", "CLAMP@1 t=op c=10000000"},
        {"cos(a)", "COS@1 t=op c=8000"},
        {"exp(a)", "EXP@1 t=op c=8000"},
        {"log(a)", "LOG@1 t=op c=8000"},
        {"len(s)", "LEN@1 t=int c=2000000"},
        {"left(s, 1)", "LEFT@1 t=op c=6000000"},
        {"mid(s, 1, 2)", "MID@1 t=op c=6080000"},
        {"mid(s, 1)", "MID@1 t=op c=6000000"},
        {"min(a, b)", "MIN@1 t=op c=40404000"},
        {"max(a, b)", "MAX@1 t=op c=40404000"},
        {"rand()", "RAND@1 t=int"},
        {"right(s, 1)", "RIGHT@1 t=op c=2000000"},
        {"sin(a)", "SIN@1 t=float c=8000"},
        {"sqrt(a)", "SQRT@1 t=float c=8000"},
        {"strin(s, t)", "STRIN@1 t=int c=8000000"},
        {"atoi(s)", "ATOI@1 t=int c=2000000"},
        {"atof(s)", "ATOF@1 t=float c=2000000"},
        {"alloc(3)", "ALLOC@1 t=string c=20000"},
        {"tan(a)", "TAN@1 t=float c=8000"},
        {"isvalid(o)", "ISVALID@1 t=bool c=800000"},
        {"getidx(o.p)", "GETIDX@1 t=int c=800000"},
        {"f(1, 2)", "CALL@1 t=call c=800"},
        {"0x1F", "INT@1 31 t=int"},
        {"true", "INT@1 1 t=bool"},
        {"false", "INT@1 0 t=bool"},
        {"2.5", "FLOAT@1 2.5 t=float"},
        {"1e3", "FLOAT@1 1000 t=float"},
        {"\"t\\x41\"", "STRING@1 \"tA\" t=string"},
        {"'A'", "CHAR@1 '65' t=char"},
        {"(((7)))", "INT@1 7 t=int"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.expression);
        // Without this, the new tree would be appended after the old ones and FirstStatement()
        // would keep returning the first row's assignment.
        m_pState->Clear();
        // An expression cannot stand as a statement, so it is wrapped in an assignment. The source
        // has no line break, which is why the expected nodes read "@1".
        ASSERT_EQ(Parse(std::string("void f() { v = ") + c.expression + "; }"), 0);
        const cTreeNod* assign = FirstStatement();
        ASSERT_NE(assign, nullptr);
        // Slot 2 of the assignment is the value; slot 1 is the variable v.
        const std::string dump = ScrTestDump(assign->m_pChild[1]);
        // Cutting at the first line break leaves the node's own line and drops its children, whose
        // order is checked separately below.
        EXPECT_EQ(dump.substr(0, dump.find('\n')), c.node);
    }
    // The arguments are the children in order.
    m_pState->Clear();
    ASSERT_EQ(Parse("void f() { v = mid(s, a, b); w = getidx(o.p); }"), 0);
    // The member name p does not show because it belongs to the MEMBER node itself, not to a child
    // of it.
    EXPECT_EQ(Expr(FirstStatement()), "ASSIGN(v,MID(s,a,b))");
    EXPECT_EQ(Expr(FirstStatement()->m_pNext), "ASSIGN(w,GETIDX(MEMBER(o)))");
}

TEST_F(ScriptParse, Precedence)
{
    struct tCase
    {
        const char* statement;
        const char* tree;
    };
    // The nesting shows which operator binds tighter: in a & b == c the comparison ends up inside
    // BIT_AND, so == binds before &. Rows repeating one level show the grouping direction: a - b -
    // c gives SUB(SUB(a,b),c), so with 9, 4 and 3 it means 2, not 8. In the row with two ifs, an
    // else bound to the outer one would read IF(a,IF(b,CALL(x)),CALL(y)).
    const tCase cases[] = {
        {"return a + b = c;", "RETURN(ADD(a,ASSIGN(b,c)))"},   // an assignment operand takes the rest
        {"return a * b += c + d;", "RETURN(MUL(a,ADD_ASSIGN(b,ADD(c,d))))"},
        {"return a ? b : c ? d : e;", "RETURN(COND(COND(a,b,c),d,e))"},   // left to right
        {"return a ? b : c || d;", "RETURN(COND(a,b,OR(c,d)))"},
        {"return a & b == c;", "RETURN(BIT_AND(a,EQ(b,c)))"},
        {"return -a * b;", "RETURN(MUL(NEG(a),b))"},
        {"return !a && ~b;", "RETURN(AND(NOT(a),BIT_NOT(b)))"},
        {"return a || b && c;", "RETURN(OR(a,AND(b,c)))"},
        {"return a | b ^ c & d;", "RETURN(BIT_OR(a,BIT_XOR(b,BIT_AND(c,d))))"},
        {"return a != b < c;", "RETURN(NE(a,LT(b,c)))"},
        {"return a ~= b >= c;", "RETURN(SIMILAR(a,GE(b,c)))"},
        {"return a <= b << c;", "RETURN(LE(a,SHL(b,c)))"},
        {"return a >> b - c;", "RETURN(SHR(a,SUB(b,c)))"},
        {"return a + b % c;", "RETURN(ADD(a,MOD(b,c)))"},
        {"return a - b - c;", "RETURN(SUB(SUB(a,b),c))"},
        {"return a / b * c;", "RETURN(MUL(DIV(a,b),c))"},
        {"return (a + b) * c;", "RETURN(MUL(ADD(a,b),c))"},
        {"x = y++;", "ASSIGN(x,INC(y))"},
        {"x = y = z;", "ASSIGN(x,ASSIGN(y,z))"},
        {"x <<= y ? 1 : 2;", "SHL_ASSIGN(x,COND(y,1,2))"},
        {"if (a) if (b) x(); else y();", "IF(a,IF(b,CALL(x),CALL(y)))"},   // else: the nearest if
        {"o.p.q(1).r = 2;", ""},   // a call is not a reference
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.statement);
        m_pState->Clear();
        const int result = Parse(std::string("void f() {\n") + c.statement + "\n}");
        // An empty tree text marks a statement that must be refused. The flag is the test for it,
        // because the parser may recover from the error and still return 0.
        if (!*c.tree)
        {
            EXPECT_EQ(cScrScaner::m_nSyntaxError, 1);
            continue;
        }
        ASSERT_EQ(result, 0);
        // Result 0 alone does not show that the statement was accepted: a dropped statement can
        // give it too.
        EXPECT_EQ(cScrScaner::m_nSyntaxError, 0);
        EXPECT_EQ(Expr(FirstStatement()), c.tree);
    }
}

TEST_F(ScriptParse, RejectedForms)
{
    struct tCase
    {
        const char* source;
        int result;   // 1: no recovery possible; 0: recovered, the flag set
        int line;
    };
    // The result depends on whether the parser finds a place to resume. A bad statement that ends
    // in ";" inside a function body can be dropped, giving 0, while x = 1 without its ";" cannot,
    // giving 1. The line is where the error was noticed, so the for loop on the second line
    // reports 2.
    const tCase cases[] = {
        {"void f() { ++x; }", 0, 1},                         // increments are postfix only
        {"void f() {\n for (;;) x++; }", 0, 2},               // all three expressions are required
        {"void f() { switch (n) { default: x++; } }", 1, 1},   // a switch starts with a case
        {"void f() { switch (n) { case 1: x++; y++; } }", 1, 1},   // a case body is one statement
        {"int top;", 1, 1},                                    // no declarations at the top level
        {"class A { state S { int x; } }", 1, 1},              // nor directly inside a state
        {"void f() { a + b; }", 0, 1},                         // an expression is no statement
        {"void f() { x = 1 }", 1, 1},
        {"class A : B { }", 1, 1},
        {"::", 1, 1},
        {"$", 1, 1},
        {"function f() { }", 1, 1},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.source);
        m_pState->Clear();
        // The log keeps growing over the rows, so its length before the parse marks where this
        // row's messages begin.
        const size_t logged = LogText().size();
        EXPECT_EQ(Parse(c.source), c.result);
        EXPECT_EQ(cScrScaner::m_nSyntaxError, 1);
        // Comparing the whole new part of the log, not searching in it, also fails the row if a
        // second message appears.
        EXPECT_EQ(LogText().substr(logged),
                  "[SCRIPT  ] Syntax error on line : " + std::to_string(c.line) + " : parse error\n");
    }
}

TEST_F(ScriptParse, DoWhileNeedsNoSemicolon)
{
    // The loop is complete at the closing parenthesis, so y = 1 is simply the next statement.
    ASSERT_EQ(Parse("void f() { do x++; while (x < 3) y = 1; }"), 0);
    EXPECT_EQ(Expr(FirstStatement()), "DO(INC(x),LT(x,3))");
    m_pState->Clear();
    ASSERT_EQ(Parse("void f() { do x++; while (x < 3); }"), 0);   // the ";" is an empty statement
    EXPECT_EQ(Expr(FirstStatement()->m_pNext), "BLOCK()");
    EXPECT_EQ(cScrScaner::m_nSyntaxError, 0);
}

TEST_F(ScriptParse, RecoveryDropsTheStatementAndReportsOnce)
{
    ASSERT_EQ(Parse("void f()\n"
                    "{\n"
                    "    a = 1;\n"
                    "    b = = 2;\n"             // dropped up to its ";"
                    "    c = 3;\n"
                    "    d = = = 4 = = 5;\n"     // one report: fewer than three tokens shifted in between
                    "    e = 5;\n"
                    "    f = );\n"
                    "}\n"),
              0);
    // This is a flag, not a counter: it is 1 after three reports.
    EXPECT_EQ(cScrScaner::m_nSyntaxError, 1);
    EXPECT_EQ(CountOf(LogText(), "Syntax error on line"), 3);
    EXPECT_NE(LogText().find("Syntax error on line : 4 : parse error\n"), std::string::npos);
    EXPECT_NE(LogText().find("Syntax error on line : 6 : parse error\n"), std::string::npos);
    EXPECT_NE(LogText().find("Syntax error on line : 8 : parse error\n"), std::string::npos);
    // Dropped statements must leave neither a node nor a gap, so the walk goes straight from a to
    // c to e.
    const cTreeNod* s = FirstStatement();
    std::string kept;
    for (; s; s = s->m_pNext)
        kept += Expr(s) + " ";
    EXPECT_EQ(kept, "ASSIGN(a,1) ASSIGN(c,3) ASSIGN(e,5) ");
    EXPECT_EQ(ScrTestCheckLinks(Tree()), "");

    // An error in the first statement leaves the body's list to the next one.
    m_pState->Clear();
    ASSERT_EQ(Parse("void f() { = ; x = 2; }"), 0);
    EXPECT_EQ(Expr(FirstStatement()), "ASSIGN(x,2)");
    // The surviving statement becomes the head of the body list and has to point to the function
    // as its parent, just as if nothing had preceded it.
    EXPECT_EQ(FirstStatement()->m_pParent, Tree()->m_pNext);
}

TEST_F(ScriptParse, DeclaratorsShareTheFirstOnesType)
{
    ASSERT_EQ(Parse("void f() { int a, b[3]; C c<managed>, d; C e, f; }"), 0);
    // The dump follows the siblings of the node it is given, so this covers six declarations. They
    // are separate statements with no node grouping them. The kind comes from the declarator
    // itself, the type and flags from the first one: d is a plain VAR yet carries the managed
    // flags of c, whereas e and f, declared without it, have the others.
    EXPECT_EQ(ScrTestDump(FirstStatement()),
              "VAR@1 a :int t=decl\n"
              "VAR_ARRAY@1 b :int t=decl\n"
              "  1:INT@1 3 t=int\n"
              "MANAGED_VAR@1 c :C t=decl c=20100000\n"
              "VAR@1 d :C t=decl c=20100000\n"
              "VAR@1 e :C t=cls c=100000\n"
              "VAR@1 f :C t=cls c=100000\n");
    // Identifier nodes and Search() use the same table index, so a name can be compared without
    // its text. m_pLast is read from the head of the body list.
    EXPECT_EQ(Tree()->m_pNext->m_pChild[1]->m_pLast->m_nIdx, cScrScaner::m_pIdTable->Search("f"));
}

TEST_F(ScriptParse, LinesAndFilesOfNodes)
{
    // Nodes copy the current file number when they are made, so it has to be set before the parse.
    cScrScaner::m_nCurFile = 3;
    ASSERT_EQ(Parse("\n\nvoid f()\n{\n  x =\n  1;\n}\n"), 0);
    const cTreeNod* assign = FirstStatement();
    EXPECT_EQ(assign->m_nLine, 6);   // the line the production was reduced on
    EXPECT_EQ(assign->m_pChild[0]->m_nLine, 5);
    EXPECT_EQ(assign->m_nFile, 3);
    EXPECT_EQ(Tree()->m_nFile, 3);
    EXPECT_EQ(cScrScaner::m_nLine, 8);

    // A second source is appended to the result list.
    cScrScaner::m_nCurFile = 4;
    // There is no Clear() before this, so the first tree stays. The second source adds its own
    // PROGRAM node, and its lines count from 1 again.
    ASSERT_EQ(Parse("void g() { }"), 0);
    EXPECT_EQ(Dump(),
              "PROGRAM@1\n"
              "FUNCTION@7 f :void t=fn c=4\n"
              "  2:ASSIGN@6 t=stmt c=14000\n"
              "    1:ID@5 x t=name c=2\n"
              "    2:INT@6 1 t=int\n"
              "PROGRAM@1\n"
              "FUNCTION@1 g :void t=fn c=4\n"
              "  2:EMPTY@1\n");
    // The tail belongs to the second source and has its file number, while the earlier nodes keep
    // 3.
    EXPECT_EQ(Tree()->m_pLast->m_nFile, 4);
    EXPECT_EQ(ScrTestCheckLinks(Tree()), "");
}

TEST_F(ScriptParse, BrokenSources)
{
    const std::string id(100000, 'k');
    const std::string text(100000, 't');
    struct tCase
    {
        std::string name;
        // A std::string carries its length, so a source may hold NUL bytes. Rows containing them
        // pass the length explicitly, since construction from a bare literal would stop at the
        // first NUL. In the second such row, 27 counts the characters up to the closing brace,
        // including the NUL.
        std::string source;
        int result;
        const char* logged;   // a text the log must hold ("" for no syntax error)
    };
    // Result 2 stands for an overflowing parser stack, apart from 1 for an error without recovery.
    // The row with a NUL inside a function gives 0: the broken statement is dropped up to its ";"
    // and y = 2 is parsed. An unterminated comment is accepted because the function before it is
    // already complete.
    const std::vector<tCase> cases = {
        {"empty", "", 0, ""},
        {"NUL bytes", std::string("\0\0\0", 3), 1, "parse error"},
        {"NUL inside a function", std::string("void f() { x\0 = 1; y = 2; }", 27), 0, "parse error"},
        {"bytes above 127", "\xC3\xA9\xFF", 1, "parse error"},
        {"unterminated string at the end", "void f() { s = \"abc", 1, "parse error"},
        {"unterminated comment at the end", "void f() { } /* abc\n def", 0, ""},
        {"100 KB identifier", "void f() { " + id + " = 1; }", 0, ""},
        {"100 KB string", "void f() { s = \"" + text + "\"; }", 0, ""},
        {"20,000 nested parentheses", "void f() { x = " + std::string(20000, '(') + "1" + std::string(20000, ')') + "; }",
         2, "parser stack overflow"},
        {"20,000 nested blocks", "void f() " + std::string(20000, '{') + std::string(20000, '}'), 2,
         "parser stack overflow"},
        {"scope operator", "::", 1, "parse error"},
        {"dollar", "$", 1, "parse error"},
        {"only a closing brace", "}", 1, "parse error"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both ways of feeding the scanner must give the same result, log and flag for a source.
        for (const bool fromFile : {false, true})
        {
            SCOPED_TRACE(fromFile ? "file buffer" : "memory buffer");
            m_pState->Clear();
            const size_t logged = LogText().size();
            int result;
            if (fromFile)
            {
                FILE* file = tmpfile();
                ASSERT_NE(file, nullptr);
                fwrite(c.source.data(), 1, c.source.size(), file);
                // Besides returning to the start, this is the repositioning that C requires
                // between writing to a stream and reading from it.
                rewind(file);
                result = m_pState->ParseFile(file);
                fclose(file);
            }
            else
                result = Parse(c.source);
            EXPECT_EQ(result, c.result);
            const std::string log = LogText().substr(logged);
            if (*c.logged)
            {
                EXPECT_EQ(cScrScaner::m_nSyntaxError, 1);
                // Even deep nesting or a run of bad bytes must produce a single report.
                EXPECT_EQ(CountOf(log, "Syntax error on line"), 1);
                EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            }
            else
            {
                EXPECT_EQ(cScrScaner::m_nSyntaxError, 0);
            }
            if (result == 0)
            {
                EXPECT_EQ(ScrTestCheckLinks(Tree()), "");
            }
        }
    }
    // The long names reached the tables whole.
    EXPECT_GE(cScrScaner::m_pIdTable->Search(id.c_str()), 0);
    EXPECT_EQ(cScrScaner::m_pStrTable->Search(text.c_str()), cScrScaner::m_pStrTable->GetCount() - 2);
}

TEST_F(ScriptParse, StackOverflowIsReportedAsSuch)
{
    // Open parentheses stay on the parser's stack until their match arrives, so depth fills it,
    // not length: a 100 KB identifier parses, 20,000 levels do not.
    EXPECT_EQ(Parse("void f() { x = " + std::string(20000, '(') + "1" + std::string(20000, ')') + "; }"), 2);
    EXPECT_EQ(LogText(), "[SCRIPT  ] Syntax error on line : 1 : parser stack overflow\n");
    EXPECT_EQ(Tree(), nullptr);   // everything the parser held is gone
    // Just below the limit it parses.
    m_pState->Clear();
    // The earlier overflow must not linger either: after Clear() the same state parses 4,900
    // levels.
    EXPECT_EQ(Parse("void f() { x = " + std::string(4900, '(') + "1" + std::string(4900, ')') + "; }"), 0);
}

TEST_F(ScriptParse, MutatedSourcesEndInAResult)
{
    // Declared outside the inner block so that the parser state is destroyed before the live count
    // is read at the end.
    cTrackMemory memory;
    {
        cParseState state;   // its own tables, freed at its end
        // The fixed seed makes a run of the same build repeat the same edits, so a failing text
        // can be reproduced.
        std::mt19937 random(39);
        const std::vector<std::string> sources = ScrTestSources();
        int results[3] = {0, 0, 0};
        for (int run = 0; run < 5000; ++run)
        {
            std::string text = sources[random() % sources.size()];
            const int edits = 1 + static_cast<int>(random() % 4);
            // An edit can leave nothing, for instance cutting the text at position 0. The loop
            // then has to stop, because the next random() % text.size() would divide by zero.
            for (int e = 0; e < edits && !text.empty(); ++e)
            {
                const size_t at = random() % text.size();
                switch (random() % 5)
                {
                case 0: text[at] = static_cast<char>(random() % 256); break;
                // The count may reach past the end; erase() and substr() stop at the last
                // character, so neither needs a limit here.
                case 1: text.erase(at, 1 + random() % 8); break;
                // The literal has 14 characters, with the escaped quote and backslash counting as
                // one each. Indexes 0 to 13 therefore never pick its terminator; adding a
                // character means raising the 14.
                case 2: text.insert(at, 1, "{}();=,.\"'/*\\$"[random() % 14]); break;
                case 3: text.insert(at, text.substr(random() % text.size(), 1 + random() % 12)); break;
                default: text.resize(at); break;
                }
            }
            // Clearing before the parse keeps the link check below to the current text's tree.
            state.Clear();
            const int result = state.Parse(text);
            // Has to come before the count below, which uses the result as an index into three
            // elements. The text is printed because it exists nowhere else.
            ASSERT_TRUE(result >= 0 && result <= 2) << text;
            ++results[result];
            if (result == 0)
            {
                // Result 0 includes sources with dropped statements, so this also checks links
                // after recovery. The flag is left unchecked here because it may be either value.
                ASSERT_EQ(ScrTestCheckLinks(state.Tree()), "") << text;
            }
            else
            {
                ASSERT_EQ(cScrScaner::m_nSyntaxError, 1) << text;
            }
        }
        // Guards the run itself: edits that broke every source, or none, would leave one of the
        // two paths untested. Stack overflow is allowed but not required.
        EXPECT_GT(results[0], 0);
        EXPECT_GT(results[1], 0);
        state.Clear();
    }
    // Whatever the 5,000 parses allocated, including trees given up halfway after an error, must
    // be released by now.
    EXPECT_EQ(memory.Live(), 0);
}
