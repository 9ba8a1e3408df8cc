#pragma once

// Clicks sent through a JACK server beside the music: a test client that hears the
// song sends one click a cycle, and a take that recorded them is checked click by click
// against the song frame that client heard in the same server frame.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/support/heard_cycles.h"
#include "tests/support/jack_test_client.h"

namespace velmora::tests {

// Click n at sample n * 512 + (n * 97) % 512 of the signal, n + 1 times 2^-12 loud, so
// each sample of a take that is not silent tells which it is.
inline constexpr std::size_t clickCount = 1500;
inline constexpr std::size_t clickCycle = 512;

inline std::size_t clickAt(std::size_t n)
{
    return n * clickCycle + (n * 97) % clickCycle;
}

inline std::vector<float> clicks()
{
    std::vector<float> signal(clickCount * clickCycle, 0.0f);
    for (std::size_t n = 0; n < clickCount; ++n)
        signal[clickAt(n)] = static_cast<float>(n + 1) / 4096.0f;
    return signal;
}

struct ClickPlacement {
    std::size_t compared = 0; // clicks sent in cycles where the song ran in step
    std::size_t exact = 0; // landed on the song frame heard with them
    std::size_t silent = 0; // not in the take
    // Landed one cycle late, as did the clicks after it up to one the take does not
    // have, a few cycles on: the recorder's runs for those cycles came only after the
    // server had begun the next one each time, and found the sending client's port still
    // holding the cycle before, since that client had not run again yet. Each block is
    // where the server said it ran; another client's port carries no cycle of its own
    // to check that against, and the cycle the late run took the place of is lost.
    std::size_t lateReads = 0;
    std::string firstMoved; // the first that landed elsewhere, and by how much
};

// `placed`: the take laid out on the song, its frame 0 the song's frame 0. `listener`
// heard the song on its listening port 0 and sent the clicks on a sounding port, cycle
// by cycle; `song` is the song's sound (a render), unique in every pair of samples.
inline ClickPlacement placeClicks(const std::vector<float>& placed, const JackTestClient& listener,
                                  const std::vector<float>& song)
{
    std::vector<std::int64_t> landed(clickCount, -1);
    for (std::size_t q = 0; q < placed.size(); ++q)
        if (placed[q] != 0.0f) {
            const long n = std::lround(placed[q] * 4096.0f) - 1;
            if (n >= 0 && static_cast<std::size_t>(n) < clickCount)
                landed[static_cast<std::size_t>(n)] = static_cast<std::int64_t>(q);
        }
    std::unordered_map<std::uint64_t, std::int64_t> where;
    for (std::size_t i = 0; i + 1 < song.size(); ++i)
        where.emplace(samplePairKey(&song[i]), static_cast<std::int64_t>(i));
    const auto songFrameHeard = [&](std::size_t c) -> std::int64_t {
        const auto found = where.find(samplePairKey(listener.heardBy(0).data() + c * clickCycle));
        return found == where.end() ? -1 : found->second;
    };
    // Click n one cycle late, and each click after it one cycle late (the listener's
    // cycles in step) until one missing from the take, within a few cycles.
    const auto readLate = [&](std::size_t n, std::int64_t expected) {
        constexpr std::size_t longestRun = 8;
        for (std::size_t m = n; m < clickCount && m < n + longestRun; ++m) {
            if (landed[m] < 0)
                return m > n;
            const auto shift = static_cast<std::int64_t>(clickAt(m) - clickAt(n) + clickCycle);
            if (landed[m] != expected + shift)
                return false;
        }
        return false;
    };
    ClickPlacement placement;
    const std::size_t cycles = listener.cyclesHeard();
    for (std::size_t c = 1; c + 1 < cycles; ++c) {
        // Only cycles that ran in step with their neighbours, the listener's and the
        // song's: there the song frame heard is the one sounding in that server frame.
        const bool inStep = listener.frameOfCycle(c) - listener.frameOfCycle(c - 1) == clickCycle
            && listener.frameOfCycle(c + 1) - listener.frameOfCycle(c) == clickCycle;
        const std::int64_t heard = songFrameHeard(c), before = songFrameHeard(c - 1);
        if (!inStep || heard < 0 || before < 0 || heard - before != static_cast<std::int64_t>(clickCycle))
            continue;
        const std::size_t first = listener.signalAtCycle(c), n = first / clickCycle;
        if (n >= clickCount)
            continue;
        ++placement.compared;
        const std::int64_t expected = heard + static_cast<std::int64_t>(clickAt(n) - first);
        if (landed[n] < 0)
            ++placement.silent;
        else if (landed[n] == expected)
            ++placement.exact;
        else if (readLate(n, expected))
            ++placement.lateReads;
        else if (placement.firstMoved.empty())
            placement.firstMoved = "click " + std::to_string(n) + " landed " + std::to_string(landed[n] - expected)
                + " frames from the music heard with it";
    }
    return placement;
}

} // namespace velmora::tests
