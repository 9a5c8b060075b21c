/*
 * Sets up and tears down the script machine's program tables and execution states, and undoes
 * partial loads. TakeMark records how far the tables reach and Rollback cuts them back to that
 * point; since loads append, counts are enough to describe the earlier tables. AddClass, Rollback
 * and DestroyAll each take a new program number, which marks results worked out from the old
 * program as stale. UnloadAll empties the machine through DestroyAll, then rebuilds what the
 * constructor made so that it can load again.
 */
#include "script/vm.h"

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "script/extern_link.h"
#include "script/mem_scaner.h"
#include "script/script_space.h"
#include "script/script_tables.h"
#include "script/str_table.h"
#include "script/state.h"
#include "script/str_hash.h"
#include "script/vm_stack.h"

cVMachine* g_pVM = nullptr;

namespace {

// Deletes every element of a table of named records, the table and its
// name hash.
template <class T>
void DeleteTable(T**& items, int& count, int& slots, cStrHash*& hash)
{
    for (int i = 0; i < count; ++i)
        sdelete(items[i]);
    sdelete_array(items);
    items = nullptr;
    count = 0;
    slots = 0;
    quietsdelete(hash);
}

// Deletes the elements from mark on and their names' hash nodes.
template <class T>
void DropFrom(T** items, int& count, int mark, cStrHash* hash)
{
    // Runs backwards and lowers count with each deletion, so the remaining elements keep their
    // indices. Passing the index with the name to the hash spares an earlier element of the same
    // name.
    for (int i = count - 1; i >= mark; --i)
    {
        if (hash)
            hash->DeleteValue(items[i]->m_szName, i);
        sdelete(items[i]);
        count = i;
    }
}

}   // namespace

cVMachine::cVMachine(int memoryWords, int stackWords)
    : m_pClasses(nullptr), m_nClasses(0), m_nClassSlots(0), m_pClassHash(nullptr), m_pClassManager(nullptr),
      m_pCurrent(nullptr), m_pStates(nullptr), m_nMemWords(memoryWords), m_nStackWords(stackWords),
      m_pGlFncs(nullptr), m_nGlFncs(0), m_nGlFncSlots(0), m_pGlFncHash(nullptr), m_pCode(nullptr), m_nCodeLen(0), m_pDecoded(nullptr), m_pFast(nullptr), m_nDecoded(0), m_nProgram(0),
      m_pStrings(nullptr), m_pDeps(nullptr), m_pScriptFiles(nullptr), m_pClassFiles(nullptr), m_pProjects(nullptr),
      m_nStrBase(0), m_nCodeBase(0), m_nClassBase(0), m_nGlFncBase(0), m_pRelocs(nullptr), m_pLinks(nullptr),
      m_pCompiler(nullptr), m_linked{}, m_nOperand(0), m_nCodeWord(0), m_aTemp{}, m_aArgsA{}, m_aArgsB{},
      m_aReturn{}, m_nLastRetType(0), m_nStop(0), m_nStopPos(0), m_nSuspend(0), m_nStateFloor(-1), m_nNesting(0),
      m_fTolerance(0.0001f), m_gcBuild{}, m_pCurRecord(nullptr), m_pCurObject(nullptr), m_pTarget(nullptr),
      m_pCurTable(nullptr), m_aDouble{}
{
    GUARD_BEGIN("cVMachine::cVMachine");
    m_pRelocs = snew<cList<int>>(10, 10);
    try
    {
        CreateStates();
    }
    catch (...)
    {
        // The destructor does not run for an object whose constructor throws, so the list made
        // above is freed here.
        quietsdelete(m_pRelocs);
        throw;
    }
    TakeMark(m_linked);
    ProgramChanged();
    GUARD_END;
}

cVMachine::~cVMachine()
{
    GUARD_BEGIN("cVMachine::~cVMachine");
    DestroyAll();
    DestroyLinkTable();
    quietsdelete(m_pCompiler);
    quietsdelete(m_pClassFiles);
    quietsdelete(m_pScriptFiles);
    GUARD_END;
}

void cVMachine::CreateStates()
{
    GUARD_BEGIN("cVMachine::CreateStates");
    m_pCurrent = cState::GetState(1, m_nMemWords, m_nStackWords, 4, 1);
    m_nStateFloor = -1;
    try
    {
        m_pStates = snew<cStateStack>(128, 16);
    }
    catch (...)
    {
        cState* state = m_pCurrent;
        m_pCurrent = nullptr;
        state->Destroy();
        throw;
    }
    GUARD_END;
}

