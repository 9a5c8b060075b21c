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
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/class.h"
#include "core/list.h"
#include "script/scr_word.h"
#include "script/script_types.h"

class cBaseClass;
class cByteStream;
class cClassReplicator;
class cExportInf;
class cFncHandle;
class cEmptyHeap;
class cExportKey;
class cObjRecord;
class cState;
class cStrHash;
class cVMachine;
struct tScrLoadedStrings;
class ScrRef;
struct tVarHandle;
struct _tSaveClass;

enum : uint32_t
{
    // Set in every code stamp (cClassManager::CodeStamp) and in no table
    // id: word 1 of a saved script instance's memory holds one or the
    // other.
    SCR_CODE_STAMP_MARK = 0x80000000u,
};
// The memory word of a saved script instance that holds its stamp.
constexpr int SCR_CODE_STAMP_WORD = 1;

// What saves and loads work out from the program loaded
// (cVMachine::GetProgramId) and keep while it stays loaded: every function
// start with its frame words, sorted; the positions a function's code can
// end at, sorted; each class's code stamp once asked for (0 until then);
// the hash of each string constant's text once a waiting frame held it
// (constant address -> hash), so a save whose words all name one long
// constant hashes its text once, not once a word.
struct tScrCodeStamps
{
    uint64_t program = 0;
    std::vector<std::pair<int32_t, int32_t>> starts;
    std::vector<int32_t> ends;
    std::vector<uint32_t> stamps;
    std::unordered_map<uint32_t, uint32_t> texts;
};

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
    // The native part of a script object embedded in a frame (a local),
    // which a saved game brings back without the constructor that made it:
    // a new object of the native class that the script class named by
    // tableWord (the object's word 1, a table id) derives from. Null when
    // the word names no loaded class or the class no native base.
    cBaseClass* CreateEmbeddedNative(uint32_t tableWord);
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
    // The record at index; null for an empty entry or an index outside the
    // list. Inline: every call into another object's state looks it up.
    cObjRecord* GetObjectA(int index) const
    {
        return m_pObjects && static_cast<unsigned>(index) < static_cast<unsigned>(m_pObjects->GetCount())
                   ? (*m_pObjects)[index]
                   : nullptr;
    }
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

    // ---- per-frame driving (class_manager_driving.cpp) ----------------------
    // Every object in ascending index (the list length taken once):
    // CoreUpdate(dt) on its native object; an object in a latent wait whose
    // wait is not over is skipped; one whose wait just ended resumes its
    // suspended script and gets no Update this frame (a wait the host or a
    // latent static started, with no suspended script, resumes nothing;
    // the suspended registers are taken once, so none is resumed twice);
    // every other object
    // gets the Update of the hook table in force (script instances) or the
    // native Update(dt). A script instance whose native object is not
    // resolved (no base pointer) ends the pass. Allocates nothing.
    virtual void UpdateAll(float dt);
    // Draw of every object (script handler or native Draw); waiting objects
    // are drawn too; nothing advances.
    virtual void DrawAll();
    // The same for one object; an index outside the list or an empty entry
    // does nothing.
    virtual void UpdateOne(int index, float dt);
    virtual void DrawOne(int index);

    // ---- hooks, calls and values ---------------------------------------------
    // Base hook hook (0 .. cBaseClass::m_maxID) to every object with the
    // argument words (at most 10; the hook's parameter count of them is
    // used): a script handler of the hook table in force, else the native
    // hook through its thunk. Anything out of range does nothing.
    template <class... A>
    void ExecuteAll(int hook, A... args)
    {
        const ScrWord words[sizeof...(A) + 1] = {ScrWord(args)..., ScrWord(0)};
        ExecuteAllWords(hook, words, static_cast<int>(sizeof...(A)));
    }
    virtual void ExecuteAllWords(int hook, const ScrWord* args, int count);
    // The same for the object at index.
    template <class... A>
    void ExecuteOne(int index, int hook, A... args)
    {
        const ScrWord words[sizeof...(A) + 1] = {ScrWord(args)..., ScrWord(0)};
        ExecuteOneWords(index, hook, words, static_cast<int>(sizeof...(A)));
    }
    virtual void ExecuteOneWords(int index, int hook, const ScrWord* args, int count);
    // Calls the function of handle on the object at index: the override of
    // the object's current script state when the state defines one, else
    // the handle's script code or native member function. A script result
    // goes to the machine's return words. Nothing for a null handle, an
    // index outside the list, an empty entry or more than 10 words.
    template <class... A>
    void ExecuteByClass(cFncHandle* handle, int index, A... args)
    {
        const ScrWord words[sizeof...(A) + 1] = {ScrWord(args)..., ScrWord(0)};
        ExecuteByClassWords(handle, index, words, static_cast<int>(sizeof...(A)));
    }
    virtual void ExecuteByClassWords(cFncHandle* handle, int index, const ScrWord* args, int count);
    // A new handle of the named function of the object's script class (null
    // for a native instance, an empty entry or an unresolved object), or of
    // the script class classIndex. The caller destroys it.
    virtual cFncHandle* GetFunctionHandle(int index, const char* name);
    virtual cFncHandle* GetFunctionHandle(const char* name, int classIndex);
    // The host address of the variable of handle in the object at index,
    // after checking that its word lies inside the object's memory (script
    // variable) or its native object's view (native variable); null
    // otherwise. Valid until the arena changes (the object is destroyed).
    virtual void* GetValue(int index, const tVarHandle* handle);
    // Writes the words into the variable through the arena's checks: 1; 0
    // for an index outside the list, an empty entry, more than 10 words, no
    // native object for a native variable, or words outside the target.
    template <class... A>
    int SetValue(int index, const tVarHandle* handle, A... args)
    {
        const uint32_t words[sizeof...(A) + 1] = {ScrWord(args).word..., 0u};
        return SetValueWords(index, handle, words, static_cast<int>(sizeof...(A)));
    }
    virtual int SetValueWords(int index, const tVarHandle* handle, const uint32_t* words, int count);

    // ---- script states -----------------------------------------------------------
    // The object's state (-1 the default); -2 for an index outside the list
    // or an empty entry.
    virtual int GetCurrentState(int index);
    // "Default State" in the default state; null for a bad index.
    virtual const char* GetCurrentStateName(int index);
    // Name of state stateIndex of script class classIndex; null when absent.
    virtual const char* GetStateName(int stateIndex, int classIndex);
    // State index of name in the object's (the class's) script class; -2 when absent.
    virtual int GetStateID(int index, const char* name);
    virtual int GetStateID(const char* name, int classIndex);
    // Changes the object's state: End of the old, word 1 the new state's
    // table id, Begin of the new; 1 at once for the current state; 0 for a
    // native instance, an object in a latent wait or not resolved, or a
    // state outside the class's list.
    virtual int SetState(int index, int stateIndex);
    virtual int SetState(int index, const char* name);

    // ---- export pass (class_manager_export.cpp) --------------------------------
    // Builds every registered class's export table and, with "-exp" on the
    // command line, writes them to fileName under the first home directory
    // (through fileManager). 0 when a required part of the file could not be
    // written; 1 otherwise (also when nothing is written).
    virtual int ExportClasses(const char* fileName);
    // The same without writing; the name is ignored; 1.
    virtual int ExportClassesNoSave(const char* fileName);
    // One class record: the 24-byte header, the name and (with a table) its
    // variable then function records; 1 when every write succeeded.
    static int ExportClass(FILE* file, const _tSaveClass& header, const char* name, cExportInf* table);
    static int ExportVarKey(FILE* file, cExportKey* key);
    static int ExportFncKey(FILE* file, cExportKey* key);
    // Logs per registered class whether its export table exists; 1.
    virtual int DumpClasses();

    // ---- saved state (class_manager_save.cpp) -----------------------------------
    // The loaded projects' names in load order: u32 count, then each name
    // with its terminator. 0 without a machine.
    virtual int SaveProjects(cByteStream& stream);
    // Reads the names (each at most 783 characters) and loads each project
    // through the file manager with mask 1534. 0 for a short stream or an
    // over-long name (logged on SCRIPT).
    virtual int LoadProjects(cByteStream& stream);
    // The script block of a saved game: projects, M flagged objects of the
    // N indices, each object's block, the remap table. 1, or 0 on failure.
    virtual int Save(cByteStream& stream);
    // Reads a block Save wrote into a fresh manager and machine: every
    // object goes back to its saved state slot at the next index; links are
    // bound afterwards. 1, or 0 (logged) for a block that is damaged,
    // truncated, does not fit or was made with other code (ResumeFits).
    virtual int Load(cByteStream& stream);
    // The stamp of script class classIndex's code as loaded now: a hash of
    // its tables and of every function they reach (its script bases' too),
    // positions included, with SCR_CODE_STAMP_MARK set. What Save writes in
    // place of word 1 of a script instance's memory (folded with the texts
    // its frames hold, HeldConstantsStamp). Worked out once for the program
    // loaded and kept.
    uint32_t CodeStamp(int classIndex);
    // stamp folded with the text of every string constant a word of state's
    // memory from word from on holds (the frames and temporaries of a wait:
    // an argument or a call's result that no record owns), with the word's
    // index; a word a string-word record names is left out (the save keeps
    // its text, the load gives it a block of it). stamp itself
    // (SCR_CODE_STAMP_MARK kept) when no word holds a constant.
    // The text of a constant the code does not cover can change with an
    // edit elsewhere; a wait holding it then resumes in no other text.
    uint32_t HeldConstantsStamp(uint32_t stamp, const cState& state, int from);
    // 1 while Load constructs objects: script constructors then create no
    // managed members (their saved blocks bring them back).
    int IsLoading() const { return m_nLoading; }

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
    // Runs a hook or function entry with the argument buffer (count words,
    // strings copied into the heap as the frame's): address and frame
    // words, then (execute operations) the result's words into the
    // machine's return words.
    void RunBuffered(cObjRecord* record, int32_t address, int32_t frameWords, int count, uint32_t retType,
                     int takeResult);
    // A native function entry on object with the buffered words.
    void CallNative(const cExportKey* key, cBaseClass* object, int count);
    // Copies count argument words into the buffer; 0 for more than 10.
    int Buffer(const ScrWord* args, int count);
    // One step of UpdateAll for a record: 0 when the pass must end.
    int UpdateRecord(cObjRecord* record, float dt);
    // One step of DrawAll: 0 when the pass must end.
    int DrawRecord(cObjRecord* record);
    // The hook to one record: 0 when a pass must end.
    int ExecuteRecord(cObjRecord* record, int hook, const cExportKey* key, int count);
    // The export tables and name indexes both passes build.
    static void PrepareExport();
    // The object blocks and the remap table of Load; the states' strings
    // go to strings.
    int LoadObjects(cByteStream& stream, int saved, int length, tScrLoadedStrings* strings);
    // Whether a loaded script instance can go on in the code now loaded
    // (class_manager_resume.cpp): the object's size in the block
    // (savedWords) is its class's, and a suspended call resumes right after
    // a native call inside a function whose frame fits below the saved
    // memory top, in a class whose code stamp is savedStamp (what word 1 of
    // the saved memory holds). 1; 0 with the reason on SCRIPT ("Saved script
    // state: ... the code changed") when the save was made with other code.
    // A waiting object saved without a stamp (before stamps existed) goes
    // on only where every frame under its wait returns to a member call.
    int ResumeFits(cObjRecord* record, int savedWords, uint32_t savedStamp);
    // The kept code facts, worked out again when the program changed.
    const tScrCodeStamps& CodeFacts();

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
    tScrCodeStamps m_code;            // CodeFacts
    uint32_t m_args[10];              // arguments of the execute and set-value operations
    uint32_t m_nScratch;
    const char* m_argText[10];        // the host text of a string argument; null for a plain word
    int m_nLoading;                   // 1 while Load constructs objects
};

extern cClassManager* g_pClassManager;
