/*
 * Releases the symbol name that an external link record owns.
 */
#include "script/extern_link.h"

#include "core/guard.h"
#include "core/strings.h"

cExternLink::~cExternLink()
{
    GUARD_BEGIN("cExternLink::~cExternLink");
    quietsfree(m_szName);
    GUARD_END;
}
