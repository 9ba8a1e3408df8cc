/*
 * Runs a finished take through a document session and checks what the session, the take and its
 * held flag look like afterwards. The commit tries the armed track first and turns to a new track
 * if that is refused. On success the take is emptied and the flag cleared, with one undo step
 * added; when both places refuse, all three stay as they were.
 */
#include <gtest/gtest.h>

#include "document/document_session.h"
#include "recording_rules/midi_take_commit.h"
#include "tests/recording_rules/take_fixture.h"

namespace velmora {
namespace {

// "keys" holds an empty pattern's clip over bar 0, and over bar 1 one of a pattern with
// only a controller.
Song emptyClipSong()
{
    Song song = tests::clipSong();
    MidiPattern empty;
    empty.id = "empty";
    empty.name = "Empty";
    empty.lengthTicks = 3840;
    song.patterns.push_back(empty);
    // Copying "empty" keeps the length and name equal, so the controller is what sets the two
    // patterns apart.
    MidiPattern controllerOnly = empty;
    controllerOnly.id = "cc-only";
    controllerOnly.controllers = {tests::takeController(0, 11, 100)};
    controllerOnly.controllers[0].id = "cc";
    song.patterns.push_back(controllerOnly);
    // The clips lie end to end, 0 to 3840 and 3840 to 7680.
    MidiClip free{"free", "empty", 0, 3840};
    MidiClip kept{"kept", "cc-only", 3840, 3840};
    song.tracks[0].midiClips = {free, kept};
    expandPatterns(song);
    return song;
}

TEST(CommitRecordedMidiTake, ReplacesTheEmptyClipUnderItInOneUndoStep)
{
    DocumentSession session(emptyClipSong(), std::nullopt, true, nullptr, nullptr);
    // A copy from before the commit; it serves as the take-start song and later as the state that
    // undo must restore.
    const Song start = session.document();
    // The notes sound at 100 to 300 and 3900 to 4000, so the take reaches under both clips.
    RecordedMidi take{{tests::takeNote(100, 200, 60), tests::takeNote(3900, 100, 62)}, {}, {}};
    bool held = true;
    const MidiTakeOutcome outcome = commitRecordedMidiTake(session, take, held, start, "keys", 0);
    EXPECT_EQ(outcome.trackIndex, 0);
    EXPECT_TRUE(outcome.separateTrackReason.empty());
    EXPECT_EQ(outcome.replacedEmptyClips, 1); // the controller's pattern stays
    EXPECT_FALSE(held);
    EXPECT_TRUE(take.notes.empty());
    EXPECT_EQ(session.undoCount(), 1u);
    std::vector<std::string> clips;
    for (const MidiClip& clip : session.document().tracks[0].midiClips)
        clips.push_back(clip.id);
    // "free" is gone, "kept" survives although it has no notes, and the new clip follows it.
    EXPECT_EQ(clips, (std::vector<std::string>{"kept", outcome.clipId}));
    session.undo();
    EXPECT_TRUE(session.document() == start);
}

TEST(CommitRecordedMidiTake, ASameTrackRefusalGoesToANewTrackAndARefusalOfBothKeepsTheTake)
{
    Song song = tests::clipSong();
    tests::addMidiClip(song, 0, "c1", 0);
    // The locked note sits where the take plays, which makes the armed track refuse and sends the
    // take to a new one.
    song.patterns[0].notes[0].locked = true;
    expandPatterns(song);
    DocumentSession session(song, std::nullopt, true, nullptr, nullptr);
    RecordedMidi take{{tests::takeNote(0, 100, 70)}, {}, {}};
    bool held = true;
    const MidiTakeOutcome outcome = commitRecordedMidiTake(session, take, held, song, "keys", 0);
    // The refusal of the first attempt is handed back as the reason for the separate track, which
    // lands at index 3 behind the fixture's three.
    EXPECT_EQ(outcome.separateTrackReason, "The take overlaps a locked MIDI note. The take is retained.");
    EXPECT_EQ(outcome.trackIndex, 3);
    EXPECT_EQ(outcome.replacedEmptyClips, 0);
    EXPECT_EQ(session.undoCount(), 1u);

    Song locked = tests::clipSong();
    locked.tracks[0].locked = true;
    // Opening another song starts a fresh undo history, so the count of 0 further down shows that
    // the refused commit added no step.
    session.open(locked, std::nullopt, true, nullptr, nullptr);
    take = {{tests::takeNote(0, 100, 70)}, {}, {}};
    held = true;
    EXPECT_EQ(tests::refusalText<std::invalid_argument>(
                  [&] { commitRecordedMidiTake(session, take, held, locked, "keys", 0); }),
              "Unlock the armed MIDI track before keeping the retained take.");
    EXPECT_TRUE(held);
    EXPECT_EQ(take.notes.size(), 1u);
    EXPECT_EQ(session.undoCount(), 0u);

    // An empty held take is let go without a step.
    take = {};
    // The armed track is still locked here, yet nothing is thrown: an empty take is settled before
    // the lock matters. The index -1 says that no track received it.
    EXPECT_EQ(commitRecordedMidiTake(session, take, held, locked, "keys", 0).trackIndex, -1);
    EXPECT_FALSE(held);
}

} // namespace
} // namespace velmora
