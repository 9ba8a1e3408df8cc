// The MIDI export on disk: the manifest's exact layout and values, the file and
// stems writers' checks and names, and every written file read back by mido, an
// independent reader, with the song's notes, tempos and meters tick for tick.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "midi_files/midi_file_writers.h"
#include "midi_files/midi_manifest.h"
#include "model/song.h"
#include "storage/media/audio_asset.h"
#include "tests/midi_files/mido_python.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Builds the song the tests here share. Later checks depend on its layout: the audio track sits at
// index 0, so the two MIDI tracks are at 1 and 2, and the second tempo and meter fall on bar
// lines, with 3840 ticks to a 4/4 bar.
Song exportSong()
{
    Song song;
    song.title = "Demo";
    song.tempos = {TempoPoint{0, 120.0}, TempoPoint{7680, 90.0}};
    song.meters = {MeterPoint{0, 4, 4}, MeterPoint{11520, 3, 4}};
    song.tempoMode = 1;
    song.arrangementBars = 4;
    song.settings.keyPitchClass = 0;
    song.settings.minor = false;
    song.settings.scale = 0;
    Track audio;
    audio.id = "audio";
    audio.name = "Drums take";
    audio.kind = 1;
    song.tracks.push_back(audio);
    for (int t = 0; t < 2; ++t) {
        Track track;
        track.id = "midi-" + std::to_string(t);
        track.name = t == 0 ? "Lead Synth" : "Bass";
        track.midiChannel = t;
        track.program = 33 + t;
        // Starts are 1800 ticks apart and the longest note is 750, so notes within a track never
        // overlap. The last bass note (t = 1, i = 5) starts at 9240 and has pitch 60 and velocity
        // 65.
        for (int i = 0; i < 6; ++i) {
            Note note;
            note.startTick = i * 1800 + t * 240;
            note.lengthTicks = 700 + 10 * i;
            note.pitch = 48 + 7 * t + i;
            note.velocity = 60 + i;
            track.notes.push_back(note);
        }
        track.controllers.push_back({480, 7, 100, {}, {}});
        song.tracks.push_back(track);
    }
    return song;
}

std::string readText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs the reader script through the shell and returns its standard output; the single quotes keep
// paths with spaces in one piece. The exit status is dropped and a failed popen gives an empty
// string, so a failure shows up as text missing from the dump.
std::string midoDump(const std::string& python, const fs::path& midi)
{
    const std::string command =
        python + " '" VELMORA_SOURCE_DIR "/tests/midi_files/mido_reader.py' '" + midi.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    return out;
}

TEST(MidiManifest, LaysOutTheDocumentExactlyAndStably)
{
    Song song = exportSong();
    song.sections.clear();
    // Covers string escapes: the tab must come out as a four-digit hex escape and the quotes with
    // a backslash, while the two UTF-8 bytes of the accented letter pass through unchanged.
    song.title = "Tab\there \"q\" \xC3\xA9";
    // 0.7 has no exact float value, so the manifest shows the stored float to 17 significant
    // digits, 0.69999998807907104. The gain of 0.5 is exact and prints short.
    song.settings.energy = 0.7f;
    song.tracks[1].gain = 0.5f;
    MidiExportRange range;
    const std::string text = writeMidiManifest(song, range);
    // The writer fills in the open end of the range it is given, as the toTick check shows, so the
    // repeat run takes a fresh range to start from the same input.
    MidiExportRange again;
    EXPECT_EQ(writeMidiManifest(song, again), text);
    EXPECT_EQ(range.toTick, song.lengthTicks());

    EXPECT_EQ(text.rfind("{\n  \"format\": \"Velmora MIDI manifest\",\n  \"version\": 5,\n", 0), 0u);
    EXPECT_NE(text.find("  \"title\": \"Tab\\u0009here \\\"q\\\" \xC3\xA9\",\n"), std::string::npos);
    EXPECT_NE(text.find("  \"seed\": \"20260911\",\n"), std::string::npos);
    EXPECT_NE(text.find("  \"meter\": [4, 4],\n"), std::string::npos);
    EXPECT_NE(text.find("  \"tempoMode\": \"map\",\n"), std::string::npos);
    EXPECT_NE(text.find("  \"minor\": false,\n  \"scale\": \"major\",\n  \"initialBpm\": 120,\n"), std::string::npos);
    EXPECT_NE(text.find("  \"sections\": [\n  ],\n  \"generation\": {\"style\": "), std::string::npos);
    EXPECT_NE(text.find("\"energy\": 0.69999998807907104, "), std::string::npos);
    EXPECT_NE(text.find("  \"tempos\": [{\"tick\": 0, \"bpm\": 120, \"curve\": \"step\"},{\"tick\": 7680, \"bpm\": "
                        "90, \"curve\": \"step\"}],\n"),
              std::string::npos);
    EXPECT_NE(text.find("  \"meters\": [{\"tick\": 0, \"numerator\": 4, \"denominator\": 4},{\"tick\": 11520, "
                        "\"numerator\": 3, \"denominator\": 4}],\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n    {\"index\": 1, \"id\": \"audio\", \"name\": \"Drums take\", \"role\": \"Lead\", "
                        "\"kind\": \"audio\", \"midiExported\": false, "),
              std::string::npos);
    EXPECT_NE(text.find("\"gain\": 0.5, "), std::string::npos);
    EXPECT_NE(text.find("\"revision\": \"0\", \"instrument\": null, \"effects\": [], \"audioClips\": [], "
                        "\"sharedKitOwnerID\": \"\", \"stepRows\": []}"),
              std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 8), "}\n  ]\n}\n");
}

