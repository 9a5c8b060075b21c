#pragma once
// Fixture of the data-item and stream-data tests: the log in the test's own
// folder, local time in UTC, and a data-item file whose protected parts the
// tests reach.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "core/guard.h"
#include "data_item_corpus.h"
#include "log_fixture.h"
#include "platform/message_box.h"
#include "render/data_item_file.h"

class cTestDataItemFile : public cDataItemFile
{
public:
    using cDataItemFile::Close;
    using cDataItemFile::LoadCustomFloat;
    using cDataItemFile::LoadFloat;
    using cDataItemFile::OpenRead;
    // Takes the node as the root (destroying the one held).
    void SetRoot(cDataItemNode* root)
    {
        cDataItem* old = m_pDataRoot;
        m_pDataRoot = root;
        cDataItemDefPool::DestroyItem(old);
    }
};

class cDataItemTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        SetMessageBoxAnswer(IDNO);   // assertions raise engine errors
    }
    void TearDown() override
    {
        SetMessageBoxAnswer(0);
        cLogTest::TearDown();
    }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    void WriteText(const std::string& path, const std::string& text) const
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Loads the text through the file; "" when it loads, else the message of
    // the error it raised (the text after " : error : " in the log).
    std::string LoadText(cDataItemFile& file, const std::string& text, const std::string& name = "case.dat")
    {
        const std::string path = Path(name);
        WriteText(path, text);
        const size_t logBefore = LogText().size();
        try
        {
            if (!file.Load(path.c_str()))
                return "(not opened)";
        }
        catch (const cBackTraceException&)
        {
            cDebugSystem::EnableMsgStorage(0);
            const std::string log = LogText().substr(logBefore);
            const size_t at = log.rfind(" : error : ");
            const size_t end = log.find("Error in file", at);
            if (at == std::string::npos || end == std::string::npos)
                return "(no trace)";
            return log.substr(at + 11, end - 1 - (at + 11));   // the message with its own line ends
        }
        return "";
    }
};
