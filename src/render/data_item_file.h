#pragma once
// cDataItemFile: reader and writer of the data-item text format, a tree of
// named, typed items (data_item.h) in a brace syntax:
//
//   model (name:"crate")
//   {
//   	mesh
//   	{
//   		bone	{	root }
//   		vertex_pos (count:3)
//   		{
//   			0.000000	0.000000	0.000000
//   			...
//   		}
//   	}
//   }
//
// A file is the root node's name and the body of a node; an item is a
// declared name, an optional property list "(" name:"text", count:n,
// width:n ")" and a block of values (or, for nodes, of items). Comments
// ("/* */" and "//") are removed everywhere, even inside strings and tokens.
// Every name met must be declared in the file's pool beforehand:
//
//   cDataItemFile file;
//   file.DeclareHeader();                                  // author, source, generator, ...
//   file.GetDefPool()->AddItemDef("mesh", cDataItem::NODE, -1);
//   if (file.Load("data\\crate.dat"))                      // 0: the file cannot be read
//       cDataItemNode* root = file.GetDataRoot();
//
// Files are plain disk files ("\" becomes "/"), read whole into memory and
// written in text mode; numbers use the C locale. A format error is logged
// as "%s(%d) : %s : %s\n" (file, line, "error", message) on channel 23 and
// raised as an engine error ("cannot continue\n"): Load and Save then leave
// the tree partly built / the file partly written, the input released and
// the output closed.
#include <cstdint>
#include <cstdio>

#include "render/data_item.h"
#include "render/data_item_def_pool.h"

enum
{
    DATA_ITEM_PATH_SIZE = 260,       // paths kept for messages
    DATA_ITEM_TOKEN_SIZE = 1024,     // the token buffer
    DATA_ITEM_TOKEN_MAX = 511,       // characters of a token or number
    DATA_ITEM_STRING_MAX = 512,      // characters of a string
    DATA_ITEM_MESSAGE_MAX = 1023,    // characters of a trace message
    DATA_ITEM_NESTING_MAX = 256,     // levels of nodes a file may nest
};

class cDataItemFile
{
public:
    enum TraceType
    {
        TRACE_ERROR = 0,
        TRACE_WARNING = 1,
        TRACE_INFO = 2,
        TRACE_SUGGESTION = 3,
    };
    // A converter of an older format: builds the data root from the file
    // at path and returns nonzero, or returns 0.
    typedef int (cDataItemFile::*tConverter)(const char* path);

    // An empty pool, no root.
    cDataItemFile();
    // Destroys the root and the pool.
    virtual ~cDataItemFile();
    cDataItemFile(const cDataItemFile&) = delete;
    cDataItemFile& operator=(const cDataItemFile&) = delete;

    // ---- whole files -----------------------------------------------------------------
    // Reads the tree: the root node is named by the first token. 0 when the
    // file cannot be read (no trace); a format error raises.
    int Load(const char* path);
    // Writes the tree. 0 without a root, or when the file cannot be
    // written completely; a value that cannot be written raises.
    int Save(const char* path);
    cDataItemNode* GetDataRoot() const { return m_pDataRoot; }
    cDataItemDefPool* GetDefPool() { return &m_DefPool; }

    // ---- reading (for the item classes) ----------------------------------------------
    // The next raw character; 0 at the end.
    char GetChar();
    // The next character with comments removed and line ends counted; 0 at
    // the end (and inside an unterminated block comment), 255 at the end of
    // the data inside a line comment.
    char ScanChar();
    // Steps back over the character the last ScanChar returned (nothing
    // when that was the end of the data).
    void PutBackChar(char c);
    // Steps back n characters.
    void PutBackChars(int n);
    // Steps back over text's length, uncounting its line ends; null: back to
    // the start of the last token scanned, whatever comments it spanned.
    void PutBackToken(const char* text);
    int Eof() const { return m_nReadPos >= m_nReadLength ? 1 : 0; }
    void SkipWhiteSpaces();
    // A word (letter or "_", then letters, digits, "_", "."), a number
    // (digit, "+", "-" or ".", then digits and "."), or a run of other
    // characters; at most 511 characters ("token too long"). The token
    // buffer, or null at the end of the data.
    const char* ScanToken();
    // A double-quoted text of at most 512 characters (no escapes); null at
    // the end of the data.
    const char* ScanString();
    // A decimal integer with an optional sign, or 0b, 0o, 0x digits;
    // stores 2, 8, 10 or 16 through base when given. 0 at the end.
    int ScanInt(unsigned short* base);
    // Sign, digits with at most one ".", optional exponent "e" integer. 0
    // at the end.
    float ScanFloat();
    // The next token of a block; null when it is the closing "}". The end
    // of the data is the error "premature EOF while expecting '}'".
    const char* ScanBlockToken();
    // Reads a token; anything but expected is the error "expected '%s' but found '%s'".
    void CheckToken(const char* expected);
    // Read position and what is left of the data.
    int GetReadPos() const { return m_nReadPos; }
    int GetBytesLeft() const { return m_nReadLength - m_nReadPos; }
    // Line ends passed so far (read or written).
    int GetLine() const { return m_nLine; }
    // Around the reading of a node's items: nodes nested deeper than 256
    // levels are the error "items nested deeper than %d levels".
    void EnterNode();
    void LeaveNode() { --m_nNesting; }

