/*
 * Defines the global manager pointer and a do-nothing body for each operation of the interface, so
 * a derived class overrides just what it supports and a call through the base still returns. The
 * bodies share no state and may be called in any order. Zero stands for failure, no or stopped,
 * while -1 is the answer where a handle or an identifier is expected.
 */
#include "sound/sound_manager.h"

cSoundManager* sound = nullptr;

// The interface's own answers, for an implementation that leaves a slot alone.
int cSoundManager::Init(HWND) { return 0; }
int cSoundManager::Refresh3d(int) { return 0; }
int cSoundManager::InitScriptSystem() { return 0; }
int cSoundManager::LoadScript(cFile*, const char*, int) { return 0; }
int cSoundManager::LoadScript(const char*) { return 0; }
void cSoundManager::UnloadScripts() {}
int cSoundManager::LoadEnvironmentScript(const char*) { return 0; }
int cSoundManager::SaveEnvironmentScript(const char*) { return 0; }
// The answer is -1 because 0 is a usable handle: the first entry of the prototype table has index
// 0.
int cSoundManager::LoadSound(const char*) { return -1; }
void cSoundManager::ReleaseSound(int) {}
int cSoundManager::NewSource(int) { return -1; }
int cSoundManager::FindSource(int) { return -1; }
int cSoundManager::CheckLoaded(int) { return 0; }
void cSoundManager::DeleteSource(int) {}
int cSoundManager::NewListener() { return -1; }
void cSoundManager::DeleteListener(int) {}
int cSoundManager::Play(int) { return 0; }
int cSoundManager::Stop(float) { return 0; }
int cSoundManager::Stop(int, int) { return 0; }
int cSoundManager::IsPlaying(int) { return 0; }
int cSoundManager::Pause(int) { return 0; }
void cSoundManager::FadeOut(float) {}
void cSoundManager::FadeIn(float) {}
int cSoundManager::Set(FLS_ENUMS, void*, int) { return 0; }
int cSoundManager::Set(FLS_ENUMS, float) { return 0; }
int cSoundManager::Set(int, FLS_ENUMS, const tVect3&) { return 0; }
int cSoundManager::Set(int, FLS_ENUMS, float) { return 0; }
// The Get defaults write nothing to their output, so the caller's variable keeps its old value and
// the returned 0 must be checked before using it.
int cSoundManager::Get(FLS_ENUMS, void*, int) { return 0; }
int cSoundManager::Get(FLS_ENUMS, float&) { return 0; }
int cSoundManager::Get(int, FLS_ENUMS, tVect3&) { return 0; }
int cSoundManager::Get(int, FLS_ENUMS, float&) { return 0; }
void cSoundManager::SetEnvParam1(float) {}
void cSoundManager::SetEnvParam2(float) {}
int cSoundManager::GetByID(int) { return -1; }
int cSoundManager::SourceHasId(int, int) { return 0; }
int cSoundManager::SourceSetId(int, int) { return 0; }
int cSoundManager::SourceGetId(int) { return -1; }
void cSoundManager::SetBSP(cBspTree*) {}
void cSoundManager::ResetListeners() {}
void cSoundManager::SetMemoryLimitBytes(int) {}
void cSoundManager::BeginPrecache() {}
void cSoundManager::PrecacheSample(const char*, cFile*) {}
void cSoundManager::EndPrecache() {}
void cSoundManager::DebugDraw(cFont*, const tVect2&) {}
void cSoundManager::Suspend() {}
void cSoundManager::Resume() {}
