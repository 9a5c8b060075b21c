#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/console_view.h"
#include "app/input_system.h"
#include "core/memory.h"
#include "font_corpus.h"
#include "io/file_manager.h"
#include "platform/mm_timer.h"
#include "recording_render.h"
#include "render/font.h"
#include "shader_manager_support.h"
#include "test_input_support.h"

namespace {

int g_nViewCalls = 0;
int g_nLastArg = 0;
void CountCall(int value)
{
    ++g_nViewCalls;
    g_nLastArg = value;
}

// A console with its view over a null input and the recording renderer
// (triangle shader 7, so the plain background bar draws). The view's font
// "Fonts/fontsmall.fnt" is a grid font of 8 x 16 cells, every glyph and a
// space 8 wide, drawn with "FontShader"; no "ConsoleShader" is defined.
class cConsoleViewTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        m_font = GridFont(8, 16, 8);
        m_font.spaceWidth = 8;
        m_font.spacing = 0;
        m_font.lineSpacing = 0;
        mkdir((m_dir + "/Fonts").c_str(), 0755);
        WriteBytes(m_dir + "/Fonts/fontsmall.fnt", FontBytes(m_font));
        InitPakFileManager(".zip", 1);
        fileManager->AddHomeDirectory(m_dir.c_str(), 0);
        cInputTest::s_now = 5000;
        g_nViewCalls = 0;
        SetTimeSource(cInputTest::FakeNow);
        console = snew<cConsole>();
        input = snew<cInputNULL>();
        input->Init(nullptr, nullptr);
        m_pRender = snew<cRecordingRender>();
        render = m_pRender;
        m_pRender->Init(nullptr, tRenderParam());
        SetTargetSize(640, 352);   // the view: 176 high, 10 message lines
        cRender::SetTriangleShader(7);
        MakeShaderManager(EmptyShaders({"FontShader"}));
        console->CreateView(0, 0, 640, 176);
        m_pView = console->GetView();
    }

    void TearDown() override
    {
        quietsdelete(console);
        input->Done();
        quietsdelete(input);
        quietsdelete(render);
        quietsdelete(shaderManager);
        DonePakFileManager();
        cRender::SetTriangleShader(-1);
        SetTimeSource(nullptr);
        cLogTest::TearDown();
    }

    // One frame of the host: input refresh, then the console.
    void Frame()
    {
        cInputTest::s_now += 16;
        input->Refresh();
        console->Update();
    }

    void Toggle()
    {
        input->PutKey(IK_GRAVE, KEY_PRESSED);
        Frame();
        input->PutKey(IK_GRAVE, KEY_RELEASED);
        Frame();
    }

    // Presses and releases a key (with shift when asked), then runs frames
    // until every event is handled.
    void Key(int code, int shift = 0)
    {
        if (shift)
            input->PutKey(IK_LSHIFT, KEY_PRESSED);
        input->PutKey(code, KEY_PRESSED);
        input->PutKey(code, KEY_RELEASED);
        if (shift)
            input->PutKey(IK_LSHIFT, KEY_RELEASED);
        while (input->KeyHit())
            Frame();
    }

    // Types text on the US keyboard.
    void Type(const char* text)
    {
        for (const char* p = text; *p; ++p)
        {
            int code = -1, shift = 0;
            for (int k = 0; k < 256 && code < 0; ++k)
                if (g_keyInfoTable[k].normal == *p)
                    code = k;
            for (int k = 0; k < 256 && code < 0; ++k)
                if (g_keyInfoTable[k].shifted == *p)
                    code = k, shift = 1;
            ASSERT_GE(code, 0) << *p;
            Key(code, shift);
        }
    }

    std::string Edit() const { return m_pView->m_szEdit; }
    std::string Msg(int index) const
    {
        tConsoleMsg* msg = m_pView->GetMsg(index);
        return msg && msg->text ? msg->text : "<none>";
    }
    std::string Shown() const { return m_pView->m_pFirstShown ? m_pView->m_pFirstShown->text : "<none>"; }

    void SetTargetSize(float width, float height)
    {
        cRenderTarget target;
        target.m_rect = tRect<float>(0, 0, width, height);
        render->SetTarget(&target, 0);
        render->SetClippingRect(nullptr);   // 2D clipping over the whole target
    }

    // The texts the font printed since the last call (flushed; the records are forgotten).
    std::vector<tPrintedText> Printed()
    {
        m_pRender->Flush();
        const int shader = shaderManager->GetShaderIndex("FontShader");
        std::vector<tPrintedGlyph> glyphs;
        for (const tFlushRecord& record : m_pRender->m_flushes)
            if (record.shader == shader && shader != -1)
                for (int q = 0; q + 3 < record.vertexCount; q += 4)
                    glyphs.push_back(GridGlyph(*m_pRender, record.Vertex<tVXColor>(q), m_font));
        m_pRender->m_flushes.clear();
        return JoinGlyphs(glyphs, 8.0f, 8.0f);
    }

    static void WriteBytes(const std::string& path, const std::string& bytes)
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }

    cConsoleView* m_pView = nullptr;
    cRecordingRender* m_pRender = nullptr;
    tTestFont m_font;
};

