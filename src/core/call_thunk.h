#pragma once
// Typed call thunks: tables that hold functions of many signatures (console
// commands, the script machine's natives) call each one through its own
// exact type, with its arguments handed over as words.
//
// Binding a function (StaticCall, MemberCall) keeps it in a signature-free
// form together with its thunk: a small function made for that signature,
// which restores the function's own type, converts each argument word to its
// parameter's type and makes the call. No function is ever called through a
// type that is not its own.
//
//   void Resize(int width, float scale);
//   tCallTarget target = StaticCall(Resize);
//   tCallWord args[CALL_MAX_ARGS] = {640, CallWordFromFloat(1.5f)};
//   CallTarget(target, nullptr, args);                   // Resize(640, 1.5f)
//
//   tCallTarget hit = MemberCall(&cMonster::Hit);        // int cMonster::Hit(int)
//   tCallWord damage = CallTarget(hit, monster, args);   // monster (a cClass*) as cMonster
//
// Argument and result words (tCallWord, pointer-sized), by the parameter's
// or result's type:
//   - integers, bool and enums: the value converted to the type, so the
//     caller extends it as its C type would be (char sign-extended, unsigned
//     types zero-extended) and only the type's own bits count;
//   - float: the bit pattern in the low 32 bits (CallWordFromFloat,
//     FloatFromCallWord);
//   - pointers (texts, objects, vectors): the address (CallWordFromPointer).
// A void result gives the word 0. Other parameter types (double, references,
// classes by value) cannot travel in one word and do not compile.
//
// Member functions are bound from any class derived from cClass (also when
// cClass is not its first base); the thunk takes the object as a cClass
// pointer and finds the class's part from it. A member declared in a base
// that does not derive from cClass is bound with the derived class named:
// MemberCall<cDerived>(&cBase::Method).
//
// At most CALL_MAX_ARGS parameters (binding more does not compile); the
// caller always hands CALL_MAX_ARGS words, and those past the function's
// parameters are not read.
//
// Other word layouts (the script machine's 32-bit words, where a vector
// takes three) reuse the decoding layer below (tarvik_detail::CallWithWords
// with a word codec) rather than a second mechanism.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/class.h"

typedef intptr_t tCallWord;

const int CALL_MAX_ARGS = 9;

struct tCallTarget;
typedef tCallWord (*tCallThunk)(cClass* object, const tCallTarget& target, const tCallWord* args);

// A bound function. A default-made target binds nothing (thunk null).
struct tCallTarget
{
    tCallThunk thunk = nullptr;     // made for the function's signature
    void (*function)() = nullptr;   // a static function, signature-free
    tClassMethod method = nullptr;  // a member function, signature-free
    int params = 0;                 // the function's parameter count

    // 1 when a function is bound; a member function needs an object to run.
    int IsBound() const { return thunk != nullptr; }
    int IsMember() const { return method != nullptr; }
};

inline tCallWord CallWordFromFloat(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return static_cast<tCallWord>(bits);
}

inline float FloatFromCallWord(tCallWord word)
{
    uint32_t bits = static_cast<uint32_t>(word);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

inline tCallWord CallWordFromPointer(const void* pointer)
{
    return reinterpret_cast<tCallWord>(pointer);
}

// Calls the bound function with args (CALL_MAX_ARGS words) and returns its
// result word. object is the cClass part of the object a member function is
// called on (ignored for a static function); the target must be bound and a
// member target needs an object: callers check IsBound and IsMember first.
inline tCallWord CallTarget(const tCallTarget& target, cClass* object, const tCallWord* args)
{
    return target.thunk(object, target, args);
}

namespace tarvik_detail {

template <class T>
struct tNotOneWord : std::false_type
{
};

// One argument word as parameter type T.
template <class T>
T FromCallWord(tCallWord word)
{
    typedef std::remove_cv_t<T> U;
    if constexpr (std::is_same_v<U, float>)
        return FloatFromCallWord(word);
    else if constexpr (std::is_pointer_v<U>)
        return reinterpret_cast<U>(word);
    else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>)
        return static_cast<U>(word);
    else
        static_assert(tNotOneWord<T>::value, "a call word carries an integer, bool, enum, float or pointer");
}

// A result of type R as one word.
template <class R>
tCallWord ToCallWord(R value)
{
    typedef std::remove_cv_t<R> U;
    if constexpr (std::is_same_v<U, float>)
        return CallWordFromFloat(value);
    else if constexpr (std::is_pointer_v<U>)
        return reinterpret_cast<tCallWord>(value);
    else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>)
        return static_cast<tCallWord>(value);
    else
        static_assert(tNotOneWord<R>::value, "a call word carries an integer, bool, enum, float or pointer");
}

