/*
 * Shows a message box through SDL or answers without one. Each request first records its text and
 * caption, then a fixed answer wins, then a missing display gives a default, and only after that
 * is SDL asked. The fixed answer and the recorded strings are shared by all the functions here.
 */
#include "platform/message_box.h"

#include <SDL.h>

#include <string>

#include "platform/window.h"

namespace {
int g_fixedAnswer = 0;
std::string g_lastText, g_lastCaption;
}   // namespace

void SetMessageBoxAnswer(int answer)
{
    g_fixedAnswer = answer;
}

// The pointer holds until the next MessageBoxA replaces the string.
const char* LastMessageBoxText()
{
    return g_lastText.c_str();
}

const char* LastMessageBoxCaption()
{
    return g_lastCaption.c_str();
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type)
{
    g_lastText = text ? text : "";
    g_lastCaption = caption ? caption : "";
    if (g_fixedAnswer)
        return g_fixedAnswer;
    // The low four bits carry the button set, so 0x33 (MB_YESNOCANCEL with the exclamation icon)
    // is matched as 3.
    if (!PlatformHasDisplay())
        return (type & 0xF) == MB_OK ? IDOK : IDNO;

    SDL_MessageBoxButtonData buttons[3];
    int count = 0;
    if ((type & 0xF) == MB_YESNOCANCEL)
    {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
        buttons[1] = {0, IDNO, "No"};
        buttons[2] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"};
        count = 3;
    }
    else
    {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"};
        count = 1;
    }
    SDL_MessageBoxData data = {};
    data.flags = (type & MB_ICONEXCLAMATION) ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    data.window = owner ? GetSDLWindow(owner) : nullptr;
    data.title = caption ? caption : "";
    data.message = text ? text : "";
    data.numbuttons = count;
    data.buttons = buttons;
    int answer = 0;
    if (SDL_ShowMessageBox(&data, &answer) != 0 || answer <= 0)
        return (type & 0xF) == MB_OK ? IDOK : IDNO;
    return answer;
}
