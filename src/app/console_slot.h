#pragma once
// cConsoleSlot: a named entry of the console, either a typed variable
// (cConsoleVar) or a function (cConsoleFunc). Slots are identity objects:
// made on the heap with snew, handed to the console (or, for a function's
// parameters, to their function), owned and deleted by it, never copied.
//
// Every print operation takes the caller's buffer with its size in bytes;
// the text is cut to size - 1 characters and always terminated.

class cConsole;

// Slot types.
enum
{
    SLOT_VAR = 1,    // every variable
    SLOT_FUNC = 2,   // every function
};

// Slot flags; no other bit has a meaning.
enum
{
    SLOT_UNLISTED = 0x1,         // left out of help and name completion; still usable by name
    SLOT_READONLY = 0x2,         // typed assignments are refused; code may still set it
    SLOT_LATCH_PENDING = 0x8,    // a latched value waits (ScanLatch, SetLatch; cleared by UpdateFromLatch)
    SLOT_LATCHED = 0x10,         // cConsole::Latch applies the pending latched value
    SLOT_DEVELOPER = 0x20,       // hidden unless the console's developer mode is on
    SLOT_CHEAT = 0x40,           // hidden unless the console's cheat mode is on
    SLOT_SAVE = 0x80,            // written to the configuration file
    SLOT_NOTIFY = 0x100,         // value changes run the console command "sv_varchaged"
    SLOT_MIN = 0x200,            // the lower bound is in force (never cleared)
    SLOT_MAX = 0x400,            // the upper bound is in force (never cleared)
};

// Variable type codes (CreateVar, cConsole::AddVar, function parameters).
enum
{
    CVAR_BYTE = 1,     // "byte":   unsigned 8 bit
    CVAR_CHAR = 2,     // "char":   signed 8-bit character
    CVAR_WORD = 3,     // "word":   unsigned 16 bit
    CVAR_INT = 4,      // "int":    signed 32 bit
    CVAR_DWORD = 5,    // "dword":  unsigned 32 bit
    CVAR_FLOAT = 6,    // "float":  32-bit float
    CVAR_STRING = 7,   // "string": owned text
};

// A copy of text from cDebugSystem::SafeMalloc; null for null.
char* ConsoleStrDup(const char* text);
// The copies string variables keep, made the same way; null for null.
char* MakeString(const char* text);
// Frees *text with cDebugSystem::SafeFree (when not null) and nulls it.
void ReleaseString(char** text);
// *field becomes a MakeString copy of text (null for null), then its old
// text is released; text may be the old text itself.
void ReplaceString(char** field, const char* text);

class cConsoleSlot
{
public:
    // No parent, no comment, flags 0; the name is copied (null is allowed).
    cConsoleSlot(const char* name, unsigned type);
    // Releases the name and the comment.
    virtual ~cConsoleSlot();

    cConsoleSlot(const cConsoleSlot&) = delete;
    cConsoleSlot& operator=(const cConsoleSlot&) = delete;

    // Replace the stored copy (null removes it).
    virtual void SetName(const char* name);
    virtual void SetComment(const char* comment);
    // Reads a value (variables) or the arguments (functions) from text;
    // null does nothing. Nothing here.
    virtual void Scan(const char* text);
    // Writes the value (variables) or the name (functions). Nothing here.
    virtual void Print(char* buffer, int size);
    virtual void ResetToDefault();
    // Number and text access of variables; no-ops (0, null) here and on
    // the variables of the other kind.
    virtual void SetNumber(float value);
    virtual void SetString(const char* text);
    virtual float GetNumber();
    virtual const char* GetString();

    // Set by the console when the slot is added.
    void SetParent(cConsole* parent) { m_pParent = parent; }
    cConsole* GetParent() const { return m_pParent; }
    unsigned GetType() const { return m_nType; }
    void SetFlag(unsigned mask) { m_nFlags |= mask; }
    void ResetFlag(unsigned mask) { m_nFlags &= ~mask; }
    // Non-zero only when every bit of mask is set.
    int IsFlagSet(unsigned mask) const { return (m_nFlags & mask) == mask ? 1 : 0; }
    const char* GetName() const { return m_szName; }
    const char* GetComment() const { return m_szComment; }

protected:
    cConsole* m_pParent;
    char* m_szName;
    char* m_szComment;
    unsigned m_nFlags;
    unsigned m_nType;
};
