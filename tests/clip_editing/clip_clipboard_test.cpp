/*
 * Exercises the clip clipboard from copy through paste to delete, on songs built by the shared
 * fixture. Tests copy clips into a clipboard that keeps positions relative to its earliest clip,
 * paste it at a tick on a destination track, then check the new clips, their identities and links,
 * or the exact refusal sentence. After a refused paste the song is compared as a whole with its
 * state before, since a failed edit must change nothing. Positions rest on the fixture's timing:
 * 1,920 ticks a second and 3,840 ticks a bar, with MIDI tracks at indexes 0 and 2 and an audio
 * track at index 1.
 */
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clip_editing/clip_copy.h"
#include "clip_editing/clip_delete.h"
#include "clip_editing/clip_paste.h"
#include "tests/clip_editing/clip_song_fixture.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using Ids = std::vector<std::string>;

// A clipboard is stamped with the session it was copied in. Pasting with the same number can link
// to the patterns already in the song; a different number, such as session + 1, makes the paste
// recreate them.
constexpr std::uint64_t session = 41;

// Finds a clip by identity with a linear search, so tests need not depend on where a paste inserts
// it. The track index is not checked and must be valid. The pointer leads into the song's own
// vector, so look the clip up again after another edit.
const AudioClip* audioClipOf(const Song& song, int track, const std::string& id)
{
    for (const AudioClip& clip : song.tracks[static_cast<std::size_t>(track)].audioClips)
        if (clip.id == id)
            return &clip;
    // Null means the identity is not on this track, even if another track has it.
    return nullptr;
}

// The MIDI counterpart of audioClipOf, with the same rules for the track index and for how long
// the pointer stays good.
const MidiClip* midiClipOf(const Song& song, int track, const std::string& id)
{
    for (const MidiClip& clip : song.tracks[static_cast<std::size_t>(track)].midiClips)
        if (clip.id == id)
            return &clip;
    return nullptr;
}

// The clips are added and selected late first, so the anchor has to come from comparing start
// ticks and not from taking the first entry.
TEST(ClipClipboard, AnAudioCopyIsPositionedFromItsEarliestClip)
{
    Song song = tests::clipSong();
    tests::addAudio(song, 1, "late", 7680);
    tests::addAudio(song, 1, "early", 3840);
    song.tracks[1].audioClips[0].absoluteStartSeconds = 4.25; // tick 7,680 is 4 s
    const ClipClipboard clipboard = makeClipClipboard(song, 1, {"late", "early"}, session);
    EXPECT_EQ(clipboard.trackKind, 1);
    EXPECT_EQ(clipboard.anchorTick, 3840);
    // The span works out at 6,240 ticks: the clip lasts 1,920, its extra 0.25 s adds 480, and the
    // anchor at 3,840 is taken off. Using startTick alone would give 5,760 and miss the saved
    // start in seconds.
    EXPECT_EQ(clipboard.spanTicks, 7680 + 1920 + 480 - 3840); // the late clip ends a second after 4.25 s
    ASSERT_EQ(clipboard.audioClips.size(), 2u);
    EXPECT_EQ(clipboard.audioClips[0].clip.id, "late"); // copy order
    EXPECT_EQ(clipboard.audioClips[0].offsetTicks, 3840);
    // The quarter second is held apart from the tick offset: 4.25 s saved, less the 4 s that tick
    // 7,680 stands for.
    EXPECT_DOUBLE_EQ(clipboard.audioClips[0].timingOffsetSeconds, 0.25);
    EXPECT_EQ(clipboard.audioClips[1].offsetTicks, 0);
    EXPECT_EQ(clipboard.audioClips[1].timingOffsetSeconds, 0.0);
    EXPECT_TRUE(clipboard.midi.placements.empty());
}

