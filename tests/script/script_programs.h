#pragma once
// Assembled programs that the machine tests, the benchmark and the fuzzing
// seeds share (the test assembler of xsc_writer.h).
#include <string>

#include "xsc_writer.h"

// Small global functions in the form the compiler emits for their source
// (the Scr*Source texts): each return in a block of its own, a for loop's
// condition after its body, the trailing POPJMP. The golden comparison
// test holds them to the compiler's output instruction by instruction.
// Each program starts at label; names are the functions' names in the
// source.

// fib(n): recursive, through the call sequence of a global call (ENTER,
// argument, FRAME, PUSHRET, CALLG, LEAVE). Frame: 0 n.
inline std::string ScrFibSource(const std::string& name)
{
    return "int " + name + "(int n) { if (n < 2) return n; return " + name + "(n - 1) + " + name + "(n - 2); }\n";
}
inline void ScrFibProgram(cXscCode& c, const std::string& label)
{
    c.label(label).op(G0::NOP).op(G4::LDL2I, 0).op(G0::PUSHK2, 2).op(G2::LTI).op(G0::JZ, label + ".rec");
    c.op(G0::BLKIN).op(G4::LDL2I, 0).op(G0::RETV, 0);
    c.label(label + ".rec").op(G0::BLKIN);
    for (uint32_t k : {1u, 2u})
    {
        c.op(G0::ENTER).op(G4::LDL2I, 0).op(G0::PUSHK2, k).op(G1::SUBI).op(G0::FRAME, 1).op(G0::PUSHRET);
        c.op(G0::CALLG, label).op(G0::LEAVE);
    }
    c.op(G1::ADDI).op(G0::RETV, 0).op(G0::POPJMP);
}

// The counted loop every other program runs: i (frame word i) from 0 while
// below n (word 0), body between, then the return block.
inline void ScrCountedLoop(cXscCode& c, const std::string& label, uint32_t i)
{
    c.op(G4::ADRL, i).op(G0::PUSHK2, 0).op(G3::SETI).op(G0::BLKIN).op(G0::JMP, label + ".test");
    c.label(label + ".body");
}
inline void ScrCountedLoopEnd(cXscCode& c, const std::string& label, uint32_t i)
{
    c.op(G4::ADRL, i).op(G1::INC);
    c.label(label + ".test").op(G4::LDLI, i).op(G4::LDL2I, 0).op(G2::LTI).op(G0::JNZ, label + ".body");
    c.op(G0::BLKOUT).op(G0::BLKIN);
}

// floats(n): x = x * 1.0001 + 0.5, n times from 0. Frame: 0 n, 1 x, 2 i.
inline std::string ScrFloatsSource(const std::string& name)
{
    return "float " + name +
           "(int n) { float x; int i; x = 0.0; for (i = 0; i < n; i++) x = x * 1.0001 + 0.5; return x; }\n";
}
inline void ScrFloatsProgram(cXscCode& c, const std::string& label)
{
    c.label(label).op(G0::NOP).op(G4::ADRL, 1).op(G0::PUSHK2, 0).op(G3::SETF);
    ScrCountedLoop(c, label, 2);
    c.op(G4::ADRL, 1).op(G4::LDLF, 1).op(G0::PUSHK2, 0x3F800347u).op(G1::MULF).op(G0::PUSHK2, 0x3F000000u);
    c.op(G1::ADDF).op(G3::SETF);
    ScrCountedLoopEnd(c, label, 2);
    c.op(G4::LDLF, 1).op(G0::RETV, 0).op(G0::POPJMP);
}

// statics(n): the native static sink(i) for i below n; gives n. Frame:
// 0 n, 1 i. sink is the static's import number.
inline std::string ScrStaticsSource(const std::string& name, const std::string& sink)
{
    return "int " + name + "(int n) { int i; for (i = 0; i < n; i++) " + sink + "(i); return i; }\n";
}
inline void ScrStaticsProgram(cXscCode& c, const std::string& label, uint32_t sink)
{
    c.label(label).op(G0::NOP);
    ScrCountedLoop(c, label, 1);
    c.op(G4::LDLI, 1).op(G0::NCALLST, sink);
    ScrCountedLoopEnd(c, label, 1);
    c.op(G4::LDLI, 1).op(G0::RETV, 0).op(G0::POPJMP);
}

