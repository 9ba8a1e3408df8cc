#pragma once

// The song the workflow command tests open: one audio clip to select.

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "desktop/workspace/workspace.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "patterns/legacy_migration.h"
#include "storage/media/audio_asset.h"

namespace velmora::tests {

struct OpenedVoiceClip {
    int track = 0;
    std::string clip;
};

// Opens in `ws` a blank 8-bar song whose one audio track "Voice" starts with a clip of
// `frames` frames of a 220 Hz sine at 0.25 (mono, 48 kHz).
inline OpenedVoiceClip openVoiceClipSong(desktop::Workspace& ws, int frames)
{
    Song song = makeBlankSong("", SongSettings{});
    song.arrangementBars = 8;
    OpenedVoiceClip opened;
    opened.track = addAudioTrack(song, "Voice");
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "voice";
    asset->name = "Voice";
    asset->sampleRate = 48000;
    asset->channels = 1;
    for (int i = 0; i < frames; ++i)
        asset->pcmFloat.push_back(static_cast<float>(0.25 * std::sin(i * 2.0 * M_PI * 220.0 / 48000.0)));
    opened.clip = addAudioClip(song, opened.track, asset, 0, 0, 0);
    ws.session().open(song, std::nullopt, true, nullptr, nullptr);
    return opened;
}

} // namespace velmora::tests
