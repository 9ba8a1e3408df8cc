/*
 * Builds two complete recording states in memory: a small one whose records tests reach through
 * fixed identities and list positions, and a large one for size and speed. Both derive identities
 * and digests from plain numbers, so repeated calls with the same arguments give equal states.
 * Records refer to each other by identity text: groups list their passes, lanes and comps, lanes
 * tie a pass and a destination track to a take, and takes point at a source. Changing a number, a
 * length or the order of a list here therefore changes what dependent tests see.
 */
#pragma once

// Valid recording states for tests and benchmarks, built field by field.

#include "recording_store/state/recording_state.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace velmora::fixtures {
// A lowercase UUID text that is never the zero UUID.
inline std::string recordingUuid(std::uint64_t number)
{
    // Holds 36 characters and the terminator. The number is printed plus one in hex, so 10 ends in
    // 00000000000b. Twelve digits cover 48 bits; from there on snprintf cuts off the low digits,
    // and neighbouring numbers would share an identity.
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llx", static_cast<unsigned long long>(number + 1));
    return text;
}

// A lowercase SHA-256 text derived from a number (not a real digest).
inline std::string recordingDigest(std::uint64_t number)
{
    // Sixteen zero-padded digits and the terminator; four copies make the 64 characters of a
    // SHA-256 text. For example, 0xabc gives 0000000000000abc four times. Different numbers give
    // different texts.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(number));
    return std::string(text) + std::string(text) + std::string(text) + std::string(text);
}

// Fixed identities of the small state, so tests can find and break its records.
namespace ids {
// The numbers must stay distinct, because they feed one identity format. Fixed-width hex also
// keeps byte order equal to number order, so lane 50 sorts before lanes 51 to 53, which the
// identity index test relies on.
inline const std::string document = recordingUuid(1);
inline const std::string generation = recordingUuid(2);
inline const std::string audioGroup = recordingUuid(10);
inline const std::string passOne = recordingUuid(20);
inline const std::string passTwo = recordingUuid(21);
inline const std::string captureOne = recordingUuid(90);
inline const std::string captureTwo = recordingUuid(91);
inline const std::string sourceOne = recordingUuid(30);
inline const std::string sourceTwo = recordingUuid(31);
inline const std::string takeOneA = recordingUuid(40);
inline const std::string takeOneB = recordingUuid(41);
inline const std::string takeTwoA = recordingUuid(42);
inline const std::string takeTwoB = recordingUuid(43);
inline const std::string laneOneA = recordingUuid(50);
inline const std::string laneOneB = recordingUuid(51);
inline const std::string laneTwoA = recordingUuid(52);
inline const std::string laneTwoB = recordingUuid(53);
inline const std::string activeComp = recordingUuid(60);
inline const std::string silentComp = recordingUuid(61);
inline const std::string segmentFirst = recordingUuid(70);
inline const std::string segmentSecond = recordingUuid(71);
inline const std::string segmentSilent = recordingUuid(72);
inline const std::string transition = recordingUuid(80);
inline const std::string midiGroup = recordingUuid(110);
inline const std::string midiPass = recordingUuid(120);
inline const std::string midiCapture = recordingUuid(190);
inline const std::string midiSource = recordingUuid(130);
inline const std::string midiTake = recordingUuid(140);
inline const std::string midiLane = recordingUuid(150);
inline const std::string midiComp = recordingUuid(160);
inline const std::string midiSegment = recordingUuid(170);
} // namespace ids

