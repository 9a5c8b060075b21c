#include "script/vm.h"

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "script/script_tables.h"
#include "script/state.h"
#include "script/str_hash.h"
#include "script/vm_stack.h"

cVMachine* g_pVM = nullptr;

cVMachine::cVMachine(int memoryWords, int stackWords)
    : m_pClasses(nullptr), m_nClasses(0), m_nClassSlots(0), m_pClassHash(nullptr), m_pClassManager(nullptr),
      m_pCurrent(nullptr), m_pStates(nullptr), m_nMemWords(memoryWords), m_nStackWords(stackWords)
{
    GUARD_BEGIN("cVMachine::cVMachine");
    m_pCurrent = cState::GetState(1, memoryWords, stackWords, 4, 1);
    try
    {
        m_pStates = snew<cStateStack>(128, 16);
    }
    catch (...)
    {
        quietsdelete(m_pCurrent);
        throw;
    }
    GUARD_END;
}

cVMachine::~cVMachine()
{
    GUARD_BEGIN("cVMachine::~cVMachine");
    for (int i = 0; i < m_nClasses; ++i)
        sdelete(m_pClasses[i]);
    sdelete_array(m_pClasses);
    m_pClasses = nullptr;
    m_nClasses = 0;
    m_nClassSlots = 0;
    quietsdelete(m_pClassHash);
    if (m_pStates)
    {
        while (cState* state = m_pStates->Pop())
        {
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

int cVMachine::AddClass(cScrClass* scriptClass)
{
    GUARD_BEGIN("cVMachine::AddClass");
    if (!m_pClassHash)
        m_pClassHash = snew<cStrHash>(cStrHash::DEFAULT_BUCKETS);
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
    m_pClassHash->Add(scriptClass->m_szName, m_nClasses);
    m_pClasses[m_nClasses] = scriptClass;
    return m_nClasses++;
    GUARD_END;
}

int cVMachine::GetClassID(const char* name)
{
    GUARD_BEGIN("cVMachine::GetClassID");
    if (!m_pClassHash || !name)
        return -1;
    const cHNod* node = m_pClassHash->Get(name);
    return node ? node->m_nValue : -1;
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
    for (int steps = 0; cls && steps <= m_nClasses; ++steps)
    {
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

int cVMachine::ConstructClass(int position, cState* state)
{
    GUARD_BEGIN("cVMachine::ConstructClass");
    // Stand-in until the machine executes code: no code array can be loaded
    // yet, and with none loaded the machine runs nothing and the run ends
    // normally. The state is left as it was.
    (void)position;
    (void)state;
    return 1;
    GUARD_END;
}

void cVMachine::SaveManagedAs(uint32_t wordAddress)
{
    GUARD_BEGIN("cVMachine::SaveManagedAs");
    const int index = m_pCurrent ? m_pCurrent->Memory().IndexOf(wordAddress) : -1;
    if (index < 0)
        ENGINE_ERROR(CH_SCRIPT, "Object reference at 0x%08X is not in the running state's memory\n", wordAddress);
    m_pCurrent->AddGCLink(0, nullptr, index, SCR_GC_REFERENCE);
    GUARD_END;
}
