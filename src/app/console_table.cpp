// The console's slot table: registration, removal, lookup and completion.
#include <strings.h>

#include <cstdarg>
#include <cstring>

#include "app/console.h"
#include "app/console_view.h"
#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"

namespace {

// The most parameter codes one registration reads before it decides the
// list has no end.
const int kMaxParamCodes = 32;

// ConsoleTypeCode adds an entry's index to CVAR_BYTE, so the order here must follow the type
// codes: "int" at index 3 gives CVAR_BYTE + 3.
const char* const kTypeNames[] = {"byte", "char", "word", "int", "dword", "float", "string"};

// Most names of the table differ from the one looked for in their first
// character: a look at it spares the full comparison. Letters are folded
// only when case does not matter; anything that may match is compared in full.
inline bool MayMatch(const char* a, const char* b, bool caseSensitive)
{
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61). It also pairs some characters that are
    // not letters, such as '[' and '{', which does no harm because the full comparison still
    // decides.
    return x == y || (!caseSensitive && (x | 0x20) == (y | 0x20));
}

}   // namespace

// Ignores case whatever the console's own case setting is. Null and unknown names give 0, a code
// for which CreateVar makes nothing.
int ConsoleTypeCode(const char* typeName)
{
    if (!typeName)
        return 0;
    for (int i = 0; i < static_cast<int>(sizeof(kTypeNames) / sizeof(kTypeNames[0])); ++i)
        if (CrtStrcasecmp(typeName, kTypeNames[i]) == 0)
            return CVAR_BYTE + i;
    return 0;
}

// ---- registration -----------------------------------------------------------

void cConsole::AddSlot(cConsoleSlot* slot)
{
    GUARD_BEGIN("cConsole::AddSlot");
    if (!slot)
        return;
    m_listSlots.Insert(&slot);
    // NotifyChangedValue reaches the console through this parent; a variable without one notifies
    // nobody.
    slot->SetParent(this);
    GUARD_END;
}

// Registering a name that is already a variable returns that variable with its value kept: type is
// then ignored, and only the default, link and bounds that are given get applied.
cConsoleVar* cConsole::AddVar(const char* name, int type, const char* defaultText, void* storage, const char* minText,
                              const char* maxText)
{
    GUARD_BEGIN("cConsole::AddVar");
    if (!name)
        return nullptr;
    cConsoleSlot* slot = FindSlot(name);
    // Only the first slot of that name is examined. If it is a function, a new variable is created
    // beside it.
    cConsoleVar* var = slot && slot->GetType() == SLOT_VAR ? static_cast<cConsoleVar*>(slot) : nullptr;
    if (!var)
    {
        var = CreateVar(name, type);
        if (!var)
            return nullptr;
        AddSlot(var);
        var->Scan(defaultText);
    }
    if (defaultText)
        var->ScanDefault(defaultText);
    // Linking follows the read of the default text, so a number's C variable keeps its own value
    // instead of taking the default. The bounds come after the link and therefore clamp the linked
    // value too.
    if (storage)
        var->LinkWithVar(storage);
    if (minText)
        var->ScanRangeMin(minText);
    // The maximum is read with the minimum already in force. For a new int with bounds "10" and
    // "5", the maximum is raised to 10.
    if (maxText)
        var->ScanRangeMax(maxText);
    return var;
    GUARD_END;
}

cConsoleVar* cConsole::AddVar(unsigned flags, const char* name, int type, const char* defaultText, void* storage,
                              const char* minText, const char* maxText)
{
    GUARD_BEGIN("cConsole::AddVar");
    cConsoleVar* var = AddVar(name, type, defaultText, storage, minText, maxText);
    // The flags go on last, so a new variable given SLOT_NOTIFY does not run "sv_varchaged" for
    // the reads of its own registration.
    if (var)
        var->SetFlag(flags);
    return var;
    GUARD_END;
}

// Builds the function with one nameless variable per type code, and puts it in the table only once
// the whole list has been read. The list must end with -1, and va_end stays with the caller. Names
// are not checked for duplicates here, so functions may share a name.
cConsoleFunc* cConsole::AddFunc(unsigned flags, const char* name, cClass* object, const tCallTarget& function,
                                va_list codes)
{
    GUARD_BEGIN("cConsole::AddFunc");
    if (!name)
        return nullptr;
    cConsoleFunc* func = snew<cConsoleFunc>(name);
    func->SetFlag(flags);
    if (object)
        func->SetFunction(object, function);
    else
        func->SetFunction(function);
    int count = 0;
    for (int code = va_arg(codes, int); code != -1; code = va_arg(codes, int))
    {
        // Codes 1 to 32 each make a parameter; a 33rd that is not -1 gives null and is handled
        // like an invalid code.
        cConsoleVar* param = ++count <= kMaxParamCodes ? CreateVar(nullptr, code) : nullptr;
        if (!param)
        {
            // A bad code (or a list without its -1) would leave the function
            // unable to read its arguments: nothing is registered.
            sdelete(func);
            ENGINE_ERROR(CH_CONSOLE, "Invalid parameter type %d in console function: %s!\n", code, name);
        }
        func->AddParam(param);
    }
    AddSlot(func);
    func->TestFunction();
    return func;
    GUARD_END;
}

