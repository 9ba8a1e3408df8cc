/*
 * Derives one track's regions afresh on each call, along one of two paths chosen by whether the
 * track has clips. The clip path makes one region per clip and files notes and controllers under
 * the clip their regionId names. The other path runs LegacyRegions, whose steps share regions_ and
 * must keep their order: phrases, a table of which phrase owns which tick, notes, controllers. Bad
 * input ends the derivation with an exception, so no partial result is returned. Sorting comes
 * last, since both paths hold indices into the unsorted list.
 */
#include "model/midi_regions.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace velmora {
namespace {

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

// Sustain (64), sostenuto (66) and hold 2 (69) in MIDI controller numbering. Their state outlives
// the event: a value of 64 or more holds, a lower one releases.
bool isPedal(std::int32_t controller)
{
    return controller == 64 || controller == 66 || controller == 69;
}

// The state of one derivation over a legacy track.
class LegacyRegions {
public:
    LegacyRegions(const Song& song, const Track& track) : song_(song), track_(track), length_(song.lengthTicks()) {}

    std::vector<MidiRegion> build()
    {
        collectUsedIdentities();
        addPhraseRegions();
        buildOwnerTable();
        assignNotes();
        assignControllers();
        // Moves a member out, so build() can serve only once per object.
        return std::move(regions_);
    }

private:
    void collectUsedIdentities()
    {
        for (const auto& phrase : track_.phrases)
            if (!phrase.id.empty() && !used_.insert(phrase.id).second)
                refuse("This track contains duplicate MIDI region IDs.");
        // Identities named by events are reserved too: if a note names region-1, no generated
        // region can take that identity and draw the note in.
        for (const auto& note : track_.notes)
            if (!note.regionId.empty())
                used_.insert(note.regionId);
        for (const auto& event : track_.controllers)
            if (!event.regionId.empty())
                used_.insert(event.regionId);
    }

    std::string nextGeneratedRegionId()
    {
        // The counter is not advanced after a success: the next call finds that
        // identity used and moves on from there.
        std::string candidate = "region-" + std::to_string(counter_);
        while (used_.count(candidate))
            candidate = "region-" + std::to_string(++counter_);
        used_.insert(candidate);
        return candidate;
    }

    std::size_t appendRegion(std::int64_t start, std::int64_t length, std::string name, std::string id)
    {
        // Callers keep this index, not a reference, because a later push_back may reallocate
        // regions_.
        const std::size_t index = regions_.size();
        indexById_.emplace(id, index);
        regions_.push_back({start, length, std::move(name), std::move(id), {}, {}});
        return index;
    }

    void addPhraseRegions()
    {
        for (const auto& phrase : track_.phrases) {
            if (phrase.startTick < 0 || phrase.startTick >= length_ || phrase.lengthTicks < 1
                || phrase.lengthTicks > length_ - phrase.startTick)
                refuse("Invalid MIDI region bounds.");
            std::string id = phrase.id.empty() ? nextGeneratedRegionId() : phrase.id;
            // One entry per phrase, in step with regions_, so phrase k is also region k; the owner
            // table relies on this.
            phraseBounds_.push_back({phrase.startTick, phrase.lengthTicks});
            appendRegion(phrase.startTick, phrase.lengthTicks, phrase.name, std::move(id));
        }
    }

