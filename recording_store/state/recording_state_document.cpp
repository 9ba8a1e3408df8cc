/*
 * Converts a RecordingState to and from its JSON text. Reading parses the text, takes the header
 * and then each list through one reader function per record, validates the result and sorts it
 * into canonical order. Writing validates first, sorts a copy, builds a JSON tree through the
 * matching write functions and hands it to the JSON writer. The readers and writers mirror each
 * other key by key, so a field added to a record needs a line in both, with its key spelled the
 * same.
 */
#include "recording_store/state/recording_state_document.h"

#include "recording_store/state/recording_fields.h"
#include "recording_store/state/recording_json.h"
#include "recording_store/state/recording_order.h"
#include "recording_store/state/recording_state_error.h"
#include "recording_store/state/recording_validation.h"

namespace velmora {
namespace {
// Used by both directions: the write function emits these four values and the read function passes
// them to the header checks, so a change here alters what is written and what is expected
// together. statePpq is the tick resolution behind recordingTimelineCeilingTicks: 120,000 quarter
// notes * 960 = 115,200,000.
constexpr std::string_view stateFormat = "VELMORA_RECORDING_STATE";
constexpr std::uint64_t stateVersion = 1;
constexpr std::uint64_t stateBaseSchema = 13;
constexpr std::uint64_t statePpq = 960;

// Reading: every record through its own field reader, fields in the model's order.

RecordingAudioSource readAudioSource(const RecordingJsonValue& value)
{
    // The record readers share this pattern: require an object, read each field into a
    // default-built record, and call finish() last, once every key has been asked for.
    RecordingJsonFieldReader reader(requireRecordingObject(value));
    RecordingAudioSource source;
    reader.readText("id", source.id);
    reader.readText("assetId", source.assetId);
    reader.readText("name", source.name);
    reader.readText("sha256", source.sha256);
    reader.readEnum("sampleFormat", source.sampleFormat);
    reader.readUInt32("sampleRate", source.sampleRate);
    reader.readUInt32("channels", source.channels);
    reader.readUInt64("frameCount", source.frameCount);
    reader.readUInt64("byteCount", source.byteCount);
    reader.finish();
    return source;
}

RecordingMidiSource readMidiSource(const RecordingJsonValue& value)
{
    RecordingJsonFieldReader reader(requireRecordingObject(value));
    RecordingMidiSource source;
    reader.readText("id", source.id);
    reader.readText("name", source.name);
    reader.readText("projectSha256", source.projectSha256);
    reader.finish();
    return source;
}

RecordingPass readPass(const RecordingJsonValue& value)
{
    RecordingJsonFieldReader reader(requireRecordingObject(value));
    RecordingPass pass;
    reader.readText("id", pass.id);
    reader.readText("name", pass.name);
    reader.readText("captureId", pass.captureId);
    reader.finish();
    return pass;
}

RecordingGroup readGroup(const RecordingJsonValue& value)
{
    RecordingJsonFieldReader reader(requireRecordingObject(value));
    RecordingGroup group;
    reader.readText("id", group.id);
    reader.readText("name", group.name);
    reader.readEnum("kind", group.kind);
    reader.readTextList("destinationTrackIds", group.destinationTrackIds);
    reader.readEnum("unit", group.unit);
    reader.readUInt32("sampleRate", group.sampleRate);
    reader.readUInt64("startTick", group.startTick);
    reader.readOptionalAbsoluteTime("absoluteStart", group.absoluteStart);
    reader.readUInt64("length", group.length);
    // Passes are whole objects nested in the group, so they go through readPass. laneIds and
    // compIds are only identity texts and are not looked up here, as the state's lanes and comps
    // are read after its groups.
    reader.readList("passes", group.passes, readPass);
    reader.readTextList("laneIds", group.laneIds);
    reader.readTextList("compIds", group.compIds);
    reader.readOptionalText("activeCompId", group.activeCompId);
    reader.finish();
    return group;
}

RecordingTake readTake(const RecordingJsonValue& value)
{
    const RecordingJsonObject& object = requireRecordingObject(value);
    // Looks at the kind before choosing a record type. This reader is a temporary, gone after the
    // line, so kind has to refer to the value held by object, which is still there for the
    // comparisons below.
    const RecordingJsonValue& kind = RecordingJsonFieldReader(object).requireField("kind");
    // Checked before asString(), so a number or null here is reported as a wrong type and not as
    // an unknown kind.
    if (kind.kind() != RecordingJsonKind::string)
        throw RecordingStateError("Wrong recording JSON field type.");

    RecordingJsonFieldReader reader(object);
    if (kind.asString() == "audio") {
        RecordingAudioTake take;
        // Read again so that this reader, whose finish() runs below, has gone through kind as well
        // as the other fields.
        readRecordingHeaderText(reader, "kind", "audio");
        reader.readText("id", take.id);
        reader.readText("audioSourceId", take.audioSourceId);
        reader.readUInt64("sourceStartFrame", take.sourceStartFrame);
        reader.readUInt64("frameCount", take.frameCount);
        reader.finish();
        return take;
    }
    if (kind.asString() == "midi") {
        RecordingMidiTake take;
        readRecordingHeaderText(reader, "kind", "midi");
        reader.readText("id", take.id);
        reader.readText("midiSourceId", take.midiSourceId);
        reader.readText("sourceTrackId", take.sourceTrackId);
        reader.readUInt64("sourceStartTick", take.sourceStartTick);
        reader.readUInt64("lengthTick", take.lengthTick);
        reader.finish();
        return take;
    }
    // Reached by any other string; the comparison is exact, so "Audio" or "MIDI" also ends here.
    throw RecordingStateError("Unknown recording take kind.");
}

RecordingLane readLane(const RecordingJsonValue& value)
{
    RecordingJsonFieldReader reader(requireRecordingObject(value));
    RecordingLane lane;
    reader.readText("id", lane.id);
    reader.readText("groupId", lane.groupId);
    reader.readText("passId", lane.passId);
    reader.readText("destinationTrackId", lane.destinationTrackId);
    reader.readText("takeId", lane.takeId);
    reader.readText("name", lane.name);
    reader.readBoolean("collapsed", lane.collapsed);
    reader.finish();
    return lane;
}

RecordingCompSegment readSegment(const RecordingJsonValue& value)
{
    RecordingJsonFieldReader reader(requireRecordingObject(value));
    RecordingCompSegment segment;
    reader.readText("id", segment.id);
    reader.readUInt64("start", segment.start);
    reader.readUInt64("end", segment.end);
    // Stays optional because a silent segment names no pass; its start, end and sourceStart are
    // read all the same.
    reader.readOptionalText("passId", segment.passId);
    reader.readUInt64("sourceStart", segment.sourceStart);
    reader.finish();
    return segment;
}

RecordingCompTransition readTransition(const RecordingJsonValue& value)
{
    RecordingJsonFieldReader reader(requireRecordingObject(value));
    RecordingCompTransition transition;
    reader.readText("id", transition.id);
    // The two segments are named by identity, not by position, so the later sort of the comp's
    // segments does not upset the transition.
    reader.readText("leftSegmentId", transition.leftSegmentId);
    reader.readText("rightSegmentId", transition.rightSegmentId);
    reader.readUInt64("boundary", transition.boundary);
    reader.readUInt64("lengthFrames", transition.lengthFrames);
    reader.readEnum("curve", transition.curve);
    reader.finish();
    return transition;
}

RecordingMaterializedTarget readMaterialized(const RecordingJsonValue& value)
{
    RecordingJsonFieldReader reader(requireRecordingObject(value));
    RecordingMaterializedTarget target;
    reader.readText("trackId", target.trackId);
    reader.readEnum("kind", target.kind);
    reader.readText("id", target.id);
    reader.finish();
    return target;
}

RecordingComp readComp(const RecordingJsonValue& value)
{
    RecordingJsonFieldReader reader(requireRecordingObject(value));
    RecordingComp comp;
    reader.readText("id", comp.id);
    reader.readText("groupId", comp.groupId);
    reader.readText("name", comp.name);
    reader.readList("segments", comp.segments, readSegment);
    reader.readList("transitions", comp.transitions, readTransition);
    reader.readList("materialized", comp.materialized, readMaterialized);
    reader.finish();
    return comp;
}

// Writing: each record as one object; the writer sorts the keys.

using Member = std::pair<std::string_view, RecordingJsonValue>;

// Moves the members into the object (an initializer list would copy every subtree).
template <std::size_t Count>
RecordingJsonValue object(Member (&&members)[Count])
{
    // Count is deduced from the braced list at the call, which builds a temporary array this
    // function may empty. The keys are views of string literals in the callers and become owned
    // strings here.
    RecordingJsonObject out;
    // The loop takes a non-const reference because std::move on a const member would fall back to
    // a copy.
    for (Member& member : members)
        out.emplace(std::string(member.first), std::move(member.second));
    return RecordingJsonValue(std::move(out));
}

RecordingJsonValue text(const std::string& value)
{
    return RecordingJsonValue(value);
}

// Taking std::uint64_t widens the 32-bit fields such as sampleRate and channels, so every integer
// reaches RecordingJsonValue as one type.
RecordingJsonValue integer(std::uint64_t value)
{
    return RecordingJsonValue(value);
}

RecordingJsonValue optionalText(const std::optional<std::string>& value)
{
    // An empty optional becomes a default-built value, so the key still appears in the object and
    // is not left out.
    return value ? RecordingJsonValue(*value) : RecordingJsonValue();
}

template <class Enum>
RecordingJsonValue enumeration(Enum value)
{
    return RecordingJsonValue(std::string(recordingEnumText(value)));
}

RecordingJsonValue textList(const std::vector<std::string>& values)
{
    RecordingJsonArray array;
    array.reserve(values.size());
    for (const std::string& value : values)
        array.emplace_back(value);
    return RecordingJsonValue(std::move(array));
}

// Calls writeRecord on the records in vector order, so the array shows whatever order the vector
// has; sorting has to happen before. An empty vector gives an empty array under its key.
template <class Record, class Writer>
RecordingJsonValue list(const std::vector<Record>& records, Writer writeRecord)
{
    RecordingJsonArray array;
    array.reserve(records.size());
    for (const Record& record : records)
        array.push_back(writeRecord(record));
    return RecordingJsonValue(std::move(array));
}

RecordingJsonValue writeAudioSource(const RecordingAudioSource& source)
{
    return object({
        {"id", text(source.id)},
        {"assetId", text(source.assetId)},
        {"name", text(source.name)},
        {"sha256", text(source.sha256)},
        {"sampleFormat", enumeration(source.sampleFormat)},
        {"sampleRate", integer(source.sampleRate)},
        {"channels", integer(source.channels)},
        {"frameCount", integer(source.frameCount)},
        {"byteCount", integer(source.byteCount)},
    });
}

RecordingJsonValue writeMidiSource(const RecordingMidiSource& source)
{
    return object({
        {"id", text(source.id)},
        {"name", text(source.name)},
        {"projectSha256", text(source.projectSha256)},
    });
}

RecordingJsonValue writePass(const RecordingPass& pass)
{
    return object({
        {"id", text(pass.id)},
        {"name", text(pass.name)},
        {"captureId", text(pass.captureId)},
    });
}

RecordingJsonValue writeGroup(const RecordingGroup& group)
{
    // Built ahead of the object because it has two forms: a default-built value when the group has
    // no absolute start, or a nested fraction, such as 3 and 2 for 1.5 seconds.
    RecordingJsonValue absoluteStart;
    if (group.absoluteStart) {
        absoluteStart = object({
            {"numerator", integer(group.absoluteStart->numerator)},
            {"denominator", integer(group.absoluteStart->denominator)},
        });
    }
    // destinationTrackIds, passes, laneIds and compIds go out in the order the group holds them,
    // since the canonical sort does not touch them; two groups that differ only in that order give
    // different documents.
    return object({
        {"id", text(group.id)},
        {"name", text(group.name)},
        {"kind", enumeration(group.kind)},
        {"destinationTrackIds", textList(group.destinationTrackIds)},
        {"unit", enumeration(group.unit)},
        {"sampleRate", integer(group.sampleRate)},
        {"startTick", integer(group.startTick)},
        {"absoluteStart", std::move(absoluteStart)},
        {"length", integer(group.length)},
        {"passes", list(group.passes, writePass)},
        {"laneIds", textList(group.laneIds)},
        {"compIds", textList(group.compIds)},
        {"activeCompId", optionalText(group.activeCompId)},
    });
}

RecordingJsonValue writeTake(const RecordingTake& take)
{
    // get_if gives null when take holds the other kind, and the code falls through to MIDI. A
    // third alternative in the variant would make std::get below throw std::bad_variant_access, so
    // it would need a branch of its own here and in readTake.
    if (const auto* audio = std::get_if<RecordingAudioTake>(&take)) {
        return object({
            {"kind", RecordingJsonValue("audio")},
            {"id", text(audio->id)},
            {"audioSourceId", text(audio->audioSourceId)},
            {"sourceStartFrame", integer(audio->sourceStartFrame)},
            {"frameCount", integer(audio->frameCount)},
        });
    }
    const auto& midi = std::get<RecordingMidiTake>(take);
    return object({
        {"kind", RecordingJsonValue("midi")},
        {"id", text(midi.id)},
        {"midiSourceId", text(midi.midiSourceId)},
        {"sourceTrackId", text(midi.sourceTrackId)},
        {"sourceStartTick", integer(midi.sourceStartTick)},
        {"lengthTick", integer(midi.lengthTick)},
    });
}

RecordingJsonValue writeLane(const RecordingLane& lane)
{
    return object({
        {"id", text(lane.id)},
        {"groupId", text(lane.groupId)},
        {"passId", text(lane.passId)},
        {"destinationTrackId", text(lane.destinationTrackId)},
        {"takeId", text(lane.takeId)},
        {"name", text(lane.name)},
        {"collapsed", RecordingJsonValue(lane.collapsed)},
    });
}

RecordingJsonValue writeSegment(const RecordingCompSegment& segment)
{
    return object({
        {"id", text(segment.id)},
        {"start", integer(segment.start)},
        {"end", integer(segment.end)},
        {"passId", optionalText(segment.passId)},
        {"sourceStart", integer(segment.sourceStart)},
    });
}

RecordingJsonValue writeTransition(const RecordingCompTransition& transition)
{
    return object({
        {"id", text(transition.id)},
        {"leftSegmentId", text(transition.leftSegmentId)},
        {"rightSegmentId", text(transition.rightSegmentId)},
        {"boundary", integer(transition.boundary)},
        {"lengthFrames", integer(transition.lengthFrames)},
        {"curve", enumeration(transition.curve)},
    });
}

RecordingJsonValue writeMaterialized(const RecordingMaterializedTarget& target)
{
    return object({
        {"trackId", text(target.trackId)},
        {"kind", enumeration(target.kind)},
        {"id", text(target.id)},
    });
}

RecordingJsonValue writeComp(const RecordingComp& comp)
{
    return object({
        {"id", text(comp.id)},
        {"groupId", text(comp.groupId)},
        {"name", text(comp.name)},
        {"segments", list(comp.segments, writeSegment)},
        {"transitions", list(comp.transitions, writeTransition)},
        {"materialized", list(comp.materialized, writeMaterialized)},
    });
}
} // namespace

RecordingState readRecordingStateDocument(std::string_view text)
{
    // The byte limit goes to the parser, ahead of any walk through the tree. document stays a
    // named local because the reader works through the object inside it.
    const RecordingJsonValue document = parseRecordingJsonDocument(text, recordingStateDocumentByteLimit);
    RecordingJsonFieldReader reader(requireRecordingObject(document));
    // The header members in ascending order of their keys.
    readRecordingHeaderInteger(reader, "baseSchema", stateBaseSchema);
    readRecordingHeaderText(reader, "format", stateFormat);
    readRecordingHeaderInteger(reader, "ppq", statePpq);
    readRecordingHeaderInteger(reader, "version", stateVersion);

    RecordingState state;
    reader.readText("documentId", state.documentId);
    reader.readText("generationId", state.generationId);
    reader.readText("baseSha256", state.baseSha256);
    reader.readUInt64("serial", state.serial);
    reader.readList("audioSources", state.audioSources, readAudioSource);
    reader.readList("midiSources", state.midiSources, readMidiSource);
    reader.readList("groups", state.groups, readGroup);
    reader.readList("takes", state.takes, readTake);
    reader.readList("lanes", state.lanes, readLane);
    reader.readList("comps", state.comps, readComp);
    // Comes after the header and every list key has been read; a key added to the document must be
    // read above this line.
    reader.finish();

    // The checks see the lists in the order the document gave them, and the sort follows. The
    // state returned is therefore canonical even when the document's lists were in another order.
    validateRecordingState(state);
    canonicalizeRecordingState(state);
    return state;
}

std::string writeRecordingStateDocument(const RecordingState& state)
{
    validateRecordingState(state);
    // state is const and belongs to the caller, so the sort works on a full copy. A caller whose
    // takes stood as "b", "a" gets "a", "b" in the text but keeps its own order, and since ==
    // compares vectors in order, reading the text back can give a state unequal to the caller's.
    RecordingState canonical = state;
    canonicalizeRecordingState(canonical);

    // The order of members in this list has no effect on the text, since the keys get sorted; it
    // can start with format while the reading side starts with baseSchema.
    const RecordingJsonValue document = object({
        {"format", RecordingJsonValue(std::string(stateFormat))},
        {"version", integer(stateVersion)},
        {"baseSchema", integer(stateBaseSchema)},
        {"ppq", integer(statePpq)},
        {"documentId", text(canonical.documentId)},
        {"generationId", text(canonical.generationId)},
        {"baseSha256", text(canonical.baseSha256)},
        {"serial", integer(canonical.serial)},
        {"audioSources", list(canonical.audioSources, writeAudioSource)},
        {"midiSources", list(canonical.midiSources, writeMidiSource)},
        {"groups", list(canonical.groups, writeGroup)},
        {"takes", list(canonical.takes, writeTake)},
        {"lanes", list(canonical.lanes, writeLane)},
        {"comps", list(canonical.comps, writeComp)},
    });
    // The same limit as for reading, so both directions are held to one document size.
    return writeRecordingJsonDocument(document, recordingStateDocumentByteLimit);
}
} // namespace velmora
