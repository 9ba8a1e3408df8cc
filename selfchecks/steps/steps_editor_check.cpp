// The Steps editor check's entry and its first block: start, bar navigation and
// views, row tools, stale bar geometry, playhead following, stacked cells, cell
// toggling and the three velocity gestures. Later blocks are in
// steps_editor_check_edits.cpp.

#include "selfchecks/steps/steps_editor_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "app/main_menu.h"
#include "desktop/steps/steps_editor.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/live_engine.h"
#include "patterns/pattern_drawing.h"
#include "patterns/pattern_expansion.h"
#include "patterns/step_sequencer.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/steps/steps_editor_check_fixtures.h"
#include "selfchecks/steps/steps_editor_check_support.h"

namespace velmora::selfchecks {

namespace steps {
// Both are declared here and not in a header, so a signature that differs from the definition is
// found only when linking.
void checkChanceLocksAndBars(StepsDriver& d, const Song& base);
void checkRangesFiltersAndLayouts(StepsDriver& d, const Song& base);
} // namespace steps

namespace {

using steps::eightBarVariant;
using steps::expect;
using steps::StepsDriver;
using steps::swungNote;
using steps::waitForStepsCallbacks;

// Shift-click selects a cell without toggling it, so a check can choose a hit and keep the pattern
// as it was.
const juce::ModifierKeys shift(juce::ModifierKeys::shiftModifier);

juce::Point<float> rounded(juce::Point<float> p)
{
    return {std::round(p.x), std::round(p.y)};
}

// Takes an index among the displayed rows, unlike StepsDriver's stepCellCentre, which takes a
// pitch. The column counts across all displayed bars: at 16 columns a bar, column 112 is the first
// of bar 8 in an eight-bar view.
juce::Point<float> cellCentre(const desktop::ChannelRack& e, int visibleRow, int column)
{
    const auto cell = e.stepBounds(visibleRow, column);
    return {cell.getX() + cell.getWidth() / 2.0f, cell.getY() + cell.getHeight() / 2.0f};
}

// Gives -1 when there are no columns. No bar start compared with it (3840 or 26880) can equal
// that, so an empty grid fails the check instead of being read past its end.
std::int64_t firstColumnTick(const desktop::ChannelRack& e)
{
    return e.stepColumns().empty() ? -1 : e.stepColumns().front().tick;
}

// Restores the workspace's warning-box switch however the check ends.
class AlertSwitch {
public:
    // The old value is read in the initialiser list, before the body turns the switch on. The
    // workspace is held by reference and must outlive this object.
    explicit AlertSwitch(desktop::Workspace& workspace) : w(workspace), before(workspace.alertsInSelfCheck)
    {
        w.alertsInSelfCheck = true;
    }
    ~AlertSwitch() { w.alertsInSelfCheck = before; }
    // A copy's destructor would put the old value back while the first object still needs the
    // switch on.
    AlertSwitch(const AlertSwitch&) = delete;
    AlertSwitch& operator=(const AlertSwitch&) = delete;

private:
    desktop::Workspace& w;
    bool before;
};

// Takes one eight-bar fixture through a chain of views, each step starting from the bar, view and
// history the last one left. Bars are zero-based in selectedBar() and barButtons but one-based in
// barBox, since JUCE keeps id 0 for no selection: bar 8 is index 7, id 8, first tick 7 * 3840 =
// 26880.
void checkNavigation(StepsDriver& d, const Song& base)
{
    desktop::ChannelRack& e = d.e;
    Song eight = eightBarVariant(base);
    expandPatterns(eight);
    d.openStepsFixture(eight);
    e.setSize(1100, 400);
    waitForStepsCallbacks();

    d.chooseView(1, true);
    waitForStepsCallbacks();
    d.clickStepsControl(e.barButtons[7]);
    // With one bar in view the page starts at 7 - 7 % 1 = 7. The max keeps a range of zero from
    // becoming a division by zero.
    expect(e.selectedBar() == 7 && e.selectedBar() - e.selectedBar() % std::max(e.viewRange(), 1) == 7
               && firstColumnTick(e) == 26880 && e.barBox.getSelectedId() == 8,
           "View 1 bar / numbered Bar 8 did not display the eighth source bar.");
    d.writeStepsReviewImage("steps-bar8.png");

    // The target is rounded to whole pixels first, and the editor must still find the same cell
    // under it before the click is tried.
    const auto target = rounded(cellCentre(e, 0, 12));
    const auto hit = e.stepCellAt(target);
    expect(hit && hit->first == 36 && hit->second == 12,
           "Bar 8's visible hit has no usable integer-pixel pointer target.");
    d.mouseDown(target);
    d.mouseUp(target, target);
    waitForStepsCallbacks();
    // Column 12 of bar 8 lies at 26880 + 12 * 240 = 29760. The hit of the same pitch at tick 0
    // must stay, which shows that the click was resolved against the visible bar and not the first
    // one.
    expect(!d.hitAt(36, 29760) && d.hitAt(36, 0),
           "Clicking Bar 8 changed Bar 1 or failed to toggle the visible Bar 8 hit.");

    d.undo();
    waitForStepsCallbacks();
    d.chooseView(8, false);
    e.selectBar(7, true);
    d.chooseView(1, true);
    waitForStepsCallbacks();
    expect(e.selectedBar() == 7 && firstColumnTick(e) == 26880,
           "Changing View 8 bars to View 1 bar lost the selected eighth bar.");

    // The notification is still queued when sync() runs, so the refresh meets a chooser whose new
    // value has not been handled yet. The choice must survive: id 2 is bar index 1, which starts
    // at 3840.
    e.barBox.setSelectedId(2, juce::sendNotificationAsync);
    d.sync();
    waitForStepsCallbacks();
    expect(e.selectedBar() == 1 && firstColumnTick(e) == 3840,
           "A panel refresh swallowed the user's queued bar selection.");

    e.selectBar(0, true);
    const Song before = d.song();
    const std::size_t depth = d.undoDepth();
    const auto start = d.stepCellCentre(36, 0);
    const auto up = start.translated(0.0f, -10.0f);
    d.mouseDown(start);
    d.mouseDrag(start, up);
    // The two patterns are compared as pointers. During a drag the editor shows a separate preview
    // while the document keeps its own pattern, so different addresses with an unchanged song mean
    // that nothing has been published.
    expect(e.hasVelocityPreview() && e.isVelocityDragActive() && e.editedPattern() != d.pattern() && d.song() == before,
           "The pending-bar regression did not create a real, unpublished velocity preview.");

    // No callbacks are awaited after sync() here, so sync() itself has to take up the queued
    // choice. It must drop the preview, land on bar 8 and turn following off, which could
    // otherwise page away from the chosen bar.
    e.followPlayheadToggle.setToggleState(true, juce::dontSendNotification);
    e.barBox.setSelectedId(8, juce::sendNotificationAsync);
    d.sync();
    expect(!e.hasVelocityPreview() && !e.isVelocityDragActive() && !e.hasGestureInProgress()
               && e.editedPattern() == d.pattern() && e.selectedBar() == 7 && firstColumnTick(e) == 26880
               && !e.followPlayheadToggle.getToggleState() && d.song() == before && d.undoDepth() == depth,
           "A queued bar selection kept a stale velocity source, published its preview or selected the wrong bar.");

    // The button comes up after its gesture was cancelled, and the wait then lets queued messages
    // run. Neither may move the selection off bar 8 or commit anything.
    d.mouseUp(start, up);
    waitForStepsCallbacks();
    expect(!e.hasVelocityPreview() && e.selectedBar() == 7 && d.song() == before && d.undoDepth() == depth,
           "Releasing a canceled velocity gesture after queued navigation changed the project.");

    d.chooseView(4, false);
    e.setSize(600, 350);
    expect(e.stepWidth() >= 18.0f, "Steps compressed editable hits below a usable eighteen-pixel width.");

    d.writeStepsReviewImage("steps-small-edit-range.png");
    e.setSize(1100, 400);
    d.chooseView(8, false);
    e.selectBar(0, true);
    d.clickStepsControl(e.barButtons[7]);
    {
        const auto grid = e.gridArea().toFloat();
        const int first = e.verticalScroll();
        (void)first;
        // Eight bars of 16 columns make 128, and bar 8 covers columns 112 to 127. The left edge of
        // the first and the right edge of the last together prove that the whole bar is inside the
        // grid.
        expect(e.stepColumnCount() >= 128 && e.stepBounds(0, 112).getX() >= grid.getX()
                   && e.stepBounds(0, 127).getRight() <= grid.getRight(),
               "Numbered Bar 8 remained off-screen in a multi-bar editing range.");
    }

    const Song copy16 = d.song();
    const std::size_t depth16 = d.undoDepth();
    d.chooseView(1000, false);
    d.writeStepsReviewImage("steps-overview.png");
    {
        // Column 120 is 7 * 16 + 8, halfway through bar 8. In the overview a click opens that bar
        // in a one-bar view, so it must not toggle the hit under it.
        const auto centre = cellCentre(e, 0, 120);
        d.mouseDown(centre);
        d.mouseUp(centre, centre);
        waitForStepsCallbacks();
    }
    expect(!e.isOverview() && e.viewRange() == 1 && e.selectedBar() == 7 && firstColumnTick(e) == 26880
               && d.song() == copy16 && d.undoDepth() == depth16,
           "Overview navigation changed a hit or opened the wrong source bar.");

    // Row tools.
    auto tool = e.rowToolAction();
    expect(static_cast<bool>(tool), "Editable row tools are unavailable.");
    const std::size_t toolDepth = d.undoDepth();
    // Four steps are 960 ticks, so the fill must leave hits at 26880, 27840, 28800 and 29760.
    // However many of them it has to add, it makes one Undo entry.
    tool(4);
    for (int i = 0; i < 4; ++i)
        expect(d.hitAt(e.selectedPitch(), 26880 + 960 * i), "Fill every four steps missed a beat in the selected bar.");
    expect(d.undoDepth() == toolDepth + 1 && d.hitAt(36, 0),
           "Row fill changed another bar or used multiple Undo entries.");
    d.undo();
    waitForStepsCallbacks();
    expect(d.song() == copy16, "Undo did not restore the row fill exactly.");
    // This action is obtained while bar 8 is selected and run once bar 1 is. It must notice the
    // change and do nothing, rather than work on whichever bar is selected now.
    auto retained = e.rowToolAction();
    e.selectBar(0, true);
    retained(8);
    expect(d.song() == copy16, "A stale row menu cleared another bar.");

    // Stale bar geometry.
    e.selectBar(7, true);
    // The point is measured while eight bars are still laid out, because it is used after the
    // pattern has shrunk to one.
    const auto oldCentre = cellCentre(e, 0, 12);
    {
        // The commit goes straight to the session with no sync() after it, so the editor still
        // shows eight bars when the mouse goes down. That click has to be spent on refreshing, not
        // on a cell whose tick no longer exists.
        const MidiPattern shortened = resizePattern(*d.pattern(), 3840);
        Song copy = d.song();
        setPatternNotes(copy, shortened.id, shortened.revision, shortened.notes, shortened.controllers, 3840);
        const EditContext context = d.w.session().beginEdit();
        d.w.session().commit(std::move(copy), context, "Shorten outside Steps");
    }
    const Song shortened = d.song();
    const std::size_t shortDepth = d.undoDepth();
    d.mouseDown(oldCentre);
    d.mouseUp(oldCentre, oldCentre);
    expect(d.song() == shortened && d.undoDepth() == shortDepth && e.selectedBar() == 0 && e.patternBars().size() == 1,
           "Stale bar geometry changed the shortened source or failed to refresh.");
}

// Starts playback on a looping clip whose source offset is one bar negative. At the start the
// source position is -3840, which wraps in the eight-bar loop to 30720 - 3840 = 26880, so the
// playhead must be found at the first step of bar 8 and the view must follow it there.
void checkPlayheadFollowing(StepsDriver& d, const Song& base)
{
    desktop::Workspace& w = d.w;
    desktop::ChannelRack& e = d.e;
    Song variant = eightBarVariant(base);
    MidiClip& clip = variant.tracks.front().midiClips.front();
    clip.sourceOffsetTicks = -3840;
    clip.looping = true;
    expandPatterns(variant);
    d.openStepsFixture(variant);

    w.showStartPage(false);
    w.setActivePanel(5);
    w.resized();
    // In JUCE isShowing() needs a component and its parents to be visible in a desktop window, so
    // the test workspace is put on the desktop for a while. The failure sentence reports that
    // state.
    w.addToDesktop(0);
    w.setVisible(true);
    struct Detach {
        desktop::Workspace& w;
        // Runs after success and after a throw alike, so the next check finds an idle engine and
        // no window left on the desktop.
        ~Detach()
        {
            w.arrangementEngine().stop();
            w.arrangementEngine().unload();
            w.removeFromDesktop();
        }
    } detach{w};
    w.arrangementEngine().load(d.song(), false, 8000.0);
    e.followPlayheadToggle.setToggleState(true, juce::dontSendNotification);
    w.arrangementEngine().play();
    // Called directly, because no message loop runs between play() and the test to deliver a timer
    // tick.
    e.followPlayhead();
    // The column is tested before it is used as an index: -1 cast to std::size_t would be a huge
    // subscript.
    if (!(e.playheadBar() == 7 && e.playheadColumn() >= 0
          && e.stepColumns()[static_cast<std::size_t>(e.playheadColumn())].tick == 26880 && e.selectedBar() == 7)) {
        const auto& engine = w.arrangementEngine();
        const int column = e.playheadColumn();
        // Turns the column's tick into a step within its bar, for the message alone: tick 26880 in
        // a bar that starts at 26880 is step 0. The range test keeps the report itself from
        // failing when no column was found.
        const std::int64_t step = column >= 0 && column < e.stepColumnCount()
            ? (e.stepColumns()[static_cast<std::size_t>(column)].tick
               - e.patternBars()[static_cast<std::size_t>(e.stepColumns()[static_cast<std::size_t>(column)].bar)].start)
                / 240
            : -1;
        throw std::runtime_error("Negative offset follow: bar=" + std::to_string(e.playheadBar())
                                 + " step=" + std::to_string(step) + " page=" + std::to_string(e.selectedBar())
                                 + " showing=" + (e.isShowing() ? "1" : "0") + " playing="
                                 + (engine.isPlaying() ? "1" : "0") + " counting=" + (engine.isCountingIn() ? "1" : "0")
                                 + " position=" + juce::String(engine.positionSeconds(), 6).toStdString());
    }
}

// Uses notes that share a cell or miss the grid. Both kicks start at tick 0, while the snare at
// 120 lies halfway between steps 0 and 240 and is counted in offGrid. The local variant remains
// the expected document; it is changed and expanded again before each reopening.
void checkStackedCells(StepsDriver& d, const Song& base)
{
    desktop::ChannelRack& e = d.e;
    Song variant = eightBarVariant(base);
    {
        Note kick;
        kick.startTick = 0;
        kick.lengthTicks = 240;
        kick.pitch = 36;
        kick.velocity = 80;
        Note second = kick;
        second.lengthTicks = 120;
        second.velocity = 100;
        Note snare = kick;
        snare.startTick = 120;
        snare.lengthTicks = 120;
        snare.pitch = 38;
        snare.velocity = 90;
        variant.patterns.front().notes = {kick, second, snare};
    }
    expandPatterns(variant);
    d.openStepsFixture(variant);
    expect(e.cellMap().offGrid == 1, "Imported half-grid notes disappeared without an off-grid indication.");
    // One click must remove both kicks, because a single one left behind would still sound. The
    // snare belongs to no cell and has to stay.
    d.clickStepCell(36, 0);
    {
        const auto& notes = variant.patterns.front().notes;
        const auto snare = std::find_if(notes.begin(), notes.end(), [](const Note& n) { return n.pitch == 38; });
        const MidiPattern* edited = e.editedPattern();
        // The edit gives the id-less snare an identity; everything else stays as imported.
        const auto sameSnare = [&](Note kept) {
            kept.id = snare->id;
            return kept == *snare;
        };
        // The order of the tests matters: the note count and the iterator are checked before
        // sameSnare dereferences them.
        expect(!d.hitAt(36, 0) && edited != nullptr && edited->notes.size() == 1 && snare != notes.end()
                   && sameSnare(edited->notes.front()),
               "Toggling a stacked cell left a hidden hit or removed an off-grid note.");
    }
    d.undo();
    waitForStepsCallbacks();
    expect(d.song() == variant, "Stacked-cell Undo did not preserve all source events.");

    // With one of the two kicks locked the click is refused as a whole, so the free one stays too
    // and no Undo entry appears.
    variant.patterns.front().notes[0].locked = true;
    expandPatterns(variant);
    d.openStepsFixture(variant);
    d.clickStepCell(36, 0);
    expect(d.song() == variant && d.undoDepth() == 0, "A partially locked stacked cell was partially erased.");

    // The louder kick gets probability 0 and is therefore silent. maxVelocity still counts it and
    // gives 120, while maxAudibleVelocity passes over it and gives 115.
    variant.patterns.front().notes[0].velocity = 115;
    variant.patterns.front().notes[1].velocity = 120;
    variant.patterns.front().notes[1].probability = 0.0f;
    expandPatterns(variant);
    d.openStepsFixture(variant);
    const auto& rows = e.rowPitches();
    const auto row = std::find(rows.begin(), rows.end(), 36);
    expect(row != rows.end(), "The stacked-note overview fixture lost its kick row.");
    // Looks the row up afresh on each call, since reopening the fixture can rebuild the rows. The
    // result is one flat index that serves all the cell map's arrays.
    const auto cellOf = [&] {
        const int r =
            static_cast<int>(std::find(e.rowPitches().begin(), e.rowPitches().end(), 36) - e.rowPitches().begin());
        return e.cellMap().at(r, 0, e.stepColumnCount());
    };
    {
        const int at = cellOf();
        expect(e.cellMap().hitCount[static_cast<std::size_t>(at)] == 2
                   && e.cellMap().maxVelocity[static_cast<std::size_t>(at)] == 120
                   && e.cellMap().maxAudibleVelocity[static_cast<std::size_t>(at)] == 115,
               "A silent stacked note hid an audible hit or its velocity from the overview.");
    }
    // Now both kicks are silent: the loudest velocity stays 120 and the audible one falls to 0,
    // which is how the map tells a silent stack from an audible one.
    variant.patterns.front().notes[0].probability = 0.0f;
    expandPatterns(variant);
    d.openStepsFixture(variant);
    {
        const int at = cellOf();
        expect(e.cellMap().maxVelocity[static_cast<std::size_t>(at)] == 120
                   && e.cellMap().maxAudibleVelocity[static_cast<std::size_t>(at)] == 0,
               "The overview reported a fully silent stacked cell as audible.");
    }
}

// Tests toggling, then three ways to set the velocity of the swung hit. It leaves that hit
// selected at velocity 63, and checkHitChance relies on both, so a change to the last steps here
// reaches into the next block.
void checkCellsAndVelocity(StepsDriver& d, const Song& base)
{
    desktop::ChannelRack& e = d.e;
    const Note fixtureSwung = swungNote();
    const auto& fixtureControllers = base.patterns.front().controllers;
    d.openStepsFixture(base);

    std::size_t depth = d.undoDepth();
    d.clickStepCell(36, 0);
    expect(d.undoDepth() == depth + 1 && d.hitAt(36, 0), "Clicking an empty Steps cell did not add one undoable hit.");
    depth = d.undoDepth();
    d.clickStepCell(36, 0);
    expect(d.undoDepth() == depth + 1 && !d.hitAt(36, 0) && d.pattern()->controllers == fixtureControllers,
           "Clicking a lit Steps cell did not remove just that hit.");
    expect(d.findSourceNote("steps-swung") == fixtureSwung, "Cell toggling changed a nearby swung hit's source data.");

    // Velocity drag on the swung hit.
    const Song copy36 = d.song();
    depth = d.undoDepth();
    const auto p = d.stepCellCentre(36, 1);
    d.mouseDown(p);
    d.mouseDrag(p, p.translated(0.0f, -10.0f));
    d.mouseDrag(p, p.translated(0.0f, -20.0f));
    expect(e.hasVelocityPreview() && d.song() == copy36 && d.undoDepth() == depth,
           "A Steps velocity drag changed the project before release.");
    {
        const MidiPattern* preview = e.editedPattern();
        bool found = false;
        // An exception from the search would replace the check's own sentence. Catching it leaves
        // found false, so the expect below reports the loss.
        try {
            found = preview != nullptr && findPatternStepNote(*preview, 240, 36, 240) >= 0;
        } catch (const std::exception&) {}
        expect(found, "The Steps velocity preview lost a swung hit's nominal cell.");
    }
    d.mouseUp(p, p.translated(0.0f, -20.0f));
    // The expected note is the fixture's with the velocity alone changed, so a release that
    // dropped chance, ratchets or swing delay would fail as well.
    Note e110 = fixtureSwung;
    e110.velocity = 110;
    expect(d.undoDepth() == depth + 1 && d.findSourceNote("steps-swung") == e110
               && d.pattern()->controllers == fixtureControllers,
           "Steps velocity release lost expression/controllers or committed more than once.");
    d.undo();
    d.sync();
    expect(d.song() == copy36, "Undo did not restore the exact Steps velocity source.");
    d.redo();
    d.sync();
    expect(d.findSourceNote("steps-swung").velocity == 110, "Redo did not restore Steps velocity.");

    // Velocity slider.
    d.clickStepCell(36, 1, shift);
    const Song copy41 = d.song();
    depth = d.undoDepth();
    // The slider's callbacks are called by hand in the order of a real drag. The value 92 is
    // merely passed through; 63, the value held at onDragEnd, is the one to be published.
    e.velocitySlider.onDragStart();
    e.velocitySlider.setValue(92, juce::dontSendNotification);
    e.velocitySlider.onValueChange();
    e.velocitySlider.setValue(63, juce::dontSendNotification);
    e.velocitySlider.onValueChange();
    expect(d.song() == copy41 && d.undoDepth() == depth,
           "The Steps velocity slider published an intermediate mouse position.");
    e.velocitySlider.onDragEnd();
    Note e63 = fixtureSwung;
    e63.velocity = 63;
    expect(d.undoDepth() == depth + 1 && d.findSourceNote("steps-swung") == e63,
           "The Steps velocity slider did not publish exactly one complete edit.");

    // Velocity lane.
    const float x = d.stepCellCentre(36, 1).x;
    const auto laneBottom = static_cast<float>(e.laneArea().getBottom());
    const juce::Point<float> low(x, laneBottom - 12.0f), high(x, laneBottom - 20.0f);
    const Song copy43 = d.song();
    depth = d.undoDepth();
    d.mouseDown(low);
    d.mouseDrag(low, high);
    expect(e.hasGestureInProgress() && e.isVelocityLaneActive() && e.hasVelocityPreview() && d.song() == copy43
               && d.undoDepth() == depth,
           "The Steps velocity lane published an intermediate edit or lost its active gesture.");
    d.mouseUp(low, high);
    Note laneNote = e63;
    // Velocity is the pointer's height in the lane as a share of 127: 20 pixels give 127 * 20 /
    // height, hence 2540. In a lane 60 pixels high that is 42.33, rounded to 42.
    laneNote.velocity = static_cast<int>(std::lround(2540.0 / e.laneArea().getHeight()));
    expect(!e.hasGestureInProgress() && !e.isVelocityLaneActive() && d.undoDepth() == depth + 1
               && d.findSourceNote("steps-swung") == laneNote
               && d.pattern()->controllers == copy43.patterns.front().controllers,
           "Releasing the Steps velocity lane left a pending edit or changed unrelated MIDI data.");
    d.undo();
    d.sync();
    expect(d.song() == copy43 && !e.hasGestureInProgress(),
           "Undo did not restore the complete source after a velocity-lane edit.");
    d.redo();
    d.sync();
    expect(d.findSourceNote("steps-swung") == laneNote && !e.hasGestureInProgress(),
           "Redo did not restore a finished velocity-lane edit.");
    // Back to velocity 63, so that the cancelled drag below can be compared with copy43.
    d.undo();
    d.sync();
    depth = d.undoDepth();
    d.mouseDown(low);
    d.mouseDrag(low, high);
    // Escape ends the gesture while the button is still down, and the release that follows must
    // find nothing left to commit.
    expect(d.pressStepsKey(juce::KeyPress::escapeKey), "Escape did not handle an active Steps velocity-lane edit.");
    d.mouseUp(low, high);
    expect(!e.hasGestureInProgress() && !e.hasVelocityPreview() && d.song() == copy43 && d.undoDepth() == depth,
           "Cancelling a velocity-lane edit left a pending edit or committed its preview.");

    d.mouseDown(low);
    d.mouseDrag(low, high);
    d.outsideEdit([](Song& song) { song.title = "Edited during velocity-lane drag"; });
    const Song outside = d.song();
    // Read after the outside edit, so that a difference can come from the drag alone.
    depth = d.undoDepth();
    d.sync();
    d.mouseUp(low, high);
    expect(!e.hasGestureInProgress() && !e.hasVelocityPreview() && d.song() == outside && d.undoDepth() == depth,
           "A stale velocity-lane gesture retained its edit guard or overwrote a newer revision.");
}

} // namespace

// Brings the workspace to rest, then runs the blocks in a fixed order: checkChanceLocksAndBars
// takes over the document, selection and velocity that checkCellsAndVelocity leaves. The guards
// undo their changes in reverse order, whether the checks pass or throw.
void stepsEditorSmokeTest(desktop::Workspace& workspace)
{
    // When selfCheckFault returns true this fails even on an isolated workspace, so the refusal
    // itself can be exercised.
    expect(workspace.isIsolated() && !selfCheckFault("steps.shared-workspace"),
           "Steps smoke checks must use an isolated test workspace.");
    AlertSwitch alerts(workspace);
    // The main menu's Undo and Redo, as the window would install them.
    struct MenuHook {
        desktop::Workspace& w;
        bool installed = false;
        // Clears a hook that was installed here and leaves one that the workspace already had.
        ~MenuHook()
        {
            if (installed)
                w.mainMenuCommands = nullptr;
        }
    } menuHook{workspace};
    if (!workspace.mainMenuCommands) {
        desktop::Workspace* menusOf = &workspace;
        workspace.mainMenuCommands = [menusOf](int id) { performMainMenuCommand(*menusOf, id); };
        menuHook.installed = true;
    }
    workspace.stopRefreshTimer();
    workspace.live().reset();
    workspace.arrangementEngine().unload();
    // The document is copied before the queued callbacks run. A control that treated its initial
    // value as a user edit would then show up as a running job or a changed song.
    const Song launch = workspace.session().document();
    waitForStepsCallbacks();
    expect(!workspace.isJobRunning() && workspace.session().document() == launch,
           "Initializing desktop controls started a tempo edit or changed the launch project.");

    StepsDriver d(workspace);
    const Song base = steps::baseStepsFixture();
    d.openStepsFixture(base);

    checkNavigation(d, base);
    checkPlayheadFollowing(d, base);
    checkStackedCells(d, base);
    checkCellsAndVelocity(d, base);
    steps::checkChanceLocksAndBars(d, base);
    steps::checkRangesFiltersAndLayouts(d, base);
}

} // namespace velmora::selfchecks
