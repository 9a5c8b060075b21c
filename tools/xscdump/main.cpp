// xscdump <file.xsc>: prints a compiled script file's chunks, records and
// code in the text form of golden files. Exit code 0 when the file is well
// formed, 1 when it is damaged, 2 when it cannot be read.
#include <cstdio>
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "io/mem_file.h"
#include "xsc_dump.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: xscdump <file.xsc>\n");
        return 2;
    }
    FILE* input = fopen(argv[1], "rb");
    if (!input)
    {
        fprintf(stderr, "xscdump: cannot open %s\n", argv[1]);
        return 2;
    }
    std::vector<char> bytes;
    char block[65536];
    for (size_t n; (n = fread(block, 1, sizeof(block), input)) > 0;)
        bytes.insert(bytes.end(), block, block + n);
    fclose(input);
    // The log (a failure inside the reader) goes nowhere but standard error.
    cDebugSystem::SetLogFile("/dev/null");
    std::string text;
    int whole = 1;
    cMemFile file;
    if (!bytes.empty() && file.Open(bytes.data(), int64_t(bytes.size())))
    {
        try
        {
            whole = XscDump(&file, text);
        }
        catch (...)
        {
            whole = 0;
        }
    }
    fputs(text.c_str(), stdout);
    return whole ? 0 : 1;
}
