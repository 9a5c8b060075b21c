#include "script/state.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/byte_stream.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/obj_record.h"
#include "script/save_fields.h"
#include "script/script_space.h"

// ---- garbage-collector records ------------------------------------------------------

void ScrReleaseGCLink(tGCLink& link)
{
    GUARD_BEGIN("ScrReleaseGCLink");
    ScriptSpace& space = ScriptSpace::Get();
    switch (link.m_nKind)
    {
    case SCR_GC_STRING_WORD:
        // The address was made from the state's own memory; tested anyway, so
        // releasing never faults (destructors call this). A string argument's
        // word may hold a constant, which is nobody's to free.
        if (link.m_nAddr && ScriptSpace::Writable(link.m_nAddr, 4))
        {
            const uint32_t held = space.Read32(link.m_nAddr);
            if (ScriptInHeap(held))
                space.Free(held);
            space.Write32(link.m_nAddr, 0);
        }
        break;
    case SCR_GC_STRING_BLOCK:
        if (link.m_nAddr)
            space.Free(link.m_nAddr);
        break;
    case SCR_GC_OBJECT:
        if (link.m_pObject)
            link.m_pObject->DestroyClass();
        break;
    default: break;
    }
    link.m_nAddr = 0;
    link.m_pObject = nullptr;
    GUARD_END;
}

// ---- construction -----------------------------------------------------------------

cState::cState(int owned, int memoryWords, int stackWords, int gcCapacity, int gcGrowth)
    : m_memory(memoryWords, this, owned ? cVMStack::STORE_MACHINE : cVMStack::STORE_OBJECT),
      m_stack(stackWords, this, cVMStack::STORE_HOST), m_pGC(nullptr), m_nFP(0), m_nBP(0), m_nIP(SCR_IP_NONE),
      m_nSavedIP(SCR_IP_NONE), m_nSavedBP(0), m_nSavedFP(0), m_nOwned(owned)
{
    GUARD_BEGIN("cState::cState");
    m_pGC = snew<cList<tGCLink>>(gcCapacity, -(gcGrowth > 0 ? gcGrowth : 1));
    uint32_t* words = m_memory.GetData();
    for (int i = 0; i < m_memory.GetCapacity(); ++i)
        words[i] = SCRIPT_UNWRITTEN;
    m_nFP = m_memory.GetAddr();
    m_nBP = m_nFP;
    GUARD_END;
}

cState::~cState()
{
    GUARD_BEGIN("cState::~cState");
    if (m_pGC)
    {
        for (int i = 0; i < m_pGC->GetCount(); ++i)
            ScrReleaseGCLink((*m_pGC)[i]);
        quietsdelete(m_pGC);
    }
    GUARD_END;
}

cState* cState::GetState(int owned, int memoryWords, int stackWords, int gcCapacity, int gcGrowth)
{
    GUARD_BEGIN("cState::GetState");
    return snew<cState>(owned, memoryWords, stackWords, gcCapacity, gcGrowth);
    GUARD_END;
}

void cState::Destroy()
{
    GUARD_BEGIN("cState::Destroy");
    sdelete(this);
    GUARD_END;
}

void cState::ClearAbove(int words)
{
    GUARD_BEGIN("cState::ClearAbove");
    for (int i = words < 0 ? 0 : words; i < m_memory.GetCapacity(); ++i)
        m_memory.SetWord(i, SCRIPT_UNWRITTEN);
    GUARD_END;
}

void cState::AddGCLink(uint32_t address, cBaseClass* object, int index, int kind)
{
    GUARD_BEGIN("cState::AddGCLink");
    const tGCLink link = {address, object, index, kind};
    m_pGC->Add(&link);
    GUARD_END;
}

// ---- registers --------------------------------------------------------------------

namespace {

// A register as a word index from start; -1 for a null register.
int IndexOfRegister(uint32_t address, uint32_t start)
{
    if (!address)
        return -1;
    return static_cast<int>((static_cast<int64_t>(address) - static_cast<int64_t>(start)) / 4);
}

}   // namespace

