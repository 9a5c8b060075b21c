// Command lines: the bytes (up to the first zero) tokenised as a command
// line, in one piece and again in two (the quote state carries over), then
// searched, read and joined back.
#include <cstring>

#include "app/cmd_line.h"
#include "fuzz_support.h"

std::vector<std::string> FuzzSeeds()
{
    return {"demo.exe -console -exec \"r_gamma 1.5; v 2\" -frames 60",
            "a\"b c\"d \t\"unterminated -x",
            "-exp -debug -console98 \"\" \"\"\"\" end"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(strlen(text.c_str()));
    {
        cCmdLine line;
        line.ReadFromString(text.c_str());
        line.ReadFromString(text.substr(0, text.size() / 2).c_str());
        line.ReadFromString(text.substr(text.size() / 2).c_str());
        line.Search("-console", 0);
        line.Search(line.Get(0), 1);
        for (int i = 0; i < line.GetCount(); ++i)
            if (!line.Get(i) || strlen(line.Get(i)) > static_cast<size_t>(cCmdLine::MAX_TOKEN))
                FuzzFail("a token missing or longer than the longest kept");
        char joined[300];
        line.WriteBuffer(joined, " ", sizeof(joined));
        if (strlen(joined) >= sizeof(joined))
            FuzzFail("joined tokens overran their buffer");
        line.SetWhiteSpaces(nullptr);
        line.ReadFromString(text.c_str());
    }
    FuzzEndInput();
    return 0;
}
