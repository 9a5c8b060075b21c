#pragma once
// Reading what an archive parser hands out, as a game would: every member
// opened by its name and read to its end (within a limit), then a seek back
// and another read.
#include <string>
#include <vector>

#include "core/memory.h"
#include "fuzz_support.h"
#include "io/archive.h"
#include "io/file.h"
#include "io/file_system.h"

const int64_t FUZZ_READ_LIMIT = 1 << 20;   // bytes read from one member at most

// The shared tables the archive classes use, once per process.
inline void FuzzStartFileSystem()
{
    static const bool started = (FileSystemAddManager(), true);
    (void)started;
}

inline void FuzzReadFile(cFile* file)
{
    if (!file)
        return;
    static std::vector<char> buffer(65536);
    int64_t total = 0;
    while (total < FUZZ_READ_LIMIT)
    {
        int64_t got = file->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
        if (got <= 0)
            break;
        total += got;
    }
    file->Seek(-(total / 2) - 1, 1);
    file->Read(buffer.data(), 100);
    file->Seek(7, 0);
    file->Read(buffer.data(), 16);
    sdelete(file);
}

inline void FuzzReadArchive(cArchive& archive)
{
    for (int i = 0; i < archive.GetCount(); ++i)
    {
        tFileEntry* entry = archive.GetEntry(i);
        std::string key = std::string(entry->m_pDir) + entry->m_pName;
        FuzzReadFile(archive.Open(key.c_str(), FILE_MODE_DEFAULT));
    }
    archive.FileExists("MISSING\\NAME.TXT");
}

// One input of an archive harness: the bytes as an archive file of the
// given extension, opened by the archive class and every member read.
template <class Archive>
int FuzzArchiveInput(const uint8_t* data, size_t size, const char* extension)
{
    FuzzStartFileSystem();
    static const std::string path = FuzzTempDir() + "/fuzz" + extension;
    FuzzWriteFile(path, data, size);
    {
        Archive archive;
        if (archive.SetHome(path.c_str()))
            FuzzReadArchive(archive);
    }
    FuzzEndInput();
    return 0;
}
