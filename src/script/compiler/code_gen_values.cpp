// Code generation of values: constants, operators, assignments, built-in
// functions, names and members.
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/strings.h"
#include "script/compiler/code_gen_util.h"
#include "script/compiler/scr_error.h"
#include "script/compiler/tree_pass_util.h"
#include "script/gl_def.h"
#include "script/imp_tree.h"
#include "script/str_table.h"

namespace {

// Whether a character constant stands where a string is taken: as a call
// argument converted to a string, as the operand of an operator or
// assignment that converts it, or as the label of a string switch.
bool CharAsString(const cTreeNod* node)
{
    const cTreeNod* parent = node->m_pParent;
    if (!parent)
        return false;
    if (parent->m_nKind == NODE_CALL)
        return node->m_nConv == 5 || node->m_nConv == 6;
    if (parent->m_nKind == NODE_CASE)
    {
        const cTreeNod* switchNode = parent->m_pParent;
        return switchNode && (switchNode->m_nKind == NODE_SWITCH_STR || switchNode->m_aChildType[0] == SCR_CTYPE_STRING);
    }
    return parent->m_nConv == 5 || parent->m_nConv == 6;
}

int CodeChar(cTreeNod* node)
{
    if (!CharAsString(node))
    {
        uint32_t value = node->m_cChar;
        if (node->m_nConv == 2 || ScrReturnsAsFloat(node))
            value = ScrFloatBits(static_cast<float>(node->m_cChar));
        return node->CreateSingleOP(0, G0::PUSHK2.op, value);
    }
    // A one-character string constant of its own.
    cStrTable* strings = cScrScaner::m_pStrTable;
    if (!strings)
        return ScrReport(node, -52, -1);
    const char text[2] = {static_cast<char>(node->m_cChar), 0};
    const int index = strings->Add(text);
    return node->CreateSingleOP(0, G0::PUSHSTRC.op, ScrOperand(index));
}

int CodeVector(cTreeNod* node, int words)
{
    const float values[3] = {words == 2 ? node->m_v2Const.x : node->m_v3Const.x,
                             words == 2 ? node->m_v2Const.y : node->m_v3Const.y, node->m_v3Const.z};
    tScrChain chain;
    for (int i = 0; i < words; ++i)
        chain.Add(ScrEmit(node, G0::PUSHK2, ScrFloatBits(values[i])));
    chain.Set(node);
    return 1;
}

// The size in bytes of the object an assignment's target holds.
int TargetBytes(const cTreeNod* target)
{
    if (target->m_pFoundDef)
        return cTreeNod::GetClSize(target->m_pFoundDef);
    if (const cImpTree* native = target->m_pFoundKey ? ScrKeyClass(target->m_pFoundKey) : nullptr)
        return native->m_nObjSize;
    return -1;
}

int CodeAssign(cTreeNod* node)
{
    const int checked = node->CheckCH12();
    if (checked < 0)
        return checked;
    const int vc = ScrConvClass(node->m_nConv);
    if (node->m_nConv == 0 && ScrIsObjectType(node->m_aChildType[0]))
    {
        const int bytes = TargetBytes(node->m_pChild[0]);
        if (bytes < 0)
            return ScrReport(node, -11, -1);
        return node->JoinCH12OP(G3::SETBLK.group, G3::SETBLK.op, ScrOperand(bytes));
    }
    return node->JoinCH12OP(SCR_GROUP_ASS, G3::SETI.op + vc, 0);
}

// The family base and group of the operators with typed variants, or -1.
int TypedFamily(int kind, int* group)
{
    *group = SCR_GROUP_MAT;
    switch (kind)
    {
    case NODE_ADD: return G1::ADDI.op;
    case NODE_SUB: return G1::SUBI.op;
    case NODE_MUL: return G1::MULI.op;
    case NODE_DIV: return G1::DIVI.op;
    default: break;
    }
    *group = SCR_GROUP_BIN;
    switch (kind)
    {
    case NODE_EQ: return G2::EQI.op;
    case NODE_SIMILAR: return G2::SIMI.op;
    case NODE_NE: return G2::NEI.op;
    case NODE_GE: return G2::GEI.op;
    case NODE_LE: return G2::LEI.op;
    case NODE_LT: return G2::LTI.op;
    case NODE_GT: return G2::GTI.op;
    default: break;
    }
    *group = SCR_GROUP_ASS;
    switch (kind)
    {
    case NODE_ADD_ASSIGN: return G3::ADDAI.op;
    case NODE_SUB_ASSIGN: return G3::SUBAI.op;
    case NODE_MUL_ASSIGN: return G3::MULAI.op;
    case NODE_DIV_ASSIGN: return G3::DIVAI.op;
    default: break;
    }
    *group = SCR_GROUP_FNC;
    switch (kind)
    {
    case NODE_MIN: return G5::MINI.op;
    case NODE_MAX: return G5::MAXI.op;
    default: return -1;
    }
}

// Operators and built-ins of fixed code over their children.
bool FixedOp(int kind, tScrOp* code)
{
    switch (kind)
    {
    case NODE_MOD_ASSIGN: *code = G3::MODA; return true;
    case NODE_AND_ASSIGN: *code = G3::ANDA; return true;
    case NODE_XOR_ASSIGN: *code = G3::XORA; return true;
    case NODE_OR_ASSIGN: *code = G3::ORA; return true;
    case NODE_SHL_ASSIGN: *code = G3::SHLA; return true;
    case NODE_SHR_ASSIGN: *code = G3::SHRA; return true;
    case NODE_INC: *code = G1::INC; return true;
    case NODE_DEC: *code = G1::DEC; return true;
    case NODE_BIT_AND: *code = G1::AND; return true;
    case NODE_BIT_OR: *code = G1::OR; return true;
    case NODE_SHL: *code = G1::SHL; return true;
    case NODE_SHR: *code = G1::SHR; return true;
    case NODE_BIT_XOR: *code = G1::XOR; return true;
    case NODE_MOD: *code = G1::MOD; return true;
    case NODE_BIT_NOT: *code = G1::NOT; return true;
    case NODE_NOT: *code = G2::LNOT; return true;
    case NODE_AND: *code = G2::LAND; return true;
    case NODE_OR: *code = G2::LOR; return true;
    case NODE_CAPS: *code = G5::CAPS; return true;
    case NODE_LEN: *code = G5::LEN; return true;
    case NODE_ATOI: *code = G5::ATOI; return true;
    case NODE_ATOF: *code = G5::ATOF; return true;
    case NODE_ALLOC: *code = G5::ALLOC; return true;
    case NODE_LEFT: *code = G5::LEFT; return true;
    case NODE_RIGHT: *code = G5::RIGHT; return true;
    case NODE_CLAMP: *code = G5::CLAMPF; return true;
    case NODE_STRIN: *code = G5::STRIN; return true;
    default: return false;
    }
}

// One-argument maths: the base of the family, -1 for another kind.
int MathFamily(int kind)
{
    switch (kind)
    {
    case NODE_ABS: return G5::ABSI.op;
    case NODE_ATAN: return G5::ATANI.op;
    case NODE_COS: return G5::COSI.op;
    case NODE_EXP: return G5::EXPI.op;
    case NODE_LOG: return G5::LOGI.op;
    case NODE_SIN: return G5::SINI.op;
    case NODE_SQRT: return G5::SQRTI.op;
    case NODE_TAN: return G5::TANI.op;
    default: return -1;
    }
}

// The code converting the value on top: 2 int to float, 3 float to int;
// nothing for any other conversion.
void AddConversion(tScrChain& chain, cTreeNod* node, int conversion)
{
    if (conversion == 2)
    {
        // int to float: (float)a + 0.0
        chain.Add(ScrEmit(node, G0::PUSHK2, ScrFloatBits(0.0f))).Add(ScrEmit(node, G1::ADDIF));
    }
    else if (conversion == 3)
    {
        // float to int, truncated toward zero: -(-(int)a)
        chain.Add(ScrEmit(node, G1::NEGIF)).Add(ScrEmit(node, G1::NEGI));
    }
}

// Every child's code in order, then one instruction.
int JoinAll(cTreeNod* node, tScrOp code, uint32_t operand = 0)
{
    tScrChain chain;
    for (int i = 0; i < cTreeNod::CHILDREN; ++i)
        chain.Add(node->m_pChild[i]);
    chain.Add(ScrEmit(node, code, operand)).Set(node);
    return 1;
}

}   // namespace

