/*
 * Drives the audio recorder without a real input, through a test access class that sets a device,
 * opens a take, reports device starts, stops and errors, and delivers blocks of 128 frames. The
 * usual order is set device, open take, deliver the first start, deliver blocks, then finish or
 * discard. Much of the checking is about who owns the file: the recorder deletes a take it still
 * holds, but not one whose path it has handed out, whether as a result or in an error message.
 * Takes are written to a scratch folder and read back by a checking helper and by sox.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "engine/live/audio_recorder.h"
#include "engine/live/audio_recorder_test_device.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/refusal.h"
#include "tests/support/private_temporary_folder.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

using Access = AudioRecorderTestAccess;
using tests::refusalOf;
namespace fs = std::filesystem;

// Points the temporary folder at a scratch folder for the recorder's takes.
using TemporaryFolder = tests::ScratchTemporaryFolder;

// Stands alone when no frame was written; otherwise the path of the retained portion and some
// advice follow it.
const std::string interrupted =
    "The audio input stopped, reported an error or changed during recording. The interrupted take was not added.";

// Delivers a device start from a synthetic device with this rate and input mask.
void startWith(AudioRecorder& recorder, double rate, juce::int64 inputMask)
{
    // The device lives only for this call, so a test must not rely on the recorder reaching it
    // later. Each set bit of the mask is one active input: 0b11 is the first two, 0b10 the second
    // alone.
    Access::Device device;
    device.sampleRate = rate;
    device.activeInputs = juce::BigInteger(inputMask);
    Access::aboutToStart(recorder, &device);
}

// The samples sox decodes from a file, as 32-bit floats.
std::vector<float> soxSamples(const fs::path& file)
{
    // Decoding with a separate program checks that the header and the 24-bit data make sense
    // outside the recorder. Error output is dropped and a failed run gives few or no samples, so
    // callers assert the size before they index the result.
    const std::string command = "sox '" + file.string() + "' -t f32 -e floating-point - 2>/dev/null";
    std::vector<float> samples;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return samples;
    float value = 0.0f;
    // Stops at the first read that yields no whole float. Channels come interleaved, so a stereo
    // file gives left, right, left, right.
    while (std::fread(&value, sizeof value, 1, pipe) == 1)
        samples.push_back(value);
    ::pclose(pipe);
    return samples;
}

// A finished take is a private 24-bit WAV of exactly the captured samples; it is the
// caller's from then on, and survives a discard, a new take and the recorder's end.
TEST(AudioRecorder, AFinishedTakeHoldsTheExactSamplesAndBelongsToTheCaller)
{
    TemporaryFolder temporary;
    fs::path kept;
    {
        AudioRecorder recorder;
        Access::setDevice(recorder, 48000.0, 0b11);
        Access::openTake(recorder);
        EXPECT_TRUE(recorder.isRecording());
        startWith(recorder, 48000.0, 0b11); // the first start is expected
        std::size_t allocations = 0;
        {
            // The counter covers the deliveries alone and is read before its scope ends; the
            // expectation stays outside, so that the test framework's own allocations cannot be
            // counted. Delivery stands for the audio callback, which must not allocate.
            test::AllocationCounter counter;
            for (int i = 0; i < 10; ++i)
                Access::deliverBlock(recorder, 0.25f, -0.5f);
            allocations = counter.count();
        }
        EXPECT_EQ(allocations, 0u);
        // Ten blocks of 128 frames are 1280 frames, about 0.027 seconds at 48 kHz.
        EXPECT_DOUBLE_EQ(recorder.recordedSeconds(), 1280.0 / 48000.0);
        kept = recorder.finishTake();
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_EQ(kept.parent_path(), temporary.scratch.path);
        EXPECT_TRUE(std::regex_match(kept.filename().string(), std::regex("Velmora-take-[0-9a-f]{32}\\.wav")));
        // Masked to the permission bits and compared as a whole, so any access for group or others
        // fails the test.
        EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        checkQuickRecordingFile(kept, 1280, 2, 0.25f, -0.5f);
        // These two calls test the checker itself: one wrong sample value and one frame too many
        // must both be noticed, or its silence above would prove nothing.
        EXPECT_EQ(refusalOf<std::runtime_error>([&] { checkQuickRecordingFile(kept, 1280, 2, 0.25f, -0.25f); }),
                  "Quick recording changed the retained samples.");
        EXPECT_EQ(refusalOf<std::runtime_error>([&] { checkQuickRecordingFile(kept, 1281, 2, 0.25f, -0.5f); }),
                  "Quick recording lost its valid prefix or finalized WAV metadata.");

        const std::vector<float> decoded = soxSamples(kept);
        // 1280 frames of two channels. The values 0.25 and -0.5 are exact in 24 bits, so the
        // samples can be compared without a tolerance.
        ASSERT_EQ(decoded.size(), 2560u);
        for (std::size_t i = 0; i < decoded.size(); ++i)
            ASSERT_EQ(decoded[i], i % 2 == 0 ? 0.25f : -0.5f) << i;

        // The take is already finished, so this discard has nothing of its own to delete and must
        // leave the file alone.
        recorder.discardTake();
        EXPECT_TRUE(fs::exists(kept));
        Access::openTake(recorder);
        Access::deliverBlock(recorder, 0.1f, 0.1f);
        const fs::path unfinished = Access::heldPath(recorder);
        EXPECT_TRUE(fs::exists(unfinished));
        recorder.discardTake();
        EXPECT_FALSE(fs::exists(unfinished)); // never handed out
        // Left open on purpose: the recorder is destroyed with this take unfinished, and the count
        // of one file after the scope shows that its file went too.
        Access::openTake(recorder);
    }
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(std::distance(fs::directory_iterator(temporary.scratch.path), fs::directory_iterator()), 1);
}

// A take interrupted after frames were written names where its portion is kept; that
// file is the user's from the message on.
// Blocks that name the server frame of their cycle (a JACK device's) go where that
// frame lies: a cycle the recorder missed is silence in the take, and a cycle run twice
// by a late client keeps its later run, which holds that cycle's input; what follows
// keeps its place. The take knows the server frame of its first frame.
TEST(AudioRecorder, BlocksOnTheServersClockKeepTheirPlaceAcrossMissedCycles)
{
    TemporaryFolder temporary;
    AudioRecorder recorder;
    Access::setDevice(recorder, 48000.0, 0b1);
    Access::openTake(recorder);
    startWith(recorder, 48000.0, 0b1);
    // A device start alone does not fix the origin; the first block that names its frame does.
    EXPECT_FALSE(recorder.takeStartFrame().has_value());
    struct Block {
        std::uint32_t frame;
        float value;
    };
    // Frames advance by 128 per cycle. The step from 1128 to 1384 leaves out one cycle, and 1640
    // appears twice with different values.
    const Block blocks[] = {{1000, 0.25f},  {1128, 0.5f},  /* 1256 missed */ {1384, 0.125f},
                            {1512, -0.25f}, {1640, 0.75f}, {1640, 0.375f},
                            {1768, -0.5f}};
    // Filling a gap and replacing a block must be as free of allocations as plain delivery.
    std::size_t allocations = 0;
    {
        test::AllocationCounter counter;
        for (const Block& block : blocks)
            Access::deliverBlockAt(recorder, block.frame, block.value, 0.0f);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(recorder.takeStartFrame(), std::optional<std::uint32_t>(1000u));
    const fs::path take = recorder.finishTake(); // the last block waits for the finish
    // One value per cycle from frame 1000 on. Frame 1384 lies (1384 - 1000) / 128 = 3 blocks in,
    // so index 2 is the missed cycle and holds zero; at index 5 the later 0.375 has replaced 0.75.
    const std::vector<float> expected = {0.25f, 0.5f, 0.0f, 0.125f, -0.25f, 0.375f, -0.5f};
    std::vector<float> samples = soxSamples(take);
    // After a successful finish the file is the caller's, so the test removes it, once the samples
    // have been read.
    fs::remove(take);
    ASSERT_EQ(samples.size(), expected.size() * 128);
    for (std::size_t b = 0; b < expected.size(); ++b)
        for (std::size_t i = 0; i < 128; ++i)
            ASSERT_EQ(samples[b * 128 + i], expected[b]) << "block " << b << " frame " << i;
}

