/*
 * Drives console variables of each type code through text, numbers, ranges, defaults, latches,
 * links and change notification, and compares what they print and return. Text enters by the Scan
 * calls and numbers by SetNumber; both write the variable's own copy and, while a link is set, the
 * C variable too, and reads then come from the link. Default and latch are separate stores that
 * reach the own copy only on ResetToDefault and UpdateFromLatch. The fixture gives each test a
 * fresh console that owns the variables made by AddVar, and its handler counts notifications in
 * s_nNotified, so the order of calls decides the expected counts.
 */
#include <cmath>
#include <cstdint>
#include <string>

#include "test_console_support.h"

namespace {

using ConsoleVar = cConsoleTest;

// ---- reading and writing every type ----------------------------------------

struct tScanCase
{
    // A CVAR_ code, which picks the concrete variable that CreateVar builds.
    int type;
    const char* before;   // scanned first (null: the fresh variable)
    const char* text;
    const char* printed;
    // Expected GetNumber result. It is compared exactly, so the large integers are written as the
    // float they round to.
    float number;
    // Expected GetStackValue result. For a float this is its bit pattern, 1.0f being 0x3F800000,
    // not the number converted to an integer. String rows hold -1, which is not compared, because
    // their stack value is a pointer known only at run time.
    intptr_t word;
};

// Integers keep the low bits of what was read: 300 as a byte is 300 - 256 = 44, 70000 as a word is
// 70000 - 65536 = 4464, and 4294967297 is 2^32 + 1, so an int gets 1. Trailing junk ends a number,
// while text with no number in it leaves the old value. A char takes the first character as it is,
// even a space, and a string takes one word or one quoted part.
const tScanCase kScanCases[] = {
    {CVAR_BYTE, nullptr, "300", "44", 44.0f, 44},
    {CVAR_BYTE, nullptr, "-1", "255", 255.0f, 255},
    {CVAR_BYTE, nullptr, "  +7xyz", "7", 7.0f, 7},
    {CVAR_BYTE, "9", "x", "9", 9.0f, 9},
    {CVAR_CHAR, nullptr, "abc", "a", 97.0f, 97},
    {CVAR_CHAR, nullptr, " b", " ", 32.0f, 32},
    {CVAR_CHAR, "q", "", "q", 113.0f, 113},
    {CVAR_CHAR, nullptr, "\xe9", "\xe9", -23.0f, -23},
    {CVAR_WORD, nullptr, "70000", "4464", 4464.0f, 4464},
    {CVAR_WORD, nullptr, "-1", "65535", 65535.0f, 65535},
    {CVAR_INT, nullptr, "12abc", "12", 12.0f, 12},
    {CVAR_INT, nullptr, "-2147483648", "-2147483648", -2147483648.0f, -2147483647 - 1},
    {CVAR_INT, nullptr, "4294967297", "1", 1.0f, 1},
    {CVAR_INT, "5", "abc", "5", 5.0f, 5},
    {CVAR_INT, "5", "-", "5", 5.0f, 5},
    {CVAR_DWORD, nullptr, "-1", "4294967295", 4294967295.0f, 4294967295},
    {CVAR_DWORD, nullptr, "3000000000", "3000000000", 3000000000.0f, 3000000000},
    {CVAR_FLOAT, nullptr, "0.1234567", "0.123457", 0.1234567f, 0x3DFCD6DE},
    {CVAR_FLOAT, nullptr, "-2.5e-3xyz", "-0.0025", -0.0025f, 0xBB23D70A},
    {CVAR_FLOAT, nullptr, "1e", "1", 1.0f, 0x3F800000},
    {CVAR_FLOAT, nullptr, ".5", "0.5", 0.5f, 0x3F000000},
    {CVAR_FLOAT, nullptr, "1234567", "1.23457e+06", 1234567.0f, 0x4996B438},
    {CVAR_FLOAT, nullptr, "0x10", "0", 0.0f, 0},
    {CVAR_FLOAT, "2", "nan", "2", 2.0f, 0x40000000},
    {CVAR_STRING, nullptr, "  'hello world' more words", "'hello world'", 0.0f, -1},
    {CVAR_STRING, nullptr, "hello world", "'hello'", 0.0f, -1},
    {CVAR_STRING, nullptr, "'open", "'open'", 0.0f, -1},
    {CVAR_STRING, "full", "''", "''", 0.0f, -1},
    {CVAR_STRING, "full", "", "''", 0.0f, -1},
};

// Runs each row on a new variable, then repeats rows without a "before" text through the default,
// to show that both paths parse and print alike.
TEST_F(ConsoleVar, ScanAndPrintEveryType)
{
    for (const tScanCase& c : kScanCases)
    {
        // Names the row in a failure message, since the checks below are shared by the whole
        // table.
        SCOPED_TRACE(std::string("type ") + std::to_string(c.type) + " text '" + c.text + "'");
        // The console ends up with many slots called "v", so the test works through the returned
        // pointer and never looks them up by name.
        cConsoleVar* var = AddVar("v", c.type);
        if (c.before)
            var->Scan(c.before);
        var->Scan(c.text);
        EXPECT_EQ(PrintOf(var), c.printed);
        EXPECT_EQ(var->GetNumber(), c.number);
        if (c.type == CVAR_STRING)
        {
            ASSERT_NE(var->GetString(), nullptr);
            // A string passes its text pointer as the stack value, so the two calls must give the
            // same address, not merely equal text.
            EXPECT_EQ(var->GetStackValue(), reinterpret_cast<intptr_t>(var->GetString()));
            // The printed form reads back as the same text.
            std::string printed = PrintOf(var);
            // The quotes in the printed form matter here: without them 'hello world' would read
            // back as only its first word.
            var->Scan(printed.c_str());
            EXPECT_EQ(PrintOf(var), printed);
        }
        else
        {
            // Numeric types have no text to hand out, so null is the answer even when a value is
            // set.
            EXPECT_EQ(var->GetString(), nullptr);
            EXPECT_EQ(var->GetStackValue(), c.word);
        }
        // The default reads the same text the same way.
        if (!c.before)
        {
            // Rows with a "before" text are left out because their result may be the earlier
            // value, which a new variable's default would not hold.
            cConsoleVar* fresh = AddVar("d", c.type);
            fresh->ScanDefault(c.text);
            EXPECT_EQ(PrintedBy([fresh](char* b, int n) { fresh->PrintDefault(b, n); }), c.printed);
            fresh->ResetToDefault();
            EXPECT_EQ(PrintOf(fresh), c.printed);
        }
    }
}

TEST_F(ConsoleVar, CreateVarMakesEachTypeEmpty)
{
    // Indexed by type code, so the order must follow the CVAR_ values from 1 to 7. Code 0 is no
    // type and has a null entry.
    const char* names[] = {nullptr, "byte", "char", "word", "int", "dword", "float", "string"};
    for (int type = CVAR_BYTE; type <= CVAR_STRING; ++type)
    {
        cConsoleVar* var = AddVar("fresh", type);
        EXPECT_EQ(PrintedBy([var](char* b, int n) { var->PrintType(b, n); }), names[type]);
        EXPECT_EQ(var->GetType(), static_cast<unsigned>(SLOT_VAR));
        EXPECT_STREQ(var->GetName(), "fresh");
        EXPECT_EQ(var->GetNumber(), 0.0f);
        // An empty char prints as "" because its value 0 is also the character that ends the text.
        EXPECT_EQ(PrintedBy([var](char* b, int n) { var->PrintDefault(b, n); }),
                  type == CVAR_STRING ? "''" : type == CVAR_CHAR ? "" : "0");
    }
    cConsoleVar* text = AddVar("text", CVAR_STRING);
    ASSERT_NE(text->GetString(), nullptr);
    EXPECT_STREQ(text->GetString(), "");
    // The codes just outside the valid range give null. CreateVar is called directly because
    // AddVar would go on to use the null pointer.
    EXPECT_EQ(CreateVar("bad", 0), nullptr);
    EXPECT_EQ(CreateVar("bad", 8), nullptr);
}

struct tNumberCase
{
    int type;
    float number;
    const char* printed;
};

// The fraction is dropped toward zero first and the low bits are kept after that: 300.7 becomes
// 300, then 44 as a byte, and -3.9 becomes -3, not -4. A value far beyond the range of int, such
// as 1e30, must come out as 0.
const tNumberCase kNumberCases[] = {
    {CVAR_BYTE, 300.7f, "44"},   {CVAR_CHAR, -1.0f, "\xff"},         {CVAR_WORD, 65537.0f, "1"},
    {CVAR_INT, -3.9f, "-3"},     {CVAR_INT, 1e30f, "0"},             {CVAR_DWORD, -1.0f, "4294967295"},
    {CVAR_FLOAT, 0.1234567f, "0.123457"},
};

TEST_F(ConsoleVar, SetNumberTruncatesAndKeepsLowBits)
{
    for (const tNumberCase& c : kNumberCases)
    {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.printed);
        cConsoleVar* var = AddVar("n", c.type);
        var->SetNumber(c.number);
        EXPECT_EQ(PrintOf(var), c.printed);
    }
    // Printing keeps six significant digits, so only GetNumber can show that no precision was lost
    // in storing.
    cConsoleVar* f = AddVar("f", CVAR_FLOAT);
    f->SetNumber(0.1234567f);
    EXPECT_EQ(f->GetNumber(), 0.1234567f);   // exact: the float is stored as given
    // A number does nothing to a string and a text nothing to a number.
    cConsoleVar* s = AddVar("s", CVAR_STRING);
    s->SetString("keep");
    s->SetNumber(5.0f);
    EXPECT_STREQ(s->GetString(), "keep");
    EXPECT_EQ(s->GetNumber(), 0.0f);
    cConsoleVar* i = AddVar("i", CVAR_INT);
    i->SetNumber(8.0f);
    i->SetString("9");
    EXPECT_EQ(i->GetNumber(), 8.0f);
}