int ScrConvClass(int conversion)
{
    return conversion == 5 || conversion == 6 ? 4 : conversion;
}

int ScrNameClass(const cTreeNod* node)
{
    if (node->m_pParent && node->m_pParent->m_nKind == NODE_CALL)
        return ScrConvClass(node->m_nConv);
    if (ScrReturnsAsFloat(node))
        return 2;
    if (ScrReturnedAsInt(node))
        return 3;
    return ScrValueClass(node->m_nResType);
}

bool ScrReturnedAsInt(const cTreeNod* node)
{
    const cTreeNod* parent = node->m_pParent;
    return parent && parent->m_nKind == NODE_RETURN && parent->m_nConv == 3;
}

int ScrConvertValue(cTreeNod* node)
{
    GUARD_BEGIN("ScrConvertValue");
    const cTreeNod* parent = node->m_pParent;
    if (!parent || !node->m_pCodeTail)
        return 1;
    // A built-in's names load unconverted; its constants come converted.
    const bool builtin = ScrConvertsArguments(parent->m_nKind);
    if (ScrConvertsOnLoad(node) && !(builtin && (node->m_nKind == NODE_ID || node->m_nKind == NODE_MEMBER)))
        return 1;
    int conversion = -1;
    if (parent->m_nKind == NODE_CALL || builtin)
        conversion = node->m_nArgConv;
    else if (parent->m_nKind == NODE_RETURN && parent->m_pChild[0] == node)
        conversion = parent->m_nConv;
    tScrChain chain;
    chain.Add(node->m_pCodeHead, node->m_pCodeTail);
    AddConversion(chain, node, conversion);
    chain.Set(node);
    return 1;
    GUARD_END;
}

