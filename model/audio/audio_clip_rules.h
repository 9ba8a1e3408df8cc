#pragma once

// The one gate for everything audio in a song: track kinds, audio clips with
// their timing, fades and tempo-follow data, the retained processing history,
// and the audio sources these keep alive, within the project's budgets.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/song.h"
#include "model/audio/shared_audio.h"

namespace velmora {

inline constexpr std::size_t maxProjectAudioClips = 4096;
inline constexpr std::size_t maxProcessingSteps = 8;
inline constexpr std::size_t maxStatesPerProcessingStep = 256;
inline constexpr std::size_t maxProjectSourceSnapshots = 4096;
inline constexpr std::size_t maxEmbeddedAudioSources = 256;
inline constexpr std::uint64_t maxResidentClipAudioBytes = 134217728; // 128 MiB
inline constexpr std::uint64_t smallProjectMediaBudgetBytes = 83886080; // 80 MiB, no arrangement bars
inline constexpr std::uint64_t largeProjectMediaBudgetBytes = 1099511627776ull; // 1 TiB
inline constexpr std::size_t maxProjectWarpMarkers = 2097152;
inline constexpr std::size_t maxTempoAnchorsPerClip = 262146;
inline constexpr std::size_t maxProjectTempoAnchors = 4194304;
inline constexpr std::uint64_t audioSourceSecondsLimit = 7210; // the "two-hour" limit of the sentences

// The project media budget: 80 MiB when the song has no arrangement bars, else 1 TiB.
std::uint64_t projectMediaBudgetBytes(const Song& song);

// The sources admitted by one validation run, each identity once.
struct AudioSourceBudget {
    explicit AudioSourceBudget(const Song& forSong) : song(forSong) {}

    std::map<std::string, SharedAudioAsset, std::less<>> sources;
    std::uint64_t totalBytes = 0;
    std::uint64_t residentBytes = 0;
    const Song& song;

    // Validates and counts a source the first time its identity is seen; a
    // different, unequal source under an admitted identity is refused.
    void admit(const SharedAudioAsset& source);
};

// Returns or throws std::invalid_argument with the sentence of the first rule
// that fails (and passes on the refusals of the timing checks it runs).
// Only reads the song.
void validateAudioClips(const Song& song);

// The rules of one audio source. Throws std::invalid_argument.
void validateAudioAsset(const AudioAsset& asset);

// At most 64 KiB, no NUL, valid UTF-8 (no overlong forms, surrogates or values
// above U+10FFFF). Throws std::invalid_argument.
void validateAudioText(std::string_view text);

// A new validated source of interleaved samples with a fresh "audio-" identity,
// kept in memory while it fits its limit (64 MiB of 16-bit, 8 MiB of float
// samples) and the shared resident budget, else moved to a private PCM file.
std::shared_ptr<const AudioAsset> makeAudioAsset(std::string name, int sampleRate, int channels,
                                                 std::vector<std::int16_t> samples);
std::shared_ptr<const AudioAsset> makeAudioAsset(std::string name, int sampleRate, int channels,
                                                 std::vector<float> samples);

} // namespace velmora
