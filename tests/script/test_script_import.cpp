// Binding imported native names: the import maps from compile-time
// positions to the live registry and static lists, once per module life.
#include "script/export.h"
#include "script/vm_stack.h"
#include "test_script_load.h"

using ScriptImport = cLoadTest;

namespace {

const int IMPORT_BASE_CLASS = 0;      // registry indices of the native test classes
const int IMPORT_DERIVED_CLASS = 1;

// A module importing these entries; its code uses nothing.
std::string Importing(const std::vector<tXscImport>& imports)
{
    cXscModule m;
    m.imports = imports;
    return m.Bytes();
}

// Position of the first static entry named name.
int StaticAt(const cList<cExportKey*>* list, const char* name)
{
    for (int i = 0; i < list->GetCount(); ++i)
        if (std::string((*list)[i]->m_szName) == name)
            return i;
    return -1;
}

}   // namespace

TEST_F(ScriptImport, CompiledOrderBindsToTheLiveRegistrationOrder)
{
    ASSERT_EQ(cTestBase::m_replicator.m_nClassIndex, IMPORT_BASE_CLASS);
    ASSERT_EQ(cTestDerived::m_replicator.m_nClassIndex, IMPORT_DERIVED_CLASS);
    // The export file the project was compiled against listed the derived
    // class first; constants and statics in their own order.
    ASSERT_EQ(Load(Importing({tXscImport(1, "cBaseClass"), tXscImport(1, "cTestDerived"), tXscImport(1, "cTestBase"),
                              tXscImport(8, "TEST_FLOAT"), tXscImport(4, "TEST_INT"), tXscImport(3, "Twice")})),
              1)
        << LogText();
    ASSERT_EQ(cClassManager::m_nImCl, 3);
    EXPECT_EQ(cClassManager::m_coreC[0], -1);
    EXPECT_EQ(cClassManager::m_coreC[1], IMPORT_DERIVED_CLASS);
    EXPECT_EQ(cClassManager::m_coreC[2], IMPORT_BASE_CLASS);
    ASSERT_EQ(cClassManager::m_nImVa, 2);
    EXPECT_EQ(cClassManager::m_coreV[0], StaticAt(cClassManager::m_stVar, "TEST_FLOAT"));   // a constant
    EXPECT_EQ(cClassManager::m_coreV[1], StaticAt(cClassManager::m_stVar, "TEST_INT"));
    ASSERT_EQ(cClassManager::m_nImFn, 1);
    EXPECT_EQ(cClassManager::m_coreF[0], StaticAt(cClassManager::m_stFnc, "Twice"));
    // The derived class's table names its parent's registry index.
    EXPECT_EQ(cTestDerived::m_replicator.m_pExportInf->m_nBaseIndex, IMPORT_BASE_CLASS);

    // A native call's entry comes through the map: class number 1 is the
    // derived class, whose function list holds the operand's entry.
    cVMStack& memory = m_vm->GetCurrentState()->Memory();
    const cList<cExportKey*>* functions = cTestDerived::m_replicator.m_pExportInf->m_pFunctions;
    memory.Push(1);
    m_vm->SetOperand(uint32_t(functions->GetCount() - 1));
    EXPECT_EQ(m_vm->GetClassReference(), (*functions)[functions->GetCount() - 1]);
    memory.Push(0);   // cBaseClass through -1
    m_vm->SetOperand(0);
    EXPECT_EQ(m_vm->GetClassReference(), (*cBaseClass::m_replicator.m_pExportInf->m_pFunctions)[0]);
    const int top = memory.GetTop();
    for (const std::pair<uint32_t, uint32_t>& bad : {std::make_pair(3u, 0u), std::make_pair(0xFFFFFFFFu, 0u),
                                                     std::make_pair(1u, uint32_t(functions->GetCount()))})
    {
        memory.Push(bad.first);
        m_vm->SetOperand(bad.second);
        EXPECT_EQ(m_vm->GetClassReference(), nullptr) << bad.first << " / " << bad.second;
    }
    EXPECT_EQ(memory.GetTop(), top);   // each popped its number
}

TEST_F(ScriptImport, MapsAreBoundOnceAndLaterChunksAreSkipped)
{
    ASSERT_EQ(Load(Importing({tXscImport(1, "cBaseClass"), tXscImport(1, "cTestBase")})), 1);
    int* const bound = cClassManager::m_coreC;
    // A second project lists names the module does not have: not read.
    EXPECT_EQ(Load(Importing({tXscImport(1, "cUnknown"), tXscImport(2, "odd")})), 1) << LogText();
    EXPECT_EQ(cClassManager::m_coreC, bound);
    EXPECT_EQ(cClassManager::m_nImCl, 2);
    EXPECT_EQ(CountOf(LogText(), "Loading Error"), 0);
}

TEST_F(ScriptImport, RecordsThatCannotBindFailTheLoad)
{
    struct tCase
    {
        std::vector<tXscImport> imports;
        const char* line;
    };
    const std::string longName(260, 'n');
    const tCase cases[] = {
        {{tXscImport(2, "Kind2")}, "Loading Error: description invalid Kind2!\n"},
        {{tXscImport(5, "Kind5")}, "Loading Error: description invalid Kind5!\n"},
        {{tXscImport(6, "Kind6")}, "Loading Error: description invalid Kind6!\n"},
        {{tXscImport(7, "Kind7")}, "Loading Error: description invalid Kind7!\n"},
        {{tXscImport(1, "cNoSuchClass")}, "Loading Error: class invalid cNoSuchClass!\n"},
        {{tXscImport(3, "NoFunction")}, "Loading Error: static function invalid NoFunction!\n"},
        {{tXscImport(4, "NoVariable")}, "Loading Error: static variabile invalid NoVariable!\n"},
        {{tXscImport(8, "NoConstant")}, "Loading Error: static variabile invalid NoConstant!\n"},
        {{tXscImport(1, longName)}, "Loading Error: imported name of 260 bytes is too long!\n"},
        {{tXscImport(1, "cTestBase"), tXscImport(1, std::string(259, 'c'))}, "Loading Error: class invalid ccc"},
    };
    for (const tCase& c : cases)
    {
        cClassManager::ForgetImports();
        EXPECT_EQ(Load(Importing(c.imports)), -1) << c.line;
        EXPECT_EQ(CountOf(LogText(), c.line), 1) << c.line;
        EXPECT_EQ(m_vm->GetCodeLen(), 0);
    }
    // More entries of a kind than the chunk counts.
    cClassManager::ForgetImports();
    cXscModule m;
    m.imports = {tXscImport(3, "Twice"), tXscImport(3, "Twice")};
    m.expFunctions = 1;
    m.expVariables = 1;
    EXPECT_EQ(Load(m.Bytes()), -1);
    EXPECT_EQ(CountOf(LogText(), "Loading Error: more imported entries than counted Twice!\n"), 1);
    // Counts that do not add up.
    cClassManager::ForgetImports();
    m.expTotal = 1;
    m.expFunctions = 2;
    EXPECT_EQ(Load(m.Bytes()), -1);
    EXPECT_EQ(CountOf(LogText(), "1 imported entries cannot hold 2 functions"), 1);
}
