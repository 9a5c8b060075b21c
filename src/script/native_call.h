#pragma once
// Typed call thunks of script natives: how the machine calls a native
// function with the script words of its arguments.
//
// Each exported function gets a constant record made from its C++ type:
//
//   s_ExportFunction(table, SCR_FN(&cMonster::Hit), cExportKey::ExportFnc("Hit", 0, SCR_TYPE_INT, -1,
//                                                                          SCR_TYPE_INT, -1));
//
// SCR_FN(&cX::F) is the address of tScrFn<&cX::F>::record: {the thunk, the
// argument words, the parameter type codes, the result type code}. The
// thunk decodes the argument words into C++ arguments, calls F directly
// (virtual operations through their member pointer, so a derived class's
// override runs) and encodes the result; no function is ever called through
// a type that is not its own. It shares the decoding layer of the engine's
// call thunks (core/call_thunk.h) with a codec of 32-bit script words.
//
// Parameters, in the order the script pushed them (parameter 1 first, its
// words x first):
//   int, unsigned   int      1 word, as it is
//   bool            bool     1 word, != 0
//   float           float    1 word, the bits
//   const char*     string   1 word: 0 gives nullptr, else the checked
//                            string at that arena address, valid during the
//                            call only (a string without a terminator is
//                            the engine error of a failed check)
//   tVect2, tVect3  tVect2,  2 or 3 words, by value (also as const&)
//   (or const&)     tVect3
//   cX*             class    1 word, a native object handle: the object when
//                            it is alive and of class cX (registry ancestry
//                            and C++ type); a stale handle, another class or
//                            any other word gives nullptr
//   ScrRef*, int    any      2 words: the arena address of a three-word
//                   object   object reference (12 writable bytes, checked;
//                            anything else is the engine error of a failed
//                            check) and the class word the compiler pushes
//                            after it; the two parameters make one code
// Results (return word 0): void nothing; float its bits; int, unsigned or
// bool the word; const char* a new string in the script heap (0 for null),
// which the caller owns (record.newString); ScrStr (already an arena
// address) as it is; cX* its handle (0 for null). Vector results and every
// other type do not compile.
//
// At most 15 parameter codes. A function whose arguments take more than
// SCR_MAX_CALL_WORDS words is exported but never called by the machine.
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "core/call_thunk.h"
#include "core/guard.h"
#include "math/vector.h"
#include "script/base_class.h"
#include "script/script_space.h"
#include "script/script_types.h"

// The most argument words the machine hands a native function.
const int SCR_MAX_CALL_WORDS = 9;

// A three-word object reference in the arena {object word, second word,
// object id}, handed to a native as ScrRef*. Made by the thunk after a write
// check of its 12 bytes; every access goes through the arena's checks.
class ScrRef
{
public:
    explicit ScrRef(uint32_t address) : m_nAddr(address) { ScriptSpace::Get().WritePtr(address, 12); }

    uint32_t Addr() const { return m_nAddr; }
    // Word i (0 to 2) of the reference.
    uint32_t Word(int i) const { return ScriptSpace::Get().Read32(m_nAddr + 4u * static_cast<uint32_t>(i)); }
    void SetWord(int i, uint32_t value) { ScriptSpace::Get().Write32(m_nAddr + 4u * static_cast<uint32_t>(i), value); }
    void Set(uint32_t word0, uint32_t word1, uint32_t word2)
    {
        SetWord(0, word0);
        SetWord(1, word1);
        SetWord(2, word2);
    }

private:
    uint32_t m_nAddr;
};

// A string result that already lies in the arena (its address); returned
// to the script as it is, not copied.
struct ScrStr
{
    uint32_t address;
};

// The constant record of one exported function.
struct tScrNative
{
    // Decodes words (the arguments, parameter 1 first), calls the function
    // on object (ignored for a static function) and stores a non-void
    // result in result[0]. 1 when the function was called; 0 when a member
    // function's object is null or not of the function's class (nothing is
    // called or stored).
    int (*call)(cBaseClass* object, const uint32_t* words, uint32_t* result);
    int words;           // argument words (the sum over the parameters)
    int count;           // parameter type codes
    uint32_t codes[15];  // the codes, parameter 1 first; 0 where classCodes says a class
    uint32_t classCodes; // bit i: code i names a native class (numbered by the export pass)
    uint32_t result;     // result type code; 0 for a class (resultClass)
    int resultClass;     // the result is a native object of some class
    int member;          // 1: a member function, called on an object
    int newString;       // 1: a non-zero result is a new heap string the caller owns
};

