/*
 * Records one take of timed notes, controllers and pitch wheel moves and turns it into song ticks.
 * begin fixes the song and the start time, the event methods fill the lists, and finish closes
 * what is still open, tidies the lists and hands them over, while cancel drops them. A note waits
 * in a slot for its pitch until its key or the pedal lets it go, and snapshot can show it before
 * then. One mutex guards all this state; the public methods take it themselves, while closeNote,
 * controlTick and tickAt expect it to be held.
 */
#include "engine/live/midi_take_recorder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velmora {
namespace {

// Notes by start, then pitch.
bool startsEarlier(const Note& a, const Note& b)
{
    return a.startTick != b.startTick ? a.startTick < b.startTick : a.pitch < b.pitch;
}

} // namespace

std::unique_ptr<MidiTakeRecorder> createMidiTakeRecorder()
{
    return std::make_unique<MidiTakeRecorder>();
}

// Goes through song seconds and not a fixed rate, so the song's own time map applies. If the take
// began at clock 10.0 at song second 4.0, time 12.5 gives the tick at 6.5 seconds; times before
// the start count as the start.
std::int64_t MidiTakeRecorder::tickAt(double time) const
{
    return song.tickAtSeconds(std::max(time - startTime, 0.0) + startSongSeconds);
}

void MidiTakeRecorder::begin(const Song& given, std::int64_t startTick, double start)
{
    const std::int64_t length = given.lengthTicks();
    const double seconds = length > 0 ? given.secondsAtTick(length) : 0.0;
    // An empty song fails too, since no start tick is below a length of 0. The checks use the
    // argument, so a refused call leaves a running take alone.
    if (!std::isfinite(start) || startTick < 0 || startTick >= length || !std::isfinite(seconds) || seconds <= 0.0)
        throw std::invalid_argument("Recording must begin inside a valid arrangement.");
    const std::lock_guard<std::mutex> lock(mutex);
    if (recording)
        throw std::runtime_error("Finish or cancel the current MIDI take before starting another.");
    song = given;
    lengthTicks = song.lengthTicks();
    finishedNotes.clear();
    // Reserved up front so that the first few thousand events cause no allocation while the player
    // is recording.
    finishedNotes.reserve(4096);
    open.fill(false);
    controllerEvents.clear();
    controllerEvents.reserve(4096);
    pitchWheelPoints.clear();
    pitchWheelPoints.reserve(1024);
    startTime = start;
    startSongSeconds = song.secondsAtTick(startTick);
    recording = true;
    releasedUnderPedal.fill(false);
    pedalDown = false;
    overflowed = false;
}

void MidiTakeRecorder::closeNote(std::int32_t pitch, double time)
{
    const auto p = static_cast<std::size_t>(pitch);
    if (!open[p])
        return;
    Note note = openNotes[p];
    // Cleared first, so the slot is free even when the note is dropped below.
    open[p] = false;
    const std::int64_t closeTick = tickAt(time);
    // At least one tick long and cut at the song's end: a start at 950 closed at 1000 in a song of
    // 960 ticks gives 10.
    const std::int64_t sounding = std::min(std::max(note.startTick + 1, closeTick), lengthTicks) - note.startTick;
    if (sounding <= 0)
        return;
    if (finishedNotes.size() >= maxNotes) {
        overflowed = true;
        return;
    }
    // The stored length is the key's: a note the pedal held on ends where its key rose.
    note.lengthTicks = releasedUnderPedal[p]
        ? std::max<std::int64_t>(1, std::min(releaseTick[p] - note.startTick, sounding))
        : sounding;
    finishedNotes.push_back(std::move(note));
}

// Gives the tick for a controller or wheel event, or nothing if it falls outside the take or the
// limit is reached; only the limit sets overflowed.
std::optional<std::int64_t> MidiTakeRecorder::controlTick(double time)
{
    if (!inside(time))
        return std::nullopt;
    const std::int64_t tick = tickAt(time);
    if (tick >= lengthTicks)
        return std::nullopt;
    if (controlEntries() >= maxControlEntries) {
        overflowed = true;
        return std::nullopt;
    }
    return tick;
}

