/*
 * Runs pointer gestures on the timeline's compact automation lane in a real workspace and compares
 * the whole document after each one. Painting and plain clicks must leave the song alone, a
 * finished drag must commit one edit, and a drag interrupted by another edit, a zoom or a tool
 * change must commit nothing. The steps share one workspace and depend on their order: the source
 * copy is the baseline until the title edit, and the copy taken after that edit from then on. The
 * last part checks the Steps heading against the saved file name.
 */
#include "selfchecks/workspace/automation_presentation_check.h"

#include <cmath>
#include <memory>
#include <stdexcept>

#include "desktop/panels/editors/automation_editor.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/steps/steps_editor.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/workspace.h"
#include "document/routing/automation_edits.h"
#include "model/display_texts.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

namespace {

using desktop::Workspace;

// Panel indexes, used both to activate a panel and to look one up in the workspace's panel list.
constexpr int stepsPanel = 5;
constexpr int pianoRollPanel = 1;

// The result holds only for the geometry in the given plot; after a zoom or layout change the plot
// has to be fetched again.
juce::Point<float> pointOnLane(const desktop::AutomationPlot& plot, std::int64_t tick, double value)
{
    return {plot.xAt(tick), plot.yAt(value)};
}

const juce::ModifierKeys left{juce::ModifierKeys::leftButtonModifier};

std::size_t undoCount(Workspace& workspace)
{
    return workspace.session().undoCount();
}

} // namespace

// Order counts: the same tracks in a different order are not equal.
bool tracksEqual(const std::vector<Track>& a, const std::vector<Track>& b)
{
    return a == b;
}

