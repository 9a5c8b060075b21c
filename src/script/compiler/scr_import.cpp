// The compiler's import of the export file: the native classes with their
// keys, the static variables and functions, the channel table, the
// base-hook count and which classes derive from cBaseClass.
//
// The file comes from disk and is not trusted: every count and length is
// checked against the bytes left before anything is allocated, so a
// damaged file ends in 0 like a short one.
#include <cstdint>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/file.h"
#include "io/stream_endian.h"
#include "script/compiler/tree_nod.h"
#include "script/imp_tree.h"
#include "script/scr_scaner.h"

namespace {

enum
{
    CLASS_HEADER = 24,
    FNC_HEADER = 28,
    VAR_HEADER = 20,
    CHANNEL_RECORD = 16,
    CHANNEL_NAME = 12,
    CLASS_RECORD_TYPE = 0x7FFFFFD4,   // the type of a class record
};

int64_t BytesLeft(cFile* file)
{
    const int64_t left = file->GetSize() - file->GetPos();
    return left > 0 ? left : 0;
}

// Reads exactly count bytes; 1 when they all came.
int ReadAll(cFile* file, void* dest, int64_t count)
{
    return file->Read(dest, count) == count ? 1 : 0;
}

// Reads count little-endian 32-bit words into words.
int ReadWords(cFile* file, uint32_t* words, int count)
{
    uint8_t bytes[FNC_HEADER];
    if (count * 4 > static_cast<int>(sizeof(bytes)) || !ReadAll(file, bytes, count * 4))
        return 0;
    for (int i = 0; i < count; ++i)
        words[i] = LoadLE32(bytes + 4 * i);
    return 1;
}

// A name of length bytes into a tracked block of length + 1, terminated.
int ReadName(cFile* file, uint32_t length, char** name)
{
    if (static_cast<int64_t>(length) > BytesLeft(file) || length >= 0x7FFFFFFFu)
        return 0;
    char* text = static_cast<char*>(cDebugSystem::SafeMalloc(static_cast<int>(length) + 1));
    if (!ReadAll(file, text, length))
    {
        cDebugSystem::SafeFree(text);
        return 0;
    }
    text[length] = 0;
    *name = text;
    return 1;
}

// count 32-bit values into a new array (snew_array, as cImpTree frees it).
int ReadArray(cFile* file, uint32_t count, int32_t** array)
{
    if (static_cast<int64_t>(count) * 4 > BytesLeft(file))
        return 0;
    int32_t* values = snew_array<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t bytes[4];
        if (!ReadAll(file, bytes, 4))
        {
            sdelete_array(values);
            return 0;
        }
        values[i] = static_cast<int32_t>(LoadLE32(bytes));
    }
    *array = values;
    return 1;
}

// 1 when count records of at least size bytes each can still be in the file.
int Fits(cFile* file, uint64_t count, uint64_t size)
{
    return count * size <= static_cast<uint64_t>(BytesLeft(file)) ? 1 : 0;
}

// A key list made for count keys (count was checked against the file).
cList<cImpTree*>* NewKeyList(uint32_t count)
{
    return snew<cList<cImpTree*>>(static_cast<int>(count), 1);
}

// The base-hook count of cBaseClass's function keys: the highest hook id
// plus 1, or -1 when no key has one; 0 (a bad record) for a hook id at or
// beyond the key count, since the hook tables are sized by it and filled
// from key positions.
int BaseHookCount(const cImpTree* base, int* count)
{
    int highest = -1;
    const int keys = base->m_pFncKeys ? base->m_pFncKeys->GetCount() : 0;
    for (int i = 0; i < keys; ++i)
    {
        const int hook = (*base->m_pFncKeys)[i]->m_nHookId;
        if (hook >= keys)
            return 0;
        if (hook > highest)
            highest = hook;
    }
    *count = highest >= 0 ? highest + 1 : -1;
    return 1;
}

}   // namespace

