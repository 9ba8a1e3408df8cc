/*
 * Turns the events of a MIDI file into tracks, notes, controllers, pitch-bend lanes and timing
 * points at 960 ticks per quarter. For each chunk the caller runs startChunk, feeds events and
 * then calls finishChunk, which closes hanging notes and moves the tracks with material into the
 * result. Tempo and meter events gather across all chunks in source ticks, because finishFile must
 * sort them together before converting. The material count and the warnings also span the whole
 * file, while open notes, tracks, bends and program flags last for one chunk.
 */
#include "midi_files/midi_import_builder.h"

#include <algorithm>
#include <locale>
#include <sstream>

#include "model/timing/time_base.h"
#include "project_format/project_text_encoding.h"

namespace velmora {
namespace {

// Channels count from 0 here, so 9 is MIDI channel 10, the percussion channel of General MIDI.
constexpr std::int32_t percussionChannel = 9;
// Role numbers are positions in the manifest's roleNames: 2 is Hats and 5 is Lead.
constexpr std::int32_t hatsRole = 2;
constexpr std::int32_t leadRole = 5;

// Undoes key = port * 16 + channel for keys of 0 or more: key 25 is port 1, channel 9.
std::int32_t portOf(std::int32_t key)
{
    return key / 16;
}
std::int32_t channelOf(std::int32_t key)
{
    return key % 16;
}

// Chunk 0 with key 25 gives "import-1-port2-ch10", and with key 9 "import-1-ch10". Chunk index and
// key together make the id unique within one import.
std::string importTrackId(std::int32_t chunkIndex, std::int32_t key)
{
    std::string id = "import-" + std::to_string(chunkIndex + 1);
    if (portOf(key) != 0)
        id += "-port" + std::to_string(portOf(key) + 1);
    return id + "-ch" + std::to_string(channelOf(key) + 1);
}

// At one source instant the first (conductor) chunk's event sorts last, so it wins.
template <class Event>
void sortTimedEvents(std::vector<Event>& events)
{
    // The sort must be stable: events of one chunk at the same tick keep their file order, so the
    // later one still wins when finishFile overwrites the point.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        if (a.sourceTick != b.sourceTick)
            return a.sourceTick < b.sourceTick;
        return a.chunkIndex > b.chunkIndex;
    });
}

std::string sixDecimals(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed);
    out.precision(6);
    out << value;
    return out.str();
}

} // namespace

MidiImportBuilder::MidiImportBuilder(std::int32_t division) : division_(division) {}

// Clearing the per-chunk maps makes the same channel in two chunks yield two separate tracks.
void MidiImportBuilder::startChunk(std::int32_t chunkIndex)
{
    chunkIndex_ = chunkIndex;
    chunkTracks_.clear();
    openNotes_.clear();
    chunkBends_.clear();
    programAssigned_.clear();
}

void MidiImportBuilder::warn(const std::string& text)
{
    warnings_.insert(text);
}

// Finds the chunk's track for this key or creates it locked, with program 0 until a program change
// arrives. The reference stays valid while other keys are added, because std::map does not move
// its elements.
Track& MidiImportBuilder::importTrackFor(std::int32_t key)
{
    auto found = chunkTracks_.find(key);
    if (found != chunkTracks_.end())
        return found->second;
    Track track;
    track.id = importTrackId(chunkIndex_, key);
    track.midiChannel = channelOf(key);
    track.program = 0;
    track.role = channelOf(key) == percussionChannel ? hatsRole : leadRole;
    track.locked = true;
    return chunkTracks_.emplace(key, std::move(track)).first->second;
}

// Counts before the caller stores the item, over the whole file and not per chunk. The running
// count also numbers the pitch-bend points.
void MidiImportBuilder::countMaterial(const char* refusal)
{
    ++materialCount_;
    throwUnless(materialCount_ <= midi_import::materialLimit, refusal);
}

// Only opens the note; its length is unknown until noteOff or finishChunk takes it from the queue.
// Each key and pitch pair has its own queue, so equal pitches on other channels do not interact.
void MidiImportBuilder::noteOn(std::int32_t key, std::int32_t pitch, std::int32_t velocity, std::int64_t tick)
{
    auto& queue = openNotes_[{key, pitch}];
    if (!queue.empty())
        warn(
            "Overlapping same-pitch notes were preserved. Receiving instruments may interpret retriggers differently.");
    queue.push_back({tick, velocity});
    importTrackFor(key);
}

