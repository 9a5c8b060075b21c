// The code generator and the finishing steps, checked as final code.
#include "script/compiler/code_gen_util.h"
#include "script/extern_link.h"
#include "script_codegen_fixture.h"

namespace {

using ScriptCodeGen = cCodeGenTest;

struct tGolden
{
    const char* what;
    const char* source;     // one source; the global function "f" is listed
    const char* expected;
};

const tGolden kStatements[] = {
    // A loop whose runs join strings leaves and enters its block between
    // runs (the loops without, below, keep one block for all runs).
    {"while joining strings", "void f(int n, string s) { while (n > 0) n = n - len(s + \"x\"); }\n", "4: 0/50 NOP\n"
     "5: 0/53 BLKIN\n"
     "6: 4/39 LDL2I 0\n"
     "7: 0/7 PUSHK2 0\n"
     "8: 2/54 GTI\n"
     "9: 0/2 JZ L20\n"
     "10: 4/1 ADRL 0\n"
     "11: 4/39 LDL2I 0\n"
     "12: 4/43 LDL2S 1\n"
     "13: 0/69 PUSHSTR 0\n"
     "14: 1/11 ADDS\n"
     "15: 5/15 LEN\n"
     "16: 1/16 SUBI\n"
     "17: 3/0 SETI\n"
     "18: 0/54 BLKOUT\n"
     "19: 0/1 JMP L5\n"
     "20: 0/54 BLKOUT\n"
     "21: 0/59 POPJMP\n"},
    {"for joining strings", "void f(int n, string s) { int i; for (i = 0; i < n; i++) s = s + \"x\"; }\n", "4: 0/50 NOP\n"
     "5: 0/23 OWNS 1\n"
     "6: 4/1 ADRL 2\n"
     "7: 0/7 PUSHK2 0\n"
     "8: 3/0 SETI\n"
     "9: 0/53 BLKIN\n"
     "10: 0/1 JMP L20\n"
     "11: 4/1 ADRL 1\n"
     "12: 4/43 LDL2S 1\n"
     "13: 0/69 PUSHSTR 0\n"
     "14: 1/11 ADDS\n"
     "15: 3/4 SETS\n"
     "16: 0/54 BLKOUT\n"
     "17: 0/53 BLKIN\n"
     "18: 4/1 ADRL 2\n"
     "19: 1/0 INC\n"
     "20: 4/30 LDLI 2\n"
     "21: 4/39 LDL2I 0\n"
     "22: 2/45 LTI\n"
     "23: 0/3 JNZ L11\n"
     "24: 0/54 BLKOUT\n"
     "25: 0/59 POPJMP\n"},
    {"do joining strings", "void f(int n, string s) { do n--; while (s + \"x\" != \"y\" && n > 0); }\n", "4: 0/50 NOP\n"
     "5: 0/53 BLKIN\n"
     "6: 4/1 ADRL 0\n"
     "7: 1/1 DEC\n"
     "8: 4/43 LDL2S 1\n"
     "9: 0/69 PUSHSTR 0\n"
     "10: 1/11 ADDS\n"
     "11: 0/69 PUSHSTR 1\n"
     "12: 2/22 NES\n"
     "13: 4/39 LDL2I 0\n"
     "14: 0/7 PUSHK2 0\n"
     "15: 2/54 GTI\n"
     "16: 2/65 LAND\n"
     "17: 0/2 JZ L20\n"
     "18: 0/54 BLKOUT\n"
     "19: 0/1 JMP L5\n"
     "20: 0/54 BLKOUT\n"
     "21: 0/59 POPJMP\n"},
    {"if", "void f(int a) { int x; if (a > 0) x = 1; }\n", "4: 0/50 NOP\n"
     "5: 4/39 LDL2I 0\n"
     "6: 0/7 PUSHK2 0\n"
     "7: 2/54 GTI\n"
     "8: 0/2 JZ L12\n"
     "9: 4/1 ADRL 1\n"
     "10: 0/7 PUSHK2 1\n"
     "11: 3/0 SETI\n"
     "12: 0/59 POPJMP\n"},
    {"if-else", "void f(int a) { int x; if (a > 0) x = 1; else x = 2; }\n", "4: 0/50 NOP\n"
     "5: 4/39 LDL2I 0\n"
     "6: 0/7 PUSHK2 0\n"
     "7: 2/54 GTI\n"
     "8: 0/2 JZ L13\n"
     "9: 4/1 ADRL 1\n"
     "10: 0/7 PUSHK2 1\n"
     "11: 3/0 SETI\n"
     "12: 0/1 JMP L16\n"
     "13: 4/1 ADRL 1\n"
     "14: 0/7 PUSHK2 2\n"
     "15: 3/0 SETI\n"
     "16: 0/59 POPJMP\n"},
    {"while", "void f(int a) { while (a > 0) a--; }\n", "4: 0/50 NOP\n"
     "5: 0/53 BLKIN\n"
     "6: 4/39 LDL2I 0\n"
     "7: 0/7 PUSHK2 0\n"
     "8: 2/54 GTI\n"
     "9: 0/2 JZ L13\n"
     "10: 4/1 ADRL 0\n"
     "11: 1/1 DEC\n"
     "12: 0/1 JMP L6\n"
     "13: 0/54 BLKOUT\n"
     "14: 0/59 POPJMP\n"},
    {"do", "void f(int a) { do a--; while (a > 0) }\n", "4: 0/50 NOP\n"
     "5: 0/53 BLKIN\n"
     "6: 4/1 ADRL 0\n"
     "7: 1/1 DEC\n"
     "8: 4/39 LDL2I 0\n"
     "9: 0/7 PUSHK2 0\n"
     "10: 2/54 GTI\n"
     "11: 0/3 JNZ L6\n"
     "12: 0/54 BLKOUT\n"
     "13: 0/59 POPJMP\n"},
    {"for: the condition first", "void f() { int i; int x; for (i = 0; i < 0; i++) x++; }\n", "4: 0/50 NOP\n"
     "5: 4/1 ADRL 0\n"
     "6: 0/7 PUSHK2 0\n"
     "7: 3/0 SETI\n"
     "8: 0/53 BLKIN\n"
     "9: 0/1 JMP L14\n"
     "10: 4/1 ADRL 1\n"
     "11: 1/0 INC\n"
     "12: 4/1 ADRL 0\n"
     "13: 1/0 INC\n"
     "14: 4/30 LDLI 0\n"
     "15: 0/7 PUSHK2 0\n"
     "16: 2/45 LTI\n"
     "17: 0/3 JNZ L10\n"
     "18: 0/54 BLKOUT\n"
     "19: 0/59 POPJMP\n"},
    {"break and continue in nested loops",
     "void f(int a) { while (a > 0) { while (a > 5) { if (a == 7) break; continue; } if (a == 3) break; a--; } }\n", "4: 0/50 NOP\n"
     "5: 0/53 BLKIN\n"
     "6: 4/39 LDL2I 0\n"
     "7: 0/7 PUSHK2 0\n"
     "8: 2/54 GTI\n"
     "9: 0/2 JZ L38\n"
     "10: 0/53 BLKIN\n"
     "11: 0/53 BLKIN\n"
     "12: 4/39 LDL2I 0\n"
     "13: 0/7 PUSHK2 5\n"
     "14: 2/54 GTI\n"
     "15: 0/2 JZ L27\n"
     "16: 0/53 BLKIN\n"
     "17: 4/39 LDL2I 0\n"
     "18: 0/7 PUSHK2 7\n"
     "19: 2/0 EQI\n"
     "20: 0/2 JZ L23\n"
     "21: 0/7 PUSHK2 2\n"
     "22: 0/65 JMPDROP L27\n"
     "23: 0/7 PUSHK2 2\n"
     "24: 0/66 JMPDROP L12\n"
     "25: 0/54 BLKOUT\n"
     "26: 0/1 JMP L12\n"
     "27: 0/54 BLKOUT\n"
     "28: 4/39 LDL2I 0\n"
     "29: 0/7 PUSHK2 3\n"
     "30: 2/0 EQI\n"
     "31: 0/2 JZ L34\n"
     "32: 0/7 PUSHK2 2\n"
     "33: 0/65 JMPDROP L38\n"
     "34: 4/1 ADRL 0\n"
     "35: 1/1 DEC\n"
     "36: 0/54 BLKOUT\n"
     "37: 0/1 JMP L6\n"
     "38: 0/54 BLKOUT\n"
     "39: 0/59 POPJMP\n"},
    {"continue and break in a switch in a loop",
     "void f(int a) { while (a > 0) { switch (a) { case 1: continue; case 2: break; } a--; } }\n", "4: 0/50 NOP\n"
     "5: 0/53 BLKIN\n"
     "6: 4/39 LDL2I 0\n"
     "7: 0/7 PUSHK2 0\n"
     "8: 2/54 GTI\n"
     "9: 0/2 JZ L32\n"
     "10: 0/53 BLKIN\n"
     "11: 0/53 BLKIN\n"
     "12: 4/39 LDL2I 0\n"
     "13: 0/70 VTOC\n"
     "14: 0/71 CTOV\n"
     "15: 0/7 PUSHK2 1\n"
     "16: 2/0 EQI\n"
     "17: 0/2 JZ L20\n"
     "18: 0/7 PUSHK2 5\n"
     "19: 0/66 JMPDROP L6\n"
     "20: 0/71 CTOV\n"
     "21: 0/7 PUSHK2 2\n"
     "22: 2/0 EQI\n"
     "23: 0/2 JZ L26\n"
     "24: 0/7 PUSHK2 0\n"
     "25: 0/65 JMPDROP L26\n"
     "26: 0/72 CDROP\n"
     "27: 0/54 BLKOUT\n"
     "28: 4/1 ADRL 0\n"
     "29: 1/1 DEC\n"
     "30: 0/54 BLKOUT\n"
     "31: 0/1 JMP L6\n"
     "32: 0/54 BLKOUT\n"
     "33: 0/59 POPJMP\n"},
    {"return from a switch", "int f(int a) { switch (a) { case 1: { return 5; } } return 0; }\n", "4: 0/50 NOP\n"
     "5: 0/53 BLKIN\n"
     "6: 4/39 LDL2I 0\n"
     "7: 0/70 VTOC\n"
     "8: 0/71 CTOV\n"
     "9: 0/7 PUSHK2 1\n"
     "10: 2/0 EQI\n"
     "11: 0/2 JZ L17\n"
     "12: 0/53 BLKIN\n"
     "13: 0/53 BLKIN\n"
     "14: 0/7 PUSHK2 5\n"
     "15: 0/4 RETV 5\n"
     "16: 0/54 BLKOUT\n"
     "17: 0/72 CDROP\n"
     "18: 0/54 BLKOUT\n"
     "19: 0/53 BLKIN\n"
     "20: 0/7 PUSHK2 0\n"
     "21: 0/4 RETV 0\n"
     "22: 0/59 POPJMP\n"},
    {"switch with or-labels and default",
     "void f(int a) { int x; switch (a) { case 1 or 2: { x = 1; break; } case 3: x = 3; default: x = 4; } }\n", "4: 0/50 NOP\n"
     "5: 0/53 BLKIN\n"
     "6: 4/39 LDL2I 0\n"
     "7: 0/70 VTOC\n"
     "8: 0/71 CTOV\n"
     "9: 0/7 PUSHK2 1\n"
     "10: 2/0 EQI\n"
     "11: 0/71 CTOV\n"
     "12: 0/7 PUSHK2 2\n"
     "13: 2/0 EQI\n"
     "14: 2/64 LOR\n"
     "15: 0/2 JZ L23\n"
     "16: 0/53 BLKIN\n"
     "17: 4/1 ADRL 1\n"
     "18: 0/7 PUSHK2 1\n"
     "19: 3/0 SETI\n"
     "20: 0/7 PUSHK2 2\n"
     "21: 0/65 JMPDROP L33\n"
     "22: 0/54 BLKOUT\n"
     "23: 0/71 CTOV\n"
     "24: 0/7 PUSHK2 3\n"
     "25: 2/0 EQI\n"
     "26: 0/2 JZ L30\n"
     "27: 4/1 ADRL 1\n"
     "28: 0/7 PUSHK2 3\n"
     "29: 3/0 SETI\n"
     "30: 4/1 ADRL 1\n"
     "31: 0/7 PUSHK2 4\n"
     "32: 3/0 SETI\n"
     "33: 0/72 CDROP\n"
     "34: 0/54 BLKOUT\n"
     "35: 0/59 POPJMP\n"},
    {"switch$ with string and character labels",
     "void f(string s) { int x; switch$ (s) { case \"a\" or 'b': x = 1; } }\n", "4: 0/50 NOP\n"
     "5: 0/53 BLKIN\n"
     "6: 4/43 LDL2S 0\n"
     "7: 0/70 VTOC\n"
     "8: 0/71 CTOV\n"
     "9: 0/69 PUSHSTR 0\n"
     "10: 2/4 EQS\n"
     "11: 0/71 CTOV\n"
     "12: 0/69 PUSHSTR 1\n"
     "13: 2/4 EQS\n"
     "14: 2/64 LOR\n"
     "15: 0/2 JZ L19\n"
     "16: 4/1 ADRL 1\n"
     "17: 0/7 PUSHK2 1\n"
     "18: 3/0 SETI\n"
     "19: 0/72 CDROP\n"
     "20: 0/54 BLKOUT\n"
     "21: 0/59 POPJMP\n"},
    {"float switch with int labels", "void f(float v) { int x; switch (v) { case 1: x = 1; } }\n", "4: 0/50 NOP\n"
     "5: 0/53 BLKIN\n"
     "6: 4/40 LDL2F 0\n"
     "7: 0/70 VTOC\n"
     "8: 0/71 CTOV\n"
     "9: 0/7 PUSHK2 1\n"
     "10: 2/2 EQFI\n"
     "11: 0/2 JZ L15\n"
     "12: 4/1 ADRL 1\n"
     "13: 0/7 PUSHK2 1\n"
     "14: 3/0 SETI\n"
     "15: 0/72 CDROP\n"
     "16: 0/54 BLKOUT\n"
     "17: 0/59 POPJMP\n"},
    {"int values returned from a float function", "float f(int a) { if (a > 0) return a; return 2; }\n",
     "4: 0/50 NOP\n"
     "5: 4/39 LDL2I 0\n"
     "6: 0/7 PUSHK2 0\n"
     "7: 2/54 GTI\n"
     "8: 0/2 JZ L12\n"
     "9: 0/53 BLKIN\n"
     "10: 4/41 LDL2FI 0\n"
     "11: 0/4 RETV 0\n"
     "12: 0/53 BLKIN\n"
     "13: 0/7 PUSHK2 1073741824\n"
     "14: 0/4 RETV 0\n"
     "15: 0/59 POPJMP\n"},
    {"conditional", "int f(int a) { return a > 1 ? 3 : 4; }\n", "4: 0/50 NOP\n"
     "5: 0/53 BLKIN\n"
     "6: 4/39 LDL2I 0\n"
     "7: 0/7 PUSHK2 1\n"
     "8: 2/54 GTI\n"
     "9: 0/2 JZ L12\n"
     "10: 0/7 PUSHK2 3\n"
     "11: 0/1 JMP L13\n"
     "12: 0/7 PUSHK2 4\n"
     "13: 0/4 RETV 0\n"
     "14: 0/59 POPJMP\n"},
    {"assignments",
     "void f() { float v; int i; string s; v = 1; v += 2; v -= i; i *= 2; i /= 3; i %= 2; i &= 1; i ^= 1; i |= 1;"
     " i <<= 1; i >>= 1; s = \"t\"; s += 'c'; i = 'a'; v = 'b'; }\n",
     "4: 0/50 NOP\n"
     "5: 0/26 NEWSL 2\n"
     "6: 4/1 ADRL 0\n"
     "7: 0/7 PUSHK2 1\n"
     "8: 3/2 SETFI\n"
     "9: 4/1 ADRL 0\n"
     "10: 0/7 PUSHK2 2\n"
     "11: 3/12 ADDAFI\n"
     "12: 4/1 ADRL 0\n"
     "13: 4/30 LDLI 1\n"
     "14: 3/21 SUBAFI\n"
     "15: 4/1 ADRL 1\n"
     "16: 0/7 PUSHK2 2\n"
     "17: 3/28 MULAI\n"
     "18: 4/1 ADRL 1\n"
     "19: 0/7 PUSHK2 3\n"
     "20: 3/37 DIVAI\n"
     "21: 4/1 ADRL 1\n"
     "22: 0/7 PUSHK2 2\n"
     "23: 3/46 MODA\n"
     "24: 4/1 ADRL 1\n"
     "25: 0/7 PUSHK2 1\n"
     "26: 3/55 ANDA\n"
     "27: 4/1 ADRL 1\n"
     "28: 0/7 PUSHK2 1\n"
     "29: 3/56 XORA\n"
     "30: 4/1 ADRL 1\n"
     "31: 0/7 PUSHK2 1\n"
     "32: 3/57 ORA\n"
     "33: 4/1 ADRL 1\n"
     "34: 0/7 PUSHK2 1\n"
     "35: 3/58 SHLA\n"
     "36: 4/1 ADRL 1\n"
     "37: 0/7 PUSHK2 1\n"
     "38: 3/59 SHRA\n"
     "39: 4/1 ADRL 2\n"
     "40: 0/69 PUSHSTR 0\n"
     "41: 3/4 SETS\n"
     "42: 4/1 ADRL 2\n"
     "43: 0/69 PUSHSTR 1\n"
     "44: 3/14 ADDAS\n"
     "45: 4/1 ADRL 1\n"
     "46: 0/7 PUSHK2 97\n"
     "47: 3/0 SETI\n"
     "48: 4/1 ADRL 0\n"
     "49: 0/7 PUSHK2 98\n"
     "50: 3/2 SETFI\n"
     "51: 0/59 POPJMP\n"},
    {"operators", "bool f(int a, float b) { return !(a + 1 < b) && a * 2 == 4 || -b > 0.5; }\n", "4: 0/50 NOP\n"
     "5: 0/53 BLKIN\n"
     "6: 4/39 LDL2I 0\n"
     "7: 0/7 PUSHK2 1\n"
     "8: 1/7 ADDI\n"
     "9: 4/40 LDL2F 1\n"
     "10: 2/48 LTIF\n"
     "11: 2/63 LNOT\n"
     "12: 4/39 LDL2I 0\n"
     "13: 0/7 PUSHK2 2\n"
     "14: 1/25 MULI\n"
     "15: 0/7 PUSHK2 4\n"
     "16: 2/0 EQI\n"
     "17: 2/65 LAND\n"
     "18: 4/40 LDL2F 1\n"
     "19: 1/45 NEGF\n"
     "20: 0/7 PUSHK2 1056964608\n"
     "21: 2/55 GTF\n"
     "22: 2/64 LOR\n"
     "23: 0/4 RETV 0\n"
     "24: 0/59 POPJMP\n"},
    {"built-ins", "void f(string s) { int i; float v; i = strin(s, \"x\"); v = abs(v); s = mid(s, 1, 2); s = left(s, i);"
                  " i = len(caps(s)); v = max(v, 1.5); }\n",
     "4: 0/50 NOP\n"
     "5: 0/23 OWNS 0\n"
     "6: 4/1 ADRL 1\n"
     "7: 4/43 LDL2S 0\n"
     "8: 0/69 PUSHSTR 0\n"
     "9: 5/50 STRIN\n"
     "10: 3/0 SETI\n"
     "11: 4/1 ADRL 2\n"
     "12: 4/31 LDLF 2\n"
     "13: 5/1 ABSF\n"
     "14: 3/1 SETF\n"
     "15: 0/53 BLKIN\n"
     "16: 4/1 ADRL 0\n"
     "17: 4/43 LDL2S 0\n"
     "18: 0/7 PUSHK2 1\n"
     "19: 0/7 PUSHK2 2\n"
     "20: 5/47 MID\n"
     "21: 3/4 SETS\n"
     "22: 0/54 BLKOUT\n"
     "23: 0/53 BLKIN\n"
     "24: 4/1 ADRL 0\n"
     "25: 4/43 LDL2S 0\n"
     "26: 4/30 LDLI 1\n"
     "27: 5/46 LEFT\n"
     "28: 3/4 SETS\n"
     "29: 0/54 BLKOUT\n"
     "30: 0/53 BLKIN\n"
     "31: 4/1 ADRL 1\n"
     "32: 4/43 LDL2S 0\n"
     "33: 5/45 CAPS\n"
     "34: 5/15 LEN\n"
     "35: 3/0 SETI\n"
     "36: 0/54 BLKOUT\n"
     "37: 4/1 ADRL 2\n"
     "38: 4/31 LDLF 2\n"
     "39: 0/7 PUSHK2 1069547520\n"
     "40: 5/27 MAXF\n"
     "41: 3/1 SETF\n"
     "42: 0/59 POPJMP\n"},
};

}   // namespace

