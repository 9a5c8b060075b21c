// ARC archives: the bytes as an archive file, opened by the archive class
// and every member read through it.
#include "fuzz_pak.h"
#include "fuzz_support.h"
#include "io/arc_archive.h"
#include "test_pak_writers.h"

std::vector<std::string> FuzzSeeds()
{
    std::vector<tArcItem> items = {{"A\\One.txt", TextBytes(900, 1), true},
                                   {"A\\Two.bin", TextBytes(300, 2), false},
                                   {"Three.txt", TextBytes(2000, 3), true}};
    return {BuildArc(items).bytes, BuildArc({{"Only.txt", TextBytes(40, 4), false}}).bytes, BuildArc({}).bytes};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzArchiveInput<cArcArchive>(data, size, ".arc");
}
