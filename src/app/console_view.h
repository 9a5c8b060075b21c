#pragma once
// cConsoleView: the in-game console drawn over the top half of the screen:
// a scrolling list of coloured messages, an edit line with a prompt and a
// cursor, a history of entered lines, name completion and a toggle key.
// The console owns one (cConsole::PreallocView / CreateView); everything
// it prints lands here, and every line the user enters is echoed, kept in
// the history and queued on `console` as a typed command. Keys come from
// `input`, drawing goes through `render` and the view's font.
//
// Keys while open: printable characters type at the cursor; Backspace,
// Delete, Home, End, Left, Right edit; Enter runs the line; Up and Down walk
// the history; Page Up and Page Down scroll the messages; Tab completes a
// slot name (repeated Tabs cycle through the names that begin with the text
// the completion started from). The key left of "1" opens and closes the view.
#include <cstdarg>

#include "math/rect.h"

class cFont;

// One message of the view.
struct tConsoleMsg
{
    unsigned colour;     // ARGB
    char* text;          // owned copy (cDebugSystem::SafeMalloc)
    tConsoleMsg* next;   // the next newer message
};

enum
{
    CONSOLE_VIEW_LINE = 256,       // edit line, history entries and completion root, terminator included
    CONSOLE_VIEW_HISTORY = 256,    // history entries kept
    CONSOLE_VIEW_MESSAGES = 255,   // messages kept
    CONSOLE_VIEW_PRINT = 1024,     // a text formatted by Print and Printc, terminator included
};

// Colours of the view.
const unsigned CONSOLE_VIEW_TEXT = 0xFFFFFFFF;        // Print
const unsigned CONSOLE_VIEW_ERROR = 0xFFFF0000;       // the console's error lines
const unsigned CONSOLE_VIEW_EDIT = 0xFFFFFFFF;        // prompt, edit line and cursor
const unsigned CONSOLE_VIEW_BAR = 0x7F422600;         // background without a shader
const unsigned CONSOLE_VIEW_BACKGROUND = 0xFF82660F;  // background sprite

class cConsoleView
{
public:
    // Makes the font; no shader; closed; no messages.
    cConsoleView();
    // Clear, deletes the font and gives the background shader back.
    virtual ~cConsoleView();

    cConsoleView(const cConsoleView&) = delete;
    cConsoleView& operator=(const cConsoleView&) = delete;

    // Loads the font (a failure leaves it drawing nothing), keeps the shader
    // (-1 for a plain bar) and the rectangle, forgets messages, history and
    // edit line, closes the view and prints "Console ready..." in green.
    virtual void Init(const char* fontPath, int shader, int x, int y, int width, int height);
    // Shows the view and throws away the key events waiting in `input`.
    virtual void Open();
    virtual void Close() { m_bOpened = 0; }
    // Once a frame: the toggle key, then the waiting key events up to the
    // first release (the rest wait for the next frame).
    virtual void Update();
    // Draws the open view over the top half of the render target (the
    // rectangle given to Init is replaced by it).
    virtual void Draw();

    int Opened() const { return m_bOpened; }
    // Appends a message (the oldest goes beyond 255) and scrolls to the
    // newest; the text's length, 0 for a null or empty text (nothing appended).
    int PrintMsg(unsigned colour, const char* text);
    // printf into a 1024-byte buffer (longer results are cut), then
    // PrintMsg in the text colour or in colour.
    int Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int Printc(unsigned colour, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Appends line to the history (the oldest goes beyond 256); the
    // history position then points past the newest entry.
    void Add2History(const char* line);
    // Empties the edit line.
    void CommandClear();
    // Forgets history, messages, scroll and completion.
    void Clear();
    // Scrolls to the newest messages.
    void UpdateCrtLine();
    // Line height from the font; page lines = the message lines that fit
    // above the edit line (0 when the font has no height).
    void SetPageLines();
    void SetMapping(float left, float top, float right, float bottom);
    // Packs words into lines of at most width characters (width taken as
    // an unsigned 16-bit value): word is appended to line when line, word
    // and 2 more fit; otherwise line is printed in green and line becomes
    // word. line must hold width + 1 bytes; a longer word is cut to width
    // characters. The caller prints what is left in line at the end.
    void AddStr2Str2Display(char* line, const char* word, int width);

    unsigned GetTextColor() const { return m_nTextColor; }
    unsigned GetErrorColor() const { return m_nErrorColor; }
    unsigned GetEditColor() const { return m_nEditColor; }
    // The message at index (oldest 0); the first for an index below 1,
    // null past the newest.
    tConsoleMsg* GetMsg(int index) const;

    int m_nLeft, m_nTop, m_nRight, m_nBottom;   // the view's rectangle, pixels
    int m_nShader;                              // background shader, -1 for none
    tRect<float> m_rMapping;                    // background texture rectangle
    cFont* m_pFont;                             // owned
    int m_bOpened;
    char m_szEdit[CONSOLE_VIEW_LINE];           // the line being typed
    char m_szPrompt[6];
    int m_nCursor;                              // insertion position, 0..length
    char m_szCompletionRoot[CONSOLE_VIEW_LINE]; // the text completion started from
    int m_nCompletionIndex;                     // slot of the last completion, -1 when none
    tConsoleMsg* m_pFirstMsg;                   // oldest
    tConsoleMsg* m_pLastMsg;                    // newest
    tConsoleMsg* m_pFirstShown;                 // drawn on the top line
    unsigned m_nTextColor;
    unsigned m_nErrorColor;
    unsigned m_nEditColor;
    int m_nMsgCount;                            // at most 255
    int m_nPageLines;                           // message lines that fit
    int m_nScroll;                              // index of the first shown message (may be negative)
    char m_aHistory[CONSOLE_VIEW_HISTORY][CONSOLE_VIEW_LINE];
    int m_nHistoryCount;
    int m_nHistoryPos;                          // entry shown by Up and Down, 0..count
    float m_fLineHeight;

protected:
    // The body of Print and Printc.
    int PrintMsgv(unsigned colour, const char* format, va_list args);
    // The action of one pressed key with its character.
    void HandleKey(int key, char c);
    // Replaces the edit line by text (cut to 255 characters), cursor at its end.
    void SetEdit(const char* text);
    // Frees every message.
    void FreeMessages();
};