TEST(MidiManifest, SingleTrackAndRebasedRanges)
{
    Song song = exportSong();
    song.sections.push_back({"s1", "Verse", 0, 1, 2, 0.0f, false, -1, 0});
    // Track index 2, from tick 7680 to an open end, rebased. The -1 resolves to the song's length,
    // so the declared end is that length less 7680, and the initial tempo is the 90 BPM in force
    // at 7680 rather than the opening 120.
    MidiExportRange range{2, 7680, -1, true};
    const std::string text = writeMidiManifest(song, range);
    EXPECT_NE(text.find("\"sourceFromTick\": 7680,\n  \"sourceToTick\": " + std::to_string(song.lengthTicks())
                        + ",\n  \"rebased\": true,\n  \"declaredEndTick\": " + std::to_string(song.lengthTicks() - 7680)
                        + ",\n"),
              std::string::npos);
    EXPECT_NE(text.find("\"initialBpm\": 90,"), std::string::npos);
    EXPECT_NE(text.find("  \"sections\": [\n    {\"id\": \"s1\", \"name\": \"Verse\", \"startBar\": 2, \"bars\": "
                        "2}\n  ],\n"),
              std::string::npos);
    EXPECT_EQ(text.find("\"index\": 1,"), std::string::npos);
    EXPECT_EQ(text.find("\"index\": 2,"), std::string::npos);
    // Printed indexes count from 1, so the song's track 2 appears as 3.
    EXPECT_NE(text.find("\"index\": 3, \"id\": \"midi-1\""), std::string::npos);
    // Two MIDI tracks on their own channels and no patterns: no port planning.
    EXPECT_NE(text.find("\"midiChannel\": 2, \"internalMidiChannel\": 2, \"midiPortZeroBased\": 0"), std::string::npos);

    MidiExportRange bad{7, 0, -1, false};
    EXPECT_EQ(tests::refusalOf([&] { writeMidiManifest(song, bad); }), "Select a valid track to export.");
}

