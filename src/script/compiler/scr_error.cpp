/*
 * Turns a compiler pass's negative error code into one formatted line on the script log channel.
 * ScrError gathers five text pieces (file, line, severity, name, source position), and
 * ScrErrorFormat picks the format string that joins them from three tables, each covering one
 * range of codes. The file table last passed in is kept as a bare pointer between calls, so later
 * reports may pass null. That pointer is not owned here, which is why ScrErrorForgetFiles has to
 * run before the table is freed.
 */
#include "script/compiler/scr_error.h"

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/strings.h"
#include "script/file_info.h"
#include "script/scr_scaner.h"
#include "script/str_table.h"

namespace {

// What the reporter remembers between reports.
cList<cFileInfo*>* s_pFiles = nullptr;
int s_nCurrentFile = -1;

// Indexed by the negated code, so slot 0 is a null placeholder and -10 reads slot 10. Order is the
// mapping: inserting or removing a row shifts the message of each code after it. Each row must
// take exactly five strings, since ScrError passes five whatever the code.
const char* const kErrors[] = {
    nullptr,
    "%s%s%s%s Classes can be defined only in the main scope ! (definition ignored) %s\n",   // -1
    "%s%s%s%s Base class not defined ! (definition ignored) %s\n",
    "%s%s%s%s States can be defined only in the class scope ! (definition ignored) %s\n",
    "%s%s%s%s Base state not defined ! (definition ignored) %s\n",
    "%s%s%s%s Classes allready defined ! (definition ignored) %s\n",                        // -5
    "%s%s%s%s State allready defined ! (definition ignored) %s\n",
    "%s%s%s%s Variabile allready defined ! (definition ignored) %s\n",
    "%s%s%s%s Parameters not in function ! (definition ignored) %s\n",
    "%s%s%s%s Scope not found ignored) %s\n",
    "%s%s%s%s ID not found %s\n",                                                           // -10
    "%s%s%s%s Local information not found %s\n",
    "%s%s%s%s Unable to overide class %s\n",
    "%s%s%s%s Unable to overide variabile %s\n",
    "%s%s%s%s Data not found %s\n",
    "%s%s%s%s Unable to overide function %s\n",                                             // -15
    "%s%s%s%s Unable to find returning function %s\n",
    "%s%s%s%s Child 1 ot found %s\n",
    "%s%s%s%s Child 2 ot found %s\n",
    "%s%s%s%s Child 3 ot found %s\n",
    "%s%s%s%s Child 4 ot found %s\n",                                                       // -20
    "%s%s%s%s Child 5 ot found %s\n",
    "%s%s%s%s ID not defining structure %s\n",
    "%s%s%s%s ID not defining variabile %s\n",
    "%s%s%s%s Left ID not defined %s\n",
    "%s%s%s%s Left member invalid %s\n",                                                    // -25
    "%s%s%s%s Breakable block not found %s\n",
    "%s%s%s%s Unable to calculate class size %s\n",
    "%s%s%s%s Continue block not found %s\n",
    "%s%s%s%s Return not found %s\n",
    "%s%s%s%s Uncompatibile types %s\n",                                                    // -30
    "%s%s%s%s Index expresion expected %s\n",
    "%s%s%s%s Void function returning non void %s\n",
    "%s%s%s%s Case expresion invalid %s\n",
    "%s%s%s%s Case operator invalid %s\n",
    "%s%s%s%s Too many defaults stated in switch %s\n",                                     // -35
    "%s%s%s%s Invalid function call %s\n",
    "%s%s%s%s Class type not found %s\n",
    "%s%s%s%s Channel not public (try use <channel name> in project file %s\n",
    "%s%s%s%s Invalid state call %s\n",
    "%s%s%s%s Unable to manage variabile (should have the most base class cBaseClass) %s\n",   // -40
    "%s%s%s%s Latent functions should be declared inside a class %s\n",
    "%s%s%s%s Latent functions should be called inside Update or inside a latent function %s\n",
    "%s%s%s%s State channging functions can be called only for managed objects %s\n",
    "%s%s%s%s Ciclic inheritance found %s\n",
    "%s%s%s%s Should be inside a cBaseClass derived object %s\n",                           // -45
};

// Starts at -51 without a placeholder, so the slot is -51 - code: -55 gives slot 4.
const char* const kInternal[] = {
    "%s%s%s%s Undefined child %s\n",   // -51
    "%s%s%s%s General error %s\n",
    "%s%s%s%s Child 1 return not found %s\n",
    "%s%s%s%s Child 2 return not found %s\n",
    "%s%s%s%s Child 3 return not found %s\n",   // -55
    "%s%s%s%s Child 4 return not found %s\n",
    "%s%s%s%s Child 5 return not found %s\n",
};

// Slot is -100 - code, so -112 reads slot 12, the last one. A row added here is reached only if
// the range test in ScrErrorFormat is widened too.
const char* const kCodeGeneration[] = {
    "%s%s%s%s Next's input not found %s\n",   // -100
    "%s%s%s%s Child 1's input not found %s\n",
    "%s%s%s%s Child 2's input not found %s\n",
    "%s%s%s%s Child 3's input not found %s\n",
    "%s%s%s%s Child 4's input not found %s\n",
    "%s%s%s%s Child 5's input not found %s\n",   // -105
    "%s%s%s%s Child 1's output not found %s\n",
    "%s%s%s%s Child 2's output not found %s\n",
    "%s%s%s%s Child 3's output not found %s\n",
    "%s%s%s%s Child 4's output not found %s\n",
    "%s%s%s%s Child 5's output not found %s\n",   // -110
    "%s%s%s%s Invalid variabile scope %s\n",
    "%s%s%s%s Call information not found %s\n",
};

// Takes the same five strings as the table rows, so a code without a message still logs its file,
// line, severity and name.
const char* const kAnyOther = "%s%s%s%s %s\n";

// N is deduced from the table itself, so the bounds check follows the table's length. A position
// outside it, or a null slot, gives the general format instead of null.
template <int N>
const char* Pick(const char* const (&table)[N], int position)
{
    return position >= 0 && position < N && table[position] ? table[position] : kAnyOther;
}

// These ranges are wider than the message tables: -47 is marked as an error yet has no row, so it
// prints with the general format.
const char* Severity(int code)
{
    if (code <= -1 && code >= -50)
        return " ERROR: ";
    if (code <= -90 && code >= -99)
        return " WARNING : ";
    return " INTERNAL ERROR : ";
}

}   // namespace

