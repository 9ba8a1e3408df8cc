/*
 * Drives the live editor window with real and stub plug-in instances and records what its
 * callbacks receive. A parameter change sounds at once but is saved later: it stays pending until
 * the controls have been quiet or a commit is asked for, and closing or discarding decides what
 * becomes of it. Timers run only inside pump, so the timed tests depend on its durations. The
 * remaining tests cover cleanup after a failed construction, the size and header of the hosted
 * editor, and the process-wide theme state.
 */
#include "plugins/live_plugin_editor_window.h"

#include "plugins/hosted_editor_surface.h"
#include "plugins/plugin_identity.h"
#include "theme/theme_state.h"
#include "tests/plugins/plugin_test_support.h"
#include "tests/support/plugin_instance_stub.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace velmora {
namespace {

// Runs the message loop for the given time, so timers fire.
void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Loads the test plug-in through the shared format manager. A failed load becomes an exception
// with the host's message, so callers receive a usable instance or none.
std::unique_ptr<juce::AudioPluginInstance> testSynth()
{
    juce::String error;
    auto instance = tests::testHost().formatManager.createPluginInstance(
        tests::testPluginDescription("Velmora Test Synth"), 44100.0, 512, error);
    if (instance == nullptr)
        throw std::runtime_error(error.toStdString());
    return instance;
}

// For a VST3 slot the identifier is the path of the bundle on disk.
PluginState synthSlot()
{
    PluginState slot;
    slot.id = "slot-1";
    slot.name = "Velmora Test Synth";
    slot.format = "VST3";
    slot.identifier = tests::testPluginBundle("Velmora Test Synth").string();
    slot.instrument = true;
    return slot;
}

// What the window's callbacks saw.
struct Calls {
    int mainSaves = 0;
    int linkedSaves = 0;
    int closed = 0;
    // One pair per discard: whether the main side and whether the linked side had unsaved changes.
    std::vector<std::pair<bool, bool>> discarded;
    bool canSave = true;
    // Optional extra step of a main save; a test makes it throw to imitate a failed save.
    std::function<void()> mainSave;
};

std::unique_ptr<arrangement_detail::LivePluginEditorWindow>
openWindow(juce::AudioPluginInstance& instance, Calls& calls, juce::AudioPluginInstance* linked = nullptr)
{
    // The callbacks hold calls by reference, so it has to outlive the window. The null argument
    // leaves out the input gain request.
    return std::make_unique<arrangement_detail::LivePluginEditorWindow>(
        instance, synthSlot(), "track-1",
        [&calls] {
            // Counted before the hook runs, so a save that throws is still counted as an attempt.
            ++calls.mainSaves;
            if (calls.mainSave)
                calls.mainSave();
        },
        [&calls] { ++calls.closed; }, linked, nullptr, [&calls] { ++calls.linkedSaves; },
        [&calls](bool main, bool other) { calls.discarded.emplace_back(main, other); },
        [&calls] { return calls.canSave; });
}

// Relies on the test synth having at least one parameter and uses the first.
juce::AudioProcessorParameter& level(juce::AudioPluginInstance& instance)
{
    return *instance.getParameters()[0];
}

TEST(LiveEditorWindow, ShowsTheGenericEditorUnderANamedHeader)
{
    auto synth = testSynth();
    Calls calls;
    auto window = openWindow(*synth, calls);
    // The escaped bytes are a middle dot in UTF-8; fromUTF8 is needed because a plain juce::String
    // from a char pointer is meant for ASCII.
    EXPECT_EQ(window->getName(), juce::String::fromUTF8("Velmora Test Synth \xc2\xb7 Live track"));
    EXPECT_EQ(window->getProperties()["velmora.pluginEditorName"].toString(), "Velmora Test Synth");
    EXPECT_EQ(window->getProperties()["velmora.pluginEditorMode"].toString(), "Live editor - changes saved to track");
    EXPECT_TRUE(window->isVisible());
    const auto& surface = window->content()->surface();
    // The synth is shown with JUCE's generic parameter controls, which is also what the last part
    // of the identity line says.
    EXPECT_NE(dynamic_cast<juce::GenericAudioProcessorEditor*>(surface.editorComponent()), nullptr);
    EXPECT_EQ(surface.nameLabel().getText(), "Velmora Test Synth");
    EXPECT_EQ(surface.identityLabel().getText(),
              juce::String::fromUTF8("INSTRUMENT \xc2\xb7 VST3 \xc2\xb7 Velmora \xc2\xb7 Parameter controls"));
    EXPECT_EQ(window->content()->statusText(),
              juce::String::fromUTF8("LIVE \xc2\xb7 Changes sound immediately and are saved to this track."));
    EXPECT_GE(window->content()->getWidth(), 480);
}

TEST(LiveEditorWindow, ParameterChangeIsSavedOnceAfterTheControlsAreStill)
{
    auto synth = testSynth();
    Calls calls;
    auto window = openWindow(*synth, calls);
    // Gives the window time to settle, so that nothing from opening it falls into the measured
    // periods.
    pump(100);

    // In the middle of a gesture nothing is saved, however long it lasts.
    level(*synth).beginChangeGesture();
    level(*synth).setValueNotifyingHost(0.9f);
    // Longer than the 750 ms of quiet that normally lead to a save, so it is the open gesture that
    // holds it back.
    pump(1200);
    EXPECT_EQ(calls.mainSaves, 0);
    level(*synth).endChangeGesture();
    EXPECT_TRUE(window->hasPendingChanges());
    // The value was last set over 1200 ms ago, yet nothing is saved: the quiet period counts from
    // the end of the gesture.
    pump(450);
    EXPECT_EQ(calls.mainSaves, 0); // not before 750 ms of quiet
    // 450 + 900 = 1350 ms since the gesture ended, well past 750.
    pump(900);
    EXPECT_EQ(calls.mainSaves, 1);
    EXPECT_FALSE(window->hasPendingChanges());
    // Another full quiet period without a change must not save again.
    pump(800);
    EXPECT_EQ(calls.mainSaves, 1); // once
    EXPECT_EQ(calls.linkedSaves, 0);
}

TEST(LiveEditorWindow, SavingWaitsWhileNotAllowedAndAFailedSaveKeepsTheChange)
{
    auto synth = testSynth();
    Calls calls;
    // Set before the window opens, as while a recording is running.
    calls.canSave = false;
    auto window = openWindow(*synth, calls);
    level(*synth).setValueNotifyingHost(0.2f);
    // The commit asks for permission first: the save callback is not reached, and the change stays
    // pending.
    EXPECT_FALSE(window->commitPendingChanges());
    EXPECT_EQ(window->content()->statusText(),
              "Changes are live. Velmora will save them when recording or processing finishes.");
    EXPECT_TRUE(window->hasPendingChanges());

    // The close button only hides the window: the change is saved later.
    window->closeButtonPressed();
    // Content and listeners stay alive behind the hidden window, and the closed callback waits
    // until the change is dealt with.
    EXPECT_FALSE(window->isVisible());
    EXPECT_NE(window->content(), nullptr);
    EXPECT_EQ(calls.closed, 0);

    calls.canSave = true;
    calls.mainSave = [] { throw std::runtime_error("Disk full."); };
    // The exception is caught inside the commit, shown as status text and reported as false
    // instead of reaching the caller.
    EXPECT_FALSE(window->commitPendingChanges());
    EXPECT_EQ(window->content()->statusText(), "Disk full.");
    EXPECT_TRUE(window->hasPendingChanges());
    // More than three quiet periods. The count of 1 is the failed attempt itself.
    pump(2500);
    EXPECT_EQ(calls.mainSaves, 1); // no automatic retry after a failure until a new gesture

    calls.mainSave = nullptr;
    // An explicit commit tries again even though the automatic save has stopped; with the hook
    // removed it succeeds.
    EXPECT_TRUE(window->commitPendingChanges());
    EXPECT_EQ(calls.mainSaves, 2);
    EXPECT_FALSE(window->hasPendingChanges());

    // With nothing pending, the same button now really closes: the content is destroyed and the
    // closed callback runs.
    window->closeButtonPressed();
    EXPECT_EQ(window->content(), nullptr);
    EXPECT_EQ(calls.closed, 1);
    window.reset();
    EXPECT_EQ(calls.closed, 1); // the destructor does not run it again
}

TEST(LiveEditorWindow, DiscardingThrowsAwayPendingChangesAndSaysWhich)
{
    auto synth = testSynth();
    auto linked = testSynth();
    Calls calls;
    auto window = openWindow(*synth, calls, linked.get());
    // Only the linked instance changes, so the discard must report false for the main side and
    // true for the linked one.
    level(*linked).setValueNotifyingHost(0.7f);
    EXPECT_TRUE(window->hasPendingChanges());
    window->discardPendingChanges();
    EXPECT_EQ(calls.discarded, (std::vector<std::pair<bool, bool>>{{false, true}}));
    EXPECT_EQ(calls.closed, 1);
    EXPECT_EQ(calls.mainSaves + calls.linkedSaves, 0);
    // The content goes while the window object itself still exists.
    EXPECT_EQ(window->content(), nullptr);
    // Later changes of the instances reach nobody.
    level(*synth).setValueNotifyingHost(0.1f);
    pump(1200);
    EXPECT_EQ(calls.mainSaves, 0);
}

// A plug-in whose resizable editor throws once it is laid out inside the window, and which
// counts the listeners it holds.
class ThrowingResizeInstance : public tests::PluginInstanceStub {
public:
    ThrowingResizeInstance() : PluginInstanceStub("Velmora Test Synth", "VST3", true, stereoBuses(false)) {}

