/*
 * Drives the console from a line of text to its effect: splitting at semicolons, looking names up,
 * assigning variables, calling registered functions, queueing lines and printing to the view. Run
 * executes a line at once, while Exec stores it until Update. The registered C functions append
 * what they received to g_calls, so a test can compare both the overload chosen and the order of
 * calls. Failures are mostly read from the log, because the return value of a split line does not
 * reveal a failing piece.
 */
#include <string>
#include <vector>

#include "app/console_view.h"
#include "shader_manager_support.h"
#include "test_console_support.h"

namespace {

// What the test functions were called with, in order.
std::vector<std::string> g_calls;

// The recorders put their own name first, so an entry such as "one 1" or "two 1 2" tells which
// overload ran and with what.
void One(int a)
{
    g_calls.push_back("one " + std::to_string(a));
}

void Two(int a, int b)
{
    g_calls.push_back("two " + std::to_string(a) + " " + std::to_string(b));
}

void Text1(const char* a)
{
    g_calls.push_back(std::string("text1 ") + a);
}

void Text2(const char* a, const char* b)
{
    g_calls.push_back(std::string("text2 ") + a + "|" + b);
}

// Records the bare text without a name, for tests that compare order and argument text alone.
void Mark(const char* a)
{
    g_calls.push_back(a);
}

// g_calls is a global that outlives a test, so each SetUp empties it; otherwise the calls of the
// previous test would show up in the comparisons.
class ConsoleExec : public cConsoleTest
{
protected:
    void SetUp() override
    {
        cConsoleTest::SetUp();
        g_calls.clear();
    }

    // Goes past the queue: the line has run when this returns, and the result is that of RealExec.
    int Run(const char* line) { return m_pConsole->RealExec(line); }

    // The texts of the view's messages, oldest first.
    std::vector<std::string> ViewMessages()
    {
        std::vector<std::string> texts;
        cConsoleView* view = m_pConsole->GetView();
        // Without a view the loop doesn't start and the list is empty, so callers need no check of
        // their own.
        for (int i = 0; view && i < view->m_nMsgCount; ++i)
            texts.push_back(view->GetMsg(i)->text);
        return texts;
    }
};

// ---- parsing ----------------------------------------------------------------

TEST_F(ConsoleExec, AssignmentFormsAndCopies)
{
    cConsoleVar* gamma = m_pConsole->AddVar("r_gamma", CVAR_FLOAT, "1", nullptr, nullptr, nullptr);
    cConsoleVar* other = m_pConsole->AddVar("r_other", CVAR_FLOAT, "2.5", nullptr, nullptr, nullptr);
    cConsoleVar* title = m_pConsole->AddVar("title", CVAR_STRING, "'a b'", nullptr, nullptr, nullptr);
    struct tCase
    {
        const char* line;
        float gamma;
    };
    // The rows run in order on the same variable, and each expects a value different from the one
    // before, so a line that assigned nothing would fail. Blanks and "=" in a row between name and
    // value are skipped, and a number ends at the first character that doesn't fit: "7x" gives 7.
    const tCase cases[] = {
        {"r_gamma 1.2", 1.2f},  {"r_gamma=1.3", 1.3f}, {"  r_gamma = =  1.4", 1.4f},
        {"R_GAMMA 1.5", 1.5f},  {"r_gamma r_other", 2.5f},  // copies the other variable
        {"r_gamma = 7x", 7.0f},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), 1);
        EXPECT_EQ(gamma->GetNumber(), c.gamma);
    }
    // A text that names no variable is read as it is; one that does is copied.
    EXPECT_EQ(Run("title 'r_other'"), 1);
    // The single quotes keep the name from being looked up as a variable and do not become part of
    // the stored value.
    EXPECT_STREQ(title->GetString(), "r_other");
    EXPECT_EQ(Run("title r_other"), 1);
    EXPECT_STREQ(title->GetString(), "2.5");
    EXPECT_EQ(other->GetNumber(), 2.5f);
}