TEST_F(cConsoleViewTest, InitLeavesAClosedViewWithOneGreenMessage)
{
    ASSERT_NE(m_pView, nullptr);
    EXPECT_EQ(m_pView->Opened(), 0);
    EXPECT_EQ(m_pView->m_nMsgCount, 1);
    EXPECT_EQ(Msg(0), "Console ready...");
    EXPECT_EQ(m_pView->m_pFirstMsg->colour, 0xFF00FF00u);
    EXPECT_STREQ(m_pView->m_szPrompt, "> ");
    EXPECT_EQ(m_pView->m_nPageLines, 10);
    EXPECT_FLOAT_EQ(m_pView->m_fLineHeight, 16.0f);
    EXPECT_EQ(m_pView->m_nShader, -1);   // no "ConsoleShader"
    EXPECT_EQ(m_pView->GetErrorColor(), 0xFFFF0000u);
}

TEST_F(cConsoleViewTest, ToggleKeyOpensOnceAndRestoresTheInputMode)
{
    EXPECT_EQ(input->GetMode(), 0);
    input->PutKey(IK_GRAVE, KEY_PRESSED);
    for (int i = 0; i < 5; ++i)   // held
    {
        Frame();
        EXPECT_EQ(console->Opened(), 1);
    }
    EXPECT_EQ(input->GetMode(), 1);
    input->PutKey(IK_GRAVE, KEY_RELEASED);
    Frame();
    EXPECT_EQ(console->Opened(), 1);
    EXPECT_EQ(Edit(), "");   // the toggle key types nothing

    // While open the events wait in the queue; closing throws them away.
    input->PutKey(30, KEY_PRESSED);
    input->PutKey(IK_GRAVE, KEY_PRESSED);
    Frame();
    EXPECT_EQ(console->Opened(), 0);
    EXPECT_EQ(input->GetMode(), 0);
    EXPECT_EQ(input->KeyHit(), 0);
    input->PutKey(IK_GRAVE, KEY_RELEASED);
    Frame();
    EXPECT_EQ(console->Opened(), 0);

    // A buffered host gets its buffered mode back.
    input->SetMode(1);
    Toggle();
    EXPECT_EQ(console->Opened(), 1);
    Toggle();
    EXPECT_EQ(console->Opened(), 0);
    EXPECT_EQ(input->GetMode(), 1);
}

