#pragma once

// What the timeline's take lanes and the piano roll's pass in progress need of the
// workspace: the retained takes of the document, a copy of the live take while one
// records, and the take actions (audition, use, the exact editor), which belong to
// the take lanes editor. Each default is what a workspace without them does: nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "document/recording_session_state.h"
#include "model/note.h"

namespace velmora::desktop {

// One track's pass of the take being recorded, with the notes captured so far.
struct LiveTakeRow {
    std::string trackId;
    std::uint32_t pass = 0;
    std::int64_t startTick = 0, endTick = 0;
    std::vector<Note> notes;
    std::vector<int> heldPitches; // keys held down now

    bool operator==(const LiveTakeRow&) const = default;
};

// An audio pass in progress: its song range and its window of the recorded frames.
struct LiveTakePass {
    std::uint32_t pass = 0;
    std::int64_t startTick = 0, endTick = 0;
    std::int64_t firstFrame = 0, frameCount = 0;

    bool operator==(const LiveTakePass&) const = default;
};

// One column of a recorded track's live waveform: the extremes of both channels.
struct LivePeakBlock {
    std::int64_t firstFrame = 0, frameCount = 0;
    float minimum[2]{}, maximum[2]{};

    bool operator==(const LivePeakBlock&) const = default;
};

struct LiveRecordedTrack {
    std::string trackId;
    std::vector<LivePeakBlock> peaks;

    bool operator==(const LiveRecordedTrack&) const = default;
};

struct LiveTakeView {
    std::uint64_t revision = 0; // moves on with every new take or pass
    bool active = false;
    std::uint32_t currentPass = 0;
    std::vector<LiveTakeRow> rows;
    std::vector<LiveTakePass> passes;
    std::vector<LiveRecordedTrack> recordedTracks;
    double sampleRate = 0.0;

    bool operator==(const LiveTakeView&) const = default;
};

// The pass the piano roll shows instead of the pattern while it is recorded.
struct RecordingRowView {
    std::int64_t startTick = 0, endTick = 0;
    std::vector<Note> notes; // song ticks
    std::vector<int> heldPitches;
};

class TakeHost {
public:
    virtual ~TakeHost() = default;

    // The retained takes of the open document; throws the reason when they need recovery.
    virtual RecordingSessionStatePointer retainedRecordingState() const { return nullptr; }
    virtual LiveTakeView liveTakeView() { return {}; }
    // An armed-track take runs or the live engine records.
    virtual bool takeRecordingRunning() const { return false; }

    // Take preview and the take actions of the take lanes editor.
    virtual bool isPreviewingTake(const std::string& /*groupId*/, const std::string& /*passId*/) const { return false; }
    virtual bool isTakePreviewActive() const { return false; }
    virtual bool isTakePreviewPreparing() const { return false; }
    // A take preview or a take application is being prepared on the job thread.
    virtual bool isTakeOperationPending() const { return isTakePreviewPreparing(); }
    virtual void toggleTakePreview(const std::string& /*groupId*/, const std::string& /*passId*/) {}
    virtual void stopTakePreview() {}
    // Applies the whole take, or [start, end) of it (frames for audio, ticks for MIDI), as one undo step.
    virtual void useRecordingTake(const std::string& /*groupId*/, const std::string& /*passId*/, std::int64_t /*start*/,
                                  std::int64_t /*end*/, bool /*wholeTake*/)
    {}
    virtual void showRecordingTakeEditor(const std::string& /*groupId*/) {}

    // The timeline's take keys, for the track list's take rows.
    virtual bool takeKeyPressed(const juce::KeyPress& /*key*/) { return false; }
    // The pass of the selected track the timeline shows as being recorded, if any.
    virtual std::optional<RecordingRowView> shownRecordingRow() const { return std::nullopt; }
    // Lays the editors out again after the timeline's rows changed in number.
    virtual void relayoutEditors() {}
};

} // namespace velmora::desktop
