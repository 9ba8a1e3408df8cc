/*
 * Builds one grid cell that edits a float parameter, as a combo box when its id has a list of
 * named values and as a rotary knob otherwise. User input goes through setFromUser, which writes
 * the parameter inside a host gesture and then calls onChange. refresh carries values the other
 * way. Two flags keep these paths apart: updating marks writes made by refresh, and dragging marks
 * a knob drag whose gesture is already open.
 */
#include "instruments/editor/studio_editor_control.h"

#include "theme/theme_state.h"
#include "instruments/editor/parameter_vocabulary.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora {
namespace {

juce::Colour palette(std::size_t index)
{
    // The OR forces full opacity, whatever the palette entry holds in its top byte.
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

juce::String utf8(const std::string& text)
{
    // A juce::String built straight from a char pointer expects plain ASCII, so accented letters
    // or symbols need this explicit decoding.
    return juce::String::fromUTF8(text.c_str());
}

// The label above the knob: a drum pad's own part of the id, or the name
// without its unit in brackets, with the two oscillator-2 names shortened.
juce::String shortName(const juce::String& name, const juce::String& id)
{
    juce::String result = name;
    if (id.startsWith("pad") && id.containsChar('.')) {
        // An id such as "pad3.decay" gives "Decay"; the pad number is dropped from the label.
        const auto rest = id.fromFirstOccurrenceOf(".", false, false);
        result = rest.substring(0, 1).toUpperCase() + rest.substring(1);
    }
    if (result.contains(" ("))
        result = result.upToFirstOccurrenceOf(" (", false, false);
    if (result == "Oscillator 2 detune")
        return "Detune";
    if (result == "Oscillator 2 octave")
        return "Octave 2";
    return result;
}

// A name's position is the parameter's plain value, so the order must match what the processor
// means by each number: for "division", value 3 reads "1/8". An empty list selects the knob
// instead.
std::vector<const char*> namedValues(const juce::String& id)
{
    if (id == "wave1" || id == "wave2")
        return {"Sine", "Saw", "Pulse", "Triangle"};
    if (id.endsWith(".engine"))
        return {"Kick", "Snare", "Clap", "Hat", "Tom", "Rim", "Percussion", "Cymbal"};
    if (id == "mode")
        return {"Low-pass", "High-pass", "Band-pass"};
    if (id == "division")
        return {"1 bar", "1/2", "1/4", "1/8", "1/16", "1/8 triplet", "1/8 dotted"};
    if (id == "mono")
        return {"Polyphonic", "Monophonic"};
    if (id == "sync")
        return {"Milliseconds", "Tempo sync"};
    if (id.endsWith(".choke"))
        return {"Off", "Group 1", "Group 2", "Group 3", "Group 4", "Group 5", "Group 6", "Group 7", "Group 8"};
    return {};
}

} // namespace

void paintCard(juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour(palette(1));
    g.fillRoundedRectangle(area, 10.0f);
    g.setColour(palette(isHighContrastTheme() ? 4 : 20));
    g.drawRoundedRectangle(area, 10.0f, 1.0f);
}

// The parameter is held by reference and must outlive the control. Callbacks are wired before the
// closing refresh, which relies on the range or the item list being in place.
StudioEditor::Control::Control(juce::AudioParameterFloat& edited, const std::string& kind,
                               std::function<void()> changed)
    : parameter(edited), onChange(std::move(changed))
{
    const auto name = parameter.getName(100);
    const auto id = parameter.getParameterID();
    const auto& range = parameter.range;
    textInfo = {name.toStdString(), id.toStdString(), range.start, range.end, range.interval};

    setName(name);
    setComponentID("parameter." + id);
    knob.setName(name);
    choice.setName(name);
    nameLabel.setName(name);

    nameLabel.setText(shortName(name, id), juce::dontSendNotification);
    nameLabel.setFont(juce::Font(13.0f, juce::Font::bold));
    nameLabel.setJustificationType(juce::Justification::centred);
    nameLabel.setMinimumHorizontalScale(1.0f);
    nameLabel.setColour(juce::Label::textColourId, palette(5));
    hintLabel.setFont(juce::Font(11.0f));
    hintLabel.setJustificationType(juce::Justification::centred);
    hintLabel.setColour(juce::Label::textColourId, palette(6));
    groupLabel.setFont(juce::Font(9.0f, juce::Font::bold));
    groupLabel.setJustificationType(juce::Justification::centred);
    groupLabel.setColour(juce::Label::textColourId, palette(6));

    const auto help = utf8(parameterHelpText(kind, textInfo.id));
    nameLabel.setTooltip(help);
    groupLabel.setTooltip(help);
    groupLabel.setText(utf8(parameterSectionName(kind, textInfo.id)), juce::dontSendNotification);
    setDescription(help);
    knob.setDescription(help);
    choice.setDescription(help);

    addAndMakeVisible(groupLabel);
    addAndMakeVisible(nameLabel);
    addAndMakeVisible(hintLabel);

    const auto items = namedValues(id);
    if (!items.empty()) {
        // Ids start at 1 because a combo box uses 0 for "nothing selected"; the id is therefore
        // the plain value plus one.
        int itemId = 1;
        for (const auto* item : items)
            choice.addItem(item, itemId++);
        choice.setTooltip(help);
        choice.onChange = [this] {
            if (!updating && choice.getSelectedId() > 0)
                setFromUser(static_cast<float>(choice.getSelectedId() - 1));
        };
        addAndMakeVisible(choice);
    } else {
        knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 110, 28);
        knob.setRange(range.start, range.end, range.interval);
        // getDefaultValue returns a normalised value, while the knob works in plain units, hence
        // the conversion. The cast reaches the base class's public method, which
        // AudioParameterFloat overrides as private.
        knob.setDoubleClickReturnValue(
            true,
            range.convertFrom0to1(static_cast<const juce::AudioProcessorParameter&>(parameter).getDefaultValue()));
        // Wide positive ranges put their geometric mean at mid-travel: 20 to 20000 has a ratio of
        // 1000 and centres near 632. A range starting at zero or below has no such mean and stays
        // linear. This must follow setRange, since the skew is worked out from the knob's limits.
        if (range.start > 0.0f && range.end / range.start > 50.0f)
            knob.setSkewFactorFromMidPoint(std::sqrt(static_cast<double>(range.start) * range.end));
        knob.textFromValueFunction = [this](double value) { return valueText(value); };
        knob.valueFromTextFunction = [this](const juce::String& text) { return valueFromText(text); };
        knob.setTooltip(help + " Drag to adjust; double-click resets; type an exact value.");
        knob.onDragStart = [this] {
            dragging = true;
            parameter.beginChangeGesture();
        };
        knob.onDragEnd = [this] {
            parameter.endChangeGesture();
            dragging = false;
        };
        knob.onValueChange = [this] {
            if (!updating)
                setFromUser(static_cast<float>(knob.getValue()));
        };
        addAndMakeVisible(knob);
    }
    refresh();
}

