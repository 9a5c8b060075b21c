#pragma once
// Shared pieces of the project-loading tests: a machine and class manager
// per case with the export tables of the native test classes (cBaseClass's
// too, for its base hooks), and loading assembler-written bytes.
#include <algorithm>
#include <string>

#include "core/memory.h"
#include "io/mem_file.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/str_table.h"
#include "script/vm.h"
#include "script/xsc_reader.h"
#include "test_script_objects.h"
#include "xsc_writer.h"

class cLoadTest : public cManagerTest
{
protected:
    void SetUp() override
    {
        cManagerTest::SetUp();
        cBaseClass base;
        cBaseClass::m_replicator.m_pExportInf = base.ScrExport();
    }

    // Outcome of a load: 1 loaded, 0 refused, -1 raised an engine error.
    template <class Body>
    static int Outcome(Body body)
    {
        try
        {
            return body() ? 1 : 0;
        }
        catch (cBackTraceException&)
        {
            return -1;
        }
    }
    // The chunk loop over bytes (no link).
    int Chunks(const std::string& bytes, unsigned mask = SCR_LOAD_MASK)
    {
        cMemFile file;
        file.Open(bytes.data(), int64_t(bytes.size()));
        return Outcome([&] { return m_vm->LoadPrj(&file, mask, nullptr); });
    }
    // Loaded and linked (DumbLoadPrj).
    int Load(const std::string& bytes, const char* name = nullptr)
    {
        cMemFile file;
        file.Open(bytes.data(), int64_t(bytes.size()));
        return Outcome([&] { return m_vm->DumbLoadPrj(&file, SCR_LOAD_MASK, name); });
    }

    // What the log gained since the previous call.
    std::string NewLog()
    {
        const std::string all = LogText();
        const std::string part = all.substr(std::min(m_nLogSeen, all.size()));
        m_nLogSeen = all.size();
        return part;
    }
    size_t m_nLogSeen = 0;

    const _tScrCod& Code(int position) const { return m_vm->GetCode()[position]; }
    std::string String(int index) const
    {
        const uint32_t address = m_vm->GetString(index);
        return address ? ScriptSpace::Get().CStr(address) : "(none)";
    }
    cScrClass* Class(const char* name) const { return m_vm->GetClass(m_vm->GetClassID(name)); }
};

// A table entry for an own function at a code position and one waiting
// for link (inherited from the base named by that link).
inline tXscEntry Own(int position, int frame = 0)
{
    return tXscEntry{position, frame, 0};
}
inline tXscEntry Inherited(int32_t link, int frame = 0)
{
    return tXscEntry{-1, frame, link};
}
