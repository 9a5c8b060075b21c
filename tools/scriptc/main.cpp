// scriptc <scripter.exp> <project.spj> [home folder]: compiles a script
// project to "<project>.xsc" beside the project file. Names are read
// through the file manager from the home folder (the working folder when
// none is given), as the game reads them. The compiler's messages go to
// standard output. Exit code 0 when the project compiled and was written,
// 1 when it failed, 2 for a wrong call.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/debug_system.h"
#include "io/file_manager.h"
#include "script/scr_scaner.h"

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4)
    {
        fprintf(stderr, "usage: scriptc <scripter.exp> <project.spj> [home folder]\n");
        return 2;
    }
    std::string home;
    if (argc == 4)
        home = argv[3];
    else
    {
        char cwd[4096];
        if (!getcwd(cwd, sizeof(cwd)))
        {
            fprintf(stderr, "scriptc: no working folder\n");
            return 2;
        }
        home = cwd;
    }
    // The compiler's messages show on standard output only.
    cDebugSystem::SetLogFile("/dev/null");
    int compiled = 0;
    try
    {
        InitPakFileManager(".zip", 1);
        fileManager->AddHomeDirectory(home.c_str(), 0);
        cScrScaner compiler;
        if (!compiler.Init(argv[1]))
            fprintf(stderr, "scriptc: cannot read the export file %s\n", argv[1]);
        else
            compiled = compiler.CompileProject(argv[2]);
    }
    catch (...)
    {
        fprintf(stderr, "scriptc: the compile failed\n");
        compiled = 0;
    }
    DonePakFileManager();
    if (compiled)
        printf("scriptc: %s compiled\n", argv[2]);
    return compiled ? 0 : 1;
}