// Two placements share one pattern and a third has its own, so three placements must yield two
// stored patterns.
TEST(ClipClipboard, AMidiCopyKeepsEachPatternOnceAndTrackOffsetsRelative)
{
    Song song = tests::clipSong();
    tests::addMidiClip(song, 0, "k1", 3840, "shared");
    tests::addMidiClip(song, 0, "k2", 11520, "shared");
    tests::addMidiClip(song, 2, "b1", 7680, "own");
    const auto copy = copyMidiPlacements(song, {{"bass", "b1"}, {"keys", "k2"}, {"keys", "k1"}}, session);
    EXPECT_EQ(copy.sessionIdentity, session);
    EXPECT_EQ(copy.anchorTick, 3840);
    // The last placement ends at 11,520 + 3,840 = 15,360, and the anchor at 3,840 is subtracted,
    // leaving 11,520.
    EXPECT_EQ(copy.spanTicks, 11520 + 3840 - 3840);
    ASSERT_EQ(copy.placements.size(), 3u);
    // Offsets count from the topmost copied track, whatever the selection order: bass is index 2
    // and keys index 0, so the bass placement, listed first, gets 2.
    EXPECT_EQ(copy.placements[0].trackOffset, 2);
    EXPECT_EQ(copy.placements[1].trackOffset, 0);
    EXPECT_EQ(copy.patterns.size(), 2u);
    EXPECT_EQ(copy.patterns.at("shared"), *song.findPattern("shared"));

    // Copied alone, the same bass clip becomes its own reference: its track offset falls from 2 to
    // 0 and its tick 7,680 becomes the anchor.
    const ClipClipboard oneTrack = makeClipClipboard(song, 2, {"b1"}, session);
    EXPECT_EQ(oneTrack.trackKind, 0);
    EXPECT_EQ(oneTrack.midi.placements.at(0).trackOffset, 0);
    EXPECT_EQ(oneTrack.anchorTick, 7680);
    EXPECT_EQ(oneTrack.spanTicks, 3840);
}

// Each case breaks one condition of a copy, and the whole sentence is compared, so rewording a
// refusal means updating this table.
TEST(ClipClipboard, CopyRefusesWhatItCannotCopy)
{
    Song song = tests::clipSong();
    tests::addAudio(song, 1, "v1", 0);
    tests::addMidiClip(song, 0, "k1", 0, "p1");
    Song noPattern = song;
    noPattern.patterns.clear();
    struct Case {
        const Song* song;
        int track;
        Ids ids;
        const char* sentence;
    };
    // Index 3 is one past the last track and -1 is below the first. The two "no longer exists"
    // cases name a clip that does exist but on a track of the other kind, because identities are
    // looked up only on the given track.
    const Case cases[] = {
        {&song, 3, {"v1"}, "Select clips on an existing track before copying."},
        {&song, -1, {"v1"}, "Select clips on an existing track before copying."},
        {&song, 1, {}, "Select clips on an existing track before copying."},
        {&song, 1, {"v1", "v1"}, "The clip selection contains a duplicate."},
        {&song, 1, {"k1"}, "A copied audio clip no longer exists."},
        {&song, 0, {"v1"}, "A copied placement no longer exists."},
        {&noPattern, 0, {"k1"}, "A copied pattern is missing."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { makeClipClipboard(*c.song, c.track, c.ids, session); }),
                  c.sentence);
    EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { makeMultiTrackClipboard(song, {}, session); }),
              "Select clips before copying.");
}