    // Sweeps over the phrase edges and records, at each tick with an edge, who owns the ticks up
    // to the next entry. With phrase 0 over 0 to 3840 and phrase 1 over 1920 to 2880, owners_ maps
    // 0 to 0, 1920 to 1, 2880 to 0 and 3840 to noOwner.
    void buildOwnerTable()
    {
        struct Event {
            std::int64_t tick;
            bool opening;
            std::size_t region;
        };
        std::vector<Event> events;
        events.reserve(phraseBounds_.size() * 2);
        for (std::size_t k = 0; k < phraseBounds_.size(); ++k) {
            events.push_back({phraseBounds_[k].first, true, k});
            events.push_back({phraseBounds_[k].first + phraseBounds_[k].second, false, k});
        }
        std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
            if (a.tick != b.tick)
                return a.tick < b.tick;
            if (a.opening != b.opening)
                return !a.opening; // closing first
            return a.region < b.region;
        });
        std::set<std::pair<std::int64_t, std::size_t>> active; // (phrase start, k)
        for (std::size_t i = 0; i < events.size();) {
            const std::int64_t tick = events[i].tick;
            for (; i < events.size() && events[i].tick == tick; ++i) {
                const auto key = std::make_pair(phraseBounds_[events[i].region].first, events[i].region);
                if (events[i].opening)
                    active.insert(key);
                else
                    active.erase(key);
            }
            // Written once per tick, after all its edges are applied. The last key is the active
            // phrase with the latest start, and the higher index among equal starts.
            owners_[tick] = active.empty() ? noOwner : active.rbegin()->second;
        }
    }

    // Finds or creates an event's region, trying its own identity, then the phrase covering its
    // tick, then a four-bar block. A tick equal to length_ passes, because a controller may sit on
    // the song's end.
    std::size_t resolveEventRegion(std::int64_t tick, const std::string& regionId)
    {
        if (tick < 0 || tick > length_)
            refuse("A MIDI event lies outside the arrangement.");
        if (!regionId.empty()) {
            const auto found = indexById_.find(regionId);
            if (found != indexById_.end())
                return found->second;
            // An identity no phrase has gets a one-tick region, which the caller widens and later
            // events with that identity find again. The clamp keeps its start inside the song for
            // an event at length_.
            return appendRegion(std::min(length_ - 1, tick), 1, "MIDI region", regionId);
        }
        const auto owner = owners_.upper_bound(tick);
        if (owner != owners_.begin() && std::prev(owner)->second != noOwner)
            return std::prev(owner)->second;

        const std::int32_t bar = song_.barAtTick(std::min(length_ - 1, tick));
        // Rounds down to a multiple of four: bar 6 gives 4, so the block runs from bar 4 up to bar
        // 8, or to the song's end if that comes first.
        const std::int32_t blockBar = bar - bar % 4;
        const std::int64_t blockStart = song_.tickAtBar(blockBar);
        const auto block = blocks_.find(blockStart);
        if (block != blocks_.end())
            return block->second;
        const std::int64_t blockEnd = std::min(length_, song_.tickAtBar(blockBar + 4));
        const std::size_t index =
            appendRegion(blockStart, blockEnd - blockStart, "MIDI region", nextGeneratedRegionId());
        blocks_.emplace(blockStart, index);
        return index;
    }

    // Grows a region and never shrinks it: 0 to 3840 with a note from 3600 to 4080 becomes length
    // 4080. Ownership does not follow, since owners_ keeps the phrases' stored bounds.
    void widen(MidiRegion& region, std::int64_t start, std::int64_t end)
    {
        const std::int64_t newStart = std::min(region.start, start);
        const std::int64_t newEnd = std::max(region.start + region.length, end);
        region.start = newStart;
        region.length = newEnd - newStart;
    }

    void assignNotes()
    {
        for (std::size_t i = 0; i < track_.notes.size(); ++i) {
            const Note& note = track_.notes[i];
            if (note.lengthTicks < 1 || note.startTick < 0 || note.startTick >= length_
                || note.lengthTicks > length_ - note.startTick)
                refuse("A MIDI note lies outside the arrangement.");
            const std::size_t r = resolveEventRegion(note.startTick, note.regionId);
            widen(regions_[r], note.startTick, note.startTick + note.lengthTicks);
            regions_[r].noteIndices.push_back(i);
        }
    }

    void assignControllers()
    {
        const auto& events = track_.controllers;
        std::vector<std::size_t> order(events.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        // Pedal tracking needs time order. Sorting indices keeps j usable in controllerIndices,
        // and stability keeps list order for events on one tick.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return events[a].tick < events[b].tick; });
        // A pedal released without a region identity lands where it was pressed.
        std::map<std::int32_t, std::size_t> heldPedals;
        for (const std::size_t j : order) {
            const ControllerEvent& event = events[j];
            const bool pedal = isPedal(event.controller);
            std::size_t r = 0;
            const auto held = heldPedals.find(event.controller);
            // A pedal pressed at 3800 in a phrase ending at 3840 and released at 4000 stays with
            // that phrase, which widens to 4000; by tick alone the release could land elsewhere.
            if (event.regionId.empty() && pedal && held != heldPedals.end())
                r = held->second;
            else
                r = resolveEventRegion(event.tick, event.regionId);
            // The held-pedal branch skips resolveEventRegion and its range test, so the tick is
            // tested here as well.
            if (event.tick < 0 || event.tick > length_)
                refuse("A MIDI controller lies outside the arrangement.");
            widen(regions_[r], event.tick, event.tick);
            regions_[r].controllerIndices.push_back(j);
            if (pedal) {
                if (event.value < 64)
                    heldPedals.erase(event.controller);
                else
                    heldPedals[event.controller] = r;
            }
        }
    }

    static constexpr std::size_t noOwner = static_cast<std::size_t>(-1);

    const Song& song_;
    const Track& track_;
    const std::int64_t length_;
    std::vector<MidiRegion> regions_;
    std::unordered_map<std::string, std::size_t> indexById_;
    std::set<std::string> used_;
    std::uint64_t counter_ = 1;
    std::vector<std::pair<std::int64_t, std::int64_t>> phraseBounds_; // start, length
    std::map<std::int64_t, std::size_t> owners_; // tick -> owner phrase
    std::map<std::int64_t, std::size_t> blocks_; // block start -> region
};

