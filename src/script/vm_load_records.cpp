// The chunk and record readers of project loading. Each record is read
// field by field; every count is tested against the bytes left in its
// chunk (through cXscReader) before anything is allocated for it, so a
// damaged count fails the record rather than the allocator or the reader.
#include <climits>
#include <cstdint>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "script/extern_link.h"
#include "script/script_space.h"
#include "script/script_tables.h"
#include "script/script_types.h"
#include "script/str_hash.h"
#include "script/str_table.h"
#include "script/vm.h"
#include "script/xsc_reader.h"

// LoadCod copies its records as raw bytes instead of reading them field by field, so the host must
// store integers in the file's byte order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "code records are read straight into the code block");

namespace {

// Reads n 32-bit words.
int Words(cXscReader& in, uint32_t* words, int n)
{
    // Stops at the first word that cannot be read; the words after it stay unset, so callers must
    // not use the array on 0.
    for (int i = 0; i < n; ++i)
        if (!in.U32(words[i]))
            return 0;
    return 1;
}

// A tracked block of u32 that frees itself.
class cWordBlock
{
public:
    // The words start out unset. ReadNames passes a count above 0 whose bytes are known to be in
    // the chunk, which bounds the allocation.
    explicit cWordBlock(int32_t count)
        : m_pWords(static_cast<uint32_t*>(cDebugSystem::SafeMalloc(sizeof(uint32_t) * size_t(count))))
    {
    }
    ~cWordBlock() { cDebugSystem::SafeFree(m_pWords); }
    cWordBlock(const cWordBlock&) = delete;
    cWordBlock& operator=(const cWordBlock&) = delete;
    uint32_t& operator[](int i) { return m_pWords[i]; }

private:
    uint32_t* m_pWords;
};

// A counted string list: i32 count (0 or less: nothing), count u32 lengths,
// then the strings. check(total bytes, count) may refuse the list before
// anything is read; each(text, length) takes every string (text is a
// tracked copy, null for length 0, that each may keep by nulling it).
template <class Check, class Each>
int ReadNames(cXscReader& in, Check check, Each each)
{
    int32_t count;
    if (!in.I32(count))
        return 0;
    if (count <= 0)
        return 1;
    // Tested before the length block is allocated: a count of 1000 needs 4000 bytes still in the
    // chunk.
    if (!in.Need(int64_t(count) * 4))
        return 0;
    cWordBlock lengths(count);
    // The sum is 64-bit so that large lengths cannot wrap it to a small one. Even the largest
    // count times the largest length stays below 2^63, so the cast to int64_t below keeps it
    // positive.
    uint64_t total = 0;
    for (int i = 0; i < count; ++i)
    {
        if (!in.U32(lengths[i]))
            return 0;
        total += lengths[i];
    }
    // Lengths 3, 0 and 5 ask for 8 more bytes. Both tests come before the first string, so a
    // refused list has added nothing.
    if (!in.Need(int64_t(total)) || !check(total, count))
        return 0;
    for (int i = 0; i < count; ++i)
    {
        char* text = nullptr;
        if (!in.Name(lengths[i], &text))
            return 0;
        try
        {
            each(text, lengths[i]);
        }
        catch (...)
        {
            quietsfree(text);
            throw;
        }
        // The callbacks in use here take the pointer by value and cannot null it, so their strings
        // are freed at this point.
        quietsfree(text);
    }
    return 1;
}

// base + offset when the sum stays an int; 0 otherwise.
int AddBase(int32_t offset, int base, int32_t* result)
{
    // Comparing against INT_MAX - base avoids overflowing in the test itself, provided base is not
    // negative. With base 100, an offset of INT_MAX - 50 is refused. The result is written only on
    // success and may be the variable the offset came from.
    if (offset > INT_MAX - base)
        return 0;
    *result = offset + base;
    return 1;
}

}   // namespace

int cVMachine::LoadInfo(cXscReader& in)
{
    GUARD_BEGIN("cVMachine::LoadInfo");
    (void)in;
    return 1;
    GUARD_END;
}