// Clips a and b share a group and c has none, which shows that grouping survives a paste under a
// new group identity while an ungrouped clip stays ungrouped.
TEST(ClipPaste, PastedAudioTakesNewIdentitiesAndSharesNewGroups)
{
    Song song = tests::clipSong();
    tests::addAudio(song, 1, "a", 0);
    tests::addAudio(song, 1, "b", 1920);
    tests::addAudio(song, 1, "c", 3840);
    auto& clips = song.tracks[1].audioClips;
    clips[0].groupId = "g-old";
    clips[1].groupId = "g-old";
    clips[1].locked = true;
    const auto firstAsset = clips[0].asset; // the paste replaces the track list `clips` lives in
    const ClipClipboard clipboard = makeClipClipboard(song, 1, {"a", "b", "c"}, session);

    const Ids ids = pasteClipClipboard(song, clipboard, 1, 15360, session, "paste-x");
    // Audio identities are the prefix, "-clip-" and the clip's place in copy order, so the caller
    // must supply a fresh prefix for each paste.
    EXPECT_EQ(ids, (Ids{"paste-x-clip-0", "paste-x-clip-1", "paste-x-clip-2"}));
    const AudioClip* a = audioClipOf(song, 1, "paste-x-clip-0");
    const AudioClip* b = audioClipOf(song, 1, "paste-x-clip-1");
    const AudioClip* c = audioClipOf(song, 1, "paste-x-clip-2");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->startTick, 15360);
    EXPECT_EQ(b->startTick, 15360 + 1920);
    // The source of b is locked, but a pasted clip starts unlocked.
    EXPECT_FALSE(b->locked);
    EXPECT_EQ(a->groupId, "paste-x-group-0");
    EXPECT_EQ(b->groupId, a->groupId);
    EXPECT_TRUE(c->groupId.empty());
    EXPECT_EQ(a->asset, firstAsset); // the audio is shared, not copied

    // Pasting again gives other identities.
    const Ids again = pasteClipClipboard(song, clipboard, 1, 0, session, "paste-y");
    EXPECT_EQ(again.front(), "paste-y-clip-0");
    // Three originals and two pastes of three. The second paste puts a copy at tick 0, where the
    // original a already sits, so overlapping audio is accepted.
    EXPECT_EQ(song.tracks[1].audioClips.size(), 9u);
}

// The clipboards are made before the locks are set, so each refusal comes from the paste and not
// from the copy.
TEST(ClipPaste, PasteRefusalsLeaveTheSongAsItWas)
{
    Song song = tests::clipSong();
    tests::addAudio(song, 1, "v1", 0);
    tests::addMidiClip(song, 0, "k1", 0);
    const ClipClipboard audio = makeClipClipboard(song, 1, {"v1"}, session);
    const ClipClipboard midi = makeClipClipboard(song, 0, {"k1"}, session);
    Song timed = song;
    tests::addAudio(timed, 1, "v2", 3840);
    // Tick 3,840 is 2 s, so the clipboard carries a timing offset of -0.5 s. Pasted at tick 0, the
    // clip would start at -0.5 s even though its tick is valid.
    timed.tracks[1].audioClips[1].absoluteStartSeconds = 1.5; // half a second before its tick
    const ClipClipboard early = makeClipClipboard(timed, 1, {"v2"}, session);

    Song lockedTrack = song;
    lockedTrack.tracks[1].locked = true;
    Song lockedSection = song;
    Section section;
    section.startBar = 2;
    // Bars count from zero here: 2 x 3,840 = 7,680, and two bars later is 15,360.
    section.barCount = 2; // ticks 7,680-15,360, seconds 4-8
    section.locked = true;
    lockedSection.sections = {section};

    struct Case {
        const char* what;
        const Song* song;
        const ClipClipboard* clipboard;
        int track;
        std::int64_t tick;
        std::string prefix;
        const char* sentence;
    };
    // The audio clip is 1,920 ticks long. From 6,000 it ends at 7,920, only 240 ticks inside the
    // locked section, and from 115,199,000 it ends at 115,200,920. Tick 13,824,000 is exactly
    // 7,200 s, so a clip starting there runs past two hours.
    const Case cases[] = {
        {"audio on a MIDI track", &song, &audio, 0, 0, "p", "Select an audio track to paste these clips."},
        {"MIDI on an audio track", &song, &midi, 1, 0, "p", "Select a MIDI track to paste these clips."},
        {"no such track", &song, &audio, 9, 0, "p", "Select an audio track to paste these clips."},
        {"locked destination", &lockedTrack, &audio, 1, 0, "p", "Unlock the destination track before pasting clips."},
        {"a negative tick", &song, &audio, 1, -1, "p", "The pasted clips would exceed the arrangement limit."},
        {"past the last tick", &song, &audio, 1, 115'199'000, "p",
         "The pasted clips would exceed the arrangement limit."},
        {"no new identity", &song, &audio, 1, 0, "", "Copied clips require a new identity."},
        {"over a locked section", &lockedSection, &audio, 1, 6720, "p",
         "Pasting these audio clips would change a locked section."},
        {"ending in a locked section", &lockedSection, &audio, 1, 6000, "p",
         "Pasting these audio clips would change a locked section."},
        {"beyond two hours", &song, &audio, 1, 13'824'000, "p",
         "This extension would exceed two hours. Use a shorter arrangement or a faster tempo."},
        {"a saved start before zero", &song, &early, 1, 0, "p",
         "The pasted audio must fit inside a two-hour arrangement."},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one paste from affecting the next and leaves the
        // original to compare with.
        Song target = *c.song;
        EXPECT_EQ(tests::refusalOf<std::runtime_error>(
                      [&] { pasteClipClipboard(target, *c.clipboard, c.track, c.tick, session, c.prefix); }),
                  c.sentence)
            << c.what;
        EXPECT_EQ(target, *c.song) << c.what;
    }

    // Touching a locked section at either edge is allowed.
    for (const std::int64_t tick : {std::int64_t{5760}, std::int64_t{15360}}) {
        Song target = lockedSection;
        EXPECT_NO_THROW(pasteClipClipboard(target, audio, 1, tick, session, "p")) << tick;
    }
}

