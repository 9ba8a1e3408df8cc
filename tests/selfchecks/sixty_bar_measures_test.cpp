// The producer sixty-bar check's own measurements: exported mixes read back with
// their section peaks, stems found by their part word, exported MIDI tracks counted
// between two ticks, the offline loudness of a song, the folders it leaves and the
// review images it writes. The check itself is the test of the workspace it drives.

#include <cmath>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "patterns/legacy_migration.h"
#include "patterns/pattern_expansion.h"
#include "selfchecks/workspace/sixty/sixty_bar_measures.h"
#include "selfchecks/workspace/sixty/sixty_bar_steps.h"
#include "tests/support/gui_session.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

namespace velmora::tests {
namespace {

using selfchecks::countMidiTrackNotes;
using selfchecks::findStemFile;
using selfchecks::makeUniqueFolder;
using selfchecks::measureEnergyAt;
using selfchecks::peakBetweenSeconds;
using selfchecks::readExportedMix;
using selfchecks::writeSixtyBarReviewImage;

// A 64-bar drum song at 120 BPM without notes: a bar is two seconds.
Song plainSong()
{
    Song song = makeBlankSong("Measures", Song{}.settings);
    song.arrangementBars = 64;
    song.loopRange.reset();
    // The notes are taken out of the pattern first and the patterns expanded afterwards, so that
    // the expansion works from the emptied pattern. Tests that put a note in keep the same order.
    song.patterns.front().notes.clear();
    expandPatterns(song);
    return song;
}

// Writes `channels` channels at 48 kHz, silent except `level` on every channel in
// [from, to) seconds.
juce::File writeWav(const std::filesystem::path& path, int channels, double seconds, double from, double to,
                    float level)
{
    const juce::File file(path.string());
    const int frames = static_cast<int>(seconds * 48000.0);
    juce::AudioBuffer<float> buffer(channels, frames);
    buffer.clear();
    // The sign flips with each sample, so the absolute peak equals the level throughout the
    // stretch. The extra bound on i cuts off a stretch that would run past the end of the buffer.
    for (int c = 0; c < channels; ++c)
        for (int i = static_cast<int>(from * 48000.0); i < static_cast<int>(to * 48000.0) && i < frames; ++i)
            buffer.setSample(c, i, (i % 2 == 0 ? level : -level));
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), 48000.0, static_cast<unsigned>(channels), 24, {}, 0));
    EXPECT_NE(writer, nullptr);
    // A writer that was created owns the stream and deletes it. Letting go of it here prevents a
    // second deletion.
    stream.release();
    writer->writeFromAudioSampleBuffer(buffer, 0, frames);
    // The writer is destroyed on return, which completes the WAV header and closes the file before
    // the caller reads it.
    return file;
}

TEST(SixtyBarMeasures, ReadsTheLengthAndSectionPeaksOfAStereoMix)
{
    ScratchFolder folder;
    juce::AudioFormatManager formats;
    // Without registered formats the manager has nothing to open a file with, and every read would
    // be refused.
    formats.registerBasicFormats();
    const Song song = plainSong();
    // Sound only in bars 57-60 (seconds 112-120); the file ends at 122 s.
    const juce::File mix = writeWav(folder / "mix.wav", 2, 122.0, 112.0, 120.0, 0.5f);
    const selfchecks::MixReading reading = readExportedMix(formats, song, mix);
    EXPECT_NEAR(reading.seconds, 122.0, 1e-9);
    // Silence is stored as zero samples, so these peaks can be compared exactly. The 0.5 peak goes
    // through 24-bit rounding and needs a tolerance.
    EXPECT_EQ(reading.intro, 0.0f);
    EXPECT_EQ(reading.hook, 0.0f);
    EXPECT_NEAR(reading.end, 0.5f, 1e-4);

    // A file that ends before bar 57 reads that section as silence.
    const juce::File shortMix = writeWav(folder / "short.wav", 2, 60.0, 0.0, 60.0, 0.25f);
    const selfchecks::MixReading cut = readExportedMix(formats, song, shortMix);
    // Both sections begin within the first 60 seconds, so this file still gives them sound, while
    // bar 57 would start at 56 * 2 = 112 seconds.
    EXPECT_NEAR(cut.intro, 0.25f, 1e-4);
    EXPECT_NEAR(cut.hook, 0.25f, 1e-4);
    EXPECT_EQ(cut.end, 0.0f);

    // One channel is refused although the file is readable audio, and the message names the file
    // without its folder. A file that does not exist gets the same sentence.
    const juce::File mono = writeWav(folder / "Mono take.wav", 1, 4.0, 0.0, 4.0, 0.5f);
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { readExportedMix(formats, song, mono); }),
              "Sixty-bar beat: could not read Mono take.wav as stereo audio.");
    EXPECT_EQ(refusalOf<std::runtime_error>(
                  [&] { readExportedMix(formats, song, juce::File((folder / "none.wav").string())); }),
              "Sixty-bar beat: could not read none.wav as stereo audio.");
}

