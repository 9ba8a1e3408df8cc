// The loop ruler check's second half: the focused ruler's L key, a loop publication
// outlived by its project, Alt's free timing, loops taken from clips, clip edges, the
// review images in both looks and the compact, vertically scrolled layout.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "desktop/timeline/rulers/loop_ruler.h"
#include "desktop/timeline/view/timeline_rows.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/timeline/tracks/track_list.h"
#include "desktop/workspace/workspace.h"
#include "model/audio/audio_clip_queries.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"
#include "selfchecks/workspace/loop_ruler_check_support.h"
#include "theme/theme_state.h"

namespace velmora::selfchecks {

namespace {

using desktop::Workspace;

// Returns a reference into the given song, so it must not be kept across an edit or a reload. The
// test for an empty list is needed because front() on an empty vector is undefined.
const AudioClip& firstAudioClip(const Song& song, int audioTrack)
{
    const auto& clips = song.tracks.at(static_cast<std::size_t>(audioTrack)).audioClips;
    if (clips.empty())
        throw std::runtime_error("Loop ruler fixture lost its audio clip.");
    return clips.front();
}

// The review folder turned read-only, and the first picture's name taken by a folder
// because permissions do not stop the superuser; both undone when the check ends.
class ReadOnlyReviewFolder {
public:
    explicit ReadOnlyReviewFolder(const juce::File& folder) : path(folder.getFullPathName().toStdString())
    {
        // The blocking folder has to be made before the permissions change, since afterwards
        // nothing can be created here. Deleting first clears a picture left by an earlier run.
        blocker = folder.getChildFile("windows-loop-dark.png");
        blocker.deleteRecursively();
        blocker.createDirectory();
        // The overload with an error code does not throw, so a file system that refuses the change
        // does not end the check here.
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::replace, ignored);
    }
    // Undoes the constructor's steps in reverse: the folder must be writable again before the
    // blocker inside it can be deleted. Errors are ignored because an exception leaving a
    // destructor would end the program.
    ~ReadOnlyReviewFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                     ignored);
        blocker.deleteRecursively();
    }
    // A copy would restore the permissions and delete the blocker while the original still relied
    // on them.
    ReadOnlyReviewFolder(const ReadOnlyReviewFolder&) = delete;
    ReadOnlyReviewFolder& operator=(const ReadOnlyReviewFolder&) = delete;

private:
    std::filesystem::path path;
    juce::File blocker;
};

// A clip's body or the edge zone just outside it, as the active tool would grab it.
bool clipHitAt(desktop::TimelineView& canvas, juce::Point<float> at)
{
    return canvas.clipKindAt(at.x, at.y).has_value() || canvas.clipEdgeAt(at.x, at.y).has_value();
}

} // namespace

