// Group 4: addresses and loads of variables. Operands are word offsets.
//
// Sources of a variable (op the operand):
//   M   member of a native object: view(BP[0]) + op words. BP[0] holds the
//       object's handle; its view holds the exported fields (cBaseClass's
//       m_lifeTime is word 1 of the view).
//   M2  script member: BP + op words         L, L2  local: FP + op words
//   ST  the cell of imported static variable op
//   PL  the address held in FP[op]           PM     the address held in BP[op]
//   PP  (word at the popped p) + op words
//   O   native member after a popped p: view(word at p) + op words
//   O2  script member after a popped p: p + op words (also the LDO family,
//       the value of a managed or instance member)
// Families load in the slot order I, F, FI, IF, S, -, -, V2, V3.
// unity build: alone, every instruction group declares its operand sources
// and handler families under the same names.
#include "core/guard.h"
#include "script/class_manager.h"
#include "script/export.h"
#include "script/obj_record.h"
#include "script/vm_ops.h"

namespace {

using O = tScrOps;

uint32_t Op(cVMachine& vm)
{
    return 4u * O::Operand(vm);
}

// The cell of imported static variable op; a failed call for a constant
// (it has no storage).
uint32_t StaticCell(cVMachine& vm)
{
    const int at = cClassManager::m_coreV[O::Operand(vm)];
    const cList<cExportKey*>* list = cClassManager::m_stVar;
    const cExportKey* key = list && at >= 0 && at < list->GetCount() ? (*list)[at] : nullptr;
    if (!key || !key->m_nAddress)
        O::Fail("Script static %u has no storage\n", O::Operand(vm));
    return key->m_nAddress;
}

struct tSrcM
{
    static uint32_t At(cVMachine& vm) { return O::NeedView(O::Word(O::Cur(vm).m_nBP)) + Op(vm); }
};
struct tSrcM2
{
    static uint32_t At(cVMachine& vm) { return O::Cur(vm).m_nBP + Op(vm); }
};
struct tSrcL
{
    static uint32_t At(cVMachine& vm) { return O::Cur(vm).m_nFP + Op(vm); }
};
struct tSrcST
{
    static uint32_t At(cVMachine& vm) { return StaticCell(vm); }
};
struct tSrcPL
{
    static uint32_t At(cVMachine& vm) { return O::Word(O::Cur(vm).m_nFP, O::Operand(vm)); }
};
struct tSrcPM
{
    static uint32_t At(cVMachine& vm) { return O::Word(O::Cur(vm).m_nBP, O::Operand(vm)); }
};
struct tSrcPP
{
    static uint32_t At(cVMachine& vm) { return O::Word(O::Pop(vm)) + Op(vm); }
};
struct tSrcO
{
    static uint32_t At(cVMachine& vm) { return O::NeedView(O::Word(O::Pop(vm))) + Op(vm); }
};
struct tSrcO2
{
    static uint32_t At(cVMachine& vm) { return O::Pop(vm) + Op(vm); }
};

// Slot Slot of a load family from Source.
template <class Source, int Slot>
void Load(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SltMain load");
    const uint32_t at = Source::At(vm);
    switch (Slot)
    {
    case 2: O::Push(vm, O::Bits(static_cast<float>(static_cast<int32_t>(O::Word(at))))); break;
    case 3: O::Push(vm, static_cast<uint32_t>(O::FloatToInt(O::AsFloat(O::Word(at))))); break;
    case 7:
    case 8:
    {
        const uint32_t x = O::Word(at), y = O::Word(at, 1);
        const uint32_t z = Slot == 8 ? O::Word(at, 2) : 0;
        O::Push(vm, x);
        O::Push(vm, y);
        if (Slot == 8)
            O::Push(vm, z);
        break;
    }
    default: O::Push(vm, O::Word(at)); break;
    }
    GUARD_END;
}

// The nine codes of a family from first (slots 5 and 6 do nothing).
template <class Source>
void Family(tScrHandler* ops, int first, bool vectors = true)
{
    ops[first + 0] = &Load<Source, 0>;
    ops[first + 1] = &Load<Source, 1>;
    ops[first + 2] = &Load<Source, 2>;
    ops[first + 3] = &Load<Source, 3>;
    ops[first + 4] = &Load<Source, 4>;
    ops[first + 5] = &ScrNoOp;
    ops[first + 6] = &ScrNoOp;
    ops[first + 7] = vectors ? &Load<Source, 7> : &ScrNoOp;
    ops[first + 8] = vectors ? &Load<Source, 8> : &ScrNoOp;
}

// An address instruction: push the source's address.
template <class Source>
void Address(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SltMain address");
    O::Push(vm, Source::At(vm));
    GUARD_END;
}

// LDLW, LDMW: the word of a local or member slot.
template <class Source>
void LoadWord(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SltMain LDLW/LDMW");
    O::Push(vm, O::Word(Source::At(vm)));
    GUARD_END;
}

// The object words a reference's word 0 names, checked through the id they
// hold (word 4). The null reference (word 0 is 0: never set, invalidated,
// set to no object) names none and gives 0, so isvalid answers 0 at any
// depth of a chain, and a field access through it reads or writes in the
// null guard, where it fails as a field access through a null reference.
uint32_t ObjectWords(cVMachine& vm, uint32_t words, const char* what)
{
    if (!words)
        return 0;
    return O::NeedRecord(vm, O::Word(words, 4), what)->m_nMemStart;
}

// LDODL, LDODM: the object words of the reference in the slot.
template <class Source>
void LoadObjectWords(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SltMain LDODL/LDODM");
    O::Push(vm, ObjectWords(vm, O::Word(Source::At(vm)), "LDOD"));
    GUARD_END;
}

// ADROD: member op of the object the popped reference word names (the null
// reference stays 0).
void AddressOfRecord(cVMachine& vm)
{
    GUARD_BEGIN("cVMachine::SltMain ADROD");
    const uint32_t start = ObjectWords(vm, O::Pop(vm), "ADROD");
    O::Push(vm, start ? start + Op(vm) : 0);
    GUARD_END;
}

}   // namespace

