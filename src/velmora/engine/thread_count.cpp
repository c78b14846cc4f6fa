/*
 * Reads the thread count box as an int clamped to 32 bits and writes it back in decimal.
 */
#include "velmora/engine/thread_count.h"

#include "text/text_ops.h"

#include <algorithm>
#include <climits>
#include <string>

int threadLimitOf(const Text& boxText) {
    return static_cast<int>(std::clamp<long long>(readDecimal(boxText), INT_MIN, INT_MAX));
}

Text normalisedThreadCount(const Text& boxText) {
    const int value = threadLimitOf(boxText);
    // No number, or zero, empties the box.
    return value == 0 ? Text() : std::to_string(value);
}
