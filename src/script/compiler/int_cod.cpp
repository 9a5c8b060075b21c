/*
 * Creates intermediate instructions: New runs the tracked allocation inside a named guard and
 * hands its arguments to the constructor, which stores links without following them, so null links
 * are accepted.
 */
#include "script/compiler/int_cod.h"

#include "core/guard.h"
#include "core/memory.h"

cIntCod::cIntCod(uint8_t group, uint8_t op, uint32_t operand, cIntCod* next, cIntCod* target)
    : m_nOperand(operand), m_nGroup(group), m_nOp(op), m_pDef(nullptr), m_nFile(-1), m_nNumber(0),
      m_pNext(next), m_pTarget(target)
{
}

cIntCod::~cIntCod()
{
}

cIntCod* cIntCod::New(uint8_t group, uint8_t op, uint32_t operand, cIntCod* next, cIntCod* target)
{
    GUARD_BEGIN("new_int_cod");
    return snew<cIntCod>(group, op, operand, next, target);
    GUARD_END;
}
