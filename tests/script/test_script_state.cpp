// Execution states: layout, registers, garbage-collector records, and the
// state block of a saved game (save, load, restore, broken blocks).
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/memory.h"
#include "io/byte_stream.h"
#include "test_script_objects.h"

using ScriptState = cManagerTest;

namespace {

// A manager whose saved-to-new index map the test sets.
struct cStubManager : cClassManager
{
    std::map<int, int> remap;
    int GetNewIdx(int index) override
    {
        const auto found = remap.find(index);
        return found == remap.end() ? -1 : found->second;
    }
};

cState* ObjectState()
{
    return cState::GetState(0, cObjRecord::MEMORY_WORDS, cObjRecord::STACK_WORDS, 4, 1);
}

// A string record of kind 1 (the word holds it) or 2 (the block).
uint32_t AddString(cState* state, int index, const char* text, int kind)
{
    const uint32_t block = ScriptSpace::Get().NewString(text, static_cast<uint32_t>(strlen(text)));
    state->Memory().SetWord(index, block);
    state->AddGCLink(kind == SCR_GC_STRING_WORD ? state->Memory().AddrOf(index) : block, nullptr, index, kind);
    return block;
}

std::string Text(uint32_t address)
{
    return ScriptSpace::Get().CStr(address);
}

int32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t w = 0;
    memcpy(&w, bytes.data() + offset, 4);
    return static_cast<int32_t>(w);
}

void Patch(std::vector<uint8_t>& bytes, size_t offset, int32_t value)
{
    memcpy(bytes.data() + offset, &value, 4);
}

}   // namespace

TEST_F(ScriptState, ANewStateIsUnwrittenAndIdle)
{
    cState* state = ObjectState();
    const cVMStack& memory = state->Memory();
    EXPECT_EQ(memory.GetCapacity(), 128);
    EXPECT_EQ(memory.GetTop(), -1);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(memory.Word(i), uint32_t{SCRIPT_UNWRITTEN}) << i;
    EXPECT_EQ(state->CallStack().GetCapacity(), 64);
    EXPECT_EQ(state->CallStack().GetAddr(), 0u);   // a host array
    EXPECT_EQ(state->CallStack().Word(63), 0u);
    EXPECT_EQ(state->m_nFP, memory.GetAddr());
    EXPECT_EQ(state->m_nBP, memory.GetAddr());
    EXPECT_EQ(state->m_nIP, SCR_IP_NONE);
    EXPECT_EQ(state->m_nSavedIP, SCR_IP_NONE);
    EXPECT_EQ(state->m_nSavedBP, 0u);
    EXPECT_EQ(state->m_nSavedFP, 0u);
    EXPECT_EQ(state->m_nOwned, 0);
    EXPECT_EQ(state->GC()->m_nMaxSize, 4);
    // The list doubles when full (by the growth of 1 at least): 100 records
    // take 4 -> 8 -> ... -> 128 slots.
    for (int i = 0; i < 100; ++i)
        state->AddGCLink(0, nullptr, 0, SCR_GC_REFERENCE);
    EXPECT_EQ(state->GC()->m_nMaxSize, 128);
    state->GC()->Reset();

    // Locate and ReLocate turn the registers into indices and back.
    state->m_nFP = memory.GetAddr() + 40;
    state->m_nBP = memory.GetAddr() + 512;   // one past the end is still a position
    state->m_nSavedFP = memory.GetAddr() + 4;
    int regs[6] = {-9, -9, 77, 78, -9, -9};
    EXPECT_EQ(state->Locate(regs), memory.GetAddr());
    EXPECT_EQ(std::vector<int>(regs, regs + 6), (std::vector<int>{10, 128, 77, 78, -1, 1}));
    state->m_nFP = state->m_nBP = state->m_nSavedFP = state->m_nSavedBP = 12345;
    EXPECT_EQ(state->ReLocate(regs), memory.GetAddr());
    EXPECT_EQ(state->m_nFP, memory.GetAddr() + 40);
    EXPECT_EQ(state->m_nBP, memory.GetAddr() + 512);
    EXPECT_EQ(state->m_nSavedBP, 0u);
    EXPECT_EQ(state->m_nSavedFP, memory.GetAddr() + 4);
    int bad[6] = {129, 0, 0, 0, 0, 0};
    EXPECT_TRUE(RaisesEngineError([&] { state->ReLocate(bad); }));
    EXPECT_EQ(state->m_nFP, memory.GetAddr() + 40);   // nothing changed
    state->Destroy();

    cState* machine = cState::GetState(1, 128, 128, 4, 1);
    EXPECT_GE(machine->Memory().GetAddr(), uint32_t{SCRIPT_SLOT_TOP - SCRIPT_MACHINE_SLOTS * SCRIPT_SLOT_BYTES});
    machine->Destroy();
}