TEST_F(ConsoleExec, SemicolonsSplitTheLineIntoCommands)
{
    m_pConsole->AddStaticFunc("mark", ConsoleStaticFunc(Mark), CVAR_STRING, -1);
    EXPECT_EQ(Run("mark a;mark b ; mark 'c d'"), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a", "b", "c d"}));

    // Quotes do not protect ";"; every piece runs, empty ones too.
    g_calls.clear();
    // The split gives "mark 'x" and "y'". The first still runs with its quote left open and passes
    // x; the second is looked up as a name, stray quote included. The line returns 1 although that
    // piece failed.
    EXPECT_EQ(Run("mark 'x;y'"), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"x"}));
    EXPECT_NE(LogText().find("symbol 'y'' not found!\n"), std::string::npos);
    EXPECT_EQ(Run("mark a;"), 1);
    EXPECT_NE(LogText().find("symbol '' not found!\n"), std::string::npos);
    // An empty line without a semicolon returns 0, unlike the empty piece after "mark a;" above.
    EXPECT_EQ(Run(""), 0);
}

TEST_F(ConsoleExec, OverloadsArePickedByArgumentCount)
{
    // The parameter kinds end at -1, so their number gives the argument count by which an overload
    // is picked. The f form takes slot flags first and accepts a name already in use, which is how
    // both overloads of f get in.
    m_pConsole->AddStaticFuncf(0, "f", ConsoleStaticFunc(One), CVAR_INT, -1);
    m_pConsole->AddStaticFuncf(0, "f", ConsoleStaticFunc(Two), CVAR_INT, CVAR_INT, -1);
    m_pConsole->AddStaticFuncf(0, "t", ConsoleStaticFunc(Text1), CVAR_STRING, -1);
    m_pConsole->AddStaticFuncf(0, "t", ConsoleStaticFunc(Text2), CVAR_STRING, CVAR_STRING, -1);
    EXPECT_EQ(Run("f 1"), 1);
    EXPECT_EQ(Run("f 1 2"), 1);
    // "=" separates the name from the arguments just as a blank does, and the trailing blanks do
    // not count as a second argument.
    EXPECT_EQ(Run("f=3   "), 1);
    // Blanks inside single quotes join one argument.
    EXPECT_EQ(Run("t 'x y' z"), 1);
    EXPECT_EQ(Run("t  x"), 1);
    EXPECT_EQ(Run("t x "), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"one 1", "two 1 2", "one 3", "text2 x y|z", "text1 x", "text1 x"}));

    EXPECT_EQ(Run("f"), 0);
    EXPECT_EQ(Run("f 1 2 3"), 0);
    std::string log = LogText();
    EXPECT_NE(log.find("invalid number of parameters (0) in function call : f\n"), std::string::npos);
    EXPECT_NE(log.find("invalid number of parameters (3) in function call : f\n"), std::string::npos);
    // Each of the two failed calls lists the overloads on offer, so the line for the one with a
    // single parameter appears twice.
    EXPECT_EQ(CountOf(log, "there is a 'f' function expecting 1 parameters\n"), 2);

    // The plain forms refuse a name in use; the built-ins are there.
    EXPECT_EQ(m_pConsole->AddStaticFunc("help", ConsoleStaticFunc(One), CVAR_INT, -1), nullptr);
    EXPECT_EQ(m_pConsole->AddStaticFunc("f", ConsoleStaticFunc(One), CVAR_INT, -1), nullptr);
    // Removal by name ignores case and takes both overloads: after this one call f is no longer
    // found.
    m_pConsole->RemoveSlot("F");
    EXPECT_EQ(m_pConsole->FindSlot("f"), nullptr);
}

