// The transport's LCD and the hover-help strip: their set-up and the refresh the
// timer runs twenty times a second. Every text changes only when it differs, so an
// idle tick repaints nothing.

#include <cmath>

#include "desktop/shell/texts/transport_position.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/home/start_page.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "model/timing/meter_map.h"
#include "patterns/scales.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

// Whether the text changed.
bool setTextIfChanged(juce::Label& label, const juce::String& text)
{
    if (label.getText() == text)
        return false;
    // Sent without notification, so a refresh from the timer does not reach the label's listeners
    // as if the user had edited the text.
    label.setText(text, juce::dontSendNotification);
    return true;
}

// A null component is accepted, so the transport controls, which are held as pointers, can be
// passed without a test at each call.
void enable(juce::Component* component, bool on)
{
    if (component != nullptr && component->isEnabled() != on)
        component->setEnabled(on);
}

// Passing true counts a focused child as well. The text editor a slider or combo box opens for
// typing is such a child, so this also holds while the user types a value.
bool hasFocusWithin(juce::Component& component)
{
    return component.hasKeyboardFocus(true);
}

} // namespace

// Wires the readouts once; their bounds come later from placeReadouts and their texts from
// updateTransportReadouts. The click handlers build their menu at the moment of the click, so a
// menu reflects the state at that time.
void Workspace::initialiseReadouts()
{
    positionReadout.setTooltip(
        "Playhead position. Click to show bars and beats, clock, seconds, samples, timecode or time remaining.");
    positionReadout.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // The LCD's own colours: bright text and a muted caption on the panel's dark face.
    setThemeColour(positionReadout, juce::Label::textColourId, 23);
    setThemeColour(positionCaption, juce::Label::textColourId, 24);
    positionReadout.setJustificationType(juce::Justification::centred);
    positionCaption.setJustificationType(juce::Justification::centred);

    tempoReadout.setName("tempo");
    tempoReadout.setRange(4.0, 1000.0, 0.01);
    tempoReadout.setValue(120.0, juce::dontSendNotification);
    tempoReadout.setTooltip("Tempo in BPM. Drag up or down to change it (Shift for tenths), click to type, "
                            "right-click for tap, presets, double and half.");
    // Edits run inside runGuarded because applyTempo is called from a component callback, with no
    // caller here to catch what it throws.
    tempoReadout.onTempoCommitted = [this](double bpm) { runGuarded([this, bpm] { applyTempo(bpm); }); };
    // Value changes made while the drag flag is set are passed over, so the steps of a drag do not
    // each become a tempo edit. A change outside a drag, such as a typed value, is applied at
    // once. The refresh sets the slider without notification and so does not come back through
    // here as an edit.
    tempoReadout.onValueChange = [this] {
        if (!tempoReadout.dragging)
            runGuarded([this] { applyTempo(tempoReadout.getValue()); });
    };
    tempoReadout.onPopupMenu = [this] { showMenuFor(createTempoMenu(), &tempoReadout); };
    timeSignatureField.onClick = [this](juce::Component& field) { showMenuFor(createTimeSignatureMenu(), &field); };
    keyField.onClick = [this](juce::Component& field) { showMenuFor(createKeyMenu(), &field); };

    hoverHelpReadout = std::make_unique<HoverHelpReadout>();
    hoverHelpReadout->onUserGuide = [this] { performMainMenuCommand(7001); };
    // Added hidden, unlike the readouts below; placeReadouts decides on its visibility once the
    // layout has given it a slot.
    addChildComponent(*hoverHelpReadout);
    for (juce::Component* child : std::initializer_list<juce::Component*>{
             &positionReadout, &positionCaption, &tempoReadout, &timeSignatureField, &keyField})
        addAndMakeVisible(child);

    keyboardState.addListener(this);
}

