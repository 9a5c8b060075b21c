// ZIP paks: the bytes as a pak file, opened by the archive class and every
// member read (stored and deflated) through it.
#include "fuzz_pak.h"
#include "fuzz_support.h"
#include "io/zip_archive.h"
#include "test_pak_writers.h"

std::vector<std::string> FuzzSeeds()
{
    std::vector<tZipItem> items = {{"A/One.txt", TextBytes(900, 1), 8},
                                   {"A/Two.bin", TextBytes(300, 2), 0},
                                   {"Three.txt", TextBytes(2000, 3), 8, true}};
    return {BuildZip(items), BuildZip({{"Only.txt", TextBytes(40, 4), 0}}, "comment"), BuildZip({})};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzArchiveInput<cZipArchive>(data, size, ".zip");
}