TEST_F(ConsoleExec, TypedLinesRespectReadOnlyAndVisibility)
{
    cConsoleVar* gamma = m_pConsole->AddVar(SLOT_READONLY, "r_gamma", CVAR_FLOAT, "1", nullptr, nullptr, nullptr);
    cConsoleVar* god = m_pConsole->AddVar(SLOT_CHEAT, "god", CVAR_INT, "0", nullptr, nullptr, nullptr);
    m_pConsole->AddStaticFuncf(SLOT_DEVELOPER, "dev", ConsoleStaticFunc(One), CVAR_INT, -1);

    // A leading "%" marks the line as typed by the user. Read-only holds for such lines, while the
    // same assignment without the prefix goes through below.
    EXPECT_EQ(Run("%r_gamma 1.5"), 0);
    EXPECT_EQ(gamma->GetNumber(), 1.0f);
    EXPECT_NE(LogText().find("variable r_gamma is readonly\n"), std::string::npos);
    EXPECT_EQ(Run("r_gamma 1.5"), 1);
    EXPECT_EQ(gamma->GetNumber(), 1.5f);
    // A split typed line keeps its prefix in every piece.
    EXPECT_EQ(Run("%god 1;r_gamma 2"), 1);
    // Both pieces fail, each for its own reason: god is a cheat and stays hidden while cheats are
    // off, and r_gamma is read-only because the second piece is still treated as typed. The line
    // as a whole returns 1 all the same.
    EXPECT_EQ(god->GetNumber(), 0.0f);
    EXPECT_EQ(gamma->GetNumber(), 1.5f);
    EXPECT_NE(LogText().find("symbol 'god' not found!\n"), std::string::npos);

    m_pConsole->SetCheats(1);
    EXPECT_EQ(Run("%god 1"), 1);
    EXPECT_EQ(god->GetNumber(), 1.0f);
    // A hidden overload is not called, even untyped.
    EXPECT_EQ(Run("dev 4"), 0);
    m_pConsole->SetDeveloper(1);
    EXPECT_EQ(Run("%dev 4"), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"one 4"}));
    // A hidden variable's value is not copied by a typed line.
    m_pConsole->SetCheats(0);
    cConsoleVar* copy = m_pConsole->AddVar("copy", CVAR_STRING, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Run("%copy god"), 1);
    // god holds 1 at this point, so a copied value would read "1"; the text "god" shows that the
    // hidden name was taken as plain text.
    EXPECT_STREQ(copy->GetString(), "god");
}

TEST_F(ConsoleExec, OverlongInputIsRefusedAndTheRestStillRuns)
{
    cConsoleVar* x = m_pConsole->AddVar("x", CVAR_INT, "0", nullptr, nullptr, nullptr);
    std::string longArgs = "x " + std::string(200, '1');
    std::string longName = std::string(200, 'n') + " 1";
    // This piece has 2 + 300 + 1 = 303 characters and is refused as a whole before its blanks are
    // skipped. Otherwise x would briefly become 5; the log line "command too long" tells the two
    // apart, since x ends at 3 either way.
    std::string longPiece = "x " + std::string(300, ' ') + "5";
    EXPECT_EQ(Run(longArgs.c_str()), 0);
    EXPECT_EQ(Run(longName.c_str()), 0);
    EXPECT_EQ(Run((longPiece + ";x 3").c_str()), 1);
    EXPECT_EQ(x->GetNumber(), 3.0f);
    std::string log = LogText();
    EXPECT_NE(log.find("argument text too long (200 characters) for 'x'\n"), std::string::npos);
    // The name in the message is cut to its first 127 characters, so the 200 typed ones don't
    // appear in full.
    EXPECT_NE(log.find("symbol '" + std::string(127, 'n') + "' not found!\n"), std::string::npos);
    EXPECT_NE(log.find("command too long\n"), std::string::npos);
}

// ---- the queue --------------------------------------------------------------

TEST_F(ConsoleExec, TheQueueHolds32LinesAndRunsThemInOrder)
{
    m_pConsole->AddStaticFunc("mark", ConsoleStaticFunc(Mark), CVAR_STRING, -1);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(m_pConsole->Exec(("mark " + std::to_string(i)).c_str(), 0), 1);
    EXPECT_EQ(m_pConsole->Exec("mark late", 0), 0);
    std::string log = LogText();
    EXPECT_NE(log.find("command buffer overflow\n"), std::string::npos);
    EXPECT_NE(log.find("ignored : 'mark late'\n"), std::string::npos);
    EXPECT_TRUE(g_calls.empty());

    m_pConsole->Update();
    ASSERT_EQ(g_calls.size(), 32u);
    EXPECT_EQ(g_calls.front(), "0");
    EXPECT_EQ(g_calls.back(), "31");
    EXPECT_EQ(m_pConsole->GetQueuedCount(), 0);
    // An entry holds 127 characters with the prefix.
    EXPECT_EQ(m_pConsole->Exec(std::string(127, 'm').c_str(), 0), 1);
    EXPECT_EQ(m_pConsole->Exec(std::string(128, 'm').c_str(), 0), 0);
    EXPECT_EQ(m_pConsole->Exec(std::string(126, 'm').c_str(), 1), 1);
    EXPECT_EQ(m_pConsole->Exec(std::string(127, 'm').c_str(), 1), 0);
}

