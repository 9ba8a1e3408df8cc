#pragma once

// What the take tests share when they build retained takes: the loop passes a
// capture leaves and the proposed comps made active.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/takes/take_grouping.h"
#include "model/song.h"
#include "platform/text/sha256.h"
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

// One loop pass of the two-pass voice take: two bars at 120 BPM, at 8 kHz.
inline constexpr std::int64_t voicePassTicks = 7'680;
inline constexpr std::int64_t voicePassFrames = 32'000;

// Eight empty bars at 120 BPM with one audio track, "audio-1" named "Voice".
inline Song voiceTrackSong()
{
    Song song;
    song.explicitLengthTicks = 8 * 3'840;
    song.tempos = {TempoPoint{}};
    Track audio;
    audio.id = "audio-1";
    audio.name = "Voice";
    audio.kind = 1;
    song.tracks = {audio};
    return song;
}

// A two-pass loop take on "audio-1", retained in `folder` with its original: input
// 0.125 in pass 1, 0.5 in pass 2; its proposed comp is active, not yet in the song.
inline RecordingSessionStatePointer twoPassVoiceTake(const Song& song, const std::filesystem::path& folder)
{
    TakePublicationRequest request;
    request.startSong = request.targetSong = std::make_shared<const Song>(song);
    request.session = std::make_shared<RecordingSessionState>();
    request.audioDestinations = {"audio-1"};
    request.captureComplete = true;
    auto asset = voiceCaptureAsset();
    asset->pcmFloat.assign(static_cast<std::size_t>(voicePassFrames), 0.125f);
    asset->pcmFloat.resize(static_cast<std::size_t>(2 * voicePassFrames), 0.5f);
    // The real digest: saving the retained original proves it.
    std::vector<std::uint8_t> bytes(audioAssetByteCount(*asset));
    readAudioAssetBytes(*asset, 0, bytes.size(), bytes.data());
    Sha256Context digest;
    digest.add(bytes.data(), bytes.size());
    asset->sha256 = digest.finishHex();
    for (int k = 0; k < 2; ++k) {
        RecordedAudioPass pass = loopTakePass("audio-1", asset, k, voicePassFrames);
        pass.endTick = voicePassTicks;
        request.audioPasses.push_back(pass);
    }
    TakeGroupingJoins joins;
    joins.recoveryFolder = folder;
    const CapturedTakeGroups grouped = materializeCapturedTakes(request, RecordingStorageOptions{}, joins);
    activateProposedComps(*grouped.session->state);
    return grouped.session;
}

} // namespace velmora::tests
