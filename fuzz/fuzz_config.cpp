// Configuration files: the bytes as "Cfg\console.cfg", replayed into a
// console by Load. Afterwards every variable must survive Save then Load.
#include "fuzz_console.h"

std::vector<std::string> FuzzSeeds()
{
    // Files the console itself writes, and one with what Save never writes.
    std::vector<std::string> seeds;
    cConsole* console = FuzzMakeConsole();
    console->RealExec("v_string 'a;b \"q\" x'; v_char ' '; v_float 0.333333; addvar extra dword; extra = 7");
    console->RealExec("addvar 5 int; 5 = 9; v_int = 5");
    console->FindSlot("extra")->SetFlag(SLOT_SAVE);
    console->Save(kFuzzCfg);
    seeds.push_back(FuzzReadDiskFile(FuzzTempDir() + "/Cfg/console.cfg"));
    sdelete(console);
    seeds.push_back("addvar a int; a = 1\r\nnosuch 5\n\naddvar b string; b = \"bad\\x4\"\nv_int 3");
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cConsole* console = FuzzMakeConsole();
    FuzzWriteFile(FuzzTempDir() + "/Cfg/console.cfg", data, size);
    InitPakFileManager(".zip", 2);
    fileManager->AddHomeDirectory(FuzzTempDir().c_str(), 0);
    console->Load(kFuzzCfg);
    DonePakFileManager();
    FuzzCheckReplay(console);
    sdelete(console);
    FuzzEndInput();
    return 0;
}
