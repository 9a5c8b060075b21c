#pragma once
// Model file readers and writers over memory, for tests and fuzzing: the
// reader reads a byte string as a model file, the writer collects what a
// saver writes (seeks back for chunk sizes included).
#include <cstring>
#include <string>

#include "model/model_file.h"

class cModelFileLoadMem : public cModelFileLoad
{
public:
    explicit cModelFileLoadMem(std::string bytes, const char* path = "memory.model") : m_bytes(std::move(bytes))
    {
        SetPath(path);
    }

    void* GetHandle() override { return &m_bytes; }
    int IsOk() override { return 1; }
    // Positions past the end are clamped to it, as the file layer clamps seeks.
    void SetPos(unsigned int pos) override { m_pos = pos < m_bytes.size() ? pos : unsigned(m_bytes.size()); }
    unsigned int GetPos() override { return m_pos; }
    unsigned int GetSize() override { return unsigned(m_bytes.size()); }
    int Eof() override { return m_pos >= m_bytes.size() ? 1 : 0; }

    // Bytes the reader was asked for beyond what it held (never, with bounded reads).
    unsigned int m_nOverreads = 0;

protected:
    unsigned int RawRead(void* dst, unsigned int size) override
    {
        const size_t left = m_bytes.size() - m_pos;
        const size_t n = size < left ? size : left;
        if (n < size)
            m_nOverreads += unsigned(size - n);
        if (n)
            memcpy(dst, m_bytes.data() + m_pos, n);
        m_pos += unsigned(n);
        return unsigned(n);
    }

private:
    std::string m_bytes;
    unsigned int m_pos = 0;
};

class cModelFileSaveMem : public cModelFileSave
{
public:
    void* GetHandle() override { return &m_bytes; }
    void SetPos(unsigned int pos) override { m_pos = pos; }
    unsigned int GetPos() override { return m_pos; }
    void WriteMem(const void* src, unsigned int size) override
    {
        if (m_bytes.size() < size_t(m_pos) + size)
            m_bytes.resize(size_t(m_pos) + size);
        memcpy(&m_bytes[m_pos], src, size);
        m_pos += size;
    }

    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
    unsigned int m_pos = 0;
};
