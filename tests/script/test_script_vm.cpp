// The script machine's loop and its control instructions: how a run starts,
// ends, skips and logs; returns, frames and the returns between states; the
// trace and format statements and the word formatter.
#include "script/script_format.h"
#include "test_script_vm.h"

using ScriptMachine = cVMTest;

TEST_F(ScriptMachine, TheLoopEndsRunsOffAndSkips)
{
    cXscCode code;
    code.raw(0, 82).raw(7, 3, 99).op(G0::PUSHK2, 1).raw(1, 200).raw(4, 200).op(G0::PUSHK2, 2);
    ASSERT_EQ(RunCode(code), 1);
    // Group 0 code 82 is logged once with its position and the run goes on;
    // group 7 and codes past a group's handlers change nothing.
    EXPECT_EQ(CountOf(LogText(), "Unimplemented instruction IP: 4\n"), 1);
    EXPECT_EQ(CountOf(LogText(), "Unimplemented instruction"), 1);
    ASSERT_EQ(D().GetTop(), 1);
    EXPECT_EQ(D().Peek(0), 2u);
    EXPECT_EQ(D().Peek(1), 1u);
    EXPECT_EQ(OwnState()->m_nIP, m_vm->GetCodeLen());   // ran off the end

    // Nothing to run: a start at or past the end, or no code at all.
    OwnState()->m_nIP = 1234;
    EXPECT_EQ(m_vm->ExecuteFrom(m_vm->GetCodeLen()), 1);
    EXPECT_EQ(m_vm->ExecuteFrom(-1), 1);
    EXPECT_EQ(OwnState()->m_nIP, 1234);
    m_vm->UnloadAll();
    EXPECT_EQ(m_vm->ExecuteFrom(0), 1);
}

TEST_F(ScriptMachine, JumpsPopTheirConditionEitherWay)
{
    struct tCase
    {
        tScrOp jump;
        uint32_t condition;
        bool jumps;
    };
    const tCase cases[] = {{G0::JZ, 0, true}, {G0::JZ, 3, false}, {G0::JNZ, 3, true}, {G0::JNZ, 0, false}};
    for (const tCase& c : cases)
    {
        m_vm->UnloadAll();
        cXscCode code;
        code.op(G0::PUSHK2, c.condition).op(c.jump, "over").op(G0::PUSHK2, 5).label("over").op(G0::NOP);
        ASSERT_EQ(RunCode(code), 1);
        EXPECT_EQ(D().GetTop(), c.jumps ? -1 : 0) << c.condition;
    }
}

TEST_F(ScriptMachine, ReturnsWithAndWithoutResultWords)
{
    // No result words above the block mark: only the mark and w words
    // leave the call stack; the position does not change.
    cXscCode code;
    code.op(G0::RETV, 1).op(G0::PUSHK2, 77).label("back").op(G0::NOP);
    cXscModule m;
    m.code = code;
    LoadModule(m);
    for (uint32_t w : {10u, 11u, 12u})
        D().Push(w);
    for (uint32_t w : {100u, 200u, 300u, 400u, 2u})   // ..., dropped word, record count, mark
        C().Push(w);
    ASSERT_EQ(m_vm->ExecuteFrom(4), 1);
    EXPECT_EQ(C().GetTop(), 1);
    EXPECT_EQ(D().GetTop(), 3);
    EXPECT_EQ(D().Peek(0), 77u);

    // Two result words: they move down to the frame's start, whose new end
    // goes back on the call stack, and the run goes on after the call.
    m_vm->UnloadAll();
    code = cXscCode();
    code.op(G0::RETV, 0).op(G0::PUSHK2, 77).label("back").op(G0::NOP);
    m.code = code;
    LoadModule(m);
    for (uint32_t w : {10u, 11u, 12u, 13u, 14u, 15u})
        D().Push(w);
    C().Push(1);                                    // the frame's start f
    C().Push(uint32_t(code.at("back") - 1));        // return position
    C().Push(9);                                    // record count of the block
    C().Push(3);                                    // the block's mark m
    ASSERT_EQ(m_vm->ExecuteFrom(4), 1);
    EXPECT_EQ(D().Word(2), 14u);
    EXPECT_EQ(D().Word(3), 15u);
    EXPECT_EQ(D().GetTop(), 5);                     // 77 was never pushed
    ASSERT_EQ(C().GetTop(), 0);
    EXPECT_EQ(C().Peek(0), 3u);                     // f + n

    // RET: w words dropped, then the return position.
    m_vm->UnloadAll();
    cXscCode ret;
    ret.op(G0::RET, 2).op(G0::PUSHK2, 77).label("back").op(G0::NOP);
    m.code = ret;
    LoadModule(m);
    C().Push(uint32_t(ret.at("back") - 1));
    C().Push(1);
    C().Push(2);
    ASSERT_EQ(m_vm->ExecuteFrom(4), 1);
    EXPECT_EQ(C().GetTop(), -1);
    EXPECT_EQ(D().GetTop(), -1);
}

