#pragma once
// Inside the script interpreter: what the instruction handlers of every
// group share. Not for use outside the machine's own files.
//
// A handler executes one instruction of the current state: it reads the
// operand the loop copied (tScrOps::Operand), works on the current state's
// memory D and call stack C (both checked stacks, vm_stack.h) and on arena
// words through ScriptSpace's checked access, and moves the instruction
// pointer only to jump (GoTo stores the target minus one; the loop adds
// one). A value that arises at run time and fails a check raises the
// engine error on SCRIPT (Fail), which ends the script call.
//
// Dispatch: one table of handlers per group (the loop reads
// table[group][operation]); each group's file fills its row (ScrFillGroup*).
// Codes past a group's handlers do nothing, except in group 0, which logs
// them; groups above 6 do nothing.
#include <cstdint>
#include <cstring>

#include "script/script_space.h"
#include "script/state.h"
#include "script/vm.h"
#include "script/vm_stack.h"

class cClassManager;
class cObjRecord;
class cScrClass;

typedef void (*tScrHandler)(cVMachine& vm);

enum
{
    // Entry points nested inside one another (each nesting is a host call
    // chain: a hook run by a state change runs a state change ...).
    SCR_MAX_NESTING = 128,
};

enum
{
    SCR_DISPATCH_GROUPS = 8,   // groups 0 .. 6 and one row for every group above
    SCR_DISPATCH_OPS = 256,
};

struct tScrDispatch
{
    tScrHandler ops[SCR_DISPATCH_GROUPS][SCR_DISPATCH_OPS];
};

// The table, built once.
const tScrDispatch& ScrDispatch();

// Each fills the handlers of its group (codes 0 .. its last handler).
void ScrFillGroup0(tScrHandler* ops);   // vm_group0.cpp
void ScrFillGroup0Objects(tScrHandler* ops);   // vm_group0_objects.cpp: objects, states, text
void ScrFillGroup1(tScrHandler* ops);
void ScrFillGroup2(tScrHandler* ops);
void ScrFillGroup3(tScrHandler* ops);
void ScrFillGroup4(tScrHandler* ops);   // vm_group4.cpp
void ScrFillGroup5(tScrHandler* ops);
void ScrFillGroup6(tScrHandler* ops);   // vm_native.cpp
void ScrFillGroup0Native(tScrHandler* ops);   // vm_native.cpp: group 0's native calls

struct tScrOps
{
    // ---- the running instruction and state ---------------------------------
    static uint32_t Operand(const cVMachine& vm) { return vm.m_nOperand; }
    static cState& Cur(cVMachine& vm) { return *vm.m_pCurrent; }
    static cVMStack& D(cVMachine& vm) { return vm.m_pCurrent->m_memory; }
    static cVMStack& C(cVMachine& vm) { return vm.m_pCurrent->m_stack; }
    static void Push(cVMachine& vm, uint32_t word) { D(vm).Push(word); }
    static uint32_t Pop(cVMachine& vm) { return D(vm).Pop(); }
    static void CPush(cVMachine& vm, uint32_t word) { C(vm).Push(word); }
    static uint32_t CPop(cVMachine& vm) { return C(vm).Pop(); }
    // Go to position t: the loop's increment lands on it.
    static void GoTo(cVMachine& vm, uint32_t t) { vm.m_pCurrent->m_nIP = static_cast<int>(t - 1u); }
    static int CodeLen(const cVMachine& vm) { return vm.m_nCodeLen; }
    static void SetIP(cVMachine& vm, uint32_t position) { vm.m_pCurrent->m_nIP = static_cast<int>(position); }
    // Drops n words of a stack (a failed call below its bottom).
    static void Drop(cVMStack& stack, uint32_t n);
    // Builds a frame at f in state: the frame pointer the address of memory
    // word f + 1, the memory top f + words. A failed call when either lies
    // outside the memory.
    static void Frame(cState& state, uint32_t f, int64_t words);
    // A return's n result words are about to land on memory words first ..
    // first + n - 1, the start of the returning frame. A string word that
    // frame owns there (a local's, an argument's: kind 1) hands its block to
    // its record (kind 2), so the release at the call's end frees the
    // string and leaves the result alone. Records from mark on (the call's
    // record mark, under its return position on the call stack) are looked
    // at; all of them for a mark outside the list.
    static void ReturnOver(cState& state, int64_t mark, uint32_t first, int64_t n);