    void addListener(juce::AudioProcessorListener* listener) override
    {
        // Every registration is counted and then passed on, so the balance returns to 0 only when
        // each added listener has been removed.
        ++listeners;
        PluginInstanceStub::addListener(listener);
    }
    void removeListener(juce::AudioProcessorListener* listener) override
    {
        --listeners;
        PluginInstanceStub::removeListener(listener);
    }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new Editor(*this); }

    // Registrations minus removals; anything above 0 after a failure is a listener left with a
    // dead owner.
    int listeners = 0;

private:
    struct Editor : juce::AudioProcessorEditor {
        explicit Editor(juce::AudioProcessor& owner) : juce::AudioProcessorEditor(owner)
        {
            setResizable(true, false);
            // This already calls resized, at a time when the editor has no parent, so construction
            // succeeds.
            setSize(200, 100);
        }
        void resized() override
        {
            // Throws only once the editor has a parent, which puts the failure in the middle of
            // building the window's content.
            if (getParentComponent() != nullptr)
                throw std::runtime_error("The plug-in could not lay out its editor.");
        }
    };
};

TEST(LiveEditorWindow, AContentThatFailsWhileSizingItsEditorLeavesNoListenerBehind)
{
    ThrowingResizeInstance main;
    ThrowingResizeInstance linked;
    Calls calls;
    // The constructor does not finish, so the window's destructor never runs; whatever was
    // registered until then has to be undone by the parts already built.
    EXPECT_THROW(openWindow(main, calls, &linked), std::runtime_error);
    EXPECT_EQ(main.listeners, 0);
    EXPECT_EQ(linked.listeners, 0);
    // The processor must not keep a pointer to the editor that was destroyed on the way out.
    EXPECT_EQ(main.getActiveEditor(), nullptr);
}

