// The six number variables CreateVar makes: number access, argument word
// and type name.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "app/console_var.h"
#include "core/call_thunk.h"
#include "core/guard.h"

namespace {

// f truncated toward zero to 64 bits, then its low bits; a value outside
// the 64-bit range (or NaN) gives the processor's "integer indefinite",
// whose low bits are 0.
template <class T>
T FromFloat(float f)
{
    if constexpr (std::is_same<T, float>::value)
    {
        return f;
    }
    else
    {
        int64_t whole = INT64_MIN;
        if (f >= -9.2233720e18f && f < 9.2233720e18f)
            whole = static_cast<int64_t>(f);
        return static_cast<T>(static_cast<uint64_t>(whole));
    }
}

// char counts as signed whatever the platform's char is.
template <class T>
float ToFloat(T value)
{
    if constexpr (std::is_same<T, char>::value)
        return static_cast<float>(static_cast<signed char>(value));
    else
        return static_cast<float>(value);
}

template <class T>
intptr_t ToWord(T value)
{
    if constexpr (std::is_same<T, float>::value)
    {
        return CallWordFromFloat(value);
    }
    else if constexpr (std::is_same<T, char>::value)
    {
        return static_cast<intptr_t>(static_cast<signed char>(value));
    }
    else
    {
        return static_cast<intptr_t>(value);
    }
}

// A float variable holds finite values only, so its text always reads back.
template <class T>
bool Storable(float value)
{
    return !std::is_same<T, float>::value || std::isfinite(value);
}

}   // namespace

#define CONSOLE_NUMBER_VAR_BODY(cls, base, T, typeName)                   \
    cls::cls(const char* name) : base(name, 0) {}                         \
    void cls::SetNumber(float value)                                      \
    {                                                                     \
        GUARD_BEGIN(#cls "::SetNumber");                                  \
        if (!Storable<T>(value))                                          \
        {                                                                 \
            cDebugSystem::SendToLog(CH_CONSOLE, "invalid value for variable %s : %g\n", \
                                    GetName() ? GetName() : "", static_cast<double>(value)); \
            return;                                                       \
        }                                                                 \
        StoreNumber(FromFloat<T>(value));                                 \
        GUARD_END;                                                        \
    }                                                                     \
    float cls::GetNumber() { return ToFloat(Current()); }                 \
    void cls::PrintType(char* buffer, int size) { snprint(buffer, size, "%s", typeName); } \
    intptr_t cls::GetStackValue() { return ToWord(Current()); }

CONSOLE_NUMBER_VAR_BODY(cCVarByte, cVarByte, BYTE, "byte")
CONSOLE_NUMBER_VAR_BODY(cCVarChar, cVarChar, char, "char")
CONSOLE_NUMBER_VAR_BODY(cCVarWord, cVarWord, WORD, "word")
CONSOLE_NUMBER_VAR_BODY(cCVarInt, cVarInt, int, "int")
CONSOLE_NUMBER_VAR_BODY(cCVarDWord, cVarDWord, DWORD, "dword")
CONSOLE_NUMBER_VAR_BODY(cCVarFloat, cVarFloat, float, "float")
