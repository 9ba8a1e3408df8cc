// Files written by an independent Standard MIDI File writer (Python's mido, which
// also writes running status) import with every note at the tick and length the
// file's own timing gives. The expected values are computed here from the
// description the writer was given, not from the reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "midi_files/standard_midi_file_reader.h"
#include "tests/midi_files/mido_python.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

// Describes files as plain data, has a Python script turn each description into a MIDI file, reads
// that file back and compares it with values worked out from the same data. The note generator
// keeps the notes in a form where each note-off has one meaning, since otherwise the expected
// lengths would be open to dispute. Expected ticks all pass through one rounding function. The
// text written for the script carries the source ticks unrounded, so rounding happens on the
// reading side.
struct SourceNote {
    std::int64_t on = 0;
    std::int64_t off = 0;
    int channel = 0;
    int pitch = 60;
    int velocity = 100;
    // Ends the note with a note-on of velocity 0, which MIDI treats as a note-off. The reader has
    // to accept both forms.
    bool zeroVelocityOff = false;
};

// One of these becomes one track chunk in the file. Since the reader splits by channel, a chunk
// whose notes use two channels comes back as two tracks.
struct SourceTrack {
    std::string name;
    std::vector<std::pair<std::int64_t, std::uint32_t>> tempos; // tick, microseconds
    std::vector<std::array<std::int64_t, 3>> meters; // tick, numerator, denominator
    std::vector<SourceNote> notes;
    std::vector<std::array<std::int64_t, 4>> controllers; // tick, channel, number, value
};

// The name appears in failure traces and is not written to the file. Ticks in the tracks are in
// the file's own PPQ, not in project ticks.
struct SourceFile {
    const char* name;
    int format = 1;
    int ppq = 960;
    std::vector<SourceTrack> tracks;
};

// The rounding the file's timing asks for: the nearest 960 PPQ tick, halves up.
std::int64_t projectTick(const SourceFile& file, std::int64_t tick)
{
    // Adding half the divisor before the integer division rounds to nearest. At 1920 PPQ, tick 1
    // gives (960 + 960) / 1920 = 1, so a half goes up; at 25 PPQ, tick 1 is 38.4 and gives 972 /
    // 25 = 38. Ticks must not be negative, as the division cuts toward zero.
    return (tick * 960 + file.ppq / 2) / file.ppq;
}

// Notes of one pitch start and end in the same order, so every note-off closes the note
// the description means, including overlaps and zero lengths.
std::vector<SourceNote> randomNotes(std::mt19937& random, int count, std::vector<int> channels, int ppq)
{
    std::vector<SourceNote> notes;
    std::map<std::pair<int, int>, std::int64_t> lastEnd;
    std::int64_t now = 0;
    // Very short lengths try the rounding and the minimum length, while three quarters outlasts
    // many later starts and so makes overlaps.
    const std::vector<std::int64_t> lengths = {0, 1, 2, ppq / 4, ppq, 3 * ppq};
    for (int i = 0; i < count; ++i) {
        // A step of 0 is allowed, so several notes can start together. Starts never go backwards.
        now += std::uniform_int_distribution<int>(0, ppq / 2)(random);
        SourceNote note;
        note.channel = channels[std::uniform_int_distribution<std::size_t>(0, channels.size() - 1)(random)];
        // Six pitches, 36 to 71 in steps of 7, so the same pitch often sounds again before its
        // earlier note has ended.
        note.pitch = 36 + std::uniform_int_distribution<int>(0, 5)(random) * 7;
        // Velocity starts at 1 because a note-on with 0 would end a note instead of starting one.
        note.velocity = std::uniform_int_distribution<int>(1, 127)(random);
        note.on = now;
        note.off = now + lengths[std::uniform_int_distribution<std::size_t>(0, lengths.size() - 1)(random)];
        auto& end = lastEnd[{note.channel, note.pitch}];
        // Lifts the end to that of the previous note on this channel and pitch. If one note runs
        // from 0 to 2,880 and the next starts at 480 with length 0, the second also ends at 2,880.
        // Without this it would end first, and its note-off would close the older note.
        note.off = std::max(note.off, end);
        end = note.off;
        note.zeroVelocityOff = (i % 3) == 0;
        notes.push_back(note);
    }
    return notes;
}