// The size passed to a print call includes the ending zero, so a size of n leaves at most n - 1
// characters.
TEST_F(ConsoleVar, PrintsAreCutToTheBuffer)
{
    cConsoleVar* i = AddVar("i", CVAR_INT);
    i->Scan("12345");
    cConsoleVar* s = AddVar("s", CVAR_STRING);
    s->Scan("abcdef");
    char buffer[8];
    // The filler shows any write past the given size.
    memset(buffer, '#', sizeof(buffer));
    i->Print(buffer, 3);
    EXPECT_STREQ(buffer, "12");
    // Size 3 covers indexes 0 to 2, "12" and the ending zero, so index 3 must still hold the
    // filler.
    EXPECT_EQ(buffer[3], '#');
    s->Print(buffer, 4);
    EXPECT_STREQ(buffer, "'ab");
    s->PrintType(buffer, 3);
    EXPECT_STREQ(buffer, "st");
    s->PrintDefault(buffer, 2);
    EXPECT_STREQ(buffer, "'");
    i->Print(nullptr, 10);   // no buffer: nothing
    // The largest size used above was 4, so index 4 has been out of bounds for each print.
    EXPECT_EQ(buffer[4], '#');
}

// ---- ranges and defaults -------------------------------------------------

struct tRangeCase
{
    int type;
    const char* min;   // null: no lower bound
    const char* max;   // null: no upper bound
    const char* text;
    const char* printed;
};

