// What the Audio panel's controls do. Typed values are read when their button is
// pressed, inside runGuarded, so a refused value is reported like a failed edit; every
// change is one edit of the song, quick ones at once and audio processing on the job
// thread with the clip and values taken at the click.

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "audio_processing/beat/audio_timing_analysis.h"
#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "desktop/panels/editors/audio_editor.h"
#include "desktop/panels/panel_fields.h"
#include "document/audio_clips/audio_clip_edge_stretch.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "document/audio_clips/audio_clip_normalize.h"
#include "document/audio_clips/clip_processing_history.h"
#include "document/audio_clips/tempo_follow_edits.h"
#include "model/audio/audio_clip_queries.h"
#include "model/song.h"
#include "model/timing/meter_map.h"
#include "storage/media/audio_asset.h"

namespace velmora::desktop {

namespace {

// What the panel offers for one edit kind: the text put into the amount field when the kind is
// chosen, and the tooltip that gives its unit.
struct PrecisionKindText {
    const char* amount;
    const char* tooltip;
};

// Rows follow the order of PrecisionEditKind, whose ids start at 1, so a kind's row is its id
// minus one: repeat has id 3 and uses row 2, with the text "2". A new kind needs a row at the
// matching place, and the clamp in precisionKindChosen() must grow with the table.
constexpr PrecisionKindText precisionKinds[] = {
    {"0", "Source offset change in milliseconds"},
    {"0", "Clip gain in decibels"},
    {"2", "Number of copies, from 1 to 256"},
    {"4", "New clip length in quarter-note beats"},
    {"0", "No amount needed"},
};

// Runs on the job thread, inside the edit started by applyPrecisionEdit(). The clip is the copy
// taken at the click: its sample rate and start tick come from that moment, while the clip that is
// changed is found in the song by track index and id. An id that matches no kind leaves the song
// as it is.
void runPrecisionEdit(Song& song, int trackIndex, const AudioClip& clip, int kind, double amount)
{
    // Without an asset the rate is 0, so a slip of any amount comes out as zero frames.
    const int rate = clip.asset != nullptr ? clip.asset->sampleRate : 0;
    switch (static_cast<PrecisionEditKind>(kind)) {
    case PrecisionEditKind::slipSource:
        // Milliseconds become whole frames at the asset's own rate: 250 ms at 48000 Hz is 12000
        // frames. The sign is kept, so a negative amount slips the other way.
        slipAudioClip(song, trackIndex, clip.id, std::llround(rate * amount * 0.001));
        break;
    case PrecisionEditKind::gain: {
        const auto db = static_cast<float>(amount);
        // Decibels become a linear factor, 10^(dB/20): -6 dB gives about 0.501 and 0 dB gives 1.
        // From -100 dB downwards the factor is exactly 0, since the power alone would never reach
        // silence.
        setAudioClipGain(song, trackIndex, clip.id, db <= -100.0f ? 0.0f : std::pow(10.0f, db * 0.05f));
        break;
    }
    case PrecisionEditKind::repeat:
        // The cast loses nothing, because applyPrecisionEdit() has already refused fractions and
        // counts outside 1 to 256.
        repeatAudioClip(song, trackIndex, clip.id, static_cast<int>(amount));
        break;
    case PrecisionEditKind::stretch:
        // The amount is the new length, not a change to it, so the new edge is counted from the
        // clip's start. A quarter-note beat has 960 ticks: 4 beats put the edge 3840 ticks after
        // startTick.
        stretchAudioClipEdge(song, trackIndex, clip.id, clip.startTick + std::llround(amount * 960.0), false);
        break;
    case PrecisionEditKind::revert:
        restoreAudioClipProcessing(song, trackIndex, clip.id);
        break;
    }
}

} // namespace

// The handlers hold no clip. Those that work on one look up the shown clip again when they are
// pressed, so this needs to run once and not after a change of selection.
void AudioEditor::connectCommands()
{
    reverseButton.onClick = [this] { reverse(); };
    normalizeButton.onClick = [this] { normalize(); };
    splitButton.onClick = [this] { split(); };
    analyzeButton.onClick = [this] { analyzeTempo(); };
    followButton.onClick = [this] { followBpm(); };
    precisionButton.onClick = [this] { applyPrecisionEdit(); };
    cleanupButton.onClick = [this] { shell.showWorkflowEditor(1); };
    pitchButton.onClick = [this] { shell.showWorkflowEditor(2); };
    grooveButton.onClick = [this] { shell.showWorkflowEditor(4); };
    beatMarkersButton.onClick = [this] { shell.showWorkflowEditor(5); };
    precisionKindChooser.onChange = [this] { precisionKindChosen(); };
    clipChooser.onChange = [this] { clipChosen(); };
    importButton.onClick = [this] { importAudio(); };
    moveButton.onClick = [this] { moveClip(); };
    trimButton.onClick = [this] { trimClip(); };
    duplicateButton.onClick = [this] { duplicateClip(); };
    removeButton.onClick = [this] { removeClip(); };
    lockButton.onClick = [this] { toggleLock(); };
    fadesButton.onClick = [this] { applyFades(); };
}

void AudioEditor::reverse()
{
    const AudioClip* clip = selectedAudioClip();
    if (clip == nullptr)
        return;
    // The edit gets the track index and a copy of the id instead of the clip pointer, because it
    // has to find the clip in the Song it is handed.
    shell.edit([track = selectedTrackIndex(), id = clip->id](Song& song) { toggleAudioClipReverse(song, track, id); });
}

void AudioEditor::normalize()
{
    const AudioClip* clip = selectedAudioClip();
    if (clip == nullptr)
        return;
    // The lambda runs on the job thread, so it captures plain values and not the panel, which
    // belongs to the message thread.
    shell.editOnWorker("Normalizing audio", [track = selectedTrackIndex(), id = clip->id](Song& song) {
        normalizeAudioClip(song, track, id, audioNormalizePeak);
    });
}

void AudioEditor::split()
{
    const AudioClip* clip = selectedAudioClip();
    if (clip == nullptr)
        return;
    shell.edit([this, track = selectedTrackIndex(), id = clip->id](Song& song) {
        // The playhead is in seconds and is turned into a tick by the song being edited, so the
        // cut follows that song's tempo.
        splitAudioClip(song, track, id, song.tickAtSeconds(shell.arrangementPlayheadSeconds()));
    });
}

// Analyses a private copy of the clip on the job thread and changes nothing in the song. The
// result travels from the job to the completion step in a shared object, and the completion step
// decides how much of it still applies.
void AudioEditor::analyzeTempo()
{
    const AudioClip* shown = selectedAudioClip();
    if (shown == nullptr)
        return;
    auto clip = std::make_shared<const AudioClip>(*shown);
    const std::uint64_t session = shell.documentSessionIdentity();
    auto result = std::make_shared<AudioTimingAnalysis>();
    result->status = AudioTimingStatus::NoPulse;
    WorkspaceShell& host = shell;
    juce::Component::SafePointer<AudioEditor> self(this);
    // The job captures the shell, the clip copy and the result, but not the panel, so the panel
    // may be destroyed while the analysis is still running.
    shell.runJob(
        "Analyzing audio tempo",
        [&host, clip, result] { *result = analyzeAudioClipTiming(*clip, host.jobCancelFlag()); },
        [self, clip, result, session] {
            // The SafePointer turns null when the panel is deleted, so this check has to come
            // before self is used at all.
            if (self == nullptr)
                return;
            WorkspaceShell& h = self->shell;
            // A result from a document that has since been replaced must not reach the new one,
            // and a cancelled analysis has nothing to keep.
            if (h.documentSessionIdentity() != session || result->status == AudioTimingStatus::Cancelled)
                return;
            // The tempo is remembered for the analysed clip even if the user has moved on to
            // another one. The field below is written only while that same clip is still shown.
            h.rememberAudioClipTempo(*clip, *result);
            const AudioClip* now = self->selectedAudioClip();
            if (now == nullptr || now->id != clip->id)
                return;
            const double tempo = h.audioClipSourceTempo(*now);
            // A tempo of zero or less empties the field instead of showing a number; 120.5 is
            // shown as "120.50". Passing false keeps the text change from notifying listeners.
            self->sourceBpmField.setText(tempo > 0.0 ? juce::String(tempo, 2) : juce::String(), false);
            self->sync();
        });
}

void AudioEditor::followBpm()
{
    const AudioClip* clip = selectedAudioClip();
    if (clip == nullptr)
        return;
    shell.runGuarded([&] {
        // Parsing comes before the job starts, so a refused number is reported at once and no
        // audio work begins.
        const double bpm = parseNumberField(sourceBpmField, "source BPM", 4.0, 1000.0);
        shell.editOnWorker("Preparing tempo follow", [track = selectedTrackIndex(), id = clip->id, bpm](Song& song) {
            // The source tempo has to be stored before the refresh, which works on the song as it
            // then stands. Both steps belong to one edit.
            setAudioClipSourceBpm(song, track, id, bpm);
            refreshTempoAudioClips(song, {});
        });
    });
}

void AudioEditor::applyPrecisionEdit()
{
    const AudioClip* clip = selectedAudioClip();
    if (clip == nullptr)
        return;
    shell.runGuarded([&] {
        const int kind = precisionKindChooser.getSelectedId();
        double amount = 0.0;
        // Revert takes no amount, so whatever is left in the disabled field is not parsed and
        // can't block it.
        if (kind != static_cast<int>(PrecisionEditKind::revert)) {
            amount = parseNumberField(amountField, "edit amount", -10'000'000.0, 10'000'000.0);
            // The later cast to int would quietly turn 2.5 copies into 2; comparing with the floor
            // refuses such a value instead.
            if (kind == static_cast<int>(PrecisionEditKind::repeat)
                && (amount < 1.0 || amount > 256.0 || amount != std::floor(amount)))
                throw std::invalid_argument("Repeat copies must be a whole number from 1 to 256.");
        }
        // The whole clip is copied, not just its id, because runPrecisionEdit() also needs the
        // asset's rate and the start tick.
        shell.editOnWorker("Editing audio", [copy = *clip, track = selectedTrackIndex(), kind, amount](Song& song) {
            runPrecisionEdit(song, track, copy, kind, amount);
        });
    });
}

void AudioEditor::precisionKindChosen()
{
    // With nothing chosen the id is 0, and the clamp then selects the first row instead of reading
    // before the table.
    const int i = std::clamp(precisionKindChooser.getSelectedId() - 1, 0, 4);
    amountField.setText(precisionKinds[i].amount, false);
    amountField.setTooltip(precisionKinds[i].tooltip);
    // Row 4 is revert, which uses no amount.
    amountField.setEnabled(selectedAudioClip() != nullptr && i != 4);
}

void AudioEditor::clipChosen()
{
    const Song& song = shell.currentSong();
    const int track = selectedTrackIndex();
    // Item ids are positions in the track's clip list plus one, so item 3 means clips[2], and 0
    // means that nothing is chosen.
    const int n = clipChooser.getSelectedId();
    if (track < 0 || track >= static_cast<int>(song.tracks.size()))
        return;
    const auto& clips = song.tracks[static_cast<std::size_t>(track)].audioClips;
    if (n < 1 || n > static_cast<int>(clips.size()))
        return;
    // Only the clip the panel shows changes: a timeline selection that holds it stays
    // whole, and the refresh narrows one that does not to the chosen clip.
    WorkspaceSelection selection = shell.selection();
    selection.primaryClipId = clips[static_cast<std::size_t>(n - 1)].id;
    shell.select(std::move(selection));
}

void AudioEditor::importAudio()
{
    // The file callback holds the shell and not the panel, so it does not depend on the panel
    // still existing when a file is picked.
    WorkspaceShell& host = shell;
    shell.choosePanelFile("Import audio", "*.wav;*.wave;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a;*.wma",
                          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [&host](juce::File file) { host.importFilesAtPlayhead(file); });
}

void AudioEditor::moveClip()
{
    const AudioClip* clip = selectedAudioClip();
    if (clip == nullptr)
        return;
    shell.runGuarded([&] {
        // Bars are typed from 1 and counted from 0 in the meter map, and the fraction is a place
        // inside the bar. Typing 5.5 gives a = 4.5 and bar = 4. In 4/4 throughout, with 3840 ticks
        // to a bar, the clip goes to 15360 + 1920 = 17280.
        const double a = parseNumberField(fields[startBarField], "start bar", 1.0, 1'000'000.0) - 1.0;
        const auto bar = static_cast<std::int32_t>(std::floor(a));
        shell.edit([track = selectedTrackIndex(), id = clip->id, a, bar](Song& song) {
            // Bars of any meter map proportionally inside the bar.
            const MeterMap& meters = song.meterMap();
            const std::int64_t start = meters.tickAtBar(bar);
            const std::int64_t length = meters.tickAtBar(bar + 1) - start;
            moveAudioClip(song, track, id, start + std::llround(static_cast<double>(length) * (a - bar)));
        });
    });
}

void AudioEditor::trimClip()
{
    const AudioClip* clip = selectedAudioClip();
    if (clip == nullptr || clip->asset == nullptr)
        return;
    shell.runGuarded([&] {
        const auto frames = audioAssetFrameCount(*clip->asset);
        const double rate = clip->asset->sampleRate;
        // Half a frame of slack lets a rounded text of the full length pass. For 48000 frames at
        // 48000 Hz, 1.00001 s is accepted and still rounds to 48000 frames; a value right at the
        // limit may round one frame higher, which the clamps below take back.
        const double limit = (static_cast<double>(frames) + 0.5) / rate;
        const double offset = parseNumberField(fields[offsetField], "source offset", 0.0, limit);
        const auto offsetFrames =
            std::min<std::uint64_t>(frames, static_cast<std::uint64_t>(std::llround(offset * rate)));
        // The least length is half a frame, which rounds to one, and the clamp also holds one as
        // its floor. Its upper bound is at least 1 because std::clamp needs ordered bounds even
        // when the asset has no frames.
        const double length = parseNumberField(fields[lengthField], "clip length", 0.5 / rate, limit);
        const auto lengthFrames = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::llround(length * rate)), 1,
                                                            std::max<std::uint64_t>(frames, 1));
        shell.edit([track = selectedTrackIndex(), id = clip->id, offsetFrames, lengthFrames](Song& song) {
            trimAudioClipSourceFrames(song, track, id, offsetFrames, lengthFrames);
        });
    });
}

