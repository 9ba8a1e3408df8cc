#pragma once

// "WorkspaceLayout.json": the user's workspace between runs (hover help, appearance
// and contrast, position display, playhead following, panel layout, the quick
// recorder's input and the MIDI input), read once at start-up and written at
// close and after every appearance change. Reading never fails: a damaged or
// foreign file changes nothing, and out-of-range numbers are limited.

#include <array>
#include <optional>
#include <string>

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

namespace velmora::desktop {

struct LayoutSettings {
    struct Panel {
        bool floating = false;
        bool visible = false;
        juce::Rectangle<int> bounds;
        bool operator==(const Panel&) const = default;
    };

    bool hoverHelp = false;
    std::string appearance = "dark";
    bool increaseContrast = false;
    int positionDisplay = 1;
    bool followPlayhead = true;
    bool browserVisible = true;
    bool editorVisible = true;
    int editorMode = 1;
    int browserWidth = 232;
    double timelineFraction = static_cast<double>(0.55f);
    std::string recordingDeviceType;
    std::string recordingDeviceName;
    int recordingChannels = 1;
    bool midiInputExplicit = false;
    std::string midiInputIdentifier;
    std::string midiInputName;
    // Only the panels the file names; a file with fewer elements restores fewer.
    int panelCount = 0;
    std::array<Panel, 9> panels{};

    bool operator==(const LayoutSettings&) const = default;
};

// The settings of a file's text, limited; nothing when the text is not a JSON object.
std::optional<LayoutSettings> parseLayoutSettings(const juce::String& text);

// The file's text: keys in their fixed order, indented, CR LF line ends.
juce::String writeLayoutSettings(const LayoutSettings& settings);

} // namespace velmora::desktop