TEST_F(ScriptCodeGen, StatementsAndExpressions)
{
    for (const tGolden& golden : kStatements)
    {
        Fresh();
        ASSERT_EQ(Build({golden.source}), 1) << golden.what << "\n" << Logged();
        const std::string code = Function("f");
        EXPECT_EQ(code, golden.expected) << golden.what;
        delete m_pScaner;
        m_pScaner = nullptr;
        cScrScaner::ResetExtraVtb();
    }
}

// A string parameter is made the frame's own copy (OWNS) only when the
// function assigns it or writes into it: the caller keeps every argument's
// text for the call, whatever else the function changes or calls.
TEST_F(ScriptCodeGen, AStringParameterIsCopiedOnlyWhenTheFunctionWritesIt)
{
    struct tCase
    {
        const char* what;
        const char* function;   // member f of class A
        size_t copies;
    };
    const tCase cases[] = {
        {"locals, operators and loops only",
         "int f(string s, int n) { string l; int k; l = s + \"x\"; k = len(l); k++; k += len(s) * n;"
         " while (k < 9) k = k * 2; if (k > 2) return k; return s == l ? 1 : 0; }", 0},
        {"a member assigned, another object's member assigned",
         "int f(string s) { m = \"x\"; o.n = 1; return len(s); }", 0},
        {"a script call, a native call, a local object", "int f(string s) { B b; Move(1); return len(s) + g(); }", 0},
        {"a string result, a string switch", "string f(string s) { switch$ (s) { case \"a\": m = s; } return s; }", 0},
        {"a latent function", "int f(string s) latent { return len(s); }", 0},
        {"an int parameter and a reference parameter assigned",
         "int f(string s, int k, string& r) { k = 1; r = \"x\"; return len(s); }", 0},
        {"the argument assigned", "int f(string s) { s = \"x\"; return 1; }", 1},
        {"the argument appended to", "int f(string s) { s += \"x\"; return 1; }", 1},
        {"the argument passed by reference", "int f(string s) { w(s); return 1; }", 1},
        {"the argument as a format's destination", "int f(string s) { sprintf(s, \"%d\", 1); return 1; }", 1},
        {"the argument upper-cased (in place)", "int f(string s) { return len(caps(s)); }", 1},
        {"the second of two string parameters assigned", "int f(string s, string t) { t = \"x\"; return len(s); }", 1},
    };
    for (const tCase& c : cases)
    {
        const std::string source = std::string("class A extends cTestBase { int n; string m; A o<managed>;\n"
                                               "  int g() { return 1; }\n  void w(string& a) { a = \"y\"; }\n  ") +
                                   c.function + " }\nclass B { int q; }\n";
        std::string code;
        EXPECT_EQ(CountInAf(source, "OWNS", &code), int(c.copies)) << c.what << "\n" << code;
    }
}

