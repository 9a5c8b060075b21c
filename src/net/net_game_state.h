#pragma once
// A connection's game state: its queue of outgoing reliable segments (the
// channel's segment list) and the custom messages received. A custom
// message is an opaque byte string of up to 32768 bytes; on the wire each
// travels as one record {4, u16 n, bytes} inside a data segment.
#include <list>
#include <utility>

#include "io/mem_buffer.h"
#include "net/lan_driver.h"

class cObjManager;

enum
{
    NET_MAX_CUSTOM_MESSAGE = 32768,
    NET_SEND_UNRELIABLE = 1,
    NET_SEND_RELIABLE = 2,
    // Received messages wait for the host up to this many bytes (each
    // counted with NET_MESSAGE_OVERHEAD more); past it TakeFrom leaves the
    // payloads in the channel, whose own limit then ends a peer that keeps
    // sending.
    NET_MAX_WAITING_BYTES = 4 << 20,
    NET_MESSAGE_OVERHEAD = 32,
};

// One queued reliable segment: its wire bytes in a buffer.
class cNetSegment : public cDataSegment
{
public:
    int GetSize() override { return m_buf.GetSize(); }
    unsigned char* GetData() override { return m_buf.GetBuf(); }
    // Appends the 7-byte head {4, u32 sequence, u16 0}: 1, or 0.
    int SegmentInit(unsigned sequence);
    // Sequence order of two segments that both hold at least 8 bytes.
    bool operator<(const cNetSegment& other) const;

    cMemBuffer m_buf;
};

class cNetGameState : public cSegmentList
{
public:
    cNetGameState();
    ~cNetGameState() override;

    // Sorts the queue by sequence number (when a segment was queued out of
    // order: the channel stamps them in ascending order, so a long queue is
    // not sorted again on every walk) and puts the cursor on the first
    // segment; null for an empty queue.
    iterator Begin() override;
    iterator End() override { return nullptr; }
    cDataSegment* Get() override;
    iterator Next() override;
    // A closed connection keeps its queued segments.
    void Clear() override {}
    int Size() override { return static_cast<int>(m_segments.size()); }
    iterator Acknowleadge() override;

    // Mode 2 queues a reliable segment stamped by the channel (0 when the
    // channel refuses), mode 1 sends one unreliable segment at once, other
    // modes send nothing (1). 0 without a channel, for a negative length or
    // one above 32768 (logged).
    int SendCustomSegment(const unsigned char* data, int length, int mode);
    // Takes every record of one received payload: 1, or 0 at the first bad
    // record (the records before it stay taken).
    int ParseNetSegment(cObjManager* manager, unsigned char* data, int length);
    // record points after the type byte, remaining counts from the type
    // byte: n + 2, or -1 when the head or the n bytes do not fit.
    int ParseCustomSegment(cObjManager* manager, unsigned char* record, int remaining);
    // The oldest message (the caller owns it; free with ReleaseBuffer) and
    // its size, or null with the size untouched.
    unsigned char* ReadCustomMessage(int* size);
    static void ReleaseBuffer(unsigned char*& block);
    int SendUnreliableMessages(cLanDataChannel*) { return 0; }
    // Drops every queued segment and waiting message.
    void EmptyState();
    // Prints each queued segment and appends its bytes to "trafic".
    void DumpNetSegs();
    int MessageCount() const { return static_cast<int>(m_messages.size()); }

    // The receive side of the client and server: every reliable payload
    // the channel holds, then every unreliable one, parsed into this state
    // and freed; each queue stops at the first null payload or one shorter
    // than a byte, and both once the waiting messages reach
    // NET_MAX_WAITING_BYTES.
    void TakeFrom(cLanDataChannel* channel, cObjManager* manager);

private:
    std::list<cNetSegment>::iterator m_cursor;
    cMemBuffer m_unreliable;
    std::list<cNetSegment> m_segments;
    std::list<std::pair<int, unsigned char*>> m_messages;
    // The waiting messages' bytes, each with NET_MESSAGE_OVERHEAD.
    long long m_nMessageBytes = 0;
    // Whether the segments are in ascending sequence order.
    bool m_bOrdered = true;
};
