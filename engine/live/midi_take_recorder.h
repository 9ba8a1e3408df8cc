#pragma once

// The recorder of one MIDI take: turns a timed stream of note, controller and wheel
// events into finished notes (with key lengths under the sustain pedal), controller
// events and pitch-wheel points on the tick grid of the song captured at `begin`.
// Every public operation holds the recorder's own mutex, so one thread may feed it
// while another reads a snapshot. Event calls never throw: bad or outside events
// are ignored.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "model/automation/automation.h"
#include "model/note.h"
#include "model/song.h"

namespace velmora {

struct RecordedMidi {
    std::vector<Note> notes;
    std::vector<ControllerEvent> controllerEvents;
    std::vector<AutomationPoint> pitchWheelPoints;
};

struct MidiTakeSnapshot {
    std::vector<Note> notes;
    std::vector<std::int32_t> heldPitches; // keys still down
    bool truncated = false;
};

class MidiTakeRecorder {
public:
    static constexpr std::size_t maxNotes = 200'000;
    static constexpr std::size_t maxControlEntries = 400'000; // controllers and wheel points together

    // Refuses a non-finite start time, a start tick outside the song, or a song whose
    // length maps to no positive finite time; refuses while a take is recording.
    void begin(const Song& song, std::int64_t startTick, double startTime);
    void noteOn(std::int32_t pitch, std::int32_t velocity, double time);
    void noteOff(std::int32_t pitch, double time);
    void controllerChange(std::int32_t controller, std::int32_t value, double time);
    void pitchWheel(std::int32_t value, double time);
    void setSustain(bool down, double time);
    RecordedMidi finish(double endTime);
    MidiTakeSnapshot snapshot(double now, std::uint32_t maximum) const;
    void cancel();
    bool isRecording() const;
    bool hasOverflowed() const;

private:
    std::int64_t tickAt(double time) const;
    bool inside(double time) const { return recording && time >= startTime; }
    void closeNote(std::int32_t pitch, double time);
    // The tick of a controller or wheel entry at that time; none when it falls outside
    // the take or the song, or no room is left (then the overflow flag is raised).
    std::optional<std::int64_t> controlTick(double time);
    std::size_t controlEntries() const { return controllerEvents.size() + pitchWheelPoints.size(); }

    mutable std::mutex mutex;
    Song song;
    std::int64_t lengthTicks = 0;
    std::vector<Note> finishedNotes;
    std::vector<ControllerEvent> controllerEvents;
    std::vector<AutomationPoint> pitchWheelPoints;
    std::array<bool, 128> open{};
    std::array<Note, 128> openNotes{};
    std::array<bool, 128> releasedUnderPedal{};
    std::array<std::int64_t, 128> releaseTick{};
    bool recording = false;
    bool pedalDown = false;
    bool overflowed = false;
    double startTime = 0.0;
    double startSongSeconds = 0.0;
};

// An idle recorder with a default song and empty lists.
std::unique_ptr<MidiTakeRecorder> createMidiTakeRecorder();

} // namespace velmora