// Covers both ways a MIDI paste gets its pattern: linking to the one in the song, or rebuilding it
// from the copy held in the clipboard.
TEST(ClipPaste, MidiInTheSameSessionIsLinkedAndElsewhereRecreatedOnce)
{
    Song song = tests::clipSong();
    tests::addMidiClip(song, 0, "k1", 0, "p1");
    tests::addMidiClip(song, 0, "k2", 3840, "p1");
    // Only the second clip gets unusual values, so the checks below can tell copied fields from
    // defaults and show that the lock alone is dropped.
    song.tracks[0].midiClips[1].locked = true;
    song.tracks[0].midiClips[1].looping = true;
    song.tracks[0].midiClips[1].sourceOffsetTicks = 960;
    const ClipClipboard clipboard = makeClipClipboard(song, 0, {"k1", "k2"}, session);

    // Same session: linked placements, no new pattern, fields kept, locks dropped.
    Song same = song;
    const Ids linked = pasteClipClipboard(same, clipboard, 2, 7680, session, "unused");
    ASSERT_EQ(linked.size(), 2u);
    EXPECT_EQ(same.patterns.size(), song.patterns.size());
    const MidiClip* second = midiClipOf(same, 2, linked[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->patternId, "p1");
    EXPECT_EQ(second->startTick, 7680 + 3840);
    EXPECT_TRUE(second->looping);
    EXPECT_EQ(second->sourceOffsetTicks, 960);
    EXPECT_EQ(second->lengthTicks, 3840);
    EXPECT_FALSE(second->locked);
    EXPECT_NE(linked[0], "k1");

    // Another session, or the pattern gone: one recreated pattern for both; its notes
    // and controllers do not keep the source's identities.
    Song gone = song;
    // Clearing the placements and patterns by hand leaves the tracks' expanded notes behind, so
    // expandPatterns brings them back in line before the song is used.
    gone.tracks[0].midiClips.clear();
    gone.patterns.clear();
    expandPatterns(gone);
    struct Case {
        const char* what;
        Song song;
        std::uint64_t session;
    };
    // The first song still contains p1, so only the session number forces a new pattern there. In
    // the second the session matches but p1 is missing.
    const Case cases[] = {{"another session", song, session + 1}, {"the pattern removed", gone, session}};
    for (const Case& c : cases) {
        Song target = c.song;
        const Ids ids = pasteClipClipboard(target, clipboard, 2, 7680, c.session, "unused");
        ASSERT_EQ(ids.size(), 2u) << c.what;
        EXPECT_EQ(target.patterns.size(), c.song.patterns.size() + 1) << c.what;
        // The recreated pattern is appended, so it is the last one. Both placements must point to
        // it, which proves it was made once and not once per clip.
        const MidiPattern& created = target.patterns.back();
        EXPECT_NE(created.id, "p1") << c.what;
        EXPECT_EQ(midiClipOf(target, 2, ids[0])->patternId, created.id) << c.what;
        EXPECT_EQ(midiClipOf(target, 2, ids[1])->patternId, created.id) << c.what;
        const MidiPattern& source = clipboard.midi.patterns.at("p1");
        EXPECT_EQ(created.name, source.name) << c.what;
        EXPECT_EQ(created.lengthTicks, source.lengthTicks) << c.what;
        EXPECT_EQ(created.meters, source.meters) << c.what;
        // Fatal on a mismatch, because the loop below indexes both note lists together.
        ASSERT_EQ(created.notes.size(), source.notes.size()) << c.what;
        for (std::size_t i = 0; i < created.notes.size(); ++i) {
            EXPECT_EQ(created.notes[i].pitch, source.notes[i].pitch) << c.what;
            EXPECT_NE(created.notes[i].id, source.notes[i].id) << c.what;
        }
        ASSERT_EQ(created.controllers.size(), 1u) << c.what;
        EXPECT_NE(created.controllers[0].id, source.controllers[0].id) << c.what;
        EXPECT_FALSE(target.tracks[2].notes.empty()) << c.what; // the performance was expanded
    }
}

// The copy holds two placements at the same tick with track offsets 0 and 2, so a destination must
// suit both at once.
TEST(ClipPaste, MidiPlacementRefusals)
{
    Song song = tests::clipSong();
    tests::addMidiClip(song, 0, "k1", 3840);
    tests::addMidiClip(song, 2, "b1", 3840);
    const auto twoTracks = copyMidiPlacements(song, {{"keys", "k1"}, {"bass", "b1"}}, session);
    Song lockedSection = song;
    Section section;
    section.startBar = 4;
    section.barCount = 1;
    section.locked = true;
    lockedSection.sections = {section};
    struct Case {
        const char* what;
        const Song* song;
        int track;
        std::int64_t tick;
        const char* sentence;
    };
    // Destination -1 means tracks -1 and 1, and destination 1 means tracks 1 and 3; neither pair
    // consists of existing MIDI tracks. From tick 28,000 a 3,840-tick placement ends at 31,840,
    // past the song's 30,720. The locked section is bar 4, ticks 15,360 to 19,200.
    const Case cases[] = {
        {"the second placement lands on the audio track", &song, -1, 0,
         "Every copied placement needs an existing MIDI destination track."},
        {"the second placement lands past the last track", &song, 1, 0,
         "Every copied placement needs an existing MIDI destination track."},
        {"before tick 0", &song, 0, -960, "Pasted placements must fit inside the song. Extend the song length first."},
        {"after the end", &song, 0, 28000, "Pasted placements must fit inside the song. Extend the song length first."},
        {"over a locked section", &lockedSection, 0, 15360, "The pattern edit intersects a locked section."},
    };
    for (const Case& c : cases) {
        Song target = *c.song;
        EXPECT_EQ(tests::refusalOf<std::runtime_error>(
                      [&] { pasteMidiPlacements(target, twoTracks, c.track, c.tick, session); }),
                  c.sentence)
            << c.what;
        EXPECT_EQ(target, *c.song) << c.what;
    }
}

TEST(ClipPaste, TheSongGrowsToWholeBarsOnlyWhenClipsEndLater)
{
    Song song = tests::clipSong(); // 8 bars, 30,720 ticks
    tests::addMidiClip(song, 0, "k1", 0);
    const ClipClipboard clipboard = makeClipClipboard(song, 0, {"k1"}, session);
    // The room needed is worked out from the paste tick and the clipboard's span, then handed over
    // with the paste itself, so growing and pasting are one operation that can be refused as a
    // whole.
    const auto pasteAt = [&](Song& target, std::int64_t tick) {
        return pasteAndGrowSong(target, pasteRoomValue(target, tick, clipboard.spanTicks),
                                [&](Song& s) { return pasteClipClipboard(s, clipboard, 0, tick, session, "paste-z"); });
    };
    struct Case {
        const char* what;
        std::int64_t tick;
        std::int32_t bars;
        std::int64_t length;
    };
    // The clip is one bar long. From 28,800 it ends at 32,640, which is 8.5 bars, so the song
    // grows to 9. From 96,000 it ends at 99,840, exactly 26 bars, and no spare bar is added.
    const Case cases[] = {
        {"inside the song: the length stays", 3840, 8, 30720},
        {"ending exactly at the end", 26880, 8, 30720},
        {"past the end: whole bars that hold it", 28800, 9, 34560},
        {"far past the end", 96000, 26, 99840},
    };
    for (const Case& c : cases) {
        Song target = song;
        const Ids ids = pasteAt(target, c.tick);
        ASSERT_EQ(ids.size(), 1u) << c.what;
        EXPECT_EQ(midiClipOf(target, 0, ids[0])->startTick, c.tick) << c.what;
        EXPECT_EQ(target.barCount(), c.bars) << c.what;
        EXPECT_EQ(target.lengthTicks(), c.length) << c.what;
    }
    Song target = song;
    // The end would be 115,197,000 + 3,840 = 115,200,840, so the start is within 115,200,000 but
    // the end is not.
    EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { pasteAt(target, 115'200'000 - 3000); }),
              "The pasted clips would exceed the arrangement limit.");
}

