// The check pass: every node after its children, by the check flags of its
// check class and its statement flags, in a fixed order; then its result
// type. Calls and formatted output are in tree_check_calls.cpp.
#include "core/crt_calls.h"
#include "core/guard.h"
#include "script/compiler/scr_error.h"
#include "script/compiler/tree_check.h"
#include "script/compiler/tree_nod.h"
#include "script/compiler/tree_pass_util.h"
#include "script/gl_def.h"
#include "script/imp_tree.h"

namespace {

// The checks in the order they run.
constexpr uint32_t kCheckOrder[] = {
    CHK_CLASS_TYPED, CHK_NAME,      CHK_CALL,      CHK_FUNCTION, CHK_FIT_BIX1, CHK_INDEX1,      CHK_FIT_BIX2,
    CHK_INDEX2,      CHK_RETURN,    CHK_BOOL1,     CHK_BOOL2,    CHK_SWITCH,   CHK_TRACE,       CHK_MEMBER,
    CHK_FIT12,       CHK_FLOAT1,    CHK_NO_STRING1, CHK_ASSIGN,  CHK_INT1,     CHK_MANAGED,     CHK_INT2,
    CHK_STRING1,     CHK_ALL_INT,   CHK_ALL_FLOAT, CHK_ALL_STRING, CHK_FIT23,  CHK_BREAK,       CHK_NO_OBJECT1,
    CHK_SETSTATE,    CHK_OBJECT1,
};

// Derives the mask from the order table at compile time, so the two cannot drift apart.
// CHK_SYMMETRIC is the one flag left out of both: it is no check of its own but a setting that
// Symmetric hands to CheckType.
constexpr uint32_t CheckMask()
{
    uint32_t mask = 0;
    for (const uint32_t flag : kCheckOrder)
        mask |= flag;
    return mask;
}
constexpr uint32_t kCheckMask = CheckMask();

// Lists count from 0 here while the flag names count from 1: CHK_BOOL2 reads list 1. CheckRec
// fills a slot only for a child that exists, so checks with optional children test m_pChild first.
int32_t Type(const cTreeNod* node, int list)
{
    return node->m_aChildType[list];
}

int Symmetric(const cTreeNod* node)
{
    return (node->m_nCheckFlags & CHK_SYMMETRIC) ? 1 : 0;
}

// actual must fit expected; the conversion goes to the node.
int Fit(cTreeNod* node, int32_t expected, int32_t actual)
{
    int conversion = 0;
    const int fits = node->CheckType(expected, actual, Symmetric(node), 1, &conversion);
    if (fits < 0)
        return fits;
    // Written only on success, and a node has just one such field: when two fitting checks run on
    // the same node, the later one in kCheckOrder leaves its conversion. GivesFloat reads it
    // afterwards to choose the result type.
    node->m_nConv = conversion;
    return 1;
}

int Incompatible(const cTreeNod* node)
{
    // Reports at the node's line under code -30. The checks return this result as their own, and
    // only a negative value makes CheckNode stop.
    return ScrError(cTreeNod::m_pFiles, -1, -30, "", node->m_nLine, -1, nullptr, -1);
}

// < > <= >= have code for numbers and strings only: bools and vectors
// have no order.
bool IsOrdering(int kind)
{
    return kind == NODE_LT || kind == NODE_GT || kind == NODE_LE || kind == NODE_GE;
}
bool IsOrdered(int32_t type)
{
    return type != SCR_CTYPE_BOOL && type != SCR_CTYPE_VECT2 && type != SCR_CTYPE_VECT3;
}

bool IsIndexType(int32_t type)
{
    // An exact comparison rather than a CheckType fit, so a float or bool index is not converted
    // but refused with -31.
    return type == SCR_CTYPE_INT || type == SCR_CTYPE_CHAR || type == SCR_CTYPE_INTEGRAL;
}

// What a name that resolved to a definition or a key denotes.
int ElementKind(const cGlDef* def, const cImpTree* key)
{
    // A definition wins over a key. With def null the key is dereferenced unchecked, so the caller
    // must have found at least one of the two.
    if (def)
    {
        switch (def->m_nKind)
        {
        case cGlDef::KIND_CLASS: return ELEM_SCRIPT_CLASS;
        case cGlDef::KIND_STATE: return ELEM_STATE;
        case cGlDef::KIND_FUNCTION: return def->m_pParent ? ELEM_SCRIPT_MEMBER_FNC : ELEM_GLOBAL_FNC;
        case cGlDef::KIND_PARAMETER: return ELEM_PARAM;
        case cGlDef::KIND_REF_PARAMETER: return ELEM_REF_PARAM;
        case cGlDef::KIND_MANAGED: return ELEM_MANAGED;
        default: return ELEM_SCRIPT_VAR;
        }
    }
    switch (key->m_nKind)
    {
    case cImpTree::KIND_CLASS: return ELEM_NATIVE_CLASS;
    case cImpTree::KIND_FUNCTION: return key->m_pOwner ? ELEM_NATIVE_FNC : ELEM_INF_FNC;
    // Values without an owner become ELEM_INF_CONST, which CheckAssignTarget does not accept as a
    // target; values with an owner count as native variables.
    case cImpTree::KIND_VALUES: return key->m_pOwner ? ELEM_NATIVE_VAR : ELEM_INF_CONST;
    default: return key->m_pOwner ? ELEM_NATIVE_VAR : ELEM_INF_VAR;
    }
}

// Class-typed declarations and class reference parameters: the class name
// must name a class, which the record takes as its object's class.
int CheckClassTyped(cTreeNod* node)
{
    cGlDef* def = nullptr;
    cImpTree* key = nullptr;
    const int at = cTreeNod::SearchAll(ScrIdText(node->m_nBix), &def, &key);
    // The test of at comes first because both pointers may still be null after a failed search. On
    // success a null key means that def holds the result.
    const bool isClass = at >= 0 && (key ? key->m_nKind == cImpTree::KIND_CLASS : def->m_nKind == cGlDef::KIND_CLASS);
    if (!isClass)
        return ScrReport(node, -37, node->m_nBix);
    cGlDef* record = node->m_pDef;
    if (!record)
        return ScrReport(node, -11, node->m_nIdx);
    // The index alone does not say which table it belongs to. FLAG_NATIVE_BASE, set just below for
    // a key, tells native from script classes, and CheckManaged relies on it to choose between
    // ScrNativeReachesBase and ScrClassAt.
    record->m_nClass = record->m_nBaseClass = at;
    if (key)
        record->m_nFlags |= cGlDef::FLAG_NATIVE_BASE;
    else if (def->m_nFile != node->m_nFile)
        record->m_nFlags |= cGlDef::FLAG_OTHER_FILE;
    // Kept for ScrResolvedType, which takes the type of a class-typed node from the key or the
    // definition found here.
    node->m_pFoundDef = def;
    node->m_pFoundKey = key;
    node->m_nLookup = at;
    return 1;
}

int CheckName(cTreeNod* node)
{
    cTreeNod* object = node->m_pChild[0];
    int index = -1;
    cGlDef* def = nullptr;
    cImpTree* key = nullptr;
    // For these object kinds the name is looked up from the object, and a miss is -25. With any
    // other object, or none, the search starts at the node itself and a miss is -10. Children are
    // checked first, so the object has been through its own checks by now.
    if (object && (object->m_nKind == NODE_ID || object->m_nKind == NODE_ID_INDEX || object->m_nKind == NODE_MEMBER ||
                   object->m_nKind == NODE_MEMBER_INDEX))
    {
        if (!object->FindLocal(node->m_nIdx, &index, &def, &key))
            return ScrReport(node, -25, node->m_nIdx);
    }
    else if (!node->FindLocal(node->m_nIdx, &index, &def, &key))
    {
        return ScrReport(node, -10, node->m_nIdx);
    }
    node->m_pFoundDef = def;
    node->m_pFoundKey = key;
    node->m_nLookup = index;
    // Parents depend on this: CheckMember and CheckAssignTarget read the element kind from their
    // child, which works only because children are checked before their parent.
    node->m_nElemKind = ElementKind(def, key);
    return node->ChechForState(nullptr);
}

int CheckFunction(cTreeNod* node)
{
    // A latent function needs a parent node; one at the top of the tree is refused with -41.
    if (node->m_nKind == NODE_LATENT_FUNCTION && !node->m_pParent)
        return ScrReport(node, -41, node->m_nIdx);
    cGlDef* function = node->m_pDef;
    if (!function)
        return ScrReport(node, -11, node->m_nIdx);
    int latent = 0;
    const int checked = node->OvrCheck(node->m_nIdx, function->m_pParTypes, function->m_nParams, &latent);
    if (checked < 0)
        return checked;
    // OvrCheck reports through its last argument whether the function is latent, and the record
    // keeps that as a flag. The flag is only ever added here, not cleared.
    if (latent)
        function->m_nFlags |= cGlDef::FLAG_LATENT;
    // For a function node m_nBix is the return type. Anything but void needs a body (-18) and a
    // return that HasRet can find in it (-29).
    if (node->m_nBix != SCR_CTYPE_VOID)
    {
        const cTreeNod* body = node->m_pChild[1];
        if (!body)
            return ScrReport(node, -18, node->m_nIdx);
        if (!const_cast<cTreeNod*>(body)->HasRet())
            return ScrReport(node, -29, node->m_nIdx);
    }
    return 1;
}

int CheckReturn(cTreeNod* node)
{
    const cTreeNod* function = ScrEnclosingFunction(node);
    if (!function)
        return ScrReport(node, -16, -1);
    // A void function may hold a bare return, but one with a value is refused with -32. Otherwise
    // the value must fit the declared type, and the conversion it needs lands on the return node.
    if (function->m_nBix == SCR_CTYPE_VOID)
        return node->m_pChild[0] ? ScrReport(node, -32, -1) : 1;
    return Fit(node, function->m_nBix, Type(node, 0));
}

int CheckSwitch(cTreeNod* node)
{
    const int32_t selector = Type(node, 0);
    if (selector < 0)
        return ScrReport(node, -33, -1);
    int defaults = 0;
    for (cTreeNod* entry = node->m_pChild[1]; entry; entry = entry->m_pNext)
    {
        // The counter moves only on default entries, because the kind is tested first. The first
        // default makes it 1 and passes; the second makes it 2 and is reported at its own line.
        if (entry->m_nKind == NODE_DEFAULT && ++defaults > 1)
            return ScrReport(entry, -35, -1);
        if (entry->m_nKind != NODE_CASE)
            continue;
        // Every label is compared with the selector, so every one must fit.
        for (cTreeNod* label = entry->m_pChild[0]; label; label = label->m_pNext)
            if (node->CheckType(selector, label->m_nResType, Symmetric(node), 0) < 0)
                return ScrReport(label, -34, -1);
    }
    return 1;
}

int CheckMember(cTreeNod* node)
{
    const cTreeNod* object = node->m_pChild[0];
    if (!object)
        return ScrReport(node, -17, -1);
    const int kind = object->m_nElemKind;
    // A bare function name cannot stand before a member access. The kind was set when the object's
    // own name was resolved.
    if (kind == ELEM_NATIVE_FNC || kind == ELEM_SCRIPT_MEMBER_FNC || kind == ELEM_GLOBAL_FNC)
        return ScrReport(node, -25, node->m_nIdx);
    return 1;
}

int CheckAssignTarget(cTreeNod* node)
{
    cTreeNod* target = node->m_pChild[0];
    if (!target)
        return ScrReport(node, -17, -1);
    switch (target->m_nElemKind)
    {
    case ELEM_NATIVE_VAR:
    case ELEM_SCRIPT_VAR:
    case ELEM_PARAM:
    case ELEM_REF_PARAM:
    case ELEM_INF_VAR:
    case ELEM_MANAGED: break;
    // The accepted kinds are listed, so a kind added later is refused with -23 until it is named
    // above. Classes, states, functions and constants end here.
    default: return ScrReport(node, -23, target->m_nIdx);
    }
    // The mark goes on the target, not on the assignment. CHK_OBJECT1 sets the same mark on its
    // operand.
    target->m_nFlags |= NODEF_WRITTEN;
    return 1;
}

// A managed or instance variable: its class must derive from cBaseClass.
int CheckManaged(cTreeNod* node)
{
    const cGlDef* variable = node->m_pDef;
    // A variable without a record fails like one whose class does not derive from the base: both
    // give -40.
    const bool reaches = variable && ((variable->m_nFlags & cGlDef::FLAG_NATIVE_BASE)
                                          ? ScrNativeReachesBase(variable->m_nBaseClass)
                                          : ScrClassReachesBase(ScrClassAt(variable->m_nBaseClass)));
    return reaches ? 1 : ScrReport(node, -40, node->m_nIdx);
}

int CheckBreak(cTreeNod* node)
{
    // Climbs through blocks and conditions until a loop or switch is met, and stops at the
    // enclosing function so that nothing outside it can count. For a break in an if in a while,
    // the if is passed over and the while accepts it.
    for (const cTreeNod* up = node->m_pParent; up && !ScrIsFunctionKind(up->m_nKind); up = up->m_pParent)
        if (ScrIsLoopKind(up->m_nKind) || ScrIsSwitchKind(up->m_nKind))
            return 1;
    return ScrReport(node, -26, -1);
}

int CheckSetState(cTreeNod* node)
{
    int changed = 1;
    node->SetStateChanging(node, &changed);
    if (changed < 0)
        return changed;
    cGlDef* state = nullptr;
    // Three outcomes: negative is an error passed on as it is, zero means no such state and is
    // reported here, positive means state has been filled in.
    const int found = node->FindState(node->m_nIdx, &state);
    if (found < 0)
        return found;
    if (!found)
        return ScrReport(node, -25, node->m_nIdx);
    node->m_nElemKind = ELEM_SETSTATE_STATE;
    node->m_pFoundDef = state;
    return 1;
}

int CheckFlag(cTreeNod* node, uint32_t flag)
{
    switch (flag)
    {
    case CHK_CLASS_TYPED: return CheckClassTyped(node);
    case CHK_NAME: return CheckName(node);
    case CHK_CALL: return ScrCheckCall(node);
    case CHK_FUNCTION: return CheckFunction(node);
    case CHK_FIT_BIX1: return Fit(node, node->m_nBix, Type(node, 0));
    case CHK_INDEX1: return IsIndexType(Type(node, 0)) ? 1 : ScrReport(node, -31, -1);
    case CHK_FIT_BIX2: return Fit(node, node->m_nBix, Type(node, 1));
    case CHK_INDEX2: return IsIndexType(Type(node, 1)) ? 1 : ScrReport(node, -31, -1);
    case CHK_RETURN: return CheckReturn(node);
    case CHK_BOOL1: return Fit(node, SCR_CTYPE_BOOL, Type(node, 0));
    case CHK_BOOL2: return Fit(node, SCR_CTYPE_BOOL, Type(node, 1));
    case CHK_SWITCH: return CheckSwitch(node);
    case CHK_TRACE: return ScrCheckTrace(node);
    case CHK_MEMBER: return CheckMember(node);
    case CHK_FIT12:
        // Only the four ordering operators are held to this; other operators on two bools or two
        // vectors go straight to the fit.
        if (IsOrdering(node->m_nKind) && (!IsOrdered(Type(node, 0)) || !IsOrdered(Type(node, 1))))
            return Incompatible(node);
        return Fit(node, Type(node, 0), Type(node, 1));
    case CHK_FLOAT1: return Fit(node, SCR_CTYPE_FLOAT, Type(node, 0));
    case CHK_NO_STRING1:
        // The sense is reversed: a type that fits string is the failure. The 0 keeps CheckType
        // from reporting the misfit that is wanted here.
        return node->CheckType(SCR_CTYPE_STRING, Type(node, 0), Symmetric(node), 0) >= 0 ? Incompatible(node) : 1;
    case CHK_ASSIGN: return CheckAssignTarget(node);
    case CHK_INT1:
        // %= &= ^= |= <<= >>= have int code only, like their operators.
        if (node->m_nKind >= NODE_MOD_ASSIGN && node->m_nKind <= NODE_SHR_ASSIGN &&
            (Type(node, 0) == SCR_CTYPE_FLOAT || Type(node, 1) == SCR_CTYPE_FLOAT))
            return Incompatible(node);
        // A bool is 0 or 1: a step would leave it 2 or -1.
        if ((node->m_nKind == NODE_INC || node->m_nKind == NODE_DEC) && Type(node, 0) == SCR_CTYPE_BOOL)
            return Incompatible(node);
        return Fit(node, SCR_CTYPE_INT, Type(node, 0));
    case CHK_MANAGED: return CheckManaged(node);
    case CHK_INT2: return Fit(node, SCR_CTYPE_INT, Type(node, 1));
    case CHK_STRING1: return Fit(node, SCR_CTYPE_STRING, Type(node, 0));
    case CHK_ALL_INT:
    case CHK_ALL_STRING:
        // The bit operators, shifts and remainder have int code only: a
        // float operand would be worked on as its bits.
        if (flag == CHK_ALL_INT)
            for (int i = 0; i < cTreeNod::CHILDREN; ++i)
                if (node->m_pChild[i] && Type(node, i) == SCR_CTYPE_FLOAT)
                    return Incompatible(node);
        for (int i = 0; i < cTreeNod::CHILDREN; ++i)
            if (node->m_pChild[i] &&
                node->CheckType(flag == CHK_ALL_INT ? SCR_CTYPE_INT : SCR_CTYPE_STRING, Type(node, i), Symmetric(node),
                                1) < 0)
                return -30;
        return 1;
    case CHK_ALL_FLOAT:
        // Each child keeps the conversion of its own value (an operator
        // its variant) and is converted to float as it is passed.
        for (int i = 0; i < cTreeNod::CHILDREN; ++i)
        {
            int conversion = 0;
            if (!node->m_pChild[i])
                continue;
            if (node->CheckType(SCR_CTYPE_FLOAT, Type(node, i), Symmetric(node), 1, &conversion) < 0)
                return -30;
            // The conversion is stored with the child because the node's single m_nConv could not
            // hold one for each of several children.
            ScrSetArgConversion(node->m_pChild[i], conversion);
        }
        return 1;
    case CHK_FIT23: return Fit(node, Type(node, 1), Type(node, 2));
    case CHK_BREAK: return CheckBreak(node);
    case CHK_NO_OBJECT1: return ScrIsObjectType(Type(node, 0)) ? Incompatible(node) : 1;
    case CHK_SETSTATE: return CheckSetState(node);
    case CHK_OBJECT1:
    {
        const int fits = Fit(node, SCR_CTYPE_OBJECT, Type(node, 0));
        // Marked as written only once the fit has passed.
        if (fits >= 0 && node->m_pChild[0])
            node->m_pChild[0]->m_nFlags |= NODEF_WRITTEN;
        return fits;
    }
    default: return 1;
    }
}

// setidx and settarget: only inside a class derived from cBaseClass.
int CheckInsideBase(cTreeNod* node)
{
    const cTreeNod* scriptClass = ScrEnclosingClass(node);
    if (scriptClass && scriptClass->m_pDef && ScrClassReachesBase(scriptClass->m_pDef))
        return 1;
    return ScrReport(node, -45, -1);
}

// The counts and indexes of left, right, mid and alloc are ints: a float
// passed there is truncated, as when it is stored into an int.
int ConvertCounts(cTreeNod* node)
{
    // clamp also converts its arguments, but it works on floats, so cutting them to int here would
    // lose their fractions.
    if (!ScrConvertsArguments(node->m_nKind) || node->m_nKind == NODE_CLAMP)
        return 1;
    // alloc has a count in child 0. The others start at child 1: for mid, children 1 and 2 are
    // converted and child 0 is left alone. The loop ends at the first empty child, so the
    // arguments must be stored without gaps.
    const int first = node->m_nKind == NODE_ALLOC ? 0 : 1;
    for (int i = first; i < cTreeNod::CHILDREN && node->m_pChild[i]; ++i)
    {
        int conversion = 0;
        if (node->CheckType(SCR_CTYPE_INT, Type(node, i), 0, 1, &conversion) < 0)
            return -30;
        ScrSetArgConversion(node->m_pChild[i], conversion);
    }
    return 1;
}

// The node's own checks (its children passed).
int CheckNode(cTreeNod* node)
{
    switch (node->m_nKind)
    {
    case NODE_VAR_ARRAY:
    case NODE_ID_INDEX:
    case NODE_MEMBER_INDEX:
        // Indexed storage has no code: stores would be lost without a word.
        return ScrReport(node, SCR_ERR_ARRAYS, -1, "Arrays are not supported");
    case NODE_SSCANF:
        // sscanf has no code either: its arguments would never be evaluated.
        return ScrReport(node, SCR_ERR_SSCANF, -1, "sscanf is not supported");
    default: break;
    }
    // Most nodes carry no check or one: the walk stops at the last flag set.
    uint32_t pending = node->m_nCheckFlags & kCheckMask;
    for (const uint32_t flag : kCheckOrder)
    {
        if (!pending)
            break;
        if (!(pending & flag))
            continue;
        pending &= ~flag;
        const int done = CheckFlag(node, flag);
        // The first failure ends the node's checks, so later ones can count on what earlier ones
        // established, such as the name resolved by CHK_NAME.
        if (done < 0)
            return done;
    }
    // The statement checks follow the flag checks, and each runs only if everything before it
    // passed. They rely on a call already resolved by CHK_CALL.
    int done = ConvertCounts(node);
    if (done >= 0 && (node->m_nStmtFlags & STMT_FORMATTED))
        done = ScrCheckFormatted(node);
    if (done >= 0 && (node->m_nStmtFlags & STMT_CALL))
        done = ScrCheckCallStatement(node);
    if (done >= 0 && (node->m_nStmtFlags & STMT_NEEDS_BASE))
        done = CheckInsideBase(node);
    return done;
}

// Arithmetic on an int and a float computes a float whichever operand
// comes first, and so do the float functions of an int.
bool GivesFloat(const cTreeNod* node)
{
    switch (node->m_nKind)
    {
    case NODE_ADD:
    case NODE_SUB:
    case NODE_MUL:
    case NODE_DIV:
    case NODE_MIN:
    // Two codes count because either operand may be the one converted. For 1 + 2.0 the first type
    // is int, yet the result must be float; without this test ResultType would return the type of
    // child 0.
    case NODE_MAX: return node->m_nConv == 2 || node->m_nConv == 3;
    case NODE_ATAN:
    case NODE_COS:
    case NODE_EXP:
    case NODE_LOG: return node->m_nConv == 2;
    case NODE_CLAMP: return true;   // the machine clamps floats only
    default: return false;
    }
}

// Runs only after the children and the node's own checks have passed. A negative result is still
// an error, and Check treats it as one.
int ResultType(cTreeNod* node)
{
    switch (node->m_nType)
    {
    case SCR_CTYPE_DECL: return node->m_nBix;
    case SCR_CTYPE_OP:
        if (GivesFloat(node))
            return SCR_CTYPE_FLOAT;
        return Type(node, 0) < 0 ? -53 : Type(node, 0);
    case SCR_CTYPE_CASE: return Type(node, 0) < 0 ? -53 : Type(node, 0);
    // Child 0 is the condition, so the type comes from the first of the two alternatives.
    case SCR_CTYPE_COND: return Type(node, 1) < 0 ? -54 : Type(node, 1);
    case SCR_CTYPE_MEMBER:
    case SCR_CTYPE_NAME:
    case SCR_CTYPE_CALL:
    case SCR_CTYPE_CLASS_TYPED: return ScrResolvedType(node);
    // Nodes with a fixed type, such as the constants made by ScrParseFloat and ScrParseChar,
    // simply keep it.
    default: return node->m_nType;
    }
}

}   // namespace

