// The data-item file: whole-file reading and writing, the writer's
// indentation, diagnostics, the provenance header and conversion of older
// files.
#include "render/data_item_file.h"

#include <sys/stat.h>

#include <cstdarg>
#include <ctime>
#include <string>

#include "core/crt_calls.h"
#include "core/memory.h"
#include "core/text_chars.h"
#include "io/pak_stdio.h"
#include "platform/file_find.h"
#include "platform/process_info.h"

namespace {

// Indexed directly by the trace type in Trace, so the order must follow the codes from TRACE_ERROR
// to TRACE_SUGGESTION.
const char* const kTraceNames[] = {"error", "warning", "info", "suggestion"};

// Numbers are written in the C locale whatever the host has set.
class cCLocaleScope
{
public:
    // uselocale changes the locale of the calling thread alone and returns the one it replaces.
    // The destructor puts that back, also when an exception leaves the scope.
    cCLocaleScope() : m_previous(uselocale(CLocale())) {}
    ~cCLocaleScope() { uselocale(m_previous); }
    cCLocaleScope(const cCLocaleScope&) = delete;
    cCLocaleScope& operator=(const cCLocaleScope&) = delete;

private:
    locale_t m_previous;
};

// dest must have room for DATA_ITEM_PATH_SIZE bytes. A longer path is cut to one less than that,
// null gives an empty string, and the result is terminated in either case.
void CopyPath(char* dest, const char* path)
{
    size_t length = path ? CrtStrnlen(path, DATA_ITEM_PATH_SIZE - 1) : 0;
    if (length)
        CrtMemcpy(dest, path, length);
    dest[length] = 0;
}

// Fills a header item (a composite of a DATE and a STRING) with a time and a text.
void SetStamp(cDataItem* item, int32_t time, const char* text)
{
    GUARD_BEGIN("SetStamp");
    cDataItemCustom* custom = item && item->GetType() == cDataItem::CUSTOM ? static_cast<cDataItemCustom*>(item)
                                                                          : nullptr;
    cDataItem* date = custom ? custom->GetSubItem(0) : nullptr;
    cDataItem* string = custom ? custom->GetSubItem(1) : nullptr;
    // The casts below rely on this test: sub item 0 must be the DATE and sub item 1 the STRING,
    // the order in which DeclareHeader lists them. Any other shape is reported and the item stays
    // unfilled.
    if (!date || date->GetType() != cDataItem::DATE || !string || string->GetType() != cDataItem::STRING)
    {
        cDebugSystem::AssertHelper("header item declared as (DATE, STRING)", __FILE__, __LINE__);
        return;
    }
    static_cast<cDataItemDate*>(date)->Set(time, 0);
    static_cast<cDataItemString*>(string)->Set(text, 0);
    GUARD_END;
}

// A header item made through the pool and appended to the root.
void AddStamp(cDataItemNode* root, const cDataItemDefPool& pool, const char* name, int32_t time, const char* text)
{
    GUARD_BEGIN("AddStamp");
    cDataItem* item = pool.CreateItem(name);
    // The pool gives null when the name was not declared, which happens if LoadHeader runs before
    // DeclareHeader.
    if (!item)
    {
        cDebugSystem::AssertHelper("header items declared (DeclareHeader)", __FILE__, __LINE__);
        return;
    }
    root->Set(item, -1);
    SetStamp(item, time, text);
    GUARD_END;
}

}   // namespace

// The root stays null until Load, LoadHeader or a converter supplies one, and Save returns 0 while
// it is null.
cDataItemFile::cDataItemFile()
    : m_pDataRoot(nullptr),
      m_nDepth(0),
      m_pReadBuffer(nullptr),
      m_nReadPos(0),
      m_nReadLength(0),
      m_pOutput(nullptr),
      m_nLine(0),
      m_bPendingIndent(0),
      m_nTokenPos(0),
      m_nTokenLine(0),
      m_bScanEnd(0),
      m_bWriteFailed(0),
      m_nNesting(0)
{
    GUARD_BEGIN("cDataItemFile::cDataItemFile");
    m_szToken[0] = 0;
    Init();
    GUARD_END;
}

