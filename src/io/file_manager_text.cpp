// Whole files read as text, for scripts and argument files.
#include "core/guard.h"
#include "io/file.h"
#include "io/file_manager.h"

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
        int64_t size = file->GetSize();
        text = static_cast<char*>(cDebugSystem::SafeMalloc(static_cast<size_t>(size) + 1));
        int64_t got = file->Read(text, size);
        text[got > 0 ? got : 0] = 0;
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
