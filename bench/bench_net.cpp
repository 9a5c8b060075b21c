// The network client and server on 127.0.0.1, serviced in one thread,
// beside ENet (a host and one peer, reliable channel): the round trip of a
// 64-byte reliable message answered at once, and 1000-byte reliable
// messages for 5 s (the UDP driver's send budget is 33554432 bytes a
// second per driver); both again while another socket floods the server
// with 10,000 datagrams a second of tiny segments (2000 one-byte
// information requests, or 1000 acknowledgements). Then 1000
// acknowledgements parsed against a queue of 16,000 reliable segments beside
// the same against a queue of 12 (an acknowledgement storm from a peer the
// server has queued much for: the goal is within 2x). Then the loopback
// driver's message throughput beside memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "entity/obj_entity.h"
#include "net/net_client.h"
#include "net/net_server.h"
#include "net/rdp_channel.h"
#include "net/rdp_driver.h"

namespace
{

// Binds a UDP socket to port 0, so that the system picks an unused port, then closes it so that
// the caller can bind that number itself. Both benchmark pairs take their server port from here,
// which keeps runs from colliding on a fixed number.
int BenchNetFreePort()
{
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t size = sizeof(a);
    // The bind was made with port 0, so the chosen number has to be read back into the address. It
    // arrives in network byte order, hence the ntohs on return.
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(s);
    return ntohs(a.sin_port);
}

// Sends datagrams of tiny segments to a port on 127.0.0.1 at 10,000 a
// second from a socket and thread of its own, for as long as it lives.
class cBenchFlood
{
public:
    explicit cBenchFlood(int port) : m_thread([this, port] { Run(port); }) {}
    ~cBenchFlood()
    {
        // Run looks at the flag once per burst, so the join waits for about a millisecond. The
        // join is required: destroying a std::thread that is still joinable ends the program.
        m_stop = true;
        m_thread.join();
    }
    // Datagrams a second actually sent so far.
    double Rate() const
    {
        // This is the average since construction, not a momentary rate: 50,000 datagrams after 5 s
        // give 10,000.
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        return s > 0 ? m_sent / s : 0;
    }

private:
    void Run(int port)
    {
        int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to;
        memset(&to, 0, sizeof(to));
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(port));
        // Both payloads are 2000 bytes. A request takes one byte, which makes 2000 of them; an
        // acknowledgement takes two, a type and a sequence byte as in BM_Tarvik_Acks1000, which
        // makes 1000.
        std::vector<unsigned char> requests(2000, 10), acks(2000, 3);
        auto next = std::chrono::steady_clock::now();
        while (!m_stop)
        {
            for (int i = 0; i < 10; ++i, ++m_sent)
            {
                // The parity of the running count alternates the two payloads, so a burst of ten
                // holds five of each.
                const std::vector<unsigned char>& b = m_sent % 2 ? acks : requests;
                ::sendto(s, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
            }
            // The deadline moves on from the previous deadline, not from the current time. After a
            // late wake-up the next sleeps return at once until the lost bursts are made up, which
            // holds the average at 10 per millisecond.
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
        ::close(s);
    }
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_sent{0};
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    // Declared last on purpose: members are initialised in declaration order, and the thread
    // starts reading m_stop and m_sent as soon as it is constructed.
    std::thread m_thread;
};

// A server and one client connected over the given driver type.
struct tBenchNetPair
{
    cNetServer server;
    cNetClient client;
    // Stays -1 unless both ends finished connecting. Callers test this alone before they use the
    // pair.
    int id = -1;
    int port = 0;

