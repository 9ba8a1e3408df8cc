// The document session: opening, edit contexts, stale-edit refusal, commits
// that change nothing, the counters' limits and the serialisability gate.

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "tests/document/session_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using namespace session_tests;

// The largest value a 64-bit counter can hold. One more step would wrap to 0 and let old contexts
// match again, which is why the session refuses instead.
constexpr std::uint64_t maxCounter = std::numeric_limits<std::uint64_t>::max();

template <class Exception, class Action>
std::string messageOf(Action&& action)
{
    return tests::refusalOf<Exception>(action, "");
}

TEST(DocumentSession, StaleCommitIsRefusedAndLeavesTheSessionUnchanged)
{
    DocumentSession session = openSession();
    const auto early = session.beginEdit();
    ASSERT_TRUE(commitNoteEdit(session, 0));
    const auto revision = session.revision();
    const auto snapshot = session.currentSnapshot();

    // The copy comes from the current document, so its song is up to date and the early context is
    // the sole reason for the refusal.
    Song copy = session.document();
    copy.title = "Late";
    EXPECT_EQ(messageOf<StaleEdit>([&] { session.commit(copy, early, ""); }),
              "The document changed while this edit was being prepared. Try again.");
    EXPECT_EQ(session.revision(), revision);
    // This compares snapshot pointers, so even replacing the document with an equal copy would
    // fail here.
    EXPECT_EQ(session.currentSnapshot(), snapshot);
    EXPECT_EQ(session.undoCount(), 1u);
    EXPECT_FALSE(session.isCurrent(early));

    // A context taken before a commit is stale after it even when that commit
    // restored an equal song.
    const auto beforeUndoCommit = session.beginEdit();
    Song restored = session.document();
    // Clearing the notes has to differ from the current song, because a commit that changes
    // nothing returns false and would leave the context current.
    restored.tracks[0].notes.clear();
    ASSERT_TRUE(session.commit(restored, session.beginEdit(), ""));
    EXPECT_FALSE(session.isCurrent(beforeUndoCommit));

    // A base snapshot makes the context stale when the song no longer equals it.
    const auto withBase = session.beginEdit({}, true);
    EXPECT_TRUE(session.isCurrent(withBase));
    // The base is the session's own snapshot, not a copy of it.
    EXPECT_EQ(withBase.base, session.currentSnapshot());
}

TEST(DocumentSession, CommitThatChangesNothingAddsNoStepAndKeepsRedo)
{
    // Two commits and one undo leave one step on each side, so both a step added by mistake and a
    // lost redo would show in the counts.
    DocumentSession session = openSession();
    ASSERT_TRUE(commitNoteEdit(session, 0));
    ASSERT_TRUE(commitNoteEdit(session, 960));
    ASSERT_TRUE(session.undo());
    const auto revision = session.revision();
    const auto snapshot = session.currentSnapshot();

    const auto context = session.beginEdit({"a"});
    // The song passed is equal to the current one, and the commit reports that by returning false,
    // not by throwing.
    EXPECT_FALSE(session.commit(session.document(), context, "Nothing"));
    EXPECT_EQ(session.revision(), revision);
    EXPECT_EQ(session.undoCount(), 1u);
    EXPECT_EQ(session.redoCount(), 1u);
    EXPECT_EQ(session.currentSnapshot(), snapshot);
    EXPECT_TRUE(session.isCurrent(context)) << "a commit that returned false leaves contexts current";

    // The ids list never makes a context stale.
    const auto other = session.beginEdit({"b", "c"});
    EXPECT_TRUE(session.isCurrent(context));
    EXPECT_TRUE(session.isCurrent(other));

    // A changing commit always empties redo.
    ASSERT_TRUE(commitNoteEdit(session, 1920));
    EXPECT_EQ(session.redoCount(), 0u);
    EXPECT_EQ(session.redoLabel(), "");
}

TEST(DocumentSession, OpeningReplacesEverythingAndTakesANewIdentity)
{
    DocumentSession session(sessionSong(), std::filesystem::path("/tmp/unsaved.vlm"), false, nullptr, nullptr);
    EXPECT_FALSE(session.projectPath().has_value()) << "an unsaved open drops the path";
    EXPECT_TRUE(session.hasUnsavedChanges());
    // The commit leaves an undo step and a higher revision behind, which gives the next open
    // something to clear and to count on from.
    ASSERT_TRUE(commitNoteEdit(session, 0));
    const auto context = session.beginEdit();
    const auto identity = session.identity();
    const auto revision = session.revision();

    session.open(sessionSong(2), std::filesystem::path("/projects/song.vlm"), true, nullptr, nullptr);
    EXPECT_NE(session.identity(), identity);
    EXPECT_GT(session.identity(), identity);
    // The revision continues across an open and does not restart. Together with the new identity,
    // this keeps a context from the old document from matching the new one.
    EXPECT_EQ(session.revision(), revision + 1);
    EXPECT_EQ(session.undoCount(), 0u);
    EXPECT_EQ(session.trimmedSteps(), 0u);
    EXPECT_EQ(session.projectPath(), std::filesystem::path("/projects/song.vlm"));
    EXPECT_FALSE(session.hasUnsavedChanges());
    EXPECT_FALSE(session.isCurrent(context));

    const auto keptIdentity = session.identity();
    // The explicit length of 12 keeps the characters after the embedded NUL. Without it the string
    // would end at "bad", which is a usable path.
    const std::string withNul("bad\0name.vlm", 12);
    EXPECT_EQ(messageOf<std::invalid_argument>(
                  [&] { session.open(sessionSong(), std::filesystem::path(withNul), true, nullptr, nullptr); }),
              "A saved project requires a valid destination path.");
    EXPECT_EQ(session.identity(), keptIdentity);
    // The open document has two tracks and the refused one has the default three, so the count
    // tells which of them is in place.
    EXPECT_EQ(session.document().tracks.size(), 2u) << "the previous document stays open";
}

