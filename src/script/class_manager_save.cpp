// The script block of a saved game: the loaded projects' names, every
// object flagged for saving with its native fields and execution state,
// and the table from saved object indices to the indices the objects get
// when loaded. Written and read field by field, little-endian:
//
//   u32 P, P names each with its terminator, u32 M, u32 N,
//   M object blocks {i32 L, i32 state, i32 slot, i32 script class,
//                    i32 memory words, L name bytes, native Save block
//                    (native instances), state block},
//   N x i32 remap.
//
// A saved game is outside data: every count, length, index and slot is
// checked before it is used, and a bad block fails the load with 0 and a
// SCRIPT line (the state's own fatal restore error aside).
//
// A script instance's memory words must be its class's now, and a waiting
// one must resume where the code now loaded can (class_manager_resume.cpp):
// a save made with other code is refused rather than resumed elsewhere.
// For that, word 1 of a script instance's saved memory holds its class's
// code stamp, folded with the text of every string constant its frames
// hold (HeldConstantsStamp), in place of the table id in force (which a
// load never reads back: the header's state gives it): the layout stays as
// it was.
//
// Each object goes back to the state slot it was saved from (the third
// header word): the words of its memory (frame and base addresses,
// references) then need no translation. Projects are listed in the order
// they were loaded, so a fresh machine gives the classes, code and
// constants the same indices and positions as the saved words expect.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "io/byte_stream.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/empty_heap.h"
#include "script/export.h"
#include "script/obj_record.h"
#include "script/save_fields.h"
#include "script/script_space.h"
#include "script/script_tables.h"
#include "script/script_words.h"
#include "script/state.h"
#include "script/str_hash.h"
#include "script/vm.h"

namespace {

enum
{
    PROJECT_NAME_MAX = 783,   // characters of a saved project name
    CLASS_NAME_MAX = 255,     // characters of a saved class name
    PROJECT_LOAD_MASK = 1534,
};

int PutI32(cByteStream& stream, int32_t value)
{
    uint8_t bytes[4];
    for (int b = 0; b < 4; ++b)
        bytes[b] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * b));
    return stream.Write(bytes, 4) ? 1 : 0;
}

int GetI32(cByteStream& stream, int32_t* value)
{
    uint8_t bytes[4];
    if (ScrStreamBytesLeft(stream) < 4 || !stream.Read(bytes, 4))
        return 0;
    *value = static_cast<int32_t>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                  uint32_t(bytes[3]) << 24);
    return 1;
}

int Refuse(const char* what)
{
    cDebugSystem::SendToLog(CH_SCRIPT, "Saved script state: %s\n", what);
    return 0;
}

// Reads a terminated name of at most max characters into name (room for
// max + 1); 0 for a stream that ends first or a longer name.
int GetName(cByteStream& stream, char* name, int max)
{
    for (int i = 0; i <= max; ++i)
    {
        uint8_t c = 0;
        if (ScrStreamBytesLeft(stream) < 1 || !stream.Read(&c, 1))
            return 0;
        name[i] = static_cast<char>(c);
        if (!c)
            return 1;
    }
    return 0;
}

// Word word of the memory in the state block that starts at the stream's
// position, or 0 when the block has no such word; the position is left
// where it was.
uint32_t PeekMemoryWord(cByteStream& stream, int word)
{
    const unsigned start = stream.GetCurPos();
    int32_t header[6];
    uint32_t value = 0;
    int ok = 1;
    for (int w = 0; w < 6 && ok; ++w)
        ok = GetI32(stream, &header[w]);
    if (ok && header[0] >= word && ScrStreamBytesLeft(stream) >= uint64_t(word + 1) * 4u)
    {
        stream.SetCurPos(stream.GetCurPos() + static_cast<unsigned>(word) * 32u);
        int32_t read = 0;
        if (GetI32(stream, &read))
            value = static_cast<uint32_t>(read);
    }
    stream.SetCurPos(start);
    return value;
}

