#pragma once

// Fade lengths and curves of several audio clips of one track, set at once: the
// starting record built from the selection, the rule that turns a typed length into
// seconds, the checks every edit passes and the song edit that writes the fades.
// Refusals are std::invalid_argument with the user's sentence; the song a caller
// gives is never changed.

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/song.h"

namespace velmora::desktop {

// The selected clips as they were when the editor opened, each once, in selection
// order; the first is the one the envelope preview shows.
struct FadeDraft {
    std::string trackId;
    std::vector<AudioClip> clips;
    // The shortest clip's duration; only ever lowered from the largest finite double.
    double maximumFadeSeconds = std::numeric_limits<double>::max();
};

// What the editor hands back: an absent value keeps each clip's own.
struct FadeEdits {
    std::optional<double> fadeInSeconds;
    std::optional<double> fadeOutSeconds;
    std::optional<int> fadeInCurve; // an AudioFadeCurve value
    std::optional<int> fadeOutCurve;

    bool operator==(const FadeEdits&) const = default;
};

FadeDraft makeFadeDraft(const Song& song, const std::string& trackId, const std::vector<std::string>& clipIds);

// Milliseconds as typed (surrounding spaces, tabs, CR and LF ignored) to seconds.
double parseFadeLength(std::string_view text);

void validateFadeEdits(const FadeDraft& draft, const FadeEdits& edits);

// A copy of `current` with the edits written into the draft's clips; refused when
// the track or any of those clips changed since the draft was made.
Song applyFadeEdits(const Song& current, const FadeDraft& draft, const FadeEdits& edits);

// "Linear", "Equal power", "Slow", "Fast"; any other value reads as Linear.
std::string fadeCurveName(int curve);
std::string fadeCurveDescription(int curve);
// Seconds as milliseconds with exactly three decimals ("400.000").
std::string fadeMillisecondsText(double seconds);

} // namespace velmora::desktop