// A string argument of a script function is copied as it is pushed (COPYS)
// only when the callee could lose it: a member, another object's string or
// one reached through a reference, unless the callee is a global function
// that changes only its locals; the caller's own local or value parameter
// only beside a string passed by reference; an address within a string
// (right, caps, mid) always. Constants and the caller's temporaries go as
// they are.
TEST_F(ScriptCodeGen, AStringArgumentIsCopiedOnlyWhereTheCalleeCouldLoseIt)
{
    struct tCase
    {
        const char* what;
        const char* body;   // of member void f(string p, string& q) of class A, with a local l
        int copies;
    };
    const tCase cases[] = {
        {"a member to a member function and to a global that calls", "h(m, 1); cg(m);", 2},
        {"another object's member, in its own call too", "h(o.t, 1); o.h(m, 2);", 2},
        {"a reference parameter", "h(q, 1);", 1},
        {"a member in a conditional's branch", "h(n > 1 ? m : l, 3);", 1},
        {"right, caps and mid of any string (an address within it)", "h(right(m, 1), 1); h(caps(l), 2); h(mid(p, 1), 3);", 3},
        {"a member to a global that changes only its locals", "lg(m);", 0},
        {"the caller's local and value parameter", "h(l, 1); h(p, 2); h(n > 1 ? l : p, 4);", 0},
        {"constants, a call's result, a join and left", "h(\"c\", 1); h(s(), 2); h(m + \"x\", 3); h(left(m, 2), 4);", 0},
        {"the local beside a string passed by reference", "h3(l, l);", 1},
        {"the local and the parameter before an argument that passes them by reference", "h(l, rr(l)); h(p, rr(p));", 2},
        {"the local and the parameter before arguments that call", "h(l, g()); h(p, cg(l));", 0},
        {"the local before an argument that upper-cases it in place", "h(l, len(caps(l)));", 1},
    };
    for (const tCase& c : cases)
    {
        const std::string source =
            std::string("class A extends cTestBase { int n; string m; string t; A o<managed>;\n"
                        "  int g() { m = \"x\"; return 1; }\n  string s() { m = \"y\"; return \"z\"; }\n"
                        "  void h(string a, int k) { Move(k); }\n  void h3(string a, string& b) { b = \"w\"; }\n"
                        "  int rr(string& a) { a = \"v\"; return 1; }\n  void f(string p, string& q) { string l; l = \"k\"; ") +
            c.body +
            " } }\nint lg(string x) { int y; y = len(x) * 2; return y; }\nint cg(string x) { return lg(x); }\n";
        std::string code;
        EXPECT_EQ(CountInAf(source, "COPYS", &code), int(c.copies)) << c.what << "\n" << code;
    }
}

