/*
 * Keeps console messages in a linked list, edits a command line and draws both. Each frame Update
 * polls the toggle key and hands waiting key presses to HandleKey, which changes the edit line,
 * history or scroll; Draw renders the resulting state. Printed text ends up in PrintMsg, which
 * drops the oldest message at the limit and scrolls to the newest. m_nScroll is an index and
 * m_pFirstShown the node it stands for, so code that changes the scroll or the list must refresh
 * the pointer too. Init loads the font and must come before the text can be drawn.
 */
#include "app/console_view.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/console.h"
#include "app/input.h"
#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "render/font.h"
#include "render/render.h"
#include "render/shader_manager.h"

namespace {
// The toggle key is shared by the whole module: one press toggles once,
// however long it is held, and the input mode in force before opening comes
// back at closing.
int s_bToggleLatch = 0;
int s_nSavedMode = 0;

constexpr int kMaxEdit = CONSOLE_VIEW_LINE - 1;   // characters the edit line holds
// Pixels from the left edge to the message text; the prompt starts at the edge itself.
constexpr float kMessageIndent = 10.0f;

// Copies text into a line buffer of CONSOLE_VIEW_LINE bytes, cut to fit.
void CopyLine(char* dest, const char* text)
{
    // The search stops at 255 characters, so a text of 300 is cut to 255 and the terminator lands
    // in the last byte, dest[255]. text must not be null.
    size_t length = CrtStrnlen(text, kMaxEdit);
    CrtMemcpy(dest, text, length);
    dest[length] = 0;
}

// Throws away every key event waiting in the input system.
void DrainKeys()
{
    // input must exist; both callers check it first. GetKey removes the event, which is what ends
    // the loop.
    int key = 0, type = 0;
    while (input->KeyHit())
        input->GetKey(key, type);
}
}   // namespace

cConsoleView::cConsoleView()
    : m_nLeft(0),
      m_nTop(0),
      m_nRight(0),
      m_nBottom(0),
      m_nShader(-1),
      m_rMapping(0.0f, 0.0f, 1.0f, 1.0f),
      m_pFont(nullptr),
      m_bOpened(0),
      m_nCursor(0),
      m_nCompletionIndex(-1),
      m_pFirstMsg(nullptr),
      m_pLastMsg(nullptr),
      m_pFirstShown(nullptr),
      m_nTextColor(CONSOLE_VIEW_TEXT),
      m_nErrorColor(CONSOLE_VIEW_ERROR),
      m_nEditColor(CONSOLE_VIEW_EDIT),
      m_nMsgCount(0),
      m_nPageLines(0),
      m_nScroll(0),
      m_nHistoryCount(0),
      m_nHistoryPos(0),
      m_fLineHeight(0.0f)
{
    GUARD_BEGIN("cConsoleView::cConsoleView");
    memset(m_szEdit, 0, sizeof(m_szEdit));
    CrtStrcpy(m_szPrompt, "> ");
    memset(m_szCompletionRoot, 0, sizeof(m_szCompletionRoot));
    memset(m_aHistory, 0, sizeof(m_aHistory));
    // Holds no font data until Init loads it, but the object must exist from here on because Init
    // and SetPageLines use it without a check.
    m_pFont = snew<cFont>();
    GUARD_END;
}

cConsoleView::~cConsoleView()
{
    GUARD_BEGIN("cConsoleView::~cConsoleView");
    Clear();
    quietsdelete(m_pFont);
    // -1 means there is no shader to give back; the second test covers a view destroyed while no
    // shader manager exists.
    if (m_nShader != -1 && shaderManager)
        shaderManager->DeleteShader(m_nShader);
    GUARD_END;
}

void cConsoleView::Init(const char* fontPath, int shader, int x, int y, int width, int height)
{
    GUARD_BEGIN("cConsoleView::Init");
    m_pFont->Load(fontPath);
    m_nShader = shader;
    SetMapping(0.0f, 0.0f, 1.0f, 1.0f);
    m_nLeft = x;
    m_nTop = y;
    m_nRight = x + width;
    m_nBottom = y + height;
    // Needs both the loaded font and the new rectangle, so it follows them; the message printed at
    // the end of Init scrolls by the page size found here.
    SetPageLines();
    // Messages printed before Init are freed, so the list and its count agree.
    FreeMessages();
    m_nScroll = 0;
    m_nHistoryCount = 0;
    m_nHistoryPos = 0;
    m_nCursor = 0;
    m_nCompletionIndex = -1;
    CommandClear();
    CrtStrcpy(m_szPrompt, "> ");
    m_bOpened = 0;
    m_nTextColor = CONSOLE_VIEW_TEXT;
    m_nErrorColor = CONSOLE_VIEW_ERROR;
    m_nEditColor = CONSOLE_VIEW_EDIT;
    Printc(CONSOLE_GREEN, "Console ready...");
    GUARD_END;
}