// Registered functions receive just their arguments, so QueueAnother reaches the console through
// this pointer. The test must set it before the queue runs.
cConsole* g_pQueueing = nullptr;

// Queues a further line for "first" alone, so the chain stops after two calls; queueing on each
// call would keep a single Update from finishing.
void QueueAnother(const char* text)
{
    g_calls.push_back(text);
    if (std::string(text) == "first")
        g_pQueueing->Exec("chain second", 0);
}

TEST_F(ConsoleExec, LinesQueuedWhileTheQueueRunsRunInTheSamePass)
{
    g_pQueueing = m_pConsole;
    m_pConsole->AddStaticFunc("chain", ConsoleStaticFunc(QueueAnother), CVAR_STRING, -1);
    cConsoleVar* god = m_pConsole->AddVar(SLOT_CHEAT, "god", CVAR_INT, "0", nullptr, nullptr, nullptr);
    m_pConsole->Exec("chain first", 0);
    m_pConsole->Exec("god 1", 1);   // typed: the cheat stays hidden
    m_pConsole->Update();
    // "chain second" is appended behind the god line while Update is running and is still reached
    // by that same Update.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(god->GetNumber(), 0.0f);
    EXPECT_EQ(m_pConsole->GetQueuedCount(), 0);
}

// Raises inside a guarded block, so the guard logs the function name on the way and the exception
// still reaches the caller of Update.
void Boom()
{
    GUARD_BEGIN("Boom");
    ENGINE_ERROR(CH_CONSOLE, "boom\n");
    GUARD_END;
}

TEST_F(ConsoleExec, AFailingLineLeavesTheRestQueued)
{
    m_pConsole->AddStaticFunc("mark", ConsoleStaticFunc(Mark), CVAR_STRING, -1);
    m_pConsole->AddStaticFunc("boom", ConsoleStaticFunc(Boom), -1);
    m_pConsole->Exec("mark a", 0);
    m_pConsole->Exec("boom", 0);
    m_pConsole->Exec("mark b", 0);
    EXPECT_THROW(m_pConsole->Update(), cBackTraceException);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a"}));
    // A line leaves the queue before it can fail: "mark a" and "boom" are gone and one entry is
    // left. The next Update therefore goes on with "mark b" and does not raise again.
    EXPECT_EQ(m_pConsole->GetQueuedCount(), 1);
    m_pConsole->Update();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(LogText().find("Caught in function Boom"), std::string::npos);
}

// ---- registration, latch, removal -------------------------------------------