// The text is converted to the variable's type first and compared with the bounds after that, in
// the signedness of that type. That is why "-1" can end at an upper bound for a byte but stay
// below one for an int.
const tRangeCase kRangeCases[] = {
    {CVAR_INT, "0", "100", "150", "100"},
    {CVAR_INT, "0", "100", "-5", "0"},
    {CVAR_INT, "0", nullptr, "-5", "0"},
    {CVAR_INT, nullptr, "100", "1000", "100"},
    {CVAR_BYTE, nullptr, "200", "-1", "200"},         // 255 read, unsigned compare
    {CVAR_WORD, "10", nullptr, "65536", "10"},        // 0 read
    {CVAR_DWORD, "5", nullptr, "-1", "4294967295"},   // unsigned: not below 5
    {CVAR_CHAR, nullptr, "z", "\xe9", "\xe9"},        // signed: -23 is not above 'z'
    {CVAR_CHAR, "a", nullptr, "\xe9", "a"},
    {CVAR_FLOAT, "0", "1", "1.5", "1"},
    {CVAR_FLOAT, "0", "1", "-0.25", "0"},
    {CVAR_STRING, "'b'", "'c'", "zebra", "'zebra'"},   // strings are never clamped
};

TEST_F(ConsoleVar, ScansAreClampedToTheBoundsInForce)
{
    for (const tRangeCase& c : kRangeCases)
    {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.text);
        cConsoleVar* var = AddVar("r", c.type);
        if (c.min)
            var->ScanRangeMin(c.min);
        if (c.max)
            var->ScanRangeMax(c.max);
        var->Scan(c.text);
        EXPECT_EQ(PrintOf(var), c.printed);
        // Scanning a bound is what puts it in force, shown by its flag. The string row sets both
        // flags as well, although its value is not clamped.
        EXPECT_EQ(var->IsFlagSet(SLOT_MIN), c.min ? 1 : 0);
        EXPECT_EQ(var->IsFlagSet(SLOT_MAX), c.max ? 1 : 0);
    }
}

