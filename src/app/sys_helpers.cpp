#include "app/sys_helpers.h"

#include <errno.h>

#include <string>

#include "core/guard.h"
#include "platform/error_text.h"
#include "platform/fs_helpers.h"

namespace {

bool IsFolder(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}   // namespace

int IoToolMakeDirectory(char* path)
{
    GUARD_BEGIN("IoToolMakeDirectory");
    const char* name = path ? path : "";
    if (IsFolder(name) || _mkdir(name) == 0)
        return 1;
    if (errno == ENOENT)
        cDebugSystem::SendToLog(LOG_ERROR, "Fail to create dir %s: path not found\n", name);
    else if (errno != EEXIST)
        cDebugSystem::SendToLog(LOG_ERROR, "Fail to create dir %s\n", name);
    return 0;
    GUARD_END;
}

void MakeDirRec(const char* path)
{
    GUARD_BEGIN("MakeDirRec");
    if (!path)
        return;
    std::string prefix;
    for (const char* p = path; *p; ++p)
    {
        if (*p != '\\' && *p != '/')
        {
            prefix += *p;
            continue;
        }
        if (!prefix.empty() && !IsFolder(prefix.c_str()))
            _mkdir(prefix.c_str());
        prefix += '\\';
    }
    GUARD_END;
}

const char* TranslateError(long code)
{
    GUARD_BEGIN("TranslateError");
    static char s_szText[512];
    char* text = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
                                  nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  reinterpret_cast<char*>(&text), 0, nullptr);
    snprint(s_szText, sizeof(s_szText), "%s", length && text ? text : "");
    if (text)
        LocalFree(text);
    return s_szText;
    GUARD_END;
}

int GetDriveTypeA(char letter)
{
    GUARD_BEGIN("GetDriveTypeA");
    const char root[4] = {letter, ':', '\\', 0};
    return static_cast<int>(GetDriveTypeA(root));
    GUARD_END;
}
