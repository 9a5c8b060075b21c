// Script word stacks (checked) and the state stack.
#include <vector>

#include "core/memory.h"
#include "script/vm_stack.h"
#include "test_script_support.h"

using ScriptStacks = cScriptTest;

TEST_F(ScriptStacks, WordStacksHoldTheirWordsInTheHostOrInASlotRun)
{
    cVMStack host(64, nullptr);
    EXPECT_EQ(host.GetAddr(), 0u);
    EXPECT_NE(host.GetData(), nullptr);
    EXPECT_EQ(host.GetCapacity(), 64);
    EXPECT_EQ(host.GetTop(), -1);
    EXPECT_EQ(host.Word(63), 0u);

    // 128 words of 4 bytes make a run of 512 bytes, which is why start + 512 below is the first
    // address past this stack.
    cVMStack arena(128, nullptr, cVMStack::STORE_OBJECT);
    const uint32_t start = arena.GetAddr();
    EXPECT_EQ(start, uint32_t{SCRIPT_SLOT_LOW});        // the first free slot of a fresh arena
    EXPECT_EQ(Space().SlotWords(start), 128u);
    // The top starts at -1, so these land in words 0 and 1, at start and start + 4.
    arena.Push(7);
    arena.Push(8);
    EXPECT_EQ(Space().Read32(start + 4), 8u);          // scripts see the same words
    // This fills word 2 while the top is still 1: Word reads by index whatever the top is, but
    // Peek counts down from the top, so Peek(0) remains 8.
    Space().Write32(start + 8, 9);
    EXPECT_EQ(arena.Word(2), 9u);
    EXPECT_EQ(arena.Peek(0), 8u);
    EXPECT_EQ(arena.Peek(1), 7u);
    // AddrOf accepts an index equal to the capacity, as an end position, while IndexOf answers -1
    // for that same address because no word lives there.
    EXPECT_EQ(arena.AddrOf(128), start + 512);
    EXPECT_EQ(arena.IndexOf(start + 12), 3);
    EXPECT_EQ(arena.IndexOf(start + 13), -1);
    EXPECT_EQ(arena.IndexOf(start + 512), -1);
    EXPECT_EQ(arena.IndexOf(start - 4), -1);
    // Raising the top uncovers the 9 written through the script space, so it is popped before the
    // 8.
    arena.SetTop(2);                                   // reserves without touching
    EXPECT_EQ(arena.Pop(), 9u);
    EXPECT_EQ(arena.Pop(), 8u);
    // Emptying the stack moves only the top; the old words keep their values.
    arena.SetTop(-1);
    EXPECT_EQ(arena.Word(0), 7u);

    cVMStack machine(128, nullptr, cVMStack::STORE_MACHINE);
    EXPECT_GE(machine.GetAddr(), uint32_t{SCRIPT_SLOT_TOP - SCRIPT_MACHINE_SLOTS * SCRIPT_SLOT_BYTES});

    // With a capacity of 0 no slot is taken even for STORE_OBJECT, so the address stays 0 as for a
    // host stack.
    cVMStack none(0, nullptr, cVMStack::STORE_OBJECT);
    EXPECT_EQ(none.GetData(), nullptr);
    EXPECT_EQ(none.GetAddr(), 0u);
    EXPECT_EQ(none.GetTop(), -1);
    EXPECT_TRUE(RaisesEngineError([&] { none.Push(1); }));
}

TEST_F(ScriptStacks, EveryUseOutsideTheStackFailsInAnOrderlyWay)
{
    cVMStack stack(128, nullptr, cVMStack::STORE_OBJECT);
    const uint32_t start = stack.GetAddr();
    for (uint32_t i = 0; i < 128; ++i)
        stack.Push(i);
    EXPECT_TRUE(RaisesEngineError([&] { stack.Push(128); }));
    EXPECT_EQ(stack.GetTop(), 127);
    EXPECT_NE(LogText().find("Script stack overflow: more than 128 words"), std::string::npos);
    // The next slot was not touched.
    cVMStack neighbour(128, nullptr, cVMStack::STORE_OBJECT);
    // The neighbour begins at start + 512, exactly where a 129th word of the full stack would have
    // gone.
    EXPECT_EQ(neighbour.GetAddr(), start + 512);
    EXPECT_EQ(neighbour.Word(0), 0u);

    struct tCase
    {
        const char* what;
        void (*use)(cVMStack&);
    };
    // The peek cases that push first hold one word, so Peek(1) would mean word -1 and Peek(-1)
    // word 1, each just one step outside.
    const tCase cases[] = {
        {"pop of an empty stack", [](cVMStack& s) { s.Pop(); }},
        {"peek of an empty stack", [](cVMStack& s) { s.Peek(0); }},
        {"peek below the bottom", [](cVMStack& s) { s.Push(1); s.Peek(1); }},
        {"peek above the top", [](cVMStack& s) { s.Push(1); s.Peek(-1); }},
        {"top past the capacity", [](cVMStack& s) { s.SetTop(16); }},
        {"top below empty", [](cVMStack& s) { s.SetTop(-2); }},
        {"huge top", [](cVMStack& s) { s.SetTop(0x7FFFFFFF); }},
        {"word past the capacity", [](cVMStack& s) { s.Word(16); }},
        {"negative word", [](cVMStack& s) { s.SetWord(-1, 0); }},
        {"address past the end", [](cVMStack& s) { s.AddrOf(17); }},
        {"address of a host stack", [](cVMStack& s) { cVMStack h(4, nullptr); h.AddrOf(0); (void)s; }},
    };
    for (const tCase& c : cases)
    {
        cVMStack small(16, nullptr, cVMStack::STORE_OBJECT);
        const int top = small.GetTop();
        EXPECT_TRUE(RaisesEngineError([&] { c.use(small); })) << c.what;
        // The allowance of 1 covers the cases that push a word before the failing call; the
        // refused call itself must not raise the top.
        EXPECT_LE(small.GetTop(), top + 1) << c.what;
    }
    EXPECT_NE(LogText().find("Script stack underflow"), std::string::npos);
    // The top is an index, so 15 is the highest for 16 words and SetTop(16) is already refused.
    EXPECT_NE(LogText().find("Script stack top 16 outside 16 words"), std::string::npos);
}

TEST_F(ScriptStacks, TheStateStackGrowsByItsStepAndKeepsItsOrder)
{
    cStateStack stack(128, 16);
    EXPECT_EQ(stack.IsEmpty(), 1);
    // Unlike a word stack, an empty state stack answers null instead of raising an error.
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(stack.GetTop(), -1);

    // The ints only lend distinct addresses to push. 145 is one more than 128 + 16, which forces a
    // second growth.
    std::vector<int> marks(145);
    for (int i = 0; i < 145; ++i)
    {
        stack.Push(reinterpret_cast<cState*>(&marks[i]));
        // The push with i = 128 is the 129th and gives 144 slots; i = 144 is the 145th and gives
        // 160.
        EXPECT_EQ(stack.GetCapacity(), i < 128 ? 128 : 144 + (i >= 144 ? 16 : 0)) << i;
    }
    for (int i = 144; i >= 0; --i)
        EXPECT_EQ(stack.Pop(), reinterpret_cast<cState*>(&marks[i])) << i;
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(stack.GetTop(), -1);

    cStateStack tiny(0, 0);   // a step of 0 still grows
    // A popped null would look the same as an empty stack, so only the second, non-null entry is
    // checked.
    tiny.Push(nullptr);
    tiny.Push(reinterpret_cast<cState*>(&marks[0]));
    EXPECT_EQ(tiny.Pop(), reinterpret_cast<cState*>(&marks[0]));
}
