/*
 * Decodes one stretch, or several, of an audio file on disk into a new media asset. The loaders
 * share one order of gates: cancellation and a first progress report, then the path, the decoder,
 * the format and stated length, and last the frame arithmetic, so a request that fails any of them
 * ends before a writer exists. A plain range and a list of spans both end in writeSpans, which
 * does the decoding and writing in blocks. Nothing is kept between calls: source and writer are
 * locals of one import and are destroyed with it when an exception passes through.
 */
#include "document/audio_file_import.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "document/audio_import_source.h"
#include "platform/files/paths.h"
#include "storage/media/audio_media_writer.h"

namespace velmora {

namespace {

// An empty predicate means the import cannot be cancelled. It is tested first because calling an
// empty std::function throws std::bad_function_call.
void throwIfCancelled(const AudioImportCancel& cancel)
{
    if (cancel && cancel())
        throw std::runtime_error("Audio import cancelled.");
}

// The path of a regular local file of at most 16 GiB.
std::filesystem::path checkImportFile(const std::filesystem::path& requested)
{
    // A path handed on as a C string ends at its first NUL, so the file opened could differ from
    // the one named.
    if (requested.native().find('\0') != std::string::npos)
        throw std::invalid_argument("Choose a regular local audio file.");
    const std::filesystem::path path = extendedWindowsPath(requested);
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // A missing entry (also a path through a regular file) is refused below like a
    // folder; only other failures of the query are its own error.
    if (error && status.type() != std::filesystem::file_type::not_found)
        throw std::filesystem::filesystem_error("status", path, error);
    if (!std::filesystem::is_regular_file(status))
        throw std::invalid_argument("Choose a regular local audio file.");
    // The size is asked for only after the entry is known to be a regular file, since file_size
    // has no portable meaning for other kinds.
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    if (error)
        throw std::filesystem::filesystem_error("file_size", path, error);
    if (bytes > maxAudioImportFileBytes)
        throw std::invalid_argument("Audio exceeds the 16 GiB source limit.");
    return path;
}

void checkImportFormat(double rate, int channels)
{
    // The rate must be whole to within a millionth, because writeSpans hands it to the writer as
    // an int: 44100 passes, 44100.5 is refused. The finite test comes before the comparisons
    // because NaN would slip through both range tests.
    if ((channels != 1 && channels != 2) || !std::isfinite(rate) || rate < 8000.0 || rate > 192000.0
        || std::abs(rate - std::round(rate)) > 0.000001)
        throw std::runtime_error("Import requires mono or stereo audio between 8 and 192 kHz.");
}

// Streams the spans (sorted, not overlapping, inside the source) into a new media
// file of `frames` frames; frames no span covers are silent.
std::shared_ptr<const AudioAsset> writeSpans(const std::filesystem::path& path, AudioImportSource& source,
                                             const std::vector<AudioImportSpan>& spans, std::int64_t frames,
                                             const AudioImportCancel& cancel, const AudioImportProgress& progress)
{
    const double rate = source.sampleRate();
    const int channels = source.channels();
    // The writer drops its temporary media file unless it finishes.
    AudioMediaWriter writer = AudioMediaWriter::processing(
        path.filename().string(), static_cast<int>(std::lround(rate)), channels, static_cast<std::uint64_t>(frames));
    std::vector<float> left(audioImportBlockFrames);
    // Stays empty for mono, where neither the silence fill nor the reader touches a second plane.
    std::vector<float> right(channels == 2 ? audioImportBlockFrames : 0);
    std::vector<float> interleaved(static_cast<std::size_t>(audioImportBlockFrames)
                                   * static_cast<std::size_t>(channels));
    std::int64_t done = 0;
    std::size_t span = 0;
    // Each turn writes one block that lies wholly inside a span or wholly in a gap. With spans at
    // frames 0 to 40000 and 50000 to 60000, the blocks are 32768, 7232, 10000 of silence and
    // 10000.
    while (done < frames) {
        throwIfCancelled(cancel);
        // Spans that end at or before the write position are finished. Passing them here makes
        // `until` lie beyond `done`, so count is at least 1 and the loop advances.
        while (span < spans.size() && spans[span].frame + spans[span].frames <= done)
            ++span;
        const bool inSpan = span < spans.size() && spans[span].frame <= done;
        // The block stops at the end of the current span, at the start of the next one, or at the
        // end of the file. The first two are not clipped to `frames`, so the spans must end within
        // it.
        const std::int64_t until = inSpan ? spans[span].frame + spans[span].frames
            : span < spans.size()         ? spans[span].frame
                                          : frames;
        const int count = static_cast<int>(std::min<std::int64_t>(audioImportBlockFrames, until - done));
        if (inSpan) {
            float* planes[2] = {left.data(), channels == 2 ? right.data() : nullptr};
            // The offset into the span carries over to the source: a span placed at frame 50000
            // from source frame 100000 reads source frame 100500 when done is 50500.
            source.read(planes, spans[span].sourceFrame + (done - spans[span].frame), count);
        } else {
            std::fill(left.begin(), left.begin() + count, 0.0f);
            std::fill(right.begin(), right.begin() + (channels == 2 ? count : 0), 0.0f);
        }
        if (channels == 1) {
            writer.append(left.data(), static_cast<std::uint64_t>(count));
        } else {
            for (int i = 0; i < count; ++i) {
                interleaved[2 * static_cast<std::size_t>(i)] = left[static_cast<std::size_t>(i)];
                interleaved[2 * static_cast<std::size_t>(i) + 1] = right[static_cast<std::size_t>(i)];
            }
            writer.append(interleaved.data(), static_cast<std::uint64_t>(count));
        }
        done += count;
        if (progress)
            progress(static_cast<double>(done) / static_cast<double>(frames));
    }
    // Catches a cancellation raised during the last block or its progress call, before finish()
    // turns the media into an asset.
    throwIfCancelled(cancel);
    return writer.finish();
}

// Cancellation is checked first, so an import cancelled before it starts reports no progress at
// all.
void beginImport(const AudioImportCancel& cancel, const AudioImportProgress& progress)
{
    throwIfCancelled(cancel);
    if (progress)
        progress(0.0);
}

// The source's length in frames, once its format is one this program imports and, before
// any length is trusted, a file cut short has been refused for what it is.
std::int64_t checkedLength(AudioImportSource& source)
{
    checkImportFormat(source.sampleRate(), source.channels());
    source.checkHoldsStatedLength();
    return source.length();
}

std::shared_ptr<const AudioAsset> importRange(const std::filesystem::path& requested, double start, double duration,
                                              bool longFilesAllowed, const AudioImportCancel& cancel,
                                              const AudioImportProgress& progress)
{
    // The finite tests matter because NaN fails every comparison and would otherwise pass as a
    // valid start or duration.
    if (!std::isfinite(start) || start < 0.0 || !std::isfinite(duration) || duration <= 0.0
        || duration > maxAudioImportSeconds)
        throw std::invalid_argument("Choose an audio range of up to two hours.");
    beginImport(cancel, progress);
    const std::filesystem::path path = checkImportFile(requested);
    AudioImportSource source(path);
    const double rate = source.sampleRate();
    const std::int64_t length = checkedLength(source);
    if (length <= 0)
        throw std::runtime_error("The selected range contains no audio.");
    // Applies to whole-file imports: at 44100 Hz the limit is 317,520,000 frames. A chosen range
    // skips it, since its duration is already bounded above.
    if (!longFilesAllowed && static_cast<double>(length) > rate * maxAudioImportSeconds)
        throw std::invalid_argument("Audio exceeds two hours. Choose a shorter source range.");
    // checkedLength has refused rates below 8000 by now, so the division cannot meet a zero rate.
    if (start >= static_cast<double>(length) / rate)
        throw std::invalid_argument("The requested audio range begins after the recording ends.");
    const std::int64_t first = std::llround(start * rate);
    const auto wanted = static_cast<std::int64_t>(std::floor(rate * duration));
    // A range running past the end is shortened, not refused. In a 10-second file at 44100 Hz, 5
    // seconds from second 8 gives first 352800 and wanted 220500, cut to 88200 frames.
    const std::int64_t frames = std::min(wanted, length - first);
    // Rounding can still leave nothing: in 48000 frames at 48 kHz, a start of 0.99999 s passes the
    // test above but rounds to frame 48000. A duration shorter than one frame floors to 0.
    if (first >= length || frames <= 0)
        throw std::runtime_error("The selected range contains no audio.");
    return writeSpans(path, source, {{first, 0, frames}}, frames, cancel, progress);
}

} // namespace

std::shared_ptr<const AudioAsset> loadAudioFileAsset(const std::filesystem::path& path)
{
    return importRange(path, 0.0, maxAudioImportSeconds, false, {}, {});
}

std::shared_ptr<const AudioAsset> loadAudioFileAsset(const std::filesystem::path& path, const AudioImportCancel& cancel,
                                                     const AudioImportProgress& progress)
{
    return importRange(path, 0.0, maxAudioImportSeconds, false, cancel, progress);
}

std::shared_ptr<const AudioAsset> loadAudioFileAssetRange(const std::filesystem::path& path, double startSeconds,
                                                          double durationSeconds, const AudioImportCancel& cancel,
                                                          const AudioImportProgress& progress)
{
    return importRange(path, startSeconds, durationSeconds, true, cancel, progress);
}

std::shared_ptr<const AudioAsset> loadAudioFileAssetSpans(const std::filesystem::path& requested,
                                                          const std::vector<AudioImportSpan>& spans,
                                                          const AudioImportCancel& cancel,
                                                          const AudioImportProgress& progress)
{
    beginImport(cancel, progress);
    const std::filesystem::path path = checkImportFile(requested);
    AudioImportSource source(path);
    const double rate = source.sampleRate();
    const std::int64_t length = checkedLength(source);
    // Each span cut to the file and to what the spans before it laid out.
    std::vector<AudioImportSpan> laid;
    // End of the last span kept, on the new source's timeline. Starting at 0, it also trims
    // whatever a span would place before frame 0.
    std::int64_t end = 0;
    for (AudioImportSpan span : spans) {
        // The frames to cut from the span's front: those before the file begins or those already
        // laid out, whichever is more. With end at 500, a span of 200 frames from source 900 at
        // frame 450 loses 50 and becomes 150 frames from 950 at 500. Source and position move
        // together, so the remaining audio keeps its place.
        const std::int64_t skip = std::max({std::int64_t{0}, -span.sourceFrame, end - span.frame});
        span.sourceFrame += skip;
        span.frame += skip;
        span.frames = std::min(span.frames - skip, length - span.sourceFrame);
        // A dropped span leaves `end` alone. Every span kept therefore starts at or after the one
        // before it ends, which is the order writeSpans relies on, even if the input was unsorted.
        if (span.frames <= 0)
            continue;
        laid.push_back(span);
        end = span.frame + span.frames;
    }
    if (laid.empty())
        throw std::runtime_error("The selected range contains no audio.");
    // Measured on the new timeline, so silent gaps count towards the two hours while the length of
    // the file itself does not.
    if (static_cast<double>(end) > rate * maxAudioImportSeconds)
        throw std::invalid_argument("Choose an audio range of up to two hours.");
    return writeSpans(path, source, laid, end, cancel, progress);
}

} // namespace velmora