namespace {
// The parameter codes of a registration; va_end runs however it ends.
struct tCodes
{
    va_list list;
    ~tCodes() { va_end(list); }
};
}   // namespace

cConsoleFunc* cConsole::AddStaticFunc(const char* name, tCallTarget function, ...)
{
    GUARD_BEGIN("cConsole::AddStaticFunc");
    // Any slot of this name, variable or function, blocks the registration. AddStaticFuncf makes
    // no such check, so it can add a second function with another parameter count.
    if (!name || FindSlot(name))
        return nullptr;
    tCodes codes;
    va_start(codes.list, function);
    return AddFunc(0, name, nullptr, function, codes.list);
    GUARD_END;
}

cConsoleFunc* cConsole::AddStaticFuncf(unsigned flags, const char* name, tCallTarget function, ...)
{
    GUARD_BEGIN("cConsole::AddStaticFuncf");
    tCodes codes;
    va_start(codes.list, function);
    return AddFunc(flags, name, nullptr, function, codes.list);
    GUARD_END;
}

// Refuses a taken name as AddStaticFunc does. With a null object, AddFunc sets the target as a
// plain function.
cConsoleFunc* cConsole::AddMemberFunc(const char* name, cClass* object, tCallTarget method, ...)
{
    GUARD_BEGIN("cConsole::AddMemberFunc");
    if (!name || FindSlot(name))
        return nullptr;
    tCodes codes;
    va_start(codes.list, method);
    return AddFunc(0, name, object, method, codes.list);
    GUARD_END;
}

cConsoleFunc* cConsole::AddMemberFuncf(unsigned flags, const char* name, cClass* object, tCallTarget method, ...)
{
    GUARD_BEGIN("cConsole::AddMemberFuncf");
    tCodes codes;
    va_start(codes.list, method);
    return AddFunc(flags, name, object, method, codes.list);
    GUARD_END;
}

void cConsole::AddVarByTypeName(const char* name, const char* typeName)
{
    GUARD_BEGIN("cConsole::AddVarByTypeName");
    // An unknown type name becomes code 0 and ends in the message below. If the name is already
    // found as a variable, the call succeeds whatever typeName says.
    if (AddVar(name, ConsoleTypeCode(typeName), nullptr, nullptr, nullptr, nullptr))
        return;
    if (m_pView)
        Printc(m_pView->GetErrorColor(), "Could not add variable!\n");
    else
        cDebugSystem::SendToLog(CH_CONSOLE, "Could not add variable!\n");
    GUARD_END;
}

// ---- removal ----------------------------------------------------------------

void cConsole::RemoveSlot(cConsoleSlot* slot)
{
    GUARD_BEGIN("cConsole::RemoveSlot");
    if (!slot)
        return;
    for (int i = 0; i < m_listSlots.GetCount(); ++i)
    {
        if (m_listSlots[i] == slot)
        {
            // The entry leaves the table before the slot is destroyed, so the table does not keep
            // a dead pointer.
            m_listSlots.RemoveFast(i);
            break;
        }
    }
    // Runs even when the table did not hold the slot; the caller's pointer is dead either way.
    sdelete(slot);
    GUARD_END;
}

// Removes every slot of that name, variables and functions with any parameter count alike.
void cConsole::RemoveSlot(const char* name)
{
    GUARD_BEGIN("cConsole::RemoveSlot");
    if (!name)
        return;
    // The name may be a slot's own: keep a copy while slots go.
    char* copy = sstrdup(name);
    while (cConsoleSlot* slot = FindSlot(copy))
        RemoveSlot(slot);
    quietsfree(copy);
    GUARD_END;
}

void cConsole::RemoveVar(const char* name)
{
    GUARD_BEGIN("cConsole::RemoveVar");
    // A null name finds nothing here, so it ends in the message, printed as an empty name.
    cConsoleSlot* slot = FindSlot(name);
    if (slot && slot->GetType() == SLOT_VAR)
    {
        RemoveSlot(slot);
        return;
    }
    if (m_pView)
        Printc(m_pView->GetErrorColor(), "Variable %s doesn't exist!\n", name ? name : "");
    else
        cDebugSystem::SendToLog(CH_CONSOLE, "Variable %s doesn't exist!\n", name ? name : "");
    GUARD_END;
}

// ---- lookup -----------------------------------------------------------------

int cConsole::StrCmp(const char* a, const char* b) const
{
    // Null counts as an empty text, so null and "" compare equal.
    a = a ? a : "";
    b = b ? b : "";
    return TestFlag(CONSOLE_CASE_SENSITIVE) ? CrtStrcmp(a, b) : CrtStrcasecmp(a, b);
}

