#pragma once

// The arrangement canvas: one lane per row (tracks and folders) under a 28-pixel
// ruler band that stays at the top of the visible area, time running left to right
// at one scale. It paints the clips and the gesture in progress and turns presses,
// drags and releases of the active tool into single song edits.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/painting/automation_plot.h"
#include "desktop/shell/painting/panel_controls.h"
#include "desktop/shell/rules/grid_snap.h"
#include "desktop/shell/workspace_shell.h"
#include "desktop/timeline/clips/group_moves.h"
#include "desktop/timeline/takes/take_cache.h"
#include "desktop/timeline/view/timeline_rows.h"
#include "model/audio/audio_clip.h"

namespace velmora {
struct Song;
struct Track;
struct MidiClip;
struct MidiPattern;
} // namespace velmora

namespace velmora::desktop {

// The clip edge a press at a point would trim.
struct ClipEdgeHit {
    std::string clipId;
    std::int64_t start = 0;
    std::int64_t length = 0;
    bool nearStart = false;
    bool audio = false;
};

// What lies under a point: the kind of clip and whether it or its track is locked.
struct ClipUnderPoint {
    bool audio = false;
    bool blocked = false;
};

// Where the dragged clip would land.
struct GestureLanding {
    std::int64_t tick = 0;
    int track = -1;
};

class TimelineView final : public juce::Component, public juce::SettableTooltipClient {
public:
    explicit TimelineView(WorkspaceShell& shell);
    ~TimelineView() override;

    static constexpr int rulerHeight = timelineRulerHeight;

    // Brings the rows up to date; they are rebuilt only when the document, the row
    // height or the folders changed.
    void refreshRows(bool live);
    // Scale and size for a viewport of this width, from the zoom settings.
    void layoutInViewport(int viewportWidth);
    // Room below the last row, so that the view can stay at `viewY` while the rows shrink
    // under it (a row-height drag near the end of the list): the content is made at least
    // that position plus the viewport's height. Only grows the room.
    void keepRoomForView(int viewY);
    // Gives up the room that is out of view below: called as the view scrolls and after
    // the rows changed, so that no empty space is left to scroll to.
    void trimRoomBelowView();
    int roomBelowRows() const noexcept { return roomBelow; }
    int rowCount() const noexcept { return static_cast<int>(rowLayout.rows.size()); }
    int rowHeight() const noexcept { return rowLayout.rowHeight; }
    double pixelsPerTick() const noexcept { return scale; }
    void setPixelsPerTick(double pixelsPerTick);
    const TimelineRowLayout& rows() const noexcept { return rowLayout; }
    // Whether the rows were built for the document as it is now, and the context they were built with.
    bool rowsCurrent() const { return rowsContext.has_value() && shell.isEditCurrent(*rowsContext) && !rowsDirty; }
    std::optional<EditContext> rowsEditContext() const { return rowsContext; }
    // The take lane the take controls act on; empty when none.
    const std::string& selectedTakeKey() const noexcept { return selectedTake; }

    // Take lanes (take_controls.cpp): the strip along the bottom of the selected
    // take's track, selecting takes, their keys and opening a track's lanes.
    void initializeTakeControls();
    void updateTakeControls();
    // Forgets a phrase being chosen on a take lane (Escape while a take action runs).
    void forgetTakeGesture();
    // 1 audition, 2 use (the phrase when one is chosen), 3 the exact take editor.
    void performTakeAction(int action);
    void selectTake(const std::string& laneId, const EditContext& context);
    bool takeKey(const juce::KeyPress& key);
    void toggleTakeLanes(const std::string& trackId, const EditContext& context);
    // Drops a phrase chosen at another zoom, with its sentence; true when it did.
    bool discardPhraseIfZoomChanged();
    bool hasTakes(const std::string& trackId) const;
    bool takeLanesOpen(const std::string& trackId) const { return expandedTakeTracks.count(trackId) != 0; }
    const TakeLaneEntry* selectedTakeEntry() const;
    const TakeCache& takeEntries() const noexcept { return takeCache; }
    const LiveTakeView& liveTakeState() const noexcept { return liveTakes; }
    // The pass of a track shown as being recorded with the greatest pass index, if any.
    std::optional<RecordingRowView> recordingRowFor(const std::string& trackId) const;
    // The phrase chosen on a take lane: its canvas x at both ends, while it holds.
    std::optional<std::pair<float, float>> chosenPhrase() const;
    // Whether a drag across a take lane is choosing a phrase now.
    bool isPhraseDragging() const noexcept { return phraseDragging; }
    // A screen reader hears whether the take's preview plays; a click only asks for it.
    ModelStateButton auditionButton{"Audition", "Preview playing", "Preview stopped"};
    juce::TextButton useButton, exactButton;
    juce::Label takeLabel;
    // Told when the selected take changed, so the take rows beside the canvas follow.
    std::function<void()> onTakeSelectionChanged;
    // Told after every refresh of the rows whether they changed, and whether the refresh was live.
    std::function<void(bool changed, bool live)> onRowsRefreshed;

