// Syntax-tree nodes, their lists and texts, the intermediate instruction,
// the compiler-wide tables and the diagnostics.
#include <string>

#include "core/memory.h"
#include "script/compiler/int_cod.h"
#include "script/compiler/scr_error.h"
#include "script/compiler/tree_nod.h"
#include "script/extern_link.h"
#include "script/file_info.h"
#include "script/gl_def.h"
#include "script/imp_tree.h"
#include "script/str_hash.h"
#include "script_parse_fixture.h"
#include "test_script_support.h"

namespace {

// The fixture builds trees by hand, without the parser, so each test knows exactly which links,
// indexes and flags a node was given.
class ScriptTree : public cParseTest
{
protected:
    cTreeNod* Node(int kind, int index = -1, int secondIndex = -1, cTreeNod* child = nullptr)
    {
        return snew<cTreeNod>(0, kind, 0, index, secondIndex, 1, child);
    }
    static void Free(cTreeNod* list)
    {
        // Release frees what hangs on the head but not the head itself, so the head needs its own
        // sdelete afterwards. In the other order Release would run on freed memory.
        list->Release();
        sdelete(list);
    }
};

}   // namespace

TEST_F(ScriptTree, ConstructionTakesTheCheckClassAndAdoptsChildren)
{
    // The current file has to be set before the nodes are made, because a node copies it into
    // m_nFile while it is constructed.
    cScrScaner::m_nCurFile = 2;
    cTreeNod* a = Node(NODE_ID);
    cTreeNod* b = cTreeNod::Append(Node(NODE_INT_CONST), Node(NODE_INT_CONST));
    // Check class 40 supplies the two flag words tested below, while -1 leaves both indexes unset
    // and 7 is the line. The child b is the head of a two-node list, so adopting it has to reach
    // its sibling too.
    cTreeNod* set = snew<cTreeNod>(40, NODE_SETIDX, SCR_CTYPE_STATEMENT, -1, -1, 7, a, b);
    EXPECT_EQ(set->m_nCheckFlags, 0x4800000u);
    EXPECT_EQ(set->m_nStmtFlags, static_cast<uint32_t>(STMT_NEEDS_BASE));
    EXPECT_EQ(set->m_nLine, 7);
    EXPECT_EQ(set->m_nFile, 2);
    EXPECT_EQ(a->m_pParent, set);
    EXPECT_EQ(b->m_pParent, set);
    EXPECT_EQ(b->m_pNext->m_pParent, set);   // every node of a child list
    for (int i = 0; i < cTreeNod::CHILDREN; ++i)
        EXPECT_EQ(set->m_aChildType[i], -1);
    EXPECT_EQ(set->m_nElemKind, 1);
    EXPECT_EQ(set->m_nLookup, -1);
    EXPECT_EQ(set->m_v3Const.x, 0.0f);

    // Check classes outside the table give no flags; 6 and 8 exist unused.
    struct tCase
    {
        int checkClass;
        uint32_t check;
        uint32_t stmt;
    };
    // The rows -1 and 44 lie just outside the table at either end and must give zeros rather than
    // a read out of bounds. Class 43 is the last one with an entry.
    const tCase classes[] = {{-1, 0, 0}, {6, 0x8, 0}, {8, 0x30, 0}, {38, 0x80000000u, 0}, {41, 0x2000000, 2},
                             {43, 0x20000, 8}, {44, 0, 0}};
    for (const tCase& c : classes)
    {
        EXPECT_EQ(ScrCheckClass(c.checkClass).m_nCheck, c.check) << c.checkClass;
        EXPECT_EQ(ScrCheckClass(c.checkClass).m_nStmt, c.stmt) << c.checkClass;
    }

    // A node made without arguments has -1 for line and index, so it can't be mistaken for one
    // that refers to entry 0 of a table.
    cTreeNod empty;
    EXPECT_EQ(empty.m_nKind, 0);
    EXPECT_EQ(empty.m_nLine, -1);
    EXPECT_EQ(empty.m_nIdx, -1);
    // Freeing the parent frees a and the list b with it. A separate Free for either would release
    // them twice.
    Free(set);
}

