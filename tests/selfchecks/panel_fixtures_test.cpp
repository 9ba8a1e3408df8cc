// The panel self-checks' fixtures: the memory-only audio device as the engine opens
// and starts it, the fixture functions, and factory sound previews heard through that
// device while the song, its device and its inputs stay as they were.

#include <cmath>

#include <gtest/gtest.h>

#include "desktop/panels/browser/browser.h"
#include "desktop/panels/browser/browser_preset_row.h"
#include "desktop/panels/mixer/mixer.h"
#include "desktop/panels/editors/sound_editor.h"
#include "selfchecks/memory_audio_device.h"
#include "selfchecks/panel_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/gui_session.h"

namespace velmora::tests {
namespace {

using velmora_test::FakeAudioDevice;
using velmora_test::FakeAudioDeviceState;
using velmora_test::FakeAudioDeviceType;

// Keeps the order of start and stop calls and the device that made the start. Its block callback
// has an empty body, so output buffers come back as they were handed in.
struct RecordingCallback final : juce::AudioIODeviceCallback {
    std::vector<std::string> events;
    juce::AudioIODevice* startedWith = nullptr;
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const*, int, int,
                                          const juce::AudioIODeviceCallbackContext&) override
    {}
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override
    {
        startedWith = device;
        events.push_back("start");
    }
    void audioDeviceStopped() override { events.push_back("stop"); }
};

// Sets the lowest `count` bits, the form in which JUCE names active channels: channels(2) has bits
// 0 and 1 set, and channels(0) is an empty mask, the same as the {} passed as inputs further down.
juce::BigInteger channels(int count)
{
    juce::BigInteger bits;
    bits.setRange(0, count, true);
    return bits;
}

// Goes from the type's lists to device creation, then to refused opens and one full open, start
// and close. The shared state object is how the test sees what the device did, since the type
// creates the device itself.
TEST(MemoryAudioDevice, OpensOnlyAsOutputOnlyStereo)
{
    auto state = std::make_shared<FakeAudioDeviceState>();
    FakeAudioDeviceType type(state);
    EXPECT_EQ(type.getDeviceNames(false), juce::StringArray("Velmora memory-only audio device"));
    EXPECT_TRUE(type.getDeviceNames(true).isEmpty());
    EXPECT_EQ(type.getTypeName(), "Windows Audio");
    // Naming an input is enough for a refusal, even when the output name is right.
    EXPECT_EQ(type.createDevice("Velmora memory-only audio device", "Mic"), nullptr);
    EXPECT_EQ(type.createDevice("Other", {}), nullptr);
    // createDevice returns a raw pointer that the caller must delete, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<juce::AudioIODevice> device(type.createDevice("Velmora memory-only audio device", {}));
    ASSERT_NE(device, nullptr);
    // The same device has index 0 among the outputs and -1 among the inputs, which agrees with the
    // empty input list above.
    EXPECT_EQ(type.getIndexOfDevice(device.get(), false), 0);
    EXPECT_EQ(type.getIndexOfDevice(device.get(), true), -1);

    struct Case {
        int inputs;
        int outputs;
    };
    // Each case breaks one condition: an input next to valid stereo outputs, one output too few,
    // one too many.
    for (const Case c : {Case{1, 2}, Case{0, 1}, Case{0, 3}}) {
        EXPECT_EQ(device->open(channels(c.inputs), channels(c.outputs), 48000.0, 64),
                  "The fixture is output-only stereo.");
        EXPECT_FALSE(device->isOpen());
    }
    // A refused open must not be counted, so after three refusals the count is still 0.
    EXPECT_EQ(state->openCount, 0);

    RecordingCallback callback;
    EXPECT_EQ(device->open({}, channels(2), 48000.0, 64), "");
    device->start(&callback);
    EXPECT_EQ(state->startCount, 1);
    EXPECT_EQ(callback.startedWith, device.get());
    EXPECT_TRUE(device->isPlaying());
    EXPECT_EQ(device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ(device->getCurrentBufferSizeSamples(), 64);
    // Nothing calls stop() first: close() itself has to stop the running callback, which is why
    // "stop" follows "start" in the events.
    device->close();
    EXPECT_EQ(callback.events, (std::vector<std::string>{"start", "stop"}));
    EXPECT_FALSE(device->isPlaying());
    EXPECT_EQ(state->closeCount, 1);
    EXPECT_EQ(state->openDevice, nullptr);
}

// Builds a small component tree by hand, so that the expected result of each search follows from
// the order in which children were added. The failure helpers are checked by the exact text they
// throw, prefix included.
TEST(PanelFixtures, SearchesAndAssertionsSayWhatFailed)
{
    GuiSession gui; // components need the GUI's message manager, as in the program
    EXPECT_NO_THROW(failRackCheck(true, "Ctrl+R did not open the Rack."));
    try {
        failRackCheck(false, "Ctrl+R did not open the Rack.");
        // Reached when nothing was thrown. FAIL() returns from the test, so a missing exception
        // can't pass unnoticed.
        FAIL();
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "Rack: Ctrl+R did not open the Rack.");
    }

    // Two matching buttons in different subtrees: the earlier child's wins, however deep.
    juce::Component root, first, deep, second;
    // otherCase is the first button a walk from the root meets. A search that ignored case would
    // return it instead of deepMatch.
    juce::TextButton deepMatch("Add Keys"), otherCase("add keys"), secondMatch("Add Keys");
    juce::ComboBox box;
    // addChildComponent adds a child without making it visible, so these searches have to find
    // hidden controls too. It takes no ownership: the components live on the stack.
    root.addChildComponent(first);
    root.addChildComponent(second);
    first.addChildComponent(otherCase);
    first.addChildComponent(deep);
    deep.addChildComponent(deepMatch);
    second.addChildComponent(secondMatch);
    second.addChildComponent(box);
    EXPECT_EQ(findTextButton(root, "Add Keys"), &deepMatch);
    EXPECT_EQ(findTextButton(root, "ADD KEYS"), nullptr);
    EXPECT_EQ(findFirstComboBox(root), &box);
    // The search includes the component it starts from, so a combo box finds itself.
    EXPECT_EQ(findFirstComboBox(box), &box);
    EXPECT_EQ(findFirstComboBox(first), nullptr);

    juce::Component knob;
    juce::Label value;
    knob.addChildComponent(value);
    EXPECT_EQ(findChildLabel(knob), &value);
    // The root has buttons and a combo box below it but no label as a direct child. A JUCE combo
    // box carries a label of its own, so a search that went all the way down would not return null
    // here.
    EXPECT_EQ(findChildLabel(root), nullptr);

    // Off screen a control has no accessibility handler.
    try {
        accessibleToggleState(deepMatch, true);
        FAIL();
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "A native panel control has no accessibility handler: Add Keys");
    }
}

