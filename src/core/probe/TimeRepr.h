#pragma once

#include <QString>

// The display text of a latency: "42ms" below one second (rounded to whole
// milliseconds), otherwise seconds with two decimals ("1.23s"). Rounding is that of the
// double's exact value, ties to even; a figure of 1000 ms is never shown.
QString time_repr(double secs);
