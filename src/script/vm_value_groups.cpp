// Stand-in for the value instructions (groups 1 arithmetic, 2 comparison
// and logic, 3 assignment, 5 built-in functions): until their handlers
// exist every code of these groups does nothing and touches no stack. Their
// files replace this one and keep the fill functions of vm_ops.h.
#include "core/guard.h"
#include "script/vm_ops.h"

void ScrFillGroup1(tScrHandler*)
{
}

void ScrFillGroup2(tScrHandler*)
{
}

void ScrFillGroup3(tScrHandler*)
{
}

void ScrFillGroup5(tScrHandler*)
{
}
