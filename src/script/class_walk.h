// The walk up a script class's script bases by name, shared by the name
// lookups native code makes and the link pass's hook binding.
#pragma once

class cVMachine;
class cScrClass;

// The script class, of classIndex and then its script bases nearest first,
// that has its own function (or variable, function 0) called name, with
// its position in that class's list in *at; null (*at -1) when none has.
// *nativeBase (when given) is the native class index the walk stopped on,
// or -1. A damaged program may name its bases in a circle: no walk is
// longer than the class count.
cScrClass* ScrFindInScriptBases(cVMachine& vm, int classIndex, const char* name, bool function, int* at,
                                int* nativeBase);
