/*
 * Checks that the text after a console command's name reaches the bound C++ function with the
 * right values. The bound functions record what they got in the file-scope globals, and the tests
 * compare those globals afterwards. The fixture's SetUp resets them before each test, so a
 * leftover marker means that nothing was written there. Both Add overloads bind a target and hand
 * over to Register, which attaches the parameters, puts the function in the console and only then
 * tests the parameter kinds.
 */
#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/guard.h"
#include "test_console_support.h"

namespace {

// What the last bound function received.
int g_nCalls = 0;
// Indexed by argument position in NineWords, so slots 0 and 7, its two texts, keep their marker
// there.
intptr_t g_nWords[9];
float g_fFloats[9];
// The text is copied during the call, so the checks don't depend on how long the caller's argument
// buffers stay alive.
std::string g_strText[2];
const void* g_pThis = nullptr;

void Reset()
{
    g_nCalls = 0;
    for (int i = 0; i < 9; ++i)
    {
        g_nWords[i] = -999;
        g_fFloats[i] = -999.0f;
    }
    g_strText[0] = g_strText[1] = "<none>";
    g_pThis = nullptr;
}

void TwoInts(int a, int b)
{
    ++g_nCalls;
    g_nWords[0] = a;
    g_nWords[1] = b;
}

void OneInt(int a)
{
    ++g_nCalls;
    g_nWords[0] = a;
}

void TextAndInt(const char* text, int n)
{
    ++g_nCalls;
    g_strText[0] = text;
    g_nWords[0] = n;
}

void OneText(const char* text)
{
    ++g_nCalls;
    g_strText[0] = text;
}

// Nine words: six travel in registers, the last three on the stack.
void NineWords(const char* s, BYTE b, char c, WORD w, int i, DWORD d, int i2, const char* s2, char c2)
{
    ++g_nCalls;
    g_strText[0] = s;
    g_nWords[1] = b;
    g_nWords[2] = c;
    g_nWords[3] = w;
    g_nWords[4] = i;
    // The source is unsigned, so with a 64-bit intptr_t 4294967295 stays positive instead of
    // turning into -1.
    g_nWords[5] = static_cast<intptr_t>(d);
    g_nWords[6] = i2;
    g_strText[1] = s2;
    g_nWords[8] = c2;
}

// Nine floats: eight in registers, the last on the stack.
void NineFloats(float a, float b, float c, float d, float e, float f, float g, float h, float i)
{
    ++g_nCalls;
    float all[] = {a, b, c, d, e, f, g, h, i};
    for (int k = 0; k < 9; ++k)
        g_fFloats[k] = all[k];
}

// Raises an engine error inside a guard. The guard's name is what the failure test expects in the
// trace, directly before cConsoleFunc::CallFunction.
void Fails(int)
{
    GUARD_BEGIN("cGame::Fails");
    ENGINE_ERROR(CH_APP, "the game refused\n");
    GUARD_END;
}

// cClass is not the first base, so the object pointer the console keeps
// differs from the class's own.
class cOther
{
public:
    virtual ~cOther() {}
    // Gives the first base data of its own, which pushes the cClass part of cTarget away from the
    // start of the object.
    double m_fPad[3] = {};
};

// Converting a cTarget* to cClass* moves the pointer past the cOther part. The call has to move it
// back, or g_pThis would not equal the address of the whole object.
class cTarget : public cOther, public cClass
{
public:
    void TwoFloats(float a, float b)
    {
        ++g_nCalls;
        g_pThis = this;
        g_fFloats[0] = a;
        g_fFloats[1] = b;
    }
    virtual void Hit(int n)
    {
        g_pThis = this;
        g_nWords[0] = n;
        ++g_nCalls;
    }
};

class cDerivedTarget : public cTarget
{
public:
    void Hit(int n) override
    {
        // The factor of ten tells the override from the base version: 4 is recorded as 40 only if
        // the call was dispatched virtually.
        cTarget::Hit(n * 10);
    }
};

class ConsoleFunc : public cConsoleTest
{
protected:
    void SetUp() override
    {
        cConsoleTest::SetUp();
        Reset();
    }

    // Registers as the console does: bind, add the parameters, add the
    // function to the console, then test the parameter kinds.
    cConsoleFunc* Add(const char* name, std::initializer_list<int> codes, const tCallTarget& function)
    {
        cConsoleFunc* func = snew<cConsoleFunc>(name);
        func->SetFunction(function);
        return Register(func, codes);
    }

    cConsoleFunc* Add(const char* name, std::initializer_list<int> codes, cClass* object, const tCallTarget& method)
    {
        cConsoleFunc* func = snew<cConsoleFunc>(name);
        func->SetFunction(object, method);
        return Register(func, codes);
    }

