#pragma once

// The pieces a MIDI comp is cut from and set into existing music with: a track's
// sorted controller stream, the controller state it leaves at a tick, an expression
// that writes controller and bend events while tracking its own state, the restore
// of a recorded state at a seam, note splicing (repeats, all-notes-off cuts, voices
// held by the pedal), replacing a tick range of a track, and the comp's own pattern
// and clip. Pure apart from the song they are given; callers work on copies.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/song.h"

namespace velmora {

// One event of a controller stream; bend values are 0-16383.
struct CompControllerEvent {
    std::int64_t tick = 0;
    int number = 0;
    int value = 0;
    bool isBend = false;

    bool operator==(const CompControllerEvent&) const = default;
};

struct ControllerState {
    std::map<int, int> values{{64, 0}, {66, 0}, {69, 0}};
    int bend = 8192;
    std::vector<std::pair<int, int>> ordered; // every order-dependent event, in order

    bool operator==(const ControllerState&) const = default;
};

// The controller output of one instrument owner.
struct CompExpression {
    std::vector<ControllerEvent> controllers;
    std::vector<AutomationPoint> bends; // Hold points, value -1..+1
    ControllerState state;
};

inline constexpr std::size_t compEventLimit = 1'000'000;

// Controller records then automation of the track, sorted by tick, controllers before bends.
std::vector<CompControllerEvent> compControllerEvents(const Song& song, const std::string& trackId);
int controllerValueAt(const std::vector<CompControllerEvent>& events, std::int64_t tick, int number, bool inclusive);
void applyControllerEvent(ControllerState& state, const CompControllerEvent& event);
ControllerState controllerStateBefore(const std::vector<CompControllerEvent>& events, std::int64_t tick);
// Bank select, data entry, data increment/decrement, (N)RPN numbers and channel mode messages.
bool isOrderedController(int number);
void emitCompExpression(CompExpression& expression, std::int64_t tick, int number, int value, bool isBend);
void restoreControllerState(CompExpression& expression, const ControllerState& target, std::int64_t tick,
                            const std::set<int>& seeds, bool checkSeeds, bool checkOrdered);

// Where the note repeat t..o stops sounding: o, or an earlier all-sound-off or
// all-notes-off inside it.
std::int64_t repeatSoundingEnd(const std::vector<CompControllerEvent>& events, std::int64_t t, std::int64_t o);
// The first tick at or after `from` that lets the sustain pedal go (pedal up, all-sound-off,
// reset, all-notes-off), else `none`.
std::int64_t sustainReleaseTick(const std::vector<CompControllerEvent>& events, std::int64_t from, std::int64_t none);

// Copies the notes of `track` that sound in srcStart..srcEnd to `out`, moved so that
// srcStart lands on destStart. An empty filter takes every note.
void spliceSourceNotes(const Song& source, const Track& track, const std::vector<CompControllerEvent>& events,
                       std::int64_t srcStart, std::int64_t srcEnd, std::int64_t destStart, std::vector<Note>& out,
                       const std::string& clipFilter, bool heldVoices);

// Clears a..b on the destination track: clips there go, what they played outside the
// range is kept as new placements or patterns.
void replaceCompRange(Song& song, const std::string& destination, std::int64_t a, std::int64_t b, int refuseOverlaps,
                      const std::set<std::string>& previousClips, std::set<std::string>& used);
void migrateLooseMidiToPatterns(Song& song, const std::string& trackId, std::set<std::string>& used);
MidiClip createCompPatternClip(Song& song, const std::string& destination, std::int64_t start, std::int64_t length,
                               const std::string& name, std::vector<Note> notes,
                               std::vector<ControllerEvent> controllers, std::set<std::string>& used);
std::vector<MeterPoint> patternMeterForRange(const Song& song, std::int64_t start, std::int64_t length);
// The kit owner of a drum part, else the track itself.
std::string instrumentOwnerId(const Track& track);

} // namespace velmora
