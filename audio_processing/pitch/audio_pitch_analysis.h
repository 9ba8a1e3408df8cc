#pragma once

// Pitch analysis of one range of a mono or stereo recording: a pitch contour
// of one window about every 10 ms and the note regions of a single melody
// line, each with a correction target the pitch editor may change. Runs on the
// caller's worker thread, reads only the immutable asset and never changes a
// song. Refusals are std::invalid_argument with the user's sentence; a cancel
// is AudioPitchCancelled.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "audio_processing/cleanup/audio_cleanup.h"
#include "storage/media/audio_budgets.h"

namespace velmora {

// The range analysed, previewed or corrected; frames of the asset.
struct AudioPitchSource {
    std::shared_ptr<const AudioAsset> asset;
    std::uint64_t start = 0;
    std::uint64_t length = 0;

    // Throws the first failed rule: channels, rate, range, duration.
    void validate() const;
};

struct AudioPitchAnalysisOptions {
    double minimumHz = 60.0;
    double maximumHz = 1000.0;
    double minimumNoteMs = 80.0;
    double silenceThresholdDb = -60.0;
};

enum class AudioPitchWindowState : std::uint32_t {
    Pitched = 0,
    Silent = 1,
    Uncertain = 2,
};

// Positions and lengths below are frames at the asset's rate from the range start.
struct AudioPitchWindow {
    std::uint64_t position = 0; // window centre
    double pitch = 0.0; // fractional MIDI note; 0 unless the chosen channel found one
    double confidence = 0.0; // 0 unless Pitched
    double level = 0.0; // RMS of the chosen channel's window without its mean
    AudioPitchWindowState state = AudioPitchWindowState::Silent;
};

struct AudioPitchNote {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    double detectedPitch = 0.0;
    double confidence = 0.0;
    double level = 0.0;
    // The correction target, the user's to edit.
    std::int32_t targetNote = 0;
    double cents = 0.0;
    double strength = 1.0;
    bool enabled = false;

    // (cents / 100 + targetNote - detectedPitch) x strength when enabled, else 0.
    double shiftSemitones() const noexcept;
};

struct AudioPitchAnalysis {
    AudioPitchSource source;
    std::vector<AudioPitchWindow> windows;
    std::vector<AudioPitchNote> notes;
    std::uint64_t hop = 0;
    // Memory-render budget held while any copy of the analysis lives.
    std::shared_ptr<RenderReservation> reservation;
};

class AudioPitchCancelled : public std::runtime_error {
public:
    AudioPitchCancelled();
};

// The geometry of an analysis at a source rate (see analyzeAudioPitch).
struct AudioPitchGeometry {
    std::uint64_t decimation = 1; // D
    double analysisRate = 0.0; // r = R / D
    std::uint64_t windowLength = 0; // L, at the analysis rate
    std::uint64_t decimatedHop = 1; // h
    std::uint64_t hop = 1; // D x h source frames
};

AudioPitchGeometry audioPitchGeometry(std::uint32_t sampleRate, double minimumHz);

// Bytes the analysis of `windowCount` windows reserves while it runs.
std::uint64_t audioPitchAnalysisReservationBytes(std::uint64_t windowCount) noexcept;

// Asks the cancel predicate, reports the fraction, asks again; empty callbacks are skipped.
void reportPitchProgress(const AudioCleanupCallbacks& callbacks, double fraction);

// Throws AudioPitchCancelled when the predicate answers true.
void throwIfPitchCancelled(const AudioCleanupCallbacks& callbacks);

// The note whose frames [start, start + length) hold the position, or null.
// Notes must be ordered by start.
const AudioPitchNote* findAudioPitchNote(const std::vector<AudioPitchNote>& notes, std::uint64_t position) noexcept;

AudioPitchAnalysis analyzeAudioPitch(const AudioPitchSource& source, const AudioPitchAnalysisOptions& options,
                                     const AudioCleanupCallbacks& callbacks);

// Joins pitched windows into notes (runs of pitched windows bridging up to two
// others). Exposed for tests; analyzeAudioPitch calls it.
struct AudioPitchSegmentation {
    std::uint32_t sampleRate = 48000;
    std::uint64_t length = 0; // source range frames
    std::uint64_t hop = 1;
    std::uint64_t windowSourceFrames = 0; // L x D
    double minimumNoteMs = 80.0;
};
void segmentAudioPitchNotes(const std::vector<AudioPitchWindow>& windows, const AudioPitchSegmentation& geometry,
                            std::vector<AudioPitchNote>& notes);

} // namespace velmora
