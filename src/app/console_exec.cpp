// The console's interpreter: the queue of command lines and the parsing
// and running of one line.
#include <cstring>

#include "app/console.h"
#include "app/console_view.h"
#include "core/crt_calls.h"
#include "core/guard.h"

namespace {

// Why a line was dropped, and the line itself.
void LogIgnored(const char* reason, const char* line)
{
    // Both texts go through "%s", so a percent sign in a user's line is not taken as a format. The
    // reason brings its own line end.
    cDebugSystem::SendToLog(CH_CONSOLE, "%s", reason);
    cDebugSystem::SendToLog(CH_CONSOLE, "ignored : '%s'\n", line);
}

// 0 for an empty text; else 1 plus every blank outside single quotes that
// is followed by something other than a blank or the end.
int CountArguments(const char* args)
{
    if (!*args)
        return 0;
    int count = 1;
    bool quoted = false;
    // For "1 'a b'  2" the count goes from 1 to 2 at the blank before the quote, ignores the
    // quoted blank and the first of the two blanks after it, and reaches 3 at the second.
    for (const char* p = args; *p; ++p)
    {
        if (*p == '\'')
            quoted = !quoted;
        else if (*p == ' ' && !quoted && p[1] && p[1] != ' ')
            ++count;
    }
    return count;
}

}   // namespace

int cConsole::Exec(const char* line, int typed)
{
    GUARD_BEGIN("cConsole::Exec");
    if (!line)
        return 0;
    if (m_nQueued >= CONSOLE_QUEUE_LINES)
    {
        LogIgnored("command buffer overflow\n", line);
        return 0;
    }
    size_t prefix = typed ? 1 : 0;
    size_t length = CrtStrlen(line);
    // The >= leaves a byte for the terminator: a typed line may have 126 characters, since 1 + 126
    // is below 128 and 1 + 127 is not.
    if (prefix + length >= CONSOLE_QUEUE_ENTRY)
    {
        LogIgnored("command too long\n", line);
        return 0;
    }
    char* entry = m_aQueue[m_nQueued];
    if (prefix)
        entry[0] = '%';
    CrtMemcpy(entry + prefix, line, length + 1);
    ++m_nQueued;
    return 1;
    GUARD_END;
}

void cConsole::Update()
{
    GUARD_BEGIN("cConsole::Update");
    if (m_pView)
        m_pView->Update();
    // The count is read again after every line: a command may queue more.
    int i = 0;
    try
    {
        for (; i < m_nQueued; ++i)
        {
            // A copy: the running command may queue lines or run the queue again.
            char line[CONSOLE_QUEUE_ENTRY];
            CrtMemcpy(line, m_aQueue[i], sizeof(line));
            RealExec(line);
        }
    }
    catch (...)
    {
        // The failing line and those before it are done; the rest wait for
        // the next pass instead of running again.
        int left = m_nQueued - (i + 1);
        // With 5 lines queued and the one at index 1 failing, left is 3 and entries 2 to 4 move to
        // the front. The ranges can overlap, hence the memmove.
        if (left > 0)
            CrtMemmove(m_aQueue[0], m_aQueue[i + 1], static_cast<size_t>(left) * CONSOLE_QUEUE_ENTRY);
        m_nQueued = left > 0 ? left : 0;
        throw;
    }
    // The count drops only now, so lines already run keep their places until the pass ends: a pass
    // that began with 30 lines has room for 2 more.
    m_nQueued = 0;
    GUARD_END;
}

void cConsole::Latch()
{
    GUARD_BEGIN("cConsole::Latch");
    for (int i = 0; i < m_listSlots.GetCount(); ++i)
    {
        cConsoleSlot* slot = m_listSlots[i];
        if (slot->GetType() == SLOT_VAR && slot->IsFlagSet(SLOT_LATCH_PENDING | SLOT_LATCHED))
            static_cast<cConsoleVar*>(slot)->UpdateFromLatch();
    }
    GUARD_END;
}

int cConsole::RealExec(const char* line)
{
    GUARD_BEGIN("cConsole::RealExec");
    if (!line)
        return 0;
    int typed = line[0] == '%' ? 1 : 0;
    const char* text = line + typed;
    // A line without a semicolon goes straight on. Otherwise each piece gets the "%" back and
    // passes through here once more, so "%a;b" runs as "%a" and "%b" and the typed restrictions
    // hold for both.
    if (!CrtStrchr(text, ';'))
        return ExecPiece(text, typed);
    // Every piece runs, empty ones too; the line as a whole succeeds.
    for (const char* start = text;;)
    {
        const char* end = CrtStrchr(start, ';');
        size_t length = end ? static_cast<size_t>(end - start) : CrtStrlen(start);
        // A replayed configuration line carries whatever Save wrote.
        char piece[CONSOLE_CFG_LINE];
        if (typed + length >= (m_nReplaying ? sizeof(piece) : static_cast<size_t>(CONSOLE_PIECE)))
        {
            char shown[CONSOLE_PIECE];
            // Only the first 200 characters are shown, so the text fits its buffer whatever the
            // piece's length.
            snprint(shown, sizeof(shown), "%.*s", static_cast<int>(length < 200 ? length : 200), start);
            LogIgnored("command too long\n", shown);
        }
        else
        {
            if (typed)
                piece[0] = '%';
            CrtMemcpy(piece + typed, start, length);
            piece[typed + length] = 0;
            RealExec(piece);
        }
        if (!end)
            break;
        start = end + 1;
    }
    return 1;
    GUARD_END;
}

