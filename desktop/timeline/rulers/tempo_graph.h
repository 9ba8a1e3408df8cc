#pragma once

// The tempo strip under the timeline's toolbar: the song's tempo curve and points in
// the timeline's horizontal coordinates. In Tempo Map mode a double-click adds a point,
// a drag moves one and a right-click removes one, each as one worker edit.

#include <cstdint>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/interfaces/ruler_host.h"
#include "desktop/shell/workspace_shell.h"
#include "model/arrangement.h"

namespace velmora {
struct Song;
}

namespace velmora::desktop {

inline constexpr double minimumTempo = 4.0;
inline constexpr double maximumTempo = 1000.0;

// The BPM span the graph shows: at least 80 to 160, 15 BPM beyond the stored points,
// never past 4 or 1000.
struct TempoSpan {
    double lo = 80.0;
    double hi = 160.0;
};
TempoSpan tempoDisplaySpan(const Song& song);

// The tempo tools' map edits at the playhead: 3 double, 4 half, 5 constant tempo over the
// loop range (or the song), 6 remove the point at the playhead, 7 reset to one point.
// The caller re-renders the tempo-following audio afterwards.
void tempoToolEdit(Song& song, int id, std::int64_t playheadTick);

class TempoGraph final : public juce::Component {
public:
    TempoGraph(WorkspaceShell& shell, RulerHost& host);
    ~TempoGraph() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

private:
    bool editable() const;
    double xOfTick(std::int64_t tick) const;
    double yOfBpm(double bpm, TempoSpan span) const;
    double bpmAtY(double y) const;
    std::int64_t snappedTickAt(double x) const;

    WorkspaceShell& shell;
    RulerHost& host;
    int selectedPoint = -1;
    std::int64_t draggedTick = 0;
    double draggedBpm = 120.0;
    bool dragging = false;
    std::optional<EditContext> dragContext;
    TempoPoint pressedPoint;
};

} // namespace velmora::desktop
