/*
 * Turns the workspace's state into JSON text and back, through a plain settings struct that sits
 * between the two. On the way in, text is parsed and limited first and only then applied to live
 * objects, so a text that does not parse changes nothing. On the way out, live state is captured,
 * formatted and written as a whole file. Panels are matched by their position in the array, so
 * that order must stay the same between runs. Restoring and saving both do nothing in an isolated
 * workspace.
 */
#include "desktop/workspace/layout/layout_file.h"

#include <cmath>

#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "platform/files/user_folder.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

// A value that is not a string is converted to its text, so a number in a name field does not
// fail.
std::string utf8(const juce::var& value)
{
    return value.toString().toStdString();
}

} // namespace

std::optional<LayoutSettings> parseLayoutSettings(const juce::String& text)
{
    const juce::var parsed = juce::JSON::parse(text);
    auto* object = parsed.getDynamicObject();
    // Text that is not valid JSON parses to a void value, which has no object and ends here.
    if (object == nullptr || parsed.isArray())
        return std::nullopt;
    // The fallback serves only for a missing key. A key present with null is converted instead: a
    // null browserWidth becomes 0 and is then raised to 200, not to the default 232.
    const auto get = [&](const char* key, const juce::var& fallback) {
        return object->hasProperty(key) ? object->getProperty(key) : fallback;
    };
    LayoutSettings s;
    s.hoverHelp = static_cast<bool>(get("hoverHelp", false));
    // Going through the mode and back means the struct holds a name that themeModeName gives,
    // whatever the file said.
    s.appearance = themeModeName(parseThemeMode(utf8(get("appearance", "dark"))));
    s.increaseContrast = static_cast<bool>(get("increaseContrast", false));
    s.positionDisplay = std::clamp(static_cast<int>(get("positionDisplay", 1)), 1, 6);
    s.followPlayhead = static_cast<bool>(get("followPlayhead", true));
    s.midiInputExplicit = static_cast<bool>(get("midiInputExplicit", false));
    s.midiInputName = utf8(get("midiInputName", ""));
    s.midiInputIdentifier = utf8(get("midiInputIdentifier", ""));
    s.recordingDeviceType = utf8(get("recordingDeviceType", ""));
    s.recordingDeviceName = utf8(get("recordingDeviceName", ""));
    s.recordingChannels = static_cast<int>(get("recordingChannels", 1));
    s.browserVisible = static_cast<bool>(get("browserVisible", true));
    s.editorVisible = static_cast<bool>(get("editorVisible", true));
    s.editorMode = std::clamp(static_cast<int>(get("editorMode", 1)), 1, 8);
    s.browserWidth = std::clamp(static_cast<int>(get("browserWidth", 232)), 200, 380);
    // The float 0.55 is widened just as in the struct's default, so a file without this key
    // compares equal to default settings.
    const double fraction = static_cast<double>(get("timelineFraction", static_cast<double>(0.55f)));
    // A NaN would pass through std::clamp unchanged because its comparisons are false, so
    // non-finite values are replaced before limiting.
    s.timelineFraction = std::isfinite(fraction) ? std::clamp(fraction, 0.15, 0.85) : static_cast<double>(0.55f);
    if (const auto* panels = get("panels", juce::var()).getArray()) {
        // Elements past the ninth are ignored. Without a panels array the count stays 0 and
        // applying touches no panel.
        s.panelCount = std::min(panels->size(), static_cast<int>(s.panels.size()));
        for (int i = 0; i < s.panelCount; ++i) {
            const juce::var& element = panels->getReference(i);
            auto& panel = s.panels[static_cast<std::size_t>(i)];
            // An element that is not an object yields these fallbacks but still takes its place,
            // so later panels keep their index.
            panel.floating = static_cast<bool>(element.getProperty("floating", false));
            panel.visible = static_cast<bool>(element.getProperty("visible", false));
            panel.bounds = juce::Rectangle<int>::fromString(element.getProperty("bounds", "").toString());
        }
    }
    return s;
}