int ScrResolvedType(cTreeNod* node)
{
    GUARD_BEGIN("ScrResolvedType");
    if (node->m_pFoundKey)
        return node->m_pFoundKey->m_nType;
    if (node->m_pFoundDef)
        return node->m_pFoundDef->m_nType;
    // Reached only when neither pointer was set, so the lookup index is tried as a global. Failing
    // that, the node takes the type of the class around it, a class node counting as its own.
    if (const cImpTree* global = ScrInfAt(node->m_nLookup))
        return global->m_nType;
    const cTreeNod* scriptClass = node->m_nKind == NODE_CLASS ? node : ScrEnclosingClass(node);
    if (scriptClass && scriptClass->m_pDef)
        return scriptClass->m_pDef->m_nType;
    return ScrReport(node, -11, node->m_nIdx);
    GUARD_END;
}

int cTreeNod::Check(cTreeNod* list)
{
    GUARD_BEGIN("cTreeNod::Check");
    int failed = 0;
    for (cTreeNod* node = list; node; node = node->m_pNext)
    {
        const int done = node->CheckRec();
        // Siblings are still checked after a failure, so one pass can report errors in several
        // statements. The lowest code is returned: -10 and -30 give -30.
        if (done < failed)
            failed = done;
    }
    if (failed < 0)
        return failed;
    // The type of a list is that of its first node, and an empty list gives 0, which counts as
    // passed.
    return list ? list->m_nResType : 0;
    GUARD_END;
}

int cTreeNod::CheckRec()
{
    GUARD_BEGIN("cTreeNod::CheckRec");
    int failed = 0;
    for (int i = 0; i < CHILDREN; ++i)
    {
        if (!m_pChild[i])
            continue;
        // While the child list is being checked the slot holds a marker, so code below that looks
        // up at this node does not find a stale type.
        m_aChildType[i] = CHILD_CHECKING;
        m_aChildType[i] = Check(m_pChild[i]);
        if (m_aChildType[i] < failed)
            failed = m_aChildType[i];
    }
    // All child lists are walked even after a failure, but the node's own checks need the types of
    // its children and would only add follow-on errors.
    if (failed == 0)
        failed = CheckNode(this);
    if (failed < 0)
    {
        // The error code takes the place of the type, so a negative m_nResType marks a node that
        // failed.
        m_nResType = failed;
        return failed;
    }
    m_nResType = ResultType(this);
    return m_nResType;
    GUARD_END;
}
