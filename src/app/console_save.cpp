// The configuration file: Save writes the SLOT_SAVE variables as lines of
// the command language, Load runs the lines of a file.
//
// A saved line is "addvar name type; name = value". The plain value is the
// variable's own text form; string and character values that this form
// cannot carry through a replay are written escaped instead:
//   - ";" would cut the line into two commands,
//   - a single quote would end a string early,
//   - line ends would end the line,
//   - a character that is a blank, "=" or nothing would vanish from the line.
// The escaped form is a text in double quotes in which every byte below 32,
// ";", a double quote, a backslash and 127 are written as \xHH. Only a
// replay (Load) reads it; older files never hold it, since they quote strings
// with single quotes and write characters bare.
// A value whose text is also the name of a variable gets a blank after it,
// or the replay would copy that variable instead. A replayed line may be as
// long as a configuration line, so every value a line can carry comes back.
#include <cstring>

#include "app/console.h"
#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/strings.h"
#include "core/text_chars.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "io/pak_stdio.h"

namespace {

const char kHex[] = "0123456789ABCDEF";

bool NeedsEscape(unsigned char c)
{
    return c < 32 || c == ';' || c == '"' || c == '\\' || c == 127;
}

// The escaped form of length bytes of text into out (size bytes); false when
// it does not fit.
bool Escape(const char* text, size_t length, char* out, size_t size)
{
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 >= size)
            return false;
        out[n++] = c;
        return true;
    };
    if (!put('"'))
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (NeedsEscape(c))
        {
            if (!put('\\') || !put('x') || !put(kHex[c >> 4]) || !put(kHex[c & 15]))
                return false;
        }
        else if (!put(static_cast<char>(c)))
            return false;
    }
    if (!put('"'))
        return false;
    out[n] = 0;
    return true;
}

// Reads the escaped form (trailing blanks allowed) into out; the number of
// bytes, -1 when the text is not a well-formed escaped form.
int Unescape(const char* text, char* out, int size)
{
    const char* p = text;
    if (*p++ != '"')
        return -1;
    int n = 0;
    for (;; ++p)
    {
        char c = *p;
        if (c == 0)
            return -1;   // no closing quote
        if (c == '"')
            break;
        if (c == '\\')
        {
            int high = p[1] == 'x' ? HexDigitValue(p[2]) : -1;
            int low = high >= 0 ? HexDigitValue(p[3]) : -1;
            if (low < 0)
                return -1;
            c = static_cast<char>(high * 16 + low);
            p += 3;
        }
        if (n + 1 >= size)
            return -1;
        out[n++] = c;
    }
    for (++p; *p == ' '; ++p)
    {
    }
    if (*p)
        return -1;   // something after the closing quote
    out[n] = 0;
    return n;
}

// Whether the interpreter can address the name on a line and read it back
// as the "addvar" argument.
bool IsSavableName(const char* name)
{
    if (!name || !*name || CrtStrlen(name) >= CONSOLE_NAME)
        return false;
    for (const char* p = name; *p; ++p)
    {
        unsigned char c = static_cast<unsigned char>(*p);
        if (IsSpaceChar(*p) || c < 32 || c == 127 || c == '=' || c == ';' || c == '\'' || c == '"')
            return false;
    }
    return name[0] != '%';
}

// One line of the configuration file into line (size bytes, zeroed first):
// 1 when a line was read, 0 at the end of the file. A line longer than the
// buffer, or one holding a zero byte, is read to its end and reported bad.
int ReadConfigLine(cFile* file, char* line, int size, int* bad)
{
    CrtMemset(line, 0, static_cast<size_t>(size));
    *bad = 0;
    if (file->Eof())
        return 0;
    int n = 0;
    char c;
    while (file->Read(&c, 1) == 1 && c != '\n')
    {
        if (c == 0 || n >= size - 1)
        {
            *bad = 1;
            continue;
        }
        line[n++] = c;
    }
    // As the runtime reads text, a carriage return ends the line.
    line[CrtStrcspn(line, "\r")] = 0;
    return 1;
}

}   // namespace

int cConsole::AssignEscaped(cConsoleVar* var, const char* args, int* result)
{
    GUARD_BEGIN("cConsole::AssignEscaped");
    // A lone double quote is a character value, not an escaped text.
    if (args[0] != '"' || args[1] == 0)
        return 0;
    cCVarString* text = dynamic_cast<cCVarString*>(var);
    cConsoleVarTempl<char>* character = text ? nullptr : dynamic_cast<cConsoleVarTempl<char>*>(var);
    if (!text && !character)
        return 0;
    char value[CONSOLE_CFG_LINE];
    int length = Unescape(args, value, sizeof(value));
    if (length < 0 || (text && static_cast<int>(CrtStrlen(value)) != length) || (character && length != 1))
    {
        cDebugSystem::SendToLog(CH_CONSOLE, "invalid value for variable %s : %s\n",
                                var->GetName() ? var->GetName() : "", args);
        *result = 0;
        return 1;
    }
    int pending = var->IsFlagSet(SLOT_LATCH_PENDING);
    if (text && pending)
        text->SetLatch(value);
    else if (text)
        text->SetString(value);
    else if (pending)
        character->SetLatch(value[0]);
    else
        // Any byte, zero and blanks included: the text form could not carry them.
        character->SetNumber(static_cast<float>(static_cast<signed char>(value[0])));
    *result = 1;
    return 1;
    GUARD_END;
}