TEST(SixtyBarMeasures, PeakBetweenSecondsSeesOnlyItsStretch)
{
    ScratchFolder folder;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const juce::File file = writeWav(folder / "hook.wav", 2, 6.0, 2.0, 3.0, 0.75f);
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    ASSERT_NE(reader, nullptr);
    struct Case {
        double from, to;
        float peak;
    };
    // Sound fills seconds 2 to 3. The first case ends just where it begins and the third begins
    // just where it ends, so both are silent: the end is not part of the stretch. The fourth runs
    // past the file's six seconds, and the last is empty although it lies at the start of the
    // sound.
    const Case cases[] = {{0.0, 2.0, 0.0f}, {1.5, 2.5, 0.75f}, {3.0, 6.0, 0.0f}, {5.0, 9.0, 0.0f}, {2.0, 2.0, 0.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(peakBetweenSeconds(*reader, c.from, c.to), c.peak, 1e-4) << c.from << " to " << c.to;
}

TEST(SixtyBarMeasures, FindsTheFirstStemWhoseNameHoldsThePartWord)
{
    // The order matters: three names hold "drum" in some spelling, and the first of them in the
    // list has to win. Only the names are of interest, so the test writes no files at these paths.
    const juce::Array<juce::File> files{juce::File("/stems/Song - Bass 808.wav"), juce::File("/stems/Song - DRUMS.wav"),
                                        juce::File("/stems/Song - Drum fills.wav"), juce::File("/stems/Keys.drum.wav")};
    EXPECT_EQ(findStemFile(files, "Drum").getFileName(), "Song - DRUMS.wav");
    EXPECT_EQ(findStemFile(files, "bass").getFileName(), "Song - Bass 808.wav");
    // Only the last extension is dropped, which leaves "Keys.drum" as the name to search.
    EXPECT_EQ(findStemFile(files, "Keys").getFileName(), "Keys.drum.wav");
    // The extension is not part of the name searched.
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { findStemFile(files, "wav"); }),
              "Sixty-bar beat: there is no wav stem (4 files).");
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { findStemFile(files, "Lead"); }),
              "Sixty-bar beat: there is no Lead stem (4 files).");
}

TEST(SixtyBarMeasures, CountsTheNotesOfTheFirstMatchingMidiTrackInItsRange)
{
    const Song song = plainSong(); // 120 BPM: tick 3840 is two seconds
    juce::MidiFile file;
    juce::MidiMessageSequence unnamed;
    // Event times are given in seconds, while the counted range is given in ticks and has to be
    // converted through the song's tempo.
    unnamed.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 0.0);
    juce::MidiMessageSequence lead;
    // Meta event type 3 is the track name in a MIDI file, and it is what the part word is looked
    // up in.
    lead.addEvent(juce::MidiMessage::textMetaEvent(3, "Lead hook"), 0.0);
    lead.addEvent(juce::MidiMessage::noteOn(1, 72, 0.5f), 0.0); // at "from"
    lead.addEvent(juce::MidiMessage::noteOn(1, 74, 0.5f), 1.9999985); // just inside
    // By the MIDI convention a note-on with velocity 0 ends a note, so this event lies in the
    // first range without being counted.
    lead.addEvent(juce::MidiMessage::noteOn(1, 76, static_cast<juce::uint8>(0)), 1.0); // a note-off in disguise
    lead.addEvent(juce::MidiMessage::noteOn(1, 77, 0.5f), 2.0); // at "to"
    lead.addEvent(juce::MidiMessage::noteOn(1, 79, 0.5f), 1.9999995); // within a microsecond of "to":
                                                                      // counts in the next range
    juce::MidiMessageSequence later;
    later.addEvent(juce::MidiMessage::textMetaEvent(3, "Lead 2"), 0.0);
    later.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 0.5);
    // The file takes copies of the sequences, so they must be filled before this point. The order
    // of adding decides which matching track comes first.
    file.addTrack(unnamed);
    file.addTrack(lead);
    file.addTrack(later);

    // The notes at 0 and 1.9999985 seconds count. Both ends of a range sit a microsecond early,
    // here at 1.999999, so 1.9999995 is left to the next range, where it makes two together with
    // the note at 2.0.
    EXPECT_EQ(countMidiTrackNotes(file, song, "lead", 0, 3840), 2);
    EXPECT_EQ(countMidiTrackNotes(file, song, "HOOK", 3840, 7680), 2);
    // Both named tracks hold "lead", so the first was taken above. Only the later one holds "2".
    EXPECT_EQ(countMidiTrackNotes(file, song, "2", 0, 3840), 1);
    // The unnamed track with its note is never taken.
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { countMidiTrackNotes(file, song, "Drum", 0, 3840); }),
              "Sixty-bar beat: the MIDI file has no Drum track.");
}

