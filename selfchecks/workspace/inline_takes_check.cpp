/*
 * Exercises the take controls inside the timeline: previewing a take, cancelling it, choosing a
 * phrase by dragging, and staying inert when the workspace is busy or the document has moved on. A
 * second Workspace is opened in a small window with a copy of the caller's song and its recording,
 * so the edits happen there. InlineTakesCheck holds one take lane plus a snapshot of the song and
 * the Undo count, and its methods send made-up mouse and key events and compare the session with
 * that snapshot. They run in a fixed order, each leaving the state the next one needs; the last
 * replaces the project.
 */
#include "selfchecks/workspace/inline_takes_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "desktop/takes/take_operations.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/timeline/tracks/track_list.h"
#include "desktop/timeline/tracks/track_rows.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "patterns/parts.h"
#include "selfchecks/workspace/harness.h"
#include "theme/theme_state.h"

namespace velmora::selfchecks {

using desktop::Workspace;

namespace {

void waitInline(Workspace& workspace, const char* sentence)
{
    // The sentence describes the step being waited for and is the one passed on for a wait that
    // does not end.
    waitForWorkspaceIdle(workspace, waits::inlineTakes(sentence));
}

std::uint32_t rgbOf(juce::Colour colour)
{
    // Drops the alpha byte, leaving the plain red, green and blue value that contrastRatio is
    // given together with palette colours.
    return colour.getARGB() & 0xffffffu;
}

// Shows the workspace without owning it, at the compact size the take controls must fit.
class InlineTakesWindow final : public juce::DocumentWindow {
public:
    explicit InlineTakesWindow(Workspace& workspace)
        : juce::DocumentWindow("Velmora inline recording controls", juce::Colours::black, 0)
    {
        // The window neither deletes the workspace nor takes its size; the compact size set next
        // is passed on to the workspace, less the window frame.
        setContentNonOwned(&workspace, false);
        centreWithSize(1024, 640);
        setVisible(true);
    }
    // Detaches the workspace before the window goes. It is owned by the fixture, so it is not
    // deleted here.
    ~InlineTakesWindow() override { clearContentComponent(); }
    void closeButtonPressed() override {}
};

// The check's workspace, stripped of its engines and windows however the check ends.
struct InlineFixture {
    // Declared before the window, so even without the destructor's explicit reset the window would
    // be destroyed first.
    std::unique_ptr<Workspace> workspace = std::make_unique<Workspace>(true);
    std::unique_ptr<InlineTakesWindow> window;

    ~InlineFixture()
    {
        Workspace& w = *workspace;
        // The editor, the live part and the loaded song are let go while the workspace is still
        // whole, then the window showing it, and the workspace itself goes last as a member.
        w.closeRecordingTakeEditor();
        w.live().reset();
        w.arrangementEngine().unload();
        window.reset();
    }
};

struct Lane {
    // Strings and numbers are copied out of the timeline's entry, because the timeline's entries
    // are rebuilt while the check runs and a reference could be left dangling.
    std::string key;
    std::string destination;
    std::int64_t start = 0, end = 0;
    // Known only once the lanes are expanded; until then it is a placeholder, and laneY() would
    // point at the wrong row.
    int row = 0;
};

class InlineTakesCheck {
public:
    InlineTakesCheck(Workspace& w_, Lane lane_) : w(w_), lane(std::move(lane_)) {}

    desktop::TimelineView& timeline() { return w.timelineView(); }
    // Dereferenced without a test, so the timeline must already sit inside a viewport.
    juce::Viewport& viewport() { return *timeline().findParentComponentOfClass<juce::Viewport>(); }
    const Song& document() { return w.session().document(); }
    float laneY() { return static_cast<float>((lane.row + 1) * timeline().rowHeight() + 20); }
    float phraseStartX()
    {
        // Two pixels inside the take, as phraseEndX() is at the other end, so that rounding cannot
        // put the pointer outside it. Both follow the current zoom: at 0.05 pixels per tick a
        // start of 960 gives 48 + 2 = 50.
        return static_cast<float>(static_cast<double>(lane.start) * timeline().pixelsPerTick() + 2.0);
    }
    float phraseEndX() { return static_cast<float>(static_cast<double>(lane.end) * timeline().pixelsPerTick() - 2.0); }
    // The Undo count is compared as well as the song, since an edit that ends with the same music
    // would still leave a step behind.
    bool unchanged() { return document() == before && w.session().undoCount() == undo; }
    juce::Slider& zoom() { return w.toolbar().arrangementZoomSlider; }

