#pragma once
// cVMachine (global g_pVM): the script virtual machine. It owns the loaded
// program's runtime tables (script classes, their name hash) and the
// execution states: its own state, the current state whose code runs and
// the stack of interrupted states.
//
// This header holds what the class manager reads of it: the class table
// and its name hash, the class query, construction and the registration of
// object references. The loader and the instruction set complete it.
#include <cstdint>

#include "core/class.h"

class cClassManager;
class cScrClass;
class cState;
class cStateStack;
class cStrHash;

class cVMachine : public cClass
{
public:
    // The machine's own state (owned, memoryWords of memory, stackWords of
    // call stack, records 4 and 1) made current, and a state stack of 128
    // entries growing by 16. No classes.
    cVMachine(int memoryWords, int stackWords);
    // Destroys every class, the class table and its hash, and the states.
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
    // Runs code from position in state without building a frame and
    // restores the state's instruction pointer afterwards: 1 when the code
    // returned, 0 when it was suspended in a latent wait.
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

protected:
    cScrClass** m_pClasses;          // tracked array, m_nClasses used
    int m_nClasses;
    int m_nClassSlots;
    cStrHash* m_pClassHash;          // class name -> class index; null until a class is added
    cClassManager* m_pClassManager;
    cState* m_pCurrent;              // the state whose code runs; the machine's own when idle
    cStateStack* m_pStates;          // interrupted states
    int m_nMemWords, m_nStackWords;  // sizes of the machine's own states
};

extern cVMachine* g_pVM;