TEST_F(ScriptMachine, FramesAndBlocksKeepTheirMarks)
{
    // FRAME 5 after ENTER with top 9 and two argument words.
    cXscCode code;
    code.op(G0::ENTER).op(G0::PUSHK2, 1).op(G0::PUSHK2, 2).op(G0::FRAME, 5);
    cXscModule m;
    m.code = code;
    LoadModule(m);
    for (int i = 0; i < 10; ++i)
        D().Push(uint32_t(i));
    ASSERT_EQ(m_vm->ExecuteFrom(4), 1);
    EXPECT_EQ(OwnState()->m_nFP, D().AddrOf(10));
    EXPECT_EQ(D().GetTop(), 14);
    ASSERT_EQ(C().GetTop(), 2);
    EXPECT_EQ(C().Peek(0), 9u);
    EXPECT_EQ(C().Peek(1), 0u);                     // no records
    EXPECT_EQ(C().Peek(2), D().AddrOf(0));          // the frame pointer before

    // A block releases the strings declared in it, LEAVE the frame's.
    m_vm->UnloadAll();
    const uint32_t live = ScriptSpace::Get().Heap().LiveBlocks();
    cXscCode blocks;
    blocks.op(G0::ENTER).op(G0::NEWSL, 0).op(G0::BLKIN).op(G0::NEWSL, 1).op(G0::PUSHK2, 5).op(G0::BLKOUT);
    blocks.op(G0::JMP, "end").label("leave").op(G0::LEAVE).label("end").op(G0::NOP);
    m.code = blocks;
    LoadModule(m);
    D().Push(0);
    D().Push(0);
    ASSERT_EQ(m_vm->ExecuteFrom(4), 1);
    EXPECT_EQ(OwnState()->GC()->GetCount(), 1);
    EXPECT_EQ(D().GetTop(), 1);
    EXPECT_EQ(Text(D().Word(0)), " ");
    EXPECT_EQ(D().Word(1), 0u);                     // released with the block
    EXPECT_EQ(ScriptSpace::Get().Heap().LiveBlocks(), live + 1);
    ASSERT_EQ(m_vm->ExecuteFrom(blocks.at("leave")), 1);
    EXPECT_EQ(OwnState()->GC()->GetCount(), 0);
    EXPECT_EQ(D().Word(0), 0u);
    EXPECT_EQ(D().GetTop(), 1);
    EXPECT_EQ(C().GetTop(), -1);
    EXPECT_EQ(ScriptSpace::Get().Heap().LiveBlocks(), live);
}

