/*
 * Checks how materializeCapturedTakes turns recorded loop passes into groups, lanes, takes and
 * proposed comps, and with which exact message it refuses a capture that no longer fits. loopTake
 * builds a request that is accepted as it stands; the tests run it unchanged, with a shortened
 * last pass, or after a single edit. Grouping bundles the scratch folder, joins and options of a
 * run and logs the stage names reported during it. Since run reads the joins and options when it
 * is called, a test has to change them first.
 */
#include "desktop/takes/take_grouping.h"
#include "model/song.h"
#include "recording_store/recording_identities.h"
#include "recording_store/state/recording_state_error.h"
#include "storage/media/audio_asset.h"
#include "tests/desktop/take_fixture.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace velmora {
namespace {
using tests::refusalOf;

constexpr double rate = 8'000.0;
constexpr std::int64_t passTicks = 7'680; // two bars at 120 BPM: four seconds
// Four seconds at 8,000 frames a second. This has to stay in step with passTicks and rate, because
// loopTake pairs the frame and tick bounds of the same pass.
constexpr std::int64_t passFrames = 32'000;

// The voice song with a MIDI track "midi-1" ("Keys") before its audio track.
Song recordedSong()
{
    Song song = tests::voiceTrackSong();
    Track midi;
    midi.id = "midi-1";
    midi.name = "Keys";
    // Placing it first puts "midi-1" at index 0 and "audio-1" at index 1. The refusal cases edit
    // tracks by these indexes, so the order matters.
    song.tracks.insert(song.tracks.begin(), midi);
    return song;
}

std::shared_ptr<const AudioAsset> recordedAsset(std::int64_t frames)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "capture-asset-1";
    asset->name = "Voice capture";
    asset->sampleRate = static_cast<std::int32_t>(rate);
    asset->channels = 1;
    asset->pcmFloat.assign(static_cast<std::size_t>(frames), 0.125f);
    // The digest has 64 lowercase hex characters; the case that swaps in 64 uppercase ones is
    // refused.
    asset->sha256 = std::string(64, 'c');
    return asset;
}

// Two loop passes on "audio-1" and "midi-1"; `share` of the last pass was recorded.
TakePublicationRequest loopTake(int passes, double lastShare = 1.0)
{
    TakePublicationRequest request;
    // Start and target share one song here, so timing and tracks agree. The refusal cases replace
    // only targetSong, which leaves startSong as the state to compare with.
    request.startSong = request.targetSong = std::make_shared<const Song>(recordedSong());
    request.session = std::make_shared<RecordingSessionState>();
    request.audioDestinations = {"audio-1"};
    request.midiDestinations = {"midi-1"};
    request.captureComplete = true;
    // All passes point to this one asset, which is why two audio passes yield a single audio
    // source. It holds full-length passes even when lastShare is below 1, so a shortened window
    // still fits inside it.
    const auto asset = recordedAsset(passes * passFrames);
    for (int k = 0; k < passes; ++k) {
        const double share = k == passes - 1 ? lastShare : 1.0;
        RecordedAudioPass pass;
        pass.trackId = "audio-1";
        pass.media = asset;
        pass.passIndex = static_cast<std::uint32_t>(k);
        pass.sourceOffset = k * passFrames;
        pass.length = static_cast<std::int64_t>(passFrames * share);
        // Clocks run on without a gap between full passes: pass 0 spans 1,000 to 33,000 and pass 1
        // spans 33,000 to 65,000. Ticks start again at 0 in each pass, because the loop returns to
        // the same bars.
        pass.startClock = 1'000 + static_cast<std::uint64_t>(k * passFrames);
        pass.endClock = pass.startClock + static_cast<std::uint64_t>(pass.length);
        pass.startTick = 0;
        // Ticks shrink by the same share as frames: a share of 0.5 gives 3,840 ticks and 16,000
        // frames, so both still describe two seconds.
        pass.endTick = static_cast<std::int64_t>(passTicks * share);
        // The exact comparison holds because a full share is the literal 1.0, not a calculated
        // value.
        pass.complete = share == 1.0;
        request.audioPasses.push_back(pass);

        MidiTakePass take;
        take.trackId = "midi-1";
        take.passIndex = k;
        take.startTick = 0;
        // The MIDI pass copies its end and clocks from the audio pass, since the grouping refuses
        // a pass whose audio and MIDI start at different clocks.
        take.endTick = pass.endTick;
        take.startClock = pass.startClock;
        take.endClock = pass.endClock;
        take.complete = pass.complete;
        // The third value differs by pass, 60 and then 61, so the two MIDI passes don't hold
        // identical notes.
        take.recorded.notes.push_back(Note{0, 480, 60 + k});
        request.midiTakes.push_back(take);
    }
    return request;
}

