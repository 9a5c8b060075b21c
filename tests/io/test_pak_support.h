#pragma once
// The pak tests' helpers: the format writers, readers of whole files and a
// fixture that cleans up the global file manager.
#include <cstdint>
#include <string>
#include <vector>

#include "io/file_manager.h"
#include "test_file_support.h"
#include "test_pak_writers.h"

class cFile;
// Reads what is left of file (null: "<null>").
std::string ReadRest(cFile* file);
// Reads the whole file from its start and deletes it.
std::string Slurp(cFile* file);

// Fixture: a fresh log and test folder, the file system's shared tables,
// and no file manager left behind.
class cPakTest : public cFileTest
{
protected:
    void TearDown() override;
};
