// The data-item base: names, the type table, and reading and writing of an
// item's property list and values in the text format.
#include "render/data_item.h"

#include "core/crt_calls.h"
#include "render/data_item_file.h"

namespace {

// Holds what the data items have in common: their names, the type-name lookup and the frame of the
// text format. Load runs LoadProps up to the opening brace and then calls LoadItem for one value
// after another until the block ends; Save writes the heading and calls SaveItem for each value
// inside a block. Storage and the form of a single value are left to the derived classes through
// virtual calls. The parsing code has no recovery after a TRACE_ERROR report and relies on that
// call not returning.
struct tTypeName
{
    int type;
    const char* name;
};

const tTypeName g_typeNames[] = {
    {cDataItem::UNKNOWN, "UNKNOWN"}, {cDataItem::NODE, "NODE"},       {cDataItem::DATE, "DATE"},
    {cDataItem::INT, "INT"},         {cDataItem::FLOAT, "FLOAT"},     {cDataItem::STRING, "STRING"},
    {cDataItem::LITERAL, "LITERAL"}, {cDataItem::CUSTOM, "CUSTOM"},
};

// Copies at most size - 1 characters of text and terminates.
void CopyName(char* dest, int size, const char* text)
{
    // Null text gives length 0 and so an empty name. A 40-character name in a 32-byte field keeps
    // 31 characters, with the zero at index 31.
    size_t length = text ? CrtStrnlen(text, static_cast<size_t>(size - 1)) : 0;
    if (length)
        CrtMemcpy(dest, text, length);
    dest[length] = 0;
}

int IsToken(const char* token, const char* expected)
{
    return CrtStrcmp(token, expected) == 0 ? 1 : 0;
}

}   // namespace

void DataItemListRefused(const char* what, int value)
{
    GUARD_BEGIN("DataItemListRefused");
    cDebugSystem::SendToLog(LOG_ERROR, "Data item list %s %d refused: at most %d values\n", what, value,
                            static_cast<int>(DATA_ITEM_VALUES_MAX));
    GUARD_END;
}

cDataItem::cDataItem(const char* name)
{
    GUARD_BEGIN("cDataItem::cDataItem");
    CopyName(m_szName, sizeof(m_szName), name);
    m_szUserName[0] = 0;
    GUARD_END;
}

cDataItem::~cDataItem() {}

void cDataItem::SetWidth(int) {}

int cDataItem::GetWidth() const
{
    return 1;
}

int cDataItem::IsMultiBlock() const
{
    GUARD_BEGIN("cDataItem::IsMultiBlock");
    // 8 values still go on one line; 9 make a block.
    return GetItemCount() > DATA_ITEM_LINE_VALUES ? 1 : 0;
    GUARD_END;
}

void cDataItem::SetUserName(const char* text)
{
    GUARD_BEGIN("cDataItem::SetUserName");
    CopyName(m_szUserName, sizeof(m_szUserName), text);
    GUARD_END;
}

cDataItem::Type cDataItem::GetTypeCode(const char* name)
{
    GUARD_BEGIN("cDataItem::GetTypeCode");
    if (!name)
        return UNKNOWN;
    for (const tTypeName& entry : g_typeNames)
        if (CrtStrcmp(entry.name, name) == 0)
            return static_cast<Type>(entry.type);
    return UNKNOWN;
    GUARD_END;
}

const char* cDataItem::GetTypeName(int type)
{
    GUARD_BEGIN("cDataItem::GetTypeName");
    for (const tTypeName& entry : g_typeNames)
        if (entry.type == type)
            return entry.name;
    return nullptr;
    GUARD_END;
}

int cDataItem::IsTypeValid(int type)
{
    return type >= UNKNOWN && type <= CUSTOM ? 1 : 0;
}

