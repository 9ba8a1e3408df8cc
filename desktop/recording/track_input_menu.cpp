/*
 * Builds the input menus and turns the picked item number back into an assignment. The numbers tie
 * the two halves together: midiMenuChoice works out the meaning from the number, so it needs the
 * device list in the order the menu was built from, while audioMenuChoice looks the number up in
 * the map that createAudioInputMenu filled. Both start from a copy of the assignment shown and
 * return nothing for a number they don't know, such as the 0 JUCE gives for a dismissed menu.
 */
#include "desktop/recording/track_input_menu.h"

#include <algorithm>

namespace velmora::desktop {

namespace {

// Bounds the menu for each interface: 128 channels already make 128 mono and 127 stereo items.
constexpr int maxOfferedChannels = 128;

} // namespace

juce::String monitoringText(InputMonitoringMode mode)
{
    return mode == InputMonitoringMode::Auto ? "Auto" : mode == InputMonitoringMode::On ? "On" : "Off";
}

juce::PopupMenu createMidiInputMenu(const std::string& trackName, const MidiInputAssignment& a,
                                    const std::vector<MidiInputDevice>& devices)
{
    juce::PopupMenu menu;
    menu.addSectionHeader(juce::String::fromUTF8(trackName.c_str()) + " - MIDI input");
    menu.addItem(1, "Monitor: Auto (armed, or selected when none armed)", true,
                 a.monitoring == InputMonitoringMode::Auto);
    menu.addItem(2, "Monitor: On", true, a.monitoring == InputMonitoringMode::On);
    menu.addItem(3, "Monitor: Off (armed capture still works)", true, a.monitoring == InputMonitoringMode::Off);
    menu.addSeparator();
    menu.addItem(10, "Default MIDI input", true, a.source == MidiInputSource::DefaultInput);
    menu.addItem(11, "Computer / on-screen keyboard only", true, a.source == MidiInputSource::ComputerKeyboard);
    bool listed = false;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const bool chosen = a.source == MidiInputSource::Device && a.device == devices[i].identifier;
        listed = listed || chosen;
        // Device numbers start above the fixed items and the channel items, which end at 216, so a
        // long device list can't run into them.
        menu.addItem(1000 + static_cast<int>(i), juce::String::fromUTF8(devices[i].name.c_str()), true, chosen);
    }
    // The assigned device is gone from the list, so no item carries the tick. This disabled note
    // shows why, and the assignment stays as it is.
    if (a.source == MidiInputSource::Device && !listed)
        menu.addItem(50, "Selected MIDI device is disconnected", false, false);
    juce::PopupMenu channels;
    // Channel 0 stands for all channels, so 200 plus the channel covers 200 to 216 and
    // midiMenuChoice gets it back by subtracting 200.
    channels.addItem(200, "All channels", true, a.channel == 0);
    for (int c = 1; c <= 16; ++c)
        channels.addItem(200 + c, "Channel " + juce::String(c), true, a.channel == c);
    menu.addSubMenu("Hardware channel", channels);
    return menu;
}