cDataItemFile::~cDataItemFile()
{
    GUARD_BEGIN("cDataItemFile::~cDataItemFile");
    Close();
    // DestroyItem takes a reference to a cDataItem pointer, to which a cDataItemNode pointer
    // cannot bind, hence the local copy. Load and LoadHeader do the same.
    cDataItem* root = m_pDataRoot;
    m_pDataRoot = nullptr;
    cDataItemDefPool::DestroyItem(root);
    GUARD_END;
}

// Resets the per-file counters and flags but leaves the item tree and the definitions alone, so a
// tree can be loaded from one path and saved to another.
void cDataItemFile::Init()
{
    GUARD_BEGIN("cDataItemFile::Init");
    m_szFileName[0] = 0;
    m_nLine = 0;
    m_nDepth = 0;
    m_bPendingIndent = 0;
    m_nNesting = 0;
    m_bWriteFailed = 0;
    GUARD_END;
}

void cDataItemFile::Begin(const char* path)
{
    GUARD_BEGIN("cDataItemFile::Begin");
    // The order matters: Close still reads m_bWriteFailed, which Init clears, and Init empties
    // m_szFileName, which CopyPath then fills.
    Close();
    Init();
    CopyPath(m_szFileName, path);
    GUARD_END;
}

int cDataItemFile::OpenRead(const char* path)
{
    GUARD_BEGIN("cDataItemFile::OpenRead");
    Begin(path);
    FILE* file = PakFopen(path, "rb");
    if (!file)
        return 0;
    struct stat st;
    char* buffer = nullptr;
    size_t size = 0;
    // Only regular files are accepted. The size bound keeps the length within the int
    // m_nReadLength, with room for the extra byte allocated below.
    int ok = fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 && st.st_size < 0x7FFFFFFF;
    if (ok)
    {
        size = static_cast<size_t>(st.st_size);
        // One byte more than the file, for the terminator. An empty file therefore still gets a
        // valid buffer holding an empty string, and it opens successfully.
        buffer = static_cast<char*>(cDebugSystem::SafeMalloc(size + 1));
        ok = fread(buffer, 1, size, file) == size;
        buffer[size] = 0;
    }
    fclose(file);
    if (!ok)
    {
        if (buffer)
            cDebugSystem::SafeFree(buffer);
        return 0;
    }
    m_pReadBuffer = buffer;
    m_nReadLength = static_cast<int>(size);
    m_nReadPos = 0;
    m_bScanEnd = 0;
    m_nTokenPos = 0;
    m_nTokenLine = 0;
    return 1;
    GUARD_END;
}

// Mode "w" empties an existing file as soon as it is opened, so whatever must be kept from it has
// to be read or copied beforehand.
int cDataItemFile::OpenWrite(const char* path)
{
    GUARD_BEGIN("cDataItemFile::OpenWrite");
    Begin(path);
    m_pOutput = PakFopen(path, "w");
    return m_pOutput ? 1 : 0;
    GUARD_END;
}

// For an output this is where success is decided: the flush, the stream's error state, the close
// and the failures noted in m_bWriteFailed must all be good. Calling it with nothing open does no
// harm and returns 1.
int cDataItemFile::Close()
{
    GUARD_BEGIN("cDataItemFile::Close");
    if (m_pOutput)
    {
        FILE* output = m_pOutput;
        // Cleared first, so a second Close cannot close the same stream again.
        m_pOutput = nullptr;
        const int flushed = fflush(output) == 0 && !ferror(output);
        const int closed = fclose(output) == 0;
        return flushed && closed && !m_bWriteFailed ? 1 : 0;
    }
    if (m_pReadBuffer)
        cDebugSystem::SafeFree(m_pReadBuffer);
    m_pReadBuffer = nullptr;
    m_nReadPos = 0;
    m_nReadLength = 0;
    return 1;
    GUARD_END;
}