uint32_t cState::Locate(int* regs)
{
    GUARD_BEGIN("cState::Locate");
    const uint32_t start = m_memory.GetAddr();
    regs[0] = IndexOfRegister(m_nFP, start);
    regs[1] = IndexOfRegister(m_nBP, start);
    regs[4] = IndexOfRegister(m_nSavedBP, start);
    regs[5] = IndexOfRegister(m_nSavedFP, start);
    return start;
    GUARD_END;
}

uint32_t cState::ReLocate(int* regs)
{
    GUARD_BEGIN("cState::ReLocate");
    uint32_t* targets[6] = {&m_nFP, &m_nBP, nullptr, nullptr, &m_nSavedBP, &m_nSavedFP};
    for (int i = 0; i < 6; ++i)
        if (targets[i] && regs[i] != -1)
            m_memory.AddrOf(regs[i]);   // an index outside the memory is an engine error
    for (int i = 0; i < 6; ++i)
        if (targets[i])
            *targets[i] = regs[i] == -1 ? 0 : m_memory.AddrOf(regs[i]);
    return m_memory.GetAddr();
    GUARD_END;
}

// ---- save -------------------------------------------------------------------------

namespace {

// Length of the string at address (0 for null); 0 with *ok 0 when the word
// holds no readable string.
uint32_t SavedStringLength(uint32_t address, int* ok)
{
    *ok = 1;
    if (!address)
        return 0;
    if (!ScriptSpace::Readable(address, 1))
    {
        *ok = 0;
        return 0;
    }
    uint32_t length = 0;
    ScriptSpace::Get().CStr(address, &length);
    return length;
}

}   // namespace

int cState::SavedIndex(const tGCLink& link) const
{
    // A scope's block (a kept call result, a native's new string, a
    // temporary) is named by the word it was pushed to, which is popped long
    // before the scope ends and then holds other values: the word counts
    // only while it still holds the block.
    if (link.m_nKind != SCR_GC_STRING_BLOCK)
        return link.m_nIndex;
    const int index = link.m_nIndex;
    if (index >= 0 && index <= m_memory.GetTop() && link.m_nAddr && m_memory.Word(index) == link.m_nAddr)
        return index;
    // Another word may still hold the block (a copy the code made of the
    // pushed word): naming it lets the load find the block's saved address,
    // which every word holding it is brought from.
    if (link.m_nAddr)
        for (int i = 0; i <= m_memory.GetTop(); ++i)
            if (m_memory.Word(i) == link.m_nAddr)
                return i;
    return SCR_GC_NO_WORD;
}

int cState::Save(cByteStream* stream)
{
    GUARD_BEGIN("cState::Save");
    if (!stream)
        return 0;
    const uint32_t start = m_memory.GetAddr();
    int ok = 1;
    ok &= stream->WriteInt32(m_memory.GetTop());
    ok &= stream->WriteInt32(m_stack.GetTop());
    ok &= stream->WriteInt32(m_pGC->GetCount());
    ok &= stream->WriteInt32(m_nSavedIP);
    ok &= stream->WriteInt32(IndexOfRegister(m_nSavedBP, start));
    ok &= stream->WriteInt32(IndexOfRegister(m_nSavedFP, start));
    for (int i = 0; i <= m_memory.GetTop(); ++i)
        ok &= stream->WriteDWord(m_memory.Word(i));
    for (int i = 0; i <= m_stack.GetTop(); ++i)
        ok &= stream->WriteDWord(m_stack.Word(i));
    if (!ok)
        return 0;

    ScriptSpace& space = ScriptSpace::Get();
    for (int i = 0; i < m_pGC->GetCount(); ++i)
    {
        const tGCLink& link = (*m_pGC)[i];
        switch (link.m_nKind)
        {
        case SCR_GC_STRING_WORD:
        case SCR_GC_STRING_BLOCK:
        {
            uint32_t text = link.m_nAddr;
            if (link.m_nKind == SCR_GC_STRING_WORD)
                text = link.m_nAddr ? space.Read32(link.m_nAddr) : 0;
            int readable = 0;
            const uint32_t length = SavedStringLength(text, &readable);
            if (!readable)
            {
                cDebugSystem::SendToLog(CH_SCRIPT, "Script state: record %d (word %d) holds no string: 0x%08X\n", i,
                                        link.m_nIndex, text);
                return 0;
            }
            ok &= stream->WriteInt32(link.m_nKind);
            ok &= stream->WriteInt32(static_cast<int>(length));
            ok &= stream->WriteInt32(SavedIndex(link));
            if (length > 0)
                ok &= stream->Write(space.ReadPtr(text, length), length);
            break;
        }
        case SCR_GC_OBJECT:
            ok &= stream->WriteInt32(SCR_GC_OBJECT);
            ok &= stream->WriteInt32(0);
            ok &= stream->WriteInt32(link.m_nIndex);
            if (!ok || !link.m_pObject || !link.m_pObject->Save(*stream))
                return 0;
            break;
        case SCR_GC_REFERENCE:
            ok &= stream->WriteInt32(SCR_GC_REFERENCE);
            ok &= stream->WriteInt32(0);
            ok &= stream->WriteInt32(link.m_nIndex);
            break;
        default: break;
        }
        if (!ok)
            return 0;
    }
    return 1;
    GUARD_END;
}

