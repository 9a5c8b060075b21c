// The limits on answers to senders without a taken connection.
#include "net/rdp_answer_limit.h"

#include <algorithm>
#include <cstring>

namespace
{
// A 64-bit mix (the finaliser of splitmix64): every bit of the key moves
// every bit of the slot.
uint64_t Mix(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// How far ahead of now an address's debt may run when it is answered.
const uint32_t kAhead = RDP_ANSWER_WINDOW_MS;
}   // namespace

cRdpAnswerLimit::cRdpAnswerLimit(uint64_t seed)
    : m_nSeed(Mix(seed)), m_nRound(2), m_nRoundStart(0), m_nAsking(0), m_nAskedBefore(0)
{
    memset(m_sources, 0, sizeof(m_sources));
    memset(m_connectionSources, 0, sizeof(m_connectionSources));
    memset(m_addresses, 0, sizeof(m_addresses));
    // Round 0 is two before the first: no record counts.
    memset(m_askers, 0, sizeof(m_askers));
    memset(&m_information, 0, sizeof(m_information));
    memset(&m_connection, 0, sizeof(m_connection));
}

bool cRdpAnswerLimit::tSource::Live(uint32_t now) const
{
    // The newest stamp is the one before next.
    return filled && now - stamps[(next + RDP_SOURCE_ANSWERS_PER_WINDOW - 1) % RDP_SOURCE_ANSWERS_PER_WINDOW] <
                         static_cast<uint32_t>(RDP_ANSWER_WINDOW_MS);
}

void cRdpAnswerLimit::tSource::Take(uint64_t key)
{
    address = static_cast<uint32_t>(key >> 16);
    port = static_cast<uint16_t>(key);
    next = 0;
    filled = 0;
}

bool cRdpAnswerLimit::tAddress::Live(uint32_t now) const
{
    uint32_t ahead = paid - now;
    return static_cast<int32_t>(ahead) > 0 &&
           ahead <= kAhead + Debt(RDP_ANSWER_BYTES_PER_WINDOW, RDP_ANSWER_SHARES_MAX) / RDP_ANSWER_DEBT_UNITS_PER_MS + 1;
}

void cRdpAnswerLimit::tAddress::Take(uint64_t key)
{
    address = static_cast<uint32_t>(key);
}

void cRdpAnswerLimit::tAsker::Take(uint64_t key)
{
    address = static_cast<uint32_t>(key);
    round = 0;
}

uint32_t cRdpAnswerLimit::Debt(uint32_t bytes, int shares)
{
    auto part = [shares](uint64_t amount, uint64_t whole) {
        uint64_t units = amount * static_cast<uint64_t>(shares) * RDP_ANSWER_WINDOW_MS * RDP_ANSWER_DEBT_UNITS_PER_MS;
        return static_cast<uint32_t>((units + whole - 1) / whole);
    };
    return std::max(part(1, RDP_ANSWERS_PER_WINDOW), part(bytes, RDP_ANSWER_BYTES_PER_WINDOW));
}

int cRdpAnswerLimit::Shares() const
{
    return std::min(std::max({m_nAsking, m_nAskedBefore, 1}), static_cast<int>(RDP_ANSWER_SHARES_MAX));
}

void cRdpAnswerLimit::Ask(uint32_t address, uint32_t now)
{
    uint32_t since = now - m_nRoundStart;
    if (since >= static_cast<uint32_t>(RDP_ANSWER_WINDOW_MS))
    {
        // A round with nobody asking in between, or a clock moved back,
        // leaves nothing to carry over.
        bool next = since < 2u * RDP_ANSWER_WINDOW_MS;
        m_nAskedBefore = next ? m_nAsking : 0;
        m_nRound += next ? 1 : 2;
        m_nRoundStart = next ? m_nRoundStart + RDP_ANSWER_WINDOW_MS : now;
        m_nAsking = 0;
    }
    // Another key again, so this table shares no collisions with the others.
    tAsker* a = Find(m_askers, address, m_nSeed + 1, m_nRound);
    if (a && a->round != m_nRound)
    {
        a->round = m_nRound;
        ++m_nAsking;
    }
}

void cRdpAnswerLimit::tBudget::Expire(uint32_t now)
{
    // A clock that went back (tests move it) empties the window too: its
    // differences come out huge.
    while (count && now - sent[first].at >= static_cast<uint32_t>(RDP_ANSWER_WINDOW_MS))
    {
        bytes -= sent[first].bytes;
        first = (first + 1) % RDP_ANSWERS_PER_WINDOW;
        --count;
    }
}

bool cRdpAnswerLimit::tBudget::Room(uint32_t size) const
{
    return pass < RDP_ANSWERS_PER_PASS && count < RDP_ANSWERS_PER_WINDOW &&
           size <= static_cast<uint32_t>(RDP_ANSWER_BYTES_PER_WINDOW) - bytes;
}

void cRdpAnswerLimit::tBudget::Add(uint32_t now, uint32_t size)
{
    sent[(first + count) % RDP_ANSWERS_PER_WINDOW] = tSent{now, size};
    ++count;
    bytes += size;
    ++pass;
}

template <class tRecord>
tRecord* cRdpAnswerLimit::Find(tRecord* table, uint64_t key, uint64_t seed, uint32_t now)
{
    unsigned home = static_cast<unsigned>(Mix(key ^ seed) % RDP_ANSWER_SLOTS);
    tRecord* room = nullptr;
    for (unsigned i = 0; i < RDP_ANSWER_PROBES; ++i)
    {
        tRecord& r = table[(home + i) % RDP_ANSWER_SLOTS];
        bool live = r.Live(now);
        // A record that is not live counts nothing any more: taking it over
        // (or finding it again) gives the same answer.
        if (live && r.Key() == key)
            return &r;
        if (!live && !room)
            room = &r;
    }
    if (room)
        room->Take(key);
    return room;
}

cRdpAnswerLimit::tSource* cRdpAnswerLimit::PortRoom(tSource* table, uint64_t key, uint32_t now)
{
    tSource* s = Find(table, key, m_nSeed, now);
    // Four stamps set and the oldest inside the window: four answers within
    // the last window already.
    if (s && s->filled == RDP_SOURCE_ANSWERS_PER_WINDOW &&
        now - s->stamps[s->next] < static_cast<uint32_t>(RDP_ANSWER_WINDOW_MS))
        return nullptr;
    return s;
}

void cRdpAnswerLimit::Stamp(tSource* s, uint32_t now)
{
    s->stamps[s->next] = now;
    s->next = static_cast<uint8_t>((s->next + 1) % RDP_SOURCE_ANSWERS_PER_WINDOW);
    if (s->filled < RDP_SOURCE_ANSWERS_PER_WINDOW)
        ++s->filled;
}

int cRdpAnswerLimit::Allow(uint32_t address, uint16_t port, uint32_t bytes, uint32_t now)
{
    m_information.Expire(now);
    // Refused or not, the address asked: the others' shares shrink.
    Ask(address, now);
    if (!m_information.Room(bytes))
        return 0;
    // Addresses hash apart from senders: another key, so no two tables
    // share a pattern of collisions.
    tAddress* a = Find(m_addresses, address, ~m_nSeed, now);
    if (!a)
        return 0;
    bool owes = a->Live(now);
    if (owes && a->paid - now > kAhead)
        return 0;
    tSource* s = PortRoom(m_sources, (static_cast<uint64_t>(address) << 16) | port, now);
    if (!s)
        return 0;
    uint32_t debt = (owes ? a->part : 0) + Debt(bytes, Shares());
    a->paid = (owes ? a->paid : now) + debt / RDP_ANSWER_DEBT_UNITS_PER_MS;
    a->part = static_cast<uint16_t>(debt % RDP_ANSWER_DEBT_UNITS_PER_MS);
    Stamp(s, now);
    m_information.Add(now, bytes);
    return 1;
}

int cRdpAnswerLimit::AllowConnection(uint32_t address, uint16_t port, uint32_t bytes, uint32_t now)
{
    m_connection.Expire(now);
    if (!m_connection.Room(bytes))
        return 0;
    tSource* s = PortRoom(m_connectionSources, (static_cast<uint64_t>(address) << 16) | port, now);
    if (!s)
        return 0;
    Stamp(s, now);
    m_connection.Add(now, bytes);
    return 1;
}

int cRdpAnswerLimit::WindowAnswers(uint32_t now, bool connection)
{
    tBudget& b = connection ? m_connection : m_information;
    b.Expire(now);
    return b.count;
}

uint32_t cRdpAnswerLimit::WindowBytes(uint32_t now, bool connection)
{
    tBudget& b = connection ? m_connection : m_information;
    b.Expire(now);
    return b.bytes;
}
