#pragma once
// The console harnesses' shared set-up: a console with a saved variable of
// every type and a few functions, the file manager over the harness's
// folder (the working folder, so "Cfg\console.cfg" is found), and the
// save-and-replay property checked after every input.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/console.h"
#include "console_replay_check.h"
#include "core/memory.h"
#include "fuzz_pak.h"
#include "fuzz_support.h"
#include "io/file_manager.h"

namespace {

const char kFuzzCfg[] = "Cfg\\console.cfg";

// What the registered functions do: nothing but keep what they were given
// (summed without sign: a console line may pass the largest int).
unsigned g_nFuzzSeen = 0;
void FuzzNumbers(int a, unsigned char b, char c)
{
    g_nFuzzSeen += static_cast<unsigned>(a) + b + static_cast<unsigned>(c);
}
void FuzzFloats(float a, float b)
{
    g_nFuzzSeen += static_cast<unsigned>(a > b);
}
void FuzzText(const char* text, int n)
{
    g_nFuzzSeen += static_cast<unsigned>(text[0]) + static_cast<unsigned>(n);
}

inline cConsole* FuzzMakeConsole()
{
    static const bool ready = [] {
        FuzzStartFileSystem();
        if (chdir(FuzzTempDir().c_str()) != 0)
            FuzzFail("cannot enter " + FuzzTempDir());
        mkdir("Cfg", 0755);
        return true;
    }();
    (void)ready;
    cConsole* console = snew<cConsole>();
    const char* names[] = {"v_byte", "v_char", "v_word", "v_int", "v_dword", "v_float", "v_string"};
    for (int type = CVAR_BYTE; type <= CVAR_STRING; ++type)
        console->AddVar(SLOT_SAVE, names[type - 1], type, "1", nullptr, nullptr, nullptr);
    console->AddVar(SLOT_SAVE, "v_ranged", CVAR_INT, "5", nullptr, "0", "100");
    console->AddStaticFunc("f_numbers", ConsoleStaticFunc(FuzzNumbers), CVAR_INT, CVAR_BYTE, CVAR_CHAR, -1);
    console->AddStaticFunc("f_floats", ConsoleStaticFunc(FuzzFloats), CVAR_FLOAT, CVAR_FLOAT, -1);
    console->AddStaticFunc("f_text", ConsoleStaticFunc(FuzzText), CVAR_STRING, CVAR_INT, -1);
    return console;
}

// Every variable the input made is saved too; Save then Load into a fresh
// console must give each back (the file manager is made again so that it
// sees the file as Save left it).
inline void FuzzCheckReplay(cConsole* console)
{
    for (int i = 0; i < console->GetSlotCount(); ++i)
        if (console->GetSlot(i)->GetType() == SLOT_VAR)
            console->GetSlot(i)->SetFlag(SLOT_SAVE);
    console->Save(kFuzzCfg);
    InitPakFileManager(".zip", 2);
    fileManager->AddHomeDirectory(FuzzTempDir().c_str(), 0);
    std::string mismatch = SaveReplayMismatch(console, kFuzzCfg);
    DonePakFileManager();
    if (!mismatch.empty())
        FuzzFail("save and replay: " + mismatch);
}

}   // namespace
