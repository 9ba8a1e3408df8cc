#pragma once

// Groove templates: the timing feel and accents of a performance as one
// repeating pattern of grid positions. Extracted from notes or from the beat
// markers of a tempo-following clip, applied to notes or to beat markers.
// Pure functions on values: any thread; refusals are std::invalid_argument
// with the user's sentence and never change their inputs.

#include <cstdint>
#include <string>
#include <vector>

#include "model/audio/audio_clip.h"
#include "model/note.h"

namespace velmora {

struct GrooveStep {
    double offset = 0.0; // ticks from the straight position
    double velocity = 90.0; // 1 to 127
    bool hasTiming = false;
    bool hasVelocity = false;

    bool operator==(const GrooveStep&) const = default;
};

struct GrooveTemplate {
    std::string name = "New groove";
    std::int64_t cycle = 3840; // ticks of one repetition
    std::int64_t grid = 240; // ticks between positions
    std::vector<GrooveStep> steps; // cycle / grid of them

    bool operator==(const GrooveTemplate&) const = default;

    // Every position timed at its straight place.
    static GrooveTemplate makeStraight(std::int64_t cycle, std::int64_t grid);
    // Throws the first broken rule.
    void validate() const;
};

struct GrooveHit {
    std::int64_t position = 0; // ticks
    double velocity = 90.0;

    bool operator==(const GrooveHit&) const = default;
};

struct GrooveApplyOptions {
    double timingStrength = 1.0; // 0 to 1
    double velocityStrength = 0.0; // 0 to 1
    std::int64_t downbeat = 0; // tick of the groove's first position
};

// Averages the hits of each grid position of the cycle; the cycle wraps, so
// hits before the downbeat fall on the cycle's last positions.
GrooveTemplate extractGroove(const std::vector<GrooveHit>& hits, std::int64_t downbeat, std::int64_t cycle,
                             std::int64_t grid, const GrooveTemplate& naming, bool useVelocities);

GrooveTemplate grooveFromNotes(const std::vector<Note>& notes, std::int64_t downbeat, std::int64_t cycle,
                               std::int64_t grid, const GrooveTemplate& naming);

// The beat markers inside the clip's musical range, mirrored in it when the
// clip plays reversed.
GrooveTemplate grooveFromAudioTiming(const TempoFollowState& state, std::int64_t cycle, std::int64_t grid,
                                     const GrooveTemplate& naming, bool reversed);

// Moves the starts and pulls the velocities of the unlocked notes; the notes
// keep their order.
std::vector<Note> applyGrooveToNotes(std::vector<Note> notes, std::int64_t sourceLength, const GrooveTemplate& groove,
                                     const GrooveApplyOptions& options);

// The state's beat markers with the unpinned interior ones inside the musical
// range moved toward the groove; source frames never change. The caller writes
// the list through the timing edits.
std::vector<WarpMarker> applyGrooveToAudio(const TempoFollowState& state, const GrooveTemplate& groove,
                                           double timingStrength, bool reversed);

} // namespace velmora