TEST(SixtyBarMeasures, EnergyIsZeroWhereTheSongIsSilentAndPositiveWhereItPlays)
{
    GuiSession gui;
    Song song = plainSong();
    Note note;
    note.id = "measured";
    note.startTick = 0;
    // Half a beat, which is a quarter of a second at 120 BPM.
    note.lengthTicks = 480;
    note.pitch = 36; // the kit's kick
    note.velocity = 110;
    song.patterns.front().notes = {note};
    expandPatterns(song);
    EXPECT_GT(measureEnergyAt(song, 0), 0.2);
    // Bar 3 starts four seconds after the quarter-second note.
    EXPECT_EQ(measureEnergyAt(song, 7680), 0.0);
    EXPECT_EQ(measureEnergyAt(plainSong(), 0), 0.0);
}

TEST(SixtyBarMeasures, ASoloedCopyMutesTheOtherTracksAndLeavesTheMeasuredOneAsItWas)
{
    GuiSession gui;
    Song song = plainSong();
    Note note;
    note.id = "measured";
    note.startTick = 0;
    note.lengthTicks = 480;
    note.pitch = 36;
    note.velocity = 110;
    song.patterns.front().notes = {note};
    expandPatterns(song);
    // The loop below relies on the measured track being at index 0 and the added one at index 1.
    ASSERT_EQ(song.tracks.size(), 1u);
    Track other;
    other.id = "other";
    other.name = "Other";
    song.tracks.push_back(other);
    // The id is copied into a string of its own, so it stays valid for all the copies of the song
    // made below.
    const std::string measured = song.tracks.front().id;
    struct Case {
        bool measuredMuted;
        bool heard;
    };
    // A track that arrives muted must stay silent, or a muted freeze or bounce would pass.
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        // Each case starts from a fresh copy, so the mute flag of one case does not carry over to
        // the next.
        Song input = song;
        input.tracks.front().muted = c.measuredMuted;
        const Song solo = selfchecks::soloedSong(input, measured);
        ASSERT_EQ(solo.tracks.size(), 2u);
        // Soloing mutes the others but does not unmute the measured track. The added track has no
        // notes, so its flag is checked directly; the energy could not show whether it was muted.
        EXPECT_EQ(solo.tracks[0].muted, c.measuredMuted);
        EXPECT_TRUE(solo.tracks[1].muted);
        if (c.heard)
            EXPECT_GT(measureEnergyAt(solo, 0), 0.2);
        else
            EXPECT_EQ(measureEnergyAt(solo, 0), 0.0);
    }
}

TEST(SixtyBarMeasures, LeftoverFoldersAreFreshAndRefusedUnderAFile)
{
    ScratchFolder folder;
    const juce::File parent(folder.path.string());
    // The same parent and prefix are used twice, so only the generated ending can keep the two
    // folders apart.
    const juce::File first = makeUniqueFolder(parent, "Velmora-sixty-");
    const juce::File second = makeUniqueFolder(parent, "Velmora-sixty-");
    ASSERT_TRUE(first.isDirectory());
    ASSERT_TRUE(second.isDirectory());
    EXPECT_NE(first, second);
    const juce::String id = first.getFileName().fromFirstOccurrenceOf("Velmora-sixty-", false, false);
    EXPECT_EQ(id.length(), 32);
    EXPECT_TRUE(id.containsOnly("0123456789abcdef"));

    const juce::File file = parent.getChildFile("a file");
    ASSERT_TRUE(file.replaceWithText("not a folder"));
    // This failure is reported by an empty File and not by an exception, so a caller has to check
    // the result before using it.
    EXPECT_EQ(makeUniqueFolder(file, "Velmora-sixty-export-"), juce::File());
}