TEST_F(ConsoleExec, AddVarKeepsAnExistingVariable)
{
    int linked = 500;
    EXPECT_EQ(Run("addvar r_width int; r_width = 800"), 1);
    // The name exists already as an int, so this call keeps the slot and its type, ignoring
    // CVAR_FLOAT, but still adds the save flag, the link and both limits. SLOT_MIN and SLOT_MAX
    // are set because of the limit texts.
    cConsoleVar* width = m_pConsole->AddVar(SLOT_SAVE, "r_width", CVAR_FLOAT, "640", &linked, "100", "4000");
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(PrintOf(width), "500");   // the link reports the C variable
    EXPECT_TRUE(width->IsFlagSet(SLOT_SAVE | SLOT_MIN | SLOT_MAX));
    char type[16];
    width->PrintType(type, sizeof(type));
    EXPECT_STREQ(type, "int");
    // An unknown kind yields null and registers nothing; unlike a bad parameter kind of a
    // function, it does not raise.
    EXPECT_EQ(m_pConsole->AddVar("bad", 9, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(m_pConsole->FindSlot("bad"), nullptr);
    // The command was found and called, so Run returns 1; that the type name was refused shows in
    // the log and in the absent slot.
    EXPECT_EQ(Run("addvar other nosuchtype"), 1);
    EXPECT_EQ(m_pConsole->FindSlot("other"), nullptr);
    EXPECT_NE(LogText().find("Could not add variable!\n"), std::string::npos);
}

TEST_F(ConsoleExec, AddvarAndDelvarTakeNamesNotValues)
{
    int slots = m_pConsole->GetSlotCount();
    // The second addvar comes when speed already holds 42. If its argument were replaced by the
    // variable's value, as in an assignment, a variable named "42" would appear; instead the
    // existing one is kept and the slot count grows by one.
    EXPECT_EQ(Run("addvar speed int; speed 42; addvar speed int"), 1);
    EXPECT_EQ(m_pConsole->GetSlotCount(), slots + 1);
    EXPECT_EQ(m_pConsole->FindSlot("42"), nullptr);
    EXPECT_EQ(Run("delvar speed"), 1);
    EXPECT_EQ(m_pConsole->FindSlot("speed"), nullptr);
    EXPECT_EQ(m_pConsole->GetSlotCount(), slots);
    EXPECT_EQ(Run("delvar help"), 1);   // a function is no variable
    EXPECT_NE(m_pConsole->FindSlot("help"), nullptr);
    EXPECT_NE(LogText().find("Variable help doesn't exist!\n"), std::string::npos);
}

TEST_F(ConsoleExec, LatchedAssignmentsWaitForLatch)
{
    cConsoleVar* width = m_pConsole->AddVar(SLOT_LATCHED, "r_width", CVAR_INT, "640", nullptr, nullptr, nullptr);
    // ScanLatch leaves a value pending. While it is pending, an assignment goes there too, so 1024
    // replaces 800 and the number stays 640 until Latch moves it over and clears the flag.
    width->ScanLatch("800");
    EXPECT_EQ(Run("r_width 1024"), 1);
    EXPECT_EQ(width->GetNumber(), 640.0f);
    m_pConsole->Latch();
    EXPECT_EQ(width->GetNumber(), 1024.0f);
    EXPECT_FALSE(width->IsFlagSet(SLOT_LATCH_PENDING));
    EXPECT_EQ(Run("r_width 1280"), 1);   // nothing pending: assigned at once
    EXPECT_EQ(width->GetNumber(), 1280.0f);
}

TEST_F(ConsoleExec, CompletionCyclesThroughListedVisibleNames)
{
    m_pConsole->AddVar("r_a", CVAR_INT, nullptr, nullptr, nullptr, nullptr);
    m_pConsole->AddVar("x", CVAR_INT, nullptr, nullptr, nullptr, nullptr);
    m_pConsole->AddVar(SLOT_UNLISTED, "r_hidden", CVAR_INT, nullptr, nullptr, nullptr, nullptr);
    m_pConsole->AddVar(SLOT_DEVELOPER, "r_dev", CVAR_INT, nullptr, nullptr, nullptr, nullptr);
    m_pConsole->AddStaticFunc("R_B", ConsoleStaticFunc(One), CVAR_INT, -1);
    // The cursor is passed by reference and moved on by each call; -1 starts a new search.
    int index = -1;
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i)
    {
        const char* name = m_pConsole->FindWordWithRoot(index, "r_");
        names.push_back(name ? name : "(null)");
    }
    // Four calls for two matches show the wrap to the start. r_hidden is unlisted, r_dev needs
    // developer mode and x has another root, while R_B matches because case is ignored by default.
    EXPECT_EQ(names, (std::vector<std::string>{"r_a", "R_B", "r_a", "R_B"}));

    m_pConsole->SetFlag(CONSOLE_CASE_SENSITIVE, 1);
    index = -1;
    EXPECT_STREQ(m_pConsole->FindWordWithRoot(index, "r_"), "r_a");
    // With case respected r_a is the sole match, and the search returns null rather than the same
    // name again.
    EXPECT_EQ(m_pConsole->FindWordWithRoot(index, "r_"), nullptr);   // a single match
    index = 1000;   // a stale cursor starts afresh
    EXPECT_STREQ(m_pConsole->FindWordWithRoot(index, "x"), "x");
    EXPECT_EQ(m_pConsole->FindWordWithRoot(index, "zz"), nullptr);
}

TEST_F(ConsoleExec, VariableQueryAndRemovalOrder)
{
    cConsoleVar* a = m_pConsole->AddVar("a", CVAR_INT, nullptr, nullptr, nullptr, nullptr);
    cConsoleVar* b = m_pConsole->AddVar("b", CVAR_INT, nullptr, nullptr, nullptr, nullptr);
    cConsoleVar* c = m_pConsole->AddVar("c", CVAR_INT, nullptr, nullptr, nullptr, nullptr);
    m_pConsole->RemoveSlot(a);   // the last slot takes its place
    std::vector<cConsoleVar*> vars;
    m_pConsole->BeginVarQuery();
    while (cConsoleVar* var = m_pConsole->GetNextVar())
        vars.push_back(var);
    // Removing a moved c into its slot, so c now comes before b. The query passes over the
    // built-in functions, which hold slots of their own, and ends with null.
    EXPECT_EQ(vars, (std::vector<cConsoleVar*>{c, b}));
    EXPECT_EQ(m_pConsole->GetSlot(-1), nullptr);
    EXPECT_EQ(m_pConsole->GetSlot(m_pConsole->GetSlotCount()), nullptr);
    // Release drops the built-in functions as well, not just what the test added.
    m_pConsole->Release();
    EXPECT_EQ(m_pConsole->GetSlotCount(), 0);
    EXPECT_EQ(m_pConsole->FindSlot("help"), nullptr);
}

TEST_F(ConsoleExec, MixedParameterKindsRaiseAfterRegistration)
{
    // Int and float are both valid kinds, so the function is registered first and the mix raises
    // afterwards, leaving the slot in place. The unknown kind 12 below raises before a slot
    // exists.
    EXPECT_THROW(m_pConsole->AddStaticFunc("mix", ConsoleStaticFunc(One), CVAR_INT, CVAR_FLOAT, -1),
                 cBackTraceException);
    EXPECT_NE(m_pConsole->FindSlot("mix"), nullptr);
    EXPECT_THROW(m_pConsole->AddStaticFunc("bad", ConsoleStaticFunc(One), 12, -1), cBackTraceException);
    EXPECT_EQ(m_pConsole->FindSlot("bad"), nullptr);
    EXPECT_NE(LogText().find("Invalid parameter type 12 in console function: bad!\n"), std::string::npos);
}

// ---- what the view shows ----------------------------------------------------

TEST_F(ConsoleExec, AVariableAloneShowsItsStateOnTheView)
{
    cConsoleVar* gamma = m_pConsole->AddVar("r_gamma", CVAR_FLOAT, "1", nullptr, nullptr, nullptr);
    EXPECT_EQ(Run("r_gamma"), 1);   // no view: nothing to show, nothing fails
    m_pConsole->PreallocView();
    EXPECT_EQ(Run("r_gamma"), 1);
    EXPECT_EQ(ViewMessages(), (std::vector<std::string>{"r_gamma = 1 Default value is 1"}));

    gamma->ScanRangeMin("0.5");
    gamma->ScanRangeMax("3");
    gamma->SetComment("brightness");
    // The view keeps earlier messages, so it is cleared before each comparison to leave those of
    // the next line alone.
    m_pConsole->GetView()->Clear();
    EXPECT_EQ(Run("R_GAMMA"), 1);
    // The name appears as it was registered, not as it was typed. The range line depends on the
    // limits set above, and the "Info:" part on the comment.
    EXPECT_EQ(ViewMessages(), (std::vector<std::string>{"r_gamma = 1 Default value is 1",
                                                        "   Range of values: 0.5 ... 3", "Info:", "brightness"}));
    // The last two arguments are the lower and upper limit. A null leaves that side open, which
    // changes the wording of the range line.
    cConsoleVar* low = m_pConsole->AddVar("low", CVAR_INT, "2", nullptr, "1", nullptr);
    cConsoleVar* high = m_pConsole->AddVar("high", CVAR_INT, "2", nullptr, nullptr, "9");
    ASSERT_TRUE(low && high);
    m_pConsole->GetView()->Clear();
    Run("low;high");
    EXPECT_EQ(ViewMessages(),
              (std::vector<std::string>{"low = 2 Default value is 2", "   Range of values: greater or equal to 1",
                                        "high = 2 Default value is 2", "   Range of values: lower or equal to 9"}));
    // Returns the number of characters after formatting: "50%" has 3 and an empty text 0. Once the
    // view is destroyed, Print gives 0 even for a text with characters.
    EXPECT_EQ(m_pConsole->Print("%d%%", 50), 3);
    EXPECT_EQ(m_pConsole->Printc(0xFF123456, "%s", ""), 0);
    m_pConsole->DestroyView();
    EXPECT_EQ(m_pConsole->Print("x"), 0);
    EXPECT_EQ(m_pConsole->Opened(), 0);
}

TEST_F(ConsoleExec, CreateViewLoadsTheConsoleShaderInABatch)
{
    MakeShaderManager(EmptyShaders({"ConsoleShader", "a"}));
    m_pConsole->CreateView(0, 0, 640, 480);
    cConsoleView* view = m_pConsole->GetView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->m_nShader, 0);
    EXPECT_EQ(ShaderCompiled(0), 1);
    EXPECT_EQ(ViewMessages(), (std::vector<std::string>{"Console ready..."}));
    // Shared by name, counted, given back by the view.
    EXPECT_EQ(shaderManager->LoadShader("ConsoleShader"), 0);
    // One reference belongs to the view and one to the LoadShader call above. The test gives its
    // own back first, then DestroyView returns the last one and the shader is gone.
    EXPECT_EQ(ShaderRefs(0), 2);
    shaderManager->DeleteShader(0);
    m_pConsole->DestroyView();
    EXPECT_EQ(shaderManager->GetNumShaders(), 0);
    EXPECT_EQ(shaderManager->LoadShader(""), -1);
    EXPECT_NE(LogText().find("Couldn't load shader ''\n"), std::string::npos);
    // Inside a batch nothing is compiled before the outermost end.
    shaderManager->BeginShadersLoad();
    // Batches nest: ending the inner one leaves "a" loaded but not compiled, and the outer end
    // compiles it.
    shaderManager->BeginShadersLoad();
    int a = shaderManager->LoadShader("a");
    shaderManager->EndShadersLoad();
    EXPECT_EQ(ShaderCompiled(a), 0);
    shaderManager->EndShadersLoad();
    EXPECT_EQ(ShaderCompiled(a), 1);
    quietsdelete(shaderManager);
}

