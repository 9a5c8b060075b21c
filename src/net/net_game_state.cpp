// Custom messages packed into segments and unpacked from payloads.
#include "net/net_game_state.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/guard.h"
#include "net/wire_bytes.h"


// Frames outgoing custom messages as segments and unpacks received payloads into messages that
// wait for the host. SendCustomSegment queues a reliable message in m_segments, where SegmentInit
// writes a head whose length field stays zero until the message is attached. The queue is walked
// with Begin, Get and Next and thinned by Acknowleadge, which share the single m_cursor. Inbound,
// TakeFrom feeds payloads to ParseNetSegment, ParseCustomSegment copies the records into
// m_messages, and ReadCustomMessage hands out the oldest copy.
int cNetSegment::SegmentInit(unsigned sequence)
{
    GUARD_BEGIN("cNetSegment::SegmentInit");
    unsigned char head[7] = {4, 0, 0, 0, 0, 0, 0};
    PutWireU32(head + 1, sequence);
    return m_buf.Add(head, 7) >= 0 ? 1 : 0;
    GUARD_END;
}

bool cNetSegment::operator<(const cNetSegment& other) const
{
    if (m_buf.GetSize() < 8 || other.m_buf.GetSize() < 8)
        return false;
    return WireU32(m_buf.GetBuf() + 1) < WireU32(other.m_buf.GetBuf() + 1);
}

cNetGameState::cNetGameState()
{
    // A default-constructed list iterator may not be compared with end(), which Get, Next and
    // Acknowleadge do first.
    m_cursor = m_segments.end();
}

cNetGameState::~cNetGameState()
{
    GUARD_BEGIN("cNetGameState::~cNetGameState");
    EmptyState();
    GUARD_END;
}

// The result is the address of m_cursor itself, not a copy, so a second walk moves the first one
// too.
cSegmentList::iterator cNetGameState::Begin()
{
    GUARD_BEGIN("cNetGameState::Begin");
    if (m_segments.empty())
        return nullptr;
    if (!m_bOrdered && m_segments.size() > 1)
        m_segments.sort([](const cNetSegment& a, const cNetSegment& b) { return a < b; });
    m_bOrdered = true;
    m_cursor = m_segments.begin();
    return &m_cursor;
    GUARD_END;
}

cDataSegment* cNetGameState::Get()
{
    return m_cursor == m_segments.end() ? nullptr : &*m_cursor;
}

cSegmentList::iterator cNetGameState::Next()
{
    if (m_cursor == m_segments.end())
        return nullptr;
    ++m_cursor;
    return m_cursor == m_segments.end() ? nullptr : &m_cursor;
}

cSegmentList::iterator cNetGameState::Acknowleadge()
{
    GUARD_BEGIN("cNetGameState::Acknowleadge");
    if (m_cursor == m_segments.end())
        return nullptr;
    // Erasing already moves the cursor to the following segment, so a walk that acknowledges must
    // not call Next for the same step or it skips one.
    m_cursor = m_segments.erase(m_cursor);
    return m_cursor == m_segments.end() ? nullptr : &m_cursor;
    GUARD_END;
}

int cNetGameState::SendCustomSegment(const unsigned char* data, int length, int mode)
{
    GUARD_BEGIN("cNetGameState::SendCustomSegment");
    if (!m_pChannel)
        return 0;
    if (length < 0 || length > NET_MAX_CUSTOM_MESSAGE || (length && !data))
    {
        cDebugSystem::SendToLog(CH_NET, "SendCustomSegment: message of %d bytes refused (at most %d)\n", length,
                                NET_MAX_CUSTOM_MESSAGE);
        return 0;
    }
    unsigned char record[3] = {4, 0, 0};
    PutWireU16(record + 1, static_cast<unsigned>(length));
    if (mode == NET_SEND_RELIABLE)
    {
        bool atEnd = m_cursor == m_segments.end();
        // The segment joins the queue before it is stamped, because SendReliable is given its
        // address and list nodes do not move.
        m_segments.emplace_back();
        cNetSegment& segment = m_segments.back();
        unsigned sequence = 0;
        if (!m_pChannel->SendReliable(&segment, &sequence) || !segment.SegmentInit(sequence) ||
            segment.m_buf.Add(record, 3) < 0 || (length && segment.m_buf.Add(data, length) < 0))
        {
            // A refused or half-built segment must not stay queued; a cursor that stood at the end
            // is put back there.
            m_segments.pop_back();
            if (atEnd)
                m_cursor = m_segments.end();
            return 0;
        }
        // Bytes 5 and 6 hold the size of what follows the head: a 5-byte message gives 3 + 5 = 8
        // in a 15-byte segment.
        PutWireU16(segment.m_buf.GetBuf() + 5, static_cast<unsigned>(length + 3));
        // Comparing with the predecessor alone is enough: the earlier segments are in order, or
        // the flag is already false.
        if (m_segments.size() > 1 && segment < *std::prev(m_segments.end(), 2))
            m_bOrdered = false;
        return 1;
    }
    if (mode == NET_SEND_UNRELIABLE)
    {
        unsigned char head[7] = {9, 0, 0, 0, 0, 0, 0};
        m_unreliable.Add(head, 7);
        m_unreliable.Add(record, 3);
        if (length)
            m_unreliable.Add(data, length);
        // m_unreliable starts out empty, so its size less the 7-byte head is again length + 3;
        // Empty below keeps that true for the next call.
        PutWireU16(m_unreliable.GetBuf() + 5, static_cast<unsigned>(m_unreliable.GetSize() - 7));
        m_pChannel->SendUnreliable(m_unreliable.GetBuf(), static_cast<unsigned>(m_unreliable.GetSize()));
        m_unreliable.Empty(0);
        return 1;
    }
    return 1;
    GUARD_END;
}