// While it lives, word 1 of a script instance's memory holds the class's
// code stamp (for the state's Save); then its own value again.
class cStampedWord
{
public:
    cStampedWord(cObjRecord* record, uint32_t stamp) : m_pMemory(nullptr), m_nWas(0)
    {
        cVMStack& memory = record->m_pState->Memory();
        if (record->IsNative() || record->m_nMemSize <= SCR_CODE_STAMP_WORD ||
            memory.GetTop() < static_cast<int>(SCR_CODE_STAMP_WORD))
            return;
        m_pMemory = &memory;
        m_nWas = memory.Word(SCR_CODE_STAMP_WORD);
        memory.SetWord(SCR_CODE_STAMP_WORD, stamp);
    }
    ~cStampedWord()
    {
        if (m_pMemory)
            m_pMemory->SetWord(SCR_CODE_STAMP_WORD, m_nWas);
    }
    cStampedWord(const cStampedWord&) = delete;
    cStampedWord& operator=(const cStampedWord&) = delete;

private:
    cVMStack* m_pMemory;
    uint32_t m_nWas;
};

// Drops every pending link of a load.
void DropPendingLinks()
{
    cList<_tClassLoader*>* loader = cBaseClass::m_loader;
    if (!loader)
        return;
    for (int i = 0; i < loader->GetCount(); ++i)
        sdelete((*loader)[i]);
    cBaseClass::m_loader = nullptr;
    sdelete(loader);
}

}   // namespace

int cClassManager::SaveProjects(cByteStream& stream)
{
    GUARD_BEGIN("cClassManager::SaveProjects");
    const cStrHash* projects = m_pVM ? m_pVM->GetHash() : nullptr;
    if (!m_pVM)
        return 0;
    // In load order: each key is filed with its load position.
    std::vector<const cHNod*> named;
    if (projects)
        for (int bucket = 0; bucket < projects->GetDim(); ++bucket)
            for (const cHNod* node = projects->GetTableEntry(bucket)->m_pNext; node; node = node->m_pNext)
                if (node->m_szName)
                    named.push_back(node);
    std::stable_sort(named.begin(), named.end(),
                     [](const cHNod* a, const cHNod* b) { return a->m_nValue < b->m_nValue; });
    if (!PutI32(stream, static_cast<int32_t>(named.size())))
        return 0;
    for (const cHNod* node : named)
        if (!stream.Write(node->m_szName, static_cast<unsigned>(strlen(node->m_szName) + 1)))
            return 0;
    return 1;
    GUARD_END;
}

int cClassManager::LoadProjects(cByteStream& stream)
{
    GUARD_BEGIN("cClassManager::LoadProjects");
    int32_t count = 0;
    if (!GetI32(stream, &count) || count < 0)
        return Refuse("no project count");
    char name[PROJECT_NAME_MAX + 1];
    for (int32_t i = 0; i < count; ++i)
    {
        if (!GetName(stream, name, PROJECT_NAME_MAX))
            return Refuse("project name cut short or longer than 783 characters");
        // Opening the projects a save names is the job; the names reach
        // the disk only through the file manager.
        if (m_pVM && name[0])
            m_pVM->SmartLoadPrj(static_cast<const char*>(name), PROJECT_LOAD_MASK);
    }
    return 1;
    GUARD_END;
}