    void press(juce::Point<float> at)
    {
        timeline().mouseDown(syntheticMouseEvent(timeline(), at, at, left));
        // Kept because drag and release events must also say where the button went down, which is
        // how a drag is told from a click.
        down = at;
    }
    void drag(juce::Point<float> to) { timeline().mouseDrag(syntheticMouseEvent(timeline(), to, down, left)); }
    void release(juce::Point<float> at) { timeline().mouseUp(syntheticMouseEvent(timeline(), at, down, left)); }
    void dragPhrase()
    {
        // Both points are worked out before the press, so the gesture runs between fixed positions
        // at one zoom.
        const juce::Point<float> from{phraseStartX(), laneY()}, to{phraseEndX(), laneY()};
        press(from);
        drag(to);
        release(to);
    }
    // No phrase chosen or being chosen, the apply button back to the whole take, no edit.
    bool phraseCancelled()
    {
        return !timeline().chosenPhrase().has_value() && !timeline().isPhraseDragging()
            && timeline().useButton.getButtonText() == "Use Take" && unchanged();
    }

    void selectLane() { timeline().selectTake(lane.key, w.beginTimelineEdit()); }

    void themePasses();
    void auditionAndStop();
    void escapeCancels(juce::Button& control);
    void busyLeavesControlsInert();
    void phraseGestures();
    void staleControls();
    void replacementProject();

