// Expressions and calls compiled from source and run: every operator with
// every operand-type pair it takes, standing in every position an
// expression can take, against the value C++ computes; calls through every
// kind of object variable, their results and the data stack height.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/cmd_line.h"
#include "io/file_manager.h"
#include "math/scalar.h"
#include "script/class_manager.h"
#include "script/class_register.h"
#include "script/mem_scaner.h"
#include "script/native_call.h"
#include "script/obj_record.h"
#include "script/scr_scaner.h"
#include "script/script_heap.h"
#include "script/script_space.h"
#include "script/script_startup.h"
#include "script/state.h"
#include "script/vm.h"
#include "test_script_support.h"

namespace {

struct tCalcView
{
    tBaseClassView base;
    tScrField<float> m_a2[2];   // 40
    tScrField<float> m_b2[2];   // 48
    tScrField<float> m_a3[3];   // 56
    tScrField<float> m_b3[3];   // 68
    tScrField<int> m_nHits;     // 80
};

// What the script printed, one token per value: i7, f3.5, sAbc, v1,2,3.
std::vector<std::string> g_out;

std::string IntText(int n)
{
    return "i" + std::to_string(n);
}
std::string FloatsText(const char* prefix, const float* f, int n)
{
    std::string text = prefix;
    for (int i = 0; i < n; ++i)
    {
        char number[32];
        snprintf(number, sizeof(number), "%s%.9g", i ? "," : "", f[i]);
        text += number;
    }
    return text;
}

void PrintI(int n)
{
    g_out.push_back(IntText(n));
}
void PrintF(float f)
{
    g_out.push_back(FloatsText("f", &f, 1));
}
void Print(const char* s)
{
    g_out.push_back(std::string("s") + (s ? s : "(null)"));
}
void PrintV2(tVect2 v)
{
    const float f[2] = {v.x, v.y};
    g_out.push_back(FloatsText("v", f, 2));
}
void PrintV3(tVect3 v)
{
    const float f[3] = {v.x, v.y, v.z};
    g_out.push_back(FloatsText("v", f, 3));
}
int g_nBumps = 0;
int STwice(int n)
{
    return 2 * n;
}
float SHalf(float f)
{
    return f / 2;
}
const char* SEcho(const char* s)
{
    return s;
}
void SBump()
{
    ++g_nBumps;
}
int SCount()
{
    return g_nBumps;
}

// The bytes of the script string heap in use.
int HeapUsed()
{
    return static_cast<int>(ScriptSpace::Get().Heap().LiveBytes());
}

// The running state's data stack top.
int Depth()
{
    const cState* state = g_pVM ? g_pVM->GetCurrentState() : nullptr;
    return state ? state->Memory().GetTop() : -1000;
}

}   // namespace

class cCalc : public cBaseClass
{
    SCR_CLASS(cCalc)
public:
    cCalc() : cBaseClass(sizeof(tCalcView)) {}
    cExportInf* ScrExport() override
    {
        cExportInf* table = cExportInf::GetExportInf();
        table->m_nObjSize = sizeof(tCalcView);
        table->SetBaseName("cBaseClass");
        s_ExportVar(table, "cCalc", "m_a2", offsetof(tCalcView, m_a2), SCR_TYPE_VECT2);
        s_ExportVar(table, "cCalc", "m_b2", offsetof(tCalcView, m_b2), SCR_TYPE_VECT2);
        s_ExportVar(table, "cCalc", "m_a3", offsetof(tCalcView, m_a3), SCR_TYPE_VECT3);
        s_ExportVar(table, "cCalc", "m_b3", offsetof(tCalcView, m_b3), SCR_TYPE_VECT3);
        s_ExportVar(table, "cCalc", "m_nHits", offsetof(tCalcView, m_nHits), SCR_TYPE_INT);
        s_ExportFunction(table, SCR_FN(&cCalc::Twice), cExportKey::ExportFnc("Twice", 0, SCR_TYPE_INT, -1, SCR_TYPE_INT, -1));
        s_ExportFunction(table, SCR_FN(&cCalc::Half), cExportKey::ExportFnc("Half", 0, SCR_TYPE_FLOAT, -1, SCR_TYPE_FLOAT, -1));
        s_ExportFunction(table, SCR_FN(&cCalc::Echo),
                         cExportKey::ExportFnc("Echo", 0, SCR_TYPE_STRING, -1, SCR_TYPE_STRING, -1));
        s_ExportFunction(table, SCR_FN(&cCalc::Bump), cExportKey::ExportFnc("Bump", 0, SCR_TYPE_VOID, -1, -1));
        s_ExportFunction(table, SCR_FN(&cCalc::Count), cExportKey::ExportFnc("Count", 0, SCR_TYPE_INT, -1, -1));
        s_ExportStaticFunction(SCR_FN(&STwice), cExportKey::ExportFnc("STwice", 0, SCR_TYPE_INT, -1, SCR_TYPE_INT, -1),
                               SCR_CHANNEL_PUBLIC);
        s_ExportStaticFunction(SCR_FN(&SHalf), cExportKey::ExportFnc("SHalf", 0, SCR_TYPE_FLOAT, -1, SCR_TYPE_FLOAT, -1),
                               SCR_CHANNEL_PUBLIC);
        s_ExportStaticFunction(SCR_FN(&SEcho),
                               cExportKey::ExportFnc("SEcho", 0, SCR_TYPE_STRING, -1, SCR_TYPE_STRING, -1),
                               SCR_CHANNEL_PUBLIC);
        s_ExportStaticFunction(SCR_FN(&SBump), cExportKey::ExportFnc("SBump", 0, SCR_TYPE_VOID, -1, -1),
                               SCR_CHANNEL_PUBLIC);
        s_ExportStaticFunction(SCR_FN(&SCount), cExportKey::ExportFnc("SCount", 0, SCR_TYPE_INT, -1, -1),
                               SCR_CHANNEL_PUBLIC);
        s_ExportStaticFunction(SCR_FN(&PrintI), cExportKey::ExportFnc("PrintI", 0, SCR_TYPE_VOID, -1, SCR_TYPE_INT, -1),
                               SCR_CHANNEL_PUBLIC);
        s_ExportStaticFunction(SCR_FN(&PrintF),
                               cExportKey::ExportFnc("PrintF", 0, SCR_TYPE_VOID, -1, SCR_TYPE_FLOAT, -1),
                               SCR_CHANNEL_PUBLIC);
        s_ExportStaticFunction(SCR_FN(&Print), cExportKey::ExportFnc("Print", 0, SCR_TYPE_VOID, -1, SCR_TYPE_STRING, -1),
                               SCR_CHANNEL_PUBLIC);
        s_ExportStaticFunction(SCR_FN(&PrintV2),
                               cExportKey::ExportFnc("PrintV2", 0, SCR_TYPE_VOID, -1, SCR_TYPE_VECT2, -1),
                               SCR_CHANNEL_PUBLIC);
        s_ExportStaticFunction(SCR_FN(&PrintV3),
                               cExportKey::ExportFnc("PrintV3", 0, SCR_TYPE_VOID, -1, SCR_TYPE_VECT3, -1),
                               SCR_CHANNEL_PUBLIC);
        s_ExportStaticFunction(SCR_FN(&Depth), cExportKey::ExportFnc("Depth", 0, SCR_TYPE_INT, -1, -1),
                               SCR_CHANNEL_PUBLIC);
        s_ExportStaticFunction(SCR_FN(&HeapUsed), cExportKey::ExportFnc("HeapUsed", 0, SCR_TYPE_INT, -1, -1),
                               SCR_CHANNEL_PUBLIC);
        return table;
    }
    // The vector operands the expressions read.
    void SetVectors(const float a2[2], const float b2[2], const float a3[3], const float b3[3])
    {
        tCalcView& view = *ViewAs<tCalcView>();
        for (int i = 0; i < 3; ++i)
        {
            if (i < 2)
            {
                view.m_a2[i] = a2[i];
                view.m_b2[i] = b2[i];
            }
            view.m_a3[i] = a3[i];
            view.m_b3[i] = b3[i];
        }
    }
    int Twice(int n) { return 2 * n; }
    float Half(float f) { return f / 2; }
    const char* Echo(const char* s) { return s; }
    void Bump()
    {
        tCalcView& view = *ViewAs<tCalcView>();
        view.m_nHits = view.m_nHits + 1;
    }
    int Count() { return ViewAs<tCalcView>()->m_nHits; }
};

SCR_REGISTER(cCalc, cBaseClass, tCalcView);

