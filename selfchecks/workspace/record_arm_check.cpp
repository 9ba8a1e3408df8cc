/*
 * Drives the arm buttons in the track list and the mixer through their accessibility handlers and
 * compares what they show with the workspace's own input state. The smoke test builds a workspace,
 * a window and a song with a drum and an audio track, then alternates between invoking actions and
 * inspecting both buttons, with the workspace idle, busy and hidden. Inspection brings the display
 * up to date itself and collects failures, while invoking an action does neither: it works on the
 * display as it stands and throws at once. Both find a button by the track's name.
 */
#include "selfchecks/workspace/record_arm_check.h"

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>

#include "desktop/panels/mixer/mixer.h"
#include "desktop/timeline/tracks/track_list.h"
#include "desktop/workspace/workspace.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"
#include "theme/desktop_theme.h"
#include "theme/theme_state.h"

namespace velmora::selfchecks {

using desktop::Workspace;

namespace {

constexpr const char* notFound = "actual Record arm control was not found.";

juce::Colour opaque(std::uint32_t rgb)
{
    // Forces full alpha so that a colour can be compared with a rendered pixel as a whole ARGB
    // value: 0x112233 becomes 0xff112233.
    return juce::Colour(0xff000000u | rgb);
}

const char* flag(bool on)
{
    return on ? "1" : "0";
}

juce::String armButtonName(const Track& track)
{
    // The fault searches for a name no button carries.
    const juce::String prefix = selfCheckFault("arm.lookup-space") ? "Record arm:  " : "Record arm: ";
    return prefix + juce::String::fromUTF8(track.name.c_str());
}

struct Target {
    juce::Component& root;
    const char* label;
};

std::array<Target, 2> targetsOf(Workspace& workspace)
{
    return {Target{workspace.trackListView().listBox(), "Timeline"}, Target{workspace.mixerPanel(), "Mixer"}};
}

// Puts the theme mode back however the inspection ends.
class ThemeModeGuard {
public:
    ThemeModeGuard() : mode(themeMode()) {}
    ~ThemeModeGuard() { setThemeMode(mode); }
    ThemeModeGuard(const ThemeModeGuard&) = delete;
    ThemeModeGuard& operator=(const ThemeModeGuard&) = delete;

private:
    ThemeMode mode;
};

void applyThemePass(Workspace& workspace, ThemeMode mode)
{
    // The mode comes first, so the palette lookups below are made under it; the component tree is
    // updated last, once the theme holds the new colours.
    setThemeMode(mode);
    applyThemeColours(workspace.theme);
    workspace.theme.setColour(juce::ListBox::backgroundColourId, opaque(themePaletteColour(0)));
    workspace.theme.setColour(juce::AlertWindow::backgroundColourId, opaque(themePaletteColour(1)));
    workspace.theme.setColour(juce::AlertWindow::textColourId, opaque(themePaletteColour(5)));
    workspace.theme.setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    applyThemeToComponentTree(workspace);
    applyThemeProperties(workspace);
}

// Renders the button's face through the theme with the colour its state must show and
// reads the centre pixel, so a face that ignores the armed state is caught.
bool showsArmFill(juce::Button& button, bool armed)
{
    // Palette entry 8 is the armed fill and entry 3 the disarmed one, both looked up under the
    // theme mode of the current pass.
    const juce::Colour expected = opaque(themePaletteColour(armed ? 8 : 3));
    juce::Image image(juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    {
        // The inner scope ends the Graphics before the pixel is read, so that drawing it still
        // holds has reached the image.
        juce::Graphics g(image);
        if (showsDisabledRecordArm(button)) {
            const auto area = button.getLocalBounds().toFloat().reduced(1.0f);
            g.setColour(expected);
            g.fillRoundedRectangle(area, 6.0f);
            g.setColour(opaque(themePaletteColour(isHighContrastTheme() ? 4 : 20)));
            g.drawRoundedRectangle(area, 6.0f, 1.0f);
        } else {
            paintButtonFace(g, button, DesktopTheme::buttonFill(button, expected, false, false));
        }
    }
    // The centre lies clear of the rounded corners and the outline: a button of 40 by 20 is read
    // at 20, 10.
    return image.getPixelAt(button.getWidth() / 2, button.getHeight() / 2).getARGB() == expected.getARGB();
}

// Adds a line to the failures for each mismatch instead of throwing, so one run can report
// several. It returns early only when there is no button to look at.
void inspectTarget(Workspace& workspace, const Target& target, const juce::String& name, const std::string& trackId,
                   bool armed, bool enabled, const std::string& lineStart, std::string& failures)
{
    const auto fail = [&](const char* line) { failures += lineStart + line + "\n"; };
    juce::Button* button = findNamedButton(target.root, name);
    if (button == nullptr) {
        fail(notFound);
        return;
    }
    if (button->getToggleState() != armed || button->isEnabled() != enabled)
        fail("Record arm display differs from model/availability.");
    // The handler is null when JUCE has none for the component, as when the component is in no
    // window; the fill is still checked then.
    if (auto* handler = button->getAccessibilityHandler(); handler == nullptr) {
        fail("Record arm has no accessibility handler.");
    } else {
        const juce::AccessibleState state = handler->getCurrentState();
        if (!state.isCheckable() || state.isChecked() != armed)
            fail("Record arm does not expose the model's checked accessibility state.");
        const juce::AccessibilityActions& actions = handler->getActions();
        if (!actions.contains(juce::AccessibilityActionType::toggle))
            fail("Record arm lacks an accessible toggle action.");
        const auto* value = handler->getValueInterface();
        if (value == nullptr || value->getCurrentValueAsString() != (armed ? "Armed" : "Not armed"))
            fail("Record arm accessible value is missing or stale.");
        if (!enabled) {
            for (const auto type : {juce::AccessibilityActionType::toggle, juce::AccessibilityActionType::press})
                if (actions.contains(type))
                    actions.invoke(type);
            // An action may do its work in a posted message, so the state is read only after the
            // queue has caught up.
            drainRecordArmActions();
            // Posted work may have rebuilt the strip, so the button is looked up again.
            button = findNamedButton(target.root, name);
            // The workspace is asked as well as the button, so a change the display has not picked
            // up is also found.
            if (button == nullptr || button->getToggleState() != armed
                || workspace.isTrackInputEnabled(trackId) != armed)
                fail("Disabled accessibility action changed armed state.");
            if (button == nullptr)
                return;
        }
    }
    // A face smaller than 8 by 8 pixels is reported for its bounds and not rendered, which also
    // keeps an empty button from asking for an image of no size.
    if (button->getWidth() >= 8 && button->getHeight() >= 8) {
        if (!showsArmFill(*button, armed))
            fail("actual Record arm lost its armed/disarmed fill.");
    } else {
        fail("Record arm has no usable bounds.");
    }
}

// Holds the workspace's job flag for its scope, standing for a running job.
class BusyHold {
public:
    // When the flag cannot be taken the constructor throws, and the destructor then never runs, so
    // a hold that belongs to someone else is not released.
    explicit BusyHold(Workspace& workspace_) : workspace(workspace_)
    {
        if (!workspace.holdBusyForCheck("Record arm check"))
            throw std::runtime_error("Record arm check could not mark the workspace busy.");
    }
    ~BusyHold() { workspace.releaseBusyForCheck(); }
    BusyHold(const BusyHold&) = delete;
    BusyHold& operator=(const BusyHold&) = delete;

private:
    Workspace& workspace;
};

void resync(Workspace& workspace)
{
    workspace.refresh();
    workspace.mixerPanel().sync();
}

// Shows the workspace without owning it, at the size the check lays out.
class RecordArmWindow final : public juce::DocumentWindow {
public:
    explicit RecordArmWindow(Workspace& workspace)
        : juce::DocumentWindow("Velmora Record arm checks", juce::Colours::black, 0)
    {
        // JUCE gives a component an accessibility handler only inside a native window, which is
        // why the workspace is put in one. The size is set next, so that the buttons get bounds.
        setContentNonOwned(&workspace, false);
        centreWithSize(1280, 800);
        setVisible(true);
    }
    ~RecordArmWindow() override { clearContentComponent(); }
    void closeButtonPressed() override {}
};

Song recordArmFixture()
{
    // The blank song brings the drum track at index 0 and the added audio track follows at index
    // 1; the smoke test relies on this order.
    Song song = makeBlankSong("Record arm accessibility", Song().settings);
    addAudioTrack(song, "Audio without an input");
    return song;
}

} // namespace

juce::Button* findNamedButton(juce::Component& root, const juce::String& name)
{
    if (auto* button = dynamic_cast<juce::Button*>(&root); button != nullptr && button->getName() == name)
        return button;
    for (int i = 0; i < root.getNumChildComponents(); ++i)
        if (juce::Button* found = findNamedButton(*root.getChildComponent(i), name))
            return found;
    return nullptr;
}

void drainRecordArmActions()
{
    // Shared with the posted message, which may still arrive after the wait has thrown.
    auto done = std::make_shared<bool>(false);
    if (!juce::MessageManager::callAsync([done] { *done = true; }))
        throw std::runtime_error("Could not queue the Record arm accessibility action barrier.");
    pumpMessagesUntil([done] { return *done; }, 2, 2000,
                      "Record arm accessibility action did not finish within two seconds.");
}

void invokeRecordArmAction(Workspace& workspace, juce::Component& target, const std::string& trackId,
                           juce::AccessibilityActionType action, bool expectArmed)
{
    const Track* track = workspace.session().document().findTrack(trackId);
    juce::Button* button = track == nullptr ? nullptr : findNamedButton(target, armButtonName(*track));
    auto* handler = button == nullptr ? nullptr : button->getAccessibilityHandler();
    if (handler == nullptr || !handler->getActions().contains(action))
        throw std::runtime_error("Actual Record arm accessibility action is unavailable.");
    // No messages are pumped between the action and the reads below, so the change has to be
    // complete when invoke returns. Expecting the present state tests a refusal: an armed track
    // toggled while busy must still read armed.
    handler->getActions().invoke(action);

    const bool model = workspace.isTrackInputEnabled(trackId);
    const bool checked = button->getToggleState();
    const juce::AccessibleState state = handler->getCurrentState();
    const auto* value = handler->getValueInterface();
    const juce::String valueText = value == nullptr ? juce::String("missing") : value->getCurrentValueAsString();
    if (model == expectArmed && checked == expectArmed && state.isCheckable() && state.isChecked() == expectArmed
        && valueText == (expectArmed ? "Armed" : "Not armed"))
        return;
    const bool trackList = &target == &workspace.trackListView().listBox();
    throw std::runtime_error(std::string(trackList ? "Timeline" : "Mixer")
                             + " Record arm accessibility returned with stale/rejected state: expected="
                             + flag(expectArmed) + ", model=" + flag(model) + ", checked=" + flag(checked)
                             + ", showing=" + flag(button->isShowing()) + ", enabled=" + flag(button->isEnabled())
                             + ", value=" + valueText.toStdString()
                             + ", status=" + workspace.statusLine().getText().toStdString());
}

void checkRecordArmControls(Workspace& workspace, const std::string& trackId, bool expectArmed, bool expectEnabled)
{
    workspace.showStartPage(false);
    workspace.setActivePanel(3);
    resync(workspace);
    const Track* track = workspace.session().document().findTrack(trackId);
    if (track == nullptr)
        throw std::runtime_error("Record arm fixture lost its track.");
    const juce::String name = armButtonName(*track);
    // A full copy, because the comparison after the passes is made against the live document.
    const Song before = workspace.session().document();
    // The counts catch what equal songs would hide: an edit that was undone leaves the song as it
    // was but a redo step behind.
    const std::size_t undo = workspace.session().undoCount();
    const std::size_t redo = workspace.session().redoCount();
    ThemeModeGuard restoreTheme;

    std::string failures;
    constexpr std::array<std::pair<ThemeMode, const char*>, 2> passes{
        {{ThemeMode::dark, " Dark: "}, {ThemeMode::light, " Light: "}}};
    for (const auto& [mode, passName] : passes) {
        applyThemePass(workspace, mode);
        for (const Target& target : targetsOf(workspace))
            inspectTarget(workspace, target, name, trackId, expectArmed, expectEnabled,
                          std::string(target.label) + passName, failures);
    }
    if (workspace.isTrackInputEnabled(trackId) != expectArmed || !(workspace.session().document() == before)
        || workspace.session().undoCount() != undo || workspace.session().redoCount() != redo)
        failures += "Record arm presentation/accessibility checks changed the project or history.\n";
    if (!failures.empty())
        throw std::runtime_error(failures);
}

void recordArmSmokeTest()
{
    auto workspace = std::make_unique<Workspace>(true);
    Workspace& w = *workspace;
    w.stopRefreshTimer();
    // Declared after the workspace, so it is destroyed first and lets go of the content while that
    // still exists.
    auto window = std::make_unique<RecordArmWindow>(w);

    const Song fixture = recordArmFixture();
    const std::string drums = fixture.tracks.at(0).id;
    const std::string audio = fixture.tracks.at(1).id;
    w.session().open(Song(fixture), std::nullopt, false, nullptr, nullptr);
    w.selectTrack(0);
    w.refresh();
    w.arrangementEngine().load(fixture, false, 8000.0);
    // The engine goes before the workspace, however the check ends.
    struct Unload {
        Workspace& w;
        ~Unload() { w.arrangementEngine().unload(); }
    } unload{w};

    w.toggleTrackInput(drums);
    if (!w.isTrackInputEnabled(drums))
        throw std::runtime_error("Record arm fixture could not arm its drum track.");

    {
        BusyHold busy(w);
        checkRecordArmControls(w, drums, true, false);
    }
    checkRecordArmControls(w, drums, true, true);

    using Action = juce::AccessibilityActionType;
    // Each round starts and ends armed: toggle disarms, press arms, and a toggle while busy
    // changes nothing. The second place therefore begins from the same state as the first.
    for (const Target& target : targetsOf(w)) {
        invokeRecordArmAction(w, target.root, drums, Action::toggle, false);
        checkRecordArmControls(w, drums, false, true);
        invokeRecordArmAction(w, target.root, drums, Action::press, true);
        checkRecordArmControls(w, drums, true, true);
        {
            BusyHold busy(w);
            // Invoking does not refresh the display, so the buttons are brought into the busy
            // state here first.
            resync(w);
            invokeRecordArmAction(w, target.root, drums, Action::toggle, true);
            checkRecordArmControls(w, drums, true, false);
        }
        // The hold has ended, so the buttons have to be enabled again before the next round
        // invokes an action.
        resync(w);
    }

    checkRecordArmControls(w, audio, false, true);
    // Arming an audio track without a chosen input is refused through the workspace's
    // own failure report, and the check goes on.
    for (const Target& target : targetsOf(w)) {
        invokeRecordArmAction(w, target.root, audio, Action::toggle, false);
        checkRecordArmControls(w, audio, false, true);
    }
    {
        BusyHold busy(w);
        checkRecordArmControls(w, audio, false, false);
    }
    w.refresh();

    window->setVisible(false);
    try {
        // The drum track is still armed from the rounds above, so a toggle that a hidden workspace
        // ignores leaves it armed.
        invokeRecordArmAction(w, w.trackListView().listBox(), drums, Action::toggle, true);
    } catch (const std::runtime_error&) {
        // Tells a changed input state, which gets its own message, from other failures, which are
        // passed on as they are.
        if (!w.isTrackInputEnabled(drums))
            throw std::runtime_error("An accessible action changed a hidden workspace.");
        throw;
    }
    window->setVisible(true);
    checkRecordArmControls(w, drums, true, true);

    // Opening the song anew drops the armed state, so the drum track is expected disarmed although
    // nothing toggled it.
    w.session().open(Song(fixture), std::nullopt, false, nullptr, nullptr);
    w.refresh();
    drainRecordArmActions();
    checkRecordArmControls(w, drums, false, true);

    if (!(w.session().document() == fixture) || w.session().undoCount() != 0 || w.session().redoCount() != 0)
        throw std::runtime_error("Record arm interactions changed musical content or Undo/Redo history.");
}

} // namespace velmora::selfchecks