    Workspace& w;
    Lane lane;
    // This and undo are filled in by inlineTakesSmokeTest after the theme passes; before that,
    // unchanged() compares with an empty song.
    Song before;
    std::size_t undo = 0;
    juce::Point<float> down;
    const juce::ModifierKeys left{juce::ModifierKeys::leftButtonModifier};
};

void InlineTakesCheck::themePasses()
{
    constexpr std::array<std::pair<ThemeMode, const char*>, 2> passes{
        {{ThemeMode::dark, "windows-inline-takes-dark.png"}, {ThemeMode::light, "windows-inline-takes-light.png"}}};
    // Ends in the light theme, and the caller sets dark again afterwards.
    for (const auto& [mode, fileName] : passes) {
        setThemeMode(mode);
        w.refreshColours();
        const std::uint32_t background = themePaletteColour(0);
        // 4.5 to 1 is the WCAG minimum contrast for text of normal size. These labels are measured
        // against the window background, the track names below against their own button colour.
        for (juce::Label* label : {&w.toolbar().fourLabels[2], &w.statusLine()})
            requireCheck(contrastRatio(rgbOf(label->findColour(juce::Label::textColourId)), background) >= 4.5,
                         "Theme change left the product title or status unreadable.");
        juce::ListBox& list = w.trackListView().listBox();
        for (int row = 0; row < w.trackListView().getNumRows(); ++row)
            if (auto* header = dynamic_cast<desktop::TrackRow*>(list.getComponentForRowNumber(row))) {
                const juce::TextButton& name = header->nameButton;
                requireCheck(contrastRatio(rgbOf(name.findColour(juce::TextButton::textColourOffId)),
                                           rgbOf(name.findColour(juce::TextButton::buttonColourId)))
                                 >= 4.5,
                             "Theme change left a track name unreadable.");
            }
        // Every pass paints the whole workspace in its theme, whether or not the picture is kept.
        juce::Image image(juce::Image::ARGB, 1024, 640, true);
        {
            // The Graphics object ends with this block, so that drawing is finished before the
            // image is handed on to be written.
            juce::Graphics g(image);
            w.paintEntireComponent(g, true);
        }
        const juce::File folder = reviewOutputFolder();
        // Best effort: a picture that cannot be written is skipped.
        if (folder != juce::File() && folder.createDirectory().wasOk())
            writePngReplacing(folder.getChildFile(fileName), [&image] { return image; });
        const juce::Button& audition = timeline().auditionButton;
        // Compared in the timeline's coordinates: with the view at 300 and 700 wide, the button
        // may reach 1000 at most. Being inside the timeline is not enough, because the timeline
        // can be wider than what is shown.
        requireCheck(audition.getRight() <= viewport().getViewPositionX() + viewport().getViewWidth(),
                     "Take actions escape compact viewport.");
    }
}

void InlineTakesCheck::auditionAndStop()
{
    juce::TextButton& audition = timeline().auditionButton;
    // The same button starts and stops the preview, so the second click below must act on the
    // state the first one left.
    clickComponentCentre(audition, true);
    waitInline(w, "Take preview preparation timed out.");
    // The workspace's refresh timer is stopped for this check, so the button's text and toggle
    // state are brought up to date by hand.
    timeline().updateTakeControls();
    requireCheck(w.isTakePreviewActive() && audition.getButtonText() == "Stop Preview" && audition.getToggleState(),
                 "Audition did not publish a checked Stop Preview action.");
    requireCheck(unchanged(), "Audition changed the musical document or Undo.");

    clickComponentCentre(audition, true);
    // If the second click had started another preparation, waiting lets it finish, so the
    // restarted preview would show up in the next condition.
    waitInline(w, "Stopping preview unexpectedly started a new worker.");
    timeline().updateTakeControls();
    requireCheck(!w.isTakePreviewActive() && !audition.getToggleState() && unchanged(),
                 "Mouse Stop Preview restarted the take or altered music.");
}

void InlineTakesCheck::escapeCancels(juce::Button& control)
{
    // Selects the take again, so that each run of this method starts with a chosen lane whatever
    // the previous one left.
    selectLane();
    // Held to compare identity afterwards: a cancelled operation may not put another recording
    // state in its place.
    const RecordingSessionStatePointer recording = w.session().currentRecording();
    // Clicked without running the message loop, so the operation cannot finish and publish its
    // result before Escape is pressed.
    clickComponentCentre(control, false);
    requireCheck(w.isJobRunning() && w.takeOperations->isTakeOperationPreparing()
                     && !timeline().selectedTakeKey().empty(),
                 "Escape regression did not begin a selected take operation.");
    requireCheck(timeline().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)) && w.isCancelRequested(),
                 "Timeline consumed Escape without cancelling the pending take operation.");
    // The result is judged after the worker has ended, since that is when a take operation that
    // ignored the cancel would publish.
    waitWhileJobRuns(w, 3, 19999, "Cancelled inline take operation did not finish.");
    requireCheck(!w.isTakePreviewActive() && !w.takeOperations->isTakeOperationPreparing() && unchanged()
                     && w.session().currentRecording() == recording,
                 "Take operation published after Escape from its selected lane.");
}

void InlineTakesCheck::busyLeavesControlsInert()
{
    selectLane();
    // Comes after the lane is selected, so the controls are tested with a take they could
    // otherwise act on. The guard below is created only once this has succeeded, and it releases
    // the workspace even when a check throws.
    if (!w.holdBusyForCheck("Unrelated work"))
        throw std::runtime_error("Inline take check could not mark the workspace busy.");
    struct Release {
        Workspace& w;
        ~Release() { w.releaseBusyForCheck(); }
    } release{w};
    timeline().updateTakeControls();
    juce::TextButton& exact = timeline().exactButton;
    // Tests the button's own state: once disabled by the update above, it must ignore the mouse.
    // The direct call that follows goes past that state, so the handler has to refuse by itself.
    clickComponentCentre(exact, true);
    // Called straight, as a stale or unguarded caller would: a missing handler fails too.
    exact.onClick();
    requireCheck(w.recordingTakeEditorWindow() == nullptr, "Disabled Exact opened during recording/preparation.");
    // False means the timeline left the key alone, so Escape can still reach the workspace, which
    // owns the unrelated work.
    requireCheck(!timeline().takeKey(juce::KeyPress(juce::KeyPress::escapeKey)),
                 "Selected take intercepted the workspace Escape action for unrelated busy/recording work.");
}

