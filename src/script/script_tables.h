#pragma once
// The in-memory form of a loaded script program: script classes with their
// variables, functions and states, and the 12-byte code-address entries of
// their virtual and hook tables. The project loader builds them, the linker
// completes their tables, the machine calls through them and the class
// manager creates instances from them.
//
// Ownership: names and base names are tracked copies (ScrStrDup), parameter
// type arrays and tables tracked arrays (snew_array), the lists and hashes
// tracked objects (snew); the owning object frees them. A state's function
// list also holds functions shared with its class (the same objects as in
// the class's list): the class destroys them, after clearing them from
// every state (cStaClass::RemoveFunction), so none is freed twice.
//
// Word 1 of every script instance's memory holds the table id
// (ScriptTableId) of the table in force: the class's own, or the table of
// the state the instance is in.
#include <cstdint>

#include "core/list.h"

class cStrHash;

// One code-address entry (12 bytes, read field by field by the loader).
struct tScrTableEntry
{
    int32_t m_nAddress;   // first instruction in the code block; negative while unresolved
    int32_t m_nFrame;     // argument words a call through the entry reserves
    int32_t m_nLink;      // negative: the external link the address comes from; >= 0: none
};
static_assert(sizeof(tScrTableEntry) == 12, "a table entry is three words");

class cVarClass
{
public:
    cVarClass() : m_szName(nullptr), m_nType(0), m_nOffset(0) {}
    // Frees the name.
    virtual ~cVarClass();

    cVarClass(const cVarClass&) = delete;
    cVarClass& operator=(const cVarClass&) = delete;

    char* m_szName;      // null for an empty name
    uint32_t m_nType;    // type code (script_types.h)
    int32_t m_nOffset;   // byte offset in an instance's memory
};

class cFncClass
{
public:
    cFncClass() : m_szName(nullptr), m_nRetType(0), m_nParams(0), m_nSlot(0), m_nArgSize(0), m_nReserved(0),
                  m_pParTypes(nullptr)
    {
    }
    // Frees the parameter types and the name.
    virtual ~cFncClass();

    cFncClass(const cFncClass&) = delete;
    cFncClass& operator=(const cFncClass&) = delete;

    char* m_szName;           // null for an empty name
    uint32_t m_nRetType;
    int32_t m_nParams;
    // Class or state function: its index in the class's virtual table;
    // global function: the code position of its first instruction.
    int32_t m_nSlot;
    int32_t m_nArgSize;       // bytes of arguments and locals (a handle's frame size)
    int32_t m_nReserved;      // read from the record, not used
    uint32_t* m_pParTypes;    // m_nParams codes; null when none
};

class cStaClass
{
public:
    cStaClass();
    // Deletes the function-name hash, every non-null function of the list
    // (after the class has cleared the shared ones, the state's own) and the
    // list, both tables and the name. A hash pointer or list element holding
    // 0x7FFFFFFF (memory written over) is not deleted: "SOMEONE IS WRITING
    // OVER SCRIPTER \n" goes to channel 0 and the field is cleared.
    virtual ~cStaClass();

    cStaClass(const cStaClass&) = delete;
    cStaClass& operator=(const cStaClass&) = delete;

    // Sets every element of the function list that is function to null; the
    // list keeps its length.
    void RemoveFunction(const cFncClass* function);

    char* m_szName;
    int32_t m_nType, m_nSlot, m_nReserved;   // as the record holds them; not read at run time
    int32_t m_nTableCount;                   // entries of m_pTable
    int32_t m_nHookCount;                    // entries of m_pHooks
    cList<cFncClass*>* m_pFunctions;         // own and shared functions; null when none
    cStrHash* m_pFncHash;                    // 4 buckets: name -> list position; null when none
    tScrTableEntry* m_pTable;                // numbered like the class's virtual table
    tScrTableEntry* m_pHooks;                // one per base hook
};

class cScrClass
{
public:
    cScrClass();
    // In this order: the variables and their list; each function (first
    // cleared from every state, then deleted) and the function list; the
    // states and their list; the virtual and hook tables; the state-name
    // hash; the name and the base name.
    virtual ~cScrClass();

    cScrClass(const cScrClass&) = delete;
    cScrClass& operator=(const cScrClass&) = delete;

    // Position of the first function (variable) whose whole name equals name
    // (exact, case-sensitive; a space does not end it); -1 when absent, for a
    // null name or without a list. The second argument is not used.
    virtual int SearchFnc(const char* name, int unused = 0);
    virtual int SearchVar(const char* name, int unused = 0);
    // The hook table in force in script state state (below 0: the class's
    // own), with its entry count in *count; null (count 0) for a state
    // outside the list.
    const tScrTableEntry* GetAtb(int state, int* count) const;

    // Bit 0 of m_nFlags: the chain of bases reaches a native class derived
    // from cBaseClass; only such classes get managed instances.
    enum : uint32_t
    {
        FLAG_MANAGED = 1,
    };

    char* m_szName;
    char* m_szBaseName;            // null without a script base
    int32_t m_nObjSize;            // bytes of instance memory
    int32_t m_nNativeBase;         // import index of the native base; -1 for none
    uint32_t m_nFlags;             // the compiler's definition flags
    int32_t m_nVarCount, m_nTableCount, m_nHookCount;
    tScrTableEntry* m_pHooks;      // hook k: the k-th base hook
    cList<cVarClass*>* m_pVars;    // null when there are none
    cList<cFncClass*>* m_pFncs;
    cList<cStaClass*>* m_pStates;
    cStrHash* m_pStateHash;        // 4 buckets: state name -> list position
    tScrTableEntry* m_pTable;      // the virtual table
    uint8_t m_nBaseKind;           // 1 no base, 2 script class, 3 native class; not read at run time
    uint8_t m_nNativeBaseFlag;     // 1: derives directly from a native class
};
