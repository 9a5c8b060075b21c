/*
 * Turns an open cFile into a string that a test can compare, and shuts down the global file
 * manager after each test.
 */
#include "test_pak_support.h"

#include <dirent.h>
#include <zlib.h>

#include "core/memory.h"
#include "io/file.h"

// The file tests' writers serve this program too.
#include "test_file_support.cpp"

std::string ReadRest(cFile* file)
{
    if (!file)
        return "<null>";
    std::string s(static_cast<size_t>(file->GetSize() - file->GetPos()), 0);
    int64_t got = s.empty() ? 0 : file->Read(&s[0], static_cast<int64_t>(s.size()));
    // A short or failed read shrinks the string to the bytes received, so lost data shows up as a
    // length difference.
    s.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return s;
}

std::string Slurp(cFile* file)
{
    if (!file)
        return "<null>";
    file->Seek(0, 0);
    std::string s = ReadRest(file);
    sdelete(file);
    return s;
}

void cPakTest::TearDown()
{
    DonePakFileManager();
    cFileTest::TearDown();
}
