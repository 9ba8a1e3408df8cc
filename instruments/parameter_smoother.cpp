/*
 * Turns jumps in parameter values into straight ramps of about 12 ms. setTargets starts or
 * redirects the ramps, and each advance call moves them one step, so the two share the state array
 * and its count.
 */
#include "instruments/parameter_smoother.h"

#include <algorithm>
#include <cmath>

namespace velmora {

void ParameterSmoother::reset() noexcept
{
    initialised = false;
}

void ParameterSmoother::setTargets(std::span<const float> values, double sampleRate, int excludedIndex) noexcept
{
    // Values beyond maximumParameters are ignored.
    count = static_cast<int>(std::min<std::size_t>(values.size(), maximumParameters));
    for (int i = 0; i < count; ++i) {
        State& state = states[static_cast<std::size_t>(i)];
        const double value = values[static_cast<std::size_t>(i)];
        // The first call after a reset jumps straight to the values, as does excludedIndex on
        // every call.
        if (!initialised || i == excludedIndex) {
            state.current = value;
            state.target = value;
            state.step = 0.0;
            state.remaining = 0;
            continue;
        }
        if (value == state.target)
            continue;
        state.target = value;
        // At 44100 Hz this gives 529 steps; a tiny or NaN rate gives one.
        double steps = std::trunc(sampleRate * 0.012);
        if (!(steps >= 2.0))
            steps = 1.0;
        state.remaining = static_cast<std::int32_t>(steps);
        state.step = (state.target - state.current) / steps;
    }
    initialised = true;
}

void ParameterSmoother::advance() noexcept
{
    for (int i = 0; i < count; ++i) {
        State& state = states[static_cast<std::size_t>(i)];
        if (state.remaining <= 0)
            continue;
        state.current += state.step;
        // Landing on the target itself drops the rounding error of the summed steps.
        if (--state.remaining == 0)
            state.current = state.target;
    }
}

} // namespace velmora