int cNetGameState::ParseNetSegment(cObjManager* manager, unsigned char* data, int length)
{
    GUARD_BEGIN("cNetGameState::ParseNetSegment");
    int pos = 0;
    while (data && pos < length)
    {
        if (data[pos] != 4)
            return 0;
        // With one 5-byte message in the payload, 8 bytes remain from the type byte, 7 are
        // reported taken, and pos lands on 8.
        int taken = ParseCustomSegment(manager, data + pos + 1, length - pos);
        if (taken < 0)
            return 0;
        pos += 1 + taken;
    }
    return 1;
    GUARD_END;
}

int cNetGameState::ParseCustomSegment(cObjManager*, unsigned char* record, int remaining)
{
    GUARD_BEGIN("cNetGameState::ParseCustomSegment");
    if (!record || remaining < 3)
        return -1;
    int n = static_cast<int>(WireU16(record));
    if (3 + n > remaining)
        return -1;
    // An empty message still asks for a block of its own, since ReadCustomMessage uses null to say
    // that nothing waits.
    unsigned char* block = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(n ? static_cast<size_t>(n) : 1));
    if (n)
        memcpy(block, record + 2, static_cast<size_t>(n));
    m_messages.emplace_back(n, block);
    // The overhead makes empty messages count as well: 131072 of them reach the 4194304-byte
    // limit.
    m_nMessageBytes += n + NET_MESSAGE_OVERHEAD;
    return n + 2;
    GUARD_END;
}

unsigned char* cNetGameState::ReadCustomMessage(int* size)
{
    GUARD_BEGIN("cNetGameState::ReadCustomMessage");
    if (m_messages.empty())
        return nullptr;
    std::pair<int, unsigned char*> message = m_messages.front();
    m_messages.pop_front();
    // Must take off exactly what ParseCustomSegment added, or the total that TakeFrom tests
    // drifts.
    m_nMessageBytes -= message.first + NET_MESSAGE_OVERHEAD;
    if (size)
        *size = message.first;
    return message.second;
    GUARD_END;
}

void cNetGameState::ReleaseBuffer(unsigned char*& block)
{
    GUARD_BEGIN("cNetGameState::ReleaseBuffer");
    if (block)
        cDebugSystem::SafeFree(block);
    block = nullptr;
    GUARD_END;
}

void cNetGameState::EmptyState()
{
    GUARD_BEGIN("cNetGameState::EmptyState");
    m_segments.clear();
    m_bOrdered = true;
    m_cursor = m_segments.end();
    for (auto& message : m_messages)
        cDebugSystem::SafeFree(message.second);
    m_messages.clear();
    m_nMessageBytes = 0;
    GUARD_END;
}

void cNetGameState::DumpNetSegs()
{
    GUARD_BEGIN("cNetGameState::DumpNetSegs");
    FILE* file = fopen("trafic", "ab");
    for (cNetSegment& segment : m_segments)
    {
        printf("NetSeg: size=%d, buf=0x%lx\n", segment.GetSize(),
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(segment.GetData())));
        if (file && segment.GetSize() > 0)
            fwrite(segment.GetData(), 1, static_cast<size_t>(segment.GetSize()), file);
    }
    if (file)
        fclose(file);
    GUARD_END;
}

void cNetGameState::TakeFrom(cLanDataChannel* channel, cObjManager* manager)
{
    GUARD_BEGIN("cNetGameState::TakeFrom");
    if (!channel)
        return;
    for (int reliable = 1; reliable >= 0; --reliable)
    {
        int length = 0;
        while (m_nMessageBytes < NET_MAX_WAITING_BYTES)
        {
            unsigned char* payload = reliable ? channel->Receive(&length) : channel->ReceiveUnreliable(&length);
            if (!payload)
                break;
            // A bad record ends its own payload only, so the result is not needed. The messages
            // are copies, which lets the payload be freed next.
            if (length >= 1)
                ParseNetSegment(manager, payload, length);
            cDebugSystem::SafeFree(payload);
            if (length < 1)
                break;
        }
    }
    GUARD_END;
}