void checkFocusedShortcutAndStaleLoop(LoopDriver& d)
{
    Workspace& w = d.workspace();
    auto& ruler = d.ruler();
    d.reload();
    d.window().toFront(true);
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    // Focus may be granted only after the window system's messages have been handled, so each try
    // is followed by a 10 ms slice of the message loop, for up to two seconds. The unsigned
    // subtraction stays right when the millisecond counter wraps.
    while (!ruler.hasKeyboardFocus(false) && juce::Time::getMillisecondCounter() - start < 2000) {
        ruler.grabKeyboardFocus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    requireCheck(ruler.hasKeyboardFocus(false), "Loop test window could not focus the visible ruler.");
    // The key goes straight to the ruler's own handler, so the result does not depend on the menu
    // commands.
    requireCheck(ruler.keyPressed(juce::KeyPress('L', juce::ModifierKeys(), 'l')),
                 "Focused loop ruler did not handle L.");
    requireCheck(w.isLoopOn(), "Loop shortcut did not enable looping.");
    // The document has no range here, so looping covers the whole song, 0 to 30720. Dragging that
    // implied end back to 15360 must store a true range of 0 to 15360.
    d.dragRuler(static_cast<double>(d.document().lengthTicks()), 15360.0, {});
    requireCheck(d.loopIs(0, 15360), "Implicit whole-song loop handle did not resize the drawn range.");

    // The refusal goes to standard error, as a self-check workspace reports errors.
    const EditContext old = w.session().beginEdit();
    // The edit context was taken from the project this call replaces. The new song is equal to the
    // old one in content, so the refusal has to come from the context and not from a difference in
    // the music.
    w.session().open(Song(d.fixture().song), std::nullopt, false, nullptr, nullptr);
    const bool published = w.setTimelineLoop(TimelineLoopRange{3840, 11520}, old);
    requireCheck(!published && d.document() == d.fixture().song, "Stale loop publication accepted fresh project.");

    d.reload();
    // The fault drops Alt on purpose, to show that the expectation below depends on it. The
    // positions are 13 and 29 ticks past the bar lines at 3840 and 7680, so a snapped drag would
    // not keep them.
    const juce::ModifierKeys alt =
        selfCheckFault("loop.no-alt") ? juce::ModifierKeys() : juce::ModifierKeys(juce::ModifierKeys::altModifier);
    d.dragRuler(3853.0, 7709.0, alt);
    requireCheck(d.loopIs(3853, 7709), "Alt loop drag did not bypass snap.");
}

// Selects clips as a user would and loops the selection, first two patterns together and then the
// audio clip alone.
void checkClipLoops(LoopDriver& d)
{
    Workspace& w = d.workspace();
    const LoopFixture& f = d.fixture();
    d.reload();
    auto selection = w.selection();
    selection.primaryClipId = f.firstMidiClip.clipId;
    selection.selectedClipIds = {f.firstMidiClip.clipId, f.secondMidiClip.clipId};
    // Cleared so that the selection rests only on the clip ids set above.
    selection.timelineClipSelection.clear();
    w.select(std::move(selection));
    requireCheck(w.loopSelectedClips(), "Combined clip loop rejected selection.");
    // From the start of the first clip to the end of the second, 15360 + 3840 = 19200. The gap
    // between the clips is part of the loop.
    requireCheck(d.loopIs(3840, 19200), "Combined clip range is wrong.");

    // Read again because the local selection was moved from in the call to select.
    selection = w.selection();
    selection.selectedTrackIndex = f.audioTrack;
    selection.primaryClipId = f.audioClipId;
    selection.selectedClipIds = {f.audioClipId};
    selection.timelineClipSelection.clear();
    w.select(std::move(selection));
    requireCheck(w.loopSelectedClips(), "Audio clip loop rejected selection.");
    // The expected end is calculated from the untouched fixture, since the clip's length is held
    // in audio frames and not in ticks.
    const std::int64_t audioEnd = audioClipEndTick(f.song, firstAudioClip(f.song, f.audioTrack));
    requireCheck(d.document().loopRange.has_value() && d.document().loopRange->end == audioEnd,
                 "Audio range is wrong.");
    w.setTimelineLoop(std::nullopt, std::nullopt);
    requireCheck(!d.document().loopRange.has_value() && !w.isLoopOn(), "Clear range left looping active.");
}

// Drags the right edge of a pattern and of an audio clip, using the canvas's mouse handlers. The
// pattern is put back with Undo, the audio clip by dragging its edge out again.
void checkClipEdges(LoopDriver& d)
{
    Workspace& w = d.workspace();
    const LoopFixture& f = d.fixture();
    auto& canvas = d.timeline();
    d.reload();
    w.selectTool(static_cast<int>(desktop::TimelineTool::select));
    const auto edge = d.lanePoint(0, 7680.0);
    // A move without a button comes first because the cursor shape is the only sign that the edge
    // can be grabbed.
    canvas.mouseMove(syntheticMouseEvent(canvas, edge, edge, {}));
    requireCheck(clipHitAt(canvas, edge) && canvas.getMouseCursor() == juce::MouseCursor::LeftRightResizeCursor,
                 "MIDI edge has no resize feedback.");
    // The first pattern starts at 3840, so pulling its right edge from 7680 to 11520 doubles its
    // length to 7680 ticks.
    const auto widened = d.lanePoint(0, 11520.0);
    d.lanePress(edge);
    d.laneDrag(widened);
    d.laneRelease(widened);
    d.wait();
    // The pointer leads into the live document and is used only before the Undo below.
    const MidiClip* clip = d.document().findMidiClip(f.firstMidiClip);
    requireCheck(clip != nullptr && clip->lengthTicks == 7680 && d.undoCount() == 1,
                 "MIDI right-edge drag did not lengthen clip.");
    // The result is kept and tested only after the refresh, because the audio part below measures
    // and clicks on the same canvas.
    const bool undone = w.session().undo() && d.document() == f.song;
    w.refresh();
    d.wait();
    requireCheck(undone, "MIDI resize Undo lost source.");

    const std::int64_t end = audioClipEndTick(d.document(), firstAudioClip(d.document(), f.audioTrack));
    // The edge's x is the end tick times the scale, in canvas pixels. The trim below moves it left
    // by 3840 ticks, one 4/4 bar.
    const juce::Point<float> audioEdge{static_cast<float>(static_cast<double>(end) * d.scale()), d.laneY(f.audioTrack)};
    canvas.mouseMove(syntheticMouseEvent(canvas, audioEdge, audioEdge, {}));
    requireCheck(clipHitAt(canvas, audioEdge), "Audio edge is unreachable.");
    const juce::Point<float> trimmed = audioEdge.translated(static_cast<float>(-3840.0 * d.scale()), 0.0f);
    d.lanePress(audioEdge);
    d.laneDrag(trimmed);
    d.laneRelease(trimmed);
    d.wait();
    requireCheck(firstAudioClip(d.document(), f.audioTrack).frameCount
                     < firstAudioClip(f.song, f.audioTrack).frameCount,
                 "Audio trim failed.");
    // Grabs the edge where the trim left it and pulls it back to where it began. Equality with the
    // whole fixture song shows that the trim only hid frames and kept the source.
    d.lanePress(trimmed);
    d.laneDrag(audioEdge);
    d.laneRelease(audioEdge);
    d.wait();
    requireCheck(d.document() == f.song, "Extending audio did not restore retained source exactly.");
}

void writeLoopReviewImages(LoopDriver& d)
{
    const juce::File folder = reviewOutputFolder();
    if (folder == juce::File())
        return;
    Workspace& w = d.workspace();
    // Gives the pictures a visible range of three bars, 3840 to 15360.
    w.setTimelineLoop(TimelineLoopRange{3840, 15360}, std::nullopt);
    d.wait();
    // Stays empty unless the fault is on. When set, it lasts until the function ends, so the
    // folder is restored even if the last expectation throws.
    std::optional<ReadOnlyReviewFolder> readOnly;
    if (selfCheckFault("loop.read-only-images"))
        readOnly.emplace(folder);
    folder.createDirectory();
    const ThemeMode before = themeMode();
    struct Look {
        ThemeMode mode;
        const char* file;
    };
    const Look looks[] = {{ThemeMode::dark, "windows-loop-dark.png"}, {ThemeMode::light, "windows-loop-light.png"}};
    bool written = true;
    for (const Look& look : looks) {
        setThemeMode(look.mode);
        w.refreshColours();
        written = writePngReplacing(folder.getChildFile(look.file),
                                    [&w] { return w.createComponentSnapshot(w.getLocalBounds(), true, 1.0f); });
        // Stops at the first failure, as a later success would overwrite the false in written.
        if (!written)
            break;
    }
    // The look is put back before the expectation is tested, so a failed write does not leave the
    // workspace in the other colours.
    setThemeMode(before);
    w.refreshColours();
    requireCheck(written, "Could not write a loop review image.");
}

void checkCompactScrolledLayout(LoopDriver& d)
{
    Workspace& w = d.workspace();
    auto& viewport = d.viewport();
    auto& canvas = d.timeline();
    w.setSize(1024, 640);
    // Asks for almost no timeline height, so the layout has to fall back on its minimum sizes,
    // tested below. Setting the field lays nothing out by itself, hence the call to resized.
    w.timelineFraction = 0.01f;
    w.resized();
    viewport.setViewPosition(0, 48);
    // Read back because the viewport limits the scroll to the canvas height. If there were nothing
    // to scroll, y would be 0 and the expectation would fail.
    const int y = viewport.getViewPositionY();
    // The ruler strip stays at the top of the view, so in canvas coordinates it moves down with
    // the scroll. A point 5 pixels below the view's top lies under the strip and must not hit a
    // track.
    const int bandBottom = std::max(y, 0) + desktop::TimelineView::rulerHeight;
    requireCheck(y > 0 && bandBottom > y + 5 && bandBottom <= y + 29 && canvas.trackAtY(y + 5, false) < 0,
                 "Scrolled rows under the pinned section strip still respond to clicks.");

    auto& list = w.trackListView();
    const int rowHeight = std::max(list.listBox().getRowHeight(), 1);
    // The list must show the row that the canvas has at the same scroll. With rows of 40 pixels,
    // for example, a scroll of 48 gives 49 / 40 = 1, the second row. Past the last row both sides
    // give -1.
    const int quotient = (y + 1) / rowHeight;
    const int expectedRow = quotient < canvas.rowCount() ? quotient : -1;
    // Both tops are converted to workspace coordinates, since the two components have different
    // parents' origins to measure from. The list has to start 28 pixels below the viewport's top.
    const int listTop = w.getLocalPoint(&list, juce::Point<int>()).y;
    const int viewportTop = w.getLocalPoint(&viewport, juce::Point<int>()).y;
    requireCheck(list.listBox().getRowContainingPosition(4, 1) == expectedRow && listTop == viewportTop + 28,
                 "The top track name does not sit beside its own lane when scrolled.");

    auto& ruler = d.ruler();
    // Measured in workspace coordinates, so a ruler that runs past the right side of the narrow
    // layout is caught.
    const int rulerRight = w.getLocalArea(&ruler, ruler.getLocalBounds()).getRight();
    requireCheck(viewport.getHeight() >= 90 && list.getHeight() >= 48 && ruler.isVisible() && ruler.getHeight() >= 40
                     && rulerRight <= w.getWidth(),
                 "Loop lane is not available in compact layout.");

    // Uses the horizontal position alone, as scrolling the tracks vertically must not affect which
    // bars the ruler labels.
    const double x = viewport.getViewPositionX();
    requireCheck(!desktop::gridPositions(d.document(), x, x + ruler.getWidth(), d.scale()).empty(),
                 "Fixed ruler lost its labels when tracks scrolled vertically.");
}

} // namespace velmora::selfchecks