// Closes the oldest open note of this key and pitch. Note-ons at 0 and 240 with note-offs at 480
// and 720 become notes 0 to 480 and 240 to 720.
void MidiImportBuilder::noteOff(std::int32_t key, std::int32_t pitch, std::int64_t tick)
{
    auto found = openNotes_.find({key, pitch});
    // An entry stays in the map after its last note closes, so an empty queue means the same as no
    // entry.
    if (found == openNotes_.end() || found->second.empty()) {
        warn("Unmatched note-off messages were omitted.");
        return;
    }
    const OpenNote open = found->second.front();
    found->second.pop_front();
    addImportedNote(key, pitch, open.sourceStart, tick, open.velocity);
}

void MidiImportBuilder::addImportedNote(std::int32_t key, std::int32_t pitch, std::int64_t sourceStart,
                                        std::int64_t sourceEnd, std::int32_t velocity)
{
    countMaterial("Imported MIDI exceeds one million notes and controller events.");
    // Start and end are converted separately and the length is their difference, so a note ending
    // where another begins still meets it after rounding.
    const std::int64_t start = convertImportTick(division_, sourceStart);
    const std::int64_t end = convertImportTick(division_, sourceEnd);
    if (start >= end)
        warn("Zero-length notes were expanded to one internal tick.");
    Note note;
    note.startTick = start;
    // Two source ticks that land on one internal tick would give length 0; the minimum of 1 keeps
    // the note.
    note.lengthTicks = std::max<std::int64_t>(end - start, 1);
    note.pitch = pitch;
    note.velocity = velocity;
    note.locked = true;
    importTrackFor(key).notes.push_back(std::move(note));
}

// Controller events that share a tick are all kept in arrival order, unlike pitch bends, where the
// last value replaces the earlier one.
void MidiImportBuilder::controller(std::int32_t key, std::int32_t number, std::int32_t value, std::int64_t tick)
{
    Track& track = importTrackFor(key);
    countMaterial("Imported MIDI exceeds one million notes and controller events.");
    ControllerEvent event;
    event.tick = convertImportTick(division_, tick);
    event.controller = number;
    event.value = value;
    track.controllers.push_back(std::move(event));
}

void MidiImportBuilder::pitchBend(std::int32_t key, std::int32_t leastSignificant, std::int32_t mostSignificant,
                                  std::int64_t tick)
{
    const Track& track = importTrackFor(key);
    countMaterial("Imported MIDI exceeds one million notes, controllers and pitch-bend events.");
    auto lane = chunkBends_.find(key);
    if (lane == chunkBends_.end()) {
        AutomationLane made;
        made.id = track.id + "-pitch-bend";
        made.targetId = track.id;
        made.target = static_cast<std::int32_t>(AutomationTarget::PitchBend);
        lane = chunkBends_.emplace(key, std::move(made)).first;
    }
    AutomationPoint point;
    point.tick = convertImportTick(division_, tick);
    // The two 7-bit halves form 0 to 16383, mapped onto -1 to 1: 0 gives -1 and 16383 / 8191.5 - 1
    // gives 1. The centre message, halves 64 and 0, is 8192 and gives about 0.00006.
    point.value = (mostSignificant * 128 + leastSignificant) / 8191.5 - 1.0;
    // Hold keeps each value until the next point, as a bend message does, instead of sliding
    // between them.
    point.curve = static_cast<std::int32_t>(AutomationCurve::Hold);
    // countMaterial has just raised the count, so no two points share an id. Numbers may skip,
    // since notes and controllers use the same count.
    point.id = track.id + "-bend-" + std::to_string(materialCount_);
    auto& points = lane->second.points;
    if (!points.empty() && points.back().tick == point.tick) {
        points.back() = std::move(point);
        warn("Pitch-bend messages sharing an internal tick retain their final value.");
    } else {
        points.push_back(std::move(point));
    }
}

// The first program change wins, even if it comes after notes. Later ones are dropped, and a
// repeat of the same program raises no warning.
void MidiImportBuilder::programChange(std::int32_t key, std::int32_t program, std::int64_t tick)
{
    Track& track = importTrackFor(key);
    // operator[] inserts false for a new key, so a key without an entry reads as not yet assigned.
    bool& assigned = programAssigned_[key];
    if (assigned) {
        if (track.program != program)
            warn("Program changes after the initial assignment were omitted; each internal track has one program.");
        return;
    }
    track.program = program;
    assigned = true;
    if (tick != 0)
        warn("A nonzero-time program change was applied as the track's initial program.");
}

