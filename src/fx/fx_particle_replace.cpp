// The tournament of a particle container's places: the oldest rule and
// the n-th filled place in a few steps each.
#include "fx/fx_particle_replace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/debug_system.h"

cFXVictimTree::cFXVictimTree()
    : m_nPlaces(0), m_pWin(nullptr), m_pCount(nullptr), m_pRecord(nullptr), m_pAge(nullptr), m_pWinAge(nullptr),
      m_pOrder(nullptr)
{
}

cFXVictimTree::~cFXVictimTree()
{
    Free();
}

void cFXVictimTree::Free()
{
    // One block holds the index arrays; m_pWin is its start.
    if (m_pWin)
        cDebugSystem::SafeFree(m_pWin);
    if (m_pAge)
        cDebugSystem::SafeFree(m_pAge);
    m_pWin = m_pCount = m_pRecord = m_pOrder = nullptr;
    m_pAge = m_pWinAge = nullptr;
    m_nPlaces = 0;
}

int cFXVictimTree::Reserve(int places)
{
    GUARD_BEGIN("cFXVictimTree::Reserve");
    if (places < 1)
    {
        Free();
        return 0;
    }
    int leaves = 1;
    while (leaves < places)
        leaves *= 2;
    if (leaves == m_nPlaces)
        return 1;
    Free();
    const size_t n = static_cast<size_t>(leaves);
    int* block = static_cast<int*>(cDebugSystem::SafeMalloc(7 * n * sizeof(int)));
    m_pWin = block;
    m_pCount = block + 2 * n;
    m_pRecord = block + 4 * n;
    m_pOrder = block + 5 * n;
    // One block holds the places' ages and the nodes' winning ages.
    m_pAge = static_cast<float*>(cDebugSystem::SafeMalloc(3 * n * sizeof(float)));
    m_pWinAge = m_pAge + n;
    m_nPlaces = leaves;
    Build(0, nullptr, 0);
    return 1;
    GUARD_END;
    return 0;
}

namespace
{

// Whether the later of two places (b, of age y) wins over the earlier (a, of
// age x); -1 for an empty one. The later place wins only by a greater age;
// an age that is not a number loses to any other (the plain scan never
// moves to one).
inline bool FXLaterWins(int a, float x, int b, float y)
{
    if (a < 0)
        return true;
    if (b < 0)
        return false;
    return y > x || (std::isnan(x) && !std::isnan(y));
}

}   // namespace

inline int cFXVictimTree::Winner(int node) const
{
    const int l = 2 * node;
    return l + FXLaterWins(m_pWin[l], m_pWinAge[l], m_pWin[l + 1], m_pWinAge[l + 1]);
}

void cFXVictimTree::Refresh(int node)
{
    const int child = Winner(node);
    m_pWin[node] = m_pWin[child];
    m_pWinAge[node] = m_pWinAge[child];
    m_pCount[node] = m_pCount[2 * node] + m_pCount[2 * node + 1];
}

void cFXVictimTree::Build(int count, const void* ages, int stride)
{
    Lay(count, ages, stride);
    Rebuild();
}

void cFXVictimTree::Lay(int count, const void* ages, int stride)
{
    const char* age = static_cast<const char*>(ages);
    for (int i = 0; i < m_nPlaces; ++i)
    {
        const int filled = i < count;
        m_pRecord[i] = filled ? i : -1;
        m_pAge[i] = 0.0f;
        if (filled)
            memcpy(&m_pAge[i], age + static_cast<size_t>(i) * static_cast<size_t>(stride), sizeof(float));
        m_pWin[m_nPlaces + i] = filled ? i : -1;
        m_pWinAge[m_nPlaces + i] = m_pAge[i];
        m_pCount[m_nPlaces + i] = filled;
    }
}

void cFXVictimTree::Rebuild()
{
    for (int node = m_nPlaces - 1; node >= 1; --node)
        Refresh(node);
}

void cFXVictimTree::Put(int place, int record, float age)
{
    const int node = m_nPlaces + place;
    m_pRecord[place] = record;
    m_pAge[place] = age;
    m_pWin[node] = record < 0 ? -1 : place;
    m_pWinAge[node] = age;
    m_pCount[node] = record >= 0;
}

namespace
{

// A key whose unsigned order is the falling order of ages that are numbers
// (the two zeros one key, as they compare equal).
inline uint32_t FXFallingAgeKey(float age)
{
    age += 0.0f;
    uint32_t bits;
    memcpy(&bits, &age, sizeof(bits));
    return ~(bits & 0x80000000u ? ~bits : bits | 0x80000000u);
}

}   // namespace

