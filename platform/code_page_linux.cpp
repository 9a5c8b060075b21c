/*
 * Encodes UTF-16 units as UTF-8 into a temporary string, then either reports its length or copies
 * it out. Because the whole result is built first, a buffer that is too small is left untouched.
 */
#include "platform/code_page.h"

#include <string>

namespace {

void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        // U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}   // namespace

int WideCharToMultiByte(UINT, DWORD, const char16_t* wide, int count, char* dest, int size, const char*, BOOL* usedDefault)
{
    if (usedDefault)
        *usedDefault = FALSE;
    if (!wide || count == 0 || size < 0 || (size > 0 && !dest))
        return 0;
    std::string out;
    for (int i = 0; count < 0 || i < count; ++i)
    {
        uint32_t c = wide[i];
        // A pair needs a readable second unit: with a count the bound is checked, and without one
        // the terminator has not been reached yet. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && (count < 0 || i + 1 < count) && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
        {
            c = '?';   // a lone surrogate
            if (usedDefault)
                *usedDefault = TRUE;
        }
        AppendUtf8(out, c);
        // The zero is appended before the loop ends, so the size returned for -1 includes it.
        if (count < 0 && wide[i] == 0)
            break;
    }
    if (size == 0)
        return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(size))
        return 0;
    out.copy(dest, out.size());
    return static_cast<int>(out.size());
}
