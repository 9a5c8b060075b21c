// Stand-in until the scripted body state machine exists: no class
// registers "ScriptedBodyStateMachine" yet, so no part can get one; a part
// naming a script class logs that it could not create it and goes on
// without a machine. The scripted machine's own file replaces this one and
// keeps the declaration (body_state.h).
#include "model/body_state.h"

cBodyStateMachine* CreateScriptedBodyStateMachine(cModelPart*, const char*)
{
    return nullptr;
}
