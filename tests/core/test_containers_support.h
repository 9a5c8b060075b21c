#pragma once
// Helpers shared by the container tests.
#include <stdexcept>
#include <string>

// An element whose assignment throws once armed: makes a container's guarded
// operation fail so that its guard name shows in the log.
struct tThrowing
{
    static inline bool armed = false;
    int value = 0;
    tThrowing& operator=(const tThrowing& other)
    {
        if (armed)
            throw std::runtime_error("assignment");
        value = other.value;
        return *this;
    }
};

// The line the guard of a failed container operation writes.
inline std::string GuardLine(const char* function)
{
    return std::string("[UNKNOWN ] Unknown exception caught in function ") + function + "\n";
}