void AudioEditor::duplicateClip()
{
    const AudioClip* clip = selectedAudioClip();
    if (clip == nullptr)
        return;
    // The end is taken before the edit, so the copy starts at the tick where the original stops.
    const std::int64_t end = audioClipEndTick(shell.currentSong(), *clip);
    const int track = selectedTrackIndex();
    std::string copyId;
    // Capturing copyId by reference works because shell.edit runs the lambda before it returns.
    // The id stays empty if the lambda does not get as far as duplicating.
    shell.edit([&copyId, track, id = clip->id, end](Song& song) { copyId = duplicateAudioClip(song, track, id, end); });
    // The copy becomes the selected clip once it is in the document.
    const Song& song = shell.currentSong();
    // A filled id alone does not prove that the edit was kept, so the copy is looked up in the
    // current song before the selection is pointed at it.
    if (copyId.empty() || track < 0 || track >= static_cast<int>(song.tracks.size())
        || std::none_of(song.tracks[static_cast<std::size_t>(track)].audioClips.begin(),
                        song.tracks[static_cast<std::size_t>(track)].audioClips.end(),
                        [&](const AudioClip& c) { return c.id == copyId; }))
        return;
    WorkspaceSelection selection = shell.selection();
    selection.primaryClipId = copyId;
    selection.selectedClipIds = {copyId};
    selection.timelineClipSelection.clear();
    shell.select(std::move(selection));
}

