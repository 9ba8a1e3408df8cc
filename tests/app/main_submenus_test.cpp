/*
 * Builds the time signature, tempo, export, key and position menus from a SubmenuState filled in
 * by hand, and compares their headers, ticks, texts and enabled flags with tables of expected
 * values. The last test takes the same menus from a real workspace, both inside the main menus and
 * through the workspace's own functions. That shows that song, selection and playhead reach the
 * state the builders read.
 */
#include "desktop/workspace/transport/submenus.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_menu.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "tests/support/gui_session.h"

namespace velmora {
namespace {

using namespace desktop;

struct Found {
    juce::String text;
    bool enabled = false;
    bool ticked = false;
};

std::optional<Found> findItem(const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();) {
        const auto& item = it.getItem();
        if (item.itemID == id && item.subMenu == nullptr)
            return Found{item.text, item.isEnabled, item.isTicked};
    }
    return std::nullopt;
}

std::vector<int> ticked(const juce::PopupMenu& menu)
{
    std::vector<int> ids;
    // Enters submenus too, so an expected list also rules out a stray tick deeper in the menu. The
    // ids come in menu order.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().isTicked)
            ids.push_back(it.getItem().itemID);
    return ids;
}

std::vector<juce::String> headers(const juce::PopupMenu& menu)
{
    std::vector<juce::String> texts;
    // Direct items only: the headers of nested submenus are left out.
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();)
        if (it.getItem().isSectionHeader)
            texts.push_back(it.getItem().text);
    return texts;
}

TEST(Submenus, TimeSignatureHeaderAndTicksFollowThePlayhead)
{
    struct Case {
        // Counts from 0 while the header counts from 1, so 4 is shown as bar 5. Bar 0 gets the
        // wording for the whole song.
        int bar;
        int numerator;
        int denominator;
        const char* header;
        std::vector<int> ticked;
    };
    const Case cases[] = {
        {0, 4, 4, "Time signature for the song", {5651}},
        {4, 6, 8, "Time signature from bar 5 (playhead)", {5655}},
        {1, 12, 8, "Time signature from bar 2 (playhead)", {5658}},
        {0, 11, 8, "Time signature for the song", {}},
        {0, 6, 4, "Time signature for the song", {}}, // the numerator alone is not enough
    };
    for (const Case& c : cases) {
        SubmenuState s;
        s.playheadBar = c.bar;
        s.meterNumerator = c.numerator;
        s.meterDenominator = c.denominator;
        const auto menu = buildTimeSignatureMenu(s);
        EXPECT_EQ(headers(menu), std::vector<juce::String>{c.header});
        EXPECT_EQ(ticked(menu), c.ticked) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(findItem(menu, 5655)->text, juce::String("6/8"));
    }
}