TEST_F(ConsoleVar, BoundsNeverCrossAndSetNumberIgnoresThem)
{
    cConsoleVar* var = AddVar("r", CVAR_INT);
    // Before any bound is in force nothing prints, the buffer stays as it was.
    EXPECT_EQ(PrintedBy([var](char* b, int n) { var->PrintRangeMin(b, n); }), "<untouched>");
    EXPECT_EQ(PrintedBy([var](char* b, int n) { var->PrintRangeMax(b, n); }), "<untouched>");
    var->ScanRangeMax("100");
    // A bound is itself clamped by the opposite one. The minimum 200 is above the maximum 100 and
    // becomes 100, and the later maximum -5 is below that minimum and also ends at 100.
    var->ScanRangeMin("200");
    EXPECT_EQ(PrintedBy([var](char* b, int n) { var->PrintRangeMin(b, n); }), "100");
    var->ScanRangeMax("-5");
    EXPECT_EQ(PrintedBy([var](char* b, int n) { var->PrintRangeMax(b, n); }), "100");
    EXPECT_EQ(PrintedBy([var](char* b, int n) { var->PrintRangeMin(b, n); }), "100");

    cConsoleVar* other = AddVar("o", CVAR_INT);
    other->ScanRangeMin("0");
    other->ScanRangeMax("-5");
    EXPECT_EQ(PrintedBy([other](char* b, int n) { other->PrintRangeMax(b, n); }), "0");
    other->ScanRangeMax("100");
    // Only scanned text is held to the range; a number set by code goes in as given, so 150 stays
    // above the maximum of 100.
    other->SetNumber(150.0f);
    EXPECT_EQ(PrintOf(other), "150");
}