// Gathers the inputs of the readouts, returns if they equal those last shown, and otherwise works
// out the playhead tick and from it the position text, the tempo, the meter and key fields and the
// enabled states. Calling it often is cheap while nothing moves.
void Workspace::updateTransportReadouts()
{
    const Song& song = documentSession.document();
    const MidiPattern* edited = currentPattern();
    // The pattern is the source only while pattern playback is on. The edited pattern is kept
    // apart, because its existence alone decides whether the pattern source can be chosen.
    const MidiPattern* pattern = patternPlayback ? edited : nullptr;
    const bool patternSource = pattern != nullptr;
    // The display choice counts from 1 and the format from 0: choice 3 gives format 2. Values
    // outside the range end at the nearest format, so 0 gives 0 and 9 gives 5.
    const int format = std::clamp(positionDisplay - 1, 0, 5);

    // Holds what the texts and enabled states below depend on, with the session's identity and
    // revision standing for the document. A readout that comes to depend on something else needs
    // it added here, or the early return would leave a stale display.
    ReadoutInputs inputs;
    inputs.identity = documentSession.identity();
    inputs.revision = documentSession.revision();
    inputs.countingIn = engine.isCountingIn();
    inputs.countInRemaining = inputs.countingIn ? engine.countInSecondsRemaining() : 0.0;
    inputs.seconds = engine.positionSeconds();
    inputs.sampleRate = engine.sampleRate();
    inputs.patternPlayback = patternPlayback;
    inputs.pattern = pattern;
    inputs.patternTempo = patternTempo;
    inputs.format = format;
    inputs.positionBounds = positionReadout.getBounds();
    // Busy means the user is dragging, pressing or typing a tempo, or a MIDI tempo is pending; the
    // refresh then leaves the slider's value alone. As the flag is itself a compared input, its
    // end gets past the early return and the slider catches up.
    inputs.tempoBusy = tempoReadout.dragging || tempoReadout.isMouseButtonDown(true) || hasFocusWithin(tempoReadout)
        || (joins.midiTempoPending && joins.midiTempoPending());
    inputs.tempoChooser = transportControls.tempoValue;
    inputs.chooserFocused = transportControls.tempoValue != nullptr && hasFocusWithin(*transportControls.tempoValue);
    inputs.editable = canEdit();
    // Seeking and switching between song and pattern are blocked while the workspace closes, a job
    // runs or a recording is running or still finishing.
    inputs.transportFree = !closing && !jobs.isBusy() && trackRecording == nullptr && !liveEngine.isRecording()
        && !finishPending && !recorder.isRecording();
    inputs.hasPattern = edited != nullptr;
    if (shownReadoutInputs == inputs)
        return;
    // Stored before the refresh, so the next tick compares with the values this pass is about to
    // show.
    shownReadoutInputs = inputs;

    std::int64_t tick = 0;
    bool positionChanged = false;
    // During the count-in the remaining time replaces the position. The tick is still worked out,
    // because the song's tempo further down is read at it.
    if (inputs.countingIn) {
        positionChanged = setTextIfChanged(positionReadout, countInReadoutText(inputs.countInRemaining));
        setTextIfChanged(positionCaption, "COUNT-IN");
        tick = patternSource ? 0 : song.tickAtSeconds(engine.positionSeconds());
    } else {
        const double seconds = inputs.seconds;
        PositionReadoutInput input;
        input.seconds = seconds;
        input.sampleRate = inputs.sampleRate;
        if (patternSource) {
            // A pattern has one tempo, so ticks follow directly from seconds at 960 ticks per
            // beat: 2 seconds at 120 BPM give 2 * 960 * 120 / 60 = 3840 ticks. A song goes through
            // its tempo map instead.
            tick = static_cast<std::int64_t>(seconds * 960.0 * patternTempo / 60.0);
            // The same conversion backwards: 3840 ticks at 120 BPM are 3840 / 960 * 60 / 120 = 2
            // seconds.
            input.lengthSeconds = static_cast<double>(pattern->lengthTicks) / 960.0 * 60.0 / patternTempo;
        } else {
            tick = song.tickAtSeconds(seconds);
            input.lengthSeconds = song.secondsAtTick(song.lengthTicks());
        }
        input.tick = tick;
        // Bars and beats are counted with the meters of whatever is playing; a pattern carries its
        // own, independent of the song's.
        const juce::String text = patternSource ? formatTransportPosition(MeterMap(pattern->meters), format, input)
                                                : formatTransportPosition(song.meterMap(), format, input);
        positionChanged = setTextIfChanged(positionReadout, text);
        setTextIfChanged(positionCaption, positionFormatCaption(format));
    }
    // The font follows the text and the label's size alone.
    if (positionChanged || positionReadout.getBounds() != positionFittedBounds) {
        // The starting size is the label's height kept between 10 and 26, so a label 40 pixels
        // high starts at 26. The bounds are remembered afterwards, so the fit is repeated only
        // after a new text or new bounds.
        fitLabelFont(positionReadout, juce::jlimit(10.0f, 26.0f, static_cast<float>(positionReadout.getHeight())),
                     10.0f);
        positionFittedBounds = positionReadout.getBounds();
    }

    const double tempo = patternSource ? patternTempo : song.tempoAtTick(std::max<std::int64_t>(tick, 0));
    if (!inputs.tempoBusy && tempoReadout.getValue() != tempo)
        tempoReadout.setValue(tempo, juce::dontSendNotification);
    // The chooser may be absent, and while it has the focus its text is left alone so that a
    // half-typed tempo is not overwritten.
    if (auto* chooser = transportControls.tempoValue; chooser != nullptr && !inputs.chooserFocused) {
        const juce::String text(tempo, 2);
        if (chooser->getText() != text)
            chooser->setText(text, juce::dontSendNotification);
    }

    updateSongInfoReadout();

    enable(transportControls.countIn, inputs.editable);
    for (auto* button : transportControls.seekButtons)
        enable(button, inputs.transportFree);
    enable(transportControls.songSource, inputs.transportFree);
    enable(transportControls.patternSource, inputs.transportFree && inputs.hasPattern);
}

