#pragma once
#include <string>
// cVMachine (global g_pVM): the script virtual machine. It owns the loaded
// program: the runtime tables (script classes and their name hash, global
// functions and theirs), the code block, the string-constant and
// dependency tables; and the execution states: its own state, the current
// state whose code runs and the stack of interrupted states.
//
// Loading (vm_load*.cpp, vm_import.cpp, vm_link.cpp, vm_verify.cpp):
// projects are ".xsc" files of chunks (xsc_reader.h). Every load appends
// classes, global functions, code and strings after those already loaded;
// each module's own references are relocated by the module's bases after
// its code chunk, and a link pass after each project load resolves the
// references between source files by name, fills inherited table entries,
// binds the base hooks and then verifies every operand and table address
// of the code loaded since the previous link. A failed load (a damaged
// file, a failed record, a failed verification) leaves the tables as they
// were before it. Nothing loaded is ever reachable from a script word as a
// host address: strings are arena constants, classes and functions indices.
//
// The import maps that tie compiled native names to the live registry are
// the class manager's statics (cClassManager::m_coreC/F/V), bound once by
// the first project that carries them and kept for the life of the module.
//
// Execution (vm_exec.cpp, vm_entry.cpp, vm_group0*.cpp, vm_group4.cpp,
// vm_native.cpp): one current state runs at a time; its memory words are
// arena words, frame and base pointers arena addresses, code positions
// indices. Every stack operation and memory access is checked; operands
// the verifier checked at load are trusted, everything that arises at run
// time (positions and sizes popped from a call stack, classes and table
// ids taken from memory, object ids, handles) is checked where it is used.
// A failed check is the engine error on SCRIPT: the script call fails and
// the entry point that started it puts the state stack, the current state
// and the entered state's registers back before the error goes on to its
// caller.
#include <cstdint>
#include <type_traits>

#include "core/class.h"
#include "core/list.h"
#include "script/opcodes.h"
#include "script/scr_word.h"
#include "script/script_cell.h"
#include "script/state.h"

class cBaseClass;
class cClassManager;
class cExportKey;
class cExternLink;
class cFile;
class cFncClass;
class cFncHandle;
class cObjRecord;
class cScrClass;
class cScrMemScaner;
class cStaClass;
class cState;
class cStateStack;
class cStrHash;
class cStrTable;
class cVarClass;
class cXscReader;
struct tScrTableEntry;
struct tScrDispatch;
struct tScrOps;
struct tVarHandle;

// The table counts at one moment: what a failed load goes back to.
struct tScrLoadMark
{
    int m_nClasses;
    int m_nGlFncs;
    int m_nCode;
    int m_nStrings;
    int m_nDeps;
    int m_nRelocs;
    int m_nLinks;
    uint32_t m_nConstTop;   // the arena's constants region
};

class cVMachine : public cClass
{
    friend struct tScrOps;   // the instruction handlers (vm_ops.h)

public:
    // The machine's own state (owned, memoryWords of memory, stackWords of
    // call stack, records 4 and 1) made current, and a state stack of 128
    // entries growing by 16, an empty relocation list; no program loaded.
    cVMachine(int memoryWords, int stackWords);
    // Releases the loaded program and the states (DestroyAll), the link
    // records and the in-memory compiler.
    ~cVMachine() override;

    cVMachine(const cVMachine&) = delete;
    cVMachine& operator=(const cVMachine&) = delete;

    // The script class index stored for name in the class-name hash (names
    // end at a space); -1 without a hash, for a null name or when absent.
    virtual int GetClassID(const char* name);
    // 1 when class classIndex or one of its script bases has exactly that
    // name; otherwise 0 with *nativeBase (when given) the native base's
    // import index where the walk reaches a class based on a native class,
    // or -1 (no native base, a base that is not loaded, an index outside the
    // table). The walk is bounded by the class count.
    virtual int IsBasedOn(int classIndex, const char* name, int* nativeBase);
    // Runs code from position in state without building a frame (a
    // constructor: the caller pushed its return position 0) and restores the
    // state's instruction pointer afterwards: 1 when the code returned (or
    // there was nothing to run), 0 when it was suspended in a latent wait.
    // An error in the code (raised) and a suspension leave the state stack
    // and the current state as they were at the call.
    virtual int ConstructClass(int position, cState* state);
    // Registers the object reference whose third word is at wordAddress in
    // the current state's memory: a kind-4 garbage-collector record with
    // that word's index. An address that is not a word of the current
    // state's memory is an engine error on SCRIPT.
    virtual void SaveManagedAs(uint32_t wordAddress);

