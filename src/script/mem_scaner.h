#pragma once
// cScrMemScaner: the in-memory compiler the machine uses to compile source
// text (a project or a buffer) into module images it then loads.
//
// Stand-in: the compiler is built by the compiler issues. Until then Init
// only tests that the export file opens, and every compile fails (the
// loaders report it as the compile failure it is); the interface and its
// contract stay.
#include "core/list.h"

class cFile;
class cFileInfo;

class cScrMemScaner
{
public:
    cScrMemScaner();
    // Drops the file records (ResetFiles) and the list.
    virtual ~cScrMemScaner();

    cScrMemScaner(const cScrMemScaner&) = delete;
    cScrMemScaner& operator=(const cScrMemScaner&) = delete;

    // Reads the export file (a name for the file manager): 1, or 0 when it
    // cannot be opened.
    virtual int Init(const char* exportFile);
    // Compiles the source project in file and closes the file: 1 with one
    // file record per compiled module (its memory file holds the module
    // image), 0 when the compile failed.
    virtual int CompileProject(cFile* file);
    // Compiles a source text of length bytes: 1 or 0 as CompileProject.
    virtual int CompileBuffer(const char* text, int length);
    // Deletes every file record (and with it each module image).
    virtual void ResetFiles();

    // The compiled modules' records, in file order.
    cList<cFileInfo*>* GetFiles() const { return m_pFiles; }

private:
    cList<cFileInfo*>* m_pFiles;
};
