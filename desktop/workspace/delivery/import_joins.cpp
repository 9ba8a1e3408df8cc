// File import: audio and MIDI files land at one tick on new tracks as one undo step.
// The files are read on the job thread, the user reviews what was found, the tracks
// are built on a private copy on the job thread, and the message thread commits it.
// Nothing of the project changes before that commit.

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "desktop/delivery/import_review.h"
#include "desktop/panels/browser/browser.h"
#include "desktop/shell/rules/file_paths.h"
#include "desktop/workspace/workspace.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "document/audio_file_import.h"
#include "midi_files/imported_midi_tracks.h"
#include "midi_files/standard_midi_file_reader.h"
#include "model/timing/tempo_timeline.h"
#include "project_format/project_size_limit.h"
#include "storage/media/audio_asset.h"

namespace velmora::desktop {

// What one import carries from step to step. The reading job writes `prepared`, the
// adding job `working`, the first identities and `tempos`; each is read only after
// the job that wrote it has finished.
struct ImportFlow {
    // Becomes null when the workspace is deleted; the completions and the review callback test it
    // before going on.
    juce::Component::SafePointer<Workspace> workspace;
    juce::StringArray paths;
    std::int64_t tick = 0;
    // The project state the import began with. Review and adding both check that it is still
    // current, and the working copy is made from its base.
    EditContext context;
    std::shared_ptr<std::vector<PreparedImport>> prepared = std::make_shared<std::vector<PreparedImport>>();
    // Positions in `prepared` of the MIDI files, in the order the review window lists them.
    std::vector<std::size_t> midiChoices;
    // An index into `midiChoices`, not into `prepared`; -1 keeps the project's own tempo and
    // meter.
    int timing = -1;
    std::shared_ptr<Song> working;
    std::string firstTrackId;
    std::string firstClipId;
    // The tempo found for each imported audio clip, by clip key, held back until the commit has
    // succeeded.
    std::map<std::string, AudioImportTempo> tempos;
};

namespace {

const char* const importCancelled = "Import cancelled.";
const char* const audioPatterns = "*.wav;*.wave;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a;*.wma";

// The job thread reaches the workspace only through these two atomics; the job runner
// is joined before the workspace goes.
struct JobAtomics {
    Workspace* workspace;
    const std::atomic<bool>* cancel;