bool ScrReturnsAsFloat(const cTreeNod* node)
{
    const cTreeNod* parent = node->m_pParent;
    return parent && parent->m_nKind == NODE_RETURN && parent->m_nConv == 2;
}

uint32_t ScrFloatBits(float value)
{
    uint32_t bits = 0;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

int ScrCodeValue(cTreeNod* node)
{
    GUARD_BEGIN("ScrCodeValue");
    const int kind = node->m_nKind;
    switch (kind)
    {
    case NODE_INT_CONST:
    {
        uint32_t value = ScrOperand(node->m_nIdx);
        if (node->m_nConv == 2 || ScrReturnsAsFloat(node))
            value = ScrFloatBits(static_cast<float>(node->m_nIdx));
        return node->CreateSingleOP(0, G0::PUSHK2.op, value);
    }
    case NODE_FLOAT_CONST: return node->CreateSingleOP(0, G0::PUSHK2.op, ScrFloatBits(node->m_fConst));
    case NODE_STRING_CONST: return node->CreateSingleOP(0, G0::PUSHSTRC.op, ScrOperand(node->m_nIdx));
    case NODE_CHAR_CONST: return CodeChar(node);
    case NODE_VECT2_CONST: return CodeVector(node, 2);
    case NODE_VECT3_CONST: return CodeVector(node, 3);
    case NODE_FLOAT_HIGH: return node->CreateSingleOP(0, G0::FTOD.op, 0);
    case NODE_CLASS_ARG: return node->CreateSingleOP(0, G0::PUSHK.op, ScrOperand(node->m_nIdx));
    case NODE_COND:
    {
        const int checked = node->CheckCH123();
        if (checked < 0)
            return checked;
        tScrChain chain;
        cIntCod* otherwise = ScrEmit(node, G0::LABEL);
        cIntCod* after = ScrEmit(node, G0::LABEL);
        chain.Add(node->m_pChild[0]).Add(ScrEmit(node, G0::JZ, 0, otherwise)).Add(node->m_pChild[1]);
        chain.Add(ScrEmit(node, G0::JMP, 0, after)).Add(otherwise).Add(node->m_pChild[2]);
        // The value takes the first branch's type: the second converts to it.
        AddConversion(chain, node, node->m_nConv);
        chain.Add(after);
        chain.Set(node);
        return 1;
    }
    case NODE_ASSIGN: return CodeAssign(node);
    case NODE_NEG:
        // The negation of an int is an int (its operand fits float, which
        // would select the variant that makes a float).
        return node->CreateOneOP(SCR_GROUP_MAT, G1::NEGI.op + (node->m_nConv == 2 ? 0 : ScrConvClass(node->m_nConv)),
                                 0, 1);
    case NODE_RAND: return node->CreateSingleOP(SCR_GROUP_FNC, G5::RAND.op, 0);
    case NODE_MID:
    {
        const bool three = node->m_pChild[2] != nullptr;
        const int checked = three ? node->CheckCH123() : node->CheckCH12();
        return checked < 0 ? checked : JoinAll(node, three ? G5::MID : G5::MID2);
    }
    default: break;
    }
    const int math = MathFamily(kind);
    if (math >= 0)
    {
        // abs of an int stays an int.
        const int vc = kind == NODE_ABS && node->m_nConv == 2 ? 0 : ScrConvClass(node->m_nConv);
        return node->CreateOneOP(SCR_GROUP_FNC, math + vc, 0, 2);
    }
    int group = 0;
    const int family = TypedFamily(kind, &group);
    if (family >= 0)
        return node->JoinCH12OP(group, family + ScrConvClass(node->m_nConv), 0);
    if ((kind == NODE_INC || kind == NODE_DEC) && node->m_aChildType[0] == SCR_CTYPE_FLOAT)
    {
        // INC and DEC step an int: a float steps by 1.0 through its
        // compound assignment.
        const int checked = node->CheckCH1();
        if (checked < 0)
            return checked;
        tScrChain chain;
        chain.Add(node->m_pChild[0]).Add(ScrEmit(node, G0::PUSHK2, ScrFloatBits(1.0f)));
        chain.Add(ScrEmit(node, kind == NODE_INC ? G3::ADDAF : G3::SUBAF)).Set(node);
        return 1;
    }
    tScrOp code{};
    if (!FixedOp(kind, &code))
        return 0;
    int checked = 1;
    if (kind == NODE_CLAMP)
        checked = node->CheckCH123();
    else if (node->m_pChild[1] || kind == NODE_LEFT || kind == NODE_RIGHT || kind == NODE_STRIN)
        checked = node->CheckCH12();
    else
        checked = node->CheckCH1();
    return checked < 0 ? checked : JoinAll(node, code);
    GUARD_END;
}

// ---- names and members ------------------------------------------------------

namespace {

// Whether a name or member is taken by address: written, passed by
// reference, or the object of a member access.
bool ByAddress(const cTreeNod* node)
{
    const cTreeNod* parent = node->m_pParent;
    return (node->m_nFlags & NODEF_WRITTEN) ||
           (parent && (parent->m_nKind == NODE_MEMBER || parent->m_nKind == NODE_MEMBER_INDEX) &&
            parent->m_pChild[0] == node);
}

bool IsMember(const cGlDef* def)
{
    return def && (def->m_nFlags & cGlDef::FLAG_MEMBER);
}

// A native variable key's byte offset as the machine reads it.
uint32_t KeyWords(const cImpTree* key)
{
    return key ? ScrWords(key->m_nIndex) : 0;
}

int CodeId(cTreeNod* node)
{
    const bool address = ByAddress(node);
    const int vc = ScrNameClass(node);
    const cGlDef* def = node->m_pFoundDef;
    const cImpTree* key = node->m_pFoundKey;
    const uint32_t words = def ? ScrWords(def->m_nOffset) : 0;
    switch (node->m_nElemKind)
    {
    case ELEM_NATIVE_VAR:
        return address ? node->CreateSingleOP(SCR_GROUP_SLT, G4::ADRM.op, KeyWords(key))
                       : node->CreateSingleOP(SCR_GROUP_SLT, G4::LDMI.op + vc, KeyWords(key));
    case ELEM_SCRIPT_VAR:
        if (IsMember(def))
            return node->CreateSingleOP(SCR_GROUP_SLT, address ? G4::ADRM2.op : G4::LDM2I.op + vc, words);
        return node->CreateSingleOP(SCR_GROUP_SLT, address ? G4::ADRL.op : G4::LDLI.op + vc, words);
    case ELEM_PARAM: return node->CreateSingleOP(SCR_GROUP_SLT, address ? G4::ADRL.op : G4::LDL2I.op + vc, words);
    case ELEM_REF_PARAM:
    case ELEM_MANAGED:
    {
        const bool member = IsMember(def);
        if (!address)
            return node->CreateSingleOP(SCR_GROUP_SLT, (member ? G4::LDPMI.op : G4::LDPLI.op) + vc, words);
        if (node->m_nFlags & NODEF_HELD_REF)
            return node->CreateSingleOP(SCR_GROUP_SLT, member ? G4::ADRM2.op : G4::ADRL.op, words);
        // The object of a member access held by a managed variable reads
        // the object's address; a reference parameter reads the word.
        const cTreeNod* parent = node->m_pParent;
        const bool first = parent && parent->m_nKind == NODE_MEMBER && parent->m_pChild[0] == node &&
                           (node->m_nElemKind == ELEM_SCRIPT_VAR || node->m_nElemKind == ELEM_MANAGED);
        if (member)
            return node->CreateSingleOP(SCR_GROUP_SLT, first ? G4::LDODM.op : G4::LDMW.op, words);
        return node->CreateSingleOP(SCR_GROUP_SLT, first ? G4::LDODL.op : G4::LDLW.op, words);
    }
    case ELEM_INF_VAR:
        return node->CreateSingleOP(SCR_GROUP_SLT, address ? G4::ADRST.op : G4::LDSTI.op + vc,
                                    key ? ScrOperand(key->m_nIndex) : 0);
    case ELEM_NATIVE_FNC: return node->CreateSingleOP(0, G0::PUSHK2.op, key ? ScrOperand(key->m_nClass) : 0);
    case ELEM_SCRIPT_MEMBER_FNC: return node->CreateSingleOP(0, G0::PUSHOF.op, 0);
    case ELEM_INF_CONST:
        return node->CreateSingleOP(0, G0::PUSHK2.op, key && key->m_pArray && key->m_nCount > 0 ? ScrOperand(key->m_pArray[0]) : 0);
    case ELEM_NATIVE_CLASS:
    case ELEM_SCRIPT_CLASS:
    case ELEM_STATE:
    case ELEM_GLOBAL_FNC:
    case ELEM_INF_FNC: return node->CreateSingleOP(0, G0::NOP0.op, 0);
    default: return ScrReport(node, -111, node->m_nIdx);
    }
}

// Adds what selects a named object of a script member function call (the
// first part of a chain, or the object on its own) to chain.
int ObjectSelect(cTreeNod* node, const cTreeNod* object, tScrChain& chain)
{
    const cGlDef* def = object->m_pFoundDef;
    switch (object->m_nElemKind)
    {
    case ELEM_SCRIPT_VAR:
    case ELEM_PARAM:
    case ELEM_MANAGED:
        chain.Add(ScrEmit(node, IsMember(def) ? G0::ADDOF : G0::SETOFL, def ? ScrWords(def->m_nOffset) : 0));
        return 1;
    case ELEM_REF_PARAM: chain.Add(ScrEmit(node, G0::LDOF, def ? ScrWords(def->m_nOffset) : 0)); return 1;
    case ELEM_STATE: return ScrReport(node, -39, node->m_nIdx);
    default: chain.Add(ScrEmit(node, G0::NOP0)); return 1;
    }
}

// Whether a part of an object chain names a class (the running object's own members follow).
bool NamesClass(const cTreeNod* object)
{
    return object->m_nElemKind == ELEM_SCRIPT_CLASS || object->m_nElemKind == ELEM_NATIVE_CLASS;
}

// The code that puts the object of a chain (a.b.c) into the base pointer.
// Each part after the first lies inside the object of the part before it,
// so the base pointer moves on by its offset. A part that holds an object
// of another memory (a managed variable with a part after it) is reached
// through its own code, the address of that object's words, which goes
// into the base pointer from the data stack.
int SelectChain(cTreeNod* node, const cTreeNod* object, tScrChain& chain)
{
    if (object->m_nKind != NODE_MEMBER)
        return ObjectSelect(node, object, chain);
    const cTreeNod* outer = object->m_pChild[0];
    if (object->m_nElemKind != ELEM_SCRIPT_VAR && object->m_nElemKind != ELEM_MANAGED)
        return ScrReport(node, -111, object->m_nIdx);
    // The class name pushes no object: the part is the running object's own.
    if (NamesClass(outer))
        return ObjectSelect(node, object, chain);
    if (outer->m_nElemKind == ELEM_MANAGED)
    {
        if (!outer->m_pCodeHead)
            return ScrReport(node, -111, outer->m_nIdx);
        chain.Add(outer->m_pCodeHead, outer->m_pCodeTail);
        chain.Add(ScrEmit(node, G0::VTOC)).Add(ScrEmit(node, G0::DROP)).Add(ScrEmit(node, G0::POPOF));
    }
    else
    {
        const int done = SelectChain(node, outer, chain);
        if (done < 0)
            return done;
    }
    const cGlDef* def = object->m_pFoundDef;
    chain.Add(ScrEmit(node, G0::ADDOF, def ? ScrWords(def->m_nOffset) : 0));
    return 1;
}

int CodeMember(cTreeNod* node)
{
    const int checked = node->CheckCH1();
    if (checked < 0)
        return checked;
    const cTreeNod* object = node->m_pChild[0];
    const bool address = ByAddress(node);
    const int vc = ScrNameClass(node);
    const cGlDef* def = node->m_pFoundDef;
    const cImpTree* key = node->m_pFoundKey;
    const uint32_t words = def ? ScrWords(def->m_nOffset) : 0;
    tScrChain chain;
    chain.Add(object);
    // A variable named through a class name is the running object's own:
    // the class name pushes no object.
    const bool own = object->m_nElemKind == ELEM_SCRIPT_CLASS || object->m_nElemKind == ELEM_NATIVE_CLASS;
    switch (node->m_nElemKind)
    {
    case ELEM_NATIVE_VAR:
        if (own)
            chain.Add(ScrEmit(node, SCR_GROUP_SLT, address ? G4::ADRM.op : G4::LDMI.op + vc, KeyWords(key)));
        else
            chain.Add(ScrEmit(node, SCR_GROUP_SLT, address ? G4::ADRO.op : G4::LDAI.op + vc, KeyWords(key)));
        break;
    case ELEM_SCRIPT_VAR:
        if (own)
            chain.Add(ScrEmit(node, SCR_GROUP_SLT, address ? G4::ADRM2.op : G4::LDM2I.op + vc, words));
        else
            chain.Add(ScrEmit(node, SCR_GROUP_SLT, address ? G4::ADRO2.op : G4::LDA2I.op + vc, words));
        break;
    case ELEM_NATIVE_FNC:
        // A managed variable or a reference parameter gives the address of
        // the object's words, whose word 0 is its handle: the latent call
        // takes the handle itself (the others read it, NCALLR).
        if ((object->m_nElemKind == ELEM_MANAGED || object->m_nElemKind == ELEM_REF_PARAM) && key && key->m_nLatent)
            chain.Add(ScrEmit(node, G4::ADROP, 0));
        chain.Add(ScrEmit(node, G0::PUSHK2, key ? ScrOperand(key->m_nClass) : 0));
        break;
    case ELEM_MANAGED:
        // A managed or instance member lies in the words of the object
        // below it: its slot is that object's address plus the member's
        // offset, and the slot's word 0 names the member's own memory.
        if (!address)
            chain.Add(ScrEmit(node, SCR_GROUP_SLT, G4::LDOI.op + vc, words));
        else if (node->m_nFlags & NODEF_HELD_REF)
            // The reference itself is written (assignment, setidx).
            chain.Add(ScrEmit(node, SCR_GROUP_SLT, own ? G4::ADRM2.op : G4::ADRO2.op, words));
        else if (own)
            chain.Add(ScrEmit(node, G4::LDODM, words));
        else
            // The object's words, checked through the id they hold.
            chain.Add(ScrEmit(node, G4::LDOI, words)).Add(ScrEmit(node, G4::ADROD, 0));
        break;
    case ELEM_SCRIPT_MEMBER_FNC:
    {
        // The object is selected into the base pointer from its own slot;
        // its value would stay on the memory under the call.
        chain = tScrChain();
        chain.Add(ScrEmit(node, G0::PUSHOF));
        const int done = SelectChain(node, object, chain);
        if (done < 0)
            return done;
        break;
    }
    case ELEM_STATE: return ScrReport(node, -39, node->m_nIdx);
    default: chain.Add(ScrEmit(node, G0::NOP0)); break;
    }
    chain.Set(node);
    return 1;
}

}   // namespace

int ScrCodeName(cTreeNod* node)
{
    GUARD_BEGIN("ScrCodeName");
    switch (node->m_nKind)
    {
    case NODE_ID: return CodeId(node);
    case NODE_MEMBER: return CodeMember(node);
    case NODE_ID_INDEX:
    case NODE_MEMBER_INDEX:
        // Refused by the checks; nothing indexed reaches this pass.
        if (node->m_nElemKind == ELEM_NATIVE_CLASS || node->m_nElemKind == ELEM_SCRIPT_CLASS)
        {
            cDebugSystem::SendToLog(CH_SCRIPT, "WARNING: Class slot. This should not be encountered !\n");
            return ScrReport(node, -111, node->m_nIdx);
        }
        return node->CreateSingleOP(0, G0::NOP0.op, 0);
    default: return 0;
    }
    GUARD_END;
}
