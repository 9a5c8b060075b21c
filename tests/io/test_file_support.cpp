/*
 * Puts test data on disk, makes a repeatable byte pattern and counts descriptors, so file tests
 * can compare counts before and after.
 */
#include "test_file_support.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>

void WriteTestFile(const std::string& path, const std::string& data)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
    fclose(f);
}

void MakeTestFolders(const std::string& path)
{
    // The search starts at 1 so a leading slash yields no empty name. Results of mkdir are
    // ignored, so existing folders do no harm.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

std::string PatternBytes(size_t n)
{
    std::string s(n, 0);
    uint32_t state = 12345;
    for (size_t i = 0; i < n; ++i)
    {
        state = state * 1103515245u + 12345u;
        // Bits 23 to 30 are used since the low bits of such a generator repeat quickly.
        s[i] = static_cast<char>(state >> 23);
    }
    return s;
}

int OpenHandles()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd"))
    {
        // The dot entries and opendir's own descriptor are counted too, a constant extra that
        // cancels when two counts are compared.
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}
