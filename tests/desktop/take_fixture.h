#pragma once

// What the take tests share when they build retained takes: the loop passes a
// capture leaves and the proposed comps made active.

#include <cstdint>
#include <memory>
#include <string>

#include "desktop/takes/take_grouping.h"
#include "storage/media/audio_asset.h"

namespace velmora::tests {

// The empty mono 8 kHz asset a voice capture records into; the caller fills its audio.
inline std::shared_ptr<AudioAsset> voiceCaptureAsset()
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "capture-asset-1";
    asset->name = "Voice capture";
    asset->sampleRate = 8'000;
    asset->channels = 1;
    return asset;
}

// Loop pass `k` of `frames` frames cut from one capture asset, its device clock counted
// from 1,000 and the pass complete; the caller sets its ticks.
inline RecordedAudioPass loopTakePass(const std::string& trackId, std::shared_ptr<const AudioAsset> media, int k,
                                      std::int64_t frames)
{
    RecordedAudioPass pass;
    pass.trackId = trackId;
    pass.media = std::move(media);
    pass.passIndex = static_cast<std::uint32_t>(k);
    pass.sourceOffset = k * frames;
    pass.length = frames;
    pass.startClock = 1'000 + static_cast<std::uint64_t>(k * frames);
    pass.endClock = pass.startClock + static_cast<std::uint64_t>(frames);
    pass.complete = true;
    return pass;
}

// Each group's proposed comp becomes its active one.
inline void activateProposedComps(RecordingState& state)
{
    for (RecordingGroup& group : state.groups)
        for (const RecordingComp& comp : state.comps)
            if (comp.groupId == group.id)
                group.activeCompId = comp.id;
}

} // namespace velmora::tests