// Sets or clears VELMORA_REVIEW_OUTPUT for one test.
class ReviewOutput {
public:
    // Null clears the variable. The old value is copied before anything changes, because the
    // pointer from getenv may no longer be valid after setenv.
    explicit ReviewOutput(const char* value)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Puts the earlier state back even when an ASSERT leaves the test early, so that later tests
    // in the same process find the environment as it was.
    ~ReviewOutput()
    {
        if (previous)
            ::setenv(name, previous->c_str(), 1);
        else
            ::unsetenv(name);
    }

private:
    static constexpr const char* name = "VELMORA_REVIEW_OUTPUT";
    // Empty when the variable was not set at all, which is different from being set to an empty
    // text: the first is restored by unsetting it.
    std::optional<std::string> previous;
};

TEST(SixtyBarMeasures, SaveAndExportFoldersStayInTheTemporaryFolderBesideReviewImages)
{
    ScratchFolder folder;
    const std::string images = (folder / "images").string();
    const juce::File temporary = juce::File::getSpecialLocation(juce::File::tempDirectory);
    // The cast gives both list elements the same type; a bare nullptr beside a const char* would
    // not compile here. The setting lasts for one pass, so each value is undone before the next.
    for (const char* value : {static_cast<const char*>(nullptr), images.c_str()}) {
        const ReviewOutput output(value);
        EXPECT_EQ(selfchecks::sixtyBarFolderParent(), temporary) << (value != nullptr ? value : "unset");
    }
    // Asking for the parent folder must not create the review folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(folder / "images"));
}

TEST(SixtyBarMeasures, ReviewImagesGoOnlyWhereTheVariableSays)
{
    GuiSession gui;
    ScratchFolder folder;
    juce::Component screen;
    screen.setSize(64, 40);
    const std::string images = (folder / "images" / "deeper").string();
    {
        const ReviewOutput unset(nullptr);
        writeSixtyBarReviewImage(screen, "sixty-bar-arrangement.png");
        // The outer folder is checked, not the deeper one, so creating even a part of the path
        // would be noticed.
        EXPECT_FALSE(std::filesystem::exists(folder / "images"));
    }
    {
        const ReviewOutput set(images.c_str());
        // A longer older file must not leave its tail behind.
        std::filesystem::create_directories(images);
        // The old file is far longer than a 64 by 40 PNG. Writing over its start would leave the
        // size at 200000, and appending would make it larger and leave text at the front that does
        // not decode as a picture.
        juce::File(images).getChildFile("sixty-bar-arrangement.png").replaceWithText(std::string(200000, 'x'));
        writeSixtyBarReviewImage(screen, "sixty-bar-arrangement.png");
        std::unique_ptr<juce::FileInputStream> stream(
            juce::File(images).getChildFile("sixty-bar-arrangement.png").createInputStream());
        ASSERT_NE(stream, nullptr);
        const juce::Image image = juce::PNGImageFormat().decodeImage(*stream);
        EXPECT_EQ(image.getWidth(), 64);
        EXPECT_EQ(image.getHeight(), 40);
        EXPECT_LT(juce::File(images).getChildFile("sixty-bar-arrangement.png").getSize(), 200000);
    }
    {
        const juce::File blocker = juce::File(folder.path.string()).getChildFile("blocker");
        ASSERT_TRUE(blocker.replaceWithText("a file"));
        // The path leads through a plain file, so the folder cannot be made and the helper has to
        // throw before it writes a picture.
        const std::string under = blocker.getChildFile("images").getFullPathName().toStdString();
        const ReviewOutput set(under.c_str());
        EXPECT_EQ(refusalOf<std::runtime_error>([&] { writeSixtyBarReviewImage(screen, "x.png"); }),
                  "Sixty-bar beat: could not create the review folder.");
    }
}

} // namespace
} // namespace velmora::tests
