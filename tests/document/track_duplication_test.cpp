/*
 * Duplicates tracks of a small hand-built song and compares the result with a copy of the song
 * taken beforehand. The copy must land right after its source with new identities, while
 * references between its parts, such as note to clip, lane to effect or clip to group, are carried
 * over to the new parts. What lies outside the track, such as a bus or audio data, stays shared.
 * Refused calls must leave the song exactly as it was. The last test checks the identity mapping
 * on its own, whose counter is shared by the whole process and goes on counting from test to test.
 */
#include "document/track_duplication.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "model/automation/automation.h"
#include "model/note_chance_seed.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::audioClip;
using tests::followState;
using tests::rampAsset;

// Catches the common base class, because the refusals compared here are told apart by their text.
// The fallback text matches none of the expected messages, so a call that goes through fails with
// a readable difference.
std::string refusal(const std::function<void()>& action)
{
    return tests::refusalOf<std::exception>(action, "nothing was refused");
}

Track namedTrack(const std::string& id, const std::string& name)
{
    Track track;
    track.id = id;
    track.name = name;
    return track;
}

// The fixed length of 100 ticks keeps the notes used below, at 0, 500 and 900, from overlapping.
Note regionNote(std::int64_t start, const std::string& id, const std::string& region)
{
    Note note;
    note.startTick = start;
    note.lengthTicks = 100;
    note.id = id;
    note.regionId = region;
    return note;
}

// Five tracks; "bass" (index 2) has an instrument, an effect, two sends, two clips of
// one pattern (one of them copied earlier from elsewhere) and an automation lane on
// its effect, one on a send and one on its volume.
Song bandSong()
{
    Song song;
    song.arrangementBars = 8;
    song.tempos = {TempoPoint{}};
    song.tracks = {namedTrack("drums", "Drums"), namedTrack("keys", "Keys"), namedTrack("bass", "Bass"),
                   namedTrack("lead", "Lead"), namedTrack("pad", "Pad")};
    // The bus gives the bass send a valid target outside the track, which the copy is expected to
    // go on using.
    RoutingNode bus;
    bus.id = "bus-1";
    bus.name = "Bus";
    song.routingNodes = {bus};

    Track& bass = song.tracks[2];
    PluginState instrument;
    instrument.id = "slot-synth";
    instrument.name = "Synth";
    instrument.format = "Built-in";
    instrument.identifier = "poly-synth";
    instrument.descriptionXml = "<PLUGIN/>";
    instrument.instrument = true;
    bass.instrument = instrument;
    PluginState effect;
    effect.id = "slot-eq";
    effect.name = "EQ";
    effect.format = "Built-in";
    effect.identifier = "eq";
    effect.descriptionXml = "<PLUGIN/>";
    bass.effects = {effect};
    Send send;
    send.id = "send-a";
    send.targetId = "bus-1";
    bass.sends = {send};

    MidiPattern pattern;
    pattern.id = "pattern-bass";
    pattern.name = "Bass line";
    pattern.lengthTicks = 3840;
    // The pattern, track and lane revisions (9, 12 and 4) are nonzero so that the reset to 0 in
    // their copies can be seen.
    pattern.revision = 9;
    Note patternNote;
    patternNote.startTick = 0;
    patternNote.lengthTicks = 480;
    patternNote.id = "pn-1";
    pattern.notes = {patternNote};
    song.patterns = {pattern};
    MidiClip first;
    first.id = "clip-1";
    first.patternId = "pattern-bass";
    first.lengthTicks = 3840;
    // Copying the first clip keeps its pattern id, so both clips play one pattern. The second then
    // gets a start right after the first and an origin of its own.
    MidiClip second = first;
    second.id = "clip-2";
    second.startTick = 3840;
    second.sourceTrackId = "origin-track";
    second.sourceClipId = "origin-clip";
    bass.midiClips = {first, second};
    // On a clip track the region id of a note holds the id of its clip. These links must be moved
    // to the new clips when the track is copied.
    bass.notes = {regionNote(0, "perf-1", "clip-1"), regionNote(3840, "perf-2", "clip-2")};
    bass.revision = 12;

    AutomationLane effectLane;
    effectLane.id = "lane-eq";
    effectLane.targetId = "bass";
    effectLane.target = static_cast<std::int32_t>(AutomationTarget::PluginParameter);
    // This lane reaches its effect through the slot id, and the parameter id names a control
    // within it. The send lane below has no slot id and puts the id of the send into the parameter
    // id, so the two need different remapping.
    effectLane.slotId = "slot-eq";
    effectLane.parameterId = "gain";
    effectLane.revision = 4;
    AutomationPoint point;
    point.id = "point-1";
    effectLane.points = {point};
    AutomationLane sendLane;
    sendLane.id = "lane-send";
    sendLane.targetId = "bass";
    sendLane.target = static_cast<std::int32_t>(AutomationTarget::Send);
    sendLane.parameterId = "send-a";
    AutomationLane otherLane;
    otherLane.id = "lane-lead";
    otherLane.targetId = "lead";
    // The lane of another track sits between the two bass lanes, so a copy that took neighbouring
    // lanes, not matching ones, would be noticed.
    song.automationLanes = {effectLane, otherLane, sendLane};
    return song;
}

