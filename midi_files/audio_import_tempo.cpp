/*
 * Works out the source tempo of imported audio and words the finding for the user.
 * decideAudioImportTempo tries numbers embedded in the file first and turns to beat analysis only
 * when they settle nothing; findings from metadata carry source 1, analysed ones source 2.
 * Cancellation leaves this path as an exception, so no half-made finding is returned. Findings are
 * cached under a key built from the asset and the frame range a clip uses, and the clip functions
 * at the end read them back. For a clip that follows tempo, its own saved timing comes before the
 * cache.
 */
#include "midi_files/audio_import_tempo.h"

#include <cmath>
#include <locale>
#include <sstream>
#include <stdexcept>

#include <juce_audio_formats/juce_audio_formats.h>

#include "audio_processing/beat/audio_timing_analysis.h"
#include "model/audio/audio_clip.h"
#include "model/timing/time_base.h"
#include "storage/media/audio_asset.h"

namespace velmora {
namespace {

constexpr std::size_t longestMetadataValue = 128;
// Measured from the start of the asset. The review text in estimateAudioImportTempo spells out "30
// seconds", so the two must change together.
constexpr double analysedSeconds = 30.0;

void throwIfCancelled(const std::atomic<bool>& cancelled)
{
    if (cancelled.load(std::memory_order_acquire))
        throw std::runtime_error("Audio tempo analysis cancelled.");
}

// An out-of-range tempo counts as absent, which lets the caller go on to its next source.
std::optional<double> validTempo(const AudioMetadata& metadata, const std::string& key)
{
    const auto value = audioMetadataNumber(metadata, key);
    if (value && time_base::tempoInRange(*value))
        return value;
    return std::nullopt;
}

// A missing or unreadable value matches nothing, not even an expected 0.
bool readsExactly(const AudioMetadata& metadata, const std::string& key, double expected)
{
    const auto value = audioMetadataNumber(metadata, key);
    return value && *value == expected;
}

// An ambiguous pulse counts as found; callers pass the doubt on through the uncertain flag.
bool pulseFound(const AudioTimingAnalysis& analysis)
{
    return (analysis.status == AudioTimingStatus::Detected || analysis.status == AudioTimingStatus::Ambiguous)
        && time_base::tempoInRange(analysis.bpm);
}

} // namespace

std::string formatBpm(double bpm)
{
    std::ostringstream out;
    // Keeps the decimal point a point whatever the global locale: 120 gives "120.00".
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed);
    out.precision(2);
    out << bpm;
    return out.str();
}

