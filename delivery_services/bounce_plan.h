#pragma once

// The checked plan of one audio export or bounce: the song snapshot to render,
// the stems with their names, the range in ticks, seconds and output samples,
// the format and the processing toggles. Made once by planBounce, shared by
// std::shared_ptr and never changed afterwards. Pure functions of their
// arguments; any thread. Refusals are std::runtime_error with the sentence.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/midi_pattern.h"

namespace velmora {

struct Song;
struct Track;
struct RoutingNode;

struct AudioClipRef {
    std::string trackId;
    std::string clipId;

    bool operator==(const AudioClipRef&) const = default;
};

// Source-local notes of one pattern, as the piano roll or Steps shows them.
struct MidiBounceNoteSelection {
    std::string trackId;
    std::string patternId;
    std::string clipId; // may be empty: the placement that gives the arrangement context
    std::vector<std::uint64_t> noteIndices;
    bool wholePattern = false;

    bool operator==(const MidiBounceNoteSelection&) const = default;
};

struct MidiBounceSelection {
    std::vector<MidiClipRef> midiRegions;
    std::vector<AudioClipRef> audioClips;
    std::optional<MidiBounceNoteSelection> notes;

    bool empty() const { return midiRegions.empty() && audioClips.empty() && !notes; }
    bool operator==(const MidiBounceSelection&) const = default;
};

// One track's share of the selected MIDI regions.
struct BounceRegionItems {
    std::set<std::uint64_t> noteIndices;
    std::set<std::uint64_t> controllerIndices;

    bool operator==(const BounceRegionItems&) const = default;
};

// Format codes: 0 WAV, 1 AIFF, 2 MP3, 3 FLAC, 4 Ogg Vorbis. Encoding codes:
// 0 16-bit PCM, 1 24-bit PCM, 2 32-bit float.
struct MidiBounceRequest {
    std::vector<MidiClipRef> midiRegions;
    std::vector<std::string> trackIds;
    std::optional<std::int64_t> startTick;
    std::optional<std::int64_t> endTick;
    std::optional<double> startSeconds;
    std::optional<double> endSeconds;
    bool separateStems = true;
    bool includeSourceEffects = true;
    bool includeSharedReturns = true;
    bool keepSidechainDetectors = true;
    std::int32_t format = 0;
    std::int32_t encoding = 1;
    std::int32_t bitrateKbps = 320;
    double sampleRate = 44100.0;
    double tailSeconds = 0.0;
    std::vector<std::string> busIds;
    bool honorMuteSolo = false;
    bool includeMasterProcessing = true;
    MidiBounceSelection selection;
};

struct MidiBouncePlan {
    // One output file or one new audio track: tracks or buses, never both.
    struct Stem {
        std::string name;
        std::vector<std::string> trackIds;
        std::vector<std::string> busIds;

        bool operator==(const Stem&) const = default;
    };

    std::vector<std::string> muteOriginalTrackIds;
    std::shared_ptr<const Song> song;
    std::vector<MidiClipRef> midiRegions;
    std::vector<Stem> stems;
    std::int64_t startTick = 0;
    std::int64_t endTick = 0;
    bool exactSeconds = false;
    bool includeSourceEffects = true;
    bool includeSharedReturns = true;
    bool keepSidechainDetectors = true;
    std::int32_t format = 0;
    std::uint32_t encoding = 1;
    std::int32_t bitrateKbps = 320;
    double sampleRate = 44100.0;
    double tailSeconds = 0.0;
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    std::int64_t startSample = 0;
    std::int64_t endSample = 0;
    std::int64_t tailFrames = 0;
    std::int64_t totalFrames = 0;
    bool honorMuteSolo = false;
    bool includeMasterProcessing = true;
    MidiBounceSelection selection;
    std::shared_ptr<const Song> sourceSong; // source-pattern plans only
    std::int64_t arrangementOriginTick = 0;
    std::optional<std::int64_t> projectInsertionTick;
};

std::shared_ptr<MidiBouncePlan> planBounce(const Song& song, const MidiBounceRequest& request);

// The selected note and controller indices of each track of the plan's regions.
std::map<std::string, BounceRegionItems> groupBounceRegions(const MidiBouncePlan& plan);

// Checks a whole plan again before it is used.
void validateExportEncoding(const MidiBouncePlan& plan);
// Only the format's rule for encoding, sample rate and bitrate.
void requireEncodingRule(const MidiBouncePlan& plan);
// "wav", "aiff", "mp3", "flac" or "ogg"; WAV for an unknown format.
const char* exportFileExtension(std::int32_t format);
void checkExactSourceEdges(const MidiBouncePlan& plan);

const Track& requireBounceTrack(const Song& song, const std::string& trackId);
std::int32_t bounceTrackIndex(const Song& song, const std::string& trackId);
const RoutingNode& requireBounceBus(const Song& song, const std::string& nodeId);

// The tick at the time, moved back one tick when that tick lies after it.
std::int64_t tickAtOrBeforeSeconds(const Song& song, double seconds);

// A stem name from a track or bus name: at most 220 bytes on a character
// boundary, then " bounce".
std::string bounceStemName(const std::string& name);

} // namespace velmora
