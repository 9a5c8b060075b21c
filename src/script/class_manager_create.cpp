// Object creation of the class manager: native objects by registry index,
// records for native and script instances, and instances by index or name.
#include "core/guard.h"
#include "core/memory.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/export.h"
#include "script/obj_record.h"
#include "script/script_tables.h"
#include "script/state.h"
#include "script/str_hash.h"
#include "script/vm.h"

// Creates the objects scripts and the host work with, in layers. The name overload of
// CreateInstance picks a class and hands over to the index overload, which has CreateManaged fill
// a record and put it in the object list. It then sizes the object's memory and, for a script
// class, runs the constructor. Native objects come from CreateClass, which stamps the registry
// index and module on what a registry entry builds. The layers share the first words of an
// object's memory: word 0 holds the native handle, word 1 the class and state id, word 2 the
// object index.
cBaseClass* cClassManager::CreateClass(int index)
{
    GUARD_BEGIN("cClassManager::CreateClass");
    const int registered = m_replicators ? m_replicators->GetCount() : 0;
    if (index >= 0 && index < registered)
    {
        cClassReplicator* record = (*m_replicators)[index];
        cBaseClass* object = record ? record->CreateObject() : nullptr;
        if (object)
        {
            object->SetClassID(index);
            object->SetModule(record->m_nModuleId);
        }
        return object;
    }
    // Index -1 means a plain cBaseClass and needs no registry, so it works even while
    // m_replicators is null.
    if (index == -1)
        return snew<cBaseClass>();
    cDebugSystem::SendToLog(CH_SCRIPT, "Class ID out of range %i\n", index);
    return nullptr;
    GUARD_END;
}

// Builds the native part for a script class, given the table word that CreateManaged and SetState
// store in word 1. The state half of the word is decoded but plays no role here.
cBaseClass* cClassManager::CreateEmbeddedNative(uint32_t tableWord)
{
    GUARD_BEGIN("cClassManager::CreateEmbeddedNative");
    int classIndex = -1, stateIndex = -1;
    if (!m_pVM || !ScriptTableIdDecode(tableWord, &classIndex, &stateIndex) || !m_pVM->GetClass(classIndex))
        return nullptr;
    // Stays -1 unless IsBasedOn reports a native base, and the range check below then refuses the
    // class.
    int nativeBase = -1;
    m_pVM->IsBasedOn(classIndex, nullptr, &nativeBase);
    if (nativeBase < 0 || nativeBase >= m_nImCl || !m_coreC)
        return nullptr;
    // Two lookups: the native base number selects an m_coreC entry, and that entry is the registry
    // index. With nativeBase 2 and m_coreC[2] equal to 17, registry class 17 is created.
    return CreateClass(m_coreC[nativeBase]);
    GUARD_END;
}

namespace {

// The record to use: the given one, or a new one.
cObjRecord* TakeRecord(cObjRecord** given, int saved)
{
    // saved matters only when a new record is made; a given record is used as it is.
    if (given && *given)
        return *given;
    return cObjRecord::GetObjRecord(saved);
}

// Destroys a record that got no object (a given one too, which the caller
// then no longer holds).
void DropRecord(cObjRecord* record, cObjRecord** given)
{
    // A newly made record fails this comparison, so the caller's pointer is cleared only when it
    // names the record being destroyed.
    if (given && *given == record)
        *given = nullptr;
    record->Destroy();
}

}   // namespace

