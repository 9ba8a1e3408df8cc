// The Sound panel's check, second half: a sample loaded through the panel's import is
// one complete undoable sampler, its audition sounds without the transport and stops
// reliably, cancelled and outdated imports change nothing, a drum pad load touches that
// pad only, and the Browser's instrument buttons leave a pending sampler draft alone.

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "app/main_menu.h"
#include "desktop/panels/browser/browser.h"
#include "desktop/panels/editors/sound_editor.h"
#include "instruments/sampler/starter_kits.h"
#include "model/audio/audio_clip_rules.h"
#include "patterns/legacy_migration.h"
#include "plugins/factory_sound_states.h"
#include "selfchecks/panel_fixtures.h"
#include "selfchecks/panels/panel_check_support.h"
#include "selfchecks/panels/sound_panel_check_phases.h"
#include "storage/media/audio_asset.h"

namespace velmora::selfchecks::panel_checks {

namespace {

// Drives the real workspace through sample imports and judges the outcome by comparing whole
// copies of the song taken before and after. One temporary WAV file feeds three phases that share
// a workspace and must run in order. The first opens a melodic song and loads a sample for the
// whole track; the second opens a drum kit and loads two pads. The third opens nothing itself: it
// works on the sampler track the second leaves behind, because it needs sampler knobs to draft on.
// An import finishes later than the call that starts it, so a phase waits for it before reading
// the result.
constexpr int tuneKnob = 4;
constexpr int rootKnob = 5;
constexpr int soundPanelIndex = 2;
constexpr int pianoPanelIndex = 1;
// At the fixture's 8000 Hz this is one second of mono sound. The imported asset must report the
// same frame count, so a shortened or resampled decode fails the check.
constexpr int fixtureFrames = 8000;
constexpr std::int32_t leadHookRole = 5;

// The WAV file the imports read; removed with the check.
struct WavFixture {
    juce::File file;

    WavFixture()
    {
        file = juce::File::createTempFile(".wav");
        auto stream = std::make_unique<juce::FileOutputStream>(file, 32768);
        if (stream->failedToOpen())
            throw std::runtime_error("Could not create the Sound import audio fixture.");
        // A JUCE file stream opens positioned at the end of existing content, so rewinding and
        // truncating make sure the header is written at byte 0 of an empty file.
        stream->setPosition(0);
        stream->truncate();
        juce::WavAudioFormat format;
        // The writer takes ownership of the raw stream pointer only when creation succeeds. The
        // release therefore has to follow the null check: without it both smart pointers would
        // delete the stream, and before it a failed creation would leak the stream.
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream.get(), 8000.0, 1, 16, {}, 0));
        if (writer == nullptr)
            throw std::runtime_error("Could not create the Sound import audio fixture.");
        stream.release(); // the writer owns it now
        juce::AudioBuffer<float> samples(1, fixtureFrames);
        // A sine of about 48 frames per cycle, near 166 Hz at this rate, with a peak of 0.15. That
        // is loud enough to stand far above the silence threshold used on the rendered audio.
        for (int i = 0; i < fixtureFrames; ++i)
            samples.setSample(0, i, static_cast<float>(std::sin(0.13 * i) * 0.15));
        if (!writer->writeFromAudioSampleBuffer(samples, 0, fixtureFrames))
            throw std::runtime_error("Could not write the Sound import audio fixture.");
    }
    ~WavFixture() { file.deleteFile(); }
    // The destructor deletes the file, so a copy going out of scope would remove it under the
    // fixture still in use.
    WavFixture(const WavFixture&) = delete;
    WavFixture& operator=(const WavFixture&) = delete;
};

// Starts the first track with a plug-in instrument and no sampler, so that a successful import has
// to replace one with the other and Undo has something distinct to bring back.
Song workflowSong()
{
    Song song = makeBlankSong("Sample load workflow", SongSettings{});
    Track& first = song.tracks.front();
    first.role = leadHookRole;
    // A lead hook plays on a melodic channel; channel 10 would make the load a drum pad.
    first.midiChannel = 0;
    first.instrument = factoryPresetState("fmkeys", "");
    first.sampler.reset();
    return song;
}

Song drumPadSong()
{
    Song song = workflowSong();
    Track& first = song.tracks.front();
    // Swaps the sound source the other way round: the pads of the starter kit are what the pad
    // imports aim at, and no plug-in instrument may remain beside them.
    first.instrument.reset();
    first.sampler = starterDrumKit();
    return song;
}

