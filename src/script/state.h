#pragma once
// cState: the execution state of one script object (or of the machine):
// its memory and call stack, the execution registers and the
// garbage-collector list that names which memory words hold strings,
// native objects or references to other script objects.
//
// Memory: a run of state slots in the script arena (script_words.h), so
// every register and every address a script holds is a 32-bit arena
// address. The run stays with the state for its whole life, so the words
// saved with a game need no translation when they are loaded into the same
// slot. Words never written hold 0xFCFCFCFC (SCRIPT_UNWRITTEN).
//
// Layout of an object's memory (its words begin at the base pointer, which
// for an object is the memory's start): word 0 the native object's handle,
// word 1 the table id in force (script instances), word 2 the object's
// index in the class manager, word 4 the index again; the script class's
// variables follow at the offsets the compiler gave them. An object
// reference held in memory is three words {arena address of the object's
// words, copy of its word 1, object id} (null: {0, unchanged, -1}); its
// kind-4 record names the third word.
//
// Registers: frame pointer (the running function's frame), base pointer
// (the object's words), saved base and frame pointers of a suspended latent
// call are arena addresses (0 for none); instruction pointers are code
// positions, SCR_IP_NONE when nothing runs.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/list.h"
#include "script/vm_stack.h"

class cBaseClass;
class cByteStream;
class cClassManager;
class cExportKey;
struct tScrLoadedStrings;

enum
{
    SCR_IP_NONE = 999999999,   // the instruction pointer of an idle state
};

// Kinds of garbage-collector records.
enum
{
    SCR_GC_STRING_WORD = 1,    // a memory word that holds an owned string
    SCR_GC_STRING_BLOCK = 2,   // an owned string block, also held in a word
    SCR_GC_OBJECT = 3,         // an owned native object, its handle held in a word
    SCR_GC_REFERENCE = 4,      // the third word of an object reference
    // The index a saved kind-2 record gets when no word of the memory holds
    // its block any more (a scope's block whose word was popped).
    SCR_GC_NO_WORD = -1,
};

// One garbage-collector record. A host record: it is never written to a
// save as it stands (cState::Save writes {kind, length, index}).
struct tGCLink
{
    uint32_t m_nAddr;        // kind 1: address of the word; kind 2: the block; else 0
    cBaseClass* m_pObject;   // kind 3: the owned object; else null
    int32_t m_nIndex;        // the memory word the record names
    int32_t m_nKind;
};

// Releases what the record owns: kind 1 frees the string held in its word
// and clears the word, kind 2 frees the block, kind 3 destroys the object
// (DestroyClass); other kinds own nothing. Then the address and the object
// are cleared. A record released twice does nothing the second time.
void ScrReleaseGCLink(tGCLink& link);

class cState
{
public:
    // owned non-zero: one of the machine's own states (memory from the
    // machine's slot range). Memory of memoryWords words filled with
    // 0xFCFCFCFC, a call stack of stackWords zeroed words, a garbage-collector
    // list of gcCapacity records that doubles when full, by gcGrowth records
    // at least (a record per string or object of every open frame: deep
    // recursion appends thousands, and a fixed step would copy the whole
    // list at each one); frame and base pointer
    // the memory's start (0 without memory); both instruction pointers idle.
    cState(int owned, int memoryWords, int stackWords, int gcCapacity, int gcGrowth);
    // Releases every record (ScrReleaseGCLink), then the list, the memory
    // and the call stack.
    virtual ~cState();

    cState(const cState&) = delete;
    cState& operator=(const cState&) = delete;

    // A new state (the constructor's arguments). The machine makes its own
    // with (1, 128, 128, 4, 1), object records with (0, 128, 64, 4, 1).
    static cState* GetState(int owned, int memoryWords, int stackWords, int gcCapacity, int gcGrowth);
    // Deletes the state.
    virtual void Destroy();