// A string variable's value is copied as it is pushed (COPYS) only when a
// later operand of the same call, operator or built-in can run code that
// may assign the variable; every other operand goes as it is.
TEST_F(ScriptCodeGen, AStringOperandIsCopiedOnlyBeforeALaterOperandThatRunsCode)
{
    struct tCase
    {
        const char* what;
        const char* body;   // of member void f() of class A
        int copies;
    };
    const tCase cases[] = {
        {"a member before a call", "h(m, g());", 1},
        {"a member before a call on another object", "o.hm(m, o.g());", 1},
        {"the caller's own local before a call (the call cannot reach it)", "string l; l = m; h(l, g()); t = l + s();", 0},
        {"the caller's own local before an argument that passes it by reference", "string l; l = m; h(l, rw(l));", 1},
        {"a member before a call nested in an operator", "h(m, 1 + g());", 1},
        {"a conditional's string before a call", "h(n > 1 ? m : t, g());", 1},
        {"the left of a join and of a comparison before a call", "t = m + s(); n = m == s() ? 1 : 0;", 2},
        {"a built-in's string before a call", "t = left(m, g());", 1},
        {"a format's value before a call, its destination left alone", "sprintf(t, \"%s %d\", m, g());", 1},
        {"nothing after the string runs code", "h(m, n + 1); t = m + t; n = len(m);", 0},
        {"the call before the string", "h2(g(), m);", 0},
        {"a constant, a call's result and a join before a call", "h(\"c\", g()); h(s(), g()); h(m + \"x\", g());", 0},
        {"a reference argument before a call", "r(m, g());", 0},
        {"a member before a global that changes only its locals", "h(m, lg(n)); t = m + ls(n);", 0},
        {"a member before a global that calls", "h(m, cg(n));", 1},
        {"a switch$ selector before case bodies that assign it or call",
         "switch$ (m) { case \"a\": m = \"b\"; } switch$ (m) { case \"b\": g(); } switch$ (o.t) { case \"b\": t = \"c\"; }", 3},
        {"a switch$ selector before bodies that write only numbers and other strings, a call's result as selector",
         "switch$ (m) { case \"a\": { n = 1; t = \"b\"; break; } default: break; } switch$ (s()) { case \"z\": m = \"a\"; }", 0},
    };
    for (const tCase& c : cases)
    {
        const std::string source =
            std::string("class A extends cTestBase { int n; string m; string t; A o<managed>;\n"
                        "  int g() { m = \"x\"; return 1; }\n  string s() { m = \"y\"; return \"z\"; }\n"
                        "  void hm(string a, int k) { Move(k); }\n"
                        "  void r(string& a, int k) { Move(k); }\n  int rw(string& a) { a = \"q\"; return 1; }\n  void f() { ") +
            c.body +
            " } }\nint lg(int x) { int y; y = x * 2; return y; }\nstring ls(int x) { if (x > 1) return \"a\"; return \"b\"; }\n"
            "int cg(int x) { return lg(x); }\n"
            // Globals that change only their locals: the argument is not
            // copied for the callee's sake, only for the later operand's.
            "int h(string a, int k) { int y; y = k; return y; }\nint h2(int k, string a) { int y; y = k; return y; }\n";
        std::string code;
        EXPECT_EQ(CountInAf(source, "COPYS", &code), int(c.copies)) << c.what << "\n" << code;
    }
}