const char* ScrErrorFormat(int code)
{
    GUARD_BEGIN("ScrErrorFormat");
    // Tested before the ranges, because null is the signal that makes ScrError skip the log.
    if (code == SCR_ERR_SILENT)
        return nullptr;
    if (code <= -1 && code >= -45)
        return Pick(kErrors, -code);
    if (code <= -51 && code >= -57)
        return Pick(kInternal, -51 - code);
    if (code <= -100 && code >= -112)
        return Pick(kCodeGeneration, -100 - code);
    return kAnyOther;
    GUARD_END;
}

void ScrErrorForgetFiles(const cList<cFileInfo*>* files)
{
    GUARD_BEGIN("ScrErrorForgetFiles");
    // Compares addresses only, so freeing some other table leaves the remembered one in use.
    if (files && s_pFiles == files)
    {
        s_pFiles = nullptr;
        s_nCurrentFile = -1;
    }
    GUARD_END;
}

int ScrError(cList<cFileInfo*>* files, int fileIndex, int code, const char* message, int line, int identifier,
             const char* sourcePath, int sourceLine)
{
    GUARD_BEGIN("ScrError");
    // Happens before the silent code is filtered out, so even a report that prints nothing updates
    // the remembered table.
    if (files)
        s_pFiles = files;

    char fileText[260] = "";
    // An index of -1, or one at or past the table's count, leaves the file text empty, and the
    // line then starts with the line number.
    if (s_pFiles && fileIndex >= 0)
    {
        const int count = s_pFiles->GetCount();
        if (fileIndex < count)
            s_nCurrentFile = fileIndex;
        if (s_nCurrentFile >= 0 && fileIndex < count)
        {
            const cFileInfo* file = (*s_pFiles)[fileIndex];
            const char* name = file && file->m_szName ? file->m_szName : "";
            // The precision caps the name at 253 characters; with ".scr" and the terminator that
            // makes 258 of the 260 bytes, so the extension survives a long name. A null record or
            // name prints just ".scr".
            snprint(fileText, sizeof(fileText), "%.253s.scr", name);
        }
    }

    char lineText[32];
    snprint(lineText, sizeof(lineText), " : LINE %i: ", line);

    char sourceText[300] = "";
    // The path is capped at 260 characters so that the line number after it still fits in the 300
    // bytes.
    if (sourceLine >= 0)
        snprint(sourceText, sizeof(sourceText), "File: %.260s On Line: %i", sourcePath ? sourcePath : "", sourceLine);

    const char* name = message ? message : "";
    const cStrTable* ids = cScrScaner::m_pIdTable;
    // Index 0 is a valid identifier. A negative or too large index, or a missing identifier table,
    // keeps the caller's message as the name.
    if (ids && identifier >= 0 && identifier < ids->GetCount())
        name = ids->GetName(identifier);

    const char* format = ScrErrorFormat(code);
    if (!format)
        return code;
    // The argument order must match the formats: the first four strings open the line and
    // sourceText fills the last %s, after the message.
    cDebugSystem::SendToLog(CH_SCRIPT, format, fileText, lineText, Severity(code), name, sourceText);
    return code;
    GUARD_END;
}
