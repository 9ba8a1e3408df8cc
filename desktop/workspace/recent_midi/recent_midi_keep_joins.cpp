// Keep in Project and Save Separate of a recent performance. Both first write a portable
// recovery project into the recording workspace's "Project History/Unplaced Takes" on the
// job thread; Keep in Project then commits the takes on their original tracks as one undo
// step. The performance stays retained until one of them succeeds.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "desktop/workspace/projects/project_storage.h"
#include "desktop/workspace/recent_midi/recent_midi_keep.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "persistence/destination_versions.h"
#include "persistence/persistence_service.h"
#include "project_format/project_size_limit.h"
#include "recording_rules/midi_take_context.h"

namespace velmora::desktop {

namespace {

// Added to each failure of the worker, so the user learns that the performance can still be kept
// another way.
constexpr const char* stillRetained =
    "\nThe performance remains retained. Reopen Keep what I just played to retry or Save Separate.";

// What the worker prepares for the completion.
struct PreparedRecentMidi {
    std::shared_ptr<Song> song; // Keep in Project only
    // Stays empty for Save Separate; the completion treats an empty list in Keep in Project as a
    // refusal.
    std::vector<RecentMidiPlacement> placements;
    std::filesystem::path path;
};

// Runs on the job thread and returns the path once the save is confirmed. The project is built
// from the performance's own song, so it does not depend on what the open project has become.
std::filesystem::path writeRecentMidiCopy(PersistenceService& persistence, const RetrospectiveMidiRecovery& performance,
                                          const EditContext& context, bool isolated)
{
    auto project = std::make_shared<const Song>(recentMidiRecoveryProject(
        recentMidiRecoverySong(performance), recentMidiTakes(performance), performance.startTick));
    const std::filesystem::path folder = recordingWorkspaceDirectory(isolated) / "Project History" / "Unplaced Takes";
    // The system's error names the operation, as the recording folder's own does.
    std::error_code error;
    // An existing folder is not an error for this call, so the first and later copies take the
    // same way.
    std::filesystem::create_directories(folder, error);
    if (error)
        throw std::filesystem::filesystem_error("create_directories", folder, error);
    const std::filesystem::path path =
        folder / (juce::Uuid().toDashedString().toLowerCase().toStdString() + " Recent MIDI.vlmp");
    // The destination's state is read once and also handed to the save below, which therefore
    // works from the same observation as this check.
    const auto version = inspectProjectDestination(path);
    if (version.exists)
        throw std::runtime_error("The new recent MIDI recovery filename is already in use. Retry to choose a fresh "
                                 "name.");
    // The copy carries only its own song: no take document or folders of the open project.
    EditContext copy = context;
    // The context came from the open project, so its base must be replaced by the song that is
    // really being written.
    copy.base = project;
    copy.recording = nullptr;
    copy.folders = nullptr;
    // Blocks the job thread until the service answers. Any status but completed counts as a
    // failure, with the service's message if it has one.
    const PersistenceService::Result result = persistence.saveAndWait(project, copy, path, version);
    if (result.status != PersistenceService::ResultStatus::completed)
        throw std::runtime_error(
            result.message.empty() ? "The portable recent MIDI recovery copy could not be confirmed." : result.message);
    return path;
}

} // namespace

void Workspace::applyRecentMidi(std::shared_ptr<const RetrospectiveMidiRecovery> performance, bool saveSeparately)
{
    if (performance == nullptr)
        return;
    // Retained before the attempt, as in the window's own apply action, so a refusal does not lose
    // the performance.
    retainedRecentMidi = performance;
    runGuarded([&] { runRecentMidiKeep(performance, saveSeparately); });
}

// The refusals up to the job are thrown directly to the caller. The worker then prepares
// everything on copies and writes the recovery file, and the completion commits to the document.
// The performance is released at the very end, so each earlier exit leaves it retained.
void Workspace::runRecentMidiKeep(const std::shared_ptr<const RetrospectiveMidiRecovery>& performance,
                                  bool saveSeparately)
{
    if (!canEdit() || historyClosing)
        throw std::runtime_error("Finish the current recording or edit, then retry the retained recent performance.");
    if (performance->song == nullptr || performance->passes.empty())
        throw std::runtime_error("The retained performance contains no MIDI to keep.");
    const RecentMidiKey key = recentMidiKeyOf(*performance);
    if (!saveSeparately) {
        // Tracks are matched to the open document, so Keep needs the one the performance was
        // played in. Save Separate carries its own song and skips this check.
        if (performance->documentIdentity != documentSession.identity())
            throw std::runtime_error("This performance belongs to another project. Choose Save Separate to keep its "
                                     "original tracks and sounds.");
        // Asking also forgets a Keep whose clips are all gone, which is what makes keeping
        // possible again after an undo. A repeated Keep is reported in the status and is not an
        // error.
        if (keptRecentMidi.stillInProject(key, documentSession.document())) {
            showStatus("This recent performance is already in the project. Undo its Keep edit before inserting it "
                       "again.");
            return;
        }
    }
    // Pending plug-in edits go into the project before the context is taken; committed later, they
    // could make that context out of date.
    if (!pluginEdits.commit())
        throw std::runtime_error(
            "Apply or close the plug-in editor before keeping recent MIDI. The performance remains "
            "retained.");
    initializeRecordingPersistence();
    if (persistence == nullptr)
        throw std::runtime_error("The recording recovery service is unavailable. The performance remains retained.");

    const EditContext context = documentSession.beginEdit({}, true);
    auto prepared = std::make_shared<PreparedRecentMidi>();
    // Taken as a plain pointer for the worker, so the persistence service must stay alive until
    // the job has ended.
    PersistenceService* service = persistence.get();
    const bool selfCheck = recordsInTemporaryFolder();
    runJob(
        saveSeparately ? "Saving recent MIDI separately" : "Keeping recent MIDI",
        [this, performance, context, prepared, service, saveSeparately, selfCheck] {
            // A cancelled worker returns normally and leaves the result unfinished; the completion
            // asks again and reports it.
            if (jobs.isCancelRequested())
                return;
            try {
                if (!saveSeparately) {
                    prepared->song = std::make_shared<Song>(*context.base);
                    const Song recoverySong = recentMidiRecoverySong(*performance);
                    const std::vector<MidiTakePass> takes = recentMidiTakes(*performance);
                    // Each destination track of the project is compared with the song the
                    // performance was played against before any take is placed.
                    for (const MidiTakePass& take : takes)
                        verifyMidiTakeContext(*prepared->song, *performance->song, take.trackId);
                    // A second copy, so prepared->song receives the new clips only after all
                    // checks have passed.
                    Song target = *prepared->song;
                    // The project grows to hold the performance: if it ends at tick 30720 and the
                    // recovery song at 38400, it is set to 38400. A longer project keeps its
                    // length.
                    if (target.lengthTicks() < recoverySong.lengthTicks()) {
                        target.explicitLengthTicks = recoverySong.lengthTicks();
                        target.arrangementBars = target.barCount();
                    }
                    prepared->placements = keepRecoveredMidi(target, recoverySong, takes, performance->startTick);
                    checkProjectSerializable(target);
                    *prepared->song = std::move(target);
                }
                if (jobs.isCancelRequested())
                    return;
                // Written for both choices, and for Keep before the commit, so the recovery copy
                // is on disk by the time the project changes. A cancel that comes during the write
                // can leave this file behind.
                prepared->path = writeRecentMidiCopy(*service, *performance, context, selfCheck);
            } catch (const std::exception& failure) {
                throw std::runtime_error(failure.what() + std::string(stillRetained));
            }
        },
        [this, performance, context, prepared, saveSeparately, key] {
            if (jobs.isCancelRequested()) {
                showStatus("Recent MIDI recovery cancelled. The selected performance remains retained.");
                return;
            }
            const juce::String path = juce::String::fromUTF8(prepared->path.string().c_str());
            if (!saveSeparately) {
                // The document may have been edited while the worker ran. Committing the prepared
                // song then would overwrite those edits, so the Keep is refused.
                if (!documentSession.isCurrent(context) || prepared->song == nullptr || prepared->placements.empty())
                    throw StaleEdit("The project changed before recent MIDI could be kept. The performance remains "
                                    "retained; reopen it to retry or Save Separate.");
                // The memory is updated in a copy before the commit. A failed commit leaves the
                // real one unchanged, and after a successful one just a move remains.
                KeptRecentMidi kept = keptRecentMidi;
                std::vector<std::string> clipIds;
                for (const RecentMidiPlacement& placement : prepared->placements)
                    clipIds.push_back(placement.clipId);
                kept.remember(key, clipIds);
                if (!documentSession.commit(Song(*prepared->song), context, "Keep recent MIDI"))
                    throw std::runtime_error(
                        "Recent MIDI was not committed. Its original performance remains retained.");
                keptRecentMidi = std::move(kept);
                // Another performance may have been retained while the job ran; that one is left
                // alone.
                if (retainedRecentMidi == performance)
                    retainedRecentMidi = nullptr;
                lastRecentMidiCopy = prepared->path;
                const RecentMidiPlacement& first = prepared->placements.front();
                // Selects the first placed clip on its track, so the user sees what was added.
                selected.selectedTrackIndex = first.trackIndex;
                selected.primaryClipId = first.clipId;
                selected.selectedClipIds = {first.clipId};
                selected.timelineClipSelection = {{first.trackId, first.clipId}};
                // The engine must go back to the project's song; while pattern playback is on, the
                // recent MIDI source stays withdrawn too.
                patternPlayback = false;
                // The edit is already committed here. A playback failure therefore gets its own
                // message, or the user would take the Keep as failed and repeat it.
                try {
                    updateEngine();
                    setActivePanel(1);
                } catch (const std::exception& failure) {
                    throw std::runtime_error("Recent MIDI was kept in the project, but playback could not refresh: "
                                             + std::string(failure.what())
                                             + "\nUndo Keep recent MIDI removes the edit. Its portable recovery copy "
                                               "remains at "
                                             + path.toStdString());
                }
            }
            // This is the release for Save Separate; after a Keep the performance was let go above
            // and the comparison is false.
            if (retainedRecentMidi == performance)
                retainedRecentMidi = nullptr;
            lastRecentMidiCopy = prepared->path;
            showStatus(saveSeparately ? "Recent MIDI saved separately: " + path
                                      : "Recent MIDI added on its original tracks. Undo removes this edit. Recovery "
                                        "copy: "
                               + path);
        });
}

} // namespace velmora::desktop