void cVMachine::ReleaseStates()
{
    GUARD_BEGIN("cVMachine::ReleaseStates");
    if (m_pStates)
    {
        while (cState* state = m_pStates->Pop())
        {
            // The current state may also be on the stack. Forgetting it here keeps the block after
            // the loop from destroying it a second time.
            if (state == m_pCurrent)
                m_pCurrent = nullptr;
            if (state->m_nOwned)
                state->Destroy();
        }
        quietsdelete(m_pStates);
    }
    if (m_pCurrent)
    {
        cState* state = m_pCurrent;
        m_pCurrent = nullptr;
        state->Destroy();
    }
    GUARD_END;
}

void cVMachine::DestroyAll()
{
    GUARD_BEGIN("cVMachine::DestroyAll");
    DeleteTable(m_pClasses, m_nClasses, m_nClassSlots, m_pClassHash);
    DeleteTable(m_pGlFncs, m_nGlFncs, m_nGlFncSlots, m_pGlFncHash);
    quietsfree(m_pCode);
    m_nCodeLen = 0;
    ProgramChanged();
    quietsfree(m_pDecoded);
    quietsfree(m_pFast);
    m_nDecoded = 0;
    quietsdelete(m_pStrings);
    quietsdelete(m_pDeps);
    quietsdelete(m_pProjects);
    quietsdelete(m_pRelocs);
    // The string constants lived in the arena's constants region.
    ScriptSpace::Get().ResetConstants();
    ReleaseStates();
    GUARD_END;
}

void cVMachine::UnloadAll()
{
    GUARD_BEGIN("cVMachine::UnloadAll");
    DestroyAll();
    m_pRelocs = snew<cList<int>>(10, 10);
    DestroyLinkTable();
    CreateStates();
    quietsdelete(m_pClassFiles);
    quietsdelete(m_pScriptFiles);
    // Taken last, once tables, links and constants are empty, so that the next link pass covers
    // everything loaded from here on.
    TakeMark(m_linked);
    GUARD_END;
}

void cVMachine::DestroyLinkTable()
{
    GUARD_BEGIN("cVMachine::DestroyLinkTable");
    if (!m_pLinks)
        return;
    for (int i = 0; i < m_pLinks->GetCount(); ++i)
        sdelete((*m_pLinks)[i]);
    quietsdelete(m_pLinks);
    GUARD_END;
}

void cVMachine::TakeMark(tScrLoadMark& mark) const
{
    GUARD_BEGIN("cVMachine::TakeMark");
    mark.m_nClasses = m_nClasses;
    mark.m_nGlFncs = m_nGlFncs;
    mark.m_nCode = m_nCodeLen;
    // A table not made yet counts as 0, so rolling back to this mark empties one that the load
    // created.
    mark.m_nStrings = m_pStrings ? m_pStrings->GetCount() : 0;
    mark.m_nDeps = m_pDeps ? m_pDeps->GetCount() : 0;
    mark.m_nRelocs = m_pRelocs ? m_pRelocs->GetCount() : 0;
    mark.m_nLinks = m_pLinks ? m_pLinks->GetCount() : 0;
    mark.m_nConstTop = ScriptSpace::Get().ConstantsTop();
    GUARD_END;
}

void cVMachine::ProgramChanged()
{
    GUARD_BEGIN("cVMachine::ProgramChanged");
    // Shared by every machine: a machine made where another was freed must
    // not take its number.
    static uint64_t s_nPrograms = 0;
    m_nProgram = ++s_nPrograms;
    GUARD_END;
}

