#pragma once
// The script instruction set: the 8-byte instruction record and every
// group/operation number with its mnemonic. The machine, the compiler, the
// loader (relocation, linking, verification), the test assembler and the
// disassembler all take their numbers from here.
//
//   _tScrCod  {u32 operand, u8 group, u8 op, 2 bytes never read}
//
// Groups: 0 control, frames and objects; 1 arithmetic; 2 comparison and
// logic; 3 assignment; 4 loads and addresses; 5 built-in functions; 6 native
// call on the running object. Each operation is a constant of type tScrOp
// in the namespace of its group (G0::ENTER is group 0, operation 51), so a
// builder can take one argument and a switch can use G0::ENTER.op.
//
// Typed families take nine consecutive codes in the slot order I, F, FI,
// IF, S, -, -, V2, V3 (int; float; float with int; int with float; string;
// two empty slots; tVect2; tVect3). A family constant exists only for slots
// that do something; the empty slots have a handler that does nothing.
//
// Every code array starts with the fixed head 0/50 NOP, 0/74 SRETSTOP,
// 0/50 NOP, 0/73 SRET (positions 0 to 3).
#include <cstdint>
#include <string>

// One instruction as the code block and the ".xsc" code chunk hold it
// (little-endian; the host's layout is the file's).
struct _tScrCod
{
    uint32_t m_nOperand;   // constant, code position, slot, count or table index
    uint8_t m_nGroup;      // 0 .. 6
    uint8_t m_nOp;         // operation within the group
    uint8_t m_nPad[2];     // written 0, never read
};
static_assert(sizeof(_tScrCod) == 8, "an instruction is 8 bytes in the code block and in files");

// A group/operation pair.
struct tScrOp
{
    uint8_t group;
    uint8_t op;
};

constexpr bool operator==(tScrOp a, tScrOp b)
{
    return a.group == b.group && a.op == b.op;
}

enum
{
    SCR_GROUP_SYS = 0,   // control, frames, objects
    SCR_GROUP_MAT = 1,   // arithmetic
    SCR_GROUP_BIN = 2,   // comparison and logic
    SCR_GROUP_ASS = 3,   // assignment
    SCR_GROUP_SLT = 4,   // loads and addresses
    SCR_GROUP_FNC = 5,   // built-in functions
    SCR_GROUP_NAT = 6,   // native call on the running object
    SCR_GROUP_COUNT = 7,
};

// Handlers per group (codes 0 .. n - 1); group 0 logs codes from 82 on as
// unimplemented, the other groups skip codes past their table silently.
enum
{
    SCR_G0_HANDLERS = 82,
    SCR_G0_COMPILER_LAST = 87,   // 82 .. 87: compiler-only pseudo operations
    SCR_G1_HANDLERS = 54,
    SCR_G2_HANDLERS = 66,
    SCR_G3_HANDLERS = 60,
    SCR_G4_HANDLERS = 117,
    SCR_G5_HANDLERS = 54,
    SCR_G6_HANDLERS = 2,
};

// SPRINTF's operand: the argument word count, with this bit when the
// destination word is the address of the string variable rather than its
// block, so the block is read only after the values' code has run (which
// may assign the variable and free the block it held then).
enum
{
    SCR_SPRINTF_BY_ADDRESS = 0x100,
};

// Code position the machine's instruction pointer holds while a state is idle.
enum
{
    SCR_IP_IDLE = 999999999,
};