TEST(HostedEditorSurface, PreferredSizeStaysWithinTheScreen)
{
    const juce::Rectangle<int> screen{0, 0, 1920, 1080};
    // 100 + 46 + the 64 pixel header would be 210, so the height of 290 comes from a lower bound,
    // as does the width of 480.
    EXPECT_EQ(HostedEditorSurface::preferredSize(200, 100, 46, screen), std::make_pair(480, 290));
    // A large editor is cut to the screen less a margin: 1920 - 64 = 1856 and 1080 - 100 = 980.
    EXPECT_EQ(HostedEditorSurface::preferredSize(3000, 2000, 46, screen), std::make_pair(1856, 980));
    // Without a known screen, fixed upper bounds take the place of the margins.
    EXPECT_EQ(HostedEditorSurface::preferredSize(3000, 2000, 46, std::nullopt), std::make_pair(1400, 900));
    // Nothing is clamped here: the width stays 600 and the height is 500 + 64 + 0 = 564.
    EXPECT_EQ(HostedEditorSurface::preferredSize(600, 500, 0, screen), std::make_pair(600, 564));
}

TEST(HostedEditorSurface, IdentityLineDropsEmptyPartsAndFixedEditorsScroll)
{
    // The manufacturer is left unset, and its part of the line vanishes together with its
    // separator.
    juce::PluginDescription description;
    description.name = "Echo";
    description.pluginFormatName = "VST3";
    description.isInstrument = false;
    auto big = std::make_unique<juce::Component>();
    big->setSize(2000, 1500);
    HostedEditorSurface surface(std::move(big), description, {}, true, false);
    EXPECT_EQ(surface.nameLabel().getText(), "Echo");
    EXPECT_EQ(surface.identityLabel().getText(),
              juce::String::fromUTF8("EFFECT \xc2\xb7 VST3 \xc2\xb7 Parameter controls"));
    surface.setSize(600, 400);
    EXPECT_EQ(surface.editorComponent()->getWidth(), 2000); // keeps its size; the viewport scrolls
    // The header takes the top 64 pixels and the viewport the rest: 400 - 64 = 336.
    EXPECT_EQ(surface.editorViewport().getBounds(), juce::Rectangle<int>(0, 64, 600, 336));
    // The scrolling shows: both bars appear for an editor larger than the view
    // and take their room from it.
    EXPECT_LT(surface.editorViewport().getViewWidth(), 600);
    EXPECT_LT(surface.editorViewport().getViewHeight(), 336);
}

