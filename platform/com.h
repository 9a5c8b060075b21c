#pragma once
// COM as far as the engine uses it. Initialisation succeeds and does
// nothing, so the engine's start and stop order stays as it is on Windows.
// CoCreateInstance makes objects of the classes that the stand-ins linked
// into the process register (DirectSound's); every other class is not
// registered.
#include <cstdint>
#include <cstring>

#include "platform/win_types.h"

typedef int32_t HRESULT;   // 32-bit as on Windows; failures are negative
typedef uint32_t ULONG;

#ifndef FAILED
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#endif

struct GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && memcmp(a.Data4, b.Data4, 8) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
typedef const GUID& REFGUID;
typedef const GUID& REFIID;
typedef const GUID& REFCLSID;

constexpr HRESULT ComResult(uint32_t code) { return static_cast<HRESULT>(static_cast<int32_t>(code)); }
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOTIMPL = ComResult(0x80004001);
constexpr HRESULT E_NOINTERFACE = ComResult(0x80004002);
constexpr HRESULT E_FAIL = ComResult(0x80004005);
constexpr HRESULT CLASS_E_NOAGGREGATION = ComResult(0x80040110);
constexpr HRESULT REGDB_E_CLASSNOTREG = ComResult(0x80040154);
constexpr HRESULT E_OUTOFMEMORY = ComResult(0x8007000E);
constexpr HRESULT E_INVALIDARG = ComResult(0x80070057);

enum : DWORD
{
    CLSCTX_INPROC_SERVER = 0x1,
};

// The root of every COM interface: a counted object that answers for the
// interfaces it has.
class IUnknown
{
public:
    // S_OK with a counted pointer in *object, E_NOINTERFACE with null.
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    // The count left; the object is gone at 0.
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// Makes an object of a registered class and queries it for iid. Errors:
// E_INVALIDARG for a null object pointer, CLASS_E_NOAGGREGATION with an
// outer object, REGDB_E_CLASSNOTREG for a class nobody registered (or whose
// maker declines, as a machine without the component would answer), the
// maker's own failure otherwise; *object is null on every failure.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// A stand-in registers a class: make(iid, object) answers as
// CoCreateInstance does. A later registration of the same class replaces
// the earlier one.
typedef HRESULT (*tComClassMaker)(REFIID iid, void** object);
void RegisterComClass(REFCLSID clsid, tComClassMaker make);