void InlineTakesCheck::phraseGestures()
{
    // A plain click between grid lines selects the take, never a snapped phrase.
    const desktop::ToolState tools = w.tools();
    desktop::ToolState coarse = tools;
    coarse.snapTicks = 960;
    w.setTools(coarse);
    // Width of one snap interval in pixels: at 0.05 pixels per tick, 960 ticks take 48. At 10
    // pixels or fewer a point between the lines would be too close to both of them to prove
    // anything.
    const double cell = 960.0 * timeline().pixelsPerTick();
    if (cell <= 10.0) {
        // Nothing restores the tools automatically, so it is done before throwing.
        w.setTools(tools);
        throw std::runtime_error("Off-grid click regression requires a visible snap interval.");
    }
    // A point 45 percent into the interval that holds the take's start, clear of both grid lines.
    // With 48-pixel intervals and a start at 50, floor gives 1 and x becomes 1.45 * 48 = 69.6.
    const float x = static_cast<float>((std::floor(phraseStartX() / cell) + 0.45) * cell);
    press({x, laneY()});
    release({x, laneY()});
    // Kept in a variable so that the tools are restored before a failure can throw.
    const bool clickOk = phraseCancelled();
    w.setTools(tools);
    requireCheck(clickOk, "A plain off-grid take click created a snapped phrase without dragging.");

    dragPhrase();
    // Dragging only marks a range and changes what the button offers; the song and Undo may change
    // only when it is applied.
    requireCheck(timeline().chosenPhrase().has_value() && timeline().useButton.getButtonText() == "Use Phrase"
                     && unchanged(),
                 "Direct phrase drag changed music before Apply or has no apply action.");

    const double z = zoom().getValue();
    // sendNotificationSync runs the zoom handler inside this call, so the result can be checked on
    // the next line. The slider limits values to its range, so the starting zoom must leave room
    // to grow by half.
    zoom().setValue(1.5 * z, juce::sendNotificationSync);
    requireCheck(phraseCancelled(),
                 "Zoom reinterpreted a previously selected phrase instead of cancelling its stale pixel range.");

    // Must be undone before the points are worked out, as they depend on the current pixels per
    // tick.
    zoom().setValue(z, juce::sendNotificationSync);
    const juce::Point<float> from{phraseStartX(), laneY()}, to{phraseEndX(), laneY()};
    press(from);
    drag(to);
    // Changes the scale between drag and release. The release still uses the old point, like a
    // hand that has not moved, and that pixel now stands for another musical position, so the
    // whole gesture must be dropped.
    zoom().setValue(1.5 * z, juce::sendNotificationSync);
    release(to);
    requireCheck(phraseCancelled(),
                 "Zoom during a phrase drag left an actionable range at a different musical position.");
    zoom().setValue(z, juce::sendNotificationSync);
}

void InlineTakesCheck::staleControls()
{
    // Arms the controls with a chosen phrase, so that a handler which skipped the revision test
    // would have something to apply.
    dragPhrase();
    Song revised = document();
    // Gives tracks new indexes while their ids stay, which is what the row check below needs. If
    // the order reads the same both ways, the title changes instead, so there is still a new
    // revision.
    std::reverse(revised.tracks.begin(), revised.tracks.end());
    if (revised == document())
        revised.title = "Revised inline fixture";
    // Committed to the session without refreshing the workspace, so the timeline still shows the
    // revision before it. The handlers are then called directly, whatever state the buttons are
    // in.
    w.session().commit(revised, w.session().beginEdit(), "");
    desktop::TimelineView& t = timeline();
    for (juce::Button* control : {static_cast<juce::Button*>(&t.useButton), static_cast<juce::Button*>(&t.exactButton),
                                  static_cast<juce::Button*>(&t.auditionButton)})
        control->onClick();
    requireCheck(!w.isJobRunning() && w.recordingTakeEditorWindow() == nullptr && !w.isTakePreviewActive()
                     && document() == revised,
                 "A stale take control acted on a new document revision.");

    w.refresh();
    t.refreshRows(false);
    const Song& song = document();
    // The take must be matched to its track by id. With three tracks, a destination at index 0 is
    // at index 2 after the reversal, and the refreshed entry has to say 2.
    const auto destination = std::find_if(song.tracks.begin(), song.tracks.end(),
                                          [&](const Track& track) { return track.id == lane.destination; });
    const auto entry = t.takeEntries().find(lane.key);
    requireCheck(destination != song.tracks.end() && entry != t.takeEntries().end()
                     && entry->second.row.trackIndex == static_cast<int>(destination - song.tracks.begin()),
                 "Take display followed the old track index after reorder.");

    // undo() has to run before the comparison. It takes back the commit above, but the workspace
    // is not refreshed here; replacementProject begins with that.
    requireCheck(w.session().undo() && document() == before, "Inline stale-action test failed to restore its fixture.");
}

