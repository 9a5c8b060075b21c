#pragma once
// Shared pieces of the model-part tests: a part class that counts its
// finished animations, a key-frame control that counts its samples, host
// body states, and a scene (definition, pak, manager, entity, model) that
// tears down in the order the pieces need.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entity/entity_references.h"
#include "entity/obj_entity.h"
#include "io/byte_stream.h"
#include "model/body_state.h"
#include "model_part_rig.h"
#include "model_test_support.h"

class cTestPart : public cModelPart
{
public:
    static cModelReplicator m_replModel;   // "TestModelPart", parent "ModelPart"
    static void* CreateModel() { return ModelCreate<cTestPart>(); }
    const cModelReplicator& GetReplicator() const override { return m_replModel; }
    void OnAnimationFinished() override { ++m_nFinished; }
    void CalcBound(tAABB& box, const m4x4& m) override
    {
        ++m_nCalcBounds;
        cModelPart::CalcBound(box, m);
    }
    int m_nFinished = 0;
    int m_nCalcBounds = 0;
};

class cCountingKeyFrame : public cAnimKeyFrame
{
public:
    static cModelReplicator m_replModel;   // "TestCountingKeyframe", parent "AnimKeyframe"
    static void* CreateModel() { return ModelCreate<cCountingKeyFrame>(); }
    const cModelReplicator& GetReplicator() const override { return m_replModel; }
    void Transform(float time, tVect3& pos, tQuat& rot, tVect3& scale, cBone* bone) override
    {
        ++m_nSamples;
        cAnimKeyFrame::Transform(time, pos, rot, scale, bone);
    }
    int m_nSamples = 0;
};

inline cModelReplicator cTestPart::m_replModel("TestModelPart", cTestPart::CreateModel, &cModelPart::m_replModel);
inline cModelReplicator cCountingKeyFrame::m_replModel("TestCountingKeyframe", cCountingKeyFrame::CreateModel,
                                                       &cAnimKeyFrame::m_replModel);

// A host state: starts its animation when entered and moves to next when
// the command bit test gives want.
class cHostState : public cBodyState
{
public:
    cHostState(const char* name, const char* anim, uint32_t bit, int want, const char* next)
        : cBodyState(name), m_anim(anim), m_bit(bit), m_want(want), m_next(next)
    {
    }
    void Begin() override
    {
        ++m_nBegins;
        if (!m_anim.empty())
            Machine()->SetAnim(m_anim.c_str());
    }
    void End() override { ++m_nEnds; }
    void Evaluate() override
    {
        ++m_nEvaluations;
        if (!m_next.empty() && Machine()->TestBodyCmd(m_bit) == m_want)
            Machine()->GotoState(m_next.c_str());
    }
    // The machine through the part, or the one given for a machine without part.
    cBodyStateMachine* Machine() { return m_pMachine ? m_pMachine : m_pParent->GetBodyStateMachine(); }
    cBodyStateMachine* m_pMachine = nullptr;
    std::string m_anim;
    uint32_t m_bit;
    int m_want;
    std::string m_next;
    int m_nBegins = 0, m_nEnds = 0, m_nEvaluations = 0;
};

// Animations of the rig: per part "idle", "walk", "jump".
inline std::vector<tRigAnim> RigAnims()
{
    std::vector<tRigAnim> anims;
    for (int p = 0; p < 2; ++p)
    {
        anims.push_back({p, "idle", 2.0f, 1, 1.0f, 0.1f, 0.2f, 5, tVect3(0, 0, 0)});
        anims.push_back({p, "walk", 1.0f, 1, 1.5f, 0.3f, 0.1f, 30, tVect3(0, 0, 2)});
        anims.push_back({p, "jump", 0.5f, 0, 1.0f, 0.05f, 0.05f, 4, tVect3(0, 1, 0)});
    }
    return anims;
}

// Owns what a test builds and destroys it in order: models, entities,
// managers, paks, definitions.
class cPartTest : public cModelTest
{
protected:
    void TearDown() override
    {
        for (size_t i = m_models.size(); i-- > 0;)
            sdelete(m_models[i]);
        for (size_t i = m_entities.size(); i-- > 0;)
        {
            EXPECT_EQ(m_entities[i]->GetRef(), 1) << "an entity reference left behind";
            m_entities[i]->InternalRelease();
        }
        for (cObjManager* m : m_managers)
            sdelete(m);
        for (cModelAnimPak* p : m_paks)
            p->Destroy();
        for (cModelDef* d : m_defs)
            sdelete(d);
        ClearReferenceList();
        cModelTest::TearDown();
    }

    cModelDef* Def(cModelDef* def)
    {
        m_defs.push_back(def);
        return def;
    }
    cModelAnimPak* Pak(cModelAnimPak* pak)
    {
        m_paks.push_back(pak);
        return pak;
    }
    cRigModel* Model(cModelDef* def, const char* name, cModelAnimPak* pak = nullptr)
    {
        cRigModel* model = snew<cRigModel>(def, name);
        m_models.push_back(model);
        if (pak)
            model->AddAnimPak(pak);
        return model;
    }
    // A client manager (made on first use) and an entity in it owning model.
    cObjEntity* Own(cRigModel* model, uint16_t flags = ENTITY_FLAG_BODY_MACHINE)
    {
        if (m_managers.empty())
            m_managers.push_back(snew<cClientManager>());
        cObjEntity* entity = snew<cObjEntity>();
        m_entities.push_back(entity);
        entity->SetFlags(flags);
        m_managers[0]->AddEntity(entity);
        entity->SetModel(model);
        return entity;
    }
    // A definition and pak of the rig (as the test part class), a model
    // with the pak's animations.
    cRigModel* RigModel(const char* name = "hero", int legBones = 3, int torsoBones = 4)
    {
        if (m_defs.empty())
        {
            Def(BuildRigDef(legBones, torsoBones, cTestPart::m_replModel));
            const std::vector<tRigAnim> anims = RigAnims();
            Pak(BuildRigPak(m_defs[0], anims.data(), int(anims.size())));
        }
        return Model(m_defs[0], name, m_paks[0]);
    }

    // A weapon of its own definition, owned by an entity without machines,
    // whose torso holds "idle", "walk" and "legs/walk".
    cRigModel* Weapon()
    {
        cModelDef* def = Def(BuildRigDef(2, 2));
        const tRigAnim anims[] = {
            {1, "idle", 2.0f, 1, 1.0f, 0.1f, 0.1f, 2, tVect3(0, 0, 0)},
            {1, "walk", 1.0f, 1, 1.0f, 0.1f, 0.1f, 2, tVect3(0, 0, 0)},
            {1, "legs/walk", 1.0f, 1, 1.0f, 0.1f, 0.1f, 2, tVect3(0, 0, 0)},
        };
        cRigModel* weapon = Model(def, "weapon", Pak(BuildRigPak(def, anims, 3)));
        Own(weapon, 0);
        return weapon;
    }

    std::vector<cModelDef*> m_defs;
    std::vector<cModelAnimPak*> m_paks;
    std::vector<cRigModel*> m_models;
    std::vector<cObjEntity*> m_entities;
    std::vector<cObjManager*> m_managers;
};
