// The loopback: its byte buffer, the in-process handshake and carry, and
// the parser of received buffers against crafted and mutated input.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "byte_mutator.h"
#include "core/memory.h"
#include "log_fixture.h"
#include "net/local_driver.h"
#include "net/net_game_state.h"

namespace {

using cLoopbackTest = cLogTest;

TEST(cDataBufferTest, ReadsStopAtTheWrittenSizeAndSeeksStayInside)
{
    // A step of 0 is not kept: the buffer falls back to 1024, and the first write of 6 bytes then
    // allocates that whole step.
    cDataBuffer b(0);
    EXPECT_EQ(1024, b.m_nStep);
    // Starts nonzero so that the 0 checked below proves that a failed read writes the count
    // itself.
    int got = 7;
    EXPECT_EQ(nullptr, b.Read(4, &got)) << "no block";
    EXPECT_EQ(0, got);
    ASSERT_EQ(1, b.Write("abcdef", 6));
    EXPECT_EQ(1024, b.GetCapacity());
    EXPECT_EQ(6, b.GetPos());
    EXPECT_EQ(nullptr, b.Read(1, &got)) << "at the end";
    // Write and Read share one position. The write left it at 6, so nothing can be read until it
    // is moved back.
    EXPECT_EQ(0, b.Seek(0, 0));
    const unsigned char* p = b.Read(100, &got);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(6, got) << "never more than was written";
    EXPECT_EQ(0, memcmp(p, "abcdef", 6));
    EXPECT_EQ(nullptr, b.Read(0, &got));

    struct
    {
        // Origin 0 counts from the start, 1 from the current position and 2 from the end. The rows
        // run in sequence on one buffer: {3, 1, 5} holds only because the row before it left the
        // position at 2. Landing on the end (6) is allowed, one past it (7) is not, and an origin
        // of 3 is refused.
        int offset, origin, result;
    } seeks[] = {{2, 0, 2}, {3, 1, 5}, {-6, 2, 0}, {0, 2, 6}, {7, 0, -1}, {-1, 0, -1}, {1, 2, -1}, {0, 3, -1}};
    int position = 0;
    for (auto& s : seeks)
    {
        int r = b.Seek(s.offset, s.origin);
        EXPECT_EQ(s.result, r) << s.offset << "," << s.origin;
        // Only an accepted seek changes the expected position, so the four refused ones at the end
        // must all leave the buffer at 6.
        if (r >= 0)
            position = r;
        EXPECT_EQ(position, b.GetPos()) << "a refused seek does not move";
    }
    // Overwriting inside keeps the size, writing past it raises it.
    b.Seek(4, 0);
    // Three bytes from position 4 end at 7, one past the old size of 6, so the size becomes 7.
    b.Write("XYZ", 3);
    EXPECT_EQ(7, b.GetSize());
    b.Rewind();
    EXPECT_EQ(0, b.GetSize());
    EXPECT_EQ(1024, b.GetCapacity()) << "the block is kept";
    b.Close();
    EXPECT_EQ(nullptr, b.GetBuf());
    EXPECT_EQ(1, b.Write("q", 1)) << "a closed buffer grows again";
}

TEST(cDataBufferTest, AFailedGrowthLeavesTheBufferAsItWas)
{
    cDataBuffer b(16);
    // The first write fits one step of 16. The second would need 10 + 16 = 26 bytes, over this
    // limit of 20.
    b.m_nMaxSize = 20;
    ASSERT_EQ(1, b.Write("0123456789", 10));
    // Kept to show that the refused write neither moved nor replaced the block, so pointers into
    // it stay valid.
    const unsigned char* block = b.GetBuf();
    EXPECT_EQ(0, b.Write("0123456789abcdef", 16)) << "past the maximum size";
    EXPECT_EQ(10, b.GetSize());
    EXPECT_EQ(10, b.GetPos());
    EXPECT_EQ(16, b.GetCapacity());
    EXPECT_EQ(block, b.GetBuf());
    EXPECT_EQ(0, memcmp(b.GetBuf(), "0123456789", 10));
    b.m_nMaxSize = -1;
    // Adding 4 here would pass INT_MAX by 2. Signed overflow is undefined in C++, so the bound has
    // to be checked without forming that sum.
    b.m_nPos = INT_MAX - 2;   // a position whose sum with n leaves the int range
    EXPECT_EQ(0, b.Write("abcd", 4));
    EXPECT_EQ(10, b.GetSize());
    EXPECT_EQ(0, b.GrowStream(-1));
}

TEST(cDataBufferTest, AnAdoptedBlockIsCopiedBeforeItIsWritten)
{
    char outside[8] = "abcdefg";
    cDataBuffer b(4);
    b.Write("zz", 2);
    // The buffer borrows these 7 bytes without owning them, so the array has to outlive its use
    // here. The reads below return a pointer into the array itself.
    b.SetBuf(outside, 7);
    EXPECT_EQ(0, b.m_nOwns);
    int got = 0;
    EXPECT_EQ(reinterpret_cast<unsigned char*>(outside), b.Read(3, &got));
    // The read of 3 moved the position to 3, so XY replaces "de" and the result is "abcXYfg". This
    // first write is what makes the buffer take its own copy and become the owner.
    ASSERT_EQ(1, b.Write("XY", 2));
    EXPECT_STREQ("abcdefg", outside) << "the caller's block is not written";
    EXPECT_EQ(1, b.m_nOwns);
    EXPECT_EQ(0, memcmp(b.GetBuf(), "abcXYfg", 7));
}

// A server and a client loopback driver connected in process.
struct tLoopPair
{
    cLocalDriver server{33554432};
    cLocalDriver client{33554432};
    cLanDataChannel* serverSide = nullptr;
    cLanDataChannel* clientSide = nullptr;
    cNetGameState serverState, clientState;

