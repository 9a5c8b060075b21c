#pragma once
// cPhysMan, the particle-system manager: for now only its holding part,
// the model and link lists with ownership, look-up by pointer and by
// index, which the links and the collision side need. The phases, the
// active lists and the "PhysManager" block join this class later, keeping
// these members.
#include "core/list.h"

class cPhysBase;
class cPhysBaseLink;

class cPhysMan
{
public:
    cPhysMan();
    // Deletes every model and link it holds.
    virtual ~cPhysMan();
    cPhysMan(const cPhysMan&) = delete;
    cPhysMan& operator=(const cPhysMan&) = delete;

    // Owner := this manager, appended; its index, -1 for null.
    int AddModel(cPhysBase* model);
    int AddLink(cPhysBaseLink* link);
    // Null when i is not below the list's length.
    cPhysBase* GetModel(unsigned int i);
    cPhysBaseLink* GetLink(unsigned int i);
    // First index holding the model, -1 when absent.
    int FindObj(const cPhysBase* model) const;
    unsigned int GetNumModels() const { return unsigned(m_models.GetCount()); }
    unsigned int GetNumLinks() const { return unsigned(m_links.GetCount()); }

protected:
    cList<cPhysBase*> m_models;
    cList<cPhysBaseLink*> m_links;
};