std::vector<MidiRegion> clipRegions(const Song& song, const Track& track)
{
    std::unordered_map<std::string_view, const MidiPattern*> patterns;
    for (const auto& pattern : song.patterns)
        patterns.emplace(pattern.id, &pattern); // the first of a repeated identity wins

    std::vector<MidiRegion> regions;
    regions.reserve(track.midiClips.size());
    std::unordered_map<std::string_view, std::size_t> indexById;
    for (const auto& clip : track.midiClips) {
        const auto pattern = patterns.find(clip.patternId);
        if (pattern == patterns.end())
            refuse("This MIDI clip references a missing pattern.");
        if (!indexById.emplace(clip.id, regions.size()).second)
            refuse("This track contains duplicate MIDI clip IDs.");
        regions.push_back({clip.startTick,
                           clip.lengthTicks,
                           clip.placementName.empty() ? pattern->second->name : clip.placementName,
                           clip.id,
                           {},
                           {}});
    }
    // Events whose regionId names no clip are left out, and a region keeps its clip's bounds even
    // if a note reaches past them.
    for (std::size_t i = 0; i < track.notes.size(); ++i) {
        const auto found = indexById.find(track.notes[i].regionId);
        if (found != indexById.end())
            regions[found->second].noteIndices.push_back(i);
    }
    for (std::size_t j = 0; j < track.controllers.size(); ++j) {
        const auto found = indexById.find(track.controllers[j].regionId);
        if (found != indexById.end())
            regions[found->second].controllerIndices.push_back(j);
    }
    return regions;
}

} // namespace

const Track& Song::requireMidiInstrumentTrack(std::int32_t trackIndex) const
{
    if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= tracks.size())
        refuse("Select an existing MIDI track.");
    const Track& track = tracks[static_cast<std::size_t>(trackIndex)];
    if (track.kind != 0)
        refuse("MIDI regions need a MIDI instrument track.");
    return track;
}

std::vector<MidiRegion> buildTrackMidiRegions(const Song& song, std::int32_t trackIndex)
{
    const Track& track = song.requireMidiInstrumentTrack(trackIndex);
    std::vector<MidiRegion> regions =
        track.midiClips.empty() ? LegacyRegions(song, track).build() : clipRegions(song, track);
    // Identities are unique within the result on both paths, so no two regions compare equal and
    // the order is fully determined.
    std::sort(regions.begin(), regions.end(), [](const MidiRegion& a, const MidiRegion& b) {
        return a.start != b.start ? a.start < b.start : a.id < b.id;
    });
    return regions;
}

std::vector<MidiRegion> trackMidiRegions(const Song& song, std::int32_t trackIndex)
{
    return buildTrackMidiRegions(song, trackIndex);
}

} // namespace velmora