    // The order of codes is the order of the arguments, and an empty list leaves the function
    // without parameters. The parameters get no name because they are reached by position.
    cConsoleFunc* Register(cConsoleFunc* func, std::initializer_list<int> codes)
    {
        for (int code : codes)
            func->AddParam(CreateVar(nullptr, code));
        m_pConsole->AddSlot(func);
        // This may throw for a refused mix of kinds. The slot has been added by then, so it stays
        // in the console although the caller gets no pointer back.
        func->TestFunction();
        return func;
    }
};

TEST_F(ConsoleFunc, StaticIntsArriveInOrder)
{
    cConsoleFunc* func = Add("move", {CVAR_INT, CVAR_INT}, ConsoleStaticFunc(TwoInts));
    func->CallFunction("3 4");
    EXPECT_EQ(g_nCalls, 1);
    EXPECT_EQ(g_nWords[0], 3);
    EXPECT_EQ(g_nWords[1], 4);
    // 2147483647 has no exact float form, so this pair would fail if integers passed through a
    // float on their way.
    func->CallFunction("-7 2147483647");
    EXPECT_EQ(g_nWords[0], -7);
    EXPECT_EQ(g_nWords[1], 2147483647);
    // Through the console's own line execution.
    char line[] = "move 10 20";
    EXPECT_EQ(m_pConsole->RealExec(line), 1);
    EXPECT_EQ(g_nWords[0], 10);
    EXPECT_EQ(g_nWords[1], 20);
}

TEST_F(ConsoleFunc, MemberFloatsArriveWithTheObject)
{
    cTarget target;
    cConsoleFunc* func =
        Add("aim", {CVAR_FLOAT, CVAR_FLOAT}, static_cast<cClass*>(&target), ConsoleMethod(&cTarget::TwoFloats));
    func->CallFunction("0.5 1");
    EXPECT_EQ(g_nCalls, 1);
    EXPECT_EQ(g_pThis, &target);
    EXPECT_EQ(g_fFloats[0], 0.5f);
    EXPECT_EQ(g_fFloats[1], 1.0f);
    func->CallFunction("-1.25e2 0.1");
    EXPECT_EQ(g_fFloats[0], -125.0f);
    EXPECT_EQ(g_fFloats[1], 0.1f);

    // A virtual member reaches the object's own override.
    cDerivedTarget derived;
    // The member pointer names cTarget::Hit, but the object is a cDerivedTarget, so the override
    // runs first and then calls the base, which records the cTarget address.
    cConsoleFunc* hit = Add("hit", {CVAR_INT}, static_cast<cClass*>(&derived), ConsoleMethod(&cTarget::Hit));
    hit->CallFunction("4");
    EXPECT_EQ(g_pThis, static_cast<cTarget*>(&derived));
    EXPECT_EQ(g_nWords[0], 40);
}

TEST_F(ConsoleFunc, QuotedTextAndIntArrive)
{
    cConsoleFunc* func = Add("say", {CVAR_STRING, CVAR_INT}, ConsoleStaticFunc(TextAndInt));
    // The single quotes keep the blank inside one argument and are removed before the text is
    // passed.
    func->CallFunction("'hello world' 7");
    EXPECT_EQ(g_strText[0], "hello world");
    EXPECT_EQ(g_nWords[0], 7);
    func->CallFunction("plain 8");
    EXPECT_EQ(g_strText[0], "plain");
    EXPECT_EQ(g_nWords[0], 8);
}

TEST_F(ConsoleFunc, EveryWidthArrivesExactlyInAllNineWords)
{
    cConsoleFunc* func = Add("nine",
                             {CVAR_STRING, CVAR_BYTE, CVAR_CHAR, CVAR_WORD, CVAR_INT, CVAR_DWORD, CVAR_INT, CVAR_STRING,
                              CVAR_CHAR},
                             ConsoleStaticFunc(NineWords));
    // Values too wide for their type keep the low bits: 300 - 256 = 44 for the BYTE and 70000 -
    // 65536 = 4464 for the WORD. Byte 0xe9 is 233, which as a signed char is 233 - 256 = -23. The
    // blank after \xe9 also ends the hex escape.
    func->CallFunction("'first text' 300 \xe9 70000 -5 4294967295 123456 last z");
    ASSERT_EQ(g_nCalls, 1);
    EXPECT_EQ(g_strText[0], "first text");
    EXPECT_EQ(g_nWords[1], 44);
    EXPECT_EQ(g_nWords[2], -23);
    EXPECT_EQ(g_nWords[3], 4464);
    EXPECT_EQ(g_nWords[4], -5);
    EXPECT_EQ(g_nWords[5], 4294967295);
    EXPECT_EQ(g_nWords[6], 123456);
    EXPECT_EQ(g_strText[1], "last");
    EXPECT_EQ(g_nWords[8], 'z');

    cConsoleFunc* floats = Add("floats", {6, 6, 6, 6, 6, 6, 6, 6, 6}, ConsoleStaticFunc(NineFloats));
    // All nine values are exact in binary, so they can be compared with EXPECT_EQ without a
    // tolerance.
    floats->CallFunction("1 2 3 4 5 6 7 8.5 -9.25");
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(g_fFloats[k], static_cast<float>(k + 1));
    EXPECT_EQ(g_fFloats[7], 8.5f);
    EXPECT_EQ(g_fFloats[8], -9.25f);
}

TEST_F(ConsoleFunc, ArgumentNamingAVariablePassesItsValue)
{
    cConsoleVar* width = AddVar("r_width", CVAR_INT);
    width->Scan("640");
    cConsoleVar* player = AddVar("player", CVAR_STRING);
    player->Scan("'the hero'");
    cConsoleFunc* one = Add("one", {CVAR_INT}, ConsoleStaticFunc(OneInt));
    // The upper-case spelling still finds r_width, so the lookup of an argument's name ignores
    // case.
    one->CallFunction("R_WIDTH");
    EXPECT_EQ(g_nWords[0], 640);
    cConsoleFunc* text = Add("text", {CVAR_STRING}, ConsoleStaticFunc(OneText));
    text->CallFunction("player");
    EXPECT_EQ(g_strText[0], "the hero");
    // The name of a function is no value: the text itself is read.
    text->CallFunction("one");
    EXPECT_EQ(g_strText[0], "one");

    // A function outside a console reads every argument as text.
    cConsoleFunc* loose = snew<cConsoleFunc>("loose");
    loose->SetFunction(ConsoleStaticFunc(OneText));
    // The null pointer ends the parameter list.
    loose->SetParams(CreateVar(nullptr, CVAR_STRING), nullptr);
    loose->CallFunction("player");
    EXPECT_EQ(g_strText[0], "player");
    // This function was never added to a console, so the test deletes it itself.
    sdelete(loose);
}

TEST_F(ConsoleFunc, LongArgumentsAreNeverOverrun)
{
    cConsoleFunc* text = Add("text", {CVAR_STRING}, ConsoleStaticFunc(OneText));
    std::string word(300, 'w');
    text->CallFunction(word.c_str());
    EXPECT_EQ(g_strText[0], word);   // too long to name a variable: read as it is

    // A variable's text passed by name is cut to what the scratch buffer holds.
    cConsoleVar* big = AddVar("big", CVAR_STRING);
    big->SetString(std::string(400, 'x').c_str());
    text->CallFunction("big");
    // Of the 400 characters 254 arrive, while the literal word of 300 above was passed whole: the
    // cut applies to text fetched from a variable.
    EXPECT_EQ(g_strText[0], std::string(254, 'x'));
}

TEST_F(ConsoleFunc, MissingOrBadArgumentsKeepTheLastValues)
{
    cConsoleFunc* func = Add("move", {CVAR_INT, CVAR_INT}, ConsoleStaticFunc(TwoInts));
    // Nothing is read, yet the function still runs, with the zeros that fresh parameters hold.
    func->CallFunction("");
    EXPECT_EQ(g_nWords[0], 0);
    EXPECT_EQ(g_nWords[1], 0);
    func->CallFunction("5 6");
    // "abc" is neither a number nor a variable's name, so the first parameter keeps 5, and the
    // second, with no text at all, keeps 6.
    func->CallFunction("abc");
    EXPECT_EQ(g_nWords[0], 5);
    EXPECT_EQ(g_nWords[1], 6);
    func->CallFunction("9");
    EXPECT_EQ(g_nWords[0], 9);
    EXPECT_EQ(g_nWords[1], 6);
    // All four calls ran, including those with missing or unreadable arguments.
    EXPECT_EQ(g_nCalls, 4);
}

TEST_F(ConsoleFunc, MixedRegistrationsRaiseAndNeverRun)
{
    // The throw comes from TestFunction at the end of Register, after the function was added to
    // the console.
    EXPECT_THROW(Add("mix", {CVAR_INT, CVAR_FLOAT}, ConsoleStaticFunc(TwoInts)), cBackTraceException);
    std::string log = LogText();
    EXPECT_NE(log.find("Mixed function parameter types not alowed in console function: mix!\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("cConsoleFunc::TestFunction"), std::string::npos);
    // The refused function stays in the console; calling it runs nothing.
    cConsoleSlot* mix = m_pConsole->FindSlot("mix");
    ASSERT_NE(mix, nullptr);
    static_cast<cConsoleFunc*>(mix)->CallFunction("1 2.5");
    EXPECT_EQ(g_nCalls, 0);

    cConsoleFunc* other = snew<cConsoleFunc>("other");
    // SetParams tests the kinds by itself, so a float beside a string is refused without any
    // console.
    EXPECT_THROW(other->SetParams(CreateVar(nullptr, CVAR_FLOAT), CreateVar(nullptr, CVAR_STRING), nullptr),
                 cBackTraceException);
    sdelete(other);

    // Strings with integers are allowed, as are floats alone.
    EXPECT_NO_THROW(Add("fine", {CVAR_STRING, CVAR_BYTE, CVAR_DWORD}, ConsoleStaticFunc(TwoInts)));
    EXPECT_NO_THROW(Add("floats", {CVAR_FLOAT}, ConsoleStaticFunc(TwoInts)));
}

TEST_F(ConsoleFunc, TenParametersOrNothingBoundCallNothing)
{
    // One parameter more than the nine that the widest working call in these tests uses.
    cConsoleFunc* ten = Add("ten", {4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, ConsoleStaticFunc(NineWords));
    ten->CallFunction("1 2 3 4 5 6 7 8 9 10");
    EXPECT_EQ(g_nCalls, 0);
    EXPECT_EQ(ten->GetParam(9)->GetNumber(), 10.0f);   // the arguments were read all the same

    cConsoleFunc* unbound = Add("unbound", {CVAR_INT}, ConsoleStaticFunc(OneInt));
    // Each rebinding leaves a different kind of nothing to call: an empty target with a null
    // object, an empty target alone, then a null function pointer that still has a type.
    unbound->SetFunction(nullptr, tCallTarget());
    unbound->CallFunction("1");
    unbound->SetFunction(tCallTarget());
    unbound->CallFunction("1");
    unbound->SetFunction(ConsoleStaticFunc(static_cast<void (*)(int)>(nullptr)));
    unbound->CallFunction("1");
    // A member function without an object to call it on.
    unbound->SetFunction(nullptr, ConsoleMethod(&cTarget::Hit));
    unbound->CallFunction("1");
    EXPECT_EQ(g_nCalls, 0);
}

TEST_F(ConsoleFunc, FailureInTheBoundFunctionPassesOn)
{
    cConsoleFunc* func = Add("fails", {CVAR_INT}, ConsoleStaticFunc(Fails));
    // The exception has to leave CallFunction, and the trace in the log then names the innermost
    // guard first.
    EXPECT_THROW(func->CallFunction("1"), cBackTraceException);
    std::string log = LogText();
    EXPECT_NE(log.find("the game refused"), std::string::npos);
    EXPECT_NE(log.find("cGame::Fails<-cConsoleFunc::CallFunction"), std::string::npos) << log;
}

TEST_F(ConsoleFunc, ParameterListAndName)
{
    cConsoleFunc* addvar = Add("addvar", {CVAR_STRING, CVAR_STRING}, ConsoleStaticFunc(OneText));
    cConsoleFunc* help = Add("help", {}, ConsoleStaticFunc(OneText));
    // PrintedBy supplies the buffer b and its size n, so the lambda only forwards them.
    auto info = [](cConsoleFunc* f) { return PrintedBy([f](char* b, int n) { f->PrintParamInfo(b, n); }); };
    EXPECT_EQ(info(addvar), "string, string");
    EXPECT_EQ(info(help), "(no params)");
    EXPECT_EQ(PrintOf(addvar), "addvar");
    EXPECT_EQ(addvar->GetType(), static_cast<unsigned>(SLOT_FUNC));
    EXPECT_EQ(addvar->GetParamCount(), 2);
    EXPECT_EQ(help->GetParamCount(), 0);
    EXPECT_EQ(addvar->GetNumber(), 0.0f);
    EXPECT_EQ(addvar->GetString(), nullptr);

    char buffer[16];
    // The filler shows any write beyond the size that is passed in.
    memset(buffer, '#', sizeof(buffer));
    // The size counts the terminator: 10 leaves room for the nine characters "string, s", and
    // buffer[10] must keep its filler. In the same way 7 gives "string" and 4 gives "add".
    addvar->PrintParamInfo(buffer, 10);
    EXPECT_STREQ(buffer, "string, s");
    EXPECT_EQ(buffer[10], '#');
    addvar->PrintParamInfo(buffer, 7);
    EXPECT_STREQ(buffer, "string");
    addvar->Print(buffer, 4);
    EXPECT_STREQ(buffer, "add");
}

}   // namespace