void cConsoleView::Open()
{
    GUARD_BEGIN("cConsoleView::Open");
    // A second call on an open view must not throw away keys the user has already typed into it.
    if (m_bOpened)
        return;
    m_bOpened = 1;
    // Keys pressed before opening would otherwise be typed into the edit line by the next Update.
    if (input)
        DrainKeys();
    GUARD_END;
}

// ---- messages -----------------------------------------------------------------

tConsoleMsg* cConsoleView::GetMsg(int index) const
{
    // Walks from the oldest message, so the cost grows with index. A negative index skips the loop
    // and gives the first message, which PrintMsg relies on when m_nScroll is below zero.
    tConsoleMsg* msg = m_pFirstMsg;
    for (int i = 0; i < index && msg; ++i)
        msg = msg->next;
    return msg;
}

int cConsoleView::PrintMsg(unsigned colour, const char* text)
{
    GUARD_BEGIN("cConsoleView::PrintMsg");
    if (!text || !*text)
        return 0;
    // Room is made before the new message is added, so the count never passes the limit. Unlinking
    // comes before freeing, and a list that becomes empty must lose its tail pointer as well.
    if (m_nMsgCount >= CONSOLE_VIEW_MESSAGES && m_pFirstMsg)
    {
        tConsoleMsg* oldest = m_pFirstMsg;
        m_pFirstMsg = oldest->next;
        if (!m_pFirstMsg)
            m_pLastMsg = nullptr;
        quietsfree(oldest->text);
        sdelete(oldest);
        --m_nMsgCount;
        // Every remaining message has moved down by one index: what was message 200 is now 199.
        // Looking the pointer up again also keeps m_pFirstShown from naming the message just
        // freed.
        --m_nScroll;
        m_pFirstShown = GetMsg(m_nScroll);
    }
    tConsoleMsg* msg = snew<tConsoleMsg>();
    msg->colour = colour;
    msg->text = nullptr;
    msg->next = nullptr;
    // The node is not in the list yet, so if copying the text throws, nothing else would free it;
    // the list itself stays intact.
    try
    {
        msg->text = sstrdup(text);
    }
    catch (...)
    {
        sdelete(msg);
        throw;
    }
    // Without a tail the list is empty, and the new message becomes its head too.
    if (m_pLastMsg)
        m_pLastMsg->next = msg;
    else
        m_pFirstMsg = msg;
    m_pLastMsg = msg;
    ++m_nMsgCount;
    UpdateCrtLine();
    return static_cast<int>(CrtStrlen(text));
    GUARD_END;
}

int cConsoleView::PrintMsgv(unsigned colour, const char* format, va_list args)
{
    GUARD_BEGIN("cConsoleView::PrintMsgv");
    char buffer[CONSOLE_VIEW_PRINT];
    // A null format counts as empty text, for which PrintMsg appends nothing and returns 0. The
    // returned length is that of the cut text, at most 1023.
    CrtVsnprintf(buffer, sizeof(buffer), format ? format : "", args);
    return PrintMsg(colour, buffer);
    GUARD_END;
}

int cConsoleView::Print(const char* format, ...)
{
    GUARD_BEGIN("cConsoleView::Print");
    va_list args;
    va_start(args, format);
    // The colour is stored with the message, so a later change of m_nTextColor leaves lines
    // already printed as they are.
    int length = PrintMsgv(m_nTextColor, format, args);
    va_end(args);
    return length;
    GUARD_END;
}

int cConsoleView::Printc(unsigned colour, const char* format, ...)
{
    GUARD_BEGIN("cConsoleView::Printc");
    va_list args;
    va_start(args, format);
    int length = PrintMsgv(colour, format, args);
    va_end(args);
    return length;
    GUARD_END;
}

void cConsoleView::UpdateCrtLine()
{
    // With 50 messages and 20 page lines the scroll is 30 and messages 30 to 49 are shown. With 5
    // messages it is -15, and the view starts at the oldest.
    m_nScroll = m_nMsgCount - m_nPageLines;
    m_pFirstShown = m_nScroll > 0 ? GetMsg(m_nScroll) : m_pFirstMsg;
}

