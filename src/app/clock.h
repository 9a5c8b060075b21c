#pragma once
// cClock: elapsed time since the clock's first Reset, read from the
// system millisecond timer. While a clock exists the timer runs with a 1 ms
// period. The input system times its refreshes with one, the sound manager
// its sound time; the host may keep its own.
//
// Readings are unsigned 32-bit differences taken as signed: the timer wraps
// after 2^32 ms and a reading turns negative after 2^31 ms (about 24.9 days).
class cClock
{
public:
    // Asks for the 1 ms timer period and fixes the zero point (Reset).
    cClock();
    // Copies the four fields and holds a timer period of its own.
    cClock(const cClock& other);
    cClock& operator=(const cClock& other) = default;
    // Ends the 1 ms timer period.
    virtual ~cClock();

    // The first call (made by the constructor) takes the zero point; every
    // call then clears last and locked. Later calls do not move the zero point.
    void Reset();
    // Seconds since the zero point; remembers the milliseconds as last.
    float Time();
    // Milliseconds since the zero point; remembers them as last.
    int TimeMs();
    // locked = last.
    void Lock() { m_nLocked = m_nLast; }
    // Reads the time (Time), then last = locked. Neither Lock nor Unlock
    // changes what Time and TimeMs return: the clock never stops.
    void Unlock();

    unsigned m_nBase;   // timer reading at the first Reset
    int m_nLast;        // milliseconds of the latest Time or TimeMs
    int m_nLocked;      // copy of last made by Lock
    int m_bStarted;     // 1 once the zero point is taken
};
