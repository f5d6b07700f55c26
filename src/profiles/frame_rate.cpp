#include "profiles/frame_rate.h"

#include <cmath>
#include <numeric>

namespace profiles {

FrameRateFraction ExactFrameRate(std::int32_t thousandths) {
    if (thousandths <= 0) return {0, 1};
    // 29970 is 30000/1001 rounded: a rate whose 1001-fold lands on whole
    // frames per second within rounding is taken as that NTSC fraction.
    const std::int64_t scaled = std::llround(double(thousandths) * 1.001);
    if (thousandths % 1000 != 0 && scaled % 1000 == 0)
        return {scaled, 1001};
    const std::int64_t g = std::gcd(std::int64_t(thousandths), std::int64_t(1000));
    return {thousandths / g, 1000 / g};
}

double FrameDuration100ns(std::int32_t thousandths) {
    const FrameRateFraction r = ExactFrameRate(thousandths);
    if (r.num <= 0) return 0;
    return 1e7 * double(r.den) / double(r.num);
}

}  // namespace profiles