TEST(AudioRecorder, AnInterruptedTakeNamesItsRetainedPortionWhichIsNeverDeleted)
{
    TemporaryFolder temporary;
    fs::path retained;
    {
        AudioRecorder recorder;
        Access::setDevice(recorder, 48000.0, 0b1);
        Access::openTake(recorder);
        startWith(recorder, 48000.0, 0b1);
        Access::deliverBlock(recorder, 0.5f, 0.0f);
        // Even an identical setup counts as an interruption, because a second start means that the
        // input had stopped in between.
        startWith(recorder, 48000.0, 0b1); // restarted with the same setup
        Access::deliverBlock(recorder, 0.7f, 0.0f); // refused: the take is no longer sound
        // Read before the finish, since a refusal that names the file also makes the recorder let
        // go of its path.
        retained = Access::heldPath(recorder);
        EXPECT_EQ(refusalOf<std::runtime_error>([&] { recorder.finishTake(); }),
                  interrupted + " The recorded portion is retained at: " + retained.string()
                      + " Import it and check its timing manually, or reconnect the input and record again.");
        // Just the first block is there: 128 frames of 0.5 and none of the 0.7 that came after the
        // restart.
        checkQuickRecordingFile(retained, 128, 1, 0.5f, 0.0f);
        recorder.discardTake();
        EXPECT_TRUE(fs::exists(retained));
        // A new take must get its own file and not reuse the retained one. It is still open when
        // the recorder ends, which must not touch the retained file either.
        Access::openTake(recorder);
        EXPECT_NE(Access::heldPath(recorder), retained);
    }
    EXPECT_TRUE(fs::exists(retained));
}