    // Writes the state block of a saved game (little-endian words): {memory
    // top, call-stack top, record count, saved instruction pointer, saved
    // base pointer and saved frame pointer as word indices or -1}, the
    // memory words 0 .. top, the call-stack words 0 .. top, then per record
    // {kind, length, SavedIndex} followed by the string's bytes (kinds 1 and 2)
    // or the object's own Save block (kind 3). 1; 0 when the stream refuses
    // a write, an owned object's save fails or a string word holds no
    // string (logged on SCRIPT). Frame, base and instruction pointers are
    // not saved.
    virtual int Save(cByteStream* stream);
    // Reads a state block into this state, which the class manager has
    // created and constructed for the object. Words the constructor wrote
    // keep their values, words still unwritten take the saved ones; records
    // replace the state's records position by position (a kind-4 word takes
    // its saved value). A string record whose word held a heap block gets a
    // new block (an empty string too: "" stays "", null stays null), and
    // every other saved memory or call-stack word that held the same saved
    // address (an argument, a join's left side, a switch$ selector) is given
    // the new block. 1; 0 for a block that is short or does not fit the
    // state (tops at or above the capacities, a record index outside the
    // saved memory but a kind-2 SCR_GC_NO_WORD, whose block is held by the
    // record alone and writes no word, an unknown kind, a kind-3 record the state has no
    // object for, a length beyond the stream; logged on SCRIPT), checked
    // before anything is written past a bound, and when an owned object's
    // load fails. A record whose kind differs from the state's record at the
    // same position is the fatal "UNABLE to restore Garbage Collector on
    // Loading !\n".
    virtual int Load(cByteStream* stream);
    // Load as one of several states of a saved game: the strings this
    // state's records bring back and the words that held a heap address
    // none of them matched go to shared, whose Follow, once every state is
    // loaded, gives each such word the new block of whichever state's
    // string it held (a member's string passed as an argument, another
    // object's string held across a wait). A null shared is Load.
    int Load(cByteStream* stream, tScrLoadedStrings* shared);
    // After every object is loaded: rebuilds each kind-4 reference from the
    // saved object index in its word, through manager->GetNewIdx, in the
    // canonical form of the referenced record; an object that was not saved
    // (negative new index) gives the null reference, one past the object
    // list or at an empty entry too, with "Null link found\n"; a record at
    // word 0 or 1 (or past the memory) logs "Wrong restore position !\n". A
    // null manager does nothing.
    virtual void Restore(cClassManager* manager);
    // Writes the frame pointer, base pointer, saved base pointer and saved
    // frame pointer as word indices from the memory's start (-1 for a null
    // register) into regs[0], [1], [4] and [5] (2 and 3 untouched); the
    // memory's start.
    virtual uint32_t Locate(int* regs);
    // The inverse: indices -1 .. capacity back into addresses; any other
    // index is an engine error. The memory's start.
    virtual uint32_t ReLocate(int* regs);

    // The word index record link is saved with: its own, but for a kind-2
    // record whose word (at or below the memory top) no longer holds its
    // block, the first word that does, else SCR_GC_NO_WORD.
    int SavedIndex(const tGCLink& link) const;
    // Marks the words from words on (to the memory's end) unwritten: what a
    // constructor left above the object's own words before a saved state
    // brings its frames there.
    void ClearAbove(int words);
    // Appends the record {address, object, index, kind}.
    void AddGCLink(uint32_t address, cBaseClass* object, int index, int kind);
    // Pushes the frame mark of a call on the call stack, as ENTER does: the
    // frame pointer, the record count, the memory top.
    void PushFrameMark();

    cVMStack& Memory() { return m_memory; }
    const cVMStack& Memory() const { return m_memory; }
    cVMStack& CallStack() { return m_stack; }
    const cVMStack& CallStack() const { return m_stack; }
    cList<tGCLink>* GC() { return m_pGC; }
    const cList<tGCLink>* GC() const { return m_pGC; }

    cVMStack m_memory;       // arena slot run
    cVMStack m_stack;        // host block
    cList<tGCLink>* m_pGC;
    uint32_t m_nFP;          // frame pointer (arena address)
    uint32_t m_nBP;          // base pointer (arena address)
    int m_nIP;               // SCR_IP_NONE when idle
    int m_nSavedIP;          // where a suspended latent call resumes; SCR_IP_NONE for none
    uint32_t m_nSavedBP;     // 0 for none
    uint32_t m_nSavedFP;     // 0 for none
    int m_nOwned;            // 1 for the machine's own states
};

// What the loads of one saved game's states share (cState::Load): the saved
// address and new block of every string a record brought back, and the
// words (memory or call stack) loaded still holding a saved heap address.
struct tScrLoadedStrings
{
    std::vector<std::pair<uint32_t, uint32_t>> moved;
    std::vector<std::pair<cVMStack*, int>> words;
    // Each word whose saved address a string was brought back from takes
    // that string's new block; other words keep their values. Only heap
    // addresses are compared, which no int or float of a script is likely
    // to equal exactly.
    void Follow();
};

// What native code keeps to reach a script variable (an offset in the
// object's words) or an exported member variable of the native object (an
// offset in its view). Made by cVMachine::GetVarHandle, released by the
// caller with sdelete.
struct tVarHandle
{
    int32_t m_nOffset;   // bytes
    int32_t m_nNative;   // 1: a native member variable; 0: a script variable
};
static_assert(sizeof(tVarHandle) == 8, "a variable handle is two words");

// What native code keeps to call a script or native function. Made empty
// by Create (class -1) and filled by the machine and the class manager.
class cFncHandle
{
public:
    cFncHandle();
    // Frees the name.
    virtual ~cFncHandle();
    // Deletes the handle.
    virtual void Destroy();

    cFncHandle(const cFncHandle&) = delete;
    cFncHandle& operator=(const cFncHandle&) = delete;

    static cFncHandle* Create();

    char* m_szName;              // script functions: owned copy; null for native ones
    int m_nKey;                  // cStrHash::GetKey(name, 4): its bucket in a state's function hash
    int32_t m_nEntry;            // script functions: code position from the class's virtual table
    const cExportKey* m_pKey;    // native functions: the export entry
    int m_nFrame;                // the function's argument size
    int m_nParams;
    uint32_t m_nRetType;
    int m_nClass;                // the class the handle was made for; -1 at creation
    int m_nNative;               // 1 native, 0 script
};