void InlineTakesCheck::replacementProject()
{
    w.refresh();
    const int shownRows = w.trackListView().getNumRows();
    // Without take rows the old layout would have no surplus rows, and the checks on stale ones
    // below would prove nothing.
    requireCheck(static_cast<int>(document().tracks.size()) < shownRows,
                 "Session-switch regression requires expanded take rows.");
    // A reference on purpose: the conditions further down must see the timeline's layout as it is
    // then, not as it was here.
    const desktop::TimelineRowLayout& layout = timeline().rows();
    const int bottom = static_cast<int>(layout.rows.size()) * layout.rowHeight + desktop::TimelineView::rulerHeight;
    // Scrolls to the last rows, those most likely to have no counterpart in a smaller project. The
    // maximum with 0 covers a layout that fits the view entirely.
    viewport().setViewPosition(0, std::max(bottom - viewport().getViewHeight(), 0));

    Song replacement = makeBlankSong("Replacement project", Song().settings);
    // Read before the song is moved into the session, after which it can no longer be asked.
    const std::size_t replacementTracks = replacement.tracks.size();
    w.session().open(std::move(replacement), std::nullopt, false, nullptr, nullptr);
    // The replacement's first track and no clip, still without a refresh.
    auto selection = w.selection();
    selection.selectedTrackIndex = 0;
    selection.primaryClipId.clear();
    w.setSelectionWithoutRefresh(std::move(selection));
    // Before any refresh the old take rows count for nothing, and neither do their headers.
    requireCheck(!timeline().rowsCurrent()
                     || std::none_of(layout.rows.begin(), layout.rows.end(),
                                     [](const auto& row) { return !row.laneId.empty(); }),
                 "New document exposed the previous project's take rows before refresh.");
    requireCheck(w.trackListView().refreshComponentForRow(shownRows - 1, false, nullptr) == nullptr,
                 "Stale native row resolved to a replacement project's track.");

    // Acts as a selection arriving late from the old last row would. If that row still leads to a
    // track, the track gets selected, and the condition below notices that the selection has left
    // index 0.
    if (const auto* row = w.trackListView().rowAt(shownRows - 1);
        row != nullptr && row->isTrack() && row->trackIndex != w.selection().selectedTrackIndex)
        w.selectTrack(row->trackIndex);
    // The project switch's own reset: no preview, looping off, no held pattern position,
    // no key down, both views back to their left edge.
    w.resetTransientState();
    w.trackListView().listBox().updateContent();
    // Differs from the window's 1024 by 640, because JUCE lays a component out again only when its
    // size changes. The layout thus runs once with the refresh still to come.
    w.setSize(1016, 632);
    requireCheck(w.selection().selectedTrackIndex == 0,
                 "A stale selected row changed the replacement project's destination.");

    w.refresh();
    // After the refresh there must be exactly one row for each track of the new project and no
    // take entries.
    requireCheck(timeline().rowsCurrent() && timeline().rowCount() == static_cast<int>(replacementTracks)
                     && timeline().takeEntries().empty(),
                 "Replacement project retained an old take layout.");
}

} // namespace

