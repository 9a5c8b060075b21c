// The compiler-wide tables that the syntax tree's static operations own.
#include "core/guard.h"
#include "core/memory.h"
#include "script/compiler/tree_nod.h"
#include "script/extern_link.h"
#include "script/gl_def.h"
#include "script/imp_tree.h"
#include "script/str_hash.h"

cList<_tChannel>* cTreeNod::m_pChannelTable = nullptr;
cList<int32_t>* cTreeNod::m_pChannelList = nullptr;
cList<cGlDef*>* cTreeNod::m_pGlFncTable = nullptr;
cStrHash* cTreeNod::m_pGlFncHash = nullptr;
cList<cExternLink*>* cTreeNod::m_pExternLinks = nullptr;
cList<tScrInclude>* cTreeNod::m_pIncludes = nullptr;
std::vector<cTreeNod*> cTreeNod::m_calls;
cList<cFileInfo*>* cTreeNod::m_pFiles = nullptr;

namespace {

void FreeInfTable()
{
    cList<cImpTree*>* table = cScrScaner::m_pInfTable;
    // The shared pointer is cleared first, so while the entries are deleted ScrInfAt already finds
    // no table instead of one being torn down.
    cScrScaner::m_pInfTable = nullptr;
    if (!table)
        return;
    for (int i = 0; i < table->GetCount(); ++i)
        sdelete((*table)[i]);
    sdelete(table);
}

// The class table keeps the records no node owns (classes only declared
// forward); the others went with their nodes, which cleared their slots.
void FreeClassTables()
{
    cList<cGlDef*>* classes = cScrScaner::m_pClassTable;
    cScrScaner::m_pClassTable = nullptr;
    if (classes)
    {
        for (int i = 0; i < classes->GetCount(); ++i)
        {
            cGlDef* record = (*classes)[i];
            if (!record || record->m_pNode)
                continue;
            // If slots 2 and 7 hold the same record, slot 7 is nulled while i is 2, and the null
            // test above then skips it; without this the second visit would read and delete freed
            // memory.
            for (int j = i + 1; j < classes->GetCount(); ++j)   // one record, one delete
                if ((*classes)[j] == record)
                    (*classes)[j] = nullptr;
            sdelete(record);
        }
        sdelete(classes);
    }
    // Only the list and its hash go; the function records they lead to are not deleted here.
    quietsdelete(cTreeNod::m_pGlFncTable);
    quietsdelete(cTreeNod::m_pGlFncHash);
    if (cList<cExternLink*>* links = cTreeNod::m_pExternLinks)
    {
        cTreeNod::m_pExternLinks = nullptr;
        for (int i = 0; i < links->GetCount(); ++i)
            sdelete((*links)[i]);
        sdelete(links);
    }
}

}   // namespace

// Afterwards the table exists and is empty, unlike after DeleteInfTable, which leaves none.
void cTreeNod::ResetInfTable()
{
    GUARD_BEGIN("cTreeNod::ResetInfTable");
    FreeInfTable();
    cScrScaner::m_pInfTable = snew<cList<cImpTree*>>(1, 1);
    GUARD_END;
}

void cTreeNod::ResetClassTable()
{
    GUARD_BEGIN("cTreeNod::ResetClassTable");
    // This has to come before the new tables are assigned, since the old pointers would be lost
    // otherwise.
    FreeClassTables();
    cScrScaner::m_pClassTable = snew<cList<cGlDef*>>(1, 1);
    m_pGlFncTable = snew<cList<cGlDef*>>(1, 1);
    m_pGlFncHash = snew<cStrHash>(64);
    m_pExternLinks = snew<cList<cExternLink*>>(1, 1);
    // These are plain pointers to nodes: clearing drops them without deleting the nodes.
    m_calls.clear();
    GUARD_END;
}

// The channel table goes too, which ResetInfTable leaves alone.
void cTreeNod::DeleteInfTable()
{
    GUARD_BEGIN("cTreeNod::DeleteInfTable");
    FreeInfTable();
    quietsdelete(m_pChannelTable);
    GUARD_END;
}

void cTreeNod::DeleteClassTable()
{
    GUARD_BEGIN("cTreeNod::DeleteClassTable");
    FreeClassTables();
    m_calls.clear();
    GUARD_END;
}
