/*
 * Checks the toolbar on two levels. The first tests pass tables of input to free functions and to
 * TapTempo and compare what comes back, without opening a workspace. The later ones build an
 * OpenToolbar, act on a button, chooser, slider or the workspace itself, and read the effect from
 * the tools, the song, the undo count or the status text. Work that ends later has to be waited
 * for: a triggered click or a typed tempo needs the message loop pumped before its result is read.
 * Each of these tests builds its own workspace, so no state passes from one test to the next.
 */
#include <array>
#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "project_templates/project_templates.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::desktop {
namespace {

TEST(Toolbar, TapTempoUsesTheLastEightTapsOfOneSeries)
{
    // The taps are times in seconds and the tempo is 60 divided by the mean gap. Taps at 4.0, 4.25
    // and 4.5 are 0.25 s apart, which gives 240, and the 3.5 s pause before them drops the two
    // earlier taps. Gaps of 0.01 s would give 6000, so that case shows the upper limit of 1000.
    struct Case {
        const char* name;
        std::vector<double> taps;
        std::optional<double> bpm; // after the last tap
    };
    const Case cases[] = {
        {"one tap gives nothing yet", {10.0}, std::nullopt},
        {"four taps 0.5 s apart", {0.0, 0.5, 1.0, 1.5}, 120.0},
        {"a pause over 3 s starts again", {0.0, 0.5, 1.0, 4.1}, std::nullopt},
        {"a pause of exactly 3 s continues", {0.0, 3.0}, 20.0},
        {"after the pause the new series counts", {0.0, 0.5, 4.0, 4.25, 4.5}, 240.0},
        // Ten taps: the first two were 2 s apart, the last eight 0.5 s apart.
        {"the tenth tap uses only the last eight", {0.0, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 5.5, 6.0}, 120.0},
        {"very fast taps stop at 1000", {0.0, 0.01, 0.02}, 1000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TapTempo tap;
        std::optional<double> bpm;
        for (double t : c.taps)
            bpm = tap.tap(t);
        // Has to be an ASSERT: the comparison below dereferences the expected value whenever the
        // result has one, so both must agree first.
        ASSERT_EQ(bpm.has_value(), c.bpm.has_value());
        if (bpm)
            EXPECT_NEAR(*bpm, *c.bpm, 1e-9);
        // The tempo alone would not catch a ninth tap being kept. In the ten-tap case the last
        // nine run from 2.0 to 6.0, eight gaps in 4 s, which is also 120; all ten would give 90.
        EXPECT_LE(tap.size(), 8u);
    }
}

// "Whole" refers to the text, not to the number: the entire text must be a number, while a
// fraction such as 99.5 is accepted.
TEST(Toolbar, TypedTempoIsAWholeDecimalNumberFrom4To1000)
{
    // Several of these would get through a plain conversion to double. "0x40" reads as 64, which
    // is within the range, "12x" and "120 bpm" begin with a valid number, and "nan" fails neither
    // a "less than 4" nor a "greater than 1000" comparison.
    const char* refused[] = {"3", "1001", "abc", "12x", "", "   ", "inf", "nan", "0x40", "1e9", "120 bpm", "3.99"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        // Only std::runtime_error is caught, since the message is part of what the user sees. An
        // exception of an unrelated type leaves the test body and fails the test.
        try {
            parseTypedTempo(text);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& failure) {
            EXPECT_STREQ(failure.what(), "Enter a tempo from 4 to 1000 BPM.");
        }
    }
    struct Case {
        const char* text;
        double bpm;
    };
    // Both limits belong to the range, and spaces, tabs and line breaks around the number are
    // ignored.
    for (const Case& c : {Case{" 128 ", 128.0}, Case{"4", 4.0}, Case{"1000", 1000.0}, Case{"\t99.5\n", 99.5}})
        EXPECT_DOUBLE_EQ(parseTypedTempo(c.text), c.bpm) << c.text;
}

TEST(Toolbar, TransportButtonsMoveByWholeBarsWithinTheSong)
{
    struct Case {
        int which;
        std::int64_t t;
        std::int64_t target;
    };
    // Eight bars of 3840 ticks. Buttons 1 and 2 move by one bar's length and keep the offset
    // within the bar instead of going to a bar line: 9000 becomes 5160 or 12840, and 3841 becomes
    // 1. The result is held between 0 and the end, so 28000 + 3840 = 31840 becomes 30720. Buttons
    // 0 and 3 go straight to the start and the end.
    const std::int64_t end = 30720;
    const Case cases[] = {
        {0, 9000, 0},     {1, 9000, 5160}, {1, 3840, 0},  {1, 3841, 1},  {1, 0, 0},
        {2, 9000, 12840}, {2, 28000, end}, {2, end, end}, {3, 100, end},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transportSeekTick(c.which, c.t, end), c.target) << c.which << " from " << c.t;
}

TEST(Toolbar, KeyboardPanelLayout)
{
    struct Case {
        juce::Rectangle<int> bounds;
        KeyboardPanelLayout expected;
    };
    // In the first case the top row has margins of 8: the right part ends at 491 + 101 = 592 and
    // the left part at 487, leaving a gap of 4. The parts below have margins of 6, so the keyboard
    // ends at 72 + 122 = 194. In the 100 wide case only 84 remain for the row; the refresh button
    // takes them all and the port chooser gets width 0. Sizes stop at 0 and do not turn negative,
    // as the 4 by 4 case shows.
    const Case cases[] = {
        {{0, 0, 600, 200}, {{491, 8, 101, 24}, {8, 8, 479, 24}, {6, 34, 588, 38}, {6, 72, 588, 122}}},
        // Short: the keyboard gets nothing once the row and status label take the height.
        {{10, 20, 100, 50}, {{18, 28, 84, 24}, {18, 28, 0, 24}, {16, 54, 88, 10}, {16, 64, 88, 0}}},
        {{0, 0, 4, 4}, {{8, 8, 0, 0}, {8, 8, 0, 0}, {6, 6, 0, 0}, {6, 6, 0, 0}}},
    };
    for (const auto& c : cases) {
        const auto got = keyboardPanelLayout(c.bounds);
        EXPECT_EQ(got.refresh, c.expected.refresh) << c.bounds.toString();
        EXPECT_EQ(got.port, c.expected.port) << c.bounds.toString();
        EXPECT_EQ(got.status, c.expected.status) << c.bounds.toString();
        EXPECT_EQ(got.keyboard, c.expected.keyboard) << c.bounds.toString();
    }
}

TEST(Toolbar, NewProjectMenuOffersEveryTemplateAndADemoOfAllButTheBlankOne)
{
    const juce::PopupMenu menu = createNewProjectMenu();
    std::vector<std::pair<int, juce::String>> items;
    // The second argument makes the iterator enter submenus. Entries with id 0 cannot be chosen,
    // such as separators and submenu titles, so they are left out and do not disturb the count at
    // the end.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().itemID != 0)
            items.emplace_back(it.getItem().itemID, it.getItem().text);
    const auto& templates = projectTemplates();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front(), std::make_pair(1, juce::String("Blank studio")));
    std::size_t demos = 0;
    for (std::size_t i = 0; i < templates.size(); ++i) {
        const juce::String name = juce::String::fromUTF8(templates[i].name.c_str());
        const auto has = [&](int id, const juce::String& text) {
            return std::find(items.begin(), items.end(), std::make_pair(id, text)) != items.end();
        };
        // A template's id is 100 plus its index and its demo's id is 200 plus the same index, so
        // the two ranges stay apart only while there are at most 100 templates.
        EXPECT_TRUE(has(100 + static_cast<int>(i), name)) << name;
        EXPECT_EQ(has(200 + static_cast<int>(i), name + " demo"), templates[i].id != "blank") << name;
        demos += templates[i].id != "blank" ? 1 : 0;
    }
    // The checks above find missing items; the total finds extra or repeated ones. Five templates
    // with one blank among them would give 1 + 5 + 4 = 10 items.
    EXPECT_EQ(items.size(), 1 + templates.size() + demos);
}

// A workspace with a blank song, already shown when the test body starts. The clicks that go
// through a peer rely on that, because a JUCE component has a peer only while it is on the
// desktop.
struct OpenToolbar : tests::DesktopWorkspace {
    OpenToolbar()
    {
        openBlankSong();
        show();
    }
    WorkspaceControls& c() { return ws().toolbar(); }
};

TEST(Toolbar, StartsWithTheDefaultsOfANewWorkspace)
{
    OpenToolbar w;
    auto& c = w.c();
    // The tools hold ticks while the choosers show note values, so both sides are compared: 240
    // ticks are a sixteenth, a quarter of the 960 ticks in a beat.
    EXPECT_EQ(w.ws().tools().snapTicks, 240);
    EXPECT_EQ(w.ws().tools().noteLength, 240);
    EXPECT_EQ(w.ws().tools().newNoteVelocity, 100);
    EXPECT_EQ(w.ws().timelineSettings.barsPerView, 8);
    EXPECT_EQ(c.snapChooser.getText(), "1/16 snap");
    EXPECT_EQ(c.timelineSnapChooser.getText(), "1/16 snap");
    EXPECT_EQ(c.noteLengthChooser.getText(), "Length 1/16");
    EXPECT_EQ(c.barsChooser.getText(), "8 bars");
    EXPECT_EQ(c.positionDisplayChooser.getText(), "Bars / beats");
    EXPECT_EQ(c.countInChooser.getText(), "Count-in: off");
    EXPECT_EQ(c.curveChooser.getText(), "Step");
    EXPECT_TRUE(c.arrangementToolButtons[0].getToggleState());
    // Note tools are numbered from 1 and the buttons from 0, so the lit button at index 1 means
    // that tool 2 is chosen.
    EXPECT_TRUE(c.pianoToolButtons[1].getToggleState());
    EXPECT_TRUE(c.keyHighlightToggle.getToggleState());
    EXPECT_EQ(c.tempoCaptionLabel.getText(), juce::String("TEMPO  BPM"));
    EXPECT_EQ(c.arrangementToolButtons[3].getName(), "timeline.scissors");
    // The comparison stops at the opening parenthesis, so the text inside it can change without
    // failing this test.
    EXPECT_TRUE(c.arrangementToolButtons[3].getTooltip().startsWith("Scissors / Split ("));
    EXPECT_TRUE(c.arrangementToolButtons[2].getTooltip().endsWith(" Hold Alt for fine fade adjustment."));
}

TEST(Toolbar, ANoteToolChosenByKeyShowsOnItsButtonAlone)
{
    OpenToolbar w;
    auto& c = w.c();
    // Ordered so that index + 1 is the tool number. The paint button is a member of its own and
    // has to come last to stand for tool 6.
    const std::array<juce::Button*, 6> buttons{&c.pianoToolButtons[0], &c.pianoToolButtons[1], &c.pianoToolButtons[2],
                                               &c.pianoToolButtons[3], &c.pianoToolButtons[4], &c.paintToolButton};
    struct Case {
        int keyCode;
        juce::juce_wchar character;
        int tool;
    };
    // A letter arrives upper-case with its lower-case character, as a plain key press does.
    for (const Case k : {Case{'3', '3', 3}, Case{'D', 'd', 2}, Case{'6', '6', 6}, Case{'1', '1', 1}}) {
        // The same workspace serves all the keys, so each press must also put out the button lit
        // by the one before. The return value shows that the view used the key.
        ASSERT_TRUE(w.ws().pianoRollView().keyPressed(juce::KeyPress(k.keyCode, juce::ModifierKeys(), k.character)));
        EXPECT_EQ(w.ws().tools().noteTool, k.tool);
        for (std::size_t i = 0; i < buttons.size(); ++i)
            EXPECT_EQ(buttons[i]->getToggleState(), static_cast<int>(i) + 1 == k.tool)
                << "button " << i + 1 << " after tool " << k.tool;
    }
}

// A timeline tool chosen by key, menu or toolbar lights its own button alone.
TEST(Toolbar, ATimelineToolChosenAnyWayShowsOnItsButtonAlone)
{
    OpenToolbar w;
    auto& c = w.c();
    // By TimelineTool value: Select 1, Trim 2, Fade 3, Split 4, Erase 5, Move 6.
    const std::array<juce::Button*, 6> buttons{&c.arrangementToolButtons[0], &c.arrangementToolButtons[1],
                                               &c.arrangementToolButtons[2], &c.arrangementToolButtons[3],
                                               &c.arrangementToolButtons[4], &c.moveToolButton};
    // Select, tool 1, is already lit in a new workspace. It comes last so that choosing it is a
    // real change.
    for (const int tool : {6, 4, 5, 2, 1}) {
        w.ws().selectTool(tool);
        ASSERT_EQ(static_cast<int>(w.ws().tools().timelineTool), tool);
        for (std::size_t i = 0; i < buttons.size(); ++i)
            EXPECT_EQ(buttons[i]->getToggleState(), static_cast<int>(i) + 1 == tool)
                << "button " << i + 1 << " after tool " << tool;
    }
}

TEST(Toolbar, ANoteToolButtonChoosesItsToolAndSaysWhatItDoes)
{
    OpenToolbar w;
    auto& c = w.c();
    const std::array<juce::Button*, 6> buttons{&c.pianoToolButtons[0], &c.pianoToolButtons[1], &c.pianoToolButtons[2],
                                               &c.pianoToolButtons[3], &c.pianoToolButtons[4], &c.paintToolButton};
    struct Case {
        int tool;
        const char* status;
    };
    // The dash is written as UTF-8 bytes, which is why the text is read with fromUTF8. The space
    // after \x94 also ends the escape: a hex digit directly behind it, such as the D of "Drag",
    // would be taken as part of the number.
    const Case cases[] = {
        {5, "Piano Velocity \xe2\x80\x94 Drag a note up or down to change its velocity."},
        {3, "Piano Erase \xe2\x80\x94 Click a note, or drag across notes, to remove them. Locked notes stay."},
        {6, "Piano Paint \xe2\x80\x94 Drag across the grid to paint repeated notes at the snap value."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tool);
        buttons[static_cast<std::size_t>(k.tool - 1)]->triggerClick();
        // triggerClick only posts the click, so nothing has changed when it returns. The wait
        // cannot end too early, because a new workspace starts with tool 2 and each case asks for
        // a tool other than the current one.
        ASSERT_TRUE(tests::pumpUntil([&] { return w.ws().tools().noteTool == k.tool; }));
        EXPECT_EQ(w.status(), juce::String::fromUTF8(k.status));
        for (std::size_t i = 0; i < buttons.size(); ++i)
            EXPECT_EQ(buttons[i]->getToggleState(), static_cast<int>(i) + 1 == k.tool) << "button " << i + 1;
    }
}

TEST(Toolbar, EitherSnapChooserSetsBothAndTheSnap)
{
    struct Case {
        bool timelineChooser;
        int id;
        std::int64_t ticks;
    };
    // The ids halve the snap from 960 ticks: id 1 is 960, id 2 is 480 and id 4 is 120.
    for (const Case& k : {Case{false, 4, 120}, Case{true, 4, 120}, Case{true, 1, 960}, Case{false, 2, 480}}) {
        // A new workspace for each case puts both choosers back to 240 ticks. With a shared one,
        // the second case would select the id already set by the first, and a ComboBox sends no
        // notification when its selection stays the same.
        OpenToolbar w;
        auto& chooser = k.timelineChooser ? w.c().timelineSnapChooser : w.c().snapChooser;
        chooser.setSelectedId(k.id, juce::sendNotificationSync);
        EXPECT_EQ(w.c().snapChooser.getSelectedId(), k.id);
        EXPECT_EQ(w.c().timelineSnapChooser.getSelectedId(), k.id);
        EXPECT_EQ(w.ws().tools().snapTicks, k.ticks);
    }
}

TEST(Toolbar, TypedTempoRefusesOrApplies)
{
    OpenToolbar w;
    auto& tempo = w.c().tempoChooser;
    const double before = w.ws().currentSong().tempoAtTick(0);
    for (const char* text : {"3", "1001", "fast"}) {
        // Overwrites the refusal left by the previous text, which would otherwise satisfy the
        // check even if this text gave no message.
        w.ws().showStatus("Ready");
        tempo.setText(text, juce::sendNotificationSync);
        EXPECT_EQ(w.status(), "Enter a tempo from 4 to 1000 BPM.") << text;
        EXPECT_DOUBLE_EQ(w.ws().currentSong().tempoAtTick(0), before);
    }
    tempo.setText(" 128 ", juce::sendNotificationSync);
    // The accepted tempo may still be on its way through a job when setText returns, so the song
    // is read only after the job has ended.
    ASSERT_TRUE(tests::pumpUntil([&] { return !w.ws().isJobRunning(); }));
    EXPECT_DOUBLE_EQ(w.ws().currentSong().tempoAtTick(0), 128.0);
}

// A typed tempo in a tempo map sets the point at the playhead with the curve chooser's curve.
TEST(Toolbar, ATypedTempoTakesTheCurveChoosersCurve)
{
    OpenToolbar w;
    w.ws().edit([](Song& song) { song.tempoMode = 1; });
    // Set without a notification, so the chooser's own handler does not run. The curve can then
    // reach the song only by being read from the chooser when the tempo is typed.
    w.c().curveChooser.setSelectedId(2, juce::dontSendNotification); // "Linear"
    w.c().tempoChooser.setText("140", juce::sendNotificationSync);
    ASSERT_TRUE(tests::pumpUntil([&] { return !w.ws().isJobRunning(); }));
    const auto& tempos = w.ws().currentSong().tempos;
    ASSERT_FALSE(tempos.empty());
    EXPECT_EQ(tempos.front().tick, 0);
    EXPECT_DOUBLE_EQ(tempos.front().bpm, 140.0);
    EXPECT_EQ(tempos.front().curve, static_cast<std::int32_t>(TempoCurve::Linear));
}

TEST(Toolbar, ALevelDragIsOneUndoStepAndAStaleDragNone)
{
    OpenToolbar w;
    auto& ws = w.ws();
    auto& level = w.c().levelSlider;
    ASSERT_NE(ws.selectedTrack(), nullptr);
    const std::string id = ws.selectedTrack()->id;
    // Looks the track up again on every call, because an edit may replace the song and leave an
    // earlier reference dangling.
    const auto gainOf = [&] {
        return ws.currentSong().tracks[static_cast<std::size_t>(ws.selection().selectedTrackIndex)].gain;
    };
    const auto undo = ws.session().undoCount();

    ws.beginMixGesture(false);
    for (double value : {0.2, 0.3, 0.4})
        level.setValue(value, juce::sendNotificationSync);
    EXPECT_EQ(ws.session().undoCount(), undo) << "no edit while dragging";
    ws.finishMix();
    // Three slider values between begin and finish make one step, and the song receives the last
    // of them, 0.4.
    EXPECT_EQ(ws.session().undoCount(), undo + 1);
    EXPECT_NEAR(gainOf(), 0.4, 1e-6);

    // Another change of the document during the drag ends it without a step.
    ws.beginMixGesture(false);
    level.setValue(0.5, juce::sendNotificationSync);
    ws.edit([](Song& song) { song.title = "Moved on"; });
    // Counted after the title edit, which adds a step of its own. What follows must add none, and
    // 0.5 and 0.6 must both be dropped.
    const auto afterEdit = ws.session().undoCount();
    level.setValue(0.6, juce::sendNotificationSync);
    ws.finishMix();
    EXPECT_EQ(ws.session().undoCount(), afterEdit);
    EXPECT_NEAR(gainOf(), 0.4, 1e-6);

    // A typed value, without a drag, is one edit at once.
    level.setValue(0.7, juce::sendNotificationSync);
    EXPECT_EQ(ws.session().undoCount(), afterEdit + 1);
    EXPECT_NEAR(gainOf(), 0.7, 1e-6);
    (void)id;
}

TEST(Toolbar, RefreshFillsTheChoosersAndLabelsFromTheSong)
{
    OpenToolbar w;
    auto& ws = w.ws();
    auto& c = w.c();
    Song song = ws.currentSong();
    ASSERT_FALSE(song.tracks.empty());
    MidiPattern verse;
    verse.id = "verse";
    verse.name = "Verse";
    song.patterns.push_back(verse);
    MidiPattern chorus = verse;
    chorus.id = "chorus";
    chorus.name = "Chorus";
    song.patterns.push_back(chorus);
    Track& track = song.tracks[0];
    track.kind = 0;
    track.midiClips.clear();
    for (int i = 0; i < 3; ++i) {
        MidiClip clip;
        clip.id = "clip-" + std::to_string(i);
        // The first two clips share a pattern, which is what "Linked: 2" and the enabled
        // make-unique button below depend on. Only the second is transposed, so one entry in the
        // chooser carries the semitone note and the other "Verse" does not.
        clip.patternId = i < 2 ? "verse" : "chorus";
        clip.startTick = i * 3840;
        clip.lengthTicks = 3840;
        clip.transpose = i == 1 ? 3 : 0;
        track.midiClips.push_back(clip);
    }
    ws.session().open(song, std::nullopt, false, nullptr, nullptr);
    ws.refresh(); // another project: its first refresh clears the selection
    WorkspaceSelection selection;
    selection.selectedTrackIndex = 0;
    selection.primaryClipId = "clip-1";
    selection.selectedClipIds = {"clip-1"};
    ws.select(selection);

    ASSERT_EQ(c.clipChooser.getNumItems(), 3);
    EXPECT_EQ(c.clipChooser.getItemText(0), "Verse");
    EXPECT_EQ(c.clipChooser.getItemText(1), "Verse (clip plays +3 semitones; written notes shown)");
    EXPECT_EQ(c.clipChooser.getItemText(2), "Chorus");
    // Chooser ids are the clip's index plus 1, since a ComboBox uses 0 for "nothing selected". So
    // "clip-1" at index 1 has id 2, and choosing id 1 further down selects "clip-0".
    EXPECT_EQ(c.clipChooser.getSelectedId(), 2);
    EXPECT_EQ(c.trackChooser.getNumItems(), static_cast<int>(song.tracks.size()));
    EXPECT_EQ(c.trackChooser.getText(), juce::String::fromUTF8(song.tracks[0].name.c_str()));
    EXPECT_EQ(c.linkedPatternLabel.getText(), "Linked: 2");
    EXPECT_TRUE(c.makeUniqueButton.isEnabled());
    EXPECT_EQ(c.saveStateLabel.getText(), "Not saved yet");
    // Shown with two decimals, so a tempo of 120 reads "120.00".
    EXPECT_EQ(c.tempoChooser.getText(), juce::String(song.tempoAtTick(0), 2));

    // Choosing the first clip in the chooser selects it.
    c.clipChooser.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(ws.selection().primaryClipId, "clip-0");
}

TEST(Toolbar, EightMoreBarsIsOneUndoStep)
{
    OpenToolbar w;
    auto& ws = w.ws();
    const auto bars = ws.currentSong().barCount();
    const auto undo = ws.session().undoCount();
    tests::clickThroughPeer(w.c().extendButton);
    EXPECT_EQ(ws.currentSong().barCount(), bars + 8);
    EXPECT_EQ(ws.currentSong().lengthTicks(), ws.currentSong().tickAtBar(bars + 8));
    EXPECT_EQ(ws.session().undoCount(), undo + 1);
    // Refused while editing is not allowed.
    auto release = w.holdJob();
    // This click falls while the held job runs and must change nothing; if it were accepted, the
    // song would have bars + 16.
    tests::clickThroughPeer(w.c().extendButton);
    EXPECT_EQ(ws.currentSong().barCount(), bars + 8);
    // Lets the held job end and waits for it, so that it is not still running when the workspace
    // is destroyed.
    release->store(true);
    tests::pumpUntil([&] { return !ws.isJobRunning(); });
}

TEST(Toolbar, RackButtonClosesTheActiveRackAndOpensItOtherwise)
{
    OpenToolbar w;
    auto& ws = w.ws();
    auto& rack = w.c().rackButton;
    // Panel 8 is the rack. The same button is clicked three times to open, close and reopen it,
    // which shows that closing leaves the button able to open the rack again.
    tests::clickThroughPeer(rack);
    EXPECT_EQ(ws.editorMode, 8);
    EXPECT_TRUE(ws.isPanelVisible(8));
    tests::clickThroughPeer(rack);
    EXPECT_FALSE(ws.editorVisible);
    EXPECT_FALSE(ws.isPanelVisible(8));
    tests::clickThroughPeer(rack);
    EXPECT_TRUE(ws.isPanelVisible(8));
}

} // namespace
} // namespace velmora::desktop