// One anchor serves all tracks, so clips keep their distances across tracks: v1 was 1,920 ticks
// after k1 and must be again after the paste.
TEST(ClipPaste, AMultiTrackPasteIsAllOrNothing)
{
    Song song = tests::clipSong();
    tests::addMidiClip(song, 0, "k1", 3840);
    tests::addAudio(song, 1, "v1", 5760);
    tests::addAudio(song, 1, "v2", 7680);
    song.tracks[1].audioClips[0].groupId = "g";
    song.tracks[1].audioClips[1].groupId = "g";
    const MultiTrackClipboard clipboard = makeMultiTrackClipboard(song, {{0, {"k1"}}, {1, {"v1", "v2"}}}, session);
    EXPECT_EQ(clipboard.anchorTick, 3840);
    EXPECT_EQ(clipCount(clipboard), 3u);

    Song target = song;
    std::vector<TimelineClipRef> pasted;
    pasteOntoSourceTracks(target, clipboard, 15360, session, "paste-m", pasted);
    ASSERT_EQ(pasted.size(), 3u);
    EXPECT_EQ(pasted[0].trackId, "keys");
    EXPECT_EQ(midiClipOf(target, 0, pasted[0].clipId)->startTick, 15360);
    // The audio identities carry an extra number after the prefix, which keeps clips from
    // different source tracks apart. References come back by track identity, in the clipboard's
    // order.
    EXPECT_EQ(pasted[1], (TimelineClipRef{"vox", "paste-m-1-clip-0"}));
    EXPECT_EQ(audioClipOf(target, 1, "paste-m-1-clip-0")->startTick, 15360 + 1920);
    EXPECT_EQ(audioClipOf(target, 1, "paste-m-1-clip-1")->groupId, "paste-m-1-group-0");

    // A source track is gone: nothing is pasted anywhere.
    Song withoutVox = song;
    // Only the audio track is removed. The keys track is still there and could take its clip, so
    // an unchanged song proves that no part was pasted ahead of the refusal.
    withoutVox.tracks.erase(withoutVox.tracks.begin() + 1);
    Song attempt = withoutVox;
    std::vector<TimelineClipRef> none;
    EXPECT_EQ(tests::refusalOf<std::runtime_error>(
                  [&] { pasteOntoSourceTracks(attempt, clipboard, 15360, session, "paste-n", none); }),
              "A track these clips came from was deleted. Paste them one track at a time instead.");
    EXPECT_EQ(attempt, withoutVox);
    EXPECT_TRUE(none.empty());
}

