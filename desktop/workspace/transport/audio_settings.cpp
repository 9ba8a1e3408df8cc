// The audio output, recording input and MIDI input as the workspace offers them: the
// "Audio / MIDI" menu and its results, the guarantee that playback has a usable
// output, and the status texts of the MIDI input and the start page's setup summary.
// The devices themselves belong to the engines; everything here is message thread.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "desktop/panels/side_panels.h"
#include "desktop/shell/texts/playback_setup_text.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/plugins/plugin_setup_counts.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/output_failure.h"
#include "model/song.h"

namespace velmora::desktop {

namespace {

constexpr const char* outputUnavailable =
    "Audio output is unavailable. Choose a connected output in Audio / MIDI settings.";
constexpr const char* outputStopped =
    "The audio output stopped. Use Tools > Reconnect audio device, or choose an output in Audio / MIDI settings.";

// Without the ALSA sequencer there is no MIDI port to list; the computer keyboard remains.
bool midiSequencerPresent()
{
    std::error_code ignored;
    return std::filesystem::exists("/dev/snd/seq", ignored);
}

std::vector<MidiInputDevice> listedMidiInputs(const LiveEngine& live)
{
    return midiSequencerPresent() ? live.midiInputDevices() : std::vector<MidiInputDevice>{};
}

juce::String joined(const juce::StringArray& names)
{
    return names.joinIntoString(", ");
}

// The connections of the user's patch that the device could not make, their other end
// missing (a program not running yet), and when to try again; empty when every one was
// made.
juce::String missingPortsText(const std::vector<std::pair<std::string, std::string>>& connections)
{
    if (connections.empty())
        return {};
    juce::StringArray named;
    for (const auto& [from, to] : connections)
        named.add(juce::String::fromUTF8(from.c_str()) + " to " + juce::String::fromUTF8(to.c_str()));
    const bool one = named.size() == 1;
    return juce::String(one ? "because the other port is missing: " : "because the other ports are missing: ")
        + named.joinIntoString(", ")
        + (one ? ". Use Tools > Reconnect audio device once it is back."
               : ". Use Tools > Reconnect audio device once they are back.");
}

// The programs one output (or all of them) goes into, the chosen device first.
juce::String programsText(const std::vector<std::string>& programs, const juce::String& device, const char* separator)
{
    juce::StringArray named;
    for (const std::string& program : programs)
        named.add(juce::String::fromUTF8(program.c_str()));
    if (const int at = named.indexOf(device); at > 0)
        named.move(at, 0);
    return named.joinIntoString(separator);
}

// Where the output's sound goes, as the musician patched it: the programs (or the card)
// when every output goes to the same ones, else each output with where it goes, so an
// output patched into a recorder while the other plays is not hidden behind the device.
juce::String soundDestination(const juce::String& device, const std::vector<OutputDestination>& outputs)
{
    const bool alike = std::all_of(outputs.begin(), outputs.end(), [&](const OutputDestination& output) {
        return output.programs == outputs.front().programs;
    });
    if (alike)
        return programsText(outputs.front().programs, device, ", ");
    juce::StringArray each;
    for (const OutputDestination& output : outputs)
        each.add(
            juce::String::fromUTF8(output.output.c_str()) + " to "
            + (output.programs.empty() ? juce::String("nothing") : programsText(output.programs, device, " and ")));
    return each.joinIntoString(", ");
}

bool soundsSomewhere(const std::vector<OutputDestination>& outputs)
{
    return std::any_of(outputs.begin(), outputs.end(),
                       [](const OutputDestination& output) { return !output.programs.empty(); });
}

// Both ways back to an output that stopped (Tools > Reconnect audio device, and an
// output, buffer or rate applied in Audio / MIDI settings) end here: the loss reported
// on the status line gives way to the output that plays now. An output whose ports
// are connected to nothing (a JACK patch that left them so) is not said to be back.
void sayOutputIsBack(const ArrangementEngine& engine, juce::Label& status, std::string& reportedFailure)
{
    reportedFailure.clear();
    if (!engine.isLiveOutputReady())
        return;
    const juce::String device(engine.outputDeviceStatus());
    const juce::String missing = missingPortsText(engine.deviceConnectionsNotMade());
    const std::vector<OutputDestination> destinations = engine.deviceOutputDestinations();
    juce::String text;
    if (soundsSomewhere(destinations))
        text = "Audio output reconnected: " + soundDestination(device, destinations)
            + (missing.isEmpty() ? juce::String() : ". Not connected, " + missing);
    else if (missing.isNotEmpty())
        text = "The selected audio output is not connected, " + missing;
    else
        text = "The selected audio output is not connected: Velmora's outputs are connected to nothing. Connect "
               "them to "
            + device + " in a JACK patchbay.";
    status.setText(text, juce::dontSendNotification);
}

// An output that runs at buffer sizes of its own (a JACK server runs at one) is given
// the offered size nearest the current one rather than refused for it.
std::int32_t offeredBufferSize(const std::vector<std::int32_t>& offered, std::int32_t current)
{
    if (offered.empty() || std::find(offered.begin(), offered.end(), current) != offered.end())
        return current;
    return *std::min_element(offered.begin(), offered.end(), [current](std::int32_t a, std::int32_t b) {
        return std::abs(a - current) < std::abs(b - current);
    });
}

} // namespace

Workspace::AudioSettingsLists Workspace::readAudioSettingsLists()
{
    AudioSettingsLists lists;
    lists.midiDevices = listedMidiInputs(liveEngine);
    lists.outputs = engine.availableAudioOutputs();
    lists.recordingInputs = enumerateAudioInputDevices();
    return lists;
}

juce::PopupMenu Workspace::createAudioSettingsMenu(const AudioSettingsLists& lists)
{
    const std::string midiInput = liveEngine.midiInputIdentifier();
    const AudioRecorder::InputSelection input = recorder.input();
    const AudioDeviceSettings settings = engine.audioDeviceSettings();

    juce::PopupMenu midi;
    midi.addItem(100, "Computer keyboard only", true, midiInput.empty());
    for (std::size_t i = 0; i < lists.midiDevices.size(); ++i)
        midi.addItem(101 + static_cast<int>(i), lists.midiDevices[i].name, true,
                     lists.midiDevices[i].identifier == midiInput);

    juce::PopupMenu recording;
    recording.addItem(3000, "System default input", true, input.deviceName.empty());
    for (std::size_t i = 0; i < lists.recordingInputs.size(); ++i) {
        const auto& [type, name] = lists.recordingInputs[i];
        recording.addItem(3001 + static_cast<int>(i), juce::String(name) + " (" + juce::String(type) + ")", true,
                          type == input.deviceType && name == input.deviceName);
    }

    juce::PopupMenu channels;
    channels.addItem(4001, juce::String::fromUTF8("Mono — first input channel"), true, input.channels == 1);
    channels.addItem(4002, juce::String::fromUTF8("Stereo — first two input channels"), true, input.channels == 2);

    juce::PopupMenu outputs;
    for (std::size_t i = 0; i < lists.outputs.size(); ++i)
        outputs.addItem(1000 + static_cast<int>(i), lists.outputs[i].name, true,
                        lists.outputs[i].name == settings.outputDeviceName);

    juce::PopupMenu buffers;
    for (int i = 0; i < 5; ++i)
        buffers.addItem(2000 + i, juce::String(playbackBufferSize(i)) + " samples", true,
                        settings.bufferSize == playbackBufferSize(i));

    juce::PopupMenu rates;
    rates.addItem(5000, "Device default", true, settings.sampleRate == 0.0);
    for (int i = 1; i < 4; ++i)
        rates.addItem(5000 + i, juce::String(static_cast<int>(playbackRates[static_cast<std::size_t>(i)])) + " Hz",
                      true, settings.sampleRate == playbackRates[static_cast<std::size_t>(i)]);

    juce::PopupMenu menu;
    menu.addSubMenu("MIDI input", midi);
    menu.addSubMenu("Recording input", recording);
    menu.addSubMenu("Recording channels", channels);
    menu.addSubMenu("Audio output", outputs);
    menu.addSubMenu("Playback buffer", buffers);
    menu.addSubMenu("Playback sample rate", rates);
    menu.addSeparator();
    menu.addItem(1, "Scan VST3 plug-ins");
    menu.addItem(2, "Add VST3 folder");
    menu.addItem(3, "Cancel scan");
    menu.addItem(4, "Reconnect audio");
    menu.addItem(5, "User guide");
    return menu;
}

void Workspace::showAudioSettings()
{
    if (!canEdit())
        return;
    runGuarded([this] {
        auto lists = std::make_shared<AudioSettingsLists>(readAudioSettingsLists());
        juce::PopupMenu menu = createAudioSettingsMenu(*lists);
        menu.setLookAndFeel(&getLookAndFeel());
        auto options = juce::PopupMenu::Options();
        const bool startPage = joins.startPageShowing && joins.startPageShowing();
        const bool buttonShown =
            transportControls.audioSettings != nullptr && transportControls.audioSettings->isShowing();
        if (startPage || !buttonShown) {
            // The layout keeps the toolbar's button hidden: the menu opens where the user
            // is, at the mouse over the window, or in the window's middle for a key press.
            auto at = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
            if (!getScreenBounds().contains(at))
                at = getScreenBounds().getCentre();
            options = options.withTargetScreenArea({at.x, at.y, 1, 1});
        } else {
            options = options.withTargetComponent(transportControls.audioSettings);
        }
        juce::Component::SafePointer<Workspace> self(this);
        menu.showMenuAsync(options, [self, lists](int result) {
            if (self != nullptr)
                self->performAudioSettingsResult(result, *lists);
        });
    });
}

void Workspace::performAudioSettingsResult(int r, const AudioSettingsLists& lists)
{
    if (closing || !canEdit() || r == 0)
        return;
    runGuarded([this, r, &lists] {
        const auto applyWith = [this](const std::function<void(AudioDeviceSettings&)>& change) {
            const bool lost = isOutputLost();
            AudioDeviceSettings settings = engine.audioDeviceSettings();
            change(settings);
            engine.applyAudioDeviceSettings(settings);
            ensureAudioEngineReady();
            if (lost)
                sayOutputIsBack(engine, status, reportedPlaybackFailure);
        };
        if (r == 1) {
            pluginCatalog->startScan(PluginScanMode::changes);
            const PluginScanStatus scan = pluginCatalog->scanStatus();
            if (!scan.message.empty())
                throw std::runtime_error(scan.message);
        } else if (r == 2) {
            performMainMenuCommand(6003);
        } else if (r == 3) {
            pluginCatalog->cancelScan();
        } else if (r == 4) {
            reconnectAudio();
        } else if (r == 5) {
            performMainMenuCommand(7001);
        } else if (r == 100) {
            chooseMidiInput({}, {});
        } else if (r >= 101 && r < 1000) {
            const MidiInputDevice device = lists.midiDevices.at(static_cast<std::size_t>(r - 101));
            chooseMidiInput(device.identifier, device.name);
        } else if (r >= 1000 && r <= 1999) {
            const AudioOutputDevice output = lists.outputs.at(static_cast<std::size_t>(r - 1000));
            applyWith([&output](AudioDeviceSettings& s) {
                s.outputDeviceName = output.name;
                s.sampleRate = 0.0;
                s.bufferSize = offeredBufferSize(output.bufferSizes, s.bufferSize);
            });
        } else if (r >= 2000 && r <= 2004) {
            applyWith([r](AudioDeviceSettings& s) { s.bufferSize = playbackBufferSize(r - 2000); });
        } else if (r >= 3000 && r <= 3999) {
            AudioRecorder::InputSelection input = recorder.input();
            if (r == 3000) {
                input.deviceType.clear();
                input.deviceName.clear();
            } else {
                const auto& [type, name] = lists.recordingInputs.at(static_cast<std::size_t>(r - 3001));
                input.deviceType = type;
                input.deviceName = name;
            }
            recorder.setInput(input);
            status.setText(
                "Recording input: "
                    + (input.deviceName.empty() ? juce::String("System default") : juce::String(input.deviceName)),
                juce::dontSendNotification);
        } else if (r == 4001 || r == 4002) {
            AudioRecorder::InputSelection input = recorder.input();
            input.channels = r - 4000;
            recorder.setInput(input);
        } else if (r >= 5000 && r <= 5003) {
            applyWith(
                [r](AudioDeviceSettings& s) { s.sampleRate = playbackRates[static_cast<std::size_t>(r - 5000)]; });
        }
    });
}

void Workspace::chooseMidiInput(const std::string& identifier, const std::string& name)
{
    if (!canEdit())
        return;
    runGuarded([this, &identifier, &name] {
        const Track* track = selectedTrack();
        if (!identifier.empty() && track != nullptr && track->kind == 0)
            ensureAudioEngineReady();
        liveEngine.setMidiInput(identifier);
        if (engine.isLoaded() && joins.applyTrackInputs)
            joins.applyTrackInputs(false, false);
        midiInputName = juce::String(name);
        midiInputExplicit = true;
        if (joins.saveWorkspaceLayout)
            joins.saveWorkspaceLayout();
    });
    runGuarded([this] { refreshMidiInputStatus(false); });
}

void Workspace::reconnectAudio()
{
    runGuarded([this] {
        if (!pluginEdits.commit()) {
            juce::Component::SafePointer<Workspace> self(this);
            resolveUncapturedPluginEdit("reconnect audio", [self] {
                if (self != nullptr)
                    self->reconnectAudio();
            });
            return;
        }
        liveEngine.reset();
        engine.reconnectAudioDevice();
        ensureAudioEngineReady();
        sayOutputIsBack(engine, status, reportedPlaybackFailure);
    });
}

void Workspace::ensureAudioEngineReady()
{
    if (!browser->isPreviewing())
        browser->stopPreview(true, true);
    ensureAudioOutput();
    if (joins.applyTrackInputs)
        joins.applyTrackInputs(false, false);
}

void Workspace::ensureAudioOutput()
{
    const bool liveDevice = !isolated || audioDeviceInCheck;
    // A song loaded without an output (an instrument's editor opened while there was
    // none) moves onto the device once one is there; until then it stays as it is.
    bool load = !engine.isLoaded();
    if (!load && liveDevice && !engine.loadedOnAudioDevice()) {
        const std::string chosen = engine.audioDeviceSettings().outputDeviceName;
        const std::vector<AudioOutputDevice> offered = engine.availableAudioOutputs();
        const bool available = std::any_of(offered.begin(), offered.end(), [&chosen](const AudioOutputDevice& output) {
            return chosen.empty() || output.name == chosen;
        });
        if (!available)
            throw std::runtime_error(outputUnavailable);
        load = true;
    }
    if (load) {
        try {
            loadCurrentSong(liveDevice);
        } catch (const std::exception&) {
            // No device could open (none connected, or a card without stereo output):
            // the user is told where to choose one instead of how the device failed.
            if (!liveDevice)
                throw;
            throw std::runtime_error(outputUnavailable);
        }
    }
    if (liveDevice && !engine.isLiveOutputReady())
        throw std::runtime_error(outputUnavailable);
}

void Workspace::loadCurrentSong(bool onDevice)
{
    AudioDeviceSettings outputOnly = engine.audioDeviceSettings();
    outputOnly.inputDeviceName.clear();
    outputOnly.inputEndpointIdentity.clear();
    outputOnly.inputChannels.clear();
    engine.applyAudioDeviceSettings(outputOnly);
    const Song song = previewPattern();
    engine.load(song, onDevice, 44100.0);
    patternTempo = song.settings.baseTempo; // the engine plays the song's own tempo
    if (joins.captureRecentMidiSource)
        joins.captureRecentMidiSource(song);
    syncLoopToEngine();
    const std::vector<std::string> warnings = engine.playbackWarnings();
    if (!warnings.empty())
        status.setText(juce::String::fromUTF8(warnings.front().c_str()), juce::dontSendNotification);
}

void Workspace::reportPlaybackFailure()
{
    const std::string failure = engine.isLoaded() ? engine.playbackError() : std::string();
    if (failure == reportedPlaybackFailure)
        return;
    reportedPlaybackFailure = failure;
    if (failure.empty() || trackRecording != nullptr || liveEngine.isRecording())
        return;
    status.setText(isOutputLost() ? juce::String(outputStopped) : juce::String::fromUTF8(failure.c_str()),
                   juce::dontSendNotification);
}

bool Workspace::isOutputLost() const
{
    // The device closes under the song when a JACK server ends or a card goes away.
    return engine.isLoaded() && engine.loadedOnAudioDevice() && engine.outputDeviceStatus() == "No audio output device";
}

void Workspace::refreshMidiInputStatus(bool restoreSaved)
{
    // The start page asks before the toolbar and its keyboard panel are built.
    if (isolated || !controls || controls->midiInputBox.isPopupActive())
        return;
    midiDevices = listedMidiInputs(liveEngine);
    if (restoreSaved && !midiInputExplicit && liveEngine.midiInputIdentifier().empty()) {
        const std::string chosen = chooseDefaultMidiKeyboard(midiDevices);
        if (!chosen.empty()) {
            if (liveEngine.isAttached())
                liveEngine.setMidiInput(chosen);
            else
                liveEngine.setPreferredMidiInput(chosen);
        }
    }
    if (liveEngine.isAttached())
        liveEngine.openMidiInput();

    juce::StringArray items{"Computer keyboard only"};
    for (const auto& device : midiDevices)
        items.add(device.name);
    const std::string identifier = liveEngine.midiInputIdentifier();
    int selected = 1;
    if (!identifier.empty()) {
        selected = 0;
        for (std::size_t i = 0; i < midiDevices.size(); ++i)
            if (midiDevices[i].identifier == identifier) {
                selected = static_cast<int>(i) + 2;
                midiInputName = juce::String(midiDevices[i].name);
            }
        if (selected == 0) {
            selected = static_cast<int>(midiDevices.size()) + 2;
            items.add("Disconnected: " + (midiInputName.isNotEmpty() ? midiInputName : juce::String(identifier)));
        }
    }
    // Asked once a second: the chooser is filled again only when its list changed, so an
    // idle window does not repaint it.
    auto& box = controls->midiInputBox;
    bool same = box.getNumItems() == items.size();
    for (int i = 0; same && i < items.size(); ++i)
        same = box.getItemId(i) == i + 1 && box.getItemText(i) == items[i];
    if (!same) {
        box.clear(juce::dontSendNotification);
        for (int i = 0; i < items.size(); ++i)
            box.addItem(items[i], i + 1);
    }
    box.setSelectedId(selected, juce::dontSendNotification);
    describeMidiInputs();
}

void Workspace::describeMidiInputs()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    const Song& song = documentSession.document();
    const auto trackName = [&song](const std::string& id) -> const Track* {
        for (const Track& track : song.tracks)
            if (track.id == id)
                return &track;
        return nullptr;
    };
    juce::StringArray receiving, monitored, disconnected, couldNotOpen;
    const std::vector<MidiTrackActivity> activity = liveEngine.midiTrackActivity();
    for (const MidiTrackActivity& record : activity) {
        const Track* track = trackName(record.trackId);
        if (track == nullptr)
            continue;
        auto& entry = midiActivity[record.trackId];
        if (entry.first != record.receivedCount) {
            entry.first = record.receivedCount;
            entry.second = now;
        }
        if (record.receivedCount != 0 && now - entry.second < 800.0)
            receiving.add(juce::String(track->name));
        if (record.inputOpen)
            monitored.add(juce::String(track->name));
    }
    for (const MidiInputRoute& route : liveEngine.midiInputRouting()) {
        if (route.inputId.empty())
            continue;
        const Track* track = trackName(route.trackId);
        if (track == nullptr)
            continue;
        const bool listed = std::any_of(midiDevices.begin(), midiDevices.end(),
                                        [&route](const MidiInputDevice& d) { return d.identifier == route.inputId; });
        const bool open = std::any_of(activity.begin(), activity.end(), [&route](const MidiTrackActivity& a) {
            return a.trackId == route.trackId && a.inputOpen;
        });
        if (!listed)
            disconnected.add(juce::String(track->name));
        else if (!open)
            couldNotOpen.add(juce::String(track->name));
    }