TEST(ThemeState, FirstSetterWinsAndTheRevisionMovesOnChange)
{
    // The program's first state is dark; an editor initialises it only once.
    const auto before = themeRevision();
    // The result is not checked because an earlier test in the same process may have initialised
    // the state already.
    initialiseThemeState(ThemeMode::dark, true, false);
    const auto afterInit = themeRevision();
    // The second call is refused and must not move the revision either.
    EXPECT_FALSE(initialiseThemeState(ThemeMode::light, false, false));
    EXPECT_EQ(themeRevision(), afterInit);
    EXPECT_GE(afterInit, before);
    setThemeMode(ThemeMode::dark);
    setSystemAppearance(true, false); // a known state, whatever earlier tests left
    // Changing the mode counts as a change even though system currently resolves to the same dark
    // colours.
    EXPECT_TRUE(setThemeMode(ThemeMode::system));
    EXPECT_EQ(themePaletteColour(0), 0x151618u);
    const auto beforeLight = themeRevision();
    EXPECT_TRUE(setSystemAppearance(false, false));
    // Exactly one step per change, so a reader can compare revisions to learn whether to repaint.
    EXPECT_EQ(themeRevision(), beforeLight + 1);
    EXPECT_EQ(themePaletteColour(0), 0xece9e2u);
    EXPECT_TRUE(setSystemAppearance(true, true));
    // With the second flag set, entry 20 takes the colour of entry 4.
    EXPECT_EQ(themePaletteColour(20), themePaletteColour(4));
    // Repeating the same values is no change and reports false.
    EXPECT_FALSE(setSystemAppearance(true, true));
    EXPECT_TRUE(setThemeMode(ThemeMode::dark));
    // Reported as a change although the mode is fixed to dark by now: the system values are stored
    // whatever the mode. The state ends dark again for later tests.
    EXPECT_TRUE(setSystemAppearance(true, false));
    EXPECT_EQ(themePaletteColour(0), 0x151618u);
}

} // namespace
} // namespace velmora
