/*
 * Gives every cSort instantiation one shared, non-template routine for logging overflow.
 */
#include "core/sort.h"

void ReportSortOverflow(int capacity)
{
    GUARD_BEGIN("ReportSortOverflow");
    cDebugSystem::SendToLog(LOG_ERROR, "cSort: more than %d entries added, the rest are dropped\n", capacity);
    GUARD_END;
}