void AudioEditor::removeClip()
{
    const AudioClip* clip = selectedAudioClip();
    if (clip == nullptr)
        return;
    // The id is copied out because the clip pointer may no longer be valid after the edit, while
    // the check below still needs the id.
    const std::string id = clip->id;
    const int track = selectedTrackIndex();
    shell.edit([track, id](Song& song) { deleteAudioClip(song, track, id); });
    const Song& song = shell.currentSong();
    // If the clip is still there, the removal did not take place and the selection stays as it
    // was.
    if (track >= 0 && track < static_cast<int>(song.tracks.size())
        && std::any_of(song.tracks[static_cast<std::size_t>(track)].audioClips.begin(),
                       song.tracks[static_cast<std::size_t>(track)].audioClips.end(),
                       [&](const AudioClip& c) { return c.id == id; }))
        return;
    // Only the shown clip is dropped; the refresh shows the first clip still selected,
    // or the track's first clip when the removed one was selected alone.
    WorkspaceSelection selection = shell.selection();
    selection.primaryClipId.clear();
    shell.select(std::move(selection));
}

void AudioEditor::toggleLock()
{
    const AudioClip* clip = selectedAudioClip();
    if (clip == nullptr)
        return;
    // The wanted state is worked out from the shown clip at the click and then set, so the edit
    // itself does not depend on the lock's value when it runs.
    shell.edit([track = selectedTrackIndex(), id = clip->id, locked = !clip->locked](Song& song) {
        setAudioClipLocked(song, track, id, locked);
    });
}

void AudioEditor::applyFades()
{
    const AudioClip* clip = selectedAudioClip();
    if (clip == nullptr)
        return;
    shell.runGuarded([&] {
        const double duration = audioClipDurationSeconds(*clip);
        // The fallback rate serves only to size the half-frame slack when the clip has no asset.
        const double rate = clip->asset != nullptr ? clip->asset->sampleRate : 44100.0;
        const double limit = duration + 0.5 / rate;
        // A fade may pass the limit by rounding but is then cut to the clip's duration: on a 2 s
        // clip at 48000 Hz, 2.00001 is accepted and stored as 2. Both fields are parsed before the
        // edit, so a refused fade-out leaves the fade-in unapplied too.
        const double fadeIn = std::min(parseNumberField(fields[fadeInField], "fade in", 0.0, limit), duration);
        const double fadeOut = std::min(parseNumberField(fields[fadeOutField], "fade out", 0.0, limit), duration);
        shell.edit([track = selectedTrackIndex(), id = clip->id, fadeIn, fadeOut](Song& song) {
            setAudioClipFades(song, track, id, fadeIn, fadeOut);
        });
    });
}

} // namespace velmora::desktop
