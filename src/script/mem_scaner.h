#pragma once
// cScrMemScaner: the in-memory compiler the machine uses to compile source
// text (a project or a buffer) into module images it then loads. It keeps
// the whole front end, passes and finishing of cScrScaner; every module is
// written into a growing tracked buffer that becomes the memory file of
// the module's file record.
#include "script/scr_scaner.h"

class cScrMemScaner : public cScrScaner
{
public:
    // The name-output flag is 0: nothing is named after a project.
    cScrMemScaner();
    // Frees a module buffer left by a failed save.
    ~cScrMemScaner() override;

    cScrMemScaner(const cScrMemScaner&) = delete;
    cScrMemScaner& operator=(const cScrMemScaner&) = delete;

    // CompileIntern then Save; 1 when both succeed, with one file record
    // per compiled module (its memory file holds the module image). Not
    // reset afterwards: the records stay for the loader. Closes project.
    int CompileProject(cFile* project) override;
    int CompileProject(const char* project) override;
    // Compiles a source text of length bytes (copied; it needs no spare
    // bytes) with the project loop. The text is module 0, a file record of
    // its own named "buffer" holding its definitions, code and string
    // constants; the files it includes follow as modules 1, 2, ... 1, or 0
    // with the compile state reset and no file records.
    virtual int CompileBuffer(const char* text, int length);
    // Writes count bytes at position (any negative: appended) of the
    // module buffer, growing it; returns 1.
    virtual int WriteToBuffer(const void* bytes, int count, int position);
    // Every file record's module into a memory file of its own.
    int Save() override;

    int Put(FILE* stream, const void* bytes, int count) override;
    long Mark(FILE* stream) override;
    int Patch(FILE* stream, long position, const void* header) override;

    int m_nCapacity = 0;
    int m_nLength = 0;
    char* m_pBuffer = nullptr;   // owned (tracked) until handed to a memory file
};
