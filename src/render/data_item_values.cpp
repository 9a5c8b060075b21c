// The value items: floats, integers, dates, words and texts.
#include <cmath>
#include <ctime>

#include "core/crt_calls.h"
#include "core/text_chars.h"
#include "render/data_item.h"
#include "render/data_item_file.h"

namespace {

// The float's own 1e-6: smaller magnitudes are written as zero, so tiny
// negative values do not come out as "-0.000000".
constexpr double kFloatWriteZero = 9.999999974752427e-07;

// year, month, day, hour, minute, second as local time; daylight saving
// time decided by the runtime.
int32_t LocalTime(const int64_t fields[6])
{
    // Zeroing the whole structure first keeps the runtime's extra tm fields from holding stack
    // garbage when mktime reads it.
    struct tm parts = {};
    // The tm fields are int while the parsed fields are 64 bits wide, so a plain cast could wrap:
    // 5000000000 would turn into 705032704. Clamping makes it 2147483647 instead.
    auto clamp = [](int64_t v) { return static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); };
    parts.tm_year = clamp(fields[0] - 1900);
    parts.tm_mon = clamp(fields[1] - 1);
    parts.tm_mday = clamp(fields[2]);
    parts.tm_hour = clamp(fields[3]);
    parts.tm_min = clamp(fields[4]);
    parts.tm_sec = clamp(fields[5]);
    parts.tm_isdst = -1;
    // mktime carries out-of-range fields over, so month 13 of 2023 becomes January 2024. Its
    // failure value -1 passes through the range check unchanged.
    return DataItemTime32(mktime(&parts));
}

}   // namespace

// Narrows to the 32 bits a date item stores. 2147483648, one second past the range, gives -1. That
// is also the value of the second before the epoch, so a caller cannot tell the two apart.
int32_t DataItemTime32(int64_t seconds)
{
    return seconds >= INT32_MIN && seconds <= INT32_MAX ? static_cast<int32_t>(seconds) : -1;
}

// ---- FLOAT ----------------------------------------------------------------------------

void cDataItemFloat::LoadItem(cDataItemFile* file, int index)
{
    GUARD_BEGIN("cDataItemFloat::LoadItem");
    m_values.Set(file->ScanFloat(), index);
    GUARD_END;
}

void cDataItemFloat::SaveItem(cDataItemFile* file, int index)
{
    GUARD_BEGIN("cDataItemFloat::SaveItem");
    const double value = m_values[index];
    // The comparison is strict. A stored 1e-6f equals the limit and is written as 0.000001, while
    // -4e-7 and negative zero both come out as 0.000000.
    file->Printf("%f", std::fabs(value) < kFloatWriteZero ? 0.0 : value);
    GUARD_END;
}

// ---- INT ------------------------------------------------------------------------------

void cDataItemInt::LoadItem(cDataItemFile* file, int index)
{
    GUARD_BEGIN("cDataItemInt::LoadItem");
    m_values.Set(file->ScanInt(nullptr), index);
    GUARD_END;
}

void cDataItemInt::SaveItem(cDataItemFile* file, int index)
{
    GUARD_BEGIN("cDataItemInt::SaveItem");
    file->Printf("%d", m_values[index]);
    GUARD_END;
}

// ---- DATE -----------------------------------------------------------------------------

void cDataItemDate::SetNow(int i)
{
    GUARD_BEGIN("cDataItemDate::SetNow");
    m_values.Set(DataItemTime32(time(nullptr)), i);
    GUARD_END;
}