TEST(PanelFixtures, APlainButtonOnScreenIsNotCheckable)
{
    GuiSession gui;
    juce::Component window;
    juce::TextButton plain("Plain");
    window.addAndMakeVisible(plain);
    window.setBounds(0, 0, 100, 40);
    plain.setBounds(0, 0, 100, 40);
    // Gives the component a native window. Without one the button has no accessibility handler,
    // and the calls below would throw as in the test above instead of returning false.
    window.addToDesktop(0);
    window.setVisible(true);
    // The result is false for both values of the second argument, so false for one state must not
    // be read as the opposite state being set.
    EXPECT_FALSE(accessibleToggleState(plain, true));
    EXPECT_FALSE(accessibleToggleState(plain, false));
    window.removeFromDesktop();
}

// A shown workspace whose engine plays on the memory-only device at 48 kHz, 256 frames.
struct DeviceWorkspace : DesktopWorkspace {
    // Shared with the device type that is handed to the engine, so a test can still read the
    // counters and reach the callback after giving the type away.
    std::shared_ptr<FakeAudioDeviceState> device = std::make_shared<FakeAudioDeviceState>();
    // The browser's preview clock reads this value. It stands still until a test advances it, so
    // preview deadlines don't depend on how fast the test runs.
    double clock = 0.0;