int cFXVictimTree::Order(int count)
{
    // A stable sort of the places by key, a byte at a time from the lowest
    // (equal ages keep the order of their places), in a few passes over the
    // container however its ages lie; a byte all keys share is passed over.
    uint32_t seen[4][256] = {};
    for (int i = 0; i < count; ++i)
    {
        if (std::isnan(m_pAge[i]))
            return 0;
        const uint32_t key = FXFallingAgeKey(m_pAge[i]);
        for (int b = 0; b < 4; ++b)
            ++seen[b][(key >> (8 * b)) & 0xFF];
        m_pOrder[i] = i;
    }
    int* from = m_pOrder;
    int* to = m_pOrder + m_nPlaces;
    for (int b = 0; b < 4; ++b)
    {
        uint32_t* at = seen[b];
        if (count == 0 || at[(FXFallingAgeKey(m_pAge[0]) >> (8 * b)) & 0xFF] == static_cast<uint32_t>(count))
            continue;
        uint32_t sum = 0;
        for (int v = 0; v < 256; ++v)
        {
            const uint32_t n = at[v];
            at[v] = sum;
            sum += n;
        }
        for (int i = 0; i < count; ++i)
        {
            const int place = from[i];
            to[at[(FXFallingAgeKey(m_pAge[place]) >> (8 * b)) & 0xFF]++] = place;
        }
        std::swap(from, to);
    }
    if (from != m_pOrder)
        memcpy(m_pOrder, from, static_cast<size_t>(count) * sizeof(int));
    return 1;
}

void cFXVictimTree::Set(int place, int record, float age)
{
    m_pRecord[place] = record;
    m_pAge[place] = age;
    int node = m_nPlaces + place;
    const int was = m_pCount[node], now = record >= 0;
    m_pWin[node] = record < 0 ? -1 : place;
    m_pWinAge[node] = age;
    m_pCount[node] = now;
    // The winners up to the first node whose winner stays, unless that is
    // this place (whose age changed): above it nothing it reads changed.
    // A long batch's births mostly lose low in the tree.
    for (node /= 2; node >= 1; node /= 2)
    {
        const int child = Winner(node);
        const int win = m_pWin[child];
        if (win == m_pWin[node] && win != place)
            break;
        m_pWin[node] = win;
        m_pWinAge[node] = m_pWinAge[child];
        m_pCount[node] += now - was;
    }
    // A place filled again (a record moved in, a birth after a removal)
    // leaves every count as it was.
    if (now != was)
        for (; node >= 1; node /= 2)
            m_pCount[node] += now - was;
}

void cFXVictimTree::Mark(int place, int record)
{
    const int filled = record >= 0;
    m_pRecord[place] = record;
    int node = m_nPlaces + place;
    const int delta = filled - m_pCount[node];
    m_pWin[node] = filled ? place : -1;
    if (delta == 0)
        return;
    for (; node >= 1; node /= 2)
        m_pCount[node] += delta;
}

int cFXVictimTree::Oldest() const
{
    if (m_nPlaces == 0 || Count() == 0)
        return -1;
    const int first = Nth(0);
    return std::isnan(m_pAge[first]) ? first : m_pWin[1];
}

int cFXVictimTree::Nth(int n) const
{
    int node = 1;
    while (node < m_nPlaces)
    {
        node *= 2;
        if (n >= m_pCount[node])
        {
            n -= m_pCount[node];
            ++node;
        }
    }
    return node - m_nPlaces;
}

int cFXVictimTree::Compact()
{
    int count = 0;
    for (int i = 0; i < m_nPlaces; ++i)
    {
        if (m_pRecord[i] < 0)
            continue;
        m_pRecord[count] = m_pRecord[i];
        m_pAge[count] = m_pAge[i];
        ++count;
    }
    for (int i = 0; i < m_nPlaces; ++i)
    {
        if (i >= count)
            m_pRecord[i] = -1;
        m_pWin[m_nPlaces + i] = i < count ? i : -1;
        m_pWinAge[m_nPlaces + i] = m_pAge[i];
        m_pCount[m_nPlaces + i] = i < count;
    }
    Rebuild();
    return count;
}

int g_nFXPlainBatches = 0;

cFXBatchPlan::cFXBatchPlan()
    : m_pPlace(nullptr), m_pBirth(nullptr), m_pState(nullptr), m_pModel(nullptr), m_pTimer(nullptr), m_pClock(nullptr),
      m_nCapacity(0), m_nClocks(0), m_pFree(nullptr), m_nFree(0)
{
}

cFXBatchPlan::~cFXBatchPlan()
{
    Free();
}

