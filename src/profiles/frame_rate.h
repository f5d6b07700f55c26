#pragma once
// Profiles count frame rates in thousandths of a frame per second. The NTSC
// family (23.976, 29.97, 59.94, ...) stands for multiples of 1000/1001, and a
// rate like 12.5 is 25/2: every clock derived from a rate (a time base, a
// picture duration) takes the exact fraction, so that sound and pictures stay
// together however long the file runs.
#include <cstdint>

namespace profiles {

// A profile frame rate of 0 means "the source's own rate" (25 for PAL, 29.97
// for NTSC, 23.976 after inverse telecine), settled per title before encoding.
constexpr std::int32_t kSourceFrameRate = 0;

struct FrameRateFraction {
    std::int64_t num = 0;  // frames ...
    std::int64_t den = 1;  // ... per this many seconds
};

// The exact rate a thousandths value stands for; {0, 1} for rates <= 0.
FrameRateFraction ExactFrameRate(std::int32_t thousandths);

// One frame's length in 100-ns units, exact up to the last unit (0 for <= 0).
double FrameDuration100ns(std::int32_t thousandths);

}  // namespace profiles