    // Point queries in canvas pixels.
    int trackTop(int trackIndex) const { return rowLayout.topOfTrack(trackIndex); }
    int trackAtY(int y, bool tracksOnly) const;
    int rowResizeEdgeAt(float x, float y) const;
    std::optional<ClipEdgeHit> clipEdgeAt(float x, float y) const;
    std::optional<ClipUnderPoint> clipKindAt(float x, float y) const;
    bool grabsPlayhead(juce::Point<int> point) const;
    std::optional<GestureLanding> gestureOverlay() const;
    // The clip with the fade being dragged on it.
    AudioClip audioClipWithFadePreview(const AudioClip& clip) const;
    juce::MouseCursor cursorAt(std::optional<ClipUnderPoint> under) const;
    // The selected track's automation lane (timeline_automation.cpp): shown over the
    // track's row; its plot is the part below the heading, the ticks in view.
    juce::Rectangle<float> automationOverlayBounds() const;
    AutomationPlot automationLaneArea() const;
    void paintAutomationLane(juce::Graphics& g);
    bool pressAutomationLane(const juce::MouseEvent& event);
    bool automationDragCurrent() const;
    // Ends a point drag on the lane; the editor forgets its point selection.
    void endAutomationDrag();
    bool automationLaneShown = false;
    bool automationPointActive = false;

    // Drops the gesture and the marquee in progress; a release then commits nothing.
    void cancelGestures();
    bool isGestureActive() const noexcept { return !gesture.clipId.empty() || marquee.active; }
    // Whether a rectangle selection is being dragged.
    bool isRectangleSelecting() const noexcept { return marquee.active; }
    // What the clip gesture in progress does (fade, trim, stretch …); none without one.
    std::optional<TimelineTool> activeGestureMode() const
    {
        return gesture.clipId.empty() ? std::nullopt : std::optional<TimelineTool>(gesture.mode);
    }
    // Whether a clip gesture is held (pressed and not yet released).
    bool hasGestureClip() const noexcept { return !gesture.clipId.empty(); }
    // A self-check's press on a clip as a select-tool gesture would record it, so that a
    // release delivered after the document changed can be checked
    // (timeline_check_access.cpp).
    void primeClipGestureForCheck(int trackIndex, const std::string& clipId, const EditContext& context);
    void resetHelpText();

    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void parentSizeChanged() override;

private:
    // The content's height: the ruler band, the rows and any room below them.
    int contentHeight() const noexcept { return rowLayout.height() + roomBelow; }

    struct Gesture {
        int pressedTrack = -1;
        std::string clipId; // empty: no clip gesture
        std::int64_t clipStart = 0;
        std::int64_t clipLength = 0;
        bool audio = false;
        bool side = false;
        bool copy = false;
        int selectionMode = 0;
        juce::Point<float> press;
        std::optional<EditContext> context;
        TimelineTool toolAtPress = TimelineTool::select;
        TimelineTool mode = TimelineTool::select;
        double zoomScale = 0.0;
        double zoomFactor = 1.0;
        int barsPerView = 8;
        int rowHeight = 48;
        DragAccumulator drag;
        std::optional<AudioClip> audioAtPress;
        std::vector<GroupMoveItem> group;
    };
    struct Marquee {
        bool active = false;
        juce::Point<float> start, current;
        std::optional<EditContext> context;
        double scale = 0.0;
        int rowHeight = 48;
        TimelineTool tool = TimelineTool::select;
        std::vector<TimelineClipRef> base;
    };

    const Song& song() const { return shell.currentSong(); }
    TimelineTool tool() const { return shell.tools().timelineTool; }
    std::int64_t snap() const { return std::max<std::int64_t>(shell.tools().snapTicks, 1); }
    int viewX() const;
    int viewY() const;
    int rulerTop() const { return std::max(viewY(), 0); }
    double pointerTick(const juce::MouseEvent& event) const;
    double playheadTick() const;
    bool gestureLive() const;
    bool zoomUnchanged() const;
    int dragTargetTrack(float pointerY) const;
    void clearPressedClip();
    void updateMoveStatus();
    void commitClipGesture(const juce::MouseEvent& event);
    void finishGroupMove(std::int64_t newStart);
    void finishMarquee(const juce::MouseEvent& event);