TEST_F(ConsoleVar, ANewBoundMovesEveryFieldInsideWithoutNotifying)
{
    // Gives the default, latch, own copy and link different values below 7, so that each has to be
    // moved by the new minimum on its own.
    cConsoleVar* var = AddVar("r", CVAR_INT, SLOT_NOTIFY);
    int linked = -50;
    var->LinkWithVar(&linked);
    var->ScanDefault("-10");
    var->ScanLatch("-20");
    var->Scan("-30");
    var->SetNumber(-40.0f);   // own copy and link -40
    var->ResetToDefault();    // own copy -10
    // The scans, the link and SetNumber above have already notified, so the count restarts to
    // isolate the bound.
    s_nNotified = 0;
    var->ScanRangeMin("7");
    EXPECT_EQ(s_nNotified, 1);   // reading the bound itself, nothing for the moves
    EXPECT_EQ(linked, 7);
    EXPECT_EQ(PrintedBy([var](char* b, int n) { var->PrintDefault(b, n); }), "7");
    EXPECT_EQ(PrintedBy([var](char* b, int n) { var->PrintLatch(b, n); }), "7");
    // While linked, reads show the C variable; cutting the link is what makes the own copy
    // visible.
    var->LinkWithVar(nullptr);
    EXPECT_EQ(PrintOf(var), "7");   // the own copy

    cConsoleVar* f = AddVar("f", CVAR_FLOAT);
    f->Scan("3.5");
    f->ScanRangeMax("2.25");
    EXPECT_EQ(f->GetNumber(), 2.25f);
}

TEST_F(ConsoleVar, DefaultsAndReset)
{
    cConsoleVar* var = AddVar("d", CVAR_INT);
    var->ScanDefault("42");
    // Scanning a default leaves the current value alone until the reset.
    EXPECT_EQ(PrintOf(var), "0");
    var->ResetToDefault();
    EXPECT_EQ(PrintOf(var), "42");

    // Reset of a linked number writes the own copy only.
    int linked = 5;
    var->LinkWithVar(&linked);
    var->ScanDefault("9");
    var->ResetToDefault();
    EXPECT_EQ(linked, 5);
    EXPECT_EQ(var->GetNumber(), 5.0f);
    var->LinkWithVar(nullptr);
    EXPECT_EQ(var->GetNumber(), 9.0f);

    // Reset of a linked string writes both.
    cConsoleVar* s = AddVar("s", CVAR_STRING);
    // The text has to come from the heap because a linked string variable releases it and puts a
    // new copy in its place. A literal could not be linked this way.
    char* text = sstrdup("mine");
    s->LinkWithVar(&text);
    s->ScanDefault("'the default'");
    s->ResetToDefault();
    EXPECT_STREQ(text, "the default");
    EXPECT_STREQ(s->GetString(), "the default");
    // Equal text at different addresses: the variable and the C side each own, and later release,
    // their own copy.
    EXPECT_NE(text, s->GetString());
    quietsfree(text);
    s->LinkWithVar(nullptr);
}

// ---- latched values ------------------------------------------------------

TEST_F(ConsoleVar, LatchAppliesOnlyWhenUpdated)
{
    cConsoleVar* var = AddVar("l", CVAR_INT, SLOT_LATCHED);
    var->Scan("1");
    var->UpdateFromLatch();   // nothing waits
    EXPECT_EQ(PrintOf(var), "1");

    var->ScanLatch("5");
    // IsFlagSet asks for all the given bits together, so this checks both flags at once.
    EXPECT_TRUE(var->IsFlagSet(SLOT_LATCH_PENDING | SLOT_LATCHED));
    EXPECT_EQ(PrintOf(var), "1");
    EXPECT_EQ(PrintedBy([var](char* b, int n) { var->PrintLatch(b, n); }), "5");
    var->ScanLatch("6");   // a second latch replaces the waiting one
    var->UpdateFromLatch();
    EXPECT_EQ(PrintOf(var), "6");
    EXPECT_FALSE(var->IsFlagSet(SLOT_LATCH_PENDING));
    // If the latch were still pending, the next update would bring back 6 over this 7.
    var->SetNumber(7.0f);
    var->UpdateFromLatch();   // applied already
    EXPECT_EQ(PrintOf(var), "7");

    // Typed access through the template.
    auto* typed = static_cast<cConsoleVarTempl<int>*>(var);
    // The cast must match the type code the variable was created with, int for CVAR_INT. SetLatch
    // marks the latch as pending just as ScanLatch does.
    typed->SetLatch(11);
    EXPECT_TRUE(var->IsFlagSet(SLOT_LATCH_PENDING));
    EXPECT_EQ(typed->GetLatch(), 11);
    var->UpdateFromLatch();
    EXPECT_EQ(typed->GetValue(), 11);

    // The link is not written by applying a latch.
    int linked = 3;
    var->LinkWithVar(&linked);
    var->ScanLatch("8");
    var->UpdateFromLatch();
    EXPECT_EQ(linked, 3);
    // GetValue returns the own copy even while linked, unlike GetNumber and printing, which follow
    // the link.
    EXPECT_EQ(typed->GetValue(), 8);
    var->LinkWithVar(nullptr);
}

