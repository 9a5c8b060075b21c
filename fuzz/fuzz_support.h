#pragma once
// What every fuzzing harness shares. A harness (fuzz_<name>.cpp) defines
//
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
//   std::vector<std::string> FuzzSeeds();
//
// FuzzSeeds makes the seed inputs with the project's own writers; run with
// TARVIK_FUZZ_SEEDS=<folder> the harness writes them there and exits
// (scripts/fuzz does that before each run). Before the first input the
// engine's log goes nowhere (the log file is /dev/null and standard output,
// which the log also writes, is closed to /dev/null; libFuzzer reports on
// standard error). Each input ends with FuzzEndInput.
//
// A property a harness checks on every input fails with FuzzFail: the
// message goes to standard error and the process aborts, so libFuzzer keeps
// the reproducing input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::vector<std::string> FuzzSeeds();

// A folder of this process for the harness's files ($TARVIK_FUZZ_TMP or
// /tmp), made on first use and removed at exit.
const std::string& FuzzTempDir();
// Writes size bytes of data to path (a file of FuzzTempDir).
void FuzzWriteFile(const std::string& path, const void* data, size_t size);
// The whole file ("" when it cannot be read).
std::string FuzzReadDiskFile(const std::string& path);
// Empties the message store that the guards fill on a failure.
void FuzzEndInput();
[[noreturn]] void FuzzFail(const std::string& message);