int cVMachine::LoadID(cXscReader& in)
{
    GUARD_BEGIN("cVMachine::LoadID");
    (void)in;
    return 1;
    GUARD_END;
}

// Hands back a new array of count entries, or null with success when count is 0 or less. On
// failure the table stays null, and callers store the count only after success, so pointer and
// count agree.
int cVMachine::ReadTable(cXscReader& in, int count, tScrTableEntry** table)
{
    GUARD_BEGIN("cVMachine::ReadTable");
    *table = nullptr;
    if (count <= 0)
        return 1;
    if (!in.Need(int64_t(count) * XSC_TABLE_ENTRY))
        return 0;
    tScrTableEntry* entries = snew_array<tScrTableEntry>(size_t(count));
    for (int i = 0; i < count; ++i)
    {
        tScrTableEntry& e = entries[i];
        // Non-negative addresses are moved to this module's code: with m_nCodeBase at 100, 20
        // becomes 120. Negative ones are kept as read.
        if (!in.I32(e.m_nAddress) || !in.I32(e.m_nFrame) || !in.I32(e.m_nLink) ||
            (e.m_nAddress >= 0 && !AddBase(e.m_nAddress, m_nCodeBase, &e.m_nAddress)))
        {
            sdelete_array(entries);
            return 0;
        }
    }
    *table = entries;
    return 1;
    GUARD_END;
}

// Reads either a reference or a full record, told apart by the first word. A value of 0 or more is
// an index into the owner's functions: the caller gets the owner's own object with shared set to 1
// and must not free it. A negative value means a full record follows, and the caller receives a
// new object.
int cVMachine::ImportClsFnc(cXscReader& in, cScrClass* owner, cFncClass** function, int* shared)
{
    GUARD_BEGIN("cVMachine::ImportClsFnc");
    *function = nullptr;
    *shared = 0;
    int32_t inherited;
    if (!in.I32(inherited))
        return 0;
    if (inherited >= 0)
    {
        if (!owner)
            ENGINE_ERROR(CH_SCRIPT, "NULL Class but state's function is inherited from it !\n");
        // With three functions in the owner, index 2 is the last one accepted. The lookup below is
        // not tested again, so it depends on ENGINE_ERROR not returning.
        if (!owner->m_pFncs || inherited >= owner->m_pFncs->GetCount())
            ENGINE_ERROR(CH_SCRIPT, "State's function is out of range !\n");
        *function = (*owner->m_pFncs)[inherited];
        *shared = 1;
        return 1;
    }
    // Return type, parameter count, name length, slot or address, argument
    // size, reserved word.
    uint32_t head[6];
    // Needs the name's bytes plus 4 per parameter, summed in 64 bits: a 5-byte name with 2
    // parameters takes 13. Passing this bounds both counts before they size an allocation.
    if (!Words(in, head, 6) || !in.Need(int64_t(head[2]) + 4 * int64_t(head[1])))
        return 0;
    cFncClass* made = snew<cFncClass>();
    try
    {
        made->m_nRetType = head[0];
        made->m_nSlot = static_cast<int32_t>(head[3]);
        made->m_nArgSize = static_cast<int32_t>(head[4]);
        made->m_nReserved = static_cast<int32_t>(head[5]);
        // The name comes before the parameter types in the record, so the two reads cannot be
        // swapped.
        int read = in.Name(head[2], &made->m_szName);
        if (read && head[1] > 0)
        {
            made->m_pParTypes = snew_array<uint32_t>(head[1]);
            made->m_nParams = static_cast<int32_t>(head[1]);
            for (uint32_t i = 0; read && i < head[1]; ++i)
                read = in.U32(made->m_pParTypes[i]);
        }
        if (!read)
        {
            sdelete(made);
            return 0;
        }
    }
    catch (...)
    {
        // Until it is handed out through function, the new object belongs to this method, so a
        // throw must free it here.
        sdelete(made);
        throw;
    }
    *function = made;
    return 1;
    GUARD_END;
}

