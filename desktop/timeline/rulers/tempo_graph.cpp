/*
 * Draws the tempo curve with its points and turns mouse gestures on them into song edits.
 * mouseDown picks a point and takes an edit context, mouseDrag moves only a drawn preview, and
 * mouseUp hands the change to the worker if that context is still current. The worker lambdas
 * capture plain values and the host's address rather than the graph, and each calls followTempo
 * after changing the points. Drawing and hit testing share the same conversions between ticks,
 * tempo and pixels, so a point is grabbed where it is shown.
 */
#include "desktop/timeline/rulers/tempo_graph.h"

#include <algorithm>
#include <cmath>

#include "model/song.h"

namespace velmora::desktop {
namespace {

constexpr juce::uint32 backgroundColour = 0xFF212123;
constexpr juce::uint32 gridColour = 0xFF3D3B3E;
constexpr juce::uint32 curveColour = 0xFFB73B52;
constexpr juce::uint32 pointColour = 0xFFE5E3DF;
constexpr double pickDistance = 8.0;

void removePointsAt(Song& song, std::int64_t tick)
{
    std::erase_if(song.tempos, [&](const TempoPoint& point) { return point.tick == tick; });
}

} // namespace

TempoSpan tempoDisplaySpan(const Song& song)
{
    // The span starts at 80 to 160 and can only widen before the limits apply: a point at 170
    // raises hi to 185, and one at 10 gives -5, which becomes 4.
    TempoSpan span;
    for (const TempoPoint& point : song.tempos) {
        span.lo = std::min(span.lo, point.bpm - 15.0);
        span.hi = std::max(span.hi, point.bpm + 15.0);
    }
    span.lo = std::max(span.lo, minimumTempo);
    span.hi = std::min(span.hi, maximumTempo);
    return span;
}

void tempoToolEdit(Song& song, int id, std::int64_t playheadTick)
{
    // Read before the map changes, so cases 5 and 7 write the tempo that was in force at the
    // playhead.
    const double current = song.tempoAtTick(playheadTick);
    const bool fixed = song.tempoMode == 0;
    switch (id) {
    case 3:
    case 4: {
        const double factor = id == 3 ? 2.0 : 0.5;
        if (!fixed) {
            song.scaleTempo(factor);
            break;
        }
        const double bpm = song.settings.baseTempo * factor;
        // Written as a negated range test so that NaN is refused too. A base tempo of 600 doubled
        // gives 1200 and throws before anything is stored.
        if (!(bpm >= minimumTempo && bpm <= maximumTempo))
            throw std::invalid_argument("Tempo must be between 4 and 1000 BPM.");
        song.settings.baseTempo = bpm;
        break;
    }
    case 5: {
        const TimelineLoopRange range = song.loopRange.value_or(TimelineLoopRange{0, song.lengthTicks()});
        song.setTempo(range.start, range.end, current);
        // Leaves fixed mode (0) for the mode editable() asks for, so the stretch just written can
        // be edited in the graph.
        song.tempoMode = 1;
        break;
    }
    case 6:
        // Only an exact tick match is removed; a point one tick away stays.
        removePointsAt(song, playheadTick);
        break;
    case 7:
        song.tempos = {TempoPoint{0, current, static_cast<std::int32_t>(TempoCurve::Step), std::nullopt}};
        break;
    default:
        return;
    }
}

TempoGraph::TempoGraph(WorkspaceShell& workspaceShell, RulerHost& rulerHost) : shell(workspaceShell), host(rulerHost)
{
    setName("Tempo map. Double-click to add a point, drag to edit, right-click to remove.");
}

TempoGraph::~TempoGraph()
{
    dragContext.reset();
}

bool TempoGraph::editable() const
{
    return shell.canEdit() && shell.currentSong().tempoMode == 1;
}

double TempoGraph::xOfTick(std::int64_t tick) const
{
    return static_cast<double>(tick) * host.timelineScale() - host.timelineScrollX();
}

// High tempos are at the top: with a span of 80 to 160 and a height of 100, 120 BPM lands at 50.
// The span is never narrower than 80 BPM, so the division is by a positive number.
double TempoGraph::yOfBpm(double bpm, TempoSpan span) const
{
    return (span.hi - bpm) / (span.hi - span.lo) * getHeight();
}

double TempoGraph::bpmAtY(double y) const
{
    const TempoSpan span = tempoDisplaySpan(shell.currentSong());
    // A height of at least 1 avoids dividing by zero before the component has a size. The clamp
    // below handles a pointer dragged above or below the strip.
    const double h = std::max(getHeight(), 1);
    return std::clamp(span.hi - (y / h) * (span.hi - span.lo), minimumTempo, maximumTempo);
}

std::int64_t TempoGraph::snappedTickAt(double x) const
{
    const double scale = host.timelineScale();
    if (!(scale > 0.0))
        return 0;
    const auto tick = static_cast<float>((host.timelineScrollX() + x) / scale);
    const std::int64_t step = std::max<std::int64_t>(shell.tools().snapTicks, 1);
    // With a step of 240, tick 370 is 1.54 steps, rounds to 2 and becomes 480. The clamp comes
    // after snapping, so the song's end can be returned even when it is off the grid.
    const std::int64_t snapped = std::llround(static_cast<double>(tick) / static_cast<double>(step)) * step;
    return std::clamp<std::int64_t>(snapped, 0, shell.currentSong().lengthTicks());
}

void TempoGraph::mouseDown(const juce::MouseEvent& event)
{
    dragging = false;
    dragContext.reset();
    if (!editable())
        return;
    selectedPoint = -1;
    const Song& song = shell.currentSong();
    const int mouseX = static_cast<int>(event.position.x);
    // The first point in list order within the pick distance wins, even if a later one is nearer.
    // Only the horizontal distance counts.
    for (std::size_t i = 0; i < song.tempos.size(); ++i)
        if (std::abs(xOfTick(song.tempos[i].tick) - mouseX) < pickDistance) {
            selectedPoint = static_cast<int>(i);
            draggedTick = song.tempos[i].tick;
            draggedBpm = song.tempos[i].bpm;
            break;
        }
    if (selectedPoint < 0)
        return;
    if (event.mods.isRightButtonDown()) {
        const std::int64_t tick = draggedTick;
        // The selection is an index into the tempo list, so it is cleared before the removal can
        // shift what it refers to.
        selectedPoint = -1;
        shell.editOnWorker("Removing tempo point", [rulers = &host, tick](Song& copy) {
            removePointsAt(copy, tick);
            rulers->followTempo(copy);
        });
        return;
    }
    dragging = true;
    dragContext = shell.beginTimelineEdit();
    // Kept whole because mouseUp finds the old point by its tick and reuses its curve.
    pressedPoint = song.tempos[static_cast<std::size_t>(selectedPoint)];
}

void TempoGraph::mouseDrag(const juce::MouseEvent& event)
{
    if (!dragging)
        return;
    if (dragContext && shell.isEditCurrent(*dragContext)) {
        draggedTick = snappedTickAt(event.position.x);
        draggedBpm = bpmAtY(event.position.y);
    } else {
        // Once the context is stale the preview is abandoned, and the repaint shows the point at
        // its stored place again.
        dragging = false;
    }
    repaint();
}

void TempoGraph::mouseUp(const juce::MouseEvent&)
{
    if (!dragging)
        return;
    dragging = false;
    const bool current = dragContext && shell.isEditCurrent(*dragContext) && shell.canEdit();
    dragContext.reset();
    if (!current) {
        repaint();
        return;
    }
    // Local copies go to the worker, since another press may overwrite the members before the edit
    // runs.
    const TempoPoint pressed = pressedPoint;
    const std::int64_t tick = draggedTick;
    const double bpm = draggedBpm;
    shell.editOnWorker("Editing tempo point", [rulers = &host, pressed, tick, bpm](Song& copy) {
        // The old point goes first; without this, moving it to another tick would leave both. A
        // click without movement also arrives here, carrying the point's own tick and tempo.
        removePointsAt(copy, pressed.tick);
        copy.setTempoPoint(tick, bpm, static_cast<TempoCurve>(pressed.curve));
        rulers->followTempo(copy);
    });
}

void TempoGraph::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (!editable())
        return;
    const std::int64_t tick = snappedTickAt(event.position.x);
    const double bpm = bpmAtY(event.position.y);
    // Clamped before the cast so that no number outside 0 to 2 becomes a curve.
    const auto curve = static_cast<TempoCurve>(std::clamp(host.newTempoPointCurve(), 0, 2));
    shell.editOnWorker("Adding tempo point", [rulers = &host, tick, bpm, curve](Song& copy) {
        copy.setTempoPoint(tick, bpm, curve);
        rulers->followTempo(copy);
    });
}