TEST_F(cConsoleViewTest, EnteredLineIsEchoedKeptAndRunByTheConsole)
{
    console->AddStaticFunc("count", ConsoleStaticFunc(CountCall), CVAR_INT, -1);
    int value = 0;
    console->AddVar(0u, "test_value", CVAR_INT, "0", &value, nullptr, nullptr);
    Toggle();
    Type("count 42");
    EXPECT_EQ(Edit(), "count 42");
    EXPECT_EQ(m_pView->m_nCursor, 8);
    Key(IK_RETURN);   // handled and run in the same frame
    EXPECT_EQ(g_nViewCalls, 1);
    EXPECT_EQ(g_nLastArg, 42);
    EXPECT_EQ(Edit(), "");
    EXPECT_EQ(m_pView->m_nCursor, 0);
    EXPECT_EQ(Msg(1), "count 42");
    EXPECT_EQ(m_pView->GetMsg(1)->colour, m_pView->GetTextColor());
    EXPECT_EQ(m_pView->m_nHistoryCount, 1);
    EXPECT_STREQ(m_pView->m_aHistory[0], "count 42");

    Type("test_value=7");
    Key(IK_RETURN);
    EXPECT_EQ(value, 7);

    // An empty line queues nothing and keeps no history.
    Key(IK_RETURN);
    EXPECT_EQ(m_pView->m_nHistoryCount, 2);
    EXPECT_EQ(m_pView->m_nMsgCount, 3);
}

TEST_F(cConsoleViewTest, EchoIsTextNotAFormat)
{
    Toggle();
    Type("say %n%s%s%x");
    Key(IK_RETURN);
    EXPECT_EQ(Msg(1), "say %n%s%s%x");
}

TEST_F(cConsoleViewTest, AReleaseEndsTheFramesKeyHandling)
{
    Toggle();
    input->PutKey(30, KEY_PRESSED);
    input->PutKey(30, KEY_RELEASED);
    input->PutKey(48, KEY_PRESSED);
    input->PutKey(48, KEY_RELEASED);
    Frame();
    EXPECT_EQ(Edit(), "a");
    Frame();
    EXPECT_EQ(Edit(), "ab");
}

TEST_F(cConsoleViewTest, EditingKeys)
{
    Toggle();
    Key(IK_SPACE);   // nothing on an empty line
    EXPECT_EQ(Edit(), "");
    Type("abc");
    Key(IK_LEFT);
    Key(IK_BACK);
    EXPECT_EQ(Edit(), "ac");
    EXPECT_EQ(m_pView->m_nCursor, 1);
    Key(IK_HOME);
    Key(IK_BACK);   // nothing before the start
    Key(IK_DELETE);
    EXPECT_EQ(Edit(), "c");
    Key(IK_END);
    Key(IK_DELETE);   // nothing after the end
    Key(IK_RIGHT);
    Type("D ");
    Key(IK_LEFT);
    Key(IK_LEFT);
    Type("!");
    EXPECT_EQ(Edit(), "c!D ");
    EXPECT_EQ(m_pView->m_nCursor, 2);
    // Keys without a printable character type nothing.
    Key(59);   // F1
    Key(IK_ESCAPE);
    Key(71);   // number pad 7 without shift
    EXPECT_EQ(Edit(), "c!D ");

    // The edit line holds 255 characters.
    std::string longLine(254, 'x');
    strcpy(m_pView->m_szEdit, longLine.c_str());
    m_pView->m_nCursor = 254;
    Type("yz");
    EXPECT_EQ(Edit(), longLine + "y");
    EXPECT_EQ(m_pView->m_nCursor, 255);
}

