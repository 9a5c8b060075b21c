#pragma once
// What the definition, inheritance, layout and check passes of the script
// compiler share: the tables of the running compile, reports at a node,
// the constructs the passes walk past, the cBaseClass rule and the hidden
// nodes the check pass inserts.
#include <cstdint>

#include "script/compiler/tree_nod.h"

class cGlDef;
class cImpTree;

// The inf-table entry (class-table record) at index; null outside the table.
cImpTree* ScrInfAt(int index);
cGlDef* ScrClassAt(int index);
// The text of an identifier of the running compile; null outside the table.
const char* ScrIdText(int name);
int ScrIdCount();

// Reports code at node (its file and line) through ScrError, naming the
// identifier when it is one, else message; returns code.
int ScrReport(const cTreeNod* node, int code, int identifier, const char* message = "");

inline bool ScrIsFunctionKind(int kind) { return kind == NODE_FUNCTION || kind == NODE_LATENT_FUNCTION; }
inline bool ScrIsLoopKind(int kind) { return kind == NODE_DO || kind == NODE_FOR || kind == NODE_WHILE; }
inline bool ScrIsSwitchKind(int kind) { return kind == NODE_SWITCH || kind == NODE_SWITCH_STR; }
// What BLKIN leaves on the call stack: the words a break, continue or
// return drops for each block it leaves.
constexpr int kScrBlockWords = 2;

// The absolute value of a type code (a reference parameter's type is
// negated); the most negative code stays as it is.
int32_t ScrTypeAbs(int32_t type);
// An object reference: a code below the identifier count.
bool ScrIsObjectType(int32_t type);

// Whether a value node converts as it is pushed (a name loads through a
// converting variant, a constant is emitted converted), so that its
// conversion code selects its own variant; other values (operators, calls)
// are converted after their code.
bool ScrConvertsOnLoad(const cTreeNod* node);

// Built-in functions whose instruction takes fixed argument types (clamp
// floats; left, right, mid and alloc int counts): each argument is
// converted to its parameter's type as it is passed, like a call's.
bool ScrConvertsArguments(int kind);
// Records the conversion of a value passed to a call or such a built-in:
// a constant is emitted converted, anything else is converted after its
// code (a call's names load through their converting variant instead).
void ScrSetArgConversion(cTreeNod* argument, int conversion);

// The nearest ancestor of node (node itself excluded) of a function kind,
// of kind NODE_CLASS; null when none.
cTreeNod* ScrEnclosingFunction(const cTreeNod* node);
cTreeNod* ScrEnclosingClass(const cTreeNod* node);

// Whether a native class (inf index) or a script class record reaches
// cBaseClass, the inf table's entry 0: script bases up to the first native
// base, then native bases. Walks are bounded by the tables' sizes.
int ScrNativeReachesBase(int infIndex);
int ScrClassReachesBase(const cGlDef* scriptClass);

// The native class record a key stands for as an object: a class record
// itself, or the class a variable key's class-typed type code names; null.
cImpTree* ScrKeyClass(cImpTree* key);

// A node the check pass adds after `after` in after's list (same parent,
// file and line), with kind and declared and result type type.
cTreeNod* ScrInsertHidden(cTreeNod* after, int kind, int32_t type);

// Extra diagnostic codes of this compiler: constructs the code generator
// cannot translate, and trees too deep to walk. They fall in the ERROR
// range and print their message as the name.
enum : int
{
    SCR_ERR_ARRAYS = -46,
    SCR_ERR_SSCANF = -47,
    SCR_ERR_DEPTH = -48,
    SCR_ERR_LATENT_ELSEWHERE = -49,
};
