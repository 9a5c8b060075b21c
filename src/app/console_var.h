#pragma once
// Console variables: named, typed settings held by the console.
//
//   cConsoleSlot
//     cConsoleVar                  ranges, default, latch, type name, C-variable link
//       cConsoleVarTempl<T>        storage of one value type and the shared behaviour
//         cVarByte ... cVarString  the text form of one value (Scan/Print with a target)
//           cCVarByte ... cCVarString   made by CreateVar: type name, number and text access
//
// Text forms: char is the first character of the text; byte, word and int
// read a decimal integer as "%d" does (byte and word keep its low 8 or 16
// bits); dword reads as "%u" (a leading minus wraps); float reads a decimal
// number with fraction and exponent; string reads one word or a text in
// single quotes. Reading stops at the first character that does not belong
// to the value; a text that does not begin with a value leaves the target
// unchanged. Numbers are read and printed in the C locale.
//
// Every write through a text (Scan with a target) clamps to the bounds in
// force and then notifies; SetNumber and SetString notify without clamping.
// A variable carrying SLOT_NOTIFY that belongs to a console then has the
// console execute "sv_varchaged" at once. Changes made while that command
// runs notify nothing more, so a handler that writes a notifying variable
// does not call itself again.
//
// Linking ties a C variable of the owning subsystem to the variable: Print,
// GetNumber and GetStackValue then report the C variable, and Scan,
// SetNumber and SetString write both it and the variable's own copy.
// A linked string's C pointer must hold null or a text from the tracked
// allocator (MakeString, sstrdup): every change releases it and stores a new
// copy; the variable never releases it otherwise.
#include <cstdint>

#include "app/console_slot.h"
#include "platform/win_types.h"

class cConsoleVar : public cConsoleSlot
{
public:
    explicit cConsoleVar(const char* name);

    // Bounds: read the bound, set SLOT_MIN (SLOT_MAX), then move the own
    // copy, default, latch and linked value inside the bounds (without
    // notifying). A new bound never crosses the other one in force.
    // Bounds cannot be removed. Both need a text.
    virtual void ScanRangeMin(const char* text);
    virtual void ScanRangeMax(const char* text);
    // Print the bound only while it is in force; otherwise the buffer is untouched.
    virtual void PrintRangeMin(char* buffer, int size);
    virtual void PrintRangeMax(char* buffer, int size);
    // Applies a pending latched value to the own copy and clears
    // SLOT_LATCH_PENDING (no link write, no notification); nothing when none waits.
    virtual void UpdateFromLatch();
    // Reads the latched value (clamped, notifies) and marks it pending.
    virtual void ScanLatch(const char* text);
    virtual void PrintLatch(char* buffer, int size);
    // Reads the default (clamped, notifies).
    virtual void ScanDefault(const char* text);
    virtual void PrintDefault(char* buffer, int size);
    // The type name ("byte", "char", "word", "int", "dword", "float", "string").
    virtual void PrintType(char* buffer, int size);
    // The current value as one pointer-sized argument word: char
    // sign-extended, byte and word zero-extended, int and dword as they
    // are, float its bit pattern, string the address of the own copy.
    virtual intptr_t GetStackValue();
    // Links a C variable of the variable's value type (null unlinks). The C
    // variable keeps its own value, normalised by a print and read pass
    // (clamped, a float cut to six significant digits, a string replaced by
    // a fresh copy of itself), and a notification runs.
    virtual void LinkWithVar(void* storage);

protected:
    // Runs "sv_varchaged" on the parent console when SLOT_NOTIFY is set.
    void NotifyChangedValue();

    static int s_bNotifying;   // "sv_varchaged" is running
};

template <class T>
class cConsoleVarTempl : public cConsoleVar
{
public:
    // Every value field holds initial; no link.
    cConsoleVarTempl(const char* name, T initial);

    // With a link the C variable is read first, then the own copy (two notifications).
    void Scan(const char* text) override;
    // The link's value when linked, else the own copy; nothing for no buffer.
    void Print(char* buffer, int size) override;
    // Own copy = default; no link write, no clamping, no notification.
    void ResetToDefault() override;
    void ScanRangeMin(const char* text) override;
    void ScanRangeMax(const char* text) override;
    void PrintRangeMin(char* buffer, int size) override;
    void PrintRangeMax(char* buffer, int size) override;
    void UpdateFromLatch() override;
    void ScanLatch(const char* text) override;
    void PrintLatch(char* buffer, int size) override;
    void ScanDefault(const char* text) override;
    void PrintDefault(char* buffer, int size) override;
    void LinkWithVar(void* storage) override;

    // Reads one value from text into target (one of this variable's fields
    // or its link), clamps it and notifies. Nothing here: the value-text
    // classes give the type's syntax.
    virtual void Scan(const char* text, T* target);
    // Writes one value in the type's text form. Nothing here.
    virtual void Print(char* buffer, int size, const T* source);

