// Freeze and unfreeze of the selected instrument. A freeze renders the instrument
// alone on the job thread through the workspace's one render start and commits the
// frozen pair on the message thread; an unfreeze is a plain edit. Each is one undo
// step, named by the session from the change in tracks.

#include <cmath>
#include <stdexcept>

#include "desktop/workspace/track_lookup.h"
#include "desktop/workspace/workspace.h"
#include "document/freeze/freeze_track.h"
#include "document/freeze/unfreeze_track.h"
#include "engine/freeze/instrument_freeze.h"
#include "engine/offline_render/offline_render.h"
#include "model/song.h"

namespace velmora::desktop {

// Prepares everything on the message thread, renders and builds the frozen song in a job, and
// commits in the completion. The project's document is not touched by the job, which works on
// copies and shared snapshots, so a cancelled or failed render has nothing to take back.
void Workspace::freezeSelectedTrack()
{
    if (!canEdit() || selectedTrack() == nullptr)
        return;
    runGuarded([this] {
        const Track& track = *selectedTrack();
        if (track.locked)
            throw std::runtime_error("Unlock this instrument before freezing it.");
        // Open plug-in settings are committed before beginEdit, so the snapshot the freeze starts
        // from includes them. If they cannot be committed, the freeze stops here.
        if (!pluginEdits.commit())
            throw std::runtime_error("Apply the open plug-in settings before freezing this instrument.");
        // Shared because the completion needs the same context after this function has returned;
        // committing against it ties the result to the state the render was made from.
        const auto context = std::make_shared<const EditContext>(documentSession.beginEdit({}, true));
        const std::string trackId = track.id;
        const SongSnapshot snapshot = context->base;
        // This song serves the sound alone. The frozen pair is later built in a copy of the full
        // snapshot, not in this one.
        const auto source = std::make_shared<const Song>(makeFreezeRenderSong(*snapshot, trackId));
        // Both are filled by the job and read by the completion, which runs after it. An empty
        // track id means that no frozen pair was made.
        auto result = std::make_shared<Song>();
        auto resultTrackId = std::make_shared<std::string>();
        engine.pause();
        liveEngine.allNotesOff();

        // The job reaches the workspace only through the runner's atomics, which outlive it.
        const std::atomic<bool>* cancel = &jobs.cancelFlag();
        Workspace* progressTarget = this;
        auto job = [cancel, progressTarget, source, snapshot, trackId, result, resultTrackId] {
            const auto cancelled = [cancel] { return cancel->load(std::memory_order_acquire); };
            try {
                // The length is converted through the tempo map and rounded to whole frames: 2.5
                // seconds at a rate of 48000 would be 120000 frames. The release tail is passed to
                // the renderer separately and is not part of this count.
                const double seconds = source->secondsAtTick(static_cast<double>(source->lengthTicks()));
                const auto frames = static_cast<std::uint64_t>(std::llround(seconds * freezeRenderRate));
                AudioRenderControl control;
                control.cancelled = cancelled;
                // Rendering fills the first nine tenths of the progress, so a half-finished render
                // shows 0.45; 1.0 is reported once the pair has been found.
                control.progress = [progressTarget](double f) { progressTarget->setJobProgress(0.9 * f); };
                const auto asset =
                    ArrangementEngine::renderOfflineRangeAsset(*source, "Frozen instrument", freezeRenderRate, 0,
                                                               frames, freezeReleaseTailFrames, true, {}, control);
                // Leaves before the song is copied and changed, with the result track id still
                // empty.
                if (cancelled())
                    return;
                *result = *snapshot;
                const std::string linkId = freezeInstrumentTrack(*result, *snapshot, trackId, asset);
                // The freeze returns the id of the link, while the completion has to select the
                // audio track, so the pair is looked up for its audio track id.
                for (const FrozenTrackPair& pair : result->frozenTracks)
                    if (pair.id == linkId) {
                        *resultTrackId = pair.audioTrackId;
                        progressTarget->setJobProgress(1.0);
                        return;
                    }
                throw std::runtime_error("The frozen instrument link was not created.");
            } catch (...) {
                // Once a cancel is requested, whatever was thrown is treated as a result of it and
                // dropped; without one the error goes on to the job runner.
                if (cancelled())
                    return; // the render start reports the cancellation
                throw;
            }
        };

        // The workspace may be gone by the time the completion runs; the pointer then reads as
        // null and nothing is done.
        juce::Component::SafePointer<Workspace> self(this);
        auto completion = [self, context, result, resultTrackId] {
            if (self == nullptr)
                return;
            if (self->isCancelRequested()) {
                self->showStatus("Freeze cancelled. Project unchanged.");
                return;
            }
            if (resultTrackId->empty())
                throw std::runtime_error("The instrument did not produce a completed freeze.");
            // The result is moved into the session and must not be read afterwards; the code below
            // reads the committed document instead.
            self->documentSession.commit(std::move(*result), *context, "");
            const Song& song = self->documentSession.document();
            WorkspaceSelection next = self->selection();
            const int index = trackIndexOf(song, *resultTrackId);
            // The selection moves to the new audio track and its first clip, and the earlier
            // multiple selection is dropped. If the track is not found, the selection stays as it
            // was.
            if (index >= 0) {
                const Track& audio = song.tracks[static_cast<std::size_t>(index)];
                next.selectedTrackIndex = index;
                next.primaryClipId = audio.audioClips.empty() ? std::string() : audio.audioClips.front().id;
                next.selectedClipIds.clear();
                next.timelineClipSelection.clear();
            }
            self->select(next);
            self->updateEngine();
            self->revealTrack(next.selectedTrackIndex);
            self->showStatus("Instrument frozen. Mixer and effects stay editable; Unfreeze restores MIDI.");
        };
        startRenderJob("Freezing instrument", source, std::move(job), std::move(completion));
    });
}

// Runs entirely on the message thread, with no job, because nothing has to be rendered. The edit
// is made on a copy, so an exception from unfreezeTrack leaves the project as it was.
void Workspace::unfreezeSelectedTrack()
{
    if (!canEdit() || selectedTrack() == nullptr)
        return;
    runGuarded([this] {
        if (!pluginEdits.commit())
            throw std::runtime_error("Apply the open plug-in settings before unfreezing this instrument.");
        const std::string trackId = selectedTrack()->id;
        const Song& current = documentSession.document();
        const FrozenTrackPair* found = nullptr;
        // Either half of the pair matches, so the command works with the instrument or with its
        // rendered audio track selected.
        for (const FrozenTrackPair& pair : current.frozenTracks)
            if (pair.sourceTrackId == trackId || pair.audioTrackId == trackId) {
                found = &pair;
                break;
            }
        if (found == nullptr)
            throw std::runtime_error("Select a frozen instrument or its rendered audio track.");
        // Copied as strings because the found pair lies inside the session's document, which the
        // commit below replaces; the instrument's id is still needed after that.
        const std::string instrumentId = found->sourceTrackId;
        const std::string pairId = found->id;
        const EditContext context = documentSession.beginEdit();
        Song song = current;
        unfreezeTrack(song, pairId);
        engine.pause();
        documentSession.commit(std::move(song), context, "");

        const Song& committed = documentSession.document();
        WorkspaceSelection next = selection();
        // Track positions can differ after the edit, so the instrument is found again by id in the
        // committed song. Its first MIDI clip becomes the primary clip, or none if it has no
        // clips.
        const int index = trackIndexOf(committed, instrumentId);
        if (index >= 0) {
            const Track& instrument = committed.tracks[static_cast<std::size_t>(index)];
            next.selectedTrackIndex = index;
            next.primaryClipId = instrument.midiClips.empty() ? std::string() : instrument.midiClips.front().id;
            next.selectedClipIds.clear();
            next.timelineClipSelection.clear();
        }
        select(next);
        updateEngine();
        refresh();
        if (editorMode == 4)
            setActivePanel(1);
        scrollTimelineToTrack(next.selectedTrackIndex);
        showStatus("Original MIDI restored with the mixer and effects edits made while frozen.");
    });
}

} // namespace velmora::desktop