// Calls the component's mouse handlers directly, without moving the real pointer. The release
// carries no buttons, as they are up by then.
void clickComponentCentre(juce::Component& component, bool slice)
{
    const juce::Point<float> centre = component.getLocalBounds().toFloat().getCentre();
    component.mouseDown(
        syntheticMouseEvent(component, centre, centre, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
    component.mouseUp(syntheticMouseEvent(component, centre, centre, juce::ModifierKeys()));
    // Lets messages queued by the click run for about 3 milliseconds. Without it the caller goes
    // on before any of them is handled, which escapeCancels needs.
    if (slice)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(3);
}

void inlineTakesSmokeTest(Workspace& caller)
{
    const RecordingSessionStatePointer recording = caller.session().currentRecording();
    requireCheck(recording != nullptr && recording->state.has_value() && !recording->state->groups.empty(),
                 "Inline take check needs retained recording lanes.");

    InlineFixture fixture;
    Workspace& w = *fixture.workspace;
    // From here on nothing updates the controls in the background, so the check decides when
    // updateTakeControls runs and sees the states in between.
    w.stopRefreshTimer();
    fixture.window = std::make_unique<InlineTakesWindow>(w);
    Song song = caller.session().document();
    // With one track the take's destination would be the only choice.
    if (song.tracks.size() == 1)
        addPart(song, 4, "Decoy instrument");
    // The session gets a copy because the same song is loaded into the engine below.
    w.session().open(Song(song), std::nullopt, false, recording, nullptr);
    w.selectTrack(0);
    w.refresh();
    // A take preview plays on the engine, loaded off-device as the recording check loads its own.
    w.arrangementEngine().load(song, false, 8000.0);
    w.showStartPage(false);
    waitInline(w, "Inline take fixture startup timed out.");

    desktop::TimelineView& timeline = w.timelineView();
    timeline.refreshRows(false);
    requireCheck(!timeline.takeEntries().empty(), "Retained recording has no inline indexed source content.");
    // The first entry is enough; its values go into the Lane before toggleTakeLanes rebuilds the
    // rows.
    const auto& [key, source] = *timeline.takeEntries().begin();
    Lane lane{key, source.row.trackId, source.startTick, source.endTick, 0};
    timeline.toggleTakeLanes(lane.destination, w.beginTimelineEdit());
    // Read after the lanes are expanded, because a take gets a row of its own only then.
    const auto& rows = timeline.rows().rows;
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.laneId == lane.key; });
    // A row of a layout left from another revision does not count.
    requireCheck(timeline.rowsCurrent() && row != rows.end() && row->trackId == lane.destination,
                 "Expanded take row lost its original destination.");
    lane.row = static_cast<int>(row - rows.begin());

    InlineTakesCheck check(w, lane);
    check.selectLane();
    // Scrolls to two pixels above the lane's place in the rows and not above the top: row 3 at a
    // height of 60 gives 178, while row 0 gives -2 and is held at 0.
    const int y = lane.row * timeline.rowHeight() - 2;
    check.viewport().setViewPosition(0, y < 1 ? 0 : y);
    timeline.updateTakeControls();
    requireCheck(timeline.auditionButton.isVisible() && timeline.exactButton.isEnabled()
                     && timeline.useButton.getButtonText() == "Use Take",
                 "Selected take lacks working native actions.");

    check.themePasses();
    setThemeMode(ThemeMode::dark);
    w.refreshColours();
    // The baseline for unchanged(), taken once the setup and the theme passes are over, so that
    // only what the following steps do can count as a change.
    check.before = w.session().document();
    check.undo = w.session().undoCount();

    check.auditionAndStop();
    check.escapeCancels(timeline.auditionButton);
    check.escapeCancels(timeline.useButton);
    check.busyLeavesControlsInert();
    // The busy state has been released by now, and the controls still show it until they are
    // updated.
    timeline.updateTakeControls();
    check.phraseGestures();
    check.staleControls();
    // Has to be last, since it throws away the project and the lane that the other steps work on.
    check.replacementProject();
}

} // namespace velmora::selfchecks
