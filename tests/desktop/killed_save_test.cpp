// A save killed at any moment leaves the project it was replacing openable: the
// package is the old version or the new one, never a mixture.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/workspace/projects/project_storage.h"
#include "desktop/workspace/projects/starter_song.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "persistence/destination_versions.h"
#include "persistence/recording_publication.h"
#include "recording_project/recording_project_load.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"
#include "tests/support/scratch_folder.h"

namespace velmora::desktop {
namespace {

bool saveOnce(const std::shared_ptr<const Song>& song, const std::filesystem::path& path)
{
    RecordingProjectSaveRequest request;
    request.song = song;
    request.target = persistence_detail::recordingTargetOf(path, inspectSavedProjectVersion(path));
    return saveRecordingProject(request, {}).status == RecordingSaveStatus::saved;
}

TEST(KilledSave, TheOldPackageStaysOpenable)
{
    tests::ScratchFolder folder;
    const auto path = folder / "Song.vlmp";
    Song old = makeModernSynthPopSong();
    old.title = "Old";
    ASSERT_TRUE(saveOnce(std::make_shared<const Song>(old), path));

    // A song that takes a while to write, so that the kill lands inside the save.
    Song large = old;
    large.title = "New";
    MidiPattern& pattern = *large.findPattern(large.tracks[2].midiClips.front().patternId);
    for (int i = 0; i < 60000; ++i) {
        Note note;
        note.startTick = (i * 30) % pattern.lengthTicks;
        note.lengthTicks = 30;
        note.pitch = 36 + i % 48;
        note.id = "n" + std::to_string(i);
        pattern.notes.push_back(note);
    }
    const auto newer = std::make_shared<const Song>(large);
    const auto storage = recordingWorkspaceDirectory(true);

    // One save of it takes longer than the shortest waits below, so kills land inside saves.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(saveOnce(newer, folder / "Timing.vlmp"));
    const auto saveTime = std::chrono::steady_clock::now() - start;
    EXPECT_GT(saveTime, std::chrono::milliseconds(15));
    for (const int delayMs : {3, 15, 40, 90, 180, 350}) {
        SCOPED_TRACE(delayMs);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves the new version again and again until it is killed.
            for (;;) {
                try {
                    saveOnce(newer, path);
                } catch (...) {
                    ::_exit(3);
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself: " << WEXITSTATUS(status);

        const auto loaded = loadRecordingProject(path, storage, {});
        ASSERT_NE(loaded.song, nullptr);
        const Song& song = *loaded.song;
        ASSERT_TRUE(song.title == "Old" || song.title == "New") << song.title;
        EXPECT_EQ(song, song.title == "Old" ? old : large);
    }

    // And the desktop opens it.
    tests::GuiSession gui;
    auto workspace = std::make_unique<Workspace>(true);
    workspace->openProject(juce::File(juce::String::fromUTF8(path.string().c_str())));
    ASSERT_TRUE(tests::pumpUntil([&] { return !workspace->isJobRunning(); }));
    tests::pumpFor(30);
    EXPECT_TRUE(workspace->currentSong().title == "Old" || workspace->currentSong().title == "New");
    EXPECT_TRUE(workspace->session().projectPath().has_value());
}

} // namespace
} // namespace velmora::desktop
