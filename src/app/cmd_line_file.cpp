// Reading arguments from a data file.
#include "app/cmd_line.h"
#include "core/guard.h"
#include "io/file.h"
#include "io/file_manager.h"

int cCmdLine::ReadFromFile(const char* name)
{
    GUARD_BEGIN("cCmdLine::ReadFromFile");
    if (!fileManager || !name)
        return 0;
    cFile* file = fileManager->Open(name, FILE_MODE_DEFAULT);
    if (!file)
        return 0;
    char* text = nullptr;
    try
    {
        int64_t size = file->GetSize();
        text = static_cast<char*>(cDebugSystem::SafeMalloc(static_cast<size_t>(size) + 1));
        int64_t got = file->Read(text, size);
        // Whatever could be read is the text; a device error reads as nothing.
        text[got > 0 ? got : 0] = 0;
        cFileManager::Close(file);
        ReadFromString(text);
    }
    catch (...)
    {
        cFileManager::Close(file);
        quietsfree(text);
        throw;
    }
    quietsfree(text);
    return 1;
    GUARD_END;
}