// members(n, object): x = object.scale(x), n times from 1.0, where scale
// is a native member float(float) (entry scale of native class core).
// Frame: 0 n, 1 the object (a reference: the address of its words, whose
// word 0 is its handle; for a native object its view), 2 x, 3 i.
inline std::string ScrMembersSource(const std::string& name, const std::string& cls, const std::string& scale)
{
    return "float " + name + "(int n, " + cls + "& o) { float x; int i; x = 1.0; for (i = 0; i < n; i++) x = o." +
           scale + "(x); return x; }\n";
}
inline void ScrMembersProgram(cXscCode& c, const std::string& label, uint32_t core, uint32_t scale)
{
    c.label(label).op(G0::NOP).op(G4::ADRL, 2).op(G0::PUSHK2, 0x3F800000u).op(G3::SETF);
    ScrCountedLoop(c, label, 3);
    c.op(G4::ADRL, 2).op(G4::LDLF, 2).op(G4::LDLW, 1).op(G0::PUSHK2, core).op(G0::NCALLRF, scale).op(G3::SETF);
    ScrCountedLoopEnd(c, label, 3);
    c.op(G4::LDLF, 2).op(G0::RETV, 0).op(G0::POPJMP);
}

// strings(n): "abc" appended n times to ""; gives the length. Frame: 0 n,
// 1 s, 2 i. empty and abc are the texts' string numbers.
inline std::string ScrStringsSource(const std::string& name)
{
    return "int " + name +
           "(int n) { string s; int i; s = \"\"; for (i = 0; i < n; i++) s += \"abc\"; return len(s); }\n";
}
inline void ScrStringsProgram(cXscCode& c, const std::string& label, uint32_t empty, uint32_t abc)
{
    c.label(label).op(G0::NOP).op(G0::NEWSL, 1).op(G4::ADRL, 1).op(G0::PUSHSTR, empty).op(G3::SETS);
    ScrCountedLoop(c, label, 2);
    c.op(G4::ADRL, 1).op(G0::PUSHSTR, abc).op(G3::ADDAS);
    ScrCountedLoopEnd(c, label, 2);
    c.op(G4::LDLS, 1).op(G5::LEN).op(G0::RETV, 0).op(G0::POPJMP);
}

// A function of two int parameters and at least four frame words (locals
// 2 a string, 3 a float) that uses every value group: arithmetic,
// comparisons, assignments (strings, blocks, compound and division forms)
// and the built-in functions. String constants 0 and 1 are any texts.
inline void ScrValueProgram(cXscCode& c, const std::string& label)
{
    c.label(label).op(G0::NOP).op(G0::BLKIN).op(G0::NEWSL, 2);
    c.op(G4::ADRL, 3).op(G0::PUSHK2, 0x3FC00000u).op(G3::SETF);
    c.op(G4::ADRL, 2).op(G0::PUSHSTR, 0).op(G3::ADDAS).op(G4::LDLS, 2).op(G0::PUSHK2, 2).op(G5::LEFT);
    c.op(G4::LDLS, 2).op(G0::PUSHK2, 1).op(G0::PUSHK2, 3).op(G5::MID).op(G2::LTS).op(G0::JZ, label + ".2");
    c.op(G4::ADRL, 0).op(G4::LDLI, 1).op(G3::DIVAI);
    c.label(label + ".2").op(G4::LDLI, 0).op(G4::LDLI, 1).op(G1::MOD);
    c.op(G4::LDLI, 1).op(G1::DIVI).op(G1::ADDI);
    c.op(G0::PUSHK2, 3).op(G1::SHL).op(G1::NEGI).op(G4::LDLF, 3).op(G0::PUSHK2, 0x40000000u).op(G1::MULF);
    c.op(G5::SQRTF).op(G0::PUSHK2, 2).op(G5::MAXFI).op(G0::PUSHK2, 1).op(G2::GTFI).op(G1::ADDI);
    for (int i = 0; i < 6; ++i)
        c.op(G0::PUSHK2, 0x3F800000u + uint32_t(i & 1));
    c.op(G2::SIMV3).op(G2::LAND).op(G0::PUSHSTR, 1).op(G5::CAPS).op(G4::LDLS, 2).op(G5::STRIN).op(G1::ADDI);
    c.op(G0::PUSHK2, 4).op(G5::ALLOC).op(G5::LEN).op(G1::ADDI);
    c.op(G4::ADRL, 1).op(G4::ADRL, 0).op(G3::SETBLK, 4);
    c.op(G4::ADRL, 3).op(G0::PUSHK2, 2).op(G3::MULAFI).op(G4::ADRL, 2).op(G4::LDLS, 2).op(G3::SETS);
    c.op(G4::LDLS, 2).op(G5::ATOI).op(G5::ABSI).op(G1::ADDI).op(G0::RETV, 0);
}