// Only v2 is locked, and it comes last in the selection, so deleting clips one by one before
// checking would already have lost k1 and v1.
TEST(ClipDelete, ALockedClipStopsTheWholeDeletion)
{
    Song song = tests::clipSong();
    tests::addMidiClip(song, 0, "k1", 0);
    tests::addAudio(song, 1, "v1", 0);
    tests::addAudio(song, 1, "v2", 3840);
    song.tracks[1].audioClips[1].locked = true;
    const Song before = song;
    EXPECT_EQ(tests::refusalOf([&] {
                  deleteClipGroups(song, {{0, {"k1"}}, {1, {"v1", "v2"}}});
              }),
              "Unlock the audio track and clip before editing.");
    EXPECT_EQ(song, before);
    EXPECT_EQ(tests::refusalOf([&] { deleteClipsOnTrack(song, 3, {"v1"}); }),
              "Select an existing track before deleting clips.");

    // Deleting the only MIDI clip keeps its pattern and clears the track's notes.
    deleteClipGroups(song, {{0, {"k1"}}, {1, {"v1"}}});
    EXPECT_TRUE(song.tracks[0].midiClips.empty());
    EXPECT_TRUE(song.tracks[0].notes.empty());
    EXPECT_NE(song.findPattern("p1"), nullptr);
    EXPECT_EQ(song.tracks[1].audioClips.size(), 1u);
}

