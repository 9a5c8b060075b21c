#pragma once
// The physics manager's message boxes: the box (which never blocks without
// a display) and the line "MessageBox [caption] text" on channel 0, so a
// headless run keeps the message.
void PhysMessageBox(const char* text, const char* caption);