// Returns while the sample is still loading. A padNote of -1 loads the sample for the whole track,
// while a note such as 42 aims at the pad on that note. The edit is begun here, before decoding,
// which lets a caller commit another change in between and see the import turn out of date.
void startImport(desktop::Workspace& workspace, const WavFixture& wav, int padNote)
{
    const Track* track = workspace.selectedTrack();
    expect(track != nullptr, "The Sound import fixture has no selected track.");
    workspace.soundPanel().importSampleFile(wav.file, track->id, padNote, workspace.session().beginEdit(), false, true);
}

// The peak of 12 blocks of 256 frames, rendered without a device.
float renderPeak(desktop::Workspace& workspace)
{
    std::vector<float> left(256, 0.0f), right(256, 0.0f);
    float peak = 0.0f;
    // Renders 12 x 256 = 3072 frames in a row, so a sound that needs a few blocks to rise is still
    // caught. The result is the largest absolute sample of either channel.
    for (int block = 0; block < 12; ++block) {
        workspace.arrangementEngine().processDeterministic(left.data(), right.data(), 256);
        for (std::size_t i = 0; i < left.size(); ++i)
            peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    }
    return peak;
}

// Callers use this as a toggle: after one call they expect the audition to run, after the next
// they expect it to have stopped. Calls therefore come in pairs unless something else ends the
// note.
void clickAudition(desktop::Workspace& workspace)
{
    checkSampleAuditionButtonVisible(workspace);
}

void sampleLoadWorkflow(desktop::Workspace& workspace, const WavFixture& wav)
{
    auto& panel = workspace.soundPanel();
    workspace.stopRefreshTimer();
    workspace.showStartPage(false);
    workspace.setSize(960, 640);
    const Song original = workflowSong();
    openAsNewSession(workspace, original);
    workspace.selectTrack(0);
    workspace.refresh();
    // Starting on another panel gives the later editorMode test its meaning: the import itself has
    // to bring Sound to the front.
    workspace.setActivePanel(pianoPanelIndex);

    startImport(workspace, wav, -1);
    // Tested before any waiting, so the job and its status text must already be there when the
    // import call returns.
    expect(workspace.isJobRunning() && workspace.statusText().contains("Loading"),
           "Sample loading provided no immediate progress state.");
    waitForSoundImport(workspace);
    // A copy, not a reference, because the session's document changes below and this state is
    // compared again after the audition and after Redo.
    const Song imported = workspace.session().document();

    const Track* track = workspace.selectedTrack();
    // Stays null unless the track holds a sampler of type 0. The condition below tests it first,
    // so the track and the asset are not read when either is missing. One undo step is expected
    // because the session was opened just before.
    const SamplerSource* source =
        track != nullptr && track->sampler && track->sampler->type == 0 ? &track->sampler->source : nullptr;
    expect(source != nullptr && !track->instrument && source->asset != nullptr
               && audioAssetFrameCount(*source->asset) == fixtureFrames && workspace.session().undoCount() == 1,
           "Loading through the Sound callback did not publish a complete, undoable sampler.");
    const juce::String name = utf8(source->asset->name);
    expect(name == wav.file.getFileName(), "Sample decoding dropped the original filename or extension.");

    const juce::String status = workspace.statusText();
    const bool shown = workspace.isPanelVisible(soundPanelIndex);
    // Throws its own error instead of using expect, so the message can report which of the many
    // conditions differed, with the actual panel, source, button and status values.
    if (!(workspace.editorMode == soundPanelIndex && shown && panel.filenameField.getText() == name
          && panel.auditionButton.isVisible() && panel.auditionButton.isEnabled() && status.contains("Loaded")
          && status.contains("Audition sample")))
        throw std::runtime_error(
            ("Sample import did not reveal its loaded source, audition control and completion instructions. mode="
             + juce::String(workspace.editorMode) + "; panel=" + (shown ? "1" : "0")
             + "; source=" + panel.filenameField.getText() + "; expected=" + name
             + "; auditionVisible=" + (panel.auditionButton.isVisible() ? "1" : "0")
             + "; auditionEnabled=" + (panel.auditionButton.isEnabled() ? "1" : "0") + "; status=" + status)
                .toStdString());

    clickAudition(workspace);
    // The song must equal the imported copy while the note sounds, so an audition may neither
    // start the transport nor leave an edit behind.
    expect(panel.isAuditioning() && panel.auditionButton.getButtonText() == "Stop audition"
               && !workspace.arrangementEngine().isPlaying() && workspace.session().document() == imported,
           "Sample audition did not start independently of transport or changed the song.");
    // The fixture peaks at 0.15, which is 15000 times this threshold, so envelope and gain may
    // lower the level a great deal without failing the check.
    expect(renderPeak(workspace) > 1e-5f, "The loaded sample audition produced no rendered audio.");
    clickAudition(workspace);
    expect(!panel.isAuditioning() && panel.auditionButton.getButtonText() == "Audition sample",
           "The sample audition button did not stop its held note.");

    // Sounds the note again so that hiding the panel, not a second click, has to end it.
    clickAudition(workspace);
    workspace.showPanel(soundPanelIndex, false);
    // The audition's next timer step notices the hidden panel, whenever a busy machine
    // would have delivered it.
    panel.auditionTimerStep();
    expect(!panel.isAuditioning(), "Hiding Sound left its sample audition held.");

    // The panel comes back and keyboard focus is dropped first, so Undo and Redo run with no text
    // field active. Both results are compared as whole songs, which covers the instrument as well
    // as the sample.
    workspace.showPanel(soundPanelIndex, true);
    juce::Component::unfocusAllComponents();
    workspace.performMainMenuCommand(2001);
    expect(workspace.session().document() == original, "Edit > Undo did not restore the pre-import instrument.");
    workspace.performMainMenuCommand(2002);
    expect(workspace.session().document() == imported, "Edit > Redo did not restore the imported sample and media.");

    // After Redo this is the imported song. The cancel request follows the start directly, and the
    // wait lets the job wind down before the comparison, so a late result would still be noticed.
    const Song beforeCancel = workspace.session().document();
    startImport(workspace, wav, -1);
    workspace.requestCancel();
    waitForSoundImport(workspace);
    expect(workspace.session().document() == beforeCancel,
           "Cancelling sample decoding replaced the original instrument.");

    startImport(workspace, wav, -1);
    // Commits a title change between the start of the import and its end. The copy below is taken
    // after that change, so the song must keep the new title and gain nothing from the import.
    commitOutside(workspace, [](Song& song) { song.title += " newer edit"; });
    const Song newer = workspace.session().document();
    waitForSoundImport(workspace);
    expect(workspace.session().document() == newer && !workspace.statusText().startsWith("Loaded "),
           "A stale sample import overwrote a newer project or falsely reported success.");
}

