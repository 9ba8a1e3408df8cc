/*
 * Builds and queries lookup maps from identity text to record. Keys are views of the id text
 * inside the records and values are the records' addresses, so a build copies no record and a
 * lookup returns a reference into the original list.
 */
#include "recording_store/state/recording_state.h"

#include "recording_store/state/recording_state_error.h"

namespace velmora {
namespace {
template <class Record>
std::string_view entityId(const Record& record)
{
    return record.id;
}

// A take is a variant without an id member, so the general form would not compile for it.
template <>
std::string_view entityId(const RecordingTake& take)
{
    return recordingTakeId(take);
}
} // namespace

const std::string& recordingTakeId(const RecordingTake& take)
{
    // The return type is spelled out because the lambda would otherwise deduce std::string by
    // value, and the returned reference would dangle.
    return std::visit([](const auto& kind) -> const std::string& { return kind.id; }, take);
}

template <class Record>
RecordingIdentityIndex<Record> makeRecordingIdentityIndex(const std::vector<Record>& records)
{
    RecordingIdentityIndex<Record> index;
    for (const Record& record : records) {
        if (!index.emplace(entityId(record), &record).second)
            throw RecordingStateError("Duplicate recording entity identity.");
    }
    return index;
}

template <class Record>
const Record& findRecordingEntity(const RecordingIdentityIndex<Record>& index, std::string_view id)
{
    const auto found = index.find(id);
    if (found == index.end())
        throw RecordingStateError("Recording reference is missing.");
    return *found->second;
}

#define VELMORA_RECORDING_INDEX_FOR(Record)                                                                            \
    template RecordingIdentityIndex<Record> makeRecordingIdentityIndex<Record>(const std::vector<Record>&);            \
    template const Record& findRecordingEntity<Record>(const RecordingIdentityIndex<Record>&, std::string_view);

// The template bodies live in this .cpp, so a list type used elsewhere needs a line here or it
// fails to link.
VELMORA_RECORDING_INDEX_FOR(RecordingAudioSource)
VELMORA_RECORDING_INDEX_FOR(RecordingMidiSource)
VELMORA_RECORDING_INDEX_FOR(RecordingGroup)
VELMORA_RECORDING_INDEX_FOR(RecordingTake)
VELMORA_RECORDING_INDEX_FOR(RecordingLane)
VELMORA_RECORDING_INDEX_FOR(RecordingComp)
VELMORA_RECORDING_INDEX_FOR(RecordingCompSegment)

#undef VELMORA_RECORDING_INDEX_FOR
} // namespace velmora
