/*
 * Freezes an instrument track in three steps that share one InstrumentFreezeJob: the first
 * captures an edit context and builds the song to render, the second stores the audio in the job,
 * and the third commits an edited copy of the context's base song. They must run in that order.
 */
#include "engine/freeze/instrument_freeze.h"

#include <cmath>
#include <stdexcept>

#include "document/freeze/freeze_track.h"
#include "storage/media/audio_asset.h"

namespace velmora {

InstrumentFreezeJob beginInstrumentFreeze(const DocumentSession& session, const std::string& trackId)
{
    InstrumentFreezeJob job;
    job.context = session.beginEdit({trackId}, true);
    job.trackId = trackId;
    job.renderSong = makeFreezeRenderSong(*job.context.base, trackId);
    return job;
}

void renderInstrumentFreeze(InstrumentFreezeJob& job, const AudioRenderControl& control)
{
    const Song& song = job.renderSong;
    const double seconds = song.secondsAtTick(song.lengthTicks());
    // Rounds to the nearest frame; at a rate of 48,000, for example, 2.5 seconds would give
    // 120,000. The release tail is passed separately.
    const auto frames = static_cast<std::uint64_t>(std::llround(seconds * freezeRenderRate));
    job.render = ArrangementEngine::renderOfflineRangeAsset(song, "Frozen instrument", freezeRenderRate, 0, frames,
                                                            freezeReleaseTailFrames, true, {}, control);
}

std::string commitInstrumentFreeze(DocumentSession& session, const InstrumentFreezeJob& job)
{
    // Edits the song captured at the start, so the result matches the audio rendered from it.
    const Song& renderedFrom = *job.context.base;
    Song edited = renderedFrom;
    const std::string pairId = freezeInstrumentTrack(edited, renderedFrom, job.trackId, job.render);
    session.commit(std::move(edited), job.context, freezeUndoLabel);
    return pairId;
}

std::string freezeInstrumentTrackNow(DocumentSession& session, const std::string& trackId,
                                     const AudioRenderControl& control)
{
    InstrumentFreezeJob job = beginInstrumentFreeze(session, trackId);
    renderInstrumentFreeze(job, control);
    return commitInstrumentFreeze(session, job);
}

} // namespace velmora
