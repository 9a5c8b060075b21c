/*
 * Keeps a process-wide table from class identifiers to maker functions; creation looks up the
 * maker there and lets it build the object.
 */
#include "platform/com.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {

struct tComClasses
{
    std::mutex lock;
    std::vector<std::pair<GUID, tComClassMaker>> classes;
};

tComClasses& Classes()
{
    // Never deleted, so the table also stays usable while static destructors run.
    static tComClasses* classes = new tComClasses;   // registrations run from static constructors
    return *classes;
}

}   // namespace

HRESULT CoInitialize(void*)
{
    return 0;
}

void CoUninitialize()
{
}

void RegisterComClass(REFCLSID clsid, tComClassMaker make)
{
    tComClasses& c = Classes();
    std::lock_guard<std::mutex> hold(c.lock);
    for (auto& entry : c.classes)
        if (entry.first == clsid)
        {
            entry.second = make;
            return;
        }
    c.classes.emplace_back(clsid, make);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // The maker is copied out and called after the lock is released: the mutex is not recursive,
    // so a maker that registers or creates a class itself would otherwise deadlock.
    tComClassMaker make = nullptr;
    {
        tComClasses& c = Classes();
        std::lock_guard<std::mutex> hold(c.lock);
        for (const auto& entry : c.classes)
            if (entry.first == clsid)
                make = entry.second;
    }
    if (!make)
        return REGDB_E_CLASSNOTREG;
    HRESULT hr = make(iid, object);
    if (FAILED(hr))
        *object = nullptr;
    return hr;
}