    juce::String text = monitored.isEmpty()
        ? juce::String("Choose MIDI inputs on the track Monitor menus; computer keys play the "
                       "selected instrument.")
        : "Hardware MIDI destinations: " + joined(monitored);
    if (!disconnected.isEmpty())
        text << ". Disconnected input: " << joined(disconnected);
    if (!couldNotOpen.isEmpty())
        text << ". MIDI input could not open for: " << joined(couldNotOpen)
             << ". Close other apps using that input, then use Refresh MIDI.";
    if (!receiving.isEmpty())
        text = "Receiving MIDI: " + joined(receiving) + ". " + text;

    if (controls->midiStatusLabel.getText() != text) {
        controls->midiStatusLabel.setText(text, juce::dontSendNotification);
        controls->midiStatusLabel.setTooltip(text);
    }
    const juce::String hint = receiving.isEmpty() ? juce::String("F1 Shortcuts   F6 Timeline   F7 Editor   F8 Browser")
                                                  : juce::String::fromUTF8("MIDI input → ") + joined(receiving);
    auto& hintLabel = controls->shortcutHintLabel;
    if (hintLabel.getText() != hint)
        hintLabel.setText(hint, juce::dontSendNotification);
    if (hintLabel.getTooltip() != text)
        hintLabel.setTooltip(text);
}