int cDataItemFile::Load(const char* path)
{
    GUARD_BEGIN("cDataItemFile::Load");
    if (!OpenRead(path))
        return 0;
    try
    {
        // The old tree is dropped only once the new file has been read into memory. A file that
        // cannot be opened leaves the previous tree in place, while a format error does not bring
        // it back.
        cDataItem* old = m_pDataRoot;
        m_pDataRoot = nullptr;
        cDataItemDefPool::DestroyItem(old);
        // The first token of the file is the root's name. TRACE_ERROR makes Trace raise, so each
        // check below can rely on the ones before it.
        const char* name = ScanToken();
        if (!name)
            Trace(TRACE_ERROR, "premature EOF while expecting '{' or '('");
        if (!*name)
            Trace(TRACE_ERROR, "empty item name");
        if (CrtStrlen(name) >= DATA_ITEM_NAME_SIZE)
            Trace(TRACE_ERROR, "item name '%s' longer than %d characters", name, DATA_ITEM_NAME_SIZE - 1);
        // Stored in the member before its contents are parsed, so a partly read tree is still
        // destroyed by the next Load or by the destructor.
        m_pDataRoot = snew<cDataItemNode>(name);
        m_pDataRoot->Load(this);
    }
    catch (...)
    {
        Close();
        throw;
    }
    Close();
    return 1;
    GUARD_END;
}

int cDataItemFile::Save(const char* path)
{
    GUARD_BEGIN("cDataItemFile::Save");
    // The root is tested first: with no tree to write, the file at path is not opened and so not
    // emptied.
    if (!m_pDataRoot || !OpenWrite(path))
        return 0;
    try
    {
        m_pDataRoot->Save(this);
    }
    catch (...)
    {
        Close();
        throw;
    }
    // Write errors are only noted while the tree is being written; Close turns them into the 0
    // returned here.
    return Close();
    GUARD_END;
}

void cDataItemFile::EnterNode()
{
    GUARD_BEGIN("cDataItemFile::EnterNode");
    // The count is raised before the test, so level DATA_ITEM_NESTING_MAX itself is still allowed
    // and the next one raises. Begin clears the count through Init for every file opened.
    if (++m_nNesting > DATA_ITEM_NESTING_MAX)
        Trace(TRACE_ERROR, "items nested deeper than %d levels", static_cast<int>(DATA_ITEM_NESTING_MAX));
    GUARD_END;
}

// ---- writing --------------------------------------------------------------------------

void cDataItemFile::WriteTabs(int count)
{
    GUARD_BEGIN("cDataItemFile::WriteTabs");
    static const char s_tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    // Tabs go out in runs of at most 16, the length of s_tabs: a count of 20 is written as 16 and
    // then 4. Zero or less writes nothing.
    while (count > 0)
    {
        const int n = count < 16 ? count : 16;
        if (fwrite(s_tabs, 1, static_cast<size_t>(n), m_pOutput) != static_cast<size_t>(n))
            m_bWriteFailed = 1;
        count -= n;
    }
    GUARD_END;
}

void cDataItemFile::Write(const char* text, size_t length)
{
    GUARD_BEGIN("cDataItemFile::Write");
    if (!m_pOutput || length == 0)
        return;
    // Indentation is put off until the text of a line arrives, so it uses the depth in force at
    // that moment. A line that starts with a newline is blank and gets no tabs.
    if (m_bPendingIndent && text[0] != '\n' && m_nDepth > 0)
        WriteTabs(m_nDepth);
    size_t start = 0;
    // Each line is written up to and including its newline, and tabs follow only if more text of
    // the same call comes next. At depth 1, "a\nb\n" gives "a\n", a tab and "b\n", and leaves the
    // indentation of the next line pending.
    for (size_t i = 0; i < length; ++i)
    {
        if (text[i] != '\n')
            continue;
        ++m_nLine;
        if (fwrite(text + start, 1, i + 1 - start, m_pOutput) != i + 1 - start)
            m_bWriteFailed = 1;
        start = i + 1;
        if (start < length && text[start] != '\n')
            WriteTabs(m_nDepth);
    }
    if (start < length && fwrite(text + start, 1, length - start, m_pOutput) != length - start)
        m_bWriteFailed = 1;
    // The early return for length 0 keeps this index valid and lets an empty write leave the
    // pending state unchanged.
    m_bPendingIndent = text[length - 1] == '\n' ? 1 : 0;
    GUARD_END;
}

