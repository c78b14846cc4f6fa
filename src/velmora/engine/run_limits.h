// How many songs a run takes at once and how often it tries a song again: the bounds and the defaults
// the window's boxes, the command line's options and the engine all hold.
#pragma once

struct RunLimit {
    int fewest;
    int most;
    int byDefault;
    constexpr bool holds(int value) const { return value >= fewest && value <= most; }
};

// Each song at once is a thread and a connection to the one service; past the most, the service sets
// the pace, not the count.
inline constexpr RunLimit kThreadLimit{1, 64, 4};
// Tries again of a song whose failure may pass; 0: one try.
inline constexpr RunLimit kRetryLimit{0, 10, 3};