TEST_F(ConsoleVar, StringLatchLeavesSeparateCopies)
{
    cConsoleVar* var = AddVar("l", CVAR_STRING);
    var->ScanLatch("'new text'");
    var->UpdateFromLatch();
    EXPECT_STREQ(var->GetString(), "new text");
    auto* typed = static_cast<cConsoleVarTempl<char*>*>(var);
    // Applying a string latch must copy the text. With a shared pointer, replacing one of the two
    // would leave the other pointing at released memory.
    EXPECT_NE(typed->GetLatch(), typed->GetValue());
    // An array on the stack, which must never be released, so storing its address instead of a
    // copy would break the variable's cleanup.
    char given[] = "given";
    typed->SetValue(given);   // stored as a copy: the variable never frees the caller's text
    typed->SetDefault(given);
    EXPECT_NE(typed->GetValue(), given);
    EXPECT_STREQ(typed->GetDefault(), "given");
}

// ---- links ---------------------------------------------------------------

TEST_F(ConsoleVar, LinkKeepsTheCVariableInStep)
{
    int width = 640;
    cConsoleVar* var = AddVar("r_width", CVAR_INT);
    var->Scan("800");
    var->LinkWithVar(&width);
    EXPECT_EQ(width, 640);   // the subsystem's value wins
    EXPECT_EQ(PrintOf(var), "640");
    EXPECT_EQ(var->GetNumber(), 640.0f);
    EXPECT_EQ(var->GetStackValue(), 640);
    var->Scan("1024");
    EXPECT_EQ(width, 1024);
    var->SetNumber(1280.0f);
    EXPECT_EQ(width, 1280);
    width = 320;   // the subsystem writes its own variable
    EXPECT_EQ(PrintOf(var), "320");
    // The own copy holds the last value written through the variable, 1280. The direct write of
    // 320 never reached it.
    var->LinkWithVar(nullptr);
    EXPECT_EQ(PrintOf(var), "1280");

    // Linking clamps to a bound already in force and rounds a float to what
    // its text keeps.
    int clamped = 500;
    cConsoleVar* bounded = AddVar("b", CVAR_INT);
    bounded->ScanRangeMax("100");
    bounded->LinkWithVar(&clamped);
    EXPECT_EQ(clamped, 100);
    // Linking passes the value through its printed form, which keeps six digits, so the C variable
    // itself changes to 0.333333.
    float third = 0.333333333f;
    cConsoleVar* f = AddVar("f", CVAR_FLOAT);
    f->LinkWithVar(&third);
    EXPECT_EQ(third, 0.333333f);
    // The linked locals end with this test body while the variables live on until TearDown, so the
    // links are cut first.
    f->LinkWithVar(nullptr);
    bounded->LinkWithVar(nullptr);
}

