// Multi-part containers: the bytes as a container in memory, every part
// presented in turn and some read to their end.
#include <cstring>

#include "fuzz_pak.h"
#include "fuzz_support.h"
#include "io/multi_file.h"
#include "test_pak_writers.h"

std::vector<std::string> FuzzSeeds()
{
    return {BuildMulti({{"A", TextBytes(100, 1)}, {"B", TextBytes(500, 2)}, {"C", ""}}),
            BuildMulti({{"Only", TextBytes(40, 4)}}), BuildMulti({})};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartFileSystem();
    {
        cMultiFile multi;
        if (multi.Open(data, static_cast<int64_t>(size)))
        {
            std::vector<char> buffer(4096);
            int part = 0;
            for (const char* name = multi.LoadNext(); name; name = multi.LoadNext())
            {
                if (strlen(name) >= 256)
                    FuzzFail("a part name of 256 characters or more");
                // Every other part is read to its end; the rest are skipped.
                if (part++ % 2 == 0)
                    while (multi.Read(buffer.data(), static_cast<int64_t>(buffer.size())) > 0)
                    {
                    }
            }
        }
    }
    FuzzEndInput();
    return 0;
}