// Calls of every callee kind and object variables, listed as the code of
// one member function and the class initialiser.
TEST_F(ScriptCodeGen, CallsAndObjectVariables)
{
    ASSERT_EQ(Build({"class A extends cTestBase {\n"
                     " int n; A other<managed>; A inst<instance>; cTestBase nat; B emb;\n"
                     " int Get(int v) { return v + n; }\n"
                     " void Update(float t) {\n"
                     "  Move(1); Wait(); nat.Aim(1.0, 2.0); other.Move(2, 3); n = Random(1, 2); SetVolume(1, 0.5);\n"
                     "  n = Get(1); n = other.Get(2); n = A.Get(3); n = glob(4); n = MAX_SPEED; g_time = 1.0;\n"
                     "  n = emb.q; emb.q = 2; m_speed = 3; n = nat.m_speed; GetInstance(1, other); } }\n"
                     "class B { int q; }\n"
                     "int glob(int x) { return x; }\n"}),
              1)
        << Logged();
    // The initialiser: the native base, then a managed, an instance, an
    // embedded native and an embedded script object, by word offset.
    EXPECT_EQ(Entry(m_pState->Class("A"), 0),
        "4: 0/7 PUSHK2 0\n"
        "5: 0/13 NEWNM 1\n"
        "6: 0/60 PUSHOF\n"
        "7: 0/7 PUSHK2 15\n"
        "8: 0/16 NEWOM 0\n"
        "9: 0/61 POPOF\n"
        "10: 0/60 PUSHOF\n"
        "11: 0/7 PUSHK2 18\n"
        "12: 0/20 CLRREFM\n"
        "13: 0/61 POPOF\n"
        "14: 0/7 PUSHK2 21\n"
        "15: 0/13 NEWNM 1\n"
        "16: 0/60 PUSHOF\n"
        "17: 0/7 PUSHK2 33\n"
        "18: 0/12 CTORM 1\n"
        "19: 0/61 POPOF\n"
        "20: 0/59 POPJMP\n");
    // Native member (no object: NCALLS, F for all-float; latent on self:
    // NATIVE; on an embedded object or a managed one: NCALLR, which reads
    // the handle at the object's address), native statics, the table call,
    // the managed call (the object selected after the arguments) with its
    // frame, XCALL and XRETV,
    // the class-name call pushing A's own index, the same-file global
    // call, constants, statics, members of embedded objects, native member
    // variables in words, and an object argument with its class word.
    EXPECT_EQ(Method("A", "Update"),
        "27: 0/7 PUSHK2 1065353216\n"
        "28: 0/7 PUSHK2 1\n"
        "29: 0/47 NCALLSF 0\n"
        "30: 0/7 PUSHK2 1\n"
        "31: 6/0 NATIVE 3\n"
        "32: 0/7 PUSHK2 1065353216\n"
        "33: 0/7 PUSHK2 1073741824\n"
        "34: 4/2 ADRM2 21\n"
        "35: 0/7 PUSHK2 1\n"
        "36: 0/41 NCALLRF 2\n"
        "37: 0/7 PUSHK2 2\n"
        "38: 0/7 PUSHK2 3\n"
        "39: 4/11 LDODM 15\n"
        "40: 0/7 PUSHK2 1\n"
        "41: 0/40 NCALLR 1\n"
        "42: 4/2 ADRM2 14\n"
        "43: 0/7 PUSHK2 1\n"
        "44: 0/7 PUSHK2 2\n"
        "45: 0/48 NCALLST 1\n"
        "46: 3/0 SETI\n"
        "47: 0/7 PUSHK2 1065353216\n"
        "48: 0/7 PUSHK2 1056964608\n"
        "49: 0/49 NCALLSTF 2\n"
        "50: 4/2 ADRM2 14\n"
        "51: 0/60 PUSHOF\n"
        "52: 0/51 ENTER\n"
        "53: 0/7 PUSHK2 1\n"
        "54: 0/36 CALLT 1\n"
        "55: 0/52 LEAVE\n"
        "56: 0/61 POPOF\n"
        "57: 3/0 SETI\n"
        "58: 4/2 ADRM2 14\n"
        "59: 0/60 PUSHOF\n"
        "60: 0/51 ENTER\n"
        "61: 0/7 PUSHK2 2\n"
        "62: 0/63 ADDOF 15\n"
        "63: 0/57 FRAME 1\n"
        "64: 0/7 PUSHK2 1\n"
        "65: 0/38 XCALL 1\n"
        "66: 0/37 XRETV 1\n"
        "67: 0/52 LEAVE\n"
        "68: 0/61 POPOF\n"
        "69: 3/0 SETI\n"
        "70: 4/2 ADRM2 14\n"
        "71: 0/60 PUSHOF\n"
        "72: 0/51 ENTER\n"
        "73: 0/7 PUSHK2 3\n"
        "74: 0/58 PUSHRET\n"
        "75: 0/6 PUSHK 0\n"
        "76: 0/35 CALLC 1\n"
        "77: 0/52 LEAVE\n"
        "78: 0/61 POPOF\n"
        "79: 3/0 SETI\n"
        "80: 4/2 ADRM2 14\n"
        "81: 0/51 ENTER\n"
        "82: 0/7 PUSHK2 4\n"
        "83: 0/57 FRAME 1\n"
        "84: 0/58 PUSHRET\n"
        "85: 0/33 CALLG L115\n"
        "86: 0/52 LEAVE\n"
        "87: 3/0 SETI\n"
        "88: 4/2 ADRM2 14\n"
        "89: 0/7 PUSHK2 5\n"
        "90: 3/0 SETI\n"
        "91: 4/7 ADRST 1\n"
        "92: 0/7 PUSHK2 1065353216\n"
        "93: 3/1 SETF\n"
        "94: 4/2 ADRM2 14\n"
        "95: 4/2 ADRM2 33\n"
        "96: 4/108 LDA2I 2\n"
        "97: 3/0 SETI\n"
        "98: 4/2 ADRM2 33\n"
        "99: 4/76 ADRO2 2\n"
        "100: 0/7 PUSHK2 2\n"
        "101: 3/0 SETI\n"
        "102: 4/0 ADRM 10\n"
        "103: 0/7 PUSHK2 3\n"
        "104: 3/0 SETI\n"
        "105: 4/2 ADRM2 14\n"
        "106: 4/2 ADRM2 21\n"
        "107: 4/99 LDAI 10\n"
        "108: 3/0 SETI\n"
        "109: 0/7 PUSHK2 1\n"
        "110: 4/9 LDMW 15\n"
        "111: 0/6 PUSHK 0\n"
        "112: 0/48 NCALLST 0\n"
        "113: 0/59 POPJMP\n");
}