void cVMachine::Rollback(const tScrLoadMark& mark)
{
    GUARD_BEGIN("cVMachine::Rollback");
    // With a mark of 5 classes and 7 loaded, classes 6 and 5 go. The arrays keep their slots, so a
    // later load reuses the room.
    DropFrom(m_pClasses, m_nClasses, mark.m_nClasses, m_pClassHash);
    DropFrom(m_pGlFncs, m_nGlFncs, mark.m_nGlFncs, m_pGlFncHash);
    // Only the length shrinks; the block stays. Resetting m_nDecoded makes the loop decode again,
    // since handlers of dropped positions must not serve whatever code is loaded there next.
    if (m_nCodeLen > mark.m_nCode)
        m_nCodeLen = mark.m_nCode;
    m_nDecoded = 0;
    ProgramChanged();
    if (m_pStrings)
        m_pStrings->Cut(mark.m_nStrings);
    if (m_pDeps)
        m_pDeps->Cut(mark.m_nDeps);
    if (m_pRelocs && m_pRelocs->GetCount() > mark.m_nRelocs)
        m_pRelocs->SetCount(mark.m_nRelocs);
    if (m_pLinks)
        for (int i = m_pLinks->GetCount() - 1; i >= mark.m_nLinks; --i)
        {
            sdelete((*m_pLinks)[i]);
            m_pLinks->SetCount(i);
        }
    // Comes after the string table is cut, since its entries hold arena addresses: trimming first
    // would leave entries naming released space.
    ScriptSpace::Get().TrimConstants(mark.m_nConstTop);
    GUARD_END;
}

uint32_t cVMachine::GetString(int index) const
{
    GUARD_BEGIN("cVMachine::GetString");
    return m_pStrings && index >= 0 && index < m_pStrings->GetCount() ? (*m_pStrings)[index]->m_nAddress : 0;
    GUARD_END;
}

int cVMachine::AddClass(cScrClass* scriptClass)
{
    GUARD_BEGIN("cVMachine::AddClass");
    if (!m_pClassHash)
        m_pClassHash = snew<cStrHash>(cStrHash::DEFAULT_BUCKETS);
    // Grows by 16, so the 17th class moves the table to 32 slots. The new array is made before the
    // old one is freed and before the name is filed, so a failed allocation leaves the old table
    // whole and no hash node without a class.
    if (m_nClasses == m_nClassSlots)
    {
        const int slots = m_nClassSlots + 16;
        cScrClass** grown = snew_array<cScrClass*>(static_cast<size_t>(slots));
        for (int i = 0; i < m_nClasses; ++i)
            grown[i] = m_pClasses[i];
        sdelete_array(m_pClasses);
        m_pClasses = grown;
        m_nClassSlots = slots;
    }
    // A name already filed is not refused: GetClassID goes on giving the earlier class, while the
    // new one has the index returned here.
    m_pClassHash->Add(scriptClass->m_szName, m_nClasses);
    m_pClasses[m_nClasses] = scriptClass;
    ProgramChanged();
    return m_nClasses++;
    GUARD_END;
}

int cVMachine::GetClassID(const char* name)
{
    GUARD_BEGIN("cVMachine::GetClassID");
    return cStrHash::ValueOf(m_pClassHash, name);
    GUARD_END;
}

int cVMachine::IsBasedOn(int classIndex, const char* name, int* nativeBase)
{
    GUARD_BEGIN("cVMachine::IsBasedOn");
    if (nativeBase)
        *nativeBase = -1;
    // A damaged program may name its bases in a circle: no walk is longer
    // than the class count.
    const cScrClass* cls = GetClass(classIndex);
    // Two classes naming each other are visited at steps 0, 1 and 2, then the walk gives up with
    // 0. A straight chain ends by itself, when a class names no base or GetClassID returns -1,
    // which GetClass turns into null.
    for (int steps = 0; cls && steps <= m_nClasses; ++steps)
    {
        // The name is tested before the native base, so a class that matches returns 1 with
        // *nativeBase still -1, even when it has a native base itself.
        if (name && cls->m_szName && CrtStrcmp(cls->m_szName, name) == 0)
            return 1;
        if (cls->m_nNativeBaseFlag)
        {
            if (nativeBase)
                *nativeBase = cls->m_nNativeBase;
            return 0;
        }
        cls = cls->m_szBaseName ? GetClass(GetClassID(cls->m_szBaseName)) : nullptr;
    }
    return 0;
    GUARD_END;
}

void cVMachine::SaveManagedAs(uint32_t wordAddress)
{
    GUARD_BEGIN("cVMachine::SaveManagedAs");
    // Without a current state the index is -1 as well, so the one test below covers both a missing
    // state and a foreign address.
    const int index = m_pCurrent ? m_pCurrent->Memory().IndexOf(wordAddress) : -1;
    if (index < 0)
        ENGINE_ERROR(CH_SCRIPT, "Object reference at 0x%08X is not in the running state's memory\n", wordAddress);
    m_pCurrent->AddGCLink(0, nullptr, index, SCR_GC_REFERENCE);
    GUARD_END;
}
