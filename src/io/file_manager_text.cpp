// Whole files read as text, for scripts and argument files.
#include "core/guard.h"
#include "io/file.h"
#include "io/file_manager.h"

// Loads what lies between a file's current position and its end as one NUL-terminated heap block;
// LoadText wraps ReadText in an open and a close, and its caller owns the block.
char* cFileManager::LoadText(const char* name)
{
    GUARD_BEGIN("cFileManager::LoadText");
    if (!name)
        return nullptr;
    cFile* file = Open(name, FILE_MODE_DEFAULT);
    if (!file)
        return nullptr;
    char* text = nullptr;
    try
    {
        text = ReadText(file);
    }
    catch (...)
    {
        Close(file);
        throw;
    }
    Close(file);
    return text;
    GUARD_END;
}

char* cFileManager::ReadText(cFile* file, int64_t* length)
{
    GUARD_BEGIN("cFileManager::ReadText");
    if (length)
        *length = 0;
    if (!file)
        return nullptr;
    int64_t size = file->GetSize() - file->GetPos();
    if (size < 0)
        size = 0;
    char* text = static_cast<char*>(cDebugSystem::SafeMalloc(static_cast<size_t>(size) + 1));
    int64_t got = file->Read(text, size);
    // A negative count from the read becomes zero, giving an empty string rather than a terminator
    // written before the block.
    got = got > 0 ? got : 0;
    text[got] = 0;
    if (length)
        *length = got;
    return text;
    GUARD_END;
}
