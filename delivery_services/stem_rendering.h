#pragma once

// One stem of a bounce plan rendered offline through the arrangement engine over the
// plan's exact sample range: into memory when it is short (at most 1,048,576 frames),
// into a new disk-backed asset otherwise. Worker thread; the message thread must keep
// running meanwhile (the engine prepares there).

#include <cstdint>

#include "delivery_services/bounce_stems.h"
#include "engine/offline_render/offline_render.h"

namespace velmora {

// Stems up to this many frames (8 MiB of two float channels) stay in memory.
inline constexpr std::uint64_t maxMemoryStemFrames = 1'048'576;

// The engine's routing selection for a stem: captured buses, and the sidechain-only
// tracks and buses as a closed sub-mix that reaches detector inputs only.
ArrangementEngine::OfflineRoutingOptions offlineRoutingOf(const StemRouting& routing);

MidiBounceResult renderMidiBounceStemWithControl(const MidiBouncePlan& plan, std::uint64_t stemIndex,
                                                 const AudioRenderControl& control);

} // namespace velmora