    bool cancelled() const { return cancel->load(std::memory_order_acquire); }
    void progress(double fraction) const { workspace->setJobProgress(fraction); }
    // Cancellation travels as an exception, so it leaves nested loops and skips the rest of a
    // job's steps.
    void throwIfCancelled() const
    {
        if (cancelled())
            throw std::runtime_error(importCancelled);
    }
};

// Reads the files in order and stops at the first that fails, so the review sees either all of
// them or none.
void readFiles(ImportFlow& flow, const JobAtomics& job)
{
    const int n = flow.paths.size();
    for (int i = 0; i < n; ++i) {
        job.throwIfCancelled();
        PreparedImport file;
        file.file = juce::File(flow.paths[i]);
        file.key = newImportKey();
        const auto path = toFilesystemPath(file.file);
        try {
            if (isMidiImportFile(file.file)) {
                file.midi = readStandardMidiFile(path);
            } else {
                // Loading counts for four fifths of a file's share and finding its tempo for the
                // rest. Half-way through loading the second of four files this gives (1 + 0.8 *
                // 0.5) / 4 = 0.35.
                const auto progress = [&job, i, n](double f) { job.progress((i + 0.8 * f) / n); };
                file.asset = loadAudioFileAsset(
                    path, [&job] { return job.cancelled(); }, progress);
                file.tempo = decideAudioImportTempo(path, file.asset, *job.cancel);
            }
        } catch (const std::exception& failure) {
            // The reader's message is given the file name in front, since with several files the
            // user could not tell which one failed.
            throw std::runtime_error((file.file.getFileName() + ": ").toStdString() + failure.what());
        }
        flow.prepared->push_back(std::move(file));
        job.progress(static_cast<double>(i + 1) / n);
    }
    job.throwIfCancelled();
}

// Puts one file on a new audio track at the import tick, lengthening the song if needed. It throws
// when the track count or the arrangement limit is reached; the song is the flow's private copy,
// so tracks added earlier in the loop are discarded with it.
void addAudioFile(ImportFlow& flow, Song& song, const PreparedImport& file)
{
    if (song.tracks.size() >= 64)
        throw std::runtime_error("This import exceeds the 64-track limit. Import fewer files or remove unused tracks.");
    // Built anew for each file from the song as it stands, so it includes any timing taken over
    // from a MIDI file.
    const TempoTimeline timeline(song.tempos, song.settings.baseTempo, song.tempoMode == 1 ? 1 : 0, importTickLimit);
    const double duration =
        static_cast<double>(audioAssetFrameCount(*file.asset)) / static_cast<double>(file.asset->sampleRate);
    // The end is worked out in seconds because the file's length is fixed in time, not in ticks.
    // At a steady 120 BPM, tick 3840 lies at 2 seconds; a 3-second file ends at 5 seconds, which
    // is tick 9600.
    const double end = timeline.secondsAtTick(static_cast<double>(flow.tick)) + duration;
    // The finite test catches a sample rate of zero, where the division gives infinity or
    // not-a-number; the comparison alone would let not-a-number through.
    if (!std::isfinite(end) || end > timeline.secondsAtTick(static_cast<double>(importTickLimit)))
        throw std::runtime_error("The imported audio extends beyond the arrangement limit.");
    // Rounded up so that the song covers a last partial tick: 9600.2 becomes 9601.
    const auto endTick = static_cast<std::int64_t>(std::ceil(timeline.tickAtSeconds(end)));
    song.extendLengthTo(endTick);
    const int track = addAudioTrack(song, file.file.getFileNameWithoutExtension().toStdString());
    const std::string clipId = addAudioClip(song, track, file.asset, flow.tick, 0, 0);
    // Kept from the first file that yields a track, so the commit can select it.
    if (flow.firstTrackId.empty()) {
        flow.firstTrackId = song.tracks[static_cast<std::size_t>(track)].id;
        flow.firstClipId = clipId;
    }
    for (const AudioClip& clip : song.tracks[static_cast<std::size_t>(track)].audioClips)
        if (clip.id == clipId)
            flow.tempos[audioClipTempoKey(clip)] = file.tempo;
}

void addFiles(ImportFlow& flow, const JobAtomics& job)
{
    Song& song = *flow.working;
    job.throwIfCancelled();
    const auto& files = *flow.prepared;
    // Timing is taken over before any file is added, because audio lengths in ticks depend on the
    // tempo map. With an audio file followed by two MIDI files, `midiChoices` is {1, 2}, and a
    // timing of 1 picks file 2.
    if (flow.timing >= 0) {
        const auto& timingFile = files[flow.midiChoices[static_cast<std::size_t>(flow.timing)]];
        takeOverImportedMidiTiming(
            song, *timingFile.midi, flow.tick, [&job] { return job.cancelled(); },
            [](Song& s, const std::function<bool()>& cancelled) { refreshTempoAudioClips(s, cancelled); });
    }
    const std::size_t n = files.size();
    for (std::size_t i = 0; i < n; ++i) {
        job.throwIfCancelled();
        const PreparedImport& file = files[i];
        if (file.midi.has_value()) {
            const auto added = addImportedMidiTracks(song, *file.midi, flow.tick, file.key);
            // Track and clip are taken together from one file. If the first track has no clip, the
            // clip id stays empty rather than coming from a later file.
            if (flow.firstTrackId.empty() && !added.trackIds.empty()) {
                flow.firstTrackId = added.trackIds.front();
                if (!added.clipIds.empty())
                    flow.firstClipId = added.clipIds.front();
            }
        } else {
            addAudioFile(flow, song, file);
        }
        job.progress(static_cast<double>(i + 1) / static_cast<double>(n));
    }
    job.throwIfCancelled();
    // Checked in the job, while the song is still a private copy, so a project that could not be
    // saved is refused before the commit.
    checkProjectSerializable(song);
}

} // namespace

// The common entry for imports. A `fileImporter`, if set, takes over the whole import; otherwise
// beginImport starts the built-in one.
void Workspace::importFiles(const juce::StringArray& paths, std::int64_t tick)
{
    if (!canEdit() || paths.isEmpty())
        return;
    runGuarded([&] {
        if (fileImporter)
            fileImporter(paths, tick);
        else
            beginImport(paths, tick);
    });
}

// Rounds the playhead to the nearest snap step: with a step of 960, tick 1000 becomes 960 and tick
// 1500 becomes 1920. The step is at least 1, which keeps the division from dividing by zero.
std::int64_t Workspace::importPlayheadTick() const
{
    const double seconds = patternPlayback ? patternPlaybackPosition : engine.positionSeconds();
    const double step = static_cast<double>(std::max<std::int64_t>(1, toolState.snapTicks));
    const double ticks = static_cast<double>(documentSession.document().tickAtSeconds(seconds));
    const auto tick = static_cast<std::int64_t>(std::round(ticks / step) * step);
    return std::clamp<std::int64_t>(tick, 0, importTickLimit);
}

void Workspace::importFileAtPlayhead(const juce::File& file)
{
    importFiles(juce::StringArray(file.getFullPathName()), importPlayheadTick());
}

void Workspace::importFilesAtPlayhead(const juce::File& file)
{
    importFiles(juce::StringArray(file.getFullPathName()), importPlayheadTick());
}

void Workspace::chooseImportFile(int commandId)
{
    const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    // The file dialog can be answered after the workspace has gone, so each callback tests this
    // pointer first.
    juce::Component::SafePointer<Workspace> self(this);
    if (commandId == 1005) {
        chooseFile("Import audio", audioPatterns, flags,
                   [self](juce::File file) {
                       if (self != nullptr)
                           self->importFilesAtPlayhead(file);
                   },
                   {});
    } else if (commandId == 1006) {
        chooseFile("Import MIDI", "*.mid;*.midi", flags,
                   [self](juce::File file) {
                       if (self != nullptr)
                           self->importFileAtPlayhead(file);
                   },
                   {});
    } else if (commandId == 1060) {
        // This command accepts both kinds of file, so the choice is made from the file itself once
        // it is known. A running browser preview is stopped before the dialog opens.
        browser->stopPreview(true, true);
        chooseFile("Import audio or MIDI", juce::String(audioPatterns) + ";*.mid;*.midi", flags,
                   [self](juce::File file) {
                       if (self == nullptr)
                           return;
                       if (isMidiImportFile(file))
                           self->importFileAtPlayhead(file);
                       else
                           self->importFilesAtPlayhead(file);
                   },
                   {});
    }
}

// First of four steps: read, review, add, commit. Limits are checked before anything is paused or
// started, and the tick must lie below the limit, not on it.
void Workspace::beginImport(const juce::StringArray& paths, std::int64_t tick)
{
    if (paths.size() > maxImportFiles || tick < 0 || tick >= importTickLimit)
        throw std::runtime_error("Choose up to 64 audio or MIDI files and a position inside the timeline.");
    // Done before beginEdit, so that settings from an open plug-in editor belong to the state the
    // import starts from.
    if (!pluginEdits.commit())
        throw std::runtime_error("Apply or close the plug-in editor before importing files.");
    engine.pause();
    auto flow = std::make_shared<ImportFlow>();
    flow->workspace = this;
    flow->paths = paths;
    flow->tick = tick;
    flow->context = documentSession.beginEdit({}, true);
    const JobAtomics job{this, &jobs.cancelFlag()};
    // The job and its completion both hold the flow, which keeps it alive after this function
    // returns.
    runJob(
        "Reading imported files and tempo", [flow, job] { readFiles(*flow, job); },
        [flow] {
            if (flow->workspace != nullptr)
                flow->workspace->reviewImport(flow);
        });
}

// Runs after the reading job, on what it prepared. A cancelled read ends without a window, and a
// project that has changed since the start is refused before the user is asked anything.
void Workspace::reviewImport(const std::shared_ptr<ImportFlow>& flow)
{
    if (jobs.isCancelRequested())
        return;
    if (!documentSession.isCurrent(flow->context))
        throw std::runtime_error("The project changed while reading files. Import again into the current project.");
    // Filled in step with `midiChoices`, so the row chosen in the window is also the index of its
    // file there.
    juce::StringArray timingFiles;
    for (std::size_t i = 0; i < flow->prepared->size(); ++i)
        if ((*flow->prepared)[i].midi.has_value()) {
            flow->midiChoices.push_back(i);
            timingFiles.add((*flow->prepared)[i].file.getFileName());
        }
    // Ownership is given up here because the window is shown with deletion on dismissal. JUCE
    // calls the callback before deleting it, so the callback can still read the chosen timing from
    // it.
    auto* window = makeImportReviewWindow(this, importReviewText(*flow->prepared), timingFiles).release();
    window->enterModalState(true, juce::ModalCallbackFunction::create([flow, window](int result) {
                                if (flow->workspace == nullptr || result != 1)
                                    return; // the prepared files go with the flow
                                auto& self = *flow->workspace;
                                // Asked again because the workspace's state may have changed while
                                // the window was open.
                                if (!self.canEdit())
                                    return;
                                flow->timing = chosenImportTiming(*window, static_cast<int>(flow->midiChoices.size()));
                                // A new guard is needed: the callback runs long after the one
                                // around beginImport has ended.
                                self.runGuarded([&] { self.addImportedFiles(flow); });
                            }),
                            true);
}

void Workspace::addImportedFiles(const std::shared_ptr<ImportFlow>& flow)
{
    // The order matters: if committing the plug-in settings changes the project, the test after it
    // notices that the context is out of date and the import is refused.
    if (!pluginEdits.commit() || !documentSession.isCurrent(flow->context))
        throw std::runtime_error(
            "The project changed while reviewing the import. Import again into the current project.");
    // A full copy, so the adding job can fail or be cancelled half-way without touching the open
    // project.
    flow->working = std::make_shared<Song>(*flow->context.base);
    const JobAtomics job{this, &jobs.cancelFlag()};
    runJob(
        "Adding imported tracks", [flow, job] { addFiles(*flow, job); },
        [flow] {
            if (flow->workspace != nullptr)
                flow->workspace->commitImport(flow);
        });
}

void Workspace::commitImport(const std::shared_ptr<ImportFlow>& flow)
{
    if (jobs.isCancelRequested())
        return;
    // The whole import is committed as one song. The tempos are remembered after it, so a commit
    // that throws leaves the tempo cache without entries for clips that never arrived.
    documentSession.commit(std::move(*flow->working), flow->context, "");
    audioTempoCache.rememberImported(flow->tempos);
    const Song& song = documentSession.document();
    WorkspaceSelection next = selected;
    // The track is found by id in the committed song; if there is no match, the selected track
    // index stays as it was.
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].id == flow->firstTrackId)
            next.selectedTrackIndex = static_cast<int>(i);
    next.primaryClipId = flow->firstClipId;
    next.selectedClipIds.clear();
    next.timelineClipSelection.clear();
    // An imported track without clips leaves both clip lists empty instead of holding an entry
    // with an empty id.
    if (!flow->firstClipId.empty()) {
        next.selectedClipIds.push_back(flow->firstClipId);
        next.timelineClipSelection.push_back({flow->firstTrackId, flow->firstClipId});
    }
    select(next);
    showStartPage(false);
    updateEngine();
    clipEditTarget = true;
    grabKeyboardFocus();
    // Counts the chosen files, not the tracks, since one MIDI file can add several.
    showStatus(juce::String(flow->paths.size()) + " file(s) imported. Undo removes the entire import.");
}

} // namespace velmora::desktop
