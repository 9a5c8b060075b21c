#pragma once
// cConsole: the engine's command and settings registry, reached through the
// global `console`. Subsystems register their settings as typed variables
// (AddVar) and their commands as functions (AddStaticFunc, AddMemberFunc);
// the user types lines into the console view, the host queues (Exec) or
// runs (RealExec) lines itself, and "Cfg\console.cfg" is replayed through
// the same interpreter at start-up (Load) and written back (Save).
//
// The command language, one line at a time:
//   name                 a variable shows its value, default, range and comment
//   name value           assigns (also "name=value", "name = value"); when
//                        the whole value text names a variable, its value is copied
//   name arg arg ...     calls the function of that name taking that many arguments
//   cmd1; cmd2           runs each piece as a line of its own (quotes do not
//                        protect ";")
//   %line                the line was typed by the user: only visible slots
//                        are seen and read-only variables are not assigned
// Arguments are separated by blanks; single quotes join blanks into one
// argument ('hello world').
//
// Limits: a queued line 127 characters (with the "%"), a piece of a split
// line 255, a name 127, an argument text 127, a configuration line 2047.
// Longer input is refused with a logged error, never cut.
//
// Errors of the interpreter (unknown names, read-only variables, argument
// counts, refused lines) go to the CONSOLE log channel, from where the host's
// console callback may show them on the view; the console's own answers
// (variable states, "help") go to the view directly and need one.
#include <cstdarg>

#include "app/console_func.h"
#include "app/console_slot.h"
#include "app/console_var.h"
#include "core/class.h"
#include "core/list.h"

class cConsoleView;

// Console flags.
enum
{
    CONSOLE_CASE_SENSITIVE = 0x1,   // names compare with case (else ignoring it)
    CONSOLE_DEVELOPER = 0x2,        // SLOT_DEVELOPER slots are visible
    CONSOLE_CHEATS = 0x4,           // SLOT_CHEAT slots are visible
};

// Buffer sizes of the interpreter, terminator included.
enum
{
    CONSOLE_QUEUE_LINES = 32,     // lines waiting for Update
    CONSOLE_QUEUE_ENTRY = 128,    // a queued line with its "%" prefix
    CONSOLE_PIECE = 256,          // a piece of a line split at ";", with the prefix (replayed lines: CONSOLE_CFG_LINE)
    CONSOLE_NAME = 128,           // a slot name on a line
    CONSOLE_ARGS = 128,           // the argument text after the name (replayed lines: CONSOLE_CFG_LINE)
    CONSOLE_MESSAGE = 256,        // a message the interpreter composes
    CONSOLE_PRINT = 1024,         // a message formatted by Print and Printc
    CONSOLE_CFG_LINE = 2048,      // a line of the configuration file
};

// Colour of the console's own help lines.
const unsigned CONSOLE_GREEN = 0xFF00FF00;

class cConsole : public cClass
{
public:
    // Empty table (room for 768 slots, growing by 256), flags 0, empty
    // queue, no view; then registers the built-ins "help" and "?" (Help),
    // "addvar name type" (AddVarByTypeName) and "delvar name" (RemoveVar).
    cConsole();
    // Release, then DestroyView.
    ~cConsole() override;

    cConsole(const cConsole&) = delete;
    cConsole& operator=(const cConsole&) = delete;

    // ---- life ----------------------------------------------------------
    // Creates the view object when there is none.
    virtual void PreallocView();
    // PreallocView, loads "ConsoleShader" in a batch of its own and starts
    // the view with "Fonts/fontsmall.fnt" on that rectangle.
    virtual void CreateView(int x, int y, int width, int height);
    // Deletes the view, if any.
    virtual void DestroyView();
    // Empties the view's messages, history and edit line, then deletes
    // every slot, built-ins included.
    virtual void Release();
    // Once a frame: the view's key handling, then every queued line
    // (lines queued meanwhile run in the same pass while room is left).
    virtual void Update();

    // ---- registration --------------------------------------------------
    // The variable of that name, made when there is no variable of that
    // name (with type and its value from defaultText); then, for a new or
    // an existing one, the given default, link and bounds are applied. An
    // existing variable keeps its type and value: a value replayed from the
    // configuration file before its owner registers it survives. Null when
    // type is no type code.
    cConsoleVar* AddVar(const char* name, int type, const char* defaultText, void* storage, const char* minText,
                        const char* maxText);
    // The same, then flags join the variable's slot flags.
    cConsoleVar* AddVar(unsigned flags, const char* name, int type, const char* defaultText, void* storage,
                        const char* minText, const char* maxText);
    // Functions with one parameter per type code that follows (int codes
    // ended by -1). The plain forms register nothing and give null when any
    // slot has the name; the "f" forms never check (this is how one name
    // gets overloads by parameter count) and join flags to the new slot.
    // A mix of float and other parameters raises once the function is in
    // the table.
    cConsoleFunc* AddStaticFunc(const char* name, tCallTarget function, ...);
    cConsoleFunc* AddStaticFuncf(unsigned flags, const char* name, tCallTarget function, ...);
    cConsoleFunc* AddMemberFunc(const char* name, cClass* object, tCallTarget method, ...);
    cConsoleFunc* AddMemberFuncf(unsigned flags, const char* name, cClass* object, tCallTarget method, ...);
    // Appends slot (no duplicate check) and becomes its parent and owner.
    void AddSlot(cConsoleSlot* slot);
    // "addvar": a variable of the named type ("byte", "char", "word", "int",
    // "dword", "float", "string", any case); "Could not add variable!" on
    // the view for any other type name.
    void AddVarByTypeName(const char* name, const char* typeName);

