#pragma once
// Start-up, restart and shutdown of the script side: the free functions the
// host calls. InitScript needs the command line and the file manager (for
// the export file); it creates g_pClassManager, runs the export pass (with
// "-exp" the tables go to "Scripts\scripter.exp" under the first home
// directory), creates g_pVM (128 memory and 128 call-stack words for the
// machine's own states), links the two and registers DoneScript to run at
// shutdown.
//
// States: not started (both null) -> running (InitScript) -> restarted
// (RestartScript, any number of times: no objects, no projects, the same
// registry and export tables) -> shut down (DoneScript). InitScript is not
// called again after DoneScript in one process: the channels and the base
// table are made once per module lifetime.

// Creates and links the services, builds (and with "-exp" writes) the
// export tables, registers the shutdown record "DoneScript".
void InitScript();
// Final shutdown (from the shutdown list): deletes g_pVM, releases every
// static table (cClassManager::FinalRelease), deletes g_pClassManager.
void DoneScript();
// Deletes both services; the registry, the export tables, the static lists
// and the channels remain.
void ScripterShutdown();
// Creates both services again; tables for classes registered since the
// last pass are built, nothing is written.
void ScripterRestart();
// ScripterShutdown, then ScripterRestart.
void RestartScript();
