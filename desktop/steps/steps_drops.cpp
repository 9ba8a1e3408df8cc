// One audio file dragged onto a drum row of a sample kit replaces that pad's sample.
// The drag captures what the rows showed when it entered; a drop after anything moved
// under the pointer asks for a new drop instead of loading into another pad.

#include <algorithm>

#include "desktop/shell/rules/control_editing.h"
#include "desktop/steps/steps_editor.h"
#include "model/song.h"
#include "patterns/step_rows.h"

namespace velmora::desktop {

namespace {

// Shown both while hovering in fileDragMove and when filesDropped refuses, so the user reads the
// same text in either case.
const char* const sharedPart =
    "Shared drum part: click Sound, then Load sample / Drum pad to replace its pad on the kit owner.";

// Tells whether the track has its own sample kit that may change: a sampler of type 1, no
// instrument, no kit owner and no lock. The null test on sampler has to stay first because the
// type is read through it.
bool takesSamples(const Track& track)
{
    return track.sampler && track.sampler->type == 1 && !track.instrument && track.sharedKitOwnerId.empty()
        && !track.locked;
}

// The transposition of the edited clip, else of the track's first MIDI clip.
int editedClipTranspose(const Track& track, const std::string& clipId)
{
    for (const MidiClip& clip : track.midiClips)
        if (clip.id == clipId)
            return clip.transpose;
    // An id that matches no clip falls back to the first clip. A track without clips counts as
    // untransposed, so it gives 0.
    return track.midiClips.empty() ? 0 : track.midiClips.front().transpose;
}

} // namespace

bool ChannelRack::isAudioFileForDrop(const juce::String& path)
{
    // Judges by the extension alone and ignores case, so "KICK.WAV" passes; the file is not opened
    // here.
    return juce::File(path).hasFileExtension("wav;wave;aif;aiff;flac;ogg;mp3;m4a;wma");
}

bool ChannelRack::isInterestedInFileDrag(const juce::StringArray& files)
{
    // One audio file among several is enough to receive the drag. fileDragMove then insists on
    // exactly one file, so a drag of two is followed but marks no row.
    return std::any_of(files.begin(), files.end(), [](const juce::String& path) { return isAudioFileForDrop(path); });
}

void ChannelRack::fileDragEnter(const juce::StringArray& files, int x, int y)
{
    // Clears what an earlier drag left, so that if the row area is not live now, dropCheck stays
    // empty and the drop is refused.
    dropContext.reset();
    dropCheck = nullptr;
    if (isRowAreaLive()) {
        dropContext = shell.stepsSession().beginEdit({syncedTrackId});
        juce::WeakReference<ChannelRack> self(this);
        // The check holds copies of everything it compares. Reading the members later would
        // compare the editor with itself and never notice a change. The weak reference makes the
        // check fail once the editor is gone.
        const EditContext context = *dropContext;
        const std::string trackId = syncedTrackId, patternId = syncedPatternId, clipId = stepsClipId();
        const std::vector<int> pitches = rows;
        const int first = vScroll, height = rowH;
        const juce::Rectangle<int> area = grid;
        dropCheck = [self, context, trackId, patternId, clipId, pitches, first, height, area] {
            ChannelRack* editor = self.get();
            return editor != nullptr && editor->isRowAreaLive() && editor->shell.stepsSession().isCurrent(context)
                && editor->syncedTrackId == trackId && editor->syncedPatternId == patternId
                && editor->stepsClipId() == clipId && editor->rows == pitches && editor->vScroll == first
                && editor->rowH == height && editor->grid == area;
        };
    }
    // Handles the entry point as a move, so the row under it is marked before the pointer moves
    // again.
    fileDragMove(files, x, y);
}

void ChannelRack::fileDragMove(const juce::StringArray& files, int x, int y)
{
    int candidate = -1;
    if (dropCheck && dropCheck() && files.size() == 1 && isInterestedInFileDrag(files) && shell.canEdit())
        candidate = rowAt(x, y);
    // Moves within the same row end here, which avoids repainting and repeating the status for
    // every pointer event.
    if (candidate == dropTargetPitch)
        return;
    dropTargetPitch = candidate;
    if (candidate >= 0) {
        const Track* track = shell.selectedTrack();
        if (track != nullptr) {
            const bool takes = takesSamples(*track);
            if (!track->sharedKitOwnerId.empty())
                shell.showStatus(sharedPart);
            else if (editedClipTranspose(*track, stepsClipId()) != 0)
                shell.showStatus("This clip is transposed; Steps shows source pitches. Select an untransposed clip "
                                 "or use Sound to choose the exact pad.");
            else if (takes)
                shell.showStatus("Drop one audio file to replace "
                                 + juce::String::fromUTF8(stepRowName(shell.currentSong(), *track, candidate).c_str())
                                 + ". Other pads stay unchanged; Undo restores this sound.");
            else
                shell.showStatus("Select an unlocked sample drum kit to drop samples. Synth kits and shared parts "
                                 "keep their current instrument.");
            if (!takes)
                dropTargetPitch = -1;
        }
    }
    repaint();
    for (auto& strip : strips)
        strip->repaint();
}

void ChannelRack::fileDragExit(const juce::StringArray&)
{
    dropTargetPitch = -1;
    dropContext.reset();
    dropCheck = nullptr;
    repaint();
    for (auto& strip : strips)
        strip->repaint();
}

void ChannelRack::filesDropped(const juce::StringArray& files, int x, int y)
{
    // Both values must be taken before fileDragExit, which clears dropCheck. Without a captured
    // check the drop counts as out of date.
    const bool current = dropCheck ? dropCheck() : false;
    const int pitch = rowAt(x, y);
    fileDragExit(files);
    if (!shell.canEdit())
        return;
    // sync brings the rows up to date before the user tries again.
    if (!isRowAreaLive() || !current) {
        shell.showStatus("The displayed drum kit changed. Check its rows and drop the file again.");
        sync();
        return;
    }
    // A sample load must not run in the middle of an open step or velocity gesture, or while a
    // control is being edited.
    if (pending.context || pending.velocityChanged || pending.sliderDrag || pending.velocityLane
        || isControlBeingEdited(*this)) {
        shell.showStatus("Finish the current Steps edit before dropping a sample.");
        return;
    }
    if (pitch < 0) {
        shell.showStatus("Drop one audio file onto a sample drum pad row. Drop on the timeline to add an audio track.");
        return;
    }
    const Track* track = shell.selectedTrack();
    // Hovering only shows advice; the returns here are what stop the load.
    if (track != nullptr && !track->sharedKitOwnerId.empty()) {
        shell.showStatus(sharedPart);
        return;
    }
    if (track != nullptr && editedClipTranspose(*track, stepsClipId()) != 0) {
        shell.showStatus("This clip is transposed; Steps shows source pitches. Select an untransposed clip or use "
                         "Sound to choose the exact drum pad before loading the sample.");
        return;
    }
    // Rows carry source pitches while the kit is addressed by the pitch that sounds, so the row is
    // converted before loading.
    const int sounding = soundingPitch(pitch);
    shell.runGuarded([&] { shell.dropSampleOnDrumRow(files, sounding); });
}

} // namespace velmora::desktop
