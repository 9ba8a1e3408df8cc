// The plug-in workflow check's own pieces: the control audio thread on a plain
// engine (wraps, per-track peaks, silence, faults, no allocation), the six-track
// fixture, the component searches and the waits.

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/audio_clips/audio_clip_edits.h"
#include "engine/arrangement/arrangement_engine.h"
#include "model/audio/audio_clip_rules.h"
#include "model/song.h"
#include "selfchecks/plugins/control_audio_thread.h"
#include "selfchecks/plugins/plugin_check_support.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/allocation_counter.h"

namespace velmora::selfchecks {
namespace {

// The audio assets, the engine and the statistics share this one rate, so a frame count converts
// to seconds the same way throughout: the 0.25 s loop is 11025 frames.
constexpr double rate = 44100.0;
// A track's smallest peak still stands at this value when no block was measured for it, so
// anything below it proves that measuring took place.
constexpr float maxPeak = std::numeric_limits<float>::max();

// Two audio tracks of constant level, 0.02 and 0.04, for eight seconds.
Song constantAudioSong()
{
    Song song;
    song.arrangementBars = 4;
    // Four bars of 3840 ticks each.
    song.explicitLengthTicks = 15360;
    for (int a = 0; a < 2; ++a) {
        const int index = addAudioTrack(song, "Audio " + std::to_string(a + 1));
        // 352800 samples at 44100 Hz are the eight seconds. A constant level gives each block the
        // same peak wherever the loop wraps, so the smallest peak can be compared between tracks.
        const auto asset = makeAudioAsset("Level " + std::to_string(a), 44100, 1,
                                          std::vector<float>(352800, static_cast<float>(a + 1) * 0.02f));
        addAudioClip(song, index, asset, 0, 0, 0);
    }
    return song;
}

// An engine that is already playing its loop before any audio thread exists; run() then drives it.
// The GUI session is declared first, so it is set up before the engine and outlives it.
struct LoopedEngine {
    tests::GuiSession gui;
    ArrangementEngine engine;

    explicit LoopedEngine(double loopSeconds)
    {
        engine.load(constantAudioSong(), false, rate);
        engine.setLoop(true, 0.0, loopSeconds);
        engine.play();
    }

