/*
 * Builds a song with one MIDI and two audio clips, opens it in a workspace and drives the canvas
 * with synthetic mouse events to test selections across both tracks. Clicks, group edits, the clip
 * menu and rectangles run in that order on one workspace, and state carries over: the group edits
 * compare with the fixture song, so they also catch an edit made by the clicks, and the clip menu
 * opens a new copy that the rectangles then use. Lanes turns a track index and a tick into a
 * canvas point and remembers the press position.
 */
#include "selfchecks/workspace/mixed_selection_check.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/workspace.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "engine/live/live_engine.h"
#include "model/audio/audio_clip_queries.h"
#include "model/audio/audio_clip_rules.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

namespace {

using desktop::Workspace;
using velmora::TimelineClipRef;

// Two tracks and three clips, two of them on different tracks under one identity.
struct Fixture {
    Song song;
    int midiTrack = 0;
    int audioTrack = -1;
    TimelineClipRef midi, sharedAudio, secondAudio;

    std::vector<TimelineClipRef> mixed() const { return {midi, sharedAudio, secondAudio}; }
};

Fixture makeSelectionFixture()
{
    Fixture fixture{makeBlankSong("Mixed clip selection", Song{}.settings), 0, -1, {}, {}, {}};
    Song& song = fixture.song;
    song.tracks.resize(1);
    fixture.audioTrack = addAudioTrack(song, "Audio stems");
    const auto stem = makeAudioAsset("Stem", 8000, 1, std::vector<float>(16000, 0.1f));
    // The clips start at ticks 3840 and 11520, so the later clicks at 4800 and 12480 land 960
    // ticks into them.
    const std::string first = addAudioClip(song, fixture.audioTrack, stem, 3840, 0, 0);
    const std::string second = addAudioClip(song, fixture.audioTrack, stem, 11520, 0, 0);
    // Both track references are taken after addAudioTrack, since growing the vector could leave
    // earlier ones dangling.
    const Track& midiTrack = song.tracks.at(0);
    if (midiTrack.midiClips.size() != 1)
        throw std::runtime_error("Mixed selection fixture lost its MIDI clip.");
    const std::string shared = midiTrack.midiClips.front().id;
    Track& audio = song.tracks.at(static_cast<std::size_t>(fixture.audioTrack));
    // Only the first audio clip takes the MIDI clip's id. A ref pairs a track id with a clip id,
    // so the two still differ by their track.
    for (AudioClip& clip : audio.audioClips)
        if (clip.id == first)
            clip.id = shared;
    fixture.midi = {midiTrack.id, shared};
    fixture.sharedAudio = {audio.id, shared};
    fixture.secondAudio = {audio.id, second};
    return fixture;
}

void waitIdle(Workspace& workspace)
{
    waitForWorkspaceIdle(workspace, waits::bounceSelection);
}

const Song& document(Workspace& workspace)
{
    return workspace.session().document();
}

std::size_t undoCount(Workspace& workspace)
{
    return workspace.session().undoCount();
}

void openCopy(Workspace& workspace, const Song& song)
{
    // Opens a copy, so the fixture song stays as built and can serve as the expected value after
    // edits and Undo.
    workspace.session().open(Song(song), std::nullopt, false, nullptr, nullptr);
}

const juce::ModifierKeys left{juce::ModifierKeys::leftButtonModifier};

// The canvas as this check drives it: points on a track's lane, clicks and the
// press, drag and release of a rectangle.
class Lanes {
public:
    explicit Lanes(Workspace& owner) : workspace(owner), canvas(owner.timelineView()) {}

