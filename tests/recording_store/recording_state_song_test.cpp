// Whether a recording state fits its song, and whether a loaded state is the
// generation its index binds to the musical document.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recording_store/state/recording_state_error.h"
#include "tests/recording_store/recording_state_song_fixture.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {
using namespace fixtures;

// Returns the sentence of the refusal, so that a test can compare the exact reason. The tests take
// an empty result to mean that the state was accepted.
std::string failureOf(const RecordingState& state, const Song& song, const RecordingCapsuleSongs& capsules)
{
    return tests::refusalOf<RecordingStateError>([&] { validateRecordingStateForSong(state, song, capsules); }, "");
}

// Returns a reference into the song, so edits through it change the song itself; it must not be
// kept across adding or removing tracks. An unknown identity throws instead of leaving the song
// unchanged, so a mistyped track in a test case shows up at once.
Track& trackOf(Song& song, const std::string& id)
{
    for (auto& track : song.tracks)
        if (track.id == id)
            return track;
    throw std::logic_error("no such track");
}

// Works like the track lookup, for groups: edits reach the state, and an unknown identity throws.
RecordingGroup& group(RecordingState& state, const std::string& id)
{
    for (auto& candidate : state.groups)
        if (candidate.id == id)
            return candidate;
    throw std::logic_error("no such group");
}

// The other tests rely on this one. They start from the same three fixtures, so a refusal there
// can be put down to the change they made.
TEST(RecordingStateForSong, TheFixtureFitsItsSong)
{
    EXPECT_EQ(failureOf(makeRecordingState(), recordingBaseSong(), recordingCapsules()), "");
}

