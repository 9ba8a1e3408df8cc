/*
 * Shows one automation lane of the selected track and lets the mouse add, move and erase its
 * points. The points are edited in a working copy: sync() fills it from the lane, editPointAt()
 * and dragPoint() change it, and commit() writes it back as one edit. A press records an edit
 * context and the lane's revision, and a drag or commit that finds either out of date drops the
 * gesture and reloads the lane. The chosen lane is remembered by id and looked up again on use.
 * The press and painting methods can take a plot from the caller, so the timeline can share the
 * same lane, points and selection.
 */
#include "desktop/panels/editors/automation_editor.h"

#include <algorithm>
#include <cmath>

#include "desktop/panels/panel_fields.h"
#include "document/routing/automation_edits.h"
#include "engine/arrangement/arrangement_engine.h"
#include "model/automation/automation_rules.h"
#include "model/song.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

juce::Colour paletteColour(std::size_t index)
{
    // JUCE reads the top byte as alpha, so it is forced to full; a plain RGB value would otherwise
    // be drawn fully transparent.
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

// Gives null when the index is outside the track list, which covers having no track selected. The
// pointer leads into the current song, so it is fetched again for each use and not kept across
// edits.
const Track* selectedTrackOf(const WorkspaceShell& shell)
{
    const Song& song = shell.currentSong();
    const int index = shell.selection().selectedTrackIndex;
    if (index < 0 || index >= static_cast<int>(song.tracks.size()))
        return nullptr;
    return &song.tracks[static_cast<std::size_t>(index)];
}

// Keeps the song's lane order. sync() numbers the chooser's items from this list and laneChosen()
// turns an item id back into a lane with it, so both must see the same order.
std::vector<const AutomationLane*> lanesOf(const Song& song, const Track* track)
{
    std::vector<const AutomationLane*> lanes;
    if (track == nullptr)
        return lanes;
    for (const AutomationLane& lane : song.automationLanes)
        if (lane.targetId == track->id)
            lanes.push_back(&lane);
    return lanes;
}

juce::String laneTypeName(std::int32_t target)
{
    switch (static_cast<AutomationTarget>(target)) {
    case AutomationTarget::Volume:
        return "Volume";
    case AutomationTarget::Pan:
        return "Pan";
    case AutomationTarget::Send:
        return "Send";
    case AutomationTarget::PluginParameter:
        return "Plug-in parameter";
    case AutomationTarget::MidiController:
        return "MIDI CC";
    case AutomationTarget::PitchBend:
        return "Pitch bend";
    }
    // Reached when the stored number matches none of the targets above, so such a lane still gets
    // a name in the chooser.
    return "Automation";
}

} // namespace

AutomationEditor::AutomationEditor(WorkspaceShell& shell_) : shell(shell_)
{
    setName("Automation");
    laneChooser.setName("Automation lane");
    laneChooser.setTooltip("Choose an automation lane on the selected track");
    targetChooser.setName("New automation target");
    targetChooser.setTooltip("Choose the target for a new automation lane, then click + Lane");
    // The items get ids 1 to 4, and addLane() uses them as positions in its target table; the two
    // lists must keep the same order.
    targetChooser.addItemList({"Volume", "Pan", "Modulation (CC 1)", "Pitch bend"}, 1);
    curveChooser.setName("Automation curve");
    curveChooser.setTooltip("Curve after the selected point; also used for new points");
    // An item's id is the stored curve value plus one, so Linear is 0, Hold is 1 and Smooth is 2
    // in a point.
    curveChooser.addItemList({"Linear", "Hold", "Smooth"}, 1);
    addLaneButton.setTooltip("Create an automation lane for the selected target");
    deleteLaneButton.setTooltip("Remove the selected automation lane; Undo restores it");
    readToggle.setTooltip("Enable or disable reading this automation lane during playback");
    targetChooser.setSelectedId(1, juce::sendNotificationAsync);
    // The notice arrives after the constructor has set the handlers, so curveChosen() does get
    // called; it returns at once while no point is selected.
    curveChooser.setSelectedId(1, juce::sendNotificationAsync);

    for (juce::Component* c : std::initializer_list<juce::Component*>{&laneChooser, &targetChooser, &curveChooser,
                                                                      &addLaneButton, &deleteLaneButton, &readToggle})
        addAndMakeVisible(c);

    laneChooser.onChange = [this] { laneChosen(); };
    curveChooser.onChange = [this] { curveChosen(); };
    addLaneButton.onClick = [this] { addLane(); };
    deleteLaneButton.onClick = [this] { deleteLane(); };
    readToggle.onClick = [this] { readToggled(); };
    deleteLaneButton.setEnabled(false);
    readToggle.setEnabled(false);
}

