#pragma once

// The source tempo of imported audio: read from the file's loop metadata (ACID,
// ASWG, Apple loop), recognised as a one-shot, or estimated by beat analysis of
// at most the first 30 seconds, with the review sentence the user sees. The
// deciding functions run on the import's job thread and read only the cancel
// flag; the cache belongs to the workspace and lives on the message thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

struct AudioAsset;
struct AudioClip;
struct AudioTimingAnalysis;

struct AudioImportTempo {
    double bpm = 0.0; // 0 when there is none
    double confidence = 0.0; // 1 from metadata, the analysis confidence for an estimate
    bool uncertain = false;
    std::int32_t source = 0; // 0 none, 1 metadata, 2 analysis
    std::string review;

    bool operator==(const AudioImportTempo&) const = default;
};

using AudioMetadata = std::map<std::string, std::string>;

// Two decimals in the classic locale: 120 gives "120.00".
std::string formatBpm(double bpm);

// The value under exactly that key read as one finite decimal number, spaces around it
// allowed; nothing for a missing, long (over 128 bytes), empty or unreadable value.
std::optional<double> audioMetadataNumber(const AudioMetadata& metadata, const std::string& key);

bool isOneShotAudio(const AudioMetadata& metadata);

AudioImportTempo tempoFromAudioMetadata(const AudioMetadata& metadata, double durationSeconds);

// Throws std::runtime_error "Audio tempo analysis cancelled." when the flag is set.
AudioImportTempo estimateAudioImportTempo(const AudioAsset& asset, const std::atomic<bool>& cancelled);

// The file's own metadata when it matches the decoded asset, else an estimate.
AudioImportTempo decideAudioImportTempo(const std::filesystem::path& path,
                                        const std::shared_ptr<const AudioAsset>& asset,
                                        const std::atomic<bool>& cancelled);

// "asset identity:source start:frame count" of the audio the clip plays from its
// original source; empty for a clip without audio.
std::string audioClipTempoKey(const AudioClip& clip);

// The workspace's findings by clip source key, bounded to 512 entries: it is emptied
// whole when it would grow past them. Values are immutable once stored, so a
// reader's pointer stays valid after the cache is emptied. Message thread only.
class AudioImportTempoCache {
public:
    static constexpr std::size_t capacity = 512;

    // The findings of a committed import; keys already cached keep their entry.
    void rememberImported(const std::map<std::string, AudioImportTempo>& findings);
    // One finding that replaces the key's entry.
    void remember(const std::string& key, AudioImportTempo finding);
    std::shared_ptr<const AudioImportTempo> find(const std::string& key) const;
    std::size_t size() const noexcept { return entries_.size(); }

private:
    std::map<std::string, std::shared_ptr<const AudioImportTempo>> entries_;
};

// Stores the audio editor's analysis of a clip; a result for another source or a
// cancelled one is ignored.
void makeAudioImportTempo(AudioImportTempoCache& cache, const AudioClip& clip, const AudioTimingAnalysis& analysis);

// Quarter notes per minute over a tempo-following clip's source, else the cached
// finding, else 0.
double audioClipSourceTempo(const AudioImportTempoCache& cache, const AudioClip& clip);

// The tempo line of the audio editor.
std::string audioClipTempoText(const AudioImportTempoCache& cache, const AudioClip& clip);

} // namespace velmora