int cClassManager::Save(cByteStream& stream)
{
    GUARD_BEGIN("cClassManager::Save");
    if (!SaveProjects(stream))
        return 0;
    const int length = m_pObjects->GetCount();
    int saved = 0;
    for (int i = 0; i < length; ++i)
    {
        const cObjRecord* record = (*m_pObjects)[i];
        if (record && (record->m_nFlags & cObjRecord::FLAG_SAVED))
            ++saved;
    }
    if (!PutI32(stream, saved) || !PutI32(stream, length))
        return 0;
    std::vector<int32_t> remap(static_cast<size_t>(length), -1);
    int written = 0;
    for (int i = 0; i < length; ++i)
    {
        cObjRecord* record = (*m_pObjects)[i];
        if (!record || !(record->m_nFlags & cObjRecord::FLAG_SAVED))
            continue;
        if (record->m_nScrClass >= 0 && !record->m_pScrClass)
        {
            cDebugSystem::SendToLog(CH_SCRIPT, "SAVE problem: script class ID valid, but invalid definition\n");
            return 0;
        }
        cBaseClass* object = record->IsNative() ? record->m_pObject : record->ResolveObject();
        const char* name = object ? object->GetClassType() : nullptr;
        const int32_t nameLength = name ? static_cast<int32_t>(strlen(name)) : -1;
        if (!PutI32(stream, nameLength) || !PutI32(stream, record->m_nCurState) || !PutI32(stream, record->m_nSlot) ||
            !PutI32(stream, record->m_nScrClass) || !PutI32(stream, record->m_nMemSize))
            return 0;
        if (nameLength > 0 && !stream.Write(name, static_cast<unsigned>(nameLength)))
            return 0;
        if (record->IsNative() && object && !object->Save(stream))
            return 0;
        {
            const uint32_t stamp =
                record->IsNative()
                    ? 0u
                    : HeldConstantsStamp(CodeStamp(record->m_nScrClass), *record->m_pState, record->m_nMemSize);
            const cStampedWord stamped(record, stamp);
            if (!record->m_pState->Save(&stream))
                return 0;
        }
        remap[static_cast<size_t>(i)] = written++;
    }
    for (int i = 0; i < length; ++i)
        if (!PutI32(stream, remap[static_cast<size_t>(i)]))
            return 0;
    return 1;
    GUARD_END;
}

namespace {

// Clears the manager's loading mark however Load ends.
struct tLoading
{
    explicit tLoading(int& flag) : m_flag(flag) { m_flag = 1; }
    ~tLoading()
    {
        m_flag = 0;
        ScriptSpace::Get().PinNextSlot(-1);
    }
    int& m_flag;
};

}   // namespace

int cClassManager::Load(cByteStream& stream)
{
    GUARD_BEGIN("cClassManager::Load");
    if (!LoadProjects(stream))
        return 0;
    int32_t saved = -1, length = -1;
    if (!GetI32(stream, &saved) || !GetI32(stream, &length))
        return Refuse("no object counts");
    if (saved < 0 || length < 0 || length < saved)
        return Refuse("object counts out of range");
    // Every object block holds at least its header; the remap table its words.
    if (uint64_t(saved) * 20u + uint64_t(length) * 4u > ScrStreamBytesLeft(stream))
        return Refuse("object counts beyond the block");

    RemoveAllObjects(0);
    DropPendingLinks();
    tLoading loading(m_nLoading);
    int result = 0;
    tScrLoadedStrings strings;
    try
    {
        result = LoadObjects(stream, saved, length, &strings);
    }
    catch (...)
    {
        DropPendingLinks();
        throw;
    }
    if (!result)
    {
        DropPendingLinks();
        return 0;
    }
    // Words that held a loaded string without a record of their own (of
    // their object or another), then references held in memory, then the
    // links of native fields.
    strings.Follow();
    for (int i = 0; i < m_pObjects->GetCount(); ++i)
        if (cObjRecord* record = (*m_pObjects)[i])
            record->m_pState->Restore(this);
    if (cList<_tClassLoader*>* loader = cBaseClass::m_loader)
    {
        for (int i = 0; i < loader->GetCount(); ++i)
        {
            _tClassLoader* pending = (*loader)[i];
            pending->id = GetNewIdx(pending->id);
            if (cObjRecord* target = GetObjectA(pending->id))
                pending->field->Set(target->ResolveObject());
        }
        DropPendingLinks();
    }
    return 1;
    GUARD_END;
}

