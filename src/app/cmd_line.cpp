/*
 * Splits command-line text into separately allocated tokens and keeps them in a singly linked
 * list, in reading order. ReadFromString gathers characters in a fixed stack buffer and passes
 * each finished token to AddToken, which copies it onto the tail; Search, Get and WriteBuffer then
 * walk from the head. Reading text again appends, and both the quote state and the separators
 * carry over between readings. InitCmd makes the global object and puts DoneCmd on the shutdown
 * list, so the tokens are freed there.
 */
#include "app/cmd_line.h"

#include <strings.h>

#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"

cCmdLine* command_line = nullptr;

namespace {

void DoneCmdEntry()
{
    DoneCmd();
}

tTermInfo g_doneCmd = {DoneCmdEntry, "DoneCmd", nullptr};

}   // namespace

void InitCmd(const char* text)
{
    GUARD_BEGIN("CmdInit");
    // A second call replaces the first command line instead of losing it.
    quietsdelete(command_line);
    command_line = snew<cCmdLine>();
    if (text)
        command_line->ReadFromString(text);
    cDebugSystem::RegisterShutdownFunction(&g_doneCmd);
    GUARD_END;
}

void DoneCmd()
{
    GUARD_BEGIN("CmdDone");
    quietsdelete(command_line);
    GUARD_END;
}

cCmdLine::cCmdLine()
    : m_pFirst(nullptr), m_pLast(nullptr), m_szWhiteSpaces(" \t\n\r"), m_nWhiteSpaces(4), m_bInQuotes(0)
{
}

cCmdLine::~cCmdLine()
{
    GUARD_BEGIN("cCmdLine::~cCmdLine");
    Forget();
    GUARD_END;
}

void cCmdLine::SetWhiteSpaces(const char* chars)
{
    m_szWhiteSpaces = chars;
    // The length is cached here and IsWhiteSpace searches only that many characters, so altering
    // the caller's text later needs a new call.
    m_nWhiteSpaces = chars ? static_cast<int>(CrtStrlen(chars)) : 0;
}

int cCmdLine::IsWhiteSpace(char c) const
{
    if (!m_szWhiteSpaces || m_nWhiteSpaces == 0 || m_bInQuotes)
        return 0;
    if (c == 0)
        return 1;
    return CrtMemchr(m_szWhiteSpaces, c, static_cast<size_t>(m_nWhiteSpaces)) ? 1 : 0;
}

void cCmdLine::AddToken(const char* text, int length)
{
    GUARD_BEGIN("cCmdLine::AddToken");
    // The extra byte holds the terminator added below, because the reader's buffer is not
    // terminated.
    char* copy = static_cast<char*>(cDebugSystem::SafeMalloc(static_cast<size_t>(length) + 1));
    CrtMemcpy(copy, text, static_cast<size_t>(length));
    copy[length] = 0;
    tCmdToken* token;
    // Until the token takes it, the copy has no owner, so a failed allocation of the node must
    // free it here.
    try
    {
        token = snew<tCmdToken>();
    }
    catch (...)
    {
        cDebugSystem::SafeFree(copy);
        throw;
    }
    token->text = copy;
    token->next = nullptr;
    if (m_pLast)
        m_pLast->next = token;
    else
        m_pFirst = token;
    m_pLast = token;
    GUARD_END;
}

int cCmdLine::ReadFromString(const char* text)
{
    GUARD_BEGIN("cCmdLine::ReadFromString");
    if (!text)
        return 1;
    char token[MAX_TOKEN];
    int n = 0;
    // The terminating zero is visited too: it ends the last token.
    for (const char* p = text;; ++p)
    {
        char c = *p;
        if (c == '"')
        {
            m_bInQuotes = !m_bInQuotes;
            continue;
        }
        bool plain = m_bInQuotes || !m_szWhiteSpaces || m_nWhiteSpaces == 0 || !IsWhiteSpace(c);
        // With no separators or inside quotes the terminator counts as plain too, so the separate
        // zero test is what stops it being stored and the loop running past the text.
        if (plain && c != 0)
        {
            if (n < MAX_TOKEN)
                token[n++] = c;
            continue;
        }
        // A separator or the end outside quotes ends the token; the end
        // inside quotes throws the open quoted part away.
        if (c == 0 && m_bInQuotes)
            break;
        if (n > 0)
            AddToken(token, n);
        n = 0;
        if (c == 0)
            break;
    }
    return 1;
    GUARD_END;
}

int cCmdLine::Search(const char* token, int start)
{
    GUARD_BEGIN("cCmdLine::Search");
    if (start < 0 || !token)
        return -1;
    int index = 0;
    // Counting starts at the head even when start is larger, so the result is an absolute index
    // that Get accepts; passing the result plus 1 finds the next match.
    for (tCmdToken* it = m_pFirst; it; it = it->next, ++index)
        if (index >= start && CrtStrcasecmp(it->text, token) == 0)
            return index;
    return -1;
    GUARD_END;
}

void cCmdLine::Forget()
{
    GUARD_BEGIN("cCmdLine::Forget");
    tCmdToken* it = m_pFirst;
    m_pFirst = m_pLast = nullptr;
    while (it)
    {
        tCmdToken* next = it->next;
        cDebugSystem::SafeFree(it->text);
        sdelete(it);
        it = next;
    }
    GUARD_END;
}

const char* cCmdLine::Get(int index) const
{
    if (index < 0)
        return nullptr;
    for (tCmdToken* it = m_pFirst; it; it = it->next, --index)
        if (index == 0)
            return it->text;
    return nullptr;
}

int cCmdLine::GetCount() const
{
    int count = 0;
    for (tCmdToken* it = m_pFirst; it; it = it->next)
        ++count;
    return count;
}

void cCmdLine::WriteBuffer(char* dst, const char* separator, int size)
{
    GUARD_BEGIN("cCmdLine::WriteBuffer");
    if (!dst || size <= 0)
        return;
    if (!separator)
        separator = "";
    size_t separatorLength = CrtStrlen(separator);
    size_t limit = static_cast<size_t>(size);
    size_t length = 0;   // also the write position: what is written is exactly length characters
    dst[0] = 0;
    for (tCmdToken* it = m_pFirst; it; it = it->next)
    {
        size_t tokenLength = CrtStrlen(it->text);
        // The >= keeps a byte for the terminator. With size 8, "abc" and "def" joined by a blank
        // reach length 7 and fit; with size 7 the second token is refused and dst stays "abc ".
        if (length + tokenLength >= limit)
            break;
        CrtMemcpy(dst + length, it->text, tokenLength + 1);
        length += tokenLength;
        if (length + separatorLength >= limit)
            break;
        if (it->next)
        {
            CrtMemcpy(dst + length, separator, separatorLength + 1);
            length += separatorLength;
        }
    }
    GUARD_END;
}