    void paintTrackLane(juce::Graphics& g, int trackIndex, int top, juce::Rectangle<int> clip,
                        const std::set<std::pair<std::string, std::string>>& selected);
    void paintClip(juce::Graphics& g, const std::string& clipId, std::int64_t start, std::int64_t length,
                   const juce::String& title, const AudioClip* audio, int top, juce::Rectangle<int> clip,
                   int trackIndex, const Track& track, const std::set<std::pair<std::string, std::string>>& selected,
                   std::optional<juce::Colour> laneUnder);
    void paintPatternContent(juce::Graphics& g, const MidiClip& clip, const MidiPattern& pattern, int top,
                             juce::Rectangle<int> bounds, int trackIndex, bool muted);
    void paintAudioFades(juce::Graphics& g, const AudioClip& clip, juce::Rectangle<float> area,
                         juce::Rectangle<int> bounds);
    void paintFolderRows(juce::Graphics& g, juce::Rectangle<int> clip);
    // Take lanes and passes being recorded (take_rows_paint.cpp).
    void paintTakeRows(juce::Graphics& g, juce::Rectangle<int> clip);
    void paintRecordingLane(juce::Graphics& g, const RecordingTimelineRow& row, int top, juce::Rectangle<int> clip);
    void paintMidiTakeNotes(juce::Graphics& g, const std::vector<Note>& notes, int top, juce::Rectangle<int> clip);
    void rebuildTakeCache();
    void dropPhrase();
    // Phrases dragged across a take lane (phrase_drag.cpp).
    bool pressTakeRow(const juce::MouseEvent& event);
    bool dragTakePhrase(const juce::MouseEvent& event);
    void releaseTakePhrase(const juce::MouseEvent& event);
    void paintGhostClip(juce::Graphics& g, std::int64_t tick, std::int64_t length, int trackIndex);
    void paintGridLines(juce::Graphics& g, juce::Rectangle<int> clip, float top, float bottom);
    void paintRulerBand(juce::Graphics& g, juce::Rectangle<int> clip);
    std::optional<std::pair<std::int64_t, std::int64_t>> shownLoop() const;
    int songEndX() const;
    int playheadX() const;

    WorkspaceShell& shell;
    double scale = 1.0 / 24.0;
    // Empty space below the last row that keeps the view where a row-height drag left it.
    int roomBelow = 0;
    TimelineRowLayout rowLayout;
    std::set<std::string> expandedTakeTracks;
    std::string selectedTake;
    std::set<std::string> shownExpandedTracks;
    std::map<std::string, std::set<std::uint32_t>> shownRecordingPasses;
    TakeCache takeCache;
    RecordingSessionStatePointer retainedState;
    std::optional<EditContext> takeCacheContext;
    LiveTakeView liveTakes;
    std::uint64_t liveRevisionSeen = 0;
    std::optional<EditContext> phraseContext;
    std::string phraseTakeKey;
    float phraseStartX = 0.0f, phraseEndX = 0.0f;
    double phraseZoom = 0.0;
    bool phraseDragging = false;
    std::optional<EditContext> takeControlsContext;
    std::string takeControlsKey;
    bool rowsDirty = true;
    std::optional<EditContext> rowsContext;
    FolderTreePointer shownFolders;

    struct AutomationDrag {
        bool active = false;
        double scale = 0.0;
        int rowHeight = 0;
        std::string trackId;
        AutomationPlot plot;
    };

    Gesture gesture;
    Marquee marquee;
    AutomationDrag automationDrag;
    bool playheadDrag = false;
    bool rowResize = false;
    juce::Point<int> hover{-1, -1};
    juce::Image noteStrip; // scratch pixels of the note miniatures
    // Pitch and time extent of a pattern's notes, by pattern identity.
    struct NoteExtent {
        const void* notes = nullptr;
        std::size_t count = 0;
        std::uint64_t revision = 0;
        int lowestPitch = 127;
        int highestPitch = 0;
        std::int64_t firstStart = 0;
        std::int64_t lastStart = 0;
        std::int64_t longest = 0;
        // The notes as the miniature reads them, packed so a dense pattern is read quickly.
        struct Packed {
            std::int64_t start;
            std::int32_t length;
            std::int32_t pitch;
        };
        std::vector<Packed> packed;
    };
    std::map<std::string, NoteExtent> noteExtents;
    const NoteExtent& noteExtent(const MidiPattern& pattern);
};

} // namespace velmora::desktop
