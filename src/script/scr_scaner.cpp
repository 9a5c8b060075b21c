#include "script/scr_scaner.h"

int cScrScaner::m_shortDelete = 0;
cStrTable* cScrScaner::m_pIdTable = nullptr;
cList<cImpTree*>* cScrScaner::m_pInfTable = nullptr;
cList<cGlDef*>* cScrScaner::m_pClassTable = nullptr;
