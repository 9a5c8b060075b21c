// Console lines run by the interpreter: each line of the input (at most 64)
// runs at once, or, when it starts with "!", is queued as typed by the user
// and runs in the next Update. Afterwards every variable must survive Save
// then Load.
#include "fuzz_console.h"

std::vector<std::string> FuzzSeeds()
{
    return {"v_int = 42\nv_float 1.5e3\nv_string 'two words'\nv_char ;\n",
            "addvar a int; a = 7; addvar b string; b = a; delvar a\n",
            "f_numbers 1 2 x\nf_floats 0.5 v_float\nf_text 'hi there' v_int\n",
            "!v_ranged 500\n!help\n!v_byte = -1\nv_word 70000\nv_dword -1\n",
            "addvar 12 int; 12 = 3; v_int = 12\nv_float = 1e3030\n"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cConsole* console = FuzzMakeConsole();
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (int line = 0; line < 64 && start <= text.size(); ++line)
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string piece = text.substr(start, end - start);
        if (!piece.empty() && piece[0] == '!')
            console->Exec(piece.c_str() + 1, 1);
        else
            console->RealExec(piece.c_str());
        if (line % 8 == 7)
            console->Update();
        start = end + 1;
    }
    console->Update();
    FuzzCheckReplay(console);
    sdelete(console);
    FuzzEndInput();
    return 0;
}
