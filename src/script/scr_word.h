#pragma once
// ScrWord: one typed argument of a script call made by native code
// (cVMachine::Execute, CallScriptGlobal). Script words are 32 bits: an int,
// unsigned or handle as it is, a bool as 0 or 1, a float as its bits (never
// promoted to double), a string as the text to copy into the script heap
// for the call (null gives the word 0). Any other type does not compile.
#include <cstdint>
#include <cstring>

struct ScrWord
{
    ScrWord(int value) : word(static_cast<uint32_t>(value)), text(nullptr) {}
    ScrWord(unsigned value) : word(value), text(nullptr) {}
    ScrWord(bool value) : word(value ? 1u : 0u), text(nullptr) {}
    ScrWord(float value) : word(0), text(nullptr) { memcpy(&word, &value, sizeof(word)); }
    ScrWord(const char* value) : word(0), text(value) {}
    ScrWord(char* value) : word(0), text(value) {}
    // A double, a long, a pointer of another type: say which word is meant.
    template <class T>
    ScrWord(T) = delete;

    uint32_t word;      // the word (strings: 0 until the call copies the text)
    const char* text;   // a string argument's text; null otherwise
};