AudioSetupSummary Workspace::describeAudioSetup()
{
    const AudioDeviceSettings settings = engine.audioDeviceSettings();
    AudioSetupSummary summary;
    PlaybackOutputState output;
    output.chosenOutput = settings.outputDeviceName;
    output.ready = engine.isLiveOutputReady();
    output.openDevice = engine.outputDeviceStatus();
    output.lost = isOutputLost();
    output.failure = liveOutputFailure(engine);
    summary.output = playbackSetupText(output);
    const double rate = settings.sampleRate > 0.0 ? settings.sampleRate : engine.isLoaded() ? engine.sampleRate() : 0.0;
    summary.format = audioFormatText(rate, settings.bufferSize);
    // The start page is built before the keyboard panel's chooser.
    const juce::String chosen = controls ? controls->midiInputBox.getText() : juce::String("Computer keyboard only");
    summary.midi = midiSetupText(!midiDevices.empty(), chosen);

    const PluginScanStatus scan = pluginCatalog->scanStatus();
    // Counted again whenever the catalogue changed: its revision moves with every change
    // of a record, a scan that fails or finds a module as well as one that adds records.
    // The start page reads this often, so an unchanged catalogue is not copied.
    if (!pluginCountCache.valid || scan.revision != pluginCountCache.revision) {
        const PluginSetupCounts counted = pluginSetupCounts(scan, pluginCatalog->entries());
        pluginCountCache = {scan.revision, counted.ready, counted.failed, true};
    }
    PluginSetupCounts counts = pluginSetupCounts(scan, {});
    counts.ready = pluginCountCache.ready;
    counts.failed = pluginCountCache.failed;
    summary.plugins = pluginSetupText(counts);
    return summary;
}

PluginSetupCounts pluginSetupCounts(const PluginScanStatus& scan, const std::vector<PluginCatalogEntry>& entries)
{
    PluginSetupCounts counts;
    counts.scanning = scan.scanning;
    counts.cancelled = scan.cancelled;
    counts.done = scan.done;
    counts.total = scan.total;
    counts.hasMessage = !scan.message.empty();
    counts.entries = scan.entryCount;
    for (const PluginCatalogEntry& entry : entries) {
        if (entry.format != "VST3")
            continue;
        if (entry.status == PluginCatalogStatus::ready)
            ++counts.ready;
        else if (entry.status == PluginCatalogStatus::scanFailed
                 || entry.status == PluginCatalogStatus::wrongArchitecture)
            ++counts.failed;
    }
    return counts;
}

} // namespace velmora::desktop
