#pragma once

// What the piano and timeline workflow check drives the real components with: its
// failure prefix, the piano roll's geometry check, points and gestures on the piano
// grid and the timeline lanes, lookups in the open document, a pop-up menu finder, a
// fixture track without clips, its own copy of the piano ruler's label rule and its
// review images.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/song.h"

namespace velmora::desktop {
class Workspace;
class TimelineView;
} // namespace velmora::desktop

namespace velmora::selfchecks {

// Throws std::runtime_error "Piano and timeline workflow: " + sentence unless `holds`.
void expectPianoTimeline(bool holds, const std::string& sentence);

// At least `minimumRows` pitch rows in the opened piano roll and a timeline of at
// least 100 px; the sentence names the size and every height that decides it.
void expectPitchRows(desktop::Workspace& workspace, int minimumRows, const std::string& sizeText);

// The text of expectPitchRows's failure, from the heights it reads.
std::string pitchRowsSentence(const std::string& sizeText, int gridHeight, int rowHeight, int panelHeight,
                              int timelineHeight);

// Piano roll coordinates of a note start: 2 px into the tick, the middle of the row.
juce::Point<float> pianoGridPoint(int rowHeight, float pixelsPerTick, std::int64_t tick, int pitch);
juce::Point<float> pianoGridPoint(desktop::Workspace& workspace, std::int64_t tick, int pitch);

// Timeline coordinates of a track's lane at x; a track without a row sits at y 3.
juce::Point<float> lanePoint(int rowIndex, int rowHeight, int trackHeight, double x);
juce::Point<float> lanePoint(desktop::Workspace& workspace, int trackIndex, double x);

// Two presses and a double-click at one lane point, then a wait.
void doubleClickLane(desktop::Workspace& workspace, int trackIndex, std::int64_t tick);
// Drags a clip's right edge (1 px inside it) from one tick to another, then a wait.
void dragLaneEdge(desktop::Workspace& workspace, int trackIndex, std::int64_t from, std::int64_t to);
// A press and release at one piano grid point, then a wait.
void clickPianoGrid(desktop::Workspace& workspace, std::int64_t tick, int pitch);
void pianoTimelineWait(desktop::Workspace& workspace);

const MidiClip* lookupMidiClip(desktop::Workspace& workspace, const std::string& trackId, const std::string& clipId);
const MidiPattern* lookupPattern(desktop::Workspace& workspace, const std::string& patternId);
// The first top-level item (sub-menus are not searched) whose text is `text`.
std::optional<juce::PopupMenu::Item> findMenuItem(const juce::PopupMenu& menu, const juce::String& text);

struct PartTrack {
    int index = -1;
    std::string id;
};
// A new part track of `role` named `name` with every MIDI clip its part came with deleted.
PartTrack addPartWithoutClips(Song& song, int role, const std::string& name);

struct RulerLabel {
    std::int64_t tick = 0;
    double x = 0.0;
    std::string text;
    bool bar = false;
};
// The piano ruler's labels over `length` ticks from `start` in `width` px, with each
// character counted 7 px wide; bar and beat labels of the meter when points are given.
std::vector<RulerLabel> expectedRulerLabels(std::int64_t start, std::int64_t length, double width,
                                            const std::vector<MeterPoint>& meters);

// The meter the piano ruler labels with: the song's over the recording row while one
// runs, else the edited pattern's own, else the song's over its first four bars.
std::vector<MeterPoint> pianoRulerMeters(const Song& song,
                                         const std::optional<std::pair<std::int64_t, std::int64_t>>& recordingRow,
                                         const MidiPattern* pattern);

// Writes a PNG of the whole workspace under `fileName` in VELMORA_REVIEW_OUTPUT, when set.
void writePianoTimelineReviewImage(juce::Component& workspace, const juce::String& fileName);
// The same into `folder`, replacing an earlier file of the name.
void writePianoTimelineReviewImageInto(juce::Component& workspace, const juce::File& folder,
                                       const juce::String& fileName);

} // namespace velmora::selfchecks