// Sets the out pointer only once the whole record is read, so on 0 the caller has nothing to free.
int cVMachine::ImportClsVar(cXscReader& in, cVarClass** variable)
{
    GUARD_BEGIN("cVMachine::ImportClsVar");
    *variable = nullptr;
    // Type, name length, offset, a word that is not used.
    uint32_t head[4];
    if (!Words(in, head, 4) || !in.Need(head[1]))
        return 0;
    cVarClass* made = snew<cVarClass>();
    made->m_nType = head[0];
    made->m_nOffset = static_cast<int32_t>(head[2]);
    if (!in.Name(head[1], &made->m_szName))
    {
        sdelete(made);
        return 0;
    }
    *variable = made;
    return 1;
    GUARD_END;
}

// Fills a state that the class already holds. On failure it just returns 0, and ImportCls frees
// the partly read state along with the class.
int cVMachine::ImportClsSta(cXscReader& in, cScrClass* owner, cStaClass* state)
{
    GUARD_BEGIN("cVMachine::ImportClsSta");
    // Type, name length, slot, reserved, function count, table count, hook count.
    uint32_t head[7];
    if (!Words(in, head, 7))
        return 0;
    // The smallest size the rest can have: a function may be a bare 4-byte reference, so a 5-byte
    // name with 2 functions and no table entries needs at least 5 + 8 = 13 bytes.
    const int64_t least = int64_t(head[1]) + 4 * int64_t(head[4]) + XSC_TABLE_ENTRY * (int64_t(head[5]) + head[6]);
    if (!in.Need(least) || !in.Name(head[1], &state->m_szName))
        return 0;
    state->m_nType = static_cast<int32_t>(head[0]);
    state->m_nSlot = static_cast<int32_t>(head[2]);
    state->m_nReserved = static_cast<int32_t>(head[3]);
    // The cast cannot go negative: 4 bytes per function had to fit in a chunk whose size is a
    // 32-bit number, which keeps the count below 2^30.
    const int functions = static_cast<int>(head[4]);
    if (functions > 0)
    {
        state->m_pFunctions = snew<cList<cFncClass*>>(functions, 1);
        state->m_pFncHash = snew<cStrHash>(4);
    }
    for (int i = 0; i < functions; ++i)
    {
        cFncClass* function = nullptr;
        int shared = 0;
        if (!ImportClsFnc(in, owner, &function, &shared))
            return 0;
        const int at = state->m_pFunctions->Add(&function);
        // The hash maps the function's name to its position in m_pFunctions, so the list and the
        // hash must be filled together.
        state->m_pFncHash->Add(function->m_szName, at);
    }
    if (!ReadTable(in, static_cast<int>(head[5]), &state->m_pTable))
        return 0;
    state->m_nTableCount = static_cast<int>(head[5]);
    if (!ReadTable(in, static_cast<int>(head[6]), &state->m_pHooks))
        return 0;
    state->m_nHookCount = static_cast<int>(head[6]);
    return 1;
    GUARD_END;
}

