#pragma once
// Message boxes. With a display an SDL message box asks the user; without
// one (or once a host or test has fixed the answer) the fixed answer is
// returned at once. The default answer without a display is IDNO.
#include "platform/win_types.h"

enum : UINT
{
    MB_OK = 0x0u,
    MB_YESNOCANCEL = 0x3u,
    MB_ICONEXCLAMATION = 0x30u,
    MB_TASKMODAL = 0x2000u,
};

enum : int
{
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

// Fixes the answer every later box returns without asking (IDYES, IDNO,
// IDCANCEL); 0 goes back to asking when a display exists.
void SetMessageBoxAnswer(int answer);

// Text and caption of the last box asked for ("" before any), answered or not.
const char* LastMessageBoxText();
const char* LastMessageBoxCaption();