int cConsole::ExecPiece(const char* text, int typed)
{
    GUARD_BEGIN("cConsole::ExecPiece");
    const char* p = text;
    while (*p == ' ')
        ++p;
    size_t nameLength = CrtStrcspn(p, " =");
    if (nameLength >= CONSOLE_NAME)
    {
        // No line can name a slot that long.
        cDebugSystem::SendToLog(CH_CONSOLE, "symbol '%.*s' not found!\n", static_cast<int>(CONSOLE_NAME - 1), p);
        return 0;
    }
    char name[CONSOLE_NAME];
    CrtMemcpy(name, p, nameLength);
    name[nameLength] = 0;

    const char* a = p + nameLength;
    // In "fov = 90" the name ends at the first blank and this skips " = ", leaving "90". Since all
    // leading blanks and equals signs go, a plain value cannot begin with either.
    while (*a == ' ' || *a == '=')
        ++a;
    size_t argsLength = CrtStrlen(a);
    if (argsLength >= (m_nReplaying ? static_cast<size_t>(CONSOLE_CFG_LINE) : static_cast<size_t>(CONSOLE_ARGS)))
    {
        cDebugSystem::SendToLog(CH_CONSOLE, "argument text too long (%d characters) for '%s'\n",
                                static_cast<int>(argsLength), name);
        return 0;
    }
    // Sized for a replayed line; the check above holds other lines to the smaller CONSOLE_ARGS
    // limit.
    char args[CONSOLE_CFG_LINE];
    CrtMemcpy(args, a, argsLength + 1);

    // The first slot of the name decides whether the line is a variable or a call, so a variable
    // ahead of a function of the same name in the table takes such lines.
    cConsoleSlot* slot = FindSlot(name);
    if (!slot || (typed && !IsSlotVisible(slot)))
    {
        cDebugSystem::SendToLog(CH_CONSOLE, "symbol '%s' not found!\n", name);
        return 0;
    }
    if (slot->GetType() == SLOT_VAR)
        return ExecVar(static_cast<cConsoleVar*>(slot), name, args, typed);
    if (slot->GetType() != SLOT_FUNC)
        return 1;

    int count = CountArguments(args);
    // FindSlot ignores parameter counts, so the overload is looked up again by count. The failure
    // message below quotes the first slot found, which may be one of several overloads.
    if (cConsoleSlot* func = FindFunc(name, count))
    {
        static_cast<cConsoleFunc*>(func)->CallFunction(args);
        return 1;
    }
    cDebugSystem::SendToLog(CH_CONSOLE, "invalid number of parameters (%d) in function call : %s\n", count, name);
    cDebugSystem::SendToLog(CH_CONSOLE, "there is a '%s' function expecting %d parameters\n", name,
                            static_cast<cConsoleFunc*>(slot)->GetParamCount());
    return 0;
    GUARD_END;
}

int cConsole::ExecVar(cConsoleVar* var, const char* name, const char* args, int typed)
{
    GUARD_BEGIN("cConsole::ExecVar");
    if (!*args)
    {
        // The variable's state, for the view only.
        if (!m_pView)
            return 1;
        char value[CONSOLE_MESSAGE] = "";
        char other[CONSOLE_MESSAGE] = "";
        char message[CONSOLE_MESSAGE];
        var->Print(value, sizeof(value));
        var->PrintDefault(other, sizeof(other));
        snprint(message, sizeof(message), "%s = %s Default value is %s", var->GetName() ? var->GetName() : name, value,
                other);
        PrintText(message);
        int hasMin = var->IsFlagSet(SLOT_MIN);
        int hasMax = var->IsFlagSet(SLOT_MAX);
        value[0] = other[0] = 0;
        if (hasMin)
            var->PrintRangeMin(value, sizeof(value));
        if (hasMax)
            var->PrintRangeMax(other, sizeof(other));
        if (hasMin && hasMax)
            snprint(message, sizeof(message), "   Range of values: %s ... %s", value, other);
        else if (hasMin)
            snprint(message, sizeof(message), "   Range of values: greater or equal to %s", value);
        else if (hasMax)
            snprint(message, sizeof(message), "   Range of values: lower or equal to %s", other);
        // Without bounds, message still holds the state line printed above and must not be shown
        // again.
        if (hasMin || hasMax)
            PrintText(message);
        if (var->GetComment())
        {
            PrintText("Info:");
            PrintText(var->GetComment());
        }
        return 1;
    }

    // Lines without "%" skip this test, so the host and the configuration file can still set
    // read-only variables.
    if (typed && var->IsFlagSet(SLOT_READONLY))
    {
        cDebugSystem::SendToLog(CH_CONSOLE, "variable %s is readonly\n", name);
        return 0;
    }
    int result;
    // The escaped form is tried before the name lookup, so its text is never mistaken for a
    // variable's name.
    if (m_nReplaying && AssignEscaped(var, args, &result))
        return result;
    // "a = b" copies b's value when the whole argument text names a variable.
    const char* valueText = args;
    char copied[CONSOLE_MESSAGE];
    // If sens holds 3, "speed sens" assigns "3". A typed line naming a hidden variable assigns the
    // literal text "sens" instead.
    cConsoleSlot* source = FindSlot(args);
    if (source && source->GetType() == SLOT_VAR && (!typed || IsSlotVisible(source)))
    {
        copied[0] = 0;
        source->Print(copied, sizeof(copied));
        valueText = copied;
    }
    // ScanLatch takes the value in place of Scan; Latch later applies it through UpdateFromLatch.
    if (var->IsFlagSet(SLOT_LATCH_PENDING))
        var->ScanLatch(valueText);
    else
        var->Scan(valueText);
    return 1;
    GUARD_END;
}
