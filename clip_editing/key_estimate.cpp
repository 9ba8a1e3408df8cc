// Key detection by profile correlation.

#include "clip_editing/key_estimate.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora {

namespace {

constexpr std::array<double, 12> majorProfile{6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> minorProfile{6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

// When a track has a sampler, its type alone decides, and the channel and role are not looked at.
bool countsForKey(const Track& track)
{
    if (track.kind != 0 || track.sharedKit || !track.sharedKitOwnerId.empty())
        return false;
    if (track.sampler)
        return track.sampler->type != 1; // a drum rack
    // Channel 10 and the kick, snare and hats roles are drums.
    return track.midiChannel != 9 && track.role > 2;
}

// Pearson correlation of the weights, rotated so that the root meets the profile's first entry:
// for root 7, k = 0 reads weight 7 and k = 5 reads weight 0. The result lies between -1 and 1.
double correlation(const std::array<double, 12>& weights, const std::array<double, 12>& profile, int root)
{
    double weightMean = 0.0;
    double profileMean = 0.0;
    for (int k = 0; k < 12; ++k) {
        weightMean += weights[static_cast<std::size_t>((root + k) % 12)];
        profileMean += profile[static_cast<std::size_t>(k)];
    }
    weightMean /= 12.0;
    profileMean /= 12.0;
    double products = 0.0;
    double weightSquares = 0.0;
    double profileSquares = 0.0;
    for (int k = 0; k < 12; ++k) {
        const double w = weights[static_cast<std::size_t>((root + k) % 12)] - weightMean;
        const double p = profile[static_cast<std::size_t>(k)] - profileMean;
        products += w * p;
        weightSquares += w * w;
        profileSquares += p * p;
    }
    // Equal weights on all twelve pitch classes have no variance; returning 0 avoids dividing by
    // zero and ends as "not found".
    if (weightSquares <= 0.0 || profileSquares <= 0.0)
        return 0.0;
    return products / std::sqrt(weightSquares * profileSquares);
}

} // namespace

KeyEstimate pitchClassWeights(const Song& song)
{
    std::array<double, 12> weights{};
    int count = 0;
    for (const Track& track : song.tracks) {
        if (!countsForKey(track))
            continue;
        for (const Note& note : track.notes) {
            if (note.pitch < 0 || note.pitch > 127 || note.lengthTicks <= 0)
                continue;
            // Octaves fold together, so pitches 55 and 67 both add to class 7. The cap keeps one
            // long held note from outweighing the rest.
            weights[static_cast<std::size_t>(note.pitch % 12)] +=
                static_cast<double>(std::min<std::int64_t>(note.lengthTicks, 3840));
            ++count;
        }
    }
    KeyEstimate estimate;
    estimate.noteCount = count;
    // The note count is still filled in here, while found stays false.
    if (count < 4)
        return estimate;
    // Starting below -1 lets the first candidate always win. The small margin stops rounding noise
    // from passing as a better match, so a tie keeps the earlier candidate.
    double best = -2.0;
    for (int root = 0; root < 12; ++root)
        for (int mode = 0; mode < 2; ++mode) {
            const double r = correlation(weights, mode == 0 ? majorProfile : minorProfile, root);
            if (r > best + 1e-12) {
                best = r;
                estimate.root = root;
                estimate.mode = mode;
            }
        }
    estimate.correlation = best;
    estimate.found = best > 0.0;
    return estimate;
}

} // namespace velmora