void cConsoleView::FreeMessages()
{
    GUARD_BEGIN("cConsoleView::FreeMessages");
    // The head moves on before its node is freed. m_nScroll is not reset here; Init and Clear both
    // do that right after the call.
    while (m_pFirstMsg)
    {
        tConsoleMsg* msg = m_pFirstMsg;
        m_pFirstMsg = msg->next;
        quietsfree(msg->text);
        sdelete(msg);
    }
    m_pLastMsg = nullptr;
    m_pFirstShown = nullptr;
    m_nMsgCount = 0;
    GUARD_END;
}

void cConsoleView::Clear()
{
    GUARD_BEGIN("cConsoleView::Clear");
    m_nHistoryCount = 0;
    m_nHistoryPos = 0;
    memset(m_aHistory, 0, sizeof(m_aHistory));
    FreeMessages();
    m_nScroll = 0;
    // The next Tab takes a new completion root. The edit line and its cursor are left alone.
    m_nCompletionIndex = -1;
    GUARD_END;
}

void cConsoleView::AddStr2Str2Display(char* line, const char* word, int width)
{
    GUARD_BEGIN("cConsoleView::AddStr2Str2Display");
    if (!line)
        return;
    if (!word)
        word = "";
    // The conversion wraps, so a width of -1 becomes 65535.
    size_t room = static_cast<unsigned short>(width);
    size_t lineLength = CrtStrlen(line);
    size_t wordLength = CrtStrlen(word);
    // With a width of 80 and a line of 70 characters, a word of 8 still fits (70 + 8 + 2 = 80),
    // while one of 9 sends the line to the messages. No blank is inserted, so words must bring
    // their own spacing.
    if (room >= lineLength + wordLength + 2)
    {
        CrtMemcpy(line + lineLength, word, wordLength + 1);
        return;
    }
    // An empty line prints nothing, so a long first word causes no blank message.
    PrintMsg(CONSOLE_GREEN, line);
    if (wordLength > room)
        wordLength = room;
    // A move rather than a copy, since word may lie inside line.
    CrtMemmove(line, word, wordLength);
    line[wordLength] = 0;
    GUARD_END;
}

// ---- history and edit line ------------------------------------------------------

void cConsoleView::Add2History(const char* line)
{
    GUARD_BEGIN("cConsoleView::Add2History");
    if (!line)
        return;
    if (m_nHistoryCount >= CONSOLE_VIEW_HISTORY)
    {
        // Moves the 255 newer entries down over the oldest one; source and destination overlap, so
        // this has to be a move. The last slot is then free for the new line.
        CrtMemmove(m_aHistory[0], m_aHistory[1], sizeof(m_aHistory) - sizeof(m_aHistory[0]));
        m_nHistoryCount = CONSOLE_VIEW_HISTORY - 1;
    }
    CopyLine(m_aHistory[m_nHistoryCount], line);
    ++m_nHistoryCount;
    // One past the newest entry, so the first Up brings back the line just entered.
    m_nHistoryPos = m_nHistoryCount;
    GUARD_END;
}

void cConsoleView::CommandClear()
{
    // m_nCursor is not touched; the caller has to bring it back within the new, empty line.
    memset(m_szEdit, 0, sizeof(m_szEdit));
}

void cConsoleView::SetEdit(const char* text)
{
    // The line is wiped before text is read, so text must not point into m_szEdit.
    CommandClear();
    CopyLine(m_szEdit, text);
    m_nCursor = static_cast<int>(CrtStrlen(m_szEdit));
}

void cConsoleView::SetMapping(float left, float top, float right, float bottom)
{
    m_rMapping = tRect<float>(left, top, right, bottom);
}

void cConsoleView::SetPageLines()
{
    m_fLineHeight = m_pFont->m_fScaleY * m_pFont->m_fCellHeight;
    // A font without cells (not loaded) has no lines: no page either,
    // instead of a division by zero.
    if (!(m_fLineHeight > 0.0f))
    {
        m_nPageLines = 0;
        return;
    }
    // One line height is kept back for the edit line: a height of 540 with lines of 20 gives (540
    // - 20) / 20 = 26. A partial line is cut off, and a rectangle too low for any message gives 0.
    float lines = (static_cast<float>(m_nBottom - m_nTop) - m_fLineHeight) / m_fLineHeight;
    m_nPageLines = lines > 0.0f ? static_cast<int>(lines) : 0;
}