// ---- load -------------------------------------------------------------------------

namespace {

int Refuse(const char* reason, int a, int b)
{
    cDebugSystem::SendToLog(CH_SCRIPT, "Script state: bad saved block: %s (%d, %d)\n", reason, a, b);
    return 0;
}

// A string block of length bytes read from the stream, terminated.
uint32_t ReadString(cByteStream* stream, int length)
{
    ScriptSpace& space = ScriptSpace::Get();
    const uint32_t bytes = static_cast<uint32_t>(length);
    const uint32_t block = space.Alloc(bytes + 1);
    char* text = static_cast<char*>(space.WritePtr(block, bytes + 1));
    stream->Read(text, bytes);
    text[bytes] = 0;
    return block;
}

}   // namespace

int cState::Load(cByteStream* stream)
{
    GUARD_BEGIN("cState::Load");
    tScrLoadedStrings own;
    if (!Load(stream, &own))
        return 0;
    own.Follow();
    return 1;
    GUARD_END;
}

int cState::Load(cByteStream* stream, tScrLoadedStrings* shared)
{
    GUARD_BEGIN("cState::Load");
    if (!shared)
        return Load(stream);
    if (!stream)
        return 0;
    uint64_t left = ScrStreamBytesLeft(*stream);
    if (left < 24)
        return Refuse("short header", static_cast<int>(left), 24);
    const int memTop = stream->ReadInt32();
    const int stackTop = stream->ReadInt32();
    const int count = stream->ReadInt32();
    const int savedIP = stream->ReadInt32();
    const int savedBP = stream->ReadInt32();
    const int savedFP = stream->ReadInt32();
    left -= 24;

    // The whole header is checked against this state before anything changes.
    const int memWords = m_memory.GetCapacity(), stackWords = m_stack.GetCapacity();
    if (memTop < -1 || memTop >= memWords)
        return Refuse("memory top outside the memory", memTop, memWords);
    if (stackTop < -1 || stackTop >= stackWords)
        return Refuse("call-stack top outside the call stack", stackTop, stackWords);
    if (savedBP < -1 || savedBP > memWords || savedFP < -1 || savedFP > memWords)
        return Refuse("saved pointer outside the memory", savedBP, savedFP);
    const uint64_t wordBytes = 4u * (static_cast<uint64_t>(memTop + 1) + static_cast<uint64_t>(stackTop + 1));
    if (count < 0 || wordBytes > left || static_cast<uint64_t>(count) * 12u > left - wordBytes)
        return Refuse("words or records beyond the block", count, static_cast<int>(left));

    m_nSavedBP = savedBP == -1 ? 0 : m_memory.AddrOf(savedBP);
    m_nSavedFP = savedFP == -1 ? 0 : m_memory.AddrOf(savedFP);
    m_nSavedIP = savedIP;
    m_stack.SetTop(stackTop);
    m_memory.SetTop(memTop);

    // Words the constructor wrote keep their values; unwritten ones take the
    // saved values.
    std::vector<uint32_t> saved(static_cast<size_t>(memTop + 1));
    std::vector<uint8_t> fromSave(static_cast<size_t>(memTop + 1), 0);
    for (int i = 0; i <= memTop; ++i)
    {
        saved[i] = stream->ReadDWord();
        if (m_memory.Word(i) == SCRIPT_UNWRITTEN)
        {
            m_memory.SetWord(i, saved[i]);
            fromSave[i] = 1;
        }
    }
    for (int i = 0; i <= stackTop; ++i)
        m_stack.SetWord(i, stream->ReadDWord());
    left -= wordBytes;

    for (int i = 0; i < count; ++i)
    {
        left = ScrStreamBytesLeft(*stream);
        if (left < 12)
            return Refuse("short record", i, static_cast<int>(left));
        const int kind = stream->ReadInt32();
        const int length = stream->ReadInt32();
        const int index = stream->ReadInt32();
        left -= 12;
        if (kind < SCR_GC_STRING_WORD || kind > SCR_GC_REFERENCE)
            return Refuse("unknown record kind", i, kind);
        // Only a scope's block may be held by no word.
        const bool noWord = kind == SCR_GC_STRING_BLOCK && index == SCR_GC_NO_WORD;
        if (!noWord && (index < 0 || index > memTop))
            return Refuse("record index outside the saved memory", i, index);
        // A word that held a scope's block when saved held a heap address;
        // one that holds anything else (saves that named the word a block
        // was pushed to long after it was popped) keeps its saved value.
        const bool held = !noWord && (kind != SCR_GC_STRING_BLOCK || ScriptInHeap(saved[index]));
        const bool text = kind == SCR_GC_STRING_WORD || kind == SCR_GC_STRING_BLOCK;
        if (text && (length < 0 || static_cast<uint64_t>(length) > left))
            return Refuse("string length beyond the block", i, length);

        tGCLink* existing = i < m_pGC->GetCount() ? m_pGC->GetPtr(i) : nullptr;
        if (existing && existing->m_nKind != kind)
            ENGINE_ERROR(CH_SCRIPT, "UNABLE to restore Garbage Collector on Loading !\n");
        // A record past the constructor's names the native part of an object
        // embedded in a frame (a local held across a wait), made again from
        // the class its saved word 1 names.
        cBaseClass* made = nullptr;
        if (kind == SCR_GC_OBJECT && !existing && index < memTop && g_pClassManager)
            made = g_pClassManager->CreateEmbeddedNative(saved[index + 1]);
        if (kind == SCR_GC_OBJECT && !made && (!existing || !existing->m_pObject))
            return Refuse("no native object for the record", i, index);

        tGCLink link = existing ? *existing : tGCLink{0, made, index, kind};
        link.m_nIndex = index;
        switch (kind)
        {
        case SCR_GC_STRING_WORD:
        case SCR_GC_STRING_BLOCK:
        {
            // A saved empty string is "" again when its word held a heap
            // block or (a string word) a constant, null when it held null
            // (all save as length 0).
            const bool block = held && (ScriptInHeap(saved[index]) || (kind == SCR_GC_STRING_WORD && saved[index]));
            if (length > 0 || block)
            {
                const uint32_t text = ReadString(stream, length);
                // The string the replaced record owned is released.
                if (existing)
                    ScrReleaseGCLink(*existing);
                if (held)
                    m_memory.SetWord(index, text);
                link.m_nAddr = kind == SCR_GC_STRING_WORD ? m_memory.AddrOf(index) : text;
                // Words of any state of the load that held this string
                // without a record of their own (an argument, the left side
                // of a join, a switch$ selector) take its new block in
                // shared's Follow.
                if (held && ScriptInHeap(saved[index]))
                    shared->moved.emplace_back(saved[index], text);
            }
            else if (!existing || held)
            {
                // No string to attach: the record names its word, which
                // holds null (never an address of the saved session).
                if (existing)
                    ScrReleaseGCLink(*existing);
                if (held)
                    m_memory.SetWord(index, 0);
                link.m_nAddr = kind == SCR_GC_STRING_WORD ? m_memory.AddrOf(index) : 0;
            }
            break;
        }
        case SCR_GC_OBJECT:
            if (made)
            {
                int loaded = 0;
                try
                {
                    loaded = made->Load(*stream);
                }
                catch (...)
                {
                    made->DestroyClass();
                    throw;
                }
                if (!loaded)
                {
                    made->DestroyClass();
                    return 0;
                }
                m_memory.SetWord(index, made->GetHandle());
            }
            else if (!link.m_pObject->Load(*stream))
                return 0;
            break;
        case SCR_GC_REFERENCE:
            // Restore finds the saved object index here.
            m_memory.SetWord(index, saved[index]);
            break;
        default: break;
        }
        if (existing)
            *existing = link;
        else
            m_pGC->Add(&link);
    }
    // Words of the save still holding a heap address (memory words but each
    // record's own, rewritten above, and those the constructor wrote;
    // call-stack words, where a switch$ keeps its selector) may hold a
    // string's saved address, of this state or another: shared brings them
    // to the string's new block. The call stack's other words (frame
    // pointers, counts, positions) lie outside the heap.
    for (int i = 0; i <= memTop; ++i)
        if (fromSave[i] && ScriptInHeap(saved[i]) && m_memory.Word(i) == saved[i])
            shared->words.emplace_back(&m_memory, i);
    for (int i = 0; i <= stackTop; ++i)
        if (ScriptInHeap(m_stack.Word(i)))
            shared->words.emplace_back(&m_stack, i);
    return 1;
    GUARD_END;
}