namespace {

class ScriptExpressions : public cScriptTest
{
protected:
    void SetUp() override
    {
        cScriptTest::SetUp();
        cReplicatorList& registry = *cClassManager::m_replicators;
        for (int i = 0; i < registry.GetCount(); ++i)
            if (registry[i] != &cCalc::m_replicator)
                registry[i] = nullptr;
        InitPakFileManager(".zip", 1);
        fileManager->AddHomeDirectory(m_dir.c_str(), 0);
        command_line = new cCmdLine();
        command_line->ReadFromString("game -exp");
        g_out.clear();
        g_nBumps = 0;
        InitScript();
    }
    void TearDown() override
    {
        // The services go with the case (the next case starts them again).
        ScripterShutdown();
        delete command_line;
        command_line = nullptr;
        cScriptTest::TearDown();
    }
    // Compiles text in memory, creates an instance of each class named (its
    // vectors set) and runs one frame: what they printed, in that order.
    std::vector<std::string> RunOnce(const std::string& text, const std::vector<const char*>& names)
    {
        EXPECT_EQ(g_pVM->ParseBuffer(text.data(), static_cast<int>(text.size())), 1) << LogText();
        EXPECT_EQ(g_pVM->Relink(0), 1);
        for (const char* name : names)
        {
            const int id = g_pClassManager->CreateInstance(name, 1, nullptr);
            EXPECT_GE(id, 0) << LogText();
            if (id < 0)
                return {};
            SetVectors(static_cast<cCalc*>(g_pClassManager->GetObjectA(id)->m_pObject));
        }
        g_out.clear();
        try
        {
            g_pClassManager->UpdateAll(0.5f);
        }
        catch (cBackTraceException&)
        {
            ADD_FAILURE() << "the script failed after printing " << g_out.size() << " values: "
                          << (g_out.empty() ? std::string() : g_out.back()) << "\n"
                          << LogText();
        }
        return g_out;
    }
    // The vector operands every program reads.
    static void SetVectors(cCalc* calc)
    {
        const float a2[2] = {1.5f, -2.0f}, b2[2] = {0.5f, 4.0f};
        const float a3[3] = {1.5f, -2.0f, 3.0f}, b3[3] = {0.5f, 4.0f, 3.0f};
        ASSERT_NE(calc, nullptr);
        calc->SetVectors(a2, b2, a3, b3);
    }
};


// ---- values and operators as C++ computes them ---------------------------------

enum tKind
{
    K_INT,
    K_FLOAT,
    K_BOOL,
    K_STRING,
    K_V2,
    K_V3,
};

struct tValue
{
    tKind kind = K_INT;
    int i = 0;
    float f[3] = {0, 0, 0};
    std::string s;
};

tValue Int(int i)
{
    tValue v;
    v.kind = K_INT;
    v.i = i;
    return v;
}
tValue Bool(bool b)
{
    tValue v = Int(b ? 1 : 0);
    v.kind = K_BOOL;
    return v;
}
tValue Float(float f)
{
    tValue v;
    v.kind = K_FLOAT;
    v.f[0] = f;
    return v;
}
tValue Str(const std::string& s)
{
    tValue v;
    v.kind = K_STRING;
    v.s = s;
    return v;
}
tValue Vec(tKind kind, float x, float y, float z = 0)
{
    tValue v;
    v.kind = kind;
    v.f[0] = x;
    v.f[1] = y;
    v.f[2] = kind == K_V3 ? z : 0;
    return v;
}

int Components(tKind kind)
{
    return kind == K_V2 ? 2 : 3;
}
bool IsVector(tKind kind)
{
    return kind == K_V2 || kind == K_V3;
}
float AsFloat(const tValue& v)
{
    return v.kind == K_FLOAT ? v.f[0] : static_cast<float>(v.i);
}
// A float stored into an int: truncated toward zero.
int Truncated(float f)
{
    return static_cast<int>(f);
}
int Wrap(int64_t value)
{
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}
int StrCaseCmp(const std::string& a, const std::string& b)
{
    for (size_t i = 0;; ++i)
    {
        const int x = tolower(static_cast<unsigned char>(i < a.size() ? a[i] : 0));
        const int y = tolower(static_cast<unsigned char>(i < b.size() ? b[i] : 0));
        if (x != y || !x)
            return x - y;
    }
}

// The value of a op b, as the language defines it.
tValue Apply(const std::string& op, const tValue& a, const tValue& b)
{
    if (IsVector(a.kind))
    {
        const int n = Components(a.kind);
        if (op == "==" || op == "!=" || op == "~=")
        {
            bool equal = true, similar = true;
            for (int i = 0; i < n; ++i)
            {
                equal = equal && a.f[i] == b.f[i];
                similar = similar && std::fabs(a.f[i] - b.f[i]) < 0.0001f;
            }
            return Bool(op == "==" ? equal : op == "~=" ? similar : !equal);
        }
        tValue r = a;
        for (int i = 0; i < n; ++i)
            r.f[i] = op == "+" ? a.f[i] + b.f[i] : op == "-" ? a.f[i] - b.f[i] : op == "*" ? a.f[i] * b.f[i] : a.f[i] / b.f[i];
        return r;
    }
    if (a.kind == K_STRING)
    {
        if (op == "+")
            return Str(a.s + b.s);
        if (op == "~=")
            return Bool(StrCaseCmp(a.s, b.s) == 0);
        const int c = a.s.compare(b.s);
        return Bool(op == "==" ? c == 0 : op == "!=" ? c != 0 : op == ">=" ? c >= 0 : op == "<=" ? c <= 0 : op == "<" ? c < 0 : c > 0);
    }
    if (op == "&&")
        return Bool(a.i && b.i);
    if (op == "||")
        return Bool(a.i || b.i);
    if (a.kind == K_FLOAT || b.kind == K_FLOAT)
    {
        const float x = AsFloat(a), y = AsFloat(b);
        if (op == "+")
            return Float(x + y);
        if (op == "-")
            return Float(x - y);
        if (op == "*")
            return Float(x * y);
        if (op == "/")
            return Float(x / y);
        if (op == "~=")
            return Bool(std::fabs(x - y) < 0.0001f);
        return Bool(op == "==" ? x == y : op == "!=" ? x != y : op == ">=" ? x >= y : op == "<=" ? x <= y : op == "<" ? x < y : x > y);
    }
    const int64_t x = a.i, y = b.i;
    if (op == "+")
        return Int(Wrap(x + y));
    if (op == "-")
        return Int(Wrap(x - y));
    if (op == "*")
        return Int(Wrap(x * y));
    if (op == "/")
        return Int(static_cast<int>(x / y));
    if (op == "%")
        return Int(static_cast<int>(x % y));
    if (op == "&")
        return Int(static_cast<int>(x & y));
    if (op == "|")
        return Int(static_cast<int>(x | y));
    if (op == "^")
        return Int(static_cast<int>(x ^ y));
    if (op == "<<")
        return Int(Wrap(static_cast<int64_t>(static_cast<uint32_t>(a.i) << (b.i & 31))));
    if (op == ">>")
        return Int(a.i >> (b.i & 31));
    return Bool(op == "==" || op == "~=" ? x == y : op == "!=" ? x != y : op == ">=" ? x >= y : op == "<=" ? x <= y : op == "<" ? x < y : x > y);
}

tValue ApplyUnary(const std::string& op, const tValue& a)
{
    if (op == "!")
        return Bool(!a.i);
    if (op == "~")
        return Int(~a.i);
    if (a.kind == K_FLOAT)
        return Float(-a.f[0]);
    return Int(Wrap(-static_cast<int64_t>(a.i)));
}

// A value converted to a kind the language converts it to.
tValue Convert(const tValue& v, tKind to)
{
    if (to == K_FLOAT && v.kind != K_FLOAT)
        return Float(static_cast<float>(v.i));
    if (to == K_INT && v.kind == K_FLOAT)
        return Int(Truncated(v.f[0]));
    tValue r = v;
    if (to == K_INT || to == K_BOOL)
        r.kind = to;
    return r;
}

// What printing a value through the native of its kind prints.
std::string Printed(const tValue& v)
{
    switch (v.kind)
    {
    case K_FLOAT: return FloatsText("f", v.f, 1);
    case K_STRING: return "s" + v.s;
    case K_V2: return FloatsText("v", v.f, 2);
    case K_V3: return FloatsText("v", v.f, 3);
    default: return IntText(v.i);
    }
}

const char* TypeName(tKind kind)
{
    static const char* const names[] = {"int", "float", "bool", "string", "tVect2", "tVect3"};
    return names[kind];
}
const char* PrintName(tKind kind)
{
    static const char* const names[] = {"PrintI", "PrintF", "PrintI", "Print", "PrintV2", "PrintV3"};
    return names[kind];
}
const char* Suffix(tKind kind)
{
    static const char* const names[] = {"I", "F", "B", "S", "V2", "V3"};
    return names[kind];
}

// An operand: its script text (a member or a constant) and its value.
struct tOperand
{
    std::string text;
    tValue value;
};

// The operands of each kind: members first, then constants.
std::vector<std::pair<tOperand, tOperand>> OperandPairs(tKind a, tKind b)
{
    std::map<tKind, std::vector<tOperand>> pool = {
        {K_INT, {{"ia", Int(7)}, {"ib", Int(-3)}, {"7", Int(7)}, {"2", Int(2)}}},
        {K_FLOAT, {{"fa", Float(2.5f)}, {"fb", Float(-0.75f)}, {"1.5", Float(1.5f)}, {"0.5", Float(0.5f)}}},
        {K_BOOL, {{"ba", Bool(true)}, {"bb", Bool(false)}, {"true", Bool(true)}, {"false", Bool(false)}}},
        {K_STRING, {{"sa", Str("Abc")}, {"sb", Str("aBC")}, {"\"abd\"", Str("abd")}, {"\"Abc\"", Str("Abc")}}},
        {K_V2, {{"m_a2", Vec(K_V2, 1.5f, -2.0f)}, {"m_b2", Vec(K_V2, 0.5f, 4.0f)}}},
        {K_V3, {{"m_a3", Vec(K_V3, 1.5f, -2.0f, 3.0f)}, {"m_b3", Vec(K_V3, 0.5f, 4.0f, 3.0f)}}},
    };
    const std::vector<tOperand>& left = pool[a];
    const std::vector<tOperand>& right = pool[b];
    std::vector<std::pair<tOperand, tOperand>> pairs = {{left[0], right[1]}, {left[1], right[0]}};
    if (left.size() > 2)
        pairs.push_back({left[2], right[3]});   // two constants
    return pairs;
}

// Where a value of kind k goes: assignment targets, parameters of the
// natives and the script functions that take it.
std::vector<tKind> Targets(tKind k)
{
    switch (k)
    {
    case K_INT: return {K_INT, K_FLOAT};
    case K_FLOAT: return {K_FLOAT, K_INT};
    case K_BOOL: return {K_BOOL, K_INT};
    default: return {k};
    }
}

struct tExprCase
{
    std::string text;
    tValue value;
};

std::vector<tExprCase> ExpressionCases()
{
    const std::vector<std::string> arithmetic = {"+", "-", "*", "/"};
    const std::vector<std::string> compares = {"==", "~=", "!=", ">=", "<=", "<", ">"};
    const std::vector<std::string> integer = {"%", "&", "|", "^", "<<", ">>"};
    struct tFamily
    {
        tKind a, b;
        std::vector<std::string> ops;
    };
    std::vector<std::string> ints = arithmetic;
    ints.insert(ints.end(), integer.begin(), integer.end());
    ints.insert(ints.end(), compares.begin(), compares.end());
    std::vector<std::string> floats = arithmetic;
    floats.insert(floats.end(), compares.begin(), compares.end());
    std::vector<std::string> strings = {"+"};
    strings.insert(strings.end(), compares.begin(), compares.end());
    const std::vector<std::string> vectors = {"+", "-", "*", "/", "==", "~=", "!="};
    const tFamily families[] = {
        {K_INT, K_INT, ints},         {K_FLOAT, K_FLOAT, floats},         {K_INT, K_FLOAT, floats},
        {K_FLOAT, K_INT, floats},     {K_STRING, K_STRING, strings},      {K_BOOL, K_BOOL, {"==", "!=", "&&", "||"}},
        {K_V2, K_V2, vectors},        {K_V3, K_V3, vectors},
    };
    std::vector<tExprCase> cases;
    for (const tFamily& family : families)
        for (const std::string& op : family.ops)
            for (const auto& pair : OperandPairs(family.a, family.b))
                cases.push_back({pair.first.text + " " + op + " " + pair.second.text,
                                 Apply(op, pair.first.value, pair.second.value)});
    const std::pair<std::string, tKind> unary[] = {{"-", K_INT}, {"-", K_FLOAT}, {"~", K_INT}, {"!", K_BOOL}};
    for (const auto& u : unary)
        for (const auto& pair : OperandPairs(u.second, u.second))
            cases.push_back({u.first + pair.first.text, ApplyUnary(u.first, pair.first.value)});
    return cases;
}

// The script of every case in every position, each case's output after
// a marker "s#n"; the expected tokens of each case.
struct tProgram
{
    std::string text;
    std::vector<std::string> expressions;
    std::vector<std::vector<std::string>> expected;
};

tProgram ExpressionProgram(const std::vector<tExprCase>& cases)
{
    tProgram program;
    std::string functions, body;
    for (int n = 0; n < static_cast<int>(cases.size()); ++n)
    {
        const tExprCase& c = cases[n];
        const tKind k = c.value.kind;
        const std::string e = "(" + c.text + ")";
        std::vector<std::string> expected = {"s#" + std::to_string(n)};
        body += "    Print(\"#" + std::to_string(n) + "\");\n";
        // if condition
        if (k == K_BOOL)
        {
            body += "    if " + e + " PrintI(1); else PrintI(0);\n";
            expected.push_back(IntText(c.value.i));
        }
        for (const tKind t : Targets(k))
        {
            const tValue converted = Convert(c.value, t);
            // assignment, native argument, script function argument
            body += "    r" + std::string(Suffix(t)) + " = " + e + "; " + PrintName(t) + "(r" + Suffix(t) + ");\n";
            body += "    " + std::string(PrintName(t)) + e + ";\n";
            body += "    " + std::string(PrintName(t)) + "(Id" + Suffix(t) + e + ");\n";
            // returned value
            const std::string name = "R" + std::to_string(n) + Suffix(t);
            functions += "  " + std::string(TypeName(t)) + " " + name + "() { return " + e + "; }\n";
            body += "    " + std::string(PrintName(t)) + "(" + name + "());\n";
            for (int i = 0; i < 4; ++i)
                expected.push_back(Printed(converted));
        }
        // operand of another operator
        std::string outer;
        tValue other;
        switch (k)
        {
        case K_INT: outer = e + " * 2"; other = Apply("*", c.value, Int(2)); break;
        case K_FLOAT: outer = e + " * 2.0"; other = Apply("*", c.value, Float(2.0f)); break;
        case K_BOOL: outer = "!" + e; other = ApplyUnary("!", c.value); break;
        case K_STRING: outer = e + " + \"!\""; other = Apply("+", c.value, Str("!")); break;
        case K_V2: outer = e + " + m_a2"; other = Apply("+", c.value, Vec(K_V2, 1.5f, -2.0f)); break;
        case K_V3: outer = e + " - m_a3"; other = Apply("-", c.value, Vec(K_V3, 1.5f, -2.0f, 3.0f)); break;
        }
        body += "    " + std::string(PrintName(k)) + "(" + outer + ");\n";
        expected.push_back(Printed(other));
        program.expressions.push_back(c.text);
        program.expected.push_back(expected);
    }
    program.text =
        "class T extends cCalc\n{\n"
        "  int ia; int ib; float fa; float fb; bool ba; bool bb; string sa; string sb;\n"
        "  int rI; float rF; bool rB; string rS; tVect2 rV2; tVect3 rV3;\n"
        "  int IdI(int x) { return x; } float IdF(float x) { return x; } bool IdB(bool x) { return x; }\n"
        "  string IdS(string x) { return x; } tVect2 IdV2(tVect2 x) { return x; } tVect3 IdV3(tVect3 x) { return x; }\n" +
        functions +
        "  void Update(float dt)\n  {\n"
        "    ia = 7; ib = -3; fa = 2.5; fb = -0.75; ba = true; bb = false; sa = \"Abc\"; sb = \"aBC\";\n" +
        body + "    PrintI(Depth());\n  }\n}\n";
    return program;
}

// What a program printed, split at the markers, against each case's
// expected tokens; the last token is the data stack height.
void ExpectProgramOutput(const tProgram& program, const std::vector<std::string>& out)
{
    size_t total = 1;
    for (const std::vector<std::string>& expected : program.expected)
        total += expected.size();
    EXPECT_EQ(out.size(), total);
    size_t at = 0;
    for (size_t n = 0; n < program.expected.size(); ++n)
    {
        std::vector<std::string> got;
        for (size_t i = 0; i < program.expected[n].size() && at < out.size(); ++i)
            got.push_back(out[at++]);
        EXPECT_EQ(got, program.expected[n]) << "expression " << program.expressions[n];
        if (got.empty() || got[0] != program.expected[n][0])
            break;   // out of step: the rest would only repeat this
    }
}

TEST_F(ScriptExpressions, EveryOperatorComputesTheSameValueInEveryPosition)
{
    const std::vector<tExprCase> cases = ExpressionCases();
    const tProgram program = ExpressionProgram(cases);
    const std::vector<std::string> out = RunOnce(program.text, {"T"});
    ASSERT_FALSE(out.empty()) << LogText();
    ExpectProgramOutput(program, out);
}

// ---- calls through every kind of receiver --------------------------------------

// One loop of 1,000 calls of each result kind through a receiver prefix
// ("" for the object itself or a global), printing the accumulated results
// and the change of the data stack height.
std::string ScriptCallLoops(const std::string& p, const std::string& count = "")
{
    const std::string added = count.empty() ? p + "n" : count;
    return "    d = Depth(); h = SCount(); " + p + "Reset(); si = 0; sf = 0.0; ss = \"\"; r2 = m_a2 - m_a2; r3 = m_a3 - m_a3;\n"
           "    for (i = 0; i < 1000; i++) " + p + "Add(1);\n"
           "    for (i = 0; i < 1000; i++) si = si + " + p + "GetI(1);\n"
           "    for (i = 0; i < 1000; i++) sf = sf + " + p + "GetF(0.5);\n"
           "    for (i = 0; i < 1000; i++) ss = " + p + "GetS(\"x\");\n"
           "    for (i = 0; i < 1000; i++) r2 = r2 + " + p + "GetV2(m_a2);\n"
           "    for (i = 0; i < 1000; i++) r3 = r3 + " + p + "GetV3(m_a3);\n"
           "    PrintI(" + added + "); PrintI(si); PrintF(sf); Print(ss); PrintV2(r2); PrintV3(r3);\n"
           "    e = Depth(); PrintI(e - d);\n";
}
std::vector<std::string> ScriptCallResults()
{
    return {"i1000", "i2000", "f1000", "sx!", "v3000,-4000", "v3000,-4000,6000", "i0"};
}

// The same for native functions (members through a prefix, or statics).
std::string NativeCallLoops(const std::string& p, bool statics)
{
    const std::string f = statics ? "S" : "";
    return "    d = Depth(); h = " + p + f + "Count(); si = 0; sf = 0.0; ss = \"\";\n"
           "    for (i = 0; i < 1000; i++) " + p + f + "Bump();\n"
           "    for (i = 0; i < 1000; i++) si = si + " + p + f + "Twice(1);\n"
           "    for (i = 0; i < 1000; i++) sf = sf + " + p + f + "Half(1.0);\n"
           "    for (i = 0; i < 1000; i++) ss = " + p + f + "Echo(\"y\");\n"
           "    PrintI(" + p + f + "Count() - h); PrintI(si); PrintF(sf); Print(ss);\n"
           "    e = Depth(); PrintI(e - d);\n";
}
std::vector<std::string> NativeCallResults()
{
    return {"i1000", "i2000", "f500", "sy", "i0"};
}

TEST_F(ScriptExpressions, CallsThroughEveryReceiverReturnTheirResultsAndKeepTheStack)
{
    const std::string variables = "    int i; int d; int e; int h; int si; float sf; string ss; tVect2 r2; tVect3 r3;\n";
    // Script receivers: the object itself, a class name, a member object,
    // an instance member, a managed member, a local object, a local managed
    // object, a reference parameter (given a member and a managed member).
    struct tReceiver
    {
        const char* name;
        std::string prefix;
    };
    const tReceiver scripted[] = {{"self", ""},      {"class name", "Acc."}, {"member", "a."},
                                  {"instance", "ins."}, {"managed", "m."}};
    // Local objects live in an instance of their own (run after the
    // first): a state's memory (128 words) holds the object's words and
    // every frame.
    const tReceiver locals[] = {{"local", "la."}, {"local managed", "lm."}};
    const tReceiver natives[] = {{"native self", ""},        {"native member", "nc."}, {"managed native", "mn."},
                                 {"script member", "a."},    {"script managed", "m."}};
    std::string update = "  void Update(float dt)\n  {\n" + variables + "    setidx(ins, getidx(m));\n";
    std::string local = "  void Update(float dt)\n  {\n" + variables + "    Acc la; Acc lm<managed>;\n";
    std::vector<std::pair<std::string, std::vector<std::string>>> expected;
    for (const tReceiver& r : scripted)
    {
        update += "    Print(\"" + std::string(r.name) + "\");\n" + ScriptCallLoops(r.prefix);
        expected.push_back({r.name, ScriptCallResults()});
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> expectedLocal;
    for (const tReceiver& r : locals)
    {
        local += "    Print(\"" + std::string(r.name) + "\");\n" + ScriptCallLoops(r.prefix);
        expectedLocal.push_back({r.name, ScriptCallResults()});
    }
    local += "    Print(\"script reference to a local\"); d = Depth(); ViaAcc(la); e = Depth(); PrintI(e - d);\n  }\n";
    std::vector<std::string> viaLocal = ScriptCallResults();
    viaLocal.push_back("i0");
    expectedLocal.push_back({"script reference to a local", viaLocal});
    for (const tReceiver& r : natives)
    {
        update += "    Print(\"" + std::string(r.name) + "\");\n" + NativeCallLoops(r.prefix, false);
        expected.push_back({r.name, NativeCallResults()});
    }
    const std::pair<const char*, const char*> references[] = {
        {"script reference to a member", "ViaAcc(a);"},          {"script reference to a managed member", "ViaAcc(m);"},
        {"native reference to a member", "ViaCalc(nc);"},
        {"native reference to a managed member", "ViaCalc(mn);"},
    };
    for (const auto& r : references)
    {
        update += "    Print(\"" + std::string(r.first) + "\"); d = Depth(); " + r.second + " e = Depth(); PrintI(e - d);\n";
        std::vector<std::string> results = std::string(r.second).find("Acc") != std::string::npos ? ScriptCallResults()
                                                                                                  : NativeCallResults();
        results.push_back("i0");
        expected.push_back({r.first, results});
    }
    update += "    Print(\"statics\");\n" + NativeCallLoops("", true);
    expected.push_back({"statics", NativeCallResults()});
    update += "    Print(\"globals\");\n" + ScriptCallLoops("G", "SCount() - h");
    expected.push_back({"globals", ScriptCallResults()});
    update += "  }\n";
    expected.insert(expected.end(), expectedLocal.begin(), expectedLocal.end());

    const std::string accFunctions =
        "  int n;\n"
        "  void Reset() { n = 0; }\n"
        "  void Add(int x) { int z; z = x; n = n + z; }\n"
        "  int GetI(int x) { int z; z = x * 2; return z; }\n"
        "  float GetF(float x) { float y; y = x * 2; return y; }\n"
        "  string GetS(string x) { string t; t = x + \"!\"; return t; }\n"
        "  tVect2 GetV2(tVect2 x) { tVect2 y; y = x; return y + x; }\n"
        "  tVect3 GetV3(tVect3 x) { tVect3 y; y = x; return y + x; }\n";
    // The globals: the same functions; the static counter counts the adds.
    const std::string globals =
        "void GReset() { }\n"
        "void GAdd(int x) { SBump(); }\n"
        "int GGetI(int x) { int z; z = x * 2; return z; }\n"
        "float GGetF(float x) { float y; y = x * 2; return y; }\n"
        "string GGetS(string x) { string t; t = x + \"!\"; return t; }\n"
        "tVect2 GGetV2(tVect2 x) { tVect2 y; y = x; return y + x; }\n"
        "tVect3 GGetV3(tVect3 x) { tVect3 y; y = x; return y + x; }\n";
    const std::string text =
        globals + "class Acc extends cCalc\n{\n" + accFunctions +
        "  void ViaAcc(Acc& t)\n  {\n" + variables + ScriptCallLoops("t.") + "  }\n"
        "  void ViaCalc(cCalc& t)\n  {\n" + variables + NativeCallLoops("t.", false) + "  }\n}\n"
        "class H extends Acc\n{\n"
        "  Acc a; Acc ins<instance>; Acc m<managed>; cCalc nc; cCalc mn<managed>;\n" +
        update + "}\nclass L extends Acc\n{\n" + local + "}\n";
    std::vector<std::string> out = RunOnce(text, {"H", "L"});
    ASSERT_FALSE(out.empty()) << LogText();
    size_t at = 0;
    for (const auto& e : expected)
    {
        ASSERT_LT(at, out.size()) << e.first << "\n" << LogText();
        EXPECT_EQ(out[at++], "s" + e.first);
        std::vector<std::string> got;
        for (size_t i = 0; i < e.second.size() && at < out.size(); ++i)
            got.push_back(out[at++]);
        EXPECT_EQ(got, e.second) << e.first;
    }
    EXPECT_EQ(at, out.size());
}

}   // namespace

// ---- conditional values -----------------------------------------------------------

// A conditional of an int and a float branch has the first branch's type:
// whichever branch runs, its value arrives converted to it.
TEST_F(ScriptExpressions, ConditionalBranchesOfIntAndFloatArriveInTheFirstBranchType)
{
    const int i = 7;
    const float f = 2.5f;
    const std::string text = "class T extends cCalc\n{\n"
                             "  void Update(float dt)\n  {\n"
                             "    int i; float f; bool t; bool n; int d; int e;\n"
                             "    i = 7; f = 2.5; t = true; n = false; d = Depth();\n"
                             "    PrintF(n ? f : i); PrintF(t ? f : i); PrintI(n ? i : f); PrintI(t ? i : f);\n"
                             "    PrintF(n ? 1.5 : 3); PrintI(t ? i : f); e = Depth(); PrintI(e - d);\n"
                             "  }\n}\n";
    float floats[] = {static_cast<float>(i), f, 3.0f};
    const std::vector<std::string> expected = {
        FloatsText("f", &floats[0], 1), FloatsText("f", &floats[1], 1), IntText(static_cast<int>(f)), IntText(i),
        FloatsText("f", &floats[2], 1), IntText(i), IntText(0)};
    EXPECT_EQ(RunOnce(text, {"T"}), expected);
}

// ---- calls through chains of objects ------------------------------------------------

// A member function called through a chain of embedded objects (a.x.F())
// runs on the object at the end of the chain: each object answers with its
// own tag, set through the same chains, from a member, a local object and a
// reference parameter, with a managed object at either end; native objects
// embedded in script objects answer through a chain too.
TEST_F(ScriptExpressions, CallsThroughChainsOfObjectsReachTheLastObject)
{
    const std::string text = "class Inner extends cBaseClass\n{\n"
                             "  int tag;\n"
                             "  void Set(int t) { tag = t; }\n"
                             "  int Tag() { return tag; }\n"
                             "}\n"
                             "class Outer extends cBaseClass\n{\n"
                             "  int pad; Inner x; Inner y; Inner mm<managed>;\n"
                             "  void Init(int t) { x.Set(t); y.Set(t + 1); mm.Set(t + 2); }\n"
                             "}\n"
                             "class T extends cCalc\n{\n"
                             "  int pad; Outer a; Outer b; Outer mo<managed>;\n"
                             "  void Via(Outer& r) { PrintI(r.x.Tag()); PrintI(r.y.Tag()); r.y.Set(77); }\n"
                             "  void Update(float dt)\n  {\n"
                             "    int d; int e; d = Depth();\n"
                             "    a.Init(10); b.Init(20);\n"
                             "    PrintI(a.x.Tag()); PrintI(a.y.Tag()); PrintI(b.x.Tag()); PrintI(b.y.Tag());\n"
                             "    PrintI(a.mm.Tag()); PrintI(b.mm.Tag());\n"
                             "    b.y.Set(55); a.mm.Set(66);\n"
                             "    PrintI(b.y.Tag()); PrintI(b.x.Tag()); PrintI(a.y.Tag()); PrintI(a.mm.Tag()); PrintI(b.mm.Tag());\n"
                             "    Via(b); PrintI(b.y.Tag()); PrintI(a.y.Tag());\n"
                             "    mo.Init(40); mo.y.Set(44);\n"
                             "    PrintI(mo.x.Tag()); PrintI(mo.y.Tag()); PrintI(mo.mm.Tag()); PrintI(a.x.Tag());\n"
                             "    e = Depth(); PrintI(e - d);\n"
                             "  }\n}\n"
                             "class L extends cCalc\n{\n"
                             "  void Update(float dt)\n  {\n"
                             "    Outer l; l.Init(30); PrintI(l.x.Tag()); PrintI(l.y.Tag()); l.x.Set(88); PrintI(l.x.Tag());\n"
                             "    PrintI(l.y.Tag());\n"
                             "  }\n}\n"
                             "class Holder extends cBaseClass\n{\n  cCalc nc;\n}\n"
                             "class N extends cCalc\n{\n"
                             "  Holder h; Holder k;\n"
                             "  void Update(float dt)\n  {\n"
                             "    h.nc.Bump(); h.nc.Bump(); k.nc.Bump();\n"
                             "    PrintI(h.nc.Twice(21)); PrintI(h.nc.Count()); PrintI(k.nc.Count());\n"
                             "  }\n}\n";
    // T, then L, then N.
    const std::vector<std::string> expected = {"i10", "i11", "i20", "i21", "i12", "i22", "i55", "i20", "i11", "i66",
                                               "i22", "i20", "i55", "i77", "i11", "i40", "i44", "i42", "i10", "i0",
                                               "i30", "i31", "i88", "i31", "i42", "i2",  "i1"};
    EXPECT_EQ(RunOnce(text, {"T", "L", "N"}), expected) << LogText();
}

// A managed object that changes its state answers the next call from the
// new state's function, whoever holds the reference.
TEST_F(ScriptExpressions, CallsOnAManagedObjectFollowItsStateChanges)
{
    const std::string text = "class S extends cCalc\n{\n"
                             "  int Which() { return 1; }\n"
                             "  void Go() { setstate(Two); }\n"
                             "  void Back() { }\n"
                             "  state Two { int Which() { return 2; } void Back() { setstate(One); } }\n"
                             "  state One { }\n"
                             "}\n"
                             "class T extends cCalc\n{\n"
                             "  S m<managed>; S k<managed>;\n"
                             "  void Update(float dt)\n  {\n"
                             "    PrintI(m.Which()); m.Go(); PrintI(m.Which()); PrintI(k.Which());\n"
                             "    m.Back(); PrintI(m.Which());\n"
                             "  }\n}\n";
    EXPECT_EQ(RunOnce(text, {"T"}), (std::vector<std::string>{"i1", "i2", "i1", "i1"})) << LogText();
}

// A string call that finds nothing to run (its entry is past the code, as a
// handle kept over an unload has) takes its keep request with it: the next
// call, of an int, is not read as text.
TEST_F(ScriptExpressions, AStringCallWithNothingToRunLeavesNoRequestBehind)
{
    const std::string text = "class T extends cCalc\n{\n"
                             "  string Name(string x) { string t; t = x + \"?\"; return t; }\n"
                             "  int Num() { return 7; }\n"
                             "  void Update(float dt) { PrintI(1); }\n}\n";
    ASSERT_EQ(RunOnce(text, {"T"}), std::vector<std::string>{"i1"});
    cFncHandle* name = g_pVM->GetFncHandle(g_pVM->GetClassID("T"), "Name");
    cFncHandle* num = g_pVM->GetFncHandle(g_pVM->GetClassID("T"), "Num");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(num, nullptr);
    name->m_nEntry = g_pVM->GetCodeLen() + 10;
    g_pClassManager->ExecuteByClass(name, 0, "x");
    g_pClassManager->ExecuteByClass(num, 0);
    EXPECT_EQ(g_pVM->ReturnInt(), 7);
    EXPECT_EQ(g_pClassManager->GetObjectA(0)->m_pState->CallStack().GetTop(), -1);
    name->Destroy();
    num->Destroy();
}

// A string result handed to the host outlives the frame that made it (and
// owned its text): the text stays whole until the host's next call into the
// machine, from a global function and from a method the class manager runs.
TEST_F(ScriptExpressions, StringResultsReachTheHostWhole)
{
    const std::string text = "string Greet(string x) { string t; t = x + \"!\"; return t; }\n"
                             "class T extends cCalc\n{\n"
                             "  string Name(string x) { string t; t = x + \"?\" + x; return t; }\n"
                             "  void Update(float dt) { PrintI(1); }\n}\n";
    ASSERT_EQ(RunOnce(text, {"T"}), std::vector<std::string>{"i1"});
    const int index = g_pVM->GetFunctionIndex("Greet");
    ASSERT_GE(index, 0);
    // The script heap hands the blocks the call's frame gave back to the
    // next strings made: the text read must not lie in one of them.
    const auto expectWhole = [](const char* expected) {
        const char* text = g_pVM->ReturnString();
        ASSERT_NE(text, nullptr);
        ScriptSpace& space = ScriptSpace::Get();
        std::vector<uint32_t> others;
        const std::string z(40, 'Z');
        for (uint32_t length = 1; length <= z.size(); ++length)
            others.push_back(space.NewString(z.c_str(), length));
        EXPECT_STREQ(text, expected);
        EXPECT_STREQ(g_pVM->ReturnString(), expected);
        for (uint32_t block : others)
            space.Free(block);
    };
    ASSERT_EQ(g_pVM->CallScriptGlobal(index, "abcdefghijklmnop"), 1);
    expectWhole("abcdefghijklmnop!");

    cFncHandle* handle = g_pVM->GetFncHandle(g_pVM->GetClassID("T"), "Name");
    ASSERT_NE(handle, nullptr);
    g_pClassManager->ExecuteByClass(handle, 0, "xyzxyzxyzxyz");
    expectWhole("xyzxyzxyzxyz?xyzxyzxyzxyz");
    handle->Destroy();
}

// ---- programs run in memory and from ".xsc" -----------------------------------------

namespace {

// RunOnce, then the same text compiled to ".xsc" on disk (as the command-line
// compiler does) and loaded by name after a restart: both runs must print
// the same (the first is returned).
class ScriptBothWays : public ScriptExpressions
{
protected:
    std::vector<std::string> RunBothWays(const std::string& text, const std::vector<const char*>& names)
    {
        const std::vector<std::string> memory = RunOnce(text, names);
        RestartScript();
        std::ofstream(m_dir + "/calc.scr", std::ios::binary) << text;
        std::ofstream(m_dir + "/calc.spj", std::ios::binary) << "calc.scr\n";
        {
            cScrScaner compiler;
            EXPECT_EQ(compiler.Init("scripts/scripter.exp"), 1);
            EXPECT_EQ(compiler.CompileProject("calc.spj"), 1) << LogText();
        }
        EXPECT_TRUE(std::ifstream(m_dir + "/calc.xsc").good());
        EXPECT_EQ(g_pVM->SmartLoadPrj("calc.spj", 1534), 1) << LogText();
        for (const char* name : names)
        {
            const int id = g_pClassManager->CreateInstance(name, 1, nullptr);
            EXPECT_GE(id, 0) << LogText();
            if (id < 0)
                return memory;
            SetVectors(static_cast<cCalc*>(g_pClassManager->GetObjectA(id)->m_pObject));
        }
        g_out.clear();
        try
        {
            g_pClassManager->UpdateAll(0.5f);
        }
        catch (cBackTraceException&)
        {
            ADD_FAILURE() << "the compiled script failed after printing " << g_out.size() << " values\n" << LogText();
        }
        EXPECT_EQ(g_out, memory) << "the \".xsc\" build printed otherwise than the memory build";
        return memory;
    }
};

}   // namespace

// ---- built-in functions, increments and loop temporaries ---------------------------

namespace {

class ScriptBuiltIns : public ScriptBothWays
{
protected:
    // Every case of a program printed what C++ computes, both ways.
    void ExpectCases(const std::vector<tExprCase>& cases)
    {
        const tProgram program = ExpressionProgram(cases);
        const std::vector<std::string> out = RunBothWays(program.text, {"T"});
        ASSERT_FALSE(out.empty()) << LogText();
        ExpectProgramOutput(program, out);
    }
};

// A numeric argument: members, constants and expressions of either type.
struct tArg
{
    const char* text;
    tValue value;
};

std::vector<tArg> NumericArgs()
{
    return {{"ia", Int(7)},      {"2", Int(2)},       {"fb", Float(-0.75f)},
            {"1.5", Float(1.5f)}, {"(fa * ia)", Float(17.5f)}, {"(ia - 4)", Int(3)}};
}

tValue FloatOf(float (*f)(float), const tValue& x)
{
    return Float(f(AsFloat(x)));
}

std::string Call(const char* name, const std::vector<std::string>& args)
{
    std::string text = std::string(name) + "(";
    for (size_t i = 0; i < args.size(); ++i)
        text += (i ? ", " : "") + args[i];
    return text + ")";
}

std::vector<tExprCase> BuiltInCases()
{
    std::vector<tExprCase> cases;
    // One numeric argument: abs keeps an int an int, the others give floats.
    struct tMath
    {
        const char* name;
        float (*f)(float);
        bool positive;   // defined for positive arguments only
    };
    const tMath maths[] = {
        {"atan", [](float x) { return std::atan(x); }, false}, {"cos", [](float x) { return FastCos(x); }, false},
        {"exp", [](float x) { return std::exp(x); }, false},   {"log", [](float x) { return std::log(x); }, true},
        {"sin", [](float x) { return FastSin(x); }, false},    {"sqrt", [](float x) { return std::sqrt(x); }, true},
        {"tan", [](float x) { return std::tan(x); }, false},
    };
    for (const tArg& a : NumericArgs())
    {
        cases.push_back({Call("abs", {a.text}), a.value.kind == K_INT ? Int(std::abs(a.value.i))
                                                                       : Float(std::fabs(a.value.f[0]))});
        for (const tMath& m : maths)
            if (!m.positive || AsFloat(a.value) > 0)
                cases.push_back({Call(m.name, {a.text}), FloatOf(m.f, a.value)});
    }
    // min and max: ints give an int, any float a float.
    for (const tArg& a : NumericArgs())
        for (const tArg& b : NumericArgs())
        {
            const bool ints = a.value.kind == K_INT && b.value.kind == K_INT;
            const float x = AsFloat(a.value), y = AsFloat(b.value);
            cases.push_back({Call("min", {a.text, b.text}),
                             ints ? Int(std::min(a.value.i, b.value.i)) : Float(x <= y ? x : y)});
            cases.push_back({Call("max", {a.text, b.text}),
                             ints ? Int(std::max(a.value.i, b.value.i)) : Float(x >= y ? x : y)});
        }
    // clamp works on floats whatever its arguments are.
    const std::vector<tArg> lows = {{"ib", Int(-3)}, {"0", Int(0)}, {"fb", Float(-0.75f)}, {"0.5", Float(0.5f)}};
    const std::vector<tArg> highs = {{"5", Int(5)}, {"fa", Float(2.5f)}, {"10.0", Float(10.0f)}, {"(ia - 1)", Int(6)}};
    for (const tArg& x : NumericArgs())
        for (const tArg& lo : lows)
            for (const tArg& hi : highs)
            {
                const float v = AsFloat(x.value), l = AsFloat(lo.value), h = AsFloat(hi.value);
                cases.push_back({Call("clamp", {x.text, lo.text, hi.text}), Float(v < l ? l : v > h ? h : v)});
            }
    // Counts and indexes of the string functions are ints: a float is
    // truncated toward zero.
    const std::vector<tArg> counts = {{"(ia - 5)", Int(2)}, {"1", Int(1)}, {"fa", Float(2.5f)},
                                      {"1.5", Float(1.5f)}, {"(fa * ia)", Float(17.5f)}, {"0.5", Float(0.5f)}};
    const std::string text = "abcdef";
    for (const tArg& n : counts)
    {
        const size_t c = static_cast<size_t>(Convert(n.value, K_INT).i);
        cases.push_back({Call("left", {"\"abcdef\"", n.text}), Str(text.substr(0, c))});
        cases.push_back({Call("right", {"sa", n.text}), Str(c >= 3 ? "Abc" : std::string("Abc").substr(3 - c))});
        cases.push_back({Call("mid", {"\"abcdef\"", n.text}), Str(c >= text.size() ? "" : text.substr(c))});
        cases.push_back({Call("len", {Call("alloc", {n.text})}), Int(0)});
        for (const tArg& m : counts)
        {
            const size_t k = static_cast<size_t>(Convert(m.value, K_INT).i);
            cases.push_back({Call("mid", {"\"abcdef\"", n.text, m.text}), Str(c >= text.size() ? "" : text.substr(c, k))});
        }
    }
    // Call results as arguments: converted after the call.
    cases.push_back({"clamp(IdI(9), ib, IdF(5.5))", Float(5.5f)});
    cases.push_back({"clamp(IdF(-4.5), IdI(-3), 5)", Float(-3.0f)});
    cases.push_back({"left(\"abcdef\", IdF(2.5))", Str("ab")});
    cases.push_back({"mid(\"abcdef\", IdI(1), IdF(3.5))", Str("bcd")});
    // The string functions' results, in every position too.
    cases.push_back({"caps(sa)", Str("ABC")});
    cases.push_back({"len(sa + sb)", Int(6)});
    cases.push_back({"strin(\"abcdef\", \"cd\")", Int(2)});
    cases.push_back({"atoi(\"-12\")", Int(-12)});
    cases.push_back({"atof(\"2.25\")", Float(2.25f)});
    return cases;
}

}   // namespace

// Every built-in function takes int, float and mixed arguments in every
// argument position, and its result stands in every position a value can.
TEST_F(ScriptBuiltIns, EveryBuiltInTakesIntFloatAndMixedArguments)
{
    ExpectCases(BuiltInCases());
}

namespace {

// The value of target op= value as the language defines it: an int target
// takes a float value truncated toward zero, a float target an int value
// converted; vectors work component by component.
tValue Compound(const std::string& op, const tValue& target, const tValue& value)
{
    if (IsVector(target.kind))
        return Apply(op, target, value);
    if (target.kind == K_FLOAT)
        return Apply(op, target, Float(AsFloat(value)));
    const tValue v = Convert(value, K_INT);
    if (op == "%" || op == "&" || op == "|" || op == "^" || op == "<<" || op == ">>" || op == "+" || op == "-" ||
        op == "*" || op == "/")
        return Apply(op, target, v);
    return target;
}

// One target of each numeric type in each kind of storage.
struct tTarget
{
    std::string text;
    tKind kind;
};

}   // namespace

// ++, -- and every compound assignment on int, float and vector targets:
// members, locals, parameters and native members, with int, float and
// mixed values.
TEST_F(ScriptBuiltIns, IncrementsAndCompoundAssignmentsOnEveryNumericType)
{
    const std::vector<tTarget> targets = {
        {"ia", K_INT},  {"li", K_INT},  {"pi", K_INT},  {"m_nHits", K_INT}, {"fa", K_FLOAT}, {"lf", K_FLOAT},
        {"pf", K_FLOAT}, {"m_a2", K_V2}, {"l2", K_V2},   {"m_a3", K_V3},     {"l3", K_V3},
    };
    const std::map<tKind, tValue> start = {{K_INT, Int(7)},
                                           {K_FLOAT, Float(2.5f)},
                                           {K_V2, Vec(K_V2, 1.5f, -2.0f)},
                                           {K_V3, Vec(K_V3, 1.5f, -2.0f, 3.0f)}};
    const std::map<tKind, std::string> startText = {
        {K_INT, "7"}, {K_FLOAT, "2.5"}, {K_V2, "m_b2 - m_b2 + v2"}, {K_V3, "m_b3 - m_b3 + v3"}};
    // Values: an int and a float member, int and float constants, mixed.
    const std::vector<tArg> numbers = {{"ib", Int(-3)},          {"3", Int(3)},          {"fb", Float(-0.75f)},
                                       {"2.5", Float(2.5f)},     {"(fb * ib)", Float(2.25f)}, {"(ib + 5)", Int(2)}};
    std::string body;
    std::vector<std::string> expected;
    for (const tTarget& t : targets)
    {
        const std::string set = "    " + t.text + " = " + startText.at(t.kind) + "; ";
        const std::string print = std::string(PrintName(t.kind)) + "(" + t.text + ");\n";
        const tValue first = start.at(t.kind);
        if (!IsVector(t.kind))
        {
            for (const char* op : {"++", "--"})
            {
                body += set + t.text + op + "; " + t.text + op + "; " + print;
                const tValue two = t.kind == K_INT ? Int(2) : Float(2.0f);
                expected.push_back(Printed(Apply(op[0] == '+' ? "+" : "-", first, two)));
            }
            std::vector<std::string> ops = {"+", "-", "*", "/"};
            if (t.kind == K_INT)
                ops.insert(ops.end(), {"%", "&", "|", "^", "<<", ">>"});
            for (const std::string& op : ops)
                for (const tArg& v : numbers)
                {
                    const bool intOnly = op.size() > 1 || op == "%" || op == "&" || op == "|" || op == "^";
                    if (intOnly && v.value.kind != K_INT)
                        continue;
                    if (t.kind == K_INT && (op == "/" || op == "%") && Convert(v.value, K_INT).i == 0)
                        continue;   // a division by zero fails the call

                    body += set + t.text + " " + op + "= " + v.text + "; " + print;
                    expected.push_back(Printed(Compound(op, first, v.value)));
                }
            continue;
        }
        const std::string other = t.kind == K_V2 ? "m_b2" : "m_b3";
        const tValue value = t.kind == K_V2 ? Vec(K_V2, 0.5f, 4.0f) : Vec(K_V3, 0.5f, 4.0f, 3.0f);
        for (const char* op : {"+", "-", "*", "/"})
        {
            body += set + t.text + " " + op + "= " + other + "; " + print;
            expected.push_back(Printed(Compound(op, first, value)));
        }
    }
    const std::string text = "class T extends cCalc\n{\n"
                             "  int ia; int ib; float fa; float fb;\n"
                             "  void Steps(int pi, float pf, tVect2 v2, tVect3 v3)\n  {\n"
                             "    int li; float lf; tVect2 l2; tVect3 l3;\n" +
                             body +
                             "  }\n"
                             "  void Update(float dt)\n  {\n"
                             "    int d; int e; ia = 7; ib = -3; fa = 2.5; fb = -0.75; d = Depth();\n"
                             "    Steps(0, 0.0, m_a2, m_a3); e = Depth(); PrintI(e - d);\n"
                             "  }\n}\n";
    expected.push_back("i0");
    const std::vector<std::string> out = RunBothWays(text, {"T"});
    ASSERT_EQ(out.size(), expected.size()) << LogText();
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], expected[i]) << "statement " << i;

    // A bool is 0 or 1: stepping one is refused, not left holding 2.
    for (const char* step : {"b++;", "b--;"})
    {
        RestartScript();
        const std::string flag = std::string("class B extends cCalc\n{\n  bool b;\n"
                                             "  void Update(float dt) { b = true; ") + step + " PrintI(b); }\n}\n";
        EXPECT_ANY_THROW(g_pVM->ParseBuffer(flag.data(), static_cast<int>(flag.size()))) << step;
        EXPECT_NE(LogText().find("Uncompatibile types"), std::string::npos) << step;
    }
}

