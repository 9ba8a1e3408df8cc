#pragma once

// The freeze command's three steps around an offline render: take an edit context and
// build the render song (message thread), render it (any thread, normally a worker
// job), then freeze the track in a copy of the snapshot the render was made from and
// commit it as one undo step (message thread). A document that changed meanwhile is
// refused at the commit and keeps its state.

#include <memory>
#include <string>

#include "document/document_session.h"
#include "engine/offline_render/offline_render.h"
#include "model/song.h"

namespace velmora {

struct AudioAsset;

inline constexpr double freezeRenderRate = 48000.0;
inline constexpr std::uint64_t freezeReleaseTailFrames = 480'000;
inline constexpr const char* freezeUndoLabel = "Freeze Instrument";

struct InstrumentFreezeJob {
    EditContext context; // holds the snapshot the render is made from
    std::string trackId;
    Song renderSong;
    std::shared_ptr<const AudioAsset> render;
};

// Message thread; the freeze source's refusals pass through.
InstrumentFreezeJob beginInstrumentFreeze(const DocumentSession& session, const std::string& trackId);

// Renders the job's song at 48 kHz from frame 0 over the arrangement plus a
// ten-second release tail into the asset "Frozen instrument".
void renderInstrumentFreeze(InstrumentFreezeJob& job, const AudioRenderControl& control);

// Message thread: freezes the track in a copy of the rendered-from snapshot and commits
// it; returns the new pair's identity.
std::string commitInstrumentFreeze(DocumentSession& session, const InstrumentFreezeJob& job);

// All three on the message thread (the render blocks it).
std::string freezeInstrumentTrackNow(DocumentSession& session, const std::string& trackId,
                                     const AudioRenderControl& control);

} // namespace velmora
