/*
 * Runs the leX scanner and parser on script text and turns the resulting tree into something a
 * test can compare. cParseState installs its two tables in cScrScaner's static members, and a
 * parse leaves its tree there too, so the compile state is global and one cParseState should be
 * alive at a time. ScrTestDump reads names back through those same statics, so a dump has to be
 * taken while the state that parsed the tree still exists. ScrTestCheckLinks uses only the nodes
 * themselves.
 */
#pragma once
// Parsing script sources in the tests and the fuzzing harness: a compile
// state of its own (identifier and string-constant tables), a parse of a
// text through the scanner's memory buffers, a compact dump of the tree,
// and a check of the tree's links.
#include <cstdio>
#include <string>
#include <vector>

#include "core/memory.h"
#include "script/compiler/scr_lexer.h"
#include "script/compiler/scr_parse.h"
#include "script/compiler/tree_nod.h"
#include "script/scr_scaner.h"
#include "script/str_table.h"

// The compile state one parse needs; everything goes when it ends.
class cParseState
{
public:
    // Points the scanner's statics at this object's tables, replacing whatever was installed.
    // Clear then also drops a tree still hanging in cScrScaner from earlier use.
    cParseState()
    {
        m_pIds = snew<cStrTable>();
        m_pIds->AddHash();
        m_pStrings = snew<cStrTable>();
        cScrScaner::m_pIdTable = m_pIds;
        cScrScaner::m_pStrTable = m_pStrings;
        cScrScaner::m_nCurFile = 0;
        Clear();
    }
    ~cParseState()
    {
        // The tree goes first, while both tables are still installed; the statics are nulled
        // before the tables are deleted, so they never point at freed tables.
        Clear();
        cScrScaner::m_pIdTable = nullptr;
        cScrScaner::m_pStrTable = nullptr;
        sdelete(m_pIds);
        sdelete(m_pStrings);
        // Flex keeps its buffer stack and start state in globals; destroying them lets the next
        // cParseState begin with a fresh scanner.
        leXlex_destroy();
    }
    // The object owns its tables through raw pointers, so a copy would delete them a second time.
    cParseState(const cParseState&) = delete;
    cParseState& operator=(const cParseState&) = delete;

    // Drops the parse result and the flags (the tables keep their names).
    void Clear()
    {
        if (cTreeNod* tree = cScrScaner::m_pParseResult)
        {
            // The static is emptied before the tree is freed, so nothing can reach a half-freed
            // tree through it and a second Clear finds nothing to do.
            cScrScaner::m_pParseResult = nullptr;
            tree->Release();
            sdelete(tree);
        }
        cScrScaner::m_nSyntaxError = 0;
        cScrScaner::m_nLine = 1;
    }

    // Parses text from a copy in memory: leXparse's result, or -1 when a
    // fatal scanner failure ended it (m_abort holds the message).
    int Parse(const std::string& text)
    {
        // The length is passed explicitly, so zero bytes inside the text reach the scanner instead
        // of ending it. Flex copies the bytes and makes the new buffer current by itself.
        return Run([&] { return leX_scan_bytes(text.data(), static_cast<int>(text.size())); });
    }

    // The same from a file buffer (reads of 8192 bytes, a growing buffer).
    int ParseFile(FILE* file)
    {
        return Run([&] {
            yy_buffer_state* buffer = leX_create_buffer(file, SCR_LEX_BUF_SIZE);
            // Unlike leX_scan_bytes, creating a buffer does not make it current, so the switch has
            // to be made here before Run starts the parser.
            leX_switch_to_buffer(buffer);
            return buffer;
        });
    }

    // The tree stays owned by the scanner's static; the pointer is good only until Clear or the
    // destructor. Null when there is no result.
    cTreeNod* Tree() const { return cScrScaner::m_pParseResult; }

    cStrTable* m_pIds;
    cStrTable* m_pStrings;
    // Written only when a parse returns -1 and not emptied by Clear or by a later parse, so read
    // it only right after a -1.
    std::string m_abort;

private:
    // Makes the buffer, parses it and deletes it, as the driver does.
    template <class MakeBuffer>
    int Run(MakeBuffer makeBuffer)
    {
        // Only the line number is reset here. The syntax error count and an earlier tree are left
        // alone, so call Clear between two parses on the same state.
        cScrScaner::m_nLine = 1;
        // Declared outside the try so that the handler can tell an abort during the parse, which
        // leaves a buffer to delete, from one while the buffer was being made, which leaves null.
        yy_buffer_state* buffer = nullptr;
        try
        {
            buffer = makeBuffer();
            const int result = leXparse();
            leX_delete_buffer(buffer);
            return result;
        }
        catch (const cScrCompileAbort& abort)
        {
            m_abort = abort.Msg();
            if (buffer)
                leX_delete_buffer(buffer);
            return -1;
        }
    }
};