    // ---- removal -------------------------------------------------------
    // Removes slot from the table (the last slot takes its place) and
    // deletes it, also when it was not in the table.
    void RemoveSlot(cConsoleSlot* slot);
    // Removes every slot of that name (a variable and all function overloads).
    void RemoveSlot(const char* name);
    // "delvar": removes the variable of that name; "Variable %s doesn't
    // exist!" on the view when the first slot of that name is none.
    void RemoveVar(const char* name);

    // ---- lookup --------------------------------------------------------
    // The first slot of that name in table order, visible or not; null when none.
    cConsoleSlot* FindSlot(const char* name);
    // The first function of that name taking argumentCount parameters;
    // null when there is none or it is hidden.
    cConsoleSlot* FindFunc(const char* name, int argumentCount);
    // 0 for null and for developer or cheat slots while that mode is off.
    int IsSlotVisible(cConsoleSlot* slot) const;
    // Name completion: the next listed, visible slot after index (wrapping
    // once round the table, -1 to start) whose name begins with root; index
    // is left on it. Null when there is none.
    const char* FindWordWithRoot(int& index, const char* root);
    int GetSlotCount() const { return m_listSlots.GetCount(); }
    // Null for i outside the table.
    cConsoleSlot* GetSlot(int i) { return i >= 0 && i < m_listSlots.GetCount() ? m_listSlots[i] : nullptr; }
    // Walks the variables of the table in order: BeginVarQuery, then
    // GetNextVar until it gives null.
    void BeginVarQuery() { m_nQueryCursor = 0; }
    cConsoleVar* GetNextVar();
    // Name comparison: with case when CONSOLE_CASE_SENSITIVE is set, else
    // ignoring it; the second form compares the first n characters.
    int StrCmp(const char* a, const char* b) const;
    int StrCmp(const char* a, const char* b, int n) const;

    // ---- execution -----------------------------------------------------
    // Queues line for the next Update, with the "%" prefix when typed. 0
    // (logged, line dropped) when 32 lines wait already or the line is too long.
    int Exec(const char* line, int typed);
    // Parses and runs line at once: 1 on success, 0 when a name is not
    // found, an assignment is refused, no function takes that many
    // arguments or the line is too long. A line split at ";" gives 1.
    int RealExec(const char* line);
    // Applies the pending latched value of every SLOT_LATCHED variable.
    void Latch();
    // Lists the functions and variables on the view.
    void Help();

    // ---- output and view -----------------------------------------------
    // printf onto the view in its text colour (Print) or in colour (an ARGB
    // value); the text's length, 0 without a view.
    int Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int Printc(unsigned colour, const char* format, ...) __attribute__((format(printf, 3, 4)));
    cConsoleView* GetView() { return m_pView; }
    // 0 without a view, else whether it is open.
    int Opened();
    // Draws the view, if any.
    void Draw();
    void SetFlag(unsigned mask, int on) { m_nFlags = on ? (m_nFlags | mask) : (m_nFlags & ~mask); }
    // 1 when every bit of mask is set.
    int TestFlag(unsigned mask) const { return (m_nFlags & mask) == mask ? 1 : 0; }
    void SetDeveloper(int on) { SetFlag(CONSOLE_DEVELOPER, on); }
    void SetCheats(int on) { SetFlag(CONSOLE_CHEATS, on); }

    // ---- configuration file --------------------------------------------
    // Writes every SLOT_SAVE variable as "addvar name type; name = value".
    // Values that the plain form cannot carry (strings and characters
    // holding ";", quotes, line ends or blanks the line would lose) are
    // written in the escaped form "..." with \xHH for those bytes, which
    // Load reads back. A variable whose line could not be replayed (a name
    // the interpreter cannot address, a value longer than an argument) is
    // left out with a logged error. Nothing for a null or empty path or a
    // file that cannot be created.
    void Save(const char* path);
    // Runs every non-empty line of the file at once, untyped. A bad line
    // is reported and skipped; the next ones still run. A missing file is
    // skipped silently.
    void Load(const char* path);

    // Number of lines waiting for Update.
    int GetQueuedCount() const { return m_nQueued; }

protected:
    // One piece of a line (no ";" left); typed: the "%" was removed.
    int ExecPiece(const char* text, int typed);
    // Step of ExecPiece for a variable: show it or assign args.
    int ExecVar(cConsoleVar* var, const char* name, const char* args, int typed);
    // The escaped form of Save, read back while replaying: 1 when args
    // was that form and assigned (or refused), with *result set.
    int AssignEscaped(cConsoleVar* var, const char* args, int* result);
    // 1 when text is the name of a variable of this console.
    int IsVariableName(const char* text);
    // Print and Printc after their arguments are taken.
    int PrintV(unsigned colour, const char* format, va_list args);
    // A composed text on the view in its text colour, as text, not a format.
    void PrintText(const char* text);
    // Registration body shared by the four function forms.
    cConsoleFunc* AddFunc(unsigned flags, const char* name, cClass* object, const tCallTarget& function,
                          va_list codes);

    cList<cConsoleSlot*> m_listSlots;   // every variable and function, in the order added
    unsigned m_nFlags;
    int m_nQueued;
    char m_aQueue[CONSOLE_QUEUE_LINES][CONSOLE_QUEUE_ENTRY];
    int m_nQueryCursor;
    cConsoleView* m_pView;
    int m_nReplaying;   // Load is running: the escaped value form is read
};

// The console in use; null until InitConsole (or ConsoleRestart).
extern cConsole* console;

// Deletes `console` (when there is one) and nulls it.
void ConsoleShutDown();
// Makes a new console in `console`; one already there is not deleted.
void ConsoleRestart();

// The type code of a type name ("byte" ... "string", any case); 0 for none.
int ConsoleTypeCode(const char* typeName);
