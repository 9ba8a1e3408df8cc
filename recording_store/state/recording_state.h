#pragma once

// The take and comp document of one project: plain values, copied whole for
// every edit and compared field by field. References between records are
// identity texts (lowercase UUIDs), resolved through identity indexes.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora {
// Enumerations are held as 32-bit values; the documents carry only their texts.
enum class RecordingGroupKind : std::uint32_t {
    audio = 0,
    midi = 1,
};

enum class RecordingUnit : std::uint32_t {
    frames = 0,
    ticks = 1,
};

enum class RecordingSampleFormat : std::uint32_t {
    s16le = 0,
    f32le = 1,
};

enum class RecordingTransitionCurve : std::uint32_t {
    linear = 0,
    equalPower = 1,
    slow = 2,
    fast = 3,
};

enum class RecordingMaterializedKind : std::uint32_t {
    audioClip = 0,
    midiClip = 1,
    pattern = 2,
    automationLane = 3,
};

inline constexpr std::uint64_t recordingTimelineCeilingTicks = 115'200'000; // 120,000 quarter notes at 960 ticks
inline constexpr std::uint64_t recordingMaxSeconds = 7'200; // two hours

// One retained PCM recording.
struct RecordingAudioSource {
    std::string id;
    std::string assetId;
    std::string name;
    std::string sha256;
    RecordingSampleFormat sampleFormat = RecordingSampleFormat::s16le;
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    std::uint64_t frameCount = 0;
    std::uint64_t byteCount = 0;

    friend bool operator==(const RecordingAudioSource&, const RecordingAudioSource&) = default;
};

// One retained MIDI source capsule.
struct RecordingMidiSource {
    std::string id;
    std::string name;
    std::string projectSha256;

    friend bool operator==(const RecordingMidiSource&, const RecordingMidiSource&) = default;
};

// Seconds as a reduced fraction: numerator / denominator.
struct RecordingAbsoluteTime {
    std::uint64_t numerator = 0;
    std::uint64_t denominator = 1;

    friend bool operator==(const RecordingAbsoluteTime&, const RecordingAbsoluteTime&) = default;
};

// One pass of the recorder over a group's range.
struct RecordingPass {
    std::string id;
    std::string name;
    std::string captureId;

    friend bool operator==(const RecordingPass&, const RecordingPass&) = default;
};

// The recording of one range onto one set of destination tracks.
struct RecordingGroup {
    std::string id;
    std::string name;
    RecordingGroupKind kind = RecordingGroupKind::audio;
    std::vector<std::string> destinationTrackIds;
    RecordingUnit unit = RecordingUnit::frames;
    std::uint32_t sampleRate = 0;
    std::uint64_t startTick = 0;
    std::optional<RecordingAbsoluteTime> absoluteStart;
    std::uint64_t length = 0;
    std::vector<RecordingPass> passes;
    std::vector<std::string> laneIds;
    std::vector<std::string> compIds;
    std::optional<std::string> activeCompId;

    friend bool operator==(const RecordingGroup&, const RecordingGroup&) = default;
};

// A window of frames in retained PCM.
struct RecordingAudioTake {
    std::string id;
    std::string audioSourceId;
    std::uint64_t sourceStartFrame = 0;
    std::uint64_t frameCount = 0;

    friend bool operator==(const RecordingAudioTake&, const RecordingAudioTake&) = default;
};

// A window of ticks on one track of a captured song.
struct RecordingMidiTake {
    std::string id;
    std::string midiSourceId;
    std::string sourceTrackId;
    std::uint64_t sourceStartTick = 0;
    std::uint64_t lengthTick = 0;

    friend bool operator==(const RecordingMidiTake&, const RecordingMidiTake&) = default;
};

// The audio kind first, the MIDI kind second.
using RecordingTake = std::variant<RecordingAudioTake, RecordingMidiTake>;

// The cell of one pass on one destination of a group.
struct RecordingLane {
    std::string id;
    std::string groupId;
    std::string passId;
    std::string destinationTrackId;
    std::string takeId;
    std::string name;
    bool collapsed = false;

    friend bool operator==(const RecordingLane&, const RecordingLane&) = default;
};

struct RecordingCompSegment {
    std::string id;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::optional<std::string> passId; // empty for silence
    std::uint64_t sourceStart = 0;

    friend bool operator==(const RecordingCompSegment&, const RecordingCompSegment&) = default;
};

struct RecordingCompTransition {
    std::string id;
    std::string leftSegmentId;
    std::string rightSegmentId;
    std::uint64_t boundary = 0;
    std::uint64_t lengthFrames = 0;
    RecordingTransitionCurve curve = RecordingTransitionCurve::linear;

    friend bool operator==(const RecordingCompTransition&, const RecordingCompTransition&) = default;
};

// A song object that applying the comp placed.
struct RecordingMaterializedTarget {
    std::string trackId;
    RecordingMaterializedKind kind = RecordingMaterializedKind::audioClip;
    std::string id;

    friend bool operator==(const RecordingMaterializedTarget&, const RecordingMaterializedTarget&) = default;
};

// One edit decision over a group's range.
struct RecordingComp {
    std::string id;
    std::string groupId;
    std::string name;
    std::vector<RecordingCompSegment> segments;
    std::vector<RecordingCompTransition> transitions;
    std::vector<RecordingMaterializedTarget> materialized;

    friend bool operator==(const RecordingComp&, const RecordingComp&) = default;
};

struct RecordingState {
    std::string documentId;
    std::string generationId;
    std::string baseSha256;
    std::uint64_t serial = 1;
    std::vector<RecordingAudioSource> audioSources;
    std::vector<RecordingMidiSource> midiSources;
    std::vector<RecordingGroup> groups;
    std::vector<RecordingTake> takes;
    std::vector<RecordingLane> lanes;
    std::vector<RecordingComp> comps;

    friend bool operator==(const RecordingState&, const RecordingState&) = default;
};

// The identity of a take of either kind.
const std::string& recordingTakeId(const RecordingTake& take);

// Identity text to record, ascending byte order; points into the list it was
// built from and must not outlive it or see it change.
template <class Record>
using RecordingIdentityIndex = std::map<std::string_view, const Record*, std::less<>>;

// Throws RecordingStateError "Duplicate recording entity identity." for a repeated identity.
// Defined for the six top-level lists and for the segments of a comp.
template <class Record>
RecordingIdentityIndex<Record> makeRecordingIdentityIndex(const std::vector<Record>& records);

// Throws RecordingStateError "Recording reference is missing." when the index lacks the identity.
template <class Record>
const Record& findRecordingEntity(const RecordingIdentityIndex<Record>& index, std::string_view id);
} // namespace velmora