std::optional<double> audioMetadataNumber(const AudioMetadata& metadata, const std::string& key)
{
    const auto found = metadata.find(key);
    if (found == metadata.end() || found->second.size() > longestMetadataValue)
        return std::nullopt;
    const std::string& text = found->second;
    // Blanks at both ends are dropped, so " 120 \r\n" is read as "120".
    constexpr const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::nullopt;
    const auto last = text.find_last_not_of(blanks);
    std::istringstream in(text.substr(first, last - first + 1));
    in.imbue(std::locale::classic());
    double value = 0.0;
    in >> value;
    // The whole text must be a number: "120 BPM" leaves " BPM" unread and is refused. fail() has
    // to be asked before peek(), because peeking at a stream already at its end can set the fail
    // flag itself.
    if (in.fail() || in.peek() != std::char_traits<char>::eof() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool isOneShotAudio(const AudioMetadata& metadata)
{
    return readsExactly(metadata, "acid one shot", 1.0) || readsExactly(metadata, "apple one shot", 1.0);
}

// Sources are tried in order of precedence: ACID tempo, plain tempo, then a beat count divided by
// the duration. When none applies the result is returned untouched, which the caller recognises by
// its source.
AudioImportTempo tempoFromAudioMetadata(const AudioMetadata& metadata, double durationSeconds)
{
    AudioImportTempo result;
    const auto acid = validTempo(metadata, "acid tempo");
    const auto tempo = validTempo(metadata, "tempo");
    if (acid) {
        result.bpm = *acid;
        result.confidence = 1.0;
        result.source = 1;
        // The ACID value wins even when the two disagree; the other only raises doubt. 120.00
        // against 120.04 still agrees, 120 against 121 does not.
        result.uncertain = tempo && std::abs(*tempo - *acid) > 0.05;
        result.review = formatBpm(*acid) + " BPM (ACID metadata)";
        if (result.uncertain)
            result.review +=
                "; conflicting embedded tempo " + formatBpm(*tempo) + " BPM: review before following tempo";
        return result;
    }
    if (tempo) {
        result.bpm = *tempo;
        result.confidence = 1.0;
        result.source = 1;
        result.review = formatBpm(*tempo) + " BPM (ASWG metadata)";
        return result;
    }
    const auto beats = audioMetadataNumber(metadata, "apple beats");
    // The one-shot tag must be present and exactly 0, since a missing tag does not prove a loop.
    // The count must be a positive whole number, and the duration positive because it is the
    // divisor.
    if (!isOneShotAudio(metadata) && readsExactly(metadata, "apple one shot", 0.0)
        && readsExactly(metadata, "apple denominator", 4.0) && beats && *beats > 0.0 && *beats <= 1'000'000.0
        && std::floor(*beats) == *beats && std::isfinite(durationSeconds) && durationSeconds > 0.0) {
        // 16 beats over 8 seconds give 16 * 60 / 8 = 120 BPM.
        const double bpm = *beats * 60.0 / durationSeconds;
        if (std::isfinite(bpm) && time_base::tempoInRange(bpm)) {
            result.bpm = bpm;
            result.confidence = 1.0;
            result.source = 1;
            result.review = formatBpm(bpm) + " BPM (Apple loop beat-count metadata)";
        }
    }
    return result;
}

AudioImportTempo estimateAudioImportTempo(const AudioAsset& asset, const std::atomic<bool>& cancelled)
{
    throwIfCancelled(cancelled);
    const std::uint64_t frames = audioAssetFrameCount(asset);
    // The lower bound keeps a negative product from being cast to an unsigned count.
    const auto window = static_cast<std::uint64_t>(std::max(0.0, asset.sampleRate * analysedSeconds));
    const std::uint64_t analysed = std::min(window, frames);
    const AudioTimingAnalysis analysis = analyzeAudioTiming(asset, 0, analysed, &cancelled);
    // Catches a cancellation that arrived during the analysis, before its result is used.
    throwIfCancelled(cancelled);
    if (analysis.status == AudioTimingStatus::Cancelled)
        throw std::runtime_error("Audio tempo analysis cancelled.");

    AudioImportTempo result;
    if (pulseFound(analysis) && std::isfinite(analysis.bpm)) {
        result.bpm = analysis.bpm;
        result.confidence = analysis.confidence;
        result.uncertain = analysis.status == AudioTimingStatus::Ambiguous;
        result.source = 2;
        result.review = formatBpm(analysis.bpm) + " BPM (estimated";
        if (analysed < frames)
            result.review += " from first 30 seconds";
        result.review +=
            result.uncertain ? ", uncertain); review before following tempo" : "); review before following tempo";
        return result;
    }
    result.review = analysis.status == AudioTimingStatus::TooShort
        ? "Source tempo unknown: audio is too short for beat analysis. Keep original speed or enter BPM."
        : "Source tempo unknown: no reliable pulse found. Keep original speed or enter BPM.";
    return result;
}

AudioImportTempo decideAudioImportTempo(const std::filesystem::path& path,
                                        const std::shared_ptr<const AudioAsset>& asset,
                                        const std::atomic<bool>& cancelled)
{
    throwIfCancelled(cancelled);
    if (!asset)
        throw std::invalid_argument("Choose an audio source first.");
    {
        // This scope releases the reader before the much longer analysis begins.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(
            formats.createReaderFor(juce::File(juce::String::fromUTF8(path.string().c_str()))));
        throwIfCancelled(cancelled);
        // The metadata is used only if the file still matches the decoded asset in rate, channels
        // and length. Otherwise, or when no reader can be made, the estimate decides.
        if (reader && std::isfinite(reader->sampleRate)
            && std::abs(reader->sampleRate - static_cast<double>(asset->sampleRate)) < 0.000001
            && static_cast<int>(reader->numChannels) == asset->channels && reader->lengthInSamples > 0
            && static_cast<std::uint64_t>(reader->lengthInSamples) == audioAssetFrameCount(*asset)) {
            AudioMetadata metadata;
            const juce::StringPairArray& values = reader->metadataValues;
            for (int i = 0; i < values.size(); ++i)
                metadata.emplace(values.getAllKeys()[i].toStdString(), values.getAllValues()[i].toStdString());
            const AudioImportTempo found =
                tempoFromAudioMetadata(metadata, static_cast<double>(reader->lengthInSamples) / reader->sampleRate);
            // Tested before the one-shot tag, so a one-shot with an explicit tempo keeps that
            // tempo.
            if (found.source != 0)
                return found;
            if (isOneShotAudio(metadata)) {
                AudioImportTempo oneShot;
                oneShot.review = "One-shot audio: original speed retained; no loop tempo applied.";
                return oneShot;
            }
        }
    }
    return estimateAudioImportTempo(*asset, cancelled);
}

// Asset id, start and count, as in "a1:0:44100". Another range of the same asset gets another key,
// so trimming a clip makes it miss its earlier finding.
std::string audioClipTempoKey(const AudioClip& clip)
{
    auto join = [](const std::string& id, std::uint64_t start, std::uint64_t count) {
        return id + ":" + std::to_string(start) + ":" + std::to_string(count);
    };
    if (clip.tempoFollow && clip.tempoFollow->asset)
        return join(clip.tempoFollow->asset->id, clip.tempoFollow->sourceStartFrame,
                    clip.tempoFollow->sourceFrameCount);
    if (clip.asset)
        return join(clip.asset->id, clip.sourceStartFrame, clip.frameCount);
    return {};
}

void AudioImportTempoCache::rememberImported(const std::map<std::string, AudioImportTempo>& findings)
{
    // The map is emptied as a whole instead of evicting single entries, so callers must treat a
    // miss as normal.
    if (entries_.size() + findings.size() > capacity)
        entries_.clear();
    // emplace leaves an existing entry alone, whereas remember replaces it.
    for (const auto& [key, finding] : findings)
        entries_.emplace(key, std::make_shared<const AudioImportTempo>(finding));
}

void AudioImportTempoCache::remember(const std::string& key, AudioImportTempo finding)
{
    if (entries_.size() > capacity - 1)
        entries_.clear();
    entries_[key] = std::make_shared<const AudioImportTempo>(std::move(finding));
}

// The caller shares ownership, so a finding it holds outlives a later clearing of the map.
std::shared_ptr<const AudioImportTempo> AudioImportTempoCache::find(const std::string& key) const
{
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : found->second;
}

void makeAudioImportTempo(AudioImportTempoCache& cache, const AudioClip& clip, const AudioTimingAnalysis& analysis)
{
    const SharedAudioAsset& source = clip.tempoFollow ? clip.tempoFollow->asset : clip.asset;
    // A cancelled analysis, or one made for another asset, leaves the cache as it was.
    if (!source || analysis.sourceId != source->id || analysis.status == AudioTimingStatus::Cancelled)
        return;
    AudioImportTempo finding;
    if (pulseFound(analysis) && std::isfinite(analysis.bpm)) {
        finding.bpm = analysis.bpm;
        finding.confidence = analysis.confidence;
        finding.source = 2;
        finding.uncertain = analysis.status == AudioTimingStatus::Ambiguous;
        finding.review = formatBpm(analysis.bpm) + " BPM (estimated"
            + (finding.uncertain ? ", uncertain). Review before following tempo."
                                 : "). Review before following tempo.");
    } else {
        finding.review = "Source tempo unknown: no reliable pulse found. Enter BPM to follow tempo.";
    }
    cache.remember(audioClipTempoKey(clip), std::move(finding));
}

double audioClipSourceTempo(const AudioImportTempoCache& cache, const AudioClip& clip)
{
    // Both divisors' inputs are checked here; incomplete saved timing falls through to the cache.
    if (clip.tempoFollow && clip.tempoFollow->asset && clip.tempoFollow->asset->sampleRate != 0
        && clip.tempoFollow->sourceFrameCount != 0) {
        const TempoFollowState& state = *clip.tempoFollow;
        // Ticks over 960 are beats, frames over the sample rate are seconds. 3840 ticks across
        // 88200 frames at 44100 Hz are 4 beats in 2 seconds, 120 BPM.
        return static_cast<double>(state.sourceLengthTicks) * 60.0 * state.asset->sampleRate
            / (static_cast<double>(state.sourceFrameCount) * 960.0);
    }
    if (const auto cached = cache.find(audioClipTempoKey(clip)))
        return cached->bpm;
    // Zero stands for an unknown tempo, so callers must check before dividing by it.
    return 0.0;
}

std::string audioClipTempoText(const AudioImportTempoCache& cache, const AudioClip& clip)
{
    if (clip.tempoFollow)
        return formatBpm(audioClipSourceTempo(cache, clip)) + " BPM (saved source timing).";
    if (const auto cached = cache.find(audioClipTempoKey(clip)))
        return cached->review;
    return "Source tempo unknown. Analyze the clip or enter its BPM; original speed is retained.";
}

} // namespace velmora