// A refusal with written frames hands the prefix out by naming it; one without frames
// keeps its empty file with the recorder until the discard deletes it.
TEST(AudioRecorder, EveryFailedFinishSaysWhyAndRetainsWhatItWrote)
{
    TemporaryFolder temporary;
    struct Case {
        std::string name;
        std::function<void(AudioRecorder&)> during;
        std::string message;
        // A null pointer marks the cases that write no frames: there the message stands without a
        // path and the empty file is deleted by the discard.
        const char* retainedAdvice = nullptr; // set when 128 written frames must survive
    };
    // The starts with another rate or other inputs are the first ones of their takes, so the
    // difference in setup alone must fail them. The mask 0b10 keeps the channel count at one and
    // changes only which input is used.
    const std::vector<Case> cases = {
        {"nothing", [](AudioRecorder&) {},
         "The input device did not deliver any audio. Check the selected input and microphone permissions."},
        {"two hours",
         [](AudioRecorder& r) {
             Access::deliverBlock(r, 0.1f, 0.1f);
             // Moves the counter, not the file. The limit is 48000 * 7200 = 345600000 frames, and
             // 127 below it the next block of 128 would end one frame beyond. That block is
             // refused, so the file keeps the 128 frames from before.
             Access::setFramesWritten(r, 48000ull * 7200 - 127);
             Access::deliverBlock(r, 0.1f, 0.1f);
         },
         "The recording exceeded disk throughput or two hours. The incomplete take was not added.",
         " Import it and check its end manually."},
        {"write failure",
         [](AudioRecorder& r) {
             Access::deliverBlock(r, 0.1f, 0.1f);
             // Set after one good block, so that there is a portion to retain.
             Access::setWriteFailed(r);
         },
         "The recording could not be written completely. Check disk space and permissions; the incomplete take "
         "was not added.",
         " Import it and check its end manually."},
        {"stopped before audio", [](AudioRecorder& r) { Access::deviceStopped(r); }, interrupted},
        {"error before audio", [](AudioRecorder& r) { Access::deviceError(r); }, interrupted},
        {"other rate", [](AudioRecorder& r) { startWith(r, 44100.0, 0b1); }, interrupted},
        {"other inputs", [](AudioRecorder& r) { startWith(r, 48000.0, 0b10); }, interrupted},
        {"gone", [](AudioRecorder& r) { Access::aboutToStart(r, nullptr); }, interrupted},
    };
    for (const Case& c : cases) {
        // A new recorder for each case keeps the failure state of one from reaching the next.
        AudioRecorder recorder;
        Access::setDevice(recorder, 48000.0, 0b1);
        Access::openTake(recorder);
        c.during(recorder);
        const fs::path held = Access::heldPath(recorder);
        const bool retained = c.retainedAdvice != nullptr;
        EXPECT_EQ(refusalOf<std::runtime_error>([&] { recorder.finishTake(); }),
                  retained ? c.message + " The recorded portion is retained at: " + held.string() + c.retainedAdvice
                           : c.message)
            << c.name;
        // A failed finish deletes nothing in either kind of case; only the discard below may.
        EXPECT_TRUE(fs::exists(held)) << c.name;
        // An empty path shows that the file was handed out. Without frames the recorder still
        // holds it, and can therefore delete it.
        EXPECT_EQ(Access::heldPath(recorder), retained ? fs::path() : held) << c.name;
        recorder.discardTake();
        EXPECT_EQ(fs::exists(held), retained) << c.name;
        if (retained) {
            checkQuickRecordingFile(held, 128, 1, 0.1f, 0.1f);
            fs::remove(held);
        }
    }
}

