#pragma once

// sin(2 pi x) for the voice renderers' oscillators, with x in turns (cycles).
// The library sine spends most of its time on reductions that a phase in turns
// never needs: here the turn is folded into a quarter wave and a Taylor series
// to the 19th power finishes it, accurate to about 1e-16 (below the rounding of
// a 64-bit sine near 1). Realtime-safe: no branches into the library, no errno.

#include <cmath>

namespace velmora {

inline double sinOfTurns(double turns) noexcept
{
    double x = turns - std::floor(turns + 0.5); // [-0.5, 0.5]
    if (x > 0.25)
        x = 0.5 - x;
    else if (x < -0.25)
        x = -0.5 - x;
    const double y = x * 6.283185307179586476925286766559; // [-pi/2, pi/2]
    const double y2 = y * y;
    // Horner form of y - y^3/3! + y^5/5! - ... - y^19/19!.
    double sum = -1.0 / 121645100408832000.0;
    sum = sum * y2 + 1.0 / 355687428096000.0;
    sum = sum * y2 - 1.0 / 1307674368000.0;
    sum = sum * y2 + 1.0 / 6227020800.0;
    sum = sum * y2 - 1.0 / 39916800.0;
    sum = sum * y2 + 1.0 / 362880.0;
    sum = sum * y2 - 1.0 / 5040.0;
    sum = sum * y2 + 1.0 / 120.0;
    sum = sum * y2 - 1.0 / 6.0;
    return y + y * y2 * sum;
}

} // namespace velmora
