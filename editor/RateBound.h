#pragma once

#include <cstdint>
#include <deque>

// Lets at most a number of events through in any span of a given length,
// timed on a wrapping millisecond counter. Only the events it lets through
// count, so a loop it stopped does not keep itself stopped: once the span has
// moved past them, the next event passes again.
class RateBound
{
public:
    RateBound (int capToUse, uint32_t spanMsToUse)
        : cap (capToUse)
        , spanMs (spanMsToUse)
    {
    }

    bool hasRoom (uint32_t nowMs)
    {
        // Unsigned differences stay right across the counter's wrap.
        while (! passed.empty() && static_cast<uint32_t> (nowMs - passed.front()) >= spanMs)
            passed.pop_front();

        return static_cast<int> (passed.size()) < cap;
    }

    // True, and the event counted, when there is room for it.
    bool take (uint32_t nowMs)
    {
        if (! hasRoom (nowMs))
            return false;

        passed.push_back (nowMs);
        return true;
    }

    void reset() { passed.clear(); }

    int getCap() const { return cap; }

private:
    int cap;
    uint32_t spanMs;
    std::deque<uint32_t> passed;
};