    explicit tBenchNetPair(int driverType)
    {
        // The driver type is shared static state, so it is set before the server and client are
        // created and put back to 0 at the end of the constructor.
        cObjManager::SetDriverType(driverType);
        cRdpDriver::ResetSendRate();
        port = BenchNetFreePort();
        server.Create(0, port, 4);
        server.CheckNewClients();
        client.Init(0, "127.0.0.1", port);
        bool trying = true;
        // Both ends live in this thread, so neither may wait for the other: each pass moves the
        // client and then the server a little. The loop ends once the server has reported an id
        // and the client has stopped trying, or after 100,000 passes.
        for (int pass = 0; pass < 100000 && (id == -1 || trying); ++pass)
        {
            // A result of 1 from TryConnect means the attempt is still running. Once it is over,
            // the client sends a small message on every 64th pass until the server reports the new
            // client; sending on each pass would pile up messages.
            if (trying)
                trying = client.TryConnect() == 1;
            else if (pass % 64 == 0)
                client.SendCustomSegment(reinterpret_cast<const unsigned char*>("hi"), 2, NET_SEND_RELIABLE);
            client.RxTx();
            server.RxTx();
            if (id == -1)
                id = server.CheckNewClients();
        }
        // The end of the attempt does not prove success, so a client that is not connected turns
        // the pair into a failed one even if the server has handed out an id.
        if (!client.IsConnected())
            id = -1;
        // Removes the "hi" messages sent while connecting. Left in the queue they would be counted
        // as benchmark data, and the exact byte check in BM_Loopback_Messages1000 would fail.
        Drain();
        cObjManager::SetDriverType(0);
    }
    // One service pass over both ends. The client goes first, so what it has queued can reach the
    // server in the same pass, while what the server sends is picked up by the client's next RxTx.
    void Pump()
    {
        client.RxTx();
        server.RxTx();
        server.ReceiveClientMessages();
        client.ReceiveServerMessages(-1);
    }
    // Reads what the server got: the bytes.
    long long ServerReads()
    {
        // Reads until ReadCustomMessage returns null, which marks an empty queue, and releases
        // each buffer after adding its size. An id without client info gives 0 bytes.
        long long bytes = 0;
        cNetClientInfo* info = server.GetClientById(id);
        int size = 0;
        while (info)
        {
            unsigned char* m = info->m_gameState.ReadCustomMessage(&size);
            if (!m)
                break;
            bytes += size;
            cNetGameState::ReleaseBuffer(m);
        }
        return bytes;
    }
    void Drain()
    {
        // A fixed number of passes lets messages still under way arrive before both ends' queues
        // are emptied.
        for (int i = 0; i < 50; ++i)
            Pump();
        ServerReads();
        int size = 0;
        while (unsigned char* m = client.ReadCustomMessage(&size))
            cNetGameState::ReleaseBuffer(m);
    }
};

// Keeps one message outstanding at a time, so an iteration measures latency and not throughput.
// The server's answer is sent from within the same polling loop, since both ends share the thread.
void TarvikRoundTrip(benchmark::State& state, bool flooded)
{
    tBenchNetPair pair(1);
    if (pair.id == -1)
    {
        state.SkipWithError("no connection");
        return;
    }
    // Created after the pair has connected, so the handshake is not flooded. Being declared after
    // the pair, it is also destroyed first, and the flood has stopped before the server goes away.
    std::unique_ptr<cBenchFlood> flood(flooded ? new cBenchFlood(pair.port) : nullptr);
    unsigned char message[64];
    memset(message, 'r', sizeof(message));
    for (auto _ : state)
    {
        pair.client.SendCustomSegment(message, 64, NET_SEND_RELIABLE);
        bool answered = false;
        for (int pass = 0; pass < 1000000 && !answered; ++pass)
        {
            pair.Pump();
            cNetClientInfo* info = pair.server.GetClientById(pair.id);
            int size = 0;
            if (unsigned char* m = info->m_gameState.ReadCustomMessage(&size))
            {
                pair.server.SendMessageToClient(m, size, NET_SEND_RELIABLE, pair.id);
                cNetGameState::ReleaseBuffer(m);
                // Sends the answer now. Pump services the client before the server, so without
                // this call the answer would leave in the second half of the next pass and the
                // client would see it one pass later.
                pair.server.RxTx();
            }
            if (unsigned char* m = pair.client.ReadCustomMessage(&size))
            {
                answered = true;
                cNetGameState::ReleaseBuffer(m);
            }
        }
        if (!answered)
            state.SkipWithError("no answer");
    }
    // The rate reached is reported because the sending thread may fall behind its goal on a busy
    // machine, and the flooded result has to be read with that in mind.
    if (flood)
        state.counters["flood_per_s"] = flood->Rate();
}

void BM_Tarvik_ReliableRoundTrip64(benchmark::State& state)
{
    TarvikRoundTrip(state, false);
}
BENCHMARK(BM_Tarvik_ReliableRoundTrip64)->Unit(benchmark::kMicrosecond);

void BM_Tarvik_ReliableRoundTrip64_Flooded(benchmark::State& state)
{
    TarvikRoundTrip(state, true);
}
BENCHMARK(BM_Tarvik_ReliableRoundTrip64_Flooded)->Unit(benchmark::kMicrosecond);

// An ENet host and one connected peer on 127.0.0.1.
struct tBenchEnetPair
{
    ENetHost* server = nullptr;
    ENetHost* client = nullptr;
    ENetPeer* toServer = nullptr;
    // Set by the server's connect event, so it stays null when a host could not be created or the
    // connection failed. The benchmarks use it as their test for success.
    ENetPeer* toClient = nullptr;
    int port = 0;

