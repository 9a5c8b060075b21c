#pragma once
// cCmdLine: the process's command line as a list of tokens, reached through
// the global `command_line`. Subsystems ask for switches with Search
// ("-console", "-exp", ...) and read tokens with Get.
//
// Tokenising: separators end a token (blank, tab, line feed and carriage
// return unless SetWhiteSpaces says otherwise); a double quote flips the
// "in quotes" state and is never part of a token, so quotes join words and
// blanks into one token wherever they stand (a"b c"d is the token "ab cd").
// Empty tokens are never stored. A token keeps at most its first 1024
// characters; the rest is dropped. The quote state survives from one
// ReadFromString to the next, so text that ends inside quotes stores
// nothing of the quoted part and the next text begins inside quotes.

// One token, in the order read.
struct tCmdToken
{
    char* text;         // owned, from cDebugSystem::SafeMalloc
    tCmdToken* next;
};

class cCmdLine
{
public:
    // The longest token kept.
    static const int MAX_TOKEN = 1024;

    // No tokens, separators " \t\n\r", not in quotes.
    cCmdLine();
    // Forgets every token.
    virtual ~cCmdLine();

    cCmdLine(const cCmdLine&) = delete;
    cCmdLine& operator=(const cCmdLine&) = delete;

    // The separator characters; the object keeps the caller's pointer, so
    // the text must live as long as the object reads with it. Null (or an
    // empty text) means no separators: everything joins into one token.
    virtual void SetWhiteSpaces(const char* chars);
    // Appends the tokens of text to those already held; 1 (also for null).
    virtual int ReadFromString(const char* text);
    // Reads the whole file through `fileManager` and tokenises it as one
    // text; 0 (list unchanged) when it cannot be opened, else 1.
    virtual int ReadFromFile(const char* name);
    // Index of the first token at or after start equal to token ignoring
    // case; -1 when there is none, start is negative or token is null.
    virtual int Search(const char* token, int start);
    // Frees every token; separators and the quote state stay.
    virtual void Forget();
    // The text of token index (owned by the object); null when index is
    // negative or past the last token.
    virtual const char* Get(int index) const;
    // Joins the tokens with separator into dst, which holds size bytes: a
    // token that would not fit (with the terminator) ends the joining and
    // is left out whole; a separator is appended after a token only while
    // it fits and another token follows, so the result may end with one.
    virtual void WriteBuffer(char* dst, const char* separator, int size);

    // 0 when no separators are set or while in quotes; else 1 for a
    // separator or the terminating zero.
    int IsWhiteSpace(char c) const;

    // Number of tokens held.
    int GetCount() const;
    int IsInQuotes() const { return m_bInQuotes; }

protected:
    // Appends a token of the first length characters of text.
    void AddToken(const char* text, int length);

    tCmdToken* m_pFirst;
    tCmdToken* m_pLast;
    const char* m_szWhiteSpaces;
    int m_nWhiteSpaces;
    int m_bInQuotes;
};

// The command line the host handed to InitCmd; null before it and after DoneCmd.
extern cCmdLine* command_line;

// Creates `command_line`, reads text into it (when not null) and registers
// "DoneCmd". Called once, before InitConsole.
void InitCmd(const char* text);
// Deletes `command_line` and nulls it; runs from the shutdown list.
void DoneCmd();