    virtual T GetValue() { return m_tValue; }
    virtual void SetValue(T value) { m_tValue = value; }
    virtual T GetLatch() { return m_tLatch; }
    // Stores the latched value and marks it pending.
    virtual void SetLatch(T value)
    {
        m_tLatch = value;
        SetFlag(SLOT_LATCH_PENDING);
    }
    virtual T GetDefault() { return m_tDefault; }
    virtual void SetDefault(T value) { m_tDefault = value; }

protected:
    // The value the variable reports: the link's when linked.
    T& Current() { return m_pLink ? *m_pLink : m_tValue; }
    // Raises *target to min and lowers it to max, as the bounds in force
    // say; a bound is not clamped against itself. Strings are never clamped.
    void Clamp(T* target);
    // The last two steps of every read: Clamp, then NotifyChangedValue.
    void ClampAndNotify(T* target);
    // Clamps every field except the bounds, and the link.
    void ClampFields();
    // Number writers: own copy and link take value, then a notification.
    void StoreNumber(T value);

    T m_tValue;
    T m_tMin;
    T m_tMax;
    T* m_pLink;
    T m_tDefault;
    T m_tLatch;
};

// ---- text form of each type ----------------------------------------------

#define CONSOLE_VAR_TEXT_CLASS(cls, T)                                \
    class cls : public cConsoleVarTempl<T>                            \
    {                                                                 \
    public:                                                           \
        using cConsoleVarTempl<T>::cConsoleVarTempl;                  \
        using cConsoleVarTempl<T>::Scan;                              \
        using cConsoleVarTempl<T>::Print;                             \
        void Scan(const char* text, T* target) override;              \
        void Print(char* buffer, int size, T const* source) override; \
    }

CONSOLE_VAR_TEXT_CLASS(cVarByte, BYTE);     // "%d" read, low 8 bits kept; prints "%d"
CONSOLE_VAR_TEXT_CLASS(cVarChar, char);     // the first character; prints it bare
CONSOLE_VAR_TEXT_CLASS(cVarWord, WORD);     // "%d" read, low 16 bits kept; prints "%d"
CONSOLE_VAR_TEXT_CLASS(cVarInt, int);       // "%d"
CONSOLE_VAR_TEXT_CLASS(cVarDWord, DWORD);   // "%u"
CONSOLE_VAR_TEXT_CLASS(cVarFloat, float);   // decimal in (beyond the float range: refused, logged), "%g" out
// Reads a word up to the next blank, or the text between a single quote and
// the next one (or the end), after leading blanks; the target's old text is
// released and it gets a copy of the token. Prints the text in single
// quotes ('' for none), so it reads back as one token; a text holding a
// single quote therefore cannot be read back whole.
CONSOLE_VAR_TEXT_CLASS(cVarString, char*);

#undef CONSOLE_VAR_TEXT_CLASS

// ---- the concrete classes CreateVar makes ---------------------------------

// Number variables. SetNumber: integers take the value truncated toward
// zero and keep its low bits, float takes a finite value as it is (an
// infinity or NaN is refused with a line in the log); own copy and link
// are written without clamping, then a notification. GetNumber: the
// current value as float (char signed, byte, word and dword unsigned).
#define CONSOLE_NUMBER_VAR_CLASS(cls, base, T)           \
    class cls : public base                              \
    {                                                    \
    public:                                              \
        explicit cls(const char* name);                  \
        void SetNumber(float value) override;            \
        float GetNumber() override;                      \
        void PrintType(char* buffer, int size) override; \
        intptr_t GetStackValue() override;               \
    }

CONSOLE_NUMBER_VAR_CLASS(cCVarByte, cVarByte, BYTE);
CONSOLE_NUMBER_VAR_CLASS(cCVarChar, cVarChar, char);
CONSOLE_NUMBER_VAR_CLASS(cCVarWord, cVarWord, WORD);
CONSOLE_NUMBER_VAR_CLASS(cCVarInt, cVarInt, int);
CONSOLE_NUMBER_VAR_CLASS(cCVarDWord, cVarDWord, DWORD);
CONSOLE_NUMBER_VAR_CLASS(cCVarFloat, cVarFloat, float);

#undef CONSOLE_NUMBER_VAR_CLASS

// String variable: every field is an owned copy (or null). The field
// setters store copies of what they are given, so applying a latch or a
// default never leaves two owners of one text. Bounds are stored but
// never clamp. GetString returns the own copy, also when linked.
class cCVarString : public cVarString
{
public:
    // Own copy and default are copies of defaultText; latch and bounds none.
    cCVarString(const char* name, const char* defaultText);
    // Releases the own copy, default, latch and bounds; never the link's text.
    ~cCVarString() override;

    // SetString(default): the own copy and the link both get copies.
    void ResetToDefault() override;
    // Replaces the own copy and, when linked, the C variable's text with
    // separate copies of text (null for null), then notifies.
    void SetString(const char* text) override;
    const char* GetString() override { return m_tValue; }
    void PrintType(char* buffer, int size) override;
    intptr_t GetStackValue() override;
    // The C variable keeps its text as a fresh copy of itself, whatever its
    // length and content, and a notification runs.
    void LinkWithVar(void* storage) override;

    void SetValue(char* value) override;
    void SetLatch(char* value) override;
    void SetDefault(char* value) override;
};

// A new variable of the class for the type code, from the tracked
// allocator: every value 0 (strings: empty own copy and default), no
// link, flags 0, no parent. Null for a code outside 1-7.
cConsoleVar* CreateVar(const char* name, int type);

extern template class cConsoleVarTempl<BYTE>;
extern template class cConsoleVarTempl<char>;
extern template class cConsoleVarTempl<WORD>;
extern template class cConsoleVarTempl<int>;
extern template class cConsoleVarTempl<DWORD>;
extern template class cConsoleVarTempl<float>;
extern template class cConsoleVarTempl<char*>;
