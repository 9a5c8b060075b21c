#pragma once
// ScriptCell<T>: a native variable whose storage is a cell of the script
// arena, so that scripts can address it with a 32-bit word. It is the
// storage of an exported static variable: native code uses it like the
// variable itself, the export table publishes Addr().
//
//   static ScriptCell<int> s_nLives(3);
//   s_nLives = s_nLives + 1;            // native code
//   entry.address = s_nLives.Addr();    // what scripts see
//
// T is a plain value of whole script words (int, float, a vector of floats,
// an arena address). The cell is taken at construction (static
// initialisation makes the arena if it does not exist yet) and never given
// back; a cell cannot be copied, since it is one storage.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "script/script_space.h"

template <class T>
class ScriptCell
{
    static_assert(std::is_trivially_copyable<T>::value, "a cell holds a plain value");
    static_assert(sizeof(T) % 4 == 0, "a cell holds whole script words");

public:
    ScriptCell() : m_nAddr(ScriptSpace::Get().AllocCell(sizeof(T))) {}
    explicit ScriptCell(const T& value) : ScriptCell() { Set(value); }
    ScriptCell(const ScriptCell&) = delete;
    ScriptCell& operator=(const ScriptCell&) = delete;

    // The cell's address is trusted (the arena handed it out): no check.
    T Get() const
    {
        T value;
        memcpy(&value, ScriptSpace::Get().Base() + m_nAddr, sizeof(T));
        return value;
    }
    void Set(const T& value) { memcpy(ScriptSpace::Get().Base() + m_nAddr, &value, sizeof(T)); }

    operator T() const { return Get(); }
    ScriptCell& operator=(const T& value)
    {
        Set(value);
        return *this;
    }

    // The arena address scripts use for this variable.
    uint32_t Addr() const { return m_nAddr; }

private:
    uint32_t m_nAddr;
};
