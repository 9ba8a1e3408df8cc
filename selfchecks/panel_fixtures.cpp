/*
 * Works directly on a live workspace: some helpers feed it input, render a block or run its
 * message loop, others read panel and engine state back. Mouse events are built by hand and passed
 * straight to the button, which skips the window's own hit testing, so the audition check first
 * tests for itself that the button can be reached. The finders return null when nothing matches
 * and leave the verdict to the caller, while the checks throw.
 */
#include "selfchecks/panel_fixtures.h"

#include <cstdio>
#include <functional>
#include <stdexcept>

#include "desktop/panels/browser/browser.h"
#include "desktop/panels/mixer/mixer.h"
#include "desktop/panels/mixer/mixer_strip.h"
#include "desktop/panels/mixer/send_controls.h"
#include "desktop/panels/editors/sound_editor.h"
#include "desktop/workspace/workspace.h"
#include "engine/controls/mix_controls.h"
#include "plugins/plugin_identity.h"

namespace velmora {

namespace {

// Passed to setActivePanel as a plain number, so it has to follow any change in the panel order.
constexpr int mixerPanelIndex = 3;

// Gives a fixed notation for the diagnostics: 0.5 becomes "0.500000". Text beyond 63 characters is
// cut off by snprintf, not written past the buffer.
std::string sixDecimals(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

} // namespace

juce::MouseEvent makeMouseEvent(desktop::Workspace& workspace, juce::Point<float> position,
                                juce::ModifierKeys modifiers, juce::Time eventTime)
{
    // The audition button is both the event's component and its originator, so the position is in
    // the button's own coordinates. The press position and press time equal the event's, which
    // makes it a single click without a drag.
    juce::Component& button = workspace.soundPanel().auditionButton;
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers, 1.0f,
                            juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                            juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &button,
                            &button, eventTime, position, eventTime, 1, false);
}

void checkSampleAuditionButtonVisible(desktop::Workspace& workspace)
{
    auto& panel = workspace.soundPanel();
    // Scrolls back to the top, so the result does not depend on where an earlier step left the
    // viewport.
    panel.viewport.setViewPosition(0, 0);
    juce::Component& button = panel.auditionButton;
    // The hit test takes panel coordinates. It yields the topmost component at that point, so an
    // overlay, or a button scrolled out of view, gives something other than the button.
    const auto centre = panel.getLocalPoint(&button, button.getLocalBounds().getCentre());
    if (panel.getComponentAt(centre) != &button)
        throw std::runtime_error("The sample audition button is covered or outside the visible Sound panel.");
    const auto at = button.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    button.mouseDown(makeMouseEvent(workspace, at, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), now));
    // The release carries no button modifier, because the left button is no longer down by then.
    button.mouseUp(makeMouseEvent(workspace, at, juce::ModifierKeys(), now));
}

void waitForSoundImport(desktop::Workspace& workspace)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Both conditions are needed: when the job has ended but the sync is pending, the panel can
    // still show the old sound.
    while (workspace.isJobRunning() || workspace.isPanelSyncPending()) {
        if (juce::Time::getMillisecondCounterHiRes() - start > 9999.0)
            throw std::runtime_error("The Sound import callback did not finish within ten seconds.");
        // Dispatches messages in slices of 10 ms instead of sleeping, because callbacks queued for
        // this thread could not run while it slept. The time limit is tested between slices.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
}