void cDataItemFile::Printf(const char* format, ...)
{
    GUARD_BEGIN("cDataItemFile::Printf");
    cCLocaleScope locale;
    char local[DATA_ITEM_TOKEN_SIZE];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first formatting pass uses up args, so a second pass over a longer text needs its own
    // copy. Each path below ends that copy exactly once.
    va_copy(again, args);
    const int length = CrtVsnprintf(local, sizeof(local), format, args);
    va_end(args);
    if (length < 0)
    {
        va_end(again);
        // A text that cannot be formatted counts as a failed write, so Close reports it.
        m_bWriteFailed = 1;
        return;
    }
    // The comparison is strict because the terminator needs a byte too: a length equal to the
    // buffer size means the last character was cut off.
    if (static_cast<size_t>(length) < sizeof(local))
    {
        va_end(again);
        Write(local, static_cast<size_t>(length));
        return;
    }
    // A longer text is written whole.
    std::string whole(static_cast<size_t>(length) + 1, '\0');
    CrtVsnprintf(&whole[0], whole.size(), format, again);
    va_end(again);
    Write(whole.data(), static_cast<size_t>(length));
    GUARD_END;
}

void cDataItemFile::BeginBlock(int multi)
{
    GUARD_BEGIN("cDataItemFile::BeginBlock");
    if (multi)
    {
        // The depth rises only after the brace is written, so the brace stands at the outer level
        // and the contents one tab further in. From depth 1 the brace gets one tab and the next
        // line two.
        Write("\n{\n", 3);
        ++m_nDepth;
    }
    else
    {
        Write("\t{\t", 3);
    }
    GUARD_END;
}

void cDataItemFile::EndBlock(int multi)
{
    GUARD_BEGIN("cDataItemFile::EndBlock");
    // Lowered before the write, so the pending indentation of the closing brace lines up with the
    // opening one. multi must match the value given to BeginBlock, or the depth drifts.
    if (multi && m_nDepth > 0)
        --m_nDepth;
    Write("}\n", 2);
    GUARD_END;
}

void cDataItemFile::NextLine()
{
    GUARD_BEGIN("cDataItemFile::NextLine");
    Write("\n", 1);
    GUARD_END;
}

// ---- diagnostics ----------------------------------------------------------------------

void cDataItemFile::Trace(int type, const char* format, ...)
{
    GUARD_BEGIN("cDataItemFile::Trace");
    char message[DATA_ITEM_MESSAGE_MAX + 1];
    va_list args;
    va_start(args, format);
    // A message longer than DATA_ITEM_MESSAGE_MAX characters is cut, and one that cannot be
    // formatted becomes empty, so the position and kind are still logged.
    if (CrtVsnprintf(message, sizeof(message), format ? format : "", args) < 0)
        message[0] = 0;
    va_end(args);
    const char* kind = type >= TRACE_ERROR && type <= TRACE_SUGGESTION ? kTraceNames[type] : "unknown";
    cDebugSystem::SendToLog(CH_MESHMAN, "%s(%d) : %s : %s\n", m_szFileName, m_nLine + 1, kind, message);
    // An error does not return to the caller; the other kinds are only logged. Callers depend on
    // this and do not handle the error case after the call.
    if (type == TRACE_ERROR)
        ENGINE_ERROR(CH_MESHMAN, "cannot continue\n");
    GUARD_END;
}

// ---- header ---------------------------------------------------------------------------

void cDataItemFile::DeclareHeader()
{
    GUARD_BEGIN("cDataItemFile::DeclareHeader");
    // The three (DATE, STRING) composites have the shape SetStamp demands. This AddItemDef
    // overload leaves known names as they are, so declaring the header twice is harmless.
    m_DefPool.AddItemDef("author", cDataItem::DATE, cDataItem::STRING, -1);
    m_DefPool.AddItemDef("source", cDataItem::DATE, cDataItem::STRING, -1);
    m_DefPool.AddItemDef("generator", cDataItem::DATE, cDataItem::STRING, -1);
    m_DefPool.AddItemDef("save_options", cDataItem::NODE, -1);
    m_DefPool.AddItemDef("comment", cDataItem::STRING, -1);
    GUARD_END;
}