const char* cDataItemDate::GetString(int i) const
{
    GUARD_BEGIN("cDataItemDate::GetString");
    // The buffer is shared by the date items, so the returned text lasts until the next GetString
    // call. Copy it before asking for a second date.
    static char s_szText[64];
    // localtime_r reads through a time_t pointer, so the stored value is widened into a real
    // time_t first.
    const time_t value = m_values[i];
    struct tm parts = {};
    localtime_r(&value, &parts);
    // Undoes the offsets applied in LocalTime: tm_year counts from 1900 and tm_mon from 0.
    // SetString and LoadItem read this same field order and these separators, so the three must
    // change together.
    snprint(s_szText, sizeof(s_szText), "%4d/%02d/%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
            parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return s_szText;
    GUARD_END;
}

// Accepts partial text. "2024/5" yields 2024, 5 and four zeros, and day 0 of May is normalised by
// mktime to April 30, 2024, 00:00:00. Null or empty text leaves six zeros, a date far below the
// 32-bit range, so -1 is stored.
void cDataItemDate::SetString(const char* text, int i)
{
    GUARD_BEGIN("cDataItemDate::SetString");
    // "%d/%d/%d %d:%d:%d": each field a decimal number after blanks,
    // separated by the characters shown; reading stops at the first
    // mismatch and the fields not read are 0.
    static const char s_separators[6] = {'/', '/', ' ', ':', ':', 0};
    int64_t fields[6] = {};
    const char* at = text ? text : "";
    for (int f = 0; f < 6; ++f)
    {
        char* end = nullptr;
        const long value = CrtStrtol(at, &end, 10);
        if (end == at)
            break;
        fields[f] = value;
        at = end;
        const char separator = s_separators[f];
        if (separator == ' ')
            continue;   // any blanks, or none: strtol skips them
        // The last separator is 0, which skips this test, so text after the seconds is ignored. At
        // the end of the string the terminator differs from the separator and the loop stops
        // there.
        if (separator && *at++ != separator)
            break;
    }
    m_values.Set(LocalTime(fields), i);
    GUARD_END;
}

// Reads the layout GetString produces, token by token. Day and hour have no CheckToken between
// them because just a blank separates them in the file.
void cDataItemDate::LoadItem(cDataItemFile* file, int index)
{
    GUARD_BEGIN("cDataItemDate::LoadItem");
    int64_t fields[6];
    fields[0] = file->ScanInt(nullptr);
    file->CheckToken("/");
    fields[1] = file->ScanInt(nullptr);
    file->CheckToken("/");
    fields[2] = file->ScanInt(nullptr);
    fields[3] = file->ScanInt(nullptr);
    file->CheckToken(":");
    fields[4] = file->ScanInt(nullptr);
    file->CheckToken(":");
    fields[5] = file->ScanInt(nullptr);
    m_values.Set(LocalTime(fields), index);
    GUARD_END;
}

void cDataItemDate::SaveItem(cDataItemFile* file, int index)
{
    GUARD_BEGIN("cDataItemDate::SaveItem");
    file->Printf("%s", GetString(index));
    GUARD_END;
}

// ---- LITERAL and STRING -----------------------------------------------------------------

cDataItemLiteral::~cDataItemLiteral()
{
    // The array holds raw pointers from sstrdup and the item owns them, so they are released here,
    // over the full allocated size rather than the count.
    GUARD_BEGIN("cDataItemLiteral::~cDataItemLiteral");
    for (int i = 0; i < m_values.GetMaxSize(); ++i)
        quietsfree(m_values[i]);
    GUARD_END;
}

void cDataItemLiteral::SetItemCount(int n)
{
    GUARD_BEGIN("cDataItemLiteral::SetItemCount");
    // Refusing comes before the loop below, so a bad size leaves the strings untouched.
    if (n < 0 || n > DATA_ITEM_VALUES_MAX)
    {
        DataItemListRefused("size", n);
        return;
    }
    // Strings beyond the new size are released while their slots still exist. Shrinking from 5 to
    // 2 frees slots 2, 3 and 4; growing frees nothing.
    for (int i = n; i < m_values.GetMaxSize(); ++i)
        quietsfree(m_values[i]);
    m_values.SetMaxSize(n);
    GUARD_END;
}

void cDataItemLiteral::Set(const char* text, int i)
{
    GUARD_BEGIN("cDataItemLiteral::Set");
    // A negative index means append.
    const int index = i < 0 ? m_values.GetCount() : i;
    if (index >= DATA_ITEM_VALUES_MAX)
    {
        DataItemListRefused("index", index);
        return;
    }
    // Copying comes before the old string is freed, so text may point at the very string being
    // replaced.
    char* copy = sstrdup(text);
    if (index < m_values.GetMaxSize())
        quietsfree(m_values[index]);
    m_values.Set(copy, index);
    GUARD_END;
}

void cDataItemLiteral::LoadItem(cDataItemFile* file, int index)
{
    GUARD_BEGIN("cDataItemLiteral::LoadItem");
    Set(file->ScanToken(), index);
    GUARD_END;
}

void cDataItemLiteral::SaveItem(cDataItemFile* file, int index)
{
    GUARD_BEGIN("cDataItemLiteral::SaveItem");
    const char* word = m_values[index];
    // A word must be non-empty, must not start with a digit and must hold no blanks. A null word
    // makes valid 0, which also stops the loop below before it dereferences the pointer.
    int valid = word && word[0] && !IsDigitChar(word[0]);
    for (const char* c = word; valid && *c; ++c)
        if (IsSpaceChar(*c))
            valid = 0;
    if (!valid)
        file->Trace(cDataItemFile::TRACE_ERROR, "invalid literal '%s'", word ? word : "");
    file->Printf("%s", word);
    GUARD_END;
}

void cDataItemString::LoadItem(cDataItemFile* file, int index)
{
    GUARD_BEGIN("cDataItemString::LoadItem");
    Set(file->ScanString(), index);
    GUARD_END;
}

void cDataItemString::SaveItem(cDataItemFile* file, int index)
{
    GUARD_BEGIN("cDataItemString::SaveItem");
    const char* text = m_values[index] ? m_values[index] : "";
    // A quote inside the text would close the quoted form early for a reader, so it is reported;
    // the text is still written as it stands.
    if (CrtStrchr(text, '"'))
        file->Trace(cDataItemFile::TRACE_ERROR, "invalid string '%s'", text);
    file->Printf("\"%s\"", text);
    GUARD_END;
}