TEST_F(ScriptState, DestructionReleasesWhatTheRecordsOwn)
{
    const uint32_t liveBlocks = Space().Heap().LiveBlocks();
    const uint32_t handles = Space().Handles().Count();
    cState* state = ObjectState();
    state->Memory().SetTop(10);
    AddString(state, 3, "word", SCR_GC_STRING_WORD);
    AddString(state, 4, "block", SCR_GC_STRING_BLOCK);
    cTestBase* object = snew<cTestBase>();
    state->Memory().SetWord(5, object->GetHandle());
    state->AddGCLink(0, object, 5, SCR_GC_OBJECT);
    state->AddGCLink(0, nullptr, 8, SCR_GC_REFERENCE);
    state->AddGCLink(0x7FFFFFF0u, nullptr, 9, 9);   // other kinds are ignored
    tGCLink& word = (*state->GC())[0];
    ScrReleaseGCLink(word);                         // as a scope end does
    EXPECT_EQ(state->Memory().Word(3), 0u);
    EXPECT_EQ(word.m_nAddr, 0u);
    ScrReleaseGCLink(word);                         // twice: nothing more
    EXPECT_EQ(Space().Heap().LiveBlocks(), liveBlocks + 1);
    state->Destroy();
    EXPECT_EQ(Space().Heap().LiveBlocks(), liveBlocks);
    EXPECT_EQ(Space().Handles().Count(), handles);
    EXPECT_EQ(LogText().find("Invalid script free"), std::string::npos);
}

TEST_F(ScriptState, TheMachineRegistersReferencesOfTheRunningState)
{
    cState* current = m_vm->GetCurrentState();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->m_nOwned, 1);
    const uint32_t start = current->Memory().GetAddr();
    m_vm->SaveManagedAs(start + 4 * 14);
    ASSERT_EQ(current->GC()->GetCount(), 1);
    const tGCLink& link = (*current->GC())[0];
    EXPECT_EQ(link.m_nKind, SCR_GC_REFERENCE);
    EXPECT_EQ(link.m_nIndex, 14);
    EXPECT_EQ(link.m_nAddr, 0u);
    EXPECT_EQ(link.m_pObject, nullptr);
    for (uint32_t address : {start + 2u, start - 4u, start + 512u, 0u, 0x40000001u})
        EXPECT_TRUE(RaisesEngineError([&] { m_vm->SaveManagedAs(address); })) << Hex8(address);
    EXPECT_EQ(current->GC()->GetCount(), 1);
}

