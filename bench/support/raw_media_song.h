#pragma once

// Songs over raw PCM files for the package save and open measurements: one
// 64-bar section at the default tempo, and one audio track per file playing a
// disk-backed asset of the whole file from the song's start.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "model/song.h"
#include "storage/media/audio_asset.h"

namespace velmora::bench {

inline Song rawMediaSong()
{
    Song song;
    Section section;
    section.id = "section-1";
    section.name = "Whole";
    section.barCount = 64;
    song.sections.push_back(section);
    song.tempos.push_back(TempoPoint{});
    song.arrangementBars = 64;
    return song;
}

// Track, clip and asset are numbered by `index` ("track-0", "asset-0", ...).
inline void addRawMediaTrack(Song& song, int index, const std::filesystem::path& file, int channels, bool isFloat,
                             std::uint64_t frames, int sampleRate = 48000)
{
    const std::string number = std::to_string(index);
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "asset-" + number;
    asset->name = "Take " + number;
    asset->sampleRate = sampleRate;
    asset->channels = channels;
    asset->source = openDiskPcmSource(file, channels, isFloat, frames, sampleRate, false);
    Track track;
    track.id = "track-" + number;
    track.name = "Audio " + number;
    track.kind = 1;
    AudioClip clip;
    clip.id = "clip-" + number;
    clip.name = "Take";
    clip.frameCount = frames;
    clip.asset = asset;
    track.audioClips.push_back(clip);
    song.tracks.push_back(track);
}

} // namespace velmora::bench
