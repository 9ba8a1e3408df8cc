// The audio delivery: stems folders, audio files and bounces into the project are
// staged privately, published only when complete and never over a changed or new
// destination; every failure or cancel leaves the destination as it was.

#include "tests/delivery/sink_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <juce_events/juce_events.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bounce_fixtures.h"
#include "delivery_services/audio_delivery_service.h"
#include "delivery_services/bounce_commit.h"
#include "delivery_services/bounce_plan.h"
#include "delivery_services/stem_rendering.h"
#include "document/document_session.h"
#include "tests/support/self_start.h"

namespace velmora {
namespace {

using namespace bounce_test;
using sink_tests::entries;
using sink_tests::quoted;
using sink_tests::runCommand;
namespace fs = std::filesystem;

// The fixture holds JUCE's message thread for the length of each test. Its tests call sox and soxi
// without looking for them first, so a machine without these tools sees failures here, not skips.
class AudioDelivery : public ::testing::Test {
protected:
    juce::ScopedJuceInitialiser_GUI messageThread; // renders prepare inline on this thread
};

// Track order matters to the tests: "keys" is tracks[2], and tracks added by a bounce start at
// tracks[3].
Song deliverySong()
{
    Song song = songWithBars(2);
    addAudioTrack(song, "up", {clipOf("u", 0, rampAsset("asset-up", 150000, 44100, 0.1f))});
    addAudioTrack(song, "down", {clipOf("d", 960, rampAsset("asset-down", 90000, 44100, -0.5f))});
    addMidiTrack(song, "keys", {makeNote(0, 1920, 60), makeNote(3840, 960, 67)});
    // One test locks sections.back(), so the song needs at least one section.
    Section section;
    section.id = "s";
    section.barCount = 2;
    song.sections = {section};
    return song;
}

// Leaves separateStems at its default, which gives one stem per track id in the order given. That
// is why "up" is stem 0 in the tests below. A plan for a single audio file comes from mixPlan or a
// request with separateStems set to false.
std::shared_ptr<const MidiBouncePlan> planOf(const Song& song, std::vector<std::string> ids, double tail = 0.0,
                                             std::int32_t encoding = 1)
{
    MidiBounceRequest request;
    request.trackIds = std::move(ids);
    request.tailSeconds = tail;
    request.encoding = encoding;
    return planBounce(song, request);
}

// A quick renderer that fills every stem with a constant, as the self-checks do.
MidiBounceResult constantStem(const MidiBouncePlan& plan, std::uint64_t i)
{
    // Name, ids, rate and length are copied from the plan because the service compares them with
    // it: the failure test changes the name in one case and drops one sample in another, and both
    // are refused.
    MidiBounceResult result;
    result.name = plan.stems[i].name;
    result.trackIds = plan.stems[i].trackIds;
    result.busIds = plan.stems[i].busIds;
    result.startTick = plan.startTick;
    result.sampleRate = plan.sampleRate;
    result.left.assign(static_cast<std::size_t>(plan.totalFrames), 0.05f);
    result.right.assign(static_cast<std::size_t>(plan.totalFrames), -0.025f);
    return result;
}

// Returns one channel of a stereo file, 0 for left and 1 for right. When sox fails the raw file is
// missing and the result is empty, so callers assert the size before they index. EXPECT is used
// because ASSERT can't return from a function that has a value.
std::vector<float> decodeChannel(const fs::path& wav, std::size_t channel)
{
    const fs::path raw = wav.parent_path() / "decoded.raw";
    EXPECT_EQ(runCommand("sox " + quoted(wav) + " -t raw -e floating-point -b 32 -L " + quoted(raw)).status, 0);
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A stereo frame is two 4-byte floats, so 8 bytes. Frame 2 of channel 1 starts at byte 2 * 8 +
    // 1 * 4 = 20. The vector holds the chosen channel, whatever its name says.
    std::vector<float> left(bytes.size() / 8);
    for (std::size_t i = 0; i < left.size(); ++i)
        std::memcpy(&left[i], bytes.data() + i * 8 + channel * 4, 4);
    fs::remove(raw);
    return left;
}

TEST_F(AudioDelivery, AStemsFolderAppearsOnlyWhenCommittedAndHoldsEveryStem)
{
    tests::ScratchFolder scratch;
    const Song song = deliverySong();
    // Encoding 2 writes 32-bit float, which lets the decoded stem be compared with a fresh render
    // almost bit for bit.
    const auto plan = planOf(song, {"up", "down", "keys"}, 0.5, 2);
    std::vector<double> fractions;
    // The request's fields are the kind of delivery (0 one audio file, 1 a folder of stems, 2 a
    // bounce into the project), the plan, the source song, the destination, the delivery
    // identifier and the folder name.
    DeliveryResult result =
        DeliveryService().prepare({1, plan, nullptr, scratch.path, "mix-1", "My Stems"}, {},
                                  [&](const DeliveryProgress& p) { fractions.push_back(p.fraction); });
    ASSERT_EQ(result.status, 0) << result.message;
    // The staging sits beside the published folder, named from a dot, the folder name, the
    // identifier and ".partial". At this point "My Stems" must not exist yet.
    EXPECT_EQ(entries(scratch.path), std::vector<std::string>{".My Stems.mix-1.partial"});
    // Equal neighbours pass, so progress may repeat a value but must not step back.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(fractions.back(), 1.0);

    result.prepared->commitDelivery();
    result.prepared->commitDelivery(); // a second commit does nothing
    const fs::path folder = scratch / "My Stems";
    std::vector<std::string> names = entries(folder);
    // A directory iterator gives entries in no fixed order. Sorted by byte value, digits come
    // before "B" and "B" before a lower-case "s", which is the order of the expected list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"1_up bounce.wav", "2_down bounce.wav", "3_keys bounce.wav", "Bounce.txt",
                                        "source-arrangement.json"}));
    for (const char* name : {"1_up bounce.wav", "2_down bounce.wav", "3_keys bounce.wav"}) {
        const std::string q = quoted(folder / name);
        // Standard error is dropped because sox warns about the short format chunk of a float WAV,
        // and that text would spoil the comparison. The newline soxi prints is part of the
        // expected value.
        EXPECT_EQ(runCommand("soxi -s " + q, true).output, std::to_string(plan->totalFrames) + "\n") << name;
        EXPECT_EQ(runCommand("soxi -r " + q, true).output, "44100\n") << name;
    }
    // The float file holds the stem's render (sox decodes through 32-bit integers).
    const MidiBounceResult up = renderMidiBounceStemWithControl(*plan, 0, {});
    // Renders stem 0 a second time through the project's own renderer, so the comparison also
    // needs two renders of one plan to agree within the tolerance.
    const std::vector<float> decoded = decodeChannel(folder / "1_up bounce.wav", 0);
    ASSERT_EQ(decoded.size(), up.left.size());
    for (std::size_t i = 0; i < decoded.size(); ++i)
        ASSERT_NEAR(decoded[i], up.left[i], 1e-7f) << i;
    result.prepared.reset();
    EXPECT_EQ(entries(scratch.path), std::vector<std::string>{"My Stems"});

    // An empty folder that appears under the published name meanwhile is not replaced.
    result = DeliveryService(constantStem).prepare({1, plan, nullptr, scratch.path, "mix-2", "Late"}, {}, {});
    ASSERT_EQ(result.status, 0) << result.message;
    // The folder is created between prepare and commit, so a check made during prepare can't see
    // it. The commit itself has to refuse.
    fs::create_directory(scratch / "Late");
    EXPECT_EQ(tests::refusalOf([&] { result.prepared->commitDelivery(); }), "The export folder already exists.");
    EXPECT_TRUE(fs::is_empty(scratch / "Late"));
    // After a refused commit the staging is cleared when the prepared delivery is destroyed. If it
    // stayed, the listing below would also hold ".Late.mix-2.partial".
    result.prepared.reset();
    names = entries(scratch.path);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Late", "My Stems"}));
}