TEST_F(ConsoleVar, LinkedStringGetsFreshCopies)
{
    // Longer than a print buffer, with a quote inside: linking keeps it whole.
    std::string longText = std::string(300, 'x') + "'s end";
    char* text = sstrdup(longText.c_str());
    char* before = text;
    cConsoleVar* var = AddVar("name", CVAR_STRING);
    var->LinkWithVar(&text);
    // Linking already replaces the C variable's pointer with a new copy, so an address saved
    // before the link must not be used as the text afterwards.
    EXPECT_NE(text, before);
    EXPECT_EQ(std::string(text), longText);

    var->SetString("player");
    EXPECT_STREQ(text, "player");
    EXPECT_STREQ(var->GetString(), "player");
    EXPECT_NE(text, var->GetString());
    var->Scan("'two words'");
    EXPECT_STREQ(text, "two words");
    EXPECT_EQ(PrintOf(var), "'two words'");
    // The source text is the very memory this call replaces, so it has to be read before it is
    // released. Without quotes, "two words" is read only up to the space.
    var->Scan(text);   // the C variable's own text, released on the way
    EXPECT_STREQ(text, "two");
    var->Scan(var->GetString());
    EXPECT_STREQ(var->GetString(), "two");
    // Null is a valid string value: both copies become null, yet printing still gives the empty
    // quotes.
    var->SetString(nullptr);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(var->GetString(), nullptr);
    EXPECT_EQ(PrintOf(var), "''");
    var->SetString(var->GetString());   // a text handed back to itself
    var->SetString("again");
    // The same hazard with the own copy: the new copy must be made before the old text is
    // released.
    var->SetString(var->GetString());
    EXPECT_STREQ(var->GetString(), "again");
    // The variable never releases the C variable's text.
    quietsdelete(m_pConsole);
    EXPECT_STREQ(text, "again");
    // The C variable's text belongs to the caller, who has to release it once the variable is
    // gone.
    quietsfree(text);
}

// ---- change notification -------------------------------------------------

TEST_F(ConsoleVar, NotifyingVariableRunsTheHandler)
{
    cConsoleVar* var = AddVar("watched", CVAR_INT, SLOT_NOTIFY);
    var->Scan("5");
    EXPECT_EQ(s_nNotified, 1);
    var->Scan("not a number");   // unchanged, but still notified
    EXPECT_EQ(s_nNotified, 2);
    // Setting a number and scanning a default or a latch notify once each, taking the count from 2
    // to 5.
    var->SetNumber(3.0f);
    var->ScanDefault("1");
    var->ScanLatch("2");
    EXPECT_EQ(s_nNotified, 5);
    // Neither resetting a number nor applying a latch notifies, so a handler does not hear of the
    // value moving this way.
    var->ResetToDefault();
    var->UpdateFromLatch();
    EXPECT_EQ(s_nNotified, 5);
    int linked = 0;
    var->LinkWithVar(&linked);
    EXPECT_EQ(s_nNotified, 6);
    var->Scan("9");   // the link and the own copy each
    EXPECT_EQ(s_nNotified, 8);
    var->LinkWithVar(nullptr);

    cConsoleVar* text = AddVar("text", CVAR_STRING, SLOT_NOTIFY);
    text->SetString("a");
    // Resetting a string does notify, unlike a number, so these two calls take the count from 8 to
    // 10.
    text->ResetToDefault();
    EXPECT_EQ(s_nNotified, 10);

    cConsoleVar* quiet = AddVar("quiet", CVAR_INT);
    quiet->Scan("1");
    EXPECT_EQ(s_nNotified, 10);

    // Outside a console there is nobody to notify.
    cConsoleVar* loose = CreateVar("loose", CVAR_INT);
    loose->SetFlag(SLOT_NOTIFY);
    loose->Scan("1");
    EXPECT_EQ(s_nNotified, 10);
    // No console owns this variable, so the test deletes it.
    sdelete(loose);
}