TEST_F(cConsoleViewTest, HistoryKeepsThe256NewestLines)
{
    Toggle();
    for (int i = 0; i < 257; ++i)
        m_pView->Add2History(("line " + std::to_string(i)).c_str());
    EXPECT_EQ(m_pView->m_nHistoryCount, 256);
    EXPECT_EQ(m_pView->m_nHistoryPos, 256);
    Key(IK_UP);
    EXPECT_EQ(Edit(), "line 256");
    EXPECT_EQ(m_pView->m_nCursor, 8);
    for (int i = 0; i < 300; ++i)
        Key(IK_UP);
    EXPECT_EQ(Edit(), "line 1");   // the oldest kept line
    Key(IK_DOWN);
    EXPECT_EQ(Edit(), "line 2");
    for (int i = 0; i < 300; ++i)
        Key(IK_DOWN);
    EXPECT_EQ(Edit(), "");
    EXPECT_EQ(m_pView->m_nHistoryPos, 256);

    // Repeated lines are kept too; a line too long for an entry is cut.
    m_pView->Add2History("line 256");
    m_pView->Add2History(std::string(400, 'q').c_str());
    Key(IK_UP);
    EXPECT_EQ(Edit(), std::string(255, 'q'));
    Key(IK_UP);
    EXPECT_EQ(Edit(), "line 256");
    Key(IK_UP);
    EXPECT_EQ(Edit(), "line 256");
}

TEST_F(cConsoleViewTest, MessagesScrollByPages)
{
    for (int i = 1; i < 100; ++i)
        m_pView->Print("message %d", i);
    EXPECT_EQ(m_pView->m_nMsgCount, 100);
    EXPECT_EQ(m_pView->m_nScroll, 90);
    EXPECT_EQ(Shown(), "message 90");
    Toggle();
    Key(IK_PGUP);
    EXPECT_EQ(m_pView->m_nScroll, 80);
    EXPECT_EQ(Shown(), "message 80");
    Key(IK_PGDOWN);
    Key(IK_PGDOWN);
    EXPECT_EQ(m_pView->m_nScroll, 90);
    EXPECT_EQ(Shown(), "message 90");
    for (int i = 0; i < 12; ++i)
        Key(IK_PGUP);
    EXPECT_EQ(m_pView->m_nScroll, 0);
    EXPECT_EQ(Shown(), "Console ready...");

    // A new message scrolls back to the newest, open or not.
    m_pView->Print("newest");
    EXPECT_EQ(m_pView->m_nScroll, 91);
    EXPECT_EQ(Shown(), "message 91");
}

TEST_F(cConsoleViewTest, The256thMessageDropsTheOldest)
{
    for (int i = 1; i <= 255; ++i)
        EXPECT_EQ(m_pView->Printc(0xFF123456u, "m%d", i), static_cast<int>(std::to_string(i).size()) + 1);
    EXPECT_EQ(m_pView->m_nMsgCount, 255);
    EXPECT_EQ(Msg(0), "m1");
    EXPECT_EQ(Msg(254), "m255");
    EXPECT_EQ(m_pView->m_pLastMsg->colour, 0xFF123456u);
    EXPECT_EQ(Shown(), "m246");   // index 245 of 255, ten lines

    // Null and empty texts are refused; a long text is cut to 1023 characters.
    EXPECT_EQ(m_pView->PrintMsg(0, nullptr), 0);
    EXPECT_EQ(m_pView->Print("%s", ""), 0);
    EXPECT_EQ(m_pView->Print("%s", std::string(3000, 'w').c_str()), 1023);
    EXPECT_EQ(m_pView->m_nMsgCount, 255);
}