    // Appends a loaded class (the machine takes it over) and files its name
    // in the class-name hash; its class index.
    int AddClass(cScrClass* scriptClass);
    int GetNrClasses() const { return m_nClasses; }
    // Class index's class; null outside the table.
    cScrClass* GetClass(int classIndex) const
    {
        return classIndex >= 0 && classIndex < m_nClasses ? m_pClasses[classIndex] : nullptr;
    }
    cStrHash* GetClassHash() const { return m_pClassHash; }

    cClassManager* GetClassManager() const { return m_pClassManager; }
    void SetClassManager(cClassManager* manager) { m_pClassManager = manager; }
    cState* GetCurrentState() const { return m_pCurrent; }
    void SetCurrentState(cState* state) { m_pCurrent = state; }
    cStateStack* GetStateStack() const { return m_pStates; }

    // ---- loading projects ------------------------------------------------
    // Every loader takes a load mask (the chunk kinds it reads; every caller
    // passes SCR_LOAD_MASK). Failures that the loaders raise go through the
    // engine error on SCRIPT: "Could not load the project!\n", "Could not
    // compile main project!\n", "Could not open script EXPort file!\n",
    // "Could not compile file!\n".

    // Forgets every loaded project: classes, global functions, code, string
    // and dependency tables (the arena's constants are emptied), the
    // loaded-projects hash, relocation and link lists, script-file table;
    // the machine's state stack is emptied and a new own state made. The
    // import maps stay.
    virtual void UnloadAll();
    // Compiles a source text held in memory and loads every module with
    // SCR_LOAD_MASK; does not link. 0 for a null text; 1 otherwise (a failed
    // compile or load raises).
    virtual int ParseBuffer(const char* text, int length);
    // Loads an open file, compiled ("JQ" at its start) or source text, and
    // closes it, then links from the first class it added: 1; 0 for a null
    // file or one too short to tell. A failed load or compile raises.
    virtual int SmartLoadPrj(cFile* file, unsigned mask);
    // Loads a project by name (1 when its key is loaded already): the
    // compiled "<key>.xsc", else the name compiled as source against
    // "scripts/scripter.exp", else "<key>.spj". 0 for a null or empty name or
    // when nothing opens. The key is registered only after a successful load.
    virtual int SmartLoadPrj(const char* name, unsigned mask);
    // Loads an open compiled file (registered under name when given; the
    // file stays open), then links. 1; a failed load raises.
    virtual int DumbLoadPrj(cFile* file, unsigned mask, const char* name);
    // Opens and loads a compiled file by name and registers its key; does
    // not link. 1 (also when already loaded), 0 for a null name, a file that
    // does not open or a failed load.
    virtual int LoadPrj(const char* name, unsigned mask);
    // The chunk loop over an open compiled file; does not link. A name
    // given is registered after a successful load (1 at once when its key
    // is loaded). 1 at the end of the file; 0 on an unknown chunk id, a bad
    // chunk size, a cut header or a failed reader (logged on SCRIPT), the
    // tables then as they were before the call.
    virtual int LoadPrj(cFile* file, unsigned mask, const char* name);
    // The project key of name into key (room for strlen(name) + 1 bytes):
    // with a '.' after the first character, the text before the last '.',
    // upper-cased, backslashes turned into '/'; otherwise the name as it is.
    // 1 when that key is loaded. The third argument is not used.
    virtual int TestForDuplicates(const char* name, char* key, char** unused);

