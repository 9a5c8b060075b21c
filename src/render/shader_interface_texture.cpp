// Texture lists of stage descriptions: script names parsed into entries,
// and the flags a stage hands them (their check is with the other validations).
#include "render/shader_interface_texture.h"

#include <climits>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "render/shader_interface_function.h"
#include "render/texture.h"

namespace {

const int kCubeFaces = 6;

// The spelling of every character in a texture name: upper case, "/" for a backslash.
struct tRespelling
{
    unsigned char to[256];
};
constexpr tRespelling MakeRespelling()
{
    tRespelling table{};
    for (int c = 0; c < 256; ++c)
        table.to[c] = static_cast<unsigned char>(c == '\\' ? '/' : c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return table;
}
constexpr tRespelling kRespelling = MakeRespelling();

// The next token of text at cursor, split at blanks and colons and
// terminated in place; null at the end.
char* NextToken(char*& cursor)
{
    while (*cursor == ' ' || *cursor == ':')
        ++cursor;
    if (!*cursor)
        return nullptr;
    char* token = cursor;
    while (*cursor && *cursor != ' ' && *cursor != ':')
        ++cursor;
    if (*cursor)
        *cursor++ = 0;
    return token;
}

int Is(const char* token, const char* word)
{
    return CrtStrcasecmp(token, word) == 0 ? 1 : 0;
}

// A decimal integer at the start of token (saturated); 0 when there is none.
int ReadInteger(const char* token, int& value)
{
    char* end = nullptr;
    long number = CrtStrtol(token, &end, 10);
    if (end == token)
        return 0;
    value = number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : static_cast<int>(number);
    return 1;
}

void ReadType(const char* value, tShaderInterfaceTextureEntry& entry)
{
    if (Is(value, "TargetTexture"))
    {
        entry.source = RENDER_TEXTURE_NONE;
        entry.flags |= TEXTURE_TARGET;
    }
    else if (Is(value, "TargetTextureAndZBuffer"))
    {
        entry.source = RENDER_TEXTURE_NONE;
        entry.flags |= TEXTURE_TARGET | TEXTURE_TARGET_DEPTH;
    }
    else if (Is(value, "VoidTexture"))
    {
        entry.source = RENDER_TEXTURE_NONE;
    }
    else if (Is(value, "FileTexture"))
    {
        entry.source = RENDER_TEXTURE_FILE;
    }
    else if (Is(value, "FileTextureDXT1"))
    {
        entry.source = RENDER_TEXTURE_FILE;
        entry.flags |= TEXTURE_DXT1;
    }
    else if (Is(value, "FileTextureDXT3"))
    {
        entry.source = RENDER_TEXTURE_FILE;
        entry.flags |= TEXTURE_DXT3;
    }
    else if (Is(value, "FileTextureDXT5"))
    {
        entry.source = RENDER_TEXTURE_FILE;
        entry.flags |= TEXTURE_DXT5;
    }
    else if (Is(value, "LightMapTexture"))
    {
        entry.flags |= TEXTURE_LIGHTMAP;
    }
}

void ReadFormat(const char* value, tShaderInterfaceTextureEntry& entry, int& names)
{
    if (Is(value, "CubeMap"))
    {
        names = kCubeFaces;
        entry.flags |= TEXTURE_CUBE;
    }
    else if (Is(value, "Texture"))
    {
        names = 1;
        entry.flags &= ~static_cast<unsigned>(TEXTURE_CUBE);
    }
    else if (Is(value, "FrontBuffer"))
    {
        names = 1;
        entry.flags |= TEXTURE_FRONTBUFFER;
    }
    else if (Is(value, "EnvBump"))
    {
        names = 1;
        entry.flags |= TEXTURE_ENVBUMP;
    }
    else if (Is(value, "LumEnvBump"))
    {
        names = 1;
        entry.flags |= TEXTURE_LUMENVBUMP;
    }
}

// The next `names` tokens joined (each followed by a blank when more than
// one is asked for) into a new block; null when there is no token.
char* ReadNames(char*& cursor, int names)
{
    const char* tokens[kCubeFaces] = {};
    size_t lengths[kCubeFaces] = {};
    int found = 0;
    size_t size = 1;
    while (found < names)
    {
        char* token = NextToken(cursor);
        if (!token)
            break;
        tokens[found] = token;
        lengths[found] = CrtStrlen(token);
        size += lengths[found] + (names != 1 ? 1 : 0);
        ++found;
    }
    if (!found)
        return nullptr;
    char* joined = static_cast<char*>(cDebugSystem::SafeMalloc(size));
    char* at = joined;
    for (int i = 0; i < found; ++i)
    {
        CrtMemcpy(at, tokens[i], lengths[i]);
        at += lengths[i];
        if (names != 1)
            *at++ = ' ';
    }
    *at = 0;
    return joined;
}

// Parses the tokens of a special name (already upper-cased) into entry.
void ParseSpecial(char* text, tShaderInterfaceTextureEntry& entry)
{
    int names = 1;
    char* cursor = text;
    while (char* key = NextToken(cursor))
    {
        if (Is(key, "Name"))
        {
            char* joined = ReadNames(cursor, names);
            if (!joined)
                return;
            quietsfree(entry.name);
            entry.name = joined;
            continue;
        }
        const int type = Is(key, "Type"), format = Is(key, "Format"), width = Is(key, "Width"),
                  height = Is(key, "Height");
        if (!(type || format || width || height))
            continue;   // "*" and anything that is not a key
        const char* value = NextToken(cursor);
        if (!value)
            return;
        if (type)
            ReadType(value, entry);
        else if (format)
            ReadFormat(value, entry, names);
        else
            ReadInteger(value, width ? entry.width : entry.height);
    }
}

}   // namespace

SHADER_POOL(cShaderInterfaceTexture, 512)

cShaderInterfaceTexture::cShaderInterfaceTexture() : m_listEntries(1, 1), m_pAnimationIndex(nullptr)
{
    GUARD_BEGIN("cShaderInterfaceTexture::cShaderInterfaceTexture");
    m_pAnimationIndex = snew<cShaderInterfaceFunction>(0.0f);
    GUARD_END;
}

cShaderInterfaceTexture::~cShaderInterfaceTexture()
{
    GUARD_BEGIN("cShaderInterfaceTexture::~cShaderInterfaceTexture");
    for (int i = 0; i < m_listEntries.GetCount(); ++i)
        quietsfree(m_listEntries[i].name);
    m_listEntries.Reset();
    quietsdelete(m_pAnimationIndex);
    GUARD_END;
}

tShaderInterfaceTextureEntry cShaderInterfaceTexture::GetTexture(const char* name)
{
    GUARD_BEGIN("cShaderInterfaceTexture::GetTexture");
    tShaderInterfaceTextureEntry entry = {nullptr, 0, -1, -1, RENDER_TEXTURE_FILE};
    if (!name)
        return entry;
    // Texture names are compared exactly later on: one spelling for every
    // script, respelt through a table as they are copied.
    const size_t length = CrtStrlen(name);
    char* text = static_cast<char*>(cDebugSystem::SafeMalloc(length + 1));
    for (size_t i = 0; i <= length; ++i)
        text[i] = static_cast<char>(kRespelling.to[static_cast<unsigned char>(name[i])]);
    if (!CrtMemchr(text, '*', length))
    {
        entry.name = text;
        return entry;
    }
    try
    {
        ParseSpecial(text, entry);
    }
    catch (...)
    {
        quietsfree(entry.name);
        quietsfree(text);
        throw;
    }
    quietsfree(text);
    return entry;
    GUARD_END;
}

void cShaderInterfaceTexture::AddTexture(const char* name)
{
    GUARD_BEGIN("cShaderInterfaceTexture::AddTexture");
    if (!name)
        return;
    tShaderInterfaceTextureEntry entry = GetTexture(name);
    try
    {
        m_listEntries.Add(&entry);
    }
    catch (...)
    {
        quietsfree(entry.name);
        throw;
    }
    GUARD_END;
}

void cShaderInterfaceTexture::AddFlags(unsigned bits)
{
    for (int i = 0; i < m_listEntries.GetCount(); ++i)
        m_listEntries[i].flags |= bits;
}
