// The concurrent save and the Windows-state conflict on the fixture workspace.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "desktop/workspace/projects/project_storage.h"
#include "desktop/workspace/projects/starter_song.h"
#include "desktop/workspace/workspace.h"
#include "persistence/destination_versions.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"
#include "selfchecks/workspace/smoke/fixture_folder.h"
#include "selfchecks/workspace/smoke/fixture_groups.h"
#include "selfchecks/workspace/smoke/review_images.h"

namespace velmora::selfchecks {

using desktop::Workspace;

namespace {

// Gives one step row a name and a solo flag, so the later comparisons of saved and reopened songs
// also cover row state.
Song saveFixtureSong()
{
    Song song = desktop::makeModernSynthPopSong();
    StepRow& kick = song.tracks.at(0).stepRows[36];
    kick.name = "Compatibility kick";
    kick.muted = false;
    kick.soloed = true;
    return song;
}

// Returns the song as the document holds it after the commit.
Song commitTitled(Workspace& w, const char* title)
{
    // Edits a copy and commits it as a whole, with the context taken just before. The open song is
    // not changed in place.
    Song copy = w.currentSong();
    copy.title = title;
    const EditContext context = w.session().beginEdit();
    w.session().commit(std::move(copy), context, "");
    return w.currentSong();
}

// The file is named after the manifest digest: digest abc gives WindowsState/abc.vlmw inside the
// package.
std::filesystem::path windowsStateDocument(const std::filesystem::path& package,
                                           const persistence_detail::FileVersion& version)
{
    return package / "WindowsState" / (version.manifestDigest.value_or("") + ".vlmw");
}

} // namespace

void saveConflictAndReviewChecks(Workspace& w)
{
    FixtureFolder fixture("Velmora-save-review", false);
    requireCheck(fixture.created, "Cannot create save review fixture.");
    const std::filesystem::path package = fixture.file("Concurrent.vlmp").getFullPathName().toStdString();
    // The package is written first, so the session opens a song that matches what is already on
    // disk. The commit that follows then makes a real unsaved change.
    writeProjectPackage(saveFixtureSong(), package);
    w.session().open(saveFixtureSong(), package, true, nullptr, nullptr);
    commitTitled(w, "Captured save");
    // Drops any file version the workspace still holds, since this package was written directly
    // and not by its Save command.
    w.projectFileVersion.reset();
    w.refresh();
    const Song captured = w.currentSong();

    // Shared with the callback, which may run after this statement and must not refer to a local
    // that has gone.
    auto continued = std::make_shared<bool>(false);
    w.save(false, [continued] { *continued = true; });
    // Committed before the wait, while the save of the captured song is still pending. The save
    // has to write the version it started with.
    const Song newer = commitTitled(w, "Newer edit during save");
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    if (selfCheckFault("group.save-touched-song")) {
        // A save that changed the open song behind the newer edit, keeping its title.
        Song touched = w.currentSong();
        // The title stays equal, so a comparison of titles alone would miss this change; comparing
        // whole songs has to catch it.
        touched.settings.seed += 1;
        const EditContext context = w.session().beginEdit();
        w.session().commit(std::move(touched), context, "");
    }
    // All of these must hold together: the package has the captured song, the newer edit is still
    // open and unsaved, and the continuation has not run, since continuing could throw that edit
    // away.
    requireCheck(!*continued && w.session().hasUnsavedChanges() && w.currentSong() == newer
                     && openProjectPackage(package) == captured,
                 "Save discarded newer changes or continued a destructive transition.");
    // Nothing is edited this time, so the same flag must now become true and the package must hold
    // the newer song.
    w.save(false, [continued] { *continued = true; });
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    requireCheck(*continued && !w.session().hasUnsavedChanges() && openProjectPackage(package) == newer,
                 "Saving the current version did not complete cleanly.");
    requireCheck(fixture.file("Concurrent.vlmp")
                     .getChildFile("Project.vlm")
                     .loadFileAsString()
                     .startsWith("VELMORA_PROJECT 13\n"),
                 "The desktop Save command did not publish a Mac-compatible format-13 project.");
    // Reopening from disk must give back a song equal to the one in memory, row state included.
    w.openProject(fixture.file("Concurrent.vlmp"));
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    requireCheck(w.currentSong() == newer && !w.session().hasUnsavedChanges(),
                 "The desktop Open command did not restore the Windows edit state.");

    // Only the Windows-state document changes outside the program.
    const auto savedBefore = desktop::inspectSavedProjectVersion(package);
    // Both ways of reading the version are recorded before the change, so each can be shown to
    // notice it.
    const auto destinationBefore = inspectProjectDestination(package);
    const juce::File document(windowsStateDocument(package, destinationBefore).string());
    // One appended newline is enough to alter the file. With the fault active nothing is changed,
    // so the comparison below has to fail.
    if (!selfCheckFault("group.conflict-untouched"))
        requireCheck(document.existsAsFile() && document.appendText("\n", false, false, "\r\n"),
                     "Could not modify the supplemental-state conflict fixture.");
    const auto savedAfter = desktop::inspectSavedProjectVersion(package);
    const auto destinationAfter = inspectProjectDestination(package);
    // The project, the recording state and the manifest digest must stay equal while the Windows
    // state differs. This pins the conflict to that one document.
    requireCheck(!(savedAfter == savedBefore) && !(destinationAfter == destinationBefore)
                     && destinationAfter.project == destinationBefore.project
                     && destinationAfter.recordingState == destinationBefore.recordingState
                     && destinationAfter.manifestDigest == destinationBefore.manifestDigest
                     && destinationAfter.windowsState != destinationBefore.windowsState,
                 "Windows conflict detection missed a row-state-only file change.");
    // Read after the outside change, so an overwrite by the refused save would show up as
    // different text.
    const juce::String documentText = document.loadFileAsString();
    auto refusedContinuation = std::make_shared<bool>(false);
    w.save(false, [refusedContinuation] { *refusedContinuation = true; });
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    // A refusal must leave everything as it was: the open song, the files on disk and the
    // continuation. The status line has to give the reason.
    requireCheck(!*refusedContinuation && w.currentSong() == newer
                     && desktop::inspectSavedProjectVersion(package) == savedAfter
                     && document.loadFileAsString() == documentText
                     && w.statusLine().getText().contains("changed outside Velmora"),
                 "Desktop Save overwrote an external row-state edit or continued after a conflict.");

    const juce::File review = reviewOutputFolder();
    // An empty file object means that no output folder was set, so no images are written. They
    // come last because writing them replaces the open project.
    if (review != juce::File())
        writeWindowsReviewImages(w, review);
}

} // namespace velmora::selfchecks