TEST_F(ConsoleExec, HelpListsFunctionsAndPacksVariables)
{
    m_pConsole->AddStaticFunc("move", ConsoleStaticFunc(Two), CVAR_INT, CVAR_INT, -1);
    // Two kinds of slot must be missing from the list: this one because it is unlisted, and
    // cheat_var below because cheats are off.
    m_pConsole->AddStaticFuncf(SLOT_UNLISTED, "secret", ConsoleStaticFunc(One), CVAR_INT, -1);
    for (int i = 0; i < 12; ++i)
        m_pConsole->AddVar(("variable_" + std::to_string(i)).c_str(), CVAR_INT, nullptr, nullptr, nullptr, nullptr);
    m_pConsole->AddVar(SLOT_CHEAT, "cheat_var", CVAR_INT, nullptr, nullptr, nullptr, nullptr);
    m_pConsole->PreallocView();
    EXPECT_EQ(Run("help"), 1);
    std::vector<std::string> shown = ViewMessages();
    // Functions get a line each with their parameter kinds, the built-ins first because they were
    // registered first. Variable names are packed: seven names of 11 characters with their leading
    // blank fill 77, and an eighth, which would make 88, starts the next line.
    std::vector<std::string> expected = {"Help :",
                                         "*********************************",
                                         "FUNCTIONS:\n",
                                         " help - (no params)\n",
                                         " ? - (no params)\n",
                                         " addvar - string, string\n",
                                         " delvar - string\n",
                                         " sv_varchaged - (no params)\n",
                                         " move - int, int\n",
                                         "VARIABLES:\n",
                                         " variable_0 variable_1 variable_2 variable_3 variable_4 variable_5 variable_6",
                                         " variable_7 variable_8 variable_9 variable_10 variable_11"};
    EXPECT_EQ(shown, expected);
    cConsoleView* view = m_pConsole->GetView();
    EXPECT_EQ(view->GetMsg(0)->colour, CONSOLE_GREEN);
    // The section headings use the view's text colour, while the title and the entries are green;
    // index 11 is the second line of packed variables.
    EXPECT_EQ(view->GetMsg(2)->colour, view->GetTextColor());
    EXPECT_EQ(view->GetMsg(5)->colour, CONSOLE_GREEN);
    EXPECT_EQ(view->GetMsg(11)->colour, CONSOLE_GREEN);
}

}   // namespace
