#pragma once

// The piano roll's arithmetic, free of components so that it can be checked alone:
// note rectangles and hit zones, row heights, the erase test, the block-clamped note
// transform, the ruler's marks and labels, the playhead inside a pattern, the velocity
// lane's stem search and the note tool keys.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/rules/tool_tables.h"
#include "model/song.h"

namespace velmora::desktop {

// x = start × scale, y = (127 − pitch) × row; at least 5 pixels wide, a 1-pixel gap below.
juce::Rectangle<float> noteBounds(const Note& note, float pixelsPerTick, int rowHeight);

// The right-edge grab zone of a note rectangle: a third of its width, 2 to 7 pixels.
bool isOnResizeEdge(float x, float left, float right);

// The Draw tool's grid cell under x: the start of the cell to the left, never below 0.
// Worked in double precision, so a pixel that lies on a grid line at a round scale
// (x = 12 at 0.05 px/tick, grid 240) is still the cell before it, as its tick is.
std::int64_t drawCellStart(float x, float pixelsPerTick, std::int64_t grid);

// Rows never shrink below 8-12 pixels in a short panel, except while recording.
int pianoRowHeight(int heightSetting, int visibleHeight, bool recording);

// Removes the unlocked notes whose rectangle holds `point` or meets the segment
// from-to; returns how many went. The others keep their order.
std::size_t eraseNotesAt(std::vector<Note>& notes, juce::Point<float> point, juce::Line<float> segment,
                         float pixelsPerTick, int rowHeight);

// Moves, transposes, resizes and re-velocities the notes that take part (selected and
// unlocked) as one block: the amounts are clamped so that none leaves 0 … limit or
// 0-127 and no length drops below 1; velocities clamp note by note.
std::vector<Note> transformNotes(const std::vector<Note>& notes, const std::function<bool(const Note&, int)>& takesPart,
                                 std::int64_t limit, std::int64_t move, std::int32_t transpose,
                                 std::int64_t lengthChange, std::int32_t velocityChange);

struct RulerMark {
    std::int64_t tick = 0;
    double x = 0.0; // from the left of the visible range, with a 4-pixel inset
    std::string label;
    bool bar = false;
};

// "2.2.1+60": bar, beat, sixteenth and ticks of a 4/4 grid, as fine as the step needs.
std::string gridLabelText(std::int64_t tick, std::int64_t step);

// The ruler's marks over `visible` ticks from `first`, labels at least 12 pixels apart
// and inside `width`; from the meter when points are given, else a fixed 4/4 grid.
std::vector<RulerMark> pianoRulerMarks(std::int64_t first, std::int64_t visible, double width, const juce::Font& font,
                                       const std::vector<MeterPoint>* meters);

// The playhead inside a pattern, or -1. `seconds` is the engine position; during
// pattern playback the pattern loops at `patternTempo`, else the song's clips of the
// pattern on `track` map the song tick (the selected clip first).
std::int64_t patternPlayheadTick(const Song& song, const Track& track, const MidiPattern& pattern,
                                 const std::string& selectedClipId, double seconds, bool patternPlayback,
                                 double patternTempo);

// The unlocked note whose velocity stem lies under (x, y) in a lane of `height`, or -1.
int velocityStemAt(const std::vector<Note>& notes, float x, float y, float pixelsPerTick, float scroll, int height);
// Stem x and head y of a velocity in that lane.
float velocityStemX(const Note& note, float pixelsPerTick, float scroll);
float velocityHeadY(int velocity, int height);

// The note tools as the buttons, keys and status line name them: Select 1 … Paint 6.
const std::array<PianoRollToolRow, 6>& noteToolTable();
// The tool of a key ("2" or "d" draws), 0 for none; letters A-Z fold to lower case.
int noteToolForKey(juce::juce_wchar key);

// The colour of track index i, shared by every view that colours tracks (ARGB).
juce::Colour pianoTrackColour(int trackIndex);

// The vertical scroll that opens a drum track on its pads (ascending pitches): the top row
// is the highest pad, or the lowest pad's twelfth row up, so a later smaller view still
// shows the kick, snare and hats at the lowest pads. -1 without pads.
int padRangeScroll(const std::vector<std::int32_t>& pads, int rowHeight, int viewHeight);

} // namespace velmora::desktop
