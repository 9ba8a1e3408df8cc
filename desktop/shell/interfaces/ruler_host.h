#pragma once

// What the strips around the arrangement timeline (loop ruler, tempo graph, overview)
// need of the workspace: the timeline's horizontal view, the one writer of the loop
// range, the loop toggle, the ruler menu and the seeks of their clicks.

#include <cstdint>
#include <optional>

#include "document/document_session.h"
#include "model/arrangement.h"

namespace velmora {
struct Song;
}

namespace velmora::desktop {

class RulerHost {
public:
    virtual ~RulerHost() = default;

    // The timeline's scale and horizontal scroll, which the strips share.
    virtual double timelineScale() const = 0;
    virtual int timelineScrollX() const = 0;
    virtual void scrollTimelineX(int x) = 0;
    virtual void repaintTimeline() = 0;

    // Sets (a value) or clears (empty) the song's loop range as one edit; true when applied.
    virtual bool setTimelineLoop(std::optional<TimelineLoopRange> range, std::optional<EditContext> context) = 0;
    virtual void toggleLoopFromRuler() = 0;
    virtual void showMarkerMenu() = 0;
    // A click in the loop band: the transport to a whole tick.
    virtual void seekFromRuler(std::int64_t tick) = 0;
    // A click on the overview: the transport to the tick, and the timeline centred on it.
    virtual void seekFromOverview(double tick) = 0;
    // Re-renders the audio clips that follow the tempo after a tempo or meter change;
    // called on the job thread with the edit's own copy.
    virtual void followTempo(Song& song) const = 0;
    // The curve chooser's choice for new tempo points: 0 step, 1 linear, 2 smooth.
    virtual int newTempoPointCurve() const = 0;
    // The loop range the ruler shows (its drag preview, else the stored range) and
    // whether it holds a drag; the timeline marks that range while either holds or
    // looping is on.
    virtual std::optional<TimelineLoopRange> loopRangeShown() const { return std::nullopt; }
    virtual bool loopRulerDragging() const { return false; }
};

} // namespace velmora::desktop