void MidiImportBuilder::tempoEvent(std::int64_t tick, std::uint32_t microsecondsPerQuarter)
{
    throwUnless(tempoEvents_.size() < midi_import::tempoEventLimit, "Imported MIDI exceeds 65,536 tempo events.");
    TimedEvent event;
    // Source ticks are kept so that finishFile can order events that fall on one internal tick
    // only after conversion.
    event.sourceTick = tick;
    event.chunkIndex = chunkIndex_;
    // 500,000 microseconds per quarter gives 120 BPM. The divisor must not be 0.
    event.bpm = 60'000'000.0 / static_cast<double>(microsecondsPerQuarter);
    tempoEvents_.push_back(event);
}

void MidiImportBuilder::meterEvent(std::int64_t tick, std::int32_t numerator, std::int32_t denominator)
{
    throwUnless(meterEvents_.size() < midi_import::meterEventLimit, "Imported MIDI exceeds 65,536 meter events.");
    TimedEvent event;
    event.sourceTick = tick;
    event.chunkIndex = chunkIndex_;
    event.numerator = numerator;
    event.denominator = denominator;
    meterEvents_.push_back(event);
}

void MidiImportBuilder::finishChunk(std::int64_t endTick, const std::string& name)
{
    const std::int64_t convertedEnd = convertImportTick(division_, endTick);
    // Raised even if the chunk yields no track, so a conductor chunk or trailing silence still
    // counts towards the song length.
    result_.lengthTicks = std::max(result_.lengthTicks, convertedEnd);

    bool warnedUnclosed = false;
    // Must run before the track loop, which needs the complete note lists. addImportedNote changes
    // chunkTracks_, not the map walked here.
    for (auto& [keyAndPitch, queue] : openNotes_) {
        while (!queue.empty()) {
            if (!warnedUnclosed) {
                warn("Unclosed notes were ended at the source track's declared end.");
                warnedUnclosed = true;
            }
            const OpenNote open = queue.front();
            queue.pop_front();
            addImportedNote(keyAndPitch.first, keyAndPitch.second, open.sourceStart, endTick, open.velocity);
        }
    }

    // Counts every key seen in the chunk, including those skipped below for having no material.
    const bool severalKeys = chunkTracks_.size() > 1;
    for (auto& [key, track] : chunkTracks_) {
        const auto bends = chunkBends_.find(key);
        const bool hasBends = bends != chunkBends_.end();
        // Drops tracks that received nothing but program changes.
        if (track.notes.empty() && track.controllers.empty() && !hasBends)
            continue;

        std::string suffix;
        if (severalKeys) {
            // The bytes C2 B7 are a middle dot in UTF-8. Key 25 adds port 2 and channel 10; port 0
            // is left out.
            if (portOf(key) != 0)
                suffix += " \xC2\xB7 Port " + std::to_string(portOf(key) + 1);
            suffix += " \xC2\xB7 Ch " + std::to_string(channelOf(key) + 1);
        }
        std::string trackName = name.empty() ? "Imported " + std::to_string(chunkIndex_ + 1) : name;
        // Only the base name is shortened, so the port and channel that tell the tracks apart
        // survive the length limit.
        if (!suffix.empty())
            shortenMidiTrackName(trackName, midi_import::trackNameLimit - suffix.size(), warnings_);
        track.name = trackName + suffix;

        // Notes are stored as they close, so a long note can follow a shorter one that started
        // later; this restores start order.
        std::stable_sort(track.notes.begin(), track.notes.end(), [](const Note& a, const Note& b) {
            if (a.startTick != b.startTick)
                return a.startTick < b.startTick;
            return a.pitch < b.pitch;
        });

        // The end can lie past the declared end: a note opened on the last tick is stretched to
        // one tick and ends at convertedEnd + 1. The minimum of 1 also covers a chunk that ends at
        // tick 0.
        std::int64_t trackEnd = std::max<std::int64_t>(1, convertedEnd);
        for (const Note& note : track.notes)
            trackEnd = std::max(trackEnd, note.startTick + note.lengthTicks);
        for (const ControllerEvent& event : track.controllers)
            trackEnd = std::max(trackEnd, event.tick);
        if (hasBends)
            for (const AutomationPoint& point : bends->second.points)
                trackEnd = std::max(trackEnd, point.tick);
        throwUnless(trackEnd <= time_base::maxArrangementTicks,
                    "Imported MIDI notes exceed the supported 120,000-quarter-note timeline length.");

        // The id is read here, before the track is moved into the result below.
        result_.trackEndTicks[track.id] = trackEnd;
        result_.lengthTicks = std::max(result_.lengthTicks, trackEnd);
        if (hasBends)
            result_.pitchBendLanes.push_back(std::move(bends->second));
        result_.tracks.push_back(std::move(track));
        throwUnless(result_.tracks.size() <= midi_import::trackLimit,
                    "Imported MIDI exceeds the 64-track project limit.");
    }
    chunkTracks_.clear();
    openNotes_.clear();
    chunkBends_.clear();
    programAssigned_.clear();
}

