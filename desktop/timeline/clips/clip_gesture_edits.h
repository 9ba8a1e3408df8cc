#pragma once

// The song edits that the timeline's clip gestures commit, each a function of the
// song being edited (the pipeline's copy), and the helpers they share with the clip
// commands. A refusal throws with the user's sentence and leaves the song as it was.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "desktop/shell/interfaces/tool_state.h"
#include "model/audio/audio_clip.h"
#include "model/midi_pattern.h"

namespace velmora {
struct Song;
struct Track;
} // namespace velmora

namespace velmora::desktop {

// The values a gesture hands its edit, captured when the edit is built.
struct ClipGesture {
    int pressedTrack = -1;
    std::string clipId;
    std::int64_t clipStart = 0;
    std::int64_t clipLength = 0;
    bool audio = false;
    bool side = false; // fade in, or the start edge
    bool copy = false;
    TimelineTool mode = TimelineTool::select;
    float pressX = 0.0f;
    float releaseX = 0.0f;
    double dragX = 0.0; // accumulated, Alt-scaled
    std::optional<AudioClip> audioAtPress;
    int targetTrack = -1;
    std::int64_t newStart = 0; // snapped
    double pixelsPerTick = 1.0 / 24.0;
    std::int64_t snapTicks = 240;
    std::uint64_t clipboardContext = 0; // the document session, for the clip clipboard
};

// What a gesture edit leaves for the canvas.
struct ClipGestureResult {
    std::string primaryClipId;
    int selectedTrack = -1;
    // An end-edge trim of a MIDI clip: the clip before it and the pattern's new length (0: unchanged).
    std::optional<std::pair<MidiClip, std::int64_t>> widening;
};

// Move, copy, trim and fade of one clip (gesture modes 1, 2, 3 and 6).
void clipGestureEdit(Song& song, const ClipGesture& gesture, ClipGestureResult& result);

// The audio tools (modes 7 slip, 8 gain, 9 repeat, 10 stretch), run on the job thread.
struct AudioToolGesture {
    std::string clipId;
    int track = -1;
    TimelineTool mode = TimelineTool::slipSource;
    std::int64_t tickOffset = 0;
    float gainDrag = 0.0f; // pixels, upward positive
    bool startEdge = false;
    std::int64_t edgeTick = 0;
};
void audioClipGestureEdit(Song& song, const AudioToolGesture& gesture);

// Split (tool 4) or erase (tool 5) of the clip at the pointer's x.
void eraseOrSplitClipEdit(Song& song, TimelineTool tool, int pointerX, int trackIndex, const std::string& clipId,
                          bool audio, double pixelsPerTick, std::int64_t snapTicks);

// Places the pattern at the pointer's x on the track; the new clip's identity, empty when the pattern is gone.
std::string paintPatternEdit(Song& song, int trackIndex, const std::string& patternId, int pointerX,
                             double pixelsPerTick, std::int64_t snapTicks);

// The empty stretch of a MIDI lane around a tick, [start, end); none inside a clip.
std::optional<std::pair<std::int64_t, std::int64_t>> emptyLaneRangeAt(const Song& song, const Track& track,
                                                                      std::int64_t tick);
// The ticks of `bars` bars (at least 1) from the bar holding the tick.
std::int64_t barSpanTicks(const Song& song, std::int64_t tick, int bars);
// 200 pixels up raise the gain tenfold; within 0 to 2.
float clipGainAfterDrag(float gain, double dragPixels);
// The dragged side's fade length in seconds, within the clip's duration.
double fadeLengthAfterDrag(const Song& song, const AudioClip& clip, bool fadeIn, double tickAtPress, double tickNow);
void growSongForMovedAudioClip(Song& song, int trackIndex, const std::string& clipId, std::int64_t newStart);
// Grows the clip's pattern to the clip's end; the new length, or 0 when it kept its length.
std::int64_t widenPatternToClip(Song& song, const MidiClipRef& ref, const MidiClip& before);
// Moves or copies an audio clip to another track through the clip clipboard (identity
// seed "move-" and the clip's identity); the identity it has there.
std::string moveAudioClipToTrack(Song& song, int sourceTrack, const std::string& clipId, int targetTrack,
                                 std::int64_t tick, bool copy, std::uint64_t clipboardContext);

// The target track of a dragged clip: the candidate when it takes the clip's kind, else the fallback.
int pickMidiClipTrack(const Song& song, int fallback, int candidate);
int pickAudioClipTrack(const Song& song, int fallback, int candidate);
// Whether a drag of (dx, dy) pixels has started.
bool dragPassedThreshold(bool audio, TimelineTool mode, double dx, double dy);

} // namespace velmora::desktop
