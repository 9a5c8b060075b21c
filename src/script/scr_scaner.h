#pragma once
// cScrScaner: the script compiler's driver (projects of ".scr" sources to
// ".xsc" chunk files), and the process-wide compile state that the symbol
// records (gl_def.h, imp_tree.h) read, which the driver and the syntax
// tree's passes set while one compile runs (one compile runs at a time)
// and clear when it ends. Outside a compile every pointer is null and the
// text searches of the records find nothing.
#include <cstdio>

#include "core/list.h"

struct _tScrCod;
class cFile;
class cFileInfo;
class cGlDef;
class cIntCod;
class cImpTree;
class cStrTable;
class cTreeNod;

class cScrScaner
{
public:
    // 1 while the driver deletes the extra state-table definitions that
    // code generation made: their destructor then releases only the
    // record's own function table, not what it shares with other records.
    static int m_shortDelete;
    // The identifier table of the running compile (an identifier index
    // stands for one name text there).
    static cStrTable* m_pIdTable;
    // The inf table: the imported native classes and globals, entry 0
    // cBaseClass (a native base index points here).
    static cList<cImpTree*>* m_pInfTable;
    // The class table: every script class definition, by class index (a
    // script base index points here).
    static cList<cGlDef*>* m_pClassTable;

    // What the scanner and the parser share with the driver while a source
    // is parsed (compiler/scr_lexer.h, compiler/scr_grammar.y):
    // The string-constant table of the running compile (string constants
    // and included file names).
    static cStrTable* m_pStrTable;
    // The scanner's line counter: set to 1 before each source, one more at
    // every newline the scanner consumes.
    static int m_nLine;
    // Set by the syntax-error reporter; the driver treats the source as
    // failed and clears it.
    static int m_nSyntaxError;
    // The parser's result list: a parsed source's top-level list becomes it,
    // or is appended to it when it is set (the driver saves and restores it).
    static cTreeNod* m_pParseResult;
    // The current-file counter: every new node takes it as its file index.
    static int m_nCurFile;

    // What the import of the export file derives (compiler/scr_import.cpp):
    // The numbers of static functions and of static variables (constants
    // included) the export file lists; the compiled file repeats them.
    static int m_nStFncCount;
    static int m_nStVarCount;
    // The base-hook count: the highest hook id among cBaseClass's function
    // keys plus 1, or -1 when none has one. Hook tables have this many entries.
    static int m_nBaseHooks;

    // The state copies code generation makes for inherited states a class
    // overrides functions of (created with 32 entries, growth 32). Their
    // records share everything but their function-entry lists with the
    // inherited states; ResetExtraVtb deletes them under m_shortDelete.
    static cList<cGlDef*>* m_extraVtb;
    static void ResetExtraVtb();

    // The file list (capacity 1, growth 1), the identifier table with its
    // hash index and the string-constant table; the name-output flag 1.
    cScrScaner();
    // Reset and ResetFiles, then deletes both tables, the project name, the
    // file list, the class and inf tables, the intermediate code and the
    // code array.
    virtual ~cScrScaner();

    // The driver. Every result is 1 or 0; messages go to channel SCRIPT.
    //
    // Reset, ResetFiles, fresh class and inf tables, then the export file
    // (by file-manager name) imported: 1 when the import succeeded.
    virtual int Init(const char* exportFile);
    // CompileIntern, then Save; Reset in every case. Closes project.
    virtual int CompileProject(cFile* project);
    // Opens the project by name (0 without a message when it cannot be
    // opened); with the name-output flag the output is named after it.
    virtual int CompileProject(const char* project);
    // Opens the export file by name and imports it; 0 when it is missing.
    virtual int ImportInf(const char* name);
    // Deletes every file record (with its memory file); the list stays.
    virtual void ResetFiles();
    // The project loop: every listed source, then every included one, each
    // once, parsed in that order; then Linker. Closes project.
    virtual int CompileIntern(cFile* project);
    // Reads a whole source file and parses it (BufferScan).
    virtual int FScan(cFile* file);
    // Parses text in place: its last two bytes (text[size-2], text[size-1])
    // are set to 0, so size counts two spare bytes. 1 when the parser
    // accepted it (a syntax error it resumed from leaves m_nSyntaxError set).
    virtual int BufferScan(char* text, int size);
    // Writes every file record's module to the ".xsc" output; a failed
    // write removes the partial file.
    virtual int Save();
    // Registers one source (a file record) and parses base name + ".scr".
    virtual int ParseFile(const char* name);
    // The six passes over the root (definitions, inheritance, checks,
    // sizes, offsets, Compile), each stopping the run with its message.
    virtual int Linker();
    // Drops all per-compile state except the file list.
    virtual void Reset();
    // Offered a compiled file found beside a source: 0, the source is compiled.
    virtual int LoadDef(cFile* file, cFileInfo* info);