void TempoGraph::paint(juce::Graphics& g)
{
    const Song& song = shell.currentSong();
    const TempoSpan span = tempoDisplaySpan(song);
    const int w = getWidth();
    const int h = getHeight();
    g.fillAll(juce::Colour(backgroundColour));
    g.setColour(juce::Colour(gridColour));
    for (int i = 1; i <= 3; ++i)
        g.drawHorizontalLine(i * h / 4, 0.0f, static_cast<float>(w));

    const double scale = host.timelineScale();
    const int scroll = host.timelineScrollX();
    if (scale > 0.0) {
        juce::Path curve;
        // The curve is sampled every 3 pixels, each x turned back into a tick by the inverse of
        // xOfTick.
        for (int x = 0; x < w; x += 3) {
            const auto tick = static_cast<std::int64_t>((scroll + x) / scale);
            const auto y = static_cast<float>(yOfBpm(song.tempoAtTick(tick), span));
            if (x == 0)
                curve.startNewSubPath(0.0f, y);
            else
                curve.lineTo(static_cast<float>(x), y);
        }
        g.setColour(juce::Colour(curveColour));
        g.strokePath(curve, juce::PathStrokeType(1.5f));
    }

    g.setColour(juce::Colour(pointColour));
    for (std::size_t i = 0; i < song.tempos.size(); ++i) {
        // Only the dragged point follows the pointer; the curve above still comes from the song
        // until the edit lands.
        const bool dragged = dragging && static_cast<int>(i) == selectedPoint;
        const std::int64_t tick = dragged ? draggedTick : song.tempos[i].tick;
        const double bpm = dragged ? draggedBpm : song.tempos[i].bpm;
        g.fillEllipse(static_cast<float>(xOfTick(tick)) - 3.0f, static_cast<float>(yOfBpm(bpm, span)) - 3.0f, 6.0f,
                      6.0f);
    }

    g.setFont(juce::Font(9.0f));
    g.setColour(juce::Colour(song.tempos.empty() ? curveColour : pointColour));
    g.drawText(juce::String(span.hi) + " BPM", 5, 1, 80, 14, juce::Justification::centredLeft, true);
}

} // namespace velmora::desktop
