#include "app/input_system.h"

// Placeholder until the console registration interface lands.
void cInputSystem::BindConsoleVars() {}
void cInputSystem::UnbindConsoleVars() {}
int RegisterInputUse() { return 1; }
void RemoveInputUse() {}
