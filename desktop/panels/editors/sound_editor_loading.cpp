// The Sound panel's sample loading (choice, decoding on the job, commit) and its
// audition of the loaded sound.

#include "desktop/panels/editors/sound_editor.h"

#include "desktop/panels/editors/sample_loading.h"
#include "desktop/shell/rules/control_editing.h"
#include "document/audio_file_import.h"
#include "model/display_texts.h"
#include "model/song.h"
#include "storage/media/audio_asset.h"

namespace velmora::desktop {

namespace {

// Passed both to setActivePanel after a load and to isPanelVisible in the audition timer, so both
// must mean the same panel.
constexpr int soundPanel = 2;

// Names may hold non-ASCII text, which the plain char pointer constructor of juce::String does not
// decode as UTF-8.
juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

} // namespace

// A confirmed replacement runs this method twice: the first pass opens the warning and returns,
// and its callback calls again with true, repeating every check against the state at that time.
// Without an editable, selected track of kind 0 it returns silently; the other refusals throw.
void SoundEditor::chooseSample(bool replaceConfirmed)
{
    const Track* track = shell.selectedTrack();
    if (!shell.canEdit() || track == nullptr || track->kind != 0)
        return;
    // Refreshes the panel first, so the draft test below does not rest on an outdated state.
    sync();
    if (draftPending)
        throw std::invalid_argument("Apply or revert the sampler settings before loading a sample.");
    if (track->locked)
        throw std::invalid_argument("Unlock this track before loading a sample.");
    stopAudition();
    if (!track->sharedKitOwnerId.empty())
        throw std::invalid_argument(
            "This part shares a drum kit. Select the kit owner and its pad in Sound to replace the sample.");
    if (!shell.commitOpenPluginEditors())
        throw std::runtime_error("Apply or close the plug-in editor before loading a sample.");
    // Looked up again because committing the plug-in editors can edit the song, after which the
    // earlier pointer may no longer hold.
    track = shell.selectedTrack();
    // Taken after the plug-in commit, so that commit cannot outdate it. The warning, the file
    // chooser and the final edit each test this context before going on.
    const EditContext context = shell.stepsSession().beginEdit({track->id});
    if (track->sharedKit && !(track->sampler && track->sampler->type == 1))
        throw std::invalid_argument("Restore the shared synth kit before replacing its instrument with a sample.");

    // The callbacks below run later, so they carry the id and compare it with the selection
    // instead of keeping a Track pointer.
    const std::string destination = track->id;
    // Only a drum part played by an instrument without a sampler needs the warning; other tracks
    // go straight to the file chooser.
    if (!replaceConfirmed && track->instrument && !track->sampler && isDrumPart(*track)) {
        const juce::String message = "This replaces " + utf8(instrumentDisplayName(*track->instrument))
            + " with a one-sample drum rack on MIDI " + juce::String(sampleDestinationNote(*track, -1))
            + ". Notes on other drum pitches will be silent.\n\nUse a new MIDI track to keep the current kit. Undo "
              "restores the original instrument.";
        juce::Component::SafePointer<SoundEditor> self(this);
        juce::AlertWindow::showOkCancelBox(
            juce::MessageBoxIconType::WarningIcon, "Replace drum instrument?", message, "Replace instrument", "Cancel",
            this, juce::ModalCallbackFunction::create([self, context, destination](int result) {
                // Result 1 is the OK button. The SafePointer turns null if the panel was destroyed
                // while the box was open.
                if (result != 1 || self == nullptr)
                    return;
                auto& panel = *self;
                const Track* now = panel.shell.selectedTrack();
                if (panel.shell.canEdit() && panel.shell.stepsSession().isCurrent(context) && now != nullptr
                    && now->id == destination && !panel.draftPending)
                    panel.shell.runGuarded([&panel] { panel.chooseSample(true); });
                else
                    panel.shell.showStatus("The sample destination changed. Choose Load sample again.");
            }));
        return;
    }

    int padNote = -1;
    // Combo box ids start at 1 because 0 means no selection, so id 3 addresses pads[2]. With no
    // selection, or an index past the last pad, padNote stays -1 and names no particular pad.
    if (track->sampler && track->sampler->type == 1 && slotChooser.getSelectedId() - 1 >= 0) {
        const auto index = static_cast<std::size_t>(slotChooser.getSelectedId() - 1);
        padNote = index < track->sampler->pads.size() ? track->sampler->pads[index].note : -1;
    }
    // Read before the chooser opens, so switching the toggle afterwards does not affect this load.
    const bool keep = keepToggle.getToggleState();
    juce::String title;
    if (track->sampler && track->sampler->type == 1)
        title = "Load sample into drum pad " + juce::String(sampleDestinationNote(*track, padNote));
    else if (track->instrument)
        title = "Replace instrument with sample";
    else
        title = "Load sample";
    juce::Component::SafePointer<SoundEditor> self(this);
    shell.choosePanelFile(title, "*.wav;*.wave;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a;*.wma",
                          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [self, destination, padNote, context, keep](juce::File file) {
                              if (self == nullptr || !self->shell.canEdit())
                                  return;
                              const Track* now = self->shell.selectedTrack();
                              // The chooser is asynchronous, so the destination is checked again;
                              // a file picked for one track must not land on another.
                              if (!self->shell.stepsSession().isCurrent(context) || self->draftPending || now == nullptr
                                  || now->id != destination)
                                  throw std::runtime_error(
                                      "The project, selected track or sampler draft changed. "
                                      "Choose the sample again after applying or reverting edits.");
                              self->importSampleFile(file, destination, padNote, context, keep, true);
                          });
}

// The worker decodes into a shared holder, then the completion callback commits the asset in one
// edit and finds the slot that received it. fromSound only affects what follows the commit: true
// brings the Sound panel forward, and the status wording differs.
void SoundEditor::importSampleFile(const juce::File& file, const std::string& trackId, int padNote,
                                   const EditContext& context, bool keepRootTune, bool fromSound)
{
    shell.showStatus("Loading " + file.getFileName() + " into Sound...");
    // Both callbacks own the holder, so the decoded asset outlives this call and passes from the
    // worker to the completion step.
    auto holder = std::make_shared<std::shared_ptr<const AudioAsset>>();
    const std::filesystem::path path = file.getFullPathName().toStdString();
    // The copy keeps the flag itself valid for the worker even after the panel is destroyed.
    auto panelAlive = alive;
    // Captured by reference, so the shell has to outlive the job.
    JobControl& jobs = shell;
    juce::Component::SafePointer<SoundEditor> self(this);
    shell.runJob(
        "Loading sampler audio",
        [path, holder, panelAlive, &jobs] {
            *holder = loadAudioFileAsset(
                path,
                [panelAlive, &jobs] {
                    return !panelAlive->load(std::memory_order_acquire) || jobs.isCancelRequested();
                },
                [panelAlive, &jobs](double done) {
                    if (panelAlive->load(std::memory_order_acquire))
                        jobs.setJobProgress(done);
                });
        },
        [self, holder, trackId, padNote, context, keepRootTune, fromSound] {
            if (self == nullptr)
                return;
            auto& panel = *self;
            // Tested before the edit, so a cancel that arrives after decoding has finished still
            // leaves the song untouched.
            if (panel.shell.isCancelRequested()) {
                panel.shell.showStatus("Sample loading cancelled. The instrument is unchanged.");
                return;
            }
            const auto asset = *holder;
            panel.shell.edit([&](Song& song) {
                const Track* selected = panel.shell.selectedTrack();
                // Decoding takes time, so the conditions are tested once more inside the edit, now
                // including a control the user is in the middle of changing. Each refusal here is
                // thrown before the track is written.
                if (!panel.shell.stepsSession().isCurrent(context) || panel.draftPending || isControlBeingEdited(panel)
                    || selected == nullptr || selected->id != trackId)
                    throw std::runtime_error(
                        "The project, selected track or sampler draft changed while loading. Choose the sample again.");
                for (auto& track : song.tracks) {
                    // A null asset skips every track, so the loop falls through to the throw at
                    // the end.
                    if (track.id != trackId || asset == nullptr)
                        continue;
                    if (track.kind != 0 || track.locked)
                        throw std::invalid_argument("Choose an unlocked MIDI track to load a sample.");
                    // The sampler is built while the track still has its instrument, which is
                    // cleared only afterwards.
                    track.sampler = loadTrackSample(track, asset, padNote, keepRootTune);
                    track.instrument.reset();
                    return;
                }
                throw std::runtime_error("The sample destination changed before loading finished.");
            });

            const Track* track = panel.shell.selectedTrack();
            if (track == nullptr || track->id != trackId || !track->sampler || asset == nullptr)
                return;
            const SamplerSource* slot = nullptr;
            int note = 0;
            if (track->sampler->type == 1) {
                for (std::size_t i = 0; i < track->sampler->pads.size(); ++i) {
                    const auto& pad = track->sampler->pads[i];
                    // A negative padNote accepts the first pad holding this audio. With padNote 38
                    // and pads on 36 and 38, the match is index 1. Assets are compared through
                    // isSamplerCopyOf because the slot may hold a shortened copy.
                    if ((padNote < 0 || pad.note == padNote) && pad.source.asset != nullptr
                        && isSamplerCopyOf(*pad.source.asset, *asset)) {
                        panel.selectedSlot = static_cast<int>(i);
                        slot = &pad.source;
                        note = pad.note;
                        break;
                    }
                }
                if (slot == nullptr)
                    return;
            } else {
                slot = &track->sampler->source;
                note = slot->rootNote;
            }
            if (slot->asset == nullptr || !isSamplerCopyOf(*slot->asset, *asset))
                return;
            const juce::String name = utf8(slot->asset->name);
            const std::uint64_t slotFrames = audioAssetFrameCount(*slot->asset);
            const std::uint64_t loadedFrames = audioAssetFrameCount(*asset);
            // Frames over rate gives seconds: 7,938,000 frames at 44,100 Hz is 180 seconds, or 3.0
            // minutes. The lower bound of 1 prevents a division by zero.
            const double minutes = static_cast<double>(slotFrames) / std::max(slot->asset->sampleRate, 1) / 60.0;
            // Saved and put back around discardDraft, so sync shows the pad just loaded whatever
            // the discard does to the selection.
            const int selected = panel.selectedSlot;
            panel.discardDraft();
            panel.selectedSlot = selected;
            if (fromSound)
                panel.shell.setActivePanel(soundPanel);
            panel.sync();
            panel.viewport.setViewPosition(0, 0);
            juce::String text;
            if (fromSound)
                text = "Loaded " + name + ". In Sound, click Audition sample or play MIDI " + juce::String(note)
                    + ". Tune and envelope changes need Apply.";
            else
                text = "Loaded " + name + " into drum pad " + juce::String(note)
                    + " at its original pitch and speed. Click the row's audition button to hear it. Undo restores "
                      "the previous sound.";
            // Fewer frames in the slot than in the decoded file means the audio was cut, and this
            // notice replaces the usual message.
            if (slotFrames < loadedFrames)
                text = "Loaded the first " + juce::String(minutes, 1) + " minutes of " + name
                    + ". A sampler slot holds up to 64 MiB of audio; trim the file to load a later part.";
            panel.statusLabel.setText(text, juce::dontSendNotification);
            panel.shell.showStatus(text);
        });
}

// Plays the track's committed sampler, so a pending draft blocks it: the sound would not match the
// controls. Drum racks use the chosen pad's note, other samplers their root note.
void SoundEditor::startAudition()
{
    const Track* track = shell.selectedTrack();
    if (!shell.canEdit() || track == nullptr || !track->sampler || draftPending)
        return;
    int note = 0;
    if (track->sampler->type == 1) {
        const int index = slotChooser.getSelectedId() - 1;
        if (index < 0 || index >= static_cast<int>(track->sampler->pads.size()))
            return;
        note = track->sampler->pads[static_cast<std::size_t>(index)].note;
    } else {
        note = track->sampler->source.rootNote;
    }
    shell.ensureAudioEngineReady();
    // The note id, session and track id are kept together: stopAudition releases by id, and the
    // timer compares the other two with the current state.
    auditionNoteId = shell.auditionNote(track->id, note, 100);
    auditionSession = shell.stepsSession().identity();
    auditionTrackId = track->id;
    // In milliseconds: a start at 5,000 gives a deadline of 15,000, and the first timer step at or
    // after that ends the note.
    auditionDeadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    auditionButton.setButtonText("Stop audition");
    shell.showStatus("Auditioning the loaded sample on MIDI " + juce::String(note)
                     + ". Its track mute, solo and routing remain active.");
    startTimer(20);
}

// Can be called with nothing playing; it then only stops the timer and resets the button and
// fields.
void SoundEditor::stopAudition()
{
    stopTimer();
    if (auditionNoteId != 0) {
        // The id is cleared before the release, so isAuditioning already answers false during that
        // call and a nested stop would not release twice.
        const auto held = auditionNoteId;
        auditionNoteId = 0;
        shell.releaseAuditionNote(held);
    }
    auditionTrackId.clear();
    auditionDeadline = 0.0;
    auditionButton.setButtonText("Audition sample");
}

void SoundEditor::timerCallback()
{
    const Track* track = shell.selectedTrack();
    // Polled every 20 ms, so a changed selection, session or panel ends the note without those
    // places having to call stopAudition.
    const bool keep = shell.canEdit() && track != nullptr && track->id == auditionTrackId
        && shell.stepsSession().identity() == auditionSession && shell.isPanelVisible(soundPanel)
        && juce::Time::getMillisecondCounterHiRes() < auditionDeadline;
    if (!keep)
        stopAudition();
}

} // namespace velmora::desktop