    // ---- arena words ---------------------------------------------------------
    // The word k words after address (checked).
    static uint32_t Word(uint32_t address, uint32_t k = 0)
    {
        return ScriptSpace::Get().Read32(address + 4u * k);
    }
    static void SetWord(uint32_t address, uint32_t k, uint32_t word)
    {
        ScriptSpace::Get().Write32(address + 4u * k, word);
    }
    // The word index of the address in state's memory; a failed call when
    // it is not a word of that memory.
    static int IndexIn(cState& state, uint32_t address);

    // ---- values --------------------------------------------------------------
    static float AsFloat(uint32_t word)
    {
        float value;
        memcpy(&value, &word, sizeof(value));
        return value;
    }
    static uint32_t Bits(float value)
    {
        uint32_t word;
        memcpy(&word, &value, sizeof(word));
        return word;
    }
    // A float truncated toward zero; NaN and values outside the int range
    // give INT_MIN (what the processor's conversion gives).
    static int32_t FloatToInt(float value)
    {
        if (!(value > -2147483904.0f && value < 2147483648.0f))
            return INT32_MIN;
        return static_cast<int32_t>(value);
    }

    // ---- objects ---------------------------------------------------------------
    // The record of object id (a range test through the class manager); null
    // when there is none.
    static cObjRecord* Record(cVMachine& vm, uint32_t id);
    // The same; a failed call when there is none.
    static cObjRecord* NeedRecord(cVMachine& vm, uint32_t id, const char* what);
    // Script class index, checked (a failed call for a negative, open or
    // outside index).
    static cScrClass* NeedClass(cVMachine& vm, uint32_t index);
    // The table a table id names (the class's own or one of its states'),
    // entry count in *count; a failed call for a word that names no table.
    static const tScrTableEntry* NeedTable(cVMachine& vm, uint32_t tableId, int* count);
    // The code position of entry e of a table, checked: the entry exists and
    // its address lies in the code.
    static int32_t NeedEntry(cVMachine& vm, const tScrTableEntry* table, int count, uint32_t e, int32_t* frame);
    // The view address of the native object a handle names; a failed call
    // for a word that names no native object with a view.
    static uint32_t NeedView(uint32_t handle);
    // Registers the reference whose third word is at address (SaveManagedAs).
    static void Register(cVMachine& vm, uint32_t address) { vm.SaveManagedAs(address); }

    // ---- machine fields ------------------------------------------------------
    static cStateStack& States(cVMachine& vm) { return *vm.m_pStates; }
    static void SetCur(cVMachine& vm, cState* state) { vm.m_pCurrent = state; }
    static cObjRecord*& CurRecord(cVMachine& vm) { return vm.m_pCurRecord; }
    static cBaseClass*& CurObject(cVMachine& vm) { return vm.m_pCurObject; }
    static cState*& Target(cVMachine& vm) { return vm.m_pTarget; }
    static const tScrTableEntry*& CurTable(cVMachine& vm) { return vm.m_pCurTable; }
    static int& Stop(cVMachine& vm) { return vm.m_nStop; }
    static int& StopPos(cVMachine& vm) { return vm.m_nStopPos; }
    static int& Suspend(cVMachine& vm) { return vm.m_nSuspend; }
    static int& StateFloor(cVMachine& vm) { return vm.m_nStateFloor; }
    static int& Nesting(cVMachine& vm) { return vm.m_nNesting; }
    static uint32_t* Double(cVMachine& vm) { return vm.m_aDouble; }
    static uint32_t& CodeWord(cVMachine& vm) { return vm.m_nCodeWord; }
    static uint32_t& OperandRef(cVMachine& vm) { return vm.m_nOperand; }
    // The class manager (a failed call without one).
    static cClassManager& Manager(cVMachine& vm);
    static uint32_t* Temp(cVMachine& vm) { return vm.m_aTemp; }
    static uint32_t* ArgsA(cVMachine& vm) { return vm.m_aArgsA; }
    static uint32_t* ArgsB(cVMachine& vm) { return vm.m_aArgsB; }
    static uint32_t* Return(cVMachine& vm) { return vm.m_aReturn; }
    static float Tolerance(const cVMachine& vm) { return vm.m_fTolerance; }

    // Raises the engine error on SCRIPT with the message (the script call fails).
    [[noreturn]] static void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

// The handler that does nothing (empty slots, codes past a group's last).
void ScrNoOp(cVMachine& vm);
