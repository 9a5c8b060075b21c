#pragma once
// Effect tests: a data folder of effect scripts served through the file
// manager (written first, then mounted), the manager made from it, and the
// shared state of the effects reset around every case.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "core/debug_system.h"
#include "fx/fx_base.h"
#include "fx/fx_manager.h"
#include "io/file_manager.h"
#include "log_fixture.h"
#include "platform/crt.h"
#include "world/bsp_tree.h"

class cFXTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        m_data = m_dir + "/data";
        mkdir(m_data.c_str(), 0755);
        cFXManager::nLastErrors = 0;
        cFXManager::debugdraw = 0;
        cFXBase::t_int = 0;
        crt_srand(1);
    }
    void TearDown() override
    {
        CloseFX();
        if (fileManager)
            DonePakFileManager();
        g_bsp = nullptr;
        cLogTest::TearDown();
    }

    // Writes text to the data folder's relative path (folders made on the way).
    void Write(const std::string& path, const std::string& text)
    {
        std::string full = m_data;
        size_t from = 0;
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', from))
        {
            full = m_data + "/" + path.substr(0, slash);
            mkdir(full.c_str(), 0755);
            from = slash + 1;
        }
        std::ofstream(m_data + "/" + path, std::ios::binary) << text;
    }
    // An effect script "Fx/Scripts/<name>.fx" defining function name with body.
    void WriteFX(const std::string& name, const std::string& body)
    {
        Write("Fx/Scripts/" + name + ".fx", "function " + name + "()\n" + body + "\nend\n");
    }
    // Serves the data folder (call after writing).
    void Mount()
    {
        InitPakFileManager(".zip", 2);
        fileManager->AddHomeDirectory(m_data.c_str(), 0);
    }
    // Mounts and makes the manager; tables: FXMODE_PT while Init runs.
    cFXManager* Start(int tables = 0)
    {
        Mount();
        fxManager = snew<cFXManager>();
        if (tables)
            fxManager->m_nMode = FXMODE_PT;
        fxManager->Init();
        InitFX();
        return fxManager;
    }
    // The stored errors as one text, one per line.
    static std::string Errors()
    {
        std::string all;
        for (int i = 0; i < cFXManager::nLastErrors; ++i)
            all += std::string(cFXManager::GetLastError(i)) + "\n";
        return all;
    }

    std::string m_data;
};
