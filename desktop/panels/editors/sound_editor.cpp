/*
 * Edits the sampler of the selected track as a draft that reaches the song when the user applies
 * it. sync() is the centre: nearly every event ends there, and it binds the panel to a track,
 * detects edits, marks a draft stale when the song's sampler has changed, and reloads the controls
 * when no draft is pending. The baseline is the sampler the controls were loaded from; showSlot
 * fills the controls from it, and applyDraft builds the new settings on a copy of it and commits
 * only if the song still matches it.
 */
#include "desktop/panels/editors/sound_editor.h"

#include <cmath>

#include "desktop/panels/panel_fields.h"
#include "desktop/panels/editors/sample_loading.h"
#include "desktop/shell/rules/control_editing.h"
#include "instruments/sampler/sampler_validation.h"
#include "model/display_texts.h"
#include "model/song.h"
#include "storage/media/audio_asset.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

struct KnobRange {
    const char* caption;
    double minimum, maximum, step;
};

// The order is a contract: showSlot writes its values and applyDraft reads the knobs by these
// positions, so moving a row means changing both. Knob 4 is the tuning and knob 5 the root note.
constexpr KnobRange knobRanges[SoundEditor::knobCount] = {
    {"Attack (seconds)", 0.0, 30.0, 0.001},  {"Decay (seconds)", 0.0, 30.0, 0.001},   {"Sustain", 0.0, 1.0, 0.01},
    {"Release (seconds)", 0.0, 30.0, 0.001}, {"Tune (semitones)", -48.0, 48.0, 0.01}, {"Root note", 0.0, 127.0, 1.0},
    {"Sample gain", 0.0, 4.0, 0.001},        {"Sample pan", -1.0, 1.0, 0.01},
};

const char* const timeCaptionTexts[4] = {"SAMPLE START \xC2\xB7 SECONDS", "SAMPLE END \xC2\xB7 SECONDS",
                                         "LOOP START \xC2\xB7 SECONDS", "LOOP END \xC2\xB7 SECONDS"};
// Same order as timeCaptionTexts, the times in showSlot and the targets in applyDraft. These names
// identify the field when its text is parsed.
const char* const timeFieldNames[4] = {"sample start", "sample end", "loop start", "loop end"};

juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

juce::String seconds(double value)
{
    // Six decimals give microsecond steps, finer than one frame at 44,100 Hz (about 22.7
    // microseconds), so a displayed time converts back to the same frame.
    return juce::String(value, 6);
}

// Restores the flag it found, so nested writes keep the outer one's state.
struct WritingScope {
    bool& flag;
    bool previous;
    explicit WritingScope(bool& f) : flag(f), previous(f) { flag = true; }
    ~WritingScope() { flag = previous; }
};

} // namespace

