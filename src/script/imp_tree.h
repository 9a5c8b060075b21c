#pragma once
// cImpTree: one entry the compiler imports from the export file: a native
// class with its function and variable keys hanging below it, or a static
// function, static variable or constant. The inf table holds the classes
// (entry 0 cBaseClass) and the globals; keys belong to their class.
#include <cstdint>

#include "core/list.h"

class cImpTree
{
public:
    cImpTree();
    // Frees the name and the array, deletes every key and both key lists.
    virtual ~cImpTree();

    cImpTree(const cImpTree&) = delete;
    cImpTree& operator=(const cImpTree&) = delete;

    // Position of the first variable key whose name equals name (exact,
    // case-sensitive); -1 when none or without keys.
    virtual int SearchVar(const char* name);
    // Position of the first function key with that name and, unless
    // parameters is -1, that parameter count; -1 when none.
    virtual int SearchFnc(const char* name, int parameters);
    // The variable keys, then the function keys (any parameter count), then
    // the same in the base class's inf-table entry up the chain: the
    // position in whichever list held the name, with *key the key; -1 when
    // none (*key untouched). The walk up the bases is bounded by the inf
    // table's size.
    virtual int SearchAll(const char* name, cImpTree** key);

    // Item kinds.
    enum : uint8_t
    {
        KIND_CLASS = 1,
        KIND_FUNCTION = 3,
        KIND_VARIABLE = 4,
        KIND_VALUES = 8,   // a variable with values (a constant)
    };

    int32_t m_nType;                     // type code
    int32_t m_nCount;                    // parameter count or value count
    char* m_szName;                      // owned
    int32_t* m_pArray;                   // owned: parameter type codes or values
    int32_t m_nClass;                    // inf-table index of the owning class
    int32_t m_nIndex;                    // position in a function or static list, or a byte offset
    uint8_t m_nKind;                     // KIND_*
    int32_t m_nHookId;
    int32_t m_nObjSize;
    int32_t m_nBase;                     // inf-table index of the base class; -1 none
    int32_t m_nChannel;
    int32_t m_nLatent;
    uint32_t m_nFlags;                   // bit 0: the class derives from cBaseClass
    cImpTree* m_pOwner;                  // the class a key belongs to
    cList<cImpTree*>* m_pFncKeys;        // owned keys; null until the first
    cList<cImpTree*>* m_pVarKeys;
};