    // The order matters: the device type and the settings that name its device are in place before
    // the song opens, and the engine is made ready last, when the window is up. Otherwise the
    // engine could come up without the memory-only device.
    DeviceWorkspace()
    {
        ws().arrangementEngine().useSyntheticDeviceType(std::make_unique<FakeAudioDeviceType>(device));
        ws().audioDeviceInCheck = true;
        AudioDeviceSettings settings;
        settings.outputDeviceName = velmora_test::fakeAudioDeviceName;
        settings.sampleRate = 48000.0;
        settings.bufferSize = 256;
        ws().arrangementEngine().retainDeviceSettings(settings);
        openBlankSong();
        ws().setBounds(0, 0, 1400, 900);
        show();
        browser().previewClock = [this] { return clock; };
        ws().ensureAudioEngineReady();
        pumpFor(50);
    }
    // Closes while `clock` and `device` still exist. These members are destroyed before the base
    // class part, and the browser's clock function holds a pointer to this object.
    ~DeviceWorkspace() { close(); }

    desktop::Browser& browser() { return ws().browserPanel(); }
    // Brings a result row on screen and returns its component. A JUCE list box keeps components
    // for the rows in view and reuses them, so tests ask for the row again after a change instead
    // of holding on to an old reference.
    desktop::Browser::PresetRow& row(int index)
    {
        // Two scrolls are needed: the list scrolls to the row, then the viewport around the list
        // scrolls to the list. A click sent through the window's peer lands on the button only if
        // it is really in view.
        auto& list = browser().resultsList;
        list.scrollToEnsureRowIsOnscreen(index);
        if (auto* viewport = list.findParentComponentOfClass<juce::Viewport>())
            viewport->setViewPosition(0, list.getY());
        auto* found = dynamic_cast<desktop::Browser::PresetRow*>(list.getComponentForRowNumber(index));
        EXPECT_NE(found, nullptr);
        return *found;
    }
    // Blocks of the device's callback, as the sound card would ask for them; the left channel.
    std::vector<float> play(int frames)
    {
        // Both channels start as zeros, so silence is also what comes back when no callback is
        // attached.
        std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
        playInto(left, right);
        return left;
    }
    // Fills buffers that the caller has already sized, so the block loop needs no vectors of its
    // own and can run under the allocation counter. Both vectors must have the same length, as the
    // frame count is taken from the left one.
    void playInto(std::vector<float>& left, std::vector<float>& right)
    {
        const int frames = static_cast<int>(left.size());
        // The last block may be short: 48000 frames are 187 blocks of 256 and one of 128.
        for (int done = 0; done < frames; done += 256) {
            float* outputs[] = {left.data() + done, right.data() + done};
            if (device->callback != nullptr)
                device->callback->audioDeviceIOCallbackWithContext(nullptr, 0, outputs, 2, std::min(256, frames - done),
                                                                   {});
        }
    }
};

// Root mean square: samples {3, 4} give sqrt(25 / 2), about 3.54. An empty vector divides by 1
// instead of 0 and gives 0.
double rms(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float v : samples)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, samples.size())));
}

