/*
 * Builds an in-memory recording state with one group of two linked inputs and four passes, as
 * audio or as MIDI, and validates it before returning it. IDs come from small numbers, with a
 * separate range for each kind of object, so sources, takes, lanes, passes and the comp refer to
 * each other by arithmetic.
 */
#include "selfchecks/recording/recording_panel_fixture.h"

#include <cstdio>

#include "recording_store/state/recording_validation.h"
#include "selfchecks/self_check_environment.h"

namespace velmora::selfchecks {

// The number becomes the last twelve hex digits: 10 ends in 00000000000a. The text has 36
// characters, which fit the buffer with their terminator.
std::string recordingPanelIdentity(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "30000000-0000-4000-8000-%012x", static_cast<unsigned>(n));
    return text;
}

RecordingState makeRecordingPanelFixture(bool midi)
{
    // Ticks for MIDI, frames for audio; one second at 48,000 Hz.
    const std::uint64_t length = midi ? 3'840 : 48'000;
    const bool upperGroup = selfCheckFault("panels.uppercase-id");
    const auto id = [upperGroup](int n) {
        std::string text = recordingPanelIdentity(n);
        // Number 10 is the group's ID, whose last digit is the letter a. Every reference to it
        // goes through this lambda, so the links still match and only the letter case differs.
        if (n == 10 && upperGroup)
            for (char& c : text)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    const char* const inputs[] = {"left-input", "right-input"};

    RecordingState state;
    state.documentId = id(1);
    state.generationId = id(2);
    state.baseSha256 = std::string(64, 'a');
    for (int i = 0; i < 2; ++i) {
        if (midi) {
            state.midiSources.push_back({id(40 + i), "Immutable MIDI original", std::string(64, i == 0 ? 'e' : 'd')});
            continue;
        }
        RecordingAudioSource source;
        source.id = id(40 + i);
        source.assetId = "audio-original-" + std::to_string(i);
        source.name = "Immutable original";
        source.sha256 = std::string(64, i == 0 ? 'c' : 'b');
        source.sampleFormat = RecordingSampleFormat::f32le;
        source.sampleRate = 48'000;
        source.channels = static_cast<std::uint32_t>(i + 1);
        // Takes start at frame 1,000, so the third ends at 1,000 + 3 * 48,000 = 145,000, inside
        // the source's 146,000.
        source.frameCount = 3 * length + 2'000;
        // Four bytes per 32-bit float sample: 584,000 for the mono source and 1,168,000 for the
        // stereo one.
        source.byteCount = source.frameCount * source.channels * 4;
        state.audioSources.push_back(source);
    }

    RecordingGroup group;
    group.id = id(10);
    group.name = midi ? "Linked MIDI takes" : "Linked audio takes";
    group.kind = midi ? RecordingGroupKind::midi : RecordingGroupKind::audio;
    group.destinationTrackIds = {inputs[0], inputs[1]};
    group.unit = midi ? RecordingUnit::ticks : RecordingUnit::frames;
    group.sampleRate = midi ? 0 : 48'000;
    group.startTick = 0;
    group.length = length;
    // The loop below fills three passes; the fourth has neither lanes nor takes.
    group.passes = {{id(20), "Take 1", id(200)},
                    {id(21), "Take 2", id(201)},
                    {id(22), "Partial linked take", id(202)},
                    {id(23), "Missing linked input", id(203)}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            // Only the second input's third take is short: 24,000 of 48,000 frames, or 1,920 of
            // 3,840 ticks.
            const std::uint64_t takeLength = (i == 1 && j == 2) ? length / 2 : length;
            // Three numbers per input: input 1 with pass 2 gives take 55 and, by the same rule,
            // lane 65.
            const std::string takeId = id(50 + 3 * i + j);
            if (midi)
                state.takes.push_back(RecordingMidiTake{takeId, id(40 + i), inputs[i], j * length, takeLength});
            else
                state.takes.push_back(RecordingAudioTake{takeId, id(40 + i), 1'000 + j * length, takeLength});
            RecordingLane lane{id(60 + 3 * i + j), id(10), id(20 + j), inputs[i], takeId, "Retained original", false};
            state.lanes.push_back(lane);
            group.laneIds.push_back(lane.id);
        }
    group.compIds = {id(30)};
    group.activeCompId = id(30);
    state.groups.push_back(group);

    RecordingComp comp;
    comp.id = id(30);
    comp.groupId = id(10);
    comp.name = "Current comp";
    // One segment covers the whole group and draws on the first pass.
    comp.segments.push_back({id(70), 0, length, id(20), 0});
    state.comps.push_back(comp);

    // Done last, when all references exist, so a broken fixture throws here and not inside a
    // panel.
    validateRecordingState(state);
    return state;
}

} // namespace velmora::selfchecks
