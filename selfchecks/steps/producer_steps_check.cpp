// The producer check's entry and its navigation on a 64-bar pattern: every editing
// view reaches the last step of bar 64 at a whole-pixel centre, and the overview opens
// a bar without editing.

#include "selfchecks/steps/producer_steps_check.h"

#include <stdexcept>

#include "desktop/steps/steps_editor.h"
#include "desktop/workspace/workspace.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_expansion.h"
#include "project_format/project_size_limit.h"
#include "selfchecks/steps/producer_steps_support.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

namespace producer {

namespace {

// Start of the last 240-tick step in a 64-bar pattern: 64 bars of 16 steps make 1,024 steps, or
// 245,760 ticks, and 245,760 - 240 = 245,520.
constexpr std::int64_t bar64LastStep = 245'520;

// Both hits share pitch 36, at the two ends of the pattern, so an edit that lands in the wrong bar
// removes the hit at tick 0 and is noticed. Their velocities, 90 and 113, tell them apart.
Song navigationFixture()
{
    Song song = makeBlankSong("Steps all-view navigation", SongSettings{});
    MidiPattern& pattern = song.patterns.front();
    pattern.lengthTicks = 245'760;
    Note first;
    first.startTick = 0;
    first.lengthTicks = 240;
    first.pitch = 36;
    first.velocity = 90;
    Note last = first;
    last.startTick = bar64LastStep;
    last.velocity = 113;
    pattern.notes.push_back(first);
    pattern.notes.push_back(last);
    // The clip, the arrangement and the explicit song length take the pattern's length, so that
    // bar 64 lies inside each of them.
    song.tracks.front().midiClips.front().lengthTicks = 245'760;
    song.arrangementBars = 64;
    song.explicitLengthTicks = 245'760;
    expandPatterns(song);
    checkProjectSerializable(song);
    return song;
}

// Hands the wheel event straight to the rack's handler. The movement is purely vertical, so a
// horizontal scroll can come only from how the rack treats Shift.
void shiftWheel(Check& check, juce::Point<int> point)
{
    juce::MouseWheelDetails wheel{};
    wheel.deltaX = 0.0f;
    wheel.deltaY = 0.2f;
    wheel.isReversed = false;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    const auto at = point.toFloat();
    check.r.mouseWheelMove(syntheticMouseEvent(check.r, at, at, juce::ModifierKeys(juce::ModifierKeys::shiftModifier)),
                           wheel);
}

} // namespace

void navigationPhases(Check& check)
{
    auto& r = check.r;
    auto& w = check.w;
    check.openFixture(navigationFixture());

    check.clickControl(r.focusButton);
    expect(w.isEditorExpanded() && !w.browserVisible,
           "Focus Steps did not reclaim space on the small laptop workspace.");

    // A copy, not a reference: song() returns the live document, which would otherwise be compared
    // with itself after an edit.
    const Song m = check.song();
    const std::size_t h = check.undoCount();
    check.setView(8, true);
    check.selectBar(1);
    check.clickTarget(r, check.beatCellPoint(36, 0), juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
    // Set without a notification, so the toggle's own handler does not run and the bar choice
    // below has to be what turns Follow off.
    r.followPlayheadToggle.setToggleState(true, juce::dontSendNotification);
    // The choice is queued and nothing runs the message loop before sync(), so the refresh meets a
    // box that says 8 while its callback is still pending.
    r.barBox.setSelectedId(8, juce::sendNotificationAsync);
    r.sync();
    const char* const pendingBar =
        "A refresh consumed the pending Bar 8 choice without revealing it or disabling Follow.";
    expect(r.selectedBar() == 7 && r.selectedColumn() < 0 && !r.followPlayheadToggle.getToggleState(), pendingBar);
    {
        const auto& columns = r.stepColumns();
        int first = -1, last = -1;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const auto tick = columns[i].tick;
            // Bar 8 covers steps 112 to 127, because 7 * 16 = 112 and 112 + 15 = 127. Both its
            // ends must lie within the grid's left and right edges.
            if (tick == 112 * 240)
                first = static_cast<int>(i);
            if (tick == 127 * 240)
                last = static_cast<int>(i);
        }
        expect(first >= 0 && last >= 0 && r.stepBounds(0, first).getX() >= static_cast<float>(r.gridArea().getX())
                   && r.stepBounds(0, last).getRight() <= static_cast<float>(r.gridArea().getRight()),
               pendingBar);
    }

    const int scroll = r.horizontalScroll();
    // The click is handled first and its wait then delivers the queued bar callback. That late
    // callback must leave the scroll position and the Copy hint as they are.
    check.clickControl(r.copyBar);
    const char* const redundant =
        "A redundant queued bar callback repeated navigation, erased Copy feedback or changed music.";
    expect(r.selectedBar() == 7 && r.horizontalScroll() == scroll && r.copiedBar().has_value(), redundant);
    expect(r.hint.getText().contains("Copied bar 8") && check.song() == m && check.undoCount() == h, redundant);

    for (const int view : {1, 2, 4, 8, 16, 32, 64}) {
        check.setView(view, false);
        check.waitForCallbacks();
        // Selected bars count from 0 while the box and buttons count from 1, so bar 64 is index 63
        // and the step back gives 62.
        check.selectBar(64);
        check.clickControl(r.previousBar);
        expect(r.selectedBar() == 62, "Previous bar skipped the penultimate source bar.");
        check.clickControl(r.nextBar);
        expect(r.selectedBar() == 63, "Next bar did not return to source bar 64.");
        expect(r.viewRange() == view && !r.isOverview() && r.stepWidth() >= 18.0f,
               "An editing view compressed steps or changed the requested range.");
        // The last step has to be scrolled into view first, since beatCellPoint refuses a cell
        // that cannot be clicked.
        expect(r.keyPressed(juce::KeyPress(juce::KeyPress::endKey)), "End could not reveal the final editable step.");
        const auto point = check.beatCellPoint(36, bar64LastStep);
        check.writeReviewImage(w, "producer-view-" + juce::String(view) + "-bars.png");
        check.clickTarget(r, point, {});
        expect(!check.hasHit(36, bar64LastStep) && check.hasHit(36, 0),
               "A view edited another bar or failed to remove the visible bar-64 hit.");
        // Puts the removed hit back, so the next view starts from the same music and the same Undo
        // count.
        check.undo();
        expect(check.song() == m && check.undoCount() == h,
               "View navigation or Undo changed the navigation fixture's music.");
        if (view > 1 && r.horizontalBar.isVisible()) {
            const int before = r.horizontalScroll();
            // Where the pointer still is: the point at which the kick was clicked.
            shiftWheel(check, point);
            check.waitForCallbacks();
            expect(r.horizontalScroll() < before && check.song() == m,
                   "Horizontal wheel scrolling failed or changed the beat.");
        }
    }

    check.setView(1000, false);
    check.waitForCallbacks();
    // 64 bars of 16 steps give 1,024 columns.
    expect(r.isOverview() && r.stepColumnCount() == 1024, "Overview omitted source bars from the 64-bar pattern.");
    check.writeReviewImage(w, "producer-view-overview.png");
    const auto grid = r.gridArea();
    // Column 1,016 is 63 * 16 + 8, the middle of bar 64, whose columns run from 1,008 to 1,023.
    // This keeps the point clear of the neighbouring bar.
    const juce::Point<int> overviewPoint(static_cast<int>(static_cast<float>(grid.getX()) + 1016.0f * r.stepWidth()),
                                         grid.getY() + grid.getHeight() / 2);
    check.clickTarget(r, overviewPoint, {});
    expect(!r.isOverview() && r.viewRange() == 1 && r.selectedBar() == 63 && check.song() == m
               && check.undoCount() == h,
           "Overview navigation toggled a hit or opened the wrong final bar.");
}

} // namespace producer

void producerStepsSmokeTest(desktop::Workspace& workspace)
{
    // Tested before Check is built, because its constructor already resets the live engine and
    // unloads the arrangement.
    if (!workspace.isIsolated())
        throw std::runtime_error("Producer Steps checks require an isolated test workspace.");
    producer::Check check(workspace);
    producer::navigationPhases(check);
    producer::beatPhases(check);
    producer::soundAndRenderPhases(check);
}

} // namespace velmora::selfchecks
