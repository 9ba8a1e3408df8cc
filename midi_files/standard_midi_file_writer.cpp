/*
 * Turns a song, a tick range or a single track into MIDI file bytes. writeStandardMidiFile
 * resolves the range, plans ports and channels over the whole song, then appends the header, the
 * conductor chunk and the music chunks. Notes pass through expandExportNotes, which drops silent
 * ones and splits repeats, and then exportTrackNotes, which clips and sorts them;
 * checkNestedSamePitchNotes examines that same list. It and requireMidiTracks are separate steps
 * that writeStandardMidiFile does not run itself. Written ticks are song ticks minus an origin:
 * the range start when rebasing, otherwise 0.
 */
#include "midi_files/standard_midi_file_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "model/automation/automation_evaluation.h"
#include "patterns/scales.h"
#include "model/note_chance_seed.h"
#include "model/timing/song_timing.h"
#include "model/timing/midi_tempo_events.h"
#include "patterns/scales.h"
#include "patterns/step_rows.h"
#include "project_format/project_text_encoding.h"

namespace velmora {
namespace {

// Counted from 0, so this is the channel General MIDI calls 10 and reserves for percussion.
constexpr std::int32_t drumChannel = 9;
constexpr std::size_t expandedNoteLimit = 1'000'000;
constexpr double tempoToleranceSeconds = 0.001;
constexpr std::uint64_t tempoEventBudget = 65536;

bool isMidiTrack(const Track& track)
{
    return track.kind == 0;
}

// Key signature sharps (positive) or flats (negative) by key pitch class.
constexpr std::array<std::int8_t, 12> majorKeys = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};
// Indexed by the tonic like the major table: entry 9, A minor, has no accidentals, and entry 0, C
// minor, has three flats.
constexpr std::array<std::int8_t, 12> minorKeys = {-3, 4, -1, 6, 1, -4, 3, -2, 5, 0, -5, 2};

MidiBytes conductorTrack(const Song& song, const MidiExportRange& range, std::int64_t origin)
{
    std::vector<MidiFileEvent> events;
    events.push_back({0, 0, makeTextMetaEvent(0x03, song.title)});

    const MeterMap meters(song.meters);
    // The meter in force at the origin is written at tick 0 even if it began earlier, and the loop
    // then takes only later changes, so none appears twice. With a rebased range from 7680, a
    // change at 3840 lands on 0 and one at 9600 on 1920.
    const MeterPoint& first = meters.pointAt(origin);
    addTimeSignatureEvent(events, first, meters.clickTicksAt(first.tick), 0);
    for (const MeterPoint& point : meters.points())
        if (point.tick > origin && point.tick < range.toTick)
            addTimeSignatureEvent(events, point, meters.clickTicksAt(point.tick), point.tick - origin);

    const std::int32_t scale = effectiveScale(song.settings);
    const std::int32_t key = song.settings.keyPitchClass;
    // A key signature event can only say major or minor, so other scales are named in a text event
    // instead.
    if (scale == 0 || scale == 1) {
        // Flats are negative and go out as a two's complement byte: -3 becomes 0xFD.
        const std::int8_t sharps = (scale == 0 ? majorKeys : minorKeys)[static_cast<std::size_t>(key)];
        events.push_back(
            {0, 0, makeMetaEvent(0x59, {static_cast<std::uint8_t>(sharps), static_cast<std::uint8_t>(scale)})});
    } else {
        events.push_back({0, 0, makeTextMetaEvent(0x01, "Velmora scale: " + scaleName(key, scale))});
    }

    // A MIDI tempo holds until the next tempo event, so a ramp can only be written as a run of
    // steps.
    const TempoTimeline timeline = makeTempoTimeline(song);
    for (const TempoPoint& tempo :
         midiTempoEvents(timeline, origin, range.toTick, tempoToleranceSeconds, tempoEventBudget))
        events.push_back({tempo.tick - origin, 0, makeTempoMetaEvent(tempo.bpm)});

    for (const Section& section : song.sections) {
        const std::int64_t start =
            section.anchorStartTick >= 0 ? section.anchorStartTick : song.tickAtBar(section.startBar);
        // Tested against fromTick, not the origin: sections that start before the range are left
        // out even when the file is not rebased, unlike meters.
        if (start >= range.fromTick && start < range.toTick)
            events.push_back({start - origin, 0, makeTextMetaEvent(0x06, section.name)});
    }
    return serializeMidiTrack(std::move(events), range.toTick - origin);
}

// The second value of each event is its rank within a tick: 0 for setup, 1 for controllers and
// bends, 2 for note-offs, 3 for note-ons. Events are pushed out of time order here, so a new kind
// of event needs a fitting rank.
MidiBytes musicTrack(const Song& song, const Track& track, const MidiExportRange& range, std::int64_t origin,
                     std::int32_t port, std::int32_t channel, bool usesPorts)
{
    const std::int64_t declaredEnd = range.toTick - origin;
    std::vector<MidiFileEvent> events;
    events.push_back({0, 0, makeTextMetaEvent(0x03, track.name)});
    // Goes in ahead of the program change, because a port prefix applies to the messages that
    // follow it.
    if (usesPorts)
        events.push_back({0, 0, makeMetaEvent(0x21, {static_cast<std::uint8_t>(port)})});
    events.push_back({0, 0, {static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(track.program)}});

    std::vector<AutomationMidiEvent> controls;
    for (const ControllerEvent& event : track.controllers)
        controls.push_back({event.tick, event.controller, event.value, false});
    const auto automation = automationMidiEvents(song, track.id);
    controls.insert(controls.end(), automation.begin(), automation.end());
    // The sort must be stable: stored controllers were added before automation, so at an equal
    // tick automation comes later and its value stands.
    std::stable_sort(controls.begin(), controls.end(),
                     [](const AutomationMidiEvent& a, const AutomationMidiEvent& b) { return a.tick < b.tick; });

    auto bytesOf = [&](const AutomationMidiEvent& event) -> MidiBytes {
        // A bend is a 14-bit value sent low seven bits first: 8192, the centre, becomes 0 and 64.
        if (event.pitchBend)
            return {static_cast<std::uint8_t>(0xE0 | channel), static_cast<std::uint8_t>(event.value & 0x7F),
                    static_cast<std::uint8_t>((event.value >> 7) & 0x7F)};
        return {static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(event.controller),
                static_cast<std::uint8_t>(event.value)};
    };
    // What sounds at the range start: every earlier controller (the last value wins)
    // and the last earlier pitch bend.
    const AutomationMidiEvent* lastBend = nullptr;
    // The controllers that reach the file, in time order, for the pedal check below. These
    // pointers and lastBend point into `controls`, which must not change from here on.
    std::vector<const AutomationMidiEvent*> written;
    for (const AutomationMidiEvent& event : controls) {
        if (event.tick >= range.fromTick)
            break;
        if (event.pitchBend) {
            lastBend = &event;
        } else {
            // Repeating them all in order, not just the last of each number, keeps sequences such
            // as an RPN selection and its data entry intact.
            events.push_back({range.fromTick - origin, 1, bytesOf(event)});
            written.push_back(&event);
        }
    }
    if (lastBend)
        events.push_back({range.fromTick - origin, 1, bytesOf(*lastBend)});
    // The range end is exclusive except at the song end. In a song of 7680 ticks, a full export
    // keeps a controller at 7680, while a range that ends at 3840 drops one at 3840.
    const bool throughSongEnd = range.toTick == song.lengthTicks();
    for (const AutomationMidiEvent& event : controls) {
        if (event.tick < range.fromTick || event.tick > range.toTick || (event.tick == range.toTick && !throughSongEnd))
            continue;
        events.push_back({event.tick - origin, 1, bytesOf(event)});
        if (!event.pitchBend)
            written.push_back(&event);
    }
    // A pedal still held at the end is released there.
    for (const std::int32_t pedal : {64, 66, 69}) {
        const AutomationMidiEvent* latest = nullptr;
        for (const AutomationMidiEvent* event : written)
            if (event->controller == pedal && (!latest || event->tick >= latest->tick))
                latest = event;
        // Values from 64 up mean that the pedal is down.
        if (latest && latest->value >= 64)
            events.push_back(
                {declaredEnd, 1, {static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(pedal), 0}});
    }

    // These notes are already clipped to the range, so each note-off lies at or before
    // declaredEnd.
    for (const Note& note : exportTrackNotes(song, track, range)) {
        events.push_back({note.startTick - origin,
                          3,
                          {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(note.pitch),
                           static_cast<std::uint8_t>(note.velocity)}});
        // Ranked before note-ons: where a note ends on the tick at which the same pitch starts
        // again, the release must come first or it would cut off the new note.
        events.push_back({note.startTick + note.lengthTicks - origin,
                          2,
                          {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(note.pitch), 0}});
    }
    return serializeMidiTrack(std::move(events), declaredEnd);
}

// Visits in song order and passes the index in song.tracks, which is also the index into the
// channel plan's lists.
template <class Visit>
void forEachExportedTrack(const Song& song, const MidiExportRange& range, Visit visit)
{
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if ((range.track < 0 || static_cast<std::size_t>(range.track) == i) && isMidiTrack(song.tracks[i]))
            visit(i, song.tracks[i]);
}

} // namespace

