// The script machine's value instructions: arithmetic, comparison and
// logic, assignment and the built-in functions, run as the code generator
// emits them; integer division faults, string ownership and checked
// addresses.
#include <climits>
#include <cmath>

#include "platform/crt.h"
#include "script_programs.h"
#include "test_script_vm.h"

namespace {

uint32_t F(float value)
{
    return FloatBits(value);
}

uint32_t I(int32_t value)
{
    return static_cast<uint32_t>(value);
}

std::string Words(const std::vector<uint32_t>& words)
{
    std::string text;
    for (uint32_t w : words)
        text += Hex8(w) + " ";
    return text;
}

}   // namespace

class ScriptValues : public cVMTest
{
protected:
    // The words left on the machine state's memory, bottom first.
    std::vector<uint32_t> Stack()
    {
        std::vector<uint32_t> words;
        for (int i = 0; i <= D().GetTop(); ++i)
            words.push_back(D().Word(i));
        return words;
    }
    // Pushes the words, runs op, and gives what is left on the memory.
    std::vector<uint32_t> Eval(tScrOp op, const std::vector<uint32_t>& words, uint32_t operand = 0)
    {
        m_vm->UnloadAll();
        cXscCode code;
        for (uint32_t w : words)
            code.op(G0::PUSHK2, w);
        code.op(op, operand);
        EXPECT_EQ(RunCode(code), 1);
        return Stack();
    }
    // A heap string (the kind script variables hold).
    static uint32_t Str(const char* text) { return ScriptSpace::Get().NewString(text, uint32_t(strlen(text))); }
    // A heap block of n words with the given contents.
    static uint32_t Block(const std::vector<uint32_t>& words)
    {
        const uint32_t block = ScriptSpace::Get().Alloc(uint32_t(words.size() * 4));
        for (size_t i = 0; i < words.size(); ++i)
            ScriptSpace::Get().Write32(block + uint32_t(4 * i), words[i]);
        return block;
    }
    static uint32_t At(uint32_t address, uint32_t k = 0) { return ScriptSpace::Get().Read32(address + 4 * k); }
    static uint32_t Live() { return ScriptSpace::Get().Heap().LiveBlocks(); }
};

struct tValueCase
{
    tScrOp op;
    std::vector<uint32_t> in;
    std::vector<uint32_t> out;
};

TEST_F(ScriptValues, Arithmetic)
{
    const tValueCase cases[] = {
        {G1::SHL, {1, 33}, {2}},
        {G1::SHR, {I(-8), 1}, {I(-4)}},
        {G1::MOD, {I(-7), 2}, {I(-1)}},
        {G1::DIVI, {I(-7), 2}, {I(-3)}},
        {G1::NEGIF, {F(2.7f)}, {I(-2)}},
        {G1::NEGFI, {3}, {F(-3.0f)}},
        {G1::NEGI, {0x80000000u}, {0x80000000u}},
        {G1::NEGV2, {F(1), F(-2)}, {F(-1), F(2)}},
        {G1::ADDFI, {F(1.5f), 2}, {F(3.5f)}},
        {G1::ADDIF, {2, F(1.5f)}, {F(3.5f)}},
        {G1::SUBFI, {F(1.5f), 2}, {F(-0.5f)}},
        {G1::SUBIF, {2, F(1.5f)}, {F(0.5f)}},
        {G1::ADDI, {0x7FFFFFFFu, 1}, {0x80000000u}},
        {G1::MULI, {0x10001u, 0x10000u}, {0x10000u}},
        {G1::MULV3, {F(1), F(2), F(3), F(4), F(5), F(6)}, {F(4), F(10), F(18)}},
        {G1::SUBV2, {F(5), F(7), F(1), F(2)}, {F(4), F(5)}},
        {G1::DIVV3, {F(1), F(6), F(9), F(2), F(3), F(0)}, {F(0.5f), F(2), F(INFINITY)}},
        {G1::DIVF, {F(1), F(0)}, {F(INFINITY)}},
        {G1::MULF, {F(0.1f), F(3)}, {F(0.1f * 3.0f)}},
        {G1::AND, {0xF0F0u, 0xFF00u}, {0xF000u}},
        {G1::OR, {0xF0F0u, 0x0F00u}, {0xFFF0u}},
        {G1::XOR, {0xFFu, 0x0Fu}, {0xF0u}},
        {G1::NOT, {0}, {0xFFFFFFFFu}},
        // The empty slots and codes past the group touch nothing.
        {tScrOp{1, 12}, {1, 2}, {1, 2}},
        {tScrOp{1, 13}, {1, 2}, {1, 2}},
        {tScrOp{1, 54}, {1, 2}, {1, 2}},
    };
    for (const tValueCase& c : cases)
        EXPECT_EQ(Words(Eval(c.op, c.in)), Words(c.out)) << ScrOpName(c.op.group, c.op.op) << " " << int(c.op.op);

    // INC and DEC through a popped address.
    const uint32_t p = Block({41});
    EXPECT_TRUE(Eval(G1::INC, {p}).empty());
    EXPECT_EQ(At(p), 42u);
    Eval(G1::DEC, {p});
    Eval(G1::DEC, {p});
    EXPECT_EQ(At(p), 40u);
}