AutomationEditor::~AutomationEditor() = default;

// Matches the track as well as the id, so an id remembered from another track gives null until
// sync() picks a lane of the present one.
const AutomationLane* AutomationEditor::selectedLane() const
{
    const Track* track = selectedTrackOf(shell);
    if (track == nullptr || selectedLaneId.empty())
        return nullptr;
    for (const AutomationLane& lane : shell.currentSong().automationLanes)
        if (lane.targetId == track->id && lane.id == selectedLaneId)
            return &lane;
    return nullptr;
}

// Lies below the control rows, so it is right only after resized() has set rowsBottom. With a 400
// by 300 panel and rowsBottom at 40, the plot starts at (40, 76) and is 320 by 210. A panel too
// small for the margins gives a size of zero, not a negative one.
juce::Rectangle<float> AutomationEditor::plotArea() const
{
    return {40.0f, static_cast<float>(rowsBottom + 36), static_cast<float>(std::max(0, getWidth() - 80)),
            static_cast<float>(std::max(0, getHeight() - rowsBottom - 50))};
}

AutomationPlot AutomationEditor::editorPlot() const
{
    const juce::Rectangle<float> area = plotArea();
    // Time runs from tick 0 to the end of the song. The value range starts as 0 to 1 and is
    // replaced when the lane's target has a range of its own.
    AutomationPlot plot{
        area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, shell.currentSong().lengthTicks(), 0.0, 1.0};
    if (const AutomationLane* lane = selectedLane()) {
        try {
            const auto range = automationValueRange(static_cast<AutomationTarget>(lane->target));
            plot.minValue = range.first;
            plot.maxValue = range.second;
        } catch (const std::exception&) {
            // An unknown target keeps the unit range; the painter draws only its grid.
        }
    }
    return plot;
}

std::string AutomationEditor::laneLabel() const
{
    const AutomationLane* lane = selectedLane();
    if (lane == nullptr)
        return "No automation lane";
    // Describes the working points and not the stored ones, so the label follows a drag before it
    // is committed.
    return automationLaneDescription(shell.currentSong(), *lane, working, selected);
}

// Looks up the value the mixer engine has for the lane's plug-in parameter, for the painter to
// use. Lanes with other targets, and parameters the engine does not find, give no value.
std::optional<double> AutomationEditor::pluginFallback(const AutomationLane& lane) const
{
    if (lane.target != static_cast<std::int32_t>(AutomationTarget::PluginParameter))
        return std::nullopt;
    if (const std::optional<float> value =
            shell.mixerEngine().findAutomationBinding(lane.targetId, lane.slotId, lane.parameterId))
        return static_cast<double>(*value);
    return std::nullopt;
}

// Forgets the gesture but leaves the working points as they were dragged. A sync() has to follow
// to bring back the stored points, and it can do so because draggedIndex is already -1.
void AutomationEditor::abandonGesture()
{
    draggedIndex = -1;
    pendingContext.reset();
    gestureActive = false;
}

