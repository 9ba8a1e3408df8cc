/*
 * Checks the rules an audio take request has to meet before recording, the disk space and latency
 * derived from it, and the sentences shown for status codes. The tests start from one valid
 * request: the table-driven one alters a fresh copy per case and compares the exact refusal text.
 * The sums are then checked on the unaltered request. Status sentences need no request and are
 * looked up by code alone.
 */
#include <gtest/gtest.h>

#include "engine/capture/audio_take_rules.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::refusalOf;

// One mono and one stereo destination over inputs with a gap between 1 and 4, so a case can ask
// for input 3, which isn't enabled. The length is one minute, 2,880,000 frames, and the three
// latencies add up to 256.
AudioCaptureRequest validRequest()
{
    AudioCaptureRequest r;
    r.sampleRate = 48000.0;
    r.enabledInputs = {0, 1, 4};
    r.destinations = {{"vox", "Vocals", 0, -1}, {"gtr", "Guitar", 1, 4}};
    r.lengthLimit = 48000 * 60;
    r.deviceInputLatency = 64;
    r.deviceOutputLatency = 64;
    r.graphLatency = 128;
    return r;
}

TEST(AudioTakeRules, EachBrokenRuleGetsItsSentence)
{
    const std::string sizes = "Choose 1–64 audio destinations and a recording length of at most two hours.";
    const std::string bounds = "Choose valid recording bounds and 1–256 passes.";
    const std::string latency = "Recording latency correction must be between zero and ten seconds.";
    const std::string distinct = "Choose distinct audio recording destinations and valid mono/stereo inputs.";
    const std::string notEnabled = "A recording input channel is not enabled.";
    const std::string order = "Audio input channels must be unique, ascending physical indices from 0 to 127.";
    // Several cases sit right on a limit: two hours at 48 kHz is 345,600,000 frames, allowed
    // exactly and refused with one more. Ten seconds is 480,000 frames, so that much extra latency
    // on top of the existing 256 is too long, and an extra of -1000 makes the sum negative. The
    // 129 inputs are all zero, so they are also not unique, yet the count sentence has to win.
    const struct {
        const char* name;
        void (*change)(AudioCaptureRequest&);
        std::string refusal;
    } cases[] = {
        {"valid", [](AudioCaptureRequest&) {}, "(no refusal)"},
        {"rate below 8 kHz", [](AudioCaptureRequest& r) { r.sampleRate = 7999.0; }, sizes},
        {"fractional rate", [](AudioCaptureRequest& r) { r.sampleRate = 44100.5; }, sizes},
        {"no length", [](AudioCaptureRequest& r) { r.lengthLimit = 0; }, sizes},
        {"over two hours", [](AudioCaptureRequest& r) { r.lengthLimit = 7200ull * 48000 + 1; }, sizes},
        {"exactly two hours", [](AudioCaptureRequest& r) { r.lengthLimit = 7200ull * 48000; }, "(no refusal)"},
        {"no destination", [](AudioCaptureRequest& r) { r.destinations.clear(); }, sizes},
        {"negative start", [](AudioCaptureRequest& r) { r.startTick = -1; }, sizes},
        {"257 passes", [](AudioCaptureRequest& r) { r.bounds.maxPasses = 257; }, bounds},
        {"empty punch", [](AudioCaptureRequest& r) { r.bounds.punch = true; }, bounds},
        {"reversed loop",
         [](AudioCaptureRequest& r) {
             r.bounds.loop = true;
             r.bounds.loopIn = 10;
             r.bounds.loopOut = 5;
         },
         bounds},
        {"129 inputs", [](AudioCaptureRequest& r) { r.enabledInputs.assign(129, 0); },
         "At most 128 physical audio inputs can be enabled."},
        {"descending inputs",
         [](AudioCaptureRequest& r) {
             // The same three inputs in reverse, so both destinations still find theirs and only
             // the order is wrong.
             r.enabledInputs = {4, 1, 0};
         },
         order},
        {"input 128",
         [](AudioCaptureRequest& r) {
             // Added at the end, 128 keeps the list unique and ascending; it breaks only the upper
             // limit of 127.
             r.enabledInputs = {0, 1, 4, 128};
         },
         order},
        {"negative latency", [](AudioCaptureRequest& r) { r.graphLatency = -1; }, latency},
        {"negative sum", [](AudioCaptureRequest& r) { r.extraLatency = -1000; }, latency},
        {"over ten seconds", [](AudioCaptureRequest& r) { r.extraLatency = 480000; }, latency},
        {"track twice", [](AudioCaptureRequest& r) { r.destinations[1].trackId = "vox"; }, distinct},
        {"right equals left", [](AudioCaptureRequest& r) { r.destinations[1].rightInput = 1; }, distinct},
        {"left -1", [](AudioCaptureRequest& r) { r.destinations[1].leftInput = -1; }, notEnabled},
        {"input not enabled", [](AudioCaptureRequest& r) { r.destinations[1].rightInput = 3; }, notEnabled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new request each time, so one case's change can't carry over into the next.
        AudioCaptureRequest r = validRequest();
        c.change(r);
        // The valid cases run through the same comparison: refusalOf answers "(no refusal)" when
        // nothing is thrown.
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { validateRecordingRequest(r); }), c.refusal);
    }
}

TEST(AudioTakeRules, DiskNeedCountsEveryChannelAtTheLengthLimit)
{
    const AudioCaptureRequest r = validRequest();
    // A fixed 16 MiB plus four bytes per sample. The mono and the stereo destination make three
    // channels, so 3 * 2,880,000 * 4 = 34,560,000 bytes come on top, 51,337,216 in all.
    EXPECT_EQ(recordingDiskNeed(r), 16'777'216ull + (1 + 2) * r.lengthLimit * 4);
    // Input, output and graph latency together: 64 + 64 + 128.
    EXPECT_EQ(recordingLatencyCorrection(r), 256);
}

TEST(AudioTakeRules, EveryStatusCodeHasItsSentence)
{
    EXPECT_EQ(audioCaptureStatusMessage(0), "");
    EXPECT_EQ(audioCaptureStatusMessage(4),
              "Audio recording could not keep up with disk storage; the take was not published.");
    EXPECT_EQ(audioCaptureStatusMessage(11),
              "The audio device clock was interrupted during recording; incomplete audio was not published.");
    EXPECT_EQ(audioCaptureStatusMessage(12),
              "MIDI input arrived more than two seconds ahead of the audio clock and "
              "was closed; the take was not published.");
    // Code 14 gets the general sentence. The loop below holds codes 1 to 13 against it, so one
    // that fell back to the general text would fail and print its number.
    EXPECT_EQ(audioCaptureStatusMessage(14), "Audio recording failed.");
    for (int code = 1; code <= 13; ++code)
        EXPECT_NE(audioCaptureStatusMessage(code), audioCaptureStatusMessage(14)) << code;
}

} // namespace
} // namespace velmora