// Starts a new tree, destroying the one held before, so the caller must append its own items
// afterwards. The source stamp is left out when there is no source, and the generator stamp when
// there is no command line.
void cDataItemFile::LoadHeader(const char* source, const char* commandLine, const char* rootName)
{
    GUARD_BEGIN("cDataItemFile::LoadHeader");
    cDataItem* old = m_pDataRoot;
    m_pDataRoot = nullptr;
    cDataItemDefPool::DestroyItem(old);
    m_pDataRoot = snew<cDataItemNode>(rootName);
    const int haveSource = source && source[0];
    // The root carries the bare name while the source stamp keeps the path as given: for
    // "models/hero.mesh" the user name is "hero".
    if (haveSource)
        m_pDataRoot->SetUserName(GetFileName(source));

    char computer[256];
    DWORD size = sizeof(computer);
    if (!GetComputerNameA(computer, &size))
        computer[0] = 0;
    computer[DATA_ITEM_USER_NAME_SIZE] = 0;   // at most 64 characters
    AddStamp(m_pDataRoot, m_DefPool, "author", DataItemTime32(time(nullptr)), computer);

    if (haveSource)
        AddStamp(m_pDataRoot, m_DefPool, "source", GetFileTime(source), source);

    if (commandLine && commandLine[0])
    {
        // The program: the text between the first pair of double quotes,
        // else the command line up to its first ".exe" (all of it without one).
        std::string exe;
        if (commandLine[0] == '"')
        {
            const char* end = CrtStrchr(commandLine + 1, '"');
            exe = end ? std::string(commandLine + 1, end) : std::string(commandLine + 1);
        }
        else
        {
            const char* dotExe = CrtStrstr(commandLine, ".exe");
            // The 4 keeps the extension itself: "tool.exe -v in.txt" gives "tool.exe".
            exe = dotExe ? std::string(commandLine, dotExe + 4) : std::string(commandLine);
        }
        // Only the unquoted branch can bring a quote this far, since the other one stops at the
        // closing quote.
        if (exe.find('"') != std::string::npos)
            cDebugSystem::AssertHelper("strchr(szExe, '\"') == NULL", __FILE__, __LINE__);
        AddStamp(m_pDataRoot, m_DefPool, "generator", GetFileTime(exe.c_str()), exe.c_str());
    }
    GUARD_END;
}

// Gives the last write time as a 32-bit time, or 0 when the file is not found or its time cannot
// be converted, so a stamp with time 0 means the time is unknown.
int32_t cDataItemFile::GetFileTime(const char* path)
{
    GUARD_BEGIN("cDataItemFile::GetFileTime");
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(path, &data);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(search);
    FILETIME local;
    SYSTEMTIME parts;
    if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &parts))
        return 0;
    struct tm broken = {};
    // struct tm counts years from 1900 and months from 0, so March 2004 becomes 104 and 2. mktime
    // reads the fields as local time, which is why the file time was converted to local time
    // first.
    broken.tm_year = parts.wYear - 1900;
    broken.tm_mon = parts.wMonth - 1;
    broken.tm_mday = parts.wDay;
    broken.tm_hour = parts.wHour;
    broken.tm_min = parts.wMinute;
    broken.tm_sec = parts.wSecond;
    broken.tm_isdst = 0;
    return DataItemTime32(mktime(&broken));
    GUARD_END;
}

const char* cDataItemFile::GetFileName(const char* path)
{
    GUARD_BEGIN("cDataItemFile::GetFileName");
    // The result lives in one static buffer that the next call overwrites, so a caller that needs
    // it longer must copy it.
    static char s_szName[DATA_ITEM_PATH_SIZE];
    const char* start = path ? path : "";
    for (const char* c = start; *c; ++c)
        if (*c == '/' || *c == '\\')
            start = c + 1;
    CopyPath(s_szName, start);
    // Only the last extension goes: "dir/a.b.mesh" gives "a.b". A path ending in a separator gives
    // an empty name.
    if (char* dot = const_cast<char*>(CrtStrrchr(s_szName, '.')))
        *dot = 0;
    return s_szName;
    GUARD_END;
}

// A cheap test that parses nothing: the file counts as valid if an opening brace appears in its
// first 64 bytes. A file that is empty or cannot be opened gives 0.
int cDataItemFile::ValidFile(const char* path)
{
    GUARD_BEGIN("cDataItemFile::ValidFile");
    FILE* file = PakFopen(path, "rb");
    if (!file)
        return 0;
    char head[64];
    const size_t got = fread(head, 1, sizeof(head), file);
    fclose(file);
    return got > 0 && CrtMemchr(head, '{', got) ? 1 : 0;
    GUARD_END;
}

