/*
 * Sorts each top-level list by identity, then walks the comps and sorts the segments, transitions
 * and materialized targets inside each. Texts compare by byte, with no locale, so the result does
 * not depend on the machine's settings. std::sort is not stable, so records with equal keys have
 * no fixed order between them; the one canonical order rests on distinct keys.
 */
#include "recording_store/state/recording_order.h"

#include <algorithm>
#include <string_view>
#include <tuple>

namespace velmora {
namespace {
// Needs an id member, so takes, which are a variant, are sorted separately through
// recordingTakeId.
template <class Record>
void sortById(std::vector<Record>& records)
{
    std::sort(records.begin(), records.end(), [](const Record& left, const Record& right) {
        return std::string_view(left.id) < std::string_view(right.id);
    });
}

// Kinds compare by their document texts ("audio_clip", "automation_lane",
// "midi_clip", "pattern"); a value outside the table sorts after them by number.
std::uint32_t materializedKindRank(RecordingMaterializedKind kind)
{
    switch (kind) {
    case RecordingMaterializedKind::audioClip:
        return 0;
    case RecordingMaterializedKind::automationLane:
        return 1;
    case RecordingMaterializedKind::midiClip:
        return 2;
    case RecordingMaterializedKind::pattern:
        return 3;
    }
    return 4;
}
} // namespace

void canonicalizeRecordingState(RecordingState& state)
{
    sortById(state.audioSources);
    sortById(state.midiSources);
    sortById(state.groups);
    std::sort(state.takes.begin(), state.takes.end(), [](const RecordingTake& left, const RecordingTake& right) {
        return std::string_view(recordingTakeId(left)) < std::string_view(recordingTakeId(right));
    });
    sortById(state.lanes);
    sortById(state.comps);

    for (RecordingComp& comp : state.comps) {
        std::sort(comp.segments.begin(), comp.segments.end(),
                  [](const RecordingCompSegment& left, const RecordingCompSegment& right) {
                      // Timeline position first; the id only settles segments with the same start,
                      // so (0, "b") comes before (480, "a").
                      return std::tie(left.start, left.id) < std::tie(right.start, right.id);
                  });
        std::sort(comp.transitions.begin(), comp.transitions.end(),
                  [](const RecordingCompTransition& left, const RecordingCompTransition& right) {
                      return std::tie(left.boundary, left.id) < std::tie(right.boundary, right.id);
                  });
        std::sort(comp.materialized.begin(), comp.materialized.end(),
                  [](const RecordingMaterializedTarget& left, const RecordingMaterializedTarget& right) {
                      // The views avoid copying texts for each comparison. Rank, not the
                      // enumerator's number, decides known kinds: automationLane (3) has rank 1
                      // and precedes midiClip (1) with rank 2. The raw number after it separates
                      // kinds outside the table, which all share rank 4.
                      const auto leftKey =
                          std::make_tuple(std::string_view(left.trackId), materializedKindRank(left.kind),
                                          static_cast<std::uint32_t>(left.kind), std::string_view(left.id));
                      const auto rightKey =
                          std::make_tuple(std::string_view(right.trackId), materializedKindRank(right.kind),
                                          static_cast<std::uint32_t>(right.kind), std::string_view(right.id));
                      return leftKey < rightKey;
                  });
    }
}
} // namespace velmora