void ScrFillGroup4(tScrHandler* ops)
{
    GUARD_BEGIN("ScrFillGroup4");
    for (int op = 0; op < SCR_G4_HANDLERS; ++op)
        ops[op] = &ScrNoOp;
    ops[G4::ADRM.op] = &Address<tSrcM>;
    ops[G4::ADRL.op] = &Address<tSrcL>;
    ops[G4::ADRM2.op] = &Address<tSrcM2>;
    ops[G4::ADRST.op] = &Address<tSrcST>;
    ops[G4::LDLW.op] = &LoadWord<tSrcL>;
    ops[G4::LDMW.op] = &LoadWord<tSrcM2>;
    ops[G4::LDODL.op] = &LoadObjectWords<tSrcL>;
    ops[G4::LDODM.op] = &LoadObjectWords<tSrcM2>;
    Family<tSrcM>(ops, G4::LDMI.op);
    Family<tSrcM2>(ops, G4::LDM2I.op);
    Family<tSrcL>(ops, G4::LDLI.op);
    Family<tSrcL>(ops, G4::LDL2I.op);
    Family<tSrcST>(ops, G4::LDSTI.op, false);
    Family<tSrcPL>(ops, G4::LDPLI.op);
    Family<tSrcPM>(ops, G4::LDPMI.op);
    ops[G4::ADRO.op] = &Address<tSrcO>;
    ops[G4::ADRO2.op] = &Address<tSrcO2>;
    ops[G4::ADROP.op] = &Address<tSrcPP>;
    ops[G4::ADROD.op] = &AddressOfRecord;
    Family<tSrcO2>(ops, G4::LDOI.op);
    Family<tSrcPP>(ops, G4::LDPPI.op);
    Family<tSrcO>(ops, G4::LDAI.op);
    Family<tSrcO2>(ops, G4::LDA2I.op);
    GUARD_END;
}
