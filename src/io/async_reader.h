#pragma once
// cAsyncReader: reads one whole file into a buffer of its own, allocated
// once and reused, and is polled (Update) until the file is in memory; the
// buffer is then handed out as a memory file or a multi-part file. No thread
// is started: "asynchronous" means polled from the main loop. Files open
// with the streaming bit, so a compressed ARC entry inflates straight into
// the buffer.
#include <cstdint>

class cFile;
class cMemFile;
class cMultiFile;

enum eReadAsyncState
{
    READASYNC_IDLE = 0,
    READASYNC_READING = 1,
    READASYNC_DONE = 2,
    READASYNC_FAILED = 3,
};

class cAsyncReader
{
public:
    // capacity: the largest file the reader takes.
    explicit cAsyncReader(unsigned capacity);
    virtual ~cAsyncReader();
    cAsyncReader(const cAsyncReader&) = delete;
    cAsyncReader& operator=(const cAsyncReader&) = delete;

    // Stops what was going on and reads name: DONE when it all arrived at
    // once, READING while more is to come, FAILED when the file is missing,
    // larger than the capacity or cannot be read.
    void StartRead(const char* name);
    // READING only: reads on; DONE when the file is complete, FAILED when
    // it can never be.
    void Update();
    // A read in progress or failed returns to IDLE (its file closed); a
    // finished buffer stays available (DONE).
    void Stop();
    eReadAsyncState GetState() const { return m_eState; }

    // The finished file as a memory file (not owning the buffer) or a
    // multi-part file opened on it; null unless DONE with a non-empty file
    // (or, for the multi-part file, when the buffer is not a container).
    // They read the reader's buffer: close them (CloseFile) before the next
    // StartRead or the reader's end.
    cMemFile* GetMemFile();
    cMultiFile* GetMultiFile();
    // Deletes the file when set and nulls the pointer.
    void CloseFile(cFile*& file);

    uint32_t GetSize() const { return m_nSize; }
    const char* GetBuffer() const { return m_pBuffer; }

    // Readers now in the READING state.
    static int bReading;

private:
    // READING ends (counted out) in state.
    void EndReading(eReadAsyncState state);
    // Gives the open file back.
    void CloseReadFile();

    cFile* m_pFile;
    eReadAsyncState m_eState;
    uint32_t m_nSize;
    uint32_t m_nCapacity;
    char* m_pBuffer;
};