void cDataItem::LoadProps(cDataItemFile* file)
{
    GUARD_BEGIN("cDataItem::LoadProps");
    const char* token = file->ScanToken();
    if (!token || !*token)
        file->Trace(cDataItemFile::TRACE_ERROR, "premature EOF while expecting '{' or '('");
    if (IsToken(token, "{"))
        return;
    if (!IsToken(token, "("))
        file->Trace(cDataItemFile::TRACE_ERROR, "expected '{' or '(' but found '%s'", token);
    for (;;)
    {
        token = file->ScanToken();
        if (!token)
            file->Trace(cDataItemFile::TRACE_ERROR, "premature EOF while expecting ')'");
        // Commas are skipped wherever they stand, so the parameters may come in any order.
        if (IsToken(token, ","))
            continue;
        if (IsToken(token, ")"))
        {
            // Both ways out have consumed the opening brace, so Load can start at the first value.
            file->CheckToken("{");
            return;
        }
        if (IsToken(token, "name"))
        {
            file->CheckToken(":");
            const char* text = file->ScanString();
            if (!text)
                file->Trace(cDataItemFile::TRACE_ERROR, "premature EOF while expecting ')'");
            // Checked here because SetUserName would cut the text silently: 63 characters pass, 64
            // are an error.
            if (CrtStrlen(text) >= DATA_ITEM_USER_NAME_SIZE)
                file->Trace(cDataItemFile::TRACE_ERROR, "name '%s' of item '%s' longer than %d characters", text,
                            m_szName, DATA_ITEM_USER_NAME_SIZE - 1);
            SetUserName(text);
        }
        else if (IsToken(token, "count"))
        {
            file->CheckToken(":");
            const int count = file->ScanInt(nullptr);
            if (count < 1 || count > DATA_ITEM_VALUES_MAX)
            {
                file->Trace(cDataItemFile::TRACE_WARNING, "invalid item count %d ignored", count);
                continue;
            }
            // Only a size to start from: the values read decide the final
            // count. Every field of every value takes at least one
            // character, so more than the rest of the data holds is never
            // reserved.
            const int fields = GetType() == CUSTOM ? static_cast<cDataItemCustom*>(this)->GetSubItemCount() : 1;
            // With 300 bytes left and 3 fields per value at most 100 values can follow, so a count
            // of 1000 reserves only 100. A composite without sub items divides by 1.
            const int most = file->GetBytesLeft() / (fields > 0 ? fields : 1);
            SetItemCount(count < most ? count : most);
        }
        else if (IsToken(token, "width"))
        {
            file->CheckToken(":");
            const int width = file->ScanInt(nullptr);
            if (width < 1)
            {
                file->Trace(cDataItemFile::TRACE_WARNING, "invalid custom width %d ignored", width);
                continue;
            }
            // The number has already been read, so a width on another type is dropped without
            // upsetting the parsing.
            if (GetType() != CUSTOM)
                continue;
            // A width whose sub items the list, or the rest of the data,
            // cannot hold is no width of this file.
            cDataItemCustom* custom = static_cast<cDataItemCustom*>(this);
            // Formed in 64 bits, since the sub item count times a width taken from the file can
            // exceed an int.
            const int64_t fields = int64_t(custom->GetSubItemCount()) * width;
            if (fields > DATA_ITEM_VALUES_MAX || fields > file->GetBytesLeft())
            {
                file->Trace(cDataItemFile::TRACE_WARNING, "invalid custom width %d ignored", width);
                continue;
            }
            custom->SetWidth(width);
            // A count given before the width was limited for fewer fields per value, so it is
            // checked again: count 100 with 12 fields and 240 bytes left shrinks to 20.
            if (fields > 0 && int64_t(GetItemCount()) * fields > file->GetBytesLeft())
                SetItemCount(static_cast<int>(file->GetBytesLeft() / fields));
        }
        else
        {
            file->Trace(cDataItemFile::TRACE_ERROR, "invalid item '%s' parameter '%s'\n", m_szName, token);
        }
    }
    GUARD_END;
}

void cDataItem::Load(cDataItemFile* file)
{
    GUARD_BEGIN("cDataItem::Load");
    LoadProps(file);
    int read = 0;
    while (file->ScanBlockToken())
    {
        // The loop condition has taken a token just to see whether the block goes on; it is handed
        // back so that LoadItem reads the value from its start.
        file->PutBackToken(nullptr);
        // Tested before the value is read: the 65535th still loads, one more is an error.
        if (read >= DATA_ITEM_VALUES_MAX)
            file->Trace(cDataItemFile::TRACE_ERROR, "item '%s' holds more than %d values", m_szName,
                        static_cast<int>(DATA_ITEM_VALUES_MAX));
        const int start = file->GetReadPos();
        LoadItem(file, read);
        // A value that reads nothing would be read again for ever.
        if (file->GetReadPos() == start)
        {
            const char* found = file->ScanToken();
            file->Trace(cDataItemFile::TRACE_ERROR, "invalid value '%s' in item '%s'", found ? found : "", m_szName);
        }
        ++read;
    }
    // The declared count was only a reservation. With count:10 and four values in the block the
    // item ends up with 4.
    if (read != GetItemCount())
        SetItemCount(read);
    GUARD_END;
}

// written tells whether the bracket is open and so picks the separator: no user name, 12 values
// and width 2 give " (count:12, width:2)". A count or width of 1 is left out, and with nothing to
// write there is no bracket, which LoadProps accepts as a bare brace.
void cDataItem::SaveProps(cDataItemFile* file)
{
    GUARD_BEGIN("cDataItem::SaveProps");
    int written = 0;
    if (m_szUserName[0])
    {
        file->Printf(" (name:\"%s\"", m_szUserName);
        written = 1;
    }
    if (GetItemCount() > 1)
    {
        file->Printf(written ? ", count:%d" : " (count:%d", GetItemCount());
        written = 1;
    }
    if (GetWidth() > 1)
    {
        file->Printf(written ? ", width:%d" : " (width:%d", GetWidth());
        written = 1;
    }
    if (written)
        file->Printf(")");
    GUARD_END;
}

void cDataItem::SaveHeading(cDataItemFile* file)
{
    GUARD_BEGIN("cDataItem::SaveHeading");
    if (!m_szName[0])
        cDebugSystem::AssertHelper("!ISSTREMPTY(m_szName)", __FILE__, __LINE__);
    file->Printf("%s", m_szName);
    SaveProps(file);
    GUARD_END;
}

void cDataItem::Save(cDataItemFile* file)
{
    GUARD_BEGIN("cDataItem::Save");
    SaveHeading(file);
    // Asked once, so the start of the block, the separators and its end agree on one layout.
    const int multi = IsMultiBlock();
    file->BeginBlock(multi);
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i)
    {
        SaveItem(file, i);
        if (multi)
            file->NextLine();
        else
            file->Printf(" ");
    }
    file->EndBlock(multi);
    GUARD_END;
}