TEST(Submenus, TempoItemsFollowTheTempoLimits)
{
    struct Case {
        double tempo;
        // Whether each step is enabled: plus is item 5673, minus 5674, twice 5671 and half 5672.
        bool plus, minus, twice, half;
        std::vector<int> ticked;
        const char* header;
    };
    // The rows lie on and around the limits 4 and 1000. Doubling 501 would give 1002 and halving
    // 7.99 would give 3.995, so those items are off. A tick needs a near match with the listed
    // tempo: 127.996 still counts as 128, while 127.99 does not.
    const Case cases[] = {
        {120.0, true, true, true, true, {5709}, "Tempo: 120.00 BPM"},
        {1000.0, false, true, false, true, {}, "Tempo: 1000.00 BPM"},
        {4.0, true, false, true, false, {}, "Tempo: 4.00 BPM"},
        {501.0, true, true, false, true, {}, "Tempo: 501.00 BPM"},
        {7.99, true, true, true, false, {}, "Tempo: 7.99 BPM"},
        {127.996, true, true, true, true, {5711}, "Tempo: 128.00 BPM"},
        {127.99, true, true, true, true, {}, "Tempo: 127.99 BPM"},
        {174.0, true, true, true, true, {5718}, "Tempo: 174.00 BPM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        SubmenuState s;
        s.tempo = c.tempo;
        const auto menu = buildTempoMenu(s);
        EXPECT_EQ(findItem(menu, 5673)->enabled, c.plus);
        EXPECT_EQ(findItem(menu, 5674)->enabled, c.minus);
        EXPECT_EQ(findItem(menu, 5671)->enabled, c.twice);
        EXPECT_EQ(findItem(menu, 5672)->enabled, c.half);
        EXPECT_EQ(ticked(menu), c.ticked);
        EXPECT_EQ(headers(menu), std::vector<juce::String>{c.header});
    }
    SubmenuState s;
    EXPECT_EQ(findItem(buildTempoMenu(s), 5711)->text, juce::String("128 BPM"));
}

TEST(Submenus, ExportVariantsNameTheirScope)
{
    SubmenuState s;
    auto track = buildExportMenu(1, s);
    EXPECT_EQ(findItem(track, 1051)->text, juce::String("Selected track only..."));
    EXPECT_FALSE(findItem(track, 1051)->enabled);
    EXPECT_FALSE(findItem(track, 1070)->enabled);
    EXPECT_FALSE(findItem(buildExportMenu(0, s), 1070)->enabled);
    EXPECT_EQ(findItem(buildExportMenu(0, s), 1050)->text, juce::String("Selected clips or loop..."));
    EXPECT_EQ(findItem(track, 1050)->text, juce::String("Selected clips..."));

    s.track = true;
    s.trackName = "Bass";
    s.loopRange = true;
    // The menu is built again because the earlier one keeps the texts and flags of the state it
    // was made from.
    track = buildExportMenu(1, s);
    EXPECT_EQ(findItem(track, 1051)->text, juce::String("Selected track only: Bass..."));
    EXPECT_TRUE(findItem(track, 1051)->enabled);
    EXPECT_TRUE(findItem(track, 1070)->enabled);
    EXPECT_TRUE(findItem(buildExportMenu(0, s), 1054)->enabled);
    EXPECT_FALSE(findItem(buildExportMenu(0, s), 1055)->enabled); // no pattern
    EXPECT_FALSE(findItem(buildExportMenu(0, s), 1010) == std::nullopt);
}

TEST(Submenus, WhileEditingIsRefusedOnlyDisplayChoicesStayEnabled)
{
    SubmenuState s;
    s.canEdit = false;
    s.positionDisplay = 4;
    s.drawInScale = true;
    const auto position = buildPositionDisplayMenu(s);
    for (int id = 5401; id <= 5406; ++id)
        EXPECT_TRUE(findItem(position, id)->enabled) << id;
    // Position display 4 ticks 5404, and the tick must stay while editing is refused.
    EXPECT_EQ(ticked(position), std::vector<int>{5404});
    const auto key = buildKeyMenu(s);
    EXPECT_TRUE(findItem(key, 5646)->enabled);
    EXPECT_TRUE(findItem(key, 5646)->ticked);
    for (const int id : {5601, 5621, 5645})
        EXPECT_FALSE(findItem(key, id)->enabled) << id;
    for (const auto& menu : {buildTempoMenu(s), buildTimeSignatureMenu(s), buildExportMenu(0, s)})
        for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
            if (it.getItem().itemID > 0)
                EXPECT_FALSE(it.getItem().isEnabled) << it.getItem().itemID;
}

TEST(Submenus, KeyMenuTicksTheKeyAndTheScale)
{
    SubmenuState s;
    s.keyRoot = 9;
    s.scale = 1;
    const auto key = buildKeyMenu(s);
    // Both lists count from 0: root 9 is A and gives 5601 + 9 = 5610, and scale 1 gives 5621 + 1 =
    // 5622.
    EXPECT_EQ(ticked(key), (std::vector<int>{5610, 5622}));
    EXPECT_EQ(findItem(key, 5602)->text, juce::String("C# / Db"));
    EXPECT_EQ(findItem(key, 5630)->text, juce::String("Minor blues"));
    // 5630 is the last scale, so the id after it must not be in use.
    EXPECT_FALSE(findItem(key, 5631));
    EXPECT_EQ(headers(key).front(), juce::String("Song key: A Natural minor"));
}

TEST(Submenus, TheMainMenusHoldThemReadFromTheWorkspace)
{
    tests::GuiSession gui;
    desktop::Workspace workspace(true);
    workspace.edit([](Song& song) {
        song.tempoMode = 0;
        // The base tempo and the first tempo entry are set to the same value, so the result does
        // not depend on which of the two the menu reads.
        song.settings.baseTempo = 128.0;
        song.tempos.front().bpm = 128.0;
    });
    const auto transport = createMainMenu(workspace, 5);
    EXPECT_TRUE(findItem(transport, 5711)->ticked); // 128 BPM among the common tempos
    EXPECT_TRUE(findItem(transport, 5651)->ticked); // 4/4
    EXPECT_TRUE(findItem(transport, 5401)->ticked);
    performMainMenuCommand(workspace, 5403);
    // The command changes the workspace, so the tick is looked for in a newly built menu, not in
    // the one from above.
    EXPECT_TRUE(findItem(createMainMenu(workspace, 5), 5403)->ticked);
    EXPECT_TRUE(findItem(createMainMenu(workspace, 0), 1009));
    EXPECT_TRUE(findItem(createMainMenu(workspace, 3), 1051));
    EXPECT_TRUE(findItem(createMainMenu(workspace, 4), 1052));

    // The playhead in the fifth bar.
    workspace.arrangementEngine().load(workspace.currentSong(), false, 44100.0);
    // Four 4/4 bars of 3840 ticks end at 15360, and the extra 100 ticks put the playhead at 15460,
    // clearly inside the fifth bar, so rounding between seconds and ticks cannot move it back over
    // the bar line. The song is loaded into the engine before the seek.
    workspace.arrangementEngine().seek(workspace.currentSong().secondsAtTick(4 * 3840 + 100));
    EXPECT_EQ(headers(workspace.createTimeSignatureMenu()),
              std::vector<juce::String>{"Time signature from bar 5 (playhead)"});
    EXPECT_EQ(headers(workspace.createTempoMenu()), std::vector<juce::String>{"Tempo: 128.00 BPM"});
    // No track was selected by the test, so the name comes from the track that a new workspace has
    // selected.
    EXPECT_EQ(findItem(workspace.createExportMenu(1), 1051)->text, juce::String("Selected track only: Drum kit..."));
}

} // namespace
} // namespace velmora
