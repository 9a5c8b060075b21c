// The console's life, its view and its output.
#include "app/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/console_view.h"
#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "render/shader_manager.h"

cConsole* console = nullptr;

cConsole::cConsole()
    : m_listSlots(768, 256), m_nFlags(0), m_nQueued(0), m_nQueryCursor(0), m_pView(nullptr), m_nReplaying(0)
{
    GUARD_BEGIN("cConsole::cConsole");
    memset(m_aQueue, 0, sizeof(m_aQueue));
    // The -1 directly after the method means no parameters, so these two run only when the line
    // carries no arguments.
    AddMemberFunc("help", this, ConsoleMethod(&cConsole::Help), -1);
    AddMemberFunc("?", this, ConsoleMethod(&cConsole::Help), -1);
    // Both take variable names: an existing variable's name must not turn
    // into its value on the way in.
    AddMemberFunc("addvar", this, ConsoleMethod(&cConsole::AddVarByTypeName), CVAR_STRING, CVAR_STRING, -1)
        ->SetLiteralArgs(1);
    AddMemberFunc("delvar", this, ConsoleMethod(&cConsole::RemoveVar), CVAR_STRING, -1)->SetLiteralArgs(1);
    GUARD_END;
}

cConsole::~cConsole()
{
    GUARD_BEGIN("cConsole::~cConsole");
    // Release goes first because it still uses the view that DestroyView deletes.
    Release();
    DestroyView();
    GUARD_END;
}

void cConsole::Release()
{
    GUARD_BEGIN("cConsole::Release");
    if (m_pView)
    {
        m_pView->Clear();
        m_pView->CommandClear();
    }
    // Slots are unlinked before they are deleted, so a slot's destructor
    // never sees itself in the table.
    while (!m_listSlots.IsEmpty())
    {
        // Taking slots from the end keeps the remaining ones in place, so only the count has to
        // shrink.
        int last = m_listSlots.GetCount() - 1;
        cConsoleSlot* slot = m_listSlots[last];
        m_listSlots.SetCount(last);
        sdelete(slot);
    }
    // The cursor of a variable walk would otherwise point past the emptied table.
    m_nQueryCursor = 0;
    GUARD_END;
}

void ConsoleShutDown()
{
    GUARD_BEGIN("ConsoleShutDown");
    quietsdelete(console);
    GUARD_END;
}

void ConsoleRestart()
{
    GUARD_BEGIN("ConsoleRestart");
    // The global changes only once construction has finished, so code run by the constructor still
    // sees the previous value, null after ConsoleShutDown.
    console = snew<cConsole>();
    GUARD_END;
}

// ---- view -------------------------------------------------------------------

void cConsole::PreallocView()
{
    GUARD_BEGIN("cConsole::PreallocView");
    if (!m_pView)
        m_pView = snew<cConsoleView>();
    GUARD_END;
}

void cConsole::CreateView(int x, int y, int width, int height)
{
    GUARD_BEGIN("cConsole::CreateView");
    // A view that exists already is kept and initialised again with the new rectangle.
    PreallocView();
    // Init receives -1 as the shader when there is no shader manager.
    int shader = -1;
    if (shaderManager)
    {
        shaderManager->BeginShadersLoad();
        shader = shaderManager->LoadShader("ConsoleShader");
        shaderManager->EndShadersLoad();
    }
    m_pView->Init("Fonts/fontsmall.fnt", shader, x, y, width, height);
    GUARD_END;
}

void cConsole::DestroyView()
{
    GUARD_BEGIN("cConsole::DestroyView");
    // The member is cleared first, so Opened, Draw and the printing methods see no view while the
    // destructor runs.
    cConsoleView* view = m_pView;
    m_pView = nullptr;
    sdelete(view);
    GUARD_END;
}

int cConsole::Opened()
{
    return m_pView ? m_pView->Opened() : 0;
}

void cConsole::Draw()
{
    GUARD_BEGIN("cConsole::Draw");
    if (m_pView)
        m_pView->Draw();
    GUARD_END;
}

// ---- output -----------------------------------------------------------------

int cConsole::Print(const char* format, ...)
{
    GUARD_BEGIN("cConsoleView::Print");
    // Checked here as well as in PrintV, because the colour is read from the view before PrintV is
    // called.
    if (!m_pView)
        return 0;
    va_list args;
    va_start(args, format);
    int length = PrintV(m_pView->GetTextColor(), format, args);
    va_end(args);
    return length;
    GUARD_END;
}

int cConsole::Printc(unsigned colour, const char* format, ...)
{
    GUARD_BEGIN("cConsole::Printc");
    va_list args;
    va_start(args, format);
    int length = PrintV(colour, format, args);
    va_end(args);
    return length;
    GUARD_END;
}

// Formats into a stack buffer of CONSOLE_PRINT bytes and returns what PrintMsg gives. The caller
// owns args: it starts the list and must end it after this returns.
int cConsole::PrintV(unsigned colour, const char* format, va_list args)
{
    GUARD_BEGIN("cConsole::PrintV");
    if (!m_pView || !format)
        return 0;
    char text[CONSOLE_PRINT];
    CrtVsnprintf(text, sizeof(text), format, args);
    return m_pView->PrintMsg(colour, text);
    GUARD_END;
}

void cConsole::PrintText(const char* text)
{
    GUARD_BEGIN("cConsole::PrintText");
    if (m_pView)
        m_pView->PrintMsg(m_pView->GetTextColor(), text);
    GUARD_END;
}