    // Record writers: each writes one record to stream and sets size to its
    // byte count; 1, or 0 on a short write.
    virtual int ExportFncKey(FILE* stream, cImpTree* key, int& size);
    virtual int ExportVarKey(FILE* stream, cImpTree* key, int& size);
    virtual int ExportClass(FILE* stream, cImpTree* entry, int& size);
    virtual int ExportGlFnc(FILE* stream, cGlDef* function, int& size);
    virtual int ExportCls(FILE* stream, cGlDef* scriptClass, int& size);
    virtual int ExportClsVar(FILE* stream, cGlDef* variable, int& size);
    virtual int ExportClsFnc(FILE* stream, cGlDef* function, int& size, int referenceIndex);
    virtual int ExportClsSta(FILE* stream, cGlDef* state, cGlDef* scriptBase, int classFileIndex, int& size,
                             cGlDef* ownerClass);
    virtual int ExportStrTbl(FILE* stream, cStrTable* table, int& size, cFileInfo* info);
    // Chunk writers: one chunk of info's module each ("JQ", id, 1, size
    // with header, back-patched); 1 or 0.
    virtual int SaveInfo(FILE* stream, cFileInfo* info);
    virtual int SaveFileInfo(FILE* stream, cFileInfo* info);
    virtual int SaveDependencies(FILE* stream, cFileInfo* info);
    virtual int SaveExp(FILE* stream, cFileInfo* info);
    virtual int SaveLnk(FILE* stream, cFileInfo* info);
    virtual int SaveGlFnc(FILE* stream, cFileInfo* info);
    virtual int SaveClsInf(FILE* stream, cFileInfo* info);
    virtual int SaveCls(FILE* stream, cFileInfo* info);
    virtual int SaveID(FILE* stream, cFileInfo* info);
    virtual int SaveStr(FILE* stream, cFileInfo* info);
    virtual int SaveCod(FILE* stream, cFileInfo* info);
    // The nine chunks of one module in their fixed order.
    int SaveModule(FILE* stream, cFileInfo* info);
    // The position of function in scriptClass's member-function list, or -1.
    int IsFunctionFromClass(cGlDef* scriptClass, cGlDef* function);

    // The compiled file records, in file order.
    cList<cFileInfo*>* GetFiles() const { return m_pFiles; }

    // Where the writers' bytes go: the file writers use the Pak stdio
    // wrappers; the memory compiler appends to its buffer instead.
    // Put: 1 when all count bytes were written. Mark: the position a chunk
    // starts at. Patch: rewrites the 8-byte header at a marked position and
    // returns to the end.
    virtual int Put(FILE* stream, const void* bytes, int count);
    virtual long Mark(FILE* stream);
    virtual int Patch(FILE* stream, long position, const void* header);
    cScrScaner(const cScrScaner&) = delete;
    cScrScaner& operator=(const cScrScaner&) = delete;

    // Code generation and finishing over m_pRoot: cTreeNod::Compile, the
    // intermediate-code head from the root, NumberIntCod, Optimize and
    // GenerateCode into m_pCode/m_nCodeCount. 1, or 0 (logged
    // "Error(s) optimizing script ..\n" or "Error(s) generating code ..\n"
    // for those two steps; code generation reports its own errors).
    virtual int Compile();
    // Numbers the intermediate code from its head, file by file (positions
    // restart at each file's first code): the total, or -1 without file list.
    int NumberIntCod();
    // The fixed head, call and slot resolution, break and continue, jump
    // targets, per-file class maps and first codes, file-relative string and
    // class operands, external links, and the pseudo instructions unlinked.
    // 1, or 0 with the error (-26, -28, -52) reported.
    virtual int Optimize();
    // count and a new array (tracked, the caller's) of the final 8-byte
    // instructions; 0 when code is null, when there is no code or when a
    // file holds more than 65536 instructions (-48 reported).
    virtual int GenerateCode(int& count, _tScrCod** code);
    // Deletes every intermediate instruction code generation made (whether
    // or not it reached the list) and clears the head.
    virtual void ResetIntCod();

    cList<cFileInfo*>* m_pFiles = nullptr;   // owned records
    cStrTable* m_pIds = nullptr;             // the identifier table (hashed)
    cStrTable* m_pStrings = nullptr;         // the string-constant table
    char* m_szProjectName = nullptr;         // names the output while CompileProject(name) runs
    int m_nNameOutput = 1;                   // 1: name the output after the project

    cTreeNod* m_pRoot = nullptr;     // the program's top-level list (the driver's)
    cIntCod* m_pIntCod = nullptr;    // head of the whole program's intermediate code
    _tScrCod* m_pCode = nullptr;     // owned (tracked): the final instructions
    int m_nCodeCount = 0;

protected:
    // Points the compile-wide state at this compiler (tables, file list,
    // channel and include lists) for a compile that starts.
    void StartCompile();
    // One source of the project loop: parsed, linked after the root, its
    // includes queued; 0 when it failed or had a syntax error.
    int ParseOne(const char* name, class cStrHash* parsed, cStrTable* pending);
    // 1 once Init or a compile ran: the destructor then also drops the
    // compile-wide tables this compiler filled.
    int m_bOwnsCompile = 0;

public:
    // The export file ("scripter.exp", little-endian, read field by field):
    // recreates the class and inf tables, then reads the channel table, the
    // class records (cBaseClass first, as inf entry 0), the base-hook count,
    // bit 0 of every class whose base chain reaches cBaseClass, the static
    // counts and the static variables and functions (appended in that
    // order). 1, or 0 on a short read or a bad record: every count and name
    // length is checked against the bytes left before anything is
    // allocated, and a base index must be -1 or a class of the file. What
    // was appended before a failure stays until the next reset.
    virtual int ImportInf(cFile* file);
    // One class record with its variable keys, then its function keys, into
    // record; every key gets classIndex, the class's channel and the class
    // as owner. 1 or 0 (the record is then partly filled).
    virtual int ImportClass(cFile* file, cImpTree* record, int classIndex);
    // One function key (item kind 3; parameter types in the array) or one
    // variable key (item kind 8 with its values, else 4). 1 or 0.
    virtual int ImportFncKey(cFile* file, cImpTree* key);
    virtual int ImportVarKey(cFile* file, cImpTree* key);
};
