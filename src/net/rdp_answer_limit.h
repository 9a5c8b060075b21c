#pragma once
// What the UDP driver may send to senders it has no taken connection with
// (server information, connection answers, SEG_RST to segments that meet no
// channel): a request costs its sender a datagram, so the answers must stay
// small in number and in bytes, or the server becomes an amplifier aimed at
// whatever address a forged request names.
//
// Every limit is a sliding one: it holds in any span of
// RDP_ANSWER_WINDOW_MS, not only in windows counted from some start. One
// address, whatever its ports, is held to a share of the driver's answers
// and bytes, paced over time, so that nobody can take them all and starve
// the others (a search of a large information block among them).
#include <cstdint>

enum
{
    RDP_ANSWER_WINDOW_MS = 1000,
    // For one address and port.
    RDP_SOURCE_ANSWERS_PER_WINDOW = 4,
    // For the whole driver: answers of one service pass, answers of a
    // window, and their bytes. The bytes hold the largest server
    // information (one datagram), so a search still finds it, if less often.
    RDP_ANSWERS_PER_PASS = 16,
    RDP_ANSWERS_PER_WINDOW = 256,
    RDP_ANSWER_BYTES_PER_WINDOW = 64 << 10,
    // One address may have at most a quarter of the driver's answers and
    // half of its bytes: each answer puts the address in debt by its part
    // of those (RDP_ANSWER_WINDOW_MS times the share of one answer, or of
    // its bytes), and an address is answered while its debt runs at most
    // RDP_ADDRESS_BURST_MS ahead of now. A large block therefore goes to
    // one address at most every two windows or so, and another address
    // has its turn in between.
    RDP_ADDRESS_ANSWER_SHARE = 4,
    RDP_ADDRESS_BYTE_SHARE = 2,
    RDP_ADDRESS_BURST_MS = 250,
    // Records of the senders answered within a window, and of the
    // addresses in debt. Only an answer makes a record live, so at most
    // RDP_ANSWERS_PER_WINDOW senders are live at once (and not many more
    // addresses: a debt longer than a window takes large answers, which
    // are few), and most of the table is always free: no live record is
    // ever pushed out, whatever other senders do.
    RDP_ANSWER_SLOTS = 1024,
    // A sender's record lies within this many slots of its hash; when all
    // of them are live with others, the sender is not answered.
    RDP_ANSWER_PROBES = 8,
};

class cRdpAnswerLimit
{
public:
    // The hash is keyed by seed, so no sender can choose the slots it
    // shares with another.
    explicit cRdpAnswerLimit(uint64_t seed);

    // Whether the sender at address and port (network order) may have an
    // answer of bytes now; counts it when so.
    int Allow(uint32_t address, uint16_t port, uint32_t bytes, uint32_t now);
    // A new service pass begins.
    void NewPass() { m_nPassAnswers = 0; }

    // Answers and their bytes within the window that ends now.
    int WindowAnswers(uint32_t now);
    uint32_t WindowBytes(uint32_t now);
    // What an answer of bytes puts its address in debt, in milliseconds.
    static uint32_t Debt(uint32_t bytes);

private:
    struct tSource
    {
        uint32_t address;
        uint16_t port;
        uint8_t next;     // the stamp to overwrite next: the oldest once 4 are set
        uint8_t filled;   // stamps set, up to RDP_SOURCE_ANSWERS_PER_WINDOW
        uint32_t stamps[RDP_SOURCE_ANSWERS_PER_WINDOW];
        // Live: answered within the window that ends now.
        bool Live(uint32_t now) const;
        uint64_t Key() const { return (static_cast<uint64_t>(address) << 16) | port; }
        void Take(uint64_t key);
    };
    struct tAddress
    {
        uint32_t address;
        uint32_t paid;   // when its answers so far are paid for
        // Live: in debt (a debt further ahead than any answer makes is
        // what a clock moved back leaves, and counts nothing).
        bool Live(uint32_t now) const;
        uint64_t Key() const { return address; }
        void Take(uint64_t key);
    };
    struct tSent
    {
        uint32_t at, bytes;
    };
    // Drops the driver's answers that have left the window.
    void Expire(uint32_t now);
    // The record of key in table, or a free one for it; null when every
    // slot it may use is live with another key.
    template <class tRecord>
    tRecord* Find(tRecord* table, uint64_t key, uint64_t seed, uint32_t now);

    uint64_t m_nSeed;
    tSource m_sources[RDP_ANSWER_SLOTS];
    tAddress m_addresses[RDP_ANSWER_SLOTS];
    // The driver's answers of the window, oldest first, in a ring.
    tSent m_sent[RDP_ANSWERS_PER_WINDOW];
    int m_nFirst, m_nCount;
    uint32_t m_nBytes;
    int m_nPassAnswers;
};
