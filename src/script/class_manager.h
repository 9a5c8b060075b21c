#pragma once
// cClassManager (global g_pClassManager): the class and instance manager of
// the script side. Shared by the whole module, in static members: the
// registry of script-visible native classes, the global export lists and
// the channel list. Per instance: the script objects and their records.
//
// Objects are addressed everywhere (by scripts, by the host, in saved
// games) by their index in the manager's object list; a freed index is
// reused, smallest first. An object is a native instance (of a registered
// native class, made by its record's create function) or a script instance
// (of a class of the loaded script program, constructed by the machine).
// Each has a record (cObjRecord, obj_record.h) that owns its execution
// state; a native instance's record owns the native object too.
//
// The registry half is what every class registration calls during static
// initialisation; registry indices are freed only when a module's classes
// are removed, and the next registration takes the smallest freed one. The
// per-frame driving, the export pass and saving complete the class.
#include <cstdint>

#include "core/class.h"
#include "core/list.h"
#include "script/script_types.h"

class cBaseClass;
class cClassReplicator;
class cEmptyHeap;
class cExportKey;
class cObjRecord;
class cStrHash;
class cVMachine;
class ScrRef;

// The registry list: registry index -> record (null for a freed index). It
// has cList's fields, but its block and the list object itself come from
// the plain process heap: classes register while the module is being
// loaded, before the tracked allocator's statistics start.
class cReplicatorList
{
public:
    cReplicatorList(int capacity, int grow);
    virtual ~cReplicatorList();
    // Appends record (growing by the step when full); its index.
    virtual int Add(cClassReplicator* record);
    // Moves the last element into the hole; the new last index.
    virtual int RemoveFast(int index);

    cReplicatorList(const cReplicatorList&) = delete;
    cReplicatorList& operator=(const cReplicatorList&) = delete;

    // A list on the plain process heap; Release gives it back.
    static cReplicatorList* Create(int capacity, int grow);
    static void Release(cReplicatorList* list);

    cClassReplicator*& operator[](int i) { return m_pData[i]; }
    int GetCount() const { return m_nLast + 1; }
    // Writes element index only when index <= the last index.
    void Set(cClassReplicator* record, int index)
    {
        if (index <= m_nLast)
            m_pData[index] = record;
    }

    int m_nLast;                  // -1 when empty
    int m_nGrow;
    int m_nMaxSize;
    cClassReplicator** m_pData;   // plain process heap
};

class cClassManager : public cClass
{
public:
    // An empty object list (capacity 128, growth 16), a free-index heap
    // (100, 20), no remap table, no machine; the registry created when absent.
    cClassManager();
    // Frees the remap table and the free-index heap, destroys every record
    // (RemoveAllObjects(1)) and the list.
    ~cClassManager() override;

    cClassManager(const cClassManager&) = delete;
    cClassManager& operator=(const cClassManager&) = delete;

    // ---- registry (static) -------------------------------------------------
    // Creates the registry (capacity 1, growth 1) when absent.
    static void InitLists();
    // Registers a class: its registry index, the smallest freed one when
    // there is one (after RemoveModuleReplicators), else appended.
    static int AddReplicator(cClassReplicator* record);
    // Unregisters every class of module: first the manager's objects of that
    // module (RemoveModuleObjects), then per class its export table, its name
    // in m_repHash and its registry entry; the index is freed for reuse. The
    // records themselves are static data.
    static void RemoveModuleReplicators(unsigned int module);
    // Destroys everything static, each pointer set to null: m_stFnc and
    // m_stVar with their entries, the base table, m_coreV, m_coreF, m_coreC,
    // m_channels, m_repHash, every registry entry's export table, the
    // registry and m_repSpace.
    static void FinalRelease();
    // Frees the three import maps (null, every count 0): the next
    // imported-names chunk binds them again. Part of FinalRelease.
    static void ForgetImports();
    // Creates m_stFnc and m_stVar (capacity 1, growth 1) when absent.
    static void InitExportLists();
    // Empties the channel list (created with capacity 4, growth 4 on first
    // use) and appends "PUBLIC" 0, "RENDER" 1, "SOUND" 2; then exports the
    // static function "GetInstance" (void; int and any object; channel 0).
    static void DefineChannels();

    // Fills the three-word object reference ref with the canonical reference
    // {address of the object's words, copy of its word 1, object index} of
    // the object at index when the class filter matches (>= 1: a script
    // instance of that script class; <= 0: an object whose resolved native
    // object has class id -filter); otherwise, and for an empty entry or
    // without a manager, with {0, -1, -1}. Exported to scripts as
    // "GetInstance".
    static void GetInstance(int index, ScrRef* ref, int classFilter);