TEST_F(ScriptValues, ComparisonAndLogic)
{
    const uint32_t tol = F(0.0001f);
    const uint32_t hello = Str("Hello"), shout = Str("hELLO"), a = Str("a"), b = Str("b"), empty = Str("");
    const tValueCase cases[] = {
        {G2::SIMF, {F(1.0f), F(1.00005f)}, {1}},
        {G2::EQF, {F(1.0f), F(1.00005f)}, {0}},
        {G2::SIMS, {hello, shout}, {1}},
        {G2::EQS, {hello, shout}, {0}},
        {G2::NES, {hello, shout}, {1}},
        {G2::GES, {b, a}, {1}},
        {G2::LTS, {empty, a}, {1}},
        {G2::GTS, {a, b}, {0}},
        {G2::EQS, {0, empty}, {1}},   // a null string is the empty string
        {G2::LTS, {0, a}, {1}},
        // SIMV2: x strictly inside the tolerance, y up to it.
        {G2::SIMV2, {tol, 0, 0, 0}, {0}},
        {G2::SIMV2, {0, tol, 0, 0}, {1}},
        {G2::SIMV3, {0, 0, tol, 0, 0, 0}, {1}},
        {G2::NEV3, {F(1), F(2), F(3), F(1), F(2), F(4)}, {1}},
        {G2::EQV3, {F(1), F(2), F(3), F(1), F(2), F(4)}, {0}},
        {G2::EQV2, {F(1), F(2), F(1), F(2)}, {1}},
        {G2::NEF, {F(NAN), F(NAN)}, {1}},
        {G2::EQF, {F(NAN), F(NAN)}, {0}},
        {G2::GEF, {F(NAN), F(0)}, {0}},
        {G2::LTFI, {F(1.5f), 2}, {1}},
        {G2::GTIF, {2, F(1.5f)}, {1}},
        {G2::EQIF, {2, F(2.0f)}, {1}},
        {G2::GEI, {I(-1), 0}, {0}},
        {G2::LEI, {3, 3}, {1}},
        {G2::SIMI, {3, 4}, {0}},
        {G2::LAND, {2, I(-1)}, {1}},
        {G2::LAND, {2, 0}, {0}},
        {G2::LOR, {0, 0}, {0}},
        {G2::LOR, {0, 7}, {1}},
        {G2::LNOT, {5}, {0}},
        {tScrOp{2, 5}, {1, 2}, {1, 2}},
        {tScrOp{2, 32}, {1, 2}, {1, 2}},
        {tScrOp{2, 66}, {1, 2}, {1, 2}},
    };
    for (const tValueCase& c : cases)
        EXPECT_EQ(Words(Eval(c.op, c.in)), Words(c.out)) << ScrOpName(c.op.group, c.op.op) << " " << Words(c.in);
}

