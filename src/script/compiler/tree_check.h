#pragma once
// The check pass's flags and the parts of it that calls and formatted
// output need (tree_check.cpp, tree_check_calls.cpp).
#include <cstdint>

class cTreeNod;

// Check flags (cTreeNod::m_nCheckFlags); "type n" is the result type of
// the first node of child list n.
enum : uint32_t
{
    CHK_NAME = 0x2,                // name resolution
    CHK_FUNCTION = 0x4,            // function definition rules
    CHK_FIT_BIX1 = 0x8,            // type 1 fits the second index
    CHK_INDEX1 = 0x10,             // type 1 is an index (-31)
    CHK_FIT_BIX2 = 0x20,           // type 2 fits the second index
    CHK_RETURN = 0x40,             // return
    CHK_BOOL1 = 0x80,              // type 1 is bool
    CHK_BOOL2 = 0x100,             // type 2 is bool
    CHK_SWITCH = 0x200,            // switch selector, defaults, labels
    CHK_TRACE = 0x400,             // trace arguments
    CHK_CALL = 0x800,              // call resolution
    CHK_MEMBER = 0x1000,           // member access object
    CHK_INDEX2 = 0x2000,           // type 2 is an index (-31)
    CHK_FIT12 = 0x4000,            // types 1 and 2 fit each other
    CHK_FLOAT1 = 0x8000,           // type 1 fits float
    CHK_ASSIGN = 0x10000,          // assignment target
    CHK_INT1 = 0x20000,            // type 1 fits int
    CHK_ALL_INT = 0x40000,         // every child fits int
    CHK_FIT23 = 0x80000,           // types 2 and 3 fit each other
    CHK_CLASS_TYPED = 0x100000,    // the class of a class-typed declaration
    CHK_BREAK = 0x200000,          // break and continue need a loop or switch
    CHK_SYMMETRIC = 0x400000,      // the type fits are symmetric
    CHK_OBJECT1 = 0x800000,        // type 1 fits any object
    CHK_NO_STRING1 = 0x1000000,    // type 1 must not fit string
    CHK_STRING1 = 0x2000000,       // type 1 fits string
    CHK_INT2 = 0x4000000,          // type 2 fits int
    CHK_ALL_STRING = 0x8000000,    // every child fits string
    CHK_ALL_FLOAT = 0x10000000,    // every child fits float (each keeps its conversion)
    CHK_MANAGED = 0x20000000,      // a managed or instance variable's class reaches cBaseClass
    CHK_NO_OBJECT1 = 0x40000000,   // type 1 is not an object reference
    CHK_SETSTATE = 0x80000000u,    // setstate
};

// Call resolution of a call node: overload choice, the arguments'
// conversions and hidden class arguments, state-changing and latent rules.
int ScrCheckCall(cTreeNod* call);
// trace: a string first, float arguments widened, the argument words.
int ScrCheckTrace(cTreeNod* trace);
// sprintf (sscanf is refused before): destination and format strings,
// float arguments widened, the argument words.
int ScrCheckFormatted(cTreeNod* node);
// A call used as a statement: a result that is not void is dropped.
int ScrCheckCallStatement(cTreeNod* call);
// The type of the item a name, member, call or class reference resolved to.
int ScrResolvedType(cTreeNod* node);
// After the check pass, over the calls it resolved in the whole program
// (cTreeNod::m_calls): a function changes state when it holds a setstate or
// calls a function that does; the check pass learns this in source order,
// so a state-changing function called on a member that reaches no managed
// or instance member before the function was checked passed it. Such calls
// are refused here as the check pass refuses the others (code -43), so the
// rule holds whatever the order. 1, or the error's code after reporting
// every such call.
int ScrCheckStateChangingCalls();
// After the check pass, over the calls it resolved in the whole program
// (cTreeNod::m_calls): a script function that can wait (a latent native
// that suspends the running script, in it or in what it calls on the
// running object, however deep; every override the object may hold
// counts: on a member or local object only its class's own, in its default
// state; on a managed, instance member, a reference parameter or the end of
// a chain those of its class, its derived classes and their states)
// called on any other object (a managed, instance, member or local object,
// a reference parameter, the end of a chain) is refused with
// SCR_ERR_LATENT_ELSEWHERE, naming the function, the object and where it
// waits. Functions that never wait, hooks included, may be called on any
// object. 1, or the error's code after reporting every such call.
int ScrCheckWaits();