TEST_F(AudioDelivery, AnAudioFileReplacesOnlyTheDestinationItWasStagedFor)
{
    tests::ScratchFolder scratch;
    const Song song = deliverySong();
    // Both tracks go into one stem. A delivery to an audio file takes a plan with a single stem
    // and refuses one with more, as the test of broken requests shows.
    const auto mix = planBounce(song, [] {
        MidiBounceRequest request;
        request.trackIds = {"up", "keys"};
        request.separateStems = false;
        return request;
    }());
    sink_tests::writeText(scratch / "Mix.wav", "previous");
    DeliveryService service(constantStem);
    DeliveryResult result = service.prepare({0, mix, nullptr, scratch / "Mix.wav", "m1", {}}, {}, {});
    ASSERT_EQ(result.status, 0) << result.message;
    // Prepare has rendered and encoded by now, yet the old file is still in place until the
    // commit.
    EXPECT_EQ(sink_tests::readText(scratch / "Mix.wav"), "previous");
    result.prepared->commitDelivery();
    EXPECT_EQ(runCommand("soxi -s " + quoted(scratch / "Mix.wav"), true).output,
              std::to_string(mix->totalFrames) + "\n");
    // The commit itself leaves no staging behind: the prepared delivery still exists when the
    // folder is listed.
    EXPECT_EQ(entries(scratch.path), std::vector<std::string>{"Mix.wav"});

    // Another program writes the destination meanwhile: its file stays.
    result = service.prepare({0, mix, nullptr, scratch / "Mix.wav", "m2", {}}, {}, {});
    ASSERT_EQ(result.status, 0);
    // This prepare was staged against the WAV the first commit published. Rewriting the file makes
    // that state stale, so the commit must refuse although the path is the same.
    sink_tests::writeText(scratch / "Mix.wav", "someone else's");
    EXPECT_EQ(tests::refusalOf([&] { result.prepared->commitDelivery(); }),
              "The audio destination changed while rendering; its current contents were left unchanged.");
    result.prepared.reset();
    EXPECT_EQ(sink_tests::readText(scratch / "Mix.wav"), "someone else's");
    EXPECT_EQ(entries(scratch.path), std::vector<std::string>{"Mix.wav"});
}

