#pragma once
// cObjRecord: the class manager's record of one script object. It owns the
// object's execution state (cState) and, for a native instance, the native
// object itself; a script instance's native part is made by its
// constructor and owned by its state.
//
// The state's memory is a run of state slots (the smallest free one when
// the record is made); it stays with the object for its whole life, so the
// object's words keep their arena addresses across a save and a load.
#include <cstdint>

class cBaseClass;
class cScrClass;
class cState;

class cObjRecord
{
public:
    enum : uint32_t
    {
        FLAG_SAVED = 2,   // saved with the game state
    };
    enum
    {
        MEMORY_WORDS = 128,   // memory of every record's state
        STACK_WORDS = 64,     // call stack of every record's state
    };

    // A record with a new state of MEMORY_WORDS words and STACK_WORDS call-
    // stack words; flags FLAG_SAVED when saved is non-zero.
    explicit cObjRecord(int saved);
    // Destroys the native object of a native instance (DestroyClass), then
    // the state.
    virtual ~cObjRecord();
    // Destroys and deletes the record.
    virtual void Destroy();

    cObjRecord(const cObjRecord&) = delete;
    cObjRecord& operator=(const cObjRecord&) = delete;

    static cObjRecord* GetObjRecord(int saved);

    // Aborts what the object's script is executing: frame, base, saved base
    // and saved frame pointer the address of memory word 0, memory top the
    // object's size, call stack empty, both instruction pointers idle, then
    // the default state. No hook runs.
    void ForceReturn();
    // Drops the suspended latent call: as ForceReturn, but the frame pointer
    // and the current state stay.
    void SwitchToBack();
    // Parks the running script call of the object (a latent native call):
    // the base and frame pointers become the saved ones and the instruction
    // pointer plus one the saved resume point; then the base pointer goes
    // back to memory word 0 and the state is idle.
    void SwitchToSec();

    // The native object: for a script instance resolved from memory word 0
    // through the handle table (an object whose id is still negative takes
    // word 2) and kept with its handle; null while word 0 holds no live
    // handle. A kept object that is gone since (its owner released it) is
    // dropped and resolved again.
    cBaseClass* ResolveObject();
    // The native object as far as it is resolved: a native instance's own,
    // a script instance's kept one while its handle still names it; null
    // otherwise. Never resolves anything new.
    cBaseClass* Object();
    // The canonical reference to this object: {address of its words, copy of
    // its word 1, its index}.
    void MakeRef(uint32_t words[3]) const;
    int IsNative() const { return m_nScrClass < 0; }

    cScrClass* m_pScrClass;   // script instance: its class; null for a native instance
    // Native instance: owned. Script instance: resolved, not owned; read it
    // through Object() or ResolveObject(), which check that it still lives.
    cBaseClass* m_pObject;
    int m_nCurState;          // current script state; -1 the default state
    cState* m_pState;         // owned
    int m_nIndex;             // index in the object list
    int m_nScrClass;          // the machine's class index; -1 for a native instance
    int m_nReserved;          // 0
    uint32_t m_nMemStart;     // arena address of memory word 0
    int m_nSlot;              // state slot of memory word 0
    uint32_t m_nFlags;        // FLAG_SAVED
    int m_nMemSize;           // words of the object (script class size / 4, view size / 4, 10)
    uint32_t m_nObjHandle;    // script instance: the handle m_pObject was resolved from
};