// Looks at the first track alone and returns the first pad on the note, or null without a sampler
// or a match. The pointer leads into the given song, so it holds only while that song's pads stay
// as they are.
const SamplerPad* padOn(const Song& song, int note)
{
    const Track& track = song.tracks.front();
    if (!track.sampler)
        return nullptr;
    for (const auto& pad : track.sampler->pads)
        if (pad.note == note)
            return &pad;
    return nullptr;
}

void drumPads(desktop::Workspace& workspace, const WavFixture& wav)
{
    auto& panel = workspace.soundPanel();
    openAsNewSession(workspace, drumPadSong());
    workspace.selectTrack(0);
    workspace.refresh();
    panel.sync();
    // Both loads run in one session, so the second round also proves that the sample just loaded
    // on 42 survives a load on 46. The snapshot is taken anew in each round, which limits the undo
    // test to that single load.
    for (const int note : {42, 46}) {
        const auto before = DocumentSnapshot::of(workspace);
        startImport(workspace, wav, note);
        waitForSoundImport(workspace);

        const Song& song = workspace.session().document();
        const SamplerPad* pad = padOn(song, note);
        const auto& pads = song.tracks.front().sampler->pads;
        // Subtracting the start of the vector turns the pad pointer into its position, which works
        // because both come from the same song object. A combo box reserves id 0 for no selection,
        // so the pad at index 2 has id 3.
        const int index = pad != nullptr ? static_cast<int>(pad - pads.data()) : -1;
        expect(pad != nullptr && pad->source.asset != nullptr
                   && audioAssetFrameCount(*pad->source.asset) == fixtureFrames
                   && panel.slotChooser.getSelectedId() == index + 1 && panel.selectedSlot == index
                   && panel.filenameField.getText() == utf8(pad->source.asset->name)
                   && panel.knobs[rootKnob].getValue() == note && before.oneUndoIn(workspace),
               "Loading a drum sample did not select and reveal the exact destination pad in one Undo.");
        for (const auto& other : pads) {
            if (other.note == note)
                continue;
            // Matches pads by note instead of position, then compares them whole, so a changed
            // setting is caught as well as a changed sample.
            const SamplerPad* earlier = padOn(before.song, other.note);
            expect(earlier != nullptr && *earlier == other,
                   "Loading one drum pad changed a different pad's sound or settings.");
        }

        const Song beforeAudition = workspace.session().document();
        clickAudition(workspace);
        // Rendered before the checks so that the peak, the running audition and the unchanged song
        // are judged for the same held note.
        const float peak = renderPeak(workspace);
        expect(panel.isAuditioning() && peak > 1e-5f && workspace.session().document() == beforeAudition,
               "The selected drum pad's audition did not render audio independently of the song.");
        clickAudition(workspace);
        expect(!panel.isAuditioning(), "Stopping the selected pad left its audition note held.");
    }
}

