/*
 * Prepares audio file previews on a worker and supplies the limit, timing and song helpers for
 * them. runPreviewWork takes a ready asset or decodes the file, then goes one of three ways: a
 * plain song at original speed, a timing analysis, or a stretched loop once the timing has been
 * reviewed. Helpers report failure by throwing, which runPreviewWork turns into text in the work's
 * error field; a cancelled decode or analysis ends the same way.
 */
#include "desktop/panels/browser/preview_work.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <juce_audio_formats/juce_audio_formats.h>

#include "audio_processing/loop_preview/browser_loop_preview.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "document/audio_file_import.h"
#include "platform/audio/ffmpeg_audio_format.h"
#include "storage/media/audio_asset.h"

namespace velmora::desktop {

namespace {

constexpr const char* tooLarge =
    "Loop audition requires mono or stereo audio up to 64 MiB decoded. Trim a longer recording first.";

struct FileStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::filesystem::path& path)
{
    return {std::filesystem::file_size(path), std::filesystem::last_write_time(path)};
}

// The file is stamped before and after decoding, so audio read while the file was being rewritten
// is rejected. Failures leave as exceptions for runPreviewWork to catch.
std::shared_ptr<const AudioAsset> decodeForPreview(PreviewWork& work, const std::function<bool()>& cancel)
{
    const std::filesystem::path path = work.request.file.getFullPathName().toStdString();
    const FileStamp before = stampOf(path);
    {
        // The inner scope releases this reader before the full decode starts.
        juce::AudioFormatManager formats;
        registerImportAudioFormats(formats);
        // The header alone decides an oversized file, so it costs no decoding.
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(work.request.file));
        if (reader == nullptr || !fitsPreviewLimits(static_cast<int>(reader->numChannels), reader->lengthInSamples))
            throw std::runtime_error(tooLarge);
    }
    auto asset = loadAudioFileAsset(path, cancel, {});
    if (work.cancelled.load())
        throw std::runtime_error("Preview cancelled.");
    // A header can misstate the length, so the limits are tested again on what was really decoded.
    if (asset == nullptr
        || !fitsPreviewLimits(asset->channels, static_cast<std::int64_t>(audioAssetFrameCount(*asset))))
        throw std::runtime_error("The decoded file exceeds the 64 MiB audition limit.");
    // With the error-code overloads, a file that has vanished gives the same message as one that
    // changed, instead of a filesystem exception.
    std::error_code failed;
    const auto after = std::filesystem::file_size(path, failed);
    const auto written = failed ? std::filesystem::file_time_type{} : std::filesystem::last_write_time(path, failed);
    if (failed || !(FileStamp{after, written} == before))
        throw std::runtime_error("The audio file changed during preview preparation. Select it again.");
    return asset;
}

} // namespace

bool fitsPreviewLimits(int channels, std::int64_t frames) noexcept
{
    if (channels < 1 || channels > 2 || frames < previewMinimumFrames)
        return false;
    // A decoded sample takes 4 bytes, so mono may have up to 16,777,216 frames and stereo
    // 8,388,608. The channel check above also rules out a division by zero.
    return frames <= previewDecodedBytesLimit / (4 * channels);
}

double readTimingValue(const juce::String& text)
{
    const std::string trimmed = text.trim().toStdString();
    double value = 0.0;
    const char* first = trimmed.data();
    const char* last = first + trimmed.size();
    // The classic-locale number reading takes a leading plus sign; from_chars does not.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+')
        ++first;
    const auto [end, failure] = std::from_chars(first, last, value);
    // Empty text fails to parse, "120 bpm" stops before the end, and from_chars accepts "inf" and
    // "nan", which isfinite then rejects. These all return 0, as do zero and negative numbers.
    if (failure != std::errc() || end != last || !std::isfinite(value) || value <= 0.0)
        return 0.0;
    return value;
}

double timingBeats(int unit, double value, double durationSeconds) noexcept
{
    switch (unit) {
    case sourceBpm:
        // For example, 8 seconds at 120 BPM make 8 * 120 / 60 = 16 beats.
        return durationSeconds * value / 60.0;
    case quarterBeats:
        return value;
    case fourFourBars:
        return 4.0 * value;
    default:
        return 0.0;
    }
}

Song makeOriginalAudioSong(const std::shared_ptr<const AudioAsset>& asset)
{
    const double duration = static_cast<double>(audioAssetFrameCount(*asset)) / static_cast<double>(asset->sampleRate);
    Song song;
    song.title = "Original audio audition";
    song.settings.baseTempo = 120.0;
    TempoPoint tempo;
    tempo.tick = 0;
    tempo.bpm = 120.0;
    tempo.curve = 0;
    song.tempos = {tempo};
    // A 4/4 bar at 120 BPM lasts 2 seconds, so 5 seconds of audio round up to 3 bars, while the
    // explicit length below comes to 9600 ticks.
    song.arrangementBars = std::max(1, static_cast<int>(std::ceil(duration / 2.0)));
    // The audio's own length at 120 BPM: two quarter notes of 960 ticks a second.
    song.explicitLengthTicks = static_cast<std::int64_t>(std::ceil(duration * 960.0 * 2.0));
    const int index = addAudioTrack(song, "Original audio");
    Track& track = song.tracks[static_cast<std::size_t>(index)];
    track.id = "browser-audio-preview";
    track.gain = 1.0f;
    addAudioClip(song, index, asset, 0, 0, 0);
    return song;
}

void runPreviewWork(std::shared_ptr<PreviewWork> work) noexcept
{
    try {
        // A raw pointer is enough here, because the work parameter keeps the object alive until
        // the function returns.
        const std::function<bool()> cancel = [raw = work.get()] {
            if (raw->onDecodeStep)
                raw->onDecodeStep();
            return raw->cancelled.load();
        };
        // An asset that is already set is used as it is, without decoding or checking the file
        // again.
        std::shared_ptr<const AudioAsset> asset = work->asset;
        if (asset == nullptr)
            asset = decodeForPreview(*work, cancel);
        const double duration =
            static_cast<double>(audioAssetFrameCount(*asset)) / static_cast<double>(asset->sampleRate);
        const PendingPreview& request = work->request;
        if (request.timingUnit != originalSpeed) {
            work->asset = asset;
            if (request.reviewed) {
                const double beats = timingBeats(request.timingUnit, request.timingValue, duration);
                work->loopPreview = makeLoopPreview(*asset, work->outputSampleRate, beats,
                                                    [raw = work.get()] { return raw->cancelled.load(); });
            } else {
                // A cancelled analysis comes back as a status rather than an exception, so it is
                // turned into the same error as a cancelled decode.
                work->analysis = analyzeAudioTiming(*asset, 0, 0, &work->cancelled);
                if (work->cancelled.load() || work->analysis.status == AudioTimingStatus::Cancelled)
                    throw std::runtime_error("Preview cancelled.");
            }
        } else {
            work->originalSong = makeOriginalAudioSong(asset);
        }
    } catch (const std::exception& failure) {
        work->error = failure.what();
    } catch (...) {
        work->error = "Audio preview preparation failed.";
    }
    // Success and failure both arrive here, so whoever waits for the flag is released either way.
    // A result written after this line could race with its reader.
    work->done.store(true);
}

} // namespace velmora::desktop