TEST(TrackDuplication, CopyFollowsItsSourceWithFreshIdentities)
{
    Song song = bandSong();
    const Song before = song;
    // Collected before the call, so the freshness check below compares against the identities of
    // the untouched song.
    const IdentityTexts old = collectSongIdentities(before);
    const std::string id = duplicateTrack(song, "bass");

    ASSERT_EQ(song.tracks.size(), 6u);
    // The copy goes in directly after bass at index 2, which moves lead from 3 to 4. References
    // into the track list taken before the call must not be used after it.
    const Track& copy = song.tracks[3];
    EXPECT_EQ(copy.id, id);
    EXPECT_EQ(copy.name, "Bass copy");
    EXPECT_EQ(copy.revision, 0u);
    EXPECT_EQ(song.tracks[2], before.tracks[2]);
    EXPECT_EQ(song.tracks[4].id, "lead");

    // Both clips play one new copy of the pattern; the source pattern is untouched.
    ASSERT_EQ(song.patterns.size(), 2u);
    EXPECT_EQ(song.patterns[0], before.patterns[0]);
    const MidiPattern& patternCopy = song.patterns[1];
    EXPECT_EQ(patternCopy.revision, 0u);
    // The notes compare equal with their ids, so notes inside a copied pattern keep identities
    // such as "pn-1" while the pattern itself gets a new one.
    EXPECT_EQ(patternCopy.notes, before.patterns[0].notes);
    ASSERT_EQ(copy.midiClips.size(), 2u);
    EXPECT_EQ(copy.midiClips[0].patternId, patternCopy.id);
    EXPECT_EQ(copy.midiClips[1].patternId, patternCopy.id);
    // A clip without origin takes the source clip as origin; one with an origin keeps it.
    EXPECT_EQ(copy.midiClips[0].sourceTrackId, "bass");
    EXPECT_EQ(copy.midiClips[0].sourceClipId, "clip-1");
    EXPECT_EQ(copy.midiClips[1].sourceTrackId, "origin-track");
    EXPECT_EQ(copy.midiClips[1].sourceClipId, "origin-clip");
    // Performance notes follow their clips; their own identities stay on a clip track.
    EXPECT_EQ(copy.notes[0].regionId, copy.midiClips[0].id);
    EXPECT_EQ(copy.notes[1].regionId, copy.midiClips[1].id);
    // The new region id already ties the note to the copy, and its own id may repeat the source's.
    // On a track without clips the ids are renewed instead, as the next test shows.
    EXPECT_EQ(copy.notes[0].id, "perf-1");

    ASSERT_TRUE(copy.instrument.has_value());
    EXPECT_NE(copy.instrument->id, "slot-synth");
    ASSERT_EQ(copy.sends.size(), 1u);
    // The send has a new identity but still feeds the same bus, which is not duplicated.
    EXPECT_EQ(copy.sends[0].targetId, "bus-1");

    // Lanes of the track follow the copied effect and send; other tracks' lanes stay.
    ASSERT_EQ(song.automationLanes.size(), 5u);
    // Three lanes existed, so the copies are appended at 3 and 4, in the order of their sources:
    // effect first, then send.
    const AutomationLane& effectLane = song.automationLanes[3];
    EXPECT_EQ(effectLane.targetId, id);
    EXPECT_EQ(effectLane.slotId, copy.effects[0].id);
    // "gain" names a control of the effect and is no identity in the song, so it must not be
    // remapped.
    EXPECT_EQ(effectLane.parameterId, "gain");
    EXPECT_EQ(effectLane.revision, 0u);
    ASSERT_EQ(effectLane.points.size(), 1u);
    EXPECT_NE(effectLane.points[0].id, "point-1");
    const AutomationLane& sendLane = song.automationLanes[4];
    EXPECT_EQ(sendLane.parameterId, copy.sends[0].id);

    // Every identity made is new and says what it is.
    const auto fresh = [&](const std::string& made, const std::string& kind) {
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a prefix test. The kind in the prefix shows what the identity belongs to.
        EXPECT_EQ(made.rfind("duplicate-" + kind + "-", 0), 0u) << made;
        EXPECT_EQ(old.count(made), 0u) << made;
    };
    fresh(copy.id, "track");
    fresh(copy.instrument->id, "plugin");
    fresh(copy.effects[0].id, "plugin");
    fresh(copy.sends[0].id, "send");
    fresh(patternCopy.id, "pattern");
    fresh(copy.midiClips[0].id, "clip");
    fresh(copy.midiClips[1].id, "clip");
    fresh(effectLane.id, "automation");
    fresh(effectLane.points[0].id, "point");
    EXPECT_NE(copy.midiClips[0].id, copy.midiClips[1].id);

    // Names count up; an empty name is called Track.
    duplicateTrack(song, "bass");
    // The second copy also goes directly after bass and pushes the first one to index 4. "Bass
    // copy" is taken by then, so the number 2 is added.
    EXPECT_EQ(song.tracks[3].name, "Bass copy 2");
    song.tracks[0].name.clear();
    duplicateTrack(song, "drums");
    EXPECT_EQ(song.tracks[1].name, "Track copy");
}

