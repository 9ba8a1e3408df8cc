/*
 * Hands each string of a recording state to a caller's visitor, parents before their children and
 * lists in stored order. The visitor keeps whatever totals it needs, while the walk itself stores
 * nothing and returns nothing. Numbers and enum values are not reported. A text field added to the
 * state has to be added here too, or every count made through the walk will miss it.
 */
#pragma once

// The one walk over every text of a recording state. The state document's byte
// budget and the history's memory estimate both count through it, so the two
// always agree field for field.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "recording_store/state/recording_state.h"

namespace velmora {

// Calls visitor.list(v) for each list before its items, and visitor.text(s)
// for each text in a fixed order; an absent optional text is skipped.
template <class Visitor>
void forEachRecordingText(const RecordingState& state, Visitor&& visitor)
{
    // The visitor gets no call at all for an absent text, so it cannot tell absence from the walk.
    const auto optional = [&](const std::optional<std::string>& text) {
        if (text)
            visitor.text(*text);
    };
    const auto texts = [&](const std::vector<std::string>& list) {
        // The list is reported even when it is empty, so a visitor can also account for the list
        // itself.
        visitor.list(list);
        for (const std::string& text : list)
            visitor.text(text);
    };

    visitor.text(state.documentId);
    visitor.text(state.generationId);
    visitor.text(state.baseSha256);
    visitor.list(state.audioSources);
    for (const RecordingAudioSource& source : state.audioSources) {
        visitor.text(source.id);
        visitor.text(source.assetId);
        visitor.text(source.name);
        visitor.text(source.sha256);
    }
    visitor.list(state.midiSources);
    for (const RecordingMidiSource& source : state.midiSources) {
        visitor.text(source.id);
        visitor.text(source.name);
        visitor.text(source.projectSha256);
    }
    visitor.list(state.groups);
    // For example, a group with one destination, two passes, two lanes, one comp and an active
    // comp yields 13 texts: 2 of its own, 1 destination, 6 for the passes, 2 lane ids, 1 comp id
    // and the active id. It also yields four list calls.
    for (const RecordingGroup& group : state.groups) {
        visitor.text(group.id);
        visitor.text(group.name);
        texts(group.destinationTrackIds);
        visitor.list(group.passes);
        for (const RecordingPass& pass : group.passes) {
            visitor.text(pass.id);
            visitor.text(pass.name);
            visitor.text(pass.captureId);
        }
        texts(group.laneIds);
        texts(group.compIds);
        optional(group.activeCompId);
    }
    visitor.list(state.takes);
    for (const RecordingTake& take : state.takes) {
        // The alternatives carry different texts, two for audio and three for MIDI. A further
        // alternative would need its own branch, as the walk would otherwise pass over it
        // silently.
        if (const auto* audio = std::get_if<RecordingAudioTake>(&take)) {
            visitor.text(audio->id);
            visitor.text(audio->audioSourceId);
        } else if (const auto* midi = std::get_if<RecordingMidiTake>(&take)) {
            visitor.text(midi->id);
            visitor.text(midi->midiSourceId);
            visitor.text(midi->sourceTrackId);
        }
    }
    visitor.list(state.lanes);
    for (const RecordingLane& lane : state.lanes) {
        visitor.text(lane.id);
        visitor.text(lane.groupId);
        visitor.text(lane.passId);
        visitor.text(lane.destinationTrackId);
        visitor.text(lane.takeId);
        visitor.text(lane.name);
    }
    visitor.list(state.comps);
    for (const RecordingComp& comp : state.comps) {
        visitor.text(comp.id);
        visitor.text(comp.groupId);
        visitor.text(comp.name);
        visitor.list(comp.segments);
        for (const RecordingCompSegment& segment : comp.segments) {
            visitor.text(segment.id);
            // A silent segment has no pass and so contributes only its own id.
            optional(segment.passId);
        }
        visitor.list(comp.transitions);
        for (const RecordingCompTransition& transition : comp.transitions) {
            visitor.text(transition.id);
            visitor.text(transition.leftSegmentId);
            visitor.text(transition.rightSegmentId);
        }
        visitor.list(comp.materialized);
        for (const RecordingMaterializedTarget& target : comp.materialized) {
            visitor.text(target.trackId);
            visitor.text(target.id);
        }
    }
}

} // namespace velmora