int cConsole::IsVariableName(const char* text)
{
    GUARD_BEGIN("cConsole::IsVariableName");
    for (int i = 0; i < m_listSlots.GetCount(); ++i)
    {
        cConsoleSlot* slot = m_listSlots[i];
        if (slot->GetType() == SLOT_VAR && slot->GetName() && StrCmp(slot->GetName(), text) == 0)
            return 1;
    }
    return 0;
    GUARD_END;
}

void cConsole::Save(const char* path)
{
    GUARD_BEGIN("cConsole::Save");
    if (!path || !*path)
        return;
    FILE* file = PakFopen(path, "wt");
    if (!file)
        return;
    try
    {
        char type[16];
        char printed[CONSOLE_CFG_LINE];
        char value[CONSOLE_CFG_LINE];
        for (int i = 0; i < m_listSlots.GetCount(); ++i)
        {
            cConsoleSlot* slot = m_listSlots[i];
            if (slot->GetType() != SLOT_VAR || !slot->IsFlagSet(SLOT_SAVE))
                continue;
            cConsoleVar* var = static_cast<cConsoleVar*>(slot);
            const char* name = var->GetName();
            type[0] = printed[0] = 0;
            var->PrintType(type, sizeof(type));
            var->Print(printed, sizeof(printed));
            size_t length = CrtStrlen(printed);
            bool fits = length + 1 < sizeof(printed);
            if (CrtStrcmp(type, "string") == 0)
            {
                // Print quotes the text: 'text'.
                const char* text = printed + 1;
                size_t textLength = length >= 2 ? length - 2 : 0;
                bool plain = true;
                for (size_t k = 0; plain && k < textLength; ++k)
                {
                    unsigned char c = static_cast<unsigned char>(text[k]);
                    plain = c >= 32 && c != ';' && c != '\'';
                }
                if (plain)
                    snprint(value, sizeof(value), "%s", printed);
                else
                    fits = fits && Escape(text, textLength, value, sizeof(value));
            }
            else if (CrtStrcmp(type, "char") == 0)
            {
                unsigned char c = static_cast<unsigned char>(printed[0]);
                if (c > ' ' && c != 127 && c != ';' && c != '=')
                    snprint(value, sizeof(value), "%c", c);
                else
                    Escape(printed, 1, value, sizeof(value));
            }
            else
                snprint(value, sizeof(value), "%s", printed);

            // A value that is also a variable's name would copy that variable
            // on the replay ("a = b"); a blank after it keeps it a value.
            const char* after = IsVariableName(value) ? " " : "";
            // The whole line must come back from Load as one line.
            size_t line = 7 + CrtStrlen(name) + 1 + CrtStrlen(type) + 2 + CrtStrlen(name) + 3 + CrtStrlen(value) +
                          CrtStrlen(after) + 1;
            if (!IsSavableName(name) || !ConsoleTypeCode(type) || !fits || line >= CONSOLE_CFG_LINE)
            {
                cDebugSystem::SendToLog(CH_CONSOLE, "variable '%s' can't be saved\n", name ? name : "");
                continue;
            }
            PakFprintf(file, "addvar %s %s; %s = %s%s\n", name, type, name, value, after);
        }
    }
    catch (...)
    {
        PakFclose(file);
        throw;
    }
    PakFclose(file);
    GUARD_END;
}

void cConsole::Load(const char* path)
{
    GUARD_BEGIN("cConsole::Load");
    if (!path || !*path)
        return;
    if (!fileManager)
    {
        cDebugSystem::SendToLog(CH_CONSOLE, "can't load '%s': no file manager\n", path);
        return;
    }
    // A missing file is no error: asked first, the manager reports nothing.
    if (!fileManager->FileExists(path))
        return;
    cFile* file = fileManager->Open(path, FILE_MODE_DEFAULT);
    if (!file)
        return;
    struct tReplay
    {
        tReplay(cConsole* c, cFile*& f) : m_pConsole(c), m_rFile(f) { ++m_pConsole->m_nReplaying; }
        ~tReplay()
        {
            --m_pConsole->m_nReplaying;
            cFileManager::Close(m_rFile);
        }
        cConsole* m_pConsole;
        cFile*& m_rFile;
    } replay(this, file);
    char line[CONSOLE_CFG_LINE];
    int bad;
    for (int number = 1; ReadConfigLine(file, line, sizeof(line), &bad); ++number)
    {
        if (bad)
        {
            cDebugSystem::SendToLog(CH_CONSOLE, "%s(%d): line too long or not text, ignored\n", path, number);
            continue;
        }
        if (line[0])
            RealExec(line);
    }
    GUARD_END;
}