TEST(DocumentSession, SongsThatCannotBeSavedAreRefusedByOpenAndCommit)
{
    // One track above the limit of 64. The same song is then tried through construction, commit
    // and open, since each is a separate way into the session.
    Song tooMany = sessionSong(65);
    EXPECT_EQ(messageOf<std::runtime_error>([&] { openSession(tooMany); }), "Project must contain 1–64 tracks.");

    DocumentSession session = openSession();
    const auto revision = session.revision();
    // The context is fresh, so staleness cannot be what refuses this commit.
    EXPECT_EQ(messageOf<std::runtime_error>([&] { session.commit(tooMany, session.beginEdit(), ""); }),
              "Project must contain 1–64 tracks.");
    EXPECT_EQ(messageOf<std::runtime_error>([&] { session.open(tooMany, std::nullopt, false, nullptr, nullptr); }),
              "Project must contain 1–64 tracks.");
    EXPECT_EQ(session.revision(), revision);
    EXPECT_EQ(session.document().tracks.size(), 3u);
}

TEST(DocumentSession, RevisionLimitRefusesEveryStateChange)
{
    DocumentSession session = openSession();
    // Undo and redo need a step each, or they would have nothing to do and never reach the limit.
    // This must come before the revision is raised, because these calls still need room to count.
    ASSERT_TRUE(commitNoteEdit(session, 0));
    ASSERT_TRUE(commitNoteEdit(session, 960));
    ASSERT_TRUE(session.undo());
    DocumentSessionTestAccess::setRevision(session, maxCounter);
    const auto snapshot = session.currentSnapshot();

    const std::string limit = "Document revision limit reached.";
    EXPECT_EQ(messageOf<std::overflow_error>([&] { commitNoteEdit(session, 1920); }), limit);
    EXPECT_EQ(messageOf<std::overflow_error>([&] { session.undo(); }), limit);
    EXPECT_EQ(messageOf<std::overflow_error>([&] { session.redo(); }), limit);
    EXPECT_EQ(messageOf<std::overflow_error>([&] { session.detachSavedState(session.beginEdit()); }), limit);
    EXPECT_EQ(
        messageOf<std::overflow_error>([&] { session.open(sessionSong(), std::nullopt, false, nullptr, nullptr); }),
        limit);
    // The checks run before anything is changed: the snapshot is the same object, and both
    // histories keep their single step after five refused calls.
    EXPECT_EQ(session.currentSnapshot(), snapshot);
    EXPECT_EQ(session.undoCount(), 1u);
    EXPECT_EQ(session.redoCount(), 1u);
    // A commit that changes nothing is not a state change, so the limit does not refuse it.
    EXPECT_FALSE(session.commit(session.document(), session.beginEdit(), ""));
}

TEST(DocumentSession, SessionIdentityLimitRefusesOpenAndDetach)
{
    DocumentSession session = openSession();
    // The identity counter is shared by all sessions in the process, so its value is kept here and
    // put back below. Otherwise later tests could not open a session.
    const auto saved = DocumentSessionTestAccess::identityCounter();
    DocumentSessionTestAccess::setIdentityCounter(maxCounter);
    const std::string limit = "Document session identity limit reached.";
    // The checks up to the restore use EXPECT, not ASSERT, so a failed one does not return early
    // and leave the counter at its maximum.
    EXPECT_EQ(messageOf<std::overflow_error>([&] { openSession(); }), limit);
    EXPECT_EQ(messageOf<std::overflow_error>([&] { session.detachSavedState(session.beginEdit()); }), limit);
    DocumentSessionTestAccess::setIdentityCounter(saved);
    // The refused detach left the session usable, with its identity intact.
    EXPECT_TRUE(session.isCurrent(session.beginEdit()));
}

TEST(DocumentSession, EveryCommittedSnapshotIsSharedNotCopied)
{
    DocumentSession session = openSession();
    const auto first = session.currentSnapshot();
    ASSERT_TRUE(commitNoteEdit(session, 0));
    ASSERT_TRUE(session.undo());
    // Undo puts the stored pointer back, so the comparison is by address and an equal rebuilt song
    // would not pass.
    EXPECT_EQ(session.currentSnapshot(), first) << "undo brings back the very snapshot";
    const auto context = session.beginEdit({}, true);
    EXPECT_EQ(context.base, first);
    ASSERT_TRUE(session.redo());
    EXPECT_NE(session.currentSnapshot(), first);
    // The session has moved on to the redone version, but the context shares ownership of the
    // snapshot it was begun with.
    EXPECT_EQ(context.base, first) << "a context keeps its snapshot alive";
}

} // namespace
} // namespace velmora
