/*
 * Checks retained audio at three levels: the file against its declared size and digest, the float
 * samples within a block, and the source against the base song's asset of the same id. They are
 * separate entry points; the loader runs the file check before the comparison with the song.
 */
#include "recording_project/state_folder/retained_recording_sources.h"

#include "project_format/project_media.h"
#include "recording_project/state_folder/recording_file_stream.h"
#include "recording_project/state_folder/recording_paths.h"
#include "recording_project/state_folder/recording_state_folder.h"
#include "recording_store/state/recording_state.h"
#include "recording_store/state/recording_state_error.h"
#include "model/song.h"
#include "storage/media/audio_asset.h"

#include <cstdint>
#include <cstring>

namespace velmora {
void verifyRetainedAudioFile(const std::filesystem::path& file, const RecordingAudioSource& source,
                             const RecordingStorageOptions& options, const std::filesystem::path& destination)
{
    const auto identity = inspectRecordingFile(file);
    if (!identity || identity->size != source.byteCount)
        throw RecordingStateError("Retained audio is missing or its length changed.");
    const auto digest = streamRecordingFile(file, recordingPcmByteLimit, options, destination,
                                            source.sampleFormat == RecordingSampleFormat::f32le);
    if (digest != source.sha256)
        throw RecordingStateError("Retained audio checksum mismatch.");
}

void checkFloatPcmSamples(const void* bytes, std::size_t count)
{
    if (count % 4 != 0)
        throw RecordingStateError("Recording PCM contains an incomplete float sample.");
    const auto* data = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; i += 4) {
        // Built by shifts, so neither host byte order nor alignment matters. Bytes 00 00 80 3F
        // give 0x3F800000, which is 1.0 and passes; 00 00 80 7F give 0x7F800000, infinity, and are
        // refused.
        const std::uint32_t bits = std::uint32_t(data[i]) | std::uint32_t(data[i + 1]) << 8
            | std::uint32_t(data[i + 2]) << 16 | std::uint32_t(data[i + 3]) << 24;
        // An all-ones exponent is an infinity or a NaN, whatever the sign and fraction.
        if ((bits & 0x7F80'0000u) == 0x7F80'0000u)
            throw RecordingStateError("Recording PCM contains a nonfinite sample.");
    }
}

void checkBaseSourceIdentities(const RecordingState& state, const Song& song, const RecordingCapsuleSongs& outlines)
{
    validateRecordingStateForSong(state, song, outlines);
    const auto assets = collectSongAudioAssets(song);
    for (const auto& source : state.audioSources) {
        const auto found = assets.find(source.assetId);
        // A source whose asset is not in the base song, or is null there, has nothing to be
        // compared with and is skipped.
        if (found == assets.end() || !found->second)
            continue;
        // Computed from the samples even when the asset stores a digest: the stored text proves nothing.
        if (io_detail::audioMediaDigest(*found->second) != source.sha256)
            throw RecordingStateError("Retained source identity differs from the base PCM.");
    }
}
} // namespace velmora
