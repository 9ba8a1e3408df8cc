// The take controls of the timeline: the strip that floats along the bottom of the
// selected take's track (audition, use the take or a phrase of it, the exact
// editor), selecting a take, its keys and opening or closing a track's take lanes.
// The actions themselves belong to the take lanes editor; this decides when they
// may run and what they are given.

#include <algorithm>

#include "desktop/timeline/takes/take_strip.h"
#include "desktop/timeline/timeline_view.h"
#include "model/song.h"

namespace velmora::desktop {

// Adds the four children hidden; updateTakeControls, called at the end, decides whether they show.
// It runs again after selections and actions, so the texts set here are starting values that it
// may replace.
void TimelineView::initializeTakeControls()
{
    for (juce::Component* child :
         std::initializer_list<juce::Component*>{&auditionButton, &useButton, &exactButton, &takeLabel})
        addChildComponent(child);
    auditionButton.setTooltip("Audition this take through its original instrument, effects and routing. Stop Preview "
                              "restores the previous position without editing your song.");
    useButton.setButtonText("Use Take");
    useButton.setTooltip("Use the selected whole take, or drag a phrase in its lane then use that phrase. Linked "
                         "tracks change together in one Undo.");
    exactButton.setButtonText("Exact...");
    exactButton.setTooltip("Open Take Lanes & Comp for exact phrase ranges and crossfades.");
    takeLabel.setFont(juce::Font(11.0f));
    // Clicks on the label fall through to the timeline below it, so the strip's text does not
    // block the lane it covers.
    takeLabel.setInterceptsMouseClicks(false, false);
    // The numbers are performTakeAction's codes: 1 auditions, 2 uses the take or phrase, 3 opens
    // the exact editor. takeKey passes the same codes, so they must change together.
    auditionButton.onClick = [this] { performTakeAction(1); };
    useButton.onClick = [this] { performTakeAction(2); };
    exactButton.onClick = [this] { performTakeAction(3); };
    updateTakeControls();
}

// The pointer leads into takeCache and is valid until rebuildTakeCache clears it, so don't keep it
// across a rebuild. Null means that nothing is selected or that the selected lane is not in the
// cache.
const TakeLaneEntry* TimelineView::selectedTakeEntry() const
{
    if (selectedTake.empty())
        return nullptr;
    const auto found = takeCache.find(selectedTake);
    return found == takeCache.end() ? nullptr : &found->second;
}

// Looks at cached takes first, then at the live rows and recorded tracks, so a track whose first
// pass is still being recorded counts before any take of it is cached.
bool TimelineView::hasTakes(const std::string& trackId) const
{
    for (const auto& [lane, entry] : takeCache)
        if (entry.row.trackId == trackId)
            return true;
    for (const auto& row : liveTakes.rows)
        if (row.trackId == trackId)
            return true;
    for (const auto& track : liveTakes.recordedTracks)
        if (track.trackId == trackId)
            return true;
    return false;
}

// Clearing phraseContext is what makes the phrase absent. The phrase's pixel ends, zoom and lane
// keep their old values, so readers must test phraseContext first.
void TimelineView::dropPhrase()
{
    phraseContext.reset();
    phraseDragging = false;
}

void TimelineView::forgetTakeGesture()
{
    dropPhrase();
    repaint();
}

// The ends are canvas pixels at the zoom held in phraseZoom and may come in either order, since a
// drag can run leftwards.
std::optional<std::pair<float, float>> TimelineView::chosenPhrase() const
{
    if (!phraseContext.has_value())
        return std::nullopt;
    return std::make_pair(phraseStartX, phraseEndX);
}

// The phrase is kept in pixels, which name other ticks once the scale changes: pixel 200 is tick
// 2000 at a scale of 0.1 but tick 1000 at 0.2. It is therefore dropped rather than reinterpreted,
// and true tells the caller to stop.
bool TimelineView::discardPhraseIfZoomChanged()
{
    // A not-a-number on either side never equals, so it counts as a change too.
    if (!phraseContext.has_value() || phraseZoom == scale)
        return false;
    dropPhrase();
    shell.showStatus(phraseZoomChangedSentence);
    return true;
}

void TimelineView::rebuildTakeCache()
{
    // Cheap way out while the cache still matches the current edit; past this point rows, cache
    // and phrase are all renewed.
    if (takeCacheContext.has_value() && shell.isEditCurrent(*takeCacheContext))
        return;
    rowsDirty = true;
    const EditContext now = shell.beginTimelineEdit();
    // Another project forgets the open lanes, the selected take and the live copy.
    if (!takeCacheContext.has_value() || takeCacheContext->identity != now.identity) {
        expandedTakeTracks.clear();
        selectedTake.clear();
        liveTakes = {};
        liveRevisionSeen = 0;
    }
    // A failure here only reaches the status line. The rebuild goes on, so the takes held in the
    // song still get their lanes.
    try {
        retainedState = shell.retainedRecordingState();
    } catch (const std::exception& failure) {
        shell.showStatus(juce::String("Some retained takes require recovery: ")
                         + juce::String::fromUTF8(failure.what()));
    }
    takeCache.clear();
    // The phrase was drawn against the entries just cleared, so it can't outlive them.
    dropPhrase();
    takeCacheContext = now;
    takeCache = buildTakeCache(song(), retainedState.get());
    // Within one project the selection survives an edit as long as its lane id is still in the new
    // cache.
    if (!selectedTake.empty() && takeCache.count(selectedTake) == 0)
        selectedTake.clear();
}

void TimelineView::updateTakeControls()
{
    // Comes first, because the button texts below depend on whether a phrase still exists.
    discardPhraseIfZoomChanged();
    const TakeLaneEntry* entry = selectedTakeEntry();
    const RecordingTimelineRow* row = nullptr;
    if (!selectedTake.empty())
        for (const auto& candidate : rowLayout.rows)
            if (candidate.laneId == selectedTake) {
                row = &candidate;
                break;
            }
    const auto* viewport = findParentComponentOfClass<juce::Viewport>();
    int y = -1;
    if (row != nullptr) {
        const int top = rowLayout.topOfTrack(row->trackIndex);
        const int bottom = rowLayout.bottomOfTrack(row->trackIndex);
        const int visibleTop = rulerTop() + rulerHeight;
        // Puts the strip below the track's own row, pushes it down when the ruler would cover it,
        // and stops it 26 pixels above the track's bottom. With top 100, row height 60 and bottom
        // 280, a visible top of 20 gives 161, one of 200 gives 201 and one of 270 gives 255.
        y = std::min(bottom - 26, std::max(top + rowLayout.rowHeight, visibleTop)) + 1;
    }
    const bool shown = entry != nullptr && row != nullptr && y - 1 >= 0 && viewport != nullptr && viewport->isVisible();
    if (!shown) {
        for (juce::Component* child :
             std::initializer_list<juce::Component*>{&auditionButton, &useButton, &exactButton, &takeLabel})
            child->setVisible(false);
        // Without this context performTakeAction refuses to run, so the Return and Space keys
        // can't act on a take whose strip is hidden.
        takeControlsContext.reset();
        return;
    }
    const TakeStripLayout layout = takeStripLayout(viewport->getViewWidth(), viewX(), y);
    auditionButton.setBounds(layout.audition);
    useButton.setBounds(layout.use);
    exactButton.setBounds(layout.exact);
    takeLabel.setBounds(layout.label);

    const juce::String label = juce::String::fromUTF8(entry->row.label.c_str());
    takeLabel.setText(label, juce::dontSendNotification);
    takeLabel.setTooltip(label);
    const bool previewing = shell.isPreviewingTake(entry->row.groupId, entry->row.passId);
    auditionButton.setButtonText(previewing ? "Stop Preview" : "Audition");
    auditionButton.setToggleState(previewing, juce::dontSendNotification);
    auditionButton.setName((previewing ? "Stop Preview: " : "Audition: ") + label);
    useButton.setButtonText(phraseContext.has_value() ? "Use Phrase" : "Use Take");
    useButton.setName((phraseContext.has_value() ? "Use phrase from " : "Use whole take: ") + label);
    exactButton.setName("Exact take editor: " + label);
    const bool enabled = takeCacheContext.has_value() && shell.isEditCurrent(*takeCacheContext) && shell.canEdit();
    for (juce::Button* button : std::initializer_list<juce::Button*>{&auditionButton, &useButton, &exactButton})
        button->setEnabled(enabled);
    for (juce::Component* child :
         std::initializer_list<juce::Component*>{&auditionButton, &useButton, &exactButton, &takeLabel}) {
        child->setVisible(true);
        // False raises the child without giving it the keyboard focus.
        child->toFront(false);
    }
    // Records which take and which edit the strip now describes; performTakeAction compares both
    // before it acts.
    takeControlsKey = selectedTake;
    takeControlsContext = takeCacheContext;
}

void TimelineView::performTakeAction(int action)
{
    // After a zoom change the press does nothing but refresh the strip. Going on would use the
    // whole take where the user had chosen a phrase.
    if (discardPhraseIfZoomChanged()) {
        updateTakeControls();
        repaint();
        return;
    }
    const TakeLaneEntry* entry = selectedTakeEntry();
    // The strip and the cache must both belong to the current edit, and the strip must describe
    // the selected take. A press that arrives after an edit or a new selection is dropped
    // silently.
    if (!takeControlsContext.has_value() || !shell.isEditCurrent(*takeControlsContext)
        || takeControlsKey != selectedTake || !takeCacheContext.has_value() || !shell.isEditCurrent(*takeCacheContext)
        || !shell.canEdit() || entry == nullptr)
        return;
    // Copies the ids, so the guarded call below does not depend on the cache entry staying alive.
    const std::string group = entry->row.groupId;
    const std::string pass = entry->row.passId;
    std::optional<std::pair<std::int64_t, std::int64_t>> phrase;
    // Turns the pixel ends into source positions of this take and sorts them, so a drag from pixel
    // 300 back to 120 gives the same phrase as one from 120 to 300.
    if (phraseContext.has_value() && shell.isEditCurrent(*phraseContext) && phraseTakeKey == selectedTake) {
        const std::int64_t a = phraseSourcePosition(song(), *entry, phraseStartX, scale);
        const std::int64_t b = phraseSourcePosition(song(), *entry, phraseEndX, scale);
        phrase = std::make_pair(std::min(a, b), std::max(a, b));
    }
    shell.runGuarded([&] {
        if (action == 1) {
            shell.toggleTakePreview(group, pass);
        } else if (action == 3) {
            shell.showRecordingTakeEditor(group);
        } else if (action == 2) {
            // Without a phrase the whole take is used, and the zeros go with the true flag. A
            // phrase whose two ends meet at one source position does nothing, rather than falling
            // back to the whole take.
            if (!phrase.has_value())
                shell.useRecordingTake(group, pass, 0, 0, true);
            else if (phrase->first < phrase->second)
                shell.useRecordingTake(group, pass, phrase->first, phrase->second, false);
        }
    });
    updateTakeControls();
    repaint();
}

// The context is the caller's, so a request prepared before an edit is ignored, as is a lane id
// the cache doesn't hold. A valid call drops the phrase even when the same lane is selected again.
void TimelineView::selectTake(const std::string& laneId, const EditContext& context)
{
    if (!shell.isEditCurrent(context) || !takeCacheContext.has_value() || !shell.isEditCurrent(*takeCacheContext))
        return;
    const auto found = takeCache.find(laneId);
    if (found == takeCache.end())
        return;
    selectedTake = laneId;
    dropPhrase();
    shell.showStatus(juce::String::fromUTF8(found->second.row.label.c_str())
                     + " selected. Audition to listen; Use Take applies it. Drag across its lane to choose a phrase.");
    if (onTakeSelectionChanged)
        onTakeSelectionChanged();
    updateTakeControls();
    repaint();
}

bool TimelineView::takeKey(const juce::KeyPress& key)
{
    // Escape cancels whatever take work is being prepared: a preview or a take being used.
    const bool preparing = shell.isTakeOperationPending();
    // Escape works without edit rights while an operation is pending or a preview runs; merely
    // clearing a selection needs them. In other cases the key goes on to the tests below.
    if (key == juce::KeyPress::escapeKey
        && (preparing || shell.isTakePreviewActive() || (shell.canEdit() && !selectedTake.empty()))) {
        if (preparing)
            shell.requestCancel();
        shell.runGuarded([this] { shell.stopTakePreview(); });
        dropPhrase();
        selectedTake.clear();
        if (onTakeSelectionChanged)
            onTakeSelectionChanged();
        updateTakeControls();
        repaint();
        return true;
    }
    // False leaves the key to other handlers, so Return and Space keep their usual meaning when no
    // take is selected.
    if (!shell.canEdit() || selectedTake.empty() || !takeCacheContext.has_value()
        || !shell.isEditCurrent(*takeCacheContext))
        return false;
    // Takes the same path as the Use button, so a chosen phrase is used in preference to the whole
    // take.
    if (key == juce::KeyPress::returnKey) {
        performTakeAction(2);
        return true;
    }
    if (key == juce::KeyPress::spaceKey) {
        performTakeAction(1);
        return true;
    }
    return false;
}

void TimelineView::toggleTakeLanes(const std::string& trackId, const EditContext& context)
{
    if (!shell.isEditCurrent(context) || !hasTakes(trackId))
        return;
    // erase returns 0 when the track was not open, and then it is opened; otherwise the erase has
    // already closed it.
    if (expandedTakeTracks.erase(trackId) == 0)
        expandedTakeTracks.insert(trackId);
    dropPhrase();
    refreshRows(false);
    if (onTakeSelectionChanged)
        onTakeSelectionChanged();
    shell.relayoutEditors();
    repaint();
}

// No value means the track has no recording row. A view with default values means there is a row
// but no live data for its pass yet.
std::optional<RecordingRowView> TimelineView::recordingRowFor(const std::string& trackId) const
{
    const RecordingTimelineRow* row = latestRecordingRow(rowLayout.rows, trackId);
    if (row == nullptr)
        return std::nullopt;
    RecordingRowView view;
    if (const LiveTakeRow* live = liveTakeRowFor(liveTakes, trackId, row->passIndex)) {
        view.startTick = live->startTick;
        view.endTick = live->endTick;
        view.notes = live->notes;
        view.heldPitches = live->heldPitches;
        return view;
    }
    // Without a live row for this track the pass itself still gives the span, but no notes or held
    // pitches.
    for (const auto& pass : liveTakes.passes)
        if (pass.pass == row->passIndex) {
            view.startTick = pass.startTick;
            view.endTick = pass.endTick;
            return view;
        }
    return view;
}

} // namespace velmora::desktop
