/*
 * Opens a workspace in its own window, plays gestures on the ruler and lanes at tick positions,
 * and throws the sentence of the first expectation that fails. All the checks share one
 * LoopDriver, and so one document, undo history, zoom and scroll position. A check that needs a
 * clean start calls reload, which puts the fixture song back, while others build on what the check
 * before them left. The order in loopRulerSmokeTest therefore matters: the reshaping check starts
 * from the loop that the commit check leaves, and the compact layout comes last because it shrinks
 * the workspace and does not restore it.
 */
#include "selfchecks/workspace/loop_ruler_check.h"

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/main_menu.h"
#include "desktop/shell/rules/fit_zoom.h"
#include "desktop/timeline/rulers/loop_ruler.h"
#include "desktop/timeline/view/timeline_rows.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "model/audio/audio_clip_rules.h"
#include "patterns/clip_placement.h"
#include "patterns/legacy_migration.h"
#include "selfchecks/workspace/harness.h"
#include "selfchecks/workspace/loop_ruler_check_support.h"
#include "theme/theme_state.h"

namespace velmora::selfchecks {

namespace {

using desktop::Workspace;

const juce::ModifierKeys left{juce::ModifierKeys::leftButtonModifier};
const juce::ModifierKeys shift{juce::ModifierKeys::shiftModifier};

juce::Image snapshot(Workspace& workspace)
{
    // Scale 1.0 makes one image pixel per component unit, so the picture's size does not depend on
    // the display.
    return workspace.createComponentSnapshot(workspace.getLocalBounds(), true, 1.0f);
}

// The empty bars' picture, each failure with its own sentence.
void writeEmptyBarsImage(Workspace& workspace)
{
    // An empty File means no output folder was asked for, and the check goes on without a picture.
    const juce::File folder = reviewOutputFolder();
    if (folder == juce::File())
        return;
    requireCheck(folder.createDirectory().wasOk() && folder.isDirectory(),
                 "Could not create the ruler review directory.");
    // JUCE opens an existing file for writing at its end. Without the rewind and truncate below, a
    // new picture would be appended to the one from an earlier run.
    juce::FileOutputStream stream(folder.getChildFile("timeline-empty-bars.png"), 32768);
    requireCheck(!stream.failedToOpen() && stream.setPosition(0) && stream.truncate().wasOk(),
                 "Could not create the empty-space ruler image.");
    juce::PNGImageFormat png;
    requireCheck(png.writeImageToStream(snapshot(workspace), stream), "Could not render the empty-space ruler image.");
}

// Bars after the song: the canvas width, their labels when scrolled, meter changes,
// extreme zoom and a refused scale; none of it touches the song.
void checkEmptyBars(LoopDriver& d, const Song& t)
{
    Workspace& w = d.workspace();
    const double scale = d.scale();
    // For the eight-bar fixture this is tick 61440, sixteen bars of 3840 ticks. It is only a lower
    // bound, as the canvas may be wider.
    const auto eightMore = static_cast<double>(t.tickAtBar(t.barCount() + 8));
    requireCheck(d.timeline().getWidth() >= static_cast<int>(eightMore * scale),
                 "Timeline canvas stops at the song end instead of leaving eight empty bars.");

    d.setVisibleBars(16);
    {
        // The scale is read again in each block because setVisibleBars changes it. Grid positions
        // are in pixels, so 61440 ticks times the scale spans sixteen bars, and the zero-based bar
        // 15 is the one labelled 16.
        const double s = d.scale();
        bool labelled = false;
        for (const auto& entry : desktop::gridPositions(d.document(), 0.0, 61440.0 * s, s))
            labelled = labelled || (entry.bar == 15 && entry.major);
        requireCheck(labelled, "Visible empty bar 16 has no ruler label in an eight-bar song.");
    }
    writeEmptyBarsImage(w);

    {
        const double s = d.scale();
        // Scrolls to tick 30720, the song's end. The position is read back on the next line
        // because a viewport limits it to what the canvas width allows.
        d.viewport().setViewPosition(static_cast<int>(30720.0 * s), 0);
        const double x = d.viewport().getViewPositionX();
        const auto shown = desktop::gridPositions(d.document(), x, x + d.ruler().getWidth(), s);
        requireCheck(!shown.empty() && shown.back().bar >= 15, "Horizontal scroll lost empty-space bar numbers.");
    }
    {
        const double s = d.scale();
        // Works on a copy, so the meter change never reaches the workspace's document. The length
        // is set after the meters because tickAtBar depends on them: four 4/4 bars and four 7/8
        // bars end at 28800, not 30720.
        Song o = t;
        o.meters = {MeterPoint{0, 4, 4, {}}, MeterPoint{15360, 7, 8, {}}};
        o.explicitLengthTicks = o.tickAtBar(8);
        bool found = false;
        // Bar index 15 starts after four 4/4 bars (15360 ticks) and eleven 7/8 bars of 3360 ticks
        // (36960), which gives 52320. If the empty bars fell back to 4/4, it would start later.
        for (const auto& entry : desktop::gridPositions(o, static_cast<double>(o.tickAtBar(7)) * s,
                                                        static_cast<double>(o.tickAtBar(16)) * s, s))
            found = found || (entry.bar == 15 && entry.tick == 52320);
        requireCheck(found, "Empty-space ruler ignores the time signature.");
    }
    // 115,200,000 ticks are 30,000 bars of 4/4 squeezed into 1,000 pixels. The grid has to thin
    // its lines by what fits on the screen, not walk every bar.
    Song m = t;
    m.explicitLengthTicks = 115'200'000;
    const auto whole = desktop::gridPositions(m, 0.0, 1000.0, 1000.0 / 115'200'000.0);
    requireCheck(!whole.empty() && whole.size() <= 149, "Whole-song zoom visits too many ruler lines.");
    // A view a billion pixels wide must still give a zoom of at least 1, not a wrapped or negative
    // one.
    requireCheck(desktop::fitZoom(m, 1'000'000'000.0, 1000) >= 1, "Large timeline pixel width overflowed.");
    // A scale of zero has no pixel-to-tick conversion, so the expected answer is an empty list.
    requireCheck(desktop::gridPositions(t, 0.0, 1000.0, 0.0).empty(), "Invalid ruler scale was not rejected.");
    requireCheck(d.document() == t && d.undoCount() == 0, "Timeline view size changed musical content.");
}

// Counts the first track only, the one that holds the fixture's patterns and that doubleClickLane
// clicks.
int midiClipCount(const Song& song)
{
    return static_cast<int>(song.tracks.at(0).midiClips.size());
}

// Calls the canvas handler directly with a click count of 2, then waits so that the caller reads
// the settled document.
void doubleClickLane(LoopDriver& d, double tick)
{
    auto& canvas = d.timeline();
    const auto at = d.lanePoint(0, tick);
    canvas.mouseDoubleClick(syntheticMouseEvent(canvas, at, at, left, 2));
    d.wait();
}

// Double-clicks in unused bars: inside the song nothing grows; after it the song grows
// in the same Undo step.
void checkPatternsInEmptyBars(LoopDriver& d, const Song& t)
{
    // Tick 23040 starts the seventh bar, which is free: the fixture's patterns cover 3840 to 7680
    // and 15360 to 19200.
    d.setVisibleBars(8);
    d.viewport().setViewPosition(0, 0);
    const int before = midiClipCount(d.document());
    const std::int64_t length = d.document().lengthTicks();
    doubleClickLane(d, 23040);
    requireCheck(midiClipCount(d.document()) == before + 1 && d.document().lengthTicks() == length,
                 "Creating a pattern in unused song bars failed or changed song length.");

    // The reload drops the first pattern and its undo step, so the counts below start from the
    // fixture again.
    d.reload();
    d.setVisibleBars(16);
    doubleClickLane(d, 38400);
    const Song& grown = d.document();
    // Tick 38400 is bar index 10, two bars after the song's end at 30720. The song must then end
    // at bar 14, four bars after the click, with the clip and the new length in a single undo
    // step.
    requireCheck(midiClipCount(grown) == midiClipCount(t) + 1 && grown.lengthTicks() == grown.tickAtBar(14)
                     && d.undoCount() == 1 && d.workspace().statusLine().getText().contains("grew"),
                 "Double-clicking after the song end did not add a pattern and grow the song in one step.");
    requireCheck(d.workspace().session().undo() && d.document() == t,
                 "Undo did not remove the pattern and restore the song length.");
}

// Drags past the song end, the preview, one commit, Undo and Redo of the loop.
void checkLoopCommit(LoopDriver& d, const Song& t)
{
    Workspace& w = d.workspace();
    d.reload();
    // Both ends of the first drag lie past the song, so no part of it can be looped and nothing
    // may be committed. The second drag starts inside at 23040 and is cut at the song's end,
    // 30720, without lengthening the song.
    const auto length = static_cast<double>(d.document().lengthTicks());
    d.dragRuler(length + 3840.0, length + 11520.0, {});
    requireCheck(d.document() == t && d.undoCount() == 0 && !d.document().loopRange.has_value(),
                 "Dragging wholly beyond the song changed its content or looped an unrelated last beat.");
    d.dragRuler(23040.0, 38400.0, {});
    requireCheck(d.document().lengthTicks() == t.lengthTicks() && d.loopIs(23040, t.lengthTicks()),
                 "Looping into empty workspace changed song length or ignored its boundary.");

    d.reload();
    d.setVisibleBars(8);
    d.viewport().setViewPosition(0, 0);
    // Press, drag and release are sent separately so that the state between them can be examined.
    // Until the release, the new range exists only in the ruler's shownRange.
    d.rulerPress(d.rulerPoint(3840.0), left);
    const auto end = d.rulerPoint(11520.0);
    d.rulerDrag(end, left);
    const auto shown = d.ruler().shownRange();
    requireCheck(!d.document().loopRange.has_value() && shown == TimelineLoopRange{3840, 11520},
                 "Loop preview mutated document or wrong range.");
    d.rulerRelease(end);
    d.wait();
    // The expected document is the fixture plus the range, so comparing whole songs also catches
    // any unrelated change.
    Song l = d.fixture().song;
    l.loopRange = TimelineLoopRange{3840, 11520};
    requireCheck(d.document() == l && w.isLoopOn() && d.undoCount() == 1,
                 "Loop drag did not commit exactly one musical edit.");
    // False undoes and true redoes. Loop playback has to follow the range: off when Undo removes
    // it, on again when Redo brings it back.
    w.applyHistory(false);
    requireCheck(d.document() == d.fixture().song && !w.isLoopOn(),
                 "Undo did not restore content and safely disable removed custom loop.");
    w.applyHistory(true);
    requireCheck(d.document() == l && w.isLoopOn(), "Redo did not restore exact loop content and playback.");
    // Clearing is an undoable edit of its own, so one Undo brings back both the range and
    // playback.
    w.setTimelineLoop(std::nullopt, std::nullopt);
    requireCheck(!d.document().loopRange.has_value() && !w.isLoopOn(), "Clear left a custom range active.");
    w.applyHistory(false);
    requireCheck(d.document() == l && w.isLoopOn(), "Undo Clear did not restore loop playback.");
    // Leaves the loop at 3840 to 11520, which checkLoopReshaping takes as its starting range.
    w.refresh();
    d.wait();
}

// Each drag starts from the range the one before left, so the steps cannot be reordered. Where the
// press lands decides what happens: on an end it resizes, and between the ends it moves the loop.
void checkLoopReshaping(LoopDriver& d)
{
    d.dragRuler(3840.0, 7680.0, {});
    requireCheck(d.loopIs(7680, 11520), "Resize loop start failed.");
    d.dragRuler(11520.0, 15360.0, {});
    requireCheck(d.loopIs(7680, 15360), "Resize loop end failed.");
    // Tick 11520 now lies inside 7680 to 15360, so the same drag that resized the end before moves
    // both ends by 3840, to 11520 and 19200.
    d.dragRuler(11520.0, 15360.0, {});
    requireCheck(d.loopIs(11520, 19200), "Move loop changed length.");
    // Shift draws a new range instead of changing the old one. The drag runs backwards, and the
    // ends must still be stored in ascending order.
    d.dragRuler(23040.0, 15360.0, shift);
    requireCheck(d.loopIs(15360, 23040), "Reverse replacement failed.");
}

// Drags that end cancelled, zoomed, in another project or while a job runs change nothing.
void checkStaleLoopDrags(LoopDriver& d)
{
    Workspace& w = d.workspace();
    // A copy, not a reference, so it still holds the state before the drags. The loop is 15360 to
    // 23040 here, so a press at 19200 grabs its middle, and a drag wrongly accepted would show up
    // as a moved loop.
    const Song h = d.document();
    const std::size_t steps = d.undoCount();
    auto from = d.rulerPoint(19200.0);
    auto to = d.rulerPoint(23040.0);
    d.rulerPress(from, left);
    d.rulerDrag(to, left);
    requireCheck(d.ruler().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)), "Loop Escape unhandled.");
    // The release still arrives after Escape and must not commit the cancelled drag.
    d.rulerRelease(to);
    requireCheck(d.document() == h && d.undoCount() == steps, "Cancelled loop changed document.");

    auto& zoom = w.controls->arrangementZoomSlider;
    d.rulerPress(from, left);
    d.rulerDrag(to, left);
    // The zoom changes while the button is down, so the pixels of the press and the release no
    // longer share one scale.
    zoom.setValue(1.5, juce::sendNotificationAsync);
    d.rulerRelease(to);
    requireCheck(d.document() == h, "Zoom during loop drag applied stale coordinates.");

    zoom.setValue(1.0, juce::sendNotificationAsync);
    // The points are taken again after the zoom is set back, for the remaining gestures.
    from = d.rulerPoint(19200.0);
    to = d.rulerPoint(23040.0);
    d.rulerPress(from, left);
    // Replaces the project between press and release. The new document equals the fixture, which
    // has no loop, so any range that appears came from the old gesture.
    w.session().open(Song(d.fixture().song), std::nullopt, false, nullptr, nullptr);
    w.refresh();
    d.wait();
    d.rulerRelease(to);
    requireCheck(d.document() == d.fixture().song, "Old loop gesture changed new project.");

    if (!w.holdBusyForCheck("Loop ruler check"))
        throw std::runtime_error("Loop ruler check could not hold the job runner.");
    d.rulerPress(from, left);
    d.rulerDrag(to, left);
    // The job ends before the button is released. A drag made while busy must stay refused and not
    // be committed by the late release.
    w.releaseBusyForCheck();
    d.rulerRelease(to);
    requireCheck(d.document() == d.fixture().song, "Recording/busy state accepted loop edit.");
}

} // namespace

// Returns the song with the ids the later checks need to find its clips. The positions are relied
// on as plain numbers elsewhere, such as 7680 for the first pattern's right edge, so changing them
// here breaks those checks.
LoopFixture makeLoopFixture()
{
    LoopFixture fixture;
    Song& song = fixture.song;
    song = makeBlankSong("Loop editing", Song{}.settings);
    song.loopRange.reset();
    song.sections.push_back(Section{"partial-section", "Verse / exact section", 1, 1, 3, 0.6f, false, 4320, 7680});
    const std::string pattern = addPattern(song, "Notes", 3840);
    fixture.firstMidiClip = placePatternClip(song, 0, pattern, 3840, 3840, false);
    fixture.secondMidiClip = placePatternClip(song, 0, pattern, 15360, 3840, false);
    fixture.audioTrack = addAudioTrack(song, "Recorded audio");
    // 64,000 mono samples at 8,000 Hz, eight seconds at a constant level.
    const auto source = makeAudioAsset("Source", 8000, 1, std::vector<float>(64000, 0.1f));
    fixture.audioClipId = addAudioClip(song, fixture.audioTrack, source, 3840, 0, 0);
    return fixture;
}

// The window does not own the workspace, so the caller must keep the workspace alive for longer
// than the window.
LoopCheckWindow::LoopCheckWindow(Workspace& workspace)
    : juce::DocumentWindow("Velmora loop controls", juce::Colours::black, 0)
{
    setContentNonOwned(&workspace, false);
    centreWithSize(1280, 800);
    setVisible(true);
}

void loopRulerSmokeTest()
{
    // The review images switch the look; whatever happens, it is put back.
    struct LookGuard {
        // Declared first in the function, so it is destroyed last, and also runs when a check
        // throws.
        ThemeMode mode = themeMode();
        ~LookGuard() { setThemeMode(mode); }
    } look;
    auto workspace = std::make_unique<Workspace>(true);
    Workspace& w = *workspace;
    // Keys reach the application's menu commands, as in the main window.
    Workspace* menusOf = &w;
    w.mainMenuBuilder = [menusOf](int index) { return createMainMenu(*menusOf, index); };
    w.mainMenuCommands = [menusOf](int id) { performMainMenuCommand(*menusOf, id); };
    // Declared after the workspace, so it goes first.
    auto window = std::make_unique<LoopCheckWindow>(w);
    waitForWorkspaceIdle(w, waits::loopUi);
    w.setSize(1280, 800);
    w.showStartPage(false);
    w.arrangeLayout(0);

    const LoopFixture fixture = makeLoopFixture();
    LoopDriver d(w, *window, fixture);
    d.reload();
    // A copy of the starting document. The checks compare against it after editing, which a
    // reference to the live document could not offer.
    const Song t = d.document();

    checkEmptyBars(d, t);
    checkPatternsInEmptyBars(d, t);
    checkLoopCommit(d, t);
    checkLoopReshaping(d);
    checkStaleLoopDrags(d);
    checkFocusedShortcutAndStaleLoop(d);
    checkClipLoops(d);
    checkClipEdges(d);
    writeLoopReviewImages(d);
    checkCompactScrolledLayout(d);
}

} // namespace velmora::selfchecks
