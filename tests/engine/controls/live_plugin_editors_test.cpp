/*
 * Drives an ArrangementEngine through the life of its live plug-in editors: opening a window for a
 * slot, capturing the plug-in's state as a preset, committing or discarding edits, and closing.
 * Stub effects stand in for the plug-ins and a fake window for the editor, so a test changes an
 * effect's text, marks a window pending and then looks at what the engine saved, restored or
 * refused. The factories must be set before a song is loaded, because loading is what makes the
 * processors. Fixtures keep raw pointers to objects the engine owns, so those pointers go stale
 * once the engine drops or remakes them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/arrangement/engine_impl.h"
#include "instruments/builtin_instrument_processor.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/kit_fixtures.h"
#include "tests/engine/live_fixtures.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/plugin_instance_stub.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

constexpr double rate = 48000.0;

// An effect whose whole state is a text the test sets.
class StatefulEffect final : public tests::PluginInstanceStub {
public:
    explicit StatefulEffect(juce::String format)
        : tests::PluginInstanceStub("Stateful", std::move(format), false, stereoBuses(true))
    {}
    // Writes the bare characters with no terminator or header, so the preset's state is simply the
    // Base64 of the text, which lets the tests compare it with fixed strings.
    void getStateInformation(juce::MemoryBlock& block) override { block.append(text.data(), text.size()); }
    // The data carries its length and no terminator, so the size has to be used to rebuild the
    // text.
    void setStateInformation(const void* data, int size) override
    {
        text.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }

    std::string text = "initial";
};

// Makes the processors and remembers the stateful ones in the order they were made. With
// editorSong, made[0] is "Built" and made[1] is "Hosted". The pointers don't own anything, and the
// factory's lambdas capture this object, so it must outlive the engine that uses them.
struct Host {
    std::vector<StatefulEffect*> made;
    arrangement_detail::EngineProcessorFactory factory()
    {
        arrangement_detail::EngineProcessorFactory f =
            tests::builtinFactory([this](const PluginState& state) -> std::unique_ptr<juce::AudioPluginInstance> {
                // A drum synth identity is a shared kit's owner: it offers pads as in Drum mode.
                if (state.identifier == "velmora.instrument.drumsynth")
                    return std::make_unique<tests::WithDrumPads<tests::MidiCatcher>>();
                auto effect = std::make_unique<StatefulEffect>("Velmora");
                made.push_back(effect.get());
                return effect;
            });
        // Hosted formats are made from a description rather than from a PluginState. The
        // description is ignored, so no real plug-in has to be installed for "Fake:Stateful".
        f.createInstance = [this](const juce::PluginDescription&, double, int,
                                  juce::String&) -> std::unique_ptr<juce::AudioPluginInstance> {
            auto effect = std::make_unique<StatefulEffect>("VST3");
            made.push_back(effect.get());
            return effect;
        };
        return f;
    }
};

// Uses the name as the slot's id too, so tests can address a slot by the name they see. A VST3
// slot also needs its description as XML, while a built-in one is found by its identifier.
PluginState slotNamed(const std::string& name, const std::string& format)
{
    PluginState slot;
    slot.id = name;
    slot.name = name;
    slot.format = format;
    slot.identifier = format == "VST3" ? "Fake:Stateful" : "velmora.test.stateful";
    if (format == "VST3") {
        juce::PluginDescription description;
        description.name = "Stateful";
        description.fileOrIdentifier = slot.identifier;
        description.pluginFormatName = "VST3";
        slot.descriptionXml = description.createXml()
                                  ->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                  .toStdString();
    }
    return slot;
}

// "a" holds a built-in effect "Built" and a hosted VST3 "Hosted"; "b" holds a bypassed one.
Song editorSong()
{
    Song song;
    song.arrangementBars = 2;
    Track a = tests::audioTrack("a");
    a.effects = {slotNamed("Built", "Velmora"), slotNamed("Hosted", "VST3")};
    Track b = tests::audioTrack("b");
    // A bypassed slot gets no instance at load, so it does not shift the indices in the host's
    // list.
    PluginState off = slotNamed("Off", "Velmora");
    off.bypassed = true;
    b.effects = {off};
    song.tracks = {a, b};
    return song;
}

// A window as the editor host would make it: pending changes and saving are the test's.
class FakeWindow final : public arrangement_detail::LiveEditorWindowHandle {
public:
    explicit FakeWindow(arrangement_detail::LiveEditorRequest r) : request(std::move(r)) {}
    // Reports the closing just once: a discard has already called the callback and set the flag,
    // while a window that is simply destroyed still has to tell the engine.
    ~FakeWindow() override
    {
        if (!closed)
            request.closed();
    }
    bool isClosed() const override { return closed; }
    void bringToFront() override { ++fronted; }
    bool hasPendingChanges() const override { return pending; }
    // Nothing pending counts as success, so a window saved earlier does not block a later commit.
    // A refusal leaves the change pending, and the flag is cleared after the save callback
    // returns, so a save that throws leaves it pending as well.
    bool commitPendingChanges() override
    {
        if (!pending)
            return true;
        if (!canSave || (request.canSave && !request.canSave()))
            return false;
        request.save();
        pending = false;
        return true;
    }
    // The pending flag is handed to the discard callback before it is cleared, so the callback
    // still learns whether there was a change to undo.
    void discardPendingChanges() override
    {
        closed = true;
        request.closed();
        request.discard(pending, false);
        pending = false;
    }

    arrangement_detail::LiveEditorRequest request;
    bool pending = false;
    bool canSave = true;
    bool closed = false;
    int fronted = 0;
};

// Host comes first so that it is destroyed last, after the engine whose factories point into it.
struct Rig {
    Host host;
    ArrangementEngine engine;
    std::vector<FakeWindow*> windows;
    std::vector<PluginState> saved;
    Rig()
    {
        engine.setProcessorFactory(host.factory());
        engine.setLiveEditorWindowFactory([this](arrangement_detail::LiveEditorRequest request) {
            auto window = std::make_unique<FakeWindow>(std::move(request));
            // The engine owns the window. This pointer may be used just while the engine keeps
            // that window open, so tests stop touching it after a discard or an unload.
            windows.push_back(window.get());
            return window;
        });
        engine.load(editorSong(), false, rate);
    }
    bool show(const std::string& track, const std::string& slot)
    {
        return engine.showPluginEditor(
            track, slot, [this](const PluginState& s) { saved.push_back(s); }, nullptr, nullptr);
    }
    // The counter is read under the engine's mutex, as the preset map is elsewhere in these tests.
    std::uint64_t generation()
    {
        const std::lock_guard<std::mutex> lock(engine.impl().engineMutex);
        return engine.impl().livePresetGeneration;
    }
};

TEST(LivePluginEditors, OneWindowPerSlotAndNoneForBypassedOrMissingSlots)
{
    Rig rig;
    EXPECT_TRUE(rig.show("a", "Built"));
    // The second request finds the open window and brings it to the front, hence one window and a
    // count of one.
    EXPECT_TRUE(rig.show("a", "Built"));
    ASSERT_EQ(rig.windows.size(), 1u);
    EXPECT_EQ(rig.windows[0]->fronted, 1);
    EXPECT_EQ(rig.windows[0]->request.trackId, "a");
    EXPECT_EQ(rig.windows[0]->request.savedState.id, "Built");
    EXPECT_FALSE(rig.windows[0]->request.onLinkedInputGain); // not a stock limiter
    EXPECT_FALSE(rig.show("b", "Off"));
    EXPECT_FALSE(rig.show("a", "Nowhere"));
    EXPECT_EQ(tests::refusalOf([&] { rig.engine.captureLivePluginPreset("b", "Off"); }),
              "The requested live plug-in slot is missing or bypassed.");
    // Unloading destroys the windows before the channels go.
    rig.engine.unload();
    EXPECT_TRUE(rig.engine.impl().editorWindows.empty());
}

TEST(LivePluginEditors, ACaptureKeepsTheStateAsTheSavedPresetAndOnlyAChangeRaisesTheGeneration)
{
    Rig rig;
    const std::uint64_t start = rig.generation();
    const PluginState first = rig.engine.captureLivePluginPreset("a", "Built");
    EXPECT_EQ(first.state, "aW5pdGlhbA=="); // "initial"
    EXPECT_EQ(rig.generation(), start + 1);
    // An identical state gives back an equal preset and leaves the generation alone, so the
    // counter moves for real changes and not for repeated captures.
    EXPECT_EQ(rig.engine.captureLivePluginPreset("a", "Built"), first);
    EXPECT_EQ(rig.generation(), start + 1);

    rig.host.made[0]->text = "changed";
    ASSERT_TRUE(rig.show("a", "Built"));
    // Changing the effect's text does not mark the window by itself. Without this flag the fake's
    // commit would return early and nothing would be saved.
    rig.windows[0]->pending = true;
    EXPECT_TRUE(rig.engine.hasPendingPluginEdits());
    EXPECT_TRUE(rig.engine.commitPluginEditors());
    ASSERT_EQ(rig.saved.size(), 1u);
    EXPECT_EQ(rig.saved[0].state, "Y2hhbmdlZA=="); // "changed"
    EXPECT_EQ(rig.generation(), start + 2);
    {
        // The inner scope releases the mutex before the engine is called again below.
        const std::lock_guard<std::mutex> lock(rig.engine.impl().engineMutex);
        const auto& presets = *rig.engine.impl().livePresets;
        // The second capture replaced the slot's entry instead of adding another, so the map holds
        // the same preset the save callback received.
        ASSERT_EQ(presets.size(), 1u);
        EXPECT_EQ(presets.begin()->second, rig.saved[0]);
    }
    EXPECT_FALSE(rig.engine.hasPendingPluginEdits());
}

TEST(LivePluginEditors, DiscardingRestoresTheSavedPresetOrWarnsAndClosingNeedsEveryWindowSaved)
{
    Rig rig;
    rig.engine.captureLivePluginPreset("a", "Built"); // saved "initial"
    ASSERT_TRUE(rig.show("a", "Built"));
    ASSERT_TRUE(rig.show("a", "Hosted"));
    rig.host.made[0]->text = "unsaved";
    rig.windows[0]->pending = true;
    rig.windows[1]->pending = true;
    rig.windows[1]->canSave = false;

    // One window cannot save: closing keeps every window open (the other one saved).
    rig.engine.closePluginEditors();
    EXPECT_EQ(rig.engine.impl().editorWindows.size(), 2u);
    ASSERT_EQ(rig.saved.size(), 1u);
    EXPECT_EQ(rig.saved[0].state, "dW5zYXZlZA=="); // "unsaved"
    // The first window has nothing pending any more and succeeds, but the second still refuses,
    // and one refusal makes the whole commit fail.
    EXPECT_FALSE(rig.engine.commitPluginEditors());

    // Discarding returns "Built" to its saved preset; "Hosted" has never been captured,
    // so its saved preset text is empty: a warning, and the window still closes.
    rig.windows[0]->pending = true;
    rig.host.made[0]->text = "dropped";
    EXPECT_EQ(rig.engine.discardPluginEdits(), 2);
    // The text goes back to the latest saved preset, "unsaved", written by the attempted close,
    // and not to the older "initial".
    EXPECT_EQ(rig.host.made[0]->text, "unsaved");
    EXPECT_TRUE(rig.engine.impl().editorWindows.empty());
    const std::vector<std::string> warnings = rig.engine.playbackWarnings();
    ASSERT_FALSE(warnings.empty());
    EXPECT_NE(warnings.back().find(" could not return to its settings from before the discarded change. Reopen the "
                                   "project to hear them."),
              std::string::npos);
}

TEST(LivePluginEditors, AHostedCaptureOnATestGraphWaitsForABlockAndNeverLongerThanItsLimit)
{
    using arrangement_detail::livePresetCaptureTimeoutMs;
    // The limit is two buffers plus 100 ms, rounded up and capped at 2500. 1024 frames at 48000 Hz
    // last 21.33 ms, giving 122; 16384 frames at 8000 Hz last 2048 ms, giving 2148; at 4000 Hz the
    // sum would be 4196, so the cap applies; two frames at 192000 Hz still round 100.01 up to 101.
    EXPECT_EQ(livePresetCaptureTimeoutMs(512, 48000.0), 122);
    EXPECT_EQ(livePresetCaptureTimeoutMs(8192, 8000.0), 2148);
    EXPECT_EQ(livePresetCaptureTimeoutMs(8192, 4000.0), 2500);
    EXPECT_EQ(livePresetCaptureTimeoutMs(1, 192000.0), 101);

    ArrangementEngine unloaded;
    EXPECT_EQ(tests::refusalOf([&] { unloaded.setSyntheticPresetCapture(true); }),
              "Synthetic preset capture requires a loaded render-only test graph.");

    Rig rig;
    rig.engine.setSyntheticPresetCapture(true);
    rig.host.made[1]->text = "tweaked";
    // No audio thread: the capture gives up after two 256-frame buffers plus 100 ms.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(tests::refusalOf([&] { rig.engine.captureLivePluginPreset("a", "Hosted"); }),
              "Audio did not finish applying this plug-in change. The previous preset is retained; retry when audio "
              "is running, or close this window to discard the change.");
    // The limit here is about 111 ms (512 frames at 48000 Hz are 10.67 ms), so one second leaves
    // room for a slow machine yet still catches an endless wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    {
        // Giving up must leave no half-made entry behind: the preset map is as empty as before the
        // attempt.
        const std::lock_guard<std::mutex> lock(rig.engine.impl().engineMutex);
        EXPECT_TRUE(rig.engine.impl().livePresets->empty());
    }
    // An audio worker running blocks confirms it.
    std::atomic<bool> running{true};
    // The capture blocks the test's thread until a block has been processed, so the blocks have to
    // come from another thread.
    std::thread worker([&] {
        std::vector<float> left(256), right(256);
        while (running.load()) {
            rig.engine.processTestBlock(left.data(), right.data(), 256);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const PluginState captured = rig.engine.captureLivePluginPreset("a", "Hosted");
    running.store(false);
    // The worker uses the engine and the flag by reference, so it has to end before either goes
    // out of scope.
    worker.join();
    EXPECT_EQ(captured.state, "dHdlYWtlZA=="); // "tweaked"
    EXPECT_GE(rig.engine.impl().blockFenceCompleted.load(), 2);
}

TEST(LivePluginEditors, ACapturedChangeNotYetInTheSongSurvivesAReconnection)
{
    Host host;
    ArrangementEngine engine;
    engine.useSyntheticDeviceType(std::make_unique<tests::FakeDeviceType>(std::vector<std::string>{"Out"}, rate));
    engine.setProcessorFactory(host.factory());
    engine.load(editorSong(), true, rate);
    // The song still holds the old state. Only the capture on the next line records this text, so
    // finding it after the reconnection shows that the preset was applied over the song.
    host.made[0]->text = "live tweak";
    engine.captureLivePluginPreset("a", "Built"); // a built-in slot: no wait
    EXPECT_TRUE(engine.reconnectAudioDevice());
    ASSERT_EQ(host.made.size(), 4u); // both slots made again
    EXPECT_EQ(host.made[2]->text, "live tweak");
    // "Hosted" was not captured, so its new instance starts with the default text.
    EXPECT_EQ(host.made[3]->text, "initial");
}

TEST(LivePluginEditors, AHostedCaptureOnAStoppedDeviceAsksForAReconnection)
{
    Host host;
    ArrangementEngine engine;
    auto type = std::make_unique<tests::FakeDeviceType>(std::vector<std::string>{"Out"}, rate);
    // Taken before the type is moved into the engine, since the local pointer is empty afterwards.
    // It is dereferenced after the load, when there is a device to close.
    const std::shared_ptr<tests::FakeDevice*> device = type->lastDevice;
    engine.useSyntheticDeviceType(std::move(type));
    engine.setProcessorFactory(host.factory());
    engine.load(editorSong(), true, rate);
    (*device)->close();
    host.made[1]->text = "tweaked";
    EXPECT_EQ(tests::refusalOf([&] { engine.captureLivePluginPreset("a", "Hosted"); }),
              "Audio stopped before this plug-in change could be saved. Reconnect audio and retry, or close this "
              "window to discard the change.");
    // A graph is loaded here, but with a device, so the render-only half of the condition is what
    // refuses.
    EXPECT_EQ(tests::refusalOf([&] { engine.setSyntheticPresetCapture(true); }),
              "Synthetic preset capture requires a loaded render-only test graph.");
}

TEST(LivePluginEditors, ABuiltinInstrumentsPadsAuditionThroughTheEngine)
{
    BuiltinInstrumentProcessor* drums = nullptr;
    ArrangementEngine engine;
    engine.setProcessorFactory(
        tests::builtinFactory([&](const PluginState&) -> std::unique_ptr<juce::AudioPluginInstance> {
            auto made = std::make_unique<BuiltinInstrumentProcessor>("drumsynth");
            drums = made.get();
            return made;
        }));
    engine.setLiveEditorWindowFactory(
        [](arrangement_detail::LiveEditorRequest request) { return std::make_unique<FakeWindow>(std::move(request)); });
    Song song;
    song.arrangementBars = 1;
    Track track;
    track.id = "drums";
    track.name = "Drums";
    track.instrument = tests::instrumentSlot("kit", "Drum Synth", "velmora.instrument.drumsynth");
    song.tracks.push_back(track);
    engine.load(song, false, rate);
    ASSERT_NE(drums, nullptr);
    ASSERT_TRUE(engine.showPluginEditor("drums", "kit", nullptr, nullptr, nullptr));
    ASSERT_TRUE(drums->auditionHandler);
    // A reference to the engine's own slots, so each count below sees their present values. A slot
    // holding zero is free; a used one packs pitch and velocity together.
    const auto& slots = engine.impl().noteAudition.auditionSlots;
    const auto used = [&] {
        return std::count_if(slots.begin(), slots.end(), [](const auto& s) { return s.load() != 0; });
    };
    drums->auditionHandler(60, true); // not a pad: ignored
    EXPECT_EQ(used(), 0);
    drums->auditionHandler(38, true);
    drums->auditionHandler(38, true); // held already: no second note
    EXPECT_EQ(used(), 1);
    EXPECT_EQ(auditionPitchOf(slots[0].load()), 38);
    // The handler receives a pitch and an on/off flag but no velocity, so 100 is the engine's own
    // choice.
    EXPECT_EQ(auditionVelocityOf(slots[0].load()), 100);
    drums->auditionHandler(38, false);
    EXPECT_EQ(used(), 0);
    EXPECT_FALSE(engine.impl().channels[0]->editorOpen); // the program's own instrument
}

// A stopped track whose plug-in editor is open keeps rendering, so what the editor
// changes is heard; a seek of the stopped playhead resets the track's playback but
// not that: the block right after it still sounds. Without the editor the track is quiet.
TEST(LivePluginEditors, AnOpenEditorKeepsItsStoppedTrackSoundingAcrossASeek)
{
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "editor open" : "no editor");
        Song song;
        song.arrangementBars = 4;
        Track keys;
        keys.id = "keys";
        keys.name = "Keys";
        keys.effects = {tests::fakeEffectSlot("dc.0.5")}; // a constant the fader lets through while active
        song.tracks.push_back(keys);
        tests::FakeEffectEngine rig(song, rate);
        // Sets the flag directly instead of opening a window, which isolates its effect on
        // rendering.
        rig.engine.impl().channels[0]->editorOpen = open;
        std::vector<float> left(512), right(512);
        const auto peak = [&] {
            rig.engine.processDeterministic(left.data(), right.data(), 512);
            // The signal is a positive constant, so the largest signed sample is enough to tell
            // sound from silence.
            return *std::max_element(left.begin(), left.end());
        };
        EXPECT_EQ(peak() > 0.1f, open);
        rig.engine.seek(2.0);
        EXPECT_EQ(peak() > 0.1f, open) << "the block after the seek";
        // A second block after the seek shows that the track stays as it was and that the first
        // was no passing remnant.
        EXPECT_EQ(peak() > 0.1f, open);
    }
}

// The editors find their channel as the mix controls do: a shared-kit member's
// instrument is its kit's, the kit owner's inserts play on the kit's mix bus, a member's
// own inserts on its own channel, and an empty identity is the master.
TEST(LivePluginEditors, EditorsResolveTrackIdentitiesAsTheMixControlsDo)
{
    Song song = editorSong();
    Track kit = tests::audioTrack("kit");
    kit.kind = 0;
    kit.sharedKit = true;
    kit.instrument = tests::instrumentSlot("Drums", "Drums", "velmora.instrument.drumsynth");
    kit.effects = {slotNamed("KitFx", "Velmora")};
    Track snare = tests::audioTrack("snare");
    snare.kind = 0;
    snare.sharedKitOwnerId = "kit";
    snare.kitPadNote = 38;
    snare.effects = {slotNamed("SnareFx", "Velmora")};
    song.tracks.push_back(kit);
    song.tracks.push_back(snare);
    song.masterEffects = {slotNamed("MasterFx", "Velmora")};
    Rig rig;
    // The rig has already loaded editorSong, and the second load replaces those effects. Their old
    // pointers must go, because the loop further down writes through the whole list.
    rig.host.made.clear(); // the next load replaces them
    rig.engine.load(song, false, rate);
    // The master's internal channel name is asked of the engine, so the test does not depend on
    // its spelling.
    const std::string master = rig.engine.impl().resolveEngineChannel("", {});
    ASSERT_FALSE(master.empty());

    const struct {
        const char* track;
        const char* slot;
        std::string channel;
    } cases[] = {{"a", "Built", "a"},           {"snare", "Drums", "kit"}, // a member's sound is its kit's instrument
                 {"kit", "Drums", "kit"},       {"kit", "KitFx", "__kit_mix_kit"},
                 {"snare", "SnareFx", "snare"}, {"", "MasterFx", master}};
    for (const auto& c : cases) {
        ASSERT_TRUE(rig.show(c.track, c.slot)) << c.track;
        // The "kit" row for "Drums" resolves to the same slot as the "snare" row before it and
        // reuses its window, so the last window is the right one there because the two rows are
        // adjacent. Keep them together when adding cases.
        EXPECT_EQ(rig.windows.back()->request.trackId, c.channel) << c.track;
        EXPECT_EQ(rig.windows.back()->request.savedState.id, c.slot) << c.track;
        EXPECT_EQ(rig.engine.impl().resolveEngineChannel(c.track, c.slot), c.channel) << c.track;
    }
    // The member's identity finds the kit's open window rather than opening another.
    const std::size_t open = rig.windows.size();
    EXPECT_TRUE(rig.show("snare", "Drums"));
    EXPECT_EQ(rig.windows.size(), open);

    EXPECT_FALSE(rig.show("snare", "Nowhere"));

    for (StatefulEffect* effect : rig.host.made)
        effect->text = "changed";
    EXPECT_EQ(rig.engine.captureLivePluginPreset("", "MasterFx").name, "MasterFx");
    EXPECT_EQ(rig.engine.captureLivePluginPreset("snare", "Drums").name, "Drums");
    const std::lock_guard<std::mutex> lock(rig.engine.impl().engineMutex);
    // Presets are filed under the resolved channel and the slot. The capture asked for through
    // "snare" therefore leaves no entry under "snare", and the one asked for with an empty track
    // is found under the master's name.
    EXPECT_EQ(rig.engine.impl().livePresets->count({master, "MasterFx"}), 1u);
    EXPECT_EQ(rig.engine.impl().livePresets->count({"snare", "Drums"}), 0u);
}

} // namespace
} // namespace velmora