// Covers a track whose regions are phrases and whose notes belong to the track itself, not to MIDI
// clips and patterns.
TEST(TrackDuplication, LegacyNotesKeepTheirChanceAndRegions)
{
    Song song = bandSong();
    Track& keys = song.tracks[1];
    Phrase verse;
    verse.id = "phrase-verse";
    verse.startTick = 0;
    verse.lengthTicks = 3840;
    keys.phrases = {verse};
    // Two notes lie in the phrase and one has no region, so both the remapped and the empty link
    // are covered.
    keys.notes = {regionNote(0, "n1", "phrase-verse"), regionNote(500, "n2", "phrase-verse"),
                  regionNote(900, "n3", "")};
    keys.notes[0].probability = 0.5f;
    // One note has an explicit seed and the others do not, so the copy must both keep a given seed
    // and fill in a derived one.
    keys.notes[1].chanceSeed = 77;
    ControllerEvent event;
    event.id = "cc-1";
    event.regionId = "phrase-verse";
    keys.controllers = {event};
    const Song before = song;
    duplicateTrack(song, "keys");

    const Track& copy = song.tracks[2];
    const Track& source = before.tracks[1];
    for (std::size_t i = 0; i < 3; ++i) {
        // The expected seed is worked out from the song before the call, with the original track
        // and note. Storing that result in the copy keeps its chance the same although its
        // identities are new. The cast puts both sides in the same unsigned type.
        EXPECT_EQ(static_cast<std::uint32_t>(copy.notes[i].chanceSeed), noteChanceSeed(before, source, source.notes[i]))
            << i;
        EXPECT_EQ(copy.notes[i].id.rfind("duplicate-note-", 0), 0u);
    }
    // A seed that was set explicitly passes through unchanged.
    EXPECT_EQ(copy.notes[1].chanceSeed, 77);
    EXPECT_EQ(copy.notes[0].regionId, copy.phrases[0].id);
    EXPECT_EQ(copy.notes[1].regionId, copy.phrases[0].id);
    EXPECT_EQ(copy.controllers[0].regionId, copy.phrases[0].id);
    // Phrases get the same "clip" kind in their identities as MIDI clips do.
    EXPECT_EQ(copy.phrases[0].id.rfind("duplicate-clip-", 0), 0u);
    // No region must stay no region; an identity made up for it would point at nothing.
    EXPECT_TRUE(copy.notes[2].regionId.empty());
    EXPECT_EQ(copy.controllers[0].id.rfind("duplicate-controller-", 0), 0u);
}