// Each case makes prepare fail at a different point, then checks the status, the message, that
// nothing was prepared and that the folder lists the same entries. Status 1 means cancelled and 2
// means failed.
TEST_F(AudioDelivery, EveryFailureAndCancelLeavesTheDestinationAsItWas)
{
    const Song song = deliverySong();
    const auto plan = planOf(song, {"up", "down", "keys"});
    struct Case {
        const char* name;
        DeliveryService::StemRenderer renderer;
        std::function<bool()> cancelAfter; // may be empty
        // Runs on the scratch folder ahead of prepare, to plant something in the way. Empty when
        // the case needs nothing there.
        std::function<void(const fs::path&)> before;
        int status;
        std::string message;
    };
    int calls = 0;
    // Answers false until the n-th question and true from then on: with n = 6 the first five calls
    // return false. The counter is shared by reference between the cases, so the loop has to set
    // it back to 0 for each one.
    const auto nthCall = [&](int n) { return [&calls, n] { return ++calls >= n; }; };
    // The thresholds 6 and 13 count how often prepare asks whether to cancel. A change to how
    // often it asks moves the point where the cancel lands, and with fewer than 13 questions the
    // second case would not cancel at all.
    const Case cases[] = {
        {"cancel during the second stem", constantStem, nthCall(6), {}, 1, "Bounce cancelled."},
        {"cancel before the report", constantStem, nthCall(13), {}, 1, "Bounce cancelled."},
        {"renderer fails on the second stem",
         [](const MidiBouncePlan& p, std::uint64_t i) {
             // The text speaks of a cancel, but nobody asked for one. An exception from the
             // renderer is a failure with status 2 and keeps its own message; status 1 is left to
             // the cancel callback.
             if (i == 1)
                 throw std::runtime_error("Audio render cancelled.");
             return constantStem(p, i);
         },
         {},
         {},
         2,
         "Audio render cancelled."},
        {"mismatched stem",
         [](const MidiBouncePlan& p, std::uint64_t i) {
             MidiBounceResult result = constantStem(p, i);
             // Only the third stem is wrong, so the stems before it are good and must still not be
             // left in the folder.
             if (i == 2)
                 result.name = "other";
             return result;
         },
         {},
         {},
         2,
         "The rendered bounce does not match this selection."},
        {"short stem",
         [](const MidiBouncePlan& p, std::uint64_t i) {
             MidiBounceResult result = constantStem(p, i);
             // Shortens one channel by a single sample, so left still matches the plan and right
             // does not.
             result.right.pop_back();
             return result;
         },
         {},
         {},
         2,
         "The rendered bounce has a different sample rate or length."},
        {"published folder exists",
         constantStem,
         {},
         [](const fs::path& d) { fs::create_directory(d / "Stems"); },
         2,
         "The export folder already exists. Choose a new delivery identifier."},
        {"leftover staging",
         constantStem,
         {},
         [](const fs::path& d) { fs::create_directory(d / ".Stems.s1.partial"); },
         2,
         "Could not create the export folder."},
        {"stems folder name", constantStem, {}, {}, 2, "Choose a plain stem folder name."},
    };
    for (const Case& c : cases) {
        tests::ScratchFolder scratch;
        sink_tests::writeText(scratch / "keep.txt", "mine");
        if (c.before)
            c.before(scratch.path);
        // Listed after the case's own setup, so a planted "Stems" or ".Stems.s1.partial" counts as
        // the user's and must survive the failure.
        const std::vector<std::string> before = entries(scratch.path);
        calls = 0;
        // The last case differs from the others in its folder name alone: the trailing dot makes
        // it refused. It is picked out by the case's name, so renaming that case changes what it
        // tests.
        const std::string folderName = std::string(c.name) == "stems folder name" ? "Stems." : "Stems";
        const DeliveryResult result =
            DeliveryService(c.renderer).prepare({1, plan, nullptr, scratch.path, "s1", folderName}, c.cancelAfter, {});
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        EXPECT_FALSE(result.prepared) << c.name;
        EXPECT_EQ(entries(scratch.path), before) << c.name;
    }

    // An audio file cancelled while it renders keeps the existing file.
    tests::ScratchFolder scratch;
    sink_tests::writeText(scratch / "Mix.wav", "previous");
    int asked = 0;
    const auto mix = planOf(song, {"up"});
    // Uses the real renderer, and the cancel starts with the 21st question. The message differs
    // from the one for stems above while the status is 1 in both, so the status is what tells a
    // cancel from a failure.
    const DeliveryResult cancelled =
        DeliveryService().prepare({0, mix, nullptr, scratch / "Mix.wav", "c1", {}}, [&] { return ++asked > 20; }, {});
    EXPECT_EQ(cancelled.status, 1);
    EXPECT_EQ(cancelled.message, "Export cancelled.");
    EXPECT_EQ(entries(scratch.path), std::vector<std::string>{"Mix.wav"});
    EXPECT_EQ(sink_tests::readText(scratch / "Mix.wav"), "previous");
}