// Entry lists: entry 0 the initialiser, inherited functions at the base's
// positions, state copies taking the class's overrides; hook tables.
TEST_F(ScriptCodeGen, ClassEntryListsStateCopiesAndHooks)
{
    ASSERT_EQ(Build({"class D2 extends Base { void H() { } }\n"   // its base comes later
                     "class Base extends cBaseClass { int k; void F() { } void G() { }\n"
                     "  void Update(float t) { }\n"
                     "  state S { void F() { k = 1; } void H() { } void Draw() { } } }\n"
                     "class D1 extends Base { void G() { k = 2; } void Draw() { k = 3; } }\n"}),
              1)
        << Logged();
    const cGlDef* base = m_pState->Class("Base");
    const cGlDef* d1 = m_pState->Class("D1");
    const cGlDef* d2 = m_pState->Class("D2");
    ASSERT_TRUE(base && d1 && d2);
    EXPECT_EQ(base->m_nFlags & cGlDef::FLAG_MANAGED, cGlDef::FLAG_MANAGED);
    EXPECT_EQ(d1->m_nFlags & cGlDef::FLAG_MANAGED, cGlDef::FLAG_MANAGED);
    const cGlDef* f = m_pState->Fnc(base, "F");
    const cGlDef* g = m_pState->Fnc(base, "G");
    ASSERT_TRUE(f && g);
    EXPECT_EQ(f->m_nOffset, 1);   // entry 0 is the initialiser
    EXPECT_EQ(g->m_nOffset, 2);
    // The initialisers: the native base's, a script base's by CALLINIT.
    EXPECT_EQ(Entry(base, 0), Listing(EntryAt(base, 0), EntryAt(base, 0) + 3));
    EXPECT_EQ(Listing(EntryAt(base, 0), EntryAt(base, 0) + 3), Range(base->m_pCode));
    const std::string d1Init = Entry(d1, 0);
    EXPECT_NE(d1Init.find("0/39 CALLINIT 1\n"), std::string::npos) << d1Init;   // Base is the file's class 1
    // Both derived classes keep Base's functions at Base's positions.
    for (const cGlDef* derived : {d1, d2})
    {
        ASSERT_GE(derived->m_pFncTable->GetCount(), 3);
        EXPECT_EQ(EntryAt(derived, 1), EntryAt(base, 1));
    }
    EXPECT_NE(EntryAt(d1, 2), EntryAt(base, 2));   // D1 overrides G
    EXPECT_EQ(EntryAt(d2, 2), EntryAt(base, 2));

    // The state: its own class's initialiser at entry 0, its own F, Base's G.
    const cGlDef* s = (*base->m_pStates)[0];
    ASSERT_TRUE(s->m_pNode);
    EXPECT_EQ(EntryAt(s, 0), EntryAt(base, 0));
    EXPECT_NE(EntryAt(s, 1), EntryAt(base, 1));
    EXPECT_EQ(EntryAt(s, 2), EntryAt(base, 2));
    // The copies: each class's initialiser, the state's own entries, and
    // the class's override where it has one (G in D1, H in D2).
    const cGlDef* s1 = (*d1->m_pStates)[0];
    const cGlDef* s2 = (*d2->m_pStates)[0];
    ASSERT_TRUE(s1 != s && s2 != s);
    ASSERT_EQ(s1->m_pFncTable->GetCount(), s->m_pFncTable->GetCount());
    EXPECT_EQ(s1->m_pNode, nullptr);
    EXPECT_EQ(EntryAt(s1, 0), EntryAt(d1, 0));
    EXPECT_EQ(EntryAt(s1, 1), EntryAt(s, 1));
    EXPECT_EQ(EntryAt(s1, 2), EntryAt(d1, 2));
    const cGlDef* h = m_pState->Fnc(d2, "H");
    const cGlDef* stateH = m_pState->Fnc(s, "H");
    ASSERT_TRUE(h && stateH);
    EXPECT_EQ(EntryAt(s2, stateH->m_nOffset), EntryAt(d2, h->m_nOffset));
    EXPECT_EQ(EntryAt(s1, stateH->m_nOffset), EntryAt(s, stateH->m_nOffset));
    EXPECT_EQ(EntryAt(s2, 2), EntryAt(base, 2));

    // Hooks: Update answered by Base (and inherited), Draw by the state;
    // the other hooks stay with cBaseClass's native functions.
    ASSERT_TRUE(base->m_pHooks && s->m_pHooks && d1->m_pHooks);
    const cGlDef* update = m_pState->Fnc(base, "Update");
    ASSERT_TRUE(update);
    EXPECT_EQ(Position(base->m_pHooks[0].m_pCode), EntryAt(base, update->m_nOffset));
    EXPECT_EQ(Position(d1->m_pHooks[0].m_pCode), EntryAt(base, update->m_nOffset));
    EXPECT_EQ(base->m_pHooks[1].m_pCode, nullptr);
    EXPECT_EQ(base->m_pHooks[1].m_nNativeClass, 0);
    const cGlDef* draw = m_pState->Fnc(s, "Draw");
    ASSERT_TRUE(draw);
    EXPECT_EQ(Position(s->m_pHooks[1].m_pCode), EntryAt(s, draw->m_nOffset));
    // A state copy's hooks follow its entries: D1's Draw overrides the
    // state's; D2 keeps the state's own.
    const cGlDef* d1Draw = m_pState->Fnc(d1, "Draw");
    ASSERT_TRUE(d1Draw && s1->m_pHooks && s2->m_pHooks && s1->m_pHooks != s->m_pHooks);
    EXPECT_EQ(Position(s1->m_pHooks[1].m_pCode), EntryAt(d1, d1Draw->m_nOffset));
    EXPECT_EQ(Position(s2->m_pHooks[1].m_pCode), EntryAt(s, draw->m_nOffset));
    EXPECT_EQ(Position(s1->m_pHooks[0].m_pCode), EntryAt(base, update->m_nOffset));
}

