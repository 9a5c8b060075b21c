// A fixed-seed mutator of effect scripts for the mutation runs of the
// effect tests.
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "byte_mutator.h"

// A script mutant that mostly still parses: one to four edits, each a
// number replaced by an extreme or wrong value, an argument dropped, a
// call's arguments repeated, or (rarely) a byte edit of the mutator.
inline std::string FXMutateScript(cByteMutator& m, std::string text)
{
    static const char* const values[] = {"0",     "-1",     "1e30",       "-1e30", "0/0", "65536",
                                         "255",   "256",    "2147483648", "\"x\"", "nil", "-0.5",
                                         "1e-30", "100000", "3.9"};
    const int edits = 1 + int(m.Random(4));
    for (int e = 0; e < edits; ++e)
    {
        std::vector<size_t> numbers;   // starts of numeric arguments
        for (size_t i = 1; i < text.size(); ++i)
            if ((text[i - 1] == '(' || text[i - 1] == ' ') && (isdigit(static_cast<unsigned char>(text[i])) || text[i] == '-'))
                numbers.push_back(i);
        const uint32_t kind = m.Random(10);
        if (numbers.empty() || kind == 9)
            return m.Mutate(text, {0, 0xFFFF}, {0, 0xFFFFFFFF});
        const size_t at = numbers[m.Random(uint32_t(numbers.size()))];
        size_t end = at + 1;
        while (end < text.size() && (isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.' || text[end] == '-'))
            ++end;
        if (kind < 6)
            text.replace(at, end - at, values[m.Random(sizeof(values) / sizeof(values[0]))]);
        else if (kind < 8)
        {
            // Drop the argument with the separator before it.
            const size_t from = text[at - 1] == ' ' && at >= 2 && text[at - 2] == ',' ? at - 2 : at;
            text.erase(from, end - from);
        }
        else
        {
            // Repeat the call's arguments many times (key lists of 70 tuples and more).
            const size_t open = text.rfind('(', at), close = text.find(')', at);
            if (open == std::string::npos || close == std::string::npos)
                continue;
            const std::string args = text.substr(open + 1, close - open - 1);
            std::string many = args;
            for (int k = 0; k < 40; ++k)
                many += ", " + args;
            text.replace(open + 1, close - open - 1, many);
        }
    }
    return text;
}