void cFXBatchPlan::Free()
{
    // One block holds the four index arrays; m_pPlace is its start.
    if (m_pPlace)
        cDebugSystem::SafeFree(m_pPlace);
    if (m_pModel)
        cDebugSystem::SafeFree(m_pModel);
    if (m_pTimer)
        cDebugSystem::SafeFree(m_pTimer);
    if (m_pClock)
        cDebugSystem::SafeFree(m_pClock);
    m_pPlace = m_pBirth = m_pFree = nullptr;
    m_pState = nullptr;
    m_pModel = nullptr;
    m_pTimer = m_pClock = nullptr;
    m_nCapacity = m_nClocks = m_nFree = 0;
}

int cFXBatchPlan::Reserve(int capacity, int models, int timers, int clocks)
{
    GUARD_BEGIN("cFXBatchPlan::Reserve");
    if (capacity == m_nCapacity && (!models || m_pModel) && (!timers || m_pTimer) && clocks <= m_nClocks)
        return capacity > 0;
    Free();
    if (capacity < 1)
        return 0;
    const size_t n = static_cast<size_t>(capacity);
    const size_t slots = n + 1;
    int* block = static_cast<int*>(cDebugSystem::SafeMalloc((n + 3 * slots) * sizeof(int)));
    m_pPlace = block;
    m_pBirth = block + n;
    m_pState = reinterpret_cast<uint32_t*>(block + n + slots);
    m_pFree = block + n + 2 * slots;
    if (models)
        m_pModel = static_cast<int*>(cDebugSystem::SafeMalloc(slots * sizeof(int)));
    if (timers)
        m_pTimer = static_cast<float*>(cDebugSystem::SafeMalloc(slots * sizeof(float)));
    if (clocks > 0)
    {
        m_pClock = static_cast<float*>(cDebugSystem::SafeMalloc(slots * static_cast<size_t>(clocks) * sizeof(float)));
        m_nClocks = clocks;
    }
    m_nCapacity = capacity;
    Reset();
    return 1;
    GUARD_END;
    return 0;
}

void cFXBatchPlan::Reset()
{
    m_nFree = 0;
    for (int s = m_nCapacity; s >= 0; --s)
        m_pFree[m_nFree++] = s;
}

int cFXBatchPlan::Take(int k, uint32_t state)
{
    const int slot = m_pFree[--m_nFree];
    m_pBirth[slot] = k;
    m_pState[slot] = state;
    if (m_pModel)
        m_pModel[slot] = -1;
    return slot;
}