juce::String writeLayoutSettings(const LayoutSettings& s)
{
    auto* object = new juce::DynamicObject();
    // The var takes a counted reference to the new object, which is why nothing here deletes it.
    // The setProperty calls below set the order of the keys in the file.
    juce::var root(object);
    // The std::string holds UTF-8, so it is decoded as such; non-ASCII device names would
    // otherwise be damaged.
    const auto text = [](const std::string& value) { return juce::var(juce::String::fromUTF8(value.c_str())); };
    object->setProperty("hoverHelp", s.hoverHelp);
    object->setProperty("appearance", text(s.appearance));
    object->setProperty("increaseContrast", s.increaseContrast);
    object->setProperty("positionDisplay", s.positionDisplay);
    object->setProperty("followPlayhead", s.followPlayhead);
    object->setProperty("browserVisible", s.browserVisible);
    object->setProperty("editorVisible", s.editorVisible);
    object->setProperty("editorMode", s.editorMode);
    object->setProperty("browserWidth", s.browserWidth);
    object->setProperty("timelineFraction", s.timelineFraction);
    object->setProperty("recordingDeviceType", text(s.recordingDeviceType));
    object->setProperty("recordingDeviceName", text(s.recordingDeviceName));
    object->setProperty("recordingChannels", s.recordingChannels);
    object->setProperty("midiInputExplicit", s.midiInputExplicit);
    object->setProperty("midiInputIdentifier", text(s.midiInputIdentifier));
    object->setProperty("midiInputName", text(s.midiInputName));
    juce::Array<juce::var> panels;
    for (int i = 0; i < s.panelCount; ++i) {
        const auto& panel = s.panels[static_cast<std::size_t>(i)];
        auto* element = new juce::DynamicObject();
        element->setProperty("floating", panel.floating);
        element->setProperty("visible", panel.visible);
        const auto& b = panel.bounds;
        // Written as x, y, width, height with spaces, such as "100 80 860 500", the form
        // Rectangle::fromString reads back.
        element->setProperty("bounds",
                             juce::String(b.getX()) + " " + juce::String(b.getY()) + " " + juce::String(b.getWidth())
                                 + " " + juce::String(b.getHeight()));
        panels.add(juce::var(element));
    }
    // The var copies the array, so this has to follow the loop that fills it.
    object->setProperty("panels", panels);
    // Fifteen decimals are ample for the timeline fraction to come back as the same float.
    const juce::String json = juce::JSON::toString(root, false, 15);
    // Existing CR LF pairs are reduced to LF first; otherwise they would become CR CR LF.
    return json.replace("\r\n", "\n").replace("\n", "\r\n");
}

// ---- the workspace's file ----------------------------------------------------------

juce::File Workspace::workspaceLayoutFile() const
{
    // A default File has no path, so this tests whether an override was set.
    if (layoutFileOverride != juce::File())
        return layoutFileOverride;
    return userVelmoraFile("WorkspaceLayout.json");
}

LayoutSettings Workspace::captureLayoutSettings() const
{
    LayoutSettings s;
    s.hoverHelp = hoverHelp;
    s.appearance = themeModeName(themeMode());
    s.increaseContrast = increaseContrast;
    // The chooser reports 0 when nothing is selected, which is raised to 1. Before the controls
    // exist, the stored member is used.
    s.positionDisplay =
        controls != nullptr ? std::max(controls->positionDisplayChooser.getSelectedId(), 1) : positionDisplay;
    s.followPlayhead = followPlayhead;
    s.browserVisible = browserVisible;
    s.editorVisible = editorVisible;
    s.editorMode = editorMode;
    s.browserWidth = browserWidth;
    s.timelineFraction = static_cast<double>(timelineFraction);
    const auto input = recorder.input();
    s.recordingDeviceType = input.deviceType;
    s.recordingDeviceName = input.deviceName;
    s.recordingChannels = input.channels;
    s.midiInputExplicit = midiInputExplicit;
    s.midiInputIdentifier = liveEngine.midiInputIdentifier();
    s.midiInputName = midiInputName.toStdString();
    s.panelCount = panelCount;
    for (int i = 0; i < panelCount; ++i) {
        const auto* panel = panels[static_cast<std::size_t>(i)].get();
        if (panel == nullptr)
            continue;
        auto& out = s.panels[static_cast<std::size_t>(i)];
        out.floating = panel->isFloating();
        // Windows the start page has hidden count as visible, so closing the program on that page
        // does not lose them for the next run.
        out.visible = isPanelVisible(i) || hiddenByStartPage[static_cast<std::size_t>(i)];
        // The cast is there only because window() is not const; the window is just read.
        out.bounds =
            panel->isFloating() ? const_cast<DockPanel*>(panel)->window()->getBounds() : panel->getFloatingBounds();
    }
    return s;
}