// ---- words to arguments: the part every thunk shares ------------------------
// A word codec says how the arguments of a call lie in an array of words:
//   Codec::tWord                      the word type;
//   Codec::template Words<T>()        how many words a parameter of type T takes;
//   Codec::template tArg<T>(words)    decodes a parameter of type T from its
//                                     first word and holds the value for the
//                                     whole call; Get() gives the argument (a
//                                     reference or pointer into the holder
//                                     stays valid until the call returns).
// The parameters follow each other without gaps, the first at word 0. The
// console's codec takes one pointer-sized word per parameter; the script
// machine's (script/native_call.h) reads 32-bit script words, several for a
// vector.
template <class Codec, class... A>
struct tWordLayout
{
    static constexpr int Words(size_t i)
    {
        constexpr int words[] = {Codec::template Words<A>()..., 0};
        return words[i];
    }
    // The first word of parameter i.
    static constexpr int Start(size_t i)
    {
        int start = 0;
        for (size_t k = 0; k < i; ++k)
            start += Words(k);
        return start;
    }
    static constexpr int kTotal = Start(sizeof...(A));
};

// Calls call(arguments...) with each parameter of A decoded from its words
// by Codec; whatever call returns (void included).
template <class Codec, class... A, class Call, size_t... I>
decltype(auto) CallWithWords(Call&& call, const typename Codec::tWord* words, std::index_sequence<I...>)
{
    (void)words;   // a call without parameters reads none
    return call(typename Codec::template tArg<A>(words + tWordLayout<Codec, A...>::Start(I)).Get()...);
}

// The console's codec: one tCallWord per parameter.
struct tOneWordCodec
{
    typedef tCallWord tWord;
    template <class T>
    static constexpr int Words()
    {
        return 1;
    }
    template <class T>
    struct tArg
    {
        explicit tArg(const tCallWord* word) : m_value(FromCallWord<T>(*word)) {}
        T Get() const { return m_value; }
        T m_value;
    };
};

// The call itself: each word converted to its parameter's type, the result
// (if any) to a word.
template <class R, class... A, class Call>
tCallWord CallOneWordEach(Call&& call, const tCallWord* args)
{
    if constexpr (std::is_void_v<R>)
    {
        CallWithWords<tOneWordCodec, A...>(call, args, std::index_sequence_for<A...>());
        return 0;
    }
    else
        return ToCallWord<R>(CallWithWords<tOneWordCodec, A...>(call, args, std::index_sequence_for<A...>()));
}

template <class R, class... A>
tCallWord CallStatic(R (*function)(A...), const tCallWord* args)
{
    return CallOneWordEach<R, A...>(function, args);
}

template <class R, class... A, class Object, class Method>
tCallWord CallMember(Object* self, Method method, const tCallWord* args)
{
    return CallOneWordEach<R, A...>([self, method](A... a) -> R { return (self->*method)(a...); }, args);
}

template <class R, class... A>
tCallWord StaticThunk(cClass*, const tCallTarget& target, const tCallWord* args)
{
    return CallStatic(reinterpret_cast<R (*)(A...)>(target.function), args);
}

// A member pointer converted to another member pointer type and back keeps
// its value; the compiler's warning about the cast is for calls through the
// converted type, which never happen here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"

// Method is the member pointer's own type; Object the class the object is
// taken as (the member's class or one derived from it).
template <class Object, class Method, class R, class... A>
tCallWord MemberThunk(cClass* object, const tCallTarget& target, const tCallWord* args)
{
    return CallMember<R, A...>(static_cast<Object*>(object), reinterpret_cast<Method>(target.method), args);
}

template <class Object, class Method, class R, class... A>
tCallTarget MakeMemberTarget(Method method)
{
    static_assert(sizeof...(A) <= CALL_MAX_ARGS, "at most CALL_MAX_ARGS parameters");
    static_assert(std::is_base_of_v<cClass, Object>, "the object's class derives from cClass");
    tCallTarget target;
    if (!method)
        return target;
    target.thunk = &MemberThunk<Object, Method, R, A...>;
    target.method = reinterpret_cast<tClassMethod>(method);
    target.params = static_cast<int>(sizeof...(A));
    return target;
}

#pragma GCC diagnostic pop

}   // namespace tarvik_detail

// A static function (a free function or a static member).
template <class R, class... A>
tCallTarget StaticCall(R (*function)(A...))
{
    static_assert(sizeof...(A) <= CALL_MAX_ARGS, "at most CALL_MAX_ARGS parameters");
    tCallTarget target;
    if (!function)
        return target;
    target.thunk = &tarvik_detail::StaticThunk<R, A...>;
    target.function = reinterpret_cast<void (*)()>(function);
    target.params = static_cast<int>(sizeof...(A));
    return target;
}

// A member function of C, called on objects of class Object (C when not named).
template <class Object = void, class R, class C, class... A>
tCallTarget MemberCall(R (C::*method)(A...))
{
    typedef std::conditional_t<std::is_void_v<Object>, C, Object> tObject;
    return tarvik_detail::MakeMemberTarget<tObject, R (C::*)(A...), R, A...>(method);
}

template <class Object = void, class R, class C, class... A>
tCallTarget MemberCall(R (C::*method)(A...) const)
{
    typedef std::conditional_t<std::is_void_v<Object>, C, Object> tObject;
    return tarvik_detail::MakeMemberTarget<tObject, R (C::*)(A...) const, R, A...>(method);
}