TEST(TrackDuplication, AudioClipsKeepTheirLinksWithinTheCopy)
{
    Song song = bandSong();
    Track& pad = song.tracks[4];
    pad.kind = 1;
    AudioClip first = audioClip("audio-1", rampAsset("asset-1", 48000), 0, 48000);
    // Both clips carry the same group and timing ids, so the copy must give them new values that
    // are again equal to each other.
    first.groupId = "group-1";
    first.timingLinkId = "timing-1";
    TempoFollowState follow = followState(rampAsset("original-1", 48000), 3840);
    const auto warp = [](const std::string& id, std::int64_t tick, std::uint64_t frame) {
        WarpMarker marker;
        marker.id = id;
        marker.tick = tick;
        marker.sourceFrame = frame;
        return marker;
    };
    // Ticks and source frames rise together from 0 to the ends, 3840 ticks and 48000 frames.
    follow.warpMarkers = {warp("warp-1", 0, 0), warp("warp-2", 1920, 20000), warp("warp-3", 3840, 48000)};
    // The rendered markers repeat the ids of the current ones, so both lists must end up with the
    // same new ids for the pairs to match.
    follow.renderedWarpMarkers = follow.warpMarkers;
    first.tempoFollow = follow;
    // The history entry refers to the clip by its id and group, which puts identities one level
    // deeper than the clip itself.
    AudioClipState state;
    state.id = "audio-1";
    state.name = "Clip";
    state.groupId = "group-1";
    state.frameCount = 48000;
    state.asset = first.asset;
    first.processingHistory = {ProcessingStep{"Normalize", {state}}};
    AudioClip second = audioClip("audio-2", rampAsset("asset-2", 48000), 7680, 48000);
    second.groupId = "group-1";
    second.timingLinkId = "timing-1";
    second.tempoFollow = followState(rampAsset("original-2", 48000), 3840);
    pad.audioClips = {first, second};

    duplicateTrack(song, "pad");
    // Pad is the last track at index 4, so this covers a copy inserted at the very end.
    const Track& copy = song.tracks[5];
    const AudioClip& a = copy.audioClips[0];
    const AudioClip& b = copy.audioClips[1];
    EXPECT_EQ(a.id.rfind("duplicate-audio-", 0), 0u);
    // Equal results show that one mapping serves the whole track; new ids made clip by clip would
    // break the link.
    EXPECT_EQ(a.groupId, b.groupId);
    EXPECT_EQ(a.groupId.rfind("duplicate-group-", 0), 0u);
    EXPECT_EQ(a.timingLinkId, b.timingLinkId);
    EXPECT_EQ(a.timingLinkId.rfind("duplicate-timing-", 0), 0u);
    EXPECT_EQ(a.tempoFollow->warpMarkers[0].id, a.tempoFollow->renderedWarpMarkers[0].id);
    EXPECT_EQ(a.tempoFollow->warpMarkers[0].id.rfind("duplicate-warp-", 0), 0u);
    EXPECT_EQ(a.asset, song.tracks[4].audioClips[0].asset); // audio is shared, never copied
    const AudioClipState& saved = a.processingHistory[0].states[0];
    // The saved state has to follow the clip to its new id and group, or the history of the copy
    // would still name the source clip.
    EXPECT_EQ(saved.id, a.id);
    EXPECT_EQ(saved.groupId, a.groupId);
    EXPECT_EQ(song.tracks[4].audioClips[0].id, "audio-1");
}

