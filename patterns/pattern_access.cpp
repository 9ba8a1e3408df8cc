/*
 * Puts pattern lists into source form, makes identities and cuts out the meter of a song stretch
 * for the pattern edits. normalizePatternSource takes each missing identity from makeTimedIdentity
 * and settles it through uniqueIdentity against those in use. The one state kept between calls is
 * the process-wide counter.
 */
#include "patterns/pattern_access.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "model/timing/meter_map.h"
#include "model/timing/time_base.h"

namespace velmora {
namespace {

std::atomic<std::uint64_t> timedIdentityCounter{0};

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

} // namespace

void normalizePatternSource(MidiPattern& pattern)
{
    // All existing identities go in first, so a new one cannot take one found later in the list.
    IdentitySet used;
    for (const auto& note : pattern.notes)
        if (!note.id.empty() && !used.insert(note.id).second)
            refuse("Pattern note IDs must be unique.");
    for (auto& note : pattern.notes) {
        note.regionId.clear();
        if (note.id.empty())
            note.id = uniqueIdentity(makeTimedIdentity("note"), used);
    }

    // A duplicate here is refused with the notes already rewritten, so pass a working copy.
    used.clear();
    for (const auto& event : pattern.controllers)
        if (!event.id.empty() && !used.insert(event.id).second)
            refuse("Pattern controller IDs must be unique.");
    for (auto& event : pattern.controllers) {
        event.regionId.clear();
        if (event.id.empty())
            event.id = uniqueIdentity(makeTimedIdentity("cc"), used);
    }

    std::stable_sort(pattern.notes.begin(), pattern.notes.end(), [](const Note& x, const Note& y) {
        return x.startTick != y.startTick ? x.startTick < y.startTick : x.pitch < y.pitch;
    });
    std::stable_sort(pattern.controllers.begin(), pattern.controllers.end(),
                     [](const ControllerEvent& x, const ControllerEvent& y) { return x.tick < y.tick; });
}

std::string uniqueIdentity(const std::string& candidate, IdentitySet& used)
{
    if (used.insert(candidate).second)
        return candidate;
    for (std::uint64_t suffix = 2;; ++suffix) {
        std::string attempt = candidate + "-" + std::to_string(suffix);
        if (used.insert(attempt).second)
            return attempt;
    }
}

std::string makeTimedIdentity(std::string_view prefix)
{
    // The counter keeps two calls at the same clock reading apart; relaxed order is enough for a
    // lone count.
    const std::uint64_t counter = timedIdentityCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::int64_t clock =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    std::string identity(prefix);
    identity += '-';
    identity += std::to_string(clock);
    identity += '-';
    identity += std::to_string(counter);
    return identity;
}

std::vector<MeterPoint> patternMeterWindow(const Song& song, std::int64_t a, std::int64_t n)
{
    const MeterMap map(song.meters);
    std::vector<MeterPoint> window;
    // The point in force at a may lie earlier, so it moves to 0, and the loop skips one exactly at
    // a. For a = 3840 and n = 7680, a change at 5760 lands on 1920; one at 11520 stays out.
    window.push_back(map.pointAt(a));
    window.front().tick = 0;
    for (const auto& point : map.points()) {
        if (point.tick > a && point.tick < a + n) {
            window.push_back(point);
            window.back().tick = point.tick - a;
        }
    }
    return window;
}

} // namespace velmora
