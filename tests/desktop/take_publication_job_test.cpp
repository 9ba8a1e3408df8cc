/*
 * Feeds hand-built save results and recording states to the publication code and compares the text
 * of the RecordingStateError it throws. Both tests are tables: a row supplies the input and the
 * expected refusal, and refusalOf runs the call and returns the message as a string. The first
 * table covers failUnconfirmedRecordingSave, the second applyProposedComp, which must also leave
 * the caller's song and session pointer as they were.
 */
#include "desktop/takes/recording/take_publication_job.h"
#include "recording_store/state/recording_state_error.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace {
using tests::refusalOf;

TEST(TakePublicationJob, OnlyAConfirmedSaveCountsAndPartialPublicationIsSaid)
{
    // Follows either the save's own message or the default sentence, so it begins with a space. It
    // is expected as soon as the project or one of its archives was published without a confirmed
    // save.
    constexpr const char* partly = " Some data was published. Keep the current project open and inspect the saved copy "
                                   "before retrying; rollback has not been assumed.";
    struct Case {
        const char* name;
        RecordingSaveStatus status;
        std::string message;
        bool confirmed;
        bool projectPublished;
        bool archivePublished;
        std::string refusal; // empty: accepted
    };
    const Case cases[] = {
        {"saved and confirmed", RecordingSaveStatus::saved, "", true, true, false, ""},
        {"failed before anything", RecordingSaveStatus::failed, "The disk is full.", false, false, false,
         "The disk is full."},
        {"cancelled without a message", RecordingSaveStatus::cancelled, "", false, false, false,
         "The complete recording project was not confirmed saved."},
        {"saved but not confirmed", RecordingSaveStatus::saved, "The read-back differed.", false, true, false,
         std::string("The read-back differed.") + partly},
        {"an archive published before the failure", RecordingSaveStatus::failed, "", false, false, true,
         std::string("The complete recording project was not confirmed saved.") + partly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingProjectSaveResult result;
        result.status = c.status;
        result.message = c.message;
        result.publication.confirmed = c.confirmed;
        result.publication.projectPublished = c.projectPublished;
        // Here the published flag sits on an archive while the project's own flag stays false, so
        // the partial-publication text has to come from looking through the archives as well.
        if (c.archivePublished) {
            RecordingArchivePublication archive;
            archive.publication.projectPublished = true;
            result.archives.push_back(archive);
        }
        const std::string refusal = refusalOf<RecordingStateError>([&] { failUnconfirmedRecordingSave(result); });
        // refusalOf answers "(no refusal)" when nothing is thrown, so the table's empty string is
        // translated before the comparison.
        EXPECT_EQ(refusal, c.refusal.empty() ? std::string("(no refusal)") : c.refusal);
    }
}

// A proposed comp that the working state no longer holds, and a comp whose take group
// is gone, are told apart; either refusal leaves the working song and state as they were.
TEST(TakePublicationJob, AMissingProposedCompOrTakeGroupIsNamed)
{
    // The state member starts out empty and is filled before its lists are assigned. The "no
    // recording state" row skips this helper to keep it empty.
    const auto stateWith = [](std::vector<RecordingGroup> groups, std::vector<RecordingComp> comps) {
        auto session = std::make_shared<RecordingSessionState>();
        session->state = RecordingState{};
        session->state->groups = std::move(groups);
        session->state->comps = std::move(comps);
        return session;
    };
    RecordingGroup group;
    group.id = "group-1";
    RecordingComp comp;
    comp.id = "comp-1";
    comp.groupId = "group-1";
    // Keeps the id "comp-1", so the comp is found and the group lookup is what fails.
    RecordingComp orphan = comp;
    orphan.groupId = "group-gone";
    struct Case {
        const char* name;
        std::shared_ptr<RecordingSessionState> session;
        const char* compId;
        const char* refusal;
    };
    const Case cases[] = {
        {"no recording state", std::make_shared<RecordingSessionState>(), "comp-1",
         "A proposed recorded comp is missing."},
        {"another comp proposed", stateWith({group}, {comp}), "comp-2", "A proposed recorded comp is missing."},
        {"the comp's group is gone", stateWith({group}, {orphan}), "comp-1", "A recorded take group is missing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Song song;
        song.arrangementBars = 4;
        const Song before = song;
        std::shared_ptr<RecordingSessionState> session = c.session;
        EXPECT_EQ(refusalOf<RecordingStateError>([&] { applyProposedComp(song, session, c.compId, {}); }), c.refusal);
        EXPECT_EQ(song, before);
        // Shared pointers compare by address: session must still point to the same object.
        EXPECT_EQ(session, c.session);
    }
}

} // namespace
} // namespace velmora
