#pragma once
// cExternLink: an open reference of a compiled module to a symbol of
// another source file (a class or a global function, by name). The
// compiler writes one per distinct (link id, file, name); the loader reads
// them into the machine's link list and the link pass resolves and
// deletes them.
#include <cstdint>

class cExternLink
{
public:
    cExternLink() : m_nFile(-1), m_nLink(0), m_szName(nullptr) {}
    // Frees the name.
    virtual ~cExternLink();

    cExternLink(const cExternLink&) = delete;
    cExternLink& operator=(const cExternLink&) = delete;

    int32_t m_nFile;   // the module that holds the open references
    int32_t m_nLink;   // the negative value the open references carry
    char* m_szName;    // owned: the symbol the references stand for
};
