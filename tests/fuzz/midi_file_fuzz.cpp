// libFuzzer target for the Standard MIDI File reader. Any input must end in an
// import or a refusal sentence; an import that is returned must keep every
// promise the file import relies on, and adding it to a song must either refuse
// or give tracks that sound every imported note.

#include "midi_files/imported_midi_tracks.h"
#include "midi_files/standard_midi_file_reader.h"
#include "model/song.h"
#include "model/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {
// Prints the reason and aborts. libFuzzer reports the abort as a crash and keeps the input that
// led to it. Because this neither returns nor throws, no catch block further up can mistake a
// broken promise for a refusal.
[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "MIDI import broken: %s\n", what);
    std::abort();
}

// Does the work of an assert but stays active in builds that define NDEBUG.
void check(bool condition, const char* what)
{
    if (!condition)
        broken(what);
}

// Upper bound for the import's length. Track ends are held to that length, and notes to their
// track's end, so this one number bounds them as well.
constexpr std::int64_t timelineLimit = 115'200'000;

void checkImport(const velmora::MidiFileImport& read)
{
    check(!read.tracks.empty() && read.tracks.size() <= 64, "track count outside 1-64");
    // is_sorted accepts equal neighbours, so adjacent_find has to rule out repeats; in a sorted
    // list equal warnings stand side by side.
    check(std::is_sorted(read.warnings.begin(), read.warnings.end())
              && std::adjacent_find(read.warnings.begin(), read.warnings.end()) == read.warnings.end(),
          "warnings not sorted and distinct");
    check(read.lengthTicks >= 1 && read.lengthTicks <= timelineLimit, "length outside the timeline");
    // The empty test must come first, because front() on an empty vector is undefined.
    check(!read.tempoPoints.empty() && read.tempoPoints.front().tick == 0, "tempo does not start at 0");
    check(read.tempoPoints.size() <= 65536, "too many tempo points");
    // The comparison is strict, so two points on one tick fail too: ticks 0, 480, 480 break at i =
    // 2.
    for (std::size_t i = 1; i < read.tempoPoints.size(); ++i)
        check(read.tempoPoints[i - 1].tick < read.tempoPoints[i].tick, "tempo ticks not ascending");
    check(!read.meterPoints.empty() && read.meterPoints.front().tick == 0, "meter does not start at 0");
    for (std::size_t i = 1; i < read.meterPoints.size(); ++i)
        check(read.meterPoints[i - 1].tick < read.meterPoints[i].tick, "meter ticks not ascending");
    // A MIDI file stores tempo as whole microseconds per quarter note, so the shortest non-zero
    // value, 1, gives 60,000,000 bpm. A NaN fails here as well, since both comparisons are false
    // for it.
    for (const auto& point : read.tempoPoints)
        check(point.bpm > 0.0 && point.bpm <= 60'000'000.0, "tempo outside the file's range");
    for (const auto& point : read.meterPoints)
        check(point.numerator >= 1 && point.numerator <= 64 && point.denominator >= 1 && point.denominator <= 64,
              "meter outside 1-64");
    for (const auto& track : read.tracks) {
        check(track.name.size() <= 65536 && velmora::isWellFormedUtf8(track.name), "bad track name");
        check(track.midiChannel >= 0 && track.midiChannel <= 15, "bad channel");
        check(track.program >= 0 && track.program <= 127, "bad program");
        const auto end = read.trackEndTicks.find(track.id);
        // Must precede the next check, which dereferences the iterator.
        check(end != read.trackEndTicks.end(), "track without end tick");
        check(end->second >= 1 && end->second <= read.lengthTicks, "track end outside the import");
        // Bend lanes belong to the import and point at their track by targetId, so a track that
        // has only pitch bend counts as filled.
        check(!track.notes.empty() || !track.controllers.empty()
                  || std::any_of(read.pitchBendLanes.begin(), read.pitchBendLanes.end(),
                                 [&](const auto& lane) { return lane.targetId == track.id; }),
              "empty track kept");
        // A note may end exactly on the track's end tick: start 0 with length 1 fits a track that
        // ends at 1, while start 1 with length 1 does not.
        for (const auto& note : track.notes)
            check(note.startTick >= 0 && note.lengthTicks >= 1 && note.startTick + note.lengthTicks <= end->second
                      && note.pitch >= 0 && note.pitch <= 127 && note.velocity >= 1 && note.velocity <= 127,
                  "note outside its track");
        for (const auto& event : track.controllers)
            check(event.tick >= 0 && event.tick <= end->second && event.controller >= 0 && event.controller <= 127
                      && event.value >= 0 && event.value <= 127,
                  "controller outside its track");
    }
    // Bend points are held to the length of the whole import, not to the end of the track they
    // target.
    for (const auto& lane : read.pitchBendLanes)
        for (const auto& point : lane.points)
            check(point.tick >= 0 && point.tick <= read.lengthTicks && point.value >= -1.0 && point.value <= 1.0,
                  "pitch bend out of range");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    velmora::MidiFileImport read;
    // Only std::runtime_error counts as a refusal. Any other exception type leaves this function
    // uncaught and ends the run as a finding.
    try {
        read = velmora::readStandardMidiBytes(bytes);
    } catch (const std::runtime_error& error) {
        // Every refusal is one sentence.
        const std::string_view text = error.what();
        // The empty test protects back(), which is undefined on an empty view.
        if (text.empty() || text.back() != '.')
            broken("a refusal that is not a sentence");
        return 0;
    }
    checkImport(read);

    velmora::Song song;
    song.tempos = {velmora::TempoPoint{}};
    song.arrangementBars = 1;
    // Notes are counted before the import, so the total below has an independent number to be
    // compared with.
    std::size_t notes = 0;
    for (const auto& track : read.tracks)
        notes += track.notes.size();
    // Adding may refuse with any std::exception, a wider net than the reader gets. The checks
    // inside this block still end the run, because broken aborts instead of throwing.
    try {
        const auto added = velmora::addImportedMidiTracks(song, read, 960, "import-fuzz");
        std::size_t sounding = 0;
        for (const auto& track : song.tracks)
            sounding += track.notes.size();
        // The song held no tracks before the call, so its track count must now equal the import's.
        check(added.trackIds.size() == read.tracks.size() && song.tracks.size() == read.tracks.size(),
              "tracks lost on import");
        check(sounding == notes, "notes lost on import");
    } catch (const std::exception& error) {
        const std::string_view text = error.what();
        if (text.empty() || text.back() != '.')
            broken("an import refusal that is not a sentence");
    }
    return 0;
}