SoundEditor::SoundEditor(WorkspaceShell& shell_) : shell(shell_)
{
    setName("Sound");
    setOpaque(true);
    // The viewport does not own the content, which is why the destructor detaches it.
    viewport.setViewedComponent(&content, false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);

    loadButton.setTooltip("A sampler drum rack replaces only the selected pad. Loading into a plug-in replaces that "
                          "instrument. Mixer routing is retained.");
    auditionButton.setTooltip("Hear the loaded sample at its root pitch through this track's mix. Click again to "
                              "release the note, or it releases after ten seconds. The sampler's release envelope can "
                              "continue afterward.");
    keepToggle.setTooltip("Off: play a replacement at its recorded speed on the pad or existing melodic root. On: "
                          "retain this slot's root and Tune values. Source trim, loops and envelope reset for the new "
                          "file.");
    filenameField.setName("Source sample filename");
    filenameField.setReadOnly(true);
    filenameField.setCaretVisible(false);
    filenameField.setSelectAllWhenFocused(true);

    for (juce::Component* child : std::initializer_list<juce::Component*>{&instrumentButton, &loadButton, &applyButton,
                                                                          &revertButton, &slotChooser})
        content.addAndMakeVisible(child);
    for (int i = 0; i < knobCount; ++i) {
        auto& knob = knobs[static_cast<std::size_t>(i)];
        const auto& range = knobRanges[i];
        knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 78, 20);
        knob.setRange(range.minimum, range.maximum, range.step);
        knob.setName(range.caption);
        knob.setTooltip(range.caption);
        // User changes arrive here. The panel writes its own values without notifications, and
        // writingControls covers callbacks that come through anyway.
        knob.onValueChange = [this] { controlEdited(); };
        content.addAndMakeVisible(knob);
    }
    for (auto* toggle : {&monoToggle, &legatoToggle, &reverseToggle, &loopToggle, &oneShotToggle}) {
        toggle->onClick = [this] { toggleClicked(); };
        content.addAndMakeVisible(toggle);
    }
    content.addAndMakeVisible(statusLabel);
    setThemeColour(statusLabel, juce::Label::textColourId, 5);
    for (auto& field : timeFields) {
        field.onTextChange = [this] { controlEdited(); };
        content.addAndMakeVisible(field);
    }
    for (int j = 0; j < 4; ++j) {
        auto& caption = timeCaptions[static_cast<std::size_t>(j)];
        caption.setText(juce::String::fromUTF8(timeCaptionTexts[j]), juce::dontSendNotification);
        setThemeColour(caption, juce::Label::textColourId, 5);
        content.addAndMakeVisible(caption);
    }
    content.addAndMakeVisible(keepToggle);
    content.addAndMakeVisible(filenameField);
    content.addAndMakeVisible(auditionButton);
    for (int i = 0; i < knobCount; ++i) {
        auto& caption = knobCaptions[static_cast<std::size_t>(i)];
        caption.setText(knobRanges[i].caption, juce::dontSendNotification);
        caption.setFont(juce::Font(10.0f));
        caption.setJustificationType(juce::Justification::centred);
        setThemeColour(caption, juce::Label::textColourId, 5);
        content.addAndMakeVisible(caption);
    }

    instrumentButton.onClick = [this] {
        shell.runGuarded([this] {
            const Track* track = shell.selectedTrack();
            if (track != nullptr && track->instrument)
                shell.showOwnerPlugin(track->id, track->instrument->id);
        });
    };
    loadButton.onClick = [this] { shell.runGuarded([this] { chooseSample(false); }); };
    applyButton.onClick = [this] { shell.runGuarded([this] { applyDraft(); }); };
    auditionButton.onClick = [this] {
        if (auditionNoteId != 0)
            stopAudition();
        else
            shell.runGuarded([this] { startAudition(); });
    };
    // Dropping the baseline along with the draft is what makes the following sync() load the
    // track's sampler again.
    revertButton.onClick = [this] {
        discardDraft();
        sync();
    };
    slotChooser.onChange = [this] { slotChosen(); };
    // Runs last, when all handlers and child components are in place, to set the first visibility,
    // enablement and texts.
    sync();
}

SoundEditor::~SoundEditor()
{
    alive->store(false, std::memory_order_release);
    stopAudition();
    viewport.setViewedComponent(nullptr, false);
}

