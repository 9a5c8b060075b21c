#pragma once
// cFileInfo: one source file of a compile: where its instructions and
// string constants lie in the project's arrays, its class-index map, its
// name, syntax tree and, for the in-memory compiler, the module image it
// wrote (which the machine loads).
#include <cstdint>

#include "core/list.h"

class cIntCod;
class cMemFile;
class cTreeNod;

class cFileInfo
{
public:
    cFileInfo();
    // Frees the name and the class-index map; with a memory file, frees its
    // image (cDebugSystem::SafeFree) and deletes the file.
    virtual ~cFileInfo();

    cFileInfo(const cFileInfo&) = delete;
    cFileInfo& operator=(const cFileInfo&) = delete;

    int32_t m_nFirstCode;     // the file's first instruction in the project's array
    int32_t m_nCodeCount;
    int32_t m_nFile;          // file index; -1
    int32_t m_nFirstString;   // the file's range in the string-constant table
    int32_t m_nStrings;
    int32_t* m_pClassMap;     // owned (SafeMalloc): one entry per class of the class table
    char* m_szName;           // owned: the source name without extension
    cIntCod* m_pCode;         // the file's first intermediate instruction
    cTreeNod* m_pTree;        // the file's parse result
    cMemFile* m_pMemFile;     // owned: the module image the memory compiler wrote
    // owned, null until needed: string constants code generation added for
    // this file after its range was counted (table indexes); the module
    // writes them after its range, in this order.
    cList<int32_t>* m_pLateStrings;
};
