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
    char* text = fileManager->LoadText(name);
    if (!text)
        return 0;
    // LoadText's buffer must be freed on both the normal and the throwing path; AddToken copies
    // each token, so nothing in the list points into it.
    try
    {
        ReadFromString(text);
    }
    catch (...)
    {
        quietsfree(text);
        throw;
    }
    quietsfree(text);
    return 1;
    GUARD_END;
}