TEST(TrackDuplication, RefusalsLeaveTheSongUnchanged)
{
    // Each case changes a fresh song in one way, names the track to duplicate and gives the full
    // message expected.
    struct Case {
        const char* what;
        std::function<void(Song&)> change;
        std::string track;
        std::string expected;
    };
    const Case cases[] = {
        {"missing", [](Song&) {}, "gone", "This track no longer exists. Select a track in the timeline."},
        {"duplicated", [](Song& s) { s.tracks[0].id = "bass"; }, "bass",
         "Track identities are duplicated. Repair the project before duplicating a track."},
        {"64 tracks",
         [](Song& s) {
             // The song starts with five tracks, and i runs from 5 to 63, which adds 59 and
             // reaches exactly 64.
             for (int i = 5; i < 64; ++i)
                 s.tracks.push_back(namedTrack("t" + std::to_string(i), "T"));
         },
         "bass", "The project already has 64 tracks. Remove an unused track before duplicating."},
        {"frozen source",
         [](Song& s) {
             // Bass is the first track of the pair here and the second one in the next case.
             // Either role is enough to refuse.
             s.frozenTracks.push_back(FrozenTrackPair{"f", "bass", "pad"});
         },
         "bass", "Unfreeze this track before duplicating its instrument and channel strip."},
        {"frozen audio",
         [](Song& s) {
             s.frozenTracks.push_back(FrozenTrackPair{"f", "keys", "bass"});
         },
         "bass", "Unfreeze this track before duplicating its instrument and channel strip."},
        {"locked", [](Song& s) { s.tracks[2].locked = true; }, "bass", "Unlock this track before duplicating it."},
        {"kit owner", [](Song& s) { s.tracks[2].sharedKit = true; }, "bass",
         "Restore the original drum kit before duplicating it. Separated drum parts share one instrument."},
        {"drum part", [](Song& s) { s.tracks[2].sharedKitOwnerId = "drums"; }, "bass",
         "Restore the original drum kit before duplicating it. Separated drum parts share one instrument."},
        {"sidechain from a track",
         [](Song& s) {
             // The send targets the track itself, not a bus. The next case does the same from a
             // bus, so both places that hold sends have to be searched.
             Send send;
             send.id = "sc";
             send.targetId = "bass";
             s.tracks[0].sends.push_back(send);
         },
         "bass",
         "Disconnect incoming sidechain sends before duplicating this track, then connect the new track "
         "explicitly."},
        {"sidechain from a bus",
         [](Song& s) {
             Send send;
             send.id = "sc";
             send.targetId = "bass";
             s.routingNodes[0].sends.push_back(send);
         },
         "bass",
         "Disconnect incoming sidechain sends before duplicating this track, then connect the new track "
         "explicitly."},
        {"shared timing link",
         [](Song& s) {
             AudioClip clip;
             clip.id = "a";
             clip.timingLinkId = "link";
             s.tracks[3].kind = 1;
             s.tracks[3].audioClips = {clip};
             // Changing the id alone keeps the timing link, so lead and pad each hold a clip of
             // the same link. Duplicating lead would otherwise split a link that reaches beyond
             // it.
             clip.id = "b";
             s.tracks[4].kind = 1;
             s.tracks[4].audioClips = {clip};
         },
         "lead",
         "Unlink this track's audio timing group before duplicating it. Its timing is linked to another track."},
        // The serialisability check of the unchanged song meets a missing pattern first.
        {"missing pattern", [](Song& s) { s.patterns.clear(); }, "bass", "A MIDI clip references a missing pattern."},
    };
    for (const auto& c : cases) {
        Song song = bandSong();
        c.change(song);
        // Taken after the change, so the comparison below shows what the refused call did and not
        // what the case set up.
        const Song before = song;
        EXPECT_EQ(refusal([&] { duplicateTrack(song, c.track); }), c.expected) << c.what;
        EXPECT_EQ(song, before) << c.what;
    }
    // 63 tracks may still grow to 64.
    Song song = bandSong();
    // Adds 58 tracks to the five, making 63. One copy then reaches 64, which shows the limit
    // itself is still allowed.
    for (int i = 5; i < 63; ++i)
        song.tracks.push_back(namedTrack("t" + std::to_string(i), "T"));
    duplicateTrack(song, "bass");
    EXPECT_EQ(song.tracks.size(), 64u);
}

TEST(TrackDuplication, IdentitiesCountUpAndRemapsAreShared)
{
    IdentityTexts used{"x"};
    IdentityRemap map;
    // Read here and not assumed, since earlier duplications in the same process have already moved
    // the counter.
    const std::uint64_t before = duplicateIdentityCounter.load();
    const std::string a = remapDuplicateIdentity(used, map, "old", "clip");
    // The second request for "old" finds the entry made by the first and returns it, which is how
    // several references stay together.
    EXPECT_EQ(remapDuplicateIdentity(used, map, "old", "clip"), a);
    EXPECT_TRUE(remapDuplicateIdentity(used, map, "", "clip").empty());
    // Three calls used one number: the repeat was answered from the map, and the empty identity
    // stayed empty without taking one.
    EXPECT_EQ(duplicateIdentityCounter.load(), before + 1);
    // The part after the last dash is the number taken. With the counter at 41 before the calls,
    // the identity ends in 42.
    EXPECT_EQ(a.substr(a.rfind('-') + 1), std::to_string(before + 1));
    // A new identity joins the used set at once, so a later one can be checked against it as well
    // as against those of the song.
    EXPECT_EQ(used.count(a), 1u);
}

} // namespace
} // namespace velmora
