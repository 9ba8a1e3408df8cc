// The review text of a file import: one block per file, the MIDI summary, and only
// the reader's warnings that say something about this file.

#include <gtest/gtest.h>

#include "desktop/delivery/import_review.h"

namespace velmora::desktop {
namespace {

// The tracks are default-made, since the summary tests need only their number.
MidiFileImport midiWith(int tracks, std::vector<TempoPoint> tempos, std::vector<MeterPoint> meters,
                        std::vector<std::string> warnings)
{
    MidiFileImport file;
    file.tracks.resize(static_cast<std::size_t>(tracks));
    file.tempoPoints = std::move(tempos);
    file.meterPoints = std::move(meters);
    file.warnings = std::move(warnings);
    return file;
}

TEST(ImportReview, SummariesAndTheWarningsShown)
{
    TempoPoint fast;
    fast.bpm = 97.5;
    TempoPoint later = fast;
    later.tick = 3840;
    MeterPoint waltz;
    waltz.numerator = 3;
    waltz.denominator = 8;
    struct Case {
        const char* name;
        MidiFileImport file;
        const char* summary;
    };
    // The first row relies on the defaults of a new point, 120 BPM and 4/4. The tempo is printed
    // with two decimals, so 97.5 reads 97.50, and without timing points only the track count
    // remains.
    const Case cases[] = {
        {"default timing", midiWith(2, {TempoPoint{}}, {MeterPoint{}}, {}),
         "2 MIDI track(s); 120.00 BPM, 1 tempo event(s); 4/4, 1 meter event(s)"},
        {"first points and counts", midiWith(1, {fast, later}, {waltz}, {}),
         "1 MIDI track(s); 97.50 BPM, 2 tempo event(s); 3/8, 1 meter event(s)"},
        {"no timing points", midiWith(3, {}, {}, {}), "3 MIDI track(s)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(midiImportSummary(c.file), c.summary) << c.name;

    PreparedImport midi;
    midi.file = juce::File("/music/Beat.MID");
    midi.midi = midiWith(1, {TempoPoint{}}, {MeterPoint{}},
                         {"Imported tracks and notes are locked; unlock them to edit.",
                          "MIDI port/channel combinations are imported as separate tracks.",
                          "Notes without a note-off were closed at the end of their track."});
    PreparedImport audio;
    audio.file = juce::File("/music/Take.wav");
    audio.tempo.review = "128.00 BPM (ACID metadata)";
    // The blocks follow the order of the argument, not of the file names. Of the three warnings
    // only the last is shown; the first two hold for MIDI imports in general.
    EXPECT_EQ(importReviewText({audio, midi}),
              "Take.wav\n  128.00 BPM (ACID metadata)\n"
              "Beat.MID\n  1 MIDI track(s); 120.00 BPM, 1 tempo event(s); 4/4, 1 meter event(s)\n"
              "  Notes without a note-off were closed at the end of their track.\n");
    // The extension is matched without regard to case, so "Beat.MID" counts as MIDI.
    EXPECT_TRUE(isMidiImportFile(midi.file));
    EXPECT_TRUE(isMidiImportFile(juce::File("/music/a.midi")));
    EXPECT_FALSE(isMidiImportFile(audio.file));
    // A key is the 7 characters of "import-" and 32 lowercase hex digits. The digit search starts
    // at 7 because the prefix has letters that are not hex. A second call must give a different
    // key.
    const std::string key = newImportKey();
    EXPECT_TRUE(key.starts_with("import-"));
    EXPECT_EQ(key.size(), 7u + 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef", 7), std::string::npos);
    EXPECT_NE(newImportKey(), key);
}

} // namespace
} // namespace velmora::desktop
