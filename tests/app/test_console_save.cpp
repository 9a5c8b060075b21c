/*
 * Checks that variables flagged SLOT_SAVE survive being written to the configuration file and read
 * back by a console. A saved line holds two commands, one that adds the variable and one that sets
 * it, so a value must never be able to end its command early or be taken for another variable's
 * name. The tests compare the file text, the replayed values and the log, first with a fixed
 * table, then with random variables, then with refused values and malformed files. Files are
 * written and read directly through the fixture, but Load needs StartFiles to have run first.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "console_replay_check.h"
#include "test_console_files.h"

namespace {

using ConsoleSave = cConsoleFileTest;

// The console takes this path with a backslash, while the fixture's ReadFile and WriteFile use
// "Cfg/console.cfg" for the same file.
const char kCfg[] = "Cfg\\console.cfg";

struct tSaved
{
    const char* name;
    int type;
    std::string value;   // given with SetString (strings) or scanned
};

// Values the plain text forms would lose on a replay, beside ordinary ones.
const std::vector<tSaved> kSaved = {
    {"r_byte", CVAR_BYTE, "200"},
    {"r_char", CVAR_CHAR, "q"},
    {"r_blank", CVAR_CHAR, " "},
    {"r_equals", CVAR_CHAR, "="},
    {"r_semicolon", CVAR_CHAR, ";"},
    {"r_dquote", CVAR_CHAR, "\""},
    {"r_word", CVAR_WORD, "60000"},
    {"r_width", CVAR_INT, "-640"},
    {"r_dword", CVAR_DWORD, "4000000000"},
    {"r_gamma", CVAR_FLOAT, "1.25"},
    {"name", CVAR_STRING, "Player One"},
    {"semi", CVAR_STRING, "a;b"},
    {"quotes", CVAR_STRING, "it's \"quoted\""},
    {"attack", CVAR_STRING, "x'; evil 1; 'y"},
    {"lines", CVAR_STRING, "tab\there\r\nnext"},
    {"path", CVAR_STRING, "C:\\games\\x\\"},
    {"escape_like", CVAR_STRING, "\\x41"},
    {"padded", CVAR_STRING, "  both ends  "},
    {"empty", CVAR_STRING, ""},
    {"dquote", CVAR_STRING, "\"x\""},
};

std::string TypeOf(cConsoleVar* var)
{
    return PrintedBy([var](char* b, int n) { var->PrintType(b, n); });
}

// Every saved variable of console, checked against kSaved.
void ExpectSavedValues(cConsole* console)
{
    for (const tSaved& saved : kSaved)
    {
        SCOPED_TRACE(saved.name);
        cConsoleSlot* slot = console->FindSlot(saved.name);
        // A fatal assertion leaves only this helper, not the test that called it, so the remaining
        // entries go unchecked but the test goes on.
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(slot->GetType(), static_cast<unsigned>(SLOT_VAR));
        cConsoleVar* var = static_cast<cConsoleVar*>(slot);
        // The expected variable is filled by the same route as the saved one, so both go through
        // the same parsing and rounding before they are compared.
        cConsoleVar* expected = CreateVar("expected", saved.type);
        if (saved.type == CVAR_STRING)
            expected->SetString(saved.value.c_str());
        else
            expected->Scan(saved.value.c_str());
        EXPECT_EQ(TypeOf(var), TypeOf(expected));
        EXPECT_EQ(PrintOf(var), PrintOf(expected));
        EXPECT_EQ(var->GetNumber(), expected->GetNumber());
        if (saved.type == CVAR_STRING)
        {
            EXPECT_STREQ(var->GetString(), saved.value.c_str());
        }
        sdelete(expected);
    }
}

TEST_F(ConsoleSave, SaveThenLoadGivesBackEveryTypeAndValue)
{
    for (const tSaved& saved : kSaved)
    {
        cConsoleVar* var = AddVar(saved.name, saved.type, SLOT_SAVE);
        if (saved.type == CVAR_STRING)
            var->SetString(saved.value.c_str());
        else
            var->Scan(saved.value.c_str());
    }
    // Zero is the one character value that can't be given as table text, so it is set by number
    // and checked apart from kSaved.
    cConsoleVar* zero = AddVar("r_zero", CVAR_CHAR, SLOT_SAVE);
    zero->Scan("z");
    zero->SetNumber(0.0f);
    // Without SLOT_SAVE the variable must not appear in the file.
    AddVar("unsaved", CVAR_INT)->Scan("3");
    m_pConsole->Save(kCfg);

    std::string text = ReadFile("Cfg/console.cfg");
    EXPECT_NE(text.find("addvar r_width int; r_width = -640\n"), std::string::npos) << text;
    EXPECT_NE(text.find("addvar name string; name = 'Player One'\n"), std::string::npos) << text;
    EXPECT_NE(text.find("addvar r_char char; r_char = q\n"), std::string::npos) << text;
    // A bare ";" would split the line into another command, so it is written as \x3B inside double
    // quotes.
    EXPECT_NE(text.find("addvar semi string; semi = \"a\\x3Bb\"\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("unsaved"), std::string::npos);
    // One line for each entry of kSaved, plus one for r_zero.
    EXPECT_EQ(CountOf(text, "\n"), static_cast<int>(kSaved.size()) + 1);
    // Nothing but the two commands of each line is ever on it.
    EXPECT_EQ(CountOf(text, ";"), static_cast<int>(kSaved.size()) + 1);

    StartFiles();
    cConsole* fresh = snew<cConsole>();
    int builtIns = fresh->GetSlotCount();
    fresh->Load(kCfg);
    ExpectSavedValues(fresh);
    cConsoleSlot* zeroBack = fresh->FindSlot("r_zero");
    ASSERT_NE(zeroBack, nullptr);
    EXPECT_EQ(zeroBack->GetNumber(), 0.0f);
    EXPECT_EQ(fresh->GetSlotCount(), builtIns + static_cast<int>(kSaved.size()) + 1);
    EXPECT_EQ(fresh->FindSlot("evil"), nullptr);
    // A piece of a value run as a command, such as "evil 1" from the entry "attack", would be
    // logged here as a symbol not found.
    EXPECT_EQ(LogText().find("not found"), std::string::npos) << LogText();
    sdelete(fresh);

    // Into the console that holds them already: values come back, nothing is added.
    int count = m_pConsole->GetSlotCount();
    // Overwrites the values first, so the check below passes only if Load really restores them.
    for (const tSaved& saved : kSaved)
        m_pConsole->FindSlot(saved.name)->Scan("9");
    m_pConsole->Load(kCfg);
    ExpectSavedValues(m_pConsole);
    EXPECT_EQ(m_pConsole->GetSlotCount(), count);
}

// Fixed-seed random variables of every type with random names a line can
// address and random values (strings of any byte 1-255, quotes, ";" and
// blanks at either end; floats from the whole finite range; names that look
// like other variables' values) survive Save then Load into a fresh
// console, printed text for printed text.
TEST_F(ConsoleSave, EveryValueSurvivesSaveAndReplay)
{
    // The fixed seed makes each run produce the same sequence, so a failing round can be repeated.
    std::mt19937 random(1234);
    // Gives 0 to n - 1, so n must not be zero.
    auto below = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    const char kNameChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-+!#$%&*()[]{}<>?/\\|~^@,:";
    const char kAwkward[] = "';\" \\=%";
    // Names that the random variables must not take, in upper case because each candidate is
    // compared in upper case.
    std::set<std::string> taken = {"HELP", "?", "ADDVAR", "DELVAR", "SV_VARCHAGED"};
    StartFiles();
    // The console is not emptied between rounds, so each round saves the variables of all earlier
    // ones as well.
    for (int round = 0; round < 20; ++round)
    {
        for (int n = 0; n < 30; ++n)
        {
            std::string name;
            // Short numeric names collide with the values of other variables.
            if (below(4) == 0)
                name = std::to_string(below(20));
            else
                for (uint32_t k = 1 + below(12); k > 0; --k)
                    name += kNameChars[below(sizeof(kNameChars) - 1)];
            std::string upper = name;
            for (char& c : upper)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            // A name that differs only in case from a used one is skipped, so a round may add
            // fewer than 30 variables. Names starting with "%" are skipped before they are
            // recorded as taken.
            if (name[0] == '%' || !taken.insert(upper).second)
                continue;
            // Relies on the seven type codes being consecutive from CVAR_BYTE.
            int type = CVAR_BYTE + static_cast<int>(below(7));
            cConsoleVar* var = AddVar(name.c_str(), type, SLOT_SAVE);
            switch (type)
            {
            case CVAR_CHAR:
                // The signed char cast spreads the values over -128 to 127, for example 200
                // becomes -56, and zero is included.
                var->SetNumber(static_cast<float>(static_cast<signed char>(below(256))));
                break;
            case CVAR_FLOAT:
            {
                uint32_t bits;
                float value;
                do
                {
                    // Random bits reach tiny and huge values alike. Patterns for infinity or NaN
                    // are drawn again, because SetNumber refuses them.
                    bits = static_cast<uint32_t>(random());
                    memcpy(&value, &bits, sizeof(value));
                } while (!std::isfinite(value));
                var->SetNumber(value);
                break;
            }
            case CVAR_STRING:
            {
                std::string text;
                // About two characters in three are any byte from 1 to 255, the rest come from
                // kAwkward. Zero is left out since it would end the text, and sizeof - 1 skips the
                // terminator.
                for (uint32_t k = below(40); k > 0; --k)
                    text += below(3) ? static_cast<char>(1 + below(255)) : kAwkward[below(sizeof(kAwkward) - 1)];
                if (below(3) == 0)
                    text = "  " + text + "  ";
                var->SetString(text.c_str());
                break;
            }
            default:
                // The temporary strings live until the end of the whole statement, so the pointers
                // stay valid during Scan. Numbers below 20 are mixed in to match the short numeric
                // names.
                var->Scan(below(3) ? std::to_string(static_cast<int32_t>(random())).c_str()
                                   : std::to_string(below(20)).c_str());
            }
        }
        SCOPED_TRACE(round);
        // An empty result means no difference. The assertion stops at the first failing round,
        // whose number SCOPED_TRACE reports.
        ASSERT_EQ(SaveReplayMismatch(m_pConsole, kCfg), "");
    }
    // A variable that was left out of the file would be logged here.
    EXPECT_EQ(LogText().find("can't be saved"), std::string::npos) << LogText();
    EXPECT_EQ(LogText().find("not found"), std::string::npos) << LogText();
}

TEST_F(ConsoleSave, FloatsBeyondTheRangeAreRefused)
{
    cConsoleVar* gamma = AddVar("r_gamma", CVAR_FLOAT, SLOT_SAVE);
    gamma->Scan("1.5");
    for (const char* text : {"1e3030", "-1e39", "3.5e38"})
    {
        SCOPED_TRACE(text);
        // Remembers the log's length so that only the message of this round is counted.
        size_t before = LogText().size();
        char line[64];
        snprintf(line, sizeof(line), "r_gamma = %s", text);
        // The result is 1 even though the value is refused: it says that the line was handled, not
        // that the variable changed.
        EXPECT_EQ(m_pConsole->RealExec(line), 1);
        EXPECT_EQ(gamma->GetNumber(), 1.5f);
        EXPECT_EQ(CountOf(LogText().substr(before), "invalid value for variable r_gamma : "), 1) << LogText();
    }
    // Setting a number directly refuses infinity and NaN too, and keeps the old 1.5.
    gamma->SetNumber(INFINITY);
    gamma->SetNumber(NAN);
    EXPECT_EQ(gamma->GetNumber(), 1.5f);
    // The smallest and largest finite values are taken.
    gamma->Scan("3.40282e38");
    EXPECT_EQ(PrintOf(gamma), "3.40282e+38");
    // The nearest float to 1e-45 is the smallest one above zero, which prints as 1.4013e-45.
    gamma->Scan("1e-45");
    EXPECT_EQ(PrintOf(gamma), "1.4013e-45");
    StartFiles();
    EXPECT_EQ(SaveReplayMismatch(m_pConsole, kCfg), "");
}

TEST_F(ConsoleSave, AValueThatNamesAVariableIsSavedAsAValue)
{
    AddVar("12", CVAR_INT, SLOT_SAVE)->Scan("7");
    AddVar("count", CVAR_INT, SLOT_SAVE)->Scan("12");
    AddVar("letter", CVAR_CHAR, SLOT_SAVE)->Scan("q");
    AddVar("q", CVAR_INT, SLOT_SAVE)->Scan("1");
    m_pConsole->Save(kCfg);
    // The values of count and letter are also names of variables, so their lines end in a blank
    // that marks them as plain values. Read as a name, the 12 would give count the 7 held by
    // variable "12".
    EXPECT_EQ(ReadFile("Cfg/console.cfg"), "addvar 12 int; 12 = 7\n"
                                            "addvar count int; count = 12 \n"
                                            "addvar letter char; letter = q \n"
                                            "addvar q int; q = 1\n");
    StartFiles();
    EXPECT_EQ(SaveReplayMismatch(m_pConsole, kCfg), "");
}

TEST_F(ConsoleSave, VariablesALineCannotCarryAreLeftOut)
{
    AddVar("long", CVAR_STRING, SLOT_SAVE)->SetString(std::string(2100, 'x').c_str());
    // Each ";" takes four characters as \x3B, so these 600 grow to 2400 and the line becomes too
    // long.
    AddVar("escaped", CVAR_STRING, SLOT_SAVE)->SetString(std::string(600, ';').c_str());
    // The blank would split the name into two words when the line is read back.
    AddVar("two words", CVAR_INT, SLOT_SAVE);
    AddVar("ok", CVAR_INT, SLOT_SAVE)->Scan("1");
    m_pConsole->Save(kCfg);
    EXPECT_EQ(ReadFile("Cfg/console.cfg"), "addvar ok int; ok = 1\n");
    std::string log = LogText();
    EXPECT_NE(log.find("variable 'long' can't be saved\n"), std::string::npos);
    EXPECT_NE(log.find("variable 'escaped' can't be saved\n"), std::string::npos);
    EXPECT_NE(log.find("variable 'two words' can't be saved\n"), std::string::npos);
}

TEST_F(ConsoleSave, MalformedLinesAreReportedAndTheRestRuns)
{
    std::string cfg = "addvar a int; a = 1\r\n"
                      "nosuch 5\n"
                      "addvar b string; b = \"bad\\x4\"\n"
                      "addvar c badtype\n" +
                      std::string(3000, 'x') + "; evil 1\n" +
                      std::string("addvar d int; d = 4\0; evil 2\n", 29) +
                      "\n"
                      "f 1 2 3\n"
                      "addvar e int; e = 5";
    WriteFile("Cfg/console.cfg", cfg);
    AddVar("evil", CVAR_INT);
    // Takes a single int, so the three arguments in the file don't fit. The plus sign turns the
    // lambda into a plain function pointer.
    m_pConsole->AddStaticFunc("f", ConsoleStaticFunc(+[](int) {}), CVAR_INT, -1);
    StartFiles();
    m_pConsole->Load(kCfg);

    EXPECT_EQ(m_pConsole->FindSlot("a")->GetNumber(), 1.0f);
    EXPECT_EQ(m_pConsole->FindSlot("e")->GetNumber(), 5.0f);
    // The first command of the line added b, and the incomplete escape \x4 made the second fail,
    // so b keeps its empty text.
    EXPECT_STREQ(m_pConsole->FindSlot("b")->GetString(), "");
    EXPECT_EQ(m_pConsole->FindSlot("c"), nullptr);
    // The whole line is dropped, including the valid command in front of the zero byte.
    EXPECT_EQ(m_pConsole->FindSlot("d"), nullptr);
    EXPECT_EQ(m_pConsole->FindSlot("evil")->GetNumber(), 0.0f);
    std::string log = LogText();
    EXPECT_NE(log.find("symbol 'nosuch' not found!\n"), std::string::npos);
    EXPECT_NE(log.find("invalid value for variable b : \"bad\\x4\"\n"), std::string::npos);
    EXPECT_NE(log.find("Could not add variable!\n"), std::string::npos);
    EXPECT_NE(log.find("Cfg\\console.cfg(5): line too long or not text, ignored\n"), std::string::npos);
    EXPECT_NE(log.find("Cfg\\console.cfg(6): line too long or not text, ignored\n"), std::string::npos);
    EXPECT_NE(log.find("invalid number of parameters (3) in function call : f\n"), std::string::npos);
}

TEST_F(ConsoleSave, EscapedValuesAreReadOnlyFromTheConfigurationFile)
{
    cConsoleVar* text = AddVar("text", CVAR_STRING);
    cConsoleVar* letter = AddVar("letter", CVAR_CHAR);
    char line[] = "text \"a\\x3Bb\"";
    EXPECT_EQ(m_pConsole->RealExec(line), 1);
    // Typed on a console line, the double quotes and the escape are ordinary characters and stay
    // in the text.
    EXPECT_STREQ(text->GetString(), "\"a\\x3Bb\"");
    WriteFile("Cfg/console.cfg", "text = \"a\\x3Bb\"  \nletter = \"\\x20\"\n");
    StartFiles();
    m_pConsole->Load(kCfg);
    EXPECT_STREQ(text->GetString(), "a;b");
    EXPECT_EQ(PrintOf(letter), " ");
    // Latched variables take the value as their pending latch.
    text->SetString("before");
    text->SetFlag(SLOT_LATCHED);
    // Leaves an older pending value, which the Load below has to replace.
    text->ScanLatch("'old'");
    m_pConsole->Load(kCfg);
    // Loading changes only the pending value; the current text waits until Latch is called.
    EXPECT_STREQ(text->GetString(), "before");
    m_pConsole->Latch();
    EXPECT_STREQ(text->GetString(), "a;b");
    EXPECT_FALSE(text->IsFlagSet(SLOT_LATCH_PENDING));
}

TEST_F(ConsoleSave, MissingFilesAndEmptyPathsDoNothing)
{
    AddVar("x", CVAR_INT, SLOT_SAVE);
    StartFiles();
    // Taken after StartFiles, so the comparison covers only the Load and Save calls below.
    std::string before = LogText();
    m_pConsole->Load("Cfg\\none.cfg");
    m_pConsole->Load("");
    m_pConsole->Load(nullptr);
    m_pConsole->Save(nullptr);
    m_pConsole->Save("");
    m_pConsole->Save("NoSuchFolder\\console.cfg");
    EXPECT_EQ(LogText(), before);
    // Save did not create the missing folder, and ReadFile gives an empty text for a file that
    // isn't there.
    EXPECT_EQ(ReadFile("NoSuchFolder/console.cfg"), "");
}

}   // namespace
