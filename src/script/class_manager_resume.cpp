// Whether a loaded script object can go on in the code now loaded. A saved
// state holds code positions (where a suspended call resumes, the return
// positions of every frame under it on the call stack) and a memory laid
// out by the compiler. The call stack's words carry no kind, so its frames
// can be found only by their look; instead a waiting object's block names
// the code it
// was made with: word 1 of its saved memory (the table id in force, which
// a load never reads back: the header's state gives it) holds the stamp of
// its class's code, a hash of every function its tables and its script
// bases' tables reach (class, hooks, states; inherited and overridden
// entries included), each from its start to the next function's or
// module's, with its position, and of the tables themselves. Any
// function of the class moved or changed, and so any frame that can be on
// its stack, changes the stamp. A wait can also hold a string constant of
// code the stamp does not cover (a global function's or another class's
// result passed to a latent function that keeps it as it is): the saved
// stamp is folded with the text of every constant its frames hold, so an
// edit that moves another text under that address refuses the save
// instead of resuming with that text (HeldConstantsStamp). Bit 31 is
// always set, which no table id has: a block whose word 1 lacks it was
// saved before stamps existed.
//
// The function starts, their ends and each class's stamp are worked out
// once for the program loaded (CodeFacts) and kept until it changes: a save
// of many objects costs a look-up per object.
//
// Checked on load, in this order, each refusal logged as "the code changed
// since the save":
//   - the object's size in words is its class's now;
//   - a suspended call resumes right after a native call on the running
//     object (the only instruction a script waits in), inside the code;
//   - the function that holds that position has a frame that fits between
//     the saved frame pointer and the saved memory top;
//   - the saved stamp is the class's stamp now; a block saved before
//     stamps existed instead has every frame under the waiting one return
//     to a member call, down to the hook's entry (FramesReturnToCalls).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <vector>

#include "core/guard.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/obj_record.h"
#include "script/opcodes.h"
#include "script/script_space.h"
#include "script/script_words.h"
#include "script/script_tables.h"
#include "script/state.h"
#include "script/vm.h"