    float laneY(int trackIndex) const
    {
        const auto& rows = canvas.rows();
        const int row = rows.indexOfTrack(trackIndex);
        // With rows 60 pixels high, row 1 gives 118; a track without a row falls back to 29.
        return static_cast<float>(row < 0 ? 29 : row * rows.rowHeight + 58);
    }
    juce::Point<float> point(int trackIndex, std::int64_t tick) const
    {
        return {static_cast<float>(static_cast<double>(tick) * canvas.pixelsPerTick()), laneY(trackIndex)};
    }
    void click(int trackIndex, std::int64_t tick, juce::ModifierKeys modifiers)
    {
        const auto at = point(trackIndex, tick);
        // withFlags adds the left button to the given Shift or Ctrl, while the release carries no
        // modifiers. The wait lets the workspace settle before a caller reads the selection.
        canvas.mouseDown(
            syntheticMouseEvent(canvas, at, at, modifiers.withFlags(juce::ModifierKeys::leftButtonModifier)));
        canvas.mouseUp(syntheticMouseEvent(canvas, at, at, {}));
        waitIdle(workspace);
    }
    void press(juce::Point<float> at, juce::ModifierKeys modifiers)
    {
        // Kept because drag and release have to report where the gesture began.
        down = at;
        canvas.mouseDown(syntheticMouseEvent(canvas, at, at, modifiers));
    }
    void drag(juce::Point<float> to) { canvas.mouseDrag(syntheticMouseEvent(canvas, to, down, left)); }
    void release(juce::Point<float> at) { canvas.mouseUp(syntheticMouseEvent(canvas, at, down, {})); }
    bool rectangleSelecting() const { return canvas.isRectangleSelecting(); }
    desktop::TimelineView& timeline() { return canvas; }

private:
    Workspace& workspace;
    desktop::TimelineView& canvas;
    juce::Point<float> down;
};

// Finds an item by its title anywhere in the menu, submenus included.
std::optional<juce::PopupMenu::Item> findItem(const juce::PopupMenu& menu, const juce::String& title)
{
    // The item is returned as a copy, so it stays usable after the menu is gone. Of several items
    // with the same title the first one wins.
    for (juce::PopupMenu::MenuItemIterator items(menu, true); items.next();)
        if (items.getItem().text == title)
            return items.getItem();
    return std::nullopt;
}

void checkExtendingClicks(Workspace& w, Lanes& lanes, const Fixture& f)
{
    lanes.click(f.midiTrack, 960, {});
    // The fault sends the second click without Shift, so the check below can be seen to fail.
    const bool plain = selfCheckFault("selection.shift-lost");
    lanes.click(f.audioTrack, 4800,
                plain ? juce::ModifierKeys() : juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
    {
        const auto kinds = w.selectedClipsByKind();
        // Compares the exact refs of each kind: the two clips share an id, so a lookup by clip id
        // alone could not tell them apart.
        requireCheck(kinds.midiClipRefs == std::vector<TimelineClipRef>{f.midi}
                         && kinds.audioClipRefs == std::vector<TimelineClipRef>{f.sharedAudio},
                     "Shift-click lost a different track or confused matching audio/MIDI clip IDs.");
    }
    // JUCE counts Ctrl as a context-menu click on macOS. The modifiers are tested first, because
    // such a click would ask for a menu instead of extending the selection.
    const juce::ModifierKeys additive(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
    requireCheck(!additive.isPopupMenu() && !additive.isRightButtonDown(),
                 "The additive-selection test used the host context-menu modifier.");
    lanes.click(f.audioTrack, 12480, juce::ModifierKeys(juce::ModifierKeys::ctrlModifier));
    const auto kinds = w.selectedClipsByKind();
    requireCheck(kinds.midiClipRefs.size() == 1 && kinds.audioClipRefs.size() == 2,
                 "Ctrl-click did not extend a mixed timeline selection.");
    // The fault stands for a selecting click that also edited the song.
    if (selfCheckFault("selection.click-edits"))
        w.edit([](Song& song) { song.title += " (clicked)"; });
}

// Split and Erase under Shift only select; a one-track edit refuses the group; delete
// and its Undo are one step; a loop covers every selected track.
void checkGroupEdits(Workspace& w, Lanes& lanes, const Fixture& f)
{
    // The fixture itself: the selecting clicks before must not have edited it either.
    const Song e = f.song;
    const std::size_t n = undoCount(w);
    const juce::ModifierKeys shift(juce::ModifierKeys::shiftModifier);
    // Each tool starts with just the second audio clip selected. The first Shift-click adds the
    // MIDI clip, so the selection spans two tracks; the second, on the same spot, takes it out
    // again. After both, song and undo count must be as before.
    for (const auto tool : {desktop::TimelineTool::split, desktop::TimelineTool::erase}) {
        w.selectTool(static_cast<int>(tool));
        w.setTimelineClipSelection({f.secondAudio}, f.secondAudio);
        lanes.click(f.midiTrack, 960, shift);
        requireCheck(document(w) == e && undoCount(w) == n && w.selectionSpansTracks(),
                     "Shift-click with Split/Erase active modified a clip while extending the group selection.");
        lanes.click(f.midiTrack, 960, shift);
        requireCheck(document(w) == e && undoCount(w) == n && w.selectedClipsByKind().midiClipRefs.empty(),
                     "Shift-click with Split/Erase active edited the clip it was deselecting.");
    }

    w.selectTool(static_cast<int>(desktop::TimelineTool::select));
    w.setTimelineClipSelection(f.mixed(), f.secondAudio);
    // The selection covers two tracks, so the join has to leave the song and the undo count alone
    // rather than join just the two audio clips.
    w.clipCommands.joinSelectedClips();
    waitIdle(w);
    requireCheck(document(w) == e && undoCount(w) == n,
                 "A single-track edit silently modified one part of a multi-track selection.");

    w.clipCommands.deleteSelectedClips();
    waitIdle(w);
    {
        const Song& after = document(w);
        const bool midiGone = after.tracks.at(static_cast<std::size_t>(f.midiTrack)).midiClips.empty();
        const bool audioGone = after.tracks.at(static_cast<std::size_t>(f.audioTrack)).audioClips.empty();
        // Three clips go, but the undo count may rise by one only.
        requireCheck(midiGone && audioGone && undoCount(w) == n + 1,
                     "Delete did not remove every clip of a multi-track selection in one Undo step.");
    }
    // The order matters: undo runs first, and only then is the song compared.
    requireCheck(w.session().undo() && document(w) == e, "Undo did not restore a multi-track delete.");

    // Undo went straight to the session, so the workspace is refreshed before the restored clips
    // are selected again.
    w.refresh();
    waitIdle(w);
    w.setTimelineClipSelection(f.mixed(), f.secondAudio);
    waitIdle(w);
    const bool looped = w.loopSelectedClips();
    const Track& midiTrack = f.song.tracks.at(static_cast<std::size_t>(f.midiTrack));
    const Track& audioTrack = f.song.tracks.at(static_cast<std::size_t>(f.audioTrack));
    const MidiClip& midiClip = midiTrack.midiClips.front();
    // The loop must reach the later of the MIDI clip's end and the last audio clip's end. Its
    // start at 0 has to come from the MIDI clip, as the audio clips start at 3840 and 11520.
    const std::int64_t end =
        std::max(midiClip.startTick + midiClip.lengthTicks, audioClipEndTick(f.song, audioTrack.audioClips.back()));
    const auto& range = document(w).loopRange;
    requireCheck(looped && range.has_value() && range->start == 0 && range->end == end,
                 "Loop selection did not include every selected audio/MIDI track.");
}

// The clip menu of a mixed selection, a right-click on it and an export from an old menu.
void checkClipMenu(Workspace& w, Lanes& lanes, const Fixture& f)
{
    // Starts from a new copy, so the loop range set by checkGroupEdits is gone.
    openCopy(w, f.song);
    w.refresh();
    waitIdle(w);
    w.setTimelineClipSelection(f.mixed(), f.secondAudio);
    waitIdle(w);
    const auto r = w.selectedTimelineClipRefs();
    const juce::PopupMenu menu = w.createClipContextMenu(std::nullopt);
    const auto bounce = findItem(menu, "Bounce / combine selected clips...");
    const auto exportItem = findItem(menu, "Export selected clips...");
    requireCheck(bounce && bounce->isEnabled && bounce->action && exportItem && exportItem->action,
                 "Selected clips do not offer both bounce/combine and export actions.");
    // Keeps the action beyond this menu's use, to be called below once the selection has changed.
    const std::function<void()> oldExport = exportItem->action;

    const auto at = lanes.point(f.midiTrack, 960);
    auto& canvas = lanes.timeline();
    canvas.mouseDown(syntheticMouseEvent(canvas, at, at, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
    const bool kept = w.selectedTimelineClipRefs() == r;
    // Returns true only if a menu was open, so this call both closes the menu and shows that the
    // right-click had opened one.
    const bool menuWasOpen = juce::PopupMenu::dismissAllActiveMenus();
    requireCheck(kept && menuWasOpen,
                 "Right-click on a selected clip collapsed a multi-track selection or did not open its menu.");

    waitIdle(w);
    // Drops the MIDI clip from the selection that the old menu was built for; its export must then
    // open no file dialog.
    w.setTimelineClipSelection({f.sharedAudio, f.secondAudio}, f.secondAudio);
    oldExport();
    requireCheck(!w.isFileDialogOpen(), "An old context menu exported a changed secondary clip selection.");
}

// Rectangles across rows: a selection, a cancelled one, one outlived by a newer commit.
void checkRectangles(Workspace& w, Lanes& lanes, const Fixture& f)
{
    w.setTimelineClipSelection({}, {});
    // The drag runs from an empty spot to the right of the audio clips back to x 0 and ends 20
    // pixels above the MIDI lane's point, so the rectangle crosses both rows.
    const auto s = lanes.point(f.audioTrack, 23040);
    const juce::Point<float> e{0.0f, lanes.laneY(f.midiTrack) - 20.0f};
    lanes.press(s, left);
    lanes.drag(e);
    requireCheck(lanes.rectangleSelecting(), "Dragging empty timeline space did not start clip selection.");
    lanes.release(e);
    waitIdle(w);
    {
        const auto kinds = w.selectedClipsByKind();
        requireCheck(kinds.midiClipRefs.size() == 1 && kinds.audioClipRefs.size() == 2,
                     "Timeline rectangle failed to select mixed audio/MIDI clips across rows.");
    }

    const auto r2 = w.selectedTimelineClipRefs();
    lanes.press(s, left);
    lanes.drag(e);
    // Esc comes before the release, so the release must find no rectangle left to apply.
    lanes.timeline().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    lanes.release(e);
    requireCheck(w.selectedTimelineClipRefs() == r2 && !lanes.rectangleSelecting(),
                 "Esc did not cancel timeline selection safely.");

    lanes.press(s, left);
    lanes.drag(e);
    Song d = document(w);
    d.title = "Edited during rectangle";
    // Puts a new song in place between drag and release. The session gets a copy, so d remains the
    // expected document, and the release may change neither it nor the selection.
    w.session().commit(Song(d), w.session().beginEdit(), {});
    lanes.release(e);
    requireCheck(document(w) == d && w.selectedTimelineClipRefs() == r2,
                 "A stale rectangle overwrote a new document or retargeted its selection.");
}

} // namespace

void bounceSelectionSmokeTest()
{
    auto workspace = std::make_unique<Workspace>(true);
    Workspace& w = *workspace;
    // The clip menu is built from the application's main menus, as in the main window.
    Workspace* menusOf = &w;
    // Both callbacks hold a plain pointer to the workspace that stores them, so they are good only
    // while it lives.
    w.mainMenuBuilder = [menusOf](int index) { return createMainMenu(*menusOf, index); };
    w.mainMenuCommands = [menusOf](int id) { performMainMenuCommand(*menusOf, id); };
    w.stopRefreshTimer();
    w.live().beginSyntheticSession();
    waitIdle(w);
    // Size and layout are set before any point is computed, since points depend on the canvas's
    // scale and rows.
    w.setSize(1280, 800);
    w.showStartPage(false);
    w.arrangeLayout(0);

    const Fixture f = makeSelectionFixture();
    openCopy(w, f.song);
    auto selection = w.selection();
    selection.selectedTrackIndex = f.midiTrack;
    w.select(std::move(selection)); // refreshes
    waitIdle(w);
    w.selectTool(static_cast<int>(desktop::TimelineTool::select));

    Lanes lanes(w);
    checkExtendingClicks(w, lanes, f);
    checkGroupEdits(w, lanes, f);
    checkClipMenu(w, lanes, f);
    checkRectangles(w, lanes, f);

    // The rectangle check left three clips selected; none of those refs may carry over into
    // another project.
    openCopy(w, makeBlankSong("Different project", Song{}.settings));
    w.refresh();
    waitIdle(w);
    const auto kinds = w.selectedClipsByKind();
    requireCheck(kinds.midiClipRefs.empty() && kinds.audioClipRefs.empty() && !kinds.patternItem.has_value(),
                 "A new project inherited stale audio/MIDI bounce selections.");

    w.live().reset();
    w.arrangementEngine().unload();
}

} // namespace velmora::selfchecks
