// The physics manager's message boxes (phys_message_box.h).
#include "physics/phys_message_box.h"

#include "core/debug_system.h"
#include "platform/message_box.h"

void PhysMessageBox(const char* text, const char* caption)
{
    // Logged first, so the text is already in the log while the box waits for an answer.
    cDebugSystem::SendToLog(0, "MessageBox [%s] %s\n", caption, text);
    MessageBoxA(nullptr, text, caption, MB_OK);
}