namespace {

// A function's first instruction and its frame words.
struct tStart
{
    int32_t position;
    int32_t frame;
};

void AddEntries(std::vector<tStart>& starts, const tScrTableEntry* table, int count)
{
    for (int i = 0; table && i < count; ++i)
        if (table[i].m_nAddress >= 0)
            starts.push_back({table[i].m_nAddress, table[i].m_nFrame});
}

// The entries of every table of one class: its own, its hooks, and each
// state's.
void AddClassEntries(std::vector<tStart>& starts, const cScrClass* cls)
{
    AddEntries(starts, cls->m_pTable, cls->m_nTableCount);
    AddEntries(starts, cls->m_pHooks, cls->m_nHookCount);
    for (int s = 0; cls->m_pStates && s < cls->m_pStates->GetCount(); ++s)
        if (const cStaClass* state = (*cls->m_pStates)[s])
        {
            AddEntries(starts, state->m_pTable, state->m_nTableCount);
            AddEntries(starts, state->m_pHooks, state->m_nHookCount);
        }
}

// Every function start of the machine: all classes' tables and the global
// functions.
std::vector<tStart> AllStarts(const cVMachine& vm)
{
    std::vector<tStart> starts;
    for (int c = 0; c < vm.GetNrClasses(); ++c)
        if (const cScrClass* cls = vm.GetClass(c))
            AddClassEntries(starts, cls);
    for (int g = 0; g < vm.GetNrGlFncs(); ++g)
        if (const cFncClass* function = vm.GetGlFnc(g))
            if (function->m_nSlot >= 0)
                starts.push_back({function->m_nSlot, function->m_nArgSize / 4});
    return starts;
}

// The function holding position: the nearest start at or before it (the
// smallest frame among starts at the same place); frame -1 for none.
tStart FunctionAt(const tScrCodeStamps& code, int position)
{
    // starts is sorted by position, then frame, and holds no negative frame.
    const auto after = std::upper_bound(code.starts.begin(), code.starts.end(), std::make_pair(position, INT32_MAX));
    if (after == code.starts.begin())
        return {-1, -1};
    const int32_t at = std::prev(after)->first;
    const auto first = std::lower_bound(code.starts.begin(), after, std::make_pair(at, INT32_MIN));
    return {first->first, first->second};
}

// 32-bit FNV-1a, word by word in little-endian byte order.
struct tStampHash
{
    uint32_t value = 2166136261u;
    void Byte(uint8_t b) { value = (value ^ b) * 16777619u; }
    void Word(uint32_t w)
    {
        for (int b = 0; b < 4; ++b)
            Byte(static_cast<uint8_t>(w >> (8 * b)));
    }
    void Entries(const tScrTableEntry* table, int count)
    {
        Word(static_cast<uint32_t>(count));
        for (int i = 0; table && i < count; ++i)
        {
            Word(static_cast<uint32_t>(table[i].m_nAddress));
            Word(static_cast<uint32_t>(table[i].m_nFrame));
        }
    }
};

int Changed(const cObjRecord* record, const char* what, int a, int b)
{
    const char* name = record->m_pScrClass && record->m_pScrClass->m_szName ? record->m_pScrClass->m_szName : "";
    cDebugSystem::SendToLog(CH_SCRIPT, "Saved script state: %s of %s (%d, %d): the code changed since the save\n", what,
                            name, a, b);
    return 0;
}

// For a block saved before stamps: the frames under the waiting one, found
// from its frame start down the call stack. Each member call left the
// caller's frame pointer, its record count and the memory top its callee's
// frame starts after, then the position of the call instruction itself
// (where the return goes on); the hook's entry left position 0 there.
// 1 when every frame returns to a member call and the chain ends at the
// entry; 0 otherwise, with *bad the offending position (-1 for a chain that
// breaks). What it cannot tell: code that moved by a stretch that lands on
// another member call.
int FramesReturnToCalls(const cVMachine& vm, const cState& state, int64_t frame, int* bad)
{
    const cVMStack& memory = state.Memory();
    const cVMStack& stack = state.CallStack();
    const uint32_t* words = stack.GetData();
    const _tScrCod* code = vm.GetCode();
    const int64_t length = vm.GetCodeLen();
    const auto returnsToCall = [&](uint32_t position) {
        if (position == 0 || int64_t(position) >= length || !code)
            return position == 0;
        const tScrOp op{code[position].m_nGroup, code[position].m_nOp};
        return op == G0::CALLT || op == G0::CALLC;
    };
    *bad = -1;
    for (int top = stack.GetTop(); words && top >= 3;)
    {
        // The highest mark whose memory top is the word before the frame
        // and whose return word is a call (or the entry).
        int p = top - 1;
        while (p >= 2 && !(int64_t(static_cast<int32_t>(words[p])) == frame - 1 && returnsToCall(words[p + 1])))
            --p;
        if (p < 2)
        {
            // The return word the frame's own mark holds, when it has one.
            for (int q = top - 1; q >= 2; --q)
                if (int64_t(static_cast<int32_t>(words[q])) == frame - 1)
                {
                    *bad = static_cast<int>(words[q + 1]);
                    break;
                }
            return 0;
        }
        if (words[p + 1] == 0)
            return 1;
        const uint32_t callerFP = words[p - 2];
        if (callerFP < memory.GetAddr())
            return 0;
        frame = (int64_t(callerFP) - memory.GetAddr()) / 4;
        if (frame > memory.GetTop() + 1)
            return 0;
        top = p - 3;
    }
    return 0;
}

}   // namespace