    static cReplicatorList* m_replicators;   // registry index -> record
    static cEmptyHeap* m_repSpace;           // freed registry indices; made by the first removal
    static cStrHash* m_repHash;              // class name -> registry index (39 buckets; filled by the export pass)
    static cList<cExportKey*>* m_stFnc;      // static functions
    static cList<cExportKey*>* m_stVar;      // static variables and constants
    static cList<_tChannel>* m_channels;
    // Filled by the import of the first loaded project: per imported class,
    // static function and static variable, the registry index or list
    // position it binds to (SafeMalloc blocks).
    static int* m_coreC;
    static int* m_coreF;
    static int* m_coreV;
    static int m_nImCl, m_nImFn, m_nImVa;
    // Entries each map has room for (the counts of the chunk that sized it).
    static int m_nMapCl, m_nMapFn, m_nMapVa;
    static int m_exported;                   // 0 until the first export pass

    // ---- objects -------------------------------------------------------------
    // A new native object of the registered class at registry index (class
    // id the index, module id the record's), or a plain cBaseClass for -1;
    // null for a freed index or a record without create function. Any other
    // index logs "Class ID out of range %i\n" on SCRIPT and gives null.
    cBaseClass* CreateClass(int index);
    // Makes and inserts a record: script 0 a native instance of registry
    // index classIndex (-1: cBaseClass), whose export table must exist with
    // SCR_EXPORT_BASED; script non-zero a script instance of the machine's
    // class classIndex, which must have cScrClass::FLAG_MANAGED and fit the
    // state's memory. saved marks the object for saving. *record (when
    // record and *record are not null) is the record to use; it is destroyed
    // (and *record cleared) when no object can be made. The record, or null.
    cObjRecord* CreateManaged(int classIndex, int script, int saved, cObjRecord** record);
    // Creates an object (arguments as CreateManaged): a native object gets
    // its index as object id and its handle in memory word 0; a script
    // instance is constructed by the machine (a failed construction removes
    // it again). The object index, or -1.
    int CreateInstance(int classIndex, int script, int saved, cObjRecord** record);
    // By class name (names end at a space): a script class of the machine
    // first, else a native class filed in m_repHash; -1 for a null or empty
    // name or an unknown one.
    int CreateInstance(const char* name, int saved, cObjRecord** record);
    // Destroys the record at index and frees the index: 1 (also for an
    // empty entry, whose index is already free); 0 outside the list.
    int RemoveObject(int index);
    // Destroys every record whose (resolved) native object belongs to module
    // and frees their indices.
    void RemoveModuleObjects(unsigned int module);
    // The record at index; null for an empty entry or an index outside the list.
    cObjRecord* GetObjectA(int index) const;
    int GetObjectCount() const;
    // 1 when the object at index is a script instance whose class (or one of
    // its script bases) has that name; 0 otherwise.
    int IsBasedOn(int index, const char* name);
    // The Begin (End) hook of one object: a script instance runs the handler
    // of the hook table in force when it has one (its own state, through
    // the machine), otherwise the native object's Begin (End); nothing for
    // a null record or an object not resolved yet.
    virtual void BeginOne(cObjRecord* record);
    virtual void EndOne(cObjRecord* record);
    // Aborts what the object at index is executing (cObjRecord::ForceReturn);
    // nothing for an empty entry or an index outside the list.
    void ForceReturn(int index);
    // After a load: the new index of the object saved at index; -1 when it
    // was not saved, outside the remap table or before the first load.
    virtual int GetNewIdx(int index);

    void SetVM(cVMachine* machine) { m_pVM = machine; }
    cVMachine* GetVM() const { return m_pVM; }

    // ---- the record paths of cBaseClass -----------------------------------
    // 1 when index names a non-empty entry of the object list, with *object
    // its native object (resolved from the object's words when needed; null
    // while it is not resolved); 0 otherwise (*object untouched).
    int GetRecordObject(int index, cBaseClass** object);
    // Drops the suspended script call of the object at index (its record's
    // execution state goes back to idle); nothing for an empty entry.
    void SwitchRecordToBack(int index);

protected:
    // Runs code at address in the record's state with the argument words as
    // a frame of frameWords (the frame mark pushed as ENTER does); what
    // cVMachine::ExecuteDirect answers.
    int RunEntry(cObjRecord* record, int32_t address, int32_t frameWords, const uint32_t* args, int count);
    // Hook id of a script instance: its handler in the hook table in force,
    // or the native object's operation.
    void RunHook(cObjRecord* record, int hook);

    // Stores record at the smallest free index (or appends it); the index
    // goes into the record and into words 2 and 4 of the object's memory.
    void InsertObject(cObjRecord* record);
    // Destroys every record and clears its entry; keepIndices 0 also frees
    // the indices (so the next objects take 0, 1, 2 ... again).
    void RemoveAllObjects(int keepIndices);

    cList<cObjRecord*>* m_pObjects;   // null entries are free indices
    cEmptyHeap* m_pFree;              // free object indices
    int* m_pRemap;                    // saved index -> new index after a load (SafeMalloc)
    int m_nRemapLen;
    cVMachine* m_pVM;
    uint32_t m_args[10];              // arguments of the execute and set-value operations
    uint32_t m_nScratch;
};

extern cClassManager* g_pClassManager;
