#pragma once
// Where a stand-in's own messages go (a refused argument, a bad block): one
// line each, with its newline, to the callback the host or a test
// installed, else to the debugger output. Safe from any thread.
#include <atomic>

typedef void (*tMessageCallback)(const char* line);

class cMessageSink
{
public:
    void SetCallback(tMessageCallback callback) { m_callback.store(callback); }
    void Send(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    std::atomic<tMessageCallback> m_callback{nullptr};
};