TEST(MidiFileWriters, NamesStemFiles)
{
    struct Case {
        std::size_t index;
        std::string name;
        std::string expected;
    };
    // The number is the index plus one, padded to two digits and wider when needed (99 gives 100).
    // A run of spaces, underscores or non-ASCII bytes becomes one underscore, so the accented
    // letter and the space after it give a single one. An empty name becomes Part, and a long one
    // is cut to 80 characters.
    const Case cases[] = {
        {0, "Lead Synth", "01_Lead_Synth.mid"},
        {1, "   ", "02__.mid"},
        {2, "", "03_Part.mid"},
        {9, "Synth__Bass", "10_Synth_Bass.mid"},
        {99, "Caf\xC3\xA9 Bass", "100_Caf_Bass.mid"},
        {0, std::string(100, 'a'), "01_" + std::string(80, 'a') + ".mid"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(midiStemFileName(c.index, c.name), c.expected) << c.name;
}

TEST(MidiFileWriters, ChecksNamesAndFoldersBeforeWriting)
{
    tests::ScratchFolder scratch;
    const Song song = exportSong();
    // The manifest goes beside the MIDI file under the same stem with .json, so a .json target
    // would clash with it. The upper-case extension must be caught too.
    EXPECT_EQ(tests::refusalOf([&] { writeMidiWithManifest(song, scratch / "Song.JSON", {}); }),
              "Use a .mid or .midi file name, not .json.");
    for (const char* name : {"Song.mid", "Song.midi", "Song.smf", "Song"}) {
        // A folder per name: the four names share the manifest name Song.json, and in one folder
        // the file left by an earlier pass would satisfy the check.
        tests::ScratchFolder folder;
        writeMidiWithManifest(song, folder / name, {});
        EXPECT_TRUE(fs::is_regular_file(folder / name)) << name;
        EXPECT_TRUE(fs::is_regular_file(folder / "Song.json")) << name;
    }
    // In std::filesystem a leading dot starts a name, not an extension. The name .json therefore
    // has no extension, passes the check, and its manifest becomes .json.json.
    writeMidiWithManifest(song, scratch / ".json", {});
    EXPECT_TRUE(fs::is_regular_file(scratch / ".json.json"));

    // Stems: a new folder with its parents; an occupied folder is left alone.
    const fs::path stems = scratch / "new" / "stems";
    writeMidiStems(song, stems);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(stems))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Stem numbers follow the song's track positions. The audio track holds 01 and gets no stem,
    // so the files begin at 02.
    EXPECT_EQ(names,
              (std::vector<std::string>{"02_Lead_Synth.json", "02_Lead_Synth.mid", "03_Bass.json", "03_Bass.mid",
                                        "arrangement.json"}));
    MidiExportRange whole;
    EXPECT_EQ(readText(stems / "arrangement.json"), writeMidiManifest(song, whole));

    const fs::path occupied = scratch / "occupied";
    fs::create_directory(occupied);
    std::ofstream(occupied / ".hidden") << "keep";
    EXPECT_EQ(tests::refusalOf([&] { writeMidiStems(song, occupied); }),
              "Choose a new or empty folder for MIDI stems. Existing files were left unchanged.");
    EXPECT_EQ(std::distance(fs::directory_iterator(occupied), fs::directory_iterator{}), 1);
    EXPECT_EQ(tests::refusalOf([&] { writeMidiStems(song, occupied / ".hidden"); }),
              "Choose a folder for MIDI stems, not an existing file.");

    Song audioOnly = song;
    audioOnly.tracks.resize(1);
    const fs::path empty = scratch / "empty";
    EXPECT_EQ(tests::refusalOf([&] { writeMidiStems(audioOnly, empty); }),
              "This project contains only audio tracks. Export WAV to preserve their sound.");
    // The refusal must come before the folder is created, or a failed export would leave an empty
    // folder behind.
    EXPECT_FALSE(fs::exists(empty));
    writeMidiManifestFile(audioOnly, scratch / "source-arrangement.json");
    // The range already holds the end tick filled in by the earlier call, so this comparison
    // relies on the audio-only song being as long as the full one.
    EXPECT_EQ(readText(scratch / "source-arrangement.json"), writeMidiManifest(audioOnly, whole));
}

TEST(MidiFileWriters, MidoReadsTheSongsNotesTemposAndMeters)
{
    const std::string python = tests::pythonWithMido();
    ASSERT_FALSE(python.empty()) << "python3 with mido is missing: install Debian's python3-mido (scripts/setup).";
    tests::ScratchFolder scratch;
    const Song song = exportSong();
    writeMidiStems(song, scratch / "stems");
    writeMidiWithManifest(song, scratch / "Song.mid", {});

    const std::string whole = midoDump(python, scratch / "Song.mid");
    // Format 1, 960 ticks per quarter note and three chunks: the conductor, named after the song,
    // and the two MIDI tracks. The audio track has none.
    EXPECT_EQ(whole.rfind("header 1 960 3\ntrack 0 Demo\n", 0), 0u) << whole;
    // Tempos are stored as whole microseconds per quarter note: 60,000,000 / 120 is 500000, and
    // 60,000,000 / 90 rounds to 666667.
    for (const char* line : {"meter 0 4 4\n", "tempo 0 500000\n", "tempo 7680 666667\n", "meter 11520 3 4\n"})
        EXPECT_NE(whole.find(line), std::string::npos) << line << whole;

    // One index serves both sides: the conductor is chunk 0 where the song has its audio track, so
    // song track t is chunk t. Moving the audio track would break this match.
    for (std::size_t t = 1; t < 3; ++t) {
        const Track& track = song.tracks[t];
        std::string notes;
        for (const Note& note : track.notes)
            notes += "note " + std::to_string(note.startTick) + " " + std::to_string(note.startTick + note.lengthTicks)
                + " " + std::to_string(track.midiChannel) + " " + std::to_string(note.pitch) + " "
                + std::to_string(note.velocity) + "\n";
        EXPECT_NE(whole.find("track " + std::to_string(t) + " " + track.name + "\n"), std::string::npos);
        // The notes are searched as one block, so a missing or reordered line fails. The first
        // bass line is note 240 940 1 55 60: start, end, channel, pitch, velocity.
        EXPECT_NE(whole.find(notes), std::string::npos) << whole;
        const std::string stem = midoDump(python, scratch / "stems" / midiStemFileName(t, track.name));
        EXPECT_EQ(stem.rfind("header 1 960 2\n", 0), 0u) << stem;
        EXPECT_NE(stem.find(notes), std::string::npos) << stem;
        EXPECT_NE(stem.find("cc 480 " + std::to_string(track.midiChannel) + " 7 100\n"), std::string::npos);
        EXPECT_NE(stem.find("tempo 7680 666667\n"), std::string::npos);
    }
}

} // namespace
} // namespace velmora
