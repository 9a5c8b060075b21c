#pragma once
// The script compiler's vocabulary: node kinds of the syntax tree, the
// compiler's own type codes beside the script value types, what a resolved
// name denotes, the check classes a node is built with, and the sizes and
// value classes of types.
#include <cstdint>

#include "script/script_types.h"

// What a syntax-tree node stands for (cTreeNod::m_nKind). The numbers are
// fixed: the grammar builds them and every pass switches on them.
enum : int32_t
{
    NODE_CLASS = 1,
    NODE_IF = 2,
    NODE_STATE = 3,
    NODE_FUNCTION = 4,
    NODE_CLASS_ARG = 5,   // hidden argument after an any-object argument (check pass)
    NODE_ASSIGN = 7,
    NODE_BREAK = 8,
    NODE_CONTINUE = 9,
    NODE_RETURN = 10,
    NODE_DO = 11,
    NODE_FOR = 12,
    NODE_SWITCH = 13,
    NODE_SWITCH_STR = 14,
    NODE_CASE = 15,
    NODE_DEFAULT = 16,
    NODE_TRACE = 17,
    NODE_EMPTY = 18,
    NODE_WHILE = 19,
    NODE_CALL = 20,
    NODE_ID = 21,
    NODE_ID_INDEX = 22,
    NODE_MEMBER = 23,
    NODE_MEMBER_INDEX = 24,
    NODE_DEC = 25,
    NODE_INC = 26,
    NODE_ADD_ASSIGN = 27,
    NODE_SUB_ASSIGN = 28,
    NODE_MUL_ASSIGN = 29,
    NODE_DIV_ASSIGN = 30,
    NODE_MOD_ASSIGN = 31,
    NODE_AND_ASSIGN = 32,
    NODE_XOR_ASSIGN = 33,
    NODE_OR_ASSIGN = 34,
    NODE_SHL_ASSIGN = 35,
    NODE_SHR_ASSIGN = 36,
    NODE_EQ = 37,
    NODE_SIMILAR = 38,
    NODE_NE = 39,
    NODE_GE = 40,
    NODE_LE = 41,
    NODE_BIT_AND = 42,
    NODE_BIT_OR = 43,
    NODE_SHL = 44,
    NODE_SHR = 45,
    NODE_ADD = 46,
    NODE_MIN = 47,
    NODE_NEG = 48,
    NODE_MUL = 49,
    NODE_DIV = 50,
    NODE_MOD = 51,
    NODE_LT = 52,
    NODE_GT = 53,
    NODE_NOT = 54,
    NODE_AND = 55,
    NODE_OR = 56,
    NODE_BIT_XOR = 57,
    NODE_BIT_NOT = 58,
    NODE_COND = 59,
    NODE_INT_CONST = 60,     // int or bool constant
    NODE_FLOAT_CONST = 61,
    NODE_VECT2_CONST = 62,   // no source form
    NODE_VECT3_CONST = 63,   // no source form
    NODE_STRING_CONST = 64,
    NODE_CHAR_CONST = 65,
    NODE_PARAM = 71,
    NODE_VAR = 72,
    NODE_VAR_ARRAY = 73,
    NODE_CLASS_DECL = 74,    // class Name;
    NODE_PROGRAM = 75,       // first node of every source's top-level list
    NODE_PRIVATE = 76,
    NODE_PUBLIC = 77,
    NODE_INCLUDE = 79,
    NODE_INVALIDATE = 80,
    NODE_BLOCK = 81,         // { statements } or a lone ;
    NODE_REF_PARAM = 82,
    NODE_ABS = 83,
    NODE_ATAN = 84,
    NODE_CAPS = 85,
    NODE_CLAMP = 86,
    NODE_COS = 87,
    NODE_EXP = 88,
    NODE_LOG = 89,
    NODE_LEN = 90,
    NODE_LEFT = 91,
    NODE_MID = 92,
    NODE_SUB = 93,           // two-operand minus
    NODE_MAX = 94,
    NODE_RAND = 95,
    NODE_RIGHT = 96,
    NODE_SIN = 97,
    NODE_SQRT = 98,
    NODE_STRIN = 99,
    NODE_TAN = 100,
    NODE_MANAGED_VAR = 101,  // Class name<managed>
    NODE_FLOAT_HIGH = 102,   // second word of a float argument of trace, sprintf, sscanf (check pass)
    NODE_LATENT_FUNCTION = 103,
    NODE_SETSTATE = 104,
    NODE_INSTANCE_VAR = 105, // Class name<instance>
    NODE_ISVALID = 106,
    NODE_GETIDX = 107,
    NODE_SETIDX = 108,
    NODE_SPRINTF = 109,
    NODE_SSCANF = 110,
    NODE_ATOI = 111,
    NODE_ATOF = 112,
    NODE_ALLOC = 113,
    NODE_DISCARD = 114,      // drops the result of a call statement (check pass)
    NODE_SETTARGET = 115,
    NODE_BREAKPOINT = 116,
    NODE_KIND_LAST = 116,
};

