#pragma once
// Assembled programs that the machine tests, the benchmark and the fuzzing
// seeds share (the test assembler of xsc_writer.h).
#include <string>

#include "xsc_writer.h"

// fib(n) as a global function of one int parameter (frame 1 word) starting
// at label: recursive, through the call sequence the code generator emits
// (ENTER, argument, FRAME, PUSHRET, CALLG, LEAVE).
inline void ScrFibProgram(cXscCode& c, const std::string& label)
{
    c.label(label).op(G0::NOP).op(G0::BLKIN).op(G4::LDLI, 0).op(G0::PUSHK2, 2).op(G2::LTI);
    c.op(G0::JZ, label + ".rec").op(G4::LDLI, 0).op(G0::RETV, 0);
    c.label(label + ".rec");
    for (uint32_t k : {1u, 2u})
    {
        c.op(G0::ENTER).op(G4::LDLI, 0).op(G0::PUSHK2, k).op(G1::SUBI).op(G0::FRAME, 1).op(G0::PUSHRET);
        c.op(G0::CALLG, label).op(G0::LEAVE);
    }
    c.op(G1::ADDI).op(G0::RETV, 0);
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
