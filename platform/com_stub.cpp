#include "platform/com.h"

HRESULT CoInitialize(void*)
{
    return 0;
}

void CoUninitialize()
{
}