TEST_F(cConsoleViewTest, DrawsBackgroundEditLineAndMessagesAboveIt)
{
    m_pView->Print("two");
    m_pView->Printc(0xFF0000FFu, "three");
    m_pView->Draw();   // closed: nothing
    m_pRender->Flush();
    EXPECT_TRUE(m_pRender->m_flushes.empty());
    Toggle();
    Type("ab");
    Key(IK_LEFT);
    console->Draw();

    // The bar: the triangle shader's corner of the texture, pushed in camera
    // space first; the font's glyphs follow in one batch of their own.
    m_pRender->Flush();
    ASSERT_EQ(m_pRender->m_flushes.size(), 2u);
    const tFlushRecord bar = m_pRender->m_flushes[0];
    tVect2 topLeft, bottomRight;
    render->Transform3dTo2dCameraSpace(bar.Vertex<tVXColor>(0).pos, topLeft);
    render->Transform3dTo2dCameraSpace(bar.Vertex<tVXColor>(2).pos, bottomRight);
    EXPECT_EQ(bar.shader, 7);
    EXPECT_EQ(bar.vertexCount, 4);
    const tVXColor corner = bar.Vertex<tVXColor>(2);
    EXPECT_EQ(corner.color, 0x7F422600u);
    EXPECT_FLOAT_EQ(corner.u, 0.5f);
    EXPECT_FLOAT_EQ(corner.v, 0.5f);
    EXPECT_NEAR(topLeft.x, 0.0f, 1e-3f);
    EXPECT_NEAR(topLeft.y, 0.0f, 1e-3f);
    EXPECT_NEAR(bottomRight.x, 640.0f, 1e-3f);
    EXPECT_NEAR(bottomRight.y, 176.0f, 1e-3f);
    EXPECT_EQ(m_pRender->m_flushes[1].shader, shaderManager->GetShaderIndex("FontShader"));
    // The prompt and the edit line on the bottom line, the cursor under the
    // character after it (the prompt "> " is 16 wide), the messages above.
    struct
    {
        float x, y;
        unsigned colour;
        const char* text;
    } texts[] = {
        {0, 160, 0xFFFFFFFFu, "> ab"},
        {16 + 8, 160, 0xFFFFFFFFu, "_"},
        {10, 112, 0xFF00FF00u, "Console ready..."},
        {10, 128, 0xFFFFFFFFu, "two"},
        {10, 144, 0xFF0000FFu, "three"},
    };
    const std::vector<tPrintedText> printed = Printed();
    ASSERT_EQ(printed.size(), 5u);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ(printed[i].x, texts[i].x) << i;
        EXPECT_FLOAT_EQ(printed[i].y, texts[i].y) << i;
        EXPECT_EQ(printed[i].colour, texts[i].colour) << i;
        EXPECT_EQ(printed[i].text, texts[i].text);
    }

    // The rectangle follows the render target; a full view starts at the
    // top with the message at the scroll index.
    SetTargetSize(800, 600);
    console->Draw();
    EXPECT_EQ(m_pView->m_nRight, 800);
    EXPECT_EQ(m_pView->m_nBottom, 300);
    EXPECT_EQ(m_pView->m_nPageLines, 17);
    for (int i = 0; i < 30; ++i)
        m_pView->Print("more %d", i);
    m_pRender->Flush();
    m_pRender->m_flushes.clear();
    console->Draw();
    m_pRender->Flush();
    render->Transform3dTo2dCameraSpace(m_pRender->m_flushes[0].Vertex<tVXColor>(2).pos, bottomRight);
    EXPECT_NEAR(bottomRight.x, 800.0f, 1e-3f);
    EXPECT_NEAR(bottomRight.y, 300.0f, 1e-3f);
    const std::vector<tPrintedText> page = Printed();
    ASSERT_EQ(page.size(), 2u + 17u);   // the edit line, the cursor, 17 messages
    EXPECT_EQ(page[0].text, "> ab");
    EXPECT_EQ(page[1].text, "_");
    EXPECT_FLOAT_EQ(page[2].y, 0.0f);
    EXPECT_EQ(page[2].text, "more 13");   // 33 messages, 17 lines
    EXPECT_EQ(page[18].text, "more 29");
    EXPECT_FLOAT_EQ(page[18].y, 16.0f * 16);
}