namespace tarvik_detail {

struct tScrParamBase
{
    static constexpr bool kSupported = true;
    static constexpr int kWords = 1;
    static constexpr bool kRef = false;     // ScrRef*: takes the int after it
    static constexpr bool kClass = false;   // a native class, numbered at export
    static constexpr bool kInt = false;     // int: may follow a ScrRef*
};

template <class T, class = void>
struct tScrParam
{
    static constexpr bool kSupported = false;
    static constexpr int kWords = 1;
    static constexpr bool kRef = false, kClass = false, kInt = false;
    static constexpr uint32_t kCode = 0;
    struct tArg
    {
        explicit tArg(const uint32_t*) {}
        T Get() const;
    };
};

// A value decoded from one word.
template <class T, uint32_t Code>
struct tScrWordParam : tScrParamBase
{
    static constexpr uint32_t kCode = Code;
    struct tArg
    {
        explicit tArg(const uint32_t* word) : m_value(Decode(*word)) {}
        T Get() const { return m_value; }
        static T Decode(uint32_t word)
        {
            if constexpr (std::is_same_v<T, bool>)
                return word != 0;
            else if constexpr (std::is_same_v<T, float>)
            {
                float value;
                memcpy(&value, &word, sizeof(value));
                return value;
            }
            else
                return static_cast<T>(word);
        }
        T m_value;
    };
};

template <>
struct tScrParam<int> : tScrWordParam<int, SCR_TYPE_INT>
{
    static constexpr bool kInt = true;
};
template <>
struct tScrParam<unsigned> : tScrWordParam<unsigned, SCR_TYPE_INT>
{
};
template <>
struct tScrParam<bool> : tScrWordParam<bool, SCR_TYPE_BOOL>
{
};
template <>
struct tScrParam<float> : tScrWordParam<float, SCR_TYPE_FLOAT>
{
};

template <>
struct tScrParam<const char*> : tScrParamBase
{
    static constexpr uint32_t kCode = SCR_TYPE_STRING;
    struct tArg
    {
        explicit tArg(const uint32_t* word) : m_pText(*word ? ScriptSpace::Get().CStr(*word) : nullptr) {}
        const char* Get() const { return m_pText; }
        const char* m_pText;
    };
};

// A vector of N floats from N words, x first.
template <class V, int N, uint32_t Code>
struct tScrVectorParam : tScrParamBase
{
    static constexpr int kWords = N;
    static constexpr uint32_t kCode = Code;
    static_assert(sizeof(V) == 4 * N, "a vector is its floats");
    struct tArg
    {
        explicit tArg(const uint32_t* words)
        {
            float f[N];
            memcpy(f, words, sizeof(f));
            for (int i = 0; i < N; ++i)
                m_value[i] = f[i];
        }
        const V& Get() const { return m_value; }
        V m_value;
    };
};

template <>
struct tScrParam<tVect2> : tScrVectorParam<tVect2, 2, SCR_TYPE_VECT2>
{
};
template <>
struct tScrParam<const tVect2&> : tScrVectorParam<tVect2, 2, SCR_TYPE_VECT2>
{
};
template <>
struct tScrParam<tVect3> : tScrVectorParam<tVect3, 3, SCR_TYPE_VECT3>
{
};
template <>
struct tScrParam<const tVect3&> : tScrVectorParam<tVect3, 3, SCR_TYPE_VECT3>
{
};

template <>
struct tScrParam<ScrRef*> : tScrParamBase
{
    static constexpr uint32_t kCode = SCR_TYPE_OBJECT;
    static constexpr bool kRef = true;
    struct tArg
    {
        explicit tArg(const uint32_t* word) : m_ref(*word) {}
        ScrRef* Get() { return &m_ref; }
        ScrRef m_ref;
    };
};

// object as an X, or null when it is not one. An object of exactly class X
// (the common case) costs one type comparison.
template <class X>
X* ScrCastObject(cBaseClass* object)
{
    static_assert(std::is_base_of_v<cBaseClass, X>, "a native object derives from cBaseClass");
    if constexpr (std::is_same_v<X, cBaseClass>)
        return object;
    else
    {
        if (!object)
            return nullptr;
        if (typeid(*object) == typeid(X))
            return static_cast<X*>(object);
        return dynamic_cast<X*>(object);
    }
}

// The live object of class X (registry ancestry and C++ type) that a handle
// names, or null.
template <class X>
X* ScrObjectFromHandle(uint32_t handle)
{
    cBaseClass* object = ScriptSpace::Get().Handles().Lookup(handle);
    if (!object)
        return nullptr;
    if constexpr (!std::is_same_v<X, cBaseClass>)
        if (typeid(*object) == typeid(X))   // its own class: the registry agrees
            return static_cast<X*>(object);
    if (!ScrIsKindOf(object, &X::m_replicator))
        return nullptr;
    return ScrCastObject<X>(object);
}

template <class X>
struct tScrParam<X*, std::enable_if_t<std::is_base_of_v<cBaseClass, X>>> : tScrParamBase
{
    static constexpr uint32_t kCode = 0;
    static constexpr bool kClass = true;
    struct tArg
    {
        explicit tArg(const uint32_t* word) : m_pObject(ScrObjectFromHandle<X>(*word)) {}
        X* Get() const { return m_pObject; }
        X* m_pObject;
    };
};

// The script machine's words: 32 bits, as many per parameter as its type takes.
struct tScrWordCodec
{
    typedef uint32_t tWord;
    template <class T>
    static constexpr int Words()
    {
        return tScrParam<T>::kWords;
    }
    template <class T>
    using tArg = typename tScrParam<T>::tArg;
};

// ---- results -----------------------------------------------------------------
template <class R, class = void>
struct tScrResult
{
    static constexpr bool kSupported = false;
};

struct tScrResultBase
{
    static constexpr bool kSupported = true;
    static constexpr bool kClass = false;
    static constexpr bool kNewString = false;
};

template <>
struct tScrResult<void> : tScrResultBase
{
    static constexpr uint32_t kCode = SCR_TYPE_VOID;
};

template <class R, uint32_t Code>
struct tScrWordResult : tScrResultBase
{
    static constexpr uint32_t kCode = Code;
    static uint32_t Word(R value)
    {
        if constexpr (std::is_same_v<R, bool>)
            return value ? 1u : 0u;
        else if constexpr (std::is_same_v<R, float>)
        {
            uint32_t bits;
            memcpy(&bits, &value, sizeof(bits));
            return bits;
        }
        else
            return static_cast<uint32_t>(value);
    }
};

template <>
struct tScrResult<int> : tScrWordResult<int, SCR_TYPE_INT>
{
};
template <>
struct tScrResult<unsigned> : tScrWordResult<unsigned, SCR_TYPE_INT>
{
};
template <>
struct tScrResult<bool> : tScrWordResult<bool, SCR_TYPE_BOOL>
{
};
template <>
struct tScrResult<float> : tScrWordResult<float, SCR_TYPE_FLOAT>
{
};

// A native text: copied into the script heap for the caller.
uint32_t ScrNewResultString(const char* text);

template <>
struct tScrResult<const char*> : tScrResultBase
{
    static constexpr uint32_t kCode = SCR_TYPE_STRING;
    static constexpr bool kNewString = true;
    static uint32_t Word(const char* text) { return ScrNewResultString(text); }
};
template <>
struct tScrResult<char*> : tScrResult<const char*>
{
};

template <>
struct tScrResult<ScrStr> : tScrResultBase
{
    static constexpr uint32_t kCode = SCR_TYPE_STRING;
    static uint32_t Word(ScrStr text) { return text.address; }
};

template <class X>
struct tScrResult<X*, std::enable_if_t<std::is_base_of_v<cBaseClass, X>>> : tScrResultBase
{
    static constexpr uint32_t kCode = 0;
    static constexpr bool kClass = true;
    static uint32_t Word(X* object) { return object ? object->GetHandle() : 0u; }
};

// ---- signatures --------------------------------------------------------------
// The codes a parameter list gives: a ScrRef* and the int after it make one.
struct tScrCodes
{
    uint32_t codes[15];
    uint32_t classCodes;
    int count;
    bool refsPaired;   // every ScrRef* is followed by an int
};

template <class... A>
constexpr tScrCodes ScrCodesOf()
{
    constexpr int params = static_cast<int>(sizeof...(A));
    constexpr uint32_t code[] = {tScrParam<A>::kCode..., 0};
    constexpr bool ref[] = {tScrParam<A>::kRef..., false};
    constexpr bool cls[] = {tScrParam<A>::kClass..., false};
    constexpr bool isInt[] = {tScrParam<A>::kInt..., false};
    tScrCodes c{};
    c.refsPaired = true;
    for (int i = 0; i < params; ++i)
    {
        if (ref[i] && !(i + 1 < params && isInt[i + 1]))
            c.refsPaired = false;
        if (i > 0 && ref[i - 1])
            continue;   // the class word of the reference before it
        if (c.count < 15)
        {
            if (cls[i])
                c.classCodes |= 1u << c.count;
            c.codes[c.count] = code[i];
        }
        ++c.count;
    }
    return c;
}

template <class R, class... A>
struct tScrSignature
{
    static constexpr int kParams = static_cast<int>(sizeof...(A));

