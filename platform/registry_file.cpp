/*
 * Keeps the registry as a flat list of key paths with their values, read afresh from the file for
 * each call that needs it. A call first turns its handle into a path and checks its rights, then
 * loads the list, finds the record and, for a change, saves the whole list again. Only the set of
 * open handles lives in memory between calls. Handles carry paths and not records, so they stay
 * usable across reloads, and a key gone from the file shows up as an error on the next use.
 */
#include "platform/registry.h"

#include <errno.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The file holds one line per key and one per value, each value under its key:
//   [HKEY_CURRENT_USER\Software\Game]
//   "Name"=1:4f6b00
// Names are written with %XX for bytes that would end them or break the
// line; value data as hex after the decimal type.
namespace {

// An empty name is the key's unnamed value. The data are raw bytes and may hold zeros.
struct tValue
{
    std::string name;
    DWORD type;
    std::string data;
};

// Nesting exists only in the path text; a sub key is a separate record with a longer path.
struct tKey
{
    std::string path;   // root name and sub keys
    std::vector<tValue> values;
};

typedef std::vector<tKey> tStore;

struct tHandle
{
    std::string path;
    REGSAM access;
};

// Owns the open handles: NewHandle adds them and RegCloseKey removes and frees them.
std::set<tHandle*> g_handles;

const char* RootName(HKEY key)
{
    // These names begin every stored path, so changing one would cut off the keys already in the
    // file.
    switch (reinterpret_cast<uintptr_t>(key))
    {
    case 0x80000000u: return "HKEY_CLASSES_ROOT";
    case 0x80000001u: return "HKEY_CURRENT_USER";
    case 0x80000002u: return "HKEY_LOCAL_MACHINE";
    case 0x80000003u: return "HKEY_USERS";
    default: return nullptr;
    }
}

tHandle* HandleOf(HKEY key)
{
    tHandle* handle = reinterpret_cast<tHandle*>(key);
    // The set compares addresses only, so an unknown handle is refused without being read through.
    return g_handles.count(handle) ? handle : nullptr;
}

// The key path a handle or root names, when the handle was opened with
// every right in need.
LONG PathFor(HKEY key, REGSAM need, std::string& path)
{
    // Roots are fixed numbers and not pointers to a tHandle. They are settled first and pass
    // without a rights check.
    if (const char* root = RootName(key))
    {
        path = root;
        return ERROR_SUCCESS;
    }
    tHandle* handle = HandleOf(key);
    if (!handle)
        return ERROR_INVALID_HANDLE;
    // Every needed bit must be present: KEY_READ (0x20019) lacks KEY_SET_VALUE (0x0002), so
    // writing is denied. A need of 0 accepts any open handle.
    if ((handle->access & need) != need)
        return ERROR_ACCESS_DENIED;
    path = handle->path;
    return ERROR_SUCCESS;
}

// base + "\" + the non-empty parts of subKey.
std::string Join(const std::string& base, const char* subKey)
{
    std::string path = base;
    std::string part;
    // The loop also visits the ending zero, so that the last part is added. Doubled, leading and
    // trailing separators vanish: "\Software\\Game\" adds "\Software\Game".
    for (const char* p = subKey ? subKey : "";; ++p)
    {
        if (*p == '\\' || *p == 0)
        {
            if (!part.empty())
                path += "\\" + part;
            part.clear();
            if (*p == 0)
                break;
        }
        else
            part += *p;
    }
    return path;
}

bool SameName(const std::string& a, const std::string& b)
{
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string Folder()
{
    const char* own = getenv("TARVIK_REGISTRY_DIR");
    if (own && *own)
        return own;
    const char* config = getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME.
    if (config && *config == '/')
        return std::string(config) + "/tarvik";
    const char* home = getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/tarvik";
}

std::string FilePath()
{
    return Folder() + "/registry.txt";
}

std::string Escape(const std::string& text)
{
    std::string out;
    char hex[4];
    // Unsigned bytes make those from 0x80 up pass the 0x7F test and print as two digits. A "%"
    // becomes "%25", which lets Unescape restore the name exactly.
    for (unsigned char c : text)
    {
        if (c < 0x20 || c >= 0x7F || c == '%' || c == '"' || c == ']' || c == '[')
        {
            snprintf(hex, sizeof(hex), "%%%02x", c);
            out += hex;
        }
        else
            out += static_cast<char>(c);
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool Unescape(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            out += text[i];
            continue;
        }
        // Two digits must follow the "%": in "a%4" the index is 1 and the size 3, so the text is
        // refused.
        if (i + 2 >= text.size())
            return false;
        int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

bool ParseValue(const std::string& line, tValue& value)
{
    // Quotes inside names are escaped, so the next quote ends the name. For "Name"=1:4f6b00 it is
    // at 5, the type is read from 7, and the data become the three bytes 4f, 6b and 00.
    size_t close = line.find('"', 1);
    if (close == std::string::npos || close + 1 >= line.size() || line[close + 1] != '=')
        return false;
    if (!Unescape(line.substr(1, close - 1), value.name))
        return false;
    const char* p = line.c_str() + close + 2;
    char* end = nullptr;
    errno = 0;
    unsigned long type = strtoul(p, &end, 10);
    // This refuses a missing number, a missing colon and a type too large for a DWORD; the last
    // test matters where unsigned long has 64 bits.
    if (end == p || *end != ':' || errno || type > 0xFFFFFFFFul)
        return false;
    value.type = static_cast<DWORD>(type);
    std::string hex(end + 1);
    if (hex.size() % 2)
        return false;
    value.data.clear();
    for (size_t i = 0; i < hex.size(); i += 2)
    {
        int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        value.data += static_cast<char>(high * 16 + low);
    }
    return true;
}

tStore Load()
{
    tStore store;
    // A file that cannot be opened yields no lines, and so an empty store.
    std::ifstream in(FilePath(), std::ios::binary);
    std::string line;
    tKey* current = nullptr;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
        {
            std::string path;
            // Cleared before the path is parsed, so that values under an unreadable key line are
            // dropped and not given to the key before it.
            current = nullptr;
            if (!Unescape(line.substr(1, line.size() - 2), path) || path.empty())
                continue;
            store.push_back({path, {}});
            // Adding a key may move the records, so the pointer is taken again after each
            // push_back.
            current = &store.back();
        }
        else if (current && line.size() >= 2 && line.front() == '"')
        {
            tValue value;
            if (ParseValue(line, value))
                current->values.push_back(value);
        }
    }
    return store;
}

bool MakeFolders(const std::string& folder)
{
    // Makes each folder from the top down: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the
    // empty text before a leading slash. Folders already there are accepted.
    for (size_t at = 1; at <= folder.size(); ++at)
        if (at == folder.size() || folder[at] == '/')
        {
            std::string part = folder.substr(0, at);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    return true;
}

LONG Save(const tStore& store)
{
    std::string folder = Folder();
    if (!MakeFolders(folder))
        return ERROR_CANTWRITE;
    std::ostringstream out;
    out << "# Tarvik registry\n";
    char hex[3];
    for (const tKey& key : store)
    {
        out << '[' << Escape(key.path) << "]\n";
        for (const tValue& value : key.values)
        {
            out << '"' << Escape(value.name) << "\"=" << value.type << ':';
            for (unsigned char c : value.data)
            {
                snprintf(hex, sizeof(hex), "%02x", c);
                out << hex;
            }
            out << '\n';
        }
    }
    std::string path = FilePath();
    // The temporary file is in the same folder, so rename can replace the old file in one step.
    // The process id keeps two processes from sharing it.
    std::string temporary = path + ".tmp." + std::to_string(getpid());
    FILE* file = fopen(temporary.c_str(), "wb");
    if (!file)
        return ERROR_CANTWRITE;
    std::string text = out.str();
    bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first in the test so that the file is closed even after a short write. Its
    // result counts because buffered bytes may fail only then.
    written = fclose(file) == 0 && written;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0)
    {
        unlink(temporary.c_str());
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

bool IsRootPath(const std::string& path)
{
    // PathFor starts paths with a root name and Join adds the separators, so a path without one is
    // a root.
    return path.find('\\') == std::string::npos;
}

// The pointer leads into the store and holds only until a key is added. With duplicate paths the
// first record wins.
tKey* FindKey(tStore& store, const std::string& path)
{
    for (tKey& key : store)
        if (SameName(key.path, path))
            return &key;
    return nullptr;
}

bool KeyExists(tStore& store, const std::string& path)
{
    // A root counts as existing even without a record, so FindKey may still return null after this
    // says true.
    return IsRootPath(path) || FindKey(store, path);
}

// The key's record, made for a root key that has none yet.
tKey* KeyRecord(tStore& store, const std::string& path)
{
    tKey* key = FindKey(store, path);
    if (!key && IsRootPath(path))
    {
        store.push_back({path, {}});
        key = &store.back();
    }
    return key;
}

tValue* FindValue(tKey& key, const char* name)
{
    std::string wanted = name ? name : "";
    for (tValue& value : key.values)
        if (SameName(value.name, wanted))
            return &value;
    return nullptr;
}

// The value name of the key at path; an error when either is missing.
LONG StoredValue(tStore& store, const std::string& path, const char* name, tKey*& key, tValue*& value)
{
    if (!KeyExists(store, path))
        return ERROR_KEY_DELETED;
    // A root without a record has no values, which is reported as a missing value and not as a
    // deleted key.
    key = FindKey(store, path);
    value = key ? FindValue(*key, name) : nullptr;
    return value ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// The path of subKey under root, for opening or creating it.
LONG PathUnder(HKEY root, const char* subKey, const HKEY* result, std::string& path)
{
    // Checked here for both callers, which write through result later.
    if (!result)
        return ERROR_INVALID_PARAMETER;
    std::string base;
    // No right is needed on the parent handle, only that it is open.
    LONG opened = PathFor(root, 0, base);
    if (opened == ERROR_SUCCESS)
        path = Join(base, subKey);
    return opened;
}

// The caller must hand the result to RegCloseKey to free it.
HKEY NewHandle(const std::string& path, REGSAM access)
{
    tHandle* handle = new tHandle{path, access};
    g_handles.insert(handle);
    return reinterpret_cast<HKEY>(handle);
}

}   // namespace

LONG RegOpenKeyExA(HKEY root, const char* subKey, DWORD, REGSAM access, HKEY* result)
{
    std::string path;
    LONG opened = PathUnder(root, subKey, result, path);
    if (opened != ERROR_SUCCESS)
        return opened;
    tStore store = Load();
    if (!KeyExists(store, path))
        return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(path, access);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY root, const char* subKey, DWORD, char*, DWORD, REGSAM access, void*, HKEY* result,
                     DWORD* disposition)
{
    std::string path;
    LONG opened = PathUnder(root, subKey, result, path);
    if (opened != ERROR_SUCCESS)
        return opened;
    tStore store = Load();
    bool created = false;
    // Visits the keys above the wanted one: for "HKEY_CURRENT_USER\Software\Game" the root is
    // skipped and "HKEY_CURRENT_USER\Software" is added if missing. The full path has no separator
    // after it and is handled below.
    for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
        if (!FindKey(store, path.substr(0, at)) && !IsRootPath(path.substr(0, at)))
        {
            store.push_back({path.substr(0, at), {}});
            created = true;
        }
    if (!KeyExists(store, path))
    {
        store.push_back({path, {}});
        created = true;
    }
    // Saved before the handle is made, so a failed write leaves *result unset and no handle open.
    // Opening an existing key writes nothing.
    if (created)
    {
        LONG saved = Save(store);
        if (saved != ERROR_SUCCESS)
            return saved;
    }
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(path, access);
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY handle, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    std::string path;
    LONG allowed = PathFor(handle, KEY_SET_VALUE, path);
    if (allowed != ERROR_SUCCESS)
        return allowed;
    // Null data with size 0 is allowed and stores an empty value.
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    tStore store = Load();
    tKey* key = KeyRecord(store, path);
    if (!key)
        return ERROR_KEY_DELETED;
    std::string bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    // An existing value keeps its spelling: setting "name" over "Name" changes only type and data.
    if (tValue* value = FindValue(*key, name))
    {
        value->type = type;
        value->data = bytes;
    }
    else
        key->values.push_back({name ? name : "", type, bytes});
    return Save(store);
}

LONG RegQueryValueExA(HKEY handle, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    std::string path;
    LONG allowed = PathFor(handle, KEY_QUERY_VALUE, path);
    if (allowed != ERROR_SUCCESS)
        return allowed;
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    tStore store = Load();
    tKey* key;
    tValue* value;
    LONG found = StoredValue(store, path, name, key, value);
    if (found != ERROR_SUCCESS)
        return found;
    if (type)
        *type = value->type;
    DWORD length = static_cast<DWORD>(value->data.size());
    // A 3-byte value with *size 2 sets *size to 3 and copies nothing; the type has already been
    // given.
    if (data && *size < length)
    {
        *size = length;
        return ERROR_MORE_DATA;
    }
    if (data)
        memcpy(data, value->data.data(), length);
    if (size)
        *size = length;
    return ERROR_SUCCESS;
}

LONG RegDeleteValueA(HKEY handle, const char* name)
{
    std::string path;
    LONG allowed = PathFor(handle, KEY_SET_VALUE, path);
    if (allowed != ERROR_SUCCESS)
        return allowed;
    tStore store = Load();
    tKey* key;
    tValue* value;
    LONG found = StoredValue(store, path, name, key, value);
    if (found != ERROR_SUCCESS)
        return found;
    // The value pointer lies inside this vector, so its distance from the start is the index to
    // erase.
    key->values.erase(key->values.begin() + (value - key->values.data()));
    return Save(store);
}

LONG RegCloseKey(HKEY key)
{
    if (RootName(key))
        return ERROR_SUCCESS;
    tHandle* handle = HandleOf(key);
    if (!handle)
        return ERROR_INVALID_HANDLE;
    // Removed from the set before it is freed, so HandleOf no longer accepts it.
    g_handles.erase(handle);
    delete handle;
    return ERROR_SUCCESS;
}