// ---- keys ------------------------------------------------------------------------

void cConsoleView::Update()
{
    GUARD_BEGIN("cConsoleView::Update");
    if (!input)
        return;

    // The key's state is polled instead of its event, so toggling also works while the view is
    // closed and its events are not read here.
    if (input->m_nKeyState[IK_GRAVE])
    {
        if (!s_bToggleLatch)
        {
            s_bToggleLatch = 1;
            if (m_bOpened)
            {
                Close();
                // Keys typed for the console must not reach the program once the old input mode is
                // back.
                DrainKeys();
                input->SetMode(s_nSavedMode);
            }
            else
            {
                // Read before SetMode, otherwise mode 1 itself would be saved and closing could
                // not restore the earlier one.
                s_nSavedMode = input->GetMode();
                input->SetMode(1);
                Open();
            }
        }
    }
    else if (s_bToggleLatch)
        s_bToggleLatch = 0;

    if (!m_bOpened)
        return;
    while (input->KeyHit())
    {
        int shifted = input->GetShifted();   // belongs to the event GetKey takes next
        int key = 0, type = 0;
        input->GetKey(key, type);
        if (type == KEY_RELEASED)
            break;   // the next events wait for the next frame
        HandleKey(key, input->Scan2ASCII(key, shifted));
        // HandleKey may have changed the scroll or the list, so the node is looked up again; when
        // all messages fit on the page, the view starts at the oldest.
        m_pFirstShown = m_nMsgCount > m_nPageLines ? GetMsg(m_nScroll) : m_pFirstMsg;
    }
    GUARD_END;
}

void cConsoleView::HandleKey(int key, char c)
{
    GUARD_BEGIN("cConsoleView::HandleKey");
    // Measured before the edit; the moves below count from it so that the terminator travels with
    // the tail.
    int length = static_cast<int>(CrtStrlen(m_szEdit));
    switch (key)
    {
    case IK_BACK:
        if (m_nCursor > 0)
        {
            // In "abc" with the cursor at 2, the two bytes "c" and terminator move to index 1,
            // giving "ac".
            CrtMemmove(m_szEdit + m_nCursor - 1, m_szEdit + m_nCursor, static_cast<size_t>(length - m_nCursor + 1));
            --m_nCursor;
        }
        // The edited text becomes the root of the next completion.
        m_nCompletionIndex = -1;
        break;
    case IK_DELETE:
        if (m_nCursor < length)
            CrtMemmove(m_szEdit + m_nCursor, m_szEdit + m_nCursor + 1, static_cast<size_t>(length - m_nCursor));
        m_nCompletionIndex = -1;
        break;
    case IK_TAB:
        // The root is taken on the first Tab only. After that the edit line holds a complete name,
        // and searching with it would lose the other names that share the typed beginning.
        if (m_nCompletionIndex == -1)
            CopyLine(m_szCompletionRoot, m_szEdit);
        if (m_szCompletionRoot[0] && console)
        {
            const char* name = console->FindWordWithRoot(m_nCompletionIndex, m_szCompletionRoot);
            if (name)
                SetEdit(name);
        }
        break;
    case IK_RETURN:
        if (m_szEdit[0])
        {
            PrintMsg(m_nTextColor, m_szEdit);   // the echo is text, never a format
            Add2History(m_szEdit);
            if (console)
                console->Exec(m_szEdit, 1);
            // Cleared last, because the echo, the history and Exec all read this buffer.
            CommandClear();
        }
        m_nCursor = 0;
        m_nCompletionIndex = -1;
        break;
    case IK_UP:
        // With three entries the position starts at 3, and Up goes through 2, 1 and 0, then stays
        // on the oldest.
        if (m_nHistoryPos > 0)
            --m_nHistoryPos;
        if (m_nHistoryCount > 0)
            SetEdit(m_aHistory[m_nHistoryPos]);
        break;
    case IK_DOWN:
        ++m_nHistoryPos;
        if (m_nHistoryPos < m_nHistoryCount)
            SetEdit(m_aHistory[m_nHistoryPos]);
        else
        {
            // Going past the newest entry leaves an empty line, and the position is held at the
            // count so that repeated presses do not run away.
            m_nHistoryPos = m_nHistoryCount;
            SetEdit("");
        }
        break;
    case IK_HOME:
        m_nCursor = 0;
        break;
    case IK_END:
        m_nCursor = length;
        break;
    case IK_LEFT:
        if (m_nCursor > 0)
            --m_nCursor;
        break;
    case IK_RIGHT:
        if (m_nCursor < length)
            ++m_nCursor;
        break;
    case IK_PGUP:
        m_nScroll -= m_nPageLines;
        if (m_nScroll < 0)
            m_nScroll = 0;
        break;
    case IK_PGDOWN:
        m_nScroll += m_nPageLines;
        // Stops at the last full page: with 50 messages and 20 page lines, paging down from 25
        // gives 45, which is pulled back to 30. When everything fits on one page the result is 0.
        if (m_nScroll >= m_nMsgCount || m_nScroll > m_nMsgCount - m_nPageLines)
            m_nScroll = m_nMsgCount - m_nPageLines > 0 ? m_nMsgCount - m_nPageLines : 0;
        break;
    case IK_GRAVE:
        break;   // the toggle key types nothing
    default:
        // A space cannot start an empty line.
        if (key == IK_SPACE && !length)
            break;
        // Control characters and codes above 127 are dropped. A line of 255 characters takes no
        // more, which keeps the last byte for the terminator.
        if (static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) <= 127 && length < kMaxEdit)
        {
            // Opens a gap at the cursor by moving the tail and its terminator up one byte.
            CrtMemmove(m_szEdit + m_nCursor + 1, m_szEdit + m_nCursor, static_cast<size_t>(length - m_nCursor + 1));
            m_szEdit[m_nCursor] = c;
            ++m_nCursor;
        }
        break;
    }
    GUARD_END;
}