// Follows one preview through its states: the click only makes a request, previewTick() turns it
// into a preview engine, audio blocks play it, and a later tick removes it once it has ended.
TEST(SoundPreviews, ARowPlaysItsSoundThroughTheSongOutputAndLeavesTheSongAndDeviceAlone)
{
    DeviceWorkspace fixture;
    auto& browser = fixture.browser();
    auto& engine = fixture.ws().arrangementEngine();
    ASSERT_TRUE(engine.isLiveOutputReady());
    // Settings, song and start count are taken before the click, so the comparisons below cover
    // the whole preview.
    const AudioDeviceSettings settingsBefore = engine.audioDeviceSettings();
    const Song songBefore = fixture.ws().currentSong();
    const int starts = fixture.device->startCount;
    const auto silent = fixture.play(4096);
    // The blank song renders exact zeros, so the level measured later must come from the preview.
    EXPECT_EQ(rms(silent), 0.0);

    auto& row = fixture.row(0);
    const std::string id = row.soundId;
    const juce::String name = juce::String::fromUTF8(findFactoryPreset(id).name.c_str());
    clickThroughPeer(row.previewButton);
    EXPECT_EQ(fixture.status(), "Preparing preview: " + name + ". Stop cancels.");
    EXPECT_EQ(fixture.row(0).previewButton.getButtonText(), juce::String::fromUTF8("\xE2\x96\xA0 ") + name);
    EXPECT_EQ(fixture.row(0).previewButton.getName(), "Stop preview: " + name);
    EXPECT_FALSE(browser.isPreviewing());

    browser.previewTick();
    ASSERT_NE(browser.previewEngine, nullptr) << fixture.status();
    EXPECT_EQ(fixture.status(), "Previewing " + name);
    fixture.play(2048); // the audio thread adopts the preview
    // Allocated before the counter starts; inside its scope these vectors would count against the
    // audio callback.
    std::vector<float> left(48000), right(48000);
    {
        test::AllocationCounter allocations;
        fixture.playInto(left, right);
        EXPECT_EQ(allocations.count(), 0u) << "the device's blocks allocate while a preview plays";
    }
    EXPECT_GT(rms(left), 1e-3);
    EXPECT_NO_THROW(checkFactoryPreviewIsolation(fixture.ws(), browser, settingsBefore, songBefore));
    // No further start: the preview is heard through the device that was already running.
    EXPECT_EQ(fixture.device->startCount, starts);

    // It ends by itself after its two bars (and the sound's tail), and every row shows
    // "▶ " again.
    for (int second = 0; second < 30 && browser.previewEngine != nullptr; ++second) {
        fixture.play(48000);
        browser.previewTick();
    }
    EXPECT_EQ(browser.previewEngine, nullptr);
    EXPECT_EQ(fixture.status(), "Sound preview stopped.");
    EXPECT_EQ(fixture.row(0).previewButton.getButtonText(), juce::String::fromUTF8("\xE2\x96\xB6 ") + name);
    EXPECT_EQ(fixture.ws().currentSong(), songBefore);
}

// A preview's slot is given up by the audio thread inside a block, so the test decides when it
// becomes free by playing or withholding blocks. The first half frees it just before the deadline,
// the second half lets the deadline pass.
TEST(SoundPreviews, ASecondPreviewWaitsForTheFirstOnesSlotOrFailsAtItsDeadline)
{
    DeviceWorkspace fixture;
    auto& browser = fixture.browser();
    fixture.play(1024);
    clickThroughPeer(fixture.row(0).previewButton);
    browser.previewTick();
    ASSERT_NE(browser.previewEngine, nullptr) << fixture.status();
    fixture.play(256); // the audio thread takes the first preview

    clickThroughPeer(fixture.row(1).previewButton);
    const std::string second = fixture.row(1).soundId;
    EXPECT_EQ(browser.previewEngine, nullptr);
    // One millisecond short of the deadline, so the request must still be waiting.
    fixture.clock += 4999.0;
    browser.previewTick();
    EXPECT_TRUE(browser.pendingPreview.has_value()); // the slot is still held
    fixture.play(256);
    browser.previewTick();
    ASSERT_NE(browser.previewEngine, nullptr) << fixture.status();
    EXPECT_EQ(browser.previewKey, second);

    // No audio block frees the slot this time: the deadline ends the request.
    fixture.play(256);
    clickThroughPeer(fixture.row(2).previewButton);
    // The third click came at clock 4999, so this makes it 10000, which is 5001 after that click.
    // No tick is called by hand here: the pumped messages have to end the request.
    fixture.clock += 5001.0;
    pumpUntil([&] { return !browser.pendingPreview.has_value(); });
    EXPECT_EQ(fixture.status(), "The previous audition is still releasing its resources. Try Preview again.");
    EXPECT_TRUE(browser.previewKey.empty());
    EXPECT_FALSE(browser.stopButton.isEnabled());
}

