#include "app/registry.h"

#include <cstring>

#include "app/sys_helpers.h"
#include "core/crt_calls.h"
#include "core/guard.h"
#include "platform/code_page.h"

namespace {

void LogOpenFailure()
{
    cDebugSystem::SendToLog(CH_APP, "Registry error: unable to open registry !\n");
}

// Opens an existing key; a failure is logged.
int OpenKey(HKEY root, const char* key, REGSAM access, HKEY& opened)
{
    if (RegOpenKeyExA(root, key, 0, access, &opened) == ERROR_SUCCESS)
        return 1;
    LogOpenFailure();
    return 0;
}

// Logs a failed registry call with its code and the system's text for it;
// 1 when the call succeeded.
int Checked(LONG result)
{
    if (result == ERROR_SUCCESS)
        return 1;
    cDebugSystem::SendToLog(CH_APP, "Registry error #%i : %s", static_cast<int>(result), TranslateError(result));
    return 0;
}

int WriteText(HKEY key, const char* valueName, DWORD type, const char* text)
{
    const char* data = text ? text : "";
    DWORD size = static_cast<DWORD>(CrtStrlen(data) + 1);
    return Checked(RegSetValueExA(key, valueName, 0, type, reinterpret_cast<const BYTE*>(data), size));
}

// The caller's buffer of capacity bytes holds length bytes of data: the
// text ends inside the buffer, at the data's end or at its last byte.
void TerminateText(char* buffer, DWORD capacity, DWORD length)
{
    if (!buffer || capacity == 0)
        return;
    if (length < capacity)
        buffer[length] = 0;
    else if (buffer[capacity - 1] != 0)
        buffer[capacity - 1] = 0;
}

}   // namespace

int SetRegVal(HKEY root, const char* key, const char* subKey, const char* valueName, DWORD type, const char* text)
{
    GUARD_BEGIN("SetRegVal");
    HKEY outer;
    if (!OpenKey(root, key, KEY_ALL_ACCESS, outer))
        return 0;
    HKEY inner;
    DWORD disposition;
    if (RegCreateKeyExA(outer, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &inner,
                        &disposition) != ERROR_SUCCESS)
    {
        RegCloseKey(outer);
        cDebugSystem::SendToLog(CH_APP, "Registry error: unable create key !\n");
        return 0;
    }
    int written = WriteText(inner, valueName, type, text);
    RegCloseKey(inner);
    RegCloseKey(outer);
    return written;
    GUARD_END;
}

int SetRegVal(HKEY root, const char* key, const char* valueName, DWORD type, const char* text)
{
    GUARD_BEGIN("SetRegVal");
    HKEY opened;
    DWORD disposition;
    if (RegCreateKeyExA(root, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &opened,
                        &disposition) != ERROR_SUCCESS)
    {
        LogOpenFailure();
        return 0;
    }
    int written = WriteText(opened, valueName, type, text);
    RegCloseKey(opened);
    return written;
    GUARD_END;
}

int GetRegVal(HKEY root, const char* key, const char* valueName, DWORD* type, char* buffer, DWORD* size)
{
    GUARD_BEGIN("GetRegVal");
    HKEY opened;
    if (!OpenKey(root, key, KEY_QUERY_VALUE, opened))
        return 0;
    DWORD capacity = size ? *size : 0;
    LONG result = RegQueryValueExA(opened, valueName, nullptr, type, reinterpret_cast<BYTE*>(buffer), size);
    RegCloseKey(opened);
    if (!Checked(result))
        return 0;
    TerminateText(buffer, capacity, size ? *size : 0);
    return 1;
    GUARD_END;
}

int GetRegVal(const char* key, const char* valueName, char* buffer, DWORD* size)
{
    return GetRegVal(HKEY_LOCAL_MACHINE, key, valueName, nullptr, buffer, size);
}

int GetRegValA(HKEY root, const char* key, const char* valueName, DWORD* type, char* buffer, DWORD* size)
{
    GUARD_BEGIN("GetRegValA");
    HKEY opened;
    if (!OpenKey(root, key, KEY_QUERY_VALUE, opened))
        return 0;
    DWORD capacity = size ? *size : 0;
    DWORD scratchSize = capacity > 0x7FFFFFFFu ? 0xFFFFFFFEu : capacity * 2;
    char16_t* scratch = static_cast<char16_t*>(cDebugSystem::SafeMalloc(scratchSize + sizeof(char16_t)));
    LONG result = RegQueryValueExA(opened, valueName, nullptr, type, reinterpret_cast<BYTE*>(scratch), &scratchSize);
    RegCloseKey(opened);
    int read = Checked(result);
    if (read && buffer && capacity)
    {
        int units = 0;
        while (static_cast<DWORD>(units) < scratchSize / 2 && scratch[units])
            ++units;
        // Characters that would not fit whole are dropped from the end.
        int room = capacity - 1 > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(capacity - 1);
        int written = 0;
        while (room > 0 && units > 0 &&
               (written = WideCharToMultiByte(CP_ACP, 0, scratch, units, buffer, room, nullptr, nullptr)) == 0)
            --units;
        buffer[written] = 0;
    }
    if (read && size)
        *size = scratchSize;
    cDebugSystem::SafeFree(scratch);
    return read;
    GUARD_END;
}

int DelRegVal(HKEY root, const char* key, const char* valueName)
{
    GUARD_BEGIN("DelRegVal");
    HKEY opened;
    if (!OpenKey(root, key, KEY_ALL_ACCESS, opened))
        return 0;
    LONG result = RegDeleteValueA(opened, valueName);
    RegCloseKey(opened);
    return Checked(result);
    GUARD_END;
}

int DelRegVal(const char* key, const char* valueName)
{
    return DelRegVal(HKEY_LOCAL_MACHINE, key, valueName);
}