// Serves as the placeMidiTake join: overwrites the song's track at `index` with a copy of `track`
// that carries the recorded notes and controllers. The tick argument is ignored, and `index` must
// be valid because it isn't checked.
void placeOnTrack(Song& song, Track track, const RecordedMidi& recorded, std::int64_t, std::size_t index)
{
    track.notes = recorded.notes;
    track.controllers = recorded.controllerEvents;
    song.tracks[index] = track;
}

// The stage callback captures `this`, so an instance must not be copied or moved once built.
// `stages` is not cleared between runs, so a test that checks its first or last entry needs a
// fresh instance.
struct Grouping {
    tests::ScratchFolder folder;
    TakeGroupingJoins joins;
    std::vector<std::string> stages;
    RecordingStorageOptions options;

    Grouping()
    {
        joins.recoveryFolder = folder.path;
        joins.placeMidiTake = placeOnTrack;
        options.stage = [this](std::string_view stage) { stages.emplace_back(stage); };
    }
    CapturedTakeGroups run(const TakePublicationRequest& request)
    {
        return materializeCapturedTakes(request, options, joins);
    }
};

std::vector<std::string> passNames(const RecordingGroup& group)
{
    std::vector<std::string> names;
    for (const RecordingPass& pass : group.passes)
        names.push_back(pass.name);
    return names;
}

