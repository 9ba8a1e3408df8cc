#include "desktop/takes/recording/take_publication_job.h"
#include "recording_store/state/recording_state_error.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {
using tests::refusalOf;

TEST(TakePublicationJob, OnlyAConfirmedSaveCountsAndPartialPublicationIsSaid)
{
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
        if (c.archivePublished) {
            RecordingArchivePublication archive;
            archive.publication.projectPublished = true;
            result.archives.push_back(archive);
        }
        const std::string refusal = refusalOf<RecordingStateError>([&] { failUnconfirmedRecordingSave(result); });
        EXPECT_EQ(refusal, c.refusal.empty() ? std::string("(no refusal)") : c.refusal);
    }
}

} // namespace
} // namespace velmora
