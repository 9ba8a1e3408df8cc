// The producer check's eight-bar beat: mouse entry, a row fill, a softer hit by drag,
// a second bar built with the bar commands, copied across eight bars by the numbered
// bar buttons; then the Ctrl shortcuts, their focus rules and the hit context menu.

#include <stdexcept>

#include "desktop/steps/steps_editor.h"
#include "desktop/workspace/workspace.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_expansion.h"
#include "patterns/step_sequencer.h"
#include "selfchecks/steps/producer_steps_support.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks::producer {

namespace {

// The pitches identify the rack's rows throughout these phases; they are also the General MIDI
// drum numbers for these sounds.
constexpr int kick = 36;
constexpr int snare = 38;
constexpr int hat = 42;
// A shift-click selects a cell without editing it: the menu checks below shift-click first and
// still expect just one new Undo entry.
const juce::ModifierKeys shift(juce::ModifierKeys::shiftModifier);

// Builds a one-bar pattern inside an eight-bar song. A beat is 960 ticks, so a bar is 3840 and
// eight bars are 30,720; at 120 BPM that is 32 beats, or 16 seconds, the duration the render phase
// later demands.
Song beatFixture()
{
    Song song = makeBlankSong("Steps producer beat - eight bars", SongSettings{});
    song.settings.baseTempo = 120.0;
    song.tempos = {TempoPoint{0, 120.0, 0, std::nullopt}};
    // Pattern and clip start at the same single bar; enterTheBeat later checks that both grow to
    // eight.
    song.patterns.front().lengthTicks = 3840;
    song.tracks.front().midiClips.front().lengthTicks = 3840;
    song.arrangementBars = 8;
    song.explicitLengthTicks = 30'720;
    // Comes last, so that it works on the final lengths.
    expandPatterns(song);
    return song;
}

// The tick counts from the start of the pattern, not of the bar: 7200 is 3840 + 3360, a cell in
// the second bar. That bar must be in view for the click to land.
void click(Check& check, int pitch, std::int64_t tick, juce::ModifierKeys modifiers = {})
{
    check.clickTarget(check.r, check.beatCellPoint(pitch, tick), modifiers);
}

// One note of each pitch is enough; order and extra notes do not matter, so it holds for both the
// 13-note and the 14-note bar.
bool barHasAllSounds(const CopiedPatternBar& bar)
{
    bool k = false, s = false, h = false;
    for (const Note& note : bar.notes) {
        k = k || note.pitch == kick;
        s = s || note.pitch == snare;
        h = h || note.pitch == hat;
    }
    return k && s && h;
}

// Enters the beat through the rack's own controls and leaves 108 notes in eight bars, with 13 and
// 14 notes in turn. The later phases rely on these counts and on the extra snare near the end of
// each even bar.
void enterTheBeat(Check& check)
{
    auto& r = check.r;
    check.openFixture(beatFixture());
    check.selectBar(1);
    // With sixteenth steps of 240 ticks, these are steps 0, 6 and 8 counted from zero.
    for (const std::int64_t tick : {0, 1440, 1920})
        click(check, kick, tick);
    // Beats two and four of the bar.
    for (const std::int64_t tick : {960, 2880})
        click(check, snare, tick);
    click(check, hat, 0, shift);

    const auto fill = r.rowToolAction();
    expect(static_cast<bool>(fill), "The selected hi-hat has no row-fill menu action.");
    // The fill must leave eight hats, one every 480 ticks: 3 kicks + 2 snares + 8 hats = 13.
    fill(2);
    check.waitForCallbacks();
    expect(check.pattern().notes.size() == 13,
           "Kick, backbeat and eighth-note hi-hat entry did not produce thirteen notes.");

    // The exact result is checked, so a change to the drag's scale or to the velocity of a filled
    // hit shows up here.
    sendVerticalDrag(r, check.beatCellPoint(hat, 0), 18);
    check.waitForCallbacks();
    expect(check.velocityAt(hat, 0) == 64, "A producer's vertical hi-hat drag did not create the expected softer hit.");

    // Copying before duplicating keeps the first bar's rhythm on the clipboard for the paste
    // below. selectedBar() counts from zero while check.selectBar() counts from one, so the
    // appended second bar reads as 1.
    check.clickControl(r.copyBar);
    check.clickControl(r.duplicateBar);
    expect(r.patternBars().size() == 2 && r.selectedBar() == 1,
           "Duplicate bar did not append and select the second beat variation.");
    // The duplicate is emptied first, so the notes counted after the paste can only come from the
    // clipboard.
    check.clickControl(r.clearBar);
    expect(check.barNotes(1) == 0, "Clear bar left notes in the new variation.");
    check.clickControl(r.pasteBar);
    // The extra snare sits 3360 ticks into bar two and raises it from 13 notes to 14. It is what
    // tells the variation from the base bar in every later count.
    click(check, snare, 7200);
    expect(check.barNotes(1) == 14, "The second bar did not retain its copied rhythm and extra snare.");

    const auto length = r.patternLengthAction();
    expect(static_cast<bool>(length), "The beat has no pattern-length menu action.");
    // Growing the pattern must stretch its clip too: 8 x 3840 = 30,720 ticks. The six new bars are
    // filled below.
    length(8);
    check.waitForCallbacks();
    const Track* track = check.w.selectedTrack();
    expect(r.patternBars().size() == 8 && track != nullptr && !track->midiClips.empty()
               && track->midiClips.front().lengthTicks == 30'720,
           "Growing the beat to eight bars lost its complete timeline placement.");

    // Source 1 goes to bars 3, 5 and 7, source 2 to bars 4, 6 and 8. Each source is copied once
    // and pasted three times, so a paste must not use up the clipboard.
    for (const int source : {1, 2}) {
        check.selectBar(source);
        check.clickControl(r.copyBar);
        for (const int destination : {source + 2, source + 4, source + 6}) {
            // The box notifies asynchronously, so its callback has to run before the numbered
            // button is clicked.
            r.barBox.setSelectedId(destination, juce::sendNotificationAsync);
            check.waitForCallbacks();
            check.clickBarButton(destination);
            check.clickControl(r.pasteBar);
        }
    }
    // Four base bars and four variations: 4 x 13 + 4 x 14 = 108.
    expect(check.pattern().notes.size() == 108 && check.pattern().lengthTicks == 30'720,
           "Copy and paste did not create the complete alternating eight-bar beat.");
    for (int j = 0; j < 8; ++j) {
        const auto bar = copyPatternBar(check.pattern(), static_cast<std::uint64_t>(j));
        expect(bar.notes.size() == (j % 2 == 0 ? 13u : 14u), "An arranged bar lost its base rhythm or variation.");
        expect(barHasAllSounds(bar), "An arranged beat bar lost its kick, snare or hi-hat.");
    }
}

// Takes the finished beat and its Undo count as a baseline. Each step either leaves both untouched
// or is undone and compared with them, so the steps do not build on each other's edits. A new step
// must restore both before it ends.
void checkShortcuts(Check& check, const Song& k, std::size_t u0)
{
    auto& r = check.r;
    check.selectBar(1);
    check.pressShortcut('c');
    expect(r.copiedBar().has_value() && r.copiedBar()->notes.size() == 13 && check.undoCount() == u0,
           "Ctrl+C did not copy the selected source bar without editing the project.");

    check.selectBar(2);
    // The 13-note bar replaces a 14-note one: 108 - 14 + 13 = 107. A paste that merged the notes
    // would give another count.
    check.pressShortcut('v');
    expect(check.barNotes(1) == 13 && check.pattern().notes.size() == 107 && check.undoCount() == u0 + 1,
           "Ctrl+V did not replace only the chosen destination bar in one Undo entry.");
    check.undo();
    expect(check.song() == k, "Undo did not restore the variation overwritten by Ctrl+V.");

    // Both letters must duplicate the selected bar. The copy goes to the end, as bar index 8 with
    // 14 notes, and not next to its source.
    for (const char letter : {'d', 'b'}) {
        check.selectBar(2);
        check.focus(r, "Steps rack shortcut");
        expect(check.sendCtrlKey(letter), "The focused rack did not handle its advertised producer shortcut.");
        check.waitForCallbacks();
        expect(r.patternBars().size() == 9 && r.selectedBar() == 8 && check.barNotes(8) == 14
                   && check.undoCount() == u0 + 1,
               "A duplicate shortcut failed to append the selected variation as one complete bar.");
        check.undo();
        expect(check.song() == k && check.undoCount() == u0,
               "Undo of a duplicate shortcut did not restore source length, placement and musical content.");
    }

    // The key goes in at the window's peer while a button holds the focus, so it has to travel up
    // through JUCE to the rack. Calling the rack's keyPressed would skip that path.
    check.selectBar(2);
    check.focus(r.nextBar, "Next bar child button");
    expect(r.nextBar.hasKeyboardFocus(false) && r.getPeer() != nullptr,
           "A child rack button could not receive actual keyboard focus.");
    expect(r.getPeer()->handleKeyPress(juce::KeyPress(67, juce::ModifierKeys::ctrlModifier, 0)),
           "A Ctrl+C key event on a child button did not propagate through JUCE to the rack.");
    check.waitForCallbacks();
    expect(r.copiedBar().has_value() && r.copiedBar()->notes.size() == 14 && check.song() == k
               && check.undoCount() == u0,
           "A child button's propagated Ctrl+C did not copy the current variation without a project edit.");

    // The clipboard holds the 13-note bar while the 14-note bar is selected, so a wrongly accepted
    // Ctrl+C would change the clipboard and be noticed.
    check.selectBar(1);
    check.pressShortcut('c');
    check.selectBar(2);
    const auto clipboard = r.copiedBar();
    const juce::String clipboardText = r.copiedBarText();
    {
        juce::TextEditor note;
        r.addAndMakeVisible(note, -1);
        note.setBounds(10, 3, 120, 24);
        note.setText("Producer note", juce::dontSendNotification);
        check.focus(note, "child text editor");
        expect(note.hasKeyboardFocus(true), "A child text field could not receive actual keyboard focus.");
        // Calls the rack's handler directly, so that the refusal is the rack's own and not the
        // result of the text field consuming the key first.
        const bool used = r.keyPressed(juce::KeyPress(67, juce::ModifierKeys::ctrlModifier, 0));
        expect(!used && r.copiedBar() == clipboard && r.copiedBarText() == clipboardText && check.song() == k
                   && check.undoCount() == u0,
               "The rack stole Ctrl+C from a child text field or replaced its musical clipboard.");
        // The field is a local object, so it leaves the rack before its scope ends.
        r.removeChildComponent(&note);
    }

    // Focus returns to the rack after the text field that held it has gone.
    r.grabKeyboardFocus();
    check.selectBar(1);
    click(check, kick, 0, shift);
    auto menu = r.stepContextAction();
    expect(static_cast<bool>(menu), "A selected kick has no context menu actions.");
    menu(164);
    check.waitForCallbacks();
    expect(check.velocityAt(kick, 0) == 64 && check.undoCount() == u0 + 1,
           "The hit context menu failed to set velocity in one Undo entry.");
    check.undo();
    expect(check.song() == k, "Undo of context-menu velocity changed other beat data.");

    click(check, kick, 0, shift);
    menu = r.stepContextAction();
    expect(static_cast<bool>(menu), "The kick context menu disappeared after Undo.");
    menu(7);
    check.waitForCallbacks();
    expect(!check.hasHit(kick, 0) && check.pattern().notes.size() == 107 && check.undoCount() == u0 + 1,
           "Delete hit from the context menu removed the wrong musical content.");
    check.undo();
    expect(check.song() == k, "Undo did not restore the kick removed by its context menu.");

    // The action is fetched in bar 1 but invoked after moving to bar 2. A stale action must do
    // nothing, neither deleting the old hit nor one in the new bar.
    click(check, kick, 0, shift);
    menu = r.stepContextAction();
    check.selectBar(2);
    menu(7);
    check.waitForCallbacks();
    expect(check.song() == k && check.undoCount() == u0,
           "A context menu from another source bar deleted musical content after navigation.");

    check.setView(8, true);
    check.selectBar(8);
    // 30,240 is 7 x 3840 + 3360, the extra snare of the eighth bar.
    click(check, snare, 30'240, shift);
    menu = r.stepContextAction();
    expect(static_cast<bool>(menu), "The last-bar snare has no context menu action.");
    // The scroll must really move before the action is tried, otherwise an unchanged song would
    // prove nothing about stale menus.
    const int scroll = r.horizontalScroll();
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 0.2f;
    const auto at = check.beatCellPoint(snare, 30'240).toFloat();
    r.mouseWheelMove(syntheticMouseEvent(r, at, at, shift), wheel);
    expect(r.horizontalScroll() != scroll, "The stale-menu check did not actually scroll its visible source range.");
    menu(7);
    check.waitForCallbacks();
    expect(check.song() == k && check.undoCount() == u0,
           "A context menu deleted a hit after its captured grid scrolled out of date.");
}

} // namespace

// The baseline is taken after the beat is entered, so the Undo counts in checkShortcuts are
// relative to the finished beat.
void beatPhases(Check& check)
{
    enterTheBeat(check);
    const Song k = check.song();
    const std::size_t u0 = check.undoCount();
    checkShortcuts(check, k, u0);
}

} // namespace velmora::selfchecks::producer
