#include "script/compiler/tree_kinds.h"

#include "core/guard.h"
#include "script/gl_def.h"

namespace {

// Check and statement flags by check class; the classes 0 to 43 the
// grammar and the passes use (6 and 8 are used by none).
const tScrCheckClass kCheckClasses[] = {
    {0, 0},                 // 0 declarations, labels, blocks, constants
    {0, 0},                 // 1
    {0, 0},                 // 2
    {0x4, 0},               // 3 functions
    {0, 0},                 // 4
    {0x800, 0},             // 5 call
    {0x8, 0},               // 6
    {0x10, 0},              // 7 array declarator
    {0x30, 0},              // 8
    {0x40, 0},              // 9 return
    {0x100, 0},             // 10 do
    {0x100, 0},             // 11 for
    {0x80, 0},              // 12 if, while, !
    {0x200, 0},             // 13 switch, switch$
    {0x400, 0},             // 14 trace
    {0x2, 0},               // 15 name
    {0x12, 0},              // 16 name[index]
    {0x1002, 0},            // 17 object.name
    {0x3002, 0},            // 18 object.name[index]
    {0x40404000, 0},        // 19 comparisons, + - * /, min, max
    {0x30000, 0},           // 20 ++ --
    {0x8000, 0},            // 21 unary minus and the one-argument maths
    {0x80080, 0},           // 22 ? :
    {0x41014000, 0},        // 23 -= *= /=
    {0x34000, 0},           // 24 %= &= ^= |= <<= >>=
    {0x444000, 0},          // 25 & | ^ << >> %
    {0x404080, 0},          // 26 && ||
    {0x100000, 0},          // 27 Class & name parameter
    {0x200000, 0},          // 28 break, continue
    {0x20000, 0},           // 29 ~, alloc
    {0x2000000, 0},         // 30 caps, len, right, atoi, atof
    {0x6080000, 0},         // 31 mid with three arguments
    {0x40014000, 0},        // 32 +=
    {0x10000000, 0},        // 33 clamp
    {0x6000000, 0},         // 34 left, mid with two arguments
    {0x8000000, 0},         // 35 strin
    {0x20100000, 0},        // 36 managed and instance variables
    {0x14000, 0},           // 37 =
    {0x80000000u, 0},       // 38 setstate
    {0x800000, 0},          // 39 invalidate, isvalid, getidx
    {0x4800000, STMT_NEEDS_BASE},   // 40 setidx
    {0x2000000, STMT_FORMATTED},    // 41 sprintf
    {0x2000000, STMT_FORMATTED},    // 42 sscanf
    {0x20000, STMT_NEEDS_BASE},     // 43 settarget
};

}   // namespace

tScrCheckClass ScrCheckClass(int checkClass)
{
    GUARD_BEGIN("ScrCheckClass");
    const int count = static_cast<int>(sizeof(kCheckClasses) / sizeof(kCheckClasses[0]));
    if (checkClass < 0 || checkClass >= count)
        return tScrCheckClass{0, 0};
    return kCheckClasses[checkClass];
    GUARD_END;
}

const char* ScrDefKindName(int kind)
{
    GUARD_BEGIN("ScrDefKindName");
    switch (kind)
    {
    case cGlDef::KIND_CLASS: return "CLASS";
    case cGlDef::KIND_STATE: return "STATE";
    case cGlDef::KIND_FUNCTION: return "FUNCTION";
    case cGlDef::KIND_VARIABLE: return "VARIABILE";
    case cGlDef::KIND_PARAMETER: return "PARAMETER";
    case cGlDef::KIND_REF_PARAMETER: return "CLASS PAR";
    case cGlDef::KIND_MANAGED: return "VAR. MNG.";
    default: return "UNKNOWN";
    }
    GUARD_END;
}

int ScrTypeBytes(int32_t type)
{
    GUARD_BEGIN("ScrTypeBytes");
    switch (type)
    {
    case SCR_CTYPE_BOOL:
    case SCR_CTYPE_INT:
    case SCR_CTYPE_FLOAT:
    case SCR_CTYPE_STRING:
    case SCR_CTYPE_VOID: return 4;
    case SCR_CTYPE_VECT2: return 8;
    case SCR_CTYPE_VECT3: return 12;
    case SCR_CTYPE_CHAR: return 1;
    case SCR_CTYPE_INTEGRAL: return 2;
    default: return -1;
    }
    GUARD_END;
}

int ScrTypeStackWords(int32_t type)
{
    GUARD_BEGIN("ScrTypeStackWords");
    switch (type)
    {
    case SCR_CTYPE_VOID: return 0;
    case SCR_CTYPE_VECT2: return 2;
    case SCR_CTYPE_VECT3: return 3;
    case SCR_CTYPE_BOOL:
    case SCR_CTYPE_INT:
    case SCR_CTYPE_FLOAT:
    case SCR_CTYPE_STRING:
    case SCR_CTYPE_CHAR:
    case SCR_CTYPE_INTEGRAL: return 1;
    default: return -1;
    }
    GUARD_END;
}

int ScrValueClass(int32_t type)
{
    GUARD_BEGIN("ScrValueClass");
    switch (type)
    {
    case SCR_CTYPE_VECT3: return 8;
    case SCR_CTYPE_VECT2: return 7;
    case SCR_CTYPE_STRING: return 4;
    case SCR_CTYPE_FLOAT: return 1;
    default: return 0;
    }
    GUARD_END;
}
