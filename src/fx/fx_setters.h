#pragma once
// cFXSetter: one call of an effect property function (PSParticles,
// PSColor, ...), the protocol every setter family shares. The manager is
// the closure's upvalue, the last stack value; the script's arguments are
// 1 .. count. The manager's mode decides what the call does:
//
//   create (0)   the values go into the current effect (or modifier), but
//                only when it is of the family's class; otherwise -1 is
//                answered to the script and nothing changes
//   define (1)   shader properties load their shader in a batch
//   text (2)     the values as text into the property table (SetCmdValues)
//   unload (3)   shader properties release their shader
//
//   int cFXManager::s_PSGForce(lua_State* L)
//   {
//       cFXSetter s(L);
//       s.Describe("PSGForce", "%f, %f, %f", s.Float(1), s.Float(2), s.Float(3));
//       cFXPS* fx = s.Effect<cFXPS>(kPSClasses);
//       if (!fx) return s.Result();
//       fx->m_vGForce = s.Vect(1);
//       return 0;
//   }
//
// Reading never fails: a missing argument or one that is not a number
// reads 0, integers are truncated toward zero and held inside the int
// range (a NaN reads 0), texts missing read "".
#include <cstdint>

#include "fx/fx_base.h"
#include "fx/fx_constants.h"
#include "fx/key_array.h"
#include "fx/mod_base.h"

class cFXManager;
struct lua_State;

class cFXSetter
{
public:
    explicit cFXSetter(lua_State* L);

    int Mode() const { return m_nMode; }
    int Count() const { return m_nArgs; }

    float Float(int i) const;
    int Int(int i) const;
    // The low width bits of the integer (a flag: width 1).
    uint8_t Bits(int i, int width) const { return static_cast<uint8_t>(Int(i) & ((1 << width) - 1)); }
    tVect3 Vect(int i) const { return tVect3(Float(i), Float(i + 1), Float(i + 2)); }
    // The text of argument i ("" when absent or neither text nor number).
    const char* Text(int i) const;

    // In create mode, the current effect when its class is one of classes
    // (n of them); null otherwise (Result then answers -1).
    cFXBase* CurrentEffect(const uint32_t* classes, int n);
    template <class T, int N>
    T* Effect(const uint32_t (&classes)[N])
    {
        return static_cast<T*>(CurrentEffect(classes, N));
    }
    // What the function returns to Lua: -1 pushed (1 result) when create
    // mode found no effect of the class, else no results.
    int Result();
    // Answers -1 to the script (1 result) and changes nothing: a value the
    // effect refuses.
    int Refuse();

    // In text mode, the formatted values under the property name.
    void Describe(const char* name, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // In text mode, the argument tuples of a keyed property (width floats
    // each, "%f" joined by ", ", tuples by ",  ").
    void DescribeKeys(const char* name, int width);
    // Fills keys from the argument tuples (time and W values): room for
    // min(tuples, 64), a trailing incomplete tuple ignored.
    template <int W>
    void FillKeys(cKeyArrayEx<W>& keys) const
    {
        const int tuples = m_nArgs / (W + 1);
        keys.Init(tuples);
        for (int t = 0; t < tuples && keys.GetCount() < KEYARRAY_MAX_KEYS; ++t)
        {
            float v[W];
            const int at = 1 + t * (W + 1);
            for (int c = 0; c < W; ++c)
                v[c] = Float(at + 1 + c);
            keys.AddKey(Float(at), v);
        }
    }
    // Define mode: loads the named shader inside a load batch. Unload mode:
    // releases one reference of it when it is loaded. Other modes nothing.
    void ShaderResource(const char* name) const;
    // A property whose one argument names a shader: the name into name
    // (cut at size - 1 characters; a non-string names none), described as
    // "\"%s\"" under function, and the shader resource of the mode.
    void ShaderProperty(const char* function, char* name, int size);

    // Model-name properties: 1 when argument i is a Lua string (a number is not).
    int IsString(int i) const;

    // Modifier properties: in create mode, the current modifier when its
    // class identifier (its first member) is classID; null otherwise
    // (Result then answers -1).
    cModBase* CurrentMod(uint32_t classID);
    template <class T>
    T* Mod(uint32_t classID)
    {
        return static_cast<T*>(CurrentMod(classID));
    }

private:
    lua_State* m_pL;
    cFXManager* m_pManager;
    int m_nArgs;
    int m_nMode;
    int m_bRefused;
};

// The classes the PS functions accept, and the trail functions.
extern const uint32_t kFXPSClasses[2];
extern const uint32_t kFXPSTClasses[1];
// The classes the GS functions accept.
extern const uint32_t kFXGSClasses[1];