// Brings the controls and the working points in line with the current song. It may run in the
// middle of a drag, so it keeps the dragged points unless the gesture no longer fits the document.
void AutomationEditor::sync()
{
    const Song& song = shell.currentSong();
    const auto lanes = lanesOf(song, selectedTrackOf(shell));
    // The chooser is rebuilt without notifications, because laneChosen() calls sync() and would
    // start it again.
    laneChooser.clear(juce::dontSendNotification);
    int chosen = 0;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        laneChooser.addItem(laneTypeName(lanes[i]->target) + " " + juce::String(lanes[i]->parameterId),
                            static_cast<int>(i) + 1);
        if (lanes[i]->id == selectedLaneId)
            chosen = static_cast<int>(i) + 1;
    }
    // The remembered lane is gone or belongs to another track, so the first lane takes its place,
    // or none if the track has no lanes.
    if (chosen == 0) {
        selectedLaneId = lanes.empty() ? std::string() : lanes.front()->id;
        if (!lanes.empty())
            chosen = 1;
    }
    if (chosen > 0)
        laneChooser.setSelectedId(chosen, juce::dontSendNotification);

    // A gesture and a selected point belong to one lane and one state of the document; a change of
    // either ends both.
    if (selectedLaneId != lastSyncedLaneId || (pendingContext && !shell.isEditCurrent(*pendingContext))) {
        abandonGesture();
        selected.selected = false;
        lastSyncedLaneId = selectedLaneId;
    }
    if (const AutomationLane* lane = selectedLane()) {
        readToggle.setToggleState(lane->readMode == static_cast<std::int32_t>(AutomationReadMode::Read),
                                  juce::dontSendNotification);
        // During a drag the working copy holds the uncommitted position, and reloading it would
        // make the point jump back.
        if (draggedIndex < 0)
            working = lane->points;
        // The selection is kept as a tick, not an index, so it survives sorting. It ends when no
        // point is left at that tick.
        if (selected.selected && std::none_of(working.begin(), working.end(), [&](const AutomationPoint& p) {
                return p.tick == selected.tick;
            }))
            selected.selected = false;
        deleteLaneButton.setEnabled(true);
        readToggle.setEnabled(true);
    } else {
        working.clear();
        draggedIndex = -1;
        selected.selected = false;
        readToggle.setToggleState(false, juce::dontSendNotification);
        deleteLaneButton.setEnabled(false);
        readToggle.setEnabled(false);
    }
    repaint();
    shell.repaintTimeline();
}

// Starts a gesture at a press. An erase is committed at once, while a new or grabbed point stays
// in the working copy until release() commits it. Presses outside the plot, or while editing is
// not allowed, do nothing.
void AutomationEditor::editPointAt(juce::Point<float> position, bool erase, const AutomationPlot& plot)
{
    const AutomationLane* lane = selectedLane();
    if (lane == nullptr || !shell.canEdit() || !plot.usable() || !plot.contains(position))
        return;
    working = lane->points;

    int hit = -1;
    // Starting from the hit radius means that a point has to be closer than that to count. Of
    // several in reach the nearest wins, and at equal distance the earlier one.
    float nearest = hitRadius;
    for (std::size_t i = 0; i < working.size(); ++i) {
        const juce::Point<float> drawn(plot.xAt(working[i].tick), plot.yAt(working[i].value));
        const float distance = drawn.getDistanceFrom(position);
        if (distance < nearest) {
            nearest = distance;
            hit = static_cast<int>(i);
        }
    }
    draggedIndex = hit;
    // The context and revision are recorded before anything changes, because commit() refuses to
    // write without them, even for an erase. The plot is copied so that later drag positions are
    // read with the geometry of the press.
    pendingContext = shell.beginTimelineEdit();
    gestureRevision = lane->revision;
    gesturePlot = plot;
    gestureActive = true;

    if (erase) {
        // Nothing was hit, so the gesture just begun has to be taken back.
        if (hit < 0) {
            cancelPointGesture();
            return;
        }
        working.erase(working.begin() + hit);
        // The index now names another point or none, and commit() would treat that one as dragged.
        draggedIndex = -1;
        selected.selected = false;
        commit();
        return;
    }
    if (hit < 0) {
        AutomationPoint point;
        point.tick = plot.tickAt(position.x, shell.tools().snapTicks);
        point.value = plot.valueAt(position.y);
        // With no curve chosen the id is 0, and the clamp turns the resulting -1 into Linear.
        point.curve = std::clamp(curveChooser.getSelectedId() - 1, 0, 2);
        working.push_back(point);
        // The new point goes to the end of the list whatever its tick, and commit() sorts the list
        // later. From here it is handled like a grabbed point, so the same press can drag it.
        draggedIndex = static_cast<int>(working.size()) - 1;
    }
    const AutomationPoint& dragged = working[static_cast<std::size_t>(draggedIndex)];
    selected = {dragged.tick, true};
    // Showing the point's curve must not notify: curveChosen() would take it for the user's choice
    // and commit in the middle of the press.
    curveChooser.setSelectedId(dragged.curve + 1, juce::dontSendNotification);
    repaint();
    shell.repaintTimeline();
}

