#pragma once
// The script class registry between the cases of one test program.
#include <vector>

#include "script/class_manager.h"

// The class registry as the static initialisers filled it. A whole program
// runs in one process: a fixture's FinalRelease drops the registry, so the
// next set-up files the same records at the same indices again.
inline void RestoreStartupRegistry()
{
    static const std::vector<cClassReplicator*> startup = [] {
        std::vector<cClassReplicator*> records;
        if (cClassManager::m_replicators)
            for (int i = 0; i < cClassManager::m_replicators->GetCount(); ++i)
                records.push_back((*cClassManager::m_replicators)[i]);
        return records;
    }();
    if (cClassManager::m_replicators)
        return;
    for (cClassReplicator* record : startup)
    {
        const int index = cClassManager::AddReplicator(record);
        if (record)
            record->m_nClassIndex = index;
    }
}