// s_pOnNotify is a plain function pointer, so its lambda cannot capture and reaches the variable
// through this global. It is valid only within the test that sets it.
cConsoleVar* g_pWatched = nullptr;

TEST_F(ConsoleVar, HandlerChangingTheVariableDoesNotRecurse)
{
    g_pWatched = AddVar("watched", CVAR_INT, SLOT_NOTIFY);
    cConsoleVar* other = AddVar("other", CVAR_INT, SLOT_NOTIFY);
    s_pOnNotify = [] {
        g_pWatched->SetNumber(g_pWatched->GetNumber() + 1.0f);
        g_pWatched->Scan("100");
    };
    // Setting 1 runs the handler once. Inside it the value goes to 2 and then to 100, and neither
    // change starts the handler again, so the count stays at 1.
    g_pWatched->SetNumber(1.0f);
    EXPECT_EQ(s_nNotified, 1);
    EXPECT_EQ(g_pWatched->GetNumber(), 100.0f);
    // Once the handler is over, changes notify again.
    other->Scan("1");
    EXPECT_EQ(s_nNotified, 2);
}

// ---- slots ---------------------------------------------------------------

TEST_F(ConsoleVar, SlotNamesCommentsAndFlags)
{
    cConsoleVar* var = AddVar("first", CVAR_INT);
    // SetName must copy the new name before it releases the old one, since here they are the same
    // memory.
    var->SetName(var->GetName());   // its own name handed back
    EXPECT_STREQ(var->GetName(), "first");
    var->SetName("second");
    EXPECT_STREQ(var->GetName(), "second");
    EXPECT_EQ(var->GetComment(), nullptr);
    var->SetComment("the help text");
    EXPECT_STREQ(var->GetComment(), "the help text");
    var->SetComment(nullptr);
    EXPECT_EQ(var->GetComment(), nullptr);
    EXPECT_EQ(var->GetParent(), m_pConsole);
    // Lookup ignores case and uses the current name, so a slot renamed after it was added is found
    // by the new name only.
    EXPECT_EQ(m_pConsole->FindSlot("SECOND"), var);
    EXPECT_EQ(m_pConsole->FindSlot("first"), nullptr);

    var->SetFlag(SLOT_SAVE | SLOT_READONLY);
    EXPECT_TRUE(var->IsFlagSet(SLOT_SAVE));
    EXPECT_TRUE(var->IsFlagSet(SLOT_SAVE | SLOT_READONLY));
    // One bit of the two is set, which is not enough: the test is for all the bits, not for any of
    // them.
    EXPECT_FALSE(var->IsFlagSet(SLOT_SAVE | SLOT_CHEAT));
    var->ResetFlag(SLOT_SAVE);
    EXPECT_FALSE(var->IsFlagSet(SLOT_SAVE));
    EXPECT_TRUE(var->IsFlagSet(SLOT_READONLY));
}

TEST_F(ConsoleVar, ConsoleAssignsAndRunsByName)
{
    cConsoleVar* gamma = AddVar("r_gamma", CVAR_FLOAT);
    // RealExec takes text it may write to, so the lines are arrays rather than literals. It
    // returns 1 when the name was found and 0 otherwise.
    char assign[] = "r_gamma = 1.5";
    EXPECT_EQ(m_pConsole->RealExec(assign), 1);
    EXPECT_EQ(gamma->GetNumber(), 1.5f);
    char run[] = "sv_varchaged";
    EXPECT_EQ(m_pConsole->RealExec(run), 1);
    EXPECT_EQ(s_nNotified, 1);
    char missing[] = "nothing 1";
    EXPECT_EQ(m_pConsole->RealExec(missing), 0);
    // A name of 300 characters is longer than any slot here and must simply be reported as not
    // found.
    std::string longName(300, 'n');
    EXPECT_EQ(m_pConsole->RealExec(&longName[0]), 0);
}

}   // namespace
