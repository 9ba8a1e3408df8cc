#pragma once

// The rules of editing one comp of a take group without touching the take document:
// a phrase given to a pass (or to silence), the crossfades at its seams, and the
// reading and writing of phrase positions in the take editor's units. Each function
// returns a new comp or throws RecordingStateError with the sentence to show; only
// the identity generator it is handed reaches outside. Any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "recording_store/state/recording_state.h"

namespace velmora {

using TakeEditIdentitySource = std::function<std::string()>;

// The comp in which [start, end) plays `passId`, or silence without one. Only the end
// is compared with what the pass holds on every linked track.
RecordingComp assignCompPhrase(const RecordingState& state, const RecordingComp& comp, std::uint64_t start,
                               std::uint64_t end, const std::optional<std::string>& passId,
                               const TakeEditIdentitySource& identities);

// The comp whose transitions are exactly the crossfades of `lengthFrames` and `curve`
// (0 linear, 1 equal power, 2 slow, 3 fast) at every seam between two sources; the
// same comp when they already are.
RecordingComp setCompCrossfades(const RecordingState& state, const RecordingComp& comp, std::uint64_t lengthFrames,
                                int curve, const TakeEditIdentitySource& identities);

// What the pass holds on every destination track of the group; 0 when one lacks it.
std::uint64_t passAvailableLength(const RecordingState& state, const RecordingGroup& group, const std::string& passId);

const RecordingGroup& findCompGroup(const RecordingState& state, const RecordingComp& comp);

// Throws when the comp can no longer be edited against this document.
void checkCompStillMatches(const RecordingState& state, const RecordingComp& comp);

// Identities for one edit: every identity of the document and of the edited comp is
// taken; a generator that repeats one is refused, never retried.
class TakeEditIdentities {
public:
    TakeEditIdentities(const RecordingState& state, const RecordingComp& comp, TakeEditIdentitySource source);
    std::string next();

private:
    std::set<std::string, std::less<>> used;
    TakeEditIdentitySource source;
};

// A new random identity: lowercase dashed version-4 UUID.
std::string newTakeEditIdentity();

// "Silence", the pass's name, or "Unavailable pass".
std::string segmentLabel(const RecordingGroup& group, const std::optional<std::string>& passId);

// A finite, nonnegative decimal number (classic locale, white space around allowed).
double parseNonNegativeNumber(const std::string& text);

// A position typed in the editor's units: scale 1 for raw frames or ticks, else 960
// (quarter notes) or the group's rate (seconds).
std::uint64_t parsePhrasePosition(const std::string& text, const RecordingGroup& group, double scale);
std::string formatPhrasePosition(std::uint64_t position, double scale);

} // namespace velmora