// With left and right empty, encodeDelivery has to take the audio from the asset. The three
// distinct channels show which ones it picks.
TEST_F(AudioDelivery, EncodesADiskStemBlockByBlock)
{
    tests::ScratchFolder scratch;
    const Song song = deliverySong();
    const auto plan = planOf(song, {"up"}, 0.0, 2);
    MidiBounceResult result = constantStem(*plan, 0);
    // Three channels: the left of each frame is the first channel, the right the last.
    auto asset = std::make_shared<AudioAsset>();
    asset->sampleRate = 44100;
    asset->channels = 3;
    // Frames are interleaved. The first channel is a ramp that restarts every 1000 frames, so
    // frame 1954 holds 0.954, and a block that is dropped or repeated would usually show as a
    // wrong value.
    for (std::int64_t i = 0; i < plan->totalFrames; ++i)
        asset->pcmFloat.insert(asset->pcmFloat.end(), {static_cast<float>(i % 1000) / 1000.0f, 0.5f, -0.25f});
    result.asset = asset;
    result.left.clear();
    result.right.clear();
    std::vector<double> fractions;
    AudioRenderControl control;
    control.progress = [&](double f) { fractions.push_back(f); };
    encodeDelivery(*plan, result, scratch / "stem.wav", control);
    // One report for each started block of 65,536 frames, and one more. For 150,000 frames that is
    // (150,000 + 65,535) / 65,536 = 3 blocks, so 4 reports, the last being exactly 1.0.
    EXPECT_EQ(fractions.size(), static_cast<std::size_t>((plan->totalFrames + 65535) / 65536 + 1));
    EXPECT_EQ(fractions.back(), 1.0);
    const std::vector<float> left = decodeChannel(scratch / "stem.wav", 0);
    ASSERT_EQ(left.size(), static_cast<std::size_t>(plan->totalFrames));
    // The step shares no factor with 1000, so the checked frames fall on changing places of the
    // ramp: 0, 0.977, 0.954 and so on.
    for (std::size_t i = 0; i < left.size(); i += 977)
        ASSERT_NEAR(left[i], static_cast<float>(i % 1000) / 1000.0f, 1e-7f) << i;
    const std::vector<float> right = decodeChannel(scratch / "stem.wav", 1);
    ASSERT_EQ(right.size(), left.size());
    // Compared exactly because -0.25 is a power of two and survives the way through integers
    // unchanged. A value of 0.5 here would mean the middle channel was taken.
    EXPECT_EQ(right[12345], -0.25f);
}

TEST_F(AudioDelivery, ASourcePatternBounceRendersThePatternAtItsPlacement)
{
    Song song = deliverySong();
    addPattern(song, "p", 3840, {makeNote(0, 960, 60, "n0"), makeNote(1920, 960, 64, "n1")});
    addClip(song, 2, "c", "p", 3840, 3840);
    // The track's own notes go first, so that the expansion of the pattern clip is what supplies
    // its notes.
    song.tracks[2].notes.clear();
    expandPatterns(song);
    MidiBounceRequest request;
    // Selects the pattern's second note, index 1, through clip "c" on track "keys".
    request.selection.notes = MidiBounceNoteSelection{"keys", "p", "c", {1}, false};
    const auto plan = planBounce(song, request);
    // The start is counted from the pattern's beginning, where the selected note lies at 1920. The
    // place in the project adds the clip's start: 3840 + 1920 = 5760.
    EXPECT_EQ(plan->startTick, 1920);
    EXPECT_EQ(plan->projectInsertionTick, 3840 + 1920);
    const MidiBounceResult stem = renderMidiBounceStemWithControl(*plan, 0, {});
    ASSERT_EQ(stem.left.size(), static_cast<std::size_t>(plan->totalFrames));
    // The note's 960 ticks last half a second in this song, and half a second at 44,100 Hz is
    // 22,050 frames.
    EXPECT_EQ(plan->totalFrames, 22050);
    float peak = 0.0f;
    for (const float s : stem.left)
        peak = std::max(peak, std::fabs(s));
    // A render that took the wrong ticks could have the right length and still be silent, so the
    // level is checked too.
    EXPECT_GT(peak, 0.01f);
}