// Reads one class in file order: names, functions, variables, states, table, hooks. The read flag
// turns the later steps into no-ops after a failure, so there is one place that frees the class.
// The class joins the machine only when it is whole.
int cVMachine::ImportCls(cXscReader& in)
{
    GUARD_BEGIN("cVMachine::ImportCls");
    // Name length, base-name length, object size, base kind, native base,
    // native-base flag, variable, function, state, table and hook counts, flags.
    uint32_t head[12];
    if (!Words(in, head, 12))
        return 0;
    // The counts are widened to 64 bits so that the size sum below cannot overflow, whatever the
    // file holds.
    const int64_t vars = head[6], fncs = head[7], states = head[8], table = head[9], hooks = head[10];
    // Every class function is a full record; state functions may be 4-byte references.
    const int64_t least = int64_t(head[0]) + head[1] + fncs * (4 + XSC_FNC_RECORD) + vars * XSC_VAR_RECORD +
                          states * XSC_STA_RECORD + (table + hooks) * XSC_TABLE_ENTRY;
    if (!in.Need(least))
        return 0;
    cScrClass* cls = snew<cScrClass>();
    int read = 0;
    try
    {
        cls->m_nObjSize = static_cast<int32_t>(head[2]);
        cls->m_nBaseKind = static_cast<uint8_t>(head[3]);
        cls->m_nNativeBase = static_cast<int32_t>(head[4]);
        cls->m_nNativeBaseFlag = static_cast<uint8_t>(head[5]);
        cls->m_nFlags = head[11];
        read = in.Name(head[0], &cls->m_szName) && in.Name(head[1], &cls->m_szBaseName);
        if (read && vars > 0)
            cls->m_pVars = snew<cList<cVarClass*>>(int(vars), 1);
        if (read && fncs > 0)
            cls->m_pFncs = snew<cList<cFncClass*>>(int(fncs), 1);
        if (read && states > 0)
        {
            cls->m_pStates = snew<cList<cStaClass*>>(int(states), 1);
            cls->m_pStateHash = snew<cStrHash>(4);
        }
        // Functions must be complete before the states, whose records may refer to them by index.
        // No owner is passed, so a reference in this list is an error and every function added
        // here is a new object.
        for (int64_t i = 0; read && i < fncs; ++i)
        {
            cFncClass* function = nullptr;
            int shared = 0;
            read = ImportClsFnc(in, nullptr, &function, &shared);
            if (read)
                cls->m_pFncs->Add(&function);
        }
        for (int64_t i = 0; read && i < vars; ++i)
        {
            cVarClass* variable = nullptr;
            read = ImportClsVar(in, &variable);
            if (read)
                cls->m_pVars->Add(&variable);
        }
        // Taken from the list, not the header, so it matches the variables really read even when
        // reading stopped early.
        cls->m_nVarCount = cls->m_pVars ? cls->m_pVars->GetCount() : 0;
        for (int64_t i = 0; read && i < states; ++i)
        {
            // In the class's list before it is read: the class then frees
            // the functions the state shares with it exactly once.
            cStaClass* state = snew<cStaClass>();
            const int at = cls->m_pStates->Add(&state);
            read = ImportClsSta(in, cls, state);
            if (read)
                cls->m_pStateHash->Add(state->m_szName, at);
        }
        // The count follows only after its table has been read, so a failed read never leaves a
        // count beside a null table.
        read = read && ReadTable(in, int(table), &cls->m_pTable);
        if (read)
            cls->m_nTableCount = int(table);
        read = read && ReadTable(in, int(hooks), &cls->m_pHooks);
        if (read)
            cls->m_nHookCount = int(hooks);
    }
    catch (...)
    {
        sdelete(cls);
        throw;
    }
    if (!read)
    {
        sdelete(cls);
        return 0;
    }
    // From here the class is no longer freed by this method; if a later record fails, taking it
    // out again is the job of Rollback in LoadChunks.
    AddClass(cls);
    return 1;
    GUARD_END;
}

// A count of 0 or less is a valid empty chunk. Classes added before a damaged record stay until
// LoadChunks rolls the whole load back.
int cVMachine::LoadCls(cXscReader& in)
{
    GUARD_BEGIN("cVMachine::LoadCls");
    int32_t count;
    if (!in.I32(count))
        return 0;
    if (count <= 0)
        return 1;
    if (!in.Need(int64_t(count) * XSC_CLS_RECORD))
        return 0;
    for (int i = 0; i < count; ++i)
        if (!ImportCls(in))
            return 0;
    return 1;
    GUARD_END;
}