    // Links after a project load: resolves the link records loaded since
    // the previous link pass (classes first, then global functions, by
    // name), fills the unresolved virtual-table and state-table entries of
    // the classes from firstClass on from their bases, binds their base
    // hooks by name, deletes the link records, then verifies the code and
    // tables loaded since the previous link pass. Names that do not resolve
    // are logged ("Unable to link with symbol: %s\n", "%s::%s", "%s::%s::%s")
    // and stay open. 1; 0 when the verification failed (logged; everything
    // loaded since the previous link pass is dropped again).
    virtual int Relink(int firstClass);
    // Deletes every link record and the link list.
    virtual void DestroyLinkTable();
    // Releases the loaded program and the states (the destructor's work).
    virtual void DestroyAll();
    // For the native-call instructions: pops a compile-time native class
    // number from the current state's memory, maps it through
    // cClassManager::m_coreC and returns the entry at the running
    // instruction's operand in that class's export table (cBaseClass's for
    // -1). Null for a number outside the map, a class without a table or an
    // entry outside its function list (the machine reports "Invalid function
    // call\n").
    virtual cExportKey* GetClassReference();

    // ---- running code ------------------------------------------------------
    // Runs the current state from position until the loop ends: 1 when it
    // ended normally (a return through the head of the code, the code's end,
    // nothing to run for a position at or past the end or without code), 0
    // when a native call on the running object left that object in a latent
    // wait (its record parked with the resume point after the call).
    virtual int ExecuteFrom(int position);
    // Releases the garbage-collector records of state from first (below 0
    // counts as 0) to the end and cuts the list back to first; a first at or
    // past the count releases nothing.
    void ReleaseScope(int first, cState* state);
    // Takes down the frame mark that ENTER (or a caller of ExecuteDirect)
    // pushed on state's call stack: the memory top from it, the records
    // from its record count on released, the frame pointer back.
    void PopFrameMark(cState* state);

