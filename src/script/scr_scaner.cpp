/*
 * Defines the static members of cScrScaner with their starting values, one set for the whole
 * process.
 */
#include "script/scr_scaner.h"

#include "core/guard.h"
#include "core/memory.h"
#include "script/opcodes.h"

int cScrScaner::m_shortDelete = 0;
cList<cGlDef*>* cScrScaner::m_extraVtb = nullptr;
cStrTable* cScrScaner::m_pIdTable = nullptr;
cList<cImpTree*>* cScrScaner::m_pInfTable = nullptr;
cList<cGlDef*>* cScrScaner::m_pClassTable = nullptr;
cStrTable* cScrScaner::m_pStrTable = nullptr;
int cScrScaner::m_nLine = 1;
int cScrScaner::m_nSyntaxError = 0;
cTreeNod* cScrScaner::m_pParseResult = nullptr;
int cScrScaner::m_nCurFile = 0;
int cScrScaner::m_nStFncCount = 0;
int cScrScaner::m_nStVarCount = 0;
// -1 stands for no hook at all; a highest hook id of 4 gives 5.
int cScrScaner::m_nBaseHooks = -1;
