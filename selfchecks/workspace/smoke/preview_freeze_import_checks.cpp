// Preview, freeze, cancellation and file-drop import on the fixture workspace.

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "desktop/panels/browser/browser.h"
#include "desktop/shell/rules/grid_snap.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "instruments/sampler/starter_kits.h"
#include "patterns/legacy_migration.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"
#include "selfchecks/workspace/smoke/fixture_folder.h"
#include "selfchecks/workspace/smoke/fixture_groups.h"

namespace velmora::selfchecks {

using desktop::Workspace;

namespace {

// Dispatches pending messages for the given number of milliseconds. Modal results and focus
// changes arrive as messages, so code that waits for them without returning to the main loop has
// to call this.
void runLoop(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// One drum hit in a single bar keeps the freeze render short. The master gain of 0.4 is compared
// again after freezing and after unfreezing, so a freeze that altered the live master or baked it
// in by resetting it would show.
Song freezeSong()
{
    Song song;
    song.arrangementBars = 1;
    song.settings.baseTempo = 120.0;
    song.tempos = {TempoPoint{}}; // 120 BPM from the start
    song.masterGain = 0.4f;
    Track track;
    track.id = "freeze-ui";
    track.name = "Freeze test";
    track.midiChannel = 9;
    track.sampler = starterDrumKit();
    Note hit;
    hit.startTick = 0;
    hit.lengthTicks = 240;
    hit.pitch = 36;
    hit.velocity = 100;
    track.notes = {hit};
    song.tracks = {track};
    return song;
}

void previewAndFreezeChecks(Workspace& w)
{
    // A full copy, because the preview must leave the project equal to what it was.
    const Song before = w.currentSong();
    w.showPanel(0, true);
    desktop::Browser& browser = w.browserPanel();
    // The clock is saved after the request is made and put back straight after the tick, so a
    // substituted clock affects this single tick and not later previews.
    browser.previewPreset("fmkeys-1", false);
    // The fault puts the request past its deadline, so the tick refuses it.
    const auto clock = browser.previewClock;
    if (selfCheckFault("preview.past-deadline"))
        browser.previewClock = [] { return 1.0e15; };
    // One tick as the panel's 10 Hz timer runs it: what the preview refuses is reported.
    w.runGuarded([&] { browser.previewTick(); });
    browser.previewClock = clock;
    const auto& engine = browser.previewEngine;
    // The null test comes first, so an engine that was not created fails the check without being
    // dereferenced.
    requireCheck(engine != nullptr && engine->isLoaded() && engine->isPlaying() && w.currentSong() == before,
                 "Factory sound preview changed the project or failed to start.");
    browser.stopPreview(true, true);
    requireCheck(browser.previewEngine == nullptr || !browser.previewEngine->isPlaying(),
                 "Factory sound preview did not stop.");

    // Opening through the session replaces just the document, so the track selection, the views
    // and the engine are brought into line with explicit calls before the freeze command runs.
    w.session().open(freezeSong(), std::nullopt, false, nullptr, nullptr);
    w.selectTrack(0);
    w.refresh();
    w.updateEngine();
    // Kept as a copy, since freezing and unfreezing change the track list that the notes are read
    // from.
    const std::vector<Note> sourceNotes = w.currentSong().tracks.at(0).notes;
    w.performMainMenuCommand(4014);
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    {
        // Freezing must leave the source at index 0, muted and locked, and add a second track of
        // kind 1, which becomes the selection. The references stay inside this block because the
        // next command changes the song.
        const Song& song = w.currentSong();
        const Track* selected = w.selectedTrack();
        requireCheck(song.frozenTracks.size() == 1 && song.tracks.size() == 2 && song.tracks[0].muted
                         && song.tracks[0].locked && selected != nullptr && selected->kind == 1
                         && song.masterGain == 0.4f,
                     "Freeze command did not preserve the MIDI source and live master.");
    }
    // The gain is changed on the track that freezing added, yet after unfreezing it has to be
    // found on the restored source track. That is how a mixer edit made while frozen is shown to
    // survive.
    w.changeMix(w.selectedTrack()->id, 0, 0.37);
    w.performMainMenuCommand(4015);
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    {
        // The frozen track is gone again, leaving one track with its original notes. The gain is
        // compared within 0.001, as 0.37 has no exact binary form and may pass through types of
        // different precision.
        const Song& song = w.currentSong();
        const Track* selected = w.selectedTrack();
        requireCheck(song.frozenTracks.empty() && song.tracks.size() == 1 && selected != nullptr
                         && std::abs(selected->gain - 0.37) <= 0.001 && song.masterGain == 0.4f
                         && selected->notes == sourceNotes,
                     "Unfreeze did not restore the MIDI source and later mixer edits.");
    }
    // Undo has to bring the frozen track back and redo has to remove it again, so unfreezing
    // counts as one step in the history.
    w.performMainMenuCommand(2001);
    requireCheck(w.currentSong().frozenTracks.size() == 1, "Unfreeze was not undoable.");
    w.performMainMenuCommand(2002);
    requireCheck(w.currentSong().frozenTracks.empty(), "Unfreeze could not be redone.");

    const Song kept = w.currentSong();
    // The cancel request follows at once, before the wait gives a finished edit the chance to be
    // published. A published edit would show as a changed title when the song is compared with the
    // copy.
    w.editOnWorker("Cancelled edit check", [](Song& song) { song.title = "Must not publish"; });
    w.requestCancel();
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    requireCheck(w.currentSong() == kept, "Cancelled worker edit was published.");
}

// The MIDI file: 93.75 BPM in 3/4, one note, and silence to tick 4,817.
bool writeMidiFixture(const juce::File& file)
{
    juce::MidiMessageSequence track;
    // The tempo event holds microseconds per quarter note: 60,000,000 / 640,000 = 93.75 BPM.
    track.addEvent(juce::MidiMessage::tempoMetaEvent(640'000), 0.0);
    track.addEvent(juce::MidiMessage::timeSignatureMetaEvent(3, 4), 0.0);
    // The cast selects the overload that takes a velocity from 0 to 127; a float argument would be
    // read as a fraction of full velocity.
    track.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(101)), 0.0);
    track.addEvent(juce::MidiMessage::noteOff(1, 60), 960.0);
    // The note ends at tick 960, so a clip length of 4,817 can come only from this event. The
    // number falls on no beat, which makes any rounding to a beat or bar visible.
    track.addEvent(juce::MidiMessage::endOfTrack(), 4'817.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(960);
    midi.addTrack(track);
    // A file output stream starts at the end of an existing file, so the path must be new for the
    // result to hold one MIDI file.
    juce::FileOutputStream stream(file);
    return stream.openedOk() && midi.writeTo(stream, 1);
}

// Writes four seconds of mono sound, 32,000 frames at 8,000 Hz, with its tempo given as metadata.
// Eight beats over four seconds would work out as 120 BPM, so reading back 93.75 shows that the
// stated tempo was used and not one derived from the length.
void writeWavFixture(const juce::File& file)
{
    juce::StringPairArray metadata;
    metadata.set("acid tempo", "93.75");
    metadata.set("acid beats", "8");
    metadata.set("acid denominator", "4");
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    // The writer takes over the stream only when it is created successfully. Until then the
    // unique_ptr keeps it, so a failed creation still closes the file.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        stream->openedOk() ? wav.createWriterFor(stream.get(), 8000.0, 1, 16, metadata, 0) : nullptr);
    requireCheck(writer != nullptr, "Cannot write audio drop fixture.");
    // Must come after the null check: releasing earlier would leak the stream on failure, and not
    // releasing would delete it twice.
    stream.release(); // the writer owns it now
    juce::AudioBuffer<float> frames(1, 32'000);
    for (int n = 0; n < frames.getNumSamples(); ++n)
        frames.setSample(0, n, 0.12f * std::sin(0.13f * static_cast<float>(n)));
    // The writer completes the WAV header when it is destroyed, so the file is ready to read once
    // this function has returned.
    requireCheck(writer->writeFromAudioSampleBuffer(frames, 0, frames.getNumSamples()),
                 "Audio drop fixture was not written.");
}

// Waits for the review to open, checks it, and answers it. Callers pass result 1 to import or 0 to
// cancel, and timing 0 to keep the project clock or 1 to take the tempo and meter from the MIDI
// file.
void answerImportReview(Workspace& w, int result, int timing)
{
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    // A null component also gives a null cast, so no dialog and a dialog of another type fail in
    // the same way.
    auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
    requireCheck(alert != nullptr && alert->getName() == "Import audio and MIDI",
                 "File drop did not show the import review.");
    // The timing choice is optional: when the review has no such box, the timing argument has no
    // effect.
    if (juce::ComboBox* box = alert->getComboBoxComponent("timing")) {
        requireCheck(box->getSelectedItemIndex() == 0 && alert->getLocalBounds().contains(box->getBounds()),
                     "Import timing was not visible or did not default to preserving the project clock.");
        box->setSelectedItemIndex(timing, juce::sendNotificationAsync);
    }
    requireCheck(alert->getHeight() <= 535, "Import review does not fit a small screen.");
    // Leaving the modal state delivers the result through the message queue. The loop has to run
    // before the wait, or the workspace could look idle before the import has even begun.
    alert->exitModalState(result);
    runLoop(10);
    waitForWorkspaceIdle(w, waits::desktopPreparation);
}

// Where the files are dropped, in the coordinates filesDropped takes, and the tick at which the
// clips are expected to start.
struct DropPoint {
    int x = 0, y = 0;
    std::int64_t tick = 0;
};

// Returns a reference into the given track, so it is valid only while that track's clip list stays
// unchanged. Throwing on an empty list keeps front() from being called without an element.
const MidiClip& firstMidiClip(const Track& track)
{
    if (track.midiClips.empty())
        throw std::runtime_error("Dropped MIDI lost its exact position or trailing source silence.");
    return track.midiClips.front();
}

void importChecks(Workspace& w, const FixtureFolder& fixture)
{
    requireCheck(fixture.created, "Cannot create import review fixture.");
    const juce::File midi = fixture.file("Melody 93.75.mid");
    const juce::File wav = fixture.file("Loop 93.75.wav");
    requireCheck(writeMidiFixture(midi), "Cannot write MIDI drop fixture.");
    writeWavFixture(wav);

    // Starts from a blank song, so every track beyond those in the copy taken below comes from the
    // drop.
    w.session().open(makeBlankSong("Import checks", SongSettings{}), std::nullopt, false, nullptr, nullptr);
    w.showStartPage(false);
    w.arrangeLayout(1);
    w.setSize(960, 600);
    w.refresh();
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    w.toolbar().arrangementZoomSlider.setValue(2, juce::sendNotificationSync);
    juce::Viewport& viewport = w.timelineViewportComponent();
    // The requested position lies beyond the end, so the viewport stops at its furthest scroll. A
    // drop handler that ignored the scroll offset would then place the clips too early.
    viewport.setViewPosition(w.timelineView().getWidth(), 0);

    const juce::Rectangle<int> view = viewport.getBounds();
    DropPoint drop;
    drop.x = view.getX() + view.getWidth() - 60;
    drop.y = view.getY() + 50;
    // Repeats the expected conversion from pixels to ticks. For example, a view 700 pixels wide
    // scrolled by 300 puts the drop at content pixel 940; at 0.05 pixels per tick that is tick
    // 18,800, which is then rounded to the snap grid.
    drop.tick = desktop::roundTickToGrid(
        (view.getWidth() + viewport.getViewPositionX() - 60) / w.timelineView().pixelsPerTick(), w.tools().snapTicks);
    const Song before = w.currentSong();
    // The same MIDI file appears twice on purpose: each entry must give its own track, and a
    // duplicate path must not be merged.
    const juce::StringArray files{midi.getFullPathName(), wav.getFullPathName(), midi.getFullPathName()};

    w.filesDropped(files, drop.x, drop.y);
    answerImportReview(w, 1, 0);
    const Song& song = w.currentSong();
    requireCheck(song.tracks.size() == before.tracks.size() + 3 && song.tempos == before.tempos
                     && song.meters == before.meters && song.tempoMode == before.tempoMode,
                 "Mixed file drop lost files or silently changed the project clock.");
    const std::size_t first = before.tracks.size();
    // New tracks follow the order of the files. With one track before the drop, the MIDI files
    // land on indices 1 and 3 and the audio file on 2.
    for (const std::size_t index : {first, first + 2}) {
        const MidiClip& clip = firstMidiClip(song.tracks[index]);
        requireCheck(clip.startTick == drop.tick && clip.lengthTicks == 4'817,
                     "Dropped MIDI lost its exact position or trailing source silence.");
    }
    {
        const Track& audio = song.tracks[first + 1];
        const AudioClip* clip = audio.audioClips.empty() ? nullptr : &audio.audioClips.front();
        const double bpm = clip != nullptr ? w.audioClipSourceTempo(*clip) : 0.0;
        // Throws with the actual and expected figures, because several conditions share this test
        // and a fixed message would not tell which one failed. The null test comes first, and the
        // message also copes with a missing clip.
        if (clip == nullptr || clip->startTick != drop.tick || clip->frameCount != 32'000
            || clip->tempoFollow.has_value() || std::abs(bpm - 93.75) > 0.001
            || song.lengthTicks() <= before.lengthTicks())
            throw std::runtime_error(
                "Audio drop mismatch: start=" + std::to_string(clip ? clip->startTick : -1)
                + ", expected=" + std::to_string(drop.tick) + ", frames=" + std::to_string(clip ? clip->frameCount : 0)
                + ", bpm=" + juce::String(bpm, 6).toStdString() + ", end=" + std::to_string(song.lengthTicks())
                + ", previous=" + std::to_string(before.lengthTicks()));
    }
    // Held for comparison after each redo below, just as the earlier copy serves each undo.
    const Song after = w.currentSong();
    w.performMainMenuCommand(2001);
    requireCheck(w.currentSong() == before, "Edit > Undo did not remove the imported batch.");
    w.performMainMenuCommand(2002);
    requireCheck(w.currentSong() == after, "Edit > Redo did not restore the imported batch.");

    {
        // Undo and Redo reach the project past a read-only field, never past an editable one.
        juce::TextEditor field;
        // The field is declared before the window, so it is destroyed after it. The window holds
        // it without owning it and must never delete it.
        field.setBounds(0, 0, 260, 32);
        field.setText("Imported file details", false);
        field.setReadOnly(true);
        juce::DocumentWindow window("Import Undo regression", juce::Colours::black, 0);
        window.setUsingNativeTitleBar(true);
        window.setContentNonOwned(&field, true);
        window.centreWithSize(300, 60);
        window.setVisible(true);
        window.toFront(true);
        // Focus arrives from the system some time after the window is shown, so it is requested
        // again after each short run of the loop, for two seconds at most. Unsigned subtraction
        // keeps the elapsed time right when the counter wraps.
        const std::uint32_t start = juce::Time::getMillisecondCounter();
        while (!field.hasKeyboardFocus(true) && juce::Time::getMillisecondCounter() - start < 2000) {
            runLoop(5);
            field.grabKeyboardFocus();
        }
        requireCheck(field.hasKeyboardFocus(true), "Import Undo regression could not focus its read-only field.");
        w.performMainMenuCommand(2001);
        requireCheck(w.currentSong() == before && field.getText() == "Imported file details",
                     "A read-only field intercepted native-menu project Undo.");
        // The text characters 25 and 26 are the control codes for Ctrl+Y and Ctrl+Z, matching what
        // a real key press delivers.
        w.keyPressed(juce::KeyPress('y', juce::ModifierKeys::ctrlModifier, static_cast<juce::juce_wchar>(25)));
        requireCheck(w.currentSong() == after, "A read-only field intercepted keyboard project Redo.");
        w.keyPressed(juce::KeyPress('z', juce::ModifierKeys::ctrlModifier, static_cast<juce::juce_wchar>(26)));
        requireCheck(w.currentSong() == before, "A read-only field intercepted keyboard project Undo.");
        // Puts the import back first, so an undo that wrongly reached the project would be noticed
        // in the next step.
        w.performMainMenuCommand(2002);
        field.setReadOnly(false);
        field.moveCaretToEnd();
        // This insertion gives the field a text history of its own. The menu's Undo must then
        // remove the inserted word and leave the project alone.
        field.insertTextAtCaret(" edited");
        w.performMainMenuCommand(2001);
        requireCheck(w.currentSong() == after && field.getText() == "Imported file details",
                     "Editable text Undo changed the project or lost text history.");
        // A return value of false means the workspace did not consume the key, which leaves it for
        // the text field.
        requireCheck(
            !w.keyPressed(juce::KeyPress('z', juce::ModifierKeys::ctrlModifier, static_cast<juce::juce_wchar>(26))),
            "The workspace stole Undo from an editable text field.");
        // Detaches the field while both objects still exist.
        window.clearContentComponent();
        window.setVisible(false);
    }
    // One undo returns to the state before the drop, so the whole batch is a single step and the
    // text edits added none to the project history.
    w.performMainMenuCommand(2001);
    requireCheck(w.currentSong() == before, "Import command routing lost its single Undo boundary.");

    w.filesDropped(files, drop.x, drop.y);
    answerImportReview(w, 0, 0);
    requireCheck(w.currentSong() == before, "Cancelling import review changed the project.");

    w.filesDropped(juce::StringArray{midi.getFullPathName()}, 0, 0);
    // With timing 1 the file's tempo and 3/4 meter apply from tick 0. At tick 4,817, where the
    // clip ends, the earlier tempo must hold again, so the end of the range is exclusive.
    answerImportReview(w, 1, 1);
    {
        const Song& song = w.currentSong();
        requireCheck(std::abs(song.tempoAtTick(0) - 93.75) <= 0.001 && !song.meters.empty()
                         && song.meters.front().numerator == 3
                         && std::abs(song.tempoAtTick(4'817) - before.tempoAtTick(4'817)) <= 0.001,
                     "Explicit MIDI timing import did not preserve the surrounding clock.");
    }
    // This undo goes straight to the session, so the engine and the views are updated by hand.
    w.session().undo();
    w.updateEngine();
    w.refresh();
    w.filesDropped(files, drop.x, drop.y);
    // Cancelled before any wait, while the files are still to be decoded. Neither an import nor a
    // review window may follow.
    w.requestCancel();
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    requireCheck(w.currentSong() == before && juce::Component::getCurrentlyModalComponent() == nullptr,
                 "Cancelled file decoding published an import or opened a review.");

    const juce::File broken = fixture.file("Broken.mid");
    broken.replaceWithText("not a MIDI file", false, false, "\r\n");
    // The valid file comes first, so importing files one by one would leave its track behind when
    // the second fails. The batch must be all or nothing, and the status line must name the
    // failing file.
    w.filesDropped(juce::StringArray{wav.getFullPathName(), broken.getFullPathName()}, 0, 0);
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    requireCheck(w.currentSong() == before && w.statusLine().getText().contains("Broken.mid"),
                 "A failed file partially imported its batch or lost the failing filename.");
    // Closes a dialog that the failure may have opened, then lets the loop deliver its result so
    // that it does not block later checks.
    if (auto* modal = juce::Component::getCurrentlyModalComponent())
        modal->exitModalState(0);
    runLoop(10);
}

} // namespace

std::unique_ptr<FixtureFolder> previewFreezeImportChecks(Workspace& w)
{
    previewAndFreezeChecks(w);
    // Created only after the preview and freeze group has passed. Ownership goes to the caller,
    // who decides how long the folder object lives; if the import checks throw, it is destroyed
    // here.
    auto fixture = std::make_unique<FixtureFolder>("Velmora-import-review", false);
    importChecks(w, *fixture);
    return fixture;
}

} // namespace velmora::selfchecks