TEST_F(ScriptValues, CompoundAssignment)
{
    struct tCase
    {
        tScrOp op;
        std::vector<uint32_t> target;
        std::vector<uint32_t> value;
        std::vector<uint32_t> after;
    };
    const tCase cases[] = {
        {G3::SETI, {1}, {7}, {7}},
        {G3::SETFI, {1}, {3}, {F(3)}},
        {G3::SETIF, {1}, {F(-3.7f)}, {I(-3)}},
        {G3::SETV3, {0, 0, 0}, {F(1), F(2), F(3)}, {F(1), F(2), F(3)}},
        {G3::ADDAIF, {5}, {F(2.9f)}, {7}},
        {G3::ADDAFI, {F(0.5f)}, {2}, {F(2.5f)}},
        {G3::SUBAI, {0x80000000u}, {1}, {0x7FFFFFFFu}},
        {G3::MULAF, {F(1.5f)}, {F(2)}, {F(3)}},
        {G3::DIVAI, {I(-7)}, {2}, {I(-3)}},
        {G3::DIVAIF, {7}, {F(2.9f)}, {3}},
        {G3::DIVAFI, {F(1)}, {4}, {F(0.25f)}},
        {G3::DIVAF, {F(1)}, {F(0)}, {F(INFINITY)}},
        {G3::MODA, {7}, {I(-2)}, {1}},
        {G3::SHLA, {5}, {32}, {5}},
        {G3::SHRA, {I(-8)}, {1}, {I(-4)}},
        {G3::ANDA, {0xF0F0u}, {0xFF00u}, {0xF000u}},
        {G3::XORA, {0xFFu}, {0x0Fu}, {0xF0u}},
        {G3::ORA, {0xF0u}, {0x0Fu}, {0xFFu}},
        {G3::ADDAV2, {F(1), F(2)}, {F(10), F(20)}, {F(11), F(22)}},
        {G3::SUBAV3, {F(5), F(5), F(5)}, {F(1), F(2), F(3)}, {F(4), F(3), F(2)}},
        {G3::MULAV2, {F(2), F(3)}, {F(4), F(5)}, {F(8), F(15)}},
        {G3::DIVAV3, {F(8), F(6), F(1)}, {F(2), F(3), F(4)}, {F(4), F(2), F(0.25f)}},
    };
    for (const tCase& c : cases)
    {
        const uint32_t p = Block(c.target);
        std::vector<uint32_t> words = {p};
        words.insert(words.end(), c.value.begin(), c.value.end());
        EXPECT_TRUE(Eval(c.op, words).empty()) << ScrOpName(c.op.group, c.op.op);
        std::vector<uint32_t> after;
        for (size_t k = 0; k < c.after.size(); ++k)
            after.push_back(At(p, uint32_t(k)));
        EXPECT_EQ(Words(after), Words(c.after)) << ScrOpName(c.op.group, c.op.op);
    }
    // Empty codes pop nothing.
    EXPECT_EQ(Eval(tScrOp{3, 5}, {1, 2}).size(), 2u);
    EXPECT_EQ(Eval(tScrOp{3, 50}, {1, 2}).size(), 2u);
    EXPECT_EQ(Eval(tScrOp{3, 60}, {1, 2}).size(), 2u);
}

TEST_F(ScriptValues, BlockCopiesAreCheckedAndOverlapSafe)
{
    const uint32_t block = Str("abcdefgh");
    EXPECT_TRUE(Eval(G3::SETBLK, {block + 2, block}, 4).empty());
    EXPECT_EQ(Text(block), "ababcdgh");
    // n = 0 copies nothing and still pops both words, whatever they are.
    EXPECT_TRUE(Eval(G3::SETBLK, {0, 0xFCFCFCFCu}, 0).empty());
    // A source or destination that does not hold n bytes fails before anything is copied.
    m_vm->UnloadAll();
    cXscCode code;
    code.op(G0::PUSHK2, block).op(G0::PUSHK2, SCRIPT_ARENA_TOP - 2).op(G3::SETBLK, 4);
    code.op(G0::PUSHK2, SCRIPT_CONST_LOW).op(G0::PUSHK2, block).op(G3::SETBLK, 4);
    code.op(G0::PUSHK2, 0).op(G1::INC);
    code.op(G0::PUSHK2, SCRIPT_CONST_LOW).op(G0::PUSHK2, 5).op(G3::SETI);
    LoadModule([&] {
        cXscModule m;
        m.code = code;
        return m;
    }());
    for (int at = 4; at < code.here(); at += 3)
    {
        EXPECT_TRUE(RaisesEngineError([&] { m_vm->ExecuteFrom(at); })) << at;
        cDebugSystem::EnableMsgStorage(0);
    }
    EXPECT_EQ(Text(block), "ababcdgh");
}

