// Comp edits work on copies and prove each result against the document's own
// validation, so a draft the editor holds is always one the document would accept.

#include "desktop/takes/comps/comp_draft_editing.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>
#include <utility>
#include <vector>

#include "recording_store/recording_identities.h"
#include "recording_store/state/recording_state_error.h"
#include "recording_store/state/recording_validation.h"

namespace velmora {

namespace {

constexpr const char* changedWhileEditing = "The comp or its materialized targets changed while editing.";

// The document with the comp of the same identity replaced by `comp`, validated.
void checkReplaced(const RecordingState& state, const RecordingComp& comp)
{
    // The trial runs on a copy, so a refused comp leaves the caller's state as it was.
    RecordingState copy = state;
    const auto found =
        std::find_if(copy.comps.begin(), copy.comps.end(), [&](const RecordingComp& c) { return c.id == comp.id; });
    if (found == copy.comps.end())
        throw RecordingStateError("The selected comp no longer exists.");
    *found = comp;
    validateRecordingState(copy);
}

// True when the segment already plays the wanted source. Silence has no pass; a pass must also be
// aligned, its source position equal to its comp position, since a phrase is always assigned that
// way.
bool playsSource(const RecordingCompSegment& segment, const std::optional<std::string>& passId)
{
    if (!passId)
        return !segment.passId;
    return segment.passId && *segment.passId == *passId && segment.sourceStart == segment.start;
}

// Counted in frames for an audio take and in ticks for a MIDI take.
std::uint64_t takeLength(const RecordingTake& take)
{
    if (const auto* audio = std::get_if<RecordingAudioTake>(&take))
        return audio->frameCount;
    return std::get<RecordingMidiTake>(take).lengthTick;
}

std::string trimmed(const std::string& text)
{
    const char* space = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

} // namespace

// The shortest take decides, because a phrase switches all destination tracks together. With a
// group length of 1000 and takes of 900 and 750, the result is 750. A track lacking a lane or take
// for the pass makes it 0.
std::uint64_t passAvailableLength(const RecordingState& state, const RecordingGroup& group, const std::string& passId)
{
    std::uint64_t available = group.length;
    for (const std::string& track : group.destinationTrackIds) {
        const auto lane = std::find_if(state.lanes.begin(), state.lanes.end(), [&](const RecordingLane& l) {
            return l.groupId == group.id && l.passId == passId && l.destinationTrackId == track;
        });
        if (lane == state.lanes.end())
            return 0;
        const auto take = std::find_if(state.takes.begin(), state.takes.end(),
                                       [&](const RecordingTake& t) { return recordingTakeId(t) == lane->takeId; });
        if (take == state.takes.end())
            return 0;
        available = std::min(available, takeLength(*take));
    }
    return available;
}

// The reference points into the given state and must not outlive it.
const RecordingGroup& findCompGroup(const RecordingState& state, const RecordingComp& comp)
{
    for (const RecordingGroup& group : state.groups)
        if (group.id == comp.groupId)
            return group;
    throw RecordingStateError("The recording group no longer exists.");
}

// Guards an edit against a document that moved on. Segments and transitions may differ, as they
// are what the draft edits, but the group and the materialized clips must match. The draft itself
// must then pass validation.
void checkCompStillMatches(const RecordingState& state, const RecordingComp& comp)
{
    const auto held =
        std::find_if(state.comps.begin(), state.comps.end(), [&](const RecordingComp& c) { return c.id == comp.id; });
    if (held == state.comps.end() || held->groupId != comp.groupId || held->materialized != comp.materialized)
        throw RecordingStateError(changedWhileEditing);
    checkReplaced(state, comp);
}

// Gathers the identities in use across the document, whatever they name, so a new one cannot
// repeat any of them.
TakeEditIdentities::TakeEditIdentities(const RecordingState& state, const RecordingComp& comp,
                                       TakeEditIdentitySource generator)
    : source(std::move(generator))
{
    used.insert(state.documentId);
    used.insert(state.generationId);
    for (const RecordingAudioSource& s : state.audioSources)
        used.insert(s.id);
    for (const RecordingMidiSource& s : state.midiSources)
        used.insert(s.id);
    for (const RecordingTake& take : state.takes)
        used.insert(recordingTakeId(take));
    for (const RecordingLane& lane : state.lanes)
        used.insert(lane.id);
    for (const RecordingGroup& group : state.groups) {
        used.insert(group.id);
        for (const RecordingPass& pass : group.passes) {
            used.insert(pass.id);
            used.insert(pass.captureId);
        }
    }
    const auto addComp = [this](const RecordingComp& c) {
        used.insert(c.id);
        for (const RecordingCompSegment& segment : c.segments)
            used.insert(segment.id);
        for (const RecordingCompTransition& transition : c.transitions)
            used.insert(transition.id);
    };
    for (const RecordingComp& c : state.comps)
        addComp(c);
    // The draft is added as well, since it can hold segments and transitions the stored comp does
    // not have yet.
    addComp(comp);
}

std::string TakeEditIdentities::next()
{
    if (!source)
        throw RecordingStateError("A new take edit identity is unavailable.");
    std::string identity = source();
    // Inserting also reserves the identity, so two calls within one edit cannot return the same
    // one. A repeat is refused, not retried.
    if (!used.insert(identity).second)
        throw RecordingStateError("A new take edit identity collides with retained history.");
    return identity;
}

std::string newTakeEditIdentity()
{
    return makeRecordingUuid();
}

// Gives the range from start up to end to one pass, or to silence when passId is empty. With pass
// A over 0 to 1000, assigning B to 300 to 600 yields A 0 to 300, B 300 to 600 and A 600 to 1000.
RecordingComp assignCompPhrase(const RecordingState& state, const RecordingComp& comp, std::uint64_t start,
                               std::uint64_t end, const std::optional<std::string>& passId,
                               const TakeEditIdentitySource& generator)
{
    checkCompStillMatches(state, comp);
    const RecordingGroup& group = findCompGroup(state, comp);
    if (start >= end || end > group.length)
        throw RecordingStateError("Choose a nonempty phrase within this take group.");
    // Silence needs no recorded material, so only a real pass has to reach the end of the phrase.
    if (passId && passAvailableLength(state, group, *passId) < end)
        throw RecordingStateError("That pass does not contain this entire phrase on every linked track.");
    if (comp.segments.empty())
        return comp;
    // Ranges are half open: a segment ending at 300 does not overlap a phrase starting at 300.
    const auto overlaps = [&](const RecordingCompSegment& s) { return s.start < end && s.end > start; };
    // If all the overlapped segments already play this source, the comp is returned as it came,
    // with no split and no new identities.
    if (std::all_of(comp.segments.begin(), comp.segments.end(),
                    [&](const RecordingCompSegment& s) { return !overlaps(s) || playsSource(s, passId); }))
        return comp;

    TakeEditIdentities identities(state, comp, generator);
    RecordingComp result = comp;
    result.segments.clear();
    for (const RecordingCompSegment& segment : comp.segments) {
        if (!overlaps(segment)) {
            result.segments.push_back(segment);
            continue;
        }
        // A segment reaching past both ends of the phrase yields a left and a right piece; one
        // lying wholly inside yields neither and disappears.
        if (segment.start < start) {
            RecordingCompSegment left = segment;
            left.end = start;
            result.segments.push_back(left);
        }
        if (segment.end > end) {
            RecordingCompSegment right = segment;
            // The left piece may have kept the old identity, so the right piece takes a new one.
            right.id = identities.next();
            right.start = end;
            // The source position advances with the cut, so the remainder sounds as before. A
            // segment at 100 with source 50, cut at 300, resumes at source 250. Silence stays at
            // 0.
            right.sourceStart = segment.passId ? segment.sourceStart + (end - segment.start) : 0;
            result.segments.push_back(right);
        }
    }
    result.segments.push_back({identities.next(), start, end, passId, passId ? start : 0});
    // The phrase was appended last, and the neighbour test below needs the segments in time order.
    std::stable_sort(result.segments.begin(), result.segments.end(),
                     [](const RecordingCompSegment& a, const RecordingCompSegment& b) { return a.start < b.start; });

    std::vector<RecordingCompTransition> kept;
    for (const RecordingCompTransition& transition : comp.transitions) {
        const auto& segments = result.segments;
        // A transition survives only if its two segments are still direct neighbours and meet at
        // the same boundary. One that touched a replaced stretch no longer matches and is dropped.
        for (std::size_t i = 0; i + 1 < segments.size(); ++i)
            if (segments[i].id == transition.leftSegmentId && segments[i].end == transition.boundary
                && segments[i + 1].id == transition.rightSegmentId) {
                kept.push_back(transition);
                break;
            }
    }
    result.transitions = std::move(kept);
    checkReplaced(state, result);
    return result;
}

// Rebuilds the transitions from the segment order, so a length of 0 removes them all. That is why
// 0 is also accepted for a MIDI group.
RecordingComp setCompCrossfades(const RecordingState& state, const RecordingComp& comp, std::uint64_t lengthFrames,
                                int curve, const TakeEditIdentitySource& generator)
{
    checkCompStillMatches(state, comp);
    const RecordingGroup& group = findCompGroup(state, comp);
    if (group.kind == RecordingGroupKind::midi && lengthFrames > 0)
        throw RecordingStateError("Audio crossfades apply to audio takes.");
    TakeEditIdentities identities(state, comp, generator);
    RecordingComp result = comp;
    result.transitions.clear();
    const auto wanted = static_cast<RecordingTransitionCurve>(curve);
    if (lengthFrames > 0 && comp.segments.size() >= 2) {
        // Sorted in a copy, so the comp's own segment order is left as it was.
        std::vector<RecordingCompSegment> ordered = comp.segments;
        std::stable_sort(
            ordered.begin(), ordered.end(),
            [](const RecordingCompSegment& a, const RecordingCompSegment& b) { return a.start < b.start; });
        for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
            const RecordingCompSegment& left = ordered[i];
            const RecordingCompSegment& right = ordered[i + 1];
            // There is no second take to fade with where one side is silence.
            if (!left.passId || !right.passId)
                continue;
            // The same pass running straight on is continuous audio and needs no fade. A left
            // segment from 0 to 300 with source 0 followed by the same pass at source 300 is such
            // a case.
            if (*left.passId == *right.passId && left.sourceStart + (left.end - left.start) == right.sourceStart)
                continue;
            const RecordingCompTransition fresh{{}, left.id, right.id, right.start, lengthFrames, wanted};
            // An identical existing transition is kept with its identity. Applying the same
            // settings twice therefore uses no new identities and lets the check below see that
            // nothing changed.
            const auto same =
                std::find_if(comp.transitions.begin(), comp.transitions.end(), [&](const RecordingCompTransition& t) {
                    return t.leftSegmentId == fresh.leftSegmentId && t.rightSegmentId == fresh.rightSegmentId
                        && t.boundary == fresh.boundary && t.lengthFrames == fresh.lengthFrames
                        && t.curve == fresh.curve;
                });
            if (same != comp.transitions.end()) {
                result.transitions.push_back(*same);
            } else {
                RecordingCompTransition added = fresh;
                added.id = identities.next();
                result.transitions.push_back(added);
            }
        }
    }
    // Equal counts and every result found among the old transitions mean no change, so the
    // original comp goes back without another validation.
    if (result.transitions.size() == comp.transitions.size()
        && std::all_of(result.transitions.begin(), result.transitions.end(), [&](const RecordingCompTransition& t) {
               return std::find(comp.transitions.begin(), comp.transitions.end(), t) != comp.transitions.end();
           }))
        return comp;
    checkReplaced(state, result);
    return result;
}

std::string segmentLabel(const RecordingGroup& group, const std::optional<std::string>& passId)
{
    if (!passId)
        return "Silence";
    for (const RecordingPass& pass : group.passes)
        if (pass.id == *passId)
            return pass.name;
    return "Unavailable pass";
}

// Accepts one complete number with optional blanks around it. Empty text, trailing characters as
// in "12abc", negative and non-finite values are refused.
double parseNonNegativeNumber(const std::string& text)
{
    constexpr const char* refusal = "Enter a finite nonnegative number.";
    const std::string number = trimmed(text);
    if (number.empty())
        throw RecordingStateError(refusal);
    std::istringstream stream(number);
    // The classic locale fixes the dot as decimal separator, whatever the user's regional
    // settings.
    stream.imbue(std::locale::classic());
    stream >> std::noskipws;
    double value = 0.0;
    stream >> value;
    if (stream.fail() || stream.peek() != std::char_traits<char>::eof() || !std::isfinite(value) || value < 0.0)
        throw RecordingStateError(refusal);
    // Negative zero passes the test above, so it is turned into plain zero here.
    return value == 0.0 ? 0.0 : value;
}

// At scale 1 the text is a whole position and is read digit by digit, because a double cannot hold
// every integer above 2^53. At other scales the number is multiplied into positions: 1.5 at scale
// 48000 gives 72000.
std::uint64_t parsePhrasePosition(const std::string& text, const RecordingGroup& group, double scale)
{
    if (scale == 1.0) {
        constexpr const char* refusal = "Enter a whole source frame or musical tick within this recording.";
        const std::string digits = trimmed(text);
        if (digits.empty())
            throw RecordingStateError(refusal);
        std::uint64_t value = 0;
        for (const char c : digits) {
            // Signs, decimal points and inner blanks are refused too, so "1.0" is not a valid
            // position at this scale.
            if (c < '0' || c > '9')
                throw RecordingStateError(refusal);
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Tested before multiplying, because unsigned overflow would wrap silently to a small
            // value that could pass the length check.
            if (value > (UINT64_MAX - digit) / 10)
                throw RecordingStateError(refusal);
            value = value * 10 + digit;
        }
        if (value > group.length)
            throw RecordingStateError(refusal);
        return value;
    }
    const double value = parseNonNegativeNumber(text) * scale;
    // Half a position of slack allows for rounding in the typed value. For a length of 1000, a
    // product of 1000.4 is accepted and 1000.6 is refused.
    if (!std::isfinite(value) || value > static_cast<double>(group.length) + 0.5)
        throw RecordingStateError("The phrase position exceeds this recording.");
    const double rounded = std::round(value);
    // Anything that rounds to the end or beyond returns the exact length, so the slack cannot
    // produce a position outside the recording.
    if (rounded >= static_cast<double>(group.length))
        return group.length;
    return static_cast<std::uint64_t>(rounded);
}

// The reverse of parsePhrasePosition: 72000 at scale 48000 is shown as 1.5. The classic locale
// writes the same dot that the parser expects.
std::string formatPhrasePosition(std::uint64_t position, double scale)
{
    if (scale == 1.0)
        return std::to_string(position);
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    // Fifteen significant digits keep a fraction close enough to round back to its position, while
    // hiding the noise of binary fractions.
    stream.precision(15);
    stream << static_cast<double>(position) / scale;
    return stream.str();
}

} // namespace velmora