// One audio group over two destinations with two passes, an active comp with a
// crossfade and an inactive silent comp, and one MIDI group with an active comp.
inline RecordingState makeRecordingState()
{
    RecordingState state;
    state.documentId = ids::document;
    state.generationId = ids::generation;
    state.baseSha256 = recordingDigest(0xabc);
    state.serial = 3;

    // The last value is the byte size: frames times channels times bytes per sample. Here that is
    // 200,000 * 2 * 4 = 1,600,000; the mono 16-bit source below has 400,000. Changing the format
    // or the channel count means changing this product too.
    state.audioSources.push_back({ids::sourceOne, "asset-1", "Vocal take", recordingDigest(1),
                                  RecordingSampleFormat::f32le, 48'000, 2, 200'000, 200'000 * 2 * 4});
    state.audioSources.push_back({ids::sourceTwo, "asset-2", "", recordingDigest(2), RecordingSampleFormat::s16le,
                                  48'000, 1, 200'000, 200'000 * 2});
    state.midiSources.push_back({ids::midiSource, "Keys", recordingDigest(3)});

    RecordingGroup audio;
    audio.id = ids::audioGroup;
    audio.name = "Verse vocals";
    audio.kind = RecordingGroupKind::audio;
    audio.destinationTrackIds = {"track-a", "track-b"};
    audio.unit = RecordingUnit::frames;
    audio.sampleRate = 48'000;
    audio.startTick = 1'920;
    // At 120 BPM tick 1,920 is one second, and the anchor must resolve to the group's start tick
    // in the song it is checked against. Tests that move the start tick of this group clear the
    // anchor first.
    audio.absoluteStart = RecordingAbsoluteTime{1, 1};
    // In frames, as the unit says: 96,000 at 48 kHz is two seconds. The audio takes and the comps
    // of this group use the same length.
    audio.length = 96'000;
    audio.passes = {{ids::passOne, "Pass 1", ids::captureOne}, {ids::passTwo, "Pass 2", ids::captureTwo}};
    // Same order as the lanes are added to the state below: pass one on both tracks, then pass
    // two.
    audio.laneIds = {ids::laneOneA, ids::laneOneB, ids::laneTwoA, ids::laneTwoB};
    audio.compIds = {ids::activeComp, ids::silentComp};
    audio.activeCompId = ids::activeComp;
    // The group is copied into the state, so later changes to the local variable would not reach
    // it.
    state.groups.push_back(audio);

    RecordingGroup midi;
    midi.id = ids::midiGroup;
    midi.name = "Keys";
    midi.kind = RecordingGroupKind::midi;
    midi.destinationTrackIds = {"track-m"};
    midi.unit = RecordingUnit::ticks;
    // A group measured in ticks carries no sample rate; its length of 7,680 ticks is two bars of
    // 3,840.
    midi.sampleRate = 0;
    midi.startTick = 3'840;
    midi.length = 7'680;
    midi.passes = {{ids::midiPass, "", ids::midiCapture}};
    midi.laneIds = {ids::midiLane};
    midi.compIds = {ids::midiComp};
    midi.activeCompId = ids::midiComp;
    state.groups.push_back(midi);

    // Both takes of a source must fit in its 200,000 frames: the first covers 1,000 to 97,000, the
    // second 100,000 to 196,000. Tests also use positions in this list, with audio takes at 0 to 3
    // and the MIDI take at 4.
    state.takes.push_back(RecordingAudioTake{ids::takeOneA, ids::sourceOne, 1'000, 96'000});
    state.takes.push_back(RecordingAudioTake{ids::takeOneB, ids::sourceOne, 100'000, 96'000});
    state.takes.push_back(RecordingAudioTake{ids::takeTwoA, ids::sourceTwo, 1'000, 96'000});
    state.takes.push_back(RecordingAudioTake{ids::takeTwoB, ids::sourceTwo, 100'000, 96'000});
    state.takes.push_back(RecordingMidiTake{ids::midiTake, ids::midiSource, "capsule-track", 0, 7'680});

    state.lanes.push_back({ids::laneOneA, ids::audioGroup, ids::passOne, "track-a", ids::takeOneA, "Lead", false});
    state.lanes.push_back({ids::laneOneB, ids::audioGroup, ids::passOne, "track-b", ids::takeOneB, "", true});
    state.lanes.push_back({ids::laneTwoA, ids::audioGroup, ids::passTwo, "track-a", ids::takeTwoA, "", false});
    state.lanes.push_back({ids::laneTwoB, ids::audioGroup, ids::passTwo, "track-b", ids::takeTwoB, "", false});
    state.lanes.push_back({ids::midiLane, ids::midiGroup, ids::midiPass, "track-m", ids::midiTake, "", false});

    RecordingComp active;
    active.id = ids::activeComp;
    active.groupId = ids::audioGroup;
    active.name = "Best of";
    // The segments meet at 48,000 and together cover the group from 0 to 96,000. The first plays
    // pass one, the second pass two. The last value equals the segment's start, so the pass is
    // heard at its recorded position.
    active.segments = {{ids::segmentFirst, 0, 48'000, ids::passOne, 0},
                       {ids::segmentSecond, 48'000, 96'000, ids::passTwo, 48'000}};
    // The transition names its two neighbouring segments and sits on their shared boundary at
    // 48,000. Its 480 frames last 10 ms at 48 kHz.
    active.transitions = {
        {ids::transition, ids::segmentFirst, ids::segmentSecond, 48'000, 480, RecordingTransitionCurve::equalPower}};
    active.materialized = {{"track-a", RecordingMaterializedKind::audioClip, "clip-1"},
                           {"track-b", RecordingMaterializedKind::audioClip, "clip-2"}};
    state.comps.push_back(active);

    RecordingComp silent;
    silent.id = ids::silentComp;
    silent.groupId = ids::audioGroup;
    // A segment without a pass is silence. One of them spans the whole group, and the comp lists
    // no materialized objects because the group's active comp is the other one.
    silent.segments = {{ids::segmentSilent, 0, 96'000, std::nullopt, 0}};
    state.comps.push_back(silent);

    RecordingComp midiComp;
    midiComp.id = ids::midiComp;
    midiComp.groupId = ids::midiGroup;
    midiComp.segments = {{ids::midiSegment, 0, 7'680, ids::midiPass, 0}};
    // These identities must exist in the song that the state is attached to. The automation lane
    // is the one entry filed under track-x, the kit owner, instead of the group's own destination
    // track-m.
    midiComp.materialized = {{"track-m", RecordingMaterializedKind::midiClip, "clip-m"},
                             {"track-x", RecordingMaterializedKind::automationLane, "lane-x"},
                             {"track-m", RecordingMaterializedKind::pattern, "pattern-1"}};
    state.comps.push_back(midiComp);
    return state;
}

// A state at the version-1 entity limits (64 groups, 4,096 passes, 16,384
// takes and lanes, 256 comps); laneNameBytes pads every lane's name to grow
// the document towards its 16 MiB limit.
inline RecordingState makeLargeRecordingState(std::size_t laneNameBytes)
{
    constexpr std::uint64_t groups = 64;
    constexpr std::uint64_t passesPerGroup = 64;
    constexpr std::uint64_t destinations = 4;
    constexpr std::uint64_t compsPerGroup = 4;
    constexpr std::uint64_t segmentsPerComp = 16;
    constexpr std::uint64_t length = 480'000;
    constexpr std::uint64_t takeStart = 1'000;
    // Room for four takes laid end to end, with 1,000 spare frames on both sides: 4 * 480,000 +
    // 2,000 = 1,922,000.
    constexpr std::uint64_t sourceFrames = destinations * length + 2 * takeStart;

    // One counter supplies the identities of all records made in the loops, so none repeats.
    // Starting at 1,000 keeps it clear of the document and generation numbers 1 and 2.
    std::uint64_t next = 1'000;
    RecordingState state;
    state.documentId = recordingUuid(1);
    state.generationId = recordingUuid(2);
    state.baseSha256 = recordingDigest(7);
    state.serial = 42;
    // The name is repeated in 16,384 lanes, so one more byte here adds 16 KiB, and 1,024 bytes
    // alone would already fill 16 MiB.
    const std::string laneName(laneNameBytes, 'n');

    for (std::uint64_t g = 0; g < groups; ++g) {
        RecordingGroup group;
        group.id = recordingUuid(next++);
        group.name = "Group " + std::to_string(g);
        group.kind = RecordingGroupKind::audio;
        group.unit = RecordingUnit::frames;
        group.sampleRate = 48'000;
        group.startTick = g * 960;
        group.length = length;
        std::vector<std::string> passIds;
        for (std::uint64_t d = 0; d < destinations; ++d)
            group.destinationTrackIds.push_back("track-" + std::to_string(g) + "-" + std::to_string(d));
        for (std::uint64_t p = 0; p < passesPerGroup; ++p) {
            // Braced initializers are evaluated from left to right, so the two increments have a
            // fixed order and the identities come out the same on every compiler.
            RecordingPass pass{recordingUuid(next++), "Pass " + std::to_string(p), recordingUuid(next++)};
            passIds.push_back(pass.id);
            group.passes.push_back(pass);

            RecordingAudioSource source{recordingUuid(next++),
                                        "asset-" + std::to_string(g) + "-" + std::to_string(p),
                                        "Source " + std::to_string(p),
                                        recordingDigest(g * passesPerGroup + p),
                                        RecordingSampleFormat::s16le,
                                        48'000,
                                        2,
                                        sourceFrames,
                                        sourceFrames * 2 * 2};
            state.audioSources.push_back(source);
            for (std::uint64_t d = 0; d < destinations; ++d) {
                const std::string takeId = recordingUuid(next++);
                // Take 0 starts at frame 1,000 and take 3 at 1,441,000, which ends at 1,921,000,
                // inside the 1,922,000 frames of the source.
                state.takes.push_back(RecordingAudioTake{takeId, source.id, takeStart + d * length, length});
                RecordingLane lane{
                    recordingUuid(next++), group.id, pass.id, group.destinationTrackIds[d], takeId, laneName, d == 0};
                group.laneIds.push_back(lane.id);
                state.lanes.push_back(lane);
            }
        }
        for (std::uint64_t c = 0; c < compsPerGroup; ++c) {
            RecordingComp comp;
            comp.id = recordingUuid(next++);
            comp.groupId = group.id;
            comp.name = "Comp " + std::to_string(c);
            if (c == 0) {
                // 480,000 / 16 = 30,000 without remainder, so the last segment ends exactly at the
                // group's length. A segment count that does not divide the length would leave a
                // gap at the end.
                constexpr std::uint64_t span = length / segmentsPerComp;
                // Segment s plays pass s, so there may not be more segments than passes in a
                // group.
                for (std::uint64_t s = 0; s < segmentsPerComp; ++s)
                    comp.segments.push_back({recordingUuid(next++), s * span, (s + 1) * span, passIds[s], s * span});
                // Stops one short because a transition needs a following segment: 16 segments give
                // 15 transitions, the first at frame 30,000.
                for (std::uint64_t s = 0; s + 1 < segmentsPerComp; ++s)
                    comp.transitions.push_back({recordingUuid(next++), comp.segments[s].id, comp.segments[s + 1].id,
                                                (s + 1) * span, 256, RecordingTransitionCurve::linear});
                for (std::uint64_t d = 0; d < destinations; ++d)
                    comp.materialized.push_back({group.destinationTrackIds[d], RecordingMaterializedKind::audioClip,
                                                 "clip-" + std::to_string(g) + "-" + std::to_string(d)});
                group.activeCompId = comp.id;
            } else {
                // The other three comps are one silent segment over the full length, and stay
                // inactive.
                comp.segments.push_back({recordingUuid(next++), 0, length, std::nullopt, 0});
            }
            group.compIds.push_back(comp.id);
            state.comps.push_back(comp);
        }
        // Added last, since the loops above are still filling its pass, lane and comp lists and
        // the state receives a copy.
        state.groups.push_back(group);
    }
    return state;
}
} // namespace velmora::fixtures