// Writes one item per line, with a track line opening each chunk and the lines after it belonging
// to that chunk. Word order and spelling are the contract with mido_writer.py, so a change here
// needs the same change there.
std::string describe(const SourceFile& file)
{
    std::ostringstream out;
    out << "format " << file.format << "\nppq " << file.ppq << "\n";
    for (const SourceTrack& track : file.tracks) {
        out << "track " << track.name << "\n";
        for (const auto& [tick, microseconds] : track.tempos)
            out << "tempo " << tick << " " << microseconds << "\n";
        for (const auto& meter : track.meters)
            out << "meter " << meter[0] << " " << meter[1] << " " << meter[2] << "\n";
        for (const auto& c : track.controllers)
            out << "cc " << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << "\n";
        for (const SourceNote& n : track.notes)
            out << "note " << n.on << " " << n.off << " " << n.channel << " " << n.pitch << " " << n.velocity
                << (n.zeroVelocityOff ? " zero-velocity-off" : "") << "\n";
    }
    return out.str();
}

std::vector<SourceFile> sourceFiles()
{
    // A fixed seed gives the same files on every run with the same standard library, so a failure
    // can be repeated. The generator is shared, so adding a file or changing a note count alters
    // all the notes drawn after it.
    std::mt19937 random(20261214);
    std::vector<SourceFile> files;

    SourceFile single{"format 0 at 960 PPQ", 0, 960, {}};
    SourceTrack all;
    all.name = "Everything";
    all.tempos = {{0, 500000}, {3840, 428571}, {7777, 1000000}};
    // The change to 7/8 comes at 2,880, exactly one bar of 3/4 at 960 PPQ.
    all.meters = {{0, 3, 4}, {2880, 7, 8}};
    // Two values of controller 64 share tick 10. The comparison goes by position, so swapping them
    // on import would fail.
    all.controllers = {{0, 0, 7, 100}, {10, 1, 64, 127}, {10, 1, 64, 0}};
    all.notes = randomNotes(random, 300, {0, 1, 9}, 960);
    single.tracks = {all};
    files.push_back(single);

    // The factors to 960 PPQ are 2, 10, 0.5, 2.5 and 38.4, which covers exact scaling, loss of
    // resolution and fractions.
    for (int ppq : {480, 96, 1920, 384, 25}) {
        SourceFile multi{"format 1", 1, ppq, {}};
        SourceTrack conductor;
        conductor.tempos = {{0, 600000}, {std::int64_t(ppq) * 4, 450000}, {std::int64_t(ppq) * 9 + 1, 700001}};
        // The third meter follows one bar of 5/8, which is 2.5 quarters. At 25 PPQ that is 62.5
        // ticks, cut to 62, so the change sits at tick 162 and is expected at 6,221, just off the
        // bar line.
        conductor.meters = {
            {0, 4, 4}, {std::int64_t(ppq) * 4, 5, 8}, {std::int64_t(ppq) * 4 + std::int64_t(ppq) * 5 / 2, 6, 16}};
        SourceTrack bass;
        bass.name = "Bass";
        bass.notes = randomNotes(random, 200, {2}, ppq);
        SourceTrack keys;
        keys.name = "Keys";
        // Two channels in one chunk, each with notes and one controller, to check that the split
        // keeps them apart.
        keys.notes = randomNotes(random, 250, {0, 4}, ppq);
        keys.controllers = {{5, 0, 1, 33}, {std::int64_t(ppq) * 3 + 1, 4, 11, 90}};
        multi.tracks = {conductor, bass, keys};
        files.push_back(multi);
    }
    return files;
}

// Both parts count from 1, so chunk index 1 with channel 2 is import-2-ch3.
std::string trackIdOf(std::size_t chunk, int channel)
{
    return "import-" + std::to_string(chunk + 1) + "-ch" + std::to_string(channel + 1);
}