TEST_F(ScriptValues, StringAssignmentOwnsFreshCopies)
{
    const uint32_t start = Live();
    // SETS of null stores " "; onto a null slot it frees nothing.
    const uint32_t slot = Block({0});
    Eval(G3::SETS, {slot, 0});
    EXPECT_EQ(Text(At(slot)), " ");
    EXPECT_EQ(Live(), start + 2);   // the slot's block and its string
    // SETS of the slot's own string: a copy is taken before the old one goes.
    Eval(G3::SETS, {slot, At(slot)});
    EXPECT_EQ(Text(At(slot)), " ");
    EXPECT_EQ(Live(), start + 2);
    // ADDAS builds a new block and frees the old one.
    const uint32_t tail = Str("cd");
    Eval(G3::SETS, {slot, Str("ab")});
    const uint32_t before = At(slot);
    Eval(G3::ADDAS, {slot, tail});
    EXPECT_EQ(Text(At(slot)), "abcd");
    EXPECT_NE(At(slot), before);
    EXPECT_EQ(Live(), start + 4);   // slot block, its string, "cd", the "ab" argument
    // A null slot appends onto the empty string; a null value appends nothing.
    const uint32_t empty = Block({0});
    Eval(G3::ADDAS, {empty, tail});
    EXPECT_EQ(Text(At(empty)), "cd");
    Eval(G3::ADDAS, {empty, 0});
    EXPECT_EQ(Text(At(empty)), "cd");
    // A slot holding a constant: the constant is never freed.
    m_vm->UnloadAll();
    cXscCode code;
    code.op(G0::PUSHK2, slot).op(G0::PUSHSTR, 0).op(G3::SETI).op(G0::PUSHK2, slot).op(G0::PUSHK2, tail);
    code.op(G3::SETS);
    ASSERT_EQ(RunCode(code, {"constant"}), 1);
    EXPECT_EQ(Text(At(slot)), "cd");
    EXPECT_EQ(Text(m_vm->GetString(0)), "constant");
    EXPECT_EQ(LogText().find("Invalid script free"), std::string::npos);
    EXPECT_EQ(ScriptSpace::Get().CheckHeap(), 1);
    // A stale word into a block the script freed: the copy may take that
    // very block, and the bytes still move safely.
    const uint32_t stale = Str("stale text");
    ScriptSpace::Get().Free(stale);
    Eval(G3::SETS, {slot, stale + 1});
    Eval(G3::ADDAS, {slot, stale + 2});
    EXPECT_EQ(ScriptSpace::Get().CheckHeap(), 1);
    // A value word that is no string fails the call.
    EXPECT_TRUE(RaisesEngineError([&] { Eval(G3::SETS, {slot, 0xFCFCFCFCu}); }));
    cDebugSystem::EnableMsgStorage(0);
    EXPECT_TRUE(RaisesEngineError([&] { Eval(G3::ADDAS, {slot, 12}); }));
}

TEST_F(ScriptValues, BuiltInNumbers)
{
    const tValueCase cases[] = {
        {G5::MAXI, {3, 7}, {7}},
        {G5::MAXI, {7, 3}, {7}},
        {G5::MINI, {3, 7}, {3}},
        {G5::MAXFI, {F(2.5f), 2}, {F(2.5f)}},
        {G5::MINFI, {F(2.5f), 2}, {F(2.0f)}},
        {G5::MAXIF, {3, F(2.5f)}, {F(3.0f)}},
        {G5::MINF, {F(-1), F(1)}, {F(-1)}},
        {G5::ABSI, {I(-5)}, {5}},
        {G5::ABSI, {0x80000000u}, {0x80000000u}},
        {G5::ABSF, {F(-1.5f)}, {F(1.5f)}},
        {G5::ABSFI, {I(-5)}, {F(5)}},
        {G5::SQRTI, {16}, {F(4)}},
        {G5::SQRTFI, {9}, {F(3)}},
        {G5::LOGF, {F(0)}, {F(-INFINITY)}},
        {G5::EXPI, {0}, {F(1)}},
        {G5::COSI, {0}, {F(1)}},
        {G5::SINF, {F(0)}, {F(0)}},
        {G5::ATANF, {F(1)}, {F(std::atan(1.0f))}},
        {G5::TANF, {F(0)}, {F(0)}},
        {G5::CLAMPF, {F(5), F(0), F(1)}, {F(1)}},
        {G5::CLAMPF, {F(-5), F(0), F(1)}, {F(0)}},
        {G5::CLAMPF, {F(0.5f), F(0), F(1)}, {F(0.5f)}},
        {tScrOp{5, 30}, {1, 2}, {1, 2}},
        {tScrOp{5, 54}, {1, 2}, {1, 2}},
    };
    for (const tValueCase& c : cases)
        EXPECT_EQ(Words(Eval(c.op, c.in)), Words(c.out)) << ScrOpName(c.op.group, c.op.op) << " " << Words(c.in);
    const std::vector<uint32_t> nan = Eval(G5::SQRTF, {F(-1)});
    ASSERT_EQ(nan.size(), 1u);
    EXPECT_TRUE(std::isnan(BitsFloat(nan[0])));
    // RAND: the classic generator.
    crt_srand(1);
    EXPECT_EQ(Eval(G5::RAND, {}), std::vector<uint32_t>{41});
}