TEST_F(ScriptTree, AppendingKeepsTheLinks)
{
    cTreeNod* a = Node(NODE_ID, 1);
    // The inner call joins 1 and 2 and returns the head, which the outer call extends with 3.
    // Append returns the head and not the new node, so calls can be nested like this.
    cTreeNod* list = cTreeNod::Append(cTreeNod::Append(a, Node(NODE_ID, 2)), Node(NODE_ID, 3));
    ASSERT_EQ(list, a);
    cTreeNod* one = Node(NODE_ID, 4);
    EXPECT_EQ(cTreeNod::Append(list, one), a);
    // The counter serves as expected index and as node count: it starts at 1, goes up once for
    // each of the four nodes and so ends at 5.
    int expected = 1;
    const cTreeNod* prev = nullptr;
    for (const cTreeNod* n = a; n; prev = n, n = n->m_pNext, ++expected)
    {
        EXPECT_EQ(n->m_nIdx, expected);
        EXPECT_EQ(n->m_pPrev, prev);
    }
    EXPECT_EQ(expected, 5);
    // The head keeps the list's end in m_pLast, which must move with each append. Tail has to
    // arrive at the same node.
    EXPECT_EQ(a->m_pLast, one);
    EXPECT_EQ(cTreeNod::Tail(a), one);

    // A list appended whole keeps its own tail as the new tail.
    cTreeNod* two = cTreeNod::Append(Node(NODE_ID, 5), Node(NODE_ID, 6));
    // Here two is node 5 and its successor is node 6. The head's m_pLast must become node 6;
    // stopping at node 5 would make the next append cut node 6 off.
    cTreeNod::Append(a, two);
    EXPECT_EQ(a->m_pLast, two->m_pNext);
    EXPECT_EQ(two->m_pPrev, one);

    // An empty list takes the appended one as it is; null appends nothing.
    cTreeNod* lone = Node(NODE_ID, 7);
    // A stale back link is planted on purpose: appending to a null list must clear it and make the
    // node its own tail, or lone would still point into the list of a.
    lone->m_pPrev = a;
    EXPECT_EQ(cTreeNod::Append(nullptr, lone), lone);
    EXPECT_EQ(lone->m_pPrev, nullptr);
    EXPECT_EQ(lone->m_pLast, lone);
    EXPECT_EQ(cTreeNod::Append(lone, nullptr), lone);
    EXPECT_EQ(cTreeNod::Append(nullptr, nullptr), nullptr);
    Free(a);
    // No append joined lone to the list of a, so it is freed separately.
    Free(lone);
}

// One Release has to cope with both shapes at once. A version that called itself per sibling or
// per child would need about 100000 stack frames here and could overflow the stack.
TEST_F(ScriptTree, ReleaseFreesLongListsAndDeepTreesWithoutRecursion)
{
    cTrackMemory memory;
    cTreeNod* head = Node(NODE_PROGRAM);
    cTreeNod* tail = head;
    for (int i = 0; i < 100000; ++i)   // a long list
    {
        cTreeNod* n = Node(NODE_ID);
        // The links are written directly instead of through Append, so this loop leaves the head's
        // m_pLast as it was. Release therefore can't depend on that field to find the end of this
        // list.
        tail->m_pNext = n;
        n->m_pPrev = tail;
        tail = n;
    }
    // Each pass wraps the tree so far as the child of a new block, which ends as 100000 blocks
    // above one identifier. Hung on the tail, it is reached by the same Release as the list.
    cTreeNod* deep = Node(NODE_ID);
    for (int i = 0; i < 100000; ++i)   // a deep chain of children
        deep = Node(NODE_BLOCK, -1, -1, deep);
    tail->m_pNext = deep;
    head->Release();
    // The cleared link shows that the head is left as a valid node without successors, which can
    // then be deleted alone.
    EXPECT_EQ(head->m_pNext, nullptr);
    sdelete(head);
    // Nothing may remain of the 200002 nodes: the head, 100000 in the list, 100000 blocks and the
    // innermost identifier.
    EXPECT_EQ(memory.Live(), 0);
}

