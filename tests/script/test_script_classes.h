#pragma once
// Two native test classes, one derived from the other, each exporting an
// int and a float field in its view and member functions that take every
// kind of parameter a script native can take.
#include <string>

#include "script/class_register.h"
#include "script/native_call.h"

struct tTestBaseView
{
    tBaseClassView base;
    tScrField<int> m_nScore;     // 40
    tScrField<float> m_fSpeed;   // 44
};

struct tTestDerivedView
{
    tTestBaseView base;
    tScrField<int> m_nLevel;     // 48
    tScrField<float> m_fRange;   // 52
};

class cTestBase : public cBaseClass
{
    SCR_CLASS(cTestBase)
public:
    cTestBase() : cBaseClass(sizeof(tTestBaseView)) {}
    cExportInf* ScrExport() override;

    tTestBaseView* BaseView() const { return ViewAs<tTestBaseView>(); }
    tScrLink* TargetField() { return &m_target; }

    // One member function per kind of parameter and result.
    int Mix(int i, unsigned u, bool b, float f);
    float Half(float x);
    const char* Echo(const char* text);
    void Vectors(const tVect2& a, tVect3 b);
    int Peer(cTestBase* other);
    void Fill(ScrRef* ref, int classWord);
    ScrStr Name();
    cTestBase* Self();
    void Update(float dt) override;
    static int Twice(int x);

    std::string m_strSeen;     // what the last call received
    cTestBase* m_pPeer = nullptr;
    uint32_t m_nName = 0;      // an arena string Name returns
    static std::string s_strStatic;

protected:
    explicit cTestBase(uint32_t viewSize) : cBaseClass(viewSize) {}
};

class cTestDerived : public cTestBase
{
    SCR_CLASS(cTestDerived)
public:
    cTestDerived() : cTestBase(sizeof(tTestDerivedView)) {}
    cExportInf* ScrExport() override;

    tTestDerivedView* DerivedView() const { return ViewAs<tTestDerivedView>(); }
    int Level() const;
    void Update(float dt) override;
};

// The class codes the test exports use for cTestBase parameters and results.
const int TEST_BASE_CODE = 1;
