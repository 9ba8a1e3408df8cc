/*
 * Runs the producer steps check in a desktop workspace and judges it from outside, by the files it
 * leaves in an output folder and by the message of the exception it throws. One test runs it twice
 * over the same folder and measures the exported WAV bar by bar; another switches on named faults
 * and expects the exact complaint. The last needs no workspace and records the mouse events of a
 * simulated drag.
 */
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "selfchecks/steps/producer_steps_check.h"
#include "selfchecks/steps/producer_steps_support.h"
#include "tests/app/check_fixture.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::selfchecks {
namespace {

// Gives the message of the exception that ended the check, or an empty string for a pass. Each
// call builds its own workspace, so a second run starts with a new one.
std::string producerFailure()
{
    tests::DesktopWorkspace desk;
    try {
        producerStepsSmokeTest(desk.ws());
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// RMS of both channels over each two-second bar of the exported beat.
std::vector<double> barRms(const juce::File& wav, double& sampleRate, int& channels, juce::int64& frames)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(wav));
    // An unreadable file leaves the three output arguments as the caller set them, zeros in the
    // test below, so its format expectations fail along with the bar count.
    if (reader == nullptr)
        return {};
    sampleRate = reader->sampleRate;
    channels = static_cast<int>(reader->numChannels);
    frames = reader->lengthInSamples;
    juce::AudioBuffer<float> buffer(channels, static_cast<int>(frames));
    reader->read(&buffer, 0, static_cast<int>(frames), 0, true, true);
    std::vector<double> rms;
    const int bar = static_cast<int>(sampleRate * 2.0);
    // Only whole bars count. At 44100 Hz a bar is 88200 frames, so 705600 frames give eight, the
    // last starting at 617400; one frame fewer would give seven.
    for (int start = 0; start + bar <= frames; start += bar) {
        double squares = 0.0;
        for (int c = 0; c < channels; ++c)
            for (int i = start; i < start + bar; ++i)
                squares += static_cast<double>(buffer.getSample(c, i)) * buffer.getSample(c, i);
        // The mean runs over the channels together: a steady 0.5 in both gives 0.5, in one alone
        // about 0.35.
        rms.push_back(std::sqrt(squares / (static_cast<double>(bar) * channels)));
    }
    return rms;
}

TEST(ProducerStepsCheck, PassesTwiceOverAKeptReviewFolderAndExportsSixteenAudibleSeconds)
{
    const juce::TemporaryFile folder;
    tests::ScopedCheckVariable output("VELMORA_REVIEW_OUTPUT", folder.getFile().getFullPathName().toStdString());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(producerFailure(), "");
    RecordProperty("seconds",
                   std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));

    double rate = 0.0;
    int channels = 0;
    juce::int64 frames = 0;
    const auto rms = barRms(folder.getFile().getChildFile("Steps producer beat.wav"), rate, channels, frames);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(frames, 705600);
    ASSERT_EQ(rms.size(), 8u);
    // Checked per bar, so a silent bar cannot hide behind loud ones; 0.001 is 60 dB below full
    // scale.
    for (std::size_t bar = 0; bar < rms.size(); ++bar)
        EXPECT_GT(rms[bar], 0.001) << "bar " << bar;
    // loadFileAsString gives an empty string for a missing file, so an absent package fails here
    // too.
    for (const char* package : {"Steps producer beat.vlmp", "Steps producer beat - Save As.vlmp"})
        EXPECT_TRUE(folder.getFile()
                        .getChildFile(package)
                        .getChildFile("Project.vlm")
                        .loadFileAsString()
                        .startsWith("VELMORA_PROJECT 13"))
            << package;
    for (const char* image : {"producer-view-1-bars.png", "producer-view-64-bars.png", "producer-view-overview.png",
                              "producer-eight-bar-beat.png", "producer-floating-600.png"})
        EXPECT_TRUE(folder.getFile().getChildFile(image).existsAsFile()) << image;

    // A second run finds its own earlier packages and WAV and still passes.
    EXPECT_EQ(producerFailure(), "");
    // TemporaryFile's own cleanup does not remove a folder with contents, so the filled folder has
    // to go here.
    folder.getFile().deleteRecursively();
}

TEST(ProducerStepsCheck, ReportsTheFaultsItExistsToCatch)
{
    struct Case {
        const char* fault;
        const char* sentence;
    } const cases[] = {
        {"producer.mute-seven", "Row mute/solo operations did not each produce one track revision and Undo entry."},
        {"producer.short-render", "The eight-bar 120 BPM beat rendered with an incorrect duration."},
    };
    for (const Case& c : cases) {
        tests::ScopedCheckVariable fault("VELMORA_SELFCHECK_FAULT", c.fault);
        // The whole sentence must match, so a pass, or a failure in some other step, fails the
        // case too.
        EXPECT_EQ(producerFailure(), c.sentence) << c.fault;
    }
}

// What a component's own handlers were handed.
struct MouseRecorder : juce::Component {
    struct Seen {
        const char* kind;
        juce::Point<float> position;
        juce::Point<float> pressedAt;
        bool leftButton;
        bool dragged;
    };
    std::vector<Seen> seen;

    void note(const char* kind, const juce::MouseEvent& e)
    {
        seen.push_back(
            {kind, e.position, e.mouseDownPosition, e.mods.isLeftButtonDown(), e.mouseWasDraggedSinceMouseDown()});
    }
    void mouseDown(const juce::MouseEvent& e) override { note("down", e); }
    void mouseDrag(const juce::MouseEvent& e) override { note("drag", e); }
    void mouseUp(const juce::MouseEvent& e) override { note("up", e); }
};

TEST(ProducerStepsCheck, TheSofterHitDragReleasesAwayFromItsPressAsNotDragged)
{
    MouseRecorder rack;
    producer::sendVerticalDrag(rack, {40, 30}, 18);
    ASSERT_EQ(rack.seen.size(), 3u);
    const juce::Point<float> press{40.0f, 30.0f};
    const juce::Point<float> lower{40.0f, 48.0f};
    // The drag goes 18 down from y 30, so the last two events sit at y 48. The release must report
    // the dragged flag as off although it lies 18 away from the press.
    const struct {
        const char* kind;
        juce::Point<float> position;
        bool leftButton;
        bool dragged;
    } expected[] = {{"down", press, true, false}, {"drag", lower, true, true}, {"up", lower, false, false}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& got = rack.seen[i];
        EXPECT_STREQ(got.kind, expected[i].kind) << i;
        EXPECT_EQ(got.position, expected[i].position) << got.kind;
        EXPECT_EQ(got.pressedAt, press) << got.kind;
        EXPECT_EQ(got.leftButton, expected[i].leftButton) << got.kind;
        EXPECT_EQ(got.dragged, expected[i].dragged) << got.kind;
    }
}

} // namespace
} // namespace velmora::selfchecks
