// Which kept work a start offers: only edits that no save, no session end and no recovery
// has taken up, whether the session marker can say how the last session ended or not.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/kept_work_offer.h"
#include "app/launch_recovery.h"
#include "model/song.h"
#include "persistence/recovery/saved_recovery.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/support/gui_session.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

juce::File toFile(const std::filesystem::path& path)
{
    return juce::File(juce::String::fromUTF8(path.string().c_str()));
}

// A recording folder with a marker beside it.
struct Folder {
    tests::ScratchFolder scratch;
    const std::filesystem::path recording = scratch / "Recording";
    const std::filesystem::path package = recording / "Recovery.vlmp";
    const juce::File marker = toFile(scratch / "Session.json");
    int written = 0;

    Folder() { std::filesystem::create_directories(recording); }

    // A recovery checkpoint: a new package swapped in whole, as an older build wrote it
    // (without the origin the table of kept_work_table_test.cpp writes).
    void checkpoint()
    {
        const auto staged = recording / ("staged-" + std::to_string(++written) + ".vlmp");
        Song edited = createProjectFromTemplate("house", true, "");
        edited.title = "Edit " + std::to_string(written);
        writeProjectPackage(edited, staged);
        std::filesystem::create_directories(staged / "Media");
        toFile(staged / "Media" / "take.bin").replaceWithText(juce::String::repeatedString("x", 100 * written));
        std::filesystem::remove_all(package);
        std::filesystem::rename(staged, package);
    }
    // Nothing unsaved now: a save, a document with nothing to save, a session's end.
    void nothingUnsaved() { ASSERT_TRUE(recordRecoverySaved(package)); }
    // The start after a crash found the work and moved it aside; the recovered document is
    // this session's unsaved work.
    void recover()
    {
        std::error_code failure;
        ASSERT_NE(moveAsideForKeeping(toFile(package), failure), juce::File());
        checkpoint();
    }
    void markerSays(bool unclean)
    {
        marker.replaceWithText(juce::String("{\"uncleanSession\": ") + (unclean ? "true" : "false")
                               + ", \"loadingPlugin\": \"\"}");
    }
};

TEST(KeptWork, IsOfferedOnlyWhileItHoldsEditsNobodySavedOrRecovered)
{
    tests::GuiSession gui;
    enum class Marker { clean, unclean, unusable };
    struct Case {
        const char* name;
        std::function<void(Folder&)> history;
        Marker marker;
        bool offered;
        bool nothingLost; // the prompt says that nothing was lost
    };
    const auto crashWithUnsavedEdits = [](Folder& f) {
        f.checkpoint();
        f.nothingUnsaved();
        f.checkpoint();
    };
    const auto savedThenEnded = [](Folder& f) {
        f.checkpoint();
        f.nothingUnsaved();
    };
    const auto recoveredThenSaved = [](Folder& f) {
        f.checkpoint();
        f.recover();
        f.checkpoint();
        f.nothingUnsaved();
    };
    const auto nothingWritten = [](Folder& f) { f.nothingUnsaved(); };
    const Case cases[] = {
        {"a clean end", savedThenEnded, Marker::clean, false, false},
        {"a clean end, the marker unusable", savedThenEnded, Marker::unusable, false, false},
        {"a save that covers the kept work, then a crash", savedThenEnded, Marker::unclean, false, true},
        {"a save that covers the kept work, then a crash, the marker unusable", savedThenEnded, Marker::unusable, false,
         false},
        {"recovered and saved, then a crash", recoveredThenSaved, Marker::unclean, false, true},
        {"recovered and saved, the marker unusable", recoveredThenSaved, Marker::unusable, false, false},
        {"a crash with unsaved edits", crashWithUnsavedEdits, Marker::unclean, true, false},
        {"a crash with unsaved edits, the marker unusable", crashWithUnsavedEdits, Marker::unusable, true, false},
        {"recovered, changed, then a crash", [](Folder& f) { f.checkpoint(), f.recover(); }, Marker::unusable, true,
         false},
        {"a package from before the record, then a crash", [](Folder& f) { f.checkpoint(); }, Marker::unclean, true,
         false},
        {"a crash with nothing written", nothingWritten, Marker::unclean, false, false},
        {"the first checkpoint after a record of no package", [](Folder& f) { f.nothingUnsaved(), f.checkpoint(); },
         Marker::unusable, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        c.history(folder);
        if (::testing::Test::HasFatalFailure())
            return;
        const auto package = toFile(folder.package);
        if (c.marker == Marker::unusable) {
            const auto kept = keptWorkWithoutMarker(package);
            EXPECT_EQ(kept != juce::File(), c.offered);
            if (c.offered) {
                const auto text = keptWorkWithoutMarkerMessage(folder.marker, kept);
                EXPECT_TRUE(text.contains("edits that were not saved")) << text;
                EXPECT_TRUE(text.contains("Those edits are kept at:\n" + kept.getFullPathName())) << text;
            }
            continue;
        }
        folder.markerSays(c.marker == Marker::unclean);
        LaunchRecovery recovery(folder.marker, package);
        const auto previous = recovery.readPrevious();
        EXPECT_EQ(previous.keptRecovery != juce::File(), c.offered);
        EXPECT_EQ(previous.nothingUnsaved, c.nothingLost);
        // Work that is not offered stays where it is, for this session's recovery to replace.
        EXPECT_EQ(std::filesystem::exists(folder.package), !c.offered && folder.written > 0);
        const auto text = safeStartMessage(previous);
        EXPECT_EQ(text.contains(
                      "Everything crash recovery kept from that session is in the saved song, so none of it was lost."),
                  c.nothingLost)
            << text;
        EXPECT_EQ(text.contains("Unsaved work from that session was kept at:"), c.offered) << text;
        EXPECT_EQ(needsSafeStartPrompt(previous, false), c.marker == Marker::unclean);
    }
}

// The record holds only while the package is exactly as it saw it.
TEST(KeptWork, TheRecordNoLongerHoldsOnceThePackageChanges)
{
    Folder folder;
    EXPECT_FALSE((savedRecordOf(folder.package) == SavedRecord::matches)) << "no record";
    folder.checkpoint();
    folder.nothingUnsaved();
    EXPECT_TRUE((savedRecordOf(folder.package) == SavedRecord::matches));
    // A file added to the package, and one rewritten in it.
    toFile(folder.package / "Media" / "other.bin").replaceWithText("y");
    EXPECT_FALSE((savedRecordOf(folder.package) == SavedRecord::matches));
    folder.nothingUnsaved();
    toFile(folder.package / "Media" / "take.bin").replaceWithText("changed");
    EXPECT_FALSE((savedRecordOf(folder.package) == SavedRecord::matches));
    // A damaged record, and one of another form.
    folder.nothingUnsaved();
    toFile(savedRecoveryRecord(folder.package)).replaceWithText("{\"savedPackage\": \"1");
    EXPECT_FALSE((savedRecordOf(folder.package) == SavedRecord::matches));
    toFile(savedRecoveryRecord(folder.package)).replaceWithText("[]");
    EXPECT_FALSE((savedRecordOf(folder.package) == SavedRecord::matches));
    // A record that cannot be written keeps the last one, which no longer holds.
    folder.nothingUnsaved();
    folder.checkpoint();
    std::filesystem::remove(savedRecoveryRecord(folder.package));
    std::filesystem::create_directory(savedRecoveryRecord(folder.package));
    EXPECT_FALSE(recordRecoverySaved(folder.package));
    EXPECT_FALSE((savedRecordOf(folder.package) == SavedRecord::matches));
}

} // namespace
} // namespace velmora