const tScrCodeStamps& cClassManager::CodeFacts()
{
    GUARD_BEGIN("cClassManager::CodeFacts");
    const uint64_t program = m_pVM ? m_pVM->GetProgramId() : 0;
    if (m_code.program == program && program)
        return m_code;
    m_code = tScrCodeStamps();
    m_code.program = program;
    if (!m_pVM)
        return m_code;
    const std::vector<tStart> starts = AllStarts(*m_pVM);
    m_code.starts.reserve(starts.size());
    m_code.ends.reserve(starts.size() + 1);
    for (const tStart& start : starts)
    {
        if (start.frame >= 0)
            m_code.starts.emplace_back(start.position, start.frame);
        m_code.ends.push_back(start.position);
    }
    const int length = m_pVM->GetCodeLen();
    m_code.ends.push_back(length);
    // Every module's code begins with the fixed head (NOP, SRETSTOP, ...):
    // the last function of a module ends there, however many modules were
    // loaded after it.
    const _tScrCod* head = m_pVM->GetCode();
    for (int i = 1; head && i < length; ++i)
        if (tScrOp{head[i].m_nGroup, head[i].m_nOp} == G0::SRETSTOP)
            m_code.ends.push_back(i - 1);
    std::sort(m_code.starts.begin(), m_code.starts.end());
    std::sort(m_code.ends.begin(), m_code.ends.end());
    m_code.stamps.assign(static_cast<size_t>(std::max(0, m_pVM->GetNrClasses())), 0u);
    return m_code;
    GUARD_END;
}

uint32_t cClassManager::CodeStamp(int classIndex)
{
    GUARD_BEGIN("cClassManager::CodeStamp");
    const tScrCodeStamps& facts = CodeFacts();
    const bool kept = classIndex >= 0 && size_t(classIndex) < facts.stamps.size();
    if (kept && facts.stamps[size_t(classIndex)])
        return facts.stamps[size_t(classIndex)];
    tStampHash hash;
    const cScrClass* cls = m_pVM ? m_pVM->GetClass(classIndex) : nullptr;
    // The class and its script bases, the walk bounded by the class count.
    std::vector<int32_t> own;
    for (int steps = 0; cls && steps <= m_pVM->GetNrClasses(); ++steps)
    {
        std::vector<tStart> entries;
        AddClassEntries(entries, cls);
        for (const tStart& entry : entries)
            own.push_back(entry.position);
        hash.Entries(cls->m_pTable, cls->m_nTableCount);
        hash.Entries(cls->m_pHooks, cls->m_nHookCount);
        for (int s = 0; cls->m_pStates && s < cls->m_pStates->GetCount(); ++s)
            if (const cStaClass* state = (*cls->m_pStates)[s])
            {
                hash.Entries(state->m_pTable, state->m_nTableCount);
                hash.Entries(state->m_pHooks, state->m_nHookCount);
            }
        if (cls->m_nNativeBaseFlag || !cls->m_szBaseName)
            break;
        cls = m_pVM->GetClass(m_pVM->GetClassID(cls->m_szBaseName));
    }
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    const int length = m_pVM ? m_pVM->GetCodeLen() : 0;
    const _tScrCod* code = m_pVM ? m_pVM->GetCode() : nullptr;
    for (const int32_t start : own)
    {
        // To the next function's start (or the code's end).
        if (start >= length)
            continue;
        const int32_t end = *std::upper_bound(facts.ends.begin(), facts.ends.end(), start);
        hash.Word(static_cast<uint32_t>(start));
        hash.Word(static_cast<uint32_t>(end));
        for (int32_t i = start; code && i < end && i < length; ++i)
        {
            hash.Word(code[i].m_nOperand);
            hash.Byte(code[i].m_nGroup);
            hash.Byte(code[i].m_nOp);
        }
    }
    const uint32_t stamp = hash.value | SCR_CODE_STAMP_MARK;
    if (kept)
        m_code.stamps[size_t(classIndex)] = stamp;
    return stamp;
    GUARD_END;
}