// Type codes the compiler adds to the script value types (SCR_TYPE_*);
// none of them reaches a compiled file. A class type is a non-negative
// identifier index (or an imported class's code); a negative code is the
// negation of a parameter type passed by reference.
enum : int32_t
{
    SCR_CTYPE_CLASS_TYPED = 0x7fffffd6,  // class-typed declaration or reference parameter
    SCR_CTYPE_INTEGRAL = 0x7fffffd7,     // a one-word integral value
    SCR_CTYPE_MEMBER = 0x7fffffd9,       // member access: the resolved member's type
    SCR_CTYPE_NAME = 0x7fffffda,         // name: the resolved name's type
    SCR_CTYPE_COND = 0x7fffffde,         // conditional: its second child's type
    SCR_CTYPE_OP = 0x7fffffdf,           // operator: its first child's type
    SCR_CTYPE_CALL = 0x7fffffe0,         // call: the resolved function's type
    SCR_CTYPE_CASE = 0x7fffffe1,         // case or default entry
    SCR_CTYPE_STATEMENT = 0x7fffffe2,
    SCR_CTYPE_DECL = 0x7fffffe3,         // declaration: the type is the second index
    SCR_CTYPE_CLASS = 0x7fffffe4,        // class definition or declaration
    SCR_CTYPE_LABEL = 0x7fffffe5,        // access label
    SCR_CTYPE_FUNCTION = 0x7fffffe6,     // function or state definition
    SCR_CTYPE_CHAR = 0x7fffffe8,
};

// The script value types as the node fields hold them (signed ints).
enum : int32_t
{
    SCR_CTYPE_OBJECT = static_cast<int32_t>(SCR_TYPE_OBJECT),
    SCR_CTYPE_VOID = static_cast<int32_t>(SCR_TYPE_VOID),
    SCR_CTYPE_VECT3 = static_cast<int32_t>(SCR_TYPE_VECT3),
    SCR_CTYPE_VECT2 = static_cast<int32_t>(SCR_TYPE_VECT2),
    SCR_CTYPE_BOOL = static_cast<int32_t>(SCR_TYPE_BOOL),
    SCR_CTYPE_STRING = static_cast<int32_t>(SCR_TYPE_STRING),
    SCR_CTYPE_FLOAT = static_cast<int32_t>(SCR_TYPE_FLOAT),
    SCR_CTYPE_INT = static_cast<int32_t>(SCR_TYPE_INT),
};

// What a resolved name denotes (cTreeNod::m_nElemKind), written by the
// check pass from the lookup result.
enum : int32_t
{
    ELEM_SETSTATE_STATE = 1,   // a state named by setstate
    ELEM_NATIVE_CLASS = 2,     // a native class reached through a native class's table
    ELEM_SCRIPT_CLASS = 3,
    ELEM_NATIVE_VAR = 4,       // a member variable of a native class (or a native variable entry)
    ELEM_SCRIPT_VAR = 5,       // member or local
    ELEM_NATIVE_FNC = 6,       // a function of a native class
    ELEM_SCRIPT_MEMBER_FNC = 7,
    ELEM_STATE = 8,
    ELEM_GLOBAL_FNC = 9,
    ELEM_PARAM = 10,
    ELEM_REF_PARAM = 11,
    ELEM_INF_FNC = 12,         // a native static function or native class of the inf table
    ELEM_INF_VAR = 13,         // a native static variable of the inf table
    ELEM_MANAGED = 14,         // a managed or instance variable
    ELEM_INF_CONST = 15,       // a native constant with values of the inf table
};

// Statement flags (cTreeNod::m_nStmtFlags).
enum : uint32_t
{
    STMT_FORMATTED = 0x2,      // sprintf, sscanf
    STMT_CALL = 0x4,           // a call used as a statement
    STMT_NEEDS_BASE = 0x8,     // must sit in a class derived from cBaseClass (setidx, settarget)
};

// Node flags (cTreeNod::m_nFlags).
enum : uint16_t
{
    NODEF_INHERITED = 0x02,    // inheritance resolved
    NODEF_INHERITING = 0x04,   // inheritance in progress
    NODEF_WRITTEN = 0x08,      // written, passed by reference or handed to an object operation
    NODEF_HELD_REF = 0x40,     // with 0x08: an object reference held by a managed variable or a written reference parameter
    NODEF_FORWARD = 0x80,      // forward class declaration: the class table owns its definition
    NODEF_FLOAT_CALL = 0x100,  // a call of a native function whose parameters are all floats
    NODEF_TABLES_BUILT = 0x200, // code generation built this class's entry lists
    NODEF_TEMPORARIES = 0x400, // code generation: the node or one below it makes a string its scope owns
};

// The check flag a class-typed declaration gets beside those of its class.
enum : uint32_t
{
    CHECK_CLASS_TYPED = 0x100000,
};

// The check and statement flags a node's check class gives it (0 and 0 for
// a class that is not listed).
struct tScrCheckClass
{
    uint32_t m_nCheck;
    uint32_t m_nStmt;
};
tScrCheckClass ScrCheckClass(int checkClass);

// The name of a definition kind (cGlDef::KIND_*) as reports print it:
// "CLASS", "STATE", "FUNCTION", "VARIABILE", "PARAMETER", "CLASS PAR",
// "VAR. MNG.", and "UNKNOWN" for any kind without one (the local scope too).
const char* ScrDefKindName(int kind);

// Bytes of a value of the type in frame and member layout: 4 for bool,
// int, float, string and void, 8 for tVect2, 12 for tVect3, 1 for a
// character, 2 for a one-word integral value; -1 for any other code.
int ScrTypeBytes(int32_t type);
// Stack words of a value of the type: 0 for void, 2 for tVect2, 3 for
// tVect3, 1 for the one-word types (bool, int, float, string, character,
// one-word integral); -1 for any other code.
int ScrTypeStackWords(int32_t type);
// The value class that selects a typed instruction variant: 8 tVect3,
// 7 tVect2, 4 string, 1 float, 0 for every other type.
int ScrValueClass(int32_t type);