TEST_F(ScriptValues, BuiltInStrings)
{
    const uint32_t s = Str("abcdef");
    struct tCase
    {
        tScrOp op;
        std::vector<uint32_t> in;
        const char* text;
        int inside;   // the offset into s of an address result; -1 for a scope-owned copy
    };
    const tCase cases[] = {
        {G5::LEFT, {s, 10}, "abcdef", -1},
        {G5::LEFT, {s, 2}, "ab", -1},
        {G5::LEFT, {s, I(-1)}, "", -1},
        {G5::LEFT, {0, 3}, "", -1},
        {G5::MID, {s, 1, 3}, "bcd", -1},
        {G5::MID, {s, 4, 10}, "ef", -1},
        {G5::MID, {s, I(-2), 2}, "ab", -1},
        {G5::MID, {s, 6, 2}, "", 6},
        {G5::MID2, {s, 2}, "cdef", 2},
        {G5::MID2, {s, 9}, "", 6},
        {G5::MID2, {s, I(-3)}, "abcdef", 0},
        {G5::RIGHT, {s, 2}, "ef", 4},
        {G5::RIGHT, {s, 10}, "abcdef", 0},
        {G5::RIGHT, {s, I(-1)}, "", 6},
        // "+" on strings: a joined copy owned by the scope; null is empty.
        {G1::ADDS, {s, Str("gh")}, "abcdefgh", -1},
        {G1::ADDS, {0, s}, "abcdef", -1},
        {G1::ADDS, {s, 0}, "abcdef", -1},
        {G1::ADDS, {0, 0}, "", -1},
    };
    for (const tCase& c : cases)
    {
        m_vm->UnloadAll();   // the previous case's scope goes with the old state
        const uint32_t live = Live();
        const std::vector<uint32_t> out = Eval(c.op, c.in);
        const char* name = ScrOpName(c.op.group, c.op.op);
        ASSERT_EQ(out.size(), 1u) << name;
        EXPECT_EQ(Text(out[0]), c.text) << name << " " << Words(c.in);
        cList<tGCLink>* gc = OwnState()->GC();
        if (c.inside >= 0)
        {
            EXPECT_EQ(out[0], s + uint32_t(c.inside)) << name;
            EXPECT_EQ(gc->GetCount(), 0) << name;
            EXPECT_EQ(Live(), live) << name;
        }
        else
        {
            // Owned by the scope: a kind-2 record for the result's word.
            ASSERT_EQ(gc->GetCount(), 1) << name;
            EXPECT_EQ((*gc)[0].m_nKind, SCR_GC_STRING_BLOCK);
            EXPECT_EQ((*gc)[0].m_nAddr, out[0]);
            EXPECT_EQ((*gc)[0].m_nIndex, 0);
            EXPECT_EQ(Live(), live + 1) << name;
        }
    }
    // A null string stays null where the result lies inside the argument.
    EXPECT_EQ(Eval(G5::MID2, {0, 2}), std::vector<uint32_t>{0});
    EXPECT_EQ(Eval(G5::RIGHT, {0, 2}), std::vector<uint32_t>{0});

    const tValueCase numbers[] = {
        {G5::LEN, {s}, {6}},
        {G5::LEN, {0}, {0}},
        {G5::STRIN, {s, Str("cd")}, {2}},
        {G5::STRIN, {s, Str("xy")}, {I(-1)}},
        {G5::STRIN, {0, Str("")}, {0}},
        {G5::ATOI, {Str("  -42xyz")}, {I(-42)}},
        {G5::ATOI, {Str("99999999999")}, {0x7FFFFFFFu}},
        {G5::ATOI, {0}, {0}},
        {G5::ATOF, {Str("2.5e1")}, {F(25.0f)}},
        {G5::ATOF, {0}, {F(0)}},
    };
    for (const tValueCase& c : numbers)
        EXPECT_EQ(Words(Eval(c.op, c.in)), Words(c.out)) << ScrOpName(c.op.group, c.op.op);
    // A word that is no string fails the call.
    EXPECT_TRUE(RaisesEngineError([&] { Eval(G5::LEN, {0xFCFCFCFCu}); }));
}