StudioEditor::Control::~Control() = default;

void StudioEditor::Control::refresh()
{
    // Without this exit a periodic refresh would pull the knob from under the mouse or replace
    // half-typed text.
    if (dragging || isComponentBeingEdited(knob) || isComponentBeingEdited(choice))
        return;
    const juce::ScopedValueSetter<bool> writing(updating, true);
    const float value = parameter.get();
    knob.setValue(value, juce::dontSendNotification);
    // Rounding absorbs float error from normalisation, so 1.9999 still selects id 3.
    if (isChoice())
        choice.setSelectedId(static_cast<int>(std::lround(value)) + 1, juce::dontSendNotification);
}

// Takes a plain value, clamps it to the range and compares it in normalised form, the form
// setValueNotifyingHost expects. An unchanged value opens no gesture and does not call onChange. A
// typed value or combo choice gets its own begin and end pair.
void StudioEditor::Control::setFromUser(float value)
{
    const auto& range = parameter.range;
    const float wanted = range.convertTo0to1(std::clamp(value, range.start, range.end));
    const float current = range.convertTo0to1(std::clamp(parameter.get(), range.start, range.end));
    if (wanted == current)
        return;
    // During a drag the drag's own gesture covers every step.
    if (!dragging)
        parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(wanted);
    if (!dragging)
        parameter.endChangeGesture();
    // Runs after the write, so the callback already reads the new value.
    if (onChange)
        onChange();
}

// An empty reason means the parameter is active. An unchanged reason returns early, so repeated
// calls cost no relayout.
void StudioEditor::Control::setInactiveReason(const juce::String& reason)
{
    if (reason == reasonText)
        return;
    reasonText = reason;
    knob.setEnabled(reason.isEmpty());
    choice.setEnabled(reason.isEmpty());
    nameLabel.setColour(juce::Label::textColourId, palette(reason.isEmpty() ? 5 : 19));
    hintLabel.setText(reason, juce::dontSendNotification);
    // The knob's top edge depends on reasonText, so the layout must be redone after it changes.
    resized();
}

juce::String StudioEditor::Control::valueText(double value) const
{
    return utf8(parameterValueText(textInfo, value));
}

double StudioEditor::Control::valueFromText(const juce::String& text) const
{
    return parameterValueFromText(textInfo, text.toStdString());
}

void StudioEditor::Control::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const juce::Rectangle<float> card(bounds.getX() + 3.0f, bounds.getY() + 3.0f,
                                      std::max(bounds.getWidth() - 6.0f, 0.0f),
                                      std::max(bounds.getHeight() - 6.0f, 0.0f));
    paintCard(g, card);
    // Passing true counts focus in child components, so the ring also shows while the knob's text
    // box is being typed in.
    if (hasKeyboardFocus(true)) {
        g.setColour(palette(11));
        g.drawRoundedRectangle(card.reduced(0.5f), 10.0f, 1.5f);
    }
}

void StudioEditor::Control::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    groupLabel.setBounds(8, 8, w - 16, 14);
    nameLabel.setBounds(8, 23, w - 16, 26);
    hintLabel.setBounds(8, 48, w - 16, 24);
    if (isChoice()) {
        choice.setBounds(12, 79, w - 24, 30);
    } else {
        // The hint occupies y 48 to 72, so a reason pushes the knob down from 47 to 70 and
        // shortens it by 23 pixels. The combo box sits at 79, clear of the hint in both cases.
        const int y = reasonText.isEmpty() ? 47 : 70;
        knob.setBounds(10, y, w - 20, h - y - 10);
    }
}

} // namespace velmora