    static_assert((tScrParam<A>::kSupported && ...),
                  "a script native takes int, unsigned, bool, float, const char*, tVect2, tVect3 (or const&), "
                  "a cBaseClass-derived pointer, or ScrRef* followed by int");
    static_assert(!std::is_same_v<std::decay_t<R>, tVect2> && !std::is_same_v<std::decay_t<R>, tVect3>,
                  "a script native cannot return a vector");
    static_assert(tScrResult<R>::kSupported,
                  "a script native returns void, int, unsigned, bool, float, const char*, ScrStr or a "
                  "cBaseClass-derived pointer");

    static constexpr tScrCodes kCodes = ScrCodesOf<A...>();
    static_assert(kCodes.refsPaired, "a ScrRef* parameter is followed by the int of its class word");
    static_assert(kCodes.count <= 15, "a script native has at most 15 parameter codes");

    static constexpr int kWords = tWordLayout<tScrWordCodec, A...>::kTotal;

    // Calls call(arguments...) and stores its result.
    template <class Call>
    static int Invoke(Call&& call, const uint32_t* words, uint32_t* result)
    {
        if constexpr (std::is_void_v<R>)
            CallWithWords<tScrWordCodec, A...>(call, words, std::index_sequence_for<A...>());
        else
            result[0] = tScrResult<R>::Word(CallWithWords<tScrWordCodec, A...>(call, words, std::index_sequence_for<A...>()));
        return 1;
    }