// Sets plain state first, then floats panels, and lays out once at the end. Panel entries are
// indexed up to panelCount, which must not exceed the array's size; parseLayoutSettings ensures
// that.
void Workspace::applyLayoutSettings(const LayoutSettings& s)
{
    hoverHelp = s.hoverHelp;
    setThemeMode(parseThemeMode(s.appearance));
    increaseContrast = s.increaseContrast;
    positionDisplay = s.positionDisplay;
    if (controls != nullptr)
        controls->positionDisplayChooser.setSelectedId(s.positionDisplay, juce::dontSendNotification);
    followPlayhead = s.followPlayhead;
    midiInputExplicit = s.midiInputExplicit;
    midiInputName = juce::String(s.midiInputName);
    // An empty identifier is passed on only if the choice was explicit; otherwise the engine's
    // preference is left alone.
    if (!s.midiInputIdentifier.empty() || s.midiInputExplicit)
        liveEngine.setPreferredMidiInput(s.midiInputIdentifier);
    // A saved device may be refused with an exception. A default input is tried next, and a second
    // failure is swallowed so that the rest of the layout is still restored.
    try {
        recorder.setInput({s.recordingDeviceType, s.recordingDeviceName, s.recordingChannels});
    } catch (const std::exception&) {
        try {
            recorder.setInput({});
        } catch (const std::exception&) {}
    }
    browserVisible = s.browserVisible;
    editorVisible = s.editorVisible;
    editorMode = s.editorMode;
    browserWidth = s.browserWidth;
    timelineFraction = static_cast<float>(s.timelineFraction);
    for (int i = 0; i < s.panelCount; ++i) {
        const auto& saved = s.panels[static_cast<std::size_t>(i)];
        auto* panel = panels[static_cast<std::size_t>(i)].get();
        // Docked entries are skipped, so a panel that already floats is not docked by this.
        if (!saved.floating || panel == nullptr)
            continue;
        // A width or height of zero or less is replaced by an empty rectangle, which makes
        // setFloating choose the bounds itself.
        const auto bounds =
            saved.bounds.getWidth() > 0 && saved.bounds.getHeight() > 0 ? saved.bounds : juce::Rectangle<int>();
        panel->setFloating(true, bounds);
        // Comes after setFloating, because visibility applies to the window only once the panel
        // floats.
        panel->setPanelVisible(saved.visible);
    }
    resized();
}

void Workspace::restoreWorkspaceLayout()
{
    if (isolated)
        return;
    const juce::File file = workspaceLayoutFile();
    if (!file.existsAsFile())
        return;
    if (const auto settings = parseLayoutSettings(file.loadFileAsString()))
        applyLayoutSettings(*settings);
}

void Workspace::saveWorkspaceLayout()
{
    if (isolated || !settingsWritable || !settingsPlaceProblem(workspaceLayoutName).empty())
        return;
    const juce::File file = workspaceLayoutFile();
    // Succeeds too when the folder already exists.
    if (!file.getParentDirectory().createDirectory())
        return;
    // Written as UTF-8 without a byte order mark; the null argument keeps the line ends as
    // writeLayoutSettings made them.
    file.replaceWithText(writeLayoutSettings(captureLayoutSettings()), false, false, nullptr);
}

} // namespace velmora::desktop