// Holds the selection by value, so it stays as it was when the workspace changes and can be
// compared after a button press.
struct SelectionSnapshot {
    int track;
    std::string primary;
    std::vector<std::string> clips;

    static SelectionSnapshot of(desktop::Workspace& workspace)
    {
        const auto& s = workspace.selection();
        return {s.selectedTrackIndex, s.primaryClipId, s.selectedClipIds};
    }
    bool operator==(const SelectionSnapshot&) const = default;
};

void browserActionsAgainstDraft(desktop::Workspace& workspace, const WavFixture& wav)
{
    auto& panel = workspace.soundPanel();
    panel.stopAudition();
    workspace.setActivePanel(soundPanelIndex);
    panel.sync();
    const auto before = DocumentSnapshot::of(workspace);
    const auto selection = SelectionSnapshot::of(workspace);

    std::vector<juce::TextButton*> actions;
    // The buttons are looked up once and pressed in both loops below, first against a moved slider
    // and then against half-typed text.
    for (const char* text : {"Add Sample Kit", "Add Keys", "Add Synth"}) {
        auto* button = findTextButton(workspace.browserPanel(), text);
        expect(button != nullptr && button->onClick != nullptr, "A Browser instrument action is missing.");
        actions.push_back(button);
    }
    // A refusal has to leave document and selection as they were and also tell the user why, hence
    // the status text in the same test.
    const auto untouched = [&] {
        return before.unchangedIn(workspace) && SelectionSnapshot::of(workspace) == selection
            && workspace.statusText().contains("Apply or revert");
    };

    // Synchronous notification runs the slider's listeners before the call returns, so the draft
    // must exist by the time the first button is pressed.
    panel.knobs[tuneKnob].setValue(3.0, juce::sendNotificationSync);
    for (auto* button : actions) {
        button->onClick();
        expect(panel.hasDraft() && panel.knobs[tuneKnob].getValue() == 3.0 && untouched(),
               "A Browser instrument action discarded a sampler slider draft or changed music, selection or history.");
    }

    // Reverting removes the slider draft first, so that in the second half the open text field
    // alone has to hold the buttons back.
    panel.revertButton.onClick();
    juce::Label* label = findChildLabel(panel.knobs[tuneKnob]);
    expect(label != nullptr, "Could not inspect the sampler tune field before Add Sample Kit.");
    label->showEditor();
    expect(label->getCurrentTextEditor() != nullptr, "Could not start a pending sampler field edit.");
    // A lone minus sign is the start of a negative number but not yet a value, so it cannot be
    // committed as a tune setting without losing what was typed.
    label->getCurrentTextEditor()->setText("-", false);
    // The label gives no editor once editing has ended, so this turns false both when the text is
    // committed and when it is thrown away.
    const auto stillTyped = [&] {
        auto* editor = label->getCurrentTextEditor();
        return editor != nullptr && editor->getText() == "-";
    };
    for (auto* button : actions) {
        button->onClick();
        expect(stillTyped() && untouched(),
               "A Browser instrument action discarded unfinished sampler text or changed music, selection or "
               "history.");
    }

    // The drop has to be refused by this exception type; another type would escape and end the
    // check. No job may be running afterwards, which shows the refusal came before any decoding
    // began.
    bool refused = false;
    try {
        workspace.dropSampleOnDrumRow(juce::StringArray(wav.file.getFullPathName()), 46);
    } catch (const std::invalid_argument&) {
        refused = true;
    }
    expect(refused && stillTyped() && before.unchangedIn(workspace) && !workspace.isJobRunning(),
           "Adding a kit or dropping a sample discarded an unfinished sampler text field.");

    panel.revertButton.onClick();
    workspace.arrangementEngine().unload();
}

} // namespace

void runSoundLoadingPhases(desktop::Workspace& workspace)
{
    // The menus' Undo and Redo reach the workspace as the main window connects them.
    workspace.mainMenuCommands = [&workspace](int id) { velmora::performMainMenuCommand(workspace, id); };
    // Declared ahead of the phases so the file exists for each of them and is deleted when the
    // function ends.
    const WavFixture wav;
    sampleLoadWorkflow(workspace, wav);
    drumPads(workspace, wav);
    browserActionsAgainstDraft(workspace, wav);
    workspace.mainMenuCommands = nullptr;
}

} // namespace velmora::selfchecks::panel_checks
