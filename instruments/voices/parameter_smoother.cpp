/*
 * Keeps a list of the running ramps beside the per-parameter states, so the per-sample step visits
 * those alone. A parameter is listed exactly while its remaining count is above zero. Setting
 * targets adds entries, arrival or an immediate value removes them, and this pairing keeps the
 * list free of duplicates and within its fixed size.
 */
#include "instruments/voices/parameter_smoother.h"

#include <algorithm>
#include <cmath>

namespace velmora {

void ParameterSmoother::reset() noexcept
{
    initialised = false;
    for (int a = 0; a < activeCount; ++a)
        states[static_cast<std::size_t>(active[static_cast<std::size_t>(a)])].remaining = 0;
    activeCount = 0;
}

void ParameterSmoother::setTargets(std::span<const float> values, double sampleRate, int excludedIndex) noexcept
{
    count = static_cast<int>(std::min<std::size_t>(values.size(), maximumParameters));
    for (int i = 0; i < count; ++i) {
        State& state = states[static_cast<std::size_t>(i)];
        const double value = values[static_cast<std::size_t>(i)];
        if (!initialised || i == excludedIndex) {
            if (state.remaining > 0)
                forget(i);
            state.current = value;
            state.target = value;
            state.step = 0.0;
            state.remaining = 0;
            continue;
        }
        // An unchanged target leaves a running ramp on its course instead of restarting it.
        if (value == state.target)
            continue;
        state.target = value;
        // A ramp retargeted midway is already listed; a second entry would step it twice per
        // sample.
        if (state.remaining <= 0)
            active[static_cast<std::size_t>(activeCount++)] = i;
        double steps = std::trunc(sampleRate * 0.012);
        // Negated so that NaN also gives one step. At 44100 Hz, 529.2 truncates to 529 steps.
        if (!(steps >= 2.0))
            steps = 1.0;
        state.remaining = static_cast<std::int32_t>(steps);
        state.step = (state.target - state.current) / steps;
    }
    initialised = true;
}

void ParameterSmoother::forget(int index) noexcept
{
    for (int a = 0; a < activeCount; ++a)
        if (active[static_cast<std::size_t>(a)] == index) {
            active[static_cast<std::size_t>(a)] = active[static_cast<std::size_t>(--activeCount)];
            return;
        }
}

void ParameterSmoother::advance() noexcept
{
    for (int a = 0; a < activeCount;) {
        const auto index = static_cast<std::size_t>(active[static_cast<std::size_t>(a)]);
        State& state = states[index];
        // A ramp of a parameter beyond the current count holds still, as it always did.
        if (static_cast<int>(index) >= count) {
            ++a;
            continue;
        }
        state.current += state.step;
        if (--state.remaining == 0) {
            // Landing on the target itself drops the rounding error summed over the steps.
            state.current = state.target;
            // The last entry fills this slot, so the index stays put to step it in this same
            // sample.
            active[static_cast<std::size_t>(a)] = active[static_cast<std::size_t>(--activeCount)];
            continue;
        }
        ++a;
    }
}

} // namespace velmora