void automationPresentationSmokeTest()
{
    auto workspace = std::make_unique<Workspace>(true);
    Workspace& w = *workspace;
    waitWhileJobRuns(w, 5, 9999, "Automation test preparation timed out.");
    w.showStartPage(false);
    w.setSize(1024, 640);
    w.setActivePanel(pianoRollPanel);
    w.selectTrack(0);

    std::string laneId;
    w.edit([&laneId](Song& song) {
        laneId = addAutomationLane(song, song.tracks.front().id, AutomationTarget::Volume, {}, {}, 1);
        // The drag below takes the first point to tick 1920 and value 1.0, halfway between these
        // two in both directions. It stays ahead of the point at 2880, so it is still the front
        // point when checked.
        setAutomationPoints(song, laneId, 0,
                            {{960, 0.5, static_cast<std::int32_t>(AutomationCurve::Smooth), {}},
                             {2880, 1.5, static_cast<std::int32_t>(AutomationCurve::Hold), {}}});
        // Starting from Off lets the later checks notice a display or drag that switches the lane
        // on.
        setAutomationReadMode(song, laneId, AutomationReadMode::Off);
    });
    auto& editor = w.automationPanel();
    editor.sync();
    // A full copy taken after the setup edit, so equality with it proves that nothing in the song
    // changed. The undo count beside it is the matching baseline.
    const Song source = w.session().document();
    const std::size_t steps = undoCount(w);
    // The explicit return type avoids copying the song, and each call reads the session's current
    // document.
    const auto document = [&w]() -> const Song& { return w.session().document(); };
    const auto laneIsOff = [&editor] {
        const AutomationLane* lane = editor.selectedLane();
        return lane != nullptr && lane->readMode == static_cast<std::int32_t>(AutomationReadMode::Off);
    };

    auto& timeline = w.timelineView();
    SyntheticGesture pointer(timeline);
    w.toggleTrackAutomation(-1);
    auto plot = timeline.automationLaneArea();
    requireCheck(plot.width > 0.0f && plot.height > 0.0f && plot.firstTick < plot.lastTick
                     && plot.maxValue > plot.minValue && timeline.automationLaneShown,
                 "Track A did not provide an editable compact automation lane.");

    {
        // Painting into an off-screen image runs the timeline's drawing code without a window, to
        // show that drawing alone changes nothing.
        juce::Image canvas(juce::Image::ARGB, 1024, 640, true);
        juce::Graphics g(canvas);
        timeline.paint(g);
    }
    requireCheck(document() == source && laneIsOff(),
                 "Displaying an Off automation lane enabled or changed its musical state.");

    // Both lambdas capture the plot by reference, so assigning a fresh plot later moves their
    // points along with it.
    const auto first = [&plot] { return pointOnLane(plot, 960, 0.5); };
    const auto target = [&plot] { return pointOnLane(plot, 1920, 1.0); };
    pointer.press(first(), left);
    pointer.drag(target(), left);
    requireCheck(document() == source, "Compact automation published a partial drag before mouse-up.");
    pointer.release(target());
    {
        const AutomationLane* lane = editor.selectedLane();
        // The tick must match exactly, but the value has passed through pixel coordinates and
        // back, so it is allowed a difference of 1e-6.
        const bool moved = lane != nullptr && laneIsOff() && !lane->points.empty() && lane->points.front().tick == 1920
            && std::abs(lane->points.front().value - 1.0) <= 1e-6
            && lane->points.front().curve == static_cast<std::int32_t>(AutomationCurve::Smooth);
        // Tracks and patterns are compared apart from the rest because the automation itself is
        // expected to differ from the source here.
        requireCheck(moved && undoCount(w) == steps + 1 && tracksEqual(document().tracks, source.tracks)
                         && document().patterns == source.patterns,
                     "Compact automation did not commit exactly one point edit or changed clips/read mode.");
    }

    // The undo goes straight to the session, so the workspace and the automation editor are
    // brought up to date by hand before the next gesture.
    w.session().undo();
    w.refresh();
    editor.sync();
    requireCheck(document() == source, "Undo of compact automation did not restore the complete source.");

    plot = timeline.automationLaneArea();
    // Press and release at the same point without a drag: a click must not count as a move to the
    // same place.
    pointer.press(first(), left);
    pointer.release(first());
    requireCheck(document() == source && undoCount(w) == steps,
                 "Clicking an existing automation point made an Undo edit.");

    // An edit that lands during the gesture wins.
    pointer.press(first(), left);
    w.edit([](Song& song) { song.title = "Intervening edit"; });
    // Becomes the new baseline: from here on the document must keep this title and the original
    // point.
    const Song intervening = document();
    pointer.drag(target(), left);
    pointer.release(target());
    requireCheck(document() == intervening, "An automation gesture overwrote an intervening document edit.");

    editor.sync();
    plot = timeline.automationLaneArea();
    {
        // Both positions are worked out before the zoom, so the release arrives with pixels that
        // belonged to the old scale.
        const juce::Point<float> press = first();
        const juce::Point<float> release = target();
        const double scale = timeline.pixelsPerTick();
        pointer.press(press, left);
        timeline.setPixelsPerTick(scale * 1.5);
        pointer.release(release);
        // Puts the zoom back before the check, so the tool-change gesture that follows starts from
        // the usual scale.
        timeline.setPixelsPerTick(scale);
    }
    requireCheck(document() == intervening && !editor.hasPendingGesture(),
                 "A resized automation view committed a gesture from stale pointer geometry.");

    editor.sync();
    plot = timeline.automationLaneArea();
    pointer.press(first(), left);
    pointer.drag(target(), left);
    // Switches tools while the button is still down and after the drag has moved the point, so an
    // unfinished change exists to be dropped.
    w.selectTool(static_cast<int>(desktop::TimelineTool::move));
    pointer.release(target());
    requireCheck(document() == intervening && !editor.hasPendingGesture(),
                 "Changing timeline tools committed an unfinished automation gesture.");

    w.toggleTrackAutomation(-1);
    requireCheck(!timeline.automationLaneShown && document() == intervening, "Hiding automation changed the project.");

    // A file name in decomposed form is shown composed; the title stays the song's.
    const std::string title = document().title;
    // The bytes cc 81 are a combining acute accent after a plain e. With the fault switched on the
    // accent is missing, the display name becomes Cafe.mix and the last check fails.
    const std::string decomposed =
        selfCheckFault("automation.decomposed-heading") ? "Projects/Cafe.mix.vlmp" : "Projects/Cafe\xcc\x81.mix.vlmp";
    w.session().markSaved(Song(document()), w.session().beginEdit({}, true), std::filesystem::u8path(decomposed));
    w.refresh();
    w.stepsEditor().sync();
    const Track* track = w.selectedTrack();
    // The heading names the pattern the piano roll shows.
    const MidiPattern* pattern = w.pianoRollView().currentPattern();
    // Only the final extension is expected to go: .vlmp is dropped and .mix stays as part of the
    // name.
    const juce::String display = projectDisplayName(document(), w.session().projectPath());
    const juce::String expected = "Steps / " + juce::String::fromUTF8(track != nullptr ? track->name.c_str() : "")
        + (pattern != nullptr ? " / " + juce::String::fromUTF8(pattern->name.c_str()) : juce::String())
        + juce::String::fromUTF8(" \xe2\x80\x94 ") + display;
    // The expected heading is built from the display name, so it would repeat a mistake made
    // there. Comparing the display name with a literal as well, where c3 a9 is the single composed
    // letter, catches that.
    requireCheck(w.panels[stepsPanel]->heading() == expected && display == juce::String::fromUTF8("Caf\xc3\xa9.mix")
                     && document().title == title,
                 "The Rack did not follow the saved filename or changed musical title metadata.");
}

} // namespace velmora::selfchecks