TEST_F(ScriptTree, IndexTexts)
{
    const int foo = cScrScaner::m_pIdTable->Add("foo");
    const int text = cScrScaner::m_pStrTable->Add("some text");
    struct tCase
    {
        int kind;
        int index;
        const char* expected;
    };
    // The kind chooses the table in which the index is looked up: identifiers in one, string
    // constants and includes in the other. An index of -1 or past the end gives null. The integer
    // constant gives "-1" although its index is 5, so its text does not come from the index.
    const tCase cases[] = {
        {NODE_ID, foo, "foo"},
        {NODE_ID, -1, nullptr},
        {NODE_ID, 99, nullptr},
        {NODE_INT_CONST, 5, "-1"},
        {NODE_STRING_CONST, text, "some text"},
        {NODE_INCLUDE, text, "some text"},
        {NODE_STRING_CONST, 7, nullptr},
    };
    for (const tCase& c : cases)
    {
        cTreeNod* n = Node(c.kind, c.index);
        const char* got = n->GetIdxStr();
        if (c.expected)
            EXPECT_STREQ(got, c.expected) << c.kind;
        else
            EXPECT_EQ(got, nullptr) << c.kind;
        Free(n);
    }

    struct tBix
    {
        int kind;
        int secondIndex;
        const char* expected;
    };
    // The second index has two meanings. For parameters and variables it is a type code, turned
    // into a type name; for functions and classes it is an identifier index, so 42 is past the
    // table and gives null.
    const tBix bixes[] = {
        {NODE_PARAM, SCR_CTYPE_VECT3, "tVect3"},   {NODE_VAR, SCR_CTYPE_VECT2, "tVect2"},
        {NODE_VAR_ARRAY, SCR_CTYPE_STRING, "tString"}, {NODE_REF_PARAM, SCR_CTYPE_FLOAT, "tFloat"},
        {NODE_PARAM, SCR_CTYPE_INT, "tInt"},       {NODE_PARAM, -1, nullptr},
        {NODE_FUNCTION, foo, "foo"},               {NODE_CLASS, 42, nullptr},
    };
    for (const tBix& c : bixes)
    {
        cTreeNod* n = Node(c.kind, -1, c.secondIndex);
        const char* got = n->GetBixStr();
        if (c.expected)
            EXPECT_STREQ(got, c.expected) << c.kind;
        else
            EXPECT_EQ(got, nullptr) << c.kind;
        Free(n);
    }
    // Lookups that fail with null stay quiet. The empty log is also what lets the check below
    // compare the whole text.
    EXPECT_EQ(LogText(), "");

    // Any other type of a parameter is "wrong", with the kind logged.
    cTreeNod* flag = Node(NODE_PARAM, -1, SCR_CTYPE_BOOL);
    EXPECT_STREQ(flag->GetBixStr(), "wrong");
    EXPECT_EQ(LogText(), "[SCRIPT  ] m_tip: 71 (G)\n");
    Free(flag);
}

TEST_F(ScriptTree, TablesAndTheirOwnership)
{
    cTrackMemory memory;
    // Reset leaves an empty table in place, whereas the Delete calls at the end leave null
    // pointers. The Add calls below need the tables that Reset provides.
    cTreeNod::ResetInfTable();
    cTreeNod::ResetClassTable();
    ASSERT_NE(cTreeNod::InfTable(), nullptr);
    ASSERT_NE(cTreeNod::ClassTable(), nullptr);
    // Both names lead to one shared table, so a change made through either class is seen by the
    // other.
    EXPECT_EQ(cTreeNod::ClassTable(), cScrScaner::m_pClassTable);
    EXPECT_EQ(cTreeNod::m_pGlFncHash->GetDim(), 64);
    cImpTree* base = snew<cImpTree>();
    // Add takes the address of the pointer and stores the pointer itself. From here the table owns
    // the object, and the test never deletes it.
    cTreeNod::InfTable()->Add(&base);
    cExternLink* link = snew<cExternLink>();
    cTreeNod::m_pExternLinks->Add(&link);
    cTreeNod::m_pChannelTable = snew<cList<_tChannel>>(4, 4);

    // A class made by a node, and one only declared forward.
    cTreeNod* classNode = Node(NODE_CLASS);
    cGlDef* defined = snew<cGlDef>();
    defined->m_nKind = cGlDef::KIND_CLASS;
    defined->m_pNode = classNode;
    // The record keeps its own position, 0 here and 1 for the forward one. Node and record also
    // point at each other, which is how deleting the node can find the slot to clear.
    defined->m_nClass = cTreeNod::ClassTable()->Add(&defined);
    classNode->m_pDef = defined;
    cTreeNod* forward = Node(NODE_CLASS_DECL);
    // This node differs from the one above in its kind and in this flag, and its record must
    // survive it. The flag is set before the delete, which is when ownership is decided.
    forward->m_nFlags |= NODEF_FORWARD;
    cGlDef* declared = snew<cGlDef>();
    declared->m_nKind = cGlDef::KIND_CLASS;
    declared->m_nClass = cTreeNod::ClassTable()->Add(&declared);
    forward->m_pDef = declared;

    // Deleting the forward declaration leaves its record to the table;
    // deleting the class node takes its record out of the table.
    sdelete(forward);
    EXPECT_EQ((*cTreeNod::ClassTable())[1], declared);
    EXPECT_EQ(declared->m_nKind, cGlDef::KIND_CLASS);
    sdelete(classNode);
    // The slot becomes null and the table does not close up. Otherwise the forward record would
    // slide from 1 to 0 and its stored m_nClass would be wrong.
    EXPECT_EQ((*cTreeNod::ClassTable())[0], nullptr);

    // Both nodes are gone by now, so none is left holding a pointer to a record that this call
    // frees.
    cTreeNod::ResetClassTable();   // frees the forward record and the link
    EXPECT_EQ(cTreeNod::ClassTable()->GetCount(), 0);
    EXPECT_EQ(cTreeNod::m_pExternLinks->GetCount(), 0);
    cTreeNod::ResetInfTable();
    EXPECT_EQ(cTreeNod::InfTable()->GetCount(), 0);
    cTreeNod::DeleteClassTable();
    cTreeNod::DeleteInfTable();
    EXPECT_EQ(cScrScaner::m_pInfTable, nullptr);
    EXPECT_EQ(cScrScaner::m_pClassTable, nullptr);
    EXPECT_EQ(cTreeNod::m_pGlFncTable, nullptr);
    EXPECT_EQ(cTreeNod::m_pChannelTable, nullptr);
    EXPECT_EQ(memory.Live(), 0);
}

