/*
 * Checks how command text is cut into tokens, searched, joined again and read from a file. Two
 * tests go through the global command_line, which InitCmd sets and DoneCmd clears; the others feed
 * local cCmdLine objects with ReadFromString or ReadFromFile and compare the token list that
 * TokensOf collects. Reading adds to the tokens already held, so several tests call it repeatedly
 * on one object.
 */
#include <string>
#include <vector>

#include "app/cmd_line.h"
#include "core/memory.h"
#include "test_console_files.h"

namespace {

using CmdLine = cConsoleFileTest;

// Walks the line by index until Get returns null, which it does one past the last token, so no
// count is needed.
std::vector<std::string> TokensOf(const cCmdLine& line)
{
    std::vector<std::string> tokens;
    for (int i = 0; line.Get(i); ++i)
        tokens.push_back(line.Get(i));
    return tokens;
}

using Tokens = std::vector<std::string>;

TEST_F(CmdLine, InitCmdWithoutTextIsEmptyAndDoneCmdRunsAtShutdown)
{
    InitCmd(nullptr);
    ASSERT_NE(command_line, nullptr);
    EXPECT_EQ(command_line->Search("-console", 0), -1);
    EXPECT_EQ(command_line->Get(0), nullptr);
    // DoneCmd is not called directly here: the shutdown pass runs it, clears the pointer and logs
    // its name.
    cDebugSystem::CallShutdownFunctions();
    EXPECT_EQ(command_line, nullptr);
    EXPECT_NE(LogText().find("call 'DoneCmd'\n"), std::string::npos);
}

TEST_F(CmdLine, QuotedArgumentsAndSwitches)
{
    InitCmd("   -console   \"C:\\Program Files\\Game\\data\"  -Debug ");
    EXPECT_EQ(TokensOf(*command_line), (Tokens{"-console", "C:\\Program Files\\Game\\data", "-Debug"}));
    EXPECT_EQ(command_line->Search("-debug", 0), 2);
    EXPECT_EQ(command_line->Search("-CONSOLE", 0), 0);
    // The second argument is the index where the search starts. "-console" sits at 0, so starting
    // at 1 misses it; 3 equals the token count and -1 lies before the first, and both give -1.
    EXPECT_EQ(command_line->Search("-console", 1), -1);
    EXPECT_EQ(command_line->Search("-debug", 3), -1);
    EXPECT_EQ(command_line->Search("-debug", -1), -1);
    EXPECT_EQ(command_line->Get(-1), nullptr);
    EXPECT_EQ(command_line->Get(3), nullptr);
    DoneCmd();
    EXPECT_EQ(command_line, nullptr);
}

TEST_F(CmdLine, QuotesJoinAnywhereAndNeverStay)
{
    struct tCase
    {
        const char* text;
        Tokens tokens;
    };
    // Quotes switch blank handling and are dropped. In the third row the blank between b and c
    // lies inside them and stays, the one after d ends the token: "ab cd", then "e". A pair with
    // nothing around it makes no token at all.
    const tCase cases[] = {
        {"\"\"", {}},
        {"a\"\"b", {"ab"}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"\ta\r\nb ", {"a", "b"}},
        {"", {}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        cCmdLine line;
        EXPECT_EQ(line.ReadFromString(c.text), 1);
        EXPECT_EQ(TokensOf(line), c.tokens);
        EXPECT_EQ(line.IsInQuotes(), 0);
    }
}

TEST_F(CmdLine, LongTokensKeepTheirFirst1024Characters)
{
    cCmdLine line;
    std::string text = "-a " + std::string(1500, 'x') + " -b";
    line.ReadFromString(text.c_str());
    // The 476 characters past the limit are dropped and do not start a second token, so "-b" still
    // comes next.
    EXPECT_EQ(TokensOf(line), (Tokens{"-a", std::string(1024, 'x'), "-b"}));
}

TEST_F(CmdLine, AnOpenQuoteCarriesIntoTheNextText)
{
    cCmdLine open;
    open.ReadFromString("-x \"more words");
    EXPECT_EQ(TokensOf(open), (Tokens{"-x"}));
    EXPECT_EQ(open.IsInQuotes(), 1);
    open.ReadFromString("y z");
    // The open quote makes the blank after y ordinary text, and the text ends before the quote
    // closes, so nothing is stored.
    EXPECT_EQ(TokensOf(open), (Tokens{"-x"}));

    cCmdLine closed;
    closed.ReadFromString("-x \"more words");
    closed.ReadFromString("y\" z");
    // The quote closes right after y, so the blank ends that token. The unfinished "more words" is
    // not put in front of it.
    EXPECT_EQ(TokensOf(closed), (Tokens{"-x", "y", "z"}));
    // Reading again appends; Forget empties and keeps the quote state.
    closed.ReadFromString("w");
    EXPECT_EQ(closed.GetCount(), 4);
    closed.Forget();
    EXPECT_EQ(closed.GetCount(), 0);
    EXPECT_EQ(closed.Get(0), nullptr);
}

TEST_F(CmdLine, SeparatorsCanBeReplaced)
{
    cCmdLine line;
    line.SetWhiteSpaces(",");
    line.ReadFromString("a b,,c");
    EXPECT_EQ(TokensOf(line), (Tokens{"a b", "c"}));
    EXPECT_EQ(line.IsWhiteSpace(','), 1);
    // The terminating zero counts as a separator while a set is given, but not after the set was
    // replaced by null.
    EXPECT_EQ(line.IsWhiteSpace(0), 1);
    EXPECT_EQ(line.IsWhiteSpace(' '), 0);

    cCmdLine whole;
    whole.SetWhiteSpaces(nullptr);
    whole.ReadFromString("a b\tc");
    EXPECT_EQ(TokensOf(whole), (Tokens{"a b\tc"}));
    EXPECT_EQ(whole.IsWhiteSpace(0), 0);
}

TEST_F(CmdLine, WriteBufferLeavesOutWhatDoesNotFit)
{
    cCmdLine line;
    line.ReadFromString("abc defg h");
    struct tCase
    {
        const char* separator;
        int size;
        const char* joined;
    };
    // A piece is written if the total stays below the size, which leaves room for the terminator.
    // "abc defg " has 9 characters, so h would make 10 and needs a size of 11.
    const tCase cases[] = {
        {" ", 10, "abc defg "},   // h would reach 10
        {" ", 11, "abc defg h"},
        {" ", 100, "abc defg h"},
        {", ", 100, "abc, defg, h"},
        {" ", 4, "abc"},          // the separator would reach 4
        {" ", 3, ""},             // abc itself would reach 3
        {nullptr, 100, "abcdefgh"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.size);
        char buffer[128];
        memset(buffer, '#', sizeof(buffer));
        line.WriteBuffer(buffer, c.separator, c.size);
        EXPECT_STREQ(buffer, c.joined);
        EXPECT_LT(static_cast<int>(strlen(buffer)), c.size);
    }
}

TEST_F(CmdLine, ReadFromFileGoesThroughTheFileManager)
{
    WriteFile("args.txt", "-console \"a b\"\n-exp\r\n");
    StartFiles();
    cCmdLine line;
    line.ReadFromString("-first");
    EXPECT_EQ(line.ReadFromFile("ARGS.TXT"), 1);
    EXPECT_EQ(TokensOf(line), (Tokens{"-first", "-console", "a b", "-exp"}));
    EXPECT_EQ(line.ReadFromFile("missing.txt"), 0);
    // A file that can't be opened leaves the earlier tokens in place.
    EXPECT_EQ(line.GetCount(), 4);
}

}   // namespace