int cConsole::StrCmp(const char* a, const char* b, int n) const
{
    a = a ? a : "";
    b = b ? b : "";
    // Zero characters always match; this is how an empty root in FindWordWithRoot fits every name.
    if (n <= 0)
        return 0;
    if (TestFlag(CONSOLE_CASE_SENSITIVE))
        return CrtStrncmp(a, b, static_cast<size_t>(n));
    // Without case, at most the first 511 characters take part.
    return CrtStrncasecmp(a, b, static_cast<size_t>(n < 511 ? n : 511));
}

// Returns the first match in table order, hidden or not: visibility is left to the caller, unlike
// in FindFunc.
cConsoleSlot* cConsole::FindSlot(const char* name)
{
    GUARD_BEGIN("cConsole::FindSlot");
    if (!name)
        return nullptr;
    bool caseSensitive = TestFlag(CONSOLE_CASE_SENSITIVE);
    for (int i = 0; i < m_listSlots.GetCount(); ++i)
    {
        const char* slotName = m_listSlots[i]->GetName();
        if (!slotName)
            slotName = "";
        if (MayMatch(slotName, name, caseSensitive) && StrCmp(slotName, name) == 0)
            return m_listSlots[i];
    }
    return nullptr;
    GUARD_END;
}

// Tells functions of one name apart by their exact parameter count: with one taking 1 and another
// taking 2, a call with 2 arguments passes over the first.
cConsoleSlot* cConsole::FindFunc(const char* name, int argumentCount)
{
    GUARD_BEGIN("cConsole::FindFunc");
    if (!name)
        return nullptr;
    bool caseSensitive = TestFlag(CONSOLE_CASE_SENSITIVE);
    for (int i = 0; i < m_listSlots.GetCount(); ++i)
    {
        cConsoleSlot* slot = m_listSlots[i];
        const char* slotName = slot->GetName() ? slot->GetName() : "";
        // The type test must stay ahead of the cast below, which is valid only for a function
        // slot.
        if (slot->GetType() != SLOT_FUNC || !MayMatch(slotName, name, caseSensitive) || StrCmp(slotName, name) != 0)
            continue;
        if (static_cast<cConsoleFunc*>(slot)->GetParamCount() != argumentCount)
            continue;
        // The first function that fits settles the result; if it is hidden, the search does not go
        // on to a later one.
        return IsSlotVisible(slot) ? slot : nullptr;
    }
    return nullptr;
    GUARD_END;
}

// The two flags are tested separately, so a slot carrying both needs both console modes on.
int cConsole::IsSlotVisible(cConsoleSlot* slot) const
{
    if (!slot)
        return 0;
    if (slot->IsFlagSet(SLOT_DEVELOPER) && !TestFlag(CONSOLE_DEVELOPER))
        return 0;
    if (slot->IsFlagSet(SLOT_CHEAT) && !TestFlag(CONSOLE_CHEATS))
        return 0;
    return 1;
}

cConsoleVar* cConsole::GetNextVar()
{
    while (m_nQueryCursor >= 0 && m_nQueryCursor < m_listSlots.GetCount())
    {
        // The cursor moves past each slot before its type is tested, so the next call resumes
        // behind the variable returned. Once at the end, it yields null until the cursor is reset
        // or slots are added.
        cConsoleSlot* slot = m_listSlots[m_nQueryCursor++];
        if (slot->GetType() == SLOT_VAR)
            return static_cast<cConsoleVar*>(slot);
    }
    return nullptr;
}

// Steps through the matching names, one per call: index holds the last hit and is changed only
// when another is found. With 5 slots and index 2, the order is 3, 4, 0, 1, and reaching 2 again
// gives null, so the current hit is not offered twice.
const char* cConsole::FindWordWithRoot(int& index, const char* root)
{
    GUARD_BEGIN("cConsole::FindWordWithRoot");
    int count = m_listSlots.GetCount();
    if (!root || count == 0)
        return nullptr;
    // A cursor left outside the table (slots removed since) starts afresh.
    int start = index >= 0 && index < count ? index : -1;
    int rootLength = static_cast<int>(CrtStrlen(root));
    for (int i = start + 1;; ++i)
    {
        if (i >= count)
        {
            // From -1 every slot has been seen by now, and from 0 only the starting slot is left,
            // so no wrap is needed. Wrapping from -1 would never meet start and, without a match,
            // never end.
            if (start <= 0)
                return nullptr;
            i = 0;
        }
        if (i == start)
            return nullptr;
        cConsoleSlot* slot = m_listSlots[i];
        const char* name = slot->GetName();
        if (!slot->IsFlagSet(SLOT_UNLISTED) && name && StrCmp(name, root, rootLength) == 0 && IsSlotVisible(slot))
        {
            index = i;
            return name;
        }
    }
    GUARD_END;
}