TEST_F(ScriptTree, IntermediateInstructionsAndTypeSizes)
{
    cIntCod* target = cIntCod::New(0, 50, 0);
    // The last argument becomes m_pTarget. File and number are not passed, so they start as -1 and
    // 0.
    cIntCod* jump = cIntCod::New(2, 7, 0xFFFFFFFFu, nullptr, target);
    EXPECT_EQ(jump->m_nGroup, 2);
    EXPECT_EQ(jump->m_nOp, 7);
    EXPECT_EQ(jump->m_nOperand, 0xFFFFFFFFu);
    EXPECT_EQ(jump->m_pTarget, target);
    EXPECT_EQ(jump->m_pDef, nullptr);
    EXPECT_EQ(jump->m_nFile, -1);
    EXPECT_EQ(jump->m_nNumber, 0);
    sdelete(jump);
    // A jump only refers to its target. Deleting the jump leaves the target alive, and it is
    // deleted here by its owner.
    sdelete(target);

    struct tCase
    {
        int32_t type;
        int bytes, words, valueClass;
    };
    // Stack words are not simply bytes divided by four: a three-part vector has 12 bytes and 3
    // words, but a char of 1 byte still takes a whole word, and void reports 4 bytes with 0 words.
    // A type without a size, such as 5, gives -1 for both.
    const tCase cases[] = {
        {SCR_CTYPE_BOOL, 4, 1, 0},    {SCR_CTYPE_INT, 4, 1, 0},     {SCR_CTYPE_FLOAT, 4, 1, 1},
        {SCR_CTYPE_STRING, 4, 1, 4},  {SCR_CTYPE_VOID, 4, 0, 0},    {SCR_CTYPE_VECT2, 8, 2, 7},
        {SCR_CTYPE_VECT3, 12, 3, 8},  {SCR_CTYPE_CHAR, 1, 1, 0},    {SCR_CTYPE_INTEGRAL, 2, 1, 0},
        {SCR_CTYPE_OBJECT, -1, -1, 0}, {5, -1, -1, 0},
    };
    for (const tCase& c : cases)
    {
        EXPECT_EQ(ScrTypeBytes(c.type), c.bytes) << std::hex << c.type;
        EXPECT_EQ(ScrTypeStackWords(c.type), c.words) << std::hex << c.type;
        EXPECT_EQ(ScrValueClass(c.type), c.valueClass) << std::hex << c.type;
    }
    EXPECT_STREQ(ScrDefKindName(cGlDef::KIND_VARIABLE), "VARIABILE");
    EXPECT_STREQ(ScrDefKindName(cGlDef::KIND_REF_PARAMETER), "CLASS PAR");
    EXPECT_STREQ(ScrDefKindName(cGlDef::KIND_MANAGED), "VAR. MNG.");
    EXPECT_STREQ(ScrDefKindName(cGlDef::KIND_SCOPE), "UNKNOWN");
}