TEST_F(ScriptValues, CapsChangesHeapStringsInPlaceAndCopiesConstants)
{
    const uint32_t heap = Str("Mixed 1a");
    m_vm->UnloadAll();
    cXscCode code;
    code.op(G0::PUSHK2, heap).op(G5::CAPS).op(G0::PUSHSTR, 0).op(G5::CAPS);
    ASSERT_EQ(RunCode(code, {"shared"}), 1);
    const std::vector<uint32_t> out = Stack();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], heap);
    EXPECT_EQ(Text(heap), "MIXED 1A");
    // The constant every holder shares is left alone; the copy belongs to the scope.
    EXPECT_EQ(Text(m_vm->GetString(0)), "shared");
    EXPECT_NE(out[1], m_vm->GetString(0));
    EXPECT_EQ(Text(out[1]), "SHARED");
    ASSERT_EQ(OwnState()->GC()->GetCount(), 1);
    EXPECT_EQ((*OwnState()->GC())[0].m_nAddr, out[1]);
    EXPECT_EQ((*OwnState()->GC())[0].m_nIndex, 1);
}

TEST_F(ScriptValues, AllocGivesZeroFilledScopeBlocks)
{
    for (uint32_t n : {5u, 0u, I(-3)})
    {
        const std::vector<uint32_t> out = Eval(G5::ALLOC, {n});
        ASSERT_EQ(out.size(), 1u);
        const uint32_t size = int32_t(n) < 0 ? 1u : n + 1u;
        EXPECT_GE(ScriptSpace::Get().BlockSize(out[0]), size);
        for (uint32_t k = 0; k < size; ++k)
            EXPECT_EQ(ScriptSpace::Get().Base()[out[0] + k], 0) << n;
        ASSERT_EQ(OwnState()->GC()->GetCount(), 1);
        EXPECT_EQ((*OwnState()->GC())[0].m_nKind, SCR_GC_STRING_BLOCK);
    }
}