juce::Label* findChildLabel(juce::Component& component)
{
    // Looks at direct children only, in child order; a label nested deeper is not found.
    for (auto* child : component.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

bool accessibleToggleState(juce::Component& control, bool expected)
{
    auto* handler = control.getAccessibilityHandler();
    if (handler == nullptr)
        throw std::runtime_error("A native panel control has no accessibility handler: "
                                 + control.getName().toStdString());
    const auto state = handler->getCurrentState();
    // A control that cannot be checked gives false for either expected value, so a false result
    // does not prove the opposite state.
    return state.isCheckable() && state.isChecked() == expected;
}

void processMixerFixtureBlock(desktop::Workspace& workspace, float* left, float* right)
{
    // Both buffers need room for 512 floats.
    workspace.arrangementEngine().processDeterministic(left, right, 512);
}

juce::String mixerGestureDiagnostics(desktop::Workspace& workspace, const std::string& trackId,
                                     const std::string& sendId, juce::Component& sendControl)
{
    auto& engine = workspace.arrangementEngine();
    const SendState send = engine.sendState(trackId, sendId);
    // A component of another type is no error here: the line then reports slider=0.000000 and
    // currentGesture=0, and the engine's values are still printed.
    auto* control = dynamic_cast<desktop::Mixer::SendControl*>(&sendControl);
    const double slider = control != nullptr ? control->level.getValue() : 0.0;
    const bool current = control != nullptr && control->isCurrent();
    // Several labels differ from the fields they print: rendered is active, read is automated,
    // baseline is the set level and gain is the applied level.
    std::string line = " present=" + std::to_string(send.valid ? 1 : 0)
        + " preview=" + std::to_string(send.previewing ? 1 : 0) + " rendered=" + std::to_string(send.active ? 1 : 0)
        + " read=" + std::to_string(send.automated ? 1 : 0) + " baseline=" + sixDecimals(send.setLevel)
        + " gain=" + sixDecimals(send.appliedLevel) + " slider=" + sixDecimals(slider)
        + " currentGesture=" + std::to_string(current ? 1 : 0) + " engineError=" + engine.playbackError();
    return juce::String::fromUTF8(line.c_str());
}

void checkMixerSoundNavigation(desktop::Workspace& workspace, const std::string& trackId)
{
    workspace.setActivePanel(mixerPanelIndex);
    for (const auto& strip : workspace.mixerPanel().trackStrips())
        if (strip != nullptr && strip->channel() == trackId) {
            // Works on a copy, because the click may navigate away and a strip destroyed on the
            // way would take its own onClick with it. Returning right after the call also keeps
            // the loop off a strip list that may have changed.
            std::function<void()> action = strip->instrumentButton.onClick;
            action(); // an empty action throws std::bad_function_call
            return;
        }
    throw std::runtime_error("The Mixer sound navigation fixture lost its channel.");
}

void makeLongNamedEqualizerSlot(Song&, Track& track)
{
    // Only the name differs from a stock equalizer slot. It goes last, behind the effects the
    // track already has.
    PluginState slot = makeStockEffectSlot("eq");
    slot.name = "Long retained equalizer name for accessible mixer controls";
    track.effects.push_back(std::move(slot));
}

juce::Slider* firstSendSlider(desktop::Mixer& mixer)
{
    const auto& sends = mixer.sends();
    // The slider is a member of the send control, so the pointer is good only as long as that
    // control exists.
    return sends.empty() || sends.front() == nullptr ? nullptr : &sends.front()->level;
}

void checkFactoryPreviewIsolation(desktop::Workspace& workspace, desktop::Browser& browser,
                                  const AudioDeviceSettings& before, const Song& songBefore)
{
    // Both reference values must have been taken before the preview ran. The song has to be a
    // copy, since a reference to the live document would be compared with itself.
    const AudioDeviceSettings now = workspace.arrangementEngine().audioDeviceSettings();
    const bool sameDevice = now.inputDeviceName == before.inputDeviceName
        && now.outputDeviceName == before.outputDeviceName && now.inputChannels == before.inputChannels
        && now.inputEndpointIdentity == before.inputEndpointIdentity && now.sampleRate == before.sampleRate
        && now.bufferSize == before.bufferSize;
    if (!sameDevice || !(workspace.session().document() == songBefore))
        throw std::runtime_error(
            "Factory preview changed the arrangement's input device, channels, output configuration or music.");
    const auto noInput = [](const AudioDeviceSettings& s) {
        return s.inputDeviceName.empty() && s.inputEndpointIdentity.empty() && s.inputChannels.empty();
    };
    // No input device, identity or channels, and nothing of the input processed.
    const bool previewClean = noInput(browser.previewDeviceSettings)
        && (browser.previewEngine == nullptr
            || (noInput(browser.previewEngine->audioDeviceSettings())
                && browser.previewEngine->inputMonitoringStatus().empty()));
    if (!previewClean)
        throw std::runtime_error("Factory preview inherited an arrangement microphone/input configuration.");
}

juce::ComboBox* findFirstComboBox(juce::Component& root)
{
    if (auto* box = dynamic_cast<juce::ComboBox*>(&root))
        return box;
    for (auto* child : root.getChildren())
        if (auto* found = findFirstComboBox(*child))
            return found;
    return nullptr;
}

// The condition states what must hold: false throws, with "Rack: " in front of the message.
void failRackCheck(bool condition, const juce::String& message)
{
    if (!condition)
        throw std::runtime_error("Rack: " + message.toStdString());
}

// Returns a reference to the live document, not a snapshot; a before-and-after comparison needs
// its own copy.
const Song& rackCheckSong(desktop::Workspace& workspace)
{
    return workspace.session().document();
}

} // namespace velmora
