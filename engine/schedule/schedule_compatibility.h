#pragma once

// Between a prepared schedule and the loaded routing graph: whether an edited song can
// be streamed on the graph already loaded (so an edit swaps only the schedule), and the
// binding of plug-in parameter lanes to the hosted parameters the graph exposes. Both
// run on the message thread and report nothing by exception.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/schedule/prepared_schedule.h"

namespace velmora {

// (channel identity, slot key): the key of a slot whose open editor holds a change that
// is not in the song yet.
struct LivePresetKey {
    std::string channelId;
    std::string slotId;
};

// Keys and views compare as pairs of views: a tuple of strings against a tuple of views
// has no ordering in every standard library (clang with libstdc++ 12 refuses it).
struct LivePresetOrder {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept
    {
        using Views = std::pair<std::string_view, std::string_view>;
        return Views(a.channelId, a.slotId) < Views(b.channelId, b.slotId);
    }
};

// Looked up by views, so a lookup never allocates.
struct LivePresetView {
    std::string_view channelId;
    std::string_view slotId;
};

using LivePresetTable = std::map<LivePresetKey, PluginState, LivePresetOrder>;

// Everything the graph was built from is equal: frozen pairs, channel list, and per
// channel its routing, sends (not their levels), kind, MIDI set-up, sampler, kit link
// and plug-in slots. Notes, clips, automation and the mix are not compared. `song` is
// the edited song after withMasterNode; `livePresets` may be null.
bool matchesLoadedGraph(const ArrangementEngine::PreparedSchedule::Data& applied, const Song& song,
                        const std::shared_ptr<const LivePresetTable>& livePresets) noexcept;

// The lowest tempo (BPM) any tick of the schedule plays at.
double slowestScheduleTempo(const ArrangementEngine::PreparedSchedule::Data& data) noexcept;

// The stock delays' rings are sized for a tempo a third below the song's slowest, so
// that slowing the song down by up to that keeps the loaded graph.
inline constexpr double delayTempoHeadroom = 2.0 / 3.0;

// Whether the loaded delays' rings reach every tempo of the schedule (delayTempoReach).
bool delaysReachSchedule(const ArrangementEngine::PreparedSchedule::Data& data) noexcept;

// Same length; identity, target and the three flags of each send in order.
bool sendsStructurallyEqual(const std::vector<Send>& a, const std::vector<Send>& b) noexcept;

// False when both are absent; otherwise true unless both exist and are equal field by field.
bool samplerSettingsDiffer(const std::optional<SamplerSettings>& a, const std::optional<SamplerSettings>& b) noexcept;

// The new slot equals the loaded channel's live preset for the slot when an editor holds
// one, else the loaded slot.
bool slotStateMatches(const LivePresetTable* livePresets, const PluginState& loadedSlot, const PluginState& newSlot,
                      const Track& loadedTrack) noexcept;

// Binds every plug-in parameter lane of the schedule to its hosted parameter from the
// schedule's bindings; records a warning for a lane whose parameter no longer exists.
// Runs once per schedule, before it is published.
void bindAutomationParameters(ArrangementEngine::PreparedSchedule::Data& data);

} // namespace velmora