    template <int (*Thunk)(cBaseClass*, const uint32_t*, uint32_t*)>
    static constexpr tScrNative Record(int member)
    {
        tScrNative record{};
        record.call = Thunk;
        record.words = kWords;
        record.count = kCodes.count;
        for (int i = 0; i < kCodes.count; ++i)
            record.codes[i] = kCodes.codes[i];
        record.classCodes = kCodes.classCodes;
        record.result = tScrResult<R>::kCode;
        record.resultClass = tScrResult<R>::kClass;
        record.member = member;
        record.newString = tScrResult<R>::kNewString;
        return record;
    }
};

template <class C, class R, class... A>
struct tScrMemberFn
{
    typedef tScrSignature<R, A...> tSig;

    template <auto F>
    static int Call(cBaseClass* object, const uint32_t* words, uint32_t* result)
    {
        GUARD_BEGIN("tScrFn::Call");
        C* self = ScrCastObject<C>(object);
        if (!self)
            return 0;
        return tSig::Invoke([self](A... a) -> R { return (self->*F)(a...); }, words, result);
        GUARD_END;
    }
    template <auto F>
    static constexpr tScrNative Record()
    {
        return tSig::template Record<&Call<F>>(1);
    }
};

template <class R, class... A>
struct tScrStaticFn
{
    typedef tScrSignature<R, A...> tSig;

    template <auto F>
    static int Call(cBaseClass*, const uint32_t* words, uint32_t* result)
    {
        GUARD_BEGIN("tScrFn::Call");
        return tSig::Invoke(F, words, result);
        GUARD_END;
    }
    template <auto F>
    static constexpr tScrNative Record()
    {
        return tSig::template Record<&Call<F>>(0);
    }
};

template <class F>
struct tScrFnTraits;
template <class C, class R, class... A>
struct tScrFnTraits<R (C::*)(A...)> : tScrMemberFn<C, R, A...>
{
};
template <class C, class R, class... A>
struct tScrFnTraits<R (C::*)(A...) const> : tScrMemberFn<C, R, A...>
{
};
template <class C, class R, class... A>
struct tScrFnTraits<R (C::*)(A...) noexcept> : tScrMemberFn<C, R, A...>
{
};
template <class C, class R, class... A>
struct tScrFnTraits<R (C::*)(A...) const noexcept> : tScrMemberFn<C, R, A...>
{
};
template <class R, class... A>
struct tScrFnTraits<R (*)(A...)> : tScrStaticFn<R, A...>
{
};
template <class R, class... A>
struct tScrFnTraits<R (*)(A...) noexcept> : tScrStaticFn<R, A...>
{
};

}   // namespace tarvik_detail

// The constant call record of F, a member function of a class derived from
// cBaseClass or a static function.
template <auto F>
struct tScrFn
{
    static constexpr tScrNative record = tarvik_detail::tScrFnTraits<decltype(F)>::template Record<F>();
};

#define SCR_FN(function) (&tScrFn<function>::record)
