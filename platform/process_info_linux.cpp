/*
 * Answers from the system itself: the host name from gethostname, the command line rebuilt from
 * the executable link and argument list under /proc/self. The text is built on the first call and
 * kept.
 */
#include "platform/process_info.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

BOOL GetComputerNameA(char* name, DWORD* size)
{
    if (!size)
        return FALSE;
    char host[256];
    if (gethostname(host, sizeof(host)) != 0)
        return FALSE;
    // A host name cut to fit may come back without its zero, and strlen below needs one.
    host[sizeof(host) - 1] = 0;
    const size_t length = strlen(host);
    if (!name || *size <= length)
    {
        *size = static_cast<DWORD>(length + 1);
        return FALSE;
    }
    memcpy(name, host, length + 1);
    *size = static_cast<DWORD>(length);
    return TRUE;
}

namespace {

std::string MakeCommandLine()
{
    std::string line;
    char exe[4096];
    // readlink adds no zero, so the path is appended by its length.
    ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    line += '"';
    if (length > 0)
        line.append(exe, static_cast<size_t>(length));
    line += '"';
    // The arguments after the program's own name, NUL-separated.
    if (FILE* file = fopen("/proc/self/cmdline", "rb"))
    {
        std::string all;
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
            all.append(chunk, got);
        fclose(file);
        size_t at = all.find('\0');
        // Each pass starts at the zero before an argument. The last zero ends the loop: "game",
        // "-w" and "a b" add -w "a b" after the quoted path.
        while (at != std::string::npos && at + 1 < all.size())
        {
            const size_t end = all.find('\0', at + 1);
            const std::string argument = all.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            line += ' ';
            if (argument.find(' ') != std::string::npos)
                line += '"' + argument + '"';
            else
                line += argument;
            at = end;
        }
    }
    return line;
}

}   // namespace

const char* GetCommandLineA()
{
    static const std::string s_line = MakeCommandLine();
    return s_line.c_str();
}
