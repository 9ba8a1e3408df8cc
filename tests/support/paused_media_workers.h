#pragma once

#include "storage/media/audio_pcm_source_impl.h"

namespace velmora::testing {

// While alive, the media workers hold no source, so a released disk asset's
// file and owners go at once and file counts are exact.
struct PausedMediaWorkers {
    PausedMediaWorkers() { media_detail::setWorkersPaused(true); }
    ~PausedMediaWorkers() { media_detail::setWorkersPaused(false); }
    PausedMediaWorkers(const PausedMediaWorkers&) = delete;
    PausedMediaWorkers& operator=(const PausedMediaWorkers&) = delete;
};

} // namespace velmora::testing