// Two strings, an owned native object and references save, load into a
// state its constructor has filled in part, and restore through the
// manager's index map.
TEST_F(ScriptState, ASavedStateLoadsOverItsConstructorAndRestoresItsReferences)
{
    cStubManager* stub = snew<cStubManager>();
    ASSERT_EQ(stub->CreateInstance(-1, 0, 0, nullptr), 0);
    ASSERT_EQ(stub->CreateInstance(cTestBase::m_replicator.m_nClassIndex, 0, 0, nullptr), 1);
    stub->remap = {{1, 0}, {3, 50}, {4, 1}};   // saved 2: not saved at all

    cState* source = ObjectState();
    cVMStack& mem = source->Memory();
    mem.SetTop(30);
    AddString(source, 3, "hello", SCR_GC_STRING_WORD);
    AddString(source, 5, "block data", SCR_GC_STRING_BLOCK);
    cTestBase* saved = snew<cTestBase>();
    saved->View()->m_lifeTime = 2.5f;
    mem.SetWord(7, saved->GetHandle());
    source->AddGCLink(0, saved, 7, SCR_GC_OBJECT);
    const int refs[] = {12, 16, 20, 24};
    const uint32_t ids[] = {1, 2, 3, 4};
    for (int r = 0; r < 4; ++r)
    {
        mem.SetWord(refs[r] - 2, 0x10000000u + 4u * r);
        mem.SetWord(refs[r] - 1, 0x30000000u + r);
        mem.SetWord(refs[r], ids[r]);
        source->AddGCLink(0, nullptr, refs[r], SCR_GC_REFERENCE);
    }
    mem.SetWord(1, 0x30002000u);
    source->AddGCLink(0, nullptr, 1, SCR_GC_REFERENCE);   // at word 1: cannot hold a reference
    mem.SetWord(27, 1234);
    mem.SetWord(28, 555);
    source->CallStack().Push(11);
    source->CallStack().Push(22);
    source->m_nSavedIP = 42;
    source->m_nSavedBP = mem.AddrOf(0);
    source->m_nSavedFP = mem.AddrOf(8);

    cByteStream out;
    ASSERT_EQ(source->Save(&out), 1);
    const std::vector<uint8_t> block = Bytes(out);
    const int header[6] = {30, 1, 8, 42, 0, 8};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(WordAt(block, 4 * i), header[i]) << i;
    const size_t records = 24 + 4 * 31 + 4 * 2;
    EXPECT_EQ(WordAt(block, records), 1);
    EXPECT_EQ(WordAt(block, records + 4), 5);
    EXPECT_EQ(WordAt(block, records + 8), 3);
    EXPECT_EQ(memcmp(block.data() + records + 12, "hello", 5), 0);
    EXPECT_EQ(block.size(), records + 17 + 22 + 12 + 25 + 5 * 12);

    // The constructor of the loading object: its own strings, its object, a
    // few words.
    cState* target = ObjectState();
    cVMStack& tmem = target->Memory();
    tmem.SetTop(20);
    AddString(target, 3, " ", SCR_GC_STRING_WORD);
    AddString(target, 5, " ", SCR_GC_STRING_BLOCK);
    cTestBase* made = snew<cTestBase>();
    tmem.SetWord(7, made->GetHandle());
    target->AddGCLink(0, made, 7, SCR_GC_OBJECT);
    tmem.SetWord(28, 777);
    tmem.SetWord(12, 99);

    const uint32_t liveBlocks = Space().Heap().LiveBlocks();
    tReader reader(block);
    ASSERT_EQ(target->Load(&reader.stream), 1);
    EXPECT_EQ(Space().Heap().LiveBlocks(), liveBlocks);   // the replaced strings are freed
    EXPECT_EQ(reader.stream.GetPos(), block.size());
    EXPECT_EQ(tmem.GetTop(), 30);
    EXPECT_EQ(target->CallStack().GetTop(), 1);
    EXPECT_EQ(target->CallStack().Word(1), 22u);
    EXPECT_EQ(target->m_nSavedIP, 42);
    EXPECT_EQ(target->m_nSavedBP, tmem.GetAddr());
    EXPECT_EQ(target->m_nSavedFP, tmem.AddrOf(8));
    EXPECT_EQ(target->m_nFP, tmem.GetAddr());   // not saved: as the record gives it
    EXPECT_EQ(target->m_nIP, SCR_IP_NONE);
    EXPECT_EQ(tmem.Word(27), 1234u);            // unwritten: the saved value
    EXPECT_EQ(tmem.Word(28), 777u);             // the constructor's value stays
    EXPECT_EQ(tmem.Word(7), made->GetHandle());
    EXPECT_EQ(Text(tmem.Word(3)), "hello");
    EXPECT_EQ(Text(tmem.Word(5)), "block data");
    cList<tGCLink>& gc = *target->GC();
    ASSERT_EQ(gc.GetCount(), 8);
    EXPECT_EQ(gc[0].m_nAddr, tmem.AddrOf(3));
    EXPECT_EQ(gc[1].m_nAddr, tmem.Word(5));
    EXPECT_EQ(gc[2].m_pObject, made);
    EXPECT_EQ(made->View()->m_lifeTime.Get(), 2.5f);
    for (int r = 0; r < 4; ++r)
    {
        EXPECT_EQ(gc[3 + r].m_nKind, SCR_GC_REFERENCE);
        EXPECT_EQ(gc[3 + r].m_nIndex, refs[r]);
        EXPECT_EQ(tmem.Word(refs[r]), ids[r]);   // taken even where the constructor wrote
    }

    target->Restore(nullptr);                    // nothing without a manager
    EXPECT_EQ(tmem.Word(12), 1u);
    target->Restore(stub);
    const cObjRecord* first = stub->GetObjectA(0);
    const cObjRecord* second = stub->GetObjectA(1);
    auto Ref = [&](int index) {
        return std::vector<uint32_t>{tmem.Word(index - 2), tmem.Word(index - 1), tmem.Word(index)};
    };
    EXPECT_EQ(Ref(12), (std::vector<uint32_t>{first->m_nMemStart, first->m_pState->Memory().Word(1), 0u}));
    EXPECT_EQ(Ref(16), (std::vector<uint32_t>{0u, 0x30000001u, 0xFFFFFFFFu}));   // not saved
    EXPECT_EQ(Ref(20), (std::vector<uint32_t>{0u, 0x30000002u, 0xFFFFFFFFu}));   // past the list
    EXPECT_EQ(Ref(24), (std::vector<uint32_t>{second->m_nMemStart, second->m_pState->Memory().Word(1), 1u}));
    EXPECT_EQ(CountOf(LogText(), "Null link found\n"), 1);
    EXPECT_EQ(CountOf(LogText(), "Wrong restore position !\n"), 1);
    EXPECT_EQ(tmem.Word(1), 0x30002000u);

    const uint32_t handles = Space().Handles().Count();
    target->Destroy();
    source->Destroy();
    EXPECT_EQ(Space().Handles().Count(), handles - 2);
    sdelete(stub);
    EXPECT_EQ(Space().CheckHeap(), 1);
}