// Each integer division form with a zero divisor and with INT_MIN / -1
// fails the call, pushes nothing, leaves its target as it was, and the next
// call runs normally.
TEST_F(ScriptValues, IntegerDivisionFaultsFailTheCall)
{
    cXscModule m;
    cXscCode& c = m.code;
    c.label("divi").op(G0::NOP).op(G0::BLKIN).op(G4::LDLI, 0).op(G4::LDLI, 1).op(G1::DIVI).op(G0::RETV, 0);
    c.label("mod").op(G0::NOP).op(G0::BLKIN).op(G4::LDLI, 0).op(G4::LDLI, 1).op(G1::MOD).op(G0::RETV, 0);
    for (tScrOp op : {G3::DIVAI, G3::MODA, G3::DIVAIF})
    {
        c.label(ScrOpName(op.group, op.op)).op(G0::NOP).op(G4::LDLI, 0).op(G4::LDLI, 1).op(op);
        c.op(G0::POPJMP);
    }
    const uint32_t ii[] = {SCR_TYPE_INT, SCR_TYPE_INT};
    m.globals = {Global("divi", c.at("divi"), SCR_TYPE_INT, {ii[0], ii[1]}),
                 Global("mod", c.at("mod"), SCR_TYPE_INT, {ii[0], ii[1]}),
                 Global("DIVAI", c.at("DIVAI"), SCR_TYPE_VOID, {ii[0], ii[1]}),
                 Global("MODA", c.at("MODA"), SCR_TYPE_VOID, {ii[0], ii[1]}),
                 Global("DIVAIF", c.at("DIVAIF"), SCR_TYPE_VOID, {SCR_TYPE_INT, SCR_TYPE_FLOAT})};
    LoadModule(m);
    cState* own = OwnState();
    const int top = D().GetTop();
    for (int32_t a : {7, INT_MIN})
    {
        const int32_t b = a == INT_MIN ? -1 : 0;
        for (const char* name : {"divi", "mod"})
        {
            EXPECT_TRUE(RaisesEngineError([&] { m_vm->Execute(name, a, b); })) << name << " " << a;
            cDebugSystem::EnableMsgStorage(0);
            EXPECT_TRUE(Idle(own));
            EXPECT_EQ(D().GetTop(), top);
        }
        for (const char* name : {"DIVAI", "MODA", "DIVAIF"})
        {
            const uint32_t p = Block({uint32_t(a)});
            const bool toFloat = name[4] == 'I' && name[5] == 'F';
            EXPECT_TRUE(RaisesEngineError([&] {
                if (toFloat)
                    m_vm->Execute(name, p, b == 0 ? 0.5f : -1.0f);
                else
                    m_vm->Execute(name, p, b);
            })) << name << " " << a;
            cDebugSystem::EnableMsgStorage(0);
            EXPECT_EQ(At(p), uint32_t(a)) << name;
            EXPECT_TRUE(Idle(own));
            EXPECT_EQ(D().GetTop(), top);
        }
    }
    EXPECT_NE(LogText().find("Script integer division by zero"), std::string::npos);
    ASSERT_EQ(m_vm->Execute("divi", -7, 2), 1);
    EXPECT_EQ(m_vm->ReturnInt(), -3);
    ASSERT_EQ(m_vm->Execute("mod", INT_MIN, 3), 1);
    EXPECT_EQ(m_vm->ReturnInt(), INT_MIN % 3);
    const uint32_t p = Block({7});
    ASSERT_EQ(m_vm->Execute("DIVAIF", p, 2.9f), 1);
    EXPECT_EQ(At(p), 3u);
}

// The golden programs (the compiler's code for small functions): a
// recursive global function through the call sequence the code generator
// emits, a float loop, native static and member calls in a loop and string
// appends; each leaves its result and the machine as it was.
TEST_F(ScriptValues, GoldenProgramsRunToTheirResults)
{
    cXscModule m;
    cXscCode& c = m.code;
    ScrFibProgram(c, "fib");
    ScrFloatsProgram(c, "floats");
    ScrStaticsProgram(c, "statics", STATIC_RECORD);
    ScrMembersProgram(c, "members", CORE_TEST, FN_HALF);
    ScrStringsProgram(c, "strings", 0, 1);
    // The frame is argSize / 4 + 1 words.
    const auto global = [&](const char* name, uint32_t ret, std::vector<uint32_t> params, int frameWords) {
        tXscFunction f = Global(name, c.at(name), ret, std::move(params));
        f.argSize = (frameWords - 1) * 4;
        return f;
    };
    m.globals = {global("fib", SCR_TYPE_INT, {SCR_TYPE_INT}, 1),
                 global("floats", SCR_TYPE_FLOAT, {SCR_TYPE_INT}, 3),
                 global("statics", SCR_TYPE_INT, {SCR_TYPE_INT}, 2),
                 global("members", SCR_TYPE_FLOAT, {SCR_TYPE_INT, SCR_TYPE_INT}, 4),
                 global("strings", SCR_TYPE_INT, {SCR_TYPE_INT}, 3)};
    m.strings = {"", "abc"};
    LoadModule(m);
    cState* own = OwnState();
    const uint32_t live = Live();
    const auto idle = [&](const char* name) {
        EXPECT_TRUE(Idle(own)) << name;
        EXPECT_EQ(D().GetTop(), -1) << name;
        EXPECT_EQ(C().GetTop(), -1) << name;
        EXPECT_EQ(Live(), live) << name;
    };

    ASSERT_EQ(m_vm->CallScriptGlobal(m_vm->GetFunctionIndex("fib"), 20), 1);
    EXPECT_EQ(m_vm->ReturnInt(), 6765);
    idle("fib");

    ASSERT_EQ(m_vm->Execute("floats", 5), 1);
    float x = 0.0f;
    for (int i = 0; i < 5; ++i)
        x = x * 1.0001f + 0.5f;
    EXPECT_EQ(m_vm->ReturnFloat(), x);
    idle("floats");

    ASSERT_EQ(m_vm->Execute("statics", 3), 1);
    EXPECT_EQ(m_vm->ReturnInt(), 3);
    EXPECT_EQ(g_vmRecord, (std::vector<int>{0, 1, 2}));
    idle("statics");

    cTestBase object;
    ASSERT_EQ(m_vm->Execute("members", 4, object.GetViewAddr()), 1);
    EXPECT_EQ(m_vm->ReturnFloat(), 1.0f / 16);
    idle("members");

    ASSERT_EQ(m_vm->Execute("strings", 3), 1);
    EXPECT_EQ(m_vm->ReturnInt(), 9);
    idle("strings");
    // None of them runs its loop for 0.
    ASSERT_EQ(m_vm->Execute("strings", 0), 1);
    EXPECT_EQ(m_vm->ReturnInt(), 0);
    ASSERT_EQ(m_vm->Execute("statics", 0), 1);
    EXPECT_EQ(g_vmRecord.size(), 3u);
}