TEST_F(ScriptTree, Diagnostics)
{
    const int foo = cScrScaner::m_pIdTable->Add("foo");
    cList<cFileInfo*> files(2, 1);
    cFileInfo* player = snew<cFileInfo>();
    player->m_szName = sstrdup("player");
    files.Add(&player);
    cFileInfo* x = snew<cFileInfo>();
    // The name of 300 characters is longer than a report accepts. The expected text keeps 253 of
    // them and adds ".scr", 257 characters in all.
    x->m_szName = sstrdup(std::string(300, 'x').c_str());
    files.Add(&x);

    struct tCase
    {
        cList<cFileInfo*>* files;
        int file, code;
        const char* message;
        int line, identifier;
        const char* source;
        int sourceLine;
        std::string logged;   // after the channel label; "" for nothing
    };
    const std::string longName = std::string(253, 'x') + ".scr";
    // The order of the rows matters. The first one passes the file table, and later rows with a
    // null table still print "player.scr", because ScrError remembers the last table it was given.
    // The code decides whether the report is an error, an internal error, a warning or silent.
    const tCase cases[] = {
        {&files, 0, -10, "", 12, foo, nullptr, -1, "player.scr : LINE 12:  ERROR: foo ID not found \n"},
        {nullptr, -1, -10, "bar", 3, -1, nullptr, -1, " : LINE 3:  ERROR: bar ID not found \n"},   // no file text
        {nullptr, 0, -7, "v", 4, -1, nullptr, -1, "player.scr : LINE 4:  ERROR: v Variabile allready defined ! "
                                                  "(definition ignored) \n"},
        {nullptr, 2, -30, "", 5, -1, nullptr, -1, " : LINE 5:  ERROR:  Uncompatibile types \n"},   // past the table
        {nullptr, 1, -44, "S", 6, -1, nullptr, -1, longName + " : LINE 6:  ERROR: S Ciclic inheritance found \n"},
        {nullptr, -1, -95, "w", 1, -1, nullptr, -1, " : LINE 1:  WARNING : w \n"},
        {nullptr, -1, -60, "i", 1, -1, nullptr, -1, " : LINE 1:  INTERNAL ERROR : i \n"},
        {nullptr, -1, -51, "", 2, -1, nullptr, -1, " : LINE 2:  INTERNAL ERROR :  Undefined child \n"},
        {nullptr, -1, -112, "", 2, -1, nullptr, -1, " : LINE 2:  INTERNAL ERROR :  Call information not found \n"},
        {nullptr, -1, -17, "", 2, -1, nullptr, -1, " : LINE 2:  ERROR:  Child 1 ot found \n"},
        {nullptr, -1, -43, "", 2, -1, nullptr, -1,
         " : LINE 2:  ERROR:  State channging functions can be called only for managed objects \n"},
        {nullptr, -1, -90, "gone", 9, -1, nullptr, -1, ""},   // silent
        {nullptr, -1, -10, "kept", 1, 99, nullptr, -1, " : LINE 1:  ERROR: kept ID not found \n"},
        {nullptr, 0, -46, "Arrays are not supported", 7, -1, nullptr, -1,
         "player.scr : LINE 7:  ERROR: Arrays are not supported \n"},
        {nullptr, -1, -52, "", 8, -1, "opt.cpp", 120, " : LINE 8:  INTERNAL ERROR :  General error File: opt.cpp On "
                                                      "Line: 120\n"},
        {nullptr, -1, -10, nullptr, 1, -1, nullptr, -1, " : LINE 1:  ERROR:  ID not found \n"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.code);
        // The log grows over the whole test, so its length is noted first and only the text added
        // by this call is compared.
        const size_t logged = LogText().size();
        // The code comes back unchanged even for the silent row, so a caller can report and return
        // in one statement.
        EXPECT_EQ(ScrError(c.files, c.file, c.code, c.message, c.line, c.identifier, c.source, c.sourceLine), c.code);
        EXPECT_EQ(LogText().substr(logged), c.logged.empty() ? "" : "[SCRIPT  ] " + c.logged);
    }

    // The owner forgets its table before freeing it: a later report without a
    // table names no file rather than reading the freed records.
    ScrErrorForgetFiles(&files);
    for (int i = 0; i < files.GetCount(); ++i)
        sdelete(files[i]);
    const size_t logged = LogText().size();
    ScrError(nullptr, 0, -10, "late", 2, -1, nullptr, -1);
    EXPECT_EQ(LogText().substr(logged), "[SCRIPT  ]  : LINE 2:  ERROR: late ID not found \n");
}
