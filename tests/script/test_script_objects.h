#pragma once
// Shared pieces of the class manager and state tests: a manager and a
// machine per case, export tables for the native test classes, and script
// classes made by hand (the loader's job in a running game).
#include <initializer_list>

#include "core/memory.h"
#include "script/class_manager.h"
#include "script/export.h"
#include "script/obj_record.h"
#include "script/script_tables.h"
#include "script/script_types.h"
#include "script/state.h"
#include "script/vm.h"
#include "test_script_classes.h"
#include "test_script_support.h"

// A script class of objSize bytes whose constructor is entry 0 of a
// one-entry virtual table (position 0); base names its script base.
inline cScrClass* MakeScriptClass(const char* name, int objSize, uint32_t flags = cScrClass::FLAG_MANAGED,
                                  const char* base = nullptr)
{
    cScrClass* cls = snew<cScrClass>();
    cls->m_szName = ScrStrDup(name);
    cls->m_szBaseName = ScrStrDup(base);
    cls->m_nObjSize = objSize;
    cls->m_nFlags = flags;
    cls->m_nTableCount = 1;
    cls->m_pTable = snew_array<tScrTableEntry>(1);
    cls->m_pTable[0] = tScrTableEntry{0, 0, 0};
    return cls;
}

// The export table the export pass (and the import of a project) would give
// a registered class; based: SCR_EXPORT_BASED set.
inline void GiveTable(cClassReplicator& record, bool based = true)
{
    if (record.m_pExportInf)
        record.m_pExportInf->Destroy();
    cBaseClass* object = record.CreateObject();
    record.m_pExportInf = object->ScrExport();
    object->DestroyClass();
    if (based)
        record.m_pExportInf->m_nFlags |= SCR_EXPORT_BASED;
}

// A fresh arena, a class manager (g_pClassManager) and a machine linked to
// it; the test classes have their tables. Everything static goes at the end.
class cManagerTest : public cScriptTest
{
protected:
    void SetUp() override
    {
        cScriptTest::SetUp();
        GiveTable(cTestBase::m_replicator);
        GiveTable(cTestDerived::m_replicator);
        m_vm = snew<cVMachine>(128, 128);
        g_pClassManager = snew<cClassManager>();
        g_pClassManager->SetVM(m_vm);
        m_vm->SetClassManager(g_pClassManager);
    }
    void TearDown() override
    {
        quietsdelete(g_pClassManager);
        quietsdelete(m_vm);
        cClassManager::FinalRelease();
        cScriptTest::TearDown();
    }
    cClassManager& Manager() { return *g_pClassManager; }
    // Adds script classes named by the list (each of objSize bytes, managed).
    void AddScriptClasses(std::initializer_list<const char*> names, int objSize = 64)
    {
        for (const char* name : names)
            m_vm->AddClass(MakeScriptClass(name, objSize));
    }
    cVMStack& Memory(int index) { return Manager().GetObjectA(index)->m_pState->Memory(); }

    cVMachine* m_vm = nullptr;
};
