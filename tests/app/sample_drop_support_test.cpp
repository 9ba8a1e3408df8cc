/*
 * Checks the helpers that the sample drop check is built on, using real components. One test
 * installs a kit song, aims at pads by pitch, drops a short sound file on one of them and waits
 * for the import to reach the song. The other searches a small component tree for buttons by their
 * text.
 */
#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "desktop/steps/sample_drop_target.h"
#include "desktop/steps/steps_editor.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_access.h"
#include "patterns/pattern_expansion.h"
#include "selfchecks/steps/sample_drop_support.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/sample_kit_song.h"

namespace velmora::selfchecks {
namespace {

// A sample kit with more pads than 360 px show, so the last ones need scrolling.
Song manyPadKitSong()
{
    // Sixteen pads, notes 36 to 51. The test aims at 46 and 50, which have rows, and at 90, which
    // has none.
    std::vector<int> notes;
    for (int note = 36; note < 52; ++note)
        notes.push_back(note);
    return tests::sampleKitSongWithPads(notes, [](int note) { return "Pad " + std::to_string(note); });
}

// Writes a quiet mono tone of 8000 samples at 48000 Hz, about 0.17 s, in 16 bits. The writer is
// destroyed as the function returns, which finishes the file before a caller can open it.
juce::File writeShortWav(const juce::File& file)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream.get(), 48000.0, 1, 16, {}, 0));
    // The writer owns the stream from here on, so the unique_ptr must give it up or it would be
    // deleted twice.
    stream.release();
    juce::AudioBuffer<float> buffer(1, 8000);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample(0, i, 0.25f * std::sin(0.03f * static_cast<float>(i)));
    writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
    return file;
}

TEST(SampleDropSupport, AimsAtAScrolledDrumRowAndWaitsForItsImport)
{
    tests::DesktopWorkspace desk;
    installSampleDropSong(desk.ws(), manyPadKitSong());
    desktop::ChannelRack& steps = desk.ws().stepsEditor();
    EXPECT_EQ(steps.getWidth(), 600);
    EXPECT_EQ(steps.getHeight(), 360);
    EXPECT_EQ(steps.viewRange(), 1);
    EXPECT_FALSE(steps.isOverview());
    EXPECT_EQ(desk.ws().selection().primaryClipId, desk.ws().currentSong().tracks[0].midiClips[0].id);
    EXPECT_EQ(desk.ws().session().undoCount(), 0u);

    // Both aims reach the row, wherever the layout leaves it.
    for (const bool onLabel : {false, true}) {
        const auto point = desktop::resolveSampleDropPad(steps, 46, onLabel);
        EXPECT_EQ(steps.rowAt(point.x, point.y), 46);
        // Only x is a fixed distance, 20 px into the label or into the grid; y depends on the
        // scrolling, so rowAt checks it instead.
        EXPECT_EQ(point.x, onLabel ? 20 : steps.gridArea().getX() + 20);
    }
    try {
        desktop::resolveSampleDropPad(steps, 90, false);
        ADD_FAILURE() << "a pitch without a row was aimed at";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The sample drop pad has no Steps row.");
    }

    const juce::File wav = writeShortWav(juce::File::createTempFile(".wav"));
    const auto point = desktop::resolveSampleDropPad(steps, 50, false);
    const juce::StringArray files{wav.getFullPathName()};
    steps.fileDragEnter(files, point.x, point.y);
    steps.filesDropped(files, point.x, point.y);
    // The import may still be running when filesDropped returns, so the file can be deleted only
    // after this wait.
    waitForDroppedSample(desk.ws());
    wav.deleteFile();
    EXPECT_EQ(desk.ws().session().undoCount(), 1u) << desk.status();
    const auto& pads = desk.ws().currentSong().tracks[0].sampler->pads;
    // The pad is looked up by its note, not by its place in the list, and the end check must stop
    // the test before the pad is read.
    const auto pad = std::find_if(pads.begin(), pads.end(), [](const SamplerPad& p) { return p.note == 50; });
    ASSERT_NE(pad, pads.end());
    EXPECT_NE(pad->source.asset, nullptr);
}

TEST(SampleDropSupport, TheButtonFinderMatchesExactTextDepthFirst)
{
    tests::GuiSession gui;
    juce::Component root, first, second;
    juce::TextButton deep{"Add Keys"}, later{"Add Keys"}, other{"add keys"};
    root.addAndMakeVisible(first);
    root.addAndMakeVisible(second);
    first.addAndMakeVisible(other);
    first.addAndMakeVisible(deep);
    root.addAndMakeVisible(later);
    // `other` is visited before `deep` but differs in case, and `later` has the right text but
    // comes after everything inside `first`. A search level by level would return `later`.
    EXPECT_EQ(findTextButton(root, "Add Keys"), &deep);
    EXPECT_EQ(findTextButton(second, "Add Keys"), nullptr);
    // The component the search starts from counts as a match too.
    EXPECT_EQ(findTextButton(other, "add keys"), &other);
    EXPECT_EQ(findTextButton(root, "Add Sample Kit"), nullptr);
}

} // namespace
} // namespace velmora::selfchecks
