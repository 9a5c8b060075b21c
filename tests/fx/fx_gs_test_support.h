#pragma once
// Model-effect tests: a model that records how it was drawn, a model
// source that counts what it makes and removes, and the particle-system
// fixture (recording renderer, manager) with that source installed.
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "fx/fx_gs.h"
#include "fx/fx_model_common.h"
#include "fx_ps_test_support.h"
#include "model/model.h"

// A model of the tests: keeps the colour it was given and, for every Draw,
// the renderer's ambient colour and transform at that moment.
class cFXGSTestModel : public cModel
{
public:
    void SetColor(const tColor& c) override { m_color = c; }
    void SetTM(const m4x4& tm) override
    {
        m_tm = tm;
        cModel::SetTM(tm);
    }
    void Draw() override
    {
        m_drawAmbient.push_back(render ? render->GetAmbient() : 0xDEADu);
        m_drawTM.push_back(m_tm);
        if (s_pDrawLog)
            s_pDrawLog->push_back(this);
    }
    void Update(float) override { ++m_nUpdates; }
    tColor m_color = tColor(0, 0, 0, 0);
    m4x4 m_tm = m4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    std::vector<unsigned> m_drawAmbient;
    std::vector<m4x4> m_drawTM;
    int m_nUpdates = 0;
    static inline std::vector<cFXGSTestModel*>* s_pDrawLog = nullptr;
};

// Makes a test model for every name except "missing"; counts the calls.
class cFXGSTestSource : public cFXModelSource
{
public:
    cModel* Get(const char* name) override
    {
        m_gets.push_back(name ? name : "");
        if (!name || !strcmp(name, "missing"))
            return nullptr;
        cFXGSTestModel* model = snew<cFXGSTestModel>();
        model->SetName(name);
        ++m_nLive;
        return model;
    }
    void Remove(cModel* model) override
    {
        m_removed.push_back(model);
        --m_nLive;
        quietsdelete(model);
    }
    int Precache(const char* name) override
    {
        m_precached.push_back(name);
        return 1;
    }
    std::vector<std::string> m_gets;
    std::vector<cModel*> m_removed;
    std::vector<std::string> m_precached;
    int m_nLive = 0;
};

class cFXGSTest : public cFXPSTest
{
protected:
    void SetUp() override
    {
        cFXPSTest::SetUp();
        m_pSaved = g_pFXModelSource;
        g_pFXModelSource = &m_source;
        cFXGSTestModel::s_pDrawLog = nullptr;
    }
    void TearDown() override
    {
        cFXPSTest::TearDown();   // destroys the effects: their models come back here
        EXPECT_EQ(m_source.m_nLive, 0) << "models left alive";
        g_pFXModelSource = m_pSaved;
        cFXGSTestModel::s_pDrawLog = nullptr;
    }
    // A class file that also knows the model particle system's properties.
    void WriteGSClasses()
    {
        std::string text = ClassFile() + "DefineClass(CLASSID_CFXGS, CLASSID_CFXBASE, \"cFXGS\", \"Model particles\", 2)\n";
        for (const char* name : {"GSParticles", "GSModels", "GSAnimation", "GSGForce", "GSFriction", "GSColision",
                                 "GSSize", "GSColor", "GSSizeLoop", "GSColorLoop", "GSUseLight", "GSGenerator",
                                 "GSBurst", "GSDebit", "GSLife", "GSShapeType", "GSShapeBox", "GSShapeSphere",
                                 "GSVelType", "GSVelBox", "GSVelCone", "GSVelMul", "GSVelInherit", "GSAVel",
                                 "GSScale", "GSRotation", "GSSpace"})
            text += std::string("DefineProp(\"") + name + "\", \"\", \"\", PBROWSER_NONE, \"\")\n";
        Write("Fx/Scripts/fxclasses.ini", text);
        m_bClasses = 1;
    }
    // A model particle system from the body, initialised at pos.
    cFXGS* GS(const std::string& body, const tVect3& pos = tVect3(0, 0, 0))
    {
        const std::string name = "gs" + std::to_string(m_effects.size());
        cFXGS* fx = Make<cFXGS>(name, "FXInfo(1, \"" + name + "\", CLASSID_CFXGS)\n" + body);
        if (fx)
        {
            fx->m_vPos = pos;
            fx->Init();
        }
        return fx;
    }

    cFXGSTestSource m_source;
    cFXModelSource* m_pSaved = nullptr;
};