void tScrLoadedStrings::Follow()
{
    GUARD_BEGIN("tScrLoadedStrings::Follow");
    if (moved.empty())
        return;
    std::sort(moved.begin(), moved.end());
    for (const auto& word : words)
    {
        const uint32_t value = word.first->Word(word.second);
        const auto found = std::lower_bound(moved.begin(), moved.end(), std::make_pair(value, 0u));
        if (found != moved.end() && found->first == value)
            word.first->SetWord(word.second, found->second);
    }
    GUARD_END;
}

// ---- restore ----------------------------------------------------------------------

void cState::Restore(cClassManager* manager)
{
    GUARD_BEGIN("cState::Restore");
    if (!manager)
        return;
    for (int i = 0; i < m_pGC->GetCount(); ++i)
    {
        const tGCLink& link = (*m_pGC)[i];
        if (link.m_nKind != SCR_GC_REFERENCE)
            continue;
        const int index = link.m_nIndex;
        if (index < 2 || index >= m_memory.GetCapacity())
        {
            cDebugSystem::SendToLog(CH_SCRIPT, "Wrong restore position !\n");
            continue;
        }
        const int newIndex = manager->GetNewIdx(static_cast<int>(m_memory.Word(index)));
        const cObjRecord* record = newIndex >= 0 ? manager->GetObjectA(newIndex) : nullptr;
        if (newIndex >= 0 && !record)
            cDebugSystem::SendToLog(CH_SCRIPT, "Null link found\n");
        uint32_t words[3] = {0, m_memory.Word(index - 1), 0xFFFFFFFFu};
        if (record)
            record->MakeRef(words);
        m_memory.SetWord(index - 2, words[0]);
        m_memory.SetWord(index - 1, words[1]);
        m_memory.SetWord(index, words[2]);
    }
    GUARD_END;
}

// ---- cFncHandle -------------------------------------------------------------------

cFncHandle::cFncHandle()
    : m_szName(nullptr), m_nKey(0), m_nEntry(0), m_pKey(nullptr), m_nFrame(0), m_nParams(0), m_nRetType(0),
      m_nClass(-1), m_nNative(0)
{
}

cFncHandle::~cFncHandle()
{
    GUARD_BEGIN("cFncHandle::~cFncHandle");
    quietsfree(m_szName);
    GUARD_END;
}

void cFncHandle::Destroy()
{
    GUARD_BEGIN("cFncHandle::Destroy");
    sdelete(this);
    GUARD_END;
}

cFncHandle* cFncHandle::Create()
{
    GUARD_BEGIN("cFncHandle::Create");
    return snew<cFncHandle>();
    GUARD_END;
}

void cState::PushFrameMark()
{
    GUARD_BEGIN("cState::PushFrameMark");
    m_stack.Push(m_nFP);
    m_stack.Push(static_cast<uint32_t>(m_pGC->GetCount()));
    m_stack.Push(static_cast<uint32_t>(m_memory.GetTop()));
    GUARD_END;
}
