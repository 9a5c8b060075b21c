#pragma once
// What the UDP driver may send to senders it has no taken connection with
// (server information, connection answers, SEG_RST to segments that meet no
// channel): a request costs its sender a datagram, so the answers must stay
// small in number and in bytes, or the server becomes an amplifier aimed at
// whatever address a forged request names.
//
// Every limit is a sliding one: it holds in any span of
// RDP_ANSWER_WINDOW_MS, not only in windows counted from some start. The
// driver's answers of server information and their bytes are shared between
// the addresses that ask, whatever their ports: an address alone may have
// all of them, and when others ask too each is held to its share, so that
// nobody can take them all and starve the others (a search of a large
// information block among them). Answers that make or keep a connection
// (the handshake's, acknowledgements, resets) are small, no larger than
// what asks for them, and are shared the same way from a budget of their
// own: what anyone asks for information, the player who searched included,
// never holds back a connection, and however many ports one host connects
// from, a player at another address has its share of the answers.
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
    // The share of an address is the driver's answers and bytes divided by
    // the number of addresses that asked (answered or not) within about a
    // window, never by more than this: with more, every share stays what
    // one port may have anyway (RDP_SOURCE_ANSWERS_PER_WINDOW answers), so
    // a flood from many addresses, forged or not, slows the others to a
    // port's pace and no further.
    RDP_ANSWER_SHARES_MAX = RDP_ANSWERS_PER_WINDOW / RDP_SOURCE_ANSWERS_PER_WINDOW,
    // An address pays for its answers over time: each one puts it in debt
    // by its part of a share (RDP_ANSWER_WINDOW_MS times the answer's part
    // of the driver's answers or of its bytes, whichever is more, times the
    // shares), and it is answered while its debt runs at most a window
    // ahead of now: it may take a window's share at once, and alone the
    // debt never holds back what the driver's own limits allow. Debts are
    // counted in 1/RDP_ANSWER_DEBT_UNITS_PER_MS ms, so that one answer of a
    // window's RDP_ANSWERS_PER_WINDOW costs whole units and no rounding
    // adds up over many answers.
    RDP_ANSWER_DEBT_UNITS_PER_MS = 256,
    // Records of the senders answered within a window (a table for each
    // budget), of the addresses in debt, and of the addresses that asked.
    // Only an answer makes a record of the first three tables live, so at
    // most RDP_ANSWERS_PER_WINDOW senders of a budget are live at once (and
    // not many more addresses: a debt runs a window ahead only for an
    // address answered again and again, and a long one takes large answers,
    // which are few), and most of those tables is always free: no live
    // record is ever pushed out, whatever other senders do. Asking alone
    // makes a record of the last live, so a flood of forged addresses may
    // fill it; an address it can not hold goes uncounted, which changes
    // nothing once it holds RDP_ANSWER_SHARES_MAX.
    RDP_ANSWER_SLOTS = 1024,
    // A record lies within this many slots of its hash; when all of them
    // are live with others, the sender is not answered (or, in the last
    // table, not counted).
    RDP_ANSWER_PROBES = 8,
};

class cRdpAnswerLimit
{
public:
    // The hash is keyed by seed, so no sender can choose the slots it
    // shares with another.
    explicit cRdpAnswerLimit(uint64_t seed);

    // Whether the sender at address and port (network order) may have an
    // answer of server information of bytes now; counts it when so.
    int Allow(uint32_t address, uint16_t port, uint32_t bytes, uint32_t now);
    // The same for an answer that makes or keeps a connection, from a
    // budget of its own, shared between the addresses that ask for one.
    int AllowConnection(uint32_t address, uint16_t port, uint32_t bytes, uint32_t now);
    // A new service pass begins.
    void NewPass() { m_information.budget.pass = m_connection.budget.pass = 0; }

    // Answers of information and their bytes within the window that ends
    // now; with connection set, connection answers.
    int WindowAnswers(uint32_t now, bool connection = false);
    uint32_t WindowBytes(uint32_t now, bool connection = false);
    // The shares the budget is divided into now: the addresses that asked
    // in this round of counting or the one before, whichever were more,
    // from 1 to RDP_ANSWER_SHARES_MAX; with connection set, of the
    // connection answers.
    int Shares(bool connection = false) const;

private:
    // What an answer of bytes puts its address in debt when the budget is
    // divided into shares, in units of 1/RDP_ANSWER_DEBT_UNITS_PER_MS ms.
    static uint32_t Debt(uint32_t bytes, int shares);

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
        // When its answers so far are paid for: a time, and the debt units
        // of the millisecond after it that are due as well.
        uint32_t paid;
        uint16_t part;
        // Live: in debt (a debt further ahead than any answer makes is
        // what a clock moved back leaves, and counts nothing).
        bool Live(uint32_t now) const;
        uint64_t Key() const { return address; }
        void Take(uint64_t key);
    };
    struct tAsker
    {
        uint32_t address;
        uint32_t round;   // the last round of counting it was counted in
        // Live: counted in the round current or the one before.
        bool Live(uint32_t current) const { return current - round <= 1; }
        uint64_t Key() const { return address; }
        void Take(uint64_t key);
    };
    struct tSent
    {
        uint32_t at, bytes;
    };
    // The driver's answers of one budget: those of the window, oldest
    // first, in a ring, and those of this pass.
    struct tBudget
    {
        tSent sent[RDP_ANSWERS_PER_WINDOW];
        int first, count;
        uint32_t bytes;
        int pass;
        // Drops the answers that have left the window.
        void Expire(uint32_t now);
        // Whether another answer of size bytes keeps every limit.
        bool Room(uint32_t size) const;
        void Add(uint32_t now, uint32_t size);
    };
    // One budget with the records that share it out: the senders answered,
    // the addresses in debt and those that asked. The addresses that ask are
    // counted afresh every window: the round of counting (its number, when
    // it began, how many asked so far) and how many asked in the round
    // before.
    struct tPool
    {
        tBudget budget;
        tSource sources[RDP_ANSWER_SLOTS];
        tAddress addresses[RDP_ANSWER_SLOTS];
        tAsker askers[RDP_ANSWER_SLOTS];
        uint32_t round, roundStart;
        int asking, askedBefore;
        int Shares() const;
    };
    // Whether the sender may have an answer of bytes from pool; counts it
    // when so.
    int AllowFrom(tPool& pool, uint32_t address, uint16_t port, uint32_t bytes, uint32_t now);
    // Whether the sender of key may have another answer within the port's
    // limit, in table: its record, or null.
    tSource* PortRoom(tSource* table, uint64_t key, uint32_t now);
    // Counts an answer to the sender of record s.
    static void Stamp(tSource* s, uint32_t now);
    // Counts address among those asking pool.
    void Ask(tPool& pool, uint32_t address, uint32_t now);
    // The record of key in table, or a free one for it; null when every
    // slot it may use is live with another key. now is the clock the
    // records live by.
    template <class tRecord>
    tRecord* Find(tRecord* table, uint64_t key, uint64_t seed, uint32_t now);
    static void Clear(tPool& pool);

    uint64_t m_nSeed;
    // The senders of connection answers apart: a flood of requests for
    // information takes no record a connection needs.
    tPool m_information, m_connection;
};