// A loop of float arithmetic, string appends and LEFT/MID/ALLOC
// temporaries: the values come out right and every block the loop's
// scopes owned is gone after BLKOUT.
TEST_F(ScriptValues, LoopTemporariesAreFreedAtBlockEnd)
{
    cXscModule m;
    cXscCode& c = m.code;
    // Locals: 0 float x, 1 int total, 2 int i, 3 string s (above the words
    // the results are moved to).
    c.label("mix").op(G0::NOP).op(G0::BLKIN).op(G0::NEWSL, 3);
    c.op(G4::ADRL, 0).op(G0::PUSHK2, F(1.0f)).op(G3::SETF);
    c.op(G4::ADRL, 2).op(G0::PUSHK2, 0).op(G3::SETI);
    c.op(G4::ADRL, 1).op(G0::PUSHK2, 0).op(G3::SETI);
    c.label("loop").op(G4::LDLI, 2).op(G0::PUSHK2, 10).op(G2::LTI).op(G0::JZ, "end").op(G0::BLKIN);
    c.op(G4::ADRL, 0).op(G4::LDLF, 0).op(G0::PUSHK2, F(2.0f)).op(G1::MULF).op(G0::PUSHK2, F(0.5f));
    c.op(G1::ADDF).op(G3::SETF);
    c.op(G4::ADRL, 3).op(G0::PUSHSTR, 0).op(G3::ADDAS);
    c.op(G4::ADRL, 1).op(G4::LDLS, 3).op(G0::PUSHK2, 3).op(G5::LEFT).op(G5::LEN);
    c.op(G4::LDLS, 3).op(G0::PUSHK2, 1).op(G0::PUSHK2, 2).op(G5::MID).op(G5::LEN).op(G1::ADDI);
    c.op(G0::PUSHK2, 8).op(G5::ALLOC).op(G5::LEN).op(G1::ADDI).op(G3::ADDAI);
    c.op(G4::ADRL, 2).op(G1::INC).op(G0::BLKOUT).op(G0::JMP, "loop");
    c.label("end").op(G4::LDLF, 0).op(G4::LDLS, 3).op(G5::LEN).op(G4::LDLI, 1).op(G0::RETV, 0);
    tXscFunction mix = Global("mix", c.at("mix"), SCR_TYPE_VECT3, {});
    mix.argSize = 16;   // five frame words
    m.globals = {mix};
    m.strings = {"ab"};
    LoadModule(m);
    const uint32_t live = Live();
    ASSERT_EQ(m_vm->Execute("mix"), 1) << LogText();
    const uint32_t* r = m_vm->GetReturnValue();
    EXPECT_EQ(BitsFloat(r[0]), 1535.5f);   // x := 2x + 0.5 ten times from 1
    EXPECT_EQ(r[1], 21u);                  // " " and ten "ab"
    EXPECT_EQ(r[2], 50u);                  // ten times 3 + 2 + 0
    EXPECT_EQ(Live(), live);
    EXPECT_EQ(OwnState()->GC()->GetCount(), 0);
    EXPECT_EQ(ScriptSpace::Get().CheckHeap(), 1);
}