TEST_F(ScriptState, EmptyMemoryAndEmptyStringsSaveOnlyTheirHeaders)
{
    cState* empty = ObjectState();
    cByteStream out;
    ASSERT_EQ(empty->Save(&out), 1);
    EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,
                                                0xFF, 0xC9, 0x9A, 0x3B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    cState* fresh = ObjectState();
    tReader reader(Bytes(out));
    EXPECT_EQ(fresh->Load(&reader.stream), 1);
    EXPECT_EQ(fresh->Memory().GetTop(), -1);
    EXPECT_EQ(fresh->Memory().Word(0), uint32_t{SCRIPT_UNWRITTEN});

    // A null string in a kind-1 word and an empty block: records only.
    empty->Memory().SetTop(5);
    empty->Memory().SetWord(3, 0);
    empty->AddGCLink(empty->Memory().AddrOf(3), nullptr, 3, SCR_GC_STRING_WORD);
    AddString(empty, 4, "", SCR_GC_STRING_BLOCK);
    cByteStream strings;
    ASSERT_EQ(empty->Save(&strings), 1);
    EXPECT_EQ(strings.GetSize(), 24u + 24u + 24u);
    const uint32_t liveBlocks = Space().Heap().LiveBlocks();
    const uint32_t savedEmpty = empty->Memory().Word(4);
    tReader again(Bytes(strings));
    ASSERT_EQ(fresh->Load(&again.stream), 1);
    ASSERT_EQ(fresh->GC()->GetCount(), 2);
    // The null string loads as null, with nothing allocated; the empty one
    // as an empty block of its own, never the saved session's address.
    EXPECT_EQ(Space().Heap().LiveBlocks(), liveBlocks + 1);
    EXPECT_EQ((*fresh->GC())[0].m_nAddr, fresh->Memory().AddrOf(3));
    EXPECT_EQ(fresh->Memory().Word(3), 0u);
    EXPECT_EQ((*fresh->GC())[1].m_nAddr, fresh->Memory().Word(4));
    EXPECT_NE(fresh->Memory().Word(4), savedEmpty);
    EXPECT_EQ(Text(fresh->Memory().Word(4)), "");
    fresh->Destroy();
    empty->Destroy();
    EXPECT_EQ(LogText().find("Invalid script free"), std::string::npos);

    // A string word that holds no string cannot be saved.
    cState* broken = ObjectState();
    broken->Memory().SetTop(3);
    broken->Memory().SetWord(3, 0x40000123u);
    broken->AddGCLink(broken->Memory().AddrOf(3), nullptr, 3, SCR_GC_STRING_WORD);
    cByteStream refused;
    EXPECT_EQ(broken->Save(&refused), 0);
    EXPECT_NE(LogText().find("holds no string: 0x40000123"), std::string::npos);
    broken->Memory().SetWord(3, 0);
    broken->Destroy();
}