TEST(TakeGrouping, TwoLoopPassesBecomeAnAudioAndAMidiGroupWithLinkedProposals)
{
    Grouping grouping;
    const CapturedTakeGroups result = grouping.run(loopTake(2));
    // Stops the test here on failure, before the session and its state are dereferenced below.
    ASSERT_TRUE(result.hasSources);
    EXPECT_TRUE(result.newState);
    const RecordingState& state = *result.session->state;
    ASSERT_EQ(state.groups.size(), 2u);
    EXPECT_EQ(result.groupIds, (std::vector<std::string>{state.groups[0].id, state.groups[1].id}));
    const RecordingGroup& audio = state.groups[0];
    const RecordingGroup& midi = state.groups[1];
    EXPECT_EQ(audio.name, "Recorded audio takes");
    EXPECT_EQ(midi.name, "Recorded MIDI takes");
    EXPECT_EQ(passNames(audio), (std::vector<std::string>{"Take 1", "Take 2"}));
    EXPECT_EQ(passNames(midi), (std::vector<std::string>{"Take 1", "Take 2"}));
    EXPECT_EQ(audio.laneIds.size(), 2u);
    EXPECT_EQ(midi.laneIds.size(), 2u);
    EXPECT_EQ(state.takes.size(), 4u);
    EXPECT_EQ(state.audioSources.size(), 1u); // both passes cut from one recording
    EXPECT_EQ(state.midiSources.size(), 2u); // one capsule per MIDI pass
    EXPECT_EQ(audio.sampleRate, 8'000u);
    EXPECT_EQ(audio.length, static_cast<std::uint64_t>(passFrames));
    // Lengths use the group's own unit: 32,000 frames for audio, 7,680 ticks for MIDI.
    EXPECT_EQ(midi.length, static_cast<std::uint64_t>(passTicks));
    // Compares across both kind and pass index, so the capture id has to belong to the whole
    // recording.
    EXPECT_EQ(audio.passes[0].captureId, midi.passes[1].captureId);

    // Every new identity is a distinct version-4 UUID.
    std::set<std::string> identities{state.documentId, state.generationId, audio.id, midi.id};
    for (const RecordingGroup& group : state.groups)
        for (const RecordingPass& pass : group.passes)
            identities.insert(pass.id);
    for (const RecordingLane& lane : state.lanes)
        identities.insert(lane.id);
    // A take is a variant, so the visitor reads the id from whichever alternative it holds.
    for (const RecordingTake& take : state.takes)
        identities.insert(std::visit([](const auto& t) { return t.id; }, take));
    for (const std::string& identity : identities) {
        EXPECT_TRUE(isRecordingUuidText(identity)) << identity;
        // Index 14 is the version digit: it follows eight digits, a hyphen, four digits and
        // another hyphen.
        EXPECT_EQ(identity[14], '4') << identity;
    }
    // The set drops duplicates, so only distinct identities reach 16: document, generation and two
    // groups, then four passes, four lanes and four takes.
    EXPECT_EQ(identities.size(), 4u + 4u + 4u + 4u);

    ASSERT_EQ(result.proposedCompIds.size(), 2u);
    for (const RecordingComp& comp : state.comps) {
        EXPECT_EQ(comp.name, "Latest complete take");
        const RecordingGroup& group = comp.groupId == audio.id ? audio : midi;
        EXPECT_EQ(comp.segments.at(0).passId, group.passes[1].id);
    }
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(grouping.stages.front(), "before-recorded-take-groups");
    EXPECT_EQ(grouping.stages.back(), "after-recorded-take-groups");
}

// With half of the second pass recorded, it ends at tick 3,840 and is marked incomplete. The
// proposal must then fall back to passes[0], while the partial pass still keeps its place in the
// group.
TEST(TakeGrouping, AStopInTheSecondPassLeavesItPartialAndProposesTheFirst)
{
    Grouping grouping;
    const CapturedTakeGroups result = grouping.run(loopTake(2, 0.5));
    const RecordingState& state = *result.session->state;
    for (const RecordingGroup& group : state.groups) {
        EXPECT_EQ(passNames(group), (std::vector<std::string>{"Take 1", "Take 2 (partial)"}));
        for (const RecordingComp& comp : state.comps)
            if (comp.groupId == group.id) {
                EXPECT_EQ(comp.name, "Latest complete take");
                EXPECT_EQ(comp.segments.at(0).passId, group.passes[0].id);
            }
    }
}

TEST(TakeGrouping, RefusesCapturesThatNoLongerFitTheProject)
{
    // `change` edits a valid request or its joins before the run, and `refusal` is the full
    // expected message. An empty refusal means the capture must be accepted.
    struct Case {
        const char* name;
        std::function<void(TakePublicationRequest&, TakeGroupingJoins&)> change;
        std::string refusal;
    };
    // The request holds its song as const, so an edit works on a copy and then swaps the pointer.
    const auto target = [](TakePublicationRequest& r, const std::function<void(Song&)>& edit) {
        Song song = *r.targetSong;
        edit(song);
        r.targetSong = std::make_shared<const Song>(song);
    };
    const Case cases[] = {
        {"a failed capture", [](auto& r, auto&) { r.failureText = "Audio capture failed."; },
         "Capture did not finish cleanly. Retain the originals for recovery before preparing a comp."},
        {"timing changed", [&](auto& r, auto&) { target(r, [](Song& s) { s.settings.baseTempo = 100.0; }); },
         "Project timing changed during capture. Recover the recorded takes separately."},
        {"65 destinations",
         [](auto& r, auto&) {
             r.midiDestinations.clear();
             // Apart from "midi-1", these names have no track in the song, so the expected message
             // also shows that the count is checked before the tracks are looked up.
             for (int i = 0; i < 65; ++i)
                 r.midiDestinations.push_back("midi-" + std::to_string(i));
         },
         "Too many recording destinations."},
        {"a repeated destination",
         [](auto& r, auto&) {
             r.audioDestinations = {"audio-1", "audio-1"};
         },
         "A recording destination is missing or duplicated."},
        {"a locked destination", [&](auto& r, auto&) { target(r, [](Song& s) { s.tracks[1].locked = true; }); },
         "Unlock the recorded destination before preparing its takes."},
        {"a destination that changed kind", [&](auto& r, auto&) { target(r, [](Song& s) { s.tracks[0].kind = 1; }); },
         "A recording destination changed kind or is not an editable track. Recover the captured takes separately."},
        {"a vanished destination", [&](auto& r, auto&) { target(r, [](Song& s) { s.tracks.pop_back(); }); },
         "The armed MIDI track no longer exists. The take is retained for recovery."},
        {"a digest that is not lowercase hex",
         [](auto& r, auto&) {
             auto asset = std::make_shared<AudioAsset>(*r.audioPasses[0].media);
             asset->sha256 = std::string(64, 'C');
             for (auto& pass : r.audioPasses)
                 pass.media = asset;
         },
         "A captured audio original lacks verified PCM metadata. Retain it for recovery."},
        {"a window beyond its audio", [](auto& r, auto&) { r.audioPasses[1].sourceOffset += 1; },
         "A captured source window exceeds its immutable audio."},
        {"a start far from the musical clock", [](auto& r, auto&) { r.audioPasses[0].transportStart = 0.01; },
         "An audio pass no longer matches its captured musical clock."},
        {"audio and MIDI apart",
         [](auto& r, auto&) {
             // Both clocks move together, so the pass keeps its length and only its start
             // disagrees with the audio.
             r.midiTakes[1].startClock += 1;
             r.midiTakes[1].endClock += 1;
         },
         "Audio and MIDI no longer share the captured pass-start fence. Recover the originals separately."},
        {"a pass repeating a destination", [](auto& r, auto&) { r.midiTakes[1].passIndex = 0; },
         "A recording pass repeats a destination."},
        {"an unknown destination", [](auto& r, auto&) { r.midiTakes[1].trackId = "nowhere"; },
         "A take has an unknown destination or pass index."},
        {"a note one tick beyond the pass",
         [](auto& r, auto&) {
             // Starts at tick 7,670 and lasts 11, so it ends at 7,681, one past the pass end of
             // 7,680.
             r.midiTakes[0].recorded.notes[0] = Note{passTicks - 10, 11};
         },
         "A captured MIDI note exceeds its original pass."},
        {"a controller exactly at the pass end",
         [](auto& r, auto&) {
             // The pass end is inclusive for controllers: tick 7,680 is accepted, and 7,681 in the
             // next case is refused.
             r.midiTakes[0].recorded.controllerEvents.push_back({passTicks, 1, 64});
         },
         ""},
        {"a controller beyond the pass end",
         [](auto& r, auto&) {
             r.midiTakes[0].recorded.controllerEvents.push_back({passTicks + 1, 1, 64});
         },
         "A captured controller exceeds its original pass."},
        {"a colliding identity",
         [](auto&, auto& joins) {
             // The text is a well-formed version-4 UUID, so the first use is valid and the refusal
             // comes from its repetition.
             joins.identitySource = [] { return std::string("11111111-2222-4333-8444-555555555555"); };
         },
         "A fresh recording UUID is invalid or already used. The captured takes are retained."},
        {"a locked section under the take",
         [&](auto& r, auto&) {
             target(r, [](Song& s) {
                 Section section;
                 section.id = "s1";
                 section.name = "Chorus";
                 // The passes cover the song's first two bars, so this one-bar section lies under
                 // them whether bars count from 0 or from 1.
                 section.startBar = 1;
                 section.barCount = 1;
                 section.locked = true;
                 s.sections.push_back(section);
             });
         },
         "A retained recording overlaps a locked section. Unlock it or recover the takes separately."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so a changed join, such as the fixed identity source, can't
        // affect the next one.
        Grouping grouping;
        TakePublicationRequest request = loopTake(2);
        c.change(request, grouping.joins);
        EXPECT_EQ(refusalOf<std::exception>([&] { grouping.run(request); }, ""), c.refusal);
    }
}

TEST(TakeGrouping, ACancelStopsAtTheNextStage)
{
    Grouping grouping;
    int asked = 0;
    // Answers false three times and true from the fourth time on, so the run has to keep asking
    // after it has begun.
    grouping.options.cancelled = [&] { return ++asked > 3; };
    EXPECT_EQ(refusalOf<std::exception>([&] { grouping.run(loopTake(2)); }), "Recording State operation cancelled.");
}

// A cancel that arrives while a stage is being reported stops at that stage, also at
// the last one, which would otherwise hand back groups nobody asked for any more.
TEST(TakeGrouping, ACancelDuringAStageStopsThere)
{
    for (const char* stage :
         {"before-recorded-take-groups", "before-retain-audio-passes", "retain-audio-pass", "before-retain-midi-passes",
          "retain-midi-pass", "after-midi-capsule", "after-recorded-take-groups"}) {
        SCOPED_TRACE(stage);
        Grouping grouping;
        bool cancel = false;
        grouping.options.cancelled = [&] { return cancel; };
        // Replaces the callback set by the constructor, so it has to log the stage itself. The
        // flag it raises is what `cancelled` reads, which makes the cancel arrive while the stage
        // is being reported.
        grouping.options.stage = [&](std::string_view reported) {
            grouping.stages.emplace_back(reported);
            // Once raised the flag stays up, even if later stages are reported.
            cancel = cancel || reported == stage;
        };
        EXPECT_EQ(refusalOf<std::exception>([&] { grouping.run(loopTake(2)); }),
                  "Recording State operation cancelled.");
        // Guards the call to back(), which is undefined on an empty vector.
        ASSERT_FALSE(grouping.stages.empty());
        EXPECT_EQ(grouping.stages.back(), stage);
    }
}

} // namespace
} // namespace velmora