TEST(SoundPreviews, ARightClickOpensTheMenuAndADoubleClickTogglesOnce)
{
    DeviceWorkspace fixture;
    auto& browser = fixture.browser();
    auto& button = fixture.row(0).previewButton;
    auto* peer = button.getPeer();
    ASSERT_NE(peer, nullptr);
    // The peer expects positions relative to its own component, so the button's centre is
    // converted from the button's coordinates.
    const auto at = peer->getComponent().getLocalPoint(&button, button.getLocalBounds().getCentre()).toFloat();
    // Event times are given explicitly, so whether two presses form a double click doesn't depend
    // on the machine's speed. Empty modifiers mean that no button is down, which is a release.
    const auto send = [&](juce::ModifierKeys mods, juce::int64 time) {
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                               juce::MouseInputSource::defaultPressure, 0.0f, time);
    };
    const auto now = juce::Time::currentTimeMillis();
    send(juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), now);
    send({}, now + 10);
    pumpFor(50);
    EXPECT_TRUE(browser.previewKey.empty());
    EXPECT_GT(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    // An open menu is modal and would take the clicks that follow, so it is dismissed and the
    // messages are pumped until it is gone.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor(50);

    // Two seconds on, so the next press can't pair with the right click.
    const auto later = now + 2000;
    send(juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), later);
    send({}, later + 10);
    send(juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), later + 60);
    send({}, later + 70);
    // The second press came 60 ms after the first. Had both toggled, the second would have
    // cancelled the request and left the key empty.
    EXPECT_EQ(browser.previewKey, fixture.row(0).soundId);
    EXPECT_TRUE(browser.pendingPreview.has_value());

    // While editing is refused, only the favourite star still works.
    auto released = fixture.holdJob();
    browser.refreshResults();
    auto& held = fixture.row(1);
    EXPECT_FALSE(held.previewButton.isEnabled());
    EXPECT_FALSE(held.loadButton.isEnabled());
    EXPECT_TRUE(held.favoriteButton.isEnabled());
    const auto favourites = juce::File::createTempFile("favourites.json"); // never the user's own
    browser.favoritesFile = favourites;
    const std::string id = held.soundId;
    const bool wasFavourite = browser.favorites.count(id) != 0;
    clickThroughPeer(held.favoriteButton);
    EXPECT_NE(browser.favorites.count(id) != 0, wasFavourite);
    EXPECT_EQ(fixture.row(1).favoriteButton.getButtonText(),
              juce::String::fromUTF8(wasFavourite ? "\xE2\x98\x86" : "\xE2\x98\x85"));
    // The held job ends after this flag is set, so it must come before the wait.
    released->store(true);
    pumpUntil([&] { return !fixture.ws().isJobRunning(); });
    favourites.deleteFile();
}

} // namespace
} // namespace velmora::tests

namespace velmora::tests {
namespace {

TEST(PanelFixtures, WorkspaceFixturesReadDriveAndReportThePanels)
{
    DesktopWorkspace fixture;
    fixture.openBlankSong();
    fixture.ws().setBounds(0, 0, 1400, 900);
    fixture.show();
    auto& ws = fixture.ws();

    // Compares addresses: the helper must hand out the workspace's own song, not a copy.
    EXPECT_EQ(&rackCheckSong(ws), &ws.currentSong());
    ws.ensureAudioOutput(); // no device in a check: blocks are rendered on this thread
    // Filled with 1.0, a value that silence doesn't contain, so a count of zero shows that every
    // left sample was overwritten.
    std::vector<float> left(512, 1.0f), right(512, 1.0f);
    processMixerFixtureBlock(ws, left.data(), right.data());
    EXPECT_EQ(std::count(left.begin(), left.end(), 1.0f), 0);

    juce::Component plain;
    // A component outside the mixer and track names that don't exist give the report's empty form,
    // with each field at zero.
    EXPECT_EQ(mixerGestureDiagnostics(ws, "none", "none", plain),
              " present=0 preview=0 rendered=0 read=0 baseline=0.000000 gain=0.000000 slider=0.000000"
              " currentGesture=0 engineError=");
    EXPECT_EQ(firstSendSlider(ws.mixerPanel()), nullptr);
    try {
        checkMixerSoundNavigation(ws, "no-such-track");
        FAIL();
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "The Mixer sound navigation fixture lost its channel.");
    }

