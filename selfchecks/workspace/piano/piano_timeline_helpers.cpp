/*
 * Turns musical positions into pointer gestures on the real views and gives the workflow steps
 * their shared checks, lookups and expected ruler labels. A gesture converts a tick and a track or
 * pitch into a point, sends mouse events straight to the view and waits for the workspace to
 * become idle, so the caller can read the result at once. Expected labels are laid out here with
 * fixed text widths instead of being read from the ruler. Failed expectations become exceptions
 * through expectPianoTimeline.
 */
#include "selfchecks/workspace/piano/piano_timeline_helpers.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "desktop/piano_roll/piano_roll_geometry.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/workspace.h"
#include "model/timing/meter_map.h"
#include "patterns/clip_placement.h"
#include "patterns/length_texts.h"
#include "patterns/parts.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

namespace {

constexpr double labelCharacterWidth = 7.0;
constexpr double labelGap = 12.0;
constexpr double labelInset = 4.0;
constexpr double labelSpacing = 66.0;
constexpr std::int64_t fourFourBar = 3840;

const juce::ModifierKeys leftButton{juce::ModifierKeys::leftButtonModifier};

// The first x where another label may start. Three characters at x 4 give 4 + 21 + 12 = 37.
double labelEnd(const RulerLabel& label)
{
    return label.x + labelCharacterWidth * static_cast<double>(label.text.size()) + labelGap;
}

bool fitsWidth(double x, const std::string& text, double width)
{
    return x + labelCharacterWidth * static_cast<double>(text.size()) <= width;
}

// Takes the finest step at least 66 px wide, or four bars if none is, and labels the multiples
// that have room. For 30,720 ticks in 1000 px, 960 ticks take 31.25 px and 3840 take 125, so the
// step is one bar.
std::vector<RulerLabel> fourFourLabels(std::int64_t start, std::int64_t length, double width)
{
    std::int64_t step = 15'360;
    for (std::int64_t candidate : {60, 120, 240, 480, 960, 3840, 7680, 15'360})
        if (static_cast<double>(candidate) * width / static_cast<double>(length) >= labelSpacing) {
            step = candidate;
            break;
        }
    std::vector<RulerLabel> labels;
    // The start is labelled even when it is off the grid or too wide, so labels.back() is valid in
    // the loop.
    labels.push_back({start, labelInset, desktop::gridLabelText(start, step), start % fourFourBar == 0});
    // Begins at the first multiple strictly after the start, so the start is not labelled twice:
    // 5000 with step 3840 gives 7680.
    for (std::int64_t n = step * (start / step + 1); n < start + length; n += step) {
        const double x = static_cast<double>(n - start) * width / static_cast<double>(length) + labelInset;
        std::string text = desktop::gridLabelText(n, step);
        if (x >= labelEnd(labels.back()) && fitsWidth(x, text, width))
            labels.push_back({n, x, std::move(text), n % fourFourBar == 0});
    }
    return labels;
}

// Bars can differ in length here, so positions come from the meter map. Ticks must be offered in
// rising order, a bar line and then its beats, because offer compares a candidate with the last
// accepted label alone.
std::vector<RulerLabel> meterLabels(std::int64_t start, std::int64_t length, double width,
                                    const std::vector<MeterPoint>& meters)
{
    const MeterMap map(meters);
    std::vector<RulerLabel> labels;
    // The start label can be refused for lack of width, so the list may still be empty at a later
    // offer.
    const auto offer = [&](std::int64_t t) {
        const double x = static_cast<double>(t - start) * width / static_cast<double>(length) + labelInset;
        std::string text = map.positionText(t);
        if ((labels.empty() || x >= labelEnd(labels.back())) && fitsWidth(x, text, width))
            labels.push_back({t, x, std::move(text), map.tickAtBar(map.barAtTick(t)) == t});
    };
    offer(start);
    const std::int32_t first = map.barAtTick(start);
    const std::int32_t last = map.barAtTick(start + length);
    // Counts the bars at both ends. Eight 4/4 bars from tick 0 give 9, as the end tick opens
    // another bar. In 400 px there is room for about 6.06, so the stride doubles to 2, and 9 / 2 =
    // 4.5 fits.
    const std::int64_t bars = static_cast<std::int64_t>(last) - first + 1;
    std::int64_t stride = 1;
    const double room = width / labelSpacing;
    if (static_cast<double>(bars) > room)
        while (room < static_cast<double>(bars) / static_cast<double>(stride))
            stride *= 2;
    for (std::int64_t b = first; b <= last; b += stride) {
        const std::int64_t t = map.tickAtBar(static_cast<std::int32_t>(b));
        if (start < t && t < start + length)
            offer(t);
        const std::int64_t beat = map.beatTicksAt(t);
        // Beats are offered when no bar is skipped and a beat is at least 66 px wide.
        if (stride != 1 || static_cast<double>(beat) * width / static_cast<double>(length) < labelSpacing)
            continue;
        const std::int64_t next = map.nextBarTick(t);
        for (std::int64_t u = t + beat; u < next && u < start + length; u += beat)
            if (u > start)
                offer(u);
    }
    return labels;
}

void pressAndRelease(juce::Component& target, juce::Point<float> point, int clicks)
{
    target.mouseDown(syntheticMouseEvent(target, point, point, leftButton, clicks));
    target.mouseUp(syntheticMouseEvent(target, point, point, {}, clicks));
}

} // namespace

void expectPianoTimeline(bool holds, const std::string& sentence)
{
    if (!holds)
        throw std::runtime_error("Piano and timeline workflow: " + sentence);
}

// A row height of zero counts as 1 to keep the division defined. expectPitchRows repeats this
// formula, so change both together or the message will disagree with the test.
std::string pitchRowsSentence(const std::string& sizeText, int gridHeight, int rowHeight, int panelHeight,
                              int timelineHeight)
{
    const int rows = gridHeight / std::max(rowHeight, 1);
    return "at " + sizeText + " the opened Piano roll shows " + std::to_string(rows) + " pitch rows (grid "
        + std::to_string(gridHeight) + " px, rows " + std::to_string(rowHeight) + " px, panel "
        + std::to_string(panelHeight) + " px, timeline " + std::to_string(timelineHeight) + " px).";
}

void expectPitchRows(desktop::Workspace& workspace, int minimumRows, const std::string& sizeText)
{
    const int grid = workspace.pianoRollViewportComponent().getHeight();
    const int row = workspace.pianoRollView().rowHeight();
    const int timeline = workspace.timelineViewportComponent().getHeight();
    const int panel = workspace.panels[1] != nullptr ? workspace.panels[1]->getHeight() : 0;
    const int rows = grid / std::max(row, 1);
    expectPianoTimeline(rows >= minimumRows && timeline >= 100,
                        pitchRowsSentence(sizeText, grid, row, panel, timeline));
}

// Pitch 127 is the top row. With 12 px rows, pitch 60 is at y = 12 x 67 + 6 = 810.
juce::Point<float> pianoGridPoint(int rowHeight, float pixelsPerTick, std::int64_t tick, int pitch)
{
    return {static_cast<float>(static_cast<double>(tick) * pixelsPerTick + 2.0),
            static_cast<float>(rowHeight * (127 - pitch) + rowHeight / 2)};
}

juce::Point<float> pianoGridPoint(desktop::Workspace& workspace, std::int64_t tick, int pitch)
{
    const desktop::PianoRollView& piano = workspace.pianoRollView();
    return pianoGridPoint(piano.rowHeight(), piano.pixelsPerTick(), tick, pitch);
}

juce::Point<float> lanePoint(int rowIndex, int rowHeight, int trackHeight, double x)
{
    // Four pixels into the row below the ruler band; a track without a row is aimed at the band's top.
    const int top = rowIndex < 0 ? 3 : rowIndex * rowHeight + desktop::TimelineView::rulerHeight + 4;
    return {static_cast<float>(x), static_cast<float>(top + trackHeight / 2)};
}

// The track index is first turned into a row index, because the two need not be equal.
juce::Point<float> lanePoint(desktop::Workspace& workspace, int trackIndex, double x)
{
    const desktop::TimelineView& timeline = workspace.timelineView();
    return lanePoint(timeline.rows().indexOfTrack(trackIndex), timeline.rows().rowHeight,
                     workspace.timelineSettings.rowHeight, x);
}

void pianoTimelineWait(desktop::Workspace& workspace)
{
    waitForWorkspaceIdle(workspace, waits::pianoTimeline);
}

// Follows JUCE's order for a double-click: a full click, a second one with click count 2, then
// mouseDoubleClick after the second release. The view's ordinary click handling therefore runs
// first.
void doubleClickLane(desktop::Workspace& workspace, int trackIndex, std::int64_t tick)
{
    desktop::TimelineView& timeline = workspace.timelineView();
    const juce::Point<float> point =
        lanePoint(workspace, trackIndex, static_cast<double>(tick) * timeline.pixelsPerTick());
    pressAndRelease(timeline, point, 1);
    pressAndRelease(timeline, point, 2);
    timeline.mouseDoubleClick(syntheticMouseEvent(timeline, point, point, leftButton, 2));
    pianoTimelineWait(workspace);
}

// Both points are one pixel to the left, so the distance stays exact. At 0.1 px per tick, 15,360
// to 19,200 runs from x 1535 to 1919, 384 px.
void dragLaneEdge(desktop::Workspace& workspace, int trackIndex, std::int64_t from, std::int64_t to)
{
    desktop::TimelineView& timeline = workspace.timelineView();
    const double scale = timeline.pixelsPerTick();
    const juce::Point<float> down = lanePoint(workspace, trackIndex, static_cast<double>(from) * scale - 1.0);
    const juce::Point<float> end = lanePoint(workspace, trackIndex, static_cast<double>(to) * scale - 1.0);
    timeline.mouseDown(syntheticMouseEvent(timeline, down, down, leftButton));
    timeline.mouseDrag(syntheticMouseEvent(timeline, end, down, leftButton));
    timeline.mouseUp(syntheticMouseEvent(timeline, end, down, {}));
    pianoTimelineWait(workspace);
}

void clickPianoGrid(desktop::Workspace& workspace, std::int64_t tick, int pitch)
{
    pressAndRelease(workspace.pianoRollView(), pianoGridPoint(workspace, tick, pitch), 1);
    pianoTimelineWait(workspace);
}

const MidiClip* lookupMidiClip(desktop::Workspace& workspace, const std::string& trackId, const std::string& clipId)
{
    return workspace.session().document().findMidiClip({trackId, clipId});
}

const MidiPattern* lookupPattern(desktop::Workspace& workspace, const std::string& patternId)
{
    return workspace.session().document().findPattern(patternId);
}

// Returns a copy of the item, which remains usable after the menu is gone.
std::optional<juce::PopupMenu::Item> findMenuItem(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator items(menu, false); items.next();)
        if (items.getItem().text == text)
            return items.getItem();
    return std::nullopt;
}

// Relies on addPart appending its track, since the last track is taken as the new one. The clip
// list is read again after each deletion.
PartTrack addPartWithoutClips(Song& song, int role, const std::string& name)
{
    addPart(song, role, name);
    PartTrack part{static_cast<int>(song.tracks.size()) - 1, song.tracks.back().id};
    while (!song.tracks.back().midiClips.empty())
        deleteMidiClip(song, {part.id, song.tracks.back().midiClips.front().id});
    return part;
}

std::vector<RulerLabel> expectedRulerLabels(std::int64_t start, std::int64_t length, double width,
                                            const std::vector<MeterPoint>& meters)
{
    // Unusable input gives an empty list. A zero length would divide by zero, and a zero width
    // would leave the stride loop in meterLabels no room to reach.
    if (start < 0 || length < 1 || !std::isfinite(width) || width <= 0.0)
        return {};
    return meters.empty() ? fourFourLabels(start, length, width) : meterLabels(start, length, width, meters);
}

std::vector<MeterPoint> pianoRulerMeters(const Song& song,
                                         const std::optional<std::pair<std::int64_t, std::int64_t>>& recordingRow,
                                         const MidiPattern* pattern)
{
    // An empty recording row is widened to one tick, so {7680, 0} still asks for the meter at
    // 7680.
    if (recordingRow)
        return meterSegmentsIn(song, recordingRow->first, std::max<std::int64_t>(recordingRow->second, 1));
    if (pattern != nullptr && !pattern->meters.empty())
        return pattern->meters;
    return meterSegmentsIn(song, 0, 15'360);
}

void writePianoTimelineReviewImageInto(juce::Component& workspace, const juce::File& folder,
                                       const juce::String& fileName)
{
    expectPianoTimeline(folder.isDirectory() || folder.createDirectory().wasOk(),
                        "could not create the review folder.");
    const juce::File file = folder.getChildFile(fileName);
    juce::FileOutputStream stream(file, 32'768);
    expectPianoTimeline(stream.openedOk(), "could not create a review image.");
    // JUCE opens an existing file with the position at its end. Rewinding and truncating replaces
    // the earlier image; without them the new one would be appended.
    stream.setPosition(0);
    stream.truncate();
    const juce::Image image = workspace.createComponentSnapshot(workspace.getLocalBounds(), true, 1.0f);
    juce::PNGImageFormat png;
    // The encoder ignores the stream's answers, so a file that took no bytes shows only
    // in the stream's status once the buffer has gone out.
    const bool encoded = image.isValid() && png.writeImageToStream(image, stream);
    stream.flush();
    expectPianoTimeline(encoded && stream.getStatus().wasOk(), "could not render a review image.");
}

void writePianoTimelineReviewImage(juce::Component& workspace, const juce::String& fileName)
{
    const juce::File folder = reviewOutputFolder();
    // With no review folder set, nothing is written and the check carries on without images.
    if (folder != juce::File())
        writePianoTimelineReviewImageInto(workspace, folder, fileName);
}

} // namespace velmora::selfchecks