// Shows the meter at the playhead and the song's key. It works out the tick itself rather than
// taking it from the caller, with the same conversion for patterns and songs, and keeps it at 0 or
// above before the meter lookup.
void Workspace::updateSongInfoReadout()
{
    const Song& song = documentSession.document();
    const MidiPattern* pattern = patternPlayback ? currentPattern() : nullptr;
    std::int64_t tick = 0;
    if (pattern != nullptr)
        tick = static_cast<std::int64_t>(engine.positionSeconds() * 960.0 * patternTempo / 60.0);
    else
        tick = song.tickAtSeconds(engine.positionSeconds());
    tick = std::max<std::int64_t>(tick, 0);

    const MeterPoint meter =
        pattern != nullptr ? MeterMap(pattern->meters).pointAt(tick) : song.meterMap().pointAt(tick);
    const juce::String meterText = juce::String(meter.numerator) + "/" + juce::String(meter.denominator);
    if (timeSignatureField.value != meterText) {
        timeSignatureField.value = meterText;
        timeSignatureField.repaint();
        timeSignatureField.setTooltip("Time signature " + meterText + " at the playhead. Click to change it.");
    }

    const int root = song.settings.keyPitchClass;
    int scale = -1;
    try {
        scale = effectiveScale(song.settings);
    } catch (const std::exception&) {
        scale = -1; // a stored scale outside the table shows no abbreviation
    }
    const juce::String keyText = songKeyText(root, scale);
    if (keyField.value != keyText) {
        keyField.value = keyText;
        keyField.repaint();
        juce::String name = keyRootName(root);
        try {
            // The double remainder brings any root into 0 to 11, negative ones too: -1 gives -1 +
            // 12 = 11, and 14 gives 2. If the scale has no name, the exception is dropped and the
            // tooltip keeps the root name set above.
            name = juce::String(scaleName(((root % 12) + 12) % 12, scale));
        } catch (const std::exception&) {}
        keyField.setTooltip("Song key " + name
                            + ". Click to change it; the piano roll's scale guide and Snap to Scale follow it.");
    }
    const bool editable = canEdit();
    // The meter field is disabled while a pattern is the source; the key belongs to the song
    // settings and stays editable.
    enable(&timeSignatureField, editable && pattern == nullptr);
    enable(&keyField, editable);
}

// Moves the readouts to the slots of the current layout. It does nothing before the controls
// exist, and it relies on initialiseReadouts having created the hover-help strip, which it uses
// without a null test.
void Workspace::placeReadouts()
{
    if (controls == nullptr)
        return;
    auto& c = *controls;
    // The toolbar's LCD labels hold the place and the click; the readouts show the text.
    positionReadout.setBounds(layoutSlots.position);
    positionCaption.setBounds(c.positionCaptionLabel.getBounds());
    positionCaption.setFont(c.positionCaptionLabel.getFont());
    c.lcdPositionLabel.setVisible(false);
    c.positionCaptionLabel.setVisible(false);
    // The toolbar labels are hidden above and get no more clicks, so their click listener is
    // attached to the readouts that take their place.
    positionReadout.addMouseListener(&c.transportClickListener, false);
    positionCaption.addMouseListener(&c.transportClickListener, false);
    tempoReadout.setBounds(layoutSlots.tempo);
    tempoReadout.applyReadoutStyle();
    timeSignatureField.setBounds(layoutSlots.timeSignature);
    keyField.setBounds(layoutSlots.key);
    keyField.setVisible(layoutSlots.keyVisible);
    // The LCD row is too low for a caption over a value once the key shares the block;
    // the time signature keeps its caption only when it has the block to itself.
    const auto setCaption = [](TransportReadoutField& field, const juce::String& caption) {
        if (field.caption != caption) {
            field.caption = caption;
            field.repaint();
        }
    };
    setCaption(timeSignatureField, layoutSlots.timeSignatureCaption ? "TIME SIG" : "");
    setCaption(keyField, {});
    hoverHelpReadout->setBounds(layoutSlots.hoverHelp);
    // Shown only if hover help is switched on and the layout left room for it; an empty slot hides
    // it.
    hoverHelpReadout->setVisible(hoverHelp && !layoutSlots.hoverHelp.isEmpty());
    // Raised without taking the keyboard focus, so a new layout does not interrupt typing. The
    // start page has to be raised after this loop, or the readouts would show through on top of
    // it.
    for (juce::Component* readout : std::initializer_list<juce::Component*>{
             &positionReadout, &positionCaption, &tempoReadout, &timeSignatureField, &keyField, hoverHelpReadout.get()})
        readout->toFront(false);
    // The start page covers the transport row, readouts included.
    if (startPage != nullptr && startPage->isVisible())
        startPage->toFront(false);
    // The position's bounds are among the compared inputs, so moving it gets past the early return
    // and its font is fitted now rather than at the next timer tick.
    updateTransportReadouts();
}

} // namespace velmora::desktop