    tBenchEnetPair()
    {
        enet_initialize();
        ENetAddress address;
        enet_address_set_host(&address, "127.0.0.1");
        port = BenchNetFreePort();
        address.port = static_cast<enet_uint16>(port);
        server = enet_host_create(&address, 4, 1, 0, 0);
        client = enet_host_create(nullptr, 1, 1, 0, 0);
        if (!server || !client)
            return;
        toServer = enet_host_connect(client, &address, 1, 0);
        ENetEvent event;
        // The two ends finish at different moments: the server reports its peer through an event,
        // while the client's side is read from the peer state. Both have to be done before data is
        // sent.
        for (int pass = 0; pass < 100000 && (!toClient || toServer->state != ENET_PEER_STATE_CONNECTED); ++pass)
        {
            // The events themselves are not needed here; the calls are made because servicing the
            // host moves the handshake forward.
            while (enet_host_service(client, &event, 0) > 0)
            {
            }
            while (enet_host_service(server, &event, 0) > 0)
                if (event.type == ENET_EVENT_TYPE_CONNECT)
                    toClient = event.peer;
        }
    }
    ~tBenchEnetPair()
    {
        if (client)
            enet_host_destroy(client);
        if (server)
            enet_host_destroy(server);
        enet_deinitialize();
    }
    // Services host once; the bytes of the packets received (answered to
    // the sender when echo is set).
    static long long Service(ENetHost* host, bool echo)
    {
        long long bytes = 0;
        ENetEvent event;
        while (enet_host_service(host, &event, 0) > 0)
        {
            if (event.type != ENET_EVENT_TYPE_RECEIVE)
                continue;
            bytes += static_cast<long long>(event.packet->dataLength);
            // The echo is a new packet with its own copy of the data, because the received packet
            // belongs to the receiver and is destroyed right below.
            if (echo)
                enet_peer_send(event.peer, 0,
                               enet_packet_create(event.packet->data, event.packet->dataLength, ENET_PACKET_FLAG_RELIABLE));
            enet_packet_destroy(event.packet);
        }
        // enet_peer_send only queues. The flush puts the echoes on the wire now instead of at this
        // host's next service call.
        if (echo)
            enet_host_flush(host);
        return bytes;
    }
};

void EnetRoundTrip(benchmark::State& state, bool flooded)
{
    tBenchEnetPair pair;
    if (!pair.toClient)
    {
        state.SkipWithError("no ENet connection");
        return;
    }
    std::unique_ptr<cBenchFlood> flood(flooded ? new cBenchFlood(pair.port) : nullptr);
    unsigned char message[64];
    memset(message, 'r', sizeof(message));
    for (auto _ : state)
    {
        enet_peer_send(pair.toServer, 0, enet_packet_create(message, 64, ENET_PACKET_FLAG_RELIABLE));
        // Sends the queued message before polling starts, so the server can find it on the first
        // pass.
        enet_host_flush(pair.client);
        long long got = 0;
        for (int pass = 0; pass < 1000000 && !got; ++pass)
        {
            tBenchEnetPair::Service(pair.server, true);
            got = tBenchEnetPair::Service(pair.client, false);
        }
        if (!got)
            state.SkipWithError("no answer");
    }
    if (flood)
        state.counters["flood_per_s"] = flood->Rate();
}

void BM_Enet_ReliableRoundTrip64(benchmark::State& state)
{
    EnetRoundTrip(state, false);
}
BENCHMARK(BM_Enet_ReliableRoundTrip64)->Unit(benchmark::kMicrosecond);

void BM_Enet_ReliableRoundTrip64_Flooded(benchmark::State& state)
{
    EnetRoundTrip(state, true);
}
BENCHMARK(BM_Enet_ReliableRoundTrip64_Flooded)->Unit(benchmark::kMicrosecond);

const double kBenchNetSeconds = 5.0;

// Runs step (which answers the bytes it saw arrive) for 5 s; the rate and
// its share of the UDP driver's send budget become counters.
template <typename tStep>
void BenchNetFor5Seconds(benchmark::State& state, tStep step)
{
    // The sum runs over all iterations, whereas of_budget divides by a single 5 s period. The two
    // agree because the throughput benchmarks are registered with Iterations(1); keep that when
    // adding another.
    long long bytes = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        double elapsed = 0;
        while (elapsed < kBenchNetSeconds)
        {
            bytes += step();
            // The clock is read after a step, so a run overshoots 5 s by at most one step. The
            // real duration is handed to SetIterationTime, which needs UseManualTime at
            // registration.
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        state.SetIterationTime(elapsed);
    }
    state.counters["bytes_per_s"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate);
    // For example, 167,772,160 bytes in 5 s are 33,554,432 a second and give 1.0.
    state.counters["of_budget"] = static_cast<double>(bytes) / kBenchNetSeconds / 33554432.0;
}

void TarvikThroughput(benchmark::State& state, bool flooded)
{
    tBenchNetPair pair(1);
    if (pair.id == -1)
    {
        state.SkipWithError("no connection");
        return;
    }
    std::unique_ptr<cBenchFlood> flood(flooded ? new cBenchFlood(pair.port) : nullptr);
    std::vector<unsigned char> message(1000, 't');
    // Latched when a send is refused. The remaining time then runs without new messages, and the
    // error is reported after the loop.
    bool lost = false;
    BenchNetFor5Seconds(state, [&] {
        // Keep the queue ahead of what 12 segments in flight can take.
        while (!lost && pair.client.m_gameState.Size() < 48)
            lost = !pair.client.SendCustomSegment(message.data(), 1000, NET_SEND_RELIABLE);
        pair.Pump();
        // Bytes count when the server reads them, not when they are queued, so data still in
        // flight at the end is left out.
        return pair.ServerReads();
    });
    if (lost)
    {
        fprintf(stderr, "client state %d\n", static_cast<cRdpDataChannel*>(pair.client.m_pChannel)->m_nState);
        state.SkipWithError("connection lost");
    }
    if (flood)
        state.counters["flood_per_s"] = flood->Rate();
}

void BM_Tarvik_ReliableThroughput1000(benchmark::State& state)
{
    TarvikThroughput(state, false);
}
BENCHMARK(BM_Tarvik_ReliableThroughput1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_Tarvik_ReliableThroughput1000_Flooded(benchmark::State& state)
{
    TarvikThroughput(state, true);
}
BENCHMARK(BM_Tarvik_ReliableThroughput1000_Flooded)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void EnetThroughput(benchmark::State& state, bool flooded)
{
    tBenchEnetPair pair;
    if (!pair.toClient)
    {
        state.SkipWithError("no ENet connection");
        return;
    }
    std::unique_ptr<cBenchFlood> flood(flooded ? new cBenchFlood(pair.port) : nullptr);
    std::vector<unsigned char> message(1000, 't');
    BenchNetFor5Seconds(state, [&] {
        // As many queued as the peer's reliable window lets through.
        while (enet_list_size(&pair.toServer->outgoingCommands) < 48)
            enet_peer_send(pair.toServer, 0, enet_packet_create(message.data(), 1000, ENET_PACKET_FLAG_RELIABLE));
        // Servicing the client sends what was queued and takes in acknowledgements, which frees
        // room in the window. Its byte count is ignored because no data flows that way.
        tBenchEnetPair::Service(pair.client, false);
        return tBenchEnetPair::Service(pair.server, false);
    });
    if (flood)
        state.counters["flood_per_s"] = flood->Rate();
}

void BM_Enet_ReliableThroughput1000(benchmark::State& state)
{
    EnetThroughput(state, false);
}
BENCHMARK(BM_Enet_ReliableThroughput1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_Enet_ReliableThroughput1000_Flooded(benchmark::State& state)
{
    EnetThroughput(state, true);
}
BENCHMARK(BM_Enet_ReliableThroughput1000_Flooded)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A server-side channel with queued reliable segments, 12 of them in
// flight, and 1000 SEG_ACK segments that acknowledge none of them parsed
// each pass, as a storm from the peer would be.
void BM_Tarvik_Acks1000(benchmark::State& state)
{
    const int queued = static_cast<int>(state.range(0));
    cRdpDriver driver(33554432);
    cRdpDataChannel* channel = snew<cRdpDataChannel>(0, &driver);
    // The channel is placed among the connected ones by hand and given its state and sequence
    // numbers directly, so no handshake or second endpoint is needed.
    driver.m_pending.clear();
    driver.m_connected.push_back(channel);
    channel->m_nState = RDP_CONNECTED;
    channel->m_nNextSeq = 2;
    channel->m_nClaimed = 1;
    // The same address is passed to ParseSegment below as the sender of the acknowledgements.
    channel->m_remote.sin_family = AF_INET;
    channel->m_remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    channel->m_remote.sin_port = htons(40000);
    cNetGameState segments;
    channel->SetSegList(&segments);
    for (int i = 0; i < queued; ++i)
        segments.SendCustomSegment(reinterpret_cast<const unsigned char*>("position"), 8, NET_SEND_RELIABLE);
    // Sequence numbers 2 to 13 in flight; the storm's low bytes are 100 to 199.
    cSegmentList::iterator it = segments.Begin();
    // Stops at the in-flight limit or at the end of the list. With 16,000 segments 12 are in
    // flight and 15,988 wait; with 12 none wait. The difference between the two runs is therefore
    // the cost of the waiting ones.
    for (int i = 0; i < RDP_MAX_IN_FLIGHT && it; ++i, it = segments.Next())
        channel->SentFirst(segments.Get());
    unsigned char ack[2] = {SEG_ACK, 0};
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i)
        {
            // Cycles through 100 to 199: i = 0 gives 100 and i = 250 gives 150. None matches a
            // number in flight, so the queue keeps its length and every iteration does the same
            // work.
            ack[1] = static_cast<unsigned char>(100 + i % 100);
            benchmark::DoNotOptimize(driver.ParseSegment(channel->m_remote, ack, 2));
        }
    if (segments.Size() != queued)
        state.SkipWithError("a segment was acknowledged");
    state.SetItemsProcessed(1000LL * static_cast<long long>(state.iterations()));
    // The list is a local object, so it is detached before the channel is deleted.
    channel->SetSegList(nullptr);
    sdelete(channel);
}
BENCHMARK(BM_Tarvik_Acks1000)->Arg(16000)->Arg(12)->Unit(benchmark::kMicrosecond);

// 64 reliable messages of 1000 bytes from the client to the server over
// the loopback driver, each pass.
void BM_Loopback_Messages1000(benchmark::State& state)
{
    tBenchNetPair pair(0);
    if (pair.id == -1)
    {
        state.SkipWithError("no loopback connection");
        return;
    }
    std::vector<unsigned char> message(1000, 'l');
    long long bytes = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 64; ++i)
            pair.client.SendCustomSegment(message.data(), 1000, NET_SEND_RELIABLE);
        pair.client.RxTx();
        pair.server.RxTx();
        pair.server.ReceiveClientMessages();
        bytes += pair.ServerReads();
    }
    // Each iteration must deliver exactly 64,000 bytes in its single service pass, so three
    // iterations expect 192,000. Anything else makes the result invalid.
    if (bytes != 64000LL * static_cast<long long>(state.iterations()))
        state.SkipWithError(("messages lost: " + std::to_string(bytes) + " of " + std::to_string(64000LL * static_cast<long long>(state.iterations()))).c_str());
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_Loopback_Messages1000);

void BM_Memcpy_Messages1000(benchmark::State& state)
{
    std::vector<unsigned char> message(1000, 'l'), target(64000);
    for (auto _ : state)
    {
        for (int i = 0; i < 64; ++i)
            memcpy(target.data() + i * 1000, message.data(), 1000);
        // Together with the memory clobber this keeps the compiler from dropping copies whose
        // result is never read.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(64000LL * static_cast<long long>(state.iterations()));
}
BENCHMARK(BM_Memcpy_Messages1000);

}   // namespace

BENCHMARK_MAIN();