// Appends the module's global functions to the array and files each name with its index. Room for
// the whole chunk is made first, so the loop never has to grow the array.
int cVMachine::LoadGlFnc(cXscReader& in)
{
    GUARD_BEGIN("cVMachine::LoadGlFnc");
    int32_t count;
    if (!in.I32(count))
        return 0;
    if (count <= 0)
        return 1;
    if (!in.Need(int64_t(count) * (4 + XSC_FNC_RECORD)))
        return 0;
    ProgramChanged();
    // Grows to the exact size needed: 10 functions in 10 slots plus 5 new ones gives 15 slots.
    if (m_nGlFncs + count > m_nGlFncSlots)
    {
        const int slots = m_nGlFncs + count;
        cFncClass** grown = snew_array<cFncClass*>(size_t(slots));
        for (int i = 0; i < m_nGlFncs; ++i)
            grown[i] = m_pGlFncs[i];
        // Frees the old pointer array alone; the functions themselves live on through the copied
        // pointers.
        sdelete_array(m_pGlFncs);
        m_pGlFncs = grown;
        m_nGlFncSlots = slots;
    }
    if (!m_pGlFncHash)
        m_pGlFncHash = snew<cStrHash>(cStrHash::DEFAULT_BUCKETS);
    for (int i = 0; i < count; ++i)
    {
        cFncClass* function = nullptr;
        int shared = 0;
        if (!ImportClsFnc(in, nullptr, &function, &shared))
            return 0;
        // For a global function m_nSlot is a code address, so it is moved by the module's code
        // base: 20 becomes 120 when the base is 100.
        if (!AddBase(function->m_nSlot, m_nCodeBase, &function->m_nSlot))
        {
            // The function is not in the array yet, so a rollback would not find it and it must be
            // freed here.
            sdelete(function);
            return 0;
        }
        m_pGlFncs[m_nGlFncs] = function;
        m_pGlFncHash->Add(function->m_szName, m_nGlFncs);
        // Raised per function, not once at the end, so after a failed record the count covers
        // exactly the slots that were filled.
        ++m_nGlFncs;
    }
    return 1;
    GUARD_END;
}

// Shared by the string and dependency chunks. With constants set, each string is also placed in
// the script constant area and its address kept in the table entry.
int cVMachine::ImportIDTbl(cXscReader& in, cStrTable** table, int constants)
{
    GUARD_BEGIN("cVMachine::ImportIDTbl");
    ScriptSpace& space = ScriptSpace::Get();
    const auto room = [&](uint64_t total, int32_t count) {
        // Each constant takes its bytes, its terminator and up to 3 bytes of alignment.
        if (!constants || total + 4 * uint64_t(count) <= SCRIPT_CONST_TOP - space.ConstantsTop())
            return 1;
        cDebugSystem::SendToLog(CH_SCRIPT, "Script constants exhausted: %llu bytes of strings\n",
                                static_cast<unsigned long long>(total));
        return 0;
    };
    const auto add = [&](char* text, uint32_t length) {
        // Created with the first string, so an empty list leaves the table null. ChunkLoop allows
        // for that when it takes the string base.
        if (!*table)
            *table = snew<cStrTable>();
        const int at = (*table)->Add(text ? text : "");
        // The length comes from the file, not from the text. A null text goes in as an empty
        // string of length 0.
        if (constants)
            (**table)[at]->m_nAddress = space.AddConstant(text ? text : "", text ? length : 0);
    };
    return ReadNames(in, room, add);
    GUARD_END;
}

int cVMachine::LoadStr(cXscReader& in)
{
    GUARD_BEGIN("cVMachine::LoadStr");
    return ImportIDTbl(in, &m_pStrings, 1);
    GUARD_END;
}

// Dependencies are kept as names only: the 0 skips both the room test and the copy into the
// constant area.
int cVMachine::LoadDep(cXscReader& in)
{
    GUARD_BEGIN("cVMachine::LoadDep");
    return ImportIDTbl(in, &m_pDeps, 0);
    GUARD_END;
}

// Appends the module's code to the one code block. With 100 records loaded and 20 in the chunk,
// the new ones start at index 100 and the length becomes 120. ChunkLoop then calls Relocate and
// starts the next module, even if the count was 0.
int cVMachine::LoadCod(cXscReader& in)
{
    GUARD_BEGIN("cVMachine::LoadCod");
    int32_t count;
    if (!in.I32(count))
        return 0;
    if (count <= 0)
        return 1;
    // The second test keeps the whole block's size in bytes within an int. It is written as a
    // division so that the test itself cannot overflow.
    if (!in.Need(int64_t(count) * XSC_CODE_RECORD) || count > INT_MAX / XSC_CODE_RECORD - m_nCodeLen)
        return 0;
    const int length = m_nCodeLen + count;
    // Reset before the block is resized, since the realloc may move the code.
    m_nDecoded = 0;
    ProgramChanged();
    m_pCode = static_cast<_tScrCod*>(cDebugSystem::SafeRealloc(size_t(length) * sizeof(_tScrCod), m_pCode));
    if (!in.Bytes(m_pCode + m_nCodeLen, int64_t(count) * XSC_CODE_RECORD))
        return 0;
    // Raised only after the bytes have arrived. If the read fails, the block is larger but the
    // length still covers just the old records.
    m_nCodeLen = length;
    return 1;
    GUARD_END;
}