    // A copy. The equalizer slot added to it below leaves the workspace's song alone, and makes
    // this copy the "changed song" of the isolation cases.
    Song song = ws.currentSong();
    ASSERT_FALSE(song.tracks.empty());
    ws.setActivePanel(3);
    // The strips appear while messages are pumped, and the navigation check needs the track's
    // strip to exist.
    ASSERT_TRUE(pumpUntil([&] { return !ws.mixerPanel().trackStrips().empty(); }));
    EXPECT_NO_THROW(checkMixerSoundNavigation(ws, song.tracks[0].id));
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor(30);
    const auto effects = song.tracks[0].effects.size();
    makeLongNamedEqualizerSlot(song, song.tracks[0]);
    ASSERT_EQ(song.tracks[0].effects.size(), effects + 1);
    EXPECT_EQ(song.tracks[0].effects.back().name, "Long retained equalizer name for accessible mixer controls");
    EXPECT_EQ(song.tracks[0].effects.back().name.size(), 58u);

    // Isolation: a changed song or device, then an input the preview inherited.
    const AudioDeviceSettings settings = ws.arrangementEngine().audioDeviceSettings();
    const Song before = ws.currentSong();
    auto& browser = ws.browserPanel();
    EXPECT_NO_THROW(checkFactoryPreviewIsolation(ws, browser, settings, before));
    AudioDeviceSettings otherDevice = settings;
    otherDevice.bufferSize += 64;
    struct Case {
        AudioDeviceSettings settings;
        Song song;
        const char* message;
    };
    // Each case differs from the workspace in one argument, the song or the buffer size, so each
    // comparison must fail by itself.
    const Case cases[] = {
        {settings, song,
         "Factory preview changed the arrangement's input device, channels, output configuration or music."},
        {otherDevice, before,
         "Factory preview changed the arrangement's input device, channels, output configuration or music."},
    };
    for (const Case& c : cases) {
        try {
            checkFactoryPreviewIsolation(ws, browser, c.settings, c.song);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& failure) {
            EXPECT_STREQ(failure.what(), c.message);
        }
    }
    // Settings and song match again in this call, so the preview's input name is all that can make
    // it fail.
    browser.previewDeviceSettings.inputDeviceName = "Microphone";
    try {
        checkFactoryPreviewIsolation(ws, browser, settings, before);
        FAIL();
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "Factory preview inherited an arrangement microphone/input configuration.");
    }
    browser.previewDeviceSettings = {};

    // The wait ends only after the job and the refresh it posts have both run.
    auto released = fixture.holdJob();
    // Scheduled before the wait, which pumps messages until the job is done. The lambda holds its
    // own copy of the shared flag, so the flag lives until the timer fires.
    juce::Timer::callAfterDelay(60, [released] { released->store(true); });
    waitForSoundImport(ws);
    EXPECT_FALSE(ws.isJobRunning());
    EXPECT_FALSE(ws.isPanelSyncPending());
}

// Hiding the Sound panel must make the visibility check throw. The event helper is then checked
// field by field: it targets the audition button, although the workspace is what it is given.
TEST(PanelFixtures, TheAuditionButtonIsClickedOnlyWhereItShows)
{
    DesktopWorkspace fixture;
    fixture.openBlankSong();
    fixture.ws().setBounds(0, 0, 1400, 900);
    fixture.show();
    auto& ws = fixture.ws();
    ws.soundPanel().setVisible(false);
    try {
        checkSampleAuditionButtonVisible(ws);
        FAIL();
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "The sample audition button is covered or outside the visible Sound panel.");
    }

    const auto event =
        makeMouseEvent(ws, {3.0f, 4.0f}, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), juce::Time(1000));
    EXPECT_EQ(event.eventComponent, &ws.soundPanel().auditionButton);
    EXPECT_EQ(event.originalComponent, &ws.soundPanel().auditionButton);
    EXPECT_EQ(event.position, juce::Point<float>(3.0f, 4.0f));
    // Press and current position are the same point, so the event reads as a single click and not
    // as a drag.
    EXPECT_EQ(event.mouseDownPosition, juce::Point<float>(3.0f, 4.0f));
    EXPECT_EQ(event.getNumberOfClicks(), 1);
    EXPECT_FALSE(event.mouseWasDraggedSinceMouseDown());
    EXPECT_EQ(event.pressure, 1.0f);
}

} // namespace
} // namespace velmora::tests