// Loops of 100,000 runs whose condition, body or step make strings, with
// and without braces, and straight-line statements that make strings: the
// script heap in use after each is what it was before, and it computed its
// result. A string grown by appending keeps only itself. A break, continue
// or return inside a statement that releases its strings leaves it whole.
TEST_F(ScriptBuiltIns, StringsMadeInALoopGoWithEachRun)
{
    struct tLoop
    {
        const char* text;
        const char* result;   // printed after the loop
        int value;
        const char* printed = nullptr;   // the text Print(s) shows, when not the int
    };
    const tLoop loops[] = {
        {"for (i = 0; i < n; i++) s = left(t + s, 6);", "Print(s);", 0},
        {"for (i = 0; i < n; i++) { s = left(t + s, 6); }", "Print(s);", 0},
        {"for (i = 0; i < n; i++) if (t + \"x\" == \"abcx\") k = k + 1;", "PrintI(k);", 100000},
        {"for (i = 0; i < n; i++) if (left(t, 1) == \"z\") k = k + 1; else k = k + len(t + \"x\");", "PrintI(k);",
         400000},
        {"for (i = 0; i < n; i = i + len(left(t + \"z\", 1))) k++;", "PrintI(k);", 100000},
        {"for (i = 0; len(t + \"x\") > 0 && i < n; i++) k++;", "PrintI(k);", 100000},
        {"while (i < n) i = i + len(left(t + \"x\", 1));", "PrintI(i);", 100000},
        {"while (len(t + \"ab\") + i < n + 5) i++;", "PrintI(i);", 100000},
        {"while (i < n) { s = IdS(t + \"w\"); i++; }", "Print(s);", 0},
        {"do i = i + len(left(t + \"y\", 1)); while (i < n);", "PrintI(i);", 100000},
        {"do i++; while (t + \"x\" != \"stop\" && i < n);", "PrintI(i);", 100000},
        {"for (i = 0; i < n; i++) { if (t + \"x\" == \"abcx\") continue; k++; }", "PrintI(k);", 0},
        {"while (true) { if (len(t + \"x\") + i > n + 3) break; i++; }", "PrintI(i);", 100000},
        {"do { i++; if (t + \"x\" == \"abcx\") continue; k++; } while (i < n);", "PrintI(i + k);", 100000},
        {"for (i = 0; i < n / 4; i++) while (true) { k = k + len(t + \"q\"); if (k % 8 == 0) break; }", "PrintI(k);",
         200000},
        {"for (i = 0; i < n / 2; i++) for (j = 0; j < 2; j++) k = k + len(caps(t) + t);", "PrintI(k);", 600000},
        {"for (i = 0; i < 20000; i++) s = s + \"abc\";", "PrintI(len(s)); s = \"\";", 60000},
        // A string result copied for the caller each run, braces or not.
        {"for (i = 0; i < n; i++) k = k + len(IdS(t));", "PrintI(k);", 300000},
        {"for (i = 0; i < n; i++) s = IdS(t + \"w\");", "Print(s);", 0, "abcw"},
        {"while (i < n) if (IdS(t) == \"abc\") i++;", "PrintI(i);", 100000},
        // Statements outside loops: each releases its strings as it ends.
        {"s = t + \"x\"; s = s + \"y\"; s = left(s + t, 5);", "Print(s);", 0, "abcxy"},
        {"if (t + \"x\" == \"abcx\") s = caps(t) + \"!\"; else s = t + \"?\";", "Print(s);", 0, "ABC!"},
        {"if (len(t + \"x\") == 9) k = 1; else if (left(t, 2) == \"ab\") k = len(t + t); else k = 3;", "PrintI(k);",
         6},
        {"if (t + \"x\" == \"abcx\") k = 5;", "PrintI(k);", 5},
        {"s = IdS(t + \"w\") + IdS(\"v\");", "Print(s);", 0, "abcwv"},
        {"IdS(t + \"z\"); k = len(IdS(t) + t);", "PrintI(k);", 6},
        {"switch$ (t + \"x\") { case \"abcx\": { k = len(t + t); break; } default: k = 2; }", "PrintI(k);", 6},
        {"for (i = 0; i < n; i++) { if (t + \"x\" == \"abcx\") break; k++; }", "PrintI(i + k);", 0},
        {"k = Ret(t) + Find(t);", "PrintI(k);", 13},
    };
    std::string body;
    std::vector<std::string> expected;
    for (const tLoop& loop : loops)
    {
        body += "    i = 0; k = 0; s = \"\"; t = \"abc\"; h = HeapUsed();\n    " + std::string(loop.text) + "\n    " + loop.result +
                " PrintI(HeapUsed() - h);\n";
        std::string value = "i" + std::to_string(loop.value);
        if (loop.printed)
            value = "s" + std::string(loop.printed);
        else if (std::string(loop.result) == "Print(s);")
            value = std::string(loop.text).find("IdS") != std::string::npos ? "sabcw" : "sabcabc";
        expected.push_back(value);
        expected.push_back("i0");
    }
    const std::string text = "class T extends cCalc\n{\n"
                             "  string IdS(string x) { return x; }\n"
                             "  int Ret(string x) { if (x + \"!\" == \"abc!\") return len(x + x); return 0; }\n"
                             "  int Find(string x) { int i; for (i = 0; i < 5; i++) { if (left(x + \"q\", 1) == \"a\")"
                             " return i + 7; i = i + 0; } return -1; }\n"
                             "  void Update(float dt)\n  {\n"
                             "    int i; int j; int k; int h; int n; string s; string t; n = 100000; t = \"abc\";\n" +
                             body + "  }\n}\n";
    const std::vector<std::string> out = RunBothWays(text, {"T"});
    ASSERT_EQ(out.size(), expected.size()) << LogText();
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], expected[i]) << loops[i / 2].text;
}