void MidiTakeRecorder::noteOn(std::int32_t pitch, std::int32_t velocity, double time)
{
    if (pitch < 0 || pitch > 127 || !std::isfinite(time))
        return;
    // Velocity 0 means note-off. It is passed on before the lock is taken, because noteOff locks
    // the same mutex.
    if (velocity <= 0) {
        noteOff(pitch, time);
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex);
    if (!inside(time))
        return;
    const auto p = static_cast<std::size_t>(pitch);
    // A repeated key ends its earlier note here. This must come before the flag is cleared, as
    // closeNote reads it to find the key's length.
    closeNote(pitch, time);
    releasedUnderPedal[p] = false;
    if (finishedNotes.size() >= maxNotes) {
        overflowed = true;
        return;
    }
    const std::int64_t tick = tickAt(time);
    if (tick >= lengthTicks)
        return;
    Note note;
    note.startTick = tick;
    note.lengthTicks = 1;
    note.pitch = pitch;
    note.velocity = std::clamp(velocity, 1, 127);
    openNotes[p] = std::move(note);
    open[p] = true;
}

void MidiTakeRecorder::noteOff(std::int32_t pitch, double time)
{
    if (pitch < 0 || pitch > 127 || !std::isfinite(time))
        return;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!inside(time))
        return;
    const auto p = static_cast<std::size_t>(pitch);
    if (!pedalDown) {
        closeNote(pitch, time);
    } else if (!releasedUnderPedal[p]) {
        releaseTick[p] = tickAt(time);
        releasedUnderPedal[p] = true;
    }
}

void MidiTakeRecorder::setSustain(bool down, double time)
{
    if (!std::isfinite(time))
        return;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!inside(time))
        return;
    pedalDown = down;
    // Ends only the notes whose keys are already up; keys still pressed stay open until their own
    // note-off.
    if (!down)
        for (std::int32_t pitch = 0; pitch < 128; ++pitch)
            if (releasedUnderPedal[static_cast<std::size_t>(pitch)])
                closeNote(pitch, time);
}

void MidiTakeRecorder::controllerChange(std::int32_t controller, std::int32_t value, double time)
{
    if (controller < 0 || controller > 127 || value < 0 || value > 127 || !std::isfinite(time))
        return;
    if (controller == 64) {
        setSustain(value >= 64, time);
    } else if (controller == 121) {
        // These calls lock the mutex themselves, so they come before the lock below. The
        // controller event itself is still recorded afterwards.
        setSustain(false, time);
        pitchWheel(8192, time);
    } else if (controller == 120 || controller == 123) {
        // The pedal is lifted first, or noteOff would only mark the notes as released and not
        // close them.
        setSustain(false, time);
        for (std::int32_t pitch = 0; pitch < 128; ++pitch)
            noteOff(pitch, time);
    }
    const std::lock_guard<std::mutex> lock(mutex);
    const std::optional<std::int64_t> at = controlTick(time);
    if (!at)
        return;
    const std::int64_t tick = *at;
    // Within one tick the last value wins, but only against the entry just before: controllers 1,
    // 7, 1 give three events. Controllers 96 and 97 are relative steps, so each one has to be
    // kept.
    if (controller != 96 && controller != 97 && !controllerEvents.empty() && controllerEvents.back().tick == tick
        && controllerEvents.back().controller == controller) {
        controllerEvents.back().value = value;
        return;
    }
    controllerEvents.push_back(ControllerEvent{tick, controller, value, {}, {}});
}

void MidiTakeRecorder::pitchWheel(std::int32_t value, double time)
{
    if (value < 0 || value > 16383 || !std::isfinite(time))
        return;
    const std::lock_guard<std::mutex> lock(mutex);
    const std::optional<std::int64_t> at = controlTick(time);
    if (!at)
        return;
    const std::int64_t tick = *at;
    if (!pitchWheelPoints.empty() && pitchWheelPoints.back().tick == tick) {
        pitchWheelPoints.back().value = static_cast<double>(value);
        return;
    }
    pitchWheelPoints.push_back(
        AutomationPoint{tick, static_cast<double>(value), static_cast<std::int32_t>(AutomationCurve::Hold), {}});
}