TEST_F(AudioDelivery, RefusesBrokenRequests)
{
    tests::ScratchFolder scratch;
    const Song song = deliverySong();
    const auto plan = planOf(song, {"up", "down"});
    // Changes a copy, because the plan is shared by the other cases and one broken field must not
    // reach them.
    const auto with = [&](std::function<void(MidiBouncePlan&)> change) {
        auto copy = std::make_shared<MidiBouncePlan>(*plan);
        change(*copy);
        return std::shared_ptr<const MidiBouncePlan>(copy);
    };
    struct Case {
        DeliveryRequest request;
        std::string message;
    };
    // Each request breaks one rule. Formats are 0 for WAV, 1 for AIFF, 2 for MP3 and 3 for FLAC.
    // The identifier may hold a hyphen, as in "mix-1" above, but not an underscore. The last plan
    // is one frame over 317,961,000, which is 7,210 seconds at 44,100 Hz: two hours and ten
    // seconds.
    const Case cases[] = {
        {{1, nullptr, nullptr, scratch.path, "x", {}}, "Choose an existing source to bounce."},
        {{1, plan, nullptr, scratch.path, "mix_1", {}}, "Choose a filename-safe delivery identifier."},
        {{1, plan, nullptr, scratch.path, std::string(129, 'a'), {}}, "Choose a unique delivery identifier."},
        {{0, plan, nullptr, scratch / "a.wav", "x", {}}, "Choose one stereo mix and an audio file destination."},
        {{1, plan, nullptr, scratch.path, "x", ".hidden"}, "Choose a plain stem folder name."},
        {{1, plan, nullptr, scratch.path, "x", "Mix:1"}, "Choose a stem folder name without / \\ : * ? \" < > or |."},
        {{1, plan, nullptr, scratch / "missing", "x", {}}, "Choose an existing export directory."},
        {{1, plan, nullptr, {}, "x", {}}, "Choose a valid audio destination."},
        {{7, plan, nullptr, scratch.path, "x", {}}, "Choose a supported bounce destination."},
        {{1, with([](MidiBouncePlan& p) { p.format = 1, p.encoding = 0; }), nullptr, scratch.path, "x", {}},
         "AIFF export uses 24-bit PCM. Choose WAV for 32-bit float headroom."},
        {{1, with([](MidiBouncePlan& p) { p.format = 3, p.encoding = 2; }), nullptr, scratch.path, "x", {}},
         "FLAC export uses 16- or 24-bit PCM. Choose WAV for 32-bit float headroom."},
        {{2, with([](MidiBouncePlan& p) { p.format = 2; }), std::make_shared<const Song>(song), {}, "x", {}},
         "Bounce into project retains lossless float WAV. Choose MP3 or OGG only for external delivery."},
        {{2, plan, nullptr, {}, "x", {}}, "Choose the original document source for an embedded bounce."},
        {{1, with([](MidiBouncePlan& p) { p.totalFrames = 317'961'001; }), nullptr, scratch.path, "x", {}},
         "Choose a nonempty bounce range of at most two hours plus its tail."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeliveryService(constantStem).prepare(c.request, {}, {}).message, c.message) << c.message;
    // A refused request must leave nothing behind, which includes the directory "missing" it
    // named.
    EXPECT_EQ(entries(scratch.path), std::vector<std::string>{});
    // The index counts from 0 and the name from 1; the last argument is the format and gives the
    // extension. A slash becomes an underscore so the name can't point into another folder. A name
    // of 81 characters is replaced by "Stem", not cut short.
    EXPECT_EQ(stemFileName("Lead / Vox", 0, 2), "1_Lead _ Vox.mp3");
    EXPECT_EQ(stemFileName("Stem/Drums", 0, 0), "1_Stem_Drums.wav");
    EXPECT_EQ(stemFileName(std::string(81, 'x'), 0, 0), "1_Stem.wav");
    // An empty renderer is refused on construction, before any request could call it.
    EXPECT_EQ(tests::refusalOf([] { DeliveryService(DeliveryService::StemRenderer{}); }),
              "A bounce renderer is required.");
}

TEST_F(AudioDelivery, ABounceIntoTheProjectPlaysBackAsRenderedAndUndoesInOneStep)
{
    const Song song = deliverySong();
    // planOf returns a plan that can't be changed, so the mute list is set on a copy.
    auto plan = std::make_shared<MidiBouncePlan>(*planOf(song, {"up", "keys"}, 0.5));
    plan->muteOriginalTrackIds = {"up"};
    DeliveryResult result =
        DeliveryService().prepare({2, plan, std::make_shared<const Song>(song), {}, "b1", {}}, {}, {});
    ASSERT_EQ(result.status, 0) << result.message;
    // The reference points into the prepared delivery, which therefore has to stay alive for the
    // rest of the test.
    const Song& bounced = *result.prepared->bouncedSong();
    ASSERT_EQ(bounced.tracks.size(), 5u);
    EXPECT_EQ(result.prepared->originalTrackCount(), 3u);
    EXPECT_EQ(bounced.arrangementBars, 3); // room for the half-second tail
    const Track& added = bounced.tracks[3];
    EXPECT_EQ(added.name, "up bounce");
    EXPECT_EQ(added.gain, 1.0f);
    EXPECT_FALSE(added.muted);
    ASSERT_EQ(added.audioClips.size(), 1u);
    EXPECT_EQ(added.audioClips[0].startTick, 0);
    // The clip plays at the square root of two while the track stays at 1. The replay below has to
    // come back at the original level, so this factor can't be changed on its own.
    EXPECT_EQ(added.audioClips[0].gain, 1.4142135f);
    // The refusal must leave the prepared bounce usable, since the same object is committed
    // through the session further down.
    EXPECT_EQ(tests::refusalOf([&] { result.prepared->commitDelivery(); }),
              "Commit an embedded bounce through the document owner.");

    // The new track plays back what was rendered.
    const MidiBounceResult original = renderMidiBounceStemWithControl(*plan, 0, {});
    // Takes the end and tail from the first plan because the bounced song is one bar longer than
    // the source. Both renders then cover the same range and can be compared frame by frame.
    MidiBounceRequest replay;
    replay.trackIds = {added.id};
    replay.endTick = plan->endTick;
    replay.tailSeconds = plan->tailSeconds;
    const MidiBounceResult played = renderMidiBounceStemWithControl(*planBounce(bounced, replay), 0, {});
    ASSERT_EQ(played.left.size(), original.left.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < played.left.size(); ++i)
        worst = std::max(
            {worst, std::fabs(played.left[i] - original.left[i]), std::fabs(played.right[i] - original.right[i])});
    EXPECT_LT(worst, 1e-5f);

    DocumentSession session(song, std::nullopt, false, nullptr, nullptr);
    const EditContext context = session.beginEdit();
    // The session starts from the untouched source song, and the edit context is taken from it
    // just before the commit.
    ASSERT_TRUE(commitBounceIntoProject(session, *result.prepared, context));
    EXPECT_EQ(session.document().tracks.size(), 5u);
    EXPECT_TRUE(session.document().tracks[0].muted);
    // The new tracks, the muted original and the extra bar must form a single undo step. The
    // comparison after the undo covers the whole document, so a change left behind in any compared
    // field fails it.
    EXPECT_EQ(session.undoCount(), 1u);
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.document(), song);
}