// Slider has no accessor for its text box, so this looks for the Label among its children. Callers
// must handle null, for a slider that has no such child.
juce::Label* SoundEditor::valueBox(int knob)
{
    for (auto* child : knobs[static_cast<std::size_t>(knob)].getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

// Does not mark the draft itself: sync() finds it by comparing the knobs and fields with the
// values last loaded. A notification that changed nothing thus creates no draft.
void SoundEditor::controlEdited()
{
    if (writingControls)
        return;
    stopAudition();
    sync();
}

void SoundEditor::toggleClicked()
{
    if (writingControls)
        return;
    stopAudition();
    // No loaded state is kept for the toggles to compare with, so a click marks the draft
    // directly. Clicking twice returns the toggle to its old state but leaves the draft pending.
    draftPending = true;
    sync();
}

void SoundEditor::slotChosen()
{
    if (writingControls)
        return;
    // The controls hold one slot's draft, and showing another pad would overwrite it. The chooser
    // goes back to the pad being edited; its ids are the slot index plus one.
    if (draftPending) {
        WritingScope writing(writingControls);
        slotChooser.setSelectedId(selectedSlot + 1, juce::dontSendNotification);
        statusLabel.setText("Apply or revert the current pad settings before choosing another pad.",
                            juce::dontSendNotification);
        return;
    }
    stopAudition();
    selectedSlot = slotChooser.getSelectedId() - 1;
    showSlot();
}

void SoundEditor::selectPadNote(int note)
{
    if (!baseline || baseline->type != 1)
        return;
    for (std::size_t i = 0; i < baseline->pads.size(); ++i)
        if (baseline->pads[i].note == note)
            slotChooser.setSelectedId(static_cast<int>(i) + 1, juce::sendNotificationSync);
}

// Clears the draft state but leaves the old values in the controls. With the baseline empty, the
// next sync() treats the sampler as not yet loaded; a caller that wants fresh controls must call
// it.
void SoundEditor::discardDraft()
{
    WritingScope writing(writingControls);
    for (int i = 0; i < knobCount; ++i)
        if (auto* box = valueBox(i); box != nullptr && box->isBeingEdited())
            box->hideEditor(true);
    pendingKnobTexts.fill(std::nullopt);
    draftPending = false;
    draftStale = false;
    baseline.reset();
}

// The order matters: first rebind to the selection, then look for edits, then judge whether the
// draft is stale, and only then reload or enable controls. Reloading before looking for edits
// would overwrite what the user has just changed.
void SoundEditor::sync()
{
    const Track* track = shell.selectedTrack();
    const std::uint64_t session = shell.stepsSession().identity();
    const std::string trackId = track != nullptr ? track->id : std::string();
    // A draft belongs to one track in one session, so a change of either drops it. Slot -1 is
    // clamped to the first slot at the next load.
    if (trackId != boundTrackId || session != boundSession) {
        stopAudition();
        boundTrackId = trackId;
        boundSession = session;
        selectedSlot = -1;
        discardDraft();
    }
    const bool midiTrack = track != nullptr && track->kind == 0;
    const bool hasSampler = midiTrack && track->sampler.has_value();

    if (baseline) {
        for (int i = 0; i < knobCount; ++i) {
            const double value = knobs[static_cast<std::size_t>(i)].getValue();
            if (!(value == lastKnobValues[static_cast<std::size_t>(i)]))
                draftPending = true;
            // Text being typed into a knob's box counts as an edit before it is committed.
            // Otherwise a sync in the middle of typing could reload the slot over it.
            if (auto* box = valueBox(i); box != nullptr && box->isBeingEdited())
                if (auto* editor = box->getCurrentTextEditor();
                    editor != nullptr && editor->getText() != box->getText())
                    draftPending = true;
        }
        for (std::size_t j = 0; j < timeFields.size(); ++j)
            if (timeFields[j].getText() != lastTimeTexts[j])
                draftPending = true;
        // The song's sampler is no longer the one the draft started from, or it is gone. The mark
        // stays even if the song changes back; discardDraft clears it.
        if (draftPending && (!hasSampler || !(*track->sampler == *baseline)))
            draftStale = true;
        // Closes open text boxes but keeps what was typed readable. The text is saved, the editor
        // is closed without committing, and the text goes back on the label alone: an unfinished
        // 0.25 in Attack stays visible while the knob keeps its value. Later syncs write the saved
        // text again.
        if (draftStale) {
            stopAudition();
            WritingScope writing(writingControls);
            for (int i = 0; i < knobCount; ++i) {
                auto* box = valueBox(i);
                if (box == nullptr)
                    continue;
                if (box->isBeingEdited()) {
                    if (auto* editor = box->getCurrentTextEditor())
                        pendingKnobTexts[static_cast<std::size_t>(i)] = editor->getText();
                    box->hideEditor(true);
                }
                if (const auto& pending = pendingKnobTexts[static_cast<std::size_t>(i)])
                    box->setText(*pending, juce::dontSendNotification);
            }
        }
    }

    // A pending draft keeps the section open even when the track has lost its sampler, so the user
    // can see the message and discard the draft.
    const bool visible = hasSampler || (draftPending && baseline.has_value());
    const bool wasVisible = knobs[0].isVisible();
    setVisibleSection(visible);

    instrumentButton.setEnabled(midiTrack && track->instrument.has_value());
    // While a draft is pending, loading a sample, auditioning and the keep toggle are all off,
    // because they act on the song's sampler and not on the draft.
    loadButton.setEnabled(midiTrack && !track->locked && !draftPending);
    auditionButton.setEnabled(hasSampler && shell.canEdit() && !draftPending);
    keepToggle.setEnabled(hasSampler && !draftPending && !track->locked);

    if (visible) {
        // Loads the controls only when no draft is pending and the baseline differs from the song.
        // Ordinary syncs therefore leave the controls and the audition alone.
        if (!draftPending && hasSampler && (!baseline || !(*baseline == *track->sampler))) {
            stopAudition();
            baseline = *track->sampler;
            WritingScope writing(writingControls);
            slotChooser.clear(juce::dontSendNotification);
            if (baseline->type == 1) {
                for (std::size_t i = 0; i < baseline->pads.size(); ++i) {
                    const auto& pad = baseline->pads[i];
                    // Ids start at 1 because a ComboBox uses 0 for no selection.
                    slotChooser.addItem(utf8(pad.name) + " [" + juce::String(pad.note) + "]", static_cast<int>(i) + 1);
                }
                // Keeps the chosen position where possible: slot 5 becomes 2 when the rack shrinks
                // to three pads. An empty rack gives 0, and showSlot then falls back to the
                // melodic source.
                selectedSlot = std::clamp(selectedSlot, 0, std::max(0, static_cast<int>(baseline->pads.size()) - 1));
            } else {
                slotChooser.addItem("Melodic sample", 1);
                selectedSlot = 0;
            }
            slotChooser.setSelectedId(selectedSlot + 1, juce::dontSendNotification);
            showSlot();
        }
        const bool editable = !draftStale && shell.canEdit() && track != nullptr && !track->locked;
        slotChooser.setEnabled(editable);
        for (auto& knob : knobs)
            knob.setEnabled(editable);
        for (auto* toggle : {&monoToggle, &legatoToggle, &reverseToggle, &loopToggle, &oneShotToggle})
            toggle->setEnabled(editable);
        for (auto& field : timeFields)
            field.setEnabled(editable);
        // Must follow setVisibleSection, which shows this toggle for every sampler type, and
        // precede resized(), which skips hidden toggles.
        oneShotToggle.setVisible(baseline && baseline->type == 1);
        applyButton.setEnabled(draftPending && editable);
        // Unlike Apply, Revert does not need an editable track, so a stale draft or one on a
        // locked track can still be dropped.
        revertButton.setEnabled(draftPending);
        revertButton.setButtonText(draftStale ? "Reload current sound" : "Revert settings");
        const char* text = "VELMORA SAMPLER \xC2\xB7 Tuning, envelope, source range and playback";
        if (draftStale)
            text = "The sample changed elsewhere. Reload current sound to discard this unapplied draft.";
        else if (draftPending)
            text = "Pending sampler settings \xC2\xB7 Apply to hear or Revert to reload.";
        const auto status = juce::String::fromUTF8(text);
        statusLabel.setText(status, juce::dontSendNotification);
        statusLabel.setTooltip(status);
        // Layout depends on which controls are visible, so it is redone when the section has just
        // appeared or disappeared.
        if (wasVisible != knobs[0].isVisible())
            resized();
        repaint();
    } else {
        stopAudition();
        const juce::String text = track != nullptr && track->instrument
            ? utf8(instrumentDisplayName(*track->instrument))
            : juce::String("Select a MIDI instrument track.");
        statusLabel.setText(text, juce::dontSendNotification);
        if (wasVisible != knobs[0].isVisible())
            resized();
    }
}

void SoundEditor::setVisibleSection(bool visible)
{
    slotChooser.setVisible(visible);
    for (auto& knob : knobs)
        knob.setVisible(visible);
    for (auto& caption : knobCaptions)
        caption.setVisible(visible);
    for (auto* toggle : {&monoToggle, &legatoToggle, &reverseToggle, &loopToggle, &oneShotToggle})
        toggle->setVisible(visible);
    applyButton.setVisible(visible);
    revertButton.setVisible(visible);
    for (auto& field : timeFields)
        field.setVisible(visible);
    for (auto& caption : timeCaptions)
        caption.setVisible(visible);
    auditionButton.setVisible(visible);
    filenameField.setVisible(visible);
}

// Fills the controls from the baseline, not from the song, and then records what they hold as the
// reference for finding edits in sync(). Calling it over a pending draft would lose the draft's
// values.
void SoundEditor::showSlot()
{
    if (!baseline)
        return;
    WritingScope writing(writingControls);
    const SamplerSource* slot = &baseline->source;
    if (baseline->type == 1 && selectedSlot >= 0 && selectedSlot < static_cast<int>(baseline->pads.size())) {
        const auto& pad = baseline->pads[static_cast<std::size_t>(selectedSlot)];
        oneShotToggle.setToggleState(pad.oneShot, juce::dontSendNotification);
        slot = &pad.source;
    }
    const juce::String name = slot->asset != nullptr ? utf8(slot->asset->name) : juce::String("Empty sample slot");
    filenameField.setText(name, false);
    filenameField.setTooltip("Source sample: " + name + ". Select and copy this name with Ctrl+C.");
    const double values[knobCount] = {slot->attack,  slot->decay, slot->sustain,
                                      slot->release, slot->tune,  static_cast<double>(slot->rootNote),
                                      slot->gain,    slot->pan};
    for (int i = 0; i < knobCount; ++i)
        knobs[static_cast<std::size_t>(i)].setValue(values[i], juce::dontSendNotification);
    monoToggle.setToggleState(baseline->mono, juce::dontSendNotification);
    legatoToggle.setToggleState(baseline->legato, juce::dontSendNotification);
    reverseToggle.setToggleState(slot->reverse, juce::dontSendNotification);
    loopToggle.setToggleState(slot->loop, juce::dontSendNotification);
    // An empty slot has no rate, so 44,100 stands in to keep the divisions below valid.
    const double rate = slot->asset != nullptr ? slot->asset->sampleRate : 44100.0;
    const double frames = slot->asset != nullptr ? static_cast<double>(audioAssetFrameCount(*slot->asset)) : 0.0;
    // A stored end of 0 is shown as the file's length: 88,200 frames at 44,100 Hz read 2.000000,
    // which applyDraft turns into frame 88,200.
    const double end = slot->endFrame == 0 ? frames : static_cast<double>(slot->endFrame);
    const double times[4] = {static_cast<double>(slot->startFrame) / rate, end / rate,
                             static_cast<double>(slot->loopStart) / rate, static_cast<double>(slot->loopEnd) / rate};
    for (std::size_t j = 0; j < 4; ++j) {
        timeFields[j].setText(seconds(times[j]), false);
        lastTimeTexts[j] = timeFields[j].getText();
    }
    for (int i = 0; i < knobCount; ++i) {
        auto& knob = knobs[static_cast<std::size_t>(i)];
        // setValue leaves the text alone when the value is unchanged, so the explicit update
        // removes any text a stale draft put on the label.
        knob.updateText();
        // Reads the value back because the slider snaps to its step: a stored 0.0804 becomes 0.08
        // in Attack. Comparing with the stored number would report an edit nobody made.
        lastKnobValues[static_cast<std::size_t>(i)] = knob.getValue();
    }
    pendingKnobTexts.fill(std::nullopt);
}

// Builds the complete new settings first, validates them and then commits them in one edit. A
// field that is refused throws before the song is touched, and the draft stays for correction.
void SoundEditor::applyDraft()
{
    // Picks up the latest edits and any change in the song first, so the stale check below is up
    // to date.
    sync();
    const Track* track = shell.selectedTrack();
    if (draftStale || !shell.canEdit() || track == nullptr || !track->sampler || !baseline)
        return;
    if (shell.stepsSession().identity() != boundSession || track->id != boundTrackId)
        throw std::invalid_argument("The selected project or track changed. Revert to reload the sampler.");
    // Starting from the baseline keeps what the panel does not edit, such as the asset, the choke
    // group and the output.
    SamplerSettings result = *baseline;
    SamplerSource* slot = &result.source;
    if (result.type == 1) {
        const int pad = slotChooser.getSelectedId() - 1;
        if (pad < 0 || pad >= static_cast<int>(result.pads.size()))
            return;
        result.pads[static_cast<std::size_t>(pad)].oneShot = oneShotToggle.getToggleState();
        slot = &result.pads[static_cast<std::size_t>(pad)].source;
    }
    slot->rootNote = static_cast<std::int32_t>(knobs[5].getValue());
    slot->tune = static_cast<float>(knobs[4].getValue());
    slot->gain = static_cast<float>(knobs[6].getValue());
    slot->pan = static_cast<float>(knobs[7].getValue());
    slot->attack = static_cast<float>(knobs[0].getValue());
    slot->decay = static_cast<float>(knobs[1].getValue());
    slot->sustain = static_cast<float>(knobs[2].getValue());
    slot->release = static_cast<float>(knobs[3].getValue());
    slot->reverse = reverseToggle.getToggleState();
    slot->loop = loopToggle.getToggleState();
    // Without an asset there is no rate to convert seconds with, so the stored frame positions
    // stay as they are.
    if (slot->asset != nullptr) {
        const double rate = slot->asset->sampleRate;
        const std::uint64_t frames = audioAssetFrameCount(*slot->asset);
        std::uint64_t* targets[4] = {&slot->startFrame, &slot->endFrame, &slot->loopStart, &slot->loopEnd};
        std::uint64_t read[4];
        for (std::size_t j = 0; j < 4; ++j)
            read[j] = secondsFieldToFrames(timeFields[j].getText(), timeFieldNames[j], rate, frames);
        for (std::size_t j = 0; j < 4; ++j)
            *targets[j] = read[j];
    }
    result.mono = monoToggle.getToggleState();
    result.legato = legatoToggle.getToggleState();
    validateSampler(result);

    // The edit finds the track by id in the song it is given, and does not use the pointer
    // obtained before the edit.
    const std::string trackId = track->id;
    const SamplerSettings expected = *baseline;
    shell.edit([&](Song& song) {
        for (auto& candidate : song.tracks) {
            if (candidate.id != trackId)
                continue;
            if (candidate.locked)
                throw std::invalid_argument("Unlock this track before changing its sampler.");
            // The comparison is repeated inside the edit, next to the write, so the draft cannot
            // replace settings other than those it was based on.
            if (!candidate.sampler || !(*candidate.sampler == expected))
                throw std::invalid_argument("The sampler changed while these edits were pending. Revert to reload it.");
            candidate.sampler = result;
        }
    });
    // Fetches the track again after the edit. The draft is dropped only when the song really holds
    // the new settings; otherwise it stays pending.
    const Track* after = shell.selectedTrack();
    if (after != nullptr && after->sampler && *after->sampler == result) {
        discardDraft();
        sync();
    }
}

void SoundEditor::paint(juce::Graphics& g)
{
    // The component is declared opaque, so the colour is forced to full alpha.
    g.fillAll(juce::Colour(0xff000000u | themePaletteColour(0)));
}

// Works down the content with y as a running position, and hidden sections take no space. Below
// 280 pixels the content stops shrinking with the panel.
void SoundEditor::resized()
{
    viewport.setBounds(getLocalBounds());
    const int W = std::max(280, getWidth() - viewport.getScrollBarThickness());
    const int A = W - 24;
    statusLabel.setBounds(12, 8, A, 25);
    int y = layoutControlRow({{&instrumentButton, 185},
                              {&loadButton, 195},
                              {&auditionButton, 135},
                              {&slotChooser, 215},
                              {&keepToggle, 255}},
                             12, 40, A, 28)
        + 8;
    if (filenameField.isVisible()) {
        filenameField.setBounds(12, y, A, 28);
        y += 38;
    }
    if (knobs[0].isVisible()) {
        // With A at 676 there are four columns of 169 pixels, and each 98-pixel knob is centred in
        // its column by an offset of 35.
        const int C = A >= 800 ? 8 : A >= 400 ? 4 : 2;
        const int K = A / C;
        for (int i = 0; i < knobCount; ++i) {
            const int col = i % C;
            const int row = i / C;
            knobCaptions[static_cast<std::size_t>(i)].setBounds(12 + K * col, y + 124 * row, K - 4, 20);
            knobs[static_cast<std::size_t>(i)].setBounds(12 + K * col + (K - 98) / 2, y + 124 * row + 22, 98, 98);
        }
        // (C + 7) / C rounds 8 / C up to whole rows: one row for 8 columns, two for 4, four for 2.
        // The time fields below use the same rounding for four items.
        y += 124 * ((C + 7) / C) + 8;
        const int D = A >= 800 ? 4 : A >= 380 ? 2 : 1;
        const int G = A / D;
        for (int j = 0; j < 4; ++j) {
            const int col = j % D;
            const int row = j / D;
            timeCaptions[static_cast<std::size_t>(j)].setBounds(12 + G * col, y + 60 * row, G - 6, 22);
            timeFields[static_cast<std::size_t>(j)].setBounds(12 + G * col, y + 60 * row + 25, G - 12, 28);
        }
        y += 60 * ((D + 3) / D) + 8;
        // Places visible controls from left to right and moves y down when one would pass the
        // right edge. With A at 256 the third 85-pixel toggle would end at 279, beyond 268, so it
        // starts a new row. The caller adds the height of the last row.
        const auto flow = [&](std::initializer_list<std::pair<juce::Component*, int>> row, int height, int wrap) {
            int x = 12;
            for (const auto& [component, preferred] : row) {
                if (!component->isVisible())
                    continue;
                const int width = std::min(preferred, A);
                if (x > 12 && x + width > A + 12) {
                    x = 12;
                    y += wrap;
                }
                component->setBounds(x, y, width, height);
                x += width + 6;
            }
        };
        flow({{&monoToggle, 85}, {&legatoToggle, 85}, {&reverseToggle, 85}, {&loopToggle, 75}, {&oneShotToggle, 95}},
             28, 34);
        y += 42;
        flow({{&applyButton, 190}, {&revertButton, 155}}, 30, 36);
        y += 44;
    }
    // The content is at least as tall as the panel, and scrolls once the rows need more.
    content.setSize(W, std::max(y, getHeight()));
}

void SoundEditor::visibilityChanged()
{
    // isShowing() also takes hidden parents into account, so a note does not go on sounding from a
    // panel the user cannot see.
    if (!isShowing())
        stopAudition();
}

} // namespace velmora::desktop
