#pragma once
// COM does not exist here: initialisation succeeds and does nothing, so the
// engine's start and stop order stays as it is on Windows.
typedef long HRESULT;
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
