// The connecting side of the UDP driver, fed by a raw socket on 127.0.0.1
// that plays the server. The first byte chooses the road: even, a driver
// connects (StartConnect, UpdateConnectStatus) and each datagram of the
// input is its answer, then its channel's traffic once a handshake answer
// made one; odd, a driver searches (RequestServerList) and the datagrams
// are the server-information records it reads. The rest of the input is
// datagrams, each a u16 length (little-endian) and its bytes, at most 32.
// Properties: at most one channel, bound to the server's address; no more
// server records than the driver keeps, each with a terminated host name
// and a payload no longer than the datagram that carried it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "fuzz_support.h"
#include "net/lan_driver.h"
#include "net/net_game_state.h"
#include "net/rdp_channel.h"
#include "net/rdp_driver.h"

namespace {

// The raw socket that plays the server.
struct tPeer
{
    int socket = -1;
    sockaddr_in self{};
    sockaddr_in driver{};
    int known = 0;   // the driver's address is known

    tPeer()
    {
        socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        self.sin_family = AF_INET;
        self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket, reinterpret_cast<sockaddr*>(&self), sizeof(self));
        socklen_t size = sizeof(self);
        getsockname(socket, reinterpret_cast<sockaddr*>(&self), &size);
    }
    int Port() const { return ntohs(self.sin_port); }
    // Reads what the driver sent, learning its address.
    void Drain()
    {
        unsigned char buf[2048];
        for (;;)
        {
            sockaddr_in from{};
            socklen_t size = sizeof(from);
            if (::recvfrom(socket, buf, sizeof(buf), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &size) < 0)
                return;
            driver = from;
            known = 1;
        }
    }
    void Send(const std::string& bytes)
    {
        if (known)
            ::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&driver), sizeof(driver));
    }
};

tPeer& Peer()
{
    static tPeer* peer = [] {
        // The search socket takes any free port: the peer answers where the
        // request came from.
        cRdpDriver::s_nSearchPort = 0;
        return new tPeer;
    }();
    return *peer;
}

std::vector<std::string> Datagrams(const uint8_t* data, size_t size)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at + 2 <= size && out.size() < 32)
    {
        size_t n = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        if (n > size - at)
            n = size - at;
        out.emplace_back(reinterpret_cast<const char*>(data + at), n);
        at += n;
    }
    return out;
}

std::string Framed(char mode, const std::vector<std::string>& datagrams)
{
    std::string out(1, mode);
    for (const std::string& d : datagrams)
    {
        out.push_back(char(d.size() & 0xFF));
        out.push_back(char(d.size() >> 8));
        out += d;
    }
    return out;
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

void Connecting(tPeer& peer, const std::vector<std::string>& datagrams)
{
    cRdpDriver client(33554432);
    if (!client.StartConnect("127.0.0.1", peer.Port()))
        FuzzFail("no connecting socket");
    cLanDataChannel* channel = nullptr;
    client.UpdateConnectStatus(&channel);   // the SEG_SYN
    peer.Drain();
    cNetGameState state;
    int open = 1;
    for (const std::string& d : datagrams)
    {
        peer.Send(d);
        if (!channel && open)
        {
            open = client.UpdateConnectStatus(&channel);
            if (channel)
                channel->SetSegList(&state);
        }
        else if (channel)
            client.RxTx();
        peer.Drain();
    }
    if (client.m_connected.size() > 1)
        FuzzFail("more than one channel");
    if (channel)
    {
        const cRdpDataChannel* rdp = static_cast<const cRdpDataChannel*>(channel);
        if (rdp->m_remote.sin_addr.s_addr != peer.self.sin_addr.s_addr || rdp->m_remote.sin_port != peer.self.sin_port)
            FuzzFail("a channel bound to another address than the server's");
        int length = 0;
        while (unsigned char* p = channel->Receive(&length))
            cDebugSystem::SafeFree(p);
        while (unsigned char* p = channel->ReceiveUnreliable(&length))
            cDebugSystem::SafeFree(p);
        channel->Close();
        peer.Drain();
        sdelete(channel);   // a channel handed out is the game's to delete
    }
}

void Searching(tPeer& peer, const std::vector<std::string>& datagrams)
{
    cRdpDriver searcher(10240);
    if (!searcher.RequestServerList(peer.Port(), "127.0.0.1"))
        return;   // the search port is taken for now
    peer.Drain();
    size_t longest = 0;
    for (const std::string& d : datagrams)
    {
        peer.Send(d);
        longest = d.size() > longest ? d.size() : longest;
        searcher.RxTx();
        peer.Drain();
    }
    tServerInfo info;
    memset(&info, 0, sizeof(info));
    int records = 0;
    while (searcher.GetServerInfo(&info))
    {
        if (++records > RDP_MAX_SERVER_RECORDS)
            FuzzFail("more server records than the driver keeps");
        if (!memchr(info.szHostName, 0, sizeof(info.szHostName)))
            FuzzFail("a host name without its end");
        if (info.nSize < 0 || size_t(info.nSize) > longest || (info.nSize > 0 && !info.pData))
            FuzzFail("a record payload longer than its datagram");
        ClearServerInfo(info);
    }
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    const std::string synAck = Bytes({SEG_SYN_ACK, 1, 1, 0, 0, 0, 0, 2, 0, 0});
    const std::string refused = Bytes({SEG_SYN_ACK, 0, 1, 0, 0, 0, 0, 2, 0, 0});
    const std::string data = Bytes({SEG_DATA, 2, 0, 0, 0, 3, 0, 4, 2, 0, 'h', 'i'});
    const std::string unreliable = Bytes({SEG_DATA_UNRELIABLE, 0, 0, 0, 0, 5, 0, 4, 2, 0, 'h', 'i'});
    const std::string keepAlive = Bytes({SEG_NUL, 7, 0, 0, 0});
    const std::string ack = Bytes({SEG_ACK, 2});
    const std::string reset = Bytes({SEG_RST});
    return {
        Framed(0, {synAck}),
        Framed(0, {refused}),
        Framed(0, {Bytes({SEG_DATA}), synAck, data, unreliable, keepAlive, ack, data + data}),
        Framed(0, {synAck, reset}),
        Framed(1, {Bytes({SEG_SERVERINFO, 2, 0, 'a', 'b'})}),
        Framed(1, {Bytes({SEG_SERVERINFO, 0, 0}), Bytes({SEG_SERVERINFO, 3, 0, 'x', 'y', 'z', SEG_SERVERINFO, 1, 0, 'q'})}),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 70000)
        return 0;
    tPeer& peer = Peer();
    peer.known = 0;
    peer.Drain();
    const std::vector<std::string> datagrams = Datagrams(data + 1, size - 1);
    if (data[0] & 1)
        Searching(peer, datagrams);
    else
        Connecting(peer, datagrams);
    peer.Drain();
    FuzzEndInput();
    return 0;
}
