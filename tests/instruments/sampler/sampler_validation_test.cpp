/*
 * Checks what validateSamplerSlots, validateSampler and validateSamplerTracks accept and refuse,
 * and which message wins when several rules are broken at once. Apart from the window test, the
 * tests are tables: each case alters a freshly built object, runs the validator through refusalOf
 * and compares the text, with the case name added to a failure. Messages are compared in full, so
 * rewording one in a validator means updating it here. The window test uses a disk-backed source
 * because its limit takes millions of frames to reach.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "instruments/sampler/sampler_validation.h"
#include "platform/files/temporary_names.h"
#include "storage/media/audio_asset.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

// The count covers all channels together, not frames: 999 with three channels is 333 whole frames,
// while 7 with two is three frames and a half.
std::shared_ptr<AudioAsset> floatAsset(std::size_t samples, int channels = 1)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "audio-sample";
    asset->name = "Sample";
    asset->sampleRate = 48000;
    asset->channels = channels;
    asset->pcmFloat.assign(samples, 0.25f);
    return asset;
}

SamplerSource slotWith(std::shared_ptr<const AudioAsset> asset)
{
    SamplerSource slot;
    slot.asset = std::move(asset);
    return slot;
}

std::string refusalOf(const std::function<void()>& check)
{
    return tests::refusalOf<std::invalid_argument>(check, "");
}

// One text covers root note, gain, pan and tune, so a case expecting it should break just one of
// them to show which limit was hit.
const std::string tuning = "Sampler tuning, gain, pan or root note is invalid.";
const std::string envelope = "Sampler envelope values are invalid.";
const std::string emptyBounds = "An empty sampler slot cannot have sample boundaries.";
const std::string source = "Sampler source must be identified nonempty mono/stereo audio at 8\u2013192 kHz and at "
                           "most two hours.";
const std::string window = "Sampler source start/end must fit the sample.";
const std::string loopPoints = "Sampler loop points must fit inside the source window.";

// The cases fix the order of the checks as well as their limits. Root note 128 with a loop start
// on an empty slot must report the tuning text, so swapping those two checks fails here even
// though the slot would still be refused.
TEST(SamplerValidation, SlotRulesInOrder)
{
    struct Case {
        const char* name;
        std::function<void(SamplerSource&)> change;
        std::string message; // empty: valid
    };
    const auto sample = [](SamplerSource& s) { s.asset = floatAsset(1000); };
    // NaN compares false with every number, so a range check written only as "below the minimum or
    // above the maximum" would let the pan case through. The upper tune limit is inclusive: 48
    // itself passes.
    const std::vector<Case> cases = {
        {"an empty slot", [](SamplerSource&) {}, ""},
        {"an empty slot with a loop start", [](SamplerSource& s) { s.loopStart = 10; }, emptyBounds},
        {"an empty slot with a loop", [](SamplerSource& s) { s.loop = true; }, emptyBounds},
        {"root note 128 before the empty-slot rule",
         [](SamplerSource& s) {
             s.rootNote = 128;
             s.loopStart = 10;
         },
         tuning},
        {"gain above 4", [](SamplerSource& s) { s.gain = 4.01f; }, tuning},
        {"pan NaN", [](SamplerSource& s) { s.pan = std::nanf(""); }, tuning},
        {"tune 48 passes", [](SamplerSource& s) { s.tune = 48.0f; }, ""},
        {"attack above 30", [](SamplerSource& s) { s.attack = 30.5f; }, envelope},
        {"sustain infinite", [](SamplerSource& s) { s.sustain = std::numeric_limits<float>::infinity(); }, envelope},
        {"choke group 17", [](SamplerSource& s) { s.chokeGroup = 17; }, "Sampler choke groups must be 0\u201316."},
        {"a sample", sample, ""},
        {"no identity",
         [](SamplerSource& s) {
             auto a = floatAsset(1000);
             a->id.clear();
             s.asset = a;
         },
         source},
        {"three channels", [](SamplerSource& s) { s.asset = floatAsset(999, 3); }, source},
        {"7,999 Hz",
         [](SamplerSource& s) {
             auto a = floatAsset(1000);
             a->sampleRate = 7999;
             s.asset = a;
         },
         source},
        {"no frames", [](SamplerSource& s) { s.asset = floatAsset(0); }, source},
        {"both sample forms",
         [](SamplerSource& s) {
             auto a = floatAsset(1000);
             // The float samples alone are accepted in the "a sample" case, so it is the second
             // filled array that causes the refusal.
             a->pcm16.assign(1000, 1);
             s.asset = a;
         },
         "Sampler source is ambiguous or exceeds 16 GiB."},
        {"seven stereo samples", [](SamplerSource& s) { s.asset = floatAsset(7, 2); },
         "Sampler source contains incomplete stereo frames."},
        {"a NaN sample",
         [](SamplerSource& s) {
             auto a = floatAsset(1000);
             // Placed in the middle of the data, so a check of only the first or last sample would
             // miss it.
             a->pcmFloat[500] = std::nanf("");
             s.asset = a;
         },
         "Sampler source contains nonfinite PCM."},
        {"start at the effective end",
         [&](SamplerSource& s) {
             sample(s);
             // endFrame keeps its default, which stands for the end of the sample, so the window
             // runs from 1000 to 1000 and holds no frames.
             s.startFrame = 1000;
         },
         window},
        {"end past the sample",
         [&](SamplerSource& s) {
             sample(s);
             s.endFrame = 1001;
         },
         window},
        {"loop start at loop end",
         [&](SamplerSource& s) {
             sample(s);
             s.loop = true;
             s.loopStart = 100;
             s.loopEnd = 100;
         },
         loopPoints},
        {"loop end at the effective end",
         [&](SamplerSource& s) {
             sample(s);
             s.loop = true;
             s.startFrame = 10;
             // End positions are exclusive, so frame 899 is the last in the window and a loop end
             // of 900 still fits. A loop start equal to the window start is accepted too.
             s.endFrame = 900;
             s.loopStart = 10;
             s.loopEnd = 900;
         },
         ""},
        {"loop before the window",
         [&](SamplerSource& s) {
             sample(s);
             s.loop = true;
             s.startFrame = 10;
             // Frame 5 exists in the sample but comes before the window's first frame, 10, so loop
             // points are held to the window and not to the whole sample.
             s.loopStart = 5;
             s.loopEnd = 50;
         },
         loopPoints},
    };
    for (const Case& c : cases) {
        SamplerSource slot;
        c.change(slot);
        EXPECT_EQ(refusalOf([&] { validateSamplerSlots(slot); }), c.message) << c.name;
    }
}

TEST(SamplerValidation, WindowsUpTo64MiBOfFloatSamples)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-sampler-test-XXXXXX").string();
    ASSERT_TRUE(makeTemporaryDirectory(pattern));
    const std::filesystem::path folder = pattern;
    // A stereo float frame takes 8 bytes, so 64 MiB (67,108,864 bytes) holds 8,388,608 frames.
    // This is one frame more.
    const std::uint64_t frames = 8'388'609;
    {
        // resize_file needs an existing file, so an empty one is created first. It then grows to
        // two channels of two bytes per frame, 33,554,436 bytes.
        std::ofstream(folder / "pcm", std::ios::binary).flush();
        std::filesystem::resize_file(folder / "pcm", frames * 2 * 2); // sparse: never read
    }
    {
        // The enclosing scope drops the slot and the asset before the folder is removed, since
        // some platforms refuse to delete a file that is still open.
        auto asset = std::make_shared<AudioAsset>();
        asset->id = "audio-long";
        asset->sampleRate = 48000;
        asset->channels = 2;
        asset->source = openDiskPcmSource(folder / "pcm", 2, false, frames, 48000, false);
        SamplerSource slot = slotWith(asset);
        slot.endFrame = frames - 1;
        EXPECT_EQ(refusalOf([&] { validateSamplerSlots(slot); }), "");
        // The limit counts four bytes per sample whatever the file stores: this window is 8 bytes
        // over 64 MiB as float, although the file takes only about 32 MiB.
        slot.endFrame = frames;
        EXPECT_EQ(refusalOf([&] { validateSamplerSlots(slot); }),
                  "Select a sampler source window smaller than 64 MiB.");
        // Skipping one frame brings the window back to 8,388,608 frames, which shows that its
        // length is judged and not its end position.
        slot.startFrame = 1;
        EXPECT_EQ(refusalOf([&] { validateSamplerSlots(slot); }), "");
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Pins the order pad count, main slot, pad notes: each of the two mixed cases breaks a later rule
// as well and must still report the earlier one.
TEST(SamplerValidation, SamplerRulesInOrder)
{
    struct Case {
        const char* name;
        std::function<void(SamplerSettings&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"defaults", [](SamplerSettings&) {}, ""},
        {"type 2", [](SamplerSettings& s) { s.type = 2; }, "Unknown sampler type."},
        {"voices 0", [](SamplerSettings& s) { s.voices = 0; }, "Sampler voices or portamento value is invalid."},
        {"voices 65", [](SamplerSettings& s) { s.voices = 65; }, "Sampler voices or portamento value is invalid."},
        {"portamento 10", [](SamplerSettings& s) { s.portamento = 10.0f; }, ""},
        {"portamento 10.01", [](SamplerSettings& s) { s.portamento = 10.01f; },
         "Sampler voices or portamento value is invalid."},
        {"17 pads before any slot",
         [](SamplerSettings& s) {
             s.source.gain = -1.0f;
             // Notes 36 to 52 are distinct valid pitches, so the duplicate-note rule plays no part
             // in this case.
             for (int i = 0; i < 17; ++i)
                 s.pads.push_back(SamplerPad{.note = 36 + i});
         },
         "A drum rack supports 16 pads."},
        {"the main slot before the pads",
         [](SamplerSettings& s) {
             s.source.gain = -1.0f;
             s.pads = {SamplerPad{.note = 36}, SamplerPad{.note = 36}};
         },
         tuning},
        {"two pads on 36",
         [](SamplerSettings& s) {
             s.pads = {SamplerPad{.note = 36}, SamplerPad{.note = 36}};
         },
         "Drum pad note assignments must be unique MIDI pitches."},
        {"a negative pad note", [](SamplerSettings& s) { s.pads = {SamplerPad{.note = -1}}; },
         "Drum pad note assignments must be unique MIDI pitches."},
        {"a pad slot", [](SamplerSettings& s) { s.pads = {SamplerPad{.note = 36, .source = {.attack = -1.0f}}}; },
         envelope},
    };
    for (const Case& c : cases) {
        SamplerSettings sampler;
        // Set before the change runs, so that the "type 2" case can overwrite it.
        sampler.type = 1;
        c.change(sampler);
        EXPECT_EQ(refusalOf([&] { validateSampler(sampler); }), c.message) << c.name;
    }
}

// Outputs are looked up by id. The main slot may name a routing node and a pad may name a track
// marked padOutputTrack, but a pad naming its own track or a plain track is refused just like an
// unknown id.
TEST(SamplerValidation, TracksAndOutputs)
{
    const std::string missing = "Sampler pad output references a missing bus/return destination.";
    struct Case {
        const char* name;
        std::string output;
        bool padOutput;
        std::int32_t kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no output", "", false, 0, ""},
        {"a bus", "bus", false, 0, ""},
        {"the track itself", "rack", true, 0, missing},
        {"a pad-audio channel track", "pad-track", true, 0, ""},
        {"an ordinary track", "other", true, 0, missing},
        {"the main slot's output", "nowhere", false, 0, missing},
        {"an audio track", "", false, 1, "A sampler must belong to a MIDI instrument track."},
    };
    for (const Case& c : cases) {
        Song song;
        Track rack;
        rack.id = "rack";
        rack.kind = c.kind;
        rack.sampler = SamplerSettings{.type = 1};
        rack.sampler->pads = {SamplerPad{.note = 36}};
        if (c.padOutput)
            rack.sampler->pads[0].source.output = c.output;
        else
            rack.sampler->source.output = c.output;
        // push_back stores a copy, so the kind, pads and output must be set on rack before this
        // line.
        song.tracks.push_back(rack);
        Track channel;
        channel.id = "pad-track";
        channel.padOutputTrack = true;
        song.tracks.push_back(channel);
        Track other;
        other.id = "other";
        song.tracks.push_back(other);
        song.routingNodes.push_back(RoutingNode{.id = "bus"});
        EXPECT_EQ(refusalOf([&] { validateSamplerTracks(song); }), c.message) << c.name;
    }
}

} // namespace
} // namespace velmora