TEST_F(AudioDelivery, EmbeddingLimitsAreCheckedBeforeRendering)
{
    Song song = deliverySong();
    // 3 + 57 = 60 tracks, and five stems would make 65. The counting renderer shows that the
    // refusal comes before any rendering is spent.
    for (int i = 0; i < 57; ++i)
        addMidiTrack(song, "t" + std::to_string(i));
    // 60 tracks: four stems fit, a fifth does not.
    const auto plan = planOf(song, {"up", "down", "keys", "t0", "t1"});
    int rendered = 0;
    const DeliveryResult result = DeliveryService([&](const MidiBouncePlan& p, std::uint64_t i) {
                                      ++rendered;
                                      return constantStem(p, i);
                                  }).prepare({2, plan, std::make_shared<const Song>(song), {}, "b1", {}}, {}, {});
    EXPECT_EQ(result.message, "The bounce would exceed the 64-track playback limit. Export WAV stems instead.");
    EXPECT_EQ(rendered, 0);

    Song legacy = deliverySong();
    legacy.arrangementBars = 0;
    // With no arrangement length of its own and a locked last section, the song can't grow to hold
    // the two-second tail, so the bounce is refused.
    legacy.sections.back().locked = true;
    const auto tail = planOf(legacy, {"up"}, 2.0);
    EXPECT_EQ(DeliveryService(constantStem)
                  .prepare({2, tail, std::make_shared<const Song>(legacy), {}, "b", {}}, {}, {})
                  .message,
              "The bounce tail needs room after the song. Unlock or extend the final section, or export a WAV "
              "instead.");
}

// ---- Deliveries killed or at work beside each other ----

constexpr const char* childFolderVariable = "VELMORA_DELIVERY_CHILD_FOLDER";
// The parent passes the folder and the step through the environment. In an ordinary run the
// variables are unset and the child test skips itself.
constexpr const char* childStepVariable = "VELMORA_DELIVERY_CHILD_STEP";
constexpr int childReports = 3; // the child writes a byte here when it reached its step
// Descriptors 3 and 4 are the first after standard input, output and error. The parent maps its
// pipe ends onto exactly these numbers when it starts the child.
constexpr int childWaits = 4; // at the step "live" the child reads a byte here before it goes on

std::shared_ptr<const MidiBouncePlan> mixPlan(const Song& song)
{
    MidiBounceRequest request;
    request.trackIds = {"up", "keys"};
    request.separateStems = false;
    return planBounce(song, request);
}

std::string newDeliveryId()
{
    // JUCE gives 32 lower-case hexadecimal digits without hyphens. The clean-up of killed exports
    // goes by this form, so an identifier like "mix-1" would leave a staging it does not remove.
    return juce::Uuid().toString().toStdString(); // as the export commands draw them
}