TEST(AudioRecorder, RequestsAreCheckedBeforeAnythingOpens)
{
    TemporaryFolder temporary;
    AudioRecorder recorder;
    // Anything but zero is refused, including NaN, which a plain range comparison could let
    // through.
    for (const double countIn : {0.5, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { recorder.startTake(countIn); }),
                  "Start audio recording without a count-in.");
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { recorder.finishTake(); }), "No audio take is recording.");
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] {
                  recorder.setInput({"", "", 3});
              }),
              "Choose mono or stereo audio recording.");
    // A driver without a device name is half a selection. Both names empty is valid and means the
    // system default.
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] {
                  recorder.setInput({"ALSA", "", 1});
              }),
              "Choose a complete input device or the system default input.");
    // The refused calls must leave the earlier selection as it was, here the default mono input.
    EXPECT_EQ(recorder.input(), (AudioRecorder::InputSelection{"", "", 1}));
    recorder.setInput({"ALSA", "Microphone", 2});
    EXPECT_EQ(recorder.input().channels, 2);
    // Both calls run inside one check, so it shows that the request is refused but not which of
    // the two refuses it.
    EXPECT_EQ(refusalOf<std::runtime_error>([&] {
                  recorder.setInput({"No such driver", "Microphone", 2});
                  recorder.startTake(0.0);
              }),
              "The selected audio input driver is unavailable. Choose another input.");
    EXPECT_FALSE(recorder.isRecording());

    // First a rate below 8 kHz with a valid mono mask, then a valid rate with three active inputs,
    // so each limit is tested by itself.
    Access::setDevice(recorder, 4000.0, 0b1);
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { Access::openTake(recorder); }),
              "Choose a mono or stereo input running at 8–192 kHz.");
    Access::setDevice(recorder, 48000.0, 0b111);
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { Access::openTake(recorder); }),
              "Choose a mono or stereo input running at 8–192 kHz.");
    Access::setDevice(recorder, 48000.0, 0b1);
    Access::openTake(recorder);
    // While a take is open, neither a second start nor a change of input may go through; the
    // discard then ends the recording state.
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { recorder.startTake(0.0); }), "An audio take is already recording.");
    EXPECT_EQ(refusalOf<std::runtime_error>([&] {
                  recorder.setInput({"", "", 1});
              }),
              "Finish the audio take before changing its input.");
    recorder.discardTake();
    EXPECT_FALSE(recorder.isRecording());
}

} // namespace
} // namespace velmora
