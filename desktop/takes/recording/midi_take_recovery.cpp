/*
 * Builds a recovery song from recorded MIDI passes by checking destinations, removing kit-wide
 * streams that several pads recorded alike, cutting a copy of the source song down to the needed
 * tracks and handing each take to the caller's placer. applyRecoveredMidi drives this, and track
 * roles and kit membership are read from the untouched source throughout. Refusals are exceptions
 * thrown while only local copies have changed, so the caller's song and takes stay as they were.
 * mergeSharedKitTakes does not check for repeated destinations itself; applyRecoveredMidi calls
 * requireDistinctMidiDestinations ahead of it.
 */
#include "desktop/takes/recording/midi_take_recovery.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "desktop/takes/take_grouping.h"
#include "model/song.h"
#include "project_format/project_size_limit.h"
#include "recording_rules/track_links.h"

namespace velmora {

namespace {
const char* const missingTrack = "The armed MIDI track no longer exists. The take is retained for recovery.";

// Returns a reference into the song's own track list, so it stays valid only while that list is
// unchanged.
const Track& requireTrack(const Song& song, const std::string& id)
{
    // An empty id goes straight to the throw, so it can never match a track whose own id is empty.
    if (!id.empty())
        for (const Track& track : song.tracks)
            if (track.id == id)
                return track;
    throw std::invalid_argument(missingTrack);
}

// Bank select, data entry, RPN/NRPN selection and the channel mode messages change
// meaning with their order.
bool isOrderedController(std::int32_t number)
{
    // So 98 and 121 count while 7 and 64 do not. One such event in a kit makes mergeSharedKitTakes
    // compare whole streams instead of one controller number at a time.
    return number == 0 || number == 6 || number == 32 || number == 38 || (number >= 96 && number <= 101)
        || number >= 120;
}

// The track's derived-engine flag: such a track never takes MIDI input or recovery.
bool refusesMidi(const Track& track)
{
    return track.padOutputTrack;
}

} // namespace

void requireDistinctMidiDestinations(const std::vector<MidiTakePass>& takes)
{
    std::set<std::string> seen;
    // Takes without any events are checked too, so a silent pass with a blank or repeated
    // destination refuses the whole group.
    for (const MidiTakePass& take : takes) {
        if (take.trackId.empty())
            throw std::invalid_argument("A recorded MIDI destination is missing. All takes are retained.");
        if (!seen.insert(take.trackId).second)
            throw std::invalid_argument(
                "A MIDI recording group contains a duplicate destination. All takes are retained.");
    }
}

// Works in three steps whose order matters: whole-stream equality where order carries meaning,
// then removal of duplicates per controller number and of bends, then the reset check on what is
// left. The second step ignores order between different numbers, which is acceptable only because
// the first has already settled it.
std::vector<MidiTakePass> mergeSharedKitTakes(const Song& source, const std::vector<MidiTakePass>& takes)
{
    std::vector<MidiTakePass> merged = takes;
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < merged.size(); ++i)
        if (hasMidiEvents(merged[i]))
            candidates.push_back(i);
    // Sorts indexes, not takes, so the result keeps the caller's order while the pad that keeps a
    // shared stream depends only on track ids. Ids compare as text: "t10" comes before "t2".
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](std::size_t a, std::size_t b) { return merged[a].trackId < merged[b].trackId; });

    // Ordered streams: pads of one kit must have sent exactly the same stream.
    using Entry = std::tuple<std::int32_t, std::int32_t, std::int64_t>; // value, number, tick
    std::map<std::string, std::vector<std::size_t>> byKit;
    // Pads that recorded no controllers stay out, so a pad with only notes never conflicts with
    // one that sent a bank select.
    for (std::size_t index : candidates) {
        const Track& track = requireTrack(source, merged[index].trackId);
        if (!track.sharedKitOwnerId.empty() && !merged[index].recorded.controllerEvents.empty())
            byKit[track.sharedKitOwnerId].push_back(index);
    }
    for (const auto& [kit, members] : byKit) {
        if (members.size() < 2)
            continue;
        // A single ordered event on any pad puts the whole kit under the strict comparison,
        // including its plain controllers.
        bool ordered = false;
        for (std::size_t index : members)
            for (const ControllerEvent& event : merged[index].recorded.controllerEvents)
                ordered = ordered || isOrderedController(event.controller);
        if (!ordered)
            continue;
        auto streamOf = [&](std::size_t index) {
            std::vector<ControllerEvent> events = merged[index].recorded.controllerEvents;
            // The sort must be stable because the order within one tick is part of the stream. If
            // one pad sent 0 then 32 on tick 480 and another sent 32 then 0, the streams differ
            // and the takes are refused.
            std::stable_sort(events.begin(), events.end(),
                             [](const ControllerEvent& a, const ControllerEvent& b) { return a.tick < b.tick; });
            std::vector<Entry> stream;
            for (const ControllerEvent& event : events)
                stream.emplace_back(event.value, event.controller, event.tick);
            return stream;
        };
        const std::vector<Entry> first = streamOf(members.front());
        for (std::size_t index : members)
            if (streamOf(index) != first)
                throw std::invalid_argument(
                    "Armed pads recorded conflicting ordered shared-kit controller streams. Bank select, RPN/NRPN, "
                    "data entry and reset messages cannot be reordered or merged between inputs. All takes are "
                    "retained for separate recovery.");
    }

    // Duplicates: the first pad (by identity) keeps each kit-wide stream.
    std::map<std::pair<std::string, std::int32_t>, std::vector<std::pair<std::int64_t, std::int32_t>>> controllers;
    std::map<std::string, std::vector<std::pair<std::int64_t, double>>> bends;
    for (std::size_t index : candidates) {
        MidiTakePass& take = merged[index];
        const Track& track = requireTrack(source, take.trackId);
        const std::string& kit = track.sharedKitOwnerId;
        if (kit.empty())
            continue;
        // Grouping by number lets pads share some controllers and differ in others: a controller
        // that only one pad recorded stays on that pad.
        std::map<std::int32_t, std::vector<std::pair<std::int64_t, std::int32_t>>> byNumber;
        {
            std::vector<ControllerEvent> events = take.recorded.controllerEvents;
            std::stable_sort(events.begin(), events.end(),
                             [](const ControllerEvent& a, const ControllerEvent& b) { return a.tick < b.tick; });
            for (const ControllerEvent& event : events)
                byNumber[event.controller].emplace_back(event.tick, event.value);
        }
        std::set<std::int32_t> duplicates;
        for (const auto& [number, list] : byNumber) {
            // try_emplace leaves an existing entry alone, so the first pad's list is the
            // reference. If pads A and B both hold controller 7 as (0, 100), (480, 90), B's copy
            // is dropped; with (480, 91) on B the merge throws.
            const auto [stored, inserted] = controllers.try_emplace({kit, number}, list);
            if (inserted)
                continue;
            if (stored->second != list)
                throw std::invalid_argument(
                    "Armed pads recorded conflicting shared-kit controller streams. All takes are retained; recover "
                    "them separately or resolve the kit-wide control before keeping them together.");
            duplicates.insert(number);
        }
        // Erasing waits until every number has been compared, and the pad that stored a list never
        // has that number in its own duplicates.
        std::erase_if(take.recorded.controllerEvents,
                      [&](const ControllerEvent& event) { return duplicates.contains(event.controller); });
        // A pad without bends is no conflict; only pads that did bend have to agree.
        if (!take.recorded.pitchWheelPoints.empty()) {
            std::vector<AutomationPoint> points = take.recorded.pitchWheelPoints;
            std::stable_sort(points.begin(), points.end(),
                             [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; });
            std::vector<std::pair<std::int64_t, double>> list;
            for (const AutomationPoint& point : points)
                list.emplace_back(point.tick, point.value);
            const auto [stored, inserted] = bends.try_emplace(kit, list);
            if (!inserted) {
                // Compared as numbers: a NaN never matches.
                bool same = stored->second.size() == list.size();
                for (std::size_t i = 0; same && i < list.size(); ++i)
                    same = stored->second[i].first == list[i].first && stored->second[i].second == list[i].second;
                if (!same)
                    throw std::invalid_argument(
                        "Armed pads recorded conflicting shared-kit pitch-bend streams. All takes are retained; "
                        "recover them separately rather than choosing one pad's expression.");
                take.recorded.pitchWheelPoints.clear();
            }
        }
    }

    // A reset of all controllers on one pad would cut off another pad's expression.
    std::map<std::string, std::set<std::string>> expression, reset;
    // Reads the takes after duplicates are gone, so identical streams do not count as two
    // expressions. If A and B both sent the same 7 and 121, B's are already removed and only A is
    // listed. Had B also sent its own controller 1, both would be listed and the reset would be
    // refused.
    for (const MidiTakePass& take : merged) {
        if (!hasMidiEvents(take))
            continue;
        const Track& track = requireTrack(source, take.trackId);
        if (track.sharedKitOwnerId.empty())
            continue;
        if (!take.recorded.controllerEvents.empty() || !take.recorded.pitchWheelPoints.empty())
            expression[track.sharedKitOwnerId].insert(track.id);
        for (const ControllerEvent& event : take.recorded.controllerEvents)
            if (event.controller > 119)
                reset[track.sharedKitOwnerId].insert(track.id);
    }
    // A pad with a reset has controller events and is therefore in expression as well, so a size
    // above 1 means that at least one other pad has expression left.
    for (const auto& [kit, tracks] : reset)
        if (expression[kit].size() > 1)
            throw std::invalid_argument(
                "A shared-kit reset conflicts with another armed pad's expression. All takes are retained for "
                "separate recovery.");
    return merged;
}