void AutomationEditor::dragPoint(juce::Point<float> position)
{
    const AutomationLane* lane = selectedLane();
    // Checked on each move, since the document or lane may change under the mouse. A drag after an
    // erase ends here too, because the commit has already cleared the context.
    if (!pendingContext || !shell.isEditCurrent(*pendingContext) || lane == nullptr || lane->revision != gestureRevision
        || !shell.canEdit()) {
        abandonGesture();
        sync();
        return;
    }
    if (!gestureActive || draggedIndex < 0 || draggedIndex >= static_cast<int>(working.size()))
        return;
    // The point may pass its neighbours while it moves. The list is not sorted during the drag, so
    // draggedIndex keeps naming the same point.
    AutomationPoint& point = working[static_cast<std::size_t>(draggedIndex)];
    point.tick = gesturePlot.tickAt(position.x, shell.tools().snapTicks);
    point.value = gesturePlot.valueAt(position.y);
    selected = {point.tick, true};
    repaint();
    shell.repaintTimeline();
}

// Writes the working points back to the lane as one edit. It needs the context and revision
// recorded by editPointAt() or curveChosen(); if either is missing or out of date, the change is
// dropped and the stored points are loaded again.
void AutomationEditor::commit()
{
    gestureActive = false;
    const AutomationLane* lane = selectedLane();
    if (lane == nullptr || !pendingContext || !shell.isEditCurrent(*pendingContext)
        || lane->revision != gestureRevision) {
        draggedIndex = -1;
        pendingContext.reset();
        sync();
        return;
    }
    const std::string laneId = lane->id;
    const std::uint64_t revision = gestureRevision;
    const EditContext context = *pendingContext;
    // Cleared before the edit: the edit can make the context out of date, and sync() would then
    // drop the point's selection along with the gesture.
    pendingContext.reset();
    std::vector<AutomationPoint> points = working;
    if (draggedIndex >= 0 && draggedIndex < static_cast<int>(points.size())) {
        // A point dropped onto another point's tick replaces it.
        const AutomationPoint dragged = points[static_cast<std::size_t>(draggedIndex)];
        // The dragged point is taken out first so that clearing its tick can't remove it as well.
        // With points at 0, 960 and 1920, dropping the middle one on 1920 leaves 0 and 1920, the
        // latter with the dragged value.
        points.erase(points.begin() + draggedIndex);
        std::erase_if(points, [&](const AutomationPoint& p) { return p.tick == dragged.tick; });
        points.push_back(dragged);
    }
    draggedIndex = -1;
    // New points sit at the end and dragged ones may have passed others, so tick order is restored
    // before the list is stored.
    std::stable_sort(points.begin(), points.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; });
    // The context is checked again inside the edit, and a change in between throws instead of
    // overwriting newer points. The lambda has its own copies of the id and points, so it does not
    // rely on the lane pointer.
    shell.edit([this, laneId, revision, context, points](Song& song) {
        if (!shell.isEditCurrent(context))
            throw StaleEdit("Automation changed while the gesture was being edited.");
        setAutomationPoints(song, laneId, revision, points);
    });
    // Reloads what the song now holds, so points that were not accepted go back to their stored
    // places.
    sync();
}

void AutomationEditor::cancelPointGesture()
{
    abandonGesture();
    sync();
}

void AutomationEditor::clearPointSelection()
{
    selected.selected = false;
    // Cancelling also reloads and repaints, so the highlight disappears without a further call.
    cancelPointGesture();
}

void AutomationEditor::paintTimelineLane(juce::Graphics& g, const AutomationPlot& plot, bool compact) const
{
    const AutomationLane* lane = selectedLane();
    if (lane == nullptr)
        return;
    // Draws the working points with the caller's plot, so a drag in either view shows in both
    // before it is committed.
    paintAutomationLane(g, shell.currentSong(), *lane, working, selected, plot, compact, pluginFallback(*lane));
}

void AutomationEditor::paint(juce::Graphics& g)
{
    g.fillAll(paletteColour(0));
    g.setColour(paletteColour(5));
    const AutomationLane* lane = selectedLane();
    if (lane == nullptr) {
        g.setFont(juce::Font(12.0f));
        g.drawText("Select a track and create an automation lane.", plotArea().toNearestInt(),
                   juce::Justification::centredLeft, true);
        return;
    }
    g.setFont(juce::Font(11.0f));
    g.drawText(juce::String(laneLabel()), 12, rowsBottom + 4, getWidth() - 24, 20, juce::Justification::centredLeft,
               true);
    paintAutomationLane(g, shell.currentSong(), *lane, working, selected, editorPlot(), false, pluginFallback(*lane));
}

