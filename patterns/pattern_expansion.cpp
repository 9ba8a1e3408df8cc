#include "patterns/pattern_expansion.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "patterns/pattern_access.h"
#include "patterns/pattern_validation.h"
#include "patterns/song_validation.h"

namespace velmora {
namespace {

[[noreturn]] void refuseItemLimit()
{
    throw std::runtime_error("Pattern expansion exceeds the one-million performance-item limit.");
}

constexpr std::array<std::int32_t, 3> pedalControllers{64, 66, 69};

std::size_t performanceItems(const Track& track)
{
    return track.notes.size() + track.controllers.size() + track.phrases.size();
}

struct Performance {
    std::vector<Note> notes;
    std::vector<ControllerEvent> controllers;
    std::vector<Phrase> phrases;

    std::size_t items() const { return notes.size() + controllers.size() + phrases.size(); }
};

// Plays the pattern window [S, E) of one loop cycle; `shift` is the song tick of
// pattern tick 0 in this cycle.
void playCycle(const MidiPattern& pattern, const MidiClip& clip, std::int64_t windowStart, std::int64_t windowEnd,
               std::int64_t shift, Performance& out)
{
    for (const auto& source : pattern.notes) {
        const std::int64_t start = std::max(source.startTick, windowStart);
        const std::int64_t end = std::min(source.startTick + source.lengthTicks, windowEnd);
        if (start >= end)
            continue;
        Note& note = out.notes.emplace_back(source);
        note.startTick = start + shift;
        note.lengthTicks = end - start;
        note.pitch = source.pitch + clip.transpose;
        note.regionId = clip.id;
    }

    // The last value of each pedal in this cycle; -1 when the cycle did not touch it.
    std::array<std::int32_t, pedalControllers.size()> pedalValue{-1, -1, -1};
    for (const auto& source : pattern.controllers) {
        if (source.tick > windowEnd)
            break;
        // Events before the window are chased to its start, so the cycle begins with
        // the controller state that the skipped part of the pattern set up.
        ControllerEvent& event = out.controllers.emplace_back(source);
        event.tick = std::max(source.tick, windowStart) + shift;
        event.regionId = clip.id;
        for (std::size_t p = 0; p < pedalControllers.size(); ++p)
            if (source.controller == pedalControllers[p])
                pedalValue[p] = source.value;
    }

    // A window that stops before the pattern's end, or a loop seam, lets go of
    // every pedal still down, so no note hangs past the clip or across the seam.
    if (windowEnd < pattern.lengthTicks || clip.looping) {
        for (std::size_t p = 0; p < pedalControllers.size(); ++p) {
            if (pedalValue[p] < 64)
                continue;
            ControllerEvent& release = out.controllers.emplace_back();
            release.tick = windowEnd + shift;
            release.controller = pedalControllers[p];
            release.value = 0;
            release.regionId = clip.id;
        }
    }
}

Performance expandClips(const Song& song, const std::vector<MidiClip>& clips)
{
    Performance out;
    std::vector<const MidiClip*> order;
    order.reserve(clips.size());
    for (const auto& clip : clips)
        order.push_back(&clip);
    std::stable_sort(order.begin(), order.end(),
                     [](const MidiClip* a, const MidiClip* b) { return a->startTick < b->startTick; });

    // Room for every item the clips can produce (bounded by the work limit per clip and
    // by the item limit overall), so the lists grow without copying their items again.
    std::size_t noteRoom = 0;
    std::size_t eventRoom = 0;
    for (const MidiClip* clipPointer : order) {
        const MidiPattern* pattern = song.findPattern(clipPointer->patternId);
        if (!pattern || clipPointer->muted || pattern->lengthTicks < 1)
            continue;
        const auto cycles = static_cast<std::size_t>(
            clipPointer->looping
                ? floorDiv(clipPointer->sourceOffsetTicks + clipPointer->lengthTicks - 1, pattern->lengthTicks)
                    - floorDiv(clipPointer->sourceOffsetTicks, pattern->lengthTicks) + 1
                : 1);
        const std::size_t items = pattern->notes.size() + pattern->controllers.size();
        if (cycles > pattern_limits::maxExpansionWork / (items + 1))
            continue; // refused by the work limit below
        noteRoom += cycles * pattern->notes.size();
        eventRoom += cycles * (pattern->controllers.size() + 3);
    }
    out.notes.reserve(std::min(noteRoom, pattern_limits::maxPerformanceItems + 1));
    out.controllers.reserve(std::min(eventRoom, pattern_limits::maxPerformanceItems + 1));
    out.phrases.reserve(order.size());

    for (const MidiClip* clipPointer : order) {
        const MidiClip& clip = *clipPointer;
        const MidiPattern& pattern = song.requirePattern(clip.patternId);
        out.phrases.push_back({clip.startTick, clip.lengthTicks, pattern.name, clip.id});
        if (clip.muted || (pattern.notes.empty() && pattern.controllers.empty()))
            continue;

        const std::int64_t P = clip.startTick;
        const std::int64_t T = clip.lengthTicks;
        const std::int64_t O = clip.sourceOffsetTicks;
        const std::int64_t L = pattern.lengthTicks;
        const std::int64_t firstCycle = clip.looping ? floorDiv(O, L) : 0;
        const std::int64_t lastCycle = clip.looping ? floorDiv(O + T - 1, L) : 0;

        const auto items = static_cast<std::int64_t>(pattern.notes.size() + pattern.controllers.size());
        const std::int64_t cycles = lastCycle - firstCycle + 1;
        if (cycles > static_cast<std::int64_t>(pattern_limits::maxExpansionWork) / (items + 1))
            throw std::runtime_error("Pattern looping exceeds the one-million expansion-work limit.");

        for (std::int64_t k = firstCycle; k <= lastCycle; ++k) {
            const std::int64_t A = k * L;
            const std::int64_t S = std::max<std::int64_t>(O - A, 0);
            const std::int64_t E = std::min<std::int64_t>(O + T - A, L);
            if (S >= E)
                continue;
            playCycle(pattern, clip, S, E, P + A - O, out);
            if (out.items() > pattern_limits::maxPerformanceItems)
                refuseItemLimit();
        }
    }

    // Clips that follow one another usually leave the lists in order already; a stable
    // sort of an ordered list changes nothing, so it is skipped then.
    const auto noteOrder = [](const Note& a, const Note& b) {
        return a.startTick != b.startTick ? a.startTick < b.startTick : a.pitch < b.pitch;
    };
    if (!std::is_sorted(out.notes.begin(), out.notes.end(), noteOrder))
        std::stable_sort(out.notes.begin(), out.notes.end(), noteOrder);
    const auto eventOrder = [](const ControllerEvent& a, const ControllerEvent& b) { return a.tick < b.tick; };
    if (!std::is_sorted(out.controllers.begin(), out.controllers.end(), eventOrder))
        std::stable_sort(out.controllers.begin(), out.controllers.end(), eventOrder);
    return out;
}

} // namespace

void expandPatternPlacements(const Song& song, Track& track)
{
    Performance performance = expandClips(song, track.midiClips);
    track.notes = std::move(performance.notes);
    track.controllers = std::move(performance.controllers);
    track.phrases = std::move(performance.phrases);
}

void expandPatterns(Song& song)
{
    validatePatterns(song);
    // The new performances are built beside the song and moved in only when every
    // track is done, so a refusal leaves the song as it was without copying it.
    std::vector<std::optional<Performance>> built(song.tracks.size());
    std::size_t total = 0;
    for (std::size_t i = 0; i < song.tracks.size(); ++i) {
        const Track& track = song.tracks[i];
        if (!track.midiClips.empty()) {
            built[i] = expandClips(song, track.midiClips);
            total += built[i]->items();
        } else {
            total += performanceItems(track);
        }
        if (total > pattern_limits::maxPerformanceItems)
            refuseItemLimit();
    }
    for (std::size_t i = 0; i < song.tracks.size(); ++i) {
        if (!built[i])
            continue;
        Track& track = song.tracks[i];
        track.notes = std::move(built[i]->notes);
        track.controllers = std::move(built[i]->controllers);
        track.phrases = std::move(built[i]->phrases);
    }
}

namespace pattern_detail {

const SongIssue* firstNewBlockingIssue(const std::vector<SongIssue>& before, const std::vector<SongIssue>& after)
{
    std::unordered_map<std::string, std::size_t> excused;
    for (const auto& issue : before)
        if (issue.blocking)
            ++excused[issue.message];
    for (const auto& issue : after) {
        if (!issue.blocking)
            continue;
        auto found = excused.find(issue.message);
        if (found != excused.end() && found->second > 0) {
            --found->second;
            continue;
        }
        return &issue;
    }
    return nullptr;
}

} // namespace pattern_detail

void applyPatternEdit(Song& song, Song edited)
{
    validatePatterns(edited);
    expandPatterns(edited);
    const auto before = validateSong(song);
    const auto after = validateSong(edited);
    if (const SongIssue* issue = pattern_detail::firstNewBlockingIssue(before, after))
        throw std::runtime_error("The pattern edit was not applied: " + issue->message);
    song = std::move(edited);
}

} // namespace velmora