// Gives the word a dump or a link error shows for a node kind. The constant kinds are shortened,
// for example NODE_INT_CONST to "INT", and a kind without a case gives "?". Changing a word
// changes the text of every dump that contains it.
inline const char* ScrTestKindName(int kind)
{
    switch (kind)
    {
    case NODE_CLASS: return "CLASS";
    case NODE_IF: return "IF";
    case NODE_STATE: return "STATE";
    case NODE_FUNCTION: return "FUNCTION";
    case NODE_ASSIGN: return "ASSIGN";
    case NODE_BREAK: return "BREAK";
    case NODE_CONTINUE: return "CONTINUE";
    case NODE_RETURN: return "RETURN";
    case NODE_DO: return "DO";
    case NODE_FOR: return "FOR";
    case NODE_SWITCH: return "SWITCH";
    case NODE_SWITCH_STR: return "SWITCH_STR";
    case NODE_CASE: return "CASE";
    case NODE_DEFAULT: return "DEFAULT";
    case NODE_TRACE: return "TRACE";
    case NODE_EMPTY: return "EMPTY";
    case NODE_WHILE: return "WHILE";
    case NODE_CALL: return "CALL";
    case NODE_ID: return "ID";
    case NODE_ID_INDEX: return "ID_INDEX";
    case NODE_MEMBER: return "MEMBER";
    case NODE_MEMBER_INDEX: return "MEMBER_INDEX";
    case NODE_DEC: return "DEC";
    case NODE_INC: return "INC";
    case NODE_ADD_ASSIGN: return "ADD_ASSIGN";
    case NODE_SUB_ASSIGN: return "SUB_ASSIGN";
    case NODE_MUL_ASSIGN: return "MUL_ASSIGN";
    case NODE_DIV_ASSIGN: return "DIV_ASSIGN";
    case NODE_MOD_ASSIGN: return "MOD_ASSIGN";
    case NODE_AND_ASSIGN: return "AND_ASSIGN";
    case NODE_XOR_ASSIGN: return "XOR_ASSIGN";
    case NODE_OR_ASSIGN: return "OR_ASSIGN";
    case NODE_SHL_ASSIGN: return "SHL_ASSIGN";
    case NODE_SHR_ASSIGN: return "SHR_ASSIGN";
    case NODE_EQ: return "EQ";
    case NODE_SIMILAR: return "SIMILAR";
    case NODE_NE: return "NE";
    case NODE_GE: return "GE";
    case NODE_LE: return "LE";
    case NODE_BIT_AND: return "BIT_AND";
    case NODE_BIT_OR: return "BIT_OR";
    case NODE_SHL: return "SHL";
    case NODE_SHR: return "SHR";
    case NODE_ADD: return "ADD";
    case NODE_MIN: return "MIN";
    case NODE_NEG: return "NEG";
    case NODE_MUL: return "MUL";
    case NODE_DIV: return "DIV";
    case NODE_MOD: return "MOD";
    case NODE_LT: return "LT";
    case NODE_GT: return "GT";
    case NODE_NOT: return "NOT";
    case NODE_AND: return "AND";
    case NODE_OR: return "OR";
    case NODE_BIT_XOR: return "BIT_XOR";
    case NODE_BIT_NOT: return "BIT_NOT";
    case NODE_COND: return "COND";
    case NODE_INT_CONST: return "INT";
    case NODE_FLOAT_CONST: return "FLOAT";
    case NODE_STRING_CONST: return "STRING";
    case NODE_CHAR_CONST: return "CHAR";
    case NODE_PARAM: return "PARAM";
    case NODE_VAR: return "VAR";
    case NODE_VAR_ARRAY: return "VAR_ARRAY";
    case NODE_CLASS_DECL: return "CLASS_DECL";
    case NODE_PROGRAM: return "PROGRAM";
    case NODE_PRIVATE: return "PRIVATE";
    case NODE_PUBLIC: return "PUBLIC";
    case NODE_INCLUDE: return "INCLUDE";
    case NODE_INVALIDATE: return "INVALIDATE";
    case NODE_BLOCK: return "BLOCK";
    case NODE_REF_PARAM: return "REF_PARAM";
    case NODE_ABS: return "ABS";
    case NODE_ATAN: return "ATAN";
    case NODE_CAPS: return "CAPS";
    case NODE_CLAMP: return "CLAMP";
    case NODE_COS: return "COS";
    case NODE_EXP: return "EXP";
    case NODE_LOG: return "LOG";
    case NODE_LEN: return "LEN";
    case NODE_LEFT: return "LEFT";
    case NODE_MID: return "MID";
    case NODE_SUB: return "SUB";
    case NODE_MAX: return "MAX";
    case NODE_RAND: return "RAND";
    case NODE_RIGHT: return "RIGHT";
    case NODE_SIN: return "SIN";
    case NODE_SQRT: return "SQRT";
    case NODE_STRIN: return "STRIN";
    case NODE_TAN: return "TAN";
    case NODE_MANAGED_VAR: return "MANAGED_VAR";
    case NODE_LATENT_FUNCTION: return "LATENT_FUNCTION";
    case NODE_SETSTATE: return "SETSTATE";
    case NODE_INSTANCE_VAR: return "INSTANCE_VAR";
    case NODE_ISVALID: return "ISVALID";
    case NODE_GETIDX: return "GETIDX";
    case NODE_SETIDX: return "SETIDX";
    case NODE_SPRINTF: return "SPRINTF";
    case NODE_SSCANF: return "SSCANF";
    case NODE_ATOI: return "ATOI";
    case NODE_ATOF: return "ATOF";
    case NODE_ALLOC: return "ALLOC";
    case NODE_SETTARGET: return "SETTARGET";
    case NODE_BREAKPOINT: return "BREAKPOINT";
    default: return "?";
    }
}

