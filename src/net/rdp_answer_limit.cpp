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

cRdpAnswerLimit::cRdpAnswerLimit(uint64_t seed) : m_nSeed(Mix(seed))
{
    Clear(m_information);
    Clear(m_connection);
}

void cRdpAnswerLimit::Clear(tPool& pool)
{
    memset(&pool, 0, sizeof(pool));
    // Round 0 is two before the first: no asker's record counts.
    pool.round = 2;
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

int cRdpAnswerLimit::tPool::Shares() const
{
    return std::min(std::max({asking, askedBefore, 1}), static_cast<int>(RDP_ANSWER_SHARES_MAX));
}

int cRdpAnswerLimit::Shares(bool connection) const
{
    return (connection ? m_connection : m_information).Shares();
}

void cRdpAnswerLimit::Ask(tPool& pool, uint32_t address, uint32_t now)
{
    uint32_t since = now - pool.roundStart;
    if (since >= static_cast<uint32_t>(RDP_ANSWER_WINDOW_MS))
    {
        // A round with nobody asking in between, or a clock moved back,
        // leaves nothing to carry over.
        bool next = since < 2u * RDP_ANSWER_WINDOW_MS;
        pool.askedBefore = next ? pool.asking : 0;
        pool.round += next ? 1 : 2;
        pool.roundStart = next ? pool.roundStart + RDP_ANSWER_WINDOW_MS : now;
        pool.asking = 0;
    }
    // Another key again, so this table shares no collisions with the others.
    tAsker* a = Find(pool.askers, address, m_nSeed + 1, pool.round);
    if (a && a->round != pool.round)
    {
        a->round = pool.round;
        ++pool.asking;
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

int cRdpAnswerLimit::AllowFrom(tPool& pool, uint32_t address, uint16_t port, uint32_t bytes, uint32_t now)
{
    pool.budget.Expire(now);
    // Refused or not, the address asked: the others' shares shrink.
    Ask(pool, address, now);
    if (!pool.budget.Room(bytes))
        return 0;
    // Addresses hash apart from senders: another key, so no two tables
    // share a pattern of collisions.
    tAddress* a = Find(pool.addresses, address, ~m_nSeed, now);
    if (!a)
        return 0;
    bool owes = a->Live(now);
    if (owes && a->paid - now > kAhead)
        return 0;
    tSource* s = PortRoom(pool.sources, (static_cast<uint64_t>(address) << 16) | port, now);
    if (!s)
        return 0;
    uint32_t debt = (owes ? a->part : 0) + Debt(bytes, pool.Shares());
    a->paid = (owes ? a->paid : now) + debt / RDP_ANSWER_DEBT_UNITS_PER_MS;
    a->part = static_cast<uint16_t>(debt % RDP_ANSWER_DEBT_UNITS_PER_MS);
    Stamp(s, now);
    pool.budget.Add(now, bytes);
    return 1;
}

int cRdpAnswerLimit::Allow(uint32_t address, uint16_t port, uint32_t bytes, uint32_t now)
{
    return AllowFrom(m_information, address, port, bytes, now);
}

int cRdpAnswerLimit::AllowConnection(uint32_t address, uint16_t port, uint32_t bytes, uint32_t now)
{
    return AllowFrom(m_connection, address, port, bytes, now);
}

int cRdpAnswerLimit::WindowAnswers(uint32_t now, bool connection)
{
    tBudget& b = (connection ? m_connection : m_information).budget;
    b.Expire(now);
    return b.count;
}

uint32_t cRdpAnswerLimit::WindowBytes(uint32_t now, bool connection)
{
    tBudget& b = (connection ? m_connection : m_information).budget;
    b.Expire(now);
    return b.bytes;
}
