/*
 * Estimates the bytes a song occupies by walking it and adding each container's storage, then the
 * texts and lists its elements own. Small adders for single types feed addTrack and addSong, and
 * estimateSongBytes starts the total with the Song object itself. Totals stop at the largest
 * 64-bit value instead of wrapping. Note and controller lists go through eventListBytes, which
 * keeps its result with the list; sharedListEstimates reports the same figures next to the
 * identity of each list's items.
 */
#include "model/memory_estimate.h"

#include <limits>

#include "model/song.h"

namespace velmora {

namespace {
constexpr std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();

// One node of a std::map entry in libstdc++: the red-black header (colour and
// three links) and the value.
template <class Key, class Value>
constexpr std::uint64_t mapNodeBytes()
{
    // With 8-byte pointers the header counts as 32 bytes, since alignment gives the colour a full
    // pointer's room.
    return 4 * sizeof(void*) + sizeof(std::pair<const Key, Value>);
}
} // namespace

void MemoryEstimate::add(std::uint64_t count) noexcept
{
    // Comparing with the room left avoids an addition that could wrap: with bytes at maximum - 10,
    // a count of 11 gives maximum.
    bytes = count > maximum - bytes ? maximum : bytes + count;
}

void MemoryEstimate::addProduct(std::uint64_t count, std::uint64_t size) noexcept
{
    // The division finds an overflow before the multiplication can wrap, and the zero test keeps
    // the division valid. A size of 0 adds nothing.
    if (size != 0 && count > maximum / size)
        bytes = maximum;
    else
        add(count * size);
}

void MemoryEstimate::addText(const std::string& text) noexcept
{
    // Capacity is what the string holds on to, whatever its length, and the 1 is for the
    // terminating NUL. In libstdc++ a short string reports a capacity of 15, so even an empty text
    // adds 16 bytes.
    add(static_cast<std::uint64_t>(text.capacity()) + 1);
}

// The adders below follow this pattern: the list's storage first, then what each element owns
// beyond its own size. A new text or list member of an element type needs a line in the matching
// loop, or the estimate misses it.
void MemoryEstimate::addTexts(const std::vector<std::string>& texts) noexcept
{
    addListStorage(texts);
    for (const auto& text : texts)
        addText(text);
}

namespace {
// Recall and keep must name the same slot, or the kept figure would not be found again.
constexpr std::size_t estimateSlot = 3;

// The estimate of a list's storage and its events' texts, kept with shared items.
template <class Event>
std::uint64_t eventListBytes(const CopyOnWriteList<Event>& events) noexcept
{
    std::uint64_t bytes = 0;
    // A hit skips the walk over all events, which matters for lists with many notes.
    if (events.recallDerived(estimateSlot, bytes))
        return bytes;
    // A separate estimate, not the caller's running total, so that the kept figure covers this
    // list alone.
    MemoryEstimate list;
    list.addListStorage(events.items());
    for (const auto& event : events) {
        list.addText(event.regionId);
        list.addText(event.id);
    }
    events.keepDerived(estimateSlot, list.bytes);
    return list.bytes;
}
} // namespace

void MemoryEstimate::addNotes(const CopyOnWriteList<Note>& notes) noexcept
{
    add(eventListBytes(notes));
}

void MemoryEstimate::addControllerEvents(const CopyOnWriteList<ControllerEvent>& events) noexcept
{
    add(eventListBytes(events));
}

void MemoryEstimate::addMeterPoints(const std::vector<MeterPoint>& points) noexcept
{
    addListStorage(points);
    for (const auto& point : points)
        addListStorage(point.beatGroups);
}

// Adds the texts alone. The size of the PluginState object belongs to its holder, as
// addPluginStates shows by adding the list's storage first.
void MemoryEstimate::addPluginStateTexts(const PluginState& state) noexcept
{
    addText(state.id);
    addText(state.name);
    addText(state.format);
    addText(state.identifier);
    addText(state.descriptionXml);
    addText(state.state);
}

void MemoryEstimate::addPluginStates(const std::vector<PluginState>& states) noexcept
{
    addListStorage(states);
    for (const auto& state : states)
        addPluginStateTexts(state);
}

void MemoryEstimate::addMidiClips(const std::vector<MidiClip>& clips) noexcept
{
    addListStorage(clips);
    for (const auto& clip : clips) {
        addText(clip.id);
        addText(clip.patternId);
        addText(clip.sourceTrackId);
        addText(clip.sourceClipId);
        addText(clip.placementName);
    }
}

void MemoryEstimate::addSends(const std::vector<Send>& sends) noexcept
{
    addListStorage(sends);
    for (const auto& send : sends) {
        addText(send.id);
        addText(send.targetId);
    }
}

void MemoryEstimate::addAutomationLanes(const std::vector<AutomationLane>& lanes) noexcept
{
    addListStorage(lanes);
    for (const auto& lane : lanes) {
        addText(lane.id);
        addText(lane.targetId);
        addText(lane.parameterId);
        addText(lane.slotId);
        addNamedRecords(lane.points);
    }
}

// Serves both a clip's current tempoFollow and those kept in its processing history, so a list
// added to that state needs counting only here. An empty optional adds nothing.
void MemoryEstimate::addClipAnalysis(const std::optional<TempoFollowState>& state) noexcept
{
    if (!state)
        return;
    // The original audio is shared and accounted for by the media storage.
    addListStorage(state->tempoAnchors);
    addNamedRecords(state->warpMarkers);
    addNamedRecords(state->renderedWarpMarkers);
}

// Goes down through steps, their states and the lists each state owns. A clip with two steps of
// three states each adds six sets of state texts, besides the clip's own in addAudioClips.
void MemoryEstimate::addSourceHistory(const std::vector<ProcessingStep>& history) noexcept
{
    addListStorage(history);
    for (const auto& step : history) {
        addText(step.label);
        addListStorage(step.states);
        for (const auto& state : step.states) {
            addText(state.id);
            addText(state.name);
            addText(state.groupId);
            addClipAnalysis(state.tempoFollow);
            addText(state.timingLinkId);
        }
    }
}

void MemoryEstimate::addAudioClips(const std::vector<AudioClip>& clips) noexcept
{
    addListStorage(clips);
    for (const auto& clip : clips) {
        addText(clip.id);
        addText(clip.name);
        addText(clip.groupId);
        addSourceHistory(clip.processingHistory);
        addClipAnalysis(clip.tempoFollow);
        addText(clip.timingLinkId);
    }
}

void MemoryEstimate::addSamplerSettings(const SamplerSettings& settings) noexcept
{
    addText(settings.source.output);
    addListStorage(settings.pads);
    for (const auto& pad : settings.pads) {
        addText(pad.name);
        addText(pad.source.output);
    }
}

void MemoryEstimate::addFrozenTrackLink(const FrozenTrackPair& pair) noexcept
{
    addText(pair.id);
    addText(pair.sourceTrackId);
    addText(pair.audioTrackId);
    addTexts(pair.clonedAutomation);
    addListStorage(pair.frozenSendTargets);
    for (const auto& target : pair.frozenSendTargets) {
        addText(target.ownerId);
        addText(target.sendId);
        addText(target.originalTargetId);
    }
    // Taking the addresses lets one loop read both lists in place; naming the vectors themselves
    // in the braces would copy them.
    for (const auto* links : {&pair.frozenSendLinks, &pair.frozenAutomationLinks}) {
        addListStorage(*links);
        for (const auto& link : *links) {
            addText(link.sourceId);
            addText(link.copyId);
        }
    }
}

// Adds only what the track owns outside its own object, because addSong has already counted the
// Track objects with the storage of song.tracks.
void MemoryEstimate::addTrack(const Track& track) noexcept
{
    addText(track.id);
    addText(track.name);
    addNotes(track.notes);
    addControllerEvents(track.controllers);
    addListStorage(track.phrases);
    for (const auto& phrase : track.phrases) {
        addText(phrase.name);
        addText(phrase.id);
    }
    if (track.instrument)
        addPluginStateTexts(*track.instrument);
    addPluginStates(track.effects);
    addAudioClips(track.audioClips);
    addMidiClips(track.midiClips);
    if (track.sampler)
        addSamplerSettings(*track.sampler);
    addText(track.outputId);
    addSends(track.sends);
    addText(track.sharedKitOwnerId);
    addMidiClips(track.kitSourceBackups);
    addListStorage(track.padOutputs);
    for (const auto& output : track.padOutputs)
        addText(output.trackId);
    // A map has no single block to measure, so it is counted per node: three rows add three times
    // mapNodeBytes. The integer key lies inside the node, which leaves only the row's name to add.
    addProduct(track.stepRows.size(), mapNodeBytes<std::int32_t, StepRow>());
    for (const auto& [pitch, row] : track.stepRows)
        addText(row.name);
}

void MemoryEstimate::addSong(const Song& song) noexcept
{
    addText(song.title);
    addText(song.engineVersion);
    addText(song.settings.style);
    addText(song.settings.prompt);

    addListStorage(song.sections);
    for (const auto& section : song.sections) {
        addText(section.id);
        addText(section.name);
    }

    addListStorage(song.tracks);
    for (const auto& track : song.tracks)
        addTrack(track);

    addListStorage(song.chords);
    for (const auto& chord : song.chords) {
        addText(chord.symbol);
        addListStorage(chord.pitches);
    }

    addListStorage(song.tempos);
    addMeterPoints(song.meters);

    addListStorage(song.generationHistory);
    for (const auto& record : song.generationHistory) {
        addText(record.model);
        addText(record.prompt);
        addText(record.summary);
    }

    addListStorage(song.markers);
    for (const auto& marker : song.markers) {
        addText(marker.id);
        addText(marker.name);
    }

    addListStorage(song.patterns);
    for (const auto& pattern : song.patterns) {
        addText(pattern.id);
        addText(pattern.name);
        // Pattern events take the same path as track events, so their figures are kept and reused
        // too.
        addNotes(pattern.notes);
        addControllerEvents(pattern.controllers);
        addMeterPoints(pattern.meters);
    }

    addListStorage(song.routingNodes);
    for (const auto& node : song.routingNodes) {
        addText(node.id);
        addText(node.name);
        addText(node.outputId);
        addPluginStates(node.effects);
        addSends(node.sends);
    }

    addAutomationLanes(song.automationLanes);

    addListStorage(song.frozenTracks);
    for (const auto& pair : song.frozenTracks)
        addFrozenTrackLink(pair);

    addPluginStates(song.masterEffects);

    addText(song.engineMasterId);
    // Here key and value are both strings: the node covers the two string objects, and the loop
    // adds their characters.
    addProduct(song.kitMixBuses.size(), mapNodeBytes<std::string, std::string>());
    for (const auto& [kit, bus] : song.kitMixBuses) {
        addText(kit);
        addText(bus);
    }
}

std::uint64_t estimateSongBytes(const Song& song) noexcept
{
    // sizeof covers the fixed-size members and the string and vector objects, so addSong adds just
    // what lies behind them.
    MemoryEstimate estimate(sizeof(Song));
    estimate.addSong(song);
    return estimate.bytes;
}

// Not noexcept, unlike the estimates above, because growing the result can throw.
std::vector<SharedListEstimate> sharedListEstimates(const Song& song)
{
    std::vector<SharedListEstimate> lists;
    // The generic lambda accepts note lists and controller lists alike. Lists without an identity
    // are left out, so no entry carries a null pointer. Entries with equal identities are not
    // merged here, so a caller that sums the bytes must count each identity once.
    forEachSharedList(song, [&lists](const auto& list) {
        if (list.itemsIdentity() != nullptr)
            lists.push_back({list.itemsIdentity(), eventListBytes(list)});
    });
    return lists;
}

} // namespace velmora
