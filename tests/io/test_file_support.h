#pragma once
// Shared fixture of the file tests: a fresh log and a live file-system
// reference (folder list and static pool), plus small file writers.
#include <gtest/gtest.h>

#include <string>

#include "io/file_system.h"
#include "log_fixture.h"

class cFileTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        FileSystemAddManager();
    }
    void TearDown() override
    {
        FileSystemReleaseManager();
        cLogTest::TearDown();
    }
};

// Writes data to path (folders must exist); fails the test when it cannot.
void WriteTestFile(const std::string& path, const std::string& data);
// Makes every folder of path.
void MakeTestFolders(const std::string& path);
// Bytes 0..n-1 of a fixed pseudo-random pattern.
std::string PatternBytes(size_t n);
// Number of file descriptors the process holds open now.
int OpenHandles();