RecordedMidi MidiTakeRecorder::finish(double endTime)
{
    if (!std::isfinite(endTime))
        throw std::invalid_argument("Recording end time is invalid.");
    const std::lock_guard<std::mutex> lock(mutex);
    RecordedMidi result;
    if (!recording)
        return result;
    // Kept one tick inside the song, so the closing pedal and wheel events do not land on its end.
    const std::int64_t endTick = std::clamp<std::int64_t>(tickAt(endTime), 0, lengthTicks - 1);
    // A take that ends with the pedal down or the wheel off centre gets a closing event, if there
    // is room, so that playback does not stay in that state.
    if (pedalDown && controlEntries() < maxControlEntries)
        controllerEvents.push_back(ControllerEvent{endTick, 64, 0, {}, {}});
    if (!pitchWheelPoints.empty() && pitchWheelPoints.back().value != 8192.0 && controlEntries() < maxControlEntries)
        pitchWheelPoints.push_back(
            AutomationPoint{endTick, 8192.0, static_cast<std::int32_t>(AutomationCurve::Hold), {}});
    for (std::int32_t pitch = 0; pitch < 128; ++pitch)
        closeNote(pitch, endTime);
    recording = false;

    // Notes were stored in the order they closed, and the overlap pass needs them by start.
    std::stable_sort(finishedNotes.begin(), finishedNotes.end(), startsEarlier);
    // Notes of one pitch never overlap: each is cut at the next start of its pitch.
    std::array<std::size_t, 128> last{};
    std::array<bool, 128> seen{};
    for (std::size_t i = 0; i < finishedNotes.size(); ++i) {
        const auto p = static_cast<std::size_t>(finishedNotes[i].pitch & 127);
        if (seen[p]) {
            Note& earlier = finishedNotes[last[p]];
            // Starts at 0 and 60 cut a length of 100 to 60. Equal starts cut the earlier entry to
            // 0, and it is erased below.
            earlier.lengthTicks = std::min(earlier.lengthTicks, finishedNotes[i].startTick - earlier.startTick);
        }
        seen[p] = true;
        last[p] = i;
    }
    std::erase_if(finishedNotes, [](const Note& note) { return note.lengthTicks <= 0; });
    // A stable sort keeps events of the same tick in the order they arrived, which matters for
    // relative steps.
    std::stable_sort(controllerEvents.begin(), controllerEvents.end(),
                     [](const ControllerEvent& a, const ControllerEvent& b) { return a.tick < b.tick; });
    std::stable_sort(pitchWheelPoints.begin(), pitchWheelPoints.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; });
    result.notes = std::move(finishedNotes);
    result.controllerEvents = std::move(controllerEvents);
    result.pitchWheelPoints = std::move(pitchWheelPoints);
    // A moved-from vector has no specified content, so the lists are emptied explicitly.
    finishedNotes.clear();
    controllerEvents.clear();
    pitchWheelPoints.clear();
    return result;
}

MidiTakeSnapshot MidiTakeRecorder::snapshot(double now, std::uint32_t maximum) const
{
    MidiTakeSnapshot result;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!std::isfinite(now) || !recording)
        return result;
    const std::size_t limit = std::min<std::size_t>(maximum, 65'536);
    const std::int64_t nowTick = tickAt(std::max(now, startTime));
    // Open notes go in first, so a small limit drops finished notes before those still being
    // played.
    for (std::size_t p = 0; p < 128; ++p) {
        if (!open[p])
            continue;
        Note note = openNotes[p];
        // A note held only by the pedal is shown up to its key release and is not listed as held.
        const std::int64_t end = releasedUnderPedal[p] ? releaseTick[p] : nowTick;
        note.lengthTicks = std::min(std::max(note.startTick + 1, end), lengthTicks) - note.startTick;
        if (result.notes.size() < limit) {
            result.notes.push_back(std::move(note));
            if (!releasedUnderPedal[p])
                result.heldPitches.push_back(static_cast<std::int32_t>(p));
        } else {
            result.truncated = true;
        }
    }
    const std::size_t room = limit - result.notes.size();
    // Takes the notes closed last: with a limit of 10, 3 open notes and 20 finished ones, the last
    // 7 are added and truncated is set.
    const std::size_t k = std::min(finishedNotes.size(), room);
    result.notes.insert(result.notes.end(), finishedNotes.end() - static_cast<std::ptrdiff_t>(k), finishedNotes.end());
    if (k < finishedNotes.size())
        result.truncated = true;
    std::sort(result.notes.begin(), result.notes.end(), startsEarlier);
    return result;
}

// Drops the take without a result and also clears the overflow flag, which finish leaves set for
// the caller to read.
void MidiTakeRecorder::cancel()
{
    const std::lock_guard<std::mutex> lock(mutex);
    recording = false;
    overflowed = false;
    open.fill(false);
    finishedNotes.clear();
    controllerEvents.clear();
    pitchWheelPoints.clear();
}

bool MidiTakeRecorder::isRecording() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return recording;
}

bool MidiTakeRecorder::hasOverflowed() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return overflowed;
}

} // namespace velmora
