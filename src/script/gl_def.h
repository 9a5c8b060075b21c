#pragma once
// cGlDef: the compiler's definition record of every class, state, function,
// parameter and variable, with the name searches the compiler's passes use.
//
// Names are identifier indices of the running compile's identifier table
// (cScrScaner::m_pIdTable); the text searches compare the texts found
// there and pass over members whose index is outside the table. A script
// base class index points into the class table, a native base index into
// the inf table (both published by cScrScaner while a compile runs).
//
// Ownership: the member lists do not own their definitions (the syntax
// tree's nodes do); the record owns its parameter types, its function
// table entries and its hook table (see the destructor).
#include <cstdint>

#include "core/list.h"

class cGlDef;
class cImpTree;
class cIntCod;
class cTreeNod;

// One entry of a class's or state's script function table: the function
// it holds (the inheritance pass fills the table: inherited entries first,
// an override at the position of the entry it replaces), the function's
// first instruction (entry 0 of a class is its initialiser) and two words
// the code generator leaves 0.
struct tGlFncEntry
{
    cIntCod* m_pCode;
    int32_t m_nFrame;
    int32_t m_nLink;
    cGlDef* m_pDef;
};

// One base hook of a class or state (16 bytes in the 32-bit layout): a
// script function's entry point, then its frame words (or a native
// function's key index), the native class index (-1 for a script
// function) and the file index of the script function's class (-1 otherwise).
struct tGlHookEntry
{
    cIntCod* m_pCode;
    int32_t m_nWordsOrKey;
    int32_t m_nNativeClass;
    int32_t m_nFile;
};

class cGlDef
{
public:
    cGlDef();
    // Unless cScrScaner::m_shortDelete is set: frees the parameter types and
    // deletes the three member lists (not their definitions). Always deletes
    // every function-table entry and the table. Unless the flag is set:
    // frees the hook table.
    virtual ~cGlDef();

    cGlDef(const cGlDef&) = delete;
    cGlDef& operator=(const cGlDef&) = delete;

    // Position of the first state (variable, function) with that identifier
    // index, or whose name text equals text; -1 when none or without a list.
    virtual int SearchState(int name);
    virtual int SearchState(const char* text);
    virtual int SearchVar(int name);
    virtual int SearchVar(const char* text);
    virtual int SearchFnc(int name);
    virtual int SearchFnc(const char* text);
    // 1 when the identifier resolves from this definition: a member of this
    // record (variables, then functions, then states) gives *definition; a
    // script base class continues the search there (its own name gives the
    // base itself); a native base's inf-table entry answers by its own name
    // or through its keys (*key), with *native = flag FLAG_NATIVE_BASE of
    // the record whose base it is; otherwise the enclosing scope (parent)
    // answers, a parent class by its own name too. 0 when nothing resolves.
    // The walk is bounded, so a circle of bases cannot hang it.
    virtual int FindLocal(int name, int* native, cGlDef** definition, cImpTree** key);
    // 1 with *state when a state of that name is found in this record, its
    // script bases or its enclosing scopes; else 0.
    virtual int FindState(int name, cGlDef** state);

    enum : int32_t
    {
        KIND_CLASS = 1,
        KIND_STATE = 2,
        KIND_FUNCTION = 3,
        KIND_VARIABLE = 4,
        KIND_PARAMETER = 5,
        KIND_REF_PARAMETER = 6,
        KIND_MANAGED = 7,
        KIND_SCOPE = 9,
    };
    enum : int32_t
    {
        BASE_NONE = 1,
        BASE_SCRIPT = 2,
        BASE_NATIVE = 3,
    };
    enum : uint32_t
    {
        FLAG_MANAGED = 0x01,       // the chain of bases reaches a native class derived from cBaseClass
        FLAG_NATIVE_BASE = 0x02,
        FLAG_LATENT = 0x04,
        FLAG_STATE_CHANGING = 0x08,
        FLAG_MEMBER = 0x10,
        FLAG_OTHER_FILE = 0x20,
        FLAG_HOOKS_BUILT = 0x40,
    };

    int32_t m_nName;                         // identifier index
    int32_t m_nBase;                         // base class (class or inf table) or base state; -1
    int32_t m_nKind;                         // KIND_*
    int32_t m_nSize;                         // bytes (a class's object size)
    int32_t m_nBaseKind;                     // BASE_*
    uint32_t m_nFlags;                       // FLAG_*
    int32_t m_nType;                         // type code, or a class's or state's own name index
    int32_t m_nParams;
    int32_t* m_pParTypes;                    // owned; a reference parameter's type negated
    int32_t m_nFile;                         // source file (module)
    cList<cGlDef*>* m_pStates;               // not owning; null until the first member
    cList<cGlDef*>* m_pFncs;
    cList<cGlDef*>* m_pVars;
    cList<tGlFncEntry*>* m_pFncTable;        // owned entries
    tGlHookEntry* m_pHooks;                  // owned; one per base hook
    cIntCod* m_pCode;                        // a function's first instruction holder
    cGlDef* m_pParent;                       // enclosing class, state or scope
    cGlDef* m_pOwner;                        // the record itself for states, functions, parameters, variables
    cTreeNod* m_pNode;                       // null for a forward-declared class
    int32_t m_nClass;                        // class-table position of a class
    int32_t m_nOffset;                       // variable offset, function slot or global function position
    int32_t m_nFrame;                        // a function's frame size
    int32_t m_nParentPos;                    // position in the parent's list (states)
    int32_t m_nBaseClass;                    // class-table (or, with FLAG_NATIVE_BASE, inf-table) base; -1
};