    // Runs the loop on a control audio thread; the allocations it made land in `allocations`.
    void run(tests::ControlStallStatistics& statistics, std::size_t* allocations = nullptr)
    {
        // The counter is created inside the thread's function and read there as soon as the
        // callbacks end, so loading the song and starting the thread stay outside its span.
        tests::ControlAudioThread thread("Control audio test", [&] {
            test::AllocationCounter counter;
            tests::runControlStallCallbacks(engine, statistics);
            if (allocations != nullptr)
                *allocations = counter.count();
        });
        // A failed ASSERT returns from the function it stands in, so run() has to stay void and
        // hands its results back through its arguments.
        ASSERT_TRUE(thread.startThread());
        // A negative timeout waits without limit. The thread writes to the caller's locals by
        // reference, so run() must not return before it has ended; after that, the plain fields
        // can be read without a race.
        thread.waitForThreadToExit(-1);
    }
};

// The message of the exception the audio thread caught and stored, or an empty string when there
// was none. Rethrowing is the way to reach the text behind an exception_ptr; something not derived
// from std::exception would pass on to the caller.
std::string errorOf(const tests::ControlStallStatistics& statistics)
{
    if (!statistics.error)
        return {};
    try {
        std::rethrow_exception(statistics.error);
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

TEST(ControlAudioThread, ALoopedRunWrapsMeasuresEachTrackAndAllocatesNothing)
{
    LoopedEngine looped(0.25);
    tests::ControlStallStatistics statistics;
    statistics.sampleRate = rate;
    // 0.9 s is 39690 frames; rounding up to whole blocks keeps the run from ending short of that.
    statistics.blockCount = static_cast<std::int32_t>(std::ceil(rate * 0.9 / tests::controlBlockFrames));
    // Counted in frames, not blocks: the first block is left out of the measuring.
    statistics.measureFrom = tests::controlBlockFrames;
    // Starts at one so that a run which never reports its count fails the check for zero.
    std::size_t allocations = 1;
    looped.run(statistics, &allocations);

    EXPECT_EQ(errorOf(statistics), "");
    EXPECT_TRUE(statistics.done.load());
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(statistics.blocksRendered.load(), statistics.blockCount);
    // The loop end is passed at frames 11025, 22050 and 33075 of the 39690.
    EXPECT_EQ(statistics.wraps, 3); // 0.9 s over a 0.25 s loop
    EXPECT_EQ(statistics.silentSamples, 0u);
    EXPECT_GE(statistics.maxProcessing, 0.0);
    // The second track plays twice the first one's level and the master (the engine's
    // channel after the tracks) their sum; indices past the channels read zero.
    const auto& peaks = statistics.trackMinPeaks;
    // Guards the divisions below. Ratios are compared because a gain common to all channels
    // cancels out: 0.04 / 0.02 is 2 and 0.06 / 0.02 is 3.
    ASSERT_GT(peaks[0], 0.0f);
    EXPECT_NEAR(peaks[1] / peaks[0], 2.0f, 0.01f);
    EXPECT_NEAR(peaks[2] / peaks[0], 3.0f, 0.01f);
    for (std::size_t track = 3; track < statistics.trackMinPeaks.size(); ++track)
        EXPECT_EQ(statistics.trackMinPeaks[track], 0.0f) << track;
}

TEST(ControlAudioThread, StopsFaultsAndLateMeasuringLeaveTheirMarks)
{
    // In the block fields -1 means that the fault does not occur. Blocks count from zero: a stall
    // from block 2 leaves blocks 0 and 1 rendered, so 2, while the block with the NaN is itself
    // counted, so blocks 0 to 3 make 4.
    struct Case {
        const char* what;
        bool stopFirst;
        std::int32_t measureFrom;
        std::int32_t stallFrom;
        std::int32_t nonfinite;
        std::int64_t rendered;
        std::string error;
        bool peaksMeasured;
    };
    const Case cases[] = {
        {"stopped before the first block", true, 512, -1, -1, 0, "", false},
        {"measuring beyond the last frame", false, 1 << 30, -1, -1, 8, "", false},
        {"a stall from block 2", false, 512, 2, -1, 2, "", true},
        {"a NaN in block 3", false, 512, -1, 3, 4, "Looped playback emitted nonfinite audio.", true},
    };
    for (const Case& c : cases) {
        LoopedEngine looped(0.25);
        tests::ControlStallStatistics statistics;
        statistics.sampleRate = rate;
        statistics.blockCount = 8;
        statistics.measureFrom = c.measureFrom;
        statistics.stallFromBlock = c.stallFrom;
        statistics.nonfiniteBlock = c.nonfinite;
        // Set before the thread starts, so that the callbacks find the request before they render
        // anything.
        statistics.stop.store(c.stopFirst);
        looped.run(statistics);

        // Every way out has to set this, the failing one included, or whoever waits for the end
        // would wait for good.
        EXPECT_TRUE(statistics.done.load()) << c.what;
        EXPECT_EQ(errorOf(statistics), c.error) << c.what;
        EXPECT_EQ(statistics.blocksRendered.load(), c.rendered) << c.what;
        EXPECT_EQ(statistics.silentSamples, 0u) << c.what;
        // Eight blocks at most are too short to reach the end of the 0.25 s loop.
        EXPECT_EQ(statistics.wraps, 0) << c.what;
        EXPECT_EQ(statistics.trackMinPeaks[0] < maxPeak, c.peaksMeasured) << c.what;
        // With no block run, nothing can have been late. In the other cases the lateness depends
        // on how the machine schedules the thread, so it is not checked.
        if (c.stopFirst)
            EXPECT_EQ(statistics.maxLateness, 0.0) << c.what;
    }
}

// A plug-in slot with recognisable values. The fixture is expected to replace the id and carry the
// rest over unchanged.
PluginState slotOf(const std::string& name)
{
    PluginState slot;
    slot.id = "given";
    slot.name = name;
    slot.format = "VST3";
    slot.identifier = "/modules/" + name + ".vst3";
    slot.state = "VlRTVA==";
    return slot;
}

TEST(SixTrackPluginFixture, FourPluginTracksTwoConstantAudioTracksAndAOneBarLoop)
{
    const PluginState synth = slotOf("Synth"), effect = slotOf("Effect");
    const Song song = makeSixTrackPluginFixture(synth, effect);

    EXPECT_EQ(song.title, "Six track plug-in workflow");
    EXPECT_DOUBLE_EQ(songDurationSeconds(song), 8.0);
    ASSERT_TRUE(song.loopRange.has_value());
    // The loop is the first quarter of the eight-second song, at 3840 of its 15360 ticks.
    EXPECT_EQ(*song.loopRange, (TimelineLoopRange{0, 3840}));
    ASSERT_EQ(song.sections.size(), 1u);
    EXPECT_EQ(song.sections[0].name, "Loop test");
    ASSERT_EQ(song.tracks.size(), 6u);
    for (int i = 0; i < 4; ++i) {
        const Track& track = song.tracks[static_cast<std::size_t>(i)];
        const std::string id = "instrument-" + std::to_string(i);
        EXPECT_EQ(track.id, id);
        EXPECT_EQ(track.name, "Instrument " + std::to_string(i + 1));
        // Copies of the given states that differ only in the slot's identity: the
        // plug-in keeps its own name wherever the desktop shows it.
        PluginState ownSynth = synth, ownEffect = effect;
        ownSynth.id = id + "-synth";
        ownEffect.id = id + "-effect";
        ASSERT_TRUE(track.instrument.has_value()) << id;
        EXPECT_EQ(track.instrument->id, ownSynth.id);
        EXPECT_EQ(track.instrument->name, synth.name);
        // The whole slot is compared, so a lost format, identifier or state fails too; the id and
        // name checks above only make the commonest differences readable.
        EXPECT_TRUE(*track.instrument == ownSynth) << id;
        ASSERT_EQ(track.effects.size(), 1u) << id;
        EXPECT_EQ(track.effects[0].id, ownEffect.id);
        EXPECT_EQ(track.effects[0].name, effect.name);
        EXPECT_TRUE(track.effects[0] == ownEffect) << id;
        // The note lives in a pattern placed by one clip, as in a loaded project.
        ASSERT_EQ(track.midiClips.size(), 1u) << id;
        ASSERT_EQ(track.notes.size(), 1u) << id;
        EXPECT_EQ(track.notes[0].pitch, 60 + i);
        // The note lasts four times the loop's 3840 ticks, so it is held through the whole loop.
        // Each track has its own pitch, 60 to 63.
        EXPECT_EQ(track.notes[0].lengthTicks, 15360);
    }
    for (int a = 0; a < 2; ++a) {
        const Track& track = song.tracks[static_cast<std::size_t>(4 + a)];
        EXPECT_EQ(track.id, "audio-" + std::to_string(a));
        EXPECT_EQ(track.kind, 1);
        EXPECT_FALSE(track.instrument.has_value());
        EXPECT_TRUE(track.effects.empty());
        ASSERT_EQ(track.audioClips.size(), 1u);
    }
}

// The first line must be exactly the schema text and must be closed by a line break: a missing
// break, a trailing space, a longer number such as 130 or a byte order mark in front all make it
// no match.
TEST(PluginCheckManifest, TheSchemaLineEndsInEitherLineBreak)
{
    const struct {
        const char* text;
        bool schema13;
    } cases[] = {
        {"VELMORA_PROJECT 13\nTITLE x\n", true},
        {"VELMORA_PROJECT 13\r\nTITLE x\r\n", true},
        {"VELMORA_PROJECT 13", false},
        {"VELMORA_PROJECT 13 \n", false},
        {"VELMORA_PROJECT 130\n", false},
        {"VELMORA_PROJECT 12\n", false},
        {"\xEF\xBB\xBFVELMORA_PROJECT 13\n", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSchema13Manifest(juce::String::fromUTF8(c.text)), c.schema13) << c.text;
}

TEST(PluginCheckSearches, FindTheRootFirstThenChildrenInOrderDepthFirst)
{
    tests::GuiSession gui;
    // The components live on the stack and their parents do not own them. addChildComponent also
    // leaves them invisible, so the searches have to find hidden components as well.
    juce::Component root, first, second;
    juce::Label nested("nested", "Gain"), later("later", "Gain"), other("other", "Level");
    juce::Slider inner, outer;
    juce::TextButton master, track;
    juce::Label notAButton;
    root.addChildComponent(first);
    root.addChildComponent(second);
    first.addChildComponent(other);
    first.addChildComponent(nested);
    first.addChildComponent(inner);
    second.addChildComponent(later);
    second.addChildComponent(outer);
    master.setComponentID("mixer.add-effect.");
    track.setComponentID("mixer.add-effect.bus-1");
    notAButton.setComponentID("mixer.add-effect.label");
    // Added ahead of the master's button on purpose of order: its ID begins with the master's
    // whole ID, so a search by prefix would return this one for the empty owner. Only an exact
    // match finds the master.
    second.addChildComponent(track);
    second.addChildComponent(master);
    second.addChildComponent(notAButton);

    EXPECT_EQ(findGainLabel(root), &nested);
    EXPECT_EQ(findGainLabel(later), &later);
    EXPECT_EQ(findFirstSlider(root), &inner);
    EXPECT_EQ(findFirstSlider(outer), &outer);
    EXPECT_EQ(findMixerAddEffectButton(root, ""), &master);
    EXPECT_EQ(findMixerAddEffectButton(root, "bus-1"), &track);
    // A component with the matching ID exists here, but it is a label, not a button.
    EXPECT_EQ(findMixerAddEffectButton(root, "label"), nullptr);
    EXPECT_EQ(findMixerAddEffectButton(root, "missing"), nullptr);
    root.removeAllChildren();
    first.removeAllChildren();
    second.removeAllChildren();
}

TEST(PluginCheckWaits, AnIdleWorkspaceStillDeliversPostedWorkBeforeTheWaitReturns)
{
    tests::DesktopWorkspace desk;
    desk.openBlankSong();
    // Queues a callback on the message loop and returns the flag it sets. The callback shares
    // ownership of the flag, so it may run even after the caller has let go of it.
    const auto posted = [] {
        auto delivered = std::make_shared<bool>(false);
        juce::MessageManager::callAsync([delivered] { *delivered = true; });
        return delivered;
    };
    // The workspace is idle and the third wait's flag is already true, so each wait could return
    // at once; it must still run the message loop first.
    const std::function<void(desktop::Workspace&)> waits[] = {
        [](desktop::Workspace& w) { waitForWorkspaceJobs(w, "jobs"); },
        [](desktop::Workspace& w) { waitForWorkspaceSettled(w, "settled"); },
        [](desktop::Workspace& w) { waitForFlagAndWorkspaceSettled([] { return true; }, w, "flag"); },
    };
    for (const auto& wait : waits) {
        const auto delivered = posted();
        wait(desk.ws());
        EXPECT_TRUE(*delivered);
    }
    EXPECT_THROW(requireCheck(false, "Sentence."), std::runtime_error);
    EXPECT_NO_THROW(requireCheck(true, "Sentence."));
}

TEST(PluginCheckWaits, APromptTheWorkspaceHoldsOpenKeepsTheWaitsWaiting)
{
    tests::DesktopWorkspace desk;
    desk.openBlankSong();
    desktop::Workspace& w = desk.ws();
    const std::function<void()> waits[] = {
        [&w] { waitForWorkspaceJobs(w, "jobs"); },
        [&w] { waitForWorkspaceSettled(w, "settled"); },
        [&w] { waitForFlagAndWorkspaceSettled([] { return true; }, w, "flag"); },
    };
    for (const auto& wait : waits) {
        // Answered a little later, after the waits have looked at least once.
        w.setPromptOpen(true);
        // The timer fires on the message thread, the one the wait occupies, so the prompt can
        // close only if the wait keeps dispatching messages.
        juce::Timer::callAfterDelay(50, [&w] { w.setPromptOpen(false); });
        wait();
        // A wait that ignored the prompt would return within the 50 ms and find it still open.
        EXPECT_FALSE(w.isPromptOpen());
        // The answer may still be on its way when a wait fails; let it land.
        while (w.isPromptOpen())
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
}

} // namespace
} // namespace velmora::selfchecks