int cClassManager::LoadObjects(cByteStream& stream, int saved, int length, tScrLoadedStrings* strings)
{
    GUARD_BEGIN("cClassManager::LoadObjects");
    char name[CLASS_NAME_MAX + 1];
    for (int block = 0; block < saved; ++block)
    {
        int32_t header[5];
        for (int w = 0; w < 5; ++w)
            if (!GetI32(stream, &header[w]))
                return Refuse("object header cut short");
        const int32_t nameLength = header[0], state = header[1], slot = header[2], scrClass = header[3];
        if (nameLength < -1 || nameLength > CLASS_NAME_MAX)
            return Refuse("class name length out of range");
        name[0] = 0;
        if (nameLength > 0)
        {
            if (ScrStreamBytesLeft(stream) < uint64_t(nameLength) ||
                !stream.Read(name, static_cast<unsigned>(nameLength)))
                return Refuse("class name cut short");
            name[nameLength] = 0;
        }
        if (nameLength <= 0 && scrClass < 0)
            continue;   // nothing was made of it, nothing more is read
        if (slot < 0 || !ScriptSpace::Get().SlotsFree(static_cast<uint32_t>(slot), cObjRecord::MEMORY_WORDS))
            return Refuse("object slot out of range or in use");
        ScriptSpace::Get().PinNextSlot(slot);
        cObjRecord* record = cObjRecord::GetObjRecord(1);
        ScriptSpace::Get().PinNextSlot(-1);
        // By name: script classes first, then native classes.
        int classIndex = scrClass, script = 1;
        if (scrClass < 0)
        {
            classIndex = m_pVM ? m_pVM->GetClassID(name) : -1;
            if (classIndex < 0)
            {
                const cHNod* node = m_repHash ? m_repHash->Get(name) : nullptr;
                if (!node)
                {
                    record->Destroy();
                    cDebugSystem::SendToLog(CH_SCRIPT, "Saved script state: unknown class %s\n", name);
                    return 0;
                }
                classIndex = node->m_nValue;
                script = 0;
            }
        }
        // The record is taken over: inserted, or destroyed when no object
        // can be made.
        const int index = CreateInstance(classIndex, script, 1, &record);
        if (index < 0)
            return Refuse("object cannot be created");
        cObjRecord* made = GetObjectA(index);
        if (!made)
            return Refuse("object cannot be created");
        if (state < -1 || (state >= 0 && (made->IsNative() || !made->m_pScrClass || !made->m_pScrClass->m_pStates ||
                                          state >= made->m_pScrClass->m_pStates->GetCount())))
            return Refuse("object state out of range");
        made->m_nCurState = state;
        // The table in force follows the state (the constructor wrote the class's).
        if (!made->IsNative())
            made->m_pState->Memory().SetWord(1, ScriptTableId(made->m_nScrClass, state));
        if (made->IsNative() && made->m_pObject && !made->m_pObject->Load(stream))
            return Refuse("native fields do not load");
        // Above the object's own words the constructor left only its frames
        // and temporaries: the saved frames take those words back whole.
        made->m_pState->ClearAbove(made->m_nMemSize);
        const uint32_t stamp = PeekMemoryWord(stream, SCR_CODE_STAMP_WORD);
        if (!made->m_pState->Load(&stream, strings) || !ResumeFits(made, header[4], stamp))
            return 0;
    }
    int32_t* remap = static_cast<int32_t*>(cDebugSystem::SafeMalloc(length > 0 ? length * 4 : 4));
    for (int i = 0; i < length; ++i)
        if (!GetI32(stream, &remap[i]))
        {
            cDebugSystem::SafeFree(remap);
            return Refuse("remap table cut short");
        }
    if (m_pRemap)
        cDebugSystem::SafeFree(m_pRemap);
    m_pRemap = remap;
    m_nRemapLen = length;
    return 1;
    GUARD_END;
}