// X(constant, code, mnemonic) for every named operation of a group; A(code,
// mnemonic) for codes that share another code's mnemonic without a constant.
// Families: F9 with a string slot, F8 without (slots I, F, FI, IF, V2, V3),
// F5 scalar slots only (I, F, FI, IF, S), F4 (I, F, FI, IF), F3 (I, F, FI).
#define SCR_F9(X, n, c) \
    X(n##I, c, #n "I") X(n##F, c + 1, #n "F") X(n##FI, c + 2, #n "FI") X(n##IF, c + 3, #n "IF") \
    X(n##S, c + 4, #n "S") X(n##V2, c + 7, #n "V2") X(n##V3, c + 8, #n "V3")
#define SCR_F8(X, n, c) \
    X(n##I, c, #n "I") X(n##F, c + 1, #n "F") X(n##FI, c + 2, #n "FI") X(n##IF, c + 3, #n "IF") \
    X(n##V2, c + 7, #n "V2") X(n##V3, c + 8, #n "V3")
#define SCR_F5(X, n, c) \
    X(n##I, c, #n "I") X(n##F, c + 1, #n "F") X(n##FI, c + 2, #n "FI") X(n##IF, c + 3, #n "IF") X(n##S, c + 4, #n "S")
#define SCR_F4(X, n, c) X(n##I, c, #n "I") X(n##F, c + 1, #n "F") X(n##FI, c + 2, #n "FI") X(n##IF, c + 3, #n "IF")
#define SCR_F3(X, n, c) X(n##I, c, #n "I") X(n##F, c + 1, #n "F") X(n##FI, c + 2, #n "FI")

#define SCR_OPS_G0(X, A)                                                                                  \
    X(NOP0, 0, "NOP") X(JMP, 1, "JMP") X(JZ, 2, "JZ") X(JNZ, 3, "JNZ") X(RETV, 4, "RETV") X(RET, 5, "RET")  \
    X(PUSHK, 6, "PUSHK") X(PUSHK2, 7, "PUSHK2") X(POPT, 8, "POPT") X(DROP, 9, "DROP")                    \
    X(CTORL, 10, "CTORL") X(NEWNL, 11, "NEWNL") X(CTORM, 12, "CTORM") X(NEWNM, 13, "NEWNM")              \
    X(NEWOL, 14, "NEWOL") X(NEWCL, 15, "NEWCL") X(NEWOM, 16, "NEWOM") X(NEWCM, 17, "NEWCM")              \
    X(CLRREFL, 18, "CLRREFL") X(CLRREFL2, 19, "CLRREFL") X(CLRREFM, 20, "CLRREFM")                      \
    X(CLRREFM2, 21, "CLRREFM") X(KEEPS, 22, "KEEPS") X(OWNS, 23, "OWNS") X(COPYS, 24, "COPYS") A(25, "NOP")               \
    X(NEWSL, 26, "NEWSL") X(NEWSM, 27, "NEWSM")                                                          \
    A(28, "NOP") A(29, "NOP") A(30, "NOP") A(31, "NOP") A(32, "NOP")                                     \
    X(CALLG, 33, "CALLG") X(CALLG2, 34, "CALLG2") X(CALLC, 35, "CALLC") X(CALLT, 36, "CALLT")            \
    X(XRETV, 37, "XRETV") X(XCALL, 38, "XCALL") X(CALLINIT, 39, "CALLINIT")                              \
    X(NCALLR, 40, "NCALLR") X(NCALLRF, 41, "NCALLRF") X(NCALL, 42, "NCALL") X(NCALLF, 43, "NCALLF")     \
    X(NCALLL, 44, "NCALLL") X(NCALLLF, 45, "NCALLLF") X(NCALLS, 46, "NCALLS") X(NCALLSF, 47, "NCALLSF") \
    X(NCALLST, 48, "NCALLST") X(NCALLSTF, 49, "NCALLSTF") X(NOP, 50, "NOP") X(ENTER, 51, "ENTER")       \
    X(LEAVE, 52, "LEAVE") X(BLKIN, 53, "BLKIN") X(BLKOUT, 54, "BLKOUT") X(PUSHLF, 55, "PUSHLF")         \
    X(POPLF, 56, "POPLF") X(FRAME, 57, "FRAME") X(PUSHRET, 58, "PUSHRET") X(POPJMP, 59, "POPJMP")       \
    X(PUSHOF, 60, "PUSHOF") X(POPOF, 61, "POPOF") X(SETOFL, 62, "SETOFL") X(ADDOF, 63, "ADDOF")         \
    X(LDOF, 64, "LDOF") X(JMPDROP, 65, "JMPDROP") X(JMPDROP2, 66, "JMPDROP") X(TRACE, 67, "TRACE")      \
    X(SPRINTF, 68, "SPRINTF") X(PUSHSTR, 69, "PUSHSTR") X(VTOC, 70, "VTOC") X(CTOV, 71, "CTOV")         \
    X(CDROP, 72, "CDROP") X(SRET, 73, "SRET") X(SRETSTOP, 74, "SRETSTOP") X(FTOD, 75, "FTOD")           \
    X(SETSTATE, 76, "SETSTATE") X(REFNULL, 77, "REFNULL") X(REFID, 78, "REFID") X(REFSET, 79, "REFSET") \
    X(SETTARGET, 80, "SETTARGET") X(BREAK, 81, "BREAK")                                                  \
    /* compiler-only: the optimiser rewrites or removes them before the code is written */              \
    X(PUSHSTRC, 82, "PUSHSTRC") X(BREAKLOOP, 83, "BREAKLOOP") X(CONTINUE, 84, "CONTINUE")               \
    X(LABEL, 85, "LABEL") X(LOOPEND, 86, "LOOPEND") X(CONTPOINT, 87, "CONTPOINT")

#define SCR_OPS_G1(X, A)                                                                          \
    X(INC, 0, "INC") X(DEC, 1, "DEC") X(AND, 2, "AND") X(OR, 3, "OR") X(SHL, 4, "SHL")           \
    X(SHR, 5, "SHR") X(XOR, 6, "XOR") SCR_F8(X, ADD, 7) X(ADDS, 11, "ADDS") SCR_F8(X, SUB, 16) SCR_F8(X, MUL, 25)   \
    SCR_F8(X, DIV, 34) X(MOD, 43, "MOD") SCR_F8(X, NEG, 44) X(NOT, 53, "NOT")

#define SCR_OPS_G2(X, A)                                                                          \
    SCR_F9(X, EQ, 0) SCR_F9(X, SIM, 9) SCR_F9(X, NE, 18) SCR_F5(X, GE, 27) SCR_F5(X, LE, 36)     \
    SCR_F5(X, LT, 45) SCR_F5(X, GT, 54) X(LNOT, 63, "LNOT") X(LOR, 64, "LOR") X(LAND, 65, "LAND")

#define SCR_OPS_G3(X, A)                                                                                  \
    X(SETI, 0, "SETI") X(SETF, 1, "SETF") X(SETFI, 2, "SETFI") X(SETIF, 3, "SETIF") X(SETS, 4, "SETS")    \
    X(SETV2, 7, "SETV2") X(SETV3, 8, "SETV3") X(SETBLK, 9, "SETBLK") SCR_F9(X, ADDA, 10)                 \
    SCR_F8(X, SUBA, 19) SCR_F8(X, MULA, 28) SCR_F8(X, DIVA, 37) X(MODA, 46, "MODA")                      \
    X(ANDA, 55, "ANDA") X(XORA, 56, "XORA") X(ORA, 57, "ORA") X(SHLA, 58, "SHLA") X(SHRA, 59, "SHRA")

// Codes 81 to 89 (LDO family) have no handler in the machine: the compiler
// emits them for the value of a managed or instance member of an object.
#define SCR_OPS_G4(X, A)                                                                            \
    X(ADRM, 0, "ADRM") X(ADRL, 1, "ADRL") X(ADRM2, 2, "ADRM2") X(ADRST, 7, "ADRST")                \
    X(LDLW, 8, "LDLW") X(LDMW, 9, "LDMW") X(LDODL, 10, "LDODL") X(LDODM, 11, "LDODM")              \
    SCR_F9(X, LDM, 12) SCR_F9(X, LDM2, 21) SCR_F9(X, LDL, 30) SCR_F9(X, LDL2, 39) SCR_F5(X, LDST, 48) \
    SCR_F9(X, LDPL, 57) SCR_F9(X, LDPM, 66) X(ADRO, 75, "ADRO") X(ADRO2, 76, "ADRO2")              \
    X(ADROP, 79, "ADROP") X(ADROD, 80, "ADROD") SCR_F9(X, LDO, 81) SCR_F9(X, LDPP, 90)             \
    SCR_F9(X, LDA, 99) SCR_F9(X, LDA2, 108)

#define SCR_OPS_G5(X, A)                                                                            \
    SCR_F3(X, ABS, 0) SCR_F3(X, ATAN, 3) SCR_F3(X, COS, 6) SCR_F3(X, EXP, 9) SCR_F3(X, LOG, 12)     \
    X(LEN, 15, "LEN") X(RAND, 16, "RAND") SCR_F3(X, SIN, 17) SCR_F3(X, SQRT, 20) SCR_F3(X, TAN, 23) \
    SCR_F4(X, MAX, 26) SCR_F4(X, MIN, 35) X(CLAMPF, 44, "CLAMPF") X(CAPS, 45, "CAPS")              \
    X(LEFT, 46, "LEFT") X(MID, 47, "MID") X(MID2, 48, "MID2") X(RIGHT, 49, "RIGHT")                \
    X(STRIN, 50, "STRIN") X(ATOI, 51, "ATOI") X(ATOF, 52, "ATOF") X(ALLOC, 53, "ALLOC")

#define SCR_OPS_G6(X, A) X(NATIVE, 0, "NATIVE") X(NATIVEF, 1, "NATIVEF")

#define SCR_OP_CONSTANT(group, name, code, text) constexpr tScrOp name{group, code};
#define SCR_OP_NO_ALIAS(code, text)

namespace G0 {
#define SCR_X(name, code, text) SCR_OP_CONSTANT(0, name, code, text)
SCR_OPS_G0(SCR_X, SCR_OP_NO_ALIAS)
#undef SCR_X
}   // namespace G0
namespace G1 {
#define SCR_X(name, code, text) SCR_OP_CONSTANT(1, name, code, text)
SCR_OPS_G1(SCR_X, SCR_OP_NO_ALIAS)
#undef SCR_X
}   // namespace G1
namespace G2 {
#define SCR_X(name, code, text) SCR_OP_CONSTANT(2, name, code, text)
SCR_OPS_G2(SCR_X, SCR_OP_NO_ALIAS)
#undef SCR_X
}   // namespace G2
namespace G3 {
#define SCR_X(name, code, text) SCR_OP_CONSTANT(3, name, code, text)
SCR_OPS_G3(SCR_X, SCR_OP_NO_ALIAS)
#undef SCR_X
}   // namespace G3
namespace G4 {
#define SCR_X(name, code, text) SCR_OP_CONSTANT(4, name, code, text)
SCR_OPS_G4(SCR_X, SCR_OP_NO_ALIAS)
#undef SCR_X
}   // namespace G4
namespace G5 {
#define SCR_X(name, code, text) SCR_OP_CONSTANT(5, name, code, text)
SCR_OPS_G5(SCR_X, SCR_OP_NO_ALIAS)
#undef SCR_X
}   // namespace G5
namespace G6 {
#define SCR_X(name, code, text) SCR_OP_CONSTANT(6, name, code, text)
SCR_OPS_G6(SCR_X, SCR_OP_NO_ALIAS)
#undef SCR_X
}   // namespace G6

// What an instruction's operand names, for relocation, linking, the load
// verifier and listings.
enum tScrOperand
{
    SCR_OPND_NONE,          // not read
    SCR_OPND_VALUE,         // a constant, slot, count or entry index
    SCR_OPND_JUMP,          // a code position (JMP, JZ, JNZ, CALLG, JMPDROP)
    SCR_OPND_CLASS,         // a script class index, or a link id when negative
    SCR_OPND_GLOBAL,        // CALLG2: a global function by link, a code position once linked
    SCR_OPND_STRING,        // PUSHSTR: a string-table index
    SCR_OPND_STATIC_FNC,    // NCALLST*: an imported static function number
    SCR_OPND_STATIC_VAR,    // ADRST, LDST*: an imported static variable number
    SCR_OPND_CORE_CLASS,    // NEWNL, NEWNM, NEWCL, NEWCM: an imported native class number
};

// The mnemonic of group/op; null for a code that does nothing or has no handler.
const char* ScrOpName(int group, int op);
// Handlers of a group (0 for a group above 6).
int ScrOpHandlers(int group);
tScrOperand ScrOperandKind(int group, int op);

// One instruction in the text form of listings and golden files:
// "12: 0/51 ENTER", "13: 0/6 PUSHK 3", "14: 0/1 JMP L20". A jump's target
// prints as a label, any other operand as a signed number; an operand the
// operation does not read prints only when it is not 0. A code without a
// mnemonic prints "-".
std::string ScrFormatInstruction(int position, const _tScrCod& code);
// A whole code array, one instruction per line; a line "L<n>:" goes before
// every position that a jump in the array targets.
std::string ScrListCode(const _tScrCod* code, int count);
