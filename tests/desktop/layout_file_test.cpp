/*
 * Checks how layout settings pass between JSON text, the LayoutSettings struct and a live
 * workspace. The first two tests stay with text and struct: parseLayoutSettings must limit or
 * replace odd values and refuse text that is not an object, and what writeLayoutSettings produces
 * must parse back to an equal struct. The next two hand parsed settings to applyLayoutSettings and
 * look at the panels that float afterwards, and captureLayoutSettings reads such a state back. The
 * last test checks that a workspace from the test fixture leaves the layout file unwritten.
 */
#include <gtest/gtest.h>

#include "desktop/workspace/layout/layout_file.h"
#include "desktop/workspace/workspace.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::desktop {
namespace {

// The value goes in as raw JSON, so a text value must bring its own quotes: editorMode with 12
// gives {"editorMode": 12}.
juce::String layoutWithKey(const juce::String& key, const juce::String& value)
{
    return "{\"" + key + "\": " + value + "}";
}

TEST(LayoutFile, OutOfRangeValuesAreLimitedAndStrangeValuesGiveDefaults)
{
    struct Case {
        const char* key;
        const char* value;
        // Readers widen their field to double, so whole numbers and the fraction share one table
        // and one comparison.
        std::function<double(const LayoutSettings&)> read;
        double expected;
    };
    const auto editorMode = [](const LayoutSettings& s) { return double(s.editorMode); };
    const auto browserWidth = [](const LayoutSettings& s) { return double(s.browserWidth); };
    const auto fraction = [](const LayoutSettings& s) { return s.timelineFraction; };
    const auto position = [](const LayoutSettings& s) { return double(s.positionDisplay); };
    // The limits pinned here are 1 to 8 for the editor mode, 200 to 380 for the browser width,
    // 0.15 to 0.85 for the timeline fraction and 1 to 6 for the position display.
    const Case cases[] = {
        {"editorMode", "12", editorMode, 8},         {"editorMode", "0", editorMode, 1},
        {"editorMode", "5", editorMode, 5},          {"browserWidth", "50", browserWidth, 200},
        {"browserWidth", "1000", browserWidth, 380}, {"timelineFraction", "2", fraction, 0.85},
        {"timelineFraction", "-1", fraction, 0.15},  {"timelineFraction", "0.4", fraction, 0.4},
        {"positionDisplay", "9", position, 6},       {"positionDisplay", "-3", position, 1},
        {"positionDisplay", "\"4\"", position, 4}, // a text converts as the framework converts it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(juce::String(c.key) + " " + c.value);
        const auto settings = parseLayoutSettings(layoutWithKey(c.key, c.value));
        ASSERT_TRUE(settings.has_value());
        EXPECT_DOUBLE_EQ(c.read(*settings), c.expected);
    }
    // Names are matched with their case: "Light" is unknown and falls back to "dark", while
    // "light" is kept.
    EXPECT_EQ(parseLayoutSettings(layoutWithKey("appearance", "\"Light\""))->appearance, "dark");
    EXPECT_EQ(parseLayoutSettings(layoutWithKey("appearance", "\"light\""))->appearance, "light");
    EXPECT_EQ(parseLayoutSettings("{}"), LayoutSettings{}) << "an empty object is the defaults";
    // Valid JSON that is not an object, such as an array or a number, gives no settings at all,
    // just like broken text.
    for (const char* foreign : {"[]", "plain text", "", "42", "{\"unterminated\": "})
        EXPECT_FALSE(parseLayoutSettings(foreign).has_value()) << foreign;
}

TEST(LayoutFile, WrittenTextReadsBackInKeyOrderWithCrLf)
{
    LayoutSettings s;
    s.hoverHelp = true;
    s.appearance = "light";
    s.positionDisplay = 3;
    s.editorMode = 5;
    s.browserWidth = 300;
    s.recordingDeviceName = "Interface \xc3\xa9";
    s.midiInputExplicit = true;
    s.midiInputIdentifier = "usb-1";
    s.panelCount = 9;
    // Bounds are x, y, width and height; the negative x checks that the sign survives the trip
    // through text.
    s.panels[3] = {true, true, {-40, 20, 860, 500}};
    s.panels[0] = {false, false, {1, 2, 3, 4}};
    const juce::String text = writeLayoutSettings(s);
    EXPECT_EQ(parseLayoutSettings(text), s);

    EXPECT_GT(text.indexOf("\r\n"), 0);
    // Once the CR LF pairs are taken out, a lone CR or LF would still be found, so -1 means there
    // was none.
    EXPECT_EQ(text.replace("\r\n", "").indexOfAnyOf("\r\n"), -1) << "every line ends in CR LF";
    EXPECT_TRUE(text.contains("\"bounds\": \"-40 20 860 500\""));
    const char* order[] = {"hoverHelp",
                           "appearance",
                           "increaseContrast",
                           "positionDisplay",
                           "followPlayhead",
                           "browserVisible",
                           "editorVisible",
                           "editorMode",
                           "browserWidth",
                           "timelineFraction",
                           "recordingDeviceType",
                           "recordingDeviceName",
                           "recordingChannels",
                           "midiInputExplicit",
                           "midiInputIdentifier",
                           "midiInputName",
                           "panels"};
    int last = -1;
    for (const char* key : order) {
        // The quotes keep a key from matching inside a longer word. A missing key gives -1, which
        // is never greater than last, so it fails too.
        const int at = text.indexOf("\"" + juce::String(key) + "\"");
        EXPECT_GT(at, last) << key;
        last = at;
    }
    // The default fraction is the single-precision 0.55 widened to double.
    EXPECT_TRUE(writeLayoutSettings({}).contains("0.550000011920929"));
}

TEST(LayoutFile, PanelsRestoreFromTheElementsGiven)
{
    struct Case {
        int elements;
        int floated; // panels floating afterwards
    };
    // Eleven elements float nine panels, so the two surplus ones are ignored; an empty array
    // floats none.
    for (const Case& c : {Case{2, 2}, Case{11, 9}, Case{0, 0}}) {
        SCOPED_TRACE(c.elements);
        juce::String panels;
        for (int i = 0; i < c.elements; ++i)
            panels << (i > 0 ? "," : "") << "{\"floating\": true, \"visible\": true, \"bounds\": \"50 60 700 400\"}";
        const auto settings = parseLayoutSettings("{\"panels\": [" + panels + "]}");
        ASSERT_TRUE(settings.has_value());
        // A new workspace for each case keeps the floats of one case from being counted in the
        // next.
        tests::DesktopWorkspace w;
        w.show();
        w.ws().applyLayoutSettings(*settings);
        int floated = 0;
        for (auto& panel : w.ws().panels)
            floated += panel->isFloating() ? 1 : 0;
        EXPECT_EQ(floated, c.floated);
    }
}

TEST(LayoutFile, AFloatingPanelWithoutSizeReopensCentredAtItsDefaultSize)
{
    tests::DesktopWorkspace w;
    auto& ws = w.ws();
    ws.setBounds(100, 80, 1000, 700); // a float of 860 x 500 fits the display
    w.show();
    const auto settings = parseLayoutSettings(
        R"({"panels": [{"floating": true, "visible": false, "bounds": "10 20 0 0"},
                       {"floating": true, "visible": true, "bounds": " 10, 20;0 0"}]})");
    ASSERT_TRUE(settings.has_value());
    ws.applyLayoutSettings(*settings);
    // Both windows must be centred on the workspace: with a size of 0 0, the position 10 20 is not
    // used either.
    const auto centre = ws.getScreenBounds().getCentre();
    ASSERT_TRUE(ws.panels[0]->isFloating());
    EXPECT_EQ(ws.panels[0]->window()->getBounds(), juce::Rectangle<int>(320, 500).withCentre(centre));
    // A hidden panel can still float: its window exists with its default size and is merely not
    // visible.
    EXPECT_FALSE(ws.isPanelVisible(0));
    EXPECT_EQ(ws.panels[1]->window()->getBounds(), juce::Rectangle<int>(860, 500).withCentre(centre));
    EXPECT_TRUE(ws.isPanelVisible(1));

    // What the workspace would write keeps the start page's hidden windows visible.
    ws.showStartPage(true);
    const auto kept = ws.captureLayoutSettings();
    // Panel 0 was hidden by its own setting before the start page came up, so it is captured as
    // hidden. Panel 2 had no element and stays docked.
    EXPECT_FALSE(kept.panels[0].visible);
    EXPECT_TRUE(kept.panels[1].visible);
    EXPECT_TRUE(kept.panels[1].floating);
    EXPECT_FALSE(kept.panels[2].floating);
}

TEST(LayoutFile, AnIsolatedWorkspaceNeverWritesIt)
{
    tests::DesktopWorkspace w;
    // createTempFile picks an unused name without creating the file, so the file can exist at the
    // end only if something wrote it.
    const juce::File file = juce::File::createTempFile("layout.json");
    w.ws().layoutFileOverride = file;
    w.ws().saveWorkspaceLayout();
    w.ws().performViewCommand(3061);
    w.ws().performViewCommand(3060);
    EXPECT_FALSE(file.exists());
}

} // namespace
} // namespace velmora::desktop
