// The behaviour every typed variable shares: fields, bounds, default,
// latch and link. The type's text syntax comes from the value-text
// classes through Scan(text, target) and Print(buffer, size, source).
#include <type_traits>

#include "app/console_var.h"
#include "core/guard.h"

namespace {

// Range comparison of the type: char compares signed whatever the
// platform's char is.
template <class T>
bool Below(T a, T b)
{
    // The byte 0xE9 counts as -23 here and so lies below 'A' (65); a plain comparison with an
    // unsigned char would put it above.
    if constexpr (std::is_same<T, char>::value)
        return static_cast<signed char>(a) < static_cast<signed char>(b);
    else
        return a < b;
}

}   // namespace

// Both bounds start out holding initial, but Clamp ignores a bound until its flag is set. Without
// a link, Print reads m_tValue.
template <class T>
cConsoleVarTempl<T>::cConsoleVarTempl(const char* name, T initial)
    : cConsoleVar(name),
      m_tValue(initial),
      m_tMin(initial),
      m_tMax(initial),
      m_pLink(nullptr),
      m_tDefault(initial),
      m_tLatch(initial)
{
}

template <class T>
void cConsoleVarTempl<T>::Clamp(T* target)
{
    // A text pointer has no range, so for char* this whole body compiles to nothing.
    if constexpr (!std::is_pointer<T>::value)
    {
        // A bound is not compared with itself, but it is held against the other one: with a
        // maximum of 100 in force, a minimum scanned as 200 is stored as 100. The maximum is
        // applied last and therefore wins if the two ever cross.
        if (IsFlagSet(SLOT_MIN) && target != &m_tMin && Below(*target, m_tMin))
            *target = m_tMin;
        if (IsFlagSet(SLOT_MAX) && target != &m_tMax && Below(m_tMax, *target))
            *target = m_tMax;
    }
}

template <class T>
void cConsoleVarTempl<T>::ClampAndNotify(T* target)
{
    GUARD_BEGIN("cConsoleVarTempl::ClampAndNotify");
    // Clamping comes first, so the notification finds the value already in range. The typed Scan
    // methods end here for whichever field they read, so bounds, default and latch notify as well.
    Clamp(target);
    NotifyChangedValue();
    GUARD_END;
}

template <class T>
void cConsoleVarTempl<T>::ClampFields()
{
    Clamp(&m_tValue);
    Clamp(&m_tDefault);
    Clamp(&m_tLatch);
    if (m_pLink)
        Clamp(m_pLink);
}

template <class T>
void cConsoleVarTempl<T>::StoreNumber(T value)
{
    // Writes both copies with one notification and, unlike the Scan path, without clamping.
    GUARD_BEGIN("cConsoleVarTempl::StoreNumber");
    m_tValue = value;
    if (m_pLink)
        *m_pLink = value;
    NotifyChangedValue();
    GUARD_END;
}

template <class T>
void cConsoleVarTempl<T>::Scan(const char* text)
{
    GUARD_BEGIN("cConsoleVarTempl::Scan");
    if (!text)
        return;
    if constexpr (std::is_pointer<T>::value)
    {
        // The text may be the own copy or the C variable's, which the first
        // read releases: both read from a copy of it.
        struct tCopy
        {
            // Released by the destructor, so the copy is freed even when one of the reads throws.
            char* text;
            ~tCopy() { ReleaseString(&text); }
        } copy = {MakeString(text)};
        if (m_pLink)
            Scan(copy.text, m_pLink);
        Scan(copy.text, &m_tValue);
    }
    else
    {
        // Each read clamps and notifies by itself, so a linked variable notifies twice for one
        // text.
        if (m_pLink)
            Scan(text, m_pLink);
        Scan(text, &m_tValue);
    }
    GUARD_END;
}

template <class T>
void cConsoleVarTempl<T>::Print(char* buffer, int size)
{
    GUARD_BEGIN("cConsoleVarTempl::Print");
    // The linked variable takes precedence, so a change the program makes to it directly is shown
    // although m_tValue does not follow.
    if (buffer)
        Print(buffer, size, m_pLink ? m_pLink : &m_tValue);
    GUARD_END;
}

template <class T>
void cConsoleVarTempl<T>::ResetToDefault()
{
    m_tValue = m_tDefault;
}

