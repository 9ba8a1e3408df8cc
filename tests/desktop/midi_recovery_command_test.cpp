/*
 * Saves a held MIDI take as a project of its own and checks what becomes of the take. Each case
 * starts from a workspace set by hand to the state after a failed finish, answers the file chooser
 * with a preset path and pumps messages until the job is over. A successful save lets the take go
 * and leaves the open song as it was. A refused name or a take from another document writes
 * nothing and keeps the take, so the user can try again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "project_format/project_package_open.h"
#include "tests/clip_editing/clip_song_fixture.h"
#include "tests/desktop/open_workspace.h"
#include "tests/recording_rules/take_fixture.h"
#include "tests/support/scratch_folder.h"

namespace velmora::tests {
namespace {

// A workspace holding a MIDI take on "keys" that could not be kept, as the finish
// leaves it for the "Keep recorded MIDI" box.
struct HeldTake : DesktopWorkspace {
    ScratchFolder folder;

    // The song is opened before the edit context is taken, because the context carries the
    // identity of the session's document and the save compares the two. The held and finish flags
    // then stand for the state in which the recovery command applies.
    HeldTake()
    {
        Song song = clipSong();
        addPatternTo(song, "p1");
        addMidiClip(song, 2, "bass-clip", 0);
        ws().session().open(song, folder / "Song.vlmp", true, nullptr, nullptr);
        ws().refresh();
        ws().takeContext = ws().session().beginEdit({}, true);
        ws().armedTrackId = "keys";
        ws().takeStartTick = 3840;
        ws().heldTake.notes = {takeNote(3840, 480, 60), takeNote(4320, 480, 67)};
        ws().takeHeld = true;
        ws().finishPending = true;
        ws().finishing = true;
    }

    void saveAs(const std::filesystem::path& chosen)
    {
        ws().syntheticFileChoice = juce::File(chosen.string());
        // The short pump after this lets the job start before the wait for it to end; the last one
        // lets its result reach the status.
        ws().runGuarded([&] { ws().saveMidiRecovery(); });
        pumpFor(30);
        pumpUntil([&] { return !ws().isJobRunning(); });
        pumpFor(30);
    }
};

TEST(MidiRecoveryCommand, AHeldTakeSavesAsANewProjectAndIsLetGo)
{
    HeldTake rig;
    auto& ws = rig.ws();
    const Song before = ws.currentSong();
    rig.saveAs(rig.folder / "take.mid");

    // The name was chosen as take.mid, and the project is written with its own extension in place
    // of that one.
    const auto saved = rig.folder / "take.vlmp";
    EXPECT_TRUE(rig.status().startsWith("MIDI recovery saved at: " + juce::String(saved.string()) + "\nOpen this "))
        << rig.status();
    const Song recovery = openProjectPackage(saved);
    ASSERT_EQ(recovery.tracks.size(), 1u); // keys plays straight to the master
    ASSERT_EQ(recovery.tracks[0].midiClips.size(), 1u);
    EXPECT_EQ(recovery.tracks[0].midiClips[0].startTick, 3840);
    EXPECT_EQ(recovery.title, "Keys recorded take");

    EXPECT_FALSE(ws.takeHeld);
    EXPECT_FALSE(ws.finishPending);
    EXPECT_FALSE(ws.takeContext.has_value());
    // The recovery goes only into the new project: the open song gains no clip, no undo step and
    // no unsaved change.
    EXPECT_EQ(ws.currentSong(), before);
    EXPECT_EQ(ws.session().undoCount(), 0u);
    EXPECT_FALSE(ws.session().hasUnsavedChanges());
}

TEST(MidiRecoveryCommand, ARefusedNameWritesNothingAndKeepsTheTake)
{
    struct Case {
        const char* name;
        const char* chosen; // relative to the scratch folder
        const char* status;
    };
    const Case cases[] = {
        {"an existing project", "taken.vlmp",
         "The recovery filename already exists. Choose a new filename to preserve both projects."},
        {"inside the open package", "Song.vlmp/inner.vlmp",
         "Choose a new recovery filename outside the original project."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldTake rig;
        // The folder has to exist, so that the inner name is refused for lying inside the project
        // and not for want of a parent.
        std::filesystem::create_directories(rig.folder / "Song.vlmp");
        std::ofstream(rig.folder / "taken.vlmp") << "someone else's";
        rig.saveAs(rig.folder / c.chosen);
        EXPECT_EQ(rig.status(), c.status);
        EXPECT_TRUE(rig.ws().takeHeld);
        EXPECT_TRUE(rig.ws().finishPending);
        EXPECT_FALSE(std::filesystem::exists(rig.folder / "Song.vlmp" / "inner.vlmp"));
        std::ifstream kept(rig.folder / "taken.vlmp");
        std::string text;
        std::getline(kept, text);
        EXPECT_EQ(text, "someone else's");
    }
}

// The take belongs to the document it was recorded into: with its context from another
// document session the chosen name is ignored, nothing is written and the take stays.
TEST(MidiRecoveryCommand, ATakeOfAnotherDocumentIsNotSaved)
{
    HeldTake rig;
    auto& ws = rig.ws();
    // One more than the current identity can never match it, which makes the take look recorded
    // into another document.
    ws.takeContext->identity = ws.session().identity() + 1;
    rig.saveAs(rig.folder / "take.vlmp");

    EXPECT_FALSE(std::filesystem::exists(rig.folder / "take.vlmp"));
    EXPECT_FALSE(rig.status().startsWith("MIDI recovery saved at: ")) << rig.status();
    EXPECT_TRUE(ws.takeHeld);
    EXPECT_TRUE(ws.finishPending);
    EXPECT_TRUE(ws.takeContext.has_value());
}

} // namespace
} // namespace velmora::tests