// The prefix is what keeps identities from separate pastes apart, so its form and its uniqueness
// are both checked.
TEST(ClipPaste, IdentityPrefixesAreRandomVersionFourUuids)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string prefix = makeClipIdentityPrefix("paste-");
        // Six characters of given text and 32 hex digits, without hyphens. It is fatal because the
        // lines below index into the string.
        ASSERT_EQ(prefix.size(), 6u + 32u);
        EXPECT_EQ(prefix.rfind("paste-", 0), 0u);
        EXPECT_EQ(prefix.find_first_not_of("0123456789abcdef", 6), std::string::npos);
        // Counted without hyphens, digit 12 of a UUID holds the version and digit 16 the variant,
        // whose top bits 10 allow only 8, 9, a or b.
        EXPECT_EQ(prefix[6 + 12], '4'); // version
        EXPECT_NE(std::string("89ab").find(prefix[6 + 16]), std::string::npos); // variant
        seen.insert(prefix);
    }
    EXPECT_EQ(seen.size(), 64u);
}

// The playhead is given in seconds, so each tick in the table is divided by 1,920 before the call.
TEST(ClipPaste, ThePasteTickIsThePlayheadOnTheGrid)
{
    const Song song = tests::clipSong(); // 120 BPM: 1,920 ticks a second
    struct Case {
        std::int64_t playheadTick;
        std::int64_t grid;
        std::int64_t expected;
    };
    // Snapping goes to the nearest grid line and a tie goes up: 1,000 / 240 is about 4.17, giving
    // 960, while 1,080 / 240 is 4.5, giving 1,200. With the one-bar grid 7,000 moves forward to
    // 7,680. A grid of 0 turns snapping off, so 1,001 stays.
    const Case cases[] = {
        {1000, 240, 960}, {1080, 240, 1200}, {1200, 240, 1200}, {0, 240, 0}, {1001, 0, 1001}, {7000, 3840, 7680},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pasteTickAt(song, static_cast<double>(c.playheadTick) / 1920.0, c.grid), c.expected)
            << c.playheadTick << " on " << c.grid;
}

} // namespace
} // namespace velmora
