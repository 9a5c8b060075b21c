#pragma once
// cTreeNod: one node of the script compiler's syntax tree, and the
// compiler-wide tables the tree's passes share.
//
// The grammar builds one node per construct (kinds in tree_kinds.h); the
// passes (definitions, inheritance, checks, class sizes, frame offsets,
// code generation) fill the remaining fields in that order. A node heads up
// to five ordered child lists; the nodes of a list are chained through
// m_pNext/m_pPrev and the head's m_pLast names the tail.
//
// Ownership: a node owns its child lists and the definition record the
// definition pass made for it (except a forward class declaration, whose
// record the class table owns). Release deletes a node's children and the
// rest of its list; the caller deletes the node itself.
//
// The tables below and the compile state of cScrScaner are process-wide:
// one compile runs at a time, on one thread.
#include <cstdint>

#include "core/list.h"
#include "math/vector.h"
#include "script/compiler/tree_kinds.h"
#include "script/scr_scaner.h"
#include "script/script_types.h"

class cExternLink;
class cFileInfo;
class cGlDef;
class cImpTree;
class cIntCod;
class cStrHash;

// One include of the project: the included name's string index and the
// file index of the including file.
struct tScrInclude
{
    int32_t m_nString;
    int32_t m_nFile;
};

class cTreeNod
{
public:
    enum
    {
        CHILDREN = 5,
        CHILD_CHECKING = -51,   // a child list's result type while it is being checked
    };

    // An empty node of kind 0 (every field at its default).
    cTreeNod();
    // A node of kind with the flags of checkClass (ScrCheckClass), its
    // declared type, first and second index, line and up to five child
    // lists; every node of every child list gets this node as parent. The
    // file index is the current-file counter (cScrScaner::m_nCurFile).
    cTreeNod(int checkClass, int kind, int type, int index, int secondIndex, int line, cTreeNod* child1 = nullptr,
             cTreeNod* child2 = nullptr, cTreeNod* child3 = nullptr, cTreeNod* child4 = nullptr,
             cTreeNod* child5 = nullptr);
    // Deletes the definition record unless this is a forward class
    // declaration (the class table owns that one); a class record leaves
    // the class table with it. Children are Release's.
    virtual ~cTreeNod();

    cTreeNod(const cTreeNod&) = delete;
    cTreeNod& operator=(const cTreeNod&) = delete;

    // Deletes every node of every child list and every node after this one
    // in its own list (each with its children); this node stays, childless
    // and last. Works without recursion, so neither a long list nor a deep
    // tree can exhaust the stack.
    virtual void Release();
    // The text of the first index: "-1" for an int constant, the
    // string-constant text for a string constant or an include, the
    // identifier text otherwise; null when the index is -1 or outside its table.
    virtual const char* GetIdxStr();
    // The text of the second index: for parameters and declarators (kinds
    // 71, 72, 73, 82) the type name "tVect3", "tVect2", "tString", "tFloat"
    // or "tInt" (any other type logs "m_tip: %i (%c)\n" with the kind on
    // SCRIPT and gives "wrong"); otherwise the identifier text; null when the
    // index is -1 or outside the identifier table.
    virtual const char* GetBixStr();

    // Appends list b to list a (the grammar's list rules) and returns the
    // head: a, or b when a is null (b then heads a list of its own, without
    // previous and parent). A null b leaves a as it is.
    static cTreeNod* Append(cTreeNod* a, cTreeNod* b);
    // The tail of the list headed by head (head itself when its last is unset).
    static cTreeNod* Tail(cTreeNod* head);

    // The compiler-wide tables. Reset* free and recreate; Delete* free.
    // Inf table: imported native classes and globals, entry 0 cBaseClass
    // (owned entries). Class table: every script class definition by class
    // index (records made by nodes belong to their nodes; records of
    // classes only declared forward belong to the table).
    static void ResetInfTable();
    // The class table, the global-function table with its 64-bucket name
    // hash and the external-link table (owned links).
    static void ResetClassTable();
    // Every inf-table entry, the inf table and the channel table.
    static void DeleteInfTable();
    // The class table (with the records it owns), the global-function table,
    // its hash and the external-link table.
    static void DeleteClassTable();

    static cList<cImpTree*>* InfTable() { return cScrScaner::m_pInfTable; }
    static cList<cGlDef*>* ClassTable() { return cScrScaner::m_pClassTable; }

    static cList<_tChannel>* m_pChannelTable;      // channel records of the export file (growth 4)
    static cList<int32_t>* m_pChannelList;         // channel ids the project uses (growth 1)
    static cList<cGlDef*>* m_pGlFncTable;          // global script functions (not owned)
    static cStrHash* m_pGlFncHash;                 // function name to global-function index
    static cList<cExternLink*>* m_pExternLinks;    // open references to other files (owned)
    static cList<tScrInclude>* m_pIncludes;        // includes met by code generation (growth 1)
    static cList<cFileInfo*>* m_pFiles;            // the driver's file list while a compile runs (not owned)

    int32_t m_nLine;                 // only the low 16 bits are read back; -1 until set
    int32_t m_nKind;                 // NODE_*
    int32_t m_nType;                 // declared type code; 0 when none
    int32_t m_nResType;              // result type written by the check pass; 0
    int32_t m_nIdx;                  // first index: identifier, string, constant value; -1
    int32_t m_nBix;                  // second index: type, class name, base name; -1
    uint32_t m_nCheckFlags;          // checks of the check pass (from the check class)
    uint32_t m_nStmtFlags;           // STMT_*
    uint16_t m_nFlags;               // NODEF_*
    uint8_t m_cChar;                 // character constant
    float m_fConst;                  // float constant
    tVect2 m_v2Const;
    tVect3 m_v3Const;                // the null vector
    int32_t m_nReserved;             // 0
    int32_t m_aChildType[CHILDREN];  // result type of each child list's first node; -1
    cTreeNod* m_pChild[CHILDREN];    // heads of the child lists
    cTreeNod* m_pNext;
    cTreeNod* m_pPrev;
    cTreeNod* m_pParent;             // the node whose child list holds this one
    cTreeNod* m_pLast;               // on a list's head only: the tail
    int32_t m_nConv;                 // conversion code (check pass), value class (code generation)
    cIntCod* m_pCodeHead;
    cIntCod* m_pCodeTail;
    cGlDef* m_pDef;                  // the record the definition pass made for this node (owned)
    int32_t m_nFrame;                // running byte offset of local storage
    int32_t m_nLeave;                // stack words a break, continue or return drops
    int32_t m_nFile;                 // source file index
    int32_t m_nElemKind;             // ELEM_*; 1
    int32_t m_nLookup;               // index the name lookup returned; -1
    cGlDef* m_pFoundDef;             // the script definition a name resolved to
    cImpTree* m_pFoundKey;           // the imported export entry a name resolved to

private:
    void InitFields();
};
