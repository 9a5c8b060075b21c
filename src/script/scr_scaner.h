#pragma once
// cScrScaner: the script compiler's driver. The compiler is completed by
// the compiler issues; this header holds the process-wide compile state
// that the symbol records (gl_def.h, imp_tree.h) read, which the driver
// and the syntax tree's passes set while one compile runs (one compile
// runs at a time) and clear when it ends. Outside a compile every pointer
// is null and the text searches of the records find nothing.
#include "core/list.h"

class cGlDef;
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
};
