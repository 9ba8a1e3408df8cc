#pragma once

// Linear 12 ms ramps for the parameters of a realtime processor, so that a
// changed knob glides instead of clicking. One call per block sets the targets,
// one call per sample advances every running ramp (and costs next to nothing
// once they have all arrived). Shared by the built-in instruments,
// the stock effects and the Sound Lab engine. Realtime-safe: fixed storage, no
// allocation, no lock.

#include <array>
#include <cstdint>
#include <span>

namespace velmora {

class ParameterSmoother {
public:
    static constexpr int maximumParameters = 256;

    // Forgets every value: the next setTargets takes all values at once.
    void reset() noexcept;

    // Audio thread. values[i] is parameter i's current value (at most 256 are
    // used). Before the first call after a reset, and always for excludedIndex,
    // the value is taken at once; any other change starts a ramp of
    // trunc(sampleRate * 0.012) samples (1 when that is below 2) from wherever
    // the value stands.
    void setTargets(std::span<const float> values, double sampleRate, int excludedIndex) noexcept;

    // Audio thread: one sample of every running ramp; nearly free when none runs.
    void advance() noexcept;

    // Whether any ramp still runs (advance would change a value).
    bool ramping() const noexcept { return activeCount > 0; }

    double current(int index) const noexcept { return states[static_cast<std::size_t>(index)].current; }
    int parameterCount() const noexcept { return count; }

private:
    void forget(int index) noexcept;

    struct State {
        double current = 0.0;
        double target = 0.0;
        double step = 0.0;
        std::int32_t remaining = 0;
    };
    std::array<State, maximumParameters> states{};
    std::array<std::int32_t, maximumParameters> active{}; // indices of the running ramps, any order
    int activeCount = 0;
    int count = 0;
    bool initialised = false;
};

} // namespace velmora
