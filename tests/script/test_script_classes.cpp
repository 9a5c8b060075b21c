// The test classes' registration and exports (no test cases here).
#include "test_script_classes.h"

#include <cstddef>

// The base comes before the class derived from it, and the class manager tests expect them at
// registry indices 0 and 1 in this order.
SCR_REGISTER(cTestBase, cBaseClass, tTestBaseView);
SCR_REGISTER(cTestDerived, cTestBase, tTestDerivedView);

std::string cTestBase::s_strStatic;

// Fills a table for the class. Field offsets are taken in the view struct, the memory scripts see,
// and not in the C++ object. The static function and the constants go to channels instead of the
// table.
cExportInf* cTestBase::ScrExport()
{
    cExportInf* table = cExportInf::GetExportInf();
    table->m_nObjSize = sizeof(tTestBaseView);
    table->SetBaseName("cBaseClass");
    s_ExportVar(table, "cTestBase", "m_nScore", offsetof(tTestBaseView, m_nScore), SCR_TYPE_INT);
    s_ExportVar(table, "cTestBase", "m_fSpeed", offsetof(tTestBaseView, m_fSpeed), SCR_TYPE_FLOAT);
    // The key lists the result type, then -1, then the parameter types closed by another -1. The
    // unsigned parameter is declared as SCR_TYPE_INT, since there is no separate code for it here.
    s_ExportFunction(table, SCR_FN(&cTestBase::Mix),
                     cExportKey::ExportFnc("Mix", 0, SCR_TYPE_INT, -1, SCR_TYPE_INT, SCR_TYPE_INT, SCR_TYPE_BOOL,
                                           SCR_TYPE_FLOAT, -1));
    s_ExportFunction(table, SCR_FN(&cTestBase::Half),
                     cExportKey::ExportFnc("Half", 0, SCR_TYPE_FLOAT, -1, SCR_TYPE_FLOAT, -1));
    s_ExportFunction(table, SCR_FN(&cTestBase::Echo),
                     cExportKey::ExportFnc("Echo", 0, SCR_TYPE_STRING, -1, SCR_TYPE_STRING, -1));
    s_ExportFunction(table, SCR_FN(&cTestBase::Vectors),
                     cExportKey::ExportFnc("Vectors", 0, SCR_TYPE_VOID, -1, SCR_TYPE_VECT2, SCR_TYPE_VECT3, -1));
    s_ExportFunction(table, SCR_FN(&cTestBase::Peer),
                     cExportKey::ExportFnc("Peer", 0, SCR_TYPE_INT, -1, TEST_BASE_CODE, -1));
    // One SCR_TYPE_OBJECT stands for two C++ parameters: the reference and the class word that
    // follows it.
    s_ExportFunction(table, SCR_FN(&cTestBase::Fill),
                     cExportKey::ExportFnc("Fill", 0, SCR_TYPE_VOID, -1, SCR_TYPE_OBJECT, -1));
    s_ExportFunction(table, SCR_FN(&cTestBase::Name), cExportKey::ExportFnc("Name", 0, SCR_TYPE_STRING, -1, -1));
    s_ExportFunction(table, SCR_FN(&cTestBase::Self), cExportKey::ExportFnc("Self", 0, TEST_BASE_CODE, -1, -1));
    s_ExportStaticFunction(SCR_FN(&cTestBase::Twice),
                           cExportKey::ExportFnc("Twice", 0, SCR_TYPE_INT, -1, SCR_TYPE_INT, -1), SCR_CHANNEL_SOUND);
    s_ExportConstantInt("TEST_INT", 5, SCR_CHANNEL_PUBLIC);
    s_ExportConstantFloat("TEST_FLOAT", 1.5f, SCR_CHANNEL_RENDER);
    return table;
}

int cTestBase::Mix(int i, unsigned u, bool b, float f)
{
    m_strSeen = std::to_string(i) + " " + std::to_string(u) + " " + (b ? "true" : "false") + " " + std::to_string(f);
    // Doubling as unsigned avoids signed overflow, which is undefined in C++: 2147483647 gives -2.
    return static_cast<int>(static_cast<unsigned>(i) * 2u);
}

float cTestBase::Half(float x)
{
    return x / 2;
}

const char* cTestBase::Echo(const char* text)
{
    // A std::string must not be built from a null pointer, so null is recorded as text while the
    // pointer itself is returned unchanged.
    m_strSeen = text ? text : "(null)";
    return text;
}

void cTestBase::Vectors(const tVect2& a, tVect3 b)
{
    m_strSeen = std::to_string(a.x) + " " + std::to_string(a.y) + " " + std::to_string(b.x) + " " +
                std::to_string(b.y) + " " + std::to_string(b.z);
}

int cTestBase::Peer(cTestBase* other)
{
    m_pPeer = other;
    // A null peer is a valid argument and gives -1, which cannot be confused with the index of a
    // listed object.
    return other ? other->GetObjID() : -1;
}

void cTestBase::Fill(ScrRef* ref, int classWord)
{
    // The old word 1 is read before Set overwrites the reference, so a 7 there becomes 8.
    ref->Set(static_cast<uint32_t>(classWord), ref->Word(1) + 1, GetHandle());
}

ScrStr cTestBase::Name()
{
    return ScrStr{m_nName};
}

cTestBase* cTestBase::Self()
{
    return this;
}

void cTestBase::Update(float dt)
{
    m_strSeen = "base update " + std::to_string(dt);
}

int cTestBase::Twice(int x)
{
    // A static function has no object, so it records its argument in s_strStatic instead of
    // m_strSeen.
    s_strStatic = "twice " + std::to_string(x);
    return static_cast<int>(2u * static_cast<unsigned>(x));   // wraps as script arithmetic does
}

// Lists the added members alone and names cTestBase as the base for the rest. Offsets still count
// from the start of the whole view, so m_nLevel is at 48.
cExportInf* cTestDerived::ScrExport()
{
    cExportInf* table = cExportInf::GetExportInf();
    table->m_nObjSize = sizeof(tTestDerivedView);
    table->SetBaseName("cTestBase");
    s_ExportVar(table, "cTestDerived", "m_nLevel", offsetof(tTestDerivedView, m_nLevel), SCR_TYPE_INT);
    s_ExportVar(table, "cTestDerived", "m_fRange", offsetof(tTestDerivedView, m_fRange), SCR_TYPE_FLOAT);
    s_ExportFunction(table, SCR_FN(&cTestDerived::Level), cExportKey::ExportFnc("Level", 0, SCR_TYPE_INT, -1, -1));
    return table;
}

int cTestDerived::Level() const
{
    // Reads the view on each call, so a value written there by a script is seen at once.
    return DerivedView()->m_nLevel;
}

void cTestDerived::Update(float dt)
{
    // The different prefix shows which override of Update ran.
    m_strSeen = "derived update " + std::to_string(dt);
}
