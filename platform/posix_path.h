#pragma once
// A data path (with "\" or "/" separators) as the system's path.
#include <string>

inline std::string PosixPath(const char* path)
{
    std::string result = path ? path : "";
    for (char& c : result)
        if (c == '\\')
            c = '/';
    return result;
}