TEST_F(ScriptMachine, ReleaseScopeCountsFromZeroAndNeverGrowsTheList)
{
    cState* state = OwnState();
    cVMStack& memory = state->Memory();
    for (int i = 0; i < 3; ++i)
    {
        memory.Push(ScriptSpace::Get().NewString("abc", 3));
        state->AddGCLink(memory.AddrOf(i), nullptr, i, SCR_GC_STRING_WORD);
    }
    m_vm->ReleaseScope(7, state);                   // past the list: nothing
    EXPECT_EQ(state->GC()->GetCount(), 3);
    m_vm->ReleaseScope(-5, state);
    EXPECT_EQ(state->GC()->GetCount(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(memory.Word(i), 0u);
    EXPECT_EQ(ScriptSpace::Get().Heap().LiveBlocks(), 0u);
}

TEST_F(ScriptMachine, ReturnsBetweenStates)
{
    cXscModule m;
    m.code.op(G0::PUSHK2, 42);
    LoadModule(m);
    const int length = m_vm->GetCodeLen();
    cState* other = cState::GetState(0, 128, 64, 4, 1);

    // SRETSTOP (position 1): the pushed state comes back one past where it
    // was, and the run ends.
    other->m_nIP = 10;
    m_vm->GetStateStack()->Push(other);
    cState* own = OwnState();
    EXPECT_EQ(m_vm->ExecuteFrom(1), 1);
    EXPECT_EQ(OwnState(), other);
    EXPECT_EQ(other->m_nIP, 11);
    EXPECT_EQ(m_vm->GetStateStack()->GetTop(), -1);

    // SRET (position 3) into a state whose position is 1 ends the run there.
    m_vm->SetCurrentState(own);
    other->m_nIP = 1;
    m_vm->GetStateStack()->Push(other);
    EXPECT_EQ(m_vm->ExecuteFrom(3), 1);
    EXPECT_EQ(OwnState(), other);
    EXPECT_GT(other->m_nIP, length);
    EXPECT_EQ(other->Memory().GetTop(), -1);

    // Any other position: the state goes on after it.
    m_vm->SetCurrentState(own);
    other->m_nIP = 3;
    m_vm->GetStateStack()->Push(other);
    EXPECT_EQ(m_vm->ExecuteFrom(3), 1);
    ASSERT_EQ(other->Memory().GetTop(), 0);
    EXPECT_EQ(other->Memory().Peek(0), 42u);

    // Without an interrupted state, the run fails.
    m_vm->SetCurrentState(own);
    EXPECT_TRUE(RaisesEngineError([&] { m_vm->ExecuteFrom(3); }));
    EXPECT_NE(LogText().find("none is waiting"), std::string::npos);
    m_vm->SetCurrentState(own);
    other->Destroy();
}

TEST_F(ScriptMachine, SmallMovesBetweenTheStacks)
{
    cXscCode code;
    code.op(G0::PUSHK2, 7).op(G0::VTOC).op(G0::CTOV).op(G0::POPT).op(G0::PUSHLF).op(G0::PUSHOF);
    code.op(G0::SETOFL, 3).op(G0::ADDOF, 2).op(G0::PUSHRET).op(G0::PUSHK2, FloatBits(-1.5f)).op(G0::FTOD);
    ASSERT_EQ(RunCode(code), 1);
    const uint32_t start = D().AddrOf(0);
    // 7 copied to C and back; POPT took the copy.
    ASSERT_EQ(D().GetTop(), 2);
    const double minus = -1.5;
    uint64_t bits;
    memcpy(&bits, &minus, sizeof(bits));
    EXPECT_EQ(D().Peek(1), uint32_t(bits));          // low half first
    EXPECT_EQ(D().Peek(0), uint32_t(bits >> 32));
    EXPECT_EQ(D().Peek(2), 7u);
    EXPECT_EQ(OwnState()->m_nBP, start + 20u);            // FP + 3 words, then + 2
    ASSERT_EQ(C().GetTop(), 3);
    EXPECT_EQ(C().Peek(0), 13u);                     // PUSHRET at 12
    EXPECT_EQ(C().Peek(1), start);                   // PUSHOF
    EXPECT_EQ(C().Peek(2), start);                   // PUSHLF
    EXPECT_EQ(C().Peek(3), 7u);                      // VTOC
}

TEST_F(ScriptMachine, ClearedReferencesKeepTheirSecondWord)
{
    cXscCode code;
    code.op(G0::PUSHK2, 0).op(G0::CLRREFL).op(G0::PUSHK2, 3).op(G0::PUSHK2, 0x10u).op(G0::PUSHK2, 4);
    code.op(G4::ADRL, 3).op(G0::REFID);
    cXscModule m;
    m.code = code;
    LoadModule(m);
    for (uint32_t w : {11u, 22u, 33u})
        D().Push(w);
    ASSERT_EQ(m_vm->ExecuteFrom(4), 1);
    EXPECT_EQ(D().Word(0), 0u);
    EXPECT_EQ(D().Word(1), 22u);
    EXPECT_EQ(D().Word(2), 0xFFFFFFFFu);
    ASSERT_EQ(OwnState()->GC()->GetCount(), 1);
    EXPECT_EQ((*OwnState()->GC())[0].m_nKind, SCR_GC_REFERENCE);
    EXPECT_EQ((*OwnState()->GC())[0].m_nIndex, 2);
    // REFID of the reference at D[3]: its third word D[5].
    EXPECT_EQ(D().Peek(0), 4u);
}

TEST_F(ScriptMachine, TraceWritesOnlyWhenTheHostAsks)
{
    cXscCode code;
    code.op(G0::PUSHSTR, 0).op(G0::PUSHK2, 5).op(G0::PUSHK2, FloatBits(0.5f)).op(G0::FTOD).op(G0::TRACE, 4);
    for (int trace : {0, 1})
    {
        m_vm->UnloadAll();
        cVMachine::m_traceScript = trace;
        ASSERT_EQ(RunCode(code, {"x=%d f=%.2f"}), 1);
        EXPECT_EQ(D().GetTop(), -1);                 // every value popped
        EXPECT_EQ(CountOf(LogText(), "x=5 f=0.50"), trace);
    }
    // More than 8 values: popped, nothing written.
    m_vm->UnloadAll();
    cXscCode many;
    many.op(G0::PUSHSTR, 0);
    for (int i = 0; i < 9; ++i)
        many.op(G0::PUSHK2, 1);
    many.op(G0::TRACE, 10);
    ASSERT_EQ(RunCode(many, {"many %d"}), 1);
    EXPECT_EQ(D().GetTop(), -1);
    EXPECT_EQ(CountOf(LogText(), "many"), 0);
}

TEST_F(ScriptMachine, FormatWritesOnlyIntoHeapStringsAndAtMostTheirLength)
{
    cXscCode code;
    code.op(G0::PUSHSTR, 0).op(G0::PUSHK2, 123).op(G0::PUSHK2, 456789).op(G0::SPRINTF, 4);
    cXscModule m;
    m.code = code;
    m.strings = {"%d-%d", "     "};
    LoadModule(m);
    ScriptSpace& space = ScriptSpace::Get();
    const uint32_t five = space.NewString("     ", 5);
    D().Push(five);
    ASSERT_EQ(m_vm->ExecuteFrom(4), 1);
    EXPECT_EQ(Text(five), "123-4");
    EXPECT_EQ(D().GetTop(), -1);

    // A constant is refused: logged, unchanged.
    const uint32_t constant = m_vm->GetString(1);
    D().Push(constant);
    ASSERT_EQ(m_vm->ExecuteFrom(4), 1);
    EXPECT_EQ(Text(constant), "     ");
    EXPECT_EQ(CountOf(LogText(), "refused: not a string of the script heap"), 1);
    // So is a word inside a heap string.
    D().Push(five + 1);
    ASSERT_EQ(m_vm->ExecuteFrom(4), 1);
    EXPECT_EQ(CountOf(LogText(), "refused"), 2);
    EXPECT_EQ(D().GetTop(), -1);
}

TEST_F(ScriptMachine, TheWordFormatter)
{
    ScriptSpace& space = ScriptSpace::Get();
    const uint32_t text = space.NewString("abc", 3);
    const double half = 0.5, big = 12345.678;
    uint64_t h, b;
    memcpy(&h, &half, 8);
    memcpy(&b, &big, 8);
    struct tCase
    {
        const char* format;
        std::vector<uint32_t> words;
        const char* out;
    };
    const tCase cases[] = {
        {"%d|%5i|%-4u|%x|%X|%c", {uint32_t(-7), 42, 3, 255, 255, 'Q'}, "-7|   42|3   |ff|FF|Q"},
        {"%05d %+d", {42, 5}, "00042 +5"},
        {"%*d|%-*d|", {5, 42, uint32_t(-4), 7}, "   42|7   |"},
        {"%.*f", {2, uint32_t(h), uint32_t(h >> 32)}, "0.50"},
        {"%f %e %G", {uint32_t(h), uint32_t(h >> 32), uint32_t(b), uint32_t(b >> 32), uint32_t(h), uint32_t(h >> 32)},
         "0.500000 1.234568e+04 0.5"},
        {"[%s] [%s] [%s] [%.2s]", {text, 0, 0xFCFCFCFCu, text}, "[abc] [(null)] [(invalid)] [ab]"},
        {"%hd %ld %hhu", {1, 2, 3}, "1 2 3"},
        {"100%% %n %q %", {}, "100% %n %q %"},
        {"%d and %d", {1}, "1 and "},
        {"%f", {uint32_t(h)}, ""},
        {"%*d", {}, ""},
        {"plain", {9, 9}, "plain"},
    };
    for (const tCase& c : cases)
    {
        char out[128];
        // Exactly the words given: a read past them is a sanitizer report.
        std::vector<uint32_t> words = c.words;
        const int n = ScrFormatWords(out, sizeof(out), c.format, words.data(), int(words.size()));
        EXPECT_EQ(std::string(out), c.out) << c.format;
        EXPECT_EQ(n, int(strlen(c.out))) << c.format;
    }
    // Bounded by the output and by the widest field.
    char small[4];
    EXPECT_EQ(ScrFormatWords(small, sizeof(small), "abcdef", nullptr, 0), 3);
    EXPECT_STREQ(small, "abc");
    std::vector<char> wide(4096);
    const uint32_t one = 1;
    EXPECT_EQ(ScrFormatWords(wide.data(), int(wide.size()), "%999999d", &one, 1), 1024);
    EXPECT_EQ(ScrFormatWords(small, 0, "abc", nullptr, 0), 0);

    // The host's formatter is bounded and terminated.
    char host[6];
    EXPECT_EQ(cVMachine::SPrintF(host, sizeof(host), "%d-%s", 12, "abcdef"), 9);
    EXPECT_STREQ(host, "12-ab");
    EXPECT_EQ(cVMachine::SPrintF(nullptr, 4, "x"), -1);
}

TEST_F(ScriptMachine, BreakpointsLogAndGoOnWithoutADebugger)
{
    cXscCode code;
    code.op(G0::BREAK).op(G0::PUSHK2, 1);
    ASSERT_EQ(RunCode(code), 1);
    EXPECT_EQ(CountOf(LogText(), "Script breakpoint at IP: 4\n"), 1);
    EXPECT_EQ(D().GetTop(), 0);
}

// The loop runs some pairs and triples of instructions as one step (a
// constant or a local pushed and then used, a compare and the jump on it, a
// local's address and its increment). Each gives what its instructions give
// one by one, with the instruction budget off (fused steps) and on (every
// instruction counted alone), and a jump to the second instruction of a
// pair runs that instruction alone.
TEST_F(ScriptMachine, FusedStepsComputeWhatTheirInstructionsDo)
{
    struct tCase
    {
        tScrOp op;
        uint32_t a, b;
        uint32_t expected;
    };
    const float x = 1.5f, y = -0.25f;
    const uint32_t fx = FloatBits(x), fy = FloatBits(y);
    const tCase cases[] = {
        {G1::ADDI, 7, uint32_t(-9), uint32_t(-2)},
        {G1::SUBI, 7, 9, uint32_t(-2)},
        {G1::MULI, uint32_t(-3), 5, uint32_t(-15)},
        {G1::ADDF, fx, fy, FloatBits(x + y)},
        {G1::SUBF, fx, fy, FloatBits(x - y)},
        {G1::MULF, fx, fy, FloatBits(x * y)},
        {G1::DIVF, fx, fy, FloatBits(x / y)},
        {G2::LTI, uint32_t(-1), 0, 1},
        {G2::GTI, uint32_t(-1), 0, 0},
        {G2::LEI, 3, 3, 1},
        {G2::GEI, 2, 3, 0},
        {G2::EQI, 4, 4, 1},
        {G2::NEI, 4, 4, 0},
        {G2::LTF, fy, fx, 1},
        {G2::GTF, fy, fx, 0},
        {G2::LEF, fx, fx, 1},
        {G2::GEF, fy, fx, 0},
        {G2::EQF, fx, fx, 1},
        {G2::NEF, fx, fy, 1},
    };
    for (const int64_t budget : {int64_t(0), int64_t(100000)})
        for (const tCase& c : cases)
        {
            const bool compare = c.op.group == 2;
            m_vm->UnloadAll();
            cXscCode code;
            // Word 0: two constants, the second fused with the operation.
            code.op(G0::PUSHK2, c.a).op(G0::PUSHK2, c.b).op(c.op);
            // Word 1: the same through a jump to the operation of such a pair.
            code.op(G0::PUSHK2, c.a).op(G0::PUSHK2, c.b).op(G0::JMP, "alone").op(G0::PUSHK2, 999);
            code.label("alone").op(c.op);
            // Word 2: a compare fused with its jump (0 or 1 pushed after it),
            // an operation alone otherwise.
            code.op(G0::PUSHK2, c.a).op(G0::PUSHK2, c.b).op(G0::NOP).op(c.op);
            if (compare)
            {
                code.op(G0::JZ, "false").op(G0::PUSHK2, 1).op(G0::JMP, "jnz").label("false").op(G0::PUSHK2, 0);
                // Word 3: the same on JNZ.
                code.label("jnz").op(G0::PUSHK2, c.a).op(G0::PUSHK2, c.b).op(G0::NOP).op(c.op);
                code.op(G0::JNZ, "true").op(G0::PUSHK2, 0).op(G0::JMP, "frame").label("true").op(G0::PUSHK2, 1);
            }
            else
            {
                code.op(G0::PUSHK2, c.expected);
            }
            // A frame of two words (a, b) above words 0 to 3 (words 4, 5):
            // a local and a constant fused with the operation (word 6); local
            // a incremented through its address, then less local b (word 7).
            code.label("frame").op(G0::ENTER).op(G0::PUSHK2, c.a).op(G0::PUSHK2, c.b).op(G0::FRAME, 2);
            code.op(G4::LDLI, 0).op(G0::PUSHK2, c.b).op(c.op);
            code.op(G4::ADRL, 0).op(G1::INC).op(G4::LDLI, 0).op(G4::LDLI, 1).op(G1::SUBI);
            cVMachine::SetInstructionBudget(budget);
            const int ran = RunCode(code);
            cVMachine::SetInstructionBudget(0);
            ASSERT_EQ(ran, 1);
            ASSERT_EQ(D().GetTop(), 7) << c.op.group << "/" << int(c.op.op) << " budget " << budget;
            for (int word : {0, 1, 2, 3, 6})
                EXPECT_EQ(D().Word(word), c.expected)
                    << c.op.group << "/" << int(c.op.op) << " word " << word << " budget " << budget;
            EXPECT_EQ(D().Word(4), c.a + 1u);
            EXPECT_EQ(D().Word(5), c.b);
            EXPECT_EQ(D().Word(7), c.a + 1u - c.b);
        }
}
