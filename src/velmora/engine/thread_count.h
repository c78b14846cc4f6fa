// Reading the thread count box: what the dispatcher takes from it and what the box shows after editing.
#pragma once

#include "base/bytes.h"

// The box's text read as a decimal number (leading blanks, optional sign, digits), clamped to 32 bits;
// 0 when it holds no number.
int threadLimitOf(const Text& boxText);

// The text the box shows once it loses the focus: the number in decimal, or the empty text for 0.
Text normalisedThreadCount(const Text& boxText);