MidiFileImport MidiImportBuilder::finishFile()
{
    sortTimedEvents(tempoEvents_);
    // The list starts with 120 BPM at tick 0, the MIDI default. An event at tick 0 overwrites this
    // point; otherwise it stays as the tempo before the first event.
    result_.tempoPoints.assign(1, TempoPoint{});
    result_.tempoPoints.front().tick = 0;
    result_.tempoPoints.front().bpm = 120.0;
    if (tempoEvents_.empty())
        warn("The MIDI file has no tempo events; its source tempo defaults to 120 BPM.");
    // No converted tick equals -1, so replacing the default point does not count as a conflict.
    std::int64_t previousTick = -1;
    double previousBpm = 0.0;
    for (const TimedEvent& event : tempoEvents_) {
        const std::int64_t tick = convertImportTick(division_, event.sourceTick);
        if (tick == previousTick && event.bpm != previousBpm)
            warn("Tempo events sharing an internal tick retain the final chronological value; the first/conductor "
                 "track takes priority for simultaneous cross-track conflicts.");
        previousTick = tick;
        previousBpm = event.bpm;
        if (tick == result_.tempoPoints.back().tick) {
            result_.tempoPoints.back().bpm = event.bpm;
        } else {
            TempoPoint point;
            point.tick = tick;
            point.bpm = event.bpm;
            result_.tempoPoints.push_back(point);
        }
    }
    // Checked again because the initial point may come on top: 65,536 events on distinct ticks
    // after 0 make 65,537 points.
    throwUnless(result_.tempoPoints.size() <= midi_import::tempoEventLimit,
                "Imported MIDI exceeds 65,536 tempo events including its initial tempo.");

    sortTimedEvents(meterEvents_);
    result_.meterPoints.assign(1, MeterPoint{});
    for (const TimedEvent& event : meterEvents_) {
        const std::int64_t tick = convertImportTick(division_, event.sourceTick);
        // The first point comes from MeterPoint's defaults; an event on the last point's tick
        // overwrites its values instead of adding a point.
        if (tick != result_.meterPoints.back().tick) {
            MeterPoint point;
            point.tick = tick;
            result_.meterPoints.push_back(point);
        }
        result_.meterPoints.back().numerator = event.numerator;
        result_.meterPoints.back().denominator = event.denominator;
    }

    warn("Source MIDI starts at " + sixDecimals(result_.tempoPoints.front().bpm) + " BPM; "
         + std::to_string(result_.tempoPoints.size()) + " tempo and " + std::to_string(result_.meterPoints.size())
         + " meter events. Project timing is kept unless Use file tempo and meter is selected.");
    if (!result_.pitchBendLanes.empty())
        warn("Pitch-bend automation is preserved as 14-bit messages. Built-in instruments use a two-semitone bend "
             "range; hosted instruments may interpret their RPN pitch-range setup.");
    if (division_ != 960)
        warn("Source timing was rounded from " + std::to_string(division_) + " PPQ to 960 PPQ.");
    warn("Imported tracks and notes are locked. Harmony and musical roles are not inferred; assign them explicitly "
         "before composing around the import.");
    warn("MIDI port/channel combinations are imported as independent tracks. Source channels are retained; export "
         "may assign separate ports/channels to keep internal instruments independent.");
    // Copied last, so the warnings raised above are included.
    result_.warnings.assign(warnings_.begin(), warnings_.end());
    // A member is not moved implicitly on return, so without std::move the whole import would be
    // copied.
    return std::move(result_);
}

} // namespace velmora