std::vector<std::string> sortedEntries(const fs::path& folder)
{
    std::vector<std::string> names = entries(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// Runs only when started by the tests below: exports "Child.wav" into the folder and
// says when it reached its step: "render" (its staging is the empty placeholder),
// "encode" (the encoder's hidden file holds a first block) or "live" (rendering; it
// goes on to publish once the parent says so).
TEST_F(AudioDelivery, ChildExportsIntoTheFolder)
{
    const char* folder = std::getenv(childFolderVariable);
    const char* step = std::getenv(childStepVariable);
    if (folder == nullptr || step == nullptr)
        GTEST_SKIP() << "started only by the tests of killed and concurrent deliveries";
    const std::string at(step);
    // _exit skips destructors and the rest of the test run. The codes 3 and 4 tell the parent
    // which pipe failed.
    const auto reached = [] {
        const char byte = 'x';
        if (::write(childReports, &byte, 1) != 1)
            ::_exit(3);
    };
    // pause returns after a handled signal, hence the loop. The function never returns, so no
    // destructor clears the staging and the folder looks as a real kill leaves it.
    const auto waitForTheKill = [] {
        for (;;)
            ::pause();
    };
    // The renderer runs before its stem is encoded, so stopping here leaves the placeholder
    // staging with no audio in it.
    DeliveryService service([&](const MidiBouncePlan& plan, std::uint64_t i) {
        if (at == "render") {
            reached();
            waitForTheKill();
        }
        if (at == "live") {
            reached();
            char byte = 0;
            // Blocks until the parent writes its byte. If the parent closes the pipe or dies, read
            // returns 0 and the child exits instead of waiting forever.
            if (::read(childWaits, &byte, 1) != 1)
                ::_exit(4);
        }
        return constantStem(plan, i);
    });
    const DeliveryResult result =
        service.prepare({0, mixPlan(deliverySong()), nullptr, fs::path(folder) / "Child.wav", newDeliveryId(), {}}, {},
                        [&](const DeliveryProgress& progress) {
                            // Past the first encoded block of the only stem.
                            if (at == "encode" && progress.fraction > 0.9 && progress.fraction < 1.0) {
                                reached();
                                waitForTheKill();
                            }
                        });
    ASSERT_EQ(result.status, 0) << result.message;
    // Reached at the step "live"; the other two steps end in the kill.
    result.prepared->commitDelivery();
}

// A child process exporting into a folder, with the ends of its two pipes.
struct ExportingChild {
    pid_t pid = -1;
    int reports = -1;
    int release = -1;

    ExportingChild(const fs::path& folder, const char* step)
    {
        int report[2];
        int wait[2];
        // Close-on-exec keeps the parent's ends out of the child. If the child held the write end
        // of its own wait pipe, it would not notice the parent going away.
        if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(wait, O_CLOEXEC) != 0)
            return;
        pid = tests::startSelf(
            "AudioDelivery.ChildExportsIntoTheFolder",
            {std::string(childFolderVariable) + "=" + folder.string(), std::string(childStepVariable) + "=" + step},
            {{report[1], childReports}, {wait[0], childWaits}});
        ::close(report[1]);
        ::close(wait[0]);
        reports = report[0];
        release = wait[1];
    }
    ~ExportingChild()
    {
        // A result of 0 from the non-blocking wait means the child still runs, as after a failed
        // assertion. It is then killed and collected; a child that had already ended is collected
        // by this first call.
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(reports);
        ::close(release);
    }
    // A copy would kill the same process and close the same descriptors a second time.
    ExportingChild(const ExportingChild&) = delete;
    ExportingChild& operator=(const ExportingChild&) = delete;

    // It reached its step (within 60 seconds).
    bool reachedStep() const
    {
        pollfd ready{reports, POLLIN, 0};
        char byte = 0;
        // A child that died makes poll return as well, but read then gives 0 bytes, so the answer
        // is false.
        return pid > 0 && ::poll(&ready, 1, 60'000) == 1 && ::read(reports, &byte, 1) == 1;
    }
    // Its way out: killed, or on its own with this exit code.
    int end(bool kill)
    {
        // Call it once for each child. With kill set to false it waits without a time limit, so
        // the child must be able to finish by itself.
        if (kill)
            ::kill(pid, SIGKILL);
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, 0);
        // Cleared so the destructor doesn't wait for or kill a number the system may have given to
        // another process.
        pid = -1;
        if (ended <= 0)
            return -1;
        // A kill by signal is reported as shells do, 128 plus the signal number: SIGKILL is 9, so
        // 137.
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
};

// The program killed during an export leaves a hidden staging beside the destination
// (and, killed while encoding, the encoder's hidden file). The next export into that
// folder removes them; names that only look like a delivery's, and a link named like
// one, are the user's and stay.
TEST_F(AudioDelivery, TheNextExportRemovesWhatKilledExportsLeftInItsFolder)
{
    tests::ScratchFolder scratch;
    // An assertion that fails in here leaves just this lambda, and the test goes on to the checks
    // after it.
    const auto killedAt = [&](const char* step) {
        ExportingChild child(scratch.path, step);
        ASSERT_TRUE(child.reachedStep()) << step;
        EXPECT_EQ(child.end(true), 128 + SIGKILL) << step;
    };
    // Killed while rendering: its empty staging is left.
    killedAt("render");
    std::vector<std::string> left = sortedEntries(scratch.path);
    ASSERT_EQ(left.size(), 1u);
    // rfind with position 0 can match at the start alone, so this tests for a prefix.
    EXPECT_EQ(left[0].rfind(".Child.wav.", 0), 0u) << left[0];
    EXPECT_EQ(fs::file_size(scratch / left[0]), 0u);
    const std::string firstStaging = left[0];

    // The next export, killed while encoding, removed that staging as it began, and left
    // its own (still empty) and the encoder's hidden file, which holds audio.
    killedAt("encode");
    left = sortedEntries(scratch.path);
    // A dot sorts before "C", so the encoder's file with its two leading dots comes first and the
    // staging second.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(std::count(left.begin(), left.end(), firstStaging), 0);
    EXPECT_EQ(left[0].rfind("..Child.wav.", 0), 0u) << left[0];
    EXPECT_GT(fs::file_size(scratch / left[0]), 0u);
    EXPECT_EQ(left[1].rfind(".Child.wav.", 0), 0u) << left[1];
    EXPECT_EQ(fs::file_size(scratch / left[1]), 0u);

    const std::string id = "0123456789abcdef0123456789abcdef";
    // Each name misses the real form by a little: no identifier, 31 digits, upper-case digits, an
    // identifier that isn't hexadecimal, no leading dot, a further suffix, no file name, and three
    // near misses of the encoder's own suffix.
    const std::vector<std::string> lookalikes = {
        ".Child.wav.partial",
        ".Child.wav." + id.substr(1) + ".partial",
        ".Child.wav.0123456789ABCDEF0123456789ABCDEF.partial",
        ".Child.wav.mix-1.partial",
        "Child.wav." + id + ".partial",
        ".Child.wav." + id + ".partial.bak",
        "." + id + ".partial",
        "..Child.wav." + id + ".partial.audio-12-abc",
        "..Child.wav." + id + ".partial.audio-x-abcdef",
        "..Child.wav." + id + ".partial-12-abcdef",
    };
    for (const std::string& name : lookalikes)
        sink_tests::writeText(scratch / name, "the user's");
    sink_tests::writeText(scratch / "outside.txt", "the user's");
    // The link's name has the full form of a staging, so its being a link is what must keep it.
    // Its target is checked as well, since following the link would harm the user's file.
    const std::string link = ".Link.wav." + id + ".partial";
    fs::create_symlink(scratch / "outside.txt", scratch / link);

    // Exports to "Mix.wav", while the leftovers belong to "Child.wav": the clean-up covers the
    // folder, not just the stagings of its own destination.
    DeliveryResult result =
        DeliveryService(constantStem)
            .prepare({0, mixPlan(deliverySong()), nullptr, scratch / "Mix.wav", newDeliveryId(), {}}, {}, {});
    ASSERT_EQ(result.status, 0) << result.message;
    result.prepared->commitDelivery();

    std::vector<std::string> kept = lookalikes;
    kept.insert(kept.end(), {link, "Mix.wav", "outside.txt"});
    std::sort(kept.begin(), kept.end());
    // The exact list proves both halves at once: both leftovers of the killed children are gone,
    // and every name that belongs to the user is still there.
    EXPECT_EQ(sortedEntries(scratch.path), kept);
    for (const std::string& name : lookalikes)
        EXPECT_EQ(sink_tests::readText(scratch / name), "the user's") << name;
    EXPECT_TRUE(fs::is_symlink(scratch / link));
    EXPECT_EQ(sink_tests::readText(scratch / "outside.txt"), "the user's");
}

// Deliveries at work in one folder, in another process and in this one, keep their
// stagings while a third exports into the folder, and all of them land.
TEST_F(AudioDelivery, ALiveDeliveryKeepsItsStagingWhileAnotherExportsBesideIt)
{
    tests::ScratchFolder scratch;
    ExportingChild child(scratch.path, "live");
    ASSERT_TRUE(child.reachedStep());
    ASSERT_EQ(sortedEntries(scratch.path).size(), 1u);

    const auto plan = mixPlan(deliverySong());
    DeliveryService service(constantStem);
    // Prepared but not committed, so its staging stays in the folder while the next export runs.
    DeliveryResult waiting = service.prepare({0, plan, nullptr, scratch / "Waiting.wav", newDeliveryId(), {}}, {}, {});
    ASSERT_EQ(waiting.status, 0) << waiting.message;
    // Both stagings have the form the clean-up looks for. What sets them apart from the leftovers
    // in the test above is that their deliveries are still at work.
    const std::vector<std::string> stagings = sortedEntries(scratch.path);
    ASSERT_EQ(stagings.size(), 2u);

    DeliveryResult next = service.prepare({0, plan, nullptr, scratch / "Next.wav", newDeliveryId(), {}}, {}, {});
    ASSERT_EQ(next.status, 0) << next.message;
    next.prepared->commitDelivery();
    std::vector<std::string> expected = stagings;
    expected.push_back("Next.wav");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedEntries(scratch.path), expected);

    waiting.prepared->commitDelivery();
    const char byte = 'x';
    // Lets the child go on to render, encode and publish.
    ASSERT_EQ(::write(child.release, &byte, 1), 1);
    // Exit code 0 means the child's own assertions passed, so its staging was still there to be
    // published.
    EXPECT_EQ(child.end(false), 0);
    EXPECT_EQ(sortedEntries(scratch.path), (std::vector<std::string>{"Child.wav", "Next.wav", "Waiting.wav"}));
}

} // namespace
} // namespace velmora