Song applyRecoveredMidi(const Song& source, const std::vector<MidiTakePass>& takes, std::int64_t startTick,
                        const MidiTakePlacer& place)
{
    requireDistinctMidiDestinations(takes);
    // An empty take list also ends here, since none_of is true for an empty range.
    if (std::none_of(takes.begin(), takes.end(), [](const MidiTakePass& t) { return hasMidiEvents(t); }))
        throw std::invalid_argument("There are no recorded MIDI events to recover.");
    checkProjectSerializable(source);

    std::set<std::string> destinations, kept, kits;
    for (const MidiTakePass& take : takes) {
        if (!hasMidiEvents(take))
            continue;
        const Track& track = requireTrack(source, take.trackId);
        // The kit track itself is refused, but a part that names its kit through sharedKitOwnerId
        // is accepted.
        if (track.kind != 0 || track.sharedKit || refusesMidi(track))
            throw std::invalid_argument("Recover a MIDI take on its instrument track or named drum part.");
        destinations.insert(track.id);
        kept.insert(track.id);
        kits.insert(track.sharedKitOwnerId.empty() ? track.id : track.sharedKitOwnerId);
    }
    // kept starts as the destinations alone; what it holds after this call decides which tracks
    // and routing nodes survive below. destinations and kits stay separate because unmuting needs
    // the narrower sets.
    keepSoundPath(source, kept, true);

    const std::vector<MidiTakePass> merged = mergeSharedKitTakes(source, takes);
    Song result = source;
    result.title = "Recorded MIDI takes";
    // The length comes from the source, whose content is still whole, and is fixed before the
    // copy's patterns are cleared.
    result.arrangementBars = source.barCount();
    result.patterns.clear();
    result.automationLanes.clear();
    result.frozenTracks.clear();
    result.generationHistory.clear();
    result.chords.clear();
    result.sections.clear();
    result.markers.clear();
    result.harmonyLocked = false;
    result.loopRange.reset();
    std::erase_if(result.tracks, [&](const Track& t) { return !kept.contains(t.id); });
    std::erase_if(result.routingNodes, [&](const RoutingNode& n) { return !kept.contains(n.id); });
    for (Track& track : result.tracks) {
        track.notes.clear();
        track.controllers.clear();
        track.phrases.clear();
        track.midiClips.clear();
        track.audioClips.clear();
        track.kitSourceBackups.clear();
        track.padOutputTrack = false;
        track.soloed = false;
        track.locked = false;
        // Only destinations and their kit owners are unmuted; other surviving tracks keep their
        // mute setting. Solo is cleared on all of them, so no leftover solo can silence a
        // recovered part.
        if (destinations.contains(track.id) || kits.contains(track.id))
            track.muted = false;
    }
    for (const MidiTakePass& take : merged) {
        if (!hasMidiEvents(take))
            continue;
        const auto found = std::find_if(result.tracks.begin(), result.tracks.end(),
                                        [&](const Track& t) { return t.id == take.trackId; });
        if (found == result.tracks.end())
            throw std::invalid_argument("A recorded MIDI destination is missing. All takes are retained.");
        const auto index = static_cast<std::size_t>(found - result.tracks.begin());
        // The track parameter is taken by value, so the placer works on its own copy and can write
        // to the song's entry at index without disturbing its input. The position is looked up
        // afresh for each take.
        place(result, *found, take.recorded, startTick, index);
    }
    checkProjectSerializable(result);
    return result;
}

} // namespace velmora
