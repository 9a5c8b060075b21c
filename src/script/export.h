#pragma once
// Export tables: how native classes make their members visible to scripts.
//
// A table (cExportInf) belongs to one class and lists its member variables
// (byte offsets in the class's script view), its member functions and the
// base hooks every script object answers; static functions, static
// variables and named constants go to the two global lists of the class
// manager (cClassManager::m_stFnc, m_stVar). Each entry (cExportKey) carries
// a name, a type code (script_types.h), a channel and, for functions, the
// parameter type codes and the typed call thunk (native_call.h) the machine
// calls it through. Tables are filled by the exporters of cBaseClass
// (base_class.h) from each class's ScrExport.
//
// A class takes part through its static registration record
// (cClassReplicator, class_register.h) that the class manager keeps.
//
// Entries belong to the table or static list that holds them; a table
// belongs to its registration record once stored there; names, value
// blocks and base class names are tracked allocations.
#include <cstdint>

#include "core/list.h"

class cBaseClass;
struct tScrNative;

// One export entry.
class cExportKey
{
public:
    cExportKey();
    // Frees the name and the values, each only when present.
    virtual ~cExportKey();
    // Destroys and deletes the entry.
    virtual void Destroy();

    cExportKey(const cExportKey&) = delete;
    cExportKey& operator=(const cExportKey&) = delete;

    // A tracked block of size bytes for names and value blocks.
    static void* AllocMem(int size);
    // A new entry: type void, no name, index 0, no target, count 0, no
    // values, hook id -1, channel 0, not latent, 0 words.
    static cExportKey* GetExportKey();
    // A function entry: name (copied), latent flag, return type code, index
    // (callers pass -1; registration stores the position), then the
    // parameter type codes ending with -1. At most 15 codes are read; the
    // rest of a longer list is not. A list holding float and any other code
    // logs "WARNING Exported Function contains float and other type
    // parameters %s\n" on SCRIPT. The value block is allocated even for no
    // parameters.
    static cExportKey* ExportFnc(const char* name, int latent, int type, int index, ...);

    enum
    {
        MAX_PARAMS = 15,
    };

    uint32_t m_nType;              // variable type, or the function's return type
    char* m_szName;                // owned
    // Member variable: byte offset in the class's script view; function or
    // base hook: position in its table's function list; static function:
    // position in m_stFnc; static variable or constant: position in m_stVar.
    int m_nIndex;
    const tScrNative* m_pNative;   // functions and base hooks: the typed call thunk
    uint32_t m_nAddress;           // static variable: the arena address of its cell
    int m_nCount;                  // function: parameter codes; constant: 1; variable: 0
    int32_t* m_pValues;            // function: the parameter codes; constant: the int or the float's bits
    int m_nHookId;                 // 0 .. 9 for a base hook, -1 otherwise
    int m_nChannel;
    int m_nLatent;                 // 1: calling it may suspend the calling script
    // Function: the script words its arguments take (a vector takes 2 or 3,
    // an object reference 2); the machine pops this many, and calls no
    // function of more than 9.
    int m_nWords;
};

// Destroys every entry of list, then the list (null afterwards).
void ScrDestroyEntries(cList<cExportKey*>*& list);

// Flags of a table.
enum : uint32_t
{
    SCR_EXPORT_BASED = 1,   // the class derives from cBaseClass (set by the import of a project)
    SCR_EXPORT_ROOT = 2,    // a root class: base name "none" (set by the export pass)
};

// The export table of one class.
class cExportInf
{
public:
    cExportInf();
    // Destroys every entry of both lists, deletes the lists, frees the base name.
    virtual ~cExportInf();
    // Position of the first function (variable) whose name equals name
    // exactly (case-sensitive); -1 when there is none or the list is absent.
    virtual int SearchFnc(const char* name);
    virtual int SearchVar(const char* name);
    // Destroys and deletes the table.
    virtual void Destroy();

    // Replaces the base class name with a tracked copy of name (AllocMem).
    void SetBaseName(const char* name);

    cExportInf(const cExportInf&) = delete;
    cExportInf& operator=(const cExportInf&) = delete;

    static void* AllocMem(int size);
    // A new table with both lists created and empty, object size 0,
    // channel 0, no base name, base index -1, flags 0.
    static cExportInf* GetExportInf();

    int m_nObjSize;                     // bytes of the class's script view
    cList<cExportKey*>* m_pFunctions;   // member functions and base hooks, export order
    cList<cExportKey*>* m_pVariables;   // member variables, export order
    int m_nChannel;                     // copied into every member entry
    char* m_szBaseName;                 // the base class's script name, "none" for cBaseClass
    int m_nBaseIndex;                   // registry index of the parent record (set by the import)
    uint32_t m_nFlags;                  // SCR_EXPORT_*
    int m_nReserved;
};

// The static registration record of one script-visible class (the class's
// static m_replicator; its GetManager returns the record's address). The
// name, size and entity name are constant data; registration fills the rest
// (class_register.h).
class cClassReplicator
{
public:
    constexpr cClassReplicator(const char* className, int objSize, const char* entityName)
        : m_szClassName(className), m_nObjSize(objSize), m_szEntityName(entityName)
    {
    }

    // The record's create function's new object; null without one.
    cBaseClass* CreateObject();

    const char* m_szClassName;        // the name scripts and the export file use
    int m_nObjSize;                   // bytes of the class's script view (40 for cBaseClass)
    const char* m_szEntityName;
    int m_nClassIndex = -1;           // registry index; -1 for cBaseClass, never registered
    int m_nModuleId = 0;
    cClassReplicator* m_pParent = nullptr;
    cBaseClass* (*m_pCreate)() = nullptr;
    cExportInf* m_pExportInf = nullptr;   // owned once the export pass stores it
};
