#pragma once
// A clock for the seams that read seconds (Pitch::now_s) that tests move by
// hand: it stands still where a test put it, so that time budgets and pacing
// do not depend on the machine.

namespace hand_clock {

inline double now = 0.0;
inline double read() { return now; }

// The reader, with the clock put at `start`.
inline double (*at(double start))()
{
    now = start;
    return read;
}

} // namespace hand_clock
