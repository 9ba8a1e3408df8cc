// Versions of a document share the note and controller lists an edit left alone,
// so an edit's copy costs the same whatever the song's size; the shared lists stay
// apart from every change, and the checks a commit runs still see every list as it
// is, though they walk only the changed ones.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/memory_estimate.h"
#include "project_format/project_size_limit.h"
#include "tests/document/session_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using namespace session_tests;

Song songWithNotes()
{
    Song song = sessionSong(3);
    for (Track& track : song.tracks)
        for (int i = 0; i < 8; ++i) {
            Note note = noteAt(1920 * i, 48 + i);
            note.id = track.id + "-note-" + std::to_string(i);
            track.notes.push_back(note);
            track.controllers.push_back(ControllerEvent{.tick = 1920 * i, .controller = 1, .value = i});
        }
    return song;
}

// The same song with every list rebuilt from plain copies of its items: nothing shared.
Song unshared(const Song& song)
{
    Song result = song;
    for (Track& track : result.tracks) {
        track.notes = std::vector<Note>(track.notes.items());
        track.controllers = std::vector<ControllerEvent>(track.controllers.items());
    }
    return result;
}

TEST(DocumentSharing, AnEditSharesTheListsItLeftAloneAndChangesOnlyItsOwn)
{
    DocumentSession session = openSession(songWithNotes());
    const auto before = session.currentSnapshot();
    Song copy = session.document();
    copy.tracks[1].notes[3].velocity = 5;
    ASSERT_TRUE(session.commit(std::move(copy), session.beginEdit(), "Velocity"));

    const Song& after = session.document();
    EXPECT_TRUE(after.tracks[0].notes.sharesWith(before->tracks[0].notes));
    EXPECT_TRUE(after.tracks[1].controllers.sharesWith(before->tracks[1].controllers));
    EXPECT_FALSE(after.tracks[1].notes.sharesWith(before->tracks[1].notes));
    EXPECT_EQ(after.tracks[1].notes[3].velocity, 5);
    EXPECT_EQ(before->tracks[1].notes[3].velocity, 100) << "the earlier version keeps its note";

    // The next edit's copy shares the committed lists again, the edited one included.
    const Song next = session.document();
    EXPECT_TRUE(next.tracks[1].notes.sharesWith(after.tracks[1].notes));

    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.document().tracks[1].notes[3].velocity, 100);
    EXPECT_EQ(session.document(), *before);
}

TEST(DocumentSharing, CommitChecksSeeSharedListsAsTheyAre)
{
    struct Case {
        const char* name;
        void (*edit)(Song&);
        const char* refusal;
    };
    const Case cases[] = {
        {"a changed note out of range", [](Song& s) { s.tracks[2].notes[0].pitch = 200; },
         "Note pitch or velocity is invalid: Track 3"},
        {"a shorter song ends inside unchanged notes", [](Song& s) { s.arrangementBars = 1; },
         "Note lies outside the song or has a nonpositive duration: Track 1"},
        {"a changed controller out of range", [](Song& s) { s.tracks[0].controllers[7].value = 128; },
         "Controller event is invalid."},
        {"a text that cannot be saved", [](Song& s) { s.tracks[1].notes[2].id = std::string("\xff", 1); },
         "Project text must contain valid UTF-8."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentSession session = openSession(songWithNotes());
        countedProjectTextSize(session.document()); // every list passed once and keeps it
        Song copy = session.document();
        c.edit(copy);
        const auto revision = session.revision();
        const std::string message =
            tests::refusalOf<std::runtime_error>([&] { session.commit(std::move(copy), session.beginEdit(), ""); }, "");
        EXPECT_EQ(message, c.refusal);
        EXPECT_EQ(session.revision(), revision);
    }
}

TEST(DocumentSharing, CountedSizesAndEstimatesOfSharedListsMatchAFreshCount)
{
    DocumentSession session = openSession(songWithNotes());
    const std::uint64_t firstSize = countedProjectTextSize(session.document());
    EXPECT_EQ(firstSize, countedProjectTextSize(unshared(session.document())));

    Song copy = session.document();
    copy.tracks[0].notes[0].id = "a much longer identity than the note had before";
    copy.tracks[2].controllers.push_back(ControllerEvent{.tick = 3000, .controller = 7, .value = 99});
    ASSERT_TRUE(session.commit(std::move(copy), session.beginEdit(), ""));
    const Song& edited = session.document();
    EXPECT_EQ(countedProjectTextSize(edited), countedProjectTextSize(unshared(edited)));
    EXPECT_GT(countedProjectTextSize(edited), firstSize);

    // The commit estimated the edited lists anew; what every list keeps is what a walk finds.
    for (const Track& track : edited.tracks) {
        MemoryEstimate kept;
        kept.addNotes(track.notes);
        kept.addControllerEvents(track.controllers);
        MemoryEstimate walked;
        const auto walk = [&walked](const auto& list) {
            walked.addListStorage(list.items());
            for (const auto& event : list) {
                walked.addText(event.regionId);
                walked.addText(event.id);
            }
        };
        walk(track.notes);
        walk(track.controllers);
        EXPECT_EQ(kept.bytes, walked.bytes) << track.id;
    }
}

} // namespace
} // namespace velmora
