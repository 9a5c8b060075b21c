#pragma once
// cConsoleFunc: a console command bound to a static function or to a
// member function of a cClass object, with up to nine typed parameters.
//
// The bound function is called through its own type (a typed call thunk)
// with the parameters' values in order: the integer codes (BYTE, char,
// WORD, int, DWORD) and strings (const char*) as argument words converted to
// the function's parameter types, CVAR_FLOAT as floats. Its result, if any,
// is ignored.
// A function takes either only float parameters or none at all: a mix is
// refused by TestFunction and such a function is never called.
//
//   void Resize(int width, int height);
//   func->SetFunction(ConsoleStaticFunc(Resize));
//   func->SetParams(CreateVar(nullptr, CVAR_INT), CreateVar(nullptr, CVAR_INT), nullptr);
//   func->CallFunction("640 480");
//
//   func->SetFunction(render, ConsoleMethod(&cRender::SetGamma));   // void cRender::SetGamma(float)
#include "app/console_slot.h"
#include "app/console_var.h"
#include "core/call_thunk.h"
#include "core/class.h"
#include "core/list.h"

// A static function bound for a console function: it is called through its
// own type by a typed call thunk (core/call_thunk.h).
template <class R, class... A>
tCallTarget ConsoleStaticFunc(R (*function)(A...))
{
    return StaticCall(function);
}

// A member function of a class derived from cClass, bound with an object of
// that class; the object is found wherever cClass lies inside the class.
template <class Method>
tCallTarget ConsoleMethod(Method method)
{
    return MemberCall(method);
}

class cConsoleFunc : public cConsoleSlot
{
public:
    // The most parameters a call serves; a function with more is never called.
    static const int MAX_CALL_PARAMS = CALL_MAX_ARGS;

    // SLOT_FUNC slot with an empty parameter list and nothing bound.
    explicit cConsoleFunc(const char* name);
    // Deletes the parameter variables, then releases name and comment.
    ~cConsoleFunc() override;

    // Binds a member function (ConsoleMethod) called on object.
    void SetFunction(cClass* object, const tCallTarget& member);
    // Binds a static function (ConsoleStaticFunc); the object is cleared.
    void SetFunction(const tCallTarget& function);

    // Appends a parameter; the function owns it from now on. Its type name
    // decides whether the function still has only float or no float parameters.
    void AddParam(cConsoleVar* param);
    // AddParam for each variable of the list (ended by null), then TestFunction.
    void SetParams(cConsoleVar* first, ...);
    // Raises an engine error when float and other parameters are mixed.
    void TestFunction();
    int GetParamCount() const { return m_listParams.GetCount(); }
    // Parameter i, 0 <= i < GetParamCount() (not tested).
    cConsoleVar* GetParam(int i) { return m_listParams[i]; }

    // Arguments read as written (1): a word naming a variable is not
    // replaced by that variable's value. For commands whose arguments are
    // names, such as "addvar" and "delvar".
    void SetLiteralArgs(int on) { m_bLiteralArgs = on; }

    // Reads the arguments into the parameters in order (see console_func.cpp).
    // Parameters left without an argument keep the value of the last call.
    void Scan(const char* args) override;
    // The function's name.
    void Print(char* buffer, int size) override;
    // The parameter type names separated by ", ", or "(no params)".
    void PrintParamInfo(char* buffer, int size);
    // Scan(args), then calls the bound function with the parameters' values.
    // A string argument is valid until the next call of this function.
    void CallFunction(const char* args);

protected:
    cList<cConsoleVar*> m_listParams;
    tCallTarget m_tFunction;   // the bound function and its thunk, or nothing
    cClass* m_pObject;         // the object a member function is called on
    int m_bAllFloat;    // 1 until a parameter that is not float is added
    int m_bNoneFloat;   // 1 until a float parameter is added
    int m_bLiteralArgs; // arguments are never replaced by variable values

    // The words an argument is read from when it names a variable; shared
    // by all functions and used only while arguments are read.
    static char s_szScratch[256];
};
