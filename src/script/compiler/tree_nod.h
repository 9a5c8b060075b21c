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
#include <cstddef>
#include <cstdint>
#include <vector>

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

    // Nodes come from one block pool (snew and sdelete use these): a
    // compile makes and frees them by the ten thousand, and a tree built
    // from a pool lies together for the passes' walks. The pool's chunks
    // are tracked memory and go back once the last node is deleted. A
    // class derived from this one needs its own pair (a larger size is an
    // engine error here).
    static void* operator new(size_t size);
    static void operator delete(void* block);
    // Nodes made and not yet deleted.
    static int LiveNodes();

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
    // hash, the external-link table (owned links) and the list of calls.
    static void ResetClassTable();
    // Every inf-table entry, the inf table and the channel table.
    static void DeleteInfTable();
    // The class table (with the records it owns), the global-function table,
    // its hash and the external-link table; the list of calls is emptied.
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
    // Every call the check pass resolved, in check order, for the wait
    // check (ScrCheckWaits); emptied with the class table, its block kept.
    static std::vector<cTreeNod*> m_calls;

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
    int32_t m_nArgConv;              // conversion of the value to the parameter it is passed to; -1 none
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

    // ---- definitions, inheritance, class sizes and frames ------------------
    // (tree_defs.cpp, tree_inherit.cpp, tree_layout.cpp, tree_hooks.cpp)

    // The definition pass over a list: GetDefRec on each node until one
    // fails; the smallest result. depth is the list's nesting depth (0 for
    // the top-level list, whose classes are first entered in the class
    // table in list order, so a class may extend one defined after it).
    static int GetDef(cTreeNod* list, int depth);
    // Makes this node's definition record (class, forward class, state,
    // function, parameter, variable, and a local scope for a variable's
    // parent that has none) and files it, then its child lists. Errors -2
    // to -11 and, for a tree nested deeper than SCR_MAX_TREE_DEPTH, -48
    // "Nesting too deep"; each is reported.
    virtual int GetDefRec(int depth);
    // Reorders child list `child`: variable declarations first, then every
    // other node, then states, each group in its former order.
    virtual void ReorderDefinitions(int child);
    // The inheritance pass over a list: each class's function and state
    // tables from its base's (a base defined later is resolved first), each
    // state's function table from its class's or base state's; -44 for a
    // circle of bases, -4 for a lost base state. The smallest result.
    static int GetInheritance(cTreeNod* list);
    virtual int GetInheritanceRec();
    // This class's or state's function table: a copy of base's table (none:
    // empty), each own function that matches an entry of it (same name and
    // parameter count, every parameter fitting) taking that position, the
    // others appended; the positions go into the functions' records.
    virtual int LocalCompare(cGlDef* base);
    // The position in this class's function table of a function this class
    // defines with function's name, parameter count and fitting parameter
    // types; -1 when none.
    virtual int FunctionInherited(cGlDef* function);
    // The size pass: class sizes (base size rounded to 4, plus 8, plus the
    // members in order) and member offsets, in sweeps until nothing new is
    // computed; -27 for each class left without a size.
    static int Sizes();
    // Bytes of a variable: 12 managed or instance, 4 reference parameter,
    // a native class type's object size, a script class type's size (-1
    // while unknown), else the type's bytes (-1 for none).
    static int GetClSize(const cGlDef* variable);
    // The offset pass: local offsets and frame sizes of functions, leave
    // counts of break, continue and return (-26, -28, -16 without the
    // construct they leave). maxFrame starts the running maximum.
    static int Offsets(cTreeNod* list, int maxFrame);
    virtual int OffsetsRec(int* maxFrame);
    // The hook table of this class or state (one entry per base hook) from
    // the functions that answer cBaseClass's function keys; 1 with flag
    // 0x40, or 0 (no table) when a hook finds no function or cBaseClass has
    // no function keys.
    virtual int InitAutoTable();
    // From this node upward: the scopes' own function lists, at the class
    // its script bases' lists, then its native base and that class's native
    // bases; same name and parameter count, every type of types fitting.
    // The position found (in the list that held it) with *def (a script
    // function) or *key (a native one), or -1.
    virtual int SearchScrFnc(const char* name, const int32_t* types, int count, cGlDef** def, cImpTree** key);

    // ---- code generation (code_gen*.cpp) ------------------------------------

    // Code generation over a whole program (the top-level list of every
    // source): every node's code, joined in list order into the list's
    // first node, then the function-entry lists and hook tables of every
    // class and state (bases first). 1, or the smallest negative result
    // (each reported through ScrError). The instructions stay on the
    // compiler's instruction pool until cScrScaner::ResetIntCod.
    static int Compile(cTreeNod* list);
    // Compiles every node of a list and joins their code in list order into
    // the list's first node; parameters are joined in front (a parameter
    // list comes out reversed); a class's members are left apart (the class
    // joins its own chains). -100 for a node left without code.
    static int CompileList(cTreeNod* list);
    // Each child list (-101 to -105 without head, -106 to -110 without
    // tail, for child 1 to 5), then this node's own code.
    virtual int CompileRec();
    // This node's code is one new instruction.
    virtual int CreateSingleOP(int group, int op, uint32_t operand);
    // Child 1's code then one instruction; test 1 or 3 requires child 1,
    // test 2 also a conversion below 3 (-30 otherwise).
    virtual int CreateOneOP(int group, int op, uint32_t operand, int test);
    // The two joining operations: child 1's code (and child 2's), then one
    // instruction.
    virtual int JoinCH1OP(int group, int op, uint32_t operand);
    virtual int JoinCH12OP(int group, int op, uint32_t operand);
    // Child n (1 to 5) must have code: 1, or -16-n reported.
    virtual int CheckCH(int n);
    int CheckCH1() { return CheckCH(1); }
    int CheckCH2() { return CheckCH(2); }
    int CheckCH12();
    int CheckCH123();
    int CheckCH1234();
    // A call's found definition or key must exist: 1, or -112 reported.
    virtual int ChechCNF();
    // The code that sets up a class-typed object variable: a native class
    // (definition flag 0x02) by nativeMember/nativeLocal, a script class
    // by scriptMember/scriptLocal between PUSHOF and POPOF.
    virtual int DefineClassObj(int nativeMember, int nativeLocal, int scriptMember, int scriptLocal);
    // A call through the object's function table: NOP, [object], ENTER,
    // [arguments], CALLT, LEAVE, POPOF into *out.
    virtual int CallScriptVTable(cIntCod** out);

    // ---- semantic checks and name resolution (tree_check*.cpp, tree_search.cpp)

    // The check pass over a list: the smallest negative result if a node
    // failed, else the first node's result type (0 for no list).
    static int Check(cTreeNod* list);
    // Checks the child lists, then this node by its check and statement
    // flags; writes its result type (or its error) and returns it.
    virtual int CheckRec();
    // Type fit of actual to expected on absolute codes: the resulting type
    // with *conversion (when given) set; -30 reported (report set) or -1.
    int CheckType(int32_t expected, int32_t actual, int symmetric, int report, int* conversion = nullptr);
    // Resolves identifier name from this node upward; 1 with *index (a
    // global or inf-table index, else -1), *def or *key; 0 when not found.
    virtual int FindLocal(int name, int* index, cGlDef** def, cImpTree** key);
    // The state name of the nearest class (its state search): 1 with
    // *state, 0 when none, -11 for a class node without record.
    virtual int FindState(int name, cGlDef** state);
    // Overload resolution of this call node (child 1 the callee) for the
    // argument types (overwritten with the conversion codes): 1 with *def
    // or *key; -36 none, -37 a missing class, -52 a broken base chain.
    virtual int SearchFnc(int name, int32_t* types, int count, cGlDef** def, cImpTree** key);
    // Whether this function definition conflicts (-15) with another of the
    // same name and exactly equal parameter types in its scope; *latent
    // set when it overrides a latent script function or native key.
    virtual int OvrCheck(int name, const int32_t* types, int count, int* latent);
    // 1 when this node, a node below it or after it in its list is a return.
    virtual int HasRet();
    // A name that resolved to a state needs an enclosing state: 1 or -39.
    virtual int ChechForState(int* out);
    // Marks the function enclosing start state-changing: 1, or -11 for a
    // function without record.
    virtual int SetStateChanging(cTreeNod* start, int* out);
    // *entry becomes its native base class (null at the root or outside).
    virtual int SearchBaseImport(cImpTree** entry);
    // The first key (definition) of the list with name, count parameters
    // and every type fitting its parameter (no symmetric rule, no report):
    // its position with *key (*def), or -1; with replace the types become
    // the conversion codes.
    virtual int Search_Fnc(cList<cImpTree*>* keys, int count, const char* name, cImpTree** key, int32_t* types,
                           int replace);
    virtual int Search_FncIdx(cList<cGlDef*>* defs, int count, int name, cGlDef** def, int32_t* types, int replace);

    // Name searches of the compile, exact and case-sensitive: a native
    // class (inf index), a native global that is not a class (inf index), a
    // script class (class index), a global script function (its index, by
    // the name hash); SearchAll: native class, script class, then global
    // function; SearchGlAll: global function, then native global. -1 when
    // none; *def or *key receive the entry.
    static int SearchImp(const char* name);
    static int SearchImpGl(const char* name);
    static int SearchGl(const char* name);
    static int SearchGlFnc(const char* name);
    static int SearchAll(const char* name, cGlDef** def, cImpTree** key);
    static int SearchGlAll(const char* name, cGlDef** def, cImpTree** key);
    // Rewrites string constant index in place: a backslash and one of
    // " ' \ a b f n r t v become that character or control code, the freed
    // tail NUL; texts under two characters stay. 1, or -52 outside the table.
    static int ReplaceSlashes(int index);

private:
    void InitFields();
};

// Deepest nesting of syntax-tree nodes the passes accept; deeper trees are
// refused by the definition pass, so no pass can exhaust the stack.
enum
{
    SCR_MAX_TREE_DEPTH = 1000,
};
