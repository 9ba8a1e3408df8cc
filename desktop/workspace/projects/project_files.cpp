// Save, Save As and every open. The file work runs on the job thread with what the
// job captured (a copied song, the edit context, the path and shared results); the
// completions install the result on the message thread.

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "clip_editing/hidden_duplicates.h"
#include "desktop/panels/side_panels.h"
#include "desktop/shell/rules/chooser_start.h"
#include "desktop/shell/rules/report_boxes.h"
#include "desktop/workspace/projects/project_storage.h"
#include "desktop/workspace/projects/save_folders.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "persistence/destination_versions.h"
#include "persistence/recording_publication.h"
#include "platform/files/file_status.h"
#include "project_format/project_open_check.h"
#include "recording_project/recording_project_load.h"
#include "recording_store/state/recording_state_error.h"

namespace velmora::desktop {

namespace {

using persistence_detail::FileVersion;

constexpr const char* changedOutside = "The project changed outside Velmora. Use Save As to preserve both versions.";
constexpr const char* changedWhileSaving =
    "The saved musical project or recording state changed outside Velmora while saving. Your work is still open. "
    "Use Save As to preserve both versions.";
constexpr const char* somethingPublished = " Some data was published. Keep the current project open and inspect "
                                           "the saved copy before retrying; rollback has not been assumed.";
// After the sentence that names why a path cannot be opened as a project at all, when a
// project was open; the untouched starter song of a fresh start is nobody's project.
constexpr const char* keptOnFailedOpen = " The open project was kept.";
constexpr const char* recoveredNote = "Recovered unsaved work from the last session. Choose File > Save As to keep "
                                      "it; the recovery copy stays where it is.";

std::filesystem::path toFilesystemPath(const juce::File& file)
{
    return std::filesystem::path(file.getFullPathName().toStdString());
}

juce::File toJuceFile(const std::filesystem::path& path)
{
    return juce::File(juce::String::fromUTF8(path.string().c_str()));
}

// Nothing at all at the path (not even a dangling link): the project is not there, which
// is what the user must read, not the first failure of a loader that went looking.
bool nothingAt(const std::filesystem::path& path)
{
    FileStatus status;
    return statPathNoFollow(path, status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::string projectNotFound(const std::filesystem::path& path, bool projectOpen)
{
    return "The project \xE2\x80\x9C" + path.string()
        + "\xE2\x80\x9D was not found. It may have been moved, renamed or deleted."
        + (projectOpen ? keptOnFailedOpen : "");
}

bool anythingPublished(const RecordingProjectPublication& publication)
{
    return publication.projectPublished || publication.recordingStatePublished || publication.foldersPublished;
}

// A published destination as it lies on disk now carries what its publication expects.
bool carriesPublication(const FileVersion& version, const RecordingProjectPublication& publication)
{
    return version.exists && version.manifestDigest && *version.manifestDigest == publication.projectSha256
        && version.recordingManifestDigest == publication.indexSha256
        && version.windowsStateDigest == publication.windowsStateSha256
        && version.trackFoldersDigest == publication.foldersSha256;
}

// Inspects the destination once more and proves it holds the main publication.
FileVersion confirmSavedVersion(const std::filesystem::path& destination,
                                const RecordingProjectPublication& publication)
{
    const auto version = inspectSavedProjectVersion(destination);
    if (!publication.projectPublished || !carriesPublication(version, publication))
        throw std::runtime_error(changedWhileSaving);
    return version;
}

} // namespace

void Workspace::save(bool saveAs, std::function<void()> afterSave)
{
    if (!canEdit())
        return;
    // A controller move still in progress belongs in what is saved.
    if (joins.finishMidiLearnGestures)
        joins.finishMidiLearnGestures(true);
    runGuarded([&] {
        if (!pluginEdits.commit()) {
            resolveUncapturedPluginEdit("save", [this, saveAs, afterSave] { save(saveAs, afterSave); });
            return;
        }
        const auto& path = documentSession.projectPath();
        if (saveAs || !path.has_value()) {
            if (isSaveChooserOpen()) {
                // The name typed there saves the project once; what this save was asked
                // to go on with (a quit, say) goes on after that save.
                if (afterSave)
                    *saveChooser.afterSave = std::move(afterSave);
                return;
            }
            const int before = chooserCount;
            auto pending = std::make_shared<std::function<void()>>(std::move(afterSave));
            chooseFile(
                "Save Velmora project", "*.vlmp;*.vlm",
                juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::warnAboutOverwriting,
                [this, saveAs, pending](juce::File file) { saveTo(std::move(file), saveAs, *pending); },
                path.has_value() ? toJuceFile(*path) : suggestedSaveFile(std::nullopt, displayName(), "vlmp"));
            if (chooserCount != before)
                saveChooser = {chooserCount, std::move(pending)};
            return;
        }
        saveTo(toJuceFile(*path), saveAs, std::move(afterSave));
    });
}

void Workspace::saveTo(juce::File file, bool saveAs, std::function<void()> afterSave)
{
    if (!canEdit())
        return;
    if (!pluginEdits.commit()) {
        resolveUncapturedPluginEdit("save", [this, saveAs, afterSave] { save(saveAs, afterSave); });
        return;
    }
    if (!file.hasFileExtension("vlmp") && !file.hasFileExtension("vlm")) {
        file = file.withFileExtension(".vlmp");
        // The chooser warned about the name the user typed, not about this one.
        const auto& own = documentSession.projectPath();
        if (file.exists() && !(own.has_value() && *own == toFilesystemPath(file))) {
            juce::Component::SafePointer<Workspace> self(this);
            const auto identity = documentSession.identity();
            juce::AlertWindow::showOkCancelBox(
                juce::MessageBoxIconType::QuestionIcon, "Replace existing project?",
                file.getFileName() + " already exists. Replace it with this project?", "Replace", "No", this,
                juce::ModalCallbackFunction::create([self, file, afterSave, identity](int result) {
                    if (result != 1 || self == nullptr || !self->canEdit()
                        || self->documentSession.identity() != identity)
                        return;
                    self->runGuarded([&] { self->saveTo(file, true, afterSave); });
                }));
            return;
        }
    }

    auto song = std::make_shared<const Song>(documentSession.document());
    auto context = std::make_shared<const EditContext>(documentSession.beginEdit({}, true));
    const auto destination = toFilesystemPath(file);
    std::optional<FileVersion> expected;
    if (const auto& own = documentSession.projectPath(); own.has_value() && *own == destination)
        expected = projectFileVersion;
    auto saved = std::make_shared<FileVersion>();
    const bool temporaryRecordings = recordsInTemporaryFolder();

    runJob(
        "Saving project",
        [this, song, context, destination, expected, saved, temporaryRecordings] {
            const auto current = inspectSavedProjectVersion(destination);
            if (expected.has_value() && *expected != current)
                throw std::runtime_error(changedOutside);
            const auto publicationCheck = [this, &destination, &current] {
                if (jobs.isCancelRequested())
                    throw std::runtime_error("Save cancelled before publication.");
                if (inspectSavedProjectVersion(destination) != current)
                    throw std::runtime_error(changedOutside);
            };
            publicationCheck();
            // A folder this user may not write stops the save before anything in it changes,
            // named with why: not a system error on one of the song's internal files.
            if (const auto unwritable = unwritableSaveFolder(destination))
                throw std::runtime_error(songNotSavedMessage(*unwritable));

            RecordingProjectSaveRequest request;
            request.song = song;
            request.session = context->recording;
            request.trackFolders = context->folders;
            request.target = persistence_detail::recordingTargetOf(destination, current);
            request.target.generationId = juce::Uuid().toDashedString().toStdString();
            request.target.previousGenerationId = juce::Uuid().toDashedString().toStdString();
            if (request.session != nullptr && !request.session->retainedGroups.empty())
                planDetachedTakeArchives(request, recordingWorkspaceDirectory(temporaryRecordings));

            RecordingStorageOptions options;
            options.cancelled = [this] { return jobs.isCancelRequested(); };
            options.stage = [&publicationCheck](std::string_view stage) {
                if (stage == "before-project-publication" || stage == "before-windows-publication")
                    publicationCheck();
            };
            const auto result = saveRecordingProject(request, options);
            const auto& publication = result.publication;
            const bool published = anythingPublished(publication)
                || std::any_of(result.archives.begin(), result.archives.end(),
                               [](const auto& a) { return anythingPublished(a.publication); });
            if (result.status != RecordingSaveStatus::saved && published)
                jobs.clearCancel(); // the user must see what happened, not a plain cancel

            if (result.status == RecordingSaveStatus::saved && publication.confirmed) {
                for (const auto& archive : result.archives) {
                    if (!anythingPublished(archive.publication))
                        continue;
                    if (!carriesPublication(inspectSavedProjectVersion(archive.publication.path),
                                            archive.publication)) {
                        jobs.clearCancel();
                        throw std::runtime_error(changedWhileSaving);
                    }
                }
                try {
                    *saved = confirmSavedVersion(destination, publication);
                } catch (...) {
                    jobs.clearCancel();
                    throw;
                }
                return;
            }
            std::string message =
                result.message.empty() ? "The complete recording project was not confirmed saved." : result.message;
            if (published)
                message += somethingPublished;
            else if (const auto unwritable = unwritableSaveFolder(destination))
                message = songNotSavedMessage(*unwritable); // made read-only while it saved
            throw RecordingStateError(message);
        },
        [this, song, context, destination, saved, afterSave] {
            documentSession.markPairedSaveComplete(*song, context->recording, *context, destination, true);
            projectFileVersion = *saved;
            rememberRecentProject(toJuceFile(destination));
            checkpointRecordingHistory(); // the edits up to this save join Project History
            if (!hasWorkToSave())
                noteRecoverySaved(true); // what recovery kept of this document is in the song now
            if (!afterSave)
                return;
            if (!jobs.isCancelRequested() && documentSession.isCurrent(*context)
                && !documentSession.hasUnsavedChanges())
                afterSave();
            else
                showStatus("Saved the captured version. The project stays open; save again before continuing.");
        });
}

void Workspace::openProject(const juce::File& file)
{
    openProjectFile(file, false);
}

void Workspace::openStartupProject(const juce::File& file)
{
    openProjectFile(file, true);
}

void Workspace::openProjectFile(juce::File file, bool recovered)
{
    // The starter song saved as it came is a project all the same: it has its path.
    const auto projectOpen = [this] {
        return documentSession.projectPath().has_value()
            || !(starterEditContext.has_value() && documentSession.isCurrent(*starterEditContext));
    };
    // Told before "Save this project?" asks about an open that cannot happen; the job
    // asks again, as the path may go while the question is open. An open that waits for
    // the question already open is told after its answer, one box at a time.
    if (const auto location = toFilesystemPath(projectLocationFor(file));
        canEdit() && !questionPending() && nothingAt(location)) {
        error(std::runtime_error(projectNotFound(location, projectOpen())));
        return;
    }
    confirmReplace([this, file, recovered, projectOpen]() mutable {
        file = projectLocationFor(file); // the manifest inside a package opens the package
        const bool kept = projectOpen();
        const auto context = std::make_shared<const EditContext>(documentSession.beginEdit());
        auto loaded = std::make_shared<RecordingProjectLoadResult>();
        auto version = std::make_shared<FileVersion>();
        const auto path = toFilesystemPath(file);
        const bool temporaryRecordings = recordsInTemporaryFolder();
        runJob(
            "Opening project",
            [this, loaded, version, path, temporaryRecordings, kept] {
                if (jobs.isCancelRequested())
                    return;
                if (nothingAt(path))
                    throw std::runtime_error(projectNotFound(path, kept));
                try {
                    requireOpenableProject(path);
                } catch (const std::runtime_error& notAProject) {
                    throw std::runtime_error(std::string(notAProject.what()) + (kept ? keptOnFailedOpen : ""));
                }
                const auto before = inspectSavedProjectVersion(path);
                RecordingStorageOptions options;
                options.cancelled = [this] { return jobs.isCancelRequested(); };
                *loaded = loadRecordingProject(path, recordingWorkspaceDirectory(temporaryRecordings), options);
                *version = inspectSavedProjectVersion(path);
                if (before != *version)
                    throw std::runtime_error("The project changed while opening. Try again.");
            },
            [this, context, loaded, version, path, file, recovered] {
                if (jobs.isCancelRequested()) {
                    showStatus("Opening cancelled. Current project unchanged.");
                    return;
                }
                if (!documentSession.isCurrent(*context))
                    throw std::runtime_error("The current project changed while opening. Its changes were preserved.");
                if (loaded->song == nullptr)
                    throw std::runtime_error("The project did not finish loading. The current project was preserved.");
                liveEngine.reset();
                engine.unload();
                documentSession.open(*loaded->song, path, true, loaded->session, loaded->folders.folders);
                projectFileVersion = *version;
                if (!recovered)
                    rememberRecentProject(file);

                juce::StringArray notes;
                if (recovered) {
                    documentSession.detachSavedState(documentSession.beginEdit());
                    projectFileVersion.reset();
                    notes.add(recoveredNote);
                }
                selected = {};
                resetTransientState();
                if (!loaded->message.empty()) {
                    const auto message = juce::String::fromUTF8(loaded->message.c_str());
                    notes.add(message);
                    if (!isolated)
                        showReport(juce::MessageBoxIconType::InfoIcon, "Project compatibility", message, nullptr);
                }
                const std::size_t hidden = findHiddenDuplicateClips(documentSession.document()).size();
                if (hidden > 0)
                    notes.add(hiddenDuplicateOpenNote(hidden));
                lastOpenMessage = notes.joinIntoString(" ");
                refresh();
                if (lastOpenMessage.isEmpty())
                    return;
                juce::Component::SafePointer<Workspace> self(this);
                juce::MessageManager::callAsync([self, text = lastOpenMessage, identity = documentSession.identity()] {
                    if (self != nullptr && self->documentSession.identity() == identity)
                        self->showStatus(text);
                });
                if (hidden > 0 && !isolated)
                    offerHiddenDuplicateRemoval(hidden);
            });
    });
}

} // namespace velmora::desktop
