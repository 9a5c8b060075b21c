#pragma once
// A lamp entity of the tests' own, for the save and load tests and the
// entity-table fuzzing harness: after the base fields it saves a
// brightness, a target it points at, a list of watchers, an owned spare
// entity and a static address. Register it with
// cObjManager::AddReplicator(&cTestLamp::m_classcTestLamp) ("test_lamp").
#include <cstdint>

#include "core/memory.h"
#include "entity/entity_save.h"
#include "entity/obj_entity.h"
#include "entity/safe_ptr.h"
#include "io/byte_stream.h"

class cTestLamp : public cObjEntity
{
public:
    static constexpr int kRows = 5;
    static cEntityReplicator m_classcTestLamp;
    static tEntityVar m_saveLamp[kRows];
    static inline int s_staticWord = 0;
    static cObjEntity* Create() { return snew<cTestLamp>(); }
    cEntityReplicator* GetReplicator() const override { return &m_classcTestLamp; }
    ~cTestLamp() override
    {
        if (m_pSpare)
            m_pSpare->Release();
    }
    int Save(cByteStream& s) override
    {
        return cObjEntity::Save(s) && SaveFields(s, "cTestLamp", this, m_saveLamp, kRows);
    }
    int Load(cByteStream& s) override
    {
        return cObjEntity::Load(s) && LoadFields(s, "cTestLamp", this, m_saveLamp, kRows);
    }
    void EnumEntities(cList<cObjEntity*>* list) override
    {
        cObjEntity::EnumEntities(list);
        EnumEntitiesA(list, this, m_saveLamp, kRows);
    }
    // Lets go of the entities it refers to (as a game's lamp does when its
    // level goes), so that references loaded in a cycle free too.
    void LetGo()
    {
        m_target = nullptr;
        m_watchers.Empty();
    }

    int m_nBrightness = 0;
    cSafePtr<cObjEntity> m_target;
    cSafePtrList<cObjEntity> m_watchers;
    cObjEntity* m_pSpare = nullptr;
};
inline cEntityReplicator cTestLamp::m_classcTestLamp = {"cTestLamp", int(sizeof(cTestLamp)), "test_lamp", -1, 0,
                                                        &cObjEntity::m_classcObjEntity, &cTestLamp::Create};
ENTITY_SAVE_TABLE_BEGIN
inline tEntityVar cTestLamp::m_saveLamp[cTestLamp::kRows] = {
    {ENTITY_VAR_INT32, ENTITY_VAR_FIELD(cTestLamp, m_nBrightness), 1, 0, 0},
    {ENTITY_VAR_SAFE_PTR, ENTITY_VAR_FIELD(cTestLamp, m_target), 1, 0, 0},
    {ENTITY_VAR_SAFE_LIST, ENTITY_VAR_FIELD(cTestLamp, m_watchers), 1, 0, 0},
    {ENTITY_VAR_ENTITY, ENTITY_VAR_FIELD(cTestLamp, m_pSpare), 1, 0, 0},
    {ENTITY_VAR_STATIC, reinterpret_cast<intptr_t>(&cTestLamp::s_staticWord), 1, ENTITY_VAR_ABSOLUTE, 0},
};
ENTITY_SAVE_TABLE_END
