/*
 * Drags audio files over the Steps editor and checks what the drop did to the drum pads, the
 * status line and the undo history. The fixture opens a two-pad song, selects its clip and puts
 * the editor on the desktop, after which the tests call the editor's drag-enter and drop handlers
 * directly, at points taken from its row layout. A refused drop has to leave the undo count and
 * pad 36 as they were and clear the drop target. An accepted one may finish after the handler
 * returns, so its test pumps messages until an undo step appears.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "desktop/steps/racks.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_access.h"
#include "patterns/pattern_expansion.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/sample_kit_song.h"

namespace velmora::desktop {
namespace {

// The blank song whose drum track plays a sample drum rack with pads on 36 and 38.
Song sampleKitSong()
{
    return tests::sampleKitSongWithPads({36, 38}, [](int note) { return note == 36 ? "Kick" : "Snare"; });
}

juce::File writeWav(const juce::File& folder, const juce::String& name)
{
    const juce::File file = folder.getChildFile(name);
    juce::WavAudioFormat format;
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream.get(), 44100.0, 1, 16, {}, 0));
    if (writer != nullptr) {
        // The writer owns the stream once it exists, so the unique_ptr gives it up here; had no
        // writer been made, the unique_ptr would still delete the stream.
        stream.release();
        // 4410 samples at 44,100 Hz are 0.1 seconds of mono sound.
        juce::AudioBuffer<float> buffer(1, 4410);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(0, i, 0.5f * std::sin(0.05f * static_cast<float>(i)));
        writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
    }
    // The writer is destroyed on the way out, which completes the WAV header before the caller
    // opens the path.
    return file;
}

struct DropDesk : tests::DesktopWorkspace {
    ChannelRack& steps() { return workspace->stepsEditor(); }
    // This is just an unused path at first; the constructor makes it a directory, and the
    // destructor deletes it with the files in it.
    juce::File folder = juce::File::createTempFile("drops");

    DropDesk()
    {
        folder.createDirectory();
        workspace->session().open(sampleKitSong(), std::nullopt, true, nullptr, nullptr);
        workspace->refresh();
        tests::pumpFor(30);
        workspace->select({0, "clip-1", {"clip-1"}});
        tests::pumpFor(30);
        steps().setBounds(0, 0, 824, 360);
        steps().addToDesktop(0);
        steps().setVisible(true);
        // Syncs directly, so that the rows and step bounds belong to the final size before
        // rowPoint reads them.
        steps().sync();
    }
    ~DropDesk() { folder.deleteRecursively(); }

    // The centre of the first grid cell in the row of the pitch; below the last row for -1.
    juce::Point<int> rowPoint(int pitch)
    {
        // A pitch without a row makes std::find return the end, so -1 gives the index one past the
        // last row. stepBounds counts from the top visible row, hence the scroll is subtracted:
        // index 5 with a scroll of 3 is visible row 2.
        const auto& rows = steps().rowPitches();
        const int index = static_cast<int>(std::find(rows.begin(), rows.end(), pitch) - rows.begin());
        return steps().stepBounds(index - steps().verticalScroll(), 0).getCentre().toInt();
    }
    const SamplerPad& pad(int note)
    {
        for (const SamplerPad& p : workspace->currentSong().tracks[0].sampler->pads)
            if (p.note == note)
                return p;
        // There is no pad to return a reference to, so the exception fails the test.
        throw std::runtime_error("no pad");
    }
};

TEST(StepsDrops, ADropIsCheckedAgainstTheRowsItEnteredOver)
{
    struct Case {
        const char* what;
        std::function<juce::StringArray(DropDesk&)> files;
        std::function<void(DropDesk&)> between; // after entry, before the drop
        int pitch; // -1 drops below the rows
        juce::String status;
    };
    const auto oneWav = [](DropDesk& d) { return juce::StringArray{writeWav(d.folder, "a.wav").getFullPathName()}; };
    const Case cases[] = {
        {"two files",
         [](DropDesk& d) {
             return juce::StringArray{writeWav(d.folder, "a.wav").getFullPathName(),
                                      writeWav(d.folder, "b.wav").getFullPathName()};
         },
         {},
         36,
         "Drop one audio file onto one drum row. Drop multiple files on the timeline to import audio tracks."},
        {"an edit after entry", oneWav, [](DropDesk& d) { d.ws().edit([](Song& s) { s.tracks[0].name = "Kit"; }); }, 36,
         "The displayed drum kit changed. Check its rows and drop the file again."},
        {"below the last row",
         oneWav,
         {},
         -1,
         "Drop one audio file onto a sample drum pad row. Drop on the timeline to add an audio track."},
        {"a pending step edit", oneWav, [](DropDesk& d) { d.steps().editStep(36, 0, false); }, 36,
         "Finish the current Steps edit before dropping a sample."},
        {"a missing file",
         [](DropDesk& d) { return juce::StringArray{d.folder.getChildFile("gone.m4a").getFullPathName()}; },
         {},
         36,
         "Drop a supported audio file onto a drum row: WAV, AIFF, FLAC, OGG or MP3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DropDesk desk;
        const juce::StringArray files = c.files(desk);
        const auto at = desk.rowPoint(c.pitch);
        desk.steps().fileDragEnter(files, at.x, at.y);
        if (c.between)
            c.between(desk);
        // Counted after the step between entry and drop, because the renaming case adds an undo
        // step of its own there.
        const std::size_t undo = desk.ws().session().undoCount();
        // auto makes a copy, which is needed because pad() returns a reference into the current
        // song.
        const auto kick = desk.pad(36);
        desk.steps().filesDropped(files, at.x, at.y);
        tests::pumpFor(30);
        EXPECT_EQ(desk.status(), c.status);
        EXPECT_EQ(desk.ws().session().undoCount(), undo);
        EXPECT_TRUE(desk.pad(36) == kick);
        EXPECT_EQ(desk.steps().dropTarget(), -1);
    }
}

TEST(StepsDrops, AWavDroppedOnADrumRowReplacesThatPadInOneStep)
{
    DropDesk desk;
    const juce::StringArray files{writeWav(desk.folder, "kick.wav").getFullPathName()};
    const auto at = desk.rowPoint(36);
    desk.steps().fileDragEnter(files, at.x, at.y);
    EXPECT_EQ(desk.steps().dropTarget(), 36);
    EXPECT_EQ(desk.status(),
              "Drop one audio file to replace Kick. Other pads stay unchanged; Undo restores this sound.");
    const auto snare = desk.pad(38);
    const std::size_t undo = desk.ws().session().undoCount();
    desk.steps().filesDropped(files, at.x, at.y);
    // Waits for the undo step rather than a fixed time, and prints the status line if none comes.
    ASSERT_TRUE(tests::pumpUntil([&] { return desk.ws().session().undoCount() > undo; })) << desk.status();
    EXPECT_EQ(desk.ws().session().undoCount(), undo + 1);
    // The pads start out the same in both tests, so a source asset here together with an unchanged
    // snare shows that just the target pad was replaced.
    EXPECT_NE(desk.pad(36).source.asset, nullptr);
    EXPECT_TRUE(desk.pad(38) == snare);
}

} // namespace
} // namespace velmora::desktop