    // ---- writing ----------------------------------------------------------------------
    // Writes the formatted text whole, with one tab per open multi-line
    // block at the start of every non-empty line.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Multi-line: "\n{\n" and one level deeper; else "\t{\t".
    void BeginBlock(int multi);
    // Multi-line: one level up first; then "}\n".
    void EndBlock(int multi);
    void NextLine();

    // ---- diagnostics, header, conversion -----------------------------------------------
    // Logs "%s(%d) : %s : %s\n" on channel 23 (message cut at 1023
    // characters); an error then raises "cannot continue\n".
    void Trace(int type, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Declares "author", "source", "generator" (DATE, STRING), "save_options"
    // (NODE) and "comment" (STRING); names already declared are kept.
    void DeclareHeader();
    // A new root named rootName (user name: the source's file name) with
    // "author" (now, computer name), "source" (its time and path, when
    // given) and "generator" (the program of the command line, when given).
    void LoadHeader(const char* source, const char* commandLine, const char* rootName);
    // The file's last-write time as local time read with daylight saving
    // off; 0 when it does not exist.
    static int32_t GetFileTime(const char* path);
    // The last path component without its extension (all of it without a
    // "."), in a static buffer the next call overwrites.
    static const char* GetFileName(const char* path);
    // 1 when the file opens and holds "{" in its first 64 bytes.
    static int ValidFile(const char* path);
    // For a file not yet in this format: runs the converter and, when it
    // built a root, backs the file up to path~ and saves over it. 1 when
    // the file was converted.
    int Convert(const char* path, tConverter converter);

protected:
    int OpenRead(const char* path);
    int OpenWrite(const char* path);
    // Closes the output (1 when everything was written) or releases the input.
    int Close();
    void Init();
    // Copies path to path~ (replacing it); failure is an error.
    int BackupFile(const char* path);
    // For converters: a FLOAT item / a composite of n FLOAT fields made
    // through the pool, filled with count floats / count tuples read with
    // ScanFloat from the current position; the caller owns it.
    cDataItemFloat* LoadFloat(const char* name, int count);
    cDataItemCustom* LoadCustomFloat(const char* name, int count, int n);

    char m_szFileName[DATA_ITEM_PATH_SIZE];
    cDataItemNode* m_pDataRoot;
    cDataItemDefPool m_DefPool;
    int m_nDepth;
    char* m_pReadBuffer;
    int m_nReadPos;
    int m_nReadLength;
    FILE* m_pOutput;
    int m_nLine;
    int m_bPendingIndent;
    char m_szToken[DATA_ITEM_TOKEN_SIZE];

private:
    // Closes what is open, resets the writer state and keeps the path.
    void Begin(const char* path);
    // Skips white space and notes where the token starts; 0 at the end of the data.
    int StartToken();
    void Write(const char* text, size_t length);
    void WriteTabs(int count);
    // ScanChar without the guard, for the scanner's own loops.
    inline char NextChar();
    // Adds c to the token buffer at n, checking the token limit.
    void AddTokenChar(int& n, char c, int limit, const char* error);

    int m_nTokenPos;      // where the last token started, and the line there
    int m_nTokenLine;
    int m_bScanEnd;       // the last ScanChar met the end of the data
    int m_bWriteFailed;   // a write to the output failed
    int m_nNesting;       // nodes being read
};