// Short names of the type codes a parse writes; the class name for an
// identifier index; the number otherwise.
inline std::string ScrTestTypeName(int type)
{
    // The fixed codes are tried first, so a number that matches one of them is never looked up as
    // an identifier.
    switch (type)
    {
    case SCR_CTYPE_INT: return "int";
    case SCR_CTYPE_FLOAT: return "float";
    case SCR_CTYPE_BOOL: return "bool";
    case SCR_CTYPE_STRING: return "string";
    case SCR_CTYPE_VECT2: return "v2";
    case SCR_CTYPE_VECT3: return "v3";
    case SCR_CTYPE_VOID: return "void";
    case SCR_CTYPE_CLASS_TYPED: return "cls";
    case SCR_CTYPE_NAME: return "name";
    case SCR_CTYPE_MEMBER: return "member";
    case SCR_CTYPE_COND: return "cond";
    case SCR_CTYPE_OP: return "op";
    case SCR_CTYPE_CALL: return "call";
    case SCR_CTYPE_CASE: return "case";
    case SCR_CTYPE_STATEMENT: return "stmt";
    case SCR_CTYPE_DECL: return "decl";
    case SCR_CTYPE_CLASS: return "class";
    case SCR_CTYPE_LABEL: return "label";
    case SCR_CTYPE_FUNCTION: return "fn";
    case SCR_CTYPE_CHAR: return "char";
    default: break;
    }
    // Uses the table installed at the time of the call. With no table, or no name for the number,
    // the plain number is returned.
    if (const char* name = cScrScaner::m_pIdTable ? cScrScaner::m_pIdTable->GetName(type) : nullptr)
        return name;
    return std::to_string(type);
}