// The finishing steps over two files: the fixed head, file-relative
// positions, strings and classes, external links and CALLG2.
TEST_F(ScriptCodeGen, TwoFiles)
{
    ASSERT_EQ(Build({"class A extends cBaseClass { int Get() { return 1; } }\n"
                     "int glob(int x) { return x; }\n",
                     "class Bc extends A { int H() { return A.Get(); } }\n"
                     "int f() { string s; s = \"one\"; s = \"two\"; s = \"three\"; return glob(1) + glob(2); }\n"}),
              1)
        << Logged();
    // The fixed head, then the first file's code at position 4.
    EXPECT_EQ(Listing(0, 5), "0: 0/50 NOP\n1: 0/74 SRETSTOP\n2: 0/50 NOP\n3: 0/73 SRET\n4: 0/7 PUSHK2 0\n");
    const cFileInfo* first = (*cTreeNod::m_pFiles)[0];
    const cFileInfo* second = (*cTreeNod::m_pFiles)[1];
    EXPECT_EQ(first->m_nFirstCode, 0);
    EXPECT_EQ(second->m_nFirstCode, first->m_nCodeCount);
    EXPECT_EQ(second->m_nFirstCode + second->m_nCodeCount, m_pScaner->m_nCodeCount);
    // In the second file: positions from 0, its third string pushed as 2,
    // calls into the first file through links.
    const std::string code = Function("f");
    EXPECT_EQ(second->m_pCode->m_nNumber, 0);
    EXPECT_EQ(Position(second->m_pCode), second->m_nFirstCode);
    EXPECT_NE(code.find("0/69 PUSHSTR 2\n"), std::string::npos) << code;
    EXPECT_EQ(code.find("CALLG "), std::string::npos) << code;
    size_t calls = 0;
    for (size_t at = code.find("0/34 CALLG2 -1\n"); at != std::string::npos; at = code.find("0/34 CALLG2 -1\n", at + 1))
        ++calls;
    EXPECT_EQ(calls, 2u) << code;
    const std::string h = Method("Bc", "H");
    EXPECT_NE(h.find(": 0/6 PUSHK -1\n"), std::string::npos) << h;
    // One link per reference: A as Bc's base and as a call's class, glob
    // twice, all of file 1.
    std::string links;
    for (int i = 0; i < cTreeNod::m_pExternLinks->GetCount(); ++i)
    {
        const cExternLink* link = (*cTreeNod::m_pExternLinks)[i];
        links += std::to_string(link->m_nFile) + ":" + std::to_string(link->m_nLink) + ":" + link->m_szName + " ";
    }
    EXPECT_EQ(links, "1:-1:A 1:-1:A 1:-1:glob 1:-1:glob ");
    // Class maps: A is class 0 of file 0, Bc class 0 of file 1.
    EXPECT_EQ(first->m_pClassMap[0], 0);
    EXPECT_EQ(second->m_pClassMap[1], 1);
    EXPECT_NE(h.find("0/35 CALLC 1\n"), std::string::npos) << h;
}