MidiExportRange validateMidiExportRange(const Song& song, MidiExportRange range)
{
    const std::int64_t length = song.lengthTicks();
    // Resolved before the checks, so a song of length 0 is refused even with the default range.
    if (range.toTick < 0)
        range.toTick = length;
    throwUnless(range.track == -1 || (range.track >= 0 && static_cast<std::size_t>(range.track) < song.tracks.size()),
                "Select a valid track to export.");
    throwUnless(range.fromTick >= 0 && range.fromTick < range.toTick && range.toTick <= length,
                "Export range must lie inside the song and contain at least one tick.");
    return range;
}

// Expects a validated range: below, any track index that is not negative is used to look up the
// track.
void requireMidiTracks(const Song& song, const MidiExportRange& range)
{
    if (range.track < 0) {
        throwUnless(std::any_of(song.tracks.begin(), song.tracks.end(), isMidiTrack),
                    "This project contains only audio tracks. Export WAV to preserve their sound.");
        return;
    }
    throwUnless(isMidiTrack(song.tracks.at(static_cast<std::size_t>(range.track))),
                "Audio tracks contain recorded sound, not MIDI notes. Export WAV to preserve their sound.");
}

// Relies on the notes being sorted by start. At one pitch, a note from 0 to 960 with another from
// 240 to 480 is refused, since the release at 480 would end the first one. Notes from 0 to 480 and
// 240 to 960 pass, because they end in the order they began.
void checkNestedSamePitchNotes(const Song& song, const MidiExportRange& range)
{
    forEachExportedTrack(song, range, [&](std::size_t, const Track& track) {
        std::array<std::int64_t, 128> lastEnd;
        lastEnd.fill(-1);
        for (const Note& note : exportTrackNotes(song, track, range)) {
            const std::int64_t end = note.startTick + note.lengthTicks;
            auto& last = lastEnd[static_cast<std::size_t>(note.pitch)];
            throwUnless(end >= last,
                        "Nested notes of the same pitch in " + track.name
                            + " cannot preserve their durations in MIDI's first-in, first-out note-off "
                              "order. Move or shorten the nested notes before MIDI export.");
            last = end;
        }
    });
}