// ---- drawing -----------------------------------------------------------------------

void cConsoleView::Draw()
{
    GUARD_BEGIN("cConsoleView::Draw");
    if (!m_bOpened || !render)
        return;
    const cRenderTarget& target = render->GetTarget();
    m_nLeft = 0;
    m_nTop = 0;
    m_nRight = static_cast<int>(target.GetWidth());
    m_nBottom = static_cast<int>(target.GetHeight() * 0.5f);
    // The rectangle has just been taken from the render target, so the page size follows a change
    // of resolution on every frame.
    SetPageLines();

    float left = static_cast<float>(m_nLeft);
    float top = static_cast<float>(m_nTop);
    float bottom = static_cast<float>(m_nBottom);
    tRect<float> rect(left, top, static_cast<float>(m_nRight), bottom);
    if (m_nShader == -1)
        render->DrawBar(rect, CONSOLE_VIEW_BAR);
    else
        render->DrawSprite(rect, m_rMapping, m_nShader, CONSOLE_VIEW_BACKGROUND);

    float y = bottom - m_fLineHeight;
    float promptWidth = m_pFont->GetTextWidth(m_szPrompt);
    char beforeCursor[CONSOLE_VIEW_LINE];
    // Keeps the copy and its terminator within beforeCursor whatever m_nCursor holds.
    int cursor = m_nCursor < 0 ? 0 : (m_nCursor > kMaxEdit ? kMaxEdit : m_nCursor);
    CrtMemcpy(beforeCursor, m_szEdit, static_cast<size_t>(cursor));
    beforeCursor[cursor] = 0;
    m_pFont->m_nColor = m_nEditColor;
    m_pFont->Print(left, y, m_szPrompt);
    m_pFont->m_nColor = m_nEditColor;
    m_pFont->Print(left + promptWidth, y, m_szEdit);
    m_pFont->m_nColor = m_nEditColor;
    // The cursor is placed by the measured width of the text before it, so it stays right for
    // characters of different widths.
    m_pFont->Print(left + promptWidth + m_pFont->GetTextWidth(beforeCursor), y, "_");

    // A few messages sit directly above the edit line: with y at 520 and lines of 20, three start
    // at 460. Fifty would start at -480, so they begin at the top edge instead.
    float first = y - static_cast<float>(m_nMsgCount) * m_fLineHeight;
    if (first < top)
        first = top;
    tConsoleMsg* msg = m_pFirstShown;
    for (int i = 0; i < m_nPageLines && msg; ++i, msg = msg->next)
    {
        m_pFont->m_nColor = msg->colour;
        m_pFont->Print(left + kMessageIndent, first + static_cast<float>(i) * m_fLineHeight, msg->text);
    }
    GUARD_END;
}