TEST_F(cConsoleViewTest, BackgroundSpriteAndShaderGivenBack)
{
    shaderManager->ExecuteBuffer(EmptyShaders({"ConsoleShader"}).c_str());
    console->CreateView(0, 0, 640, 176);
    int shader = m_pView->m_nShader;
    ASSERT_GE(shader, 0);
    EXPECT_EQ(ShaderRefs(shader), 1);
    Toggle();
    m_pView->SetMapping(0.0f, 0.0f, 0.5f, 0.25f);
    console->Draw();
    m_pRender->Flush();
    ASSERT_FALSE(m_pRender->m_flushes.empty());
    const tFlushRecord sprite = m_pRender->m_flushes[0];
    EXPECT_EQ(sprite.shader, shader);
    const tVXColor corner = sprite.Vertex<tVXColor>(2);
    EXPECT_EQ(corner.color, 0xFF82660Fu);
    EXPECT_FLOAT_EQ(corner.u, 0.5f);
    EXPECT_FLOAT_EQ(corner.v, 0.25f);
    console->DestroyView();
    EXPECT_EQ(ShaderRefs(shader), 0);
    EXPECT_EQ(shaderManager->GetNumShaders(), 0) << "the font gave its shader back too";
}

TEST_F(cConsoleViewTest, TabCompletesAndCycles)
{
    float a = 0, b = 0, c = 0;
    console->AddVar(0u, "r_alpha", CVAR_FLOAT, "0", &a, nullptr, nullptr);
    console->AddVar(0u, "sv_other", CVAR_FLOAT, "0", &c, nullptr, nullptr);
    console->AddVar(0u, "r_beta", CVAR_FLOAT, "0", &b, nullptr, nullptr);
    Toggle();
    Key(IK_TAB);   // nothing to complete from
    EXPECT_EQ(Edit(), "");
    Type("r_");
    Key(IK_TAB);
    EXPECT_EQ(Edit(), "r_alpha");
    EXPECT_EQ(m_pView->m_nCursor, 7);
    Type("x");   // typing keeps the completion going from "r_"
    Key(IK_TAB);
    EXPECT_EQ(Edit(), "r_beta");
    Key(IK_TAB);
    EXPECT_EQ(Edit(), "r_alpha");
    Key(IK_BACK);   // a new root
    EXPECT_EQ(m_pView->m_nCompletionIndex, -1);
    Key(IK_TAB);
    EXPECT_EQ(Edit(), "r_alpha");   // only r_alpha begins with "r_alph"
    Key(IK_TAB);
    EXPECT_EQ(Edit(), "r_alpha");
}

TEST_F(cConsoleViewTest, ReleaseClearsEverythingButTheView)
{
    Toggle();
    Type("abc");
    m_pView->Add2History("old");
    console->Release();
    EXPECT_EQ(m_pView->m_nMsgCount, 0);
    EXPECT_EQ(m_pView->m_pFirstMsg, nullptr);
    EXPECT_EQ(m_pView->m_nHistoryCount, 0);
    EXPECT_EQ(Edit(), "");
    m_pView->Print("after");
    EXPECT_EQ(Msg(0), "after");
}

TEST_F(cConsoleViewTest, AFontWithoutCellsGivesNoPage)
{
    cConsoleView* view = snew<cConsoleView>();
    view->Init(nullptr, -1, 0, 0, 640, 240);   // the font cannot be loaded
    EXPECT_EQ(view->m_nPageLines, 0);
    EXPECT_EQ(view->m_nMsgCount, 1);
    view->Open();
    view->Draw();
    m_pRender->Flush();
    EXPECT_EQ(m_pRender->m_flushes.size(), 1u);   // the background only: the font draws nothing
    EXPECT_TRUE(Printed().empty());
    sdelete(view);
}

TEST_F(cConsoleViewTest, PackingWordsIntoLines)
{
    char line[21] = "";
    const char* words[] = {" alpha", " beta", " gamma", " delta", " a-very-long-variable-name-indeed"};
    for (const char* word : words)
        m_pView->AddStr2Str2Display(line, word, 20);
    EXPECT_STREQ(line, " a-very-long-variabl");   // cut to the width
    EXPECT_EQ(Msg(1), " alpha beta gamma");
    EXPECT_EQ(Msg(2), " delta");
    EXPECT_EQ(m_pView->GetMsg(1)->colour, 0xFF00FF00u);
}

}   // namespace