// Looks at every track of the song, not only the exported ones, so a track gets the same port and
// channel alone as in a full export. Audio tracks get entries too, which keeps the lists aligned
// with song.tracks.
MidiChannelPlan planMidiChannels(const Song& song)
{
    MidiChannelPlan plan;
    std::size_t midiTracks = 0;
    std::array<int, 16> perChannel{};
    for (const Track& track : song.tracks) {
        plan.ports.push_back(0);
        plan.channels.push_back(track.midiChannel);
        if (isMidiTrack(track)) {
            // The channel indexes the plan's tables and becomes part of a status byte.
            if (track.midiChannel < 0 || track.midiChannel > 15 || track.program < 0 || track.program > 127)
                throw std::invalid_argument("MIDI channel or program is invalid.");
            ++midiTracks;
            ++perChannel[static_cast<std::size_t>(track.midiChannel)];
        }
    }
    // A song with patterns uses ports even if no two tracks share a channel.
    plan.usesPorts = !song.patterns.empty() || midiTracks > 16
        || std::any_of(perChannel.begin(), perChannel.end(), [](int count) { return count > 1; });
    if (!plan.usesPorts)
        return plan;

    std::vector<std::array<bool, 16>> taken;
    for (std::size_t i = 0; i < song.tracks.size(); ++i) {
        if (!isMidiTrack(song.tracks[i]))
            continue;
        const std::int32_t wanted = song.tracks[i].midiChannel;
        // Takes the first port with room. It must end, because a newly added port has the wanted
        // channel free. Three tracks on channel 0 get channels 0, 1 and 2 of port 0; two on the
        // drum channel keep 9 and get ports 0 and 1.
        for (std::size_t port = 0;; ++port) {
            if (port == taken.size())
                taken.push_back({});
            std::int32_t channel = -1;
            if (!taken[port][static_cast<std::size_t>(wanted)]) {
                channel = wanted;
            } else if (wanted != drumChannel) {
                for (std::int32_t c = 0; c < 16; ++c)
                    if (c != drumChannel && !taken[port][static_cast<std::size_t>(c)]) {
                        channel = c;
                        break;
                    }
            }
            if (channel < 0)
                continue;
            taken[port][static_cast<std::size_t>(channel)] = true;
            plan.ports[i] = static_cast<std::int32_t>(port);
            plan.channels[i] = channel;
            break;
        }
    }
    return plan;
}