// classIndex is a registry index when script is 0 and a script class index otherwise. Checks come
// before TakeRecord, so a refused class costs no new record.
cObjRecord* cClassManager::CreateManaged(int classIndex, int script, int saved, cObjRecord** given)
{
    GUARD_BEGIN("cClassManager::CreateManaged");
    // A given record is destroyed on every path that makes no object.
    const auto refuse = [&]() -> cObjRecord* {
        if (given && *given)
            DropRecord(*given, given);
        return nullptr;
    };
    if (!m_replicators || !m_pObjects)
        return refuse();
    if (!script)
    {
        // A negative index has no export entry to give a size, so 10 words are assumed.
        int memSize = 10;
        if (classIndex >= 0)
        {
            if (classIndex >= m_replicators->GetCount())
                return refuse();
            const cClassReplicator* entry = (*m_replicators)[classIndex];
            const cExportInf* table = entry ? entry->m_pExportInf : nullptr;
            if (!table || !(table->m_nFlags & SCR_EXPORT_BASED))
                return refuse();
            // Sizes are exported in bytes and kept in words: 40 bytes become 10.
            memSize = table->m_nObjSize / 4;
        }
        cObjRecord* record = TakeRecord(given, saved);
        try
        {
            record->m_pObject = CreateClass(classIndex);
        }
        catch (...)
        {
            // The record is not in the object list yet, so destroying it is all the cleanup needed
            // before the exception goes on.
            DropRecord(record, given);
            throw;
        }
        if (!record->m_pObject)
        {
            DropRecord(record, given);
            return nullptr;
        }
        record->m_pScrClass = nullptr;
        record->m_nScrClass = -1;
        record->m_nMemSize = memSize;
        // A reference to a native object addresses this word: nothing a
        // script holds points into a host record.
        record->m_pState->Memory().SetWord(0, record->m_pObject->GetHandle());
        InsertObject(record);
        return record;
    }

    cScrClass* scriptClass = m_pVM ? m_pVM->GetClass(classIndex) : nullptr;
    if (!scriptClass || !(scriptClass->m_nFlags & cScrClass::FLAG_MANAGED))
        return refuse();
    // The object's words must fit its state's memory with room for no frame
    // at all: larger classes cannot be instantiated.
    const int memSize = scriptClass->m_nObjSize / 4;
    if (memSize < 0 || memSize > cObjRecord::MEMORY_WORDS)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Script class %s needs %d words, more than an object's %d\n",
                                scriptClass->m_szName ? scriptClass->m_szName : "", memSize,
                                static_cast<int>(cObjRecord::MEMORY_WORDS));
        return refuse();
    }
    cObjRecord* record = TakeRecord(given, saved);
    record->m_pScrClass = scriptClass;
    record->m_nScrClass = classIndex;
    record->m_nMemSize = memSize;
    // State -1 stands for the default state; SetState rewrites this word when the state changes.
    record->m_pState->Memory().SetWord(1, ScriptTableId(classIndex, -1));
    InsertObject(record);
    return record;
    GUARD_END;
}

// Returns the index of the new object in the list, or -1 on failure.
int cClassManager::CreateInstance(int classIndex, int script, int saved, cObjRecord** given)
{
    GUARD_BEGIN("cClassManager::CreateInstance");
    cObjRecord* record = CreateManaged(classIndex, script, saved, given);
    if (!record)
        return -1;
    const int index = record->m_nIndex;
    cState* state = record->m_pState;
    cVMStack& memory = state->Memory();
    if (!script)
    {
        // Reserves the header words 0 to 2; a top of 0 moves to 3.
        memory.SetTop(memory.GetTop() + 3);
        record->m_pObject->SetObjID(index);
        memory.SetWord(2, static_cast<uint32_t>(index));
        memory.SetWord(0, record->m_pObject->GetHandle());
    }
    else
    {
        cScrClass* scriptClass = m_pVM->GetClass(classIndex);
        record->m_pScrClass = scriptClass;
        // Space for the whole object is reserved before the constructor runs, so what it pushes
        // lands above the members. A 48-byte class takes 12 words.
        memory.SetTop(memory.GetTop() + record->m_nMemSize);
        state->CallStack().Push(0);
        // The constructor is entry 0 of the class's virtual table.
        const bool constructor = scriptClass->m_nTableCount > 0 && scriptClass->m_pTable &&
                                 scriptClass->m_pTable[0].m_nAddress >= 0;
        if (!constructor)
            cDebugSystem::SendToLog(CH_SCRIPT, "Script class %s has no constructor\n",
                                    scriptClass->m_szName ? scriptClass->m_szName : "");
        int constructed = 0;
        try
        {
            constructed = constructor && m_pVM->ConstructClass(scriptClass->m_pTable[0].m_nAddress, state);
        }
        catch (...)
        {
            // A constructor that failed leaves no half-made object behind.
            RemoveObject(index);
            throw;
        }
        if (!constructed)
        {
            // The record was already inserted by CreateManaged, so it has to leave through the
            // list. A class without a constructor ends here too.
            RemoveObject(index);
            return -1;
        }
        memory.SetWord(2, static_cast<uint32_t>(index));
        // CreateManaged sets no m_pObject for a script instance, so the native part is looked up
        // after construction and may be absent.
        if (cBaseClass* object = record->ResolveObject())
        {
            object->SetObjID(index);
            // For a script instance the class ID is the script class index, not the registry index
            // that CreateClass stores.
            object->SetClassID(classIndex);
        }
    }
    if (cBaseClass* object = record->ResolveObject())
        if (object->GetObjID() < 0)
            object->SetObjID(static_cast<int>(memory.Word(2)));
    return index;
    GUARD_END;
}

int cClassManager::CreateInstance(const char* name, int saved, cObjRecord** given)
{
    GUARD_BEGIN("cClassManager::CreateInstance");
    if (!name || !name[0])
        return -1;
    // Script classes win over native classes of the same name.
    const int scriptClass = m_pVM ? m_pVM->GetClassID(name) : -1;
    if (scriptClass >= 0)
        return CreateInstance(scriptClass, 1, saved, given);
    // The hash value is the registry index, hence script 0 in the call below.
    const cHNod* node = m_repHash ? m_repHash->Get(name) : nullptr;
    if (node)
        return CreateInstance(node->m_nValue, 0, saved, given);
    return -1;
    GUARD_END;
}
