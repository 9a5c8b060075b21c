#pragma once
#include <cstdint>
// COM does not exist here: initialisation succeeds and does nothing, so the
// engine's start and stop order stays as it is on Windows.
typedef int32_t HRESULT;   // 32-bit as on Windows; failures are negative
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