int cDataItemFile::BackupFile(const char* path)
{
    GUARD_BEGIN("cDataItemFile::BackupFile");
    const std::string backup = std::string(path ? path : "") + "~";
    // FALSE lets the copy replace an earlier backup, so only the latest one is kept. For "a.mesh"
    // it is "a.mesh~". A failed copy raises, so returning at all means the backup exists.
    if (!path || !CopyFileA(path, backup.c_str(), FALSE))
        Trace(TRACE_ERROR, "could not backup file (read-only?)");
    return 1;
    GUARD_END;
}

// Returns 0 when there is nothing to do or the converter declines, and 1 once the converted file
// is saved. The converter has to leave its result in m_pDataRoot, which is what Save writes.
int cDataItemFile::Convert(const char* path, tConverter converter)
{
    GUARD_BEGIN("cDataItemFile::Convert");
    if (ValidFile(path) || !converter)
        return 0;
    if (!(this->*converter)(path))
        return 0;
    Trace(TRACE_INFO, "converting");
    // Must precede Save, which empties the original on opening it. A failed backup raises and so
    // leaves the original untouched.
    BackupFile(path);
    if (!Save(path))
        Trace(TRACE_ERROR, "could not save converted file (read-only?)");
    return 1;
    GUARD_END;
}

// Takes the next count numbers from the file open for reading, without looking for a name or
// braces. The item is not added to the tree; it belongs to the caller.
cDataItemFloat* cDataItemFile::LoadFloat(const char* name, int count)
{
    GUARD_BEGIN("cDataItemFile::LoadFloat");
    cDataItem* item = m_DefPool.CreateItem(name);
    if (!item || item->GetType() != cDataItem::FLOAT || count < 0 || count > DATA_ITEM_VALUES_MAX)
    {
        // Worked out before DestroyItem, which sets item to null and would make every refusal look
        // like a wrong type.
        const int wrongType = !item || item->GetType() != cDataItem::FLOAT;
        cDataItemDefPool::DestroyItem(item);
        if (wrongType)
            cDebugSystem::AssertHelper("pFloat->GetType() == cDataItem::FLOAT", __FILE__, __LINE__);
        else
            DataItemListRefused("size", count);
        return nullptr;
    }
    cDataItemFloat* values = static_cast<cDataItemFloat*>(item);
    try
    {
        values->SetItemCount(count);
        for (int i = 0; i < count; ++i)
            values->Set(ScanFloat(), i);
    }
    catch (...)
    {
        cDataItemDefPool::DestroyItem(item);
        throw;
    }
    return values;
    GUARD_END;
}

// The numbers are stored row by row in the file but column by column in memory. With count 2 and n
// 3, the six numbers 1 to 6 give the sub items (1, 4), (2, 5) and (3, 6).
cDataItemCustom* cDataItemFile::LoadCustomFloat(const char* name, int count, int n)
{
    GUARD_BEGIN("cDataItemFile::LoadCustomFloat");
    cDataItem* item = m_DefPool.CreateItem(name);
    cDataItemCustom* custom = item && item->GetType() == cDataItem::CUSTOM ? static_cast<cDataItemCustom*>(item)
                                                                          : nullptr;
    const char* failed = nullptr;
    if (!custom)
        failed = "pCustom->GetType() == cDataItem::CUSTOM";
    else if (custom->GetSubItemCount() != n)
        failed = "pCustom->GetSubItemCount() == nSubItemCount";
    else
        for (int j = 0; j < n && !failed; ++j)
            if (!custom->GetSubItem(j) || custom->GetSubItem(j)->GetType() != cDataItem::FLOAT)
                failed = "pCustom->GetSubItem(j)->GetType() == cDataItem::FLOAT";
    if (failed || count < 0 || count > DATA_ITEM_VALUES_MAX)
    {
        cDataItemDefPool::DestroyItem(item);
        if (failed)
            cDebugSystem::AssertHelper(failed, __FILE__, __LINE__);
        else
            DataItemListRefused("size", count);
        return nullptr;
    }
    try
    {
        custom->SetItemCount(count);
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < n; ++j)
                static_cast<cDataItemFloat*>(custom->GetSubItem(j))->Set(ScanFloat(), i);
    }
    catch (...)
    {
        cDataItemDefPool::DestroyItem(item);
        throw;
    }
    return custom;
    GUARD_END;
}
