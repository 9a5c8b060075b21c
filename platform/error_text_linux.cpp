/*
 * Looks up a fixed English text for a system error code and hands it out either in a newly
 * allocated block or in the caller's own buffer. Blocks come from malloc and go back through
 * LocalFree, which uses free, so the two must keep to the same allocator.
 */
#include "platform/error_text.h"

#include <cstdlib>
#include <cstring>

namespace {

struct tErrorText
{
    DWORD code;
    const char* text;
};

const tErrorText g_texts[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\n"},
    {ERROR_FILE_NOT_FOUND, "The file or registry entry was not found.\n"},
    {ERROR_PATH_NOT_FOUND, "The path was not found.\n"},
    {ERROR_ACCESS_DENIED, "Access denied.\n"},
    {ERROR_INVALID_HANDLE, "The handle is not valid.\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory to complete the operation.\n"},
    {ERROR_INVALID_DATA, "The data is not valid.\n"},
    {ERROR_INVALID_PARAMETER, "A parameter is not valid.\n"},
    {ERROR_MORE_DATA, "The buffer is too small for the data.\n"},
    {ERROR_NO_MORE_ITEMS, "There are no more items.\n"},
    {ERROR_BADKEY, "The registry key is not valid.\n"},
    {ERROR_CANTOPEN, "The registry key could not be opened.\n"},
    {ERROR_CANTREAD, "The registry could not be read.\n"},
    {ERROR_CANTWRITE, "The registry could not be written.\n"},
    {ERROR_KEY_DELETED, "The registry key has been deleted.\n"},
};

}   // namespace

// Source, language and arguments are ignored. A request without the system flag, without a buffer
// or for an unlisted code returns 0 and leaves buffer untouched.
DWORD FormatMessageA(DWORD flags, const void*, DWORD code, DWORD, char* buffer, DWORD size, void*)
{
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer)
        return 0;
    const char* text = nullptr;
    for (const tErrorText& known : g_texts)
        if (known.code == code)
            text = known.text;
    if (!text)
        return 0;
    size_t length = strlen(text);
    // Here buffer is really the address of a char pointer, and size plays no part.
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER)
    {
        char* block = static_cast<char*>(malloc(length + 1));
        if (!block)
            return 0;
        memcpy(block, text, length + 1);
        *reinterpret_cast<char**>(buffer) = block;
        return static_cast<DWORD>(length);
    }
    // Must come before size - 1, which would wrap around for 0.
    if (size == 0)
        return 0;
    // With size 5, "Access denied." is cut to "Acce" and 4 is returned.
    if (length > size - 1)
        length = size - 1;
    memcpy(buffer, text, length);
    buffer[length] = 0;
    return static_cast<DWORD>(length);
}

HLOCAL LocalFree(HLOCAL block)
{
    free(block);
    return nullptr;
}
