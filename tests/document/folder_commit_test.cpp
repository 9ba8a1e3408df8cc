// Folder trees travel with the document: folder commits, their label, the
// reconciliation on every song commit, and undo bringing trees back.

#include <gtest/gtest.h>

#include <memory>

#include "model/folders/track_folder_edits.h"
#include "tests/document/session_fixtures.h"

namespace velmora {
namespace {

using namespace session_tests;

// A fixed identity lets the tests find the folder again after renames, commits and undo.
const std::string folderA = "00000000-0000-4000-8000-00000000000a";

DocumentSession sessionWithFolders()
{
    // The tree is built from the song while it is still whole; only then are both moved into the
    // session, which shares the tree as const.
    Song song = sessionSong(4);
    auto folders = makeTrackFolderState(song);
    groupIntoTrackFolder(folders, song, folderA, "Drums",
                         {{TrackFolderChild::Kind::track, "track-1"}, {TrackFolderChild::Kind::track, "track-2"}});
    return DocumentSession(std::move(song), std::nullopt, false, nullptr,
                           std::make_shared<const TrackFolderState>(std::move(folders)));
}

TEST(DocumentFolders, FolderOnlyCommitIsLabelledForFolders)
{
    DocumentSession session = sessionWithFolders();
    const auto song = session.currentSnapshot();
    // A copy to work on: the session's own tree is const and changes only through a commit.
    TrackFolderState folders = *session.currentFolders();
    renameTrackFolder(folders, session.document(), folderA, "Percussion");
    // With an empty label the session chooses one itself; the label given further down is kept as
    // it is.
    ASSERT_TRUE(session.commitTrackFolders(folders, session.beginEdit(), ""));
    EXPECT_EQ(session.undoLabel(), "Edit track folders");
    EXPECT_EQ(session.currentSnapshot(), song) << "the unchanged song is shared, not copied";
    EXPECT_FALSE(session.commitTrackFolders(folders, session.beginEdit(), "")) << "an equal tree changes nothing";

    setTrackFolderCollapsed(folders, session.document(), folderA, true);
    ASSERT_TRUE(session.commitTrackFolders(folders, session.beginEdit(), "Collapse folder"));
    EXPECT_EQ(session.undoLabel(), "Collapse folder");
    ASSERT_TRUE(session.undo());
    // The refused equal tree left no undo step, so two undos take back the collapse and then the
    // rename.
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.currentFolders()->findFolder(folderA)->name, "Drums");
}

TEST(DocumentFolders, InvalidTreeIsRefusedBeforeAnythingChanges)
{
    DocumentSession session = sessionWithFolders();
    const auto revision = session.revision();
    TrackFolderState broken = *session.currentFolders();
    // Dropping the last root leaves one of the song's tracks without a place in the tree.
    broken.roots.pop_back();
    try {
        session.commitTrackFolders(broken, session.beginEdit(), "");
        FAIL() << "a tree that misses a track was accepted";
    } catch (const TrackFolderError& error) {
        EXPECT_STREQ(error.what(), "Folder organization does not cover every musical track.");
    }
    EXPECT_EQ(session.revision(), revision);

    // The context is taken before the note edit and is out of date after it. The tree is the
    // session's current one, which a fresh context would turn down by returning false, so
    // staleness is checked before equality.
    const auto stale = session.beginEdit();
    ASSERT_TRUE(commitNoteEdit(session, 0));
    EXPECT_THROW(session.commitTrackFolders(*session.currentFolders(), stale, ""), StaleEdit);
}

TEST(DocumentFolders, SongCommitsReconcileTheTreeAndUndoRestoresIt)
{
    DocumentSession session = sessionWithFolders();
    // Kept as a pointer, so the comparisons below test for the same tree object and not merely for
    // equal content.
    const auto original = session.currentFolders();

    ASSERT_TRUE(commitNoteEdit(session, 0));
    EXPECT_EQ(session.currentFolders(), original) << "same tracks: the same tree object";

    Song deleted = session.document();
    deleted.tracks.erase(deleted.tracks.begin() + 1); // track-1, inside the folder
    Track added;
    added.id = "track-new";
    deleted.tracks.push_back(added);
    ASSERT_TRUE(session.commit(deleted, session.beginEdit(), ""));
    EXPECT_EQ(session.undoLabel(), "Edit tracks");
    // The session owns this tree, so the reference is used only before the undo replaces it.
    const auto& tree = *session.currentFolders();
    // The deleted track leaves the folder while the folder stays with its other child, and the
    // added track goes to the end of the roots.
    EXPECT_EQ(tree.findFolder(folderA)->children,
              (std::vector<TrackFolderChild>{{TrackFolderChild::Kind::track, "track-2"}}));
    EXPECT_EQ(tree.roots.back(), (TrackFolderChild{TrackFolderChild::Kind::track, "track-new"}));

    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.currentFolders(), original);
    ASSERT_TRUE(session.redo());
    EXPECT_NE(session.currentFolders(), original);
}

TEST(DocumentFolders, ACommitWithItsOwnRecordingStateReconcilesTheTreeBeforeCheckingTheContext)
{
    // A stale context and a song whose tracks the tree cannot follow: a plain commit
    // checks the context first, a commit that brings its own recording state
    // reconciles the tree first.
    struct Case {
        const char* what;
        bool ownRecordingState;
        const char* expected;
    };
    const Case cases[] = {
        {"commit", false, "The document changed while this edit was being prepared. Try again."},
        {"commitWithRecordingState", true, "Duplicate musical track identity."},
    };
    for (const auto& c : cases) {
        DocumentSession session = sessionWithFolders();
        const auto stale = session.beginEdit();
        ASSERT_TRUE(commitNoteEdit(session, 0));
        const auto revision = session.revision();
        Song repeated = session.document();
        // The edit now has two faults, a repeated track and a stale context, and the message tells
        // which check ran first.
        repeated.tracks.push_back(repeated.tracks.front());
        try {
            if (c.ownRecordingState)
                session.commitWithRecordingState(repeated, session.currentRecording(), stale, "");
            else
                session.commit(repeated, stale, "");
            // Unlike FAIL, this does not leave the test, so the revision check and the next case
            // still run.
            ADD_FAILURE() << c.what << ": the edit was accepted";
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), c.expected) << c.what;
        }
        EXPECT_EQ(session.revision(), revision) << c.what;
    }
}

TEST(DocumentFolders, ProjectsWithoutFoldersStayWithout)
{
    DocumentSession session = openSession();
    ASSERT_TRUE(commitNoteEdit(session, 0));
    // A song commit does not create a tree where there was none.
    EXPECT_EQ(session.currentFolders(), nullptr);

    Song song = sessionSong();
    // A default tree was not built from this song; the constructor validates the tree it is given
    // and throws.
    auto bad = std::make_shared<const TrackFolderState>();
    EXPECT_THROW(DocumentSession(song, std::nullopt, false, nullptr, bad), TrackFolderError);
}

} // namespace
} // namespace velmora