// A scope's string block (a kept call result, a native's new string) is
// named by the word it was pushed to, which is soon popped and reused: it is
// saved with that word only while the word still holds it, else with -1,
// and loads as the record's own block without writing any word. A block
// saved with a word that holds no heap address (as saves once named popped
// words) leaves the word's saved value alone.
TEST_F(ScriptState, AScopesBlockIsSavedWithItsWordOnlyWhileTheWordHoldsIt)
{
    cState* source = ObjectState();
    source->Memory().SetTop(6);
    for (int i = 0; i < 7; ++i)
        source->Memory().SetWord(i, 100u + i);
    AddString(source, 2, "held", SCR_GC_STRING_BLOCK);
    AddString(source, 4, "popped", SCR_GC_STRING_BLOCK);
    source->Memory().SetWord(4, 4);   // the word now holds an int
    AddString(source, 6, "above", SCR_GC_STRING_BLOCK);
    source->Memory().SetTop(5);       // and this one's word is gone
    cByteStream out;
    ASSERT_EQ(source->Save(&out), 1);
    std::vector<uint8_t> bytes = Bytes(out);
    // Header 24, memory 24; records of 12 bytes and their texts.
    const size_t first = 48, second = first + 12 + 4, third = second + 12 + 6;
    EXPECT_EQ(WordAt(bytes, first + 8), 2);
    EXPECT_EQ(WordAt(bytes, second + 8), SCR_GC_NO_WORD);
    EXPECT_EQ(WordAt(bytes, third + 8), SCR_GC_NO_WORD);

    const uint32_t liveBlocks = Space().Heap().LiveBlocks();
    for (const int32_t popIndex : {int32_t(SCR_GC_NO_WORD), 4})
    {
        Patch(bytes, second + 8, popIndex);
        cState* state = ObjectState();
        tReader reader(bytes);
        ASSERT_EQ(state->Load(&reader.stream), 1) << popIndex;
        EXPECT_EQ(Text(state->Memory().Word(2)), "held");
        EXPECT_NE(state->Memory().Word(2), 102u);
        EXPECT_EQ(state->Memory().Word(4), 4u) << popIndex;
        EXPECT_EQ(state->Memory().Word(5), 105u);
        ASSERT_EQ(state->GC()->GetCount(), 3);
        EXPECT_EQ((*state->GC())[0].m_nAddr, state->Memory().Word(2));
        EXPECT_EQ(Text((*state->GC())[1].m_nAddr), "popped");
        EXPECT_EQ(Text((*state->GC())[2].m_nAddr), "above");
        EXPECT_EQ(Space().Heap().LiveBlocks(), liveBlocks + 3);
        state->Destroy();
        EXPECT_EQ(Space().Heap().LiveBlocks(), liveBlocks);
    }
    // No word is only a scope block's: a string word's record needs its word.
    Patch(bytes, second + 8, -2);
    cState* state = ObjectState();
    tReader reader(bytes);
    EXPECT_EQ(state->Load(&reader.stream), 0);
    state->Destroy();
    source->Destroy();
}

// Words that hold a string without a record of their own (an argument, a
// copy on the call stack) load with the string's new block; a scope's block
// whose own word was popped is saved with a word that still holds it; a
// word of another value stays as saved.
TEST_F(ScriptState, WordsHoldingAStringWithoutARecordFollowItsNewBlock)
{
    cState* source = ObjectState();
    source->Memory().SetTop(7);
    for (int i = 0; i < 8; ++i)
        source->Memory().SetWord(i, 100u + i);
    const uint32_t member = AddString(source, 2, "member", SCR_GC_STRING_WORD);
    const uint32_t temporary = AddString(source, 6, "temporary", SCR_GC_STRING_BLOCK);
    source->Memory().SetWord(3, member);      // an argument copied from the member
    source->Memory().SetWord(4, temporary);   // the temporary moved down
    source->Memory().SetWord(6, 6);           // and its own word reused
    source->CallStack().Push(member);         // a selector copy
    source->CallStack().Push(7);
    cByteStream out;
    ASSERT_EQ(source->Save(&out), 1);
    const std::vector<uint8_t> bytes = Bytes(out);
    const size_t second = 24 + 4 * 8 + 4 * 2 + 12 + 6;
    EXPECT_EQ(WordAt(bytes, second + 8), 4);   // the word still holding the temporary

    cState* state = ObjectState();
    tReader reader(bytes);
    ASSERT_EQ(state->Load(&reader.stream), 1);
    const cVMStack& memory = state->Memory();
    EXPECT_EQ(Text(memory.Word(2)), "member");
    EXPECT_NE(memory.Word(2), member);
    EXPECT_EQ(memory.Word(3), memory.Word(2));
    EXPECT_EQ(state->CallStack().Word(0), memory.Word(2));
    EXPECT_EQ(state->CallStack().Word(1), 7u);
    EXPECT_EQ(Text(memory.Word(4)), "temporary");
    EXPECT_NE(memory.Word(4), temporary);
    EXPECT_EQ((*state->GC())[1].m_nAddr, memory.Word(4));
    EXPECT_EQ(memory.Word(6), 6u);
    EXPECT_EQ(memory.Word(5), 105u);
    state->Destroy();
    source->Destroy();
}