    // Global function index (or name, looked up with GetFunctionIndex) called
    // on the current state with typed arguments (ScrWord: int, unsigned,
    // float, bool, a handle, a string that is copied into the script heap
    // for the call). 0 for a function that does not exist or takes more
    // than 10 parameters; 1 otherwise, the result in the return words.
    template <class... A>
    int Execute(int index, A... args)
    {
        const ScrWord words[sizeof...(A) + 1] = {ScrWord(args)..., ScrWord(0)};
        return CallScriptGlobal(index, words, static_cast<int>(sizeof...(A)));
    }
    template <class... A>
    int Execute(const char* name, A... args)
    {
        const int index = GetFunctionIndex(name);
        return index < 0 ? 0 : Execute(index, args...);
    }
    // The global function index run on the current state: a frame of its
    // size over the count argument words (parameters past count are 0,
    // further words ignored; string arguments are heap copies owned by the
    // frame), then its return type's words popped into the return words
    // and the frame left as it was found. 0 for a missing function or one
    // of more than 10 parameters. A latent wait inside the function unwinds
    // the frame as after a return.
    virtual int CallScriptGlobal(int index, const ScrWord* args, int count);
    // The same with plain words (tests, the class manager's buffer).
    int CallScriptGlobal(int index, const uint32_t* words, int count);
    template <class... A, class = std::enable_if_t<(std::is_constructible_v<ScrWord, A> && ...)>>
    int CallScriptGlobal(int index, A... args)
    {
        const ScrWord words[sizeof...(A) + 1] = {ScrWord(args)..., ScrWord(0)};
        return CallScriptGlobal(index, words, static_cast<int>(sizeof...(A)));
    }
    // Runs code at position in state: with frameReady 0 the caller has
    // pushed the frame pointer, the record count and the memory top on the
    // state's call stack (as ENTER does) and the arguments on its memory; a
    // frame of frameWords is built and the code returns through position 0
    // of the head. 1 when it returned (the caller's three words popped, the
    // frame's records released), 0 when it was suspended in a latent wait.
    // With frameReady 1 a suspended call is resumed at position. Errors
    // (raised) and suspensions leave the state stack and the current state
    // as they were at the call; on an error the state's registers, tops and
    // records go back to what they were before the caller's pushes.
    virtual int ExecuteDirect(int position, int frameWords, cState* state, int frameReady, int unused);
    // The value stored for name in the global-function hash (names end at a
    // space); -1 without a hash, for a null name or when absent.
    virtual int GetFunctionIndex(const char* name);
    // A new handle of the function name of script class classIndex, searched
    // in the class, its script bases, then its native bases' export tables
    // (cBaseClass's last); null for an invalid class or no such function.
    // The caller destroys it.
    virtual cFncHandle* GetFncHandle(int classIndex, const char* name);
    // The same search for a variable: {byte offset in the object's words, 0}
    // or {byte offset in the native view, 1}; null when absent. The caller
    // releases it with sdelete.
    virtual tVarHandle* GetVarHandle(int classIndex, const char* name);
    // Host formatting: a bounded vsnprintf into buffer (always terminated);
    // its result, -1 for no buffer.
    static int SPrintF(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // The return words (3) of the last call: global function, native call.
    const uint32_t* GetReturnValue() const { return m_aReturn; }
    uint32_t GetLastReturnType() const { return m_nLastRetType; }
    // What a call made by the class manager returned: its type code and
    // count (at most 3) words.
    void SetReturn(uint32_t type, const uint32_t* words, int count)
    {
        m_nLastRetType = type;
        for (int i = 0; i < count && i < 3; ++i)
            m_aReturn[i] = words[i];
    }
    int ReturnInt() const { return static_cast<int>(m_aReturn[0]); }
    float ReturnFloat() const;
    // The text of the last string result of CallScriptGlobal or of a
    // script function the class manager ran for the host, valid until the
    // host's next call into the machine (a copy: the call's frame, which
    // owned it, is gone); otherwise the string of return word 0 (valid
    // while it lives); null for 0.
    const char* ReturnString() const;
    // The next ExecuteDirect keeps a copy of its string result for
    // ReturnString before it takes its frame down.
    void KeepNextStringResult() { m_bHoldNext = true; m_bReturnText = false; }

    // The group interpreters: the running instruction (operand and code set
    // by the loop) of group 0 (control, frames, objects), 1 (arithmetic), 2
    // (comparison), 3 (assignment), 4 (loads and addresses), 5 (built-in
    // functions).
    void SysMain();
    void MatMain();
    void BinMain();
    void AssMain();
    void SltMain();
    void FncMain();
    // A native member call with the arguments in area A (B): "Invalid
    // function call\n" on SCRIPT for a null entry or object or an object the
    // function does not accept; otherwise the result (void: nothing) goes to
    // return word 0 and is pushed. A const char* result is a new heap string
    // owned by the current state (a kind-2 record).
    void FunctionCall(cExportKey* key, cBaseClass* object);
    void FunctionCallF(cExportKey* key, cBaseClass* object);

    // When non-zero the script trace instruction writes to channel INSCRIPT
    // (41). 0 at load; the host may set it (scripts see its cell).
    static ScriptCell<int> m_traceScript;
    // Tests only: when above 0, every run may execute at most this many
    // instructions in all (an engine error after that); 0 (the default)
    // switches the count off.
    static void SetInstructionBudget(int64_t instructions);

    int GetCodeLen() const { return m_nCodeLen; }
    const _tScrCod* GetCode() const { return m_pCode; }
    // Names the program loaded now: a number no other program of any machine
    // of the process had, taken anew whenever code, classes, global functions
    // or tables change (a load, a link pass, a rollback, an unload). What is
    // worked out from the code is kept while it stays the same.
    uint64_t GetProgramId() const { return m_nProgram; }
    int GetNrGlFncs() const { return m_nGlFncs; }
    cFncClass* GetGlFnc(int index) const
    {
        return index >= 0 && index < m_nGlFncs ? m_pGlFncs[index] : nullptr;
    }
    cStrHash* GetGlFncHash() const { return m_pGlFncHash; }
    // The loaded-projects hash: project key -> 1.
    cStrHash* GetHash() const { return m_pProjects; }
    cStrTable* GetStrTable() const { return m_pStrings; }
    cStrTable* GetDepTable() const { return m_pDeps; }
    // The arena address of string constant index (what PUSHSTR pushes); 0 outside the table.
    uint32_t GetString(int index) const;
    const cList<int>* GetRelocs() const { return m_pRelocs; }
    const cList<cExternLink*>* GetLinks() const { return m_pLinks; }
    // The running instruction's operand (set by the interpreter).
    void SetOperand(uint32_t operand) { m_nOperand = operand; }

protected:
    // ---- chunk and record readers (in is bounded by the chunk) -----------
    virtual int LoadInfo(cXscReader& in);
    virtual int LoadExp(cXscReader& in);
    virtual int LoadGlFnc(cXscReader& in);
    virtual int LoadCls(cXscReader& in);
    virtual int LoadID(cXscReader& in);
    virtual int LoadStr(cXscReader& in);
    virtual int LoadCod(cXscReader& in);
    // fileName null: 0 without reading (the chunk loop's call).
    virtual int LoadClsInf(cXscReader& in, const char* fileName);
    virtual int LoadDep(cXscReader& in);
    virtual int LoadLnk(cXscReader& in);
    // One imported-names record, bound into the import maps.
    virtual int ImportClass(cXscReader& in);
    // One class record; the class is appended to the class table.
    virtual int ImportCls(cXscReader& in);
    // One function record: a new function, or (inherited index >= 0) the
    // owner's function at that position (*shared set), which needs an owner
    // and a position inside its list (raised otherwise).
    virtual int ImportClsFnc(cXscReader& in, cScrClass* owner, cFncClass** function, int* shared);
    virtual int ImportClsVar(cXscReader& in, cVarClass** variable);
    // One state record into state (already in owner's state list).
    virtual int ImportClsSta(cXscReader& in, cScrClass* owner, cStaClass* state);
    // A counted string list appended to *table (created when missing);
    // constants non-zero also copies each string into the arena.
    virtual int ImportIDTbl(cXscReader& in, cStrTable** table, int constants);
    // Relocates the module just read (from the module's code base to the
    // end): 0 (logged) when an operand or table address of the module points
    // outside the module.
    virtual int Relocate();

    // The chunk loop of one file (LoadPrj without the key handling); a
    // failure (or a raised error) rolls the tables back to the call's start.
    int LoadChunks(cFile* file, unsigned mask);
    int ChunkLoop(cFile* file, unsigned mask);
    // Reads count table entries (three i32 each) into a new array, adding
    // the module's code base to every address of 0 or more.
    int ReadTable(cXscReader& in, int count, tScrTableEntry** table);
    // Checks the code and tables loaded since the mark: 1, or 0 with the
    // first fault logged.
    int Verify(const tScrLoadMark& since);
    void TakeMark(tScrLoadMark& mark) const;
    // Drops everything appended after mark.
    void Rollback(const tScrLoadMark& mark);
    // Takes a new program id (GetProgramId).
    void ProgramChanged();
    // The machine's own state and state stack, made and released.
    void CreateStates();
    void ReleaseStates();
    // Creates the in-memory compiler when there is none and lets it read
    // "scripts/scripter.exp"; a missing file raises "Could not open script
    // EXPort file!\n".
    void NeedCompiler();
    // Loads every module the compiler made (no name), then deletes the
    // compiler: 1, or 0 when a module failed to load.
    int LoadCompiled(unsigned mask);

    cScrClass** m_pClasses;          // tracked array, m_nClasses used
    int m_nClasses;
    int m_nClassSlots;
    cStrHash* m_pClassHash;          // class name -> class index; null until a class is added
    cClassManager* m_pClassManager;
    cState* m_pCurrent;              // the state whose code runs; the machine's own when idle
    cStateStack* m_pStates;          // interrupted states
    int m_nMemWords, m_nStackWords;  // sizes of the machine's own states

    // ---- the loaded program ----------------------------------------------
    cFncClass** m_pGlFncs;           // tracked array, m_nGlFncs used
    int m_nGlFncs;
    int m_nGlFncSlots;
    cStrHash* m_pGlFncHash;          // global function name -> index
    _tScrCod* m_pCode;               // SafeMalloc block of m_nCodeLen instructions
    int m_nCodeLen;
    // The handler of every instruction, index-aligned with the code, for
    // positions below m_nDecoded (0 after any change to the code; the loop
    // decodes again before it runs a position at or past it).
    void (**m_pDecoded)(cVMachine&);
    // Per instruction and one past the code, the loop's own form of the
    // simplest instructions (pushes, jumps, frame-relative loads, int and
    // float arithmetic and compares, stores, frames, blocks, returns) with
    // its operands, alone and fused with the next (vm_exec.cpp); a handler
    // call otherwise.
    struct tScrFastOp* m_pFast;
    int m_nDecoded;
    uint64_t m_nProgram;             // GetProgramId
    cStrTable* m_pStrings;           // string constants of every module, load order
    cStrTable* m_pDeps;              // include names of every module
    cStrTable* m_pScriptFiles;       // class-information reader only
    cStrHash* m_pClassFiles;         // class name -> script-file index (same)
    cStrHash* m_pProjects;           // loaded project keys
    int m_nStrBase, m_nCodeBase, m_nClassBase, m_nGlFncBase;   // the module being read
    cList<int>* m_pRelocs;           // instructions whose operand waits for a link
    cList<cExternLink*>* m_pLinks;   // link records loaded since the last link pass
    cScrMemScaner* m_pCompiler;      // only while source is compiled
    tScrLoadMark m_linked;           // the tables at the last link pass

    // ---- the instruction being executed ------------------------------------
    uint32_t m_nOperand;
    uint32_t m_nCodeWord;            // group, operation and the two further bytes
    uint32_t m_aTemp[6];

    // ---- execution -----------------------------------------------------------
    // The fetch-and-dispatch loop; Counted spends the test budget.
    template <bool Counted>
    int Loop(const tScrDispatch& table);
    // Fills the handler array for the whole code (vm_exec.cpp).
    void Decode(const tScrDispatch& table);
    // The record of the object whose script a native call just left in a
    // latent wait: the running object's, to be parked. When no record's
    // state runs (the machine's own state), the native call's object's
    // record, null when it has none. A wait that nothing could
    // resume fails with "Script latent wait inside a call on another
    // object": one inside a call into another object's state, or one of
    // another object than the running one while an object's script runs (a
    // member's or local object's own native part, the object of a
    // reference parameter or at the end of a chain).
    cObjRecord* WaitingRecord();
    void CallArea(cExportKey* key, cBaseClass* object, const uint32_t* area);
    // Copies the string result the frame mark on state's call stack ends
    // with (RETV left its index as the mark's memory top) for ReturnString.
    void KeepResultText(cState* state);

    uint32_t m_aArgsA[10];           // word k (1 .. 9): argument k of a native call
    uint32_t m_aArgsB[10];
    uint32_t m_aReturn[3];
    uint32_t m_nLastRetType;
    // The text of the last string result, copied before the call's frame
    // (which owns the block the result word names) is released.
    std::string m_sReturnText;
    bool m_bReturnText = false;   // m_sReturnText is the last result's
    bool m_bHoldNext = false;     // the next ExecuteDirect keeps its string result
    int m_nStop;                     // set by SRETSTOP: the loop's end stores m_nStopPos
    int m_nStopPos;
    int m_nSuspend;                  // set by a native call on the running object left latent
    // The state-stack top when the innermost entry point began: returns
    // between states never pop below it, so an entry finds the stack as it
    // left it.
    int m_nStateFloor;
    // Entry points running inside one another (native code called from a
    // script calling back into scripts); more than SCR_MAX_NESTING fail.
    int m_nNesting;
    float m_fTolerance;              // of the similarity comparisons: 0.0001
    tGCLink m_gcBuild;               // the record being released or built
    cObjRecord* m_pCurRecord;
    cBaseClass* m_pCurObject;        // native object of the last native call
    cState* m_pTarget;               // target state of a cross-object call
    const tScrTableEntry* m_pCurTable;
    uint32_t m_aDouble[2];           // FTOD's double, low word first
    static int64_t s_nBudget;        // tests only: instructions left (0: no count)
};

extern cVMachine* g_pVM;