// A jump to a label followed by another label and a loop end lands on the
// first real instruction after them; a global function keeps its first NOP.
TEST_F(ScriptCodeGen, TargetsSkipMarkers)
{
    ASSERT_EQ(Build({"void f(int a) { switch (a) { case 1: if (a > 2) a--; } a = 5; }\n"}), 1) << Logged();
    // Both tests jump past the if's label, the case's label and the
    // switch's end marker to CDROP.
    EXPECT_EQ(Function("f"),
              "4: 0/50 NOP\n"
              "5: 0/53 BLKIN\n"
              "6: 4/39 LDL2I 0\n"
              "7: 0/70 VTOC\n"
              "8: 0/71 CTOV\n"
              "9: 0/7 PUSHK2 1\n"
              "10: 2/0 EQI\n"
              "11: 0/2 JZ L18\n"
              "12: 4/39 LDL2I 0\n"
              "13: 0/7 PUSHK2 2\n"
              "14: 2/54 GTI\n"
              "15: 0/2 JZ L18\n"
              "16: 4/1 ADRL 0\n"
              "17: 1/1 DEC\n"
              "18: 0/72 CDROP\n"
              "19: 0/54 BLKOUT\n"
              "20: 4/1 ADRL 0\n"
              "21: 0/7 PUSHK2 5\n"
              "22: 3/0 SETI\n"
              "23: 0/59 POPJMP\n");
}

// More code in one file than 16-bit positions reach fails the compile.
TEST_F(ScriptCodeGen, TooMuchCodeInOneFile)
{
    std::string source = "void f() { int x;";
    for (int i = 0; i < 22000; ++i)
        source += " x = 1;";
    source += " }\n";
    EXPECT_EQ(Build({source}), 0);
    EXPECT_NE(Logged().find("Too much code in one source file"), std::string::npos) << Logged().substr(0, 400);
    EXPECT_NE(Logged().find("Error(s) generating code ..\n"), std::string::npos);
}

// Breaks and continues the generator left without target pair by list
// order (a continue with the latest continue point, a break with the next
// loop end); without one the optimiser fails with -28 or -26.
TEST_F(ScriptCodeGen, LeftoverBreaksAndContinuesPairByListOrder)
{
    struct tCase
    {
        std::vector<tScrOp> ops;
        int result;
        const char* expected;   // the final code, or the error's text
    };
    const tCase cases[] = {
        {{G0::CONTPOINT, G0::PUSHK2, G0::CONTINUE, G0::PUSHK2, G0::BREAKLOOP, G0::LOOPEND, G0::RET}, 1,
         "0: 0/50 NOP\n1: 0/74 SRETSTOP\n2: 0/50 NOP\n3: 0/73 SRET\n4: 0/7 PUSHK2 0\n5: 0/66 JMPDROP L4\n"
         "6: 0/7 PUSHK2 0\n7: 0/65 JMPDROP L8\n8: 0/5 RET 0\n"},
        {{G0::CONTPOINT, G0::CONTINUE, G0::CONTINUE, G0::RET}, 0, "Continue block not found"},
        {{G0::BREAKLOOP, G0::RET}, 0, "Breakable block not found"},
    };
    for (const tCase& test : cases)
    {
        Fresh();
        m_nLogStart = LogText().size();
        ASSERT_EQ(m_pState->AddSource("a", "void g() { }\n"), 0);   // a file to report in
        cScrScaner scaner;
        tScrChain chain;
        for (const tScrOp op : test.ops)
            chain.Add(ScrEmit(nullptr, op));
        scaner.m_pIntCod = chain.head;
        ASSERT_EQ(scaner.Optimize(), test.result);
        if (test.result)
        {
            int count = 0;
            _tScrCod* code = nullptr;
            ASSERT_EQ(scaner.GenerateCode(count, &code), 1);
            std::string listing;
            for (int i = 0; i < count; ++i)
                listing += ScrFormatInstruction(i, code[i]) + "\n";
            sdelete_array(code);
            EXPECT_EQ(listing, test.expected);
        }
        else
        {
            EXPECT_NE(Logged().find(test.expected), std::string::npos) << Logged();
        }
    }
}