    // The order matters: the client's request must be pending before Listen, which answers it and
    // yields the server's channel, and only a later poll gives the client its own. Returns 0 when
    // either side got no channel.
    int Connect()
    {
        if (!client.StartConnect("127.0.0.1", 27000))
            return 0;
        // A return of 1 means both "still waiting" and "connected". Only the channel pointer tells
        // them apart.
        EXPECT_EQ(1, client.UpdateConnectStatus(&clientSide));
        EXPECT_EQ(nullptr, clientSide) << "not before the server listens";
        serverSide = server.Listen(27000, 4);
        EXPECT_EQ(nullptr, server.Listen(27000, 4)) << "one server-side channel per request";
        EXPECT_EQ(1, client.UpdateConnectStatus(&clientSide));
        if (!serverSide || !clientSide)
            return 0;
        // From here on, what is queued in a state is sent by its channel's driver during RxTx.
        serverSide->SetSegList(&serverState);
        clientSide->SetSegList(&clientState);
        return 1;
    }
};

// Drains the reliable queue before the unreliable one, so segments are parsed in that order
// whichever was sent first. Received segments and finished messages both belong to the caller, but
// each kind has its own release call.
std::vector<std::string> LoopbackMessages(cLanDataChannel* channel, cNetGameState& state)
{
    int length = 0;
    while (unsigned char* p = channel->Receive(&length))
    {
        EXPECT_EQ(1, state.ParseNetSegment(nullptr, p, length));
        cDebugSystem::SafeFree(p);
    }
    while (unsigned char* p = channel->ReceiveUnreliable(&length))
    {
        EXPECT_EQ(1, state.ParseNetSegment(nullptr, p, length));
        cDebugSystem::SafeFree(p);
    }
    std::vector<std::string> out;
    int size = 0;
    while (unsigned char* m = state.ReadCustomMessage(&size))
    {
        // Copied by length, before the release, since a message may hold zero bytes.
        out.emplace_back(reinterpret_cast<char*>(m), static_cast<size_t>(size));
        cNetGameState::ReleaseBuffer(m);
    }
    return out;
}

TEST_F(cLoopbackTest, HandshakeCarryAndSequenceNumbers)
{
    tLoopPair pair;
    ASSERT_EQ(1, pair.Connect());
    tLoopbackState s = GetLoopbackState();
    EXPECT_EQ(pair.serverSide, s.server);
    EXPECT_EQ(pair.clientSide, s.client);
    // The handshake used up the request, so a later Listen has nothing to answer.
    EXPECT_EQ(0, s.requested);
    EXPECT_EQ(0, pair.clientSide->IsDisconnected());
    EXPECT_EQ(1, pair.serverSide->IsLocalConnection());
    tRemoteInfo info;
    pair.clientSide->GetRemoteInfo(&info);
    EXPECT_STREQ("127.0.0.1", info.szHostName);
    EXPECT_EQ(65535u, info.nAddr);

    // The first reliable segment carries sequence number 0.
    unsigned seq = 99;
    // Sent straight through the channel, past the state, to see the number assigned. It holds no
    // message, so the server later reads just the two strings.
    cNetSegment probe;
    ASSERT_EQ(1, pair.clientSide->SendReliable(&probe, &seq));
    EXPECT_EQ(0u, seq);
    ASSERT_EQ(1, pair.clientState.SendCustomSegment(reinterpret_cast<const unsigned char*>("one"), 3, 2));
    ASSERT_EQ(1, pair.clientState.SendCustomSegment(reinterpret_cast<const unsigned char*>("two!"), 4, 1));
    ASSERT_EQ(1, pair.serverState.SendCustomSegment(reinterpret_cast<const unsigned char*>("back"), 4, 2));
    EXPECT_EQ(1, pair.clientState.Size());
    pair.client.RxTx();
    EXPECT_EQ(0, pair.clientState.Size()) << "written once and removed at once";
    // This pass first takes in what the client wrote and only then writes "back", which therefore
    // waits for another carry.
    pair.server.RxTx();
    EXPECT_EQ((std::vector<std::string>{"one", "two!"}), LoopbackMessages(pair.serverSide, pair.serverState));
    EXPECT_TRUE(LoopbackMessages(pair.clientSide, pair.clientState).empty()) << "the server's went out after the carry";
    // Two passes of one side carry both directions.
    pair.client.RxTx();
    pair.client.RxTx();
    EXPECT_EQ(std::vector<std::string>{"back"}, LoopbackMessages(pair.clientSide, pair.clientState));

    // A client that closes leaves the server's side connected.
    EXPECT_EQ(1, pair.clientSide->Close());
    EXPECT_EQ(1, pair.clientSide->IsDisconnected());
    EXPECT_EQ(0, pair.serverSide->IsDisconnected());
    // Once its channel is closed, a state refuses new messages rather than queueing them.
    EXPECT_EQ(0, pair.clientState.SendCustomSegment(reinterpret_cast<const unsigned char*>("x"), 1, 2));
}

TEST_F(cLoopbackTest, RefusedHostsUnansweredRequestsAndDriverTeardown)
{
    {
        cLocalDriver client(1);
        EXPECT_EQ(0, client.StartConnect("127.0.0.2", 1));
        // Refused although the name usually means this same machine: callers have to pass the
        // dotted address.
        EXPECT_EQ(0, client.StartConnect("localhost", 1));
        EXPECT_EQ(1, client.StartConnect("127.0.0.1", 1));
        // A deliberately wrong, non-null value that is never dereferenced. It shows that the
        // failing call sets the pointer to null.
        cLanDataChannel* out = reinterpret_cast<cLanDataChannel*>(&client);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(1, client.UpdateConnectStatus(&out));
        // The ten polls above each answer 1, and this eleventh one gives up.
        EXPECT_EQ(0, client.UpdateConnectStatus(&out)) << "ten tries without a server";
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(nullptr, client.Connect("127.0.0.1", 1));
    }
    {
        // A server driver that never listened leaves the client's channel
        // alone; each driver takes only the channel it made.
        tLoopPair pair;
        ASSERT_EQ(1, pair.Connect());
        // Destroyed while the pair is still connected, so a teardown that cleared the shared
        // loopback state without checking ownership would show up below.
        cLocalDriver* idle = new cLocalDriver(1);
        delete idle;
        EXPECT_EQ(pair.clientSide, GetLoopbackState().client);
        EXPECT_EQ(pair.serverSide, GetLoopbackState().server);
    }
    // The pair went out of scope above. Its drivers must have cleared both entries, or the next
    // connection in this process would find dangling channels.
    tLoopbackState s = GetLoopbackState();
    EXPECT_EQ(nullptr, s.client);
    EXPECT_EQ(nullptr, s.server);
}

TEST_F(cLoopbackTest, UnreliableSegmentsAreCheckedBeforeTheyAreQueued)
{
    tLoopPair pair;
    ASSERT_EQ(1, pair.Connect());
    // A head alone: one type byte, four sequence bytes and a two-byte length of 0. Without a
    // payload it is refused.
    unsigned char bare[7] = {9, 1, 2, 3, 4, 0, 0};
    EXPECT_EQ(0, pair.clientSide->SendUnreliable(bare, 7));
    // The length field says 4, so the segment should have 7 + 4 = 11 bytes, but 10 are passed.
    // Setting it to 3 below makes 7 + 3 = 10 match.
    unsigned char seg[10] = {9, 1, 2, 3, 4, 4, 0, 4, 0, 0};
    EXPECT_EQ(0, pair.clientSide->SendUnreliable(seg, 10));
    EXPECT_NE(std::string::npos, LogText().find("SendUnreliable: Invalid segment size 10 (should be 11)"));
    seg[5] = 3;
    ASSERT_EQ(1, pair.clientSide->SendUnreliable(seg, 10));
    // The call writes into the caller's own buffer, so that buffer must be writable.
    EXPECT_EQ(0, seg[1] | seg[2] | seg[3] | seg[4]) << "the sequence field is cleared";
}

// Runs bytes through the server side's parser.
void LoopbackParse(cLocalDataChannel* channel, const std::string& bytes)
{
    cDataBuffer in(64);
    in.Write(bytes.data(), static_cast<int>(bytes.size()));
    // Write left the position at the end, so the parser has to start from the beginning by itself.
    channel->ParseBuffer(in, "SERVER");
}

TEST_F(cLoopbackTest, ParserTableOfCraftedBuffers)
{
    tLoopPair pair;
    ASSERT_EQ(1, pair.Connect());
    cLocalDataChannel* c = static_cast<cLocalDataChannel*>(pair.serverSide);
    struct
    {
        // Built with explicit lengths because the bytes include zeros. The second case is 8 bytes
        // of type 9 plus a 7-byte type 4 head with length 0, which still counts as one queued
        // segment. In the fifth, the unknown byte 200 is logged and skipped, and the segment
        // behind it is still queued.
        std::string bytes;
        int reliable, unreliable;
        const char* log;
    } cases[] = {
        {std::string("\x04\x07\0\0\0\x02\0ab", 9), 1, 0, nullptr},
        {std::string("\x09\0\0\0\0\x01\0z\x04\x01\0\0\0\0\0", 15), 1, 1, nullptr},
        {std::string("\x04\x07\0\0\0\x05\0ab", 9), 0, 0, nullptr},   // runs past its buffer
        {std::string("\x04\x07\0\0", 4), 0, 0, nullptr},               // a cut head
        {std::string("\xC8\x04\x00\0\0\0\0\0", 8), 1, 0, "Receiver: Invalid packet type 200"},
        {std::string("\x01", 1), 0, 0, "SegmentParser: got SEG_SYN (SERVER)"},
        {std::string("\x05\x0b", 2), 0, 0, "SegmentParser: got SEG_SERVERINFO (SERVER)"},
        {std::string("\x03", 1), 0, 0, "SegmentParser: got SEG_ACK (SERVER)"},
        {std::string("\x00", 1), 0, 0, "Receiver: Invalid packet type 0"},
    };
    for (auto& k : cases)
    {
        // Remembers where the log stands so that a line from an earlier case can not satisfy this
        // one.
        size_t from = LogSize();
        LoopbackParse(c, k.bytes);
        EXPECT_EQ(k.reliable, c->ReliableQueued()) << k.bytes.size();
        EXPECT_EQ(k.unreliable, c->UnreliableQueued()) << k.bytes.size();
        if (k.log)
        {
            EXPECT_NE(std::string::npos, LogTextFrom(from).find(k.log)) << k.log;
        }
        int length = 0;
        // All cases share one channel, so both queues are emptied to let the next counts start
        // from zero.
        while (unsigned char* p = c->Receive(&length))
            cDebugSystem::SafeFree(p);
        while (unsigned char* p = c->ReceiveUnreliable(&length))
            cDebugSystem::SafeFree(p);
    }
}

TEST_F(cLoopbackTest, MutatedBuffersNeverReadPastTheirEnd)
{
    tLoopPair pair;
    ASSERT_EQ(1, pair.Connect());
    cLocalDataChannel* c = static_cast<cLocalDataChannel*>(pair.serverSide);
    // Two whole segments, a reliable one with 5 payload bytes and an unreliable one with 3: 7 + 5
    // + 7 + 3 = 22 bytes.
    std::string seed("\x04\x00\0\0\0\x05\0\x04\x02\0hi\x09\x03\0\0\0\x03\0\x04\0\0", 22);
    // The fixed seed makes a failing round repeatable.
    cByteMutator mutator(112u);
    for (int i = 0; i < 2000; ++i)
    {
        std::string m = mutator.Mutate(seed, {0, 1, 0xFFFF, 0x7FFF}, {0, 0xFFFFFFFF});
        // Parsed from an exact-size copy so that a read past it is caught.
        std::vector<char> exact(m.begin(), m.end());
        cDataBuffer in(1);
        // Borrowed, not written in: Write would copy the bytes into a block rounded up to the
        // step, where a short overrun could go unnoticed.
        in.SetBuf(exact.data(), static_cast<int>(exact.size()));
        c->ParseBuffer(in, "CLIENT");
        int length = 0;
        while (unsigned char* p = c->Receive(&length))
        {
            // A queued segment can not be longer than the buffer it was cut from, whatever its
            // length field claims.
            EXPECT_LE(length, static_cast<int>(m.size()));
            cDebugSystem::SafeFree(p);
        }
        while (unsigned char* p = c->ReceiveUnreliable(&length))
            cDebugSystem::SafeFree(p);
    }
}

}   // namespace
