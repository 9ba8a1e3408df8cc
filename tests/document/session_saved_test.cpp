// Saved state: finished saves checked against the document they came from,
// song-only and paired saves, unsaved changes by content, and detaching.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/document/session_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using namespace session_tests;

const std::filesystem::path destination = "/projects/Song.vlmp";

// Reduces a refusal to its text, so one equality check covers both the exception type named in the
// template argument and the exact message.
template <class Exception, class Action>
std::string messageOf(Action&& action)
{
    return tests::refusalOf<Exception>(action, "");
}

// The song and the edit context of one moment, held together as a save in progress holds them
// while the session goes on being edited.
struct CapturedSave {
    Song song;
    EditContext context;
};

CapturedSave capture(const DocumentSession& session)
{
    // Both values are read from the same const session with no edit in between, so they describe
    // one state. The true argument makes the context carry that state's snapshot as its base,
    // which a paired save is later checked against.
    return {session.document(), session.beginEdit({}, true)};
}

TEST(DocumentSavedState, SaveCapturedBeforeLaterEditsIsAcceptedAndStaysDirty)
{
    DocumentSession session = openSession();
    ASSERT_TRUE(commitNoteEdit(session, 0));
    const CapturedSave save = capture(session);
    ASSERT_TRUE(commitNoteEdit(session, 960));
    ASSERT_TRUE(commitNoteEdit(session, 1920));
    // The save finishes two commits after its capture. It is accepted because its song is checked
    // against the context's base, not against the current document, which has moved on.
    session.markPairedSaveComplete(save.song, nullptr, save.context, destination, true);
    EXPECT_EQ(session.projectPath(), destination);
    EXPECT_EQ(session.savedSnapshot(), save.context.base) << "the saved song shares the captured snapshot";
    EXPECT_TRUE(session.hasUnsavedChanges());
    // Two commits followed the capture, so two undos lead from the note at 1920 back past the one
    // at 960 to the saved content.
    ASSERT_TRUE(session.undo());
    ASSERT_TRUE(session.undo());
    EXPECT_FALSE(session.hasUnsavedChanges()) << "back at the saved content";
    ASSERT_TRUE(session.redo());
    EXPECT_TRUE(session.hasUnsavedChanges());
    ASSERT_TRUE(session.undo());
    EXPECT_FALSE(session.hasUnsavedChanges());
}

// The session has never been saved, so the previous state to keep is no snapshot, no path and
// unsaved changes. Each call alters one thing in an otherwise matching capture, which ties its
// message to that one cause.
TEST(DocumentSavedState, RefusalsKeepThePreviousSavedState)
{
    DocumentSession session = openSession();
    ASSERT_TRUE(commitNoteEdit(session, 0));
    const CapturedSave save = capture(session);

    EXPECT_EQ(messageOf<std::invalid_argument>([&] { session.markSaved(save.song, save.context, ""); }),
              "A saved project requires a valid destination path.");

    // Zero and one past the current revision probe both ends of the accepted range. The song and
    // base still match, so the revision alone causes these refusals.
    EditContext zero = save.context;
    zero.revision = 0;
    EXPECT_EQ(messageOf<StaleEdit>([&] { session.markSaved(save.song, zero, destination); }),
              "The saved snapshot belongs to a different document session.");
    EditContext future = save.context;
    future.revision = session.revision() + 1;
    EXPECT_EQ(messageOf<StaleEdit>([&] { session.markSaved(save.song, future, destination); }),
              "The saved snapshot belongs to a different document session.");

    // The revision is valid again, and the context still holds the captured snapshot. The changed
    // title makes the song differ from that snapshot.
    Song other = save.song;
    other.title = "Not what was captured";
    EXPECT_EQ(messageOf<StaleEdit>([&] { session.markSaved(other, save.context, destination); }),
              "The saved snapshot does not match its captured document state.");
    EditContext noBase = save.context;
    noBase.base = nullptr;
    EXPECT_EQ(messageOf<StaleEdit>([&] { session.markSaved(other, noBase, destination); }),
              "The saved snapshot does not match its captured document state.")
        << "at the same revision the current song decides";

    // The song is the captured one here, so the missing base is what remains to refuse. A paired
    // save does not fall back on the current song as the song-only save above does.
    EXPECT_EQ(
        messageOf<StaleEdit>([&] { session.markPairedSaveComplete(save.song, nullptr, noBase, destination, true); }),
        "The saved recording state does not match its captured Song and companion.");

    EXPECT_FALSE(session.savedSnapshot());
    EXPECT_FALSE(session.projectPath());
    EXPECT_TRUE(session.hasUnsavedChanges());
}