AudioInputMenu createAudioInputMenu(const std::string& trackName, const AudioInputAssignment& a,
                                    const std::vector<AudioInputEndpoint>& endpoints,
                                    const std::vector<AudioInputMenuStatus>& statuses, double latencyMilliseconds)
{
    AudioInputMenu result;
    juce::PopupMenu& menu = result.menu;
    menu.addSectionHeader(juce::String::fromUTF8(trackName.c_str()) + " - audio input");
    menu.addItem(1, "Monitor: Auto (while armed)", true, a.monitoring == InputMonitoringMode::Auto);
    menu.addItem(2, "Monitor: On", true, a.monitoring == InputMonitoringMode::On);
    menu.addItem(3, "Monitor: Off (dry capture still works)", true, a.monitoring == InputMonitoringMode::Off);
    menu.addItem(4, "No input", true, a.interface.empty());
    menu.addSeparator();
    // Numbers run on across all interfaces, so each names one channel choice in the whole menu. An
    // interface with channels A, B and C takes 100 Mono A, 101 Stereo A / B, 102 Mono B, 103
    // Stereo B / C and 104 Mono C.
    int next = 100;
    bool known = false;
    for (const AudioInputEndpoint& endpoint : endpoints) {
        // An empty identity in an assignment means "No input", so an endpoint without one could
        // not be told apart from that once stored.
        if (endpoint.identity.empty())
            continue;
        known = known || endpoint.identity == a.interface;
        const bool here = endpoint.identity == a.interface;
        const int offered = std::min(static_cast<int>(endpoint.channelLabels.size()), maxOfferedChannels);
        juce::PopupMenu channels;
        for (int j = 0; j < offered; ++j) {
            const auto label = [&](int k) {
                return juce::String::fromUTF8(endpoint.channelLabels[static_cast<std::size_t>(k)].c_str());
            };
            // A second channel of -1 marks mono. Arming and monitoring are carried over, so
            // picking a channel changes only the routing.
            AudioInputAssignment mono{a.armed, a.monitoring, endpoint.identity, j, -1};
            result.channelItems[next] = mono;
            channels.addItem(next++, "Mono: " + label(j), true, here && a.firstChannel == j && a.secondChannel < 0);
            if (j + 1 < offered) {
                AudioInputAssignment stereo{a.armed, a.monitoring, endpoint.identity, j, j + 1};
                result.channelItems[next] = stereo;
                channels.addItem(next++, "Stereo: " + label(j) + " / " + label(j + 1), true,
                                 here && a.firstChannel == j && a.secondChannel == j + 1);
            }
        }
        menu.addSubMenu(juce::String::fromUTF8(endpoint.name.c_str()), channels);
    }
    // Tests the channel items and not the endpoints, so interfaces that report no channels bring
    // up this note too.
    if (result.channelItems.empty())
        menu.addItem(50, "No supported input interface found", false, false);
    if (!a.interface.empty() && !known)
        menu.addItem(51, "Selected audio interface is disconnected", false, false);
    for (const AudioInputMenuStatus& status : statuses) {
        menu.addItem(52,
                     status.text.empty() ? juce::String("Software monitoring active")
                                         : juce::String::fromUTF8(status.text.c_str()),
                     false, false);
        if (status.active)
            menu.addItem(53, "Estimated monitoring latency: " + juce::String(latencyMilliseconds, 1) + " ms", false,
                         false);
    }
    menu.addItem(54, "Use interface direct monitoring OR software monitoring to avoid doubling", false, false);
    return result;
}

std::optional<MidiInputAssignment> midiMenuChoice(const MidiInputAssignment& shown, int result,
                                                  const std::vector<MidiInputDevice>& devices)
{
    MidiInputAssignment next = shown;
    if (result >= 1 && result <= 3) {
        // Items 1, 2 and 3 become enum values 0, 1 and 2, which fits the menu only while the enum
        // is ordered Auto, On, Off.
        next.monitoring = static_cast<InputMonitoringMode>(result - 1);
    } else if (result == 10 || result == 11) {
        next.source = result == 10 ? MidiInputSource::DefaultInput : MidiInputSource::ComputerKeyboard;
        // An identifier belongs to the Device source alone; clearing it keeps an old device from
        // lingering in the assignment.
        next.device.clear();
    } else if (result >= 200 && result <= 216) {
        next.channel = result - 200;
    } else if (result >= 1000 && result - 1000 < static_cast<int>(devices.size())) {
        next.source = MidiInputSource::Device;
        next.device = devices[static_cast<std::size_t>(result - 1000)].identifier;
    } else {
        return std::nullopt;
    }
    return next;
}

std::optional<AudioInputAssignment> audioMenuChoice(const AudioInputAssignment& shown, int result,
                                                    const std::map<int, AudioInputAssignment>& channelItems)
{
    AudioInputAssignment next = shown;
    if (result >= 1 && result <= 3)
        next.monitoring = static_cast<InputMonitoringMode>(result - 1);
    else if (result == 4)
        next = AudioInputAssignment{};
    else if (const auto item = channelItems.find(result); item != channelItems.end())
        next = item->second;
    else
        return std::nullopt;
    return next;
}

} // namespace velmora::desktop