int cScrScaner::ImportInf(cFile* file)
{
    GUARD_BEGIN("cScrScaner::ImportInf");
    if (!file)
        return 0;
    cTreeNod::ResetClassTable();
    cTreeNod::ResetInfTable();
    cList<cImpTree*>* inf = cScrScaner::m_pInfTable;
    inf->SetGrow(32);   // one entry per record: grow in steps, not one by one

    uint32_t count = 0;
    if (!ReadWords(file, &count, 1) || !Fits(file, count, CHANNEL_RECORD))
        return 0;
    if (!cTreeNod::m_pChannelTable)
        cTreeNod::m_pChannelTable = snew<cList<_tChannel>>(4, 4);
    cTreeNod::m_pChannelTable->Reset();
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t bytes[CHANNEL_RECORD];
        if (!ReadAll(file, bytes, CHANNEL_RECORD))
            return 0;
        // The name bytes are kept as they are (they need not be terminated).
        _tChannel channel;
        channel.id = static_cast<int32_t>(LoadLE32(bytes));
        memcpy(channel.name, bytes + 4, CHANNEL_NAME);
        cTreeNod::m_pChannelTable->Add(&channel);
    }

    uint32_t classes = 0;
    if (!ReadWords(file, &classes, 1) || !Fits(file, static_cast<uint64_t>(classes) + 1, CLASS_HEADER))
        return 0;
    const int64_t lastClass = classes;
    for (int64_t i = 0; i <= lastClass; ++i)
    {
        cImpTree* record = snew<cImpTree>();
        int hooks = -1;
        const int ok = ImportClass(file, record, static_cast<int>(i)) && record->m_nBase >= -1 &&
                       record->m_nBase <= lastClass && (i != 0 || BaseHookCount(record, &hooks));
        if (!ok)
        {
            sdelete(record);
            return 0;
        }
        if (i == 0)
            m_nBaseHooks = hooks;
        inf->Add(&record);
    }

    // Bit 0: the class's chain of bases ends at cBaseClass. A chain that
    // loops (a damaged file) ends after every class was visited, without it.
    if (lastClass > 0)
        (*inf)[0]->m_nFlags |= 1u;
    for (int64_t j = 1; j <= lastClass; ++j)
    {
        int64_t at = j;
        for (int64_t steps = 0; at > 0 && steps <= lastClass; ++steps)
            at = (*inf)[static_cast<int>(at)]->m_nBase;
        if (at == 0)
            (*inf)[static_cast<int>(j)]->m_nFlags |= 1u;
    }

    uint32_t statics[2] = {0, 0};
    if (!ReadWords(file, statics, 2))
        return 0;
    m_nStFncCount = static_cast<int32_t>(statics[0]);
    m_nStVarCount = static_cast<int32_t>(statics[1]);
    // Each key is read and checked on its own: a count past the end fails
    // at the first key that is not there, keeping the ones before it.
    for (int pass = 0; pass < 2; ++pass)
    {
        const uint32_t keys = pass == 0 ? statics[1] : statics[0];
        for (uint32_t i = 0; i < keys; ++i)
        {
            cImpTree* key = snew<cImpTree>();
            if (!(pass == 0 ? ImportVarKey(file, key) : ImportFncKey(file, key)))
            {
                sdelete(key);
                return 0;
            }
            inf->Add(&key);
        }
    }
    return 1;
    GUARD_END;
}

int cScrScaner::ImportClass(cFile* file, cImpTree* record, int classIndex)
{
    GUARD_BEGIN("cScrScaner::ImportClass");
    // {function keys, variable keys, name length, object size, channel, base}
    uint32_t head[6];
    if (!ReadWords(file, head, 6) || !ReadName(file, head[2], &record->m_szName))
        return 0;
    record->m_nObjSize = static_cast<int32_t>(head[3]);
    record->m_nChannel = static_cast<int32_t>(head[4]);
    record->m_nBase = static_cast<int32_t>(head[5]);
    record->m_nType = CLASS_RECORD_TYPE;
    record->m_nKind = cImpTree::KIND_CLASS;
    if (static_cast<uint64_t>(head[0]) * FNC_HEADER + static_cast<uint64_t>(head[1]) * VAR_HEADER >
        static_cast<uint64_t>(BytesLeft(file)))
        return 0;
    // The variable keys come first, although the header counts the
    // functions first.
    for (int pass = 0; pass < 2; ++pass)
    {
        const uint32_t keys = pass == 0 ? head[1] : head[0];
        cList<cImpTree*>*& list = pass == 0 ? record->m_pVarKeys : record->m_pFncKeys;
        for (uint32_t i = 0; i < keys; ++i)
        {
            cImpTree* key = snew<cImpTree>();
            if (!(pass == 0 ? ImportVarKey(file, key) : ImportFncKey(file, key)))
            {
                sdelete(key);
                return 0;
            }
            key->m_nClass = classIndex;
            key->m_nChannel = record->m_nChannel;
            key->m_pOwner = record;
            if (!list)
                list = NewKeyList(keys);
            list->Add(&key);
        }
    }
    return 1;
    GUARD_END;
}

int cScrScaner::ImportFncKey(cFile* file, cImpTree* key)
{
    GUARD_BEGIN("cScrScaner::ImportFncKey");
    // {parameter count, return type, name length, hook id, index, channel, latent}
    uint32_t head[7];
    if (!ReadWords(file, head, 1))
        return 0;
    key->m_nCount = static_cast<int32_t>(head[0]);
    if (!ReadWords(file, head + 1, 6))
        return 0;
    if (head[2] > 0 && !ReadName(file, head[2], &key->m_szName))
        return 0;
    if (head[0] > 0 && !ReadArray(file, head[0], &key->m_pArray))
        return 0;
    key->m_nType = static_cast<int32_t>(head[1]);
    key->m_nHookId = static_cast<int32_t>(head[3]);
    key->m_nIndex = static_cast<int32_t>(head[4]);
    key->m_nChannel = static_cast<int32_t>(head[5]);
    key->m_nLatent = static_cast<int32_t>(head[6]);
    key->m_nKind = cImpTree::KIND_FUNCTION;
    return 1;
    GUARD_END;
}

int cScrScaner::ImportVarKey(cFile* file, cImpTree* key)
{
    GUARD_BEGIN("cScrScaner::ImportVarKey");
    // {type, name length, index, channel, value count}
    uint32_t head[5];
    if (!ReadWords(file, head, 5))
        return 0;
    if (head[1] > 0 && !ReadName(file, head[1], &key->m_szName))
        return 0;
    key->m_nType = static_cast<int32_t>(head[0]);
    key->m_nIndex = static_cast<int32_t>(head[2]);
    key->m_nChannel = static_cast<int32_t>(head[3]);
    key->m_nCount = static_cast<int32_t>(head[4]);
    if (head[4] >= 1)
    {
        if (!ReadArray(file, head[4], &key->m_pArray))
            return 0;
        key->m_nKind = cImpTree::KIND_VALUES;
    }
    else
    {
        key->m_nKind = cImpTree::KIND_VARIABLE;
    }
    return 1;
    GUARD_END;
}