TEST(DocumentSavedState, LocationChangesWhileSavingAreRefusedUnlessTheyAgree)
{
    DocumentSession session = openSession();
    // Both captures hold the same content at the same revision, so path is the one thing that can
    // set the two saves apart.
    const CapturedSave first = capture(session);
    const CapturedSave second = capture(session);
    // Both captured without a path; the first save gives the session one.
    session.markPairedSaveComplete(first.song, nullptr, first.context, "/projects/A.vlmp", true);
    // B is neither the location this save was captured with nor the one the session has now, so
    // accepting it would silently move the project.
    EXPECT_EQ(messageOf<StaleEdit>([&] {
                  session.markPairedSaveComplete(second.song, nullptr, second.context, "/projects/B.vlmp", true);
              }),
              "The project's location changed while this save was finishing. Its current location was preserved.");
    EXPECT_EQ(session.projectPath(), std::filesystem::path("/projects/A.vlmp"));
    // This context also predates the path, but its destination agrees with the current location,
    // so finishing late does no harm.
    EXPECT_NO_THROW(session.markPairedSaveComplete(second.song, nullptr, second.context, "/projects/A.vlmp", true));
}

TEST(DocumentSavedState, DetachingMakesOutstandingSavesStale)
{
    // Opening as saved with a path gives the session a saved state, which detaching can then
    // remove.
    DocumentSession session(sessionSong(), destination, true, nullptr, nullptr);
    EXPECT_FALSE(session.hasUnsavedChanges());
    const CapturedSave save = capture(session);
    const auto identity = session.identity();
    const auto revision = session.revision();
    session.detachSavedState(session.beginEdit());
    // A new identity cuts off contexts taken earlier. The revision also moves on by one, although
    // the song itself is unchanged.
    EXPECT_NE(session.identity(), identity);
    EXPECT_EQ(session.revision(), revision + 1);
    EXPECT_TRUE(session.hasUnsavedChanges());
    EXPECT_FALSE(session.projectPath());
    EXPECT_FALSE(session.savedSnapshot());
    // The captured song still equals the current document, so equal content is not enough: the
    // save belongs to the identity that was left behind.
    EXPECT_EQ(messageOf<StaleEdit>(
                  [&] { session.markPairedSaveComplete(save.song, nullptr, save.context, destination, true); }),
              "The saved snapshot belongs to a different document session.");
    // The same old context is refused as an ordinary stale edit here, with the message a late
    // commit gets.
    EXPECT_EQ(messageOf<StaleEdit>([&] { session.detachSavedState(save.context); }),
              "The document changed while this edit was being prepared. Try again.");
}

TEST(DocumentSavedState, SongOnlySaveLeavesFolderCompanionUnsaved)
{
    Song song = sessionSong();
    auto folders = std::make_shared<const TrackFolderState>(makeTrackFolderState(song));
    DocumentSession session(song, destination, true, nullptr, folders);
    EXPECT_FALSE(session.hasUnsavedChanges());
    ASSERT_TRUE(commitNoteEdit(session, 0));
    const CapturedSave save = capture(session);
    // The song-only call has no part for folders, so the session must go on reporting them as
    // unsaved although the song now matches.
    session.markSaved(save.song, save.context, destination);
    EXPECT_TRUE(session.foldersUnsaved());
    EXPECT_TRUE(session.recordingUnsaved() == false) << "no recording state anywhere";
    EXPECT_TRUE(session.hasUnsavedChanges());
    // The same capture completes again as a paired save, which covers the folders as well and
    // leaves the session clean.
    session.markPairedSaveComplete(save.song, nullptr, save.context, destination, true);
    EXPECT_FALSE(session.foldersUnsaved());
    EXPECT_FALSE(session.hasUnsavedChanges());

    // A folder change alone makes the document dirty; undoing it makes it clean.
    TrackFolderState changed = *session.currentFolders();
    // Swapping two roots changes the order and nothing else, so order counts as folder content.
    // The list must hold at least two roots.
    std::swap(changed.roots[0], changed.roots[1]);
    ASSERT_TRUE(session.commitTrackFolders(changed, session.beginEdit(), ""));
    EXPECT_TRUE(session.hasUnsavedChanges());
    ASSERT_TRUE(session.undo());
    EXPECT_FALSE(session.hasUnsavedChanges());
}

} // namespace
} // namespace velmora
