#pragma once
// Module start-up. The host starts the log first (cDebugSystem::Init,
// OpenDebugChannels), then calls InitTarvik before any engine function that
// may meet a processor fault, InitCOM before the subsystems that need COM,
// and ends everything with cDebugSystem::ShutDown.

// Installs the fault translator on the calling thread (keeping the one it
// replaces), registers "DoneTarvik" and logs "InitTarvik Ok".
void InitTarvik();

// Starts COM for the calling thread and registers "DoneCOM".
void InitCOM();