TEST(IndependentWriter, FilesFromMidoImportAtTheirOwnTiming)
{
    const std::string python = tests::pythonWithMido();
    // A missing mido fails the test instead of skipping it, so the comparison can't drop out
    // unnoticed.
    ASSERT_FALSE(python.empty()) << "python3 with mido is missing: install Debian's python3-mido (scripts/setup).";
    tests::ScratchFolder scratch;

    for (const SourceFile& file : sourceFiles()) {
        SCOPED_TRACE(std::string(file.name) + " at " + std::to_string(file.ppq) + " PPQ");
        const auto description = scratch / "file.txt";
        const auto midi = scratch / "file.mid";
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before the script starts.
        std::ofstream(description) << describe(file);
        const std::string command = python + " '" VELMORA_SOURCE_DIR "/tests/midi_files/mido_writer.py' '"
            + description.string() + "' '" + midi.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        const MidiFileImport read = readStandardMidiFile(midi);

        // Notes and controllers, track by track (chunk, then channel).
        std::map<std::string, std::vector<Note>> expectedNotes;
        std::map<std::string, std::vector<std::array<std::int64_t, 3>>> expectedControllers;
        for (std::size_t chunk = 0; chunk < file.tracks.size(); ++chunk) {
            for (const SourceNote& n : file.tracks[chunk].notes) {
                Note note;
                note.startTick = projectTick(file, n.on);
                // Start and end are rounded separately and the length is their difference, at
                // least 1. At 1920 PPQ a note from 1 to 2 has both ends on tick 1, so its length
                // becomes 1 instead of 0.
                note.lengthTicks = std::max<std::int64_t>(1, projectTick(file, n.off) - note.startTick);
                note.pitch = n.pitch;
                note.velocity = n.velocity;
                expectedNotes[trackIdOf(chunk, n.channel)].push_back(note);
            }
            for (const auto& c : file.tracks[chunk].controllers)
                expectedControllers[trackIdOf(chunk, int(c[1]))].push_back({projectTick(file, c[0]), c[2], c[3]});
        }
        std::size_t notesSeen = 0;
        for (const Track& track : read.tracks) {
            auto expected = expectedNotes[track.id];
            // The order expected from the reader is by start and then pitch. A stable sort keeps
            // notes that match in both in the order they were described, which their lengths and
            // velocities then confirm.
            std::stable_sort(expected.begin(), expected.end(), [](const Note& a, const Note& b) {
                return a.startTick != b.startTick ? a.startTick < b.startTick : a.pitch < b.pitch;
            });
            // A track id that was not expected finds an empty list here, so any notes on it fail
            // this count. The assertion also guards the indexing below.
            ASSERT_EQ(track.notes.size(), expected.size()) << track.id;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const Note& got = track.notes[i];
                ASSERT_EQ(got.startTick, expected[i].startTick) << track.id << " note " << i;
                ASSERT_EQ(got.lengthTicks, expected[i].lengthTicks) << track.id << " note " << i;
                ASSERT_EQ(got.pitch, expected[i].pitch) << track.id << " note " << i;
                ASSERT_EQ(got.velocity, expected[i].velocity) << track.id << " note " << i;
            }
            notesSeen += track.notes.size();
            const auto& controllers = expectedControllers[track.id];
            ASSERT_EQ(track.controllers.size(), controllers.size()) << track.id;
            for (std::size_t i = 0; i < controllers.size(); ++i) {
                EXPECT_EQ(track.controllers[i].tick, controllers[i][0]) << track.id;
                EXPECT_EQ(track.controllers[i].controller, controllers[i][1]) << track.id;
                EXPECT_EQ(track.controllers[i].value, controllers[i][2]) << track.id;
            }
        }
        // The loop above visits the tracks that were read, so a missing track with notes would go
        // unseen there. Comparing totals catches it.
        std::size_t notesWritten = 0;
        for (const SourceTrack& track : file.tracks)
            notesWritten += track.notes.size();
        EXPECT_EQ(notesSeen, notesWritten);

        // Tempo and meter points, from the first track that carries them.
        const SourceTrack& timing = file.tracks.front();
        ASSERT_EQ(read.tempoPoints.size(), timing.tempos.size());
        for (std::size_t i = 0; i < timing.tempos.size(); ++i) {
            EXPECT_EQ(read.tempoPoints[i].tick, projectTick(file, timing.tempos[i].first));
            // Tempo is stored as microseconds per quarter, so 500,000 gives 120 BPM. The value is
            // not rounded: 428,571 must come back as slightly more than 140.
            EXPECT_DOUBLE_EQ(read.tempoPoints[i].bpm, 60'000'000.0 / timing.tempos[i].second);
        }
        ASSERT_EQ(read.meterPoints.size(), timing.meters.size());
        for (std::size_t i = 0; i < timing.meters.size(); ++i) {
            EXPECT_EQ(read.meterPoints[i].tick, projectTick(file, timing.meters[i][0]));
            EXPECT_EQ(read.meterPoints[i].numerator, timing.meters[i][1]);
            EXPECT_EQ(read.meterPoints[i].denominator, timing.meters[i][2]);
        }
        const bool rounded =
            std::find(read.warnings.begin(), read.warnings.end(),
                      "Source timing was rounded from " + std::to_string(file.ppq) + " PPQ to 960 PPQ.")
            != read.warnings.end();
        // The warning depends on the PPQ alone. It is expected at 480 and 96 too, where every tick
        // converts exactly.
        EXPECT_EQ(rounded, file.ppq != 960);
    }
}

} // namespace
} // namespace velmora