TEST(RecordingStateForSong, RefusesEveryMisfitWithItsSentence)
{
    // One way to break a fitting trio of state, song and capsule songs. The function receives the
    // three by reference and changes what it needs; the expected sentence tells which rule must
    // catch it.
    struct Case {
        const char* name;
        std::function<void(RecordingState&, Song&, RecordingCapsuleSongs&)> breakIt;
        std::string expected;
    };
    // The explicit reference return type matters: without it the lambda would return a copy of the
    // track, and the edits in the cases would be lost.
    const auto song0 = [](Song& song, const std::string& id) -> Track& { return trackOf(song, id); };
    // The tick numbers in these cases follow from 3,840 ticks per bar. The song's 16 bars end at
    // tick 61,440: a start there is still allowed but leaves no room for the group's length, while
    // 61,441 is already refused as a start. The two therefore expect different sentences.
    const std::vector<Case> cases{
        {"base asset with another rate",
         [&](RecordingState&, Song& song, RecordingCapsuleSongs&) {
             // Same identity, length, channel count and float format as the first source of the
             // state; only the rate differs, 44,100 against 48,000.
             song0(song, "track-a").audioClips[0].asset = residentAsset("asset-1", 200'000, 2, true, 44'100);
         },
         "Retained recording source conflicts with a base asset identity."},
        {"audio group on a MIDI track",
         [&](RecordingState&, Song& song, RecordingCapsuleSongs&) { song0(song, "track-b").kind = 0; },
         "Recording track has an incompatible kind or owner role."},
        {"group on a kit owner",
         [&](RecordingState&, Song& song, RecordingCapsuleSongs&) { song0(song, "track-a").sharedKit = true; },
         "Recording track has an incompatible kind or owner role."},
        {"drum part whose owner is no kit owner",
         [&](RecordingState&, Song& song, RecordingCapsuleSongs&) { song0(song, "track-x").sharedKit = false; },
         "Recorded drum part has no valid shared instrument owner."},
        {"drum part whose owner is missing",
         [&](RecordingState&, Song& song, RecordingCapsuleSongs&) { song0(song, "track-m").sharedKitOwnerId = "gone"; },
         "Recording destination/source track is absent from its Song."},
        {"missing destination",
         [&](RecordingState&, Song& song, RecordingCapsuleSongs&) { song.tracks.erase(song.tracks.begin()); },
         "Recording destination/source track is absent from its Song."},
        {"audio group past two hours",
         [&](RecordingState& state, Song& song, RecordingCapsuleSongs&) {
             // Makes the song longer than two hours, so that the arrangement's own end is not what
             // stops the group.
             song.arrangementBars = 4'000; // 8,000 seconds
             auto& audio = group(state, ids::audioGroup);
             // The anchor belongs to the old start tick and would disagree with the new one.
             audio.absoluteStart.reset();
             // At 1,920 ticks per second this is second 7,199. The group's two seconds carry it to
             // 7,201, past the limit of 7,200 but well before the song's end at 8,000.
             audio.startTick = 7'199 * 1'920;
             audio.length = 96'000;
         },
         "Audio recording group extends past the base arrangement."},
        {"start after the arrangement",
         [&](RecordingState& state, Song&, RecordingCapsuleSongs&) { group(state, ids::midiGroup).startTick = 61'441; },
         "Recording starts after the base arrangement."},
        {"MIDI group at the very end",
         [&](RecordingState& state, Song&, RecordingCapsuleSongs&) { group(state, ids::midiGroup).startTick = 61'440; },
         "MIDI recording group extends past the base arrangement."},
        {"anchor that resolves to another tick",
         [&](RecordingState& state, Song&, RecordingCapsuleSongs&) {
             // The start tick stays at 1,920, so the anchor and the tick now disagree.
             group(state, ids::audioGroup).absoluteStart = RecordingAbsoluteTime{3, 2};
         },
         "Absolute recording anchor does not match its resolved base tick."},
        {"no capsule songs", [&](RecordingState&, Song&, RecordingCapsuleSongs& capsules) { capsules.clear(); },
         "A recording MIDI source capsule was not supplied for attachment validation."},
        {"capsule entry without a song",
         [&](RecordingState&, Song&, RecordingCapsuleSongs& capsules) { capsules.begin()->second = nullptr; },
         "A recording MIDI source capsule was not supplied for attachment validation."},
        {"capsule source track is audio",
         [&](RecordingState&, Song&, RecordingCapsuleSongs& capsules) {
             // Capsule songs are held as pointers to const, so the case edits a copy and puts it
             // in place of the old one.
             auto song = std::make_shared<Song>(*capsules.begin()->second);
             song->tracks[0].kind = 1;
             capsules.begin()->second = song;
         },
         "Recording track has an incompatible kind or owner role."},
        {"take one tick past its capsule",
         [&](RecordingState& state, Song&, RecordingCapsuleSongs&) {
             // Audio takes are passed over. The MIDI take then starts at tick 7,681 and, with its
             // 7,680 ticks, ends at 15,361, one past the capsule's four bars of 15,360.
             for (auto& take : state.takes)
                 if (auto* midi = std::get_if<RecordingMidiTake>(&take))
                     midi->sourceStartTick = 15'360 - 7'680 + 1;
         },
         "Retained MIDI take extends past its source capsule."},
        {"comp clip missing",
         [&](RecordingState&, Song& song, RecordingCapsuleSongs&) { song0(song, "track-b").audioClips.clear(); },
         "Comp audio clip is absent from the base."},
        {"comp MIDI clip missing",
         [&](RecordingState& state, Song&, RecordingCapsuleSongs&) { state.comps[2].materialized[0].id = "clip-gone"; },
         "Comp MIDI clip is absent from the base."},
        {"pattern played only on another track",
         [&](RecordingState&, Song& song, RecordingCapsuleSongs&) {
             // The copy is taken while the clip still plays pattern-1, so moving it to track-x
             // leaves that pattern in use, but on another track than the comp names.
             auto clip = song0(song, "track-m").midiClips[0];
             clip.id = "clip-elsewhere";
             song0(song, "track-x").midiClips.push_back(clip);
             // The clip keeps its identity, so the comp's MIDI clip is still found and the pattern
             // check is the one to refuse.
             song0(song, "track-m").midiClips[0].patternId = "pattern-2";
             // Gives the redirected clip a pattern that exists, so the song has no dangling
             // reference.
             auto pattern = song.patterns[0];
             pattern.id = "pattern-2";
             song.patterns.push_back(pattern);
         },
         "Comp pattern is absent or belongs to another destination."},
        {"automation lane aimed elsewhere",
         [&](RecordingState&, Song& song, RecordingCapsuleSongs&) { song.automationLanes[0].targetId = "track-a"; },
         "Comp automation has a missing or unrelated owner."},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so that one break cannot leak into the next.
        RecordingState state = makeRecordingState();
        Song song = recordingBaseSong();
        RecordingCapsuleSongs capsules = recordingCapsules();
        c.breakIt(state, song, capsules);
        // A mismatch does not end the loop; the remaining cases still run, and the name tells
        // which one failed.
        EXPECT_EQ(failureOf(state, song, capsules), c.expected) << c.name;
    }
}

TEST(RecordingStateForSong, BaseAssetsAreComparedOnlyWhenTheSongUsesTheirIdentity)
{
    RecordingState state = makeRecordingState();
    Song song = recordingBaseSong();
    // A song asset "asset-2" that matches the descriptor exactly (no digest on the asset).
    trackOf(song, "track-a").audioClips[0].asset = residentAsset("asset-2", 200'000, 1, false);
    // Equal in rate, length, channels and 16-bit format to the second source. The asset carries no
    // digest, and that alone is no conflict.
    EXPECT_EQ(failureOf(state, song, recordingCapsules()), "");
    // The same identity as float samples: the format differs.
    trackOf(song, "track-a").audioClips[0].asset = residentAsset("asset-2", 200'000, 1, true);
    EXPECT_EQ(failureOf(state, song, recordingCapsules()),
              "Retained recording source conflicts with a base asset identity.");
    // A digest on the asset must equal the source's.
    auto withDigest = std::make_shared<AudioAsset>(*residentAsset("asset-2", 200'000, 1, false));
    // The second source has the digest made from 2, so 99 conflicts although the format matches
    // again.
    withDigest->sha256 = recordingDigest(99);
    trackOf(song, "track-a").audioClips[0].asset = withDigest;
    EXPECT_EQ(failureOf(state, song, recordingCapsules()),
              "Retained recording source conflicts with a base asset identity.");
}

TEST(RecordingStateForSong, AudioGroupMayEndExactlyAtTheSongEnd)
{
    RecordingState state = makeRecordingState();
    auto& audio = group(state, ids::audioGroup);
    // Without this the anchor would still point to tick 1,920 while the group starts elsewhere.
    audio.absoluteStart.reset();
    audio.startTick = 57'600; // 30 seconds; 96,000 frames at 48 kHz end at 32 seconds, the song's end
    EXPECT_EQ(failureOf(state, recordingBaseSong(), recordingCapsules()), "");
    // One tick is 25 frames at this tempo and rate, so the group now ends 25 frames after the
    // song.
    audio.startTick = 57'601;
    EXPECT_EQ(failureOf(state, recordingBaseSong(), recordingCapsules()),
              "Audio recording group extends past the base arrangement.");
}

TEST(RecordingGeneration, MatchesOnlyTheIndexedGeneration)
{
    const RecordingState state = makeRecordingState();
    RecordingIndex index;
    index.documentId = state.documentId;
    // The entry ties the digest of the musical document to a generation, its serial and the digest
    // of the state. The cases below disturb one of these links at a time.
    index.states.push_back({state.baseSha256, state.generationId, state.serial, recordingDigest(0x51)});
    const std::string stateDigest = recordingDigest(0x51);
    EXPECT_NO_THROW(matchRecordingGeneration(index, state, state.baseSha256, stateDigest));

    // Gives the refusal's sentence, or an empty string when the generation matches.
    const auto failure = [&](const RecordingIndex& i, const RecordingState& s, const std::string& musical,
                             const std::string& digest) {
        try {
            matchRecordingGeneration(i, s, musical, digest);
        } catch (const RecordingStateError& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    std::string upper = state.baseSha256;
    // The digest starts with 0, so this puts an uppercase hex digit into it. The expected sentence
    // shows that the form is checked before the index is searched.
    upper[0] = 'A';
    EXPECT_EQ(failure(index, state, upper, stateDigest), "Invalid recording SHA-256.");
    RecordingIndex otherDocument = index;
    otherDocument.documentId = recordingUuid(77);
    EXPECT_EQ(failure(otherDocument, state, state.baseSha256, stateDigest),
              "Recording state does not match this musical document.");
    // The musical document is found in the index, but the state's digest differs from the listed
    // 0x51.
    EXPECT_EQ(failure(index, state, state.baseSha256, recordingDigest(0x52)),
              "Recording generation checksum or identity does not match its index.");
    RecordingIndex elsewhere = index;
    // The only entry now belongs to another musical document, so the search for the state's base
    // finds nothing. The state passed along is unchanged.
    elsewhere.states[0].baseSha256 = recordingDigest(0x53);
    RecordingState moved = state;
    EXPECT_EQ(failure(elsewhere, moved, state.baseSha256, stateDigest),
              "No recording generation matches this musical document.");
}

} // namespace
} // namespace velmora