// Hand-edited state blocks: every one gives 0 or the fatal message, never
// an overrun (the sanitizer build watches), and a refused header changes
// nothing.
TEST_F(ScriptState, BrokenSavedBlocksAreRefused)
{
    cState* source = ObjectState();
    source->Memory().SetTop(5);
    for (int i = 0; i < 6; ++i)
        source->Memory().SetWord(i, 100u + i);
    source->CallStack().Push(7);
    AddString(source, 3, "ab", SCR_GC_STRING_WORD);
    source->AddGCLink(0, nullptr, 5, SCR_GC_REFERENCE);
    cByteStream out;
    ASSERT_EQ(source->Save(&out), 1);
    const std::vector<uint8_t> good = Bytes(out);
    ASSERT_EQ(good.size(), 78u);   // header 24, memory 24, stack 4, records 14 + 12
    source->Destroy();

    enum : size_t
    {
        MEM_TOP = 0, STACK_TOP = 4, COUNT = 8, SAVED_BP = 16, SAVED_FP = 20,
        KIND0 = 52, LENGTH0 = 56, INDEX0 = 60, KIND1 = 66, INDEX1 = 74,
    };
    struct tCase
    {
        const char* what;
        size_t offset;
        int32_t value;
        int result;
    };
    const tCase cases[] = {
        {"as saved", 0, 5, 1},
        {"memory top at the capacity", MEM_TOP, 128, 0},
        {"memory top far above", MEM_TOP, 0x40000000, 0},
        {"memory top below empty", MEM_TOP, -2, 0},
        {"call-stack top at the capacity", STACK_TOP, 64, 0},
        {"call-stack top below empty", STACK_TOP, -5, 0},
        {"negative record count", COUNT, -1, 0},
        {"more records than bytes", COUNT, 1000, 0},
        {"saved base pointer past the memory", SAVED_BP, 129, 0},
        {"saved frame pointer below", SAVED_FP, -2, 0},
        {"reference at word 0", INDEX1, 0, 1},
        {"reference at word 1", INDEX1, 1, 1},
        {"reference at word 200", INDEX1, 200, 0},
        {"reference above the memory top", INDEX1, 6, 0},
        {"negative index", INDEX0, -1, 0},
        {"unknown kind", KIND1, 7, 0},
        {"kind 0", KIND0, 0, 0},
        {"object record without an object", KIND1, 3, 0},
        {"string longer than the stream", LENGTH0, 1000, 0},
        {"negative string length", LENGTH0, -1, 0},
    };
    for (const tCase& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        Patch(bytes, c.offset, c.value);
        cState* state = ObjectState();
        tReader reader(bytes);
        EXPECT_EQ(state->Load(&reader.stream), c.result) << c.what;
        if (c.offset < 24 && !c.result)
        {
            EXPECT_EQ(state->Memory().GetTop(), -1) << c.what;
            EXPECT_EQ(state->m_nSavedIP, SCR_IP_NONE) << c.what;
        }
        state->Restore(g_pClassManager);
        state->Destroy();
    }
    EXPECT_EQ(CountOf(LogText(), "Wrong restore position !\n"), 2);
    EXPECT_NE(LogText().find("Script state: bad saved block: memory top outside the memory (128, 128)"),
              std::string::npos);

    // Every truncation.
    for (size_t size = 0; size < good.size(); ++size)
    {
        cState* state = ObjectState();
        tReader reader(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(size)));
        EXPECT_EQ(state->Load(&reader.stream), 0) << size;
        state->Destroy();
    }

    // A record of another kind than the state's record at its position.
    cState* state = ObjectState();
    state->Memory().SetTop(5);
    AddString(state, 4, "x", SCR_GC_STRING_BLOCK);
    tReader reader(good);
    EXPECT_TRUE(RaisesEngineError([&] { state->Load(&reader.stream); }));
    EXPECT_NE(LogText().find("UNABLE to restore Garbage Collector on Loading !\n"), std::string::npos);
    EXPECT_NE(LogText().find("in function cState::Load"), std::string::npos);
    EXPECT_EQ(Text(state->Memory().Word(4)), "x");
    state->Destroy();
}