// One line per node: KIND@line, the first index (name, text or value),
// ":" and the second index, t= the declared type, c= and s= the check and
// statement flags when set; children below, indented, with their list number.
inline void ScrTestDump(const cTreeNod* list, int depth, int slot, std::string& out)
{
    for (const cTreeNod* node = list; node; node = node->m_pNext)
    {
        out.append(static_cast<size_t>(depth) * 2, ' ');
        if (slot)
            out += std::to_string(slot) + ":";
        out += ScrTestKindName(node->m_nKind);
        out += "@" + std::to_string(node->m_nLine);
        char text[64];
        switch (node->m_nKind)
        {
        // For this kind m_nIdx is the value itself, not a table index, so it is printed directly,
        // zero and negative values included.
        case NODE_INT_CONST: out += " " + std::to_string(node->m_nIdx); break;
        case NODE_FLOAT_CONST:
            // %g keeps six significant digits: 1.5e3 prints as 1500, and constants that differ
            // only beyond the sixth digit look the same.
            snprintf(text, sizeof(text), " %g", static_cast<double>(node->m_fConst));
            out += text;
            break;
        // Printed as a number, so the letter c appears as '99' and unprintable characters stay
        // readable.
        case NODE_CHAR_CONST: out += " '" + std::to_string(node->m_cChar) + "'"; break;
        case NODE_STRING_CONST:
        case NODE_INCLUDE:
        {
            // These two kinds index the string-constant table, while the default case below reads
            // the identifier table; the same index means different text in each.
            const char* s = cScrScaner::m_pStrTable ? cScrScaner::m_pStrTable->GetName(node->m_nIdx) : nullptr;
            out += std::string(" \"") + (s ? s : "?") + "\"";
            break;
        }
        default:
            // A negative index means the node has no name, and nothing is printed.
            if (node->m_nIdx >= 0)
            {
                const char* s = cScrScaner::m_pIdTable ? cScrScaner::m_pIdTable->GetName(node->m_nIdx) : nullptr;
                out += std::string(" ") + (s ? s : "?");
            }
        }
        // The empty value is -1 here but 0 for the type and flags below, so a second index of 0 is
        // printed.
        if (node->m_nBix != -1)
            out += " :" + ScrTestTypeName(node->m_nBix);
        if (node->m_nType)
            out += " t=" + ScrTestTypeName(node->m_nType);
        if (node->m_nCheckFlags)
        {
            snprintf(text, sizeof(text), " c=%x", node->m_nCheckFlags);
            out += text;
        }
        if (node->m_nStmtFlags)
            out += " s=" + std::to_string(node->m_nStmtFlags);
        out += "\n";
        // An empty child list prints nothing but keeps its number: with only the first and third
        // filled, the lines carry "1:" and "3:".
        for (int i = 0; i < cTreeNod::CHILDREN; ++i)
            ScrTestDump(node->m_pChild[i], depth + 1, i + 1, out);
    }
}

// Dumps a whole tree: slot 0 leaves the top-level nodes without a list number, and a null list
// gives an empty string.
inline std::string ScrTestDump(const cTreeNod* list)
{
    std::string out;
    ScrTestDump(list, 0, 0, out);
    return out;
}

// "" when every list below list is linked consistently (next and previous
// agree, a head's last is its tail, children name their parent); else
// what is wrong. Explicit stack: trees may be thousands of levels deep.
inline std::string ScrTestCheckLinks(const cTreeNod* root)
{
    struct tItem
    {
        // The first node of one list still to be checked, with the node whose child list it is;
        // the parent is null for the top-level list, which skips the parent check.
        const cTreeNod* head;
        const cTreeNod* parent;
    };
    std::vector<tItem> todo{{root, nullptr}};
    while (!todo.empty())
    {
        // Taken by value, since the entry is popped at once and the pushes below may move the
        // vector's storage.
        tItem item = todo.back();
        todo.pop_back();
        const cTreeNod* prev = nullptr;
        const cTreeNod* node = item.head;
        for (; node; prev = node, node = node->m_pNext)
        {
            // A list's first node is exempt, so what its m_pPrev holds is not checked.
            if (node->m_pPrev != prev && node != item.head)
                return std::string("previous link broken at ") + ScrTestKindName(node->m_nKind);
            if (item.parent && node->m_pParent != item.parent)
                return std::string("parent link broken at ") + ScrTestKindName(node->m_nKind);
            for (int i = 0; i < cTreeNod::CHILDREN; ++i)
                if (node->m_pChild[i])
                    todo.push_back({node->m_pChild[i], node});
        }
        // After the walk prev is the list's final node: for A, B, C it is C, and A's m_pLast must
        // be C. A list of one node is not held to this.
        if (item.head && item.head->m_pNext && item.head->m_pLast != prev)
            return std::string("last link broken at ") + ScrTestKindName(item.head->m_nKind);
    }
    // Reached only when every list has passed; otherwise the first mismatch found is returned.
    // Lists are taken last in, first out, so that need not be the first one in source order.
    return "";
}