int cVMachine::LoadLnk(cXscReader& in)
{
    GUARD_BEGIN("cVMachine::LoadLnk");
    int32_t count;
    if (!in.I32(count))
        return 0;
    // A negative count is treated as 0 instead of returning early as the other readers do, because
    // the list below must be made either way.
    if (count < 0)
        count = 0;
    if (!in.Need(int64_t(count) * XSC_LNK_RECORD))
        return 0;
    // Made on first use even for no records: its presence is what makes
    // the next link pass run (and bind the base hooks).
    if (!m_pLinks)
        m_pLinks = snew<cList<cExternLink*>>(count, 1);
    for (int i = 0; i < count; ++i)
    {
        uint32_t head[3];   // link id, file index, name length
        char* name = nullptr;
        // The name follows directly after its three words, so each record has to be read whole
        // before the next one can be found.
        if (!Words(in, head, 3) || !in.Name(head[2], &name))
            return 0;
        cExternLink* link = snew<cExternLink>();
        link->m_nLink = static_cast<int32_t>(head[0]);
        link->m_nFile = static_cast<int32_t>(head[1]);
        // A nameless link names nothing, but its name is still printed.
        link->m_szName = name ? name : ScrStrDup("");
        m_pLinks->Add(&link);
    }
    return 1;
    GUARD_END;
}

// Registers a file and files its class names under the file's index. Without a file name there is
// nothing to register them under, and the result is 0.
int cVMachine::LoadClsInf(cXscReader& in, const char* fileName)
{
    GUARD_BEGIN("cVMachine::LoadClsInf");
    if (!fileName)
        return 0;
    // The file's name without its extension.
    char* base = ScrStrDup(fileName);
    // Cuts at the last dot: "ai.base.spj" becomes "ai.base". The const_cast is sound because base
    // is this method's own copy.
    if (char* dot = const_cast<char*>(CrtStrrchr(base, '.')))
        *dot = 0;
    int result = 1;
    try
    {
        int known = 0;
        // The comparison ignores case, so "AI" and "ai" count as one file. A known file is logged
        // and returns 1 with the names left unread.
        for (int i = 0; m_pScriptFiles && i < m_pScriptFiles->GetCount() && !known; ++i)
            known = CrtStrcasecmp(m_pScriptFiles->GetName(i), base) == 0;
        if (known)
            cDebugSystem::SendToLog(CH_SCRIPT, "Script file allready registered : %s!\n", base);
        else
        {
            int file = -1;
            // Adds no limit of its own; ReadNames still tests the total against the bytes left in
            // the chunk.
            const auto none = [](uint64_t, int32_t) { return 1; };
            const auto add = [&](char* text, uint32_t) {
                // The file is registered when the first class name arrives, and later names reuse
                // the index. A list with no names leaves the file unregistered.
                if (file < 0)
                {
                    if (!m_pScriptFiles)
                        m_pScriptFiles = snew<cStrTable>();
                    if (!m_pClassFiles)
                        m_pClassFiles = snew<cStrHash>(cStrHash::DEFAULT_BUCKETS);
                    file = m_pScriptFiles->Add(base);
                }
                const char* name = text ? text : "";
                if (m_pClassFiles->Get(name))
                    cDebugSystem::SendToLog(CH_SCRIPT, "Class allready defined : %s!\n", name);
                else
                    m_pClassFiles->Add(name, file);
            };
            result = ReadNames(in, none, add);
        }
    }
    catch (...)
    {
        // The copy is freed here and at the normal end, so a throw from the tables or the reader
        // does not leak it.
        quietsfree(base);
        throw;
    }
    quietsfree(base);
    return result;
    GUARD_END;
}