uint32_t cClassManager::HeldConstantsStamp(uint32_t stamp, const cState& state, int from)
{
    GUARD_BEGIN("cClassManager::HeldConstantsStamp");
    const cVMStack& memory = state.Memory();
    const int top = memory.GetTop();
    if (from < 0 || from > top)
        return stamp;
    const auto isConstant = [](uint32_t word) { return word - SCRIPT_CONST_LOW < SCRIPT_CONST_TOP - SCRIPT_CONST_LOW; };
    int held = 0;
    for (int i = from; i <= top && !held; ++i)
        held = isConstant(memory.Word(i));
    if (!held)
        return stamp;
    // Words whose record saves their text and gives them a block of it on
    // load. A scope's block (kind 2) names a word only while it holds the
    // block, never a constant: the word it was pushed to may hold one now,
    // which the load leaves as it is.
    std::vector<uint8_t> named(static_cast<size_t>(top - from + 1), 0);
    const cList<tGCLink>* records = state.GC();
    for (int r = 0; records && r < records->GetCount(); ++r)
    {
        const tGCLink& link = (*records)[r];
        if (link.m_nKind == SCR_GC_STRING_WORD && link.m_nIndex >= from && link.m_nIndex <= top)
            named[size_t(link.m_nIndex - from)] = 1;
    }
    ScriptSpace& space = ScriptSpace::Get();
    const uint32_t constants = space.ConstantsTop();
    // Kept with the program's other facts: each text is hashed once while
    // the program stays loaded, whatever a save's words point at.
    CodeFacts();
    std::unordered_map<uint32_t, uint32_t>& texts = m_code.texts;
    tStampHash hash;
    hash.value = stamp;
    for (int i = from; i <= top; ++i)
    {
        const uint32_t word = memory.Word(i);
        if (!isConstant(word) || named[size_t(i - from)])
            continue;
        hash.Word(static_cast<uint32_t>(i));
        // Past the constants loaded (an int that looks like an address, or
        // a constant of code no longer there): its place, no text.
        if (word >= constants)
        {
            hash.Word(0xFFFFFFFFu);
            continue;
        }
        auto known = texts.find(word);
        if (known == texts.end())
        {
            uint32_t length = 0;
            const char* text = space.CStr(word, &length);
            tStampHash of;
            of.Word(length);
            for (uint32_t b = 0; b < length; ++b)
                of.Byte(static_cast<uint8_t>(text[b]));
            known = texts.emplace(word, of.value).first;
        }
        hash.Word(known->second);
    }
    return hash.value | SCR_CODE_STAMP_MARK;
    GUARD_END;
}

int cClassManager::ResumeFits(cObjRecord* record, int savedWords, uint32_t savedStamp)
{
    GUARD_BEGIN("cClassManager::ResumeFits");
    if (!record || record->IsNative() || !m_pVM)
        return 1;
    if (savedWords != record->m_nMemSize)
        return Changed(record, "object size in words", savedWords, record->m_nMemSize);
    // The saved registers count only while the object waits: a call that
    // went on and returned leaves them as they were.
    cBaseClass* object = record->ResolveObject();
    if (!object || !object->IsLatent())
        return 1;
    const cState* state = record->m_pState;
    const int position = state->m_nSavedIP;
    // Parked by a latent call on another object: it resumes nowhere.
    if (position == SCR_IP_NONE || position <= 0)
        return 1;
    const int length = m_pVM->GetCodeLen();
    if (position >= length)
        return Changed(record, "resume position past the code", position, length);
    if (m_pVM->GetCode()[position - 1].m_nGroup != G6::NATIVE.group)
        return Changed(record, "resume position after no native call", position, m_pVM->GetCode()[position - 1].m_nGroup);
    const tStart function = FunctionAt(CodeFacts(), position);
    if (function.frame < 0)
        return Changed(record, "resume position in no function", position, length);
    // The frame's words lie after the word before the frame pointer.
    const cVMStack& memory = state->Memory();
    const int64_t frameStart = state->m_nSavedFP ? (int64_t(state->m_nSavedFP) - memory.GetAddr()) / 4 : -1;
    if (frameStart < 0 || frameStart - 1 + function.frame > memory.GetTop())
        return Changed(record, "frame that does not fit its function", static_cast<int>(frameStart), function.frame);
    // A block saved before stamps existed cannot name its code: it goes on
    // only where every frame under the waiting one returns to a member call.
    if (!(savedStamp & SCR_CODE_STAMP_MARK))
    {
        int bad = -1;
        if (!FramesReturnToCalls(*m_pVM, *state, frameStart, &bad))
            return Changed(record, "return position of a wait saved without a code stamp", bad, length);
        return 1;
    }
    const uint32_t stamp = HeldConstantsStamp(CodeStamp(record->m_nScrClass), *state, record->m_nMemSize);
    if (savedStamp != stamp)
        return Changed(record, "code stamp", static_cast<int>(savedStamp), static_cast<int>(stamp));
    return 1;
    GUARD_END;
}