template <class T>
void cConsoleVarTempl<T>::ScanRangeMin(const char* text)
{
    GUARD_BEGIN("cConsoleVarTempl::ScanRangeMin");
    Scan(text, &m_tMin);
    // Must precede ClampFields, which would skip the new bound while its flag is clear.
    SetFlag(SLOT_MIN);
    ClampFields();
    GUARD_END;
}

template <class T>
void cConsoleVarTempl<T>::ScanRangeMax(const char* text)
{
    GUARD_BEGIN("cConsoleVarTempl::ScanRangeMax");
    Scan(text, &m_tMax);
    SetFlag(SLOT_MAX);
    ClampFields();
    GUARD_END;
}

template <class T>
void cConsoleVarTempl<T>::PrintRangeMin(char* buffer, int size)
{
    GUARD_BEGIN("cConsoleVarTempl::PrintRangeMin");
    // Without a minimum in force the buffer is left untouched, so the caller has to terminate it
    // beforehand.
    if (IsFlagSet(SLOT_MIN))
        Print(buffer, size, &m_tMin);
    GUARD_END;
}

template <class T>
void cConsoleVarTempl<T>::PrintRangeMax(char* buffer, int size)
{
    GUARD_BEGIN("cConsoleVarTempl::PrintRangeMax");
    if (IsFlagSet(SLOT_MAX))
        Print(buffer, size, &m_tMax);
    GUARD_END;
}

template <class T>
void cConsoleVarTempl<T>::UpdateFromLatch()
{
    GUARD_BEGIN("cConsoleVarTempl::UpdateFromLatch");
    if (!IsFlagSet(SLOT_LATCH_PENDING))
        return;
    // The flag is cleared only after the value is stored; if SetValue throws, the latch stays
    // pending.
    SetValue(GetLatch());
    ResetFlag(SLOT_LATCH_PENDING);
    GUARD_END;
}

template <class T>
void cConsoleVarTempl<T>::ScanLatch(const char* text)
{
    GUARD_BEGIN("cConsoleVarTempl::ScanLatch");
    if (!text)
        return;
    // The latch is clamped now, while the current value stays as it is until UpdateFromLatch.
    Scan(text, &m_tLatch);
    SetFlag(SLOT_LATCH_PENDING);
    GUARD_END;
}

template <class T>
void cConsoleVarTempl<T>::PrintLatch(char* buffer, int size)
{
    GUARD_BEGIN("cConsoleVarTempl::PrintLatch");
    if (buffer)
        Print(buffer, size, &m_tLatch);
    GUARD_END;
}

template <class T>
void cConsoleVarTempl<T>::ScanDefault(const char* text)
{
    GUARD_BEGIN("cConsoleVarTempl::ScanDefault");
    if (text)
        Scan(text, &m_tDefault);
    GUARD_END;
}

template <class T>
void cConsoleVarTempl<T>::PrintDefault(char* buffer, int size)
{
    GUARD_BEGIN("cConsoleVarTempl::PrintDefault");
    if (buffer)
        Print(buffer, size, &m_tDefault);
    GUARD_END;
}

template <class T>
void cConsoleVarTempl<T>::LinkWithVar(void* storage)
{
    GUARD_BEGIN("cConsoleVarTempl::LinkWithVar");
    m_pLink = static_cast<T*>(storage);
    if (!m_pLink)
        return;
    // The subsystem's value wins; the pass through the text form gives it
    // the bounds and the precision the console itself would.
    char text[256];
    // Keeps the text valid and empty should Print write nothing.
    text[0] = 0;
    Print(text, sizeof(text), m_pLink);
    // A linked int of 50 under a maximum of 10 becomes 10, and a linked float of 0.12345678
    // becomes 0.123457, the six digits "%g" prints.
    Scan(text, m_pLink);
    GUARD_END;
}

// The plain template has no text syntax: target keeps its value, and neither clamping nor
// notification follows.
template <class T>
void cConsoleVarTempl<T>::Scan(const char*, T*)
{
}

template <class T>
void cConsoleVarTempl<T>::Print(char*, int, const T*)
{
}

// The member bodies are visible only in this source file, so a type used elsewhere has to be
// instantiated here or the program will not link.
template class cConsoleVarTempl<BYTE>;
template class cConsoleVarTempl<char>;
template class cConsoleVarTempl<WORD>;
template class cConsoleVarTempl<int>;
template class cConsoleVarTempl<DWORD>;
template class cConsoleVarTempl<float>;
template class cConsoleVarTempl<char*>;