// ---- pending results and member chains, in memory and from ".xsc" -----------------

namespace {

class ScriptPendingResults : public ScriptBothWays
{
protected:
    // Checks out against blocks that each start with the marker "s" + name.
    static void ExpectBlocks(const std::vector<std::string>& out,
                             const std::vector<std::pair<std::string, std::vector<std::string>>>& blocks)
    {
        size_t at = 0;
        for (const auto& block : blocks)
        {
            ASSERT_LT(at, out.size()) << block.first;
            ASSERT_EQ(out[at++], "s" + block.first);
            for (size_t i = 0; i < block.second.size(); ++i)
            {
                ASSERT_LT(at, out.size()) << block.first;
                EXPECT_EQ(out[at++], block.second[i]) << block.first << ", value " << i;
            }
        }
        EXPECT_EQ(at, out.size());
    }
};

// What each result function makes of its argument, through a local of the
// callee's frame: twice an int, float or vector, the negation of a bool, the
// string with "!".
tValue Made(const tValue& v)
{
    switch (v.kind)
    {
    case K_INT: return Apply("*", v, Int(2));
    case K_FLOAT: return Apply("*", v, Float(2.0f));
    case K_BOOL: return ApplyUnary("!", v);
    case K_STRING: return Apply("+", v, Str("!"));
    default: return Apply("+", v, v);
    }
}

// The result functions (Get<kind>) and two-argument printers (Two<kind>)
// of one receiver; prefix names globals apart.
std::string ResultFunctions(const std::string& prefix)
{
    std::string text = "  int " + prefix + "GetI(int x) { int z; z = x * 2; return z; }\n"
                       "  float " + prefix + "GetF(float x) { float y; y = x * 2; return y; }\n"
                       "  bool " + prefix + "GetB(bool x) { bool y; y = !x; return y; }\n"
                       "  string " + prefix + "GetS(string x) { string t; t = x + \"!\"; return t; }\n"
                       "  tVect2 " + prefix + "GetV2(tVect2 x) { tVect2 y; y = x; return y + x; }\n"
                       "  tVect3 " + prefix + "GetV3(tVect3 x) { tVect3 y; y = x; return y + x; }\n";
    for (const tKind k : {K_INT, K_FLOAT, K_BOOL, K_STRING, K_V2, K_V3})
        text += "  void " + prefix + "Two" + Suffix(k) + "(" + TypeName(k) + " x, " + TypeName(k) + " y) { " +
                PrintName(k) + "(x); " + PrintName(k) + "(y); }\n";
    return text;
}

// Two results of calls through receiver p in one expression: as the two
// operands of every operator of every operand-type pair, as a condition, as
// the two arguments of one call and inside a built-in function.
std::string PendingBlock(const std::string& p, std::vector<std::string>& expected)
{
    const std::vector<std::string> arithmetic = {"+", "-", "*", "/"};
    const std::vector<std::string> compares = {"==", "~=", "!=", ">=", "<=", "<", ">"};
    std::vector<std::string> ints = arithmetic, floats = arithmetic, strings = {"+"};
    for (const char* op : {"%", "&", "|", "^", "<<", ">>"})
        ints.push_back(op);
    ints.insert(ints.end(), compares.begin(), compares.end());
    floats.insert(floats.end(), compares.begin(), compares.end());
    strings.insert(strings.end(), compares.begin(), compares.end());
    const std::vector<std::string> vectors = {"+", "-", "*", "/", "==", "~=", "!="};
    const struct
    {
        tKind a, b;
        std::vector<std::string> ops;
    } families[] = {
        {K_INT, K_INT, ints},     {K_FLOAT, K_FLOAT, floats},    {K_INT, K_FLOAT, floats},
        {K_FLOAT, K_INT, floats}, {K_STRING, K_STRING, strings}, {K_BOOL, K_BOOL, {"==", "!=", "&&", "||"}},
        {K_V2, K_V2, vectors},    {K_V3, K_V3, vectors},
    };
    std::string body;
    auto call = [&p](tKind k, const tOperand& o) { return p + "Get" + Suffix(k) + "(" + o.text + ")"; };
    for (const auto& family : families)
    {
        const auto pair = OperandPairs(family.a, family.b)[0];
        const std::string a = call(family.a, pair.first), b = call(family.b, pair.second);
        for (const std::string& op : family.ops)
        {
            const tValue value = Apply(op, Made(pair.first.value), Made(pair.second.value));
            const std::string e = a + " " + op + " " + b;
            body += "    " + std::string(PrintName(value.kind)) + "(" + e + ");\n";
            expected.push_back(Printed(value));
            if (value.kind == K_BOOL)
            {
                body += "    if (" + e + ") PrintI(1); else PrintI(0);\n";
                expected.push_back(IntText(value.i));
            }
        }
    }
    for (const tKind k : {K_INT, K_FLOAT, K_BOOL, K_STRING, K_V2, K_V3})
    {
        const auto pair = OperandPairs(k, k)[0];
        body += "    " + p + "Two" + Suffix(k) + "(" + call(k, pair.first) + ", " + call(k, pair.second) + ");\n";
        expected.push_back(Printed(Made(pair.first.value)));
        expected.push_back(Printed(Made(pair.second.value)));
    }
    const auto strings2 = OperandPairs(K_STRING, K_STRING)[0];
    body += "    PrintI(len(" + call(K_STRING, strings2.first) + " + " + call(K_STRING, strings2.second) + "));\n";
    expected.push_back(IntText(static_cast<int>(Made(strings2.first.value).s.size() + Made(strings2.second.value).s.size())));
    // Nothing of the calls stays on the data stack.
    body += "    e = Depth(); PrintI(e - d);\n";
    expected.push_back(IntText(0));
    return "    d = Depth();\n" + body;
}

TEST_F(ScriptPendingResults, TwoCallResultsInOneExpressionKeepTheirOwnValues)
{
    const std::string operands = "  int ia; int ib; float fa; float fb; bool ba; bool bb; string sa; string sb;\n"
                                 "  void SetOperands() { ia = 7; ib = -3; fa = 2.5; fb = -0.75; ba = true; bb = false;"
                                 " sa = \"Abc\"; sb = \"aBC\"; }\n";
    std::vector<std::pair<std::string, std::vector<std::string>>> blocks;
    std::string update, local, via;
    auto add = [&blocks](std::string& to, const std::string& name, const std::string& prefix) {
        blocks.push_back({name, {}});
        to += "    Print(\"" + name + "\");\n" + PendingBlock(prefix, blocks.back().second);
    };
    const std::pair<const char*, const char*> receivers[] = {
        {"self", ""}, {"class name", "Acc."}, {"member", "a."}, {"instance", "ins."}, {"managed", "m."}, {"globals", "G"}};
    for (const auto& r : receivers)
        add(update, r.first, r.second);
    std::vector<std::string> viaExpected;
    via = PendingBlock("t.", viaExpected);
    for (const char* name : {"reference to a member", "reference to a managed member"})
    {
        update += std::string("    Print(\"") + name + "\"); Via(" + (blocks.size() == 6 ? "a" : "m") + ");\n";
        blocks.push_back({name, viaExpected});
    }
    add(local, "local", "la.");
    add(local, "local managed", "lm.");
    const std::string locals = "    int d; int e;\n";
    const std::string text =
        ResultFunctions("G") + "class Acc extends cCalc\n{\n" + ResultFunctions("") + "}\n" +
        "class H extends Acc\n{\n  Acc a; Acc ins<instance>; Acc m<managed>;\n" + operands +
        "  void Via(Acc& t)\n  {\n" + locals + via + "  }\n" +
        "  void Update(float dt)\n  {\n" + locals + "    SetOperands(); setidx(ins, getidx(m));\n" + update + "  }\n}\n" +
        "class L extends Acc\n{\n" + operands + "  void Update(float dt)\n  {\n" + locals +
        "    Acc la; Acc lm<managed>;\n    SetOperands();\n" + local + "  }\n}\n";
    const std::vector<std::string> out = RunBothWays(text, {"H", "L"});
    ASSERT_FALSE(out.empty()) << LogText();
    ExpectBlocks(out, blocks);
}

// Fields of objects reached through chains of two and three links, whose
// links are plain, managed and instance members, starting from a plain,
// managed or instance member, a reference parameter, a local and a local
// managed object: every path written and read by field and by call, then
// all read again, so a write that lands in another object shows.
TEST_F(ScriptPendingResults, FieldsThroughChainsOfObjectsAreTheLastObjectsOwn)
{
    const char* const tails[] = {"p", "mm", "ins", "q.p", "q.mm", "q.ins", "qm.p", "qm.mm", "qm.ins"};
    const float a3[3] = {1.5f, -2.0f, 3.0f}, b3[3] = {0.5f, 4.0f, 3.0f};
    const tValue sum = Apply("+", Vec(K_V3, a3[0], a3[1], a3[2]), Vec(K_V3, b3[0], b3[1], b3[2]));
    std::vector<std::pair<std::string, std::vector<std::string>>> blocks;
    int index = 0;
    // The statements of every path from root, each path's values its own.
    auto paths = [&](const std::string& root) {
        std::string writes, reads, again;
        std::vector<std::string> expected, finals;
        for (const char* tail : tails)
        {
            const std::string path = root + "." + tail;
            const int k = 100 + index;
            const std::string name = "s" + std::to_string(index++);
            writes += "    " + path + ".n = " + std::to_string(k) + "; " + path + ".f = " + std::to_string(k) +
                      ".25; " + path + ".s = \"" + name + "\"; " + path + ".v = m_a3;\n";
            reads += "    PrintI(" + path + ".n); PrintF(" + path + ".f); Print(" + path + ".s); PrintI(" + path +
                     ".GetN());\n"
                     "    " + path + ".SetN(" + path + ".n + 1000); PrintI(" + path + ".n); " + path + ".n += 5; PrintI(" +
                     path + ".GetN());\n"
                     "    " + path + ".v = " + path + ".v + m_b3; PrintV3(" + path + ".v); Print(" + path + ".GetS() + " +
                     path + ".s);\n";
            again += "    PrintI(" + path + ".n);";
            const float f = static_cast<float>(k) + 0.25f;
            for (const std::string& value : {IntText(k), FloatsText("f", &f, 1), "s" + name, IntText(k),
                                             IntText(k + 1000), IntText(k + 1005), Printed(sum), "s" + name + name})
                expected.push_back(value);
            finals.push_back(IntText(k + 1005));
        }
        expected.insert(expected.end(), finals.begin(), finals.end());
        blocks.push_back({root, expected});
        return "    Print(\"" + root + "\");\n" + writes + reads + again + "\n";
    };
    // Printed in this order: the roots of T, the reference (after the
    // marker "via", then T's stack check), the plain root of P, the locals
    // of L. An object holds at most 128 words: the plain root has an
    // object of its own.
    const std::string om = paths("om"), oi = paths("oi");
    blocks.push_back({"via", {}});
    const std::string r = paths("r");
    blocks.back().second.push_back(IntText(0));
    const std::string o = paths("o"), l = paths("l"), lm = paths("lm");
    // Instance members name a managed object of the same holder; the plain
    // root links its own through the chains themselves.
    const std::string text =
        "class Acc extends cBaseClass\n{\n"
        "  int n; float f; string s; tVect3 v;\n"
        "  int GetN() { return n; } void SetN(int x) { n = x; } string GetS() { return s; }\n"
        "}\n"
        "class Mid extends cBaseClass\n{\n"
        "  int pad; Acc p; Acc mm<managed>; Acc ins<instance>; Acc mi<managed>;\n"
        "  void Link() { setidx(ins, getidx(mi)); }\n"
        "}\n"
        "class Outer extends cBaseClass\n{\n"
        "  int pad; Mid q; Mid qm<managed>; Acc p; Acc mm<managed>; Acc ins<instance>; Acc mi<managed>;\n"
        "  void Link() { setidx(ins, getidx(mi)); q.Link(); qm.Link(); }\n"
        "}\n"
        "class T extends cCalc\n{\n"
        "  Outer om<managed>; Outer oi<instance>; Outer ot<managed>; Outer ro<managed>;\n"
        "  void Via(Outer& r)\n  {\n" + r + "  }\n"
        "  void Update(float dt)\n  {\n"
        "    int d; int e; d = Depth();\n"
        "    om.Link(); ot.Link(); setidx(oi, getidx(ot)); ro.Link();\n" + om + oi +
        "    Print(\"via\"); Via(ro);\n"
        "    e = Depth(); PrintI(e - d);\n"
        "  }\n}\n"
        "class P extends cCalc\n{\n"
        "  Outer o;\n"
        "  void Update(float dt)\n  {\n"
        "    setidx(o.ins, getidx(o.mi)); setidx(o.q.ins, getidx(o.q.mi)); setidx(o.qm.ins, getidx(o.qm.mi));\n" + o +
        "  }\n}\n"
        "class L extends cCalc\n{\n"
        "  void Update(float dt)\n  {\n"
        "    Outer l; Outer lm<managed>; l.Link(); lm.Link();\n" + l + lm +
        "  }\n}\n";
    const std::vector<std::string> out = RunBothWays(text, {"T", "P", "L"});
    ASSERT_FALSE(out.empty()) << LogText();
    ExpectBlocks(out, blocks);
}

// isvalid of an object reference reached through other objects: a null
// instance or managed member (never set, invalidated, set to no object)
// gives 0 and a set one 1, through the running object's class name, a
// member, a managed member, two links, a reference parameter, a local and a
// local managed object; handed on as a reference parameter it arrives as it
// is. Each reference is nulled or set through the same chain.
TEST_F(ScriptPendingResults, IsValidThroughChainsGivesZeroForNullReferences)
{
    struct tMember
    {
        const char* name;
        int valid;
    };
    // r never set, m invalidated, k set to no object; s set, v untouched.
    const tMember members[] = {{"r", 0}, {"m", 0}, {"k", 0}, {"s", 1}, {"v", 1}};
    std::vector<std::pair<std::string, std::vector<std::string>>> blocks;
    auto paths = [&](const std::string& marker, const std::string& root) {
        const std::string p = root.empty() ? "" : root + ".";
        std::string text = "    Print(\"" + marker + "\"); invalidate(" + p + "m); setidx(" + p + "k, -1); setidx(" + p +
                           "s, getidx(" + p + "v));\n   ";
        std::vector<std::string> expected;
        for (const tMember& m : members)
        {
            const std::string path = p + m.name;
            text += " PrintI(isvalid(" + path + ")); PrintI(Check(" + path + "));";
            expected.push_back(IntText(m.valid));
            expected.push_back(IntText(m.valid));
        }
        blocks.push_back({marker, expected});
        return text + "\n";
    };
    // Printed in this order: T, the reference parameter in P, the locals of
    // L. A state's memory (128 words) holds the object's words and every
    // frame: the roots are spread over three objects.
    const std::string own = paths("own", ""), named = paths("class name", "T"), member = paths("member", "o"),
                      managed = paths("managed", "mo"), links = paths("two links", "w.o"),
                      managedLinks = paths("two managed links", "mw.mo");
    const std::string via = paths("parameter", "p"), parameterLinks = paths("parameter and managed", "q.mo");
    const std::string local = paths("local", "l"), localManaged = paths("local managed", "lm");
    const std::string refs = "Acc r<instance>; Acc m<managed>; Acc k<managed>; Acc s<instance>; Acc v<managed>;";
    const std::string text =
        "class Acc extends cBaseClass { int n; }\n"
        "class O extends cBaseClass { " + refs + " }\n"
        "class W extends cBaseClass { O o; O mo<managed>; }\n"
        "class B extends cCalc { int Check(Acc& a) { return isvalid(a); } }\n"
        "class T extends B\n{\n  " + refs + " O o; O mo<managed>; W w; W mw<managed>;\n"
        "  void Update(float dt)\n  {\n" + own + named + member + managed + links + managedLinks + "  }\n}\n"
        "class P extends B\n{\n  O po; W pw;\n"
        "  void Via(O& p, W& q)\n  {\n" + via + parameterLinks + "  }\n"
        "  void Update(float dt) { Via(po, pw); }\n}\n"
        "class L extends B\n{\n  void Update(float dt)\n  {\n    O l; O lm<managed>;\n" + local + localManaged +
        "  }\n}\n";
    const std::vector<std::string> out = RunBothWays(text, {"T", "P", "L"});
    ASSERT_FALSE(out.empty()) << LogText();
    ExpectBlocks(out, blocks);
}

// A field read or written through a null reference reached through other
// objects stops the call with the engine error of any field access through
// a null reference: the access lands in the null guard (addresses below
// 64 KB), and nothing after it runs.
TEST_F(ScriptPendingResults, FieldsThroughNullReferencesInChainsFailTheCall)
{
    struct tCase
    {
        const char* statement;
        const char* error;
    };
    const char* const read = "Script read of 4 bytes at 0x0000";
    const char* const write = "Script write of 4 bytes at 0x0000";
    const tCase cases[] = {
        {"PrintI(r.n);", read},
        {"PrintI(o.r.n);", read},
        {"o.r.n = 4;", write},
        {"invalidate(o.m); PrintI(o.m.n);", read},
        {"setidx(w.o.m, -1); w.o.m.n += 1;", write},
        {"invalidate(mo.m); PrintI(mo.m.n);", read},
        {"invalidate(mo); PrintI(isvalid(mo.r));", read},
        {"Via(o);", read},
    };
    for (const tCase& c : cases)
    {
        const std::string text = "class Acc extends cBaseClass { int n; }\n"
                                 "class O extends cBaseClass { int pad; Acc r<instance>; Acc m<managed>; }\n"
                                 "class W extends cBaseClass { O o; }\n"
                                 "class T extends cCalc\n{\n"
                                 "  Acc r<instance>; O o; O mo<managed>; W w;\n"
                                 "  void Via(O& p) { PrintI(p.r.n); }\n"
                                 "  void Update(float dt) { Print(\"before\"); " + std::string(c.statement) +
                                 " Print(\"after\"); }\n}\n";
        const size_t logged = LogText().size();
        ASSERT_EQ(g_pVM->ParseBuffer(text.data(), static_cast<int>(text.size())), 1) << LogText();
        ASSERT_EQ(g_pVM->Relink(0), 1);
        ASSERT_GE(g_pClassManager->CreateInstance("T", 1, nullptr), 0) << LogText();
        g_out.clear();
        EXPECT_TRUE(RaisesEngineError([] { g_pClassManager->UpdateAll(0.5f); })) << c.statement;
        EXPECT_EQ(g_out, std::vector<std::string>{"sbefore"}) << c.statement;
        EXPECT_NE(LogText().find(c.error, logged), std::string::npos) << c.statement << "\n" << LogText().substr(logged);
        RestartScript();
    }
}

}   // namespace