void AutomationEditor::resized()
{
    // The geometry a gesture started with is gone.
    if (pendingContext) {
        abandonGesture();
        sync();
    }
    // The rows may wrap in a narrow panel, so the bottom they reach is kept for plotArea() to
    // start from. The width is held to at least 1 for a panel that has not been given a size yet.
    rowsBottom = layoutControlRow({{&laneChooser, 160},
                                   {&targetChooser, 150},
                                   {&addLaneButton, 72},
                                   {&curveChooser, 96},
                                   {&readToggle, 134},
                                   {&deleteLaneButton, 100}},
                                  10, 8, std::max(1, getWidth() - 20), 28);
}

void AutomationEditor::mouseDown(const juce::MouseEvent& event)
{
    if (selectedLane() == nullptr)
        return;
    // The right button erases; another button adds a point or grabs the one under the mouse.
    editPointAt(event.position, event.mods.isRightButtonDown(), editorPlot());
}

void AutomationEditor::mouseDrag(const juce::MouseEvent& event)
{
    dragPoint(event.position);
}

void AutomationEditor::mouseUp(const juce::MouseEvent&)
{
    release();
}

void AutomationEditor::release()
{
    // A click without movement also commits, which is how a newly added point is stored. After an
    // erase the index is -1, so letting go of the button does not commit a second time.
    if (draggedIndex >= 0)
        commit();
    gestureActive = false;
}

void AutomationEditor::laneChosen()
{
    const auto lanes = lanesOf(shell.currentSong(), selectedTrackOf(shell));
    const int n = laneChooser.getSelectedId();
    // An id outside the list leaves the lane id empty, and sync() then falls back to the first
    // lane.
    selectedLaneId =
        n >= 1 && n <= static_cast<int>(lanes.size()) ? lanes[static_cast<std::size_t>(n - 1)]->id : std::string();
    sync();
}

void AutomationEditor::addLane()
{
    const Track* track = selectedTrackOf(shell);
    if (track == nullptr)
        return;
    // Ordered like the items of targetChooser: item 3, "Modulation (CC 1)", is targets[2], the
    // MIDI controller.
    static constexpr AutomationTarget targets[] = {AutomationTarget::Volume, AutomationTarget::Pan,
                                                   AutomationTarget::MidiController, AutomationTarget::PitchBend};
    const int choice = std::clamp(targetChooser.getSelectedId(), 1, 4);
    const AutomationTarget target = targets[choice - 1];
    const std::string trackId = track->id;
    shell.edit(
        [this, trackId, target](Song& song) { selectedLaneId = addAutomationLane(song, trackId, target, {}, {}, 1); });
}

void AutomationEditor::deleteLane()
{
    if (selectedLane() == nullptr)
        return;
    // The id is copied because the edit clears selectedLaneId. With that empty, the next sync()
    // picks the first lane that is left.
    const std::string laneId = selectedLaneId;
    shell.edit([this, laneId](Song& song) {
        removeAutomationLane(song, laneId);
        selectedLaneId.clear();
    });
}

void AutomationEditor::readToggled()
{
    if (selectedLane() == nullptr)
        return;
    const std::string laneId = selectedLaneId;
    // The toggle's state is read after the click, so it is the mode the user wants and not the one
    // the lane has.
    const AutomationReadMode mode = readToggle.getToggleState() ? AutomationReadMode::Read : AutomationReadMode::Off;
    shell.edit([laneId, mode](Song& song) { setAutomationReadMode(song, laneId, mode); });
}

// Changes the curve of the selected point through the same commit() as a mouse gesture. With no
// point selected the choice just stays in the chooser, where editPointAt() reads it for new
// points.
void AutomationEditor::curveChosen()
{
    const AutomationLane* lane = selectedLane();
    if (!selected.selected || lane == nullptr || !shell.canEdit())
        return;
    auto point =
        std::find_if(working.begin(), working.end(), [&](const AutomationPoint& p) { return p.tick == selected.tick; });
    if (point == working.end())
        return;
    // commit() compares against these two, so they are taken here as a press would take them. The
    // point keeps its tick, so it is still selected afterwards.
    pendingContext = shell.beginTimelineEdit();
    gestureRevision = lane->revision;
    point->curve = curveChooser.getSelectedId() - 1;
    commit();
}

} // namespace velmora::desktop