namespace {

// The set bits of a word (inline: a build for any x86-64 has no such
// instruction to call on).
inline int FXSetBits(uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

// The place of the n-th set bit of each byte value, by n and value.
struct tFXByteSelect
{
    uint8_t at[8][256];
    constexpr tFXByteSelect() : at()
    {
        for (int v = 0; v < 256; ++v)
            for (int i = 0, n = 0; i < 8; ++i)
                if ((v >> i) & 1)
                    at[n++][v] = static_cast<uint8_t>(i);
    }
};
constexpr tFXByteSelect kFXByteSelect;

// The place of the n-th set bit of x (0-based, n < the bits set), in a
// fixed few steps: the bytes' counts summed up in one multiplication, the
// byte that holds the bit found by comparing all sums at once, then the bit
// in that byte from the table (a search bit by bit costs a chain of
// dependent counts each time, and each pick of a batch makes one).
inline int FXSelectBit(uint64_t x, int n)
{
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    uint64_t c = x - ((x >> 1) & 0x5555555555555555ull);
    c = (c & 0x3333333333333333ull) + ((c >> 2) & 0x3333333333333333ull);
    c = (c + (c >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    // Byte i: the bits set in bytes 0 .. i (at most 64, so no byte carries).
    const uint64_t sums = c * ones;
    // A high bit in each byte whose sum is n or less: the bytes before the bit's.
    const uint64_t before = ((static_cast<uint64_t>(n) * ones | highs) - sums) & highs;
    const int at = static_cast<int>(((before >> 7) * ones) >> 56) * 8;
    const int below = at ? static_cast<int>((sums >> (at - 8)) & 0xFF) : 0;
    return at + kFXByteSelect.at[n - below][(x >> at) & 0xFF];
}

}   // namespace

cFXRankList::cFXRankList()
    : m_nWords(0), m_pCount(nullptr), m_pBits(nullptr), m_pRecord(nullptr), m_nCount(0), m_nEnd(0), m_nPendWord(-1),
      m_nPend(0)
{
}

cFXRankList::~cFXRankList()
{
    Free();
}

void cFXRankList::Free()
{
    if (m_pCount)
        cDebugSystem::SafeFree(m_pCount);
    if (m_pBits)
        cDebugSystem::SafeFree(m_pBits);
    if (m_pRecord)
        cDebugSystem::SafeFree(m_pRecord);
    m_pCount = m_pRecord = nullptr;
    m_pBits = nullptr;
    m_nWords = m_nCount = m_nEnd = m_nPend = 0;
    m_nPendWord = -1;
}

int cFXRankList::Reserve(int places)
{
    GUARD_BEGIN("cFXRankList::Reserve");
    if (places < 1)
    {
        Free();
        return 0;
    }
    int words = 1;
    while (words * 64 < places)
        words *= 2;
    if (words == m_nWords)
        return 1;
    Free();
    const size_t w = static_cast<size_t>(words);
    m_pCount = static_cast<int*>(cDebugSystem::SafeMalloc(2 * w * sizeof(int)));
    m_pBits = static_cast<uint64_t*>(cDebugSystem::SafeMalloc(w * sizeof(uint64_t)));
    m_pRecord = static_cast<int*>(cDebugSystem::SafeMalloc(64 * w * sizeof(int)));
    memset(m_pRecord, 0, 64 * w * sizeof(int));
    m_nWords = words;
    Build(0);
    return 1;
    GUARD_END;
    return 0;
}

void cFXRankList::Rebuild()
{
    // Each level's sums in the upper half, halved in place going up; a node
    // keeps its left child's sum.
    int* sum = m_pCount + m_nWords;
    for (int i = 0; i < m_nWords; ++i)
        sum[i] = FXSetBits(m_pBits[i]);
    for (int width = m_nWords / 2; width >= 1; width /= 2)
        for (int j = 0; j < width; ++j)
        {
            m_pCount[width + j] = sum[2 * j];
            sum[j] = sum[2 * j] + sum[2 * j + 1];
        }
    m_nCount = sum[0];
    m_nPendWord = -1;
    m_nPend = 0;
}

void cFXRankList::Build(int count)
{
    for (int i = 0; i < count; ++i)
        m_pRecord[i] = i;
    FillFirst(count);
}

void cFXRankList::FillFirst(int count)
{
    for (int i = 0; i < m_nWords; ++i)
    {
        const int filled = count - 64 * i;
        m_pBits[i] = filled >= 64 ? ~0ull : filled <= 0 ? 0ull : (1ull << filled) - 1;
    }
    Rebuild();
    m_nEnd = count;
}

void cFXRankList::Add(int word, int d)
{
    m_nCount += d;
    int* const count = m_pCount;
    for (int node = m_nWords + word; node > 1; node /= 2)
        count[node / 2] += node & 1 ? 0 : d;
}

void cFXRankList::Settle()
{
    if (m_nPend)
        Add(m_nPendWord, m_nPend);
    m_nPendWord = -1;
    m_nPend = 0;
}

void cFXRankList::Fill(int place, int record)
{
    m_pRecord[place] = record;
    const int word = place >> 6;
    m_pBits[word] |= 1ull << (place & 63);
    if (place >= m_nEnd)
    {
        // Past every filled place: a walk down for a place the tree counts
        // never turns towards it (what is right of it is empty), and in its
        // word it ranks after every counted place.
        if (word != m_nPendWord)
        {
            Settle();
            m_nPendWord = word;
        }
        ++m_nPend;
        m_nEnd = place + 1;
        return;
    }
    Settle();
    Add(word, 1);
}

int cFXRankList::TakeNth(int n)
{
    if (n >= m_nCount)
        Settle();
    --m_nCount;
    // Without branches: each step goes either way at random; a step left
    // takes one from the node's count.
    // (Locals: a store through the counts could otherwise be taken as one
    // to the members, read again each step.)
    int* const count = m_pCount;
    const int words = m_nWords;
    int node = 1;
    while (node < words)
    {
        const int c = count[node];
        const int right = n >= c;
        n -= c & -right;
        count[node] = c - 1 + right;
        node = 2 * node + right;
    }
    const int word = node - words;
    const int at = FXSelectBit(m_pBits[word], n);
    const int place = word * 64 + at;
    m_pBits[word] &= ~(1ull << at);
    return m_pRecord[place];
}

int cFXRankList::Compact()
{
    int count = 0;
    for (int i = 0; i < m_nWords; ++i)
        for (uint64_t bits = m_pBits[i]; bits; bits &= bits - 1)
        {
            const int place = i * 64 + __builtin_ctzll(bits);
            m_pRecord[count++] = m_pRecord[place];
        }
    FillFirst(count);
    return count;
}