// Every note is checked before any is dropped, so a damaged one fails the export even if it would
// be silent. The pitch check also guards the lookup in `audible` below.
std::vector<Note> expandExportNotes(const Song& song, const Track& track)
{
    for (const Note& note : track.notes) {
        // NaN would pass both comparisons with 0 and 1, hence the separate finite test.
        if (!std::isfinite(note.probability) || note.probability < 0.0f || note.probability > 1.0f || note.ratchets < 1
            || note.ratchets > 32 || note.lengthTicks <= 0)
            throw std::invalid_argument("Invalid note probability or repeat count.");
        if (note.pitch < 0 || note.pitch > 127)
            throw std::invalid_argument("Invalid note pitch.");
    }
    const auto audible = audibleStepRows(song, track);
    const std::int64_t songLength = song.lengthTicks();
    std::vector<Note> expanded;
    for (const Note& note : track.notes) {
        if (!audible[static_cast<std::size_t>(note.pitch)] || note.probability == 0.0f)
            continue;
        // Scales the seed by 2 to the power of -32: 0x80000000 becomes 0.5, which drops a note of
        // probability 0.5 and keeps one of 0.6.
        if (std::ldexp(static_cast<double>(noteChanceSeed(song, track, note)), -32)
            >= static_cast<double>(note.probability))
            continue;
        if (note.startTick < 0)
            throw std::invalid_argument("Note starts before the song.");
        if (note.startTick >= songLength)
            continue;
        // c is the length cut off at the song end. Capping the repeats n at c gives every part at
        // least one tick.
        const std::int64_t c = std::min(note.lengthTicks, songLength - note.startTick);
        const std::int64_t n = std::min<std::int64_t>(c, note.ratchets);
        if (expanded.size() + static_cast<std::size_t>(n) > expandedNoteLimit)
            throw std::invalid_argument("Expanded repeats exceed one million MIDI notes. Export a smaller range.");
        for (std::int64_t i = 0; i < n; ++i) {
            Note part = note;
            // Both edges use the same rounding, so the parts join without gaps and add up to c:
            // 100 ticks in 3 parts start at 0, 33 and 66 and last 33, 33 and 34.
            part.startTick = note.startTick + i * c / n;
            part.lengthTicks = (i + 1) * c / n - i * c / n;
            // The part is now a plain note, with its chance and repeats already settled.
            part.probability = 1.0f;
            part.ratchets = 1;
            expanded.push_back(std::move(part));
        }
    }
    return expanded;
}

std::vector<Note> exportTrackNotes(const Song& song, const Track& track, const MidiExportRange& range)
{
    std::vector<Note> notes;
    for (Note& note : expandExportNotes(song, track)) {
        const std::int64_t end = note.startTick + note.lengthTicks;
        if (note.startTick >= range.toTick || end <= range.fromTick)
            continue;
        // A note already sounding at the range start is struck there. With a range from 960 to
        // 1920, a note from 900 to 1100 becomes one at 960 with length 140.
        note.startTick = std::max(note.startTick, range.fromTick);
        note.lengthTicks = std::min(end, range.toTick) - note.startTick;
        notes.push_back(std::move(note));
    }
    // The nested-note check needs this order: of two notes with equal start and pitch, the shorter
    // comes first and so does not count as nested.
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        if (a.startTick != b.startTick)
            return a.startTick < b.startTick;
        if (a.pitch != b.pitch)
            return a.pitch < b.pitch;
        return a.lengthTicks < b.lengthTicks;
    });
    return notes;
}

MidiBytes writeStandardMidiFile(const Song& song, MidiExportRange& range)
{
    range = validateMidiExportRange(song, range);
    const std::int64_t origin = range.rebase ? range.fromTick : 0;
    const MidiChannelPlan plan = planMidiChannels(song);

    // Must equal the number of chunks appended below: the conductor plus one for a single track,
    // which has to be a MIDI track, or plus all MIDI tracks.
    std::size_t chunks = 2;
    if (range.track < 0)
        chunks = 1 + static_cast<std::size_t>(std::count_if(song.tracks.begin(), song.tracks.end(), isMidiTrack));
    const std::string_view header = "MThd";
    MidiBytes file(header.begin(), header.end());
    appendUint32(file, 6);
    appendUint16(file, 1);
    appendUint16(file, static_cast<std::uint32_t>(chunks));
    // Song ticks are written without scaling, so this has to be the resolution they are counted
    // in.
    appendUint16(file, 960);
    appendChunk(file, "MTrk", conductorTrack(song, range, origin));
    forEachExportedTrack(song, range, [&](std::size_t i, const Track& track) {
        appendChunk(file, "MTrk",
                    musicTrack(song, track, range, origin, plan.ports[i], plan.channels[i], plan.usesPorts));
    });
    return file;
}

} // namespace velmora
