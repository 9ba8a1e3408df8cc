/*
 * Builds the parameter cards of the Sound Lab editor and decides which page shows which parameter.
 * A card picks a choice box or a slider from the parameter's ID, and user edits in either go
 * through write() to the host. Values travel the other way through refresh(), which sets a flag so
 * that filling the widget is not taken for an edit. A second flag marks a slider drag, so that the
 * whole drag forms one change gesture and refresh() leaves the slider alone meanwhile.
 */
#include "instruments/sound_lab/sound_lab_live_control.h"

#include "instruments/editor/studio_editor.h"
#include "instruments/sound_lab/sound_lab_patch.h"
#include "theme/theme_state.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace velmora {
namespace {

// Forces the alpha byte to full, so the colour is opaque whatever the theme entry holds in its top
// bits.
juce::Colour palette(std::size_t index)
{
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

bool isAnyOf(std::string_view id, std::initializer_list<std::string_view> ids)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Order matters: the entry at position n stands for the value range.start + n. An empty list makes
// the card a slider.
juce::StringArray choicesFor(const std::string& id)
{
    if (id.ends_with(".type"))
        return {"Kick", "Snare", "Clap", "Hat / Shaker", "Tom", "Rim", "Percussion", "Cymbal / Ride"};
    if (id == "wave1" || id == "wave2")
        return {"Sine", "Saw", "Square", "Triangle"};
    if (id == "mono")
        return {"Polyphonic", "Mono / Legato"};
    if (id.ends_with(".choke"))
        return {"Off", "Group 1", "Group 2", "Group 3", "Group 4", "Group 5", "Group 6", "Group 7", "Group 8"};
    return {};
}

// The pad number of "pad<N>." ids, -1 for other ids.
int padOf(const std::string& id)
{
    if (!id.starts_with("pad"))
        return -1;
    // For "pad12.tone" the dot is at 5, so the two characters from position 3 give 12. A dot at 3
    // means there is no number at all. Numbers above 15 are clamped to 15, as the result indexes
    // the pad names.
    const auto dot = id.find('.');
    if (dot == std::string::npos || dot == 3)
        return -1;
    return std::clamp(std::atoi(id.substr(3, dot - 3).c_str()), 0, 15);
}

} // namespace

bool isSoundLabParameterOnPage(std::string_view id, bool drumMode, int selectedPad, int page)
{
    if (id == "mode")
        return false;
    std::string_view own = id;
    if (drumMode) {
        // The closing dot keeps pad 1 from matching the IDs of pad 12. The prefix is then cut off,
        // so the page lists below can use bare names such as "tone".
        const std::string prefix = "pad" + std::to_string(selectedPad) + ".";
        if (id != "output") {
            if (!id.starts_with(prefix))
                return false;
            own = id.substr(prefix.size());
        }
    } else if (id.starts_with("pad")) {
        return false;
    }
    // Comes after the mode and pad filter, so page 7 shows everything that filter lets through
    // rather than every parameter.
    if (page == 7)
        return true;
    if (drumMode) {
        switch (page) {
        case 1:
            return isAnyOf(own, {"output", "type", "root", "fine", "decay", "tone", "transient", "drive", "gain"});
        case 2:
            return own == "type";
        case 3:
            return isAnyOf(own, {"root", "fine", "pitchDrop", "pitchDecay"});
        case 4:
            return isAnyOf(own, {"tone", "noise", "drive"});
        case 5:
            return isAnyOf(own, {"decay", "transient"});
        case 6:
            return isAnyOf(own, {"output", "gain", "pan", "choke"});
        default:
            return false;
        }
    }
    // A parameter may be on several pages: "cutoff" is on 1 and 4.
    switch (page) {
    case 1:
        return isAnyOf(
            own,
            {"root", "fine", "output", "cutoff", "drive", "attack", "decay", "sustain", "release", "glide", "tone"});
    case 2:
        return isAnyOf(own, {"wave1", "wave2", "blend", "detune", "sub", "noise", "tone"});
    case 3:
        return isAnyOf(own, {"root", "fine", "pitchDrop", "pitchDecay", "mono", "glide"});
    case 4:
        return isAnyOf(own, {"cutoff", "resonance", "filterEnv", "filterDecay", "drive"});
    case 5:
        return isAnyOf(own, {"attack", "decay", "sustain", "release"});
    case 6:
        return isAnyOf(own, {"output", "width", "lfoRate", "lfoDepth"});
    default:
        return false;
    }
}

SoundLabEditor::Control::Control(juce::AudioParameterFloat& edited) : parameter(edited)
{
    const auto id = parameter.getParameterID().toStdString();
    const auto name = parameter.getName(100);
    setName(name);
    setComponentID("parameter." + juce::String(id));
    slider.setName(name);
    choice.setName(name);
    label.setName(name);

    juce::String shown = name;
    // The card drops the pad's name from its label only; the component names set above keep the
    // full text.
    if (const int pad = padOf(id); pad >= 0) {
        const juce::String padPrefix = juce::String(soundLabPadNames()[static_cast<std::size_t>(pad)]) + " ";
        if (shown.startsWith(padPrefix))
            shown = shown.substring(padPrefix.length());
    }
    label.setText(shown, juce::dontSendNotification);
    label.setFont(juce::Font(13.0f, juce::Font::bold));
    label.setColour(juce::Label::textColourId, palette(5));
    label.setMinimumHorizontalScale(1.0f);
    addAndMakeVisible(label);

    const auto& range = parameter.range;
    const auto choices = choicesFor(id);
    isChoice = !choices.isEmpty();
    if (isChoice) {
        // Item IDs start at 1 because a combo box uses 0 for "nothing selected". Hence the offset
        // of 1 here, in the callback and in refresh(): with a range starting at 0, the third item
        // has ID 3 and writes 2.
        choice.addItemList(choices, 1);
        choice.setTooltip("Change the sounding instrument.");
        choice.onChange = [this] {
            if (updating || choice.getSelectedId() < 1)
                return;
            write(parameter.range.start + static_cast<float>(choice.getSelectedId() - 1), true);
        };
        addAndMakeVisible(choice);
    } else {
        slider.setSliderStyle(juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 86, 28);
        slider.setRange(range.start, range.end, range.interval);
        const bool whole =
            range.interval >= 1.0f || id.find("root") != std::string::npos || id == "cutoff" || id == "filterEnv";
        const bool oneDecimal = id.find("fine") != std::string::npos || id.find("drive") != std::string::npos;
        slider.setNumDecimalPlacesToDisplay(whole ? 0 : oneDecimal ? 1 : 3);
        // The value to place at the middle of the track, giving small values more room. For a
        // decay ending at 4 it is 0.5; for one ending at 0.6 it is 0.3.
        double midPoint = 0.0;
        if (id == "cutoff")
            midPoint = 1000.0;
        else if (id == "filterEnv")
            midPoint = 2000.0;
        else if (id == "attack")
            midPoint = 0.05;
        else if (id == "release")
            midPoint = 0.4;
        else if (id.ends_with("decay")) // "decay" and a pad's own; "pitchDecay" stays linear
            midPoint = std::min(0.5, static_cast<double>(range.end) / 2.0);
        // Must follow setRange, since the skew is worked out from the range. Parameters without a
        // midpoint of their own keep 0.0: a range starting at 0 stays linear, while one that spans
        // zero gets zero at its middle.
        if (midPoint > range.start && midPoint < range.end)
            slider.setSkewFactorFromMidPoint(midPoint);
        // The default is stored as 0 to 1, so it is converted to the slider's plain units. The
        // cast reaches the base class's public getter.
        slider.setDoubleClickReturnValue(
            true,
            parameter.convertFrom0to1(static_cast<const juce::AudioProcessorParameter&>(parameter).getDefaultValue()));
        slider.setValue(parameter.get(), juce::dontSendNotification);
        slider.setTooltip("Change the sounding instrument. Type an exact value or double-click to reset.");
        // Opens the gesture that onDragEnd closes. Value changes in between see the dragging flag
        // and write without a gesture of their own, so gestures never nest.
        slider.onDragStart = [this] {
            dragging = true;
            parameter.beginChangeGesture();
        };
        slider.onDragEnd = [this] {
            parameter.endChangeGesture();
            dragging = false;
        };
        slider.onValueChange = [this] {
            if (!updating)
                write(static_cast<float>(slider.getValue()), !dragging);
        };
        addAndMakeVisible(slider);
    }
    // Gives a choice box its first selection, without writing to the parameter.
    refresh();
}

SoundLabEditor::Control::~Control() = default;

// Takes a value in the parameter's own units and converts it, as the host call expects 0 to 1.
// Pass ownGesture as false only while a gesture is already open.
void SoundLabEditor::Control::write(float plainValue, bool ownGesture)
{
    if (ownGesture)
        parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(parameter.convertTo0to1(plainValue));
    if (ownGesture)
        parameter.endChangeGesture();
}

void SoundLabEditor::Control::refresh()
{
    if (dragging || isComponentBeingEdited(slider) || isComponentBeingEdited(choice))
        return;
    // Restores the flag on leaving the scope, so later user edits get through again.
    const juce::ScopedValueSetter<bool> quiet(updating, true);
    if (isChoice)
        choice.setSelectedId(static_cast<int>(std::lround(parameter.get() - parameter.range.start)) + 1,
                             juce::dontSendNotification);
    else
        slider.setValue(parameter.get(), juce::dontSendNotification);
}

void SoundLabEditor::Control::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // The inset leaves a gap between neighbouring cards; the lower limit of 0 stops a component
    // under 4 pixels from giving a negative size.
    const auto card =
        juce::Rectangle<float>(bounds.getX() + 2.0f, bounds.getY() + 2.0f, std::max(bounds.getWidth() - 4.0f, 0.0f),
                               std::max(bounds.getHeight() - 4.0f, 0.0f));
    g.setColour(palette(1));
    g.fillRoundedRectangle(card, 10.0f);
    g.setColour(palette(isHighContrastTheme() ? 4 : 20));
    g.drawRoundedRectangle(card, 10.0f, 1.0f);
}

// Slider and choice box share one row, since only one of them is ever added as a visible child.
void SoundLabEditor::Control::resized()
{
    const int w = getWidth();
    label.setBounds(10, 7, w - 20, 36);
    slider.setBounds(8, 46, w - 16, 30);
    choice.setBounds(10, 46, w - 20, 30);
}

} // namespace velmora
